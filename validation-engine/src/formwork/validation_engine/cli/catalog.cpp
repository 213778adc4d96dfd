#include "formwork/validation_engine/cli/catalog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <span>
#include <utility>

#include "formwork/data_source/strict_json.hpp"

namespace formwork::validation_engine::cli {

namespace {

using data_source::strict_json::Node;
using data_source::strict_json::invalid_type;
using data_source::strict_json::read_string;

// A reader error and, once known, the node it is about.
struct Fault {
  Fault(std::string text) : message(std::move(text)) {}  // NOLINT(implicit)
  std::string message;
  std::optional<std::size_t> offset;
};
using Error = std::optional<Fault>;

// Ties an error that has no place yet to `node`, the innermost value known to hold it.
Error place(Error err, const Node& node) {
  if (err && !err->offset) err->offset = node.end;
  return err;
}

// "<message> at line L column C", the place counted in bytes from 1.
std::string with_position(const Fault& fault, std::string_view text) {
  const std::size_t offset = std::min(fault.offset.value_or(text.size()), text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format("{} at line {} column {}", fault.message, line, column);
}

struct Field {
  std::string_view name;
  bool required;
};

using FieldReader = std::function<Error(std::size_t, const Node&)>;

// A record is an object read key by key, or an array of its fields in declared order
// whose missing trailing optional fields take their defaults.
Error read_record(const Node& node, std::string_view record, std::span<const Field> fields,
                  const FieldReader& read_field) {
  if (node.kind == Node::Kind::Array) {
    if (node.items.size() > fields.size()) {
      return place(std::string("trailing characters"), node.items[fields.size()]);
    }
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      if (auto err = read_field(i, node.items[i])) return place(std::move(err), node.items[i]);
    }
    for (std::size_t i = node.items.size(); i < fields.size(); ++i) {
      if (fields[i].required) {
        return fmt::format("invalid length {}, expected struct {} with {} elements",
                           node.items.size(), record, fields.size());
      }
    }
    return std::nullopt;
  }
  if (node.kind != Node::Kind::Object) return invalid_type(node, fmt::format("struct {}", record));
  // At most ten fields: a scan of the fixed field list, not of the input.
  std::array<bool, 16> seen{};
  for (const Node& member : node.items) {
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name == member.key) {
        index = i;
        break;
      }
    }
    if (index == fields.size()) continue;
    if (seen[index]) return place(fmt::format("duplicate field `{}`", member.key), member);
    seen[index] = true;
    if (auto err = read_field(index, member)) return place(std::move(err), member);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) return fmt::format("missing field `{}`", fields[i].name);
  }
  return std::nullopt;
}

Error read_optional_string(const Node& node, std::optional<std::string>& out) {
  if (node.kind == Node::Kind::Null) {
    out.reset();
    return std::nullopt;
  }
  std::string text;
  if (auto err = read_string(node, text)) return err;
  out = std::move(text);
  return std::nullopt;
}

// The parse already bounds the depth of `node`, so this recursion is bounded too.
Json to_json(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null: return Json(nullptr);
    case Node::Kind::Bool: return Json(node.boolean);
    case Node::Kind::Int: return Json(node.int_value);
    case Node::Kind::UInt: return Json(node.uint_value);
    case Node::Kind::Float: return Json(node.float_value);
    case Node::Kind::String: return Json(node.text);
    case Node::Kind::Array: {
      Json out = Json::array();
      for (const Node& item : node.items) out.push_back(to_json(item));
      return out;
    }
    case Node::Kind::Object: {
      Json out = Json::object();
      for (const Node& member : node.items) out[member.key] = to_json(member);
      return out;
    }
  }
  return Json();
}

Error read_value_list(const Node& node, std::vector<Json>& out) {
  if (node.kind != Node::Kind::Array) return invalid_type(node, "a sequence");
  out.clear();
  out.reserve(node.items.size());
  for (const Node& item : node.items) out.push_back(to_json(item));
  return std::nullopt;
}

Error read_optional_f64(const Node& node, std::optional<double>& out) {
  switch (node.kind) {
    case Node::Kind::Null: out.reset(); return std::nullopt;
    case Node::Kind::Int: out = static_cast<double>(node.int_value); return std::nullopt;
    case Node::Kind::UInt: out = static_cast<double>(node.uint_value); return std::nullopt;
    case Node::Kind::Float: out = node.float_value; return std::nullopt;
    default: return invalid_type(node, "f64");
  }
}

Error read_optional_u64(const Node& node, std::optional<std::uint64_t>& out) {
  if (node.kind == Node::Kind::Null) {
    out.reset();
    return std::nullopt;
  }
  std::uint64_t value = 0;
  if (auto err = data_source::strict_json::read_u64(node, value)) return err;
  out = value;
  return std::nullopt;
}

Error read_u32(const Node& node, std::uint32_t& out) {
  switch (node.kind) {
    case Node::Kind::UInt:
      if (node.uint_value > std::numeric_limits<std::uint32_t>::max()) {
        return fmt::format("invalid value: integer `{}`, expected u32", node.uint_value);
      }
      out = static_cast<std::uint32_t>(node.uint_value);
      return std::nullopt;
    case Node::Kind::Int:
      return fmt::format("invalid value: integer `{}`, expected u32", node.int_value);
    default: return invalid_type(node, "u32");
  }
}

constexpr std::array<std::string_view, 3> PHASE_SPELLINGS{"create", "update", "delete"};

Error phase_from_spelling(std::string_view spelling, AdapterPhase& out) {
  for (std::size_t i = 0; i < PHASE_SPELLINGS.size(); ++i) {
    if (PHASE_SPELLINGS[i] == spelling) {
      out = static_cast<AdapterPhase>(i);
      return std::nullopt;
    }
  }
  return fmt::format("unknown variant `{}`, expected one of `create`, `update`, `delete`",
                     spelling);
}

// A phase is its spelling, or an object whose single key is the spelling over null.
Error read_phase(const Node& node, AdapterPhase& out) {
  if (node.kind == Node::Kind::String) return phase_from_spelling(node.text, out);
  if (node.kind != Node::Kind::Object) return std::string("expected value");
  if (node.items.empty()) return std::string("expected value");
  const Node& only = node.items.front();
  if (auto err = phase_from_spelling(only.key, out)) return err;
  if (only.kind != Node::Kind::Null) return invalid_type(only, "unit");
  if (node.items.size() > 1) return std::string("expected end of object");
  return std::nullopt;
}

Error read_pattern(const Node& node, std::optional<PatternDivergence>& out) {
  if (node.kind == Node::Kind::Null) {
    out.reset();
    return std::nullopt;
  }
  static constexpr std::array<Field, 2> FIELDS{{{"cloudformation", true}, {"api", false}}};
  PatternDivergence pattern;
  auto err = read_record(node, "PatternDivergence", FIELDS,
                         [&](std::size_t i, const Node& value) -> Error {
                           if (i == 0) return read_string(value, pattern.cloudformation);
                           return read_optional_string(value, pattern.api);
                         });
  if (err) return err;
  out = std::move(pattern);
  return std::nullopt;
}

Error read_domain(const Node& node, std::unique_ptr<UnrepresentableDomain>& out) {
  if (node.kind == Node::Kind::Null) {
    out.reset();
    return std::nullopt;
  }
  if (node.kind != Node::Kind::Object && node.kind != Node::Kind::Array) {
    return invalid_type(node, "struct UnrepresentableDomain");
  }
  static constexpr std::array<Field, 11> FIELDS{{{"rejected_values", false},
                                                 {"allowed_values", false},
                                                 {"minimum", false},
                                                 {"maximum", false},
                                                 {"min_length", false},
                                                 {"max_length", false},
                                                 {"pattern", false},
                                                 {"items", false},
                                                 {"tag_key", false},
                                                 {"tag_value", false},
                                                 {"required_members", false}}};
  auto domain = std::make_unique<UnrepresentableDomain>();
  auto err = read_record(node, "UnrepresentableDomain", FIELDS,
                         [&](std::size_t i, const Node& value) -> Error {
                           switch (i) {
                             case 0: return read_value_list(value, domain->rejected_values);
                             case 1: return read_value_list(value, domain->allowed_values);
                             case 2: return read_optional_f64(value, domain->minimum);
                             case 3: return read_optional_f64(value, domain->maximum);
                             case 4: return read_optional_u64(value, domain->min_length);
                             case 5: return read_optional_u64(value, domain->max_length);
                             case 6: return read_pattern(value, domain->pattern);
                             case 7: return read_domain(value, domain->items);
                             case 8: return read_domain(value, domain->tag_key);
                             case 9: return read_domain(value, domain->tag_value);
                             default:
                               return data_source::strict_json::read_string_list(
                                   value, domain->required_members);
                           }
                         });
  if (err) return err;
  out = std::move(domain);
  return std::nullopt;
}

template <typename T, typename ReadItem>
Error read_list(const Node& node, std::vector<T>& out, ReadItem read_item) {
  if (node.kind != Node::Kind::Array) return invalid_type(node, "a sequence");
  out.clear();
  out.reserve(node.items.size());
  for (const Node& item : node.items) {
    T value;
    if (auto err = read_item(item, value)) return place(std::move(err), item);
    out.push_back(std::move(value));
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 12> CONVERSION_SPELLINGS{
    "text",  "number", "list",   "item",   "tags",   "object",
    "spread", "split", "base64", "select", "unwrap", "ignore"};

Error read_conversion(const Node& node, ValueConversion& out) {
  if (node.kind == Node::Kind::Null) {
    out = ValueConversion::None;
    return std::nullopt;
  }
  std::string spelling;
  if (auto err = read_string(node, spelling)) return err;
  for (std::size_t i = 0; i < CONVERSION_SPELLINGS.size(); ++i) {
    if (CONVERSION_SPELLINGS[i] == spelling) {
      out = static_cast<ValueConversion>(i + 1);
      return std::nullopt;
    }
  }
  return fmt::format(
      "unknown variant `{}`, expected one of `text`, `number`, `list`, `item`, `tags`, "
      "`object`, `spread`, `split`, `base64`, `select`, `unwrap`, `ignore`",
      spelling);
}

// Nested member lists are bounded by the parse's nesting limit.
Error read_mapping(const Node& node, PropertyMapping& out) {
  static constexpr std::array<Field, 5> FIELDS{{{"source", true},
                                                {"target", true},
                                                {"unrepresentable", false},
                                                {"convert", false},
                                                {"members", false}}};
  return read_record(node, "PropertyMapping", FIELDS,
                     [&](std::size_t i, const Node& value) -> Error {
                       switch (i) {
                         case 0: return read_string(value, out.source);
                         case 1: return read_string(value, out.target);
                         case 2: return read_domain(value, out.unrepresentable);
                         case 3: return read_conversion(value, out.convert);
                         default: return read_list(value, out.members, read_mapping);
                       }
                     });
}

// An object of strings: its members in document order.
Error read_string_map(const Node& node, std::vector<std::pair<std::string, std::string>>& out) {
  if (node.kind != Node::Kind::Object) return invalid_type(node, "a map");
  out.clear();
  out.reserve(node.items.size());
  for (const Node& member : node.items) {
    std::string value;
    if (auto err = read_string(member, value)) return place(std::move(err), member);
    out.emplace_back(member.key, std::move(value));
  }
  return std::nullopt;
}

Error read_adapter(const Node& node, OperationAdapter& out) {
  static constexpr std::array<Field, 7> FIELDS{{{"service", true},
                                                {"operation", true},
                                                {"phase", true},
                                                {"cfn_type", true},
                                                {"mappings", true},
                                                {"ignored_inputs", false},
                                                {"aliases", false}}};
  return read_record(node, "OperationAdapter", FIELDS,
                     [&](std::size_t i, const Node& value) -> Error {
                       switch (i) {
                         case 0: return read_string(value, out.service);
                         case 1: return read_string(value, out.operation);
                         case 2: return read_phase(value, out.phase);
                         case 3: return read_string(value, out.cfn_type);
                         case 4: return read_list(value, out.mappings, read_mapping);
                         case 5:
                           return data_source::strict_json::read_string_list(value,
                                                                             out.ignored_inputs);
                         default: return read_string_map(value, out.aliases);
                       }
                     });
}

}  // namespace

Result<OperationCatalog, std::string> read_operation_catalog(std::string_view text) {
  auto tree = data_source::strict_json::parse(text, CATALOG_MAX_NESTING);
  if (!tree) return make_err(std::move(tree).error());
  static constexpr std::array<Field, 2> FIELDS{{{"format_version", true}, {"adapters", true}}};
  OperationCatalog catalog;
  auto err = read_record(*tree, "OperationCatalog", FIELDS,
                         [&](std::size_t i, const Node& value) -> Error {
                           if (i == 0) return read_u32(value, catalog.format_version);
                           return read_list(value, catalog.adapters, read_adapter);
                         });
  if (err) return make_err(with_position(*place(std::move(err), *tree), text));
  return catalog;
}

}  // namespace formwork::validation_engine::cli

#include "formwork/data_source/getatt_data.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "formwork/common/read_once.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/data_source/json_members.hpp"
#include "formwork/data_source/strict_json.hpp"

namespace formwork::data_source {

namespace {

namespace sj = strict_json;
using OptErr = std::optional<std::string>;

// Reads an object into a map; a repeated key is an error.
template <typename Map, typename ReadValue>
OptErr read_unique_map(const sj::Node& node, Map& out, ReadValue read_value) {
  if (node.kind != sj::Node::Kind::Object) return sj::invalid_type(node, "a map");
  out.reserve(node.items.size());
  for (const sj::Node& member : node.items) {
    typename Map::mapped_type value{};
    if (auto err = read_value(member, value)) return err;
    if (!out.emplace(member.key, std::move(value)).second) {
      return fmt::format("duplicate field `{}`", member.key);
    }
  }
  return std::nullopt;
}

OptErr read_text_map(const sj::Node& node, std::unordered_map<std::string, std::string>& out) {
  return read_unique_map(node, out, [](const sj::Node& v, std::string& s) { return sj::read_string(v, s); });
}

OptErr read_list_map(const sj::Node& node, std::unordered_map<std::string, std::vector<std::string>>& out) {
  return read_unique_map(node, out,
                         [](const sj::Node& v, std::vector<std::string>& l) { return sj::read_string_list(v, l); });
}

// Converts a tree value to the order-keeping Json value. Depth is bounded by the
// reader's nesting limit.
Json to_json(const sj::Node& node) {
  switch (node.kind) {
    case sj::Node::Kind::Null: return nullptr;
    case sj::Node::Kind::Bool: return node.boolean;
    case sj::Node::Kind::Int: return node.int_value;
    case sj::Node::Kind::UInt: return node.uint_value;
    case sj::Node::Kind::Float: return node.float_value;
    case sj::Node::Kind::String: return node.text;
    case sj::Node::Kind::Array: {
      Json arr = Json::array();
      for (const sj::Node& item : node.items) arr.push_back(to_json(item));
      return arr;
    }
    case sj::Node::Kind::Object: {
      Json obj = Json::object();
      for (const sj::Node& member : node.items) obj[member.key] = to_json(member);
      return obj;
    }
  }
  return nullptr;
}

bool is_number(const sj::Node& n) {
  return n.kind == sj::Node::Kind::Int || n.kind == sj::Node::Kind::UInt || n.kind == sj::Node::Kind::Float;
}

// Reads an object whose known keys go to `read_known` and every other key to `extra`.
template <std::size_t N, typename ReadKnown>
OptErr read_open_record(const sj::Node& node, std::string_view record_name,
                        const std::array<std::string_view, N>& fields, Json& extra, ReadKnown read_known) {
  if (node.kind != sj::Node::Kind::Object) return sj::invalid_type(node, fmt::format("struct {}", record_name));
  std::array<bool, N> seen{};
  std::unordered_set<std::string_view> extra_seen;
  for (const sj::Node& member : node.items) {
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i] == member.key) index = i;
    }
    if (index == N) {
      if (!extra_seen.insert(member.key).second) return fmt::format("duplicate field `{}`", member.key);
      extra[member.key] = to_json(member);
      continue;
    }
    if (seen[index]) return fmt::format("duplicate field `{}`", member.key);
    seen[index] = true;
    if (auto err = read_known(index, member)) return err;
  }
  return std::nullopt;
}

OptErr read_constraints(const sj::Node& node, SchemaPropertyConstraints& c) {
  static constexpr std::array<std::string_view, 9> FIELDS = {
      "pattern", "minLength", "maxLength", "minItems", "maxItems", "uniqueItems", "minimum", "maximum", "format"};
  return read_open_record(node, "SchemaPropertyConstraints", FIELDS, c.extra,
                          [&](std::size_t i, const sj::Node& v) -> OptErr {
                            auto read_count = [&](std::optional<std::uint64_t>& slot) -> OptErr {
                              std::uint64_t n = 0;
                              if (auto err = sj::read_u64(v, n)) return err;
                              slot = n;
                              return std::nullopt;
                            };
                            auto read_text = [&](std::optional<std::string>& slot) -> OptErr {
                              std::string s;
                              if (auto err = sj::read_string(v, s)) return err;
                              slot = std::move(s);
                              return std::nullopt;
                            };
                            auto read_bound = [&](std::optional<Json>& slot) -> OptErr {
                              if (!is_number(v)) return sj::invalid_type(v, "a number");
                              slot = to_json(v);
                              return std::nullopt;
                            };
                            switch (i) {
                              case 0: return read_text(c.pattern);
                              case 1: return read_count(c.min_length);
                              case 2: return read_count(c.max_length);
                              case 3: return read_count(c.min_items);
                              case 4: return read_count(c.max_items);
                              case 5:
                                if (v.kind != sj::Node::Kind::Bool) return sj::invalid_type(v, "a boolean");
                                c.unique_items = v.boolean;
                                return std::nullopt;
                              case 6: return read_bound(c.minimum);
                              case 7: return read_bound(c.maximum);
                              default: return read_text(c.format);
                            }
                          });
}

OptErr read_entry(const sj::Node& node, SchemaMetadataEntry& e) {
  static constexpr std::array<std::string_view, 10> FIELDS = {
      "properties",   "required",           "property_types",     "property_enums", "property_constraints",
      "required_xor", "dependent_required", "dependent_excluded", "required_or",    "never_replaced"};
  return read_open_record(node, "SchemaMetadataEntry", FIELDS, e.extra,
                          [&](std::size_t i, const sj::Node& v) -> OptErr {
                            switch (i) {
                              case 0: return sj::read_string_list(v, e.properties);
                              case 1: return sj::read_string_list(v, e.required);
                              case 2: return read_text_map(v, e.property_types);
                              case 3:
                                return read_unique_map(v, e.property_enums,
                                                       [](const sj::Node& list, std::vector<Json>& out) -> OptErr {
                                                         if (list.kind != sj::Node::Kind::Array) {
                                                           return sj::invalid_type(list, "a sequence");
                                                         }
                                                         for (const sj::Node& item : list.items) out.push_back(to_json(item));
                                                         return std::nullopt;
                                                       });
                              case 4: return read_unique_map(v, e.property_constraints, read_constraints);
                              case 5: return sj::read_string_list(v, e.required_xor);
                              case 6: return read_list_map(v, e.dependent_required);
                              case 7: return read_list_map(v, e.dependent_excluded);
                              case 8: return sj::read_string_list(v, e.required_or);
                              default:
                                if (v.kind != sj::Node::Kind::Bool) return sj::invalid_type(v, "a boolean");
                                e.never_replaced = v.boolean;
                                return std::nullopt;
                            }
                          });
}

// ---- The GetAtt document in its plain form, read without building a tree.
// Plain: an object of exactly the two members, each an object of types; a type's names a list
// of strings, its attribute types an object of strings; every key once, and every text plain
// ASCII with no escape and no control character. Anything else is left to the strict reader,
// which also names the fault.

// Whether any byte of `word` is zero / less than `n` (n at most 0x80), eight at a time.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
std::uint64_t zero_byte(std::uint64_t word) { return (word - kEveryByte) & ~word & kHighBits; }
std::uint64_t byte_below(std::uint64_t word, std::uint64_t n) { return (word - kEveryByte * n) & ~word & kHighBits; }

bool is_plain_text(std::string_view text) {
  // Eight bytes at a time: none at or above 0x80, below 0x20, a quote or a backslash.
  while (text.size() >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data(), 8);
    if (((word & kHighBits) | byte_below(word, 0x20) | zero_byte(word ^ (kEveryByte * '"')) |
         zero_byte(word ^ (kEveryByte * '\\'))) != 0) {
      return false;
    }
    text.remove_prefix(8);
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A reader of the plain form in one pass over the text: no value is looked at twice and no text
// is copied but into the maps. Any other form stops it (the strict reader takes over).
class PlainReader {
 public:
  explicit PlainReader(std::string_view text) : s_(text) {}

  // Calls `member(name)` at each member of the object here, which reads the member's value.
  template <typename Member>
  bool object(Member&& member) {
    if (!eat('{')) return false;
    if (eat('}')) return true;
    while (true) {
      std::string_view name;
      if (!text(name) || !eat(':') || !member(name)) return false;
      if (eat(',')) continue;
      return eat('}');
    }
  }

  // The list of plain strings here.
  bool list(std::vector<std::string>& out) {
    if (!eat('[')) return false;
    if (eat(']')) return true;
    while (true) {
      std::string_view item;
      if (!text(item)) return false;
      out.emplace_back(item);
      if (eat(',')) continue;
      return eat(']');
    }
  }

  // The plain string here, without its quotes.
  bool text(std::string_view& out) {
    skip_space();
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    const std::size_t close = s_.find('"', at_ + 1);
    if (close == std::string_view::npos) return false;
    out = s_.substr(at_ + 1, close - at_ - 1);
    if (!is_plain_text(out)) return false;
    at_ = close + 1;
    return true;
  }

  // Nothing but white space is left.
  bool at_end() {
    skip_space();
    return at_ == s_.size();
  }

 private:
  void skip_space() {
    while (at_ < s_.size() && is_space_byte(s_[at_])) ++at_;
  }

  bool eat(char c) {
    skip_space();
    if (at_ >= s_.size() || s_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

// Each map fills in document order, as the strict reader fills it.
bool read_plain_getatt(std::string_view text, GetattData& data) {
  PlainReader in(text);
  bool names = false;
  bool types = false;
  const bool read = in.object([&](std::string_view key) {
    if (key == "getatt_attributes" && !names) {
      names = true;
      return in.object([&](std::string_view type) {
        std::vector<std::string> list;
        return in.list(list) && data.getatt_attributes.emplace(std::string(type), std::move(list)).second;
      });
    }
    if (key == "getatt_attribute_types" && !types) {
      types = true;
      return in.object([&](std::string_view type) {
        std::unordered_map<std::string, std::string> attributes;
        const bool attributes_read = in.object([&](std::string_view attribute) {
          std::string_view json_type;
          return in.text(json_type) && attributes.emplace(std::string(attribute), std::string(json_type)).second;
        });
        return attributes_read && data.getatt_attribute_types.emplace(std::string(type), std::move(attributes)).second;
      });
    }
    return false;
  });
  return read && names && types && in.at_end();
}

template <typename E>
E parse_error(std::string document, std::string reader_error) {
  E e;
  e.kind = SharedDataError::Kind::Parse;
  e.document = std::move(document);
  e.reader_error = std::move(reader_error);
  return e;
}

template <typename E>
E empty_error(std::string document) {
  E e;
  e.kind = SharedDataError::Kind::Empty;
  e.document = std::move(document);
  return e;
}

}  // namespace

std::string SharedDataError::message() const {
  if (kind == Kind::Empty) return fmt::format("Embedded {} must not be empty", document);
  return fmt::format("Failed to parse embedded {}: {}", document, reader_error);
}

std::string SharedDataError::debug() const {
  if (kind == Kind::Empty) return "Empty";
  return fmt::format("Parse({})", reader_error);
}

std::optional<std::string> SharedDataError::cause() const {
  if (kind == Kind::Empty) return std::nullopt;
  return reader_error;
}

const std::vector<ServerlessAttributeSource>& serverless_attribute_sources() {
  static const std::vector<ServerlessAttributeSource> sources = {
      {"AWS::Serverless::Api", "AWS::ApiGateway::RestApi"},
      {"AWS::Serverless::Function", "AWS::Lambda::Function"},
      {"AWS::Serverless::HttpApi", "AWS::ApiGatewayV2::Api"},
      {"AWS::Serverless::LayerVersion", "AWS::Lambda::LayerVersion"},
      {"AWS::Serverless::SimpleTable", "AWS::DynamoDB::Table"},
      {"AWS::Serverless::StateMachine", "AWS::StepFunctions::StateMachine"},
  };
  return sources;
}

Result<GetattData, GetattDataError> read_getatt_data(std::string_view text) {
  static constexpr std::array<std::string_view, 2> FIELDS = {"getatt_attributes", "getatt_attribute_types"};
  GetattData data;
  if (!read_plain_getatt(text, data)) {
    data = GetattData{};
    auto err = sj::read_document(text, "GetattData", FIELDS, /*reject_unknown=*/false,
                                 [&](std::size_t i, const sj::Node& v) -> OptErr {
                                   if (i == 0) return read_list_map(v, data.getatt_attributes);
                                   return read_unique_map(v, data.getatt_attribute_types, read_text_map);
                                 });
    if (err) return make_err(parse_error<GetattDataError>("getatt_attributes", std::move(*err)));
  }
  if (data.getatt_attributes.empty() || data.getatt_attribute_types.empty()) {
    return make_err(empty_error<GetattDataError>("getatt_attributes"));
  }
  for (const auto& [serverless, generated] : serverless_attribute_sources()) {
    const std::string from(generated);
    const std::string to(serverless);
    if (auto it = data.getatt_attributes.find(from); it != data.getatt_attributes.end())
      data.getatt_attributes.try_emplace(to, it->second);
    if (auto it = data.getatt_attribute_types.find(from); it != data.getatt_attribute_types.end())
      data.getatt_attribute_types.try_emplace(to, it->second);
  }
  return data;
}

Result<SchemaMetadataMap, SchemaMetadataError> read_schema_metadata(std::string_view text) {
  static constexpr std::array<std::string_view, 1> FIELDS = {"schema_metadata"};
  SchemaMetadataMap map;
  auto err = sj::read_document(text, "SchemaMetadataDocument", FIELDS, /*reject_unknown=*/false,
                               [&](std::size_t, const sj::Node& v) { return read_unique_map(v, map, read_entry); });
  if (err) return make_err(parse_error<SchemaMetadataError>("schema_metadata", std::move(*err)));
  if (map.empty()) return make_err(empty_error<SchemaMetadataError>("schema_metadata"));
  return map;
}

Result<std::shared_ptr<const GetattData>, GetattDataError> shared_base_getatt_data() {
  static const auto* cell =
      new GetattDataCell([] { return embedded::GETATT_ATTRIBUTES_BYTES.bytes(); }, read_getatt_data);
  return cell->get();
}

constexpr std::string_view kSchemaMetadataMember = "schema_metadata";

struct SchemaMetadataCatalog::Slot {
  Slot() = default;
  explicit Slot(SchemaMetadataEntry entry) : value(std::move(entry)) {}

  const SchemaMetadataEntry& get() const {
    return value.get([this](SchemaMetadataEntry& out) -> std::optional<std::string> {
      // The record lies two levels down the document: its nesting is counted from there.
      auto node = sj::parse(record, sj::MAX_DEPTH - 2);
      std::optional<std::string> error;
      if (!node) {
        error = std::move(node).error();
      } else {
        error = read_entry(*node, out);
      }
      if (!error) return std::nullopt;
      return parse_error<SchemaMetadataError>("schema_metadata", std::move(*error)).message();
    });
  }

  std::string_view record;  // the entry's text, until it is read
  ReadOnce<SchemaMetadataEntry> value;
};

SchemaMetadataCatalog::SchemaMetadataCatalog(SchemaMetadataMap entries) {
  slots_.reserve(entries.size());
  for (auto& [type, entry] : entries) slots_.emplace(type, std::make_unique<Slot>(std::move(entry)));
}

SchemaMetadataCatalog::SchemaMetadataCatalog(SchemaMetadataCatalog&&) noexcept = default;
SchemaMetadataCatalog& SchemaMetadataCatalog::operator=(SchemaMetadataCatalog&&) noexcept = default;
SchemaMetadataCatalog::~SchemaMetadataCatalog() = default;

Result<SchemaMetadataCatalog, SchemaMetadataError> SchemaMetadataCatalog::index(std::string_view text,
                                                                                std::shared_ptr<const void> keep) {
  const auto fail = [](std::string error) { return make_err(parse_error<SchemaMetadataError>("schema_metadata", std::move(error))); };
  std::optional<std::string_view> body;
  std::optional<std::string> fault;
  auto scanned = for_each_member(text, sj::MAX_DEPTH, [&](const std::string& name, std::string_view value) {
    if (fault || name != kSchemaMetadataMember) return;
    if (body) fault = "duplicate field `schema_metadata`";
    body = value;
  });
  if (scanned) return fail(std::move(*scanned));
  if (fault) return fail(std::move(*fault));
  if (!body) return fail("missing field `schema_metadata`");

  SchemaMetadataCatalog catalog;
  catalog.keep_ = std::move(keep);
  catalog.slots_.reserve(2048);
  scanned = for_each_member(*body, sj::MAX_DEPTH - 1, [&](std::string type, std::string_view record) {
    if (fault) return;
    auto slot = std::make_unique<Slot>();
    slot->record = record;
    auto [at, added] = catalog.slots_.try_emplace(std::move(type), std::move(slot));
    if (!added) fault = fmt::format("duplicate field `{}`", at->first);
  });
  if (scanned) return fail(std::move(*scanned));
  if (fault) return fail(std::move(*fault));
  if (catalog.slots_.empty()) return make_err(empty_error<SchemaMetadataError>("schema_metadata"));
  return catalog;
}

std::shared_ptr<const SchemaMetadataCatalog> SchemaMetadataCatalog::layered(
    std::shared_ptr<const SchemaMetadataCatalog> base, const SchemaMetadataMap& overlay) {
  if (overlay.empty()) return base;
  auto catalog = std::make_shared<SchemaMetadataCatalog>(overlay);
  catalog->base_ = std::move(base);
  return catalog;
}

const SchemaMetadataEntry* SchemaMetadataCatalog::find(std::string_view type) const {
  if (auto it = slots_.find(type); it != slots_.end()) return &it->second->get();
  return base_ ? base_->find(type) : nullptr;
}

bool SchemaMetadataCatalog::contains(std::string_view type) const {
  return slots_.find(type) != slots_.end() || (base_ && base_->contains(type));
}

std::size_t SchemaMetadataCatalog::size() const {
  std::size_t n = slots_.size();
  if (base_) {
    n += base_->size();
    for (const auto& entry : slots_) n -= base_->contains(entry.first) ? 1 : 0;
  }
  return n;
}

std::size_t SchemaMetadataCatalog::read_count() const {
  std::size_t n = base_ ? base_->read_count() : 0;
  for (const auto& entry : slots_) n += entry.second->value.is_read() ? 1 : 0;
  return n;
}

Result<std::shared_ptr<const SchemaMetadataCatalog>, SchemaMetadataError> shared_base_schema_metadata() {
  static const auto* cell = new SchemaMetadataCell([] { return embedded::SCHEMA_METADATA_BYTES.bytes(); },
                                                   [](std::string_view text) { return SchemaMetadataCatalog::index(text); });
  return cell->get();
}

}  // namespace formwork::data_source

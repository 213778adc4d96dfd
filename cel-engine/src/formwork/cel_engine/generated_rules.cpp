/*
 * Loads the generated-rules document into a registry grouped by resource type. The text is parsed
 * into a Node tree, read_record walks each record and passes its values by field index to a
 * callback that fills the struct, and from_text then distributes the descriptors. Failures travel
 * up as an optional ReadError, become one string in read_rule_file and end up in a
 * GeneratedRulesError. The first failure ends the load, so a partly filled registry is not
 * returned.
 */
#include "formwork/cel_engine/generated_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <utility>

#include "formwork/cel_engine/rule_file_json.hpp"
#include "formwork/common/log.hpp"
#include "formwork/data_source/embedded_data.hpp"

namespace formwork::cel_engine {

namespace {

using rule_json::invalid_type;
using rule_json::Node;
using rule_json::ReadError;

constexpr std::string_view RULE_EVAL_LOG_TARGET = "cel_engine::rule_evaluator";

using FieldError = std::optional<ReadError>;

// A field's position in its list is both the index handed to the reader callback and its place in
// the array form.
struct Field {
  std::string_view name;
  bool required;
};

using FieldReader = std::function<FieldError(std::size_t, const Node&)>;

// A record: an object read member by member (unknown members skipped, a repeated one an
// error, a missing required one an error), or an array of its values in declared order in
// which trailing optional values may be left out.
FieldError read_record(const Node& node, std::string_view record, std::span<const Field> fields,
                  const FieldReader& read_field) {
  if (node.kind == Node::Kind::Array) {
    if (node.items.size() > fields.size()) {
      // The error sits at the end of the first surplus value: a seven-value RuleDescriptor is
      // reported at its seventh value.
      return ReadError{fmt::format("invalid length {}, expected fewer elements in array", node.items.size()),
                       node.items[fields.size()].end};
    }
    // Present values are read before the length is checked, so a wrongly typed value is reported
    // ahead of a missing one.
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      if (auto err = read_field(i, node.items[i])) return err;
    }
    // Testing the first absent field is enough because required fields come first in both lists.
    // With four values fields[4] is prop_path, optional, so the record passes; with three,
    // fields[3] is message and the record fails.
    if (node.items.size() < fields.size() && fields[node.items.size()].required) {
      return ReadError{fmt::format("invalid length {}, expected struct {} with {} element{}", node.items.size(),
                                   record, fields.size(), fields.size() == 1 ? "" : "s"),
                       node.end};
    }
    return std::nullopt;
  }
  if (node.kind != Node::Kind::Object) return invalid_type(node, fmt::format("struct {}", record));
  // One flag per field position, so a field list must not exceed eight entries; a longer one would
  // index past the array.
  std::array<bool, 8> seen{};
  for (std::size_t m = 0; m < node.keys.size(); ++m) {
    // The field list is fixed and short; the scan does not grow with the input.
    const auto it =
        std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == node.keys[m]; });
    if (it == fields.end()) continue;
    const auto index = static_cast<std::size_t>(it - fields.begin());
    // Checked before the second value is read, so a repeated key is reported as such even when its
    // value also has the wrong type.
    if (seen[index]) return ReadError{fmt::format("duplicate field `{}`", node.keys[m]), node.key_ends[m]};
    seen[index] = true;
    if (auto err = read_field(index, node.items[m])) return err;
  }
  // Missing fields are reported in declared order, at the end of the object.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) return ReadError{fmt::format("missing field `{}`", fields[i].name), node.end};
  }
  return std::nullopt;
}

FieldError read_text(const Node& node, std::string& out) {
  if (node.kind != Node::Kind::String) return invalid_type(node, "a string");
  out = node.text;
  return std::nullopt;
}

// An explicit null gives the same result as an absent member; an empty string stays a present,
// empty value.
FieldError read_optional_text(const Node& node, std::optional<std::string>& out) {
  if (node.kind == Node::Kind::Null) {
    out.reset();
    return std::nullopt;
  }
  std::string text;
  if (auto err = read_text(node, text)) return err;
  out = std::move(text);
  return std::nullopt;
}

// The order must match the case numbers in read_descriptor, and required fields must stay ahead of
// optional ones for the array form to work.
constexpr std::array<Field, 6> DESCRIPTOR_FIELDS{{{"rule_id", true},
                                                  {"resource_type", true},
                                                  {"expression", true},
                                                  {"message", true},
                                                  {"prop_path", false},
                                                  {"suggested_fix", false}}};
constexpr std::array<Field, 1> FILE_FIELDS{{{"rules", true}}};

FieldError read_descriptor(const Node& node, RuleDescriptor& out) {
  return read_record(node, "RuleDescriptor", DESCRIPTOR_FIELDS, [&](std::size_t i, const Node& v) -> FieldError {
    switch (i) {
      case 0: return read_text(v, out.rule_id);
      case 1: return read_text(v, out.resource_type);
      case 2: return read_text(v, out.expression);
      case 3: return read_text(v, out.message);
      case 4: return read_optional_text(v, out.prop_path);
      default: return read_optional_text(v, out.suggested_fix);
    }
  });
}

// The callback ignores the index because FILE_FIELDS has a single entry.
FieldError read_file(const Node& node, RuleFile& out) {
  return read_record(node, "RuleFile", FILE_FIELDS, [&](std::size_t, const Node& v) -> FieldError {
    if (v.kind != Node::Kind::Array) return invalid_type(v, "a sequence");
    out.rules.clear();
    out.rules.reserve(v.items.size());
    for (const Node& item : v.items) {
      RuleDescriptor rule;
      if (auto err = read_descriptor(item, rule)) return err;
      out.rules.push_back(std::move(rule));
    }
    return std::nullopt;
  });
}

}  // namespace

Result<RuleFile, std::string> read_rule_file(std::string_view text) {
  // The whole tree is built first, so a syntax error anywhere in the text is reported before any
  // wrong type or missing field.
  auto tree = rule_json::read(text, rule_json::keep_all);
  if (!tree) return make_err(tree.error().text());
  RuleFile file;
  if (auto err = read_file(*tree, file)) return make_err(err->text());
  return file;
}

std::string GeneratedRulesError::message() const {
  return fmt::format("Failed to parse generated rules: {}", reader_error);
}

Result<GeneratedRuleRegistry, GeneratedRulesError> GeneratedRuleRegistry::create() {
  return from_text(data_source::embedded::GENERATED_RULES_BYTES.bytes());
}

Result<GeneratedRuleRegistry, GeneratedRulesError> GeneratedRuleRegistry::from_text(std::string_view text) {
  auto file = read_rule_file(text);
  if (!file) return make_err(GeneratedRulesError{std::move(file).error()});
  GeneratedRuleRegistry registry;
  for (RuleDescriptor& rule : file->rules) {
    // Counts before the split, so the total covers global and typed rules, repeated ids included.
    ++registry.count_;
    if (rule.resource_type.empty()) {
      registry.global_.push_back(std::move(rule));
      continue;
    }
    // The slot offered is the index the next group will get, so the push_back must follow
    // directly. Types A, B, A give slots 0 and 1, then find 0 again.
    auto [slot, inserted] = registry.type_index_.try_emplace(rule.resource_type, registry.by_type_.size());
    if (inserted) registry.by_type_.push_back(TypeRules{rule.resource_type, {}});
    registry.by_type_[slot->second].rules.push_back(std::move(rule));
  }
  log::info(RULE_EVAL_LOG_TARGET, "Loaded {} generated CEL rules ({} resource types, {} global)", registry.count_,
            registry.by_type_.size(), registry.global_.size());
  return registry;
}

// The pointer refers into the registry and must not outlive it. An empty type yields nullptr,
// since global rules are not indexed.
const std::vector<RuleDescriptor>* GeneratedRuleRegistry::rules_for_type(std::string_view resource_type) const {
  const auto it = type_index_.find(std::string(resource_type));
  return it == type_index_.end() ? nullptr : &by_type_[it->second].rules;
}

}  // namespace formwork::cel_engine

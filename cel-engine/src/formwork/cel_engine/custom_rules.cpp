// Caller rule files: the file and rule records, the rule checks and the compilation of each
// expression.
#include "formwork/cel_engine/custom_rules.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rule_file_json.hpp"
#include "formwork/common/log.hpp"
#include "formwork/common/text.hpp"
#include "formwork/rules/helpers.hpp"

namespace formwork::cel_engine {

namespace {

// ---- the records ----------------------------------------------------------------------------

using rule_json::invalid_type;
using rule_json::KeepFn;
using rule_json::Node;
using rule_json::ReadError;

// A rule as written, before its checks.
struct RuleDef {
  std::string rule_id;
  std::optional<std::string> resource_type;
  std::string expression;
  std::string message;
  std::optional<std::string> prop_path;
  std::optional<std::string> suggested_fix;
  // Placeholder only: severity is a required field in both the object and the array form, so a
  // rule that reads without error has had this value overwritten.
  rules::Severity severity = rules::Severity::Info;
  std::optional<std::string> category;
};

// The index in this table identifies a field everywhere below: in the required flags, in the
// switch of read_rule_field, and as the position in the array form of a rule. Reordering or
// inserting a name means changing all of them together.
constexpr std::array<std::string_view, 8> kRuleFields = {
    "rule_id", "resource_type", "expression", "message", "prop_path", "suggested_fix", "severity", "category"};
// Consulted for the object form only. The array form must have all eight elements, so an optional
// field is left out there by writing null.
constexpr std::array<bool, 8> kRuleFieldRequired = {true, false, true, true, false, false, true, false};

// Stores one value into the field of that table index. Returns nothing on success, otherwise the
// error that ends the reading of the file.
std::optional<ReadError> read_rule_field(std::size_t field, const Node& value, RuleDef& def) {
  // Severity is handled apart because its text is converted to an enum and can fail on an unknown
  // word, while the other seven fields are stored as plain strings.
  if (field == 6) {
    if (value.kind != Node::Kind::String) return invalid_type(value, "variant identifier");
    auto severity = rules::severity_from_document(value.text);
    if (!severity) return ReadError{std::move(severity).error(), value.end};
    def.severity = *severity;
    return std::nullopt;
  }
  std::optional<std::string>* optional_slot = nullptr;
  std::string* required_slot = nullptr;
  switch (field) {
    case 0: required_slot = &def.rule_id; break;
    case 1: optional_slot = &def.resource_type; break;
    case 2: required_slot = &def.expression; break;
    case 3: required_slot = &def.message; break;
    case 4: optional_slot = &def.prop_path; break;
    case 5: optional_slot = &def.suggested_fix; break;
    default: optional_slot = &def.category; break;
  }
  // Null is accepted for optional fields alone. For a required one it falls through to the string
  // check and is reported as an invalid type.
  if (optional_slot != nullptr && value.kind == Node::Kind::Null) {
    optional_slot->reset();
    return std::nullopt;
  }
  if (value.kind != Node::Kind::String) return invalid_type(value, "a string");
  if (optional_slot != nullptr) *optional_slot = value.text;
  else *required_slot = value.text;
  return std::nullopt;
}

// Accepts a rule either as an object keyed by field name or as an array in table order, and stops
// at the first error.
std::optional<ReadError> read_rule(const Node& node, RuleDef& def) {
  if (node.kind == Node::Kind::Array) {
    // Compares count and not the number of items, because keep_in_rule_file keeps no item past the
    // eighth. Once this holds, the loop below can index items 0 to 7.
    if (node.count != kRuleFields.size()) {
      return ReadError{fmt::format("invalid length {}, expected struct CustomRuleDef with {} elements",
                                   node.count, kRuleFields.size()),
                       node.end};
    }
    for (std::size_t i = 0; i < kRuleFields.size(); ++i) {
      if (auto err = read_rule_field(i, node.items[i], def)) return err;
    }
    return std::nullopt;
  }
  if (node.kind != Node::Kind::Object) return invalid_type(node, "struct CustomRuleDef");
  std::array<bool, kRuleFields.size()> seen{};
  for (std::size_t m = 0; m < node.keys.size(); ++m) {
    std::size_t field = kRuleFields.size();
    for (std::size_t i = 0; i < kRuleFields.size(); ++i) {
      if (kRuleFields[i] == node.keys[m]) field = i;
    }
    // Members with unknown names are ignored, not rejected.
    if (field == kRuleFields.size()) continue;
    // Checked before the value is read, so a second "message" reports the duplicate even if its
    // value is also of the wrong type.
    if (seen[field]) return ReadError{fmt::format("duplicate field `{}`", kRuleFields[field]), node.key_ends[m]};
    seen[field] = true;
    if (auto err = read_rule_field(field, node.items[m], def)) return err;
  }
  // Missing fields are looked for only after every member has been read, and in table order: an
  // empty object reports `rule_id`. A missing optional field simply stays absent.
  for (std::size_t i = 0; i < kRuleFields.size(); ++i) {
    if (kRuleFieldRequired[i] && !seen[i]) {
      return ReadError{fmt::format("missing field `{}`", kRuleFields[i]), node.end};
    }
  }
  return std::nullopt;
}

std::optional<ReadError> read_rules_list(const Node& node, std::vector<RuleDef>& out) {
  if (node.kind != Node::Kind::Array) return invalid_type(node, "a sequence");
  out.reserve(node.items.size());
  for (const Node& item : node.items) {
    // A fresh record for each rule, so an optional field left out of one rule can't inherit the
    // value of the rule before it.
    RuleDef def;
    if (auto err = read_rule(item, def)) return err;
    out.push_back(std::move(def));
  }
  return std::nullopt;
}

// The reader keeps the rules list (the member "rules", or the first element of the array
// form), each rule, and each rule's declared members; nothing below a member's value.
bool keep_in_rule_file(std::size_t depth, const Node& parent, std::string_view key) {
  // For an array, count is used as the position of the element being decided: 0 means the first
  // one.
  const bool array = parent.kind == Node::Kind::Array;
  switch (depth) {
    case 0: return array ? parent.count == 0 : key == "rules";
    case 1: return true;
    case 2:
      if (array) return parent.count < kRuleFields.size();
      for (std::string_view field : kRuleFields)
        if (field == key) return true;
      return false;
    // A nested value is still seen with its own kind, just without its contents, which is enough
    // for read_rule_field to refuse it.
    default: return false;
  }
}

// Works in two stages: the text becomes a filtered tree, then the tree becomes rule records. Only
// the shape is checked here; blank texts, ids and expressions are left to check_and_compile.
Result<std::vector<RuleDef>, std::string> read_custom_rule_file(std::string_view content) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);  // a byte-order mark
  auto tree = rule_json::read(content, keep_in_rule_file);
  if (!tree) return make_err(tree.error().text());
  const Node& root = *tree;
  std::vector<RuleDef> defs;
  std::optional<ReadError> err;
  if (root.kind == Node::Kind::Array) {
    if (root.count != 1) {
      err = ReadError{fmt::format("invalid length {}, expected struct CustomRuleFile with 1 element", root.count),
                      root.end};
    } else {
      err = read_rules_list(root.items[0], defs);
    }
  } else if (root.kind == Node::Kind::Object) {
    bool seen = false;
    for (std::size_t m = 0; m < root.keys.size() && !err; ++m) {
      if (root.keys[m] != "rules") continue;
      if (seen) {
        err = ReadError{"duplicate field `rules`", root.key_ends[m]};
        break;
      }
      seen = true;
      err = read_rules_list(root.items[m], defs);
    }
    // Reported only when nothing failed earlier, so the first error found is the one returned.
    if (!err && !seen) err = ReadError{"missing field `rules`", root.end};
  } else {
    err = invalid_type(root, "struct CustomRuleFile");
  }
  if (err) return make_err(err->text());
  return defs;
}

// ---- the checks -----------------------------------------------------------------------------

bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_unicode_white_space(unicode::decode_utf8_at(text, i))) return false;
  }
  return true;
}

// ASCII only: `exists_one` passes, while `_+_` fails at the plus sign and `2x` at its first
// character.
bool is_identifier(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name.substr(1)) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

Result<CustomRule, std::string> check_and_compile(RuleDef def) {
  // The id is checked first because every later message quotes it.
  if (is_blank(def.rule_id)) return make_err(std::string("Custom rule has an empty 'rule_id'"));
  if (!rules::is_valid_custom_rule_id(def.rule_id)) {
    return make_err(fmt::format(
        "Custom rule '{}' has an invalid 'rule_id': only letters, digits, and the separators '_', '.', '-' are allowed",
        def.rule_id));
  }
  if (is_blank(def.message)) return make_err(fmt::format("Custom rule '{}' has an empty 'message'", def.rule_id));
  if (is_blank(def.expression)) return make_err(fmt::format("Custom rule '{}' has an empty 'expression'", def.rule_id));
  auto program = cel::compile(def.expression);
  if (!program.ok()) {
    return make_err(
        fmt::format("Failed to compile CEL expression for rule '{}': {}", def.rule_id, program.error().text()));
  }
  // Names that aren't identifiers skip the allow-list. An unlisted identifier fails here, at load
  // time, before the rule is ever run.
  for (const std::string& fn : program.value().functions()) {
    if (is_identifier(fn) && !is_allowed_custom_function(fn)) {
      return make_err(fmt::format("Custom rule '{}' references unknown function '{}'", def.rule_id, fn));
    }
  }
  // The values follow the member order of CustomRule, which differs from RuleDef. Several
  // neighbours share a type, so a swapped pair would still compile. The expression's text is not
  // carried over, only its program.
  return CustomRule{std::move(def.rule_id),     std::move(def.resource_type), std::move(def.message),
                    std::move(def.prop_path),   std::move(def.suggested_fix), def.severity,
                    std::move(def.category),    std::move(program.value()),   rules::RuleOrigin::Custom};
}

}  // namespace

bool is_allowed_custom_function(std::string_view name) {
  // Built once on first use. The views stay valid because they point at string literals. Matching
  // is case-sensitive, and both `existsOne` and `exists_one` are listed.
  static const std::unordered_set<std::string_view> allowed = {
      "has",           "all",        "exists",       "existsOne",      "exists_one",     "map",
      "filter",        "contains",   "size",         "max",            "min",            "startsWith",
      "endsWith",      "string",     "bytes",        "double",         "int",            "uint",
      "matches",       "duration",   "timestamp",    "getFullYear",    "getMonth",       "getDayOfYear",
      "getDayOfMonth", "getDate",    "getDayOfWeek", "getHours",       "getMinutes",     "getSeconds",
      "getMilliseconds", "type"};
  return allowed.contains(name);
}

// All or nothing: an error in any source discards the rules already loaded from earlier ones. Ids
// are not compared, so two rules with the same id both load.
Result<std::vector<CustomRule>, std::string> load_custom_rules(
    const std::vector<validation_engine::ExternalRuleSource>& sources) {
  std::vector<CustomRule> loaded;
  for (const auto& source : sources) {
    // The whole file is read before any of its rules is compiled, so a missing field in the last
    // rule is reported ahead of a bad expression in the first.
    auto defs = read_custom_rule_file(source.content);
    if (!defs) return make_err(fmt::format("Failed to load rules from {}: {}", source.name, defs.error()));
    for (RuleDef& def : *defs) {
      // This empties the records but leaves them in the vector, so the size logged below is still
      // the number of rules in the file.
      auto rule = check_and_compile(std::move(def));
      if (!rule) return make_err(fmt::format("Failed to load rules from {}: {}", source.name, rule.error()));
      loaded.push_back(std::move(*rule));
    }
    log::info("cel_engine::engine", "Loaded {} custom rules from {}", defs->size(), source.name);
  }
  return loaded;
}

}  // namespace formwork::cel_engine

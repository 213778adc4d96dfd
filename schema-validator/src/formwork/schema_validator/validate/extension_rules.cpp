/*
 * Applies rule entries written as JSON to one resource and appends findings where they are not
 * met. apply_extension_entries sorts the entries: those with an "if" test the resource's own
 * properties and then enforce the chosen branch, while gather entries first collect values,
 * possibly from a referenced resource, into a small document and compare within that. Values are
 * read from the model as known alternatives, most tests asking whether at least one alternative
 * with a possible scenario fits. Helpers treat a member of the wrong JSON type like a missing one.
 * Findings already in the vector are read to avoid repeats but never changed.
 */
#include "formwork/schema_validator/validate/extension_rules.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "formwork/common/json_member.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/patterns/ecma_pattern.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::schema_validator {

namespace tmq = template_model::model;
using template_model::coercion::scalar_eq;

namespace {

// Nesting the recursive helpers follow through an entry; the built-in entries are a few
// levels deep, so the limit only guards against damaged data.
constexpr std::size_t MAX_ENTRY_DEPTH = 64;

// Returns null both for an absent member and for one that is not an object, so callers need a
// single test. array_member does the same for arrays.
const Json* object_member(const Json& object, std::string_view key) {
  const Json* m = json_member(object, key);
  return m != nullptr && m->is_object() ? m : nullptr;
}

const Json* array_member(const Json& object, std::string_view key) {
  const Json* m = json_member(object, key);
  return m != nullptr && m->is_array() ? m : nullptr;
}

std::string property_path(std::string_view name) { return fmt::format("Properties.{}", name); }

// The property's values whose scenario can hold.
std::vector<Json> satisfiable_values(const SemanticModel& model, std::string_view logical_id,
                                     std::string_view path) {
  // Nulls are kept. An empty result can mean that no value is known or that no scenario is
  // possible.
  std::vector<Json> out;
  for (auto& [value, scenario] : known_json_alternatives(model, logical_id, path))
    if (scenario_can_hold(model, scenario)) out.push_back(std::move(value));
  return out;
}

// False also when nothing is known about the property, since there is then no value to show.
bool has_satisfiable_non_null(const SemanticModel& model, std::string_view logical_id, std::string_view path) {
  for (const auto& value : satisfiable_values(model, logical_id, path))
    if (!value.is_null()) return true;
  return false;
}

// Folds only A to Z, independent of the locale; other bytes, including those of UTF-8 sequences,
// must be equal as they are.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One property test of a conditional entry's "if".
bool property_condition_holds(const SemanticModel& model, std::string_view logical_id, const std::string& name,
                              const Json& condition) {
  // One fitting value is enough. With possible values "a" and "b", a condition of enum ["b"] holds
  // through "b", and its negation under "not" holds as well, through "a".
  const std::string path = property_path(name);
  // The schema false demands absence, so it holds when no possible value is other than null. This
  // must come before the empty test below, which would turn a missing property into a failure.
  if (condition.is_boolean() && !condition.get<bool>()) return !has_satisfiable_non_null(model, logical_id, path);
  const auto values = known_json_alternatives(model, logical_id, path);
  if (values.empty()) return false;
  // Reached for true and for other non-object schemas: a known value is all they ask for.
  if (!condition.is_object()) return true;
  if (const Json* required = array_member(condition, "required")) {
    for (const auto& nested : *required) {
      if (!nested.is_string()) continue;
      // A nested name has to have a possible value other than null; being written as null is not
      // enough.
      if (!has_satisfiable_non_null(model, logical_id,
                                    fmt::format("{}.{}", path, nested.get_ref<const std::string&>())))
        return false;
    }
  }
  // When "not" is an object it alone is tested, and an enum, const or pattern beside it is not
  // read.
  const Json* negated = object_member(condition, "not");
  for (const auto& [value, scenario] : values) {
    if (!scenario_can_hold(model, scenario)) continue;
    const bool meets = negated != nullptr ? !match_constraint_value(*negated, value)
                                          : match_constraint_value(condition, value);
    if (meets) return true;
  }
  return false;
}

// Each required name and each property test must pass, so an empty object holds. A condition that
// is not an object does not hold, which sends the caller to the "else" branch.
bool extension_condition_holds(const SemanticModel& model, std::string_view logical_id, const Json& condition) {
  if (!condition.is_object()) return false;
  if (const Json* required = array_member(condition, "required")) {
    for (const auto& name : *required) {
      if (!name.is_string()) continue;
      // Present here means that the model knows at least one alternative for the property.
      if (known_json_alternatives(model, logical_id, property_path(name.get_ref<const std::string&>())).empty())
        return false;
    }
  }
  if (const Json* properties = object_member(condition, "properties")) {
    for (const auto& [name, property_condition] : properties->items())
      if (!property_condition_holds(model, logical_id, name, property_condition)) return false;
  }
  return true;
}

// Searches from index first onwards for an F3003 on the same resource whose message contains the
// needle. The messages written for extensions contain the same words, so two entries that require
// the same property report it once.
bool already_required(const std::vector<diagnostics::Diagnostic>& findings, std::size_t first,
                      std::string_view logical_id, const std::string& needle) {
  for (std::size_t i = first; i < findings.size(); ++i) {
    const auto& d = findings[i];
    if (d.rule_id != "F3003" || d.property_path != std::optional<std::string>("Properties")) continue;
    if (d.resource_logical_id() != std::optional<std::string_view>(logical_id)) continue;
    if (d.message.find(needle) != std::string::npos) return true;
  }
  return false;
}

void validate_if_then_else_from(std::vector<diagnostics::Diagnostic>& findings, std::size_t first,
                                const SemanticModel& model, std::string_view logical_id,
                                const ResolvedResource& resource, const Json& entry) {
  const Json* condition = json_member(entry, "if");
  if (condition == nullptr) return;
  const bool holds = extension_condition_holds(model, logical_id, *condition);
  // Exactly one branch is looked up. If it is absent the entry has no effect, even when the other
  // one exists.
  const Json* branch = json_member(entry, holds ? "then" : "else");
  if (branch == nullptr) return;

  if (const Json* required = array_member(*branch, "required")) {
    for (const auto& name_value : *required) {
      if (!name_value.is_string()) continue;
      const auto& name = name_value.get_ref<const std::string&>();
      // Tests whether the property is written on the resource at all, whatever its value may
      // resolve to.
      if (resource.properties.contains(name)) continue;
      // Skips the pairs listed in that function, which stay silent even when the property is
      // missing.
      if (extension_required_covered_by_dedicated_rule(resource.resource_type, name)) continue;
      if (already_required(findings, first, logical_id, fmt::format("'{}' is a required property", name)))
        continue;
      findings.push_back(build_diagnostic_conditional(
          "F3003", fmt::format("'{}' is a required property (from extension)", name), model, logical_id,
          "Properties", fmt::format("Add '{}'", name), std::nullopt));
    }
  }

  const Json* properties = object_member(*branch, "properties");
  if (properties == nullptr) return;
  for (const auto& [name, schema] : properties->items()) {
    // A schema of false in the branch marks a property that has no effect in this configuration.
    // Writing it gives an informational finding instead of an error.
    if (schema.is_boolean() && !schema.get<bool>() && resource.properties.contains(name))
      findings.push_back(build_diagnostic_conditional(
          "I9002", fmt::format("'{}' is ignored in this configuration (from extension)", name), model, logical_id,
          property_path(name), std::nullopt, std::nullopt));
  }
  // A second pass over the same properties, so the I9002 findings of an entry come before its
  // E9006 findings.
  for (const auto& [name, schema] : properties->items()) {
    const Json* allowed = array_member(schema, "enum");
    if (allowed == nullptr) continue;
    std::string listing;
    for (const auto& option : *allowed) {
      if (!option.is_string()) continue;
      if (!listing.empty()) listing += ", ";
      listing += fmt::format("'{}'", option.get_ref<const std::string&>());
    }
    // Values are judged one by one: a property with one allowed and one disallowed alternative
    // gets a single finding, for the second. With nothing known there is nothing to report.
    for (const auto& value : satisfiable_values(model, logical_id, property_path(name))) {
      bool matches = false;
      for (const auto& option : *allowed) {
        // Strings may differ in ASCII case, so "ABC" passes for an allowed "abc". For other types
        // scalar_eq alone decides.
        if (scalar_eq(option, value) ||
            (value.is_string() && option.is_string() &&
             equals_ignoring_ascii_case(option.get_ref<const std::string&>(), value.get_ref<const std::string&>()))) {
          matches = true;
          break;
        }
      }
      if (matches) continue;
      findings.push_back(build_diagnostic_conditional(
          "E9006",
          fmt::format("'{}' is not one of [{}]", template_model::coercion::coerce_to_string(value).value_or(""),
                      listing),
          model, logical_id, property_path(name), std::nullopt, std::nullopt));
    }
  }
}

// A gather pointer as a model property path: leading "/" dropped, "/" becomes ".".
std::string pointer_to_property_path(std::string_view pointer) {
  while (!pointer.empty() && pointer.front() == '/') pointer.remove_prefix(1);
  // "/A/B/0" becomes "Properties.A.B.0", the dotted form the model queries take.
  std::string path = "Properties.";
  for (char c : pointer) path.push_back(c == '/' ? '.' : c);
  return path;
}

// The spec is either a pointer string or an object with "path" and an optional "default". Null
// stands for a value that could not be found.
Json gathered_value(const SemanticModel& model, std::string_view target, const Json& spec) {
  const Json* pointer = nullptr;
  const Json* fallback = nullptr;
  if (spec.is_string()) {
    pointer = &spec;
  } else if (spec.is_object()) {
    if (const Json* p = json_member(spec, "path"); p != nullptr && p->is_string()) pointer = p;
    if (const Json* d = json_member(spec, "default"); d != nullptr && !d->is_null()) fallback = d;
  } else {
    return nullptr;
  }
  if (pointer != nullptr) {
    auto values = known_json_alternatives(model, target, pointer_to_property_path(pointer->get_ref<const std::string&>()));
    // The first known alternative is taken, even if it is null. The default is reached only when
    // there is no alternative or no usable path.
    if (!values.empty()) return std::move(values.front().first);
  }
  return fallback != nullptr ? *fallback : Json(nullptr);
}

// Accepts whatever it cannot judge: a schema that is not an object, or one nested beyond the
// limit. Properties and required names are tested first; after that a "const" decides alone and an
// "enum" beside it is not read.
bool gather_prop_matches_at(const Json& value, const Json& schema, std::size_t depth) {
  if (!schema.is_object() || depth >= MAX_ENTRY_DEPTH) return true;
  if (const Json* properties = object_member(schema, "properties")) {
    for (const auto& [key, sub] : properties->items()) {
      const Json* m = json_member(value, key);
      // A property named in the schema must exist in the value, even if its own schema would
      // accept anything.
      if (m == nullptr || !gather_prop_matches_at(*m, sub, depth + 1)) return false;
    }
  }
  if (const Json* required = array_member(schema, "required")) {
    for (const auto& name : *required)
      if (name.is_string() && json_member(value, name.get_ref<const std::string&>()) == nullptr) return false;
  }
  if (const Json* constant = json_member(schema, "const")) return scalar_eq(value, *constant);
  if (const Json* options = array_member(schema, "enum")) {
    for (const auto& option : *options)
      if (option == value) return true;
    return false;
  }
  return true;
}

// Rebuilds the schema with its data markers replaced. With data {"a":{"b":"x"}}, {"$data":"/a/b"}
// becomes "x", and a "$lookup" with that marker as its key and the map {"x":1} becomes 1. The
// marker object is replaced as a whole, so members beside the marker are dropped.
Json resolve_data_at(const Json& schema, const Json& data, std::size_t depth) {
  // Past the limit the rest is returned as it is, with its markers still in place.
  if (depth >= MAX_ENTRY_DEPTH) return schema;
  if (schema.is_array()) {
    Json out = Json::array();
    for (const auto& item : schema) out.push_back(resolve_data_at(item, data, depth + 1));
    return out;
  }
  if (!schema.is_object()) return schema;
  if (const Json* lookup = object_member(schema, "$lookup")) {
    const Json* key_schema = json_member(*lookup, "key");
    // The key may itself be a marker, so it is resolved before it can be used. The entry found in
    // the map is returned without being resolved in turn.
    const Json key = key_schema != nullptr ? resolve_data_at(*key_schema, data, depth + 1) : Json(nullptr);
    const Json* map = object_member(*lookup, "map");
    // Without a string key or a map the lookup gives null, which validate_extension_gather takes
    // as nothing to enforce when it stands in a "const".
    if (!key.is_string() || map == nullptr) return nullptr;
    const Json* found = json_member(*map, key.get_ref<const std::string&>());
    return found != nullptr ? *found : Json(nullptr);
  }
  if (const Json* pointer = json_member(schema, "$data"); pointer != nullptr && pointer->is_string())
    return resolve_json_pointer(data, pointer->get_ref<const std::string&>());
  Json out = Json::object();
  for (const auto& [key, value] : schema.items()) out[key] = resolve_data_at(value, data, depth + 1);
  return out;
}

}  // namespace

// Lists the pairs of type and property for which an extension's "required" gives no F3003. Both
// names must match exactly.
bool extension_required_covered_by_dedicated_rule(std::string_view resource_type, std::string_view property) {
  return (resource_type == "AWS::ElasticLoadBalancingV2::Listener" && property == "Certificates") ||
         (resource_type == "AWS::RDS::DBInstance" && property == "BackupRetentionPeriod") ||
         (resource_type == "AWS::S3::Bucket" && property == "OwnershipControls");
}

// Reads the first of "enum", "const" and "pattern" that is present and ignores the others:
// {"enum":["a"],"pattern":"b"} rejects "b". A constraint with none of them accepts any value.
bool match_constraint_value(const Json& constraint, const Json& value) {
  if (const Json* options = array_member(constraint, "enum")) {
    for (const auto& option : *options)
      if (scalar_eq(option, value)) return true;
    return false;
  }
  if (const Json* constant = json_member(constraint, "const")) return scalar_eq(value, *constant);
  if (const Json* pattern = json_member(constraint, "pattern")) {
    // A pattern that is not a string sets no constraint, whereas a value that is not a string
    // cannot meet a real one.
    if (!pattern->is_string()) return true;
    if (!value.is_string()) return false;
    auto compiled = formwork::patterns::ecma::compile(pattern->get_ref<const std::string&>());
    // A pattern that does not compile proves nothing about the value, so it counts as not met.
    if (!compiled) return false;
    // An undecided match is no proof that the value meets the constraint.
    return compiled->is_match(value.get_ref<const std::string&>()) == formwork::patterns::ecma::MatchResult::Match;
  }
  return true;
}

bool gather_prop_matches(const Json& value, const Json& schema) { return gather_prop_matches_at(value, schema, 0); }

Json resolve_data_in_schema(const Json& schema, const Json& data) { return resolve_data_at(schema, data, 0); }

// Walks one segment at a time and returns a copy of what it reaches. Empty segments are skipped,
// so "/a/b" and "a/b" are the same and an empty pointer gives the root. Null is returned both for
// a path that leads nowhere and for a stored null.
Json resolve_json_pointer(const Json& root, std::string_view pointer) {
  const Json* at = &root;
  std::size_t pos = 0;
  while (pos < pointer.size()) {
    std::size_t end = pointer.find('/', pos);
    if (end == std::string_view::npos) end = pointer.size();
    const std::string_view segment = pointer.substr(pos, end - pos);
    // After the last segment this is one past the end of the pointer, which the loop condition
    // allows for.
    pos = end + 1;
    if (segment.empty()) continue;
    if (at->is_object()) {
      at = json_member(*at, segment);
      if (at == nullptr) return nullptr;
    } else if (at->is_array()) {
      std::string_view digits = segment;
      // "+2" is read as 2; a "+" alone leaves no digits and gives null. The front is there to read
      // because empty segments were skipped above.
      if (digits.front() == '+') digits.remove_prefix(1);
      // Nineteen digits are below 10^19 and so fit into 64 bits, which keeps the sum below from
      // overflowing such an index.
      if (digits.empty() || digits.size() > 19) return nullptr;
      std::size_t index = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return nullptr;
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      if (index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      // A scalar has no children, so a segment that is still left cannot be followed.
      return nullptr;
    }
  }
  return *at;
}

void validate_extension_if_then_else(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                                     std::string_view logical_id, const ResolvedResource& resource,
                                     const Json& entry) {
  // Starting at 0 makes the search for an F3003 already reported cover the whole vector.
  validate_if_then_else_from(findings, 0, model, logical_id, resource, entry);
}

// Works in three steps: gather values into the document, fill the schema's markers from it, then
// evaluate if/then/else on the document. For example, a "then" that gives property "P" of gather
// "g" the const "x" yields E3030 when the document holds "y" there.
void validate_extension_gather(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                               std::string_view logical_id, const Json& gather) {
  const Json* specs = object_member(gather, "gather");
  const Json* schema = json_member(gather, "schema");
  if (specs == nullptr || schema == nullptr) return;

  Json document = Json::object();
  for (const auto& [gather_name, spec] : specs->items()) {
    if (!spec.is_object()) continue;
    // Values come from the resource itself unless the spec names a reference to follow.
    std::string_view target = logical_id;
    if (const Json* reference = json_member(spec, "reference"); reference != nullptr && reference->is_string()) {
      auto followed =
          tmq::follow_ref(model, logical_id, pointer_to_property_path(reference->get_ref<const std::string&>()));
      // A gather whose reference cannot be followed, or whose type filter fails below, is left out
      // of the document. A condition that names it then does not hold.
      if (!followed) continue;
      target = *followed;
    }
    if (const Json* filter = object_member(spec, "filter")) {
      if (const Json* type = json_member(*filter, "type"); type != nullptr && type->is_string()) {
        const auto* resource = model.resources.find(target);
        if (resource == nullptr || resource->resource_type != type->get_ref<const std::string&>()) continue;
      }
    }
    Json gathered = Json::object();
    if (const Json* properties = object_member(spec, "properties")) {
      // Each listed property gets a member even when its value is unknown; it is then null.
      for (const auto& [gathered_name, property_spec] : properties->items())
        gathered[gathered_name] = gathered_value(model, target, property_spec);
    }
    document[gather_name] = std::move(gathered);
  }

  // Has to wait until the document is complete, because the markers may point at any of the
  // gathers.
  const Json constraint = resolve_data_in_schema(*schema, document);
  const Json* condition = json_member(constraint, "if");
  if (condition == nullptr) return;
  // An "if" that is not an object counts as not holding, so the "else" branch applies.
  bool holds = condition->is_object();
  if (holds) {
    if (const Json* required = array_member(*condition, "required")) {
      for (const auto& name : *required) {
        if (!name.is_string()) continue;
        // The name is used as a pointer, so one with a slash reaches into a gather. Unknown values
        // were stored as null and therefore fail here like absent ones.
        if (resolve_json_pointer(document, "/" + name.get<std::string>()).is_null()) {
          holds = false;
          break;
        }
      }
    }
  }
  if (holds) {
    if (const Json* properties = object_member(*condition, "properties")) {
      for (const auto& [name, sub] : properties->items()) {
        const Json* value = json_member(document, name);
        // Null is ruled out before matching, because a schema without keywords would accept it.
        if (value == nullptr || value->is_null() || !gather_prop_matches(*value, sub)) {
          holds = false;
          break;
        }
      }
    }
  }
  const Json* branch = object_member(constraint, holds ? "then" : "else");
  if (branch == nullptr) return;
  const Json* branch_properties = object_member(*branch, "properties");
  if (branch_properties == nullptr) return;
  for (const auto& [name, sub] : branch_properties->items()) {
    // Only the "const" of properties below a gather name is enforced; other keywords in the branch
    // are not read.
    const Json* expected = object_member(sub, "properties");
    if (expected == nullptr || expected->empty()) continue;
    const Json* gathered = json_member(document, name);
    for (const auto& [gathered_name, rule] : expected->items()) {
      const Json* constant = json_member(rule, "const");
      // A null constant usually comes from a marker that found no data, so there is nothing to
      // compare with.
      if (constant == nullptr || constant->is_null()) continue;
      const Json* actual_ptr = gathered != nullptr ? json_member(*gathered, gathered_name) : nullptr;
      const Json actual = actual_ptr != nullptr ? *actual_ptr : Json(nullptr);
      if (scalar_eq(actual, *constant)) continue;
      // Reported on the resource that owns the entry, at "Properties" as a whole, even when the
      // value was read from a referenced resource.
      findings.push_back(build_diagnostic_conditional(
          "E3030",
          fmt::format("Cross-resource constraint: {}.{} is {} but must be {} (from referenced resource)", name,
                      gathered_name, template_model::message::render_value(actual),
                      template_model::message::render_value(*constant)),
          model, logical_id, "Properties", std::nullopt, std::nullopt));
    }
  }
}

// first_finding is an index into the same vector, and F3003 findings from there on suppress
// repeats. Findings added by earlier entries lie behind it too, so entries also see each other's
// results.
void apply_extension_entries(std::vector<diagnostics::Diagnostic>& findings, const std::vector<Json>& entries,
                             const SemanticModel& model, std::string_view logical_id,
                             const ResolvedResource& resource, std::size_t first_finding) {
  for (const auto& entry : entries) {
    // The three forms exclude one another in this order: an entry with "cfnGather" does not have
    // its "if" or "allOf" read.
    if (const Json* gather = json_member(entry, "cfnGather")) {
      validate_extension_gather(findings, model, logical_id, *gather);
    } else if (json_member(entry, "if") != nullptr) {
      validate_if_then_else_from(findings, first_finding, model, logical_id, resource, entry);
    } else if (const Json* all_of = array_member(entry, "allOf")) {
      // Goes one level down: items without an "if", including nested "allOf" lists, are passed
      // over.
      for (const auto& item : *all_of)
        if (json_member(item, "if") != nullptr)
          validate_if_then_else_from(findings, first_finding, model, logical_id, resource, item);
    }
  }
}

}  // namespace formwork::schema_validator

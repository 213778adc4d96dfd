/*
 * Tests the values a template can give an object and its properties against the value keywords of
 * a sub-schema, and reports F3017 where none of them passes. validate_sub_value_constraints leaves
 * at once when nothing constrains a value, then takes each property with its resolved schema, and
 * last the object with a copy stripped of object structure. Both steps rest on
 * failing_alternative, which picks the value to name; the matcher's reasons and
 * describe_prop_constraints supply the rest of the message.
 */
#include "formwork/schema_validator/validate/sub_value_constraints.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "formwork/schema_validator/validate/composition_explain.hpp"
#include "formwork/schema_validator/validate/deferral.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::schema_validator {

namespace message = template_model::message;
using data_source::compiled_schema::PropMap;
using data_source::compiled_schema::PropSchema;

namespace {

// The keywords of the sub-schema that constrain a value, and nothing of its object structure.
PropSchema value_only_copy(const PropSchema& s) {
  // The field list mirrors the one in sub_self_constrains_value. A keyword copied here but not
  // tested there would go unenforced when it stands alone, and one tested there but not copied
  // would never be checked on the object.
  PropSchema c;
  c.type = s.type;
  c.enum_values = s.enum_values;
  c.enum_case_insensitive = s.enum_case_insensitive;
  c.not_enum = s.not_enum;
  c.const_value = s.const_value;
  c.pattern = s.pattern;
  c.format = s.format;
  c.minimum = s.minimum;
  c.maximum = s.maximum;
  c.exclusive_minimum = s.exclusive_minimum;
  c.exclusive_maximum = s.exclusive_maximum;
  c.multiple_of = s.multiple_of;
  c.min_length = s.min_length;
  c.max_length = s.max_length;
  c.min_items = s.min_items;
  c.max_items = s.max_items;
  c.min_properties = s.min_properties;
  c.max_properties = s.max_properties;
  c.unique_items = s.unique_items;
  c.items = s.items;
  c.all_of = s.all_of;
  c.any_of = s.any_of;
  c.one_of = s.one_of;
  c.if_then_else = s.if_then_else;
  return c;
}

// The first alternative the filter admits when every admitted alternative breaks the schema;
// none when some admitted alternative clears it (or none is admitted).
std::optional<Json> failing_alternative(const SemanticModel& model, std::string_view logical_id, std::string_view path,
                                        const PropSchema& schema, const PropMap& definitions) {
  const auto alternatives = known_json_alternatives(model, logical_id, path);
  const Json* first = nullptr;
  for (const auto& alt : alternatives) {
    // Alternatives outside the filter say nothing about the case in hand, so they neither clear
    // the schema nor count as failures.
    if (!scenario_consistent_with_filter(model, alt.second)) continue;
    // From here on, one admitted alternative that cannot hold, is null, has its check deferred or
    // matches ends the search with no result, even if an earlier one failed.
    if (!scenario_can_hold(model, alt.second)) return std::nullopt;
    if (alt.first.is_null()) return std::nullopt;
    if (defer_value_constraints(model, logical_id, path, alt.first, alt.second)) return std::nullopt;
    if (schema_value_matches(alt.first, schema, definitions, 0)) return std::nullopt;
    // Keeps the first failure but goes on, since a later alternative may still clear the schema.
    // With the enum a, b and the values c then d, both fail and c is returned; with c then a,
    // nothing is.
    if (!first) first = &alt.first;
  }
  if (!first) return std::nullopt;
  // Copied out, because the pointer leads into the local list.
  return *first;
}

}  // namespace

bool sub_self_constrains_value(const PropSchema& s) {
  // unique_items counts only when it is true: false, like an unset field, allows duplicates and so
  // constrains nothing.
  return s.type || !s.enum_values.empty() || !s.enum_case_insensitive.empty() || !s.not_enum.empty() ||
         s.const_value || s.pattern || s.minimum || s.maximum || s.exclusive_minimum || s.exclusive_maximum ||
         s.multiple_of || s.min_length || s.max_length || s.min_items || s.max_items ||
         s.unique_items == std::optional<bool>(true) || s.min_properties || s.max_properties || s.format || s.items ||
         !s.all_of.empty() || !s.any_of.empty() || !s.one_of.empty() || !s.if_then_else.empty();
}

std::string describe_prop_constraints(const PropSchema& s) {
  // Clauses follow the order of the tests below, not that of the schema text. Neither format nor
  // unique_items adds one, so a schema with only those gets the fallback phrase.
  std::vector<std::string> parts;
  if (s.type) parts.push_back(fmt::format("type '{}'", fmt::join(s.type->names, "|")));
  if (!s.enum_values.empty()) parts.push_back(fmt::format("one of {}", message::render_value_list(s.enum_values)));
  if (!s.enum_case_insensitive.empty())
    parts.push_back(fmt::format("one of {} (case-insensitive)", message::render_value_list(s.enum_case_insensitive)));
  if (!s.not_enum.empty()) parts.push_back(fmt::format("none of {}", message::render_value_list(s.not_enum)));
  if (s.const_value) parts.push_back(fmt::format("exactly {}", s.const_value->dump()));
  if (s.pattern) parts.push_back(fmt::format("pattern '{}'", *s.pattern));
  // Bounds are doubles and go through plain_number, so 1 reads as "minimum 1" and 0.5 as
  // "exclusiveMinimum 0.5"; the counts below are integers and print directly.
  auto bound = [&](const char* name, const std::optional<double>& v) {
    if (v) parts.push_back(fmt::format("{} {}", name, plain_number(*v)));
  };
  auto count = [&](const char* name, const std::optional<std::uint64_t>& v) {
    if (v) parts.push_back(fmt::format("{} {}", name, *v));
  };
  bound("minimum", s.minimum);
  bound("maximum", s.maximum);
  bound("exclusiveMinimum", s.exclusive_minimum);
  bound("exclusiveMaximum", s.exclusive_maximum);
  bound("multipleOf", s.multiple_of);
  count("minLength", s.min_length);
  count("maxLength", s.max_length);
  count("minItems", s.min_items);
  count("maxItems", s.max_items);
  count("minProperties", s.min_properties);
  count("maxProperties", s.max_properties);
  if (!s.required.empty()) {
    std::vector<std::string> quoted;
    for (const auto& n : s.required) quoted.push_back(fmt::format("'{}'", n));
    parts.push_back(fmt::format("requires {}", fmt::join(quoted, ", ")));
  }
  if (s.items) parts.push_back("an item schema");
  if (!s.properties.empty()) parts.push_back("nested property constraints");
  if (!s.all_of.empty() || !s.any_of.empty() || !s.one_of.empty()) parts.push_back("nested composition");
  if (!s.if_then_else.empty()) parts.push_back("a conditional constraint");
  if (parts.empty()) return "the branch schema";
  return fmt::format("{}", fmt::join(parts, ", "));
}

void validate_sub_value_constraints(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                                    std::string_view logical_id, const PropSchema& sub_schema,
                                    const PropMap& definitions, std::string_view path) {
  const bool self_constrains = sub_self_constrains_value(sub_schema);
  bool any_property_constrains = false;
  for (const auto& [name, schema] : sub_schema.properties) {
    // Resolved first, as a property may be no more than a reference into the definitions. One
    // constraining property is enough to go on.
    if (schema.resolve(definitions)->constrains_value()) {
      any_property_constrains = true;
      break;
    }
  }
  if (!any_property_constrains && !self_constrains) return;

  for (const auto& [name, schema] : sub_schema.properties) {
    const auto resolved = schema.resolve(definitions);
    const std::string property_path = fmt::format("{}.{}", path, name);
    // A property with no known value has no alternatives, so it yields none here and gives no
    // finding.
    const auto alt = failing_alternative(model, logical_id, property_path, *resolved, definitions);
    if (!alt) continue;
    const auto reasons = schema_value_failure_reasons(*alt, *resolved, definitions, 0, property_path);
    std::string text = fmt::format("{} at '{}' does not satisfy the composition branch constraint ({}): {}",
                                   message::render_value(*alt), name, describe_prop_constraints(*resolved),
                                   render_composition_reasons(reasons, property_path));
    findings.push_back(
        build_diagnostic_conditional("F3017", std::move(text), model, logical_id, property_path, std::nullopt, std::nullopt));
  }

  if (!self_constrains) return;
  // Properties were judged one by one above, so the object is matched without them and a bad
  // property is not reported again through the object. For an object of three keys under
  // max_properties 2, only the key count is left to fail.
  const PropSchema value_only = value_only_copy(sub_schema);
  const auto alt = failing_alternative(model, logical_id, path, value_only, definitions);
  if (!alt) return;
  const auto reasons = schema_value_failure_reasons(*alt, value_only, definitions, 0, path);
  std::string text = fmt::format("{} does not satisfy the composition branch constraint ({}): {}",
                                 message::render_value(*alt), describe_prop_constraints(value_only),
                                 render_composition_reasons(reasons, path));
  findings.push_back(build_diagnostic_conditional("F3017", std::move(text), model, logical_id, path, std::nullopt, std::nullopt));
}

}  // namespace formwork::schema_validator

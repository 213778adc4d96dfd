/*
 * Adds explanatory detail to schema findings that already exist. enrich_schema_context drives it:
 * for a finding it looks up the resource in the model and the compiled schema for that resource's
 * type, then fills in the link, the origin of the value and the facts that suit the rule id. The
 * origin comes from describe_resolution, which reads the resolved model, and the facts come from
 * the property schema that find_prop_schema reaches by descending the dotted path. A failed lookup
 * just leaves detail out. The scenario filter is reset before the first finding, and the schema
 * budget exhaustions are drained after the last.
 */
#include "formwork/schema_validator/validate/context_enrichment.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "formwork/schema_validator/validate/schema_budget.hpp"
#include "formwork/patterns/ecma_pattern.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::schema_validator {

namespace tmq = template_model::model;
namespace cs = data_source::compiled_schema;
namespace rv = template_model::resolver;

namespace {

// Model paths carry this prefix while the schema maps start at the property names. The dot is part
// of it, so the bare path "Properties" does not count as prefixed.
constexpr std::string_view PROPERTIES_PREFIX = "Properties.";

bool has_properties_prefix(std::string_view path) {
  return path.size() >= PROPERTIES_PREFIX.size() && path.starts_with(PROPERTIES_PREFIX);
}

// An exact name wins over a pattern, which also spares the usual lookup from compiling anything.
// The pointer returned lies inside the map and is good only as long as the map is.
const cs::PropSchema* find_key(std::string_view head, const cs::PropMap& map) {
  if (auto it = map.find(std::string(head)); it != map.end()) return &it->second;
  // The map is ordered by name, so among several matching pattern keys the first in byte
  // order wins.
  for (const auto& [key, schema] : map) {
    // A key that does not compile as a pattern is passed over, and so is any match result other
    // than a definite Match.
    auto compiled = formwork::patterns::ecma::compile(key);
    if (compiled && compiled->is_match(head) == formwork::patterns::ecma::MatchResult::Match) return &schema;
  }
  return nullptr;
}

// The first property schema found for the path among the compositions and conditionals of the
// resource schema, in the order the top-level schema, oneOf, anyOf, allOf, then/else.
std::optional<cs::ResolvedSchema> search_resource_schema(std::string_view path, const cs::CompiledSchema& schema) {
  // The definitions of the resource schema serve the members and branches below as well; only the
  // property map changes from one search to the next.
  if (auto found = find_prop_schema(path, schema.properties, schema.definitions)) return found;
  for (const auto* list : {&schema.one_of, &schema.any_of, &schema.all_of}) {
    for (const auto& member : *list)
      if (auto found = find_prop_schema(path, member.properties, schema.definitions)) return found;
  }
  for (const auto& conditional : schema.if_then_else) {
    for (const auto* branch : {conditional.then_schema.get(), conditional.else_schema.get()}) {
      // Either branch pointer may be null, for a conditional with just one of the two.
      if (branch == nullptr) continue;
      if (auto found = find_prop_schema(path, branch->properties, schema.definitions)) return found;
    }
  }
  return std::nullopt;
}

// Creates the context on first use, so a call made for its effect alone leaves the finding with an
// empty context.
diagnostics::ViolationContext& context_of(diagnostics::Diagnostic& d) {
  if (!d.context) d.context.emplace();
  return *d.context;
}

// A value already stored under the same key is replaced.
void set_extra(diagnostics::Diagnostic& d, std::string key, Json value) {
  auto& context = context_of(d);
  if (!context.extra) context.extra.emplace();
  context.extra->insert_or_assign(std::move(key), std::move(value));
}

// Picks the facts to add by rule id; other ids add nothing. prop is null when the path was not
// found in the schema, so the branches that read it test it first, while those for F3002, W9009,
// W9054 and I9001 work without it.
void add_rule_context(diagnostics::Diagnostic& d, const cs::CompiledSchema& schema, std::string_view path,
                      const cs::PropSchema* prop) {
  const std::string_view rule = d.rule_id;
  if (rule == "F3012") {
    if (prop != nullptr && prop->type)
      context_of(d).expected_constraint = std::string(prop->type->primary().value_or("unknown"));
  } else if (rule == "F3030" || rule == "W3030") {
    if (prop == nullptr) return;
    // The case-insensitive list stands in only when the exact one is empty; the two are not
    // merged.
    const auto& list = !prop->enum_values.empty() ? prop->enum_values : prop->enum_case_insensitive;
    if (!list.empty()) set_extra(d, "allowed_values", Json(list));
  } else if (rule == "F3031") {
    if (prop != nullptr && prop->pattern) context_of(d).expected_constraint = *prop->pattern;
  } else if (rule == "F3034") {
    if (prop == nullptr) return;
    // Makes sure the context exists even if the property has no bounds to list. The two length and
    // item-count branches below do the same.
    context_of(d);
    if (prop->minimum) set_extra(d, "minimum", Json(*prop->minimum));
    if (prop->maximum) set_extra(d, "maximum", Json(*prop->maximum));
    if (prop->exclusive_minimum) set_extra(d, "exclusive_minimum", Json(*prop->exclusive_minimum));
    if (prop->exclusive_maximum) set_extra(d, "exclusive_maximum", Json(*prop->exclusive_maximum));
  } else if (rule == "F3033") {
    if (prop == nullptr) return;
    context_of(d);
    if (prop->min_length) set_extra(d, "min_length", Json(*prop->min_length));
    if (prop->max_length) set_extra(d, "max_length", Json(*prop->max_length));
  } else if (rule == "F3032") {
    if (prop == nullptr) return;
    context_of(d);
    if (prop->min_items) set_extra(d, "min_items", Json(*prop->min_items));
    if (prop->max_items) set_extra(d, "max_items", Json(*prop->max_items));
  } else if (rule == "F3002") {
    // The names come from the top level of the resource schema, so a null prop is no obstacle.
    Json names = Json::array();
    for (const auto& entry : schema.properties) names.push_back(entry.first);  // the map is in byte order
    set_extra(d, "allowed_properties", std::move(names));
  } else if (rule == "W9009") {
    context_of(d).lifecycle = "deprecated";
  } else if (rule == "W9054") {
    context_of(d).lifecycle = "write-only";
  } else if (rule == "I9001") {
    auto& context = context_of(d);
    // Compares the whole dotted path without "Properties.", so for "A.B" an entry "A" is no match.
    auto listed = [&](const cs::NameList& names) {
      return std::find(names.begin(), names.end(), path) != names.end();
    };
    if (listed(schema.create_only_properties)) {
      context.lifecycle = "create-only";
    } else if (listed(schema.conditional_create_only_properties)) {
      context.lifecycle = "conditional-create-only";
    } else {
      // A path in neither list loses a lifecycle that the finding may have carried before.
      context.lifecycle.reset();
    }
    if (schema.replacement_strategy) set_extra(d, "replacement_strategy", Json(*schema.replacement_strategy));
  }
}

}  // namespace

// For "A.B" the first round finds "A" in the map, resolves it against the definitions and moves on
// to its properties; the second finds "B", has no rest left and returns. A segment that is not
// found ends the search with none, so a partial match is not reported.
std::optional<cs::ResolvedSchema> find_prop_schema(std::string_view path, const cs::PropMap& map,
                                                   const cs::PropMap& definitions) {
  // Iterative descent: one level of `properties` per path segment.
  std::optional<cs::ResolvedSchema> current;
  const cs::PropMap* level = &map;
  while (true) {
    const std::size_t dot = path.find('.');
    const std::string_view head = path.substr(0, dot);
    const std::string_view rest = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    const cs::PropSchema* found = find_key(head, *level);
    if (found == nullptr) return std::nullopt;
    cs::ResolvedSchema resolved = found->resolve(definitions);
    // A schema borrowed from an owned copy must outlive that copy.
    if (current && current->is_owned() && !resolved.is_owned())
      resolved = cs::ResolvedSchema(std::make_unique<cs::PropSchema>(*resolved));
    // This destroys the previous schema. If that was an owned copy, found and level point into
    // freed memory from here on, so level has to be set again before the next lookup.
    current.emplace(std::move(resolved));
    if (rest.empty()) return current;
    level = &(*current)->properties;
    path = rest;
  }
}

// Looks at the exact path first and falls back to the whole top property, so a path below an
// Fn::If or a parameter can still be explained by the value above it.
std::optional<std::string> describe_resolution(const SemanticModel& model, std::string_view logical_id,
                                               std::string_view path) {
  rv::ResolvedValuePtr value = tmq::resolve(model, logical_id, path);
  std::string_view described_path = path;
  // Declared out here because described_path becomes a view of it and is read after the block
  // below ends.
  std::string top_path;  // the top property's path, when the value is that property's
  if (!value) {
    if (!has_properties_prefix(path)) return std::nullopt;
    // For "Properties.A.B.0" the rest is "A.B.0" and the segment is "A".
    const std::string_view rest = path.substr(PROPERTIES_PREFIX.size());
    const std::string_view segment = rest.substr(0, rest.find('.'));
    const auto* resource = model.resources.find(logical_id);
    if (resource == nullptr) return std::nullopt;
    const auto* top = resource->properties.find(segment);
    // The property can be listed with a null value pointer, which is treated like a missing one.
    if (top == nullptr || !*top) return std::nullopt;
    value = *top;
    top_path = fmt::format("Properties.{}", segment);
    described_path = top_path;
  }
  if (const auto* conditional = value->as<rv::Conditional>())
    return fmt::format("Fn::If on condition '{}'", conditional->condition);
  if (value->is<rv::Enum>()) return std::string("parameter with AllowedValues");
  if (const auto* reference = value->as<rv::Reference>()) {
    switch (reference->kind.tag()) {
      case rv::RefKind::Tag::Ref:
        return fmt::format("{} to '{}'", "Ref", reference->target);
      case rv::RefKind::Tag::GetAtt:
        return fmt::format("GetAtt {}.{}", reference->target, reference->kind.attr());
      case rv::RefKind::Tag::Sub:
        return fmt::format("{} to '{}'", "Sub", reference->target);
      case rv::RefKind::Tag::DependsOn:
        return std::nullopt;
    }
    return std::nullopt;
  }
  if (const auto* dynamic = value->as<rv::Dynamic>()) return fmt::format("dynamic ({})", dynamic->reason);
  if (const auto* typed = value->as<rv::TypedDynamic>()) {
    // Has to be asked with the path the value was really taken from, which is the top property's
    // after the fallback.
    if (auto parameter = tmq::parameter_name_at(model, logical_id, described_path))
      return fmt::format("parameter '{}' (type {})", *parameter, typed->param_type);
    return fmt::format("dynamic ({})", typed->reason);
  }
  return std::nullopt;
}

void enrich_schema_context(std::vector<diagnostics::Diagnostic>& findings, const SchemaValidator& validator,
                           const SemanticModel& model) {
  reset_scenario_filter();
  for (auto& d : findings) {
    if (d.phase != diagnostics::Phase::Schema) continue;
    const auto logical_id = d.resource_logical_id();
    if (!logical_id) continue;
    const auto* resource = model.resources.find(*logical_id);
    if (resource == nullptr) continue;
    const cs::CompiledSchema* schema = validator.store().schema(resource->resource_type);
    if (schema == nullptr) continue;

    // A link already on the finding stays. Otherwise the documentation link is preferred over the
    // source link, and the field stays empty if the schema has neither.
    if (!d.documentation_url) d.documentation_url = schema->documentation_url ? schema->documentation_url
                                                                              : schema->source_url;
    // A view into the finding, so property_path must not be changed for the rest of this round.
    const std::string_view full_path = d.property_path ? std::string_view(*d.property_path) : std::string_view{};
    if (auto source = describe_resolution(model, *logical_id, full_path)) {
      auto& context = context_of(d);
      if (!context.resolution_source) context.resolution_source = std::move(source);
    }
    // The model query above takes the full path and the schema search the short one:
    // "Properties.A.B" is searched as "A.B".
    const std::string_view path =
        has_properties_prefix(full_path) ? full_path.substr(PROPERTIES_PREFIX.size()) : full_path;
    // Kept in a local because the result may own its schema, and the pointer passed on the next
    // line has to stay valid during that call.
    const auto prop = search_resource_schema(path, *schema);
    add_rule_context(d, *schema, path, prop ? &prop->get() : nullptr);
  }
  drain_schema_budget_exhaustions(model);
}

}  // namespace formwork::schema_validator

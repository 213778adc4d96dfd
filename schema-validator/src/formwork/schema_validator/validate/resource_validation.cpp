/*
 * Checks one resource against its compiled schema, with validate_resource as the entry point. It
 * first reports on deprecated, create-only and write-only properties, then splits the Properties
 * block into key sets, one per distinct key list that conditions can choose, and checks each set
 * under its scenario. Property values follow, including names found just in some branches. Last
 * come the schema's root conditionals, evaluated once per assignment of the conditions their
 * properties depend on. During that step a ScenarioFilterScope is active, and the value checks
 * below it consult the filter. Findings are appended to one shared vector.
 */
#include "formwork/schema_validator/validate/resource_validation.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "formwork/schema_validator/validate/branch_objects.hpp"
#include "formwork/schema_validator/validate/composition_explain.hpp"
#include "formwork/schema_validator/validate/deferral.hpp"
#include "formwork/schema_validator/validate/nested_objects.hpp"
#include "formwork/schema_validator/validate/object_keys.hpp"
#include "formwork/schema_validator/validate/presence.hpp"
#include "formwork/schema_validator/validate/property_validation.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::schema_validator {

namespace tmq = template_model::model;
using data_source::compiled_schema::CompiledSchema;
using data_source::compiled_schema::ConditionSchema;
using data_source::compiled_schema::IfThenElse;
using data_source::compiled_schema::PropMap;
using data_source::compiled_schema::PropSchema;
using Findings = std::vector<diagnostics::Diagnostic>;

namespace {

// One row links a property to the rule its conditional constraint reports under. The suffix is
// added to the message to tell the reader in which case the constraint applies.
struct ConditionalPropertyRule {
  std::string_view resource_type;
  std::string_view property;
  std::string_view rule;
  std::string_view suffix;  // empty: none
};

// Root-level conditional constraints of the built-in schemas that are enforced, and the rule
// each reports under.
constexpr ConditionalPropertyRule CONDITIONAL_PROPERTY_RULES[] = {
    {"AWS::Cognito::UserPoolDomain", "Domain", "E3031", ""},
    {"AWS::DynamoDB::GlobalTable", "AttributeDefinitions", "E3032", "for a table with local secondary indexes"},
    {"AWS::DynamoDB::GlobalTable", "KeySchema", "E3032", "for a table with local secondary indexes"},
    {"AWS::DynamoDB::Table", "AttributeDefinitions", "E3032", "for a table with local secondary indexes"},
    {"AWS::DynamoDB::Table", "KeySchema", "E3032", "for a table with local secondary indexes"},
    {"AWS::Lambda::Function", "Timeout", "E3717", "for a function without CapacityProviderConfig"},
    {"AWS::ApiGateway::Authorizer", "AuthorizerResultTtlInSeconds", "E3718", "for a TOKEN or REQUEST authorizer"},
    {"AWS::RDS::DBCluster", "MasterUsername", "E3002",
     "for a PostgreSQL-compatible engine, where it is a reserved word"},
    {"AWS::RDS::DBInstance", "BackupRetentionPeriod", "E3719", "for a non-Aurora engine"},
};

// Both names must match exactly. Null means the table does not enforce a conditional constraint on
// that property, and root_conditionals then skips it. The pointer refers to the static table, so
// it does not expire.
const ConditionalPropertyRule* conditional_rule(std::string_view resource_type, std::string_view property) {
  for (const auto& row : CONDITIONAL_PROPERTY_RULES)
    if (row.resource_type == resource_type && row.property == property) return &row;
  return nullptr;
}

// The value keywords of a schema and nothing else.
PropSchema reduced_value_schema(const PropSchema& s) {
  // Type and nested properties are among what is left out, so a conditional branch is judged here
  // by its value limits alone. Keep this list in step with states_any_constraint: a keyword copied
  // here but not tested there would be ignored when it stands alone.
  PropSchema r;
  r.minimum = s.minimum;
  r.maximum = s.maximum;
  r.exclusive_minimum = s.exclusive_minimum;
  r.exclusive_maximum = s.exclusive_maximum;
  r.multiple_of = s.multiple_of;
  r.min_length = s.min_length;
  r.max_length = s.max_length;
  r.min_items = s.min_items;
  r.max_items = s.max_items;
  r.min_properties = s.min_properties;
  r.max_properties = s.max_properties;
  r.unique_items = s.unique_items;
  r.not_enum = s.not_enum;
  r.pattern = s.pattern;
  r.format = s.format;
  r.const_value = s.const_value;
  return r;
}

// Lets conditional_property_check stop early when the reduction leaves nothing to test, before it
// enumerates the property's values.
bool states_any_constraint(const PropSchema& r) {
  return r.minimum || r.maximum || r.exclusive_minimum || r.exclusive_maximum || r.multiple_of || r.min_length ||
         r.max_length || r.min_items || r.max_items || r.min_properties || r.max_properties || r.unique_items ||
         !r.not_enum.empty() || r.pattern || r.format || r.const_value;
}

// Tells whether the condition has at least one keyword to evaluate. root_conditionals skips an
// entry without one, so neither its then nor its else branch is applied.
bool condition_states_test(const ConditionSchema& c) {
  return c.type || !c.properties.empty() || !c.required.empty() || !c.absent.empty() || !c.any_of.empty() ||
         !c.one_of.empty() || c.not_schema;
}

// Tests each known value of one property against the reduced schema of the chosen branch and
// reports failures under the row's rule. It depends on the scenario filter its caller has entered.
void conditional_property_check(Findings& findings, const SemanticModel& model, std::string_view logical_id,
                                const ConditionalPropertyRule& row, const std::string& name,
                                const PropSchema& branch_property, const PropMap& definitions) {
  // The branch may refer to a shared definition, so it is resolved before its keywords are copied.
  const auto resolved = branch_property.resolve(definitions);
  const PropSchema reduced = reduced_value_schema(*resolved);
  if (!states_any_constraint(reduced)) return;
  const std::string path = fmt::format("Properties.{}", name);
  // Messages already reported in this call. Two alternatives that fail in the same words give one
  // finding, which carries the scenario of the first.
  std::unordered_set<std::string> made;
  for (const auto& [value, scenario] : known_json_alternatives(model, logical_id, path)) {
    // An alternative counts when its scenario is possible at all and also agrees with the
    // assignment now being evaluated. Without the second test, a value from the opposite branch
    // would be held to this branch's limits.
    if (value.is_null() || !scenario_can_hold(model, scenario) || !scenario_consistent_with_filter(model, scenario))
      continue;
    if (defer_value_constraints(model, logical_id, path, value, scenario)) continue;
    // This first pass uses an empty path and merely asks whether anything fails; the reasons are
    // built again with the real path just for a failing value.
    if (schema_value_failure_reasons(value, reduced, definitions, 0, "").empty()) continue;
    const std::string text =
        render_composition_reasons(schema_value_failure_reasons(value, reduced, definitions, 0, path), path);
    std::string message = row.suffix.empty() ? text : fmt::format("{} {}", text, row.suffix);
    if (!made.insert(message).second) continue;
    // The finding takes the merged scenario when there is one, and otherwise the alternative's
    // own.
    auto merged = merged_scenario_filter(scenario);
    findings.push_back(build_diagnostic_conditional(row.rule, std::move(message), model, logical_id, path,
                                                    std::nullopt, finding_scenario(merged ? *merged : scenario)));
  }
}

// The property names that occur together, in sorted order, and the conditions under which they do.
// An empty scenario ties the set to no condition.
struct KeySet {
  std::vector<std::string> keys;
  ConditionScenario scenario;
};

// The key sets of the Properties block: one per distinct key list of a whole-block Fn::If.
std::vector<KeySet> key_sets(const SemanticModel& model, std::string_view logical_id,
                             const template_model::model::ResolvedResource& resource) {
  std::vector<KeySet> sets;
  // With no set returned, the caller makes no key checks, so a block whose content is unknown is
  // not reported for missing required properties.
  if (resource.properties_dynamic) return sets;
  // A whole-block Fn::If appears as a single property with that name, and its branches hold the
  // real keys.
  if (resource.properties.size() == 1 && resource.properties.begin()->first == "Fn::If") {
    // Maps a sorted key list to its position in sets. Positions stay valid while the vector grows,
    // which pointers to its elements would not.
    std::map<std::vector<std::string>, std::size_t> index;
    // Each branch's keys, whether or not its values are known before deployment (a branch
    // holding a reference to a parameter without a default is judged as well).
    std::vector<std::pair<std::vector<std::string>, ConditionScenario>> branches;
    if (auto sets_of_branches = object_key_sets(model, resource.properties.begin()->second)) {
      for (ObjectKeySet& set : *sets_of_branches) branches.emplace_back(std::move(set.keys), std::move(set.scenario));
    } else {
      // Too many key sets to enumerate member by member: each way the conditions choose a
      // branch, its parts only deployment knows kept as markers.
      for (auto& alternative : tmq::known_alternatives(model, logical_id, "")) {
        if (!alternative.present || !alternative.value.is_object()) continue;
        std::vector<std::string> keys;
        for (auto it = alternative.value.begin(); it != alternative.value.end(); ++it) keys.push_back(it.key());
        branches.emplace_back(std::move(keys), std::move(alternative.scenario));
      }
    }
    // A branch that removes the whole Properties (AWS::NoValue) leaves the resource without any.
    constexpr tmq::BranchWalk removed{.prune_unsatisfiable = true, .enums = false};
    tmq::for_each_branch(model, resource.properties.begin()->second, ConditionScenario{}, removed,
                         [&branches](const template_model::resolver::ResolvedValuePtr& branch, ConditionScenario&& scenario) {
                           const auto* c = branch->as<template_model::resolver::Concrete>();
                           // An empty key list is still a key set, so required properties are
                           // checked against this branch too.
                           if (c != nullptr && c->value().is_null()) branches.emplace_back(std::vector<std::string>{}, std::move(scenario));
                           return true;
                         });
    for (auto& [keys, scenario] : branches) {
      if (!scenario_can_hold(model, scenario)) continue;
      // Sorting comes before the index lookup, so branches that write the same keys in a different
      // order count as one set.
      std::sort(keys.begin(), keys.end());
      // The index takes a copy of the keys, which leaves the original free to be moved into the
      // new set below.
      const auto [at, fresh] = index.emplace(keys, sets.size());
      if (fresh) {
        sets.push_back(KeySet{std::move(keys), scenario});
        continue;
      }
      // Keep only the conditions every merged scenario holds with the same value.
      ConditionScenario& kept = sets[at->second].scenario;
      // For example, a set kept under IsProd=true, UseA=true that meets the same keys under
      // IsProd=true, UseA=false keeps just IsProd=true. If the two share nothing, the scenario
      // ends up empty and the keys are judged without a condition.
      ConditionScenario narrowed;
      for (const auto& [cond, truth] : canonical_assignment(kept))
        if (scenario.get(cond) == truth) narrowed.set(cond, truth);
      kept = std::move(narrowed);
    }
    return sets;
  }
  // A block written without Fn::If around it gives exactly one set with an empty scenario, even if
  // it has no properties, so missing required ones are still found.
  KeySet all;
  all.keys.reserve(resource.properties.size());
  for (const auto& entry : resource.properties) {
    // A property that only branches no assignment can choose write (the rest AWS::NoValue) is
    // in no template the conditions choose.
    if (entry.second->is<template_model::resolver::Conditional>()) {
      const auto alternatives = tmq::value_alternatives(model, logical_id, fmt::format("Properties.{}", entry.first));
      // An empty list of alternatives proves nothing about the property, so its key is kept; it is
      // dropped when there are alternatives and none of them is present.
      if (!alternatives.empty() &&
          std::none_of(alternatives.begin(), alternatives.end(), [](const auto& a) { return a.present(); }))
        continue;
    }
    all.keys.push_back(entry.first);
  }
  std::sort(all.keys.begin(), all.keys.end());
  sets.push_back(std::move(all));
  return sets;
}

// For each conditional, finds the properties its condition reads, enumerates the assignments that
// decide them, and applies the then or else branch separately under each one.
void root_conditionals(Findings& findings, const SemanticModel& model, std::string_view logical_id,
                       const template_model::model::ResolvedResource& resource, const CompiledSchema& schema) {
  if (schema.if_then_else.empty()) return;  // most schemas have no conditional at the root
  std::vector<std::string> candidates;
  candidates.reserve(resource.properties.size());
  for (const auto& entry : resource.properties) candidates.push_back(entry.first);
  for (const IfThenElse& entry : schema.if_then_else) {
    if (!condition_states_test(entry.condition)) continue;
    // Gathers the names the condition looks at. The set removes repeats, so a name used in several
    // parts of the condition gives one path.
    std::set<std::string> names;
    collect_condition_property_names(entry.condition, names);
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(fmt::format("Properties.{}", name));
    const auto assignments = property_scenario_assignments(model, logical_id, paths, AssignmentReads::Values);
    // Without an enumeration of assignments the condition has no definite truth, so the whole
    // entry is passed over.
    if (!assignments) continue;
    for (const ConditionScenario& assignment : *assignments) {
      // Has to stay alive until the end of this iteration: conditional_property_check tests its
      // values against the filter entered here.
      const auto scope = ScenarioFilterScope::enter(assignment);
      // Presence is worked out anew for each assignment, since a property may be set under one and
      // removed by AWS::NoValue under another.
      std::vector<std::string> present;
      for (const std::string& name : candidates)
        if (property_present_under(model, logical_id, "Properties", name, assignment)) present.push_back(name);
      const bool holds =
          condition_matches_at(entry.condition, present, model, logical_id, schema.definitions, "Properties");
      // A schema may give just one of the two branches; when the chosen one is missing, this
      // assignment places no demands.
      const PropSchema* branch = holds ? entry.then_schema.get() : entry.else_schema.get();
      if (branch == nullptr) continue;
      // With full enforcement the entire branch is validated. Otherwise its dependencies are
      // checked, and its properties just where the table has a row: a Timeout limit on
      // AWS::Lambda::Function reports E3717, while a limit on a property without a row is passed
      // over.
      if (entry.full_enforcement) {
        validate_sub(findings, model, logical_id, resource.resource_type, present, *branch, schema.definitions,
                     "Properties", 0);
        continue;
      }
      validate_sub_dependencies(findings, model, logical_id, present, *branch, "Properties");
      for (const auto& [name, property] : branch->properties)
        if (const auto* row = conditional_rule(resource.resource_type, name))
          conditional_property_check(findings, model, logical_id, *row, name, property, schema.definitions);
    }
  }
}

}  // namespace

namespace {

// Whether the resource (`resource`, the record of `logical_id`) has a value at the lifecycle
// pointer under `prefix`.
bool lifecycle_pointer_present(const SemanticModel& model, const template_model::model::ResolvedResource* resource,
                               std::string_view logical_id, std::string_view prefix, std::string_view pointer) {
  // "<prefix>.<pointer>" with every ".*." segment written ".{}", in this thread's buffer: most
  // pointers of a schema name properties the resource does not have.
  thread_local std::string path;
  // assign replaces what the previous call left in the buffer, so nothing carries over between
  // pointers.
  path.assign(prefix).push_back('.');
  std::size_t i = 0;
  while (true) {
    const std::size_t star = pointer.find(".*.", i);
    if (star == std::string_view::npos) {
      path.append(pointer.substr(i));
      break;
    }
    // For prefix "Properties" and pointer "A.*.*.B", the first match adds "A.{}", the second,
    // starting at the shared ".", adds ".{}", and the rest adds ".B", which gives
    // "Properties.A.{}.{}.B". Skipping 3 characters in place of 2 would lose that shared ".".
    path.append(pointer.substr(i, star - i)).append(".{}");
    i = star + 2;  // the closing "." starts the next segment and may open another ".*."
  }
  return tmq::resolve_deep(model, resource, logical_id, path) != nullptr;
}

// Whether a property written in the resource is set in some branch that can hold with the
// resource's Condition: not where only AWS::NoValue, or only branches that Condition rules out,
// set it. A pointer through every list item is taken as set.
bool set_in_some_branch(const SemanticModel& model, std::string_view logical_id, std::string_view path,
                        std::string_view pointer) {
  if (pointer.find('*') != std::string_view::npos) return true;
  // The direct lookup has already found something at this path; this asks whether at least one
  // alternative really sets it. No alternatives means not set.
  const auto alternatives = tmq::value_alternatives(model, logical_id, path);
  return std::any_of(alternatives.begin(), alternatives.end(), [](const auto& a) { return a.present(); });
}

// The scenarios of the branches in which the lifecycle pointer (without wildcards) has a value,
// when a Conditional on its way hides it from the direct reading; none otherwise.
std::vector<ConditionScenario> lifecycle_pointer_branches(const SemanticModel& model, std::string_view logical_id,
                                                   std::string_view pointer) {
  std::vector<ConditionScenario> out;
  if (pointer.find('*') != std::string_view::npos) return out;
  // For a pointer of one name, a value known at deployment still shows that the property is
  // written. For "A.B" it may be the unknown content of A, which does not show that B exists.
  const bool nested = pointer.find('.') != std::string_view::npos;
  for (auto& alternative : tmq::value_alternatives(model, logical_id, fmt::format("Properties.{}", pointer))) {
    // An alternative without a scenario does not depend on a condition and so belongs to the
    // direct reading.
    if (!alternative.present() || alternative.scenario.empty()) continue;
    // A member of a value only deployment knows is not known to be set.
    if (nested && alternative.value->is<template_model::resolver::Dynamic>()) continue;
    out.push_back(std::move(alternative.scenario));
  }
  return out;
}

}  // namespace

// Hands back the pointer as the schema writes it, with its "*" segments, not the "{}" path used
// for the lookup.
std::optional<std::string> present_lifecycle_pointer(const SemanticModel& model, std::string_view logical_id,
                                                     std::string_view prefix, std::string_view pointer) {
  if (!lifecycle_pointer_present(model, tmq::resource(model, logical_id), logical_id, prefix, pointer))
    return std::nullopt;
  return std::string(pointer);
}

// Walks the nested any-of, one-of and not parts with an explicit stack and adds to the names
// already in the set. Conditions inside a property's own schema are not entered, so the result
// holds names of this level alone. The visiting order does not matter because the set sorts them.
void collect_condition_property_names(const ConditionSchema& condition, std::set<std::string>& names) {
  std::vector<const ConditionSchema*> work{&condition};
  while (!work.empty()) {
    const ConditionSchema* c = work.back();
    work.pop_back();
    for (const auto& [name, unused] : c->properties) names.insert(name);
    names.insert(c->required.begin(), c->required.end());
    names.insert(c->absent.begin(), c->absent.end());
    for (const auto& member : c->any_of) work.push_back(&member);
    for (const auto& member : c->one_of) work.push_back(&member);
    if (c->not_schema) work.push_back(c->not_schema.get());
  }
}

// Appends findings in a fixed order: lifecycle, write-only, keys, values, root conditionals. The
// schema has to be the one for this resource's type, since names, definitions and rules are all
// looked up in it.
void validate_resource(Findings& findings, const SchemaValidator& validator, const SemanticModel& model,
                       std::string_view logical_id, const template_model::model::ResolvedResource& resource,
                       const CompiledSchema& schema, std::optional<std::string_view> region) {
  // Gives at most one finding without a scenario when the direct lookup succeeds, and otherwise
  // one for each branch that sets the property. The template text must hold one placeholder, which
  // takes the pointer.
  const auto lifecycle = [&](std::string_view rule, std::string_view tmpl, const std::string& pointer) {
    if (lifecycle_pointer_present(model, &resource, logical_id, "Properties", pointer)) {
      std::string path = fmt::format("{}.{}", "Properties", pointer);
      // Returns without trying the branch form: the property is written, but no branch that can
      // hold sets it.
      if (!set_in_some_branch(model, logical_id, path, pointer)) return;
      findings.push_back(build_diagnostic_conditional(rule, fmt::format(fmt::runtime(tmpl), pointer), model,
                                                      logical_id, std::move(path), std::nullopt, std::nullopt));
      return;
    }
    // A property that Fn::If on its way sets in some branches only (a whole Properties chosen
    // by a condition, a parent object in a branch): reported under each branch that sets it.
    for (const ConditionScenario& scenario : lifecycle_pointer_branches(model, logical_id, pointer))
      findings.push_back(build_diagnostic_conditional(rule, fmt::format(fmt::runtime(tmpl), pointer), model,
                                                      logical_id, fmt::format("{}.{}", "Properties", pointer),
                                                      std::nullopt, scenario));
  };
  for (const std::string& p : schema.deprecated_properties) lifecycle("W9009", "Property '{}' is deprecated", p);
  for (const std::string& p : schema.create_only_properties)
    lifecycle("I9001", "Property '{}' is create-only; updating it will cause resource replacement", p);
  if (!schema.conditional_create_only_properties.empty()) {
    // A property in both lists is reported once, as plainly create-only, and the weaker
    // conditional message is left out.
    const std::unordered_set<std::string_view> create_only(schema.create_only_properties.begin(),
                                                           schema.create_only_properties.end());
    for (const std::string& p : schema.conditional_create_only_properties)
      if (!create_only.contains(p))
        lifecycle("I9001", "Property '{}' is conditionally create-only; updating it may cause resource replacement", p);
  }

  if (!schema.write_only_properties.empty()) {
    // Fetched once for the resource, and just when its schema has write-only properties, then
    // scanned for each of them.
    const auto incoming = model.reference_graph.incoming(logical_id);
    for (const std::string& pointer : schema.write_only_properties) {
      for (const auto* edge : incoming) {
        // The attribute must equal the pointer in full; a GetAtt of a parent or a child of it does
        // not count.
        if (edge->kind.tag() != template_model::resolver::RefKind::Tag::GetAtt || edge->kind.attr() != pointer)
          continue;
        constexpr std::string_view output_prefix = "__output__";
        // References made in outputs have a source that starts with this prefix, which is 10
        // characters long. "__output__Secret" passes and is shown as "Secret", while references
        // from other places are ignored.
        if (edge->source.size() < 10 || !std::string_view(edge->source).starts_with(output_prefix)) continue;
        findings.push_back(build_diagnostic_conditional(
            "W9054",
            fmt::format("Write-only property '{}' of '{}' is referenced in output '{}'", pointer, logical_id,
                        std::string_view(edge->source).substr(output_prefix.size())),
            model, logical_id, fmt::format("Properties.{}", pointer), std::nullopt, std::nullopt));
      }
    }
  }

  const std::vector<KeySet> sets = key_sets(model, logical_id, resource);
  // Each set is judged as if it were the whole block, so a required property missing from just one
  // branch is reported with that branch's scenario.
  for (const KeySet& set : sets)
    validate_object_keys_inner(findings, model, logical_id, resource.resource_type, schema.properties,
                               schema.definitions, schema.required, schema.additional_properties, PropMap{},
                               schema.dependent_required, schema.dependent_excluded, schema.required_or,
                               schema.required_xor, schema.all_of, schema.any_of, schema.one_of, set.keys,
                               "Properties", finding_scenario(set.scenario));

  std::string property_path;  // "Properties.<name>", one buffer for every property
  const auto validate_named = [&](const std::string& name) {
    const auto it = schema.properties.find(name);
    // A name the schema does not define has no value schema to check against; the key check above
    // receives those names together with additional_properties.
    if (it == schema.properties.end()) return;
    const auto resolved = it->second.resolve(schema.definitions);
    // The callee receives a view of this buffer, and the next name overwrites it, so the view must
    // not be kept after the call.
    property_path.assign("Properties.").append(name);
    validate_prop(findings, validator, model, logical_id, resource.resource_type, property_path, *resolved,
                  schema.definitions, region);
  };
  for (const auto& entry : resource.properties) validate_named(entry.first);
  // When Fn::If wraps the whole block, the resource's own property list holds just "Fn::If", and
  // the real names come from the key sets. The set makes a name written in two branches validate
  // once, and the contains test avoids a second pass over names already handled.
  std::set<std::string> branch_only;
  for (const KeySet& set : sets)
    for (const std::string& key : set.keys)
      if (!resource.properties.contains(key)) branch_only.insert(key);
  for (const std::string& name : branch_only) validate_named(name);

  // Uses the resource's written properties and its own enumeration of assignments, not the key
  // sets above.
  root_conditionals(findings, model, logical_id, resource, schema);
}

}  // namespace formwork::schema_validator

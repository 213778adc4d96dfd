#include "formwork/template_model/analyses/dynamodb_keys.hpp"

#include <algorithm>
#include <iterator>

#include "formwork/common/json.hpp"
#include "formwork/common/json_member.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/lifecycle.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::template_model::dynamodb {

namespace {

// The flag of a list of secondary indexes: absent or null reads as complete, a list as the
// conjunction over its non-null elements' key schemas, anything else as incomplete.
bool collect_indexes(const Json* indexes, std::set<std::string>& names) {
  if (indexes == nullptr || indexes->is_null()) return true;
  if (!indexes->is_array()) return false;
  bool complete = true;
  for (const Json& index : *indexes) {
    if (index.is_null()) continue;
    const Json* key_schema = index.is_object() ? json_member(index, "KeySchema") : nullptr;
    complete = collect_key_schema(key_schema, names) && complete;
  }
  return complete;
}

// The declared attribute names, or false when some element has no string AttributeName.
bool declared_names(const Json& definitions, std::set<std::string>& names) {
  for (const Json& element : definitions) {
    if (element.is_null()) continue;
    const Json* name = element.is_object() ? json_member(element, "AttributeName") : nullptr;
    if (name == nullptr || !name->is_string()) return false;
    names.insert(name->get<std::string>());
  }
  return true;
}

}  // namespace

bool collect_key_schema(const Json* key_schema, std::set<std::string>& names) {
  if (key_schema == nullptr || !key_schema->is_array()) return false;
  bool complete = true;
  for (const Json& element : *key_schema) {
    if (element.is_null()) continue;
    const Json* name = element.is_object() ? json_member(element, "AttributeName") : nullptr;
    if (name != nullptr && name->is_string()) {
      names.insert(name->get<std::string>());
    } else {
      complete = false;
    }
  }
  return complete;
}

DynamoDbScenarioAnalysis analyze_dynamodb_table_scenarios(const model::SemanticModel& m,
                                                          std::string_view logical_id) {
  DynamoDbScenarioAnalysis out;
  std::set<DynamoDbAttributeMismatch> mismatches;
  const auto scenarios = model::resolve_properties_scenarios_shared(m, logical_id);
  const model::ResolvedResource* table = model::resource(m, logical_id);
  const std::optional<std::string> condition = table != nullptr ? table->condition : std::nullopt;
  for (const auto& vs : scenarios->items) {
    conditions::Assignment assumptions = model::scenario_assignment(vs.scenario);
    if (condition) {
      const std::optional<bool> assigned = vs.scenario.get(*condition);
      if (assigned == false) continue;
      if (!assigned) assumptions.emplace_back(*condition, true);
    }
    if (m.condition_model().satisfiability_with_param_overrides(assumptions, conditions::ParamOverrides{}) ==
        conditions::SatisfiabilityResult::Unsatisfiable) {
      continue;
    }
    if (!vs.value->is<resolver::Concrete>() && !vs.value->is<resolver::Map>()) continue;
    const Json properties = serialization::resolved_value_to_json(*vs.value);
    if (!properties.is_object()) continue;

    const Json* throughput = json_member(properties, "ProvisionedThroughput");
    const bool has_throughput = throughput != nullptr && !throughput->is_null();
    const Json* billing = json_member(properties, "BillingMode");
    if (!has_throughput) {
      if (billing == nullptr || billing->is_null()) {
        out.default_provisioned_missing_throughput = true;
      } else if (billing->is_string() && billing->get_ref<const std::string&>() == "PROVISIONED") {
        out.explicit_provisioned_missing_throughput = true;
      }
    }

    const Json* definitions = json_member(properties, "AttributeDefinitions");
    if (definitions == nullptr || !definitions->is_array()) continue;
    std::set<std::string> declared;
    if (!declared_names(*definitions, declared)) continue;

    std::set<std::string> used;
    const bool table_complete = collect_key_schema(json_member(properties, "KeySchema"), used);
    const bool global_complete = collect_indexes(json_member(properties, "GlobalSecondaryIndexes"), used);
    const bool local_complete = collect_indexes(json_member(properties, "LocalSecondaryIndexes"), used);

    DynamoDbAttributeMismatch mismatch;
    std::set_difference(used.begin(), used.end(), declared.begin(), declared.end(),
                        std::back_inserter(mismatch.missing));
    if (table_complete && global_complete && local_complete) {
      std::set_difference(declared.begin(), declared.end(), used.begin(), used.end(),
                          std::back_inserter(mismatch.unused));
    }
    if (!mismatch.missing.empty() || !mismatch.unused.empty()) mismatches.insert(std::move(mismatch));
  }
  out.attribute_mismatches.assign(mismatches.begin(), mismatches.end());
  return out;
}

}  // namespace formwork::template_model::dynamodb

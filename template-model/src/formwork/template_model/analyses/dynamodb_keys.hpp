#pragma once
// DynamoDB tables in every condition scenario of their properties: whether the attribute
// names the key schemas use (the table's and those of its secondary indexes) match the
// declared AttributeDefinitions, and whether a provisioned table lacks ProvisionedThroughput.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json_fwd.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::dynamodb {

// One disagreement, as the table has it wherever one of `scenarios` holds; both lists
// ascending in byte order, without repeats. The scenarios together are exactly the assignments
// (where the table exists) whose template gives this disagreement and no other; an empty
// scenario holds wherever the table exists.
struct DynamoDbAttributeMismatch {
  std::vector<std::string> missing;  // used by a key schema, not declared
  std::vector<std::string> unused;   // declared, used by no key schema (empty when a key schema was unreadable)
  std::vector<resolved_value::ConditionScenario> scenarios;
  friend bool operator==(const DynamoDbAttributeMismatch&, const DynamoDbAttributeMismatch&) = default;
};

struct DynamoDbScenarioAnalysis {
  std::vector<DynamoDbAttributeMismatch> attribute_mismatches;  // distinct, ascending by (missing, unused)
  bool explicit_provisioned_missing_throughput = false;
  bool default_provisioned_missing_throughput = false;
  // Where each flag holds: the scenarios of the BillingMode and ProvisionedThroughput branches
  // that give it, joined; empty when the flag is false.
  std::vector<resolved_value::ConditionScenario> explicit_provisioned_scenarios;
  std::vector<resolved_value::ConditionScenario> default_provisioned_scenarios;
  friend bool operator==(const DynamoDbScenarioAnalysis&, const DynamoDbScenarioAnalysis&) = default;
};

// Split points a table's disagreements are read at, at most: beyond, the names at fault are
// reported together under no scenario.
inline constexpr std::size_t MAX_MISMATCH_SPLITS = 4'096;

// The analysis of one table over its property scenarios. Never fails; a logical ID without
// property scenarios gives no mismatch and both flags false.
DynamoDbScenarioAnalysis analyze_dynamodb_table_scenarios(const model::SemanticModel& m,
                                                          std::string_view logical_id);

// Adds the AttributeName of each element of a KeySchema list to `names`. Answers whether the
// whole key schema was read: false for an absent value or one that is not a list, and when
// an element (other than null) has no string AttributeName.
bool collect_key_schema(const Json* key_schema, std::set<std::string>& names);

}  // namespace formwork::template_model::dynamodb

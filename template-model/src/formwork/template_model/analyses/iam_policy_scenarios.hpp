#pragma once
// IAM policy documents of one resource, per condition scenario: the plain JSON documents the
// template can produce, checked by `validate_identity_policy`, each problem reported once
// with where it comes from in the template (the source path, through the Fn::If branches
// taken) and where it sits in the effective resource (the effective path). Also: the inline
// policy documents of a Policies list, and whether some reachable scenario allows actions
// with NotAction. Everything reads the semantic model; nothing is kept between calls.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/value_scenarios.hpp"

namespace formwork::template_model::iam_policy {

// One reported problem. `source_path` is the authored path of the offending value (beginning
// "Properties", with "Fn::If" and "1" or "2" wherever a branch was taken); `effective_path`
// is its path below the document as authored, without branch segments (empty for the
// document itself).
struct ScenarioPolicyFinding {
  std::string message;
  std::string source_path;
  std::string effective_path;
  friend bool operator==(const ScenarioPolicyFinding&, const ScenarioPolicyFinding&) = default;
};

// One scenario's document ready for checking, and the source path of each of its nodes keyed
// by the node's dotted path (the document's own path included). Null list elements that an
// intrinsic function produced (AWS::NoValue) are left out, so later elements move up; their
// source paths keep the authored indexes.
struct MaterializedPolicyDocument {
  Json document;
  std::unordered_map<std::string, std::string> source_paths;
};

// The problems of the policy document at `document_path` ("Properties.PolicyDocument", ...)
// of the resource across its reachable condition scenarios, each (source path, message)
// once, in the order found. Empty for a resource or path that does not exist.
std::vector<ScenarioPolicyFinding> validate_identity_policy_scenarios(const model::SemanticModel& model,
                                                                      std::string_view logical_id,
                                                                      std::string_view document_path);

// Whether some reachable scenario of the document has a statement with Effect "Allow" and a
// NotAction that is not null.
bool policy_has_allow_not_action_scenarios(const model::SemanticModel& model, std::string_view logical_id,
                                           std::string_view document_path);

// "<list path>.<i>.PolicyDocument" for each index i, ascending, that holds a non-null entry
// in any alternative of the list at `list_path` ("Properties.Policies").
std::vector<std::string> inline_identity_policy_document_paths(const model::SemanticModel& model,
                                                               std::string_view logical_id,
                                                               std::string_view list_path);

// The alternatives of the value at `path` whose condition scenario can hold (proved
// satisfiable, the resource's own condition taken as true). A value whose branching cannot
// change what the checks report is one alternative with the empty scenario. With
// `fallback`, a value whose enumeration yields nothing stands in once, with its branching
// masked as unknown.
std::vector<resolved_value::ValueScenario> reachable_identity_policy_scenarios(const model::SemanticModel& model,
                                                                               std::string_view logical_id,
                                                                               std::string_view path,
                                                                               bool fallback);

// `value` (the JSON form of a scenario's value at `scenario_path`) as a materialised
// document rooted at `materialized_path`, recording the source path of every node in
// `source_paths`.
Json materialize_policy_value(const Json& value, const model::SemanticModel& model, std::string_view logical_id,
                              std::string_view materialized_path, std::string_view scenario_path,
                              const resolved_value::ConditionScenario& scenario,
                              std::unordered_map<std::string, std::string>& source_paths);

// Map entries examined while source paths were traced on this thread (a work measure for
// tests).
std::uint64_t source_path_steps();

}  // namespace formwork::template_model::iam_policy

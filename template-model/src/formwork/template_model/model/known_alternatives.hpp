#pragma once
// The alternatives of the value at a path as plain JSON, for checks that look inside a value
// (a policy document, a list of aliases, a whole configuration object): `value_alternatives`
// splits the value by the conditions on the way to the path and around it, and here each
// alternative is split further by the conditions inside it, so every reachable way the
// conditions choose the value is one JSON value with the scenario it holds under. A member or
// item that a branch removes (AWS::NoValue) is left out of the JSON, as in the template the
// branch chooses.
//
// The work follows the conditions inside the value read: a check reads the smallest value it
// judges (an item at a time where it judges items one by one). At most
// VALUE_ALTERNATIVE_LIMIT alternatives per path; beyond it the per-value budget is recorded.
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::model {

struct KnownAlternative {
  // The path holds a value in this alternative.
  bool present = false;
  // The value is a literal, a list or an object (not a reference or a value only deployment
  // knows, which have no parts to judge).
  bool has_parts = false;
  // Every part of the value is known before deployment.
  bool known = false;
  // With has_parts: the value, a reference inside it as {"Ref": target} ({"Ref":
  // "target.attribute"} for a GetAtt), an enumeration as its
  // first literal candidate, another part only deployment knows as {"__dynamic": reason}
  // (present, but matching no literal).
  Json value;
  resolved_value::ConditionScenario scenario;
};

// How an enumeration (a parameter with allowed values, mapping entries a parameter looks up)
// is read: as its first literal candidate, present but not known; or each candidate as an
// alternative of its own, with the scenario of the place it stands (a deployment's choice is
// no condition), for a check that judges every value the deployment may choose. A parameter has
// one value per deployment: every place one enumeration stands in a value takes the same
// candidate, so its places never multiply the alternatives.
enum class EnumReading { FirstCandidate, EachCandidate };

// The reachable alternatives of the value at (logical_id, path), conditions inside the value
// decided. Empty for an unknown resource; a path the resource never sets gives one absent
// alternative with the empty scenario.
std::vector<KnownAlternative> known_alternatives(const SemanticModel& m, std::string_view logical_id,
                                                 std::string_view path,
                                                 EnumReading enums = EnumReading::FirstCandidate);

// The same reading of a value already in hand (a branch or a list element of the value at a
// path), each candidate of an enumeration on its own: the ways the conditions inside it choose
// it, each with `base` extended by the conditions it takes. `present` is false where a branch
// removes the whole value. Scenarios are not asked about (the caller asks about those it uses).
// `curtailed` turns true, and the per-value budget is recorded, past VALUE_ALTERNATIVE_LIMIT.
std::vector<KnownAlternative> known_value_alternatives(const SemanticModel& m, const ResolvedValuePtr& value,
                                                       const resolved_value::ConditionScenario& base,
                                                       bool& curtailed);

// The alternatives of the value at the path that are known in full before deployment, as
// JSON with the scenario each holds under, in branch order (true side first): the value under
// each branch of the conditions on the way to the path and inside the value, and each candidate
// of an enumeration on its own (a parameter taking one value in all the places it stands).
// A branch that removes the value gives null. A path the resource never sets gives nothing, as
// does an alternative with a part only deployment knows (a reference, a marker of a function
// the resolver could not read). Scenarios that cannot hold with the resource's Condition are
// left out.
std::vector<std::pair<Json, resolved_value::ConditionScenario>> known_json_alternatives(const SemanticModel& m,
                                                                                        std::string_view logical_id,
                                                                                        std::string_view path);

// The same for a value in hand (the value at a path as the caller found it), read from its top.
std::vector<std::pair<Json, resolved_value::ConditionScenario>> known_json_alternatives(const SemanticModel& m,
                                                                                        const ResolvedValuePtr& value);

// The most items the list at the path has in any of its alternatives, counted as written
// (items a branch removes included), so that a check judging items one by one can read each
// item's own alternatives at "path.i".
std::size_t most_list_items(const SemanticModel& m, std::string_view logical_id, std::string_view path);

// The scenarios, in branch order, under which the value at the path is a member written as
// null (or as AWS::NoValue) in the object that holds it: the key is written and gives nothing.
// A branch of an Fn::If at the path itself that gives nothing is no such member: it removes the
// key. The path names a member below a top-level property ("Properties.Config.Key").
std::vector<resolved_value::ConditionScenario> null_member_scenarios(const SemanticModel& m,
                                                                     std::string_view logical_id,
                                                                     std::string_view path);

}  // namespace formwork::template_model::model

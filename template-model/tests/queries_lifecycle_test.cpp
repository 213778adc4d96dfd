// Lifecycle attribute walk and the lifecycle scenario filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/lifecycle.hpp"
#include "queries_support.hpp"

namespace {

namespace tmod = formwork::template_model;
namespace tm = formwork::template_model::model;
namespace rv = formwork::template_model::resolved_value;
using formwork::Json;
using tmod::resolver::ResolvedValue;
using queries_test::node_at;
using queries_test::parse_ir;

// Prefix of the templates here, with no Resources of its own: the branch table appends a resource,
// while the other tests need only the conditions. Env allows just prod and dev, so IsProd and
// IsDev exclude each other and Never, which asks for both, cannot hold.
const char* const kConditions = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  Never: !And [!Condition IsProd, !Condition IsDev]
)";

TEST(LifecycleStatusWalk, BranchesLiteralsAndReachability) {
  struct Case {
    const char* attribute_yaml;  // the value of the attribute
    // When set, the walk goes into the branches of an Fn::If. When not, a written Fn::If counts as
    // present even if both its branches are AWS::NoValue.
    bool follow;
    // Conditions taken as decided before the walk starts, as a resource's own Condition would fix
    // them.
    tmod::resolved_value::ConditionScenario base;
    bool may_be_present;
    // The first reachable literal that is not a map, printed as text: strings in single quotes,
    // numbers and null bare. Maps and references leave it empty.
    std::optional<std::string> invalid;
  };
  // With IsProd outside, 5 is met first and the later x does not replace it; with Never outside, 5
  // is unreachable and x is reported. Where IsProd is nested in itself, 7 would need IsProd both
  // true and false, so only the maps count.
  const Case cases[] = {
      {"!If [IsProd, {AutoScalingRollingUpdate: {}}, !Ref AWS::NoValue]", true, {}, true, std::nullopt},
      {"!If [IsProd, !Ref AWS::NoValue, !Ref AWS::NoValue]", true, {}, false, std::nullopt},
      {"!If [IsProd, !Ref AWS::NoValue, !Ref AWS::NoValue]", false, {}, true, std::nullopt},
      {"Rolling", true, {}, true, "'Rolling'"},
      {"\"yes\"", true, {}, true, "'yes'"},
      {"yes", true, {}, true, "true"},  // a YAML 1.1 boolean
      {"[1, a]", true, {}, true, "[1, 'a']"},
      {"null", true, {}, true, "null"},
      {"!Ref AWS::NoValue", true, {}, false, std::nullopt},
      {"!Ref Env", true, {}, true, std::nullopt},
      // the true branch cannot hold together with the resource's own condition
      {"!If [IsProd, Rolling, {}]", true, {{"IsDev", true}}, true, std::nullopt},
      {"!If [IsProd, Rolling, !Ref AWS::NoValue]", true, {{"IsDev", true}}, false, std::nullopt},
      // the first literal in branch order wins
      {"!If [IsProd, 5, !If [IsDev, x, {}]]", true, {}, true, "5"},
      {"!If [Never, 5, !If [IsDev, x, {}]]", true, {}, true, "'x'"},
      // a branch on a condition the enclosing branch or the resource's own condition set the
      // other way is never taken
      {"!If [IsProd, !If [IsProd, {}, 7], {}]", true, {}, true, std::nullopt},
      {"!If [IsProd, !If [IsProd, !Ref AWS::NoValue, 7], !Ref AWS::NoValue]", true, {}, false, std::nullopt},
      {"!If [IsProd, {}, 7]", true, {{"IsProd", true}}, true, std::nullopt},
      // an inline condition expression is not looked into
      {"!If [!Equals [a, b], !Ref AWS::NoValue, !Ref AWS::NoValue]", true, {}, true, std::nullopt},
      // without branch exploration: written, plus a literal value
      {"!If [IsProd, Retain, Delete]", false, {}, true, std::nullopt},
      {"Retain", false, {}, true, "'Retain'"},
      {"{a: 1}", false, {}, true, std::nullopt},
      // an unreachable resource condition hides everything
      {"Retain", false, {{"Never", true}}, false, std::nullopt},
      {"{a: 1}", true, {{"Never", true}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // The value lands on the key's own line, so each row must be YAML that fits on one line. The
    // key can stay UpdatePolicy even for Retain, because the walk receives the node and the follow
    // flag, not the attribute's name.
    std::string text(kConditions);
    text += "Resources:\n  R:\n    Type: T\n    UpdatePolicy: ";
    text += c.attribute_yaml;
    text += '\n';
    const auto ir = parse_ir(text);
    const auto cm = queries_test::condition_model_of(ir);
    // Each row needs a fresh status, since the walk writes its findings into the object it is
    // given.
    tm::LifecycleAttributeStatus status;
    tm::collect_lifecycle_attribute_status(ir.arena, node_at(ir, "Resources/R/UpdatePolicy"), cm, c.follow,
                                           c.base, status);
    EXPECT_EQ(status.may_be_present, c.may_be_present) << c.attribute_yaml;
    EXPECT_EQ(status.invalid_value, c.invalid) << c.attribute_yaml;
  }
}

TEST(LifecycleStatusWalk, DanglingIdReadsAsNull) {
  const auto ir = parse_ir(kConditions);
  const auto cm = queries_test::condition_model_of(ir);
  const tmod::resolved_value::ConditionScenario assumptions;
  tm::LifecycleAttributeStatus status;
  // An id of size() + 1 lies past the last node of the arena. The outcome must match the row with
  // a written null: present, with null as the invalid value.
  tm::collect_lifecycle_attribute_status(ir.arena, static_cast<tmod::NodeId>(ir.arena.size() + 1), cm, true,
                                         assumptions, status);
  EXPECT_TRUE(status.may_be_present);
  EXPECT_EQ(status.invalid_value, "null");
}

TEST(LifecycleScenarioFilter, DropsUnreachableAndUnknownValues) {
  const auto ir = parse_ir(kConditions);
  const auto cm = queries_test::condition_model_of(ir);
  // The second entry asks for IsProd and IsDev together, which one Env cannot give. The two
  // dynamic values and the reference have no known value, so three of the seven entries remain, in
  // their input order.
  std::vector<rv::ValueScenario> in{
      {ResolvedValue::concrete(Json("Retain")), rv::ConditionScenario{{"IsProd", true}}},
      {ResolvedValue::concrete(Json("Delete")), rv::ConditionScenario{{"IsProd", true}, {"IsDev", true}}},
      {ResolvedValue::dynamic("x"), rv::ConditionScenario{}},
      {ResolvedValue::typed_dynamic("x", "String"), rv::ConditionScenario{}},
      {ResolvedValue::reference("B", tmod::resolver::RefKind::ref()), rv::ConditionScenario{}},
      {ResolvedValue::enumeration({ResolvedValue::concrete(Json("a")), ResolvedValue::dynamic("d")}),
       rv::ConditionScenario{}},
      {ResolvedValue::concrete(Json("Snapshot")), rv::ConditionScenario{}},
  };
  const auto out = tm::lifecycle_scenario_filter(std::move(in), cm);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].first, Json("Retain"));
  EXPECT_EQ(out[0].second, (rv::ConditionScenario{{"IsProd", true}}));
  // An enumeration is kept even though one of its candidates is dynamic; that candidate stays in
  // the JSON as a marker object.
  EXPECT_EQ(out[1].first, Json::parse(R"({"__enum": ["a", {"__dynamic": "d"}]})"));
  EXPECT_EQ(out[2].first, Json("Snapshot"));
  EXPECT_TRUE(out[2].second.empty());
}

}  // namespace

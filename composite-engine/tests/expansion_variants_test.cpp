// Every rule that reports on a plain template meets a value the conditions choose: the templates
// written out in the components' tests that declare no conditions give findings; for a few of
// each rule, a variant puts the value the finding reads under a new condition (or its resource
// under it), and the variant's findings, with their scenarios, must equal the union of its
// concrete templates' findings in both engines. Besides removing the value in one branch, the
// variants write it as real templates do: beside a parameter's Ref, inside a whole-Properties
// Fn::If whose other branch lacks the key, and joined from a branch that every branch gives.
//
// Known differences are rows of kVariantExceptions, in the expand-and-compare tables' format and
// with the same rule: each row names its fault class, and a row that covers no difference fails.
// To print the rows of the current differences:
//   FW_EXPANSION_ROWS=1 build/composite-engine/composite_engine_expansion_tests
//       --gtest_filter=ExpansionVariants.RuleFindingsUnderACondition
// or build/tools/fw-expand/fw-expand --rows --variants
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/expansion_check/condition_variants.hpp"
#include "formwork/expansion_check/expansion_check.hpp"
#include "expansion/expect_table.hpp"
#include "formwork/common/json.hpp"

namespace {

namespace ec = formwork::expansion_check;

// Differences on the variants, one row per (variant, engine, rule, kind).
const std::vector<ec::ExceptionRow> kVariantExceptions = {
    {"template-model/tests/resolver_core_test.cpp#f7b7dc76@E1029/swapped", "both", "E1029", "MyBucket.Properties.Vars", "message", "the message names the place as written, inside the Fn::If branch, which the concrete template does not have"},
    {"cel-engine/tests/bestpractices_lifecycle_test.cpp#0a593495@W9011/beside-parameter", "both", "W9011", "Db.Properties.PubliclyAccessible", "lost", "W9011 is not reported on a value chosen by Fn::If (its rule says so); the concrete template's literal gives it"},
    {"cel-engine/tests/bestpractices_lifecycle_test.cpp#0a593495@W9011/value", "both", "W9011", "Db.Properties.PubliclyAccessible", "lost", "W9011 is not reported on a value chosen by Fn::If (its rule says so); the concrete template's literal gives it"},
    {"cel-engine/tests/bestpractices_lifecycle_test.cpp#0a593495@W9011/whole-properties", "both", "W9011", "Db.Properties.PubliclyAccessible", "lost", "W9011 is not reported on a value chosen by Fn::If (its rule says so); the concrete template's literal gives it"},
    {"cel-engine/tests/resources_model_analyses_test.cpp#d9c770b0@E1029/beside-parameter", "both", "E1029", "Literal.Properties.TopicName", "message", "the message names the place as written, inside the Fn::If branch, which the concrete template does not have"},
    {"cel-engine/tests/resources_model_analyses_test.cpp#d9c770b0@E1029/joined", "both", "E1029", "Literal.Properties.TopicName.Fn::Join.1.0", "message", "the message names the place as written, inside the Fn::If branch, which the concrete template does not have"},
    {"cel-engine/tests/resources_model_analyses_test.cpp#d9c770b0@E1029/value", "both", "E1029", "Literal.Properties.TopicName", "message", "the message names the place as written, inside the Fn::If branch, which the concrete template does not have"},
    {"cel-engine/tests/resources_model_analyses_test.cpp#d9c770b0@E1029/whole-properties", "both", "E1029", "Literal.Properties.TopicName", "message", "the message names the place as written, inside the Fn::If branch, which the concrete template does not have"},
    {"cel-engine/tests/resources_service_settings_test.cpp#973e315e@E3510/swapped", "both", "W3037", "ListPolicy.Properties.PolicyDocument", "engines", "a statement written with 'Resource: null' lacks a Resource for the policy and has one for the native rule, as each form of the check states; the branch the variant adds is read alike by both"},
    {"cel-engine/tests/intrinsics_rules_test.cpp#0ca2f2c2@W9013/entity", "both", "F1020", "Topic.Properties.Subscription.0.Endpoint", "message", "the message lists the names a Ref may take in the template, a resource under a Condition among them; the concrete template has lost that resource, so its list lacks it"},
    {"composite-engine/tests/engine_agreement_real_template_pairs_test.cpp#ec53382b@W9011/swapped", "both", "W9011", "Db.Properties.PubliclyAccessible", "lost", "W9011 is not reported on a value chosen by Fn::If (its rule says so); the concrete template's literal gives it"},
    {"template-model/tests/checks_model_closing_test.cpp#851fc33b@F3004/entity", "both", "W1001", "A.Properties.TopicName", "false", "W1001 where no kept assignment removes the target (an undeclared condition the expansion cannot decide, or a target removed together with its source)"},
    {"template-model/tests/checks_model_closing_test.cpp#851fc33b@W1001/value", "both", "W1001", "A.Properties.TopicName", "false", "W1001 where no kept assignment removes the target (an undeclared condition the expansion cannot decide, or a target removed together with its source)"},
    {"template-model/tests/checks_model_closing_test.cpp#851fc33b@W1001/whole-properties", "both", "W1001", "A.Properties.TopicName", "false", "W1001 where no kept assignment removes the target (an undeclared condition the expansion cannot decide, or a target removed together with its source)"},
    {"template-model/tests/ir_builder_test.cpp#31d7728c@F6101/entity", "both", "F1020", "Bucket.Properties.Name", "lost", "a structural error on an output stops the reference check for the whole template, not per scenario: the concrete template without that output shows the reference finding"},
};

constexpr const char* kPlainTemplate = R"(
Parameters:
  ProbeChoice: {Type: String, Default: x}
Resources:
  Group:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: web
      SecurityGroupIngress:
        - {IpProtocol: tcp, FromPort: 22, ToPort: 22, CidrIp: 0.0.0.0/0}
        - {IpProtocol: tcp, FromPort: 443, ToPort: 443, CidrIp: 0.0.0.0/0}
      Tags: [{Key: a, Value: !Sub '${AWS::StackName}-a'}]
Outputs:
  GroupId:
    Value: !Ref Group
)";

struct VariantCase {
  const char* name;
  ec::VariantTarget target;
  ec::VariantShape wanted;
  ec::VariantShape made;
  const char* pointer;  // where the variant's Fn::If sits (or the Condition, for EntityCondition)
  const char* value;    // the variant's value there, as compact JSON
};

TEST(ExpansionVariants, PutsTheValueAFindingReadsUnderACondition) {
  // The template's own ProbeChoice moves the new names to ProbeCondition2 / ProbeChoice2.
  const VariantCase cases[] = {
      {"deepest authored prefix",
       {"Resources", "Group", "Properties.SecurityGroupIngress.0.FromPort"},
       ec::VariantShape::Value,
       ec::VariantShape::Value,
       "/Resources/Group/Properties/SecurityGroupIngress/0/FromPort",
       R"({"Fn::If":["ProbeCondition2",22,{"Ref":"AWS::NoValue"}]})"},
      {"path below what the template holds",
       {"Resources", "Group", "Properties.SecurityGroupIngress.1.Description"},
       ec::VariantShape::Swapped,
       ec::VariantShape::Swapped,
       "/Resources/Group/Properties/SecurityGroupIngress/1",
       R"({"Fn::If":["ProbeCondition2",{"Ref":"AWS::NoValue"},{"IpProtocol":"tcp","FromPort":443,"ToPort":443,"CidrIp":"0.0.0.0/0"}]})"},
      {"list item on the path",
       {"Resources", "Group", "Properties.SecurityGroupIngress.1.ToPort"},
       ec::VariantShape::Item,
       ec::VariantShape::Item,
       "/Resources/Group/Properties/SecurityGroupIngress/1",
       R"({"Fn::If":["ProbeCondition2",{"IpProtocol":"tcp","FromPort":443,"ToPort":443,"CidrIp":"0.0.0.0/0"},{"Ref":"AWS::NoValue"}]})"},
      {"first item of a list value",
       {"Resources", "Group", "Properties.SecurityGroupIngress"},
       ec::VariantShape::Item,
       ec::VariantShape::Item,
       "/Resources/Group/Properties/SecurityGroupIngress/0",
       R"({"Fn::If":["ProbeCondition2",{"IpProtocol":"tcp","FromPort":22,"ToPort":22,"CidrIp":"0.0.0.0/0"},{"Ref":"AWS::NoValue"}]})"},
      {"item wanted, no list: the value",
       {"Resources", "Group", "Properties.GroupDescription"},
       ec::VariantShape::Item,
       ec::VariantShape::Value,
       "/Resources/Group/Properties/GroupDescription",
       R"({"Fn::If":["ProbeCondition2","web",{"Ref":"AWS::NoValue"}]})"},
      {"never inside an intrinsic function",
       {"Resources", "Group", "Properties.Tags.0.Value.Fn::Sub"},
       ec::VariantShape::Value,
       ec::VariantShape::Value,
       "/Resources/Group/Properties/Tags/0/Value",
       R"({"Fn::If":["ProbeCondition2",{"Fn::Sub":"${AWS::StackName}-a"},{"Ref":"AWS::NoValue"}]})"},
      {"no property path: the resource's Condition",
       {"Resources", "Group", ""},
       ec::VariantShape::Value,
       ec::VariantShape::EntityCondition,
       "/Resources/Group/Condition",
       R"("ProbeCondition2")"},
      {"missing key: the resource's Condition",
       {"Resources", "Group", "Properties.VpcId"},
       ec::VariantShape::Value,
       ec::VariantShape::EntityCondition,
       "/Resources/Group/Condition",
       R"("ProbeCondition2")"},
      {"an output's Condition",
       {"Outputs", "GroupId", "Value"},
       ec::VariantShape::Value,
       ec::VariantShape::EntityCondition,
       "/Outputs/GroupId/Condition",
       R"("ProbeCondition2")"},
      {"a parameter beside the literal",
       {"Resources", "Group", "Properties.SecurityGroupIngress.0.FromPort"},
       ec::VariantShape::BesideParameter,
       ec::VariantShape::BesideParameter,
       "/Resources/Group/Properties/SecurityGroupIngress/0/FromPort",
       R"({"Fn::If":["ProbeCondition2",22,{"Ref":"ProbeValue2"}]})"},
      {"whole Properties, the path's top-level key gone in the false branch",
       {"Resources", "Group", "Properties.SecurityGroupIngress.1.ToPort"},
       ec::VariantShape::WholeProperties,
       ec::VariantShape::WholeProperties,
       "/Resources/Group/Properties/Fn::If/2",
       R"({"GroupDescription":"web","Tags":[{"Key":"a","Value":{"Fn::Sub":"${AWS::StackName}-a"}}]})"},
      {"a string joined from a branch that every branch gives",
       {"Resources", "Group", "Properties.GroupDescription"},
       ec::VariantShape::Joined,
       ec::VariantShape::Joined,
       "/Resources/Group/Properties/GroupDescription",
       R"({"Fn::Join":[",",[{"Fn::If":["ProbeCondition2","web","web"]}]]})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto made = ec::condition_variant(kPlainTemplate, tc.target, tc.wanted);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->shape, tc.made);
    const auto doc = formwork::Json::parse(made->text);
    EXPECT_EQ(doc.at(formwork::Json::json_pointer(tc.pointer)).dump(), tc.value);
    EXPECT_EQ(doc.at(formwork::Json::json_pointer("/Conditions/ProbeCondition2")).dump(),
              R"({"Fn::Equals":[{"Ref":"ProbeChoice2"},"on"]})");
    EXPECT_EQ(doc.at(formwork::Json::json_pointer("/Parameters/ProbeChoice2")).dump(),
              R"({"Type":"String","Default":"on"})");
    EXPECT_EQ(doc.at(formwork::Json::json_pointer("/Parameters/ProbeChoice")).dump(), R"({"Type":"String","Default":"x"})");
  }
  // The parameter beside the literal is a String with no default; whole Properties keeps them all
  // in its true branch.
  const auto beside = ec::condition_variant(kPlainTemplate, {"Resources", "Group", "Properties.GroupDescription"},
                                            ec::VariantShape::BesideParameter);
  ASSERT_TRUE(beside.has_value());
  EXPECT_EQ(formwork::Json::parse(beside->text).at(formwork::Json::json_pointer("/Parameters/ProbeValue2")).dump(),
            R"({"Type":"String"})");
  const auto whole = ec::condition_variant(kPlainTemplate, {"Resources", "Group", "Properties.GroupDescription"},
                                           ec::VariantShape::WholeProperties);
  ASSERT_TRUE(whole.has_value());
  const auto whole_doc = formwork::Json::parse(whole->text);
  const auto& kept = whole_doc.at(formwork::Json::json_pointer("/Resources/Group/Properties/Fn::If/1"));
  EXPECT_EQ(kept.size(), 3U);
  EXPECT_EQ(kept.value("GroupDescription", ""), "web");
  EXPECT_FALSE(whole_doc.at(formwork::Json::json_pointer("/Resources/Group/Properties/Fn::If/2"))
                   .contains("GroupDescription"));
  // The branch forms only where they apply, never a Condition instead: a parameter beside an
  // object, a join of a number or of a function, whole Properties with no property path.
  struct NotApplied {
    const char* path;
    ec::VariantShape wanted;
  };
  const NotApplied not_applied[] = {
      {"Properties.SecurityGroupIngress.0", ec::VariantShape::BesideParameter},
      {"Properties.SecurityGroupIngress.0.FromPort", ec::VariantShape::Joined},
      {"Properties.Tags.0.Value", ec::VariantShape::Joined},
      {"Properties.Tags.0.Value", ec::VariantShape::BesideParameter},
      {"", ec::VariantShape::WholeProperties},
      {"Properties.VpcId", ec::VariantShape::WholeProperties},
  };
  for (const auto& n : not_applied) {
    SCOPED_TRACE(n.path);
    EXPECT_FALSE(ec::condition_variant(kPlainTemplate, {"Resources", "Group", n.path}, n.wanted));
  }
  // Nothing to vary: a parameter, an unknown entity, a template that already has conditions.
  EXPECT_FALSE(ec::condition_variant(kPlainTemplate, {"Parameters", "ProbeChoice", ""}, ec::VariantShape::Value));
  EXPECT_FALSE(ec::condition_variant(kPlainTemplate, {"Resources", "Nope", ""}, ec::VariantShape::Value));
  EXPECT_FALSE(ec::condition_variant(std::string(kPlainTemplate) + "Conditions:\n  C: !Equals [a, b]\n",
                                     {"Resources", "Group", ""}, ec::VariantShape::Value));
}

TEST(ExpansionVariants, RuleFindingsUnderACondition) {
  const auto plain = ec::written_out_templates_without_conditions();
  if (plain.empty()) GTEST_SKIP() << "the source tree is not at hand";
  const auto plan = ec::plan_variants(plain);
  ASSERT_FALSE(plan.variants.empty());

  std::vector<ec::FixtureDifferences> found;
  std::set<std::string> met_in_variants;
  std::map<std::string, std::string> variant_skipped;  // rule -> why its variant was not compared
  std::size_t compared = 0;
  std::size_t concrete = 0;
  for (const auto& v : plan.variants) {
    const auto result = ec::compare(v.text);
    if (!result.skipped.empty()) {
      variant_skipped.emplace(v.rule, result.skipped);
      continue;
    }
    ++compared;
    concrete += result.assignments;
    met_in_variants.insert(result.rules_met.begin(), result.rules_met.end());
    if (!result.differences.empty()) found.push_back({v.fixture, result.differences});
  }
  ec::expect_table_describes(found, kVariantExceptions);

  // Coverage: the rules reported on some plain template, and which of them met a conditional
  // value (a finding that comes and goes with the conditions while its entity stays) in a
  // variant or in the conditional fixtures.
  std::set<std::string> met_in_fixtures;
  auto fixtures = ec::conditional_shape_templates();
  for (auto& t : ec::written_out_templates_with_conditions()) fixtures.push_back(std::move(t));
  for (const auto& t : fixtures) {
    const auto result = ec::compare(t.text);
    met_in_fixtures.insert(result.rules_met.begin(), result.rules_met.end());
  }
  std::size_t met = 0;
  std::size_t only_in_fixtures = 0;
  std::string never;
  for (const auto& [rule, no_variant] : plan.rules) {
    if (met_in_variants.contains(rule) || met_in_fixtures.contains(rule)) {
      ++met;
      only_in_fixtures += met_in_variants.contains(rule) ? 0 : 1;
      continue;
    }
    std::string why = no_variant;
    if (why.empty()) {
      const auto s = variant_skipped.find(rule);
      why = s != variant_skipped.end()
                ? "its variants are not compared: " + s->second
                : "its finding stays whether the value at its path is there or not (it reads another value, or none)";
    }
    never += fmt::format("  {}: {}\n", rule, why);
  }
  std::printf("variants: %zu compared of %zu (%zu concrete templates per engine), from %zu plain templates (%zu skipped)\n",
              compared, plan.variants.size(), concrete, plain.size(), plan.skipped.size());
  std::printf("rules with a finding on a plain test template: %zu; met a conditional value: %zu (%zu only in the "
              "conditional fixtures); never met: %zu\n%s",
              plan.rules.size(), met, only_in_fixtures, plan.rules.size() - met, never.c_str());
}

}  // namespace

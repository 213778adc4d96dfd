/*
 * Evaluates generated rules, written as expression strings, against small templates and compares
 * the findings with expected lines. The usual path is build_model for the template, rule for a
 * descriptor around the expression, and evaluate, which runs evaluate_rule and renders each
 * finding as message, property path and scenario. Whole vectors are compared, so the order and
 * number of findings count as much as their text. An expression that fits no known shape is
 * expected to give no finding, not an error. The last two tests call evaluate_rule directly, since
 * they look at diagnostic fields and faults the rendered line doesn't show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/cel_engine/generated_rule_eval.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "generated_test_support.hpp"

namespace formwork::cel_engine {
namespace {

using generated_test::build_model;
using generated_test::evaluate;
using generated_test::rule;
using Rendered = std::vector<std::string>;

// Three tests share this template, so an edit to a value can shift expectations in several places.
// IsProd depends on a parameter and stays open, which splits BucketName into prod-logs when true
// and x when false. Never joins IsProd with its own negation and cannot hold, so Mode can only be
// ok. Lengths matter too: rows test for more than 2 or 3 characters, and prod-logs has nine while
// x has one.
constexpr const char* TEMPLATE = R"(
Parameters:
  Env:
    Type: String
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  Never: !And [!Condition IsProd, !Not [!Condition IsProd]]
Resources:
  Bare:
    Type: AWS::SNS::Topic
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: !If [IsProd, prod-logs, x]
      Tags:
        - Key: team
          Value: a
        - Value: b
      Note: pre-${x}
      Mode: !If [Never, bad, ok]
  Db:
    Type: AWS::RDS::DBInstance
    Properties:
      Engine: !If [IsProd, mysql, postgres]
  DbWithPort:
    Type: AWS::RDS::DBInstance
    Properties:
      Engine: mysql
      Port: 3306
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: !If [IsProd, python3.12, python2.7]
      Items:
        - Name: ok
        - Name: toolong
        - Name: !If [IsProd, a, bbbbbb]
      Rules:
        - {Trigger: x, Dep: y}
        - {Trigger: x}
        - {Other: 1}
      Mixed:
        - {Trigger: x}
        - {Trigger: !Ref Env}
        - {Trigger: !Ref Env, Dep: y}
)";

// One row of the shape table, filled in order by brace initialisation. logical_id may name a
// resource the template lacks, such as Ghost; evaluate then passes an empty resource type.
struct ShapeCase {
  const char* name;
  const char* logical_id;
  const char* expression;
  Rendered expected;
  // Stays last because most rows leave it out to get W3011. The runtime rows set it, as the same
  // expression form words its message by rule id: E2533 says end-of-life and W2531 says
  // deprecated.
  const char* rule_id = "W3011";
};

// For Properties.Items.{}.Name with a limit of 3 characters, ok (2) passes, toolong (7) fails at
// index 1 with no scenario, and the third item fails only as bbbbbb (6), so its line carries
// IsProd=false. The array path reports the concrete index, while the plain-path rows show a dash,
// since rule leaves prop_path unset.
TEST(GeneratedRuleShapes, EachShapeOnASmallTemplate) {
  const auto model = build_model(TEMPLATE);
  // build_model has already recorded the parse error when it returns null; stopping here keeps the
  // loop from dereferencing it.
  ASSERT_TRUE(model);
  // An empty expectation cannot tell a shape that found nothing from an expression that fits no
  // shape, so many rows sit beside a close variant that does fire. In the dependency rows the
  // presence of a key decides, not its value: in Mixed, the first two items have Trigger without
  // Dep and give two required-dependency findings, and the third has both and gives the one
  // excluded-dependency finding, although its Trigger is a reference.
  const std::vector<ShapeCase> cases = {
      // constant
      {"true fires", "Bare", "true", {"msg | - | -"}},
      {"TRUE fits no shape", "Bare", "TRUE", {}},
      {"true with a space fits no shape", "Bare", " true", {}},
      // single absent property
      {"absent on a resource without properties", "Bare", R"(!has_property(name, "BucketName"))", {"msg | - | -"}},
      {"absent property set", "Bucket", R"(!has_property(name, "BucketName"))", {}},
      {"absent property missing", "Bucket", R"(!has_property(name, "Missing"))", {"msg | - | -"}},
      {"absent on a missing resource", "Ghost", R"(!has_property(name, "BucketName"))", {"msg | - | -"}},
      // present and absent
      {"A set, B not", "Bucket", R"(has_property(name, "BucketName") && !has_property(name, "Missing"))",
       {"msg | - | -"}},
      {"A set, B set", "Bucket", R"(has_property(name, "BucketName") && !has_property(name, "Tags"))", {}},
      {"present-absent on a resource without properties", "Bare",
       R"(has_property(name, "A") && !has_property(name, "B"))", {}},
      {"a third term fits no shape", "Bucket",
       R"(has_property(name, "BucketName") && !has_property(name, "Missing") && has_property(name, "Tags"))", {}},
      // both present
      {"both set", "Bucket", R"(has_property(name, "BucketName") && has_property(name, "Tags"))", {"msg | - | -"}},
      {"one of two set", "Bucket", R"(has_property(name, "BucketName") && has_property(name, "Missing"))", {}},
      // all absent
      {"none set", "Bucket", R"(!has_property(name, "A") && !has_property(name, "B"))", {"msg | - | -"}},
      {"one set", "Bucket", R"(!has_property(name, "A") && !has_property(name, "Tags"))", {}},
      {"all absent on a missing resource", "Ghost", R"(!has_property(name, "A") && !has_property(name, "B"))",
       {"msg | - | -"}},
      // unknown properties
      {"properties outside the allowed set", "Bucket", R"(has_unknown_properties(name, ["BucketName", "Tags"]))",
       {"Unknown property 'Note' for AWS::S3::Bucket | Properties.Note | -",
        "Unknown property 'Mode' for AWS::S3::Bucket | Properties.Mode | -"}},
      {"empty allowed set reports every property", "Db", R"(has_unknown_properties(name, []))",
       {"Unknown property 'Engine' for AWS::RDS::DBInstance | Properties.Engine | -"}},
      {"unreadable allowed set fits no shape", "Bucket", R"(has_unknown_properties(name, ["BucketName")", {}},
      // scenario check, plain path
      {"scenario check keeps the failing alternative's scenario", "Bucket",
       R"(scenario_check(name, "Properties.BucketName", |val| size(coerce_to_string(val)) > 3))",
       {"msg | - | IsProd=true"}},
      {"alternative under an impossible scenario", "Bucket",
       R"(scenario_check(name, "Properties.Mode", |val| size(coerce_to_string(val)) > 2))", {}},
      {"scenario check without separator fits no shape", "Bucket", R"(scenario_check(name, "Properties.BucketName"))",
       {}},
      // scenario check, array path
      {"array path checks every item", "Fn",
       R"(scenario_check(name, "Properties.Items.{}.Name", |val| size(coerce_to_string(val)) > 3))",
       {"msg | Properties.Items.1.Name | -", "msg | Properties.Items.2.Name | IsProd=false"}},
      // allowed values
      {"value outside the list", "Bucket", R"(scenario_enum_check(name, "Properties.BucketName", ["x"]))",
       {R"(msg got '"prod-logs"' | - | IsProd=true)"}},
      {"empty list rejects every value", "Db", R"(scenario_enum_check(name, "Properties.Engine", []))",
       {R"(msg got '"mysql"' | - | IsProd=true)", R"(msg got '"postgres"' | - | IsProd=false)"}},
      {"unreadable list yields nothing", "Db", R"(scenario_enum_check(name, "Properties.Engine", [oops]))", {}},
      // pattern
      {"text the pattern misses", "Bucket", R"(scenario_pattern_check(name, "Properties.BucketName", "^prod-"))",
       {"msg | - | IsProd=false"}},
      {"escaped pattern", "Bucket", R"(scenario_pattern_check(name, "Properties.BucketName", "^\\w+-\\w+$"))",
       {"msg | - | IsProd=false"}},
      {"text with a substitution is skipped", "Bucket", R"(scenario_pattern_check(name, "Properties.Note", "^z$"))",
       {}},
      {"pattern that does not compile", "Bucket", R"(scenario_pattern_check(name, "Properties.BucketName", "("))", {}},
      // missing key
      {"list item lacking the key", "Bucket", R"(array_item_missing_key(name, "Properties.Tags", "Key"))",
       {"msg | - | -"}},
      {"every item has the key", "Bucket", R"(array_item_missing_key(name, "Properties.Tags", "Value"))", {}},
      // array-item dependencies
      {"excluded dependency present", "Fn", R"(array_item_dep_excluded(name, "Properties.Rules", "Trigger", "Dep"))",
       {"msg | - | -"}},
      {"required dependency missing", "Fn", R"(array_item_dep_required(name, "Properties.Rules", "Trigger", "Dep"))",
       {"msg | - | -"}},
      {"required dependency over a partly resolved list", "Fn",
       R"(array_item_dep_required(name, "Properties.Mixed", "Trigger", "Dep"))", {"msg | - | -", "msg | - | -"}},
      {"excluded dependency over a partly resolved list", "Fn",
       R"(array_item_dep_excluded(name, "Properties.Mixed", "Trigger", "Dep"))", {"msg | - | -"}},
      {"dependency with two parts fits no shape", "Fn", R"(array_item_dep_required(name, "Properties.Rules", "Trigger"))",
       {}},
      // resolve condition
      {"resolved value equals and property absent", "Db",
       R"(resolve_val_eq(name, "Properties.Engine", "mysql") && !has_property(name, "Port"))", {"msg | - | -"}},
      {"resolved value equals but property set", "DbWithPort",
       R"(resolve_val_eq(name, "Properties.Engine", "mysql") && !has_property(name, "Port"))", {}},
      {"second term not an absent-property term", "Db",
       R"(resolve_val_eq(name, "Properties.Engine", "mysql") && has_property(name, "Engine"))", {}},
      {"resolved value in the list", "Db", R"(resolve_val_in(name, "Properties.Engine", ["oracle", "postgres"]))",
       {"msg | - | -"}},
      {"resolved value not in the list", "Db", R"(resolve_val_in(name, "Properties.Engine", ["oracle"]))", {}},
      {"resolve marker after another term", "Db",
       R"(!has_property(name, "Port") && resolve_val_eq(name, "Properties.Engine", "mysql"))", {}},
      // runtime list
      {"end-of-life runtime", "Fn", R"(runtime_in_list(name, ["python2.7", "nodejs4.3"]))",
       {"Lambda runtime 'python2.7' is end-of-life and cannot be updated | - | IsProd=false"}, "E2533"},
      {"deprecated runtime", "Fn", R"(runtime_in_list(name, ["python2.7"]))",
       {"Lambda runtime 'python2.7' is deprecated | - | IsProd=false"}, "W2531"},
      {"unreadable runtime list", "Fn", R"(runtime_in_list(name, python2.7))", {}, "E2533"},
      // anything else
      {"unknown call", "Bucket", R"(has_properties(name, "BucketName"))", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evaluate(*model, c.logical_id, rule(c.expression, c.rule_id)), c.expected) << c.name;
  }
}

// The expression states the fault, so a finding appears when it is true. Settings has the key
// Tags, whose value is a reference: !has_key for Tags is false and gives nothing, while !has_key
// for Other is true and fires. The scenario part stays a dash because no condition is involved.
TEST(GeneratedRuleShapes, AValueWithAnUnknownMemberIsJudgedOnItsKnownParts) {
  // Settings holds a member only deployment knows: its keys and its kind are known all the same.
  const auto model = build_model(R"(
Parameters:
  Env: {Type: String}
Resources:
  Q:
    Type: AWS::SQS::Queue
    Properties:
      Settings:
        Tags: !Ref Env
)");
  ASSERT_TRUE(model);
  const std::vector<std::pair<const char*, Rendered>> cases = {
      {R"(scenario_check(name, "Properties.Settings", |val| is_object(val) && !has_key(val, "Tags")))", {}},
      {R"(scenario_check(name, "Properties.Settings", |val| is_object(val) && !has_key(val, "Other")))",
       {"msg | - | -"}},
      {R"(scenario_check(name, "Properties.Settings", |val| !is_string(val) && !is_null(val)))", {"msg | - | -"}},
      {R"(scenario_check(name, "Properties.Settings", |val| !is_object(val) && !is_null(val)))", {}},
  };
  for (const auto& [expression, expected] : cases) {
    EXPECT_EQ(evaluate(*model, "Q", rule(expression)), expected) << expression;
  }
}

// Settings, Labels, Names, Items and Level each choose between two branches on IsProd, so the
// expected scenario shows which branch was at fault. Labels has two items when IsProd is true and
// one when false, so a size above 1 fires once, under IsProd=true. Names repeats the same
// ImportValue in one branch and the same GetAtt in the other, and neither counts as a duplicate,
// because the values aren't known.
TEST(GeneratedRuleShapes, EachBranchIsJudgedOnItsKnownPartsUnderItsScenario) {
  // Branches that hold parts only deployment knows (references, attributes): a fault in their
  // known parts holds under the branch; an unknown part is never a fault, nor equal to another.
  const auto model = build_model(R"(
Parameters:
  Env: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Other:
    Type: AWS::SQS::Queue
  Q:
    Type: AWS::SQS::Queue
    Properties:
      Settings: !If [IsProd, {Mode: fast, Owner: !ImportValue Shared}, {Mode: slow}]
      Labels: !If [IsProd, [{Key: a, Value: !ImportValue Shared}, {Value: b}], [!GetAtt Other.QueueName]]
      Names: !If [IsProd, [!ImportValue Shared, !ImportValue Shared, x], [y, !GetAtt Other.Arn, !GetAtt Other.Arn]]
      Items: !If [IsProd, [{Name: toolong, Owner: !ImportValue Shared}], [{Name: ok}]]
      Level: !If [IsProd, [!ImportValue Shared, high], [!ImportValue Shared, low]]
)");
  ASSERT_TRUE(model);
  // The last row compares Level with a literal whose first item has the key __dynamic. The false
  // branch agrees on its known item, low, but its first item is an unresolved import, and a
  // literal of that form must not count as equal to it.
  const std::vector<std::pair<const char*, Rendered>> cases = {
      {R"(scenario_check(name, "Properties.Settings", |val| is_object(val) && has_key(val, "Mode") && has_key(val, "Owner")))",
       {"msg | - | IsProd=true"}},
      {R"(scenario_check(name, "Properties.Settings", |val| is_object(val) && !has_key(val, "Owner")))",
       {"msg | - | IsProd=false"}},
      {R"(scenario_check(name, "Properties.Labels", |val| is_array(val) && size(val) > 1))", {"msg | - | IsProd=true"}},
      {R"(array_item_missing_key(name, "Properties.Labels", "Key"))", {"msg | - | IsProd=true"}},
      {R"(scenario_check(name, "Properties.Names", |val| is_array(val) && has_duplicates(val)))", {}},
      {R"(scenario_check(name, "Properties.Items.{}.Name", |val| size(coerce_to_string(val)) > 3))",
       {"msg | Properties.Items.0.Name | IsProd=true"}},
      {R"(scenario_enum_check(name, "Properties.Items.0.Name", ["ok"]))",
       {R"(msg got '"toolong"' | - | IsProd=true)"}},
      {R"(resolve_val_eq(name, "Properties.Level", [{"__dynamic": "known only at deployment"}, "low"]))", {}},
  };
  for (const auto& [expression, expected] : cases) {
    EXPECT_EQ(evaluate(*model, "Q", rule(expression)), expected) << expression;
  }
}

// Matching is neither by text alone nor by strict type. The string 1 is accepted against the
// number 1, and 1.0 against 1, yet the string true is rejected against the boolean true. A null
// value gives no finding, though the list has no null.
TEST(GeneratedRuleShapes, AllowedValuesMatchByKind) {
  // One resource per value, checked against ["a", 1, true].
  const auto model = build_model(R"(
Resources:
  StrA:  {Type: T::A::B, Properties: {V: a}}
  Num1:  {Type: T::A::B, Properties: {V: 1}}
  Num1f: {Type: T::A::B, Properties: {V: 1.0}}
  Str1:  {Type: T::A::B, Properties: {V: "1"}}
  BoolT: {Type: T::A::B, Properties: {V: true}}
  StrT:  {Type: T::A::B, Properties: {V: "true"}}
  NullV: {Type: T::A::B, Properties: {V: null}}
  StrB:  {Type: T::A::B, Properties: {V: b}}
)");
  ASSERT_TRUE(model);
  const auto r = rule(R"(scenario_enum_check(name, "Properties.V", ["a", 1, true]))");
  // The value in the message keeps its JSON form, so a string shows its own double quotes inside
  // the single ones, as for StrT. Without them the string and the boolean would read alike.
  const std::vector<std::pair<const char*, Rendered>> cases = {
      {"StrA", {}},
      {"Num1", {}},
      {"Num1f", {}},
      {"Str1", {}},
      {"BoolT", {}},
      {"StrT", {R"(msg got '"true"' | - | -)"}},
      {"NullV", {}},
      {"StrB", {R"(msg got '"b"' | - | -)"}},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(evaluate(*model, id, r), expected) << id;
}

TEST(GeneratedRuleShapes, FindingCarriesTheRuleParts) {
  const auto model = build_model(TEMPLATE);
  ASSERT_TRUE(model);
  RuleDescriptor r = rule(R"(scenario_check(name, "Properties.BucketName", |val| size(coerce_to_string(val)) > 3))");
  // This is what fills the finding's property_path. The same expression without it, in the shape
  // table, renders a dash, even though the expression names the path.
  r.prop_path = "Properties.BucketName";
  r.suggested_fix = "Shorten it";
  std::vector<diagnostics::Diagnostic> findings;
  evaluate_rule(findings, *model, "Bucket", "AWS::S3::Bucket", r);
  ASSERT_EQ(findings.size(), 1u);
  // This reference points into findings, so it must not be read after the second evaluate_rule
  // call below, whose append can reallocate the vector.
  const auto& d = findings[0];
  EXPECT_EQ(d.rule_id, "W3011");
  EXPECT_EQ(d.severity, rules::Severity::Warn);
  EXPECT_EQ(d.category, "Best Practice");
  EXPECT_EQ(d.property_path, "Properties.BucketName");
  EXPECT_EQ(d.suggested_fix, "Shorten it");
  ASSERT_TRUE(d.entity);
  EXPECT_EQ(d.entity->logical_id, "Bucket");
  EXPECT_EQ(d.entity->resource_type, "AWS::S3::Bucket");
  // The lookup path starts at Resources and uses slashes, while property_path starts below the
  // resource and uses dots.
  EXPECT_EQ(d.location, template_model::model::source_location(*model, "Resources/Bucket/Properties/BucketName"));
  // Needed beside the comparison above, because two empty locations would also compare equal.
  EXPECT_TRUE(d.location.has_value());

  // Findings are appended after what the list already holds.
  evaluate_rule(findings, *model, "Bare", "AWS::SNS::Topic", rule("true"));
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[1].entity->logical_id, "Bare");
  EXPECT_FALSE(findings[1].property_path.has_value());
}

// An unknown rule id goes unnoticed until a finding has to be made from it. Both calls use X0001:
// the first expression is false, because Bucket has a BucketName, and the second is always true.
TEST(GeneratedRuleShapes, UnregisteredRuleIdFaultsOnlyWhenItFires) {
  const auto model = build_model(TEMPLATE);
  ASSERT_TRUE(model);
  std::vector<diagnostics::Diagnostic> findings;
  EXPECT_NO_THROW(evaluate_rule(findings, *model, "Bucket", "AWS::S3::Bucket",
                                rule(R"(!has_property(name, "BucketName"))", "X0001")));
  EXPECT_TRUE(findings.empty());
  try {
    evaluate_rule(findings, *model, "Bare", "AWS::SNS::Topic", rule("true", "X0001"));
    // Reached only when nothing was thrown; without it the test would pass in silence.
    ADD_FAILURE() << "expected an internal fault";
  } catch (const InternalFault& fault) {
    EXPECT_EQ(fault.message(), "Rule 'X0001' not found in RULE_REGISTRY");
  }
}

}  // namespace
}  // namespace formwork::cel_engine

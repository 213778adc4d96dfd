// The template-lookup, reference-graph and condition builtins, called from queries while a
// validation's context is on the thread's stack.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "builtins_support.hpp"
#include "formwork/rego_engine/builtins/lookup.hpp"

namespace rego_builtins_test {
namespace {

// Runs the lookup, reference-graph and condition builtins against one template and compares each
// result with its exact rendered text. The fixture builds the model and an interpreter for each
// test; a test lists its queries in a table and hands it to check, which keeps a context pushed
// while it runs them. The last test pushes none. The template is shaped for the tables: Topic
// refers to Bucket twice, A and B refer to each other, and IsProd and IsDev compare the same
// parameter with different values, so changing it can change several expectations.
constexpr std::string_view kLookupTemplate = R"({
  "Transform": "AWS::Serverless-2016-10-31",
  "Parameters": {"Env": {"Type": "String"}, "Plain": {"Default": "x"}},
  "Mappings": {"Regions": {"us-east-1": {"Ami": "ami-1"}}},
  "Conditions": {
    "IsProd": {"Fn::Equals": [{"Ref": "Env"}, "prod"]},
    "IsDev": {"Fn::Equals": [{"Ref": "Env"}, "dev"]},
    "NotProd": {"Fn::Not": [{"Condition": "IsProd"}]}
  },
  "Resources": {
    "Role": {"Type": "AWS::IAM::Role", "Properties": {"AssumeRolePolicyDocument": {}}},
    "Bucket": {
      "Type": "AWS::S3::Bucket",
      "Condition": "IsProd",
      "DependsOn": ["Role"],
      "Properties": {
        "BucketName": {"Fn::If": ["IsProd", "a", "b"]},
        "Imported": {"Fn::ImportValue": "Shared"}
      }
    },
    "Topic": {
      "Type": "AWS::SNS::Topic",
      "Properties": {
        "KmsMasterKeyId": {"Ref": "Bucket"},
        "TopicName": {"Ref": "Bucket"},
        "DisplayName": {"Fn::GetAtt": ["Role", "Arn"]}
      }
    },
    "Chosen": {"Type": "AWS::SQS::Queue", "Properties": {"Fn::If": ["IsProd", {"QueueName": "a"}, {"Ref": "AWS::NoValue"}]}},
    "A": {"Type": "AWS::SNS::Topic", "Properties": {"DisplayName": {"Ref": "B"}}},
    "B": {"Type": "AWS::SNS::Topic", "Properties": {"DisplayName": {"Ref": "A"}}}
  }
})";

// The query doubles as the failure label, so it has to be recognisable by itself.
struct LookupCase {
  const char* expr;
  const char* want;
};

// The model is checked as soon as it is built, because every table depends on it; a fatal failure
// in SetUp keeps the test body from running against a null model.
class LookupBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = build_model(kLookupTemplate);
    ASSERT_NE(model_, nullptr);
    in_ = interpreter_with_builtins();
  }
  // Takes a half-open range so that tables of different lengths can share it. A mismatch does not
  // stop the loop, so one run reports every wrong row.
  void check(const LookupCase* begin, const LookupCase* end) {
    // No region and nothing suppressed: the answers in these tables come from the model alone. The
    // scope closes on return, which leaves the stack as it was.
    re::EvaluationScope scope({std::nullopt, model_, std::make_shared<const re::SuppressedSet>()});
    for (const LookupCase* c = begin; c != end; ++c) EXPECT_EQ(eval_text(in_, c->expr), c->want) << c->expr;
  }
  re::ModelPtr model_;
  rego::Interpreter in_;
};

// What a missing item gives depends on the builtin: get_resource and param_type are undefined,
// resources_of_type is an empty array, has_property is false and resource_condition is null. Rules
// written against them rely on these differences, for instance because undefined ends a rule body
// while null does not.
TEST_F(LookupBuiltins, TemplateItems) {
  // may_hold_property leans towards true: for the unknown resource Nope it cannot rule the
  // property out. resource_condition gives null both for Role, which has no condition, and for
  // Nope, so null does not prove that a resource exists. Plain declares no Type and is reported as
  // String. resolve_ref_target follows the GetAtt in DisplayName to Role, but is undefined for
  // BucketName, whose value holds no reference.
  const LookupCase cases[] = {
      {R"(get_resource("Role"))",
       R"({"condition":null,"dependsOn":[],"properties":{"AssumeRolePolicyDocument":{}},"resourceType":"AWS::IAM::Role"})"},
      // An Fn::If between two strings is marked with both; a deployment value is a marker too.
      {R"(get_resource("Bucket"))",
       R"({"condition":"IsProd","dependsOn":["Role"],"properties":{"BucketName":{"__conditional":"IsProd","__if_false":"b","__if_true":"a"},)"
       R"("Imported":{"__dynamic":"cross-stack import: Shared","__param_type":"String"}},"resourceType":"AWS::S3::Bucket"})"},
      {R"(get_resource("Nope"))", "undefined"},
      {R"(resolve_ref_target("Topic", "DisplayName"))",
       R"({"condition":null,"properties":{"AssumeRolePolicyDocument":{}},"resourceType":"AWS::IAM::Role"})"},
      {R"(resolve_ref_target("Bucket", "BucketName"))", "undefined"},
      {R"(resources_of_type("AWS::SNS::Topic"))", R"(["Topic","A","B"])"},
      {R"(resources_of_type("AWS::EC2::VPC"))", "[]"},
      {R"(has_property("Bucket", "BucketName"))", "true"},
      {R"(has_property("Bucket", "Missing"))", "false"},
      // The block-device checks ask the model only about resources that may hold the property.
      {R"(may_hold_property("Bucket", "BucketName"))", "true"},
      {R"(may_hold_property("Bucket", "Missing"))", "false"},
      {R"(may_hold_property("Role", "BucketName"))", "false"},
      // A whole Properties chosen by Fn::If is read property by property: its names are known.
      {R"(may_hold_property("Chosen", "Missing"))", "false"},
      {R"(may_hold_property("Chosen", "QueueName"))", "true"},
      {R"(may_hold_property("Nope", "Missing"))", "true"},
      {R"(may_hold_property("Bucket", 1))", "error: 1:6: may_hold_property: not a string"},
      {R"(param_type("Env"))", R"("String")"},
      {R"(param_type("Plain"))", R"("String")"},
      {R"(param_type("Nope"))", "undefined"},
      {R"(mapping_value("Regions", "us-east-1", "Ami"))", R"("ami-1")"},
      {R"(mapping_value("Regions", "us-east-1", "Missing"))", "undefined"},
      {R"(has_transform("AWS::Serverless-2016-10-31"))", "true"},
      {R"(has_transform("AWS::LanguageExtensions"))", "false"},
      {R"(resource_condition("Bucket"))", R"("IsProd")"},
      {R"(resource_condition("Role"))", "null"},
      {R"(resource_condition("Nope"))", "null"},
  };
  check(std::begin(cases), std::end(cases));
}

// Edges are kept one per reference and in template order, which is why index 2 of Topic's edges is
// the GetAtt in DisplayName, after the two Refs. Callers that want distinct resources must remove
// duplicates themselves.
TEST_F(LookupBuiltins, EdgesAndReachability) {
  // A resource depends on itself only through a cycle: A refers to B and B back to A, so
  // depends_on("A", "A") is true, while nothing leads from Bucket or Role back to Topic.
  const LookupCase cases[] = {
      // Two references from one resource: two edges, the source listed twice.
      {R"(edges_to("Bucket"))",
       R"([{"kind":"Ref","source":"Topic","sourcePath":"Properties.KmsMasterKeyId"},)"
       R"({"kind":"Ref","source":"Topic","sourcePath":"Properties.TopicName"}])"},
      {R"(ref_sources("Bucket"))", R"(["Topic","Topic"])"},
      {R"(edges_from("Topic")[2].kind)", R"("GetAtt { attr: \"Arn\" }")"},
      {R"(ref_targets("Topic"))", R"(["Bucket","Bucket","Role"])"},
      {R"(edges_from("Nope"))", "[]"},
      {R"(depends_on("Topic", "Role"))", "true"},
      {R"(depends_on("Role", "Topic"))", "false"},
      {R"(depends_on("Topic", "Topic"))", "false"},
      {R"(depends_on("A", "A"))", "true"},
  };
  check(std::begin(cases), std::end(cases));
}

// A null first argument gives false even against null, whereas a null second argument is implied
// by IsProd. A name implies itself without being declared.
TEST_F(LookupBuiltins, ConditionQuestions) {
  // IsDev implies NotProd because Env equal to "dev" cannot equal "prod". For the same reason
  // IsProd and IsDev cannot both be true, while IsProd true with IsDev false is met by "prod". A
  // value that is not a boolean, such as "yes", does not make the set unsatisfiable.
  const LookupCase cases[] = {
      {R"(condition_implies(null, "IsProd"))", "false"},
      {R"(condition_implies(null, null))", "false"},
      {R"(condition_implies("IsProd", null))", "true"},
      {R"(condition_implies("Undeclared", "Undeclared"))", "true"},
      {R"(condition_implies("IsProd", "IsDev"))", "false"},
      {R"(condition_implies("IsDev", "NotProd"))", "true"},
      {R"(condition_implies("IsProd", 1))", "error: 1:6: condition_implies: not a string"},
      {R"(is_satisfiable({}))", "true"},
      {R"(is_satisfiable({"IsProd": "yes"}))", "true"},
      {R"(is_satisfiable({"IsProd": true, "IsDev": true}))", "false"},
      {R"(is_satisfiable({"IsProd": true, "IsDev": false}))", "true"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(LookupBuiltins, EveryBuiltinIsUndefinedWithoutAContext) {
  // The arguments are all the number 1, which a text argument would reject with an error, as
  // may_hold_property("Bucket", 1) does inside a context. Undefined therefore shows that the
  // missing context is noticed first. A new builtin is covered only once it is added here.
  const char* calls[] = {
      R"(get_resource(1))",        R"(resolve_ref_target(1, 1))", R"(resources_of_type(1))",
      R"(has_property(1, 1))",     R"(may_hold_property(1, 1))",  R"(param_type(1))",            R"(mapping_value(1, 1, 1))",
      R"(has_transform(1))",       R"(resource_condition(1))",
      R"(edges_to(1))",            R"(edges_from(1))",            R"(depends_on(1, 1))",
      R"(ref_sources(1))",         R"(ref_targets(1))",           R"(condition_implies(1, 1))",
      R"(is_satisfiable(1))",
  };
  for (const char* call : calls) EXPECT_EQ(eval_text(in_, call), "undefined") << call;
}

}  // namespace
}  // namespace rego_builtins_test

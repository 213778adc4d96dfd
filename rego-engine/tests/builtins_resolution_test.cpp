// The resolution and provenance builtins, called from queries while a validation's context is
// on the thread's stack.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "builtins_support.hpp"

namespace rego_builtins_test {
namespace {

constexpr std::string_view kResolutionTemplate = R"({
  "Parameters": {"Env": {"Type": "String"}},
  "Conditions": {"IsProd": {"Fn::Equals": [{"Ref": "Env"}, "prod"]}},
  "Resources": {
    "Role": {"Type": "AWS::IAM::Role", "Properties": {"AssumeRolePolicyDocument": {}}},
    "Bucket": {
      "Type": "AWS::S3::Bucket",
      "Properties": {
        "BucketName": {"Fn::If": ["IsProd", "prod-bucket", {"Fn::ImportValue": "Shared"}]},
        "Tags": [{"Key": "a", "Value": "1"}, {"Key": "b", "Value": "2"}, {"Key": "c", "Value": "3"}],
        "Empty": []
      }
    },
    "Other": {
      "Type": "AWS::S3::Bucket",
      "Properties": {
        "BucketName": {"Fn::If": ["IsProd", {"Fn::ImportValue": "Shared"}, "prod-bucket"]},
        "Dyn": {"Fn::ImportValue": "Shared"},
        "Items": {"Fn::If": ["IsProd", ["x", "y"], ["z"]]},
        "Scalar": "s",
        "RefMap": {"Target": {"Ref": "Role"}},
        "RefList": [{"Ref": "Role"}, {"Ref": "Env"}],
        "Partial": {"Fn::If": ["IsProd", [{"Ref": "Role"}, "FARGATE"], {"Ref": "AWS::NoValue"}]}
      }
    },
    "Whole": {
      "Type": "AWS::S3::Bucket",
      "Properties": {"Fn::If": ["IsProd",
        {"BucketName": {"Fn::ImportValue": "Shared"}, "Items": ["a", {"Ref": "Role"}], "Only": 1},
        {"BucketName": "dev-bucket", "Items": ["b"]}]}
    },
    "WholeOrNothing": {
      "Type": "AWS::S3::Bucket",
      "Properties": {"Fn::If": ["IsProd", {"BucketName": "prod-bucket", "Inner": {"Fn::If": ["IsProd", 1, 2]}},
                                {"Ref": "AWS::NoValue"}]}
    },
    "Topic": {
      "Type": "AWS::SNS::Topic",
      "Properties": {
        "TopicName": "literal",
        "KmsMasterKeyId": {"Ref": "Bucket"},
        "DisplayName": {"Fn::GetAtt": ["Role", "Arn"]},
        "Number": 5,
        "SubName": {"Fn::Sub": "${Role}"},
        "SubText": {"Fn::Sub": "arn:${Role.Arn}"},
        "SubUnknown": {"Fn::Sub": "x-${Unknown}"}
      }
    }
  }
})";

struct ResolutionCase {
  const char* expr;
  const char* want;
};

class ResolutionBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = build_model(kResolutionTemplate);
    ASSERT_NE(model_, nullptr);
    in_ = interpreter_with_builtins();
  }
  void check(const ResolutionCase* begin, const ResolutionCase* end, bool render_references = false) {
    re::EvaluationScope scope({std::nullopt, model_, std::make_shared<const re::SuppressedSet>()});
    re::ReferenceRenderingScope rendering(render_references);
    for (const ResolutionCase* c = begin; c != end; ++c) EXPECT_EQ(eval_text(in_, c->expr), c->want) << c->expr;
  }
  re::ModelPtr model_;
  rego::Interpreter in_;
};

TEST_F(ResolutionBuiltins, ConditionalWithADynamicBranch) {
  const ResolutionCase cases[] = {
      // A value a condition chooses is never read as its true side: it is marked, both branches
      // with it, so a policy asks for each branch with its scenario.
      {R"(resolve("Bucket", "BucketName"))",
       R"({"__conditional":"IsProd","__if_false":{"__dynamic":"cross-stack import: Shared","__param_type":"String"},"__if_true":"prod-bucket"})"},
      {R"(resolve_all("Bucket", "BucketName"))", R"(["prod-bucket"])"},
      {R"(resolve_type("Bucket", "Properties.BucketName"))", R"("conditional")"},
      // Deployment decides one branch, so the value holds a dynamic part whichever branch it is.
      {R"(is_dynamic("Bucket", "BucketName"))", "true"},
      {R"(resolve("Other", "BucketName"))",
       R"({"__conditional":"IsProd","__if_false":"prod-bucket","__if_true":{"__dynamic":"cross-stack import: Shared","__param_type":"String"}})"},
      {R"(resolve_all("Other", "BucketName"))", R"(["prod-bucket"])"},
      {R"(is_dynamic("Other", "BucketName"))", "true"},
      // A dynamic value found does not fall back to the scenarios.
      {R"(resolve("Other", "Dyn"))", "undefined"},
      {R"(resolve_all("Other", "Dyn"))", "[]"},
      {R"(resolve_type("Other", "Dyn"))", R"("dynamic")"},
      {R"(is_dynamic("Other", "Dyn"))", "true"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(ResolutionBuiltins, PathsThatLeadNowhere) {
  const ResolutionCase cases[] = {
      {R"(resolve("Nope", "BucketName"))", "undefined"},
      {R"(resolve_type("Bucket", "Missing"))", "undefined"},
      {R"(is_dynamic("Bucket", "Missing"))", "false"},
      {R"(resolve_all("Bucket", "Missing"))", "[]"},
      {R"(resolve_scenarios("Bucket", "Missing"))", "[]"},
      {R"(flatten_list("Bucket", "Missing"))", "[]"},
      {R"(resolve(1, "BucketName"))", "error: 1:6: resolve: not a string"},
      {R"(resolve_scenarios("Bucket", 2))", "error: 1:6: resolve_scenarios: not a string"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(ResolutionBuiltins, ValuesAndTypes) {
  const ResolutionCase cases[] = {
      {R"(resolve("Bucket", "Tags.1.Key"))", R"("b")"},
      {R"(resolve_type("Bucket", "Tags"))", R"("array")"},
      {R"(resolve_type("Bucket", "Tags.0"))", R"("object")"},
      {R"(resolve_type("Topic", "Number"))", R"("number")"},
      {R"(resolve_type("Topic", "KmsMasterKeyId"))", R"("reference")"},
      {R"(resolve_all("Other", "Items"))", R"([["x","y"],["z"]])"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(ResolutionBuiltins, MapEntriesRenderReferencesAsMarkersWhateverTheFlag) {
  for (bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    const ResolutionCase cases[] = {
        {R"(resolve("Other", "RefMap"))", R"({"Target":{"__ref":"Role"}})"},
        {R"(resolve_all("Other", "RefMap"))", R"([{"Target":{"__ref":"Role"}}])"},
    };
    check(std::begin(cases), std::end(cases), flag);
  }
}

TEST_F(ResolutionBuiltins, ScenariosExpandTheListPlaceholder) {
  const ResolutionCase cases[] = {
      {R"([s.path | s := resolve_scenarios("Bucket", "Tags.{}.Key")[_]])", R"(["Tags.0.Key","Tags.1.Key","Tags.2.Key"])"},
      {R"([s.value | s := resolve_scenarios("Bucket", "Tags.{}.Key")[_]])", R"(["a","b","c"])"},
      // An empty list, or a prefix that is not a list, is looked up as written.
      {R"(resolve_scenarios("Bucket", "Empty.{}.Key"))", "[]"},
      {R"(resolve_scenarios("Other", "Scalar.{}"))", "[]"},
      {R"(resolve_scenarios("Other", "Items"))",
       R"([{"conditions":{"IsProd":true},"value":["x","y"]},{"conditions":{"IsProd":false},"value":["z"]}])"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(ResolutionBuiltins, ScenariosKeepBranchesWithUnknownParts) {
  const ResolutionCase cases[] = {
      // A reference inside a branch is a marker beside the known items; a branch that removes
      // the value gives nothing.
      {R"(resolve_scenarios("Other", "Partial"))",
       R"([{"conditions":{"IsProd":true},"value":[{"Ref":"Role"},"FARGATE"]}])"},
      // A branch that is wholly unknown is present, matching no literal.
      {R"(resolve_scenarios("Bucket", "BucketName"))",
       R"([{"conditions":{"IsProd":true},"value":"prod-bucket"},)"
       R"({"conditions":{"IsProd":false},"value":{"__dynamic":"known only at deployment"}}])"},
  };
  check(std::begin(cases), std::end(cases));
}

// Below a whole-Properties Fn::If each reader gives what the Fn::If written at the property
// gives: every branch that can hold, a branch holding a reference with its known parts, never
// only the branches whose every part is known.
TEST_F(ResolutionBuiltins, WholePropertiesChosenByACondition) {
  const ResolutionCase cases[] = {
      // Marked with both branches, as a value chosen at the property ("Other", "BucketName"); a
      // branch that removes the value is null.
      {R"(resolve("Whole", "BucketName"))",
       R"({"__conditional":"IsProd","__if_false":"dev-bucket","__if_true":{"__dynamic":"cross-stack import: Shared","__param_type":"String"}})"},
      {R"(resolve("Whole", "Items"))", R"({"__conditional":"IsProd","__if_false":["b"],"__if_true":["a",{"__ref":"Role"}]})"},
      {R"(resolve("WholeOrNothing", "BucketName"))", R"({"__conditional":"IsProd","__if_false":null,"__if_true":"prod-bucket"})"},
      {R"(resolve("Whole", "Missing"))", "undefined"},
      {R"(resolve_all("Whole", "BucketName"))", R"(["dev-bucket"])"},
      {R"(resolve_all("Whole", "Items"))", R"([["a",{"__ref":"Role"}],["b"]])"},
      {R"(resolve_all("WholeOrNothing", "BucketName"))", R"(["prod-bucket",null])"},
      {R"(property_can_be_absent("Whole", "Properties.Items"))", "false"},
      {R"(property_can_be_absent("Whole", "Properties.BucketName"))", "false"},
      {R"(property_can_be_absent("Whole", "Properties.Only"))", "true"},
      {R"(property_can_be_absent("WholeOrNothing", "Properties.BucketName"))", "true"},
      // Branches that are objects are read property by property: no whole-Properties Fn::If
      // is left to name the properties of.
      {R"(chosen_property_names("Whole"))", "[]"},
      {R"(chosen_property_names("WholeOrNothing"))", "[]"},
      {R"(chosen_property_names("Bucket"))", "[]"},
      {R"(chosen_property_names("Nope"))", "[]"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(ResolutionBuiltins, FlattenListTakesBranchesApart) {
  const ResolutionCase cases[] = {
      {R"(flatten_list("Other", "Items"))",
       R"([{"index":0,"value":"x"},{"index":1,"value":"y"},{"index":2,"value":"z"}])"},
      {R"(flatten_list("Other", "Scalar"))", R"([{"index":0,"value":"s"}])"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(ResolutionBuiltins, AuthoredForms) {
  const ResolutionCase cases[] = {
      {R"(authored_form("Topic", "TopicName"))", R"("literal")"},
      {R"(authored_form("Topic", "KmsMasterKeyId"))", R"({"Ref":"Bucket"})"},
      {R"(authored_form("Topic", "Properties.KmsMasterKeyId"))", R"({"Ref":"Bucket"})"},
      {R"(authored_form("Topic", "DisplayName"))", R"({"Fn::GetAtt":["Role","Arn"]})"},
      {R"(authored_form("Topic", "Missing"))", "undefined"},
      // A Fn::Sub variable that names a resource or its attribute is recorded as the Ref or
      // GetAtt it stands for; any other variable is a Sub reference, which has no form.
      {R"(authored_form("Topic", "SubName"))", R"({"Ref":"Role"})"},
      {R"(authored_form("Topic", "Properties.SubText"))", R"({"Fn::GetAtt":["Role","Arn"]})"},
      {R"(authored_form("Topic", "SubUnknown"))", "undefined"},
      {R"(follow_ref("Topic", "KmsMasterKeyId"))", R"("Bucket")"},
      {R"(follow_ref("Topic", "TopicName"))", "undefined"},
      {R"(value_identity("Nope", "TopicName"))", "undefined"},
      {R"(is_from_intrinsic("Topic", "Properties.KmsMasterKeyId"))", "true"},
      {R"(is_from_intrinsic("Topic", "TopicName"))", "false"},
      {R"(is_from_parameter("Topic", "TopicName"))", "false"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(ResolutionBuiltins, EveryBuiltinIsUndefinedWithoutAContext) {
  for (const char* name : {"resolve", "resolve_all", "is_dynamic", "resolve_type", "resolve_scenarios", "flatten_list",
                           "is_from_intrinsic", "is_from_parameter", "value_identity", "follow_ref", "authored_form"}) {
    // A non-string argument is not even looked at.
    EXPECT_EQ(eval_text(in_, std::string(name) + R"(("Bucket", 1))"), "undefined") << name;
  }
}

}  // namespace
}  // namespace rego_builtins_test

// The resource-analysis builtins and the pipeline artifact checks.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <set>

#include "builtins_support.hpp"
#include "formwork/rego_engine/evaluation_context.hpp"
#include "formwork/template_model/analyses/pipeline_artifacts.hpp"

namespace rego_builtins_test {
namespace {

namespace artifacts = formwork::template_model::pipeline_artifacts;

// Pins the exact answers of the resource-analysis, Fargate and pipeline builtins, mostly against
// the one template below. Each fixture test parses that template anew and registers the builtins
// in a new interpreter; check() then opens an evaluation scope holding the model and runs a table
// of expressions in it. Two tests evaluate with no scope open, since a context changes what many
// of these builtins answer. The artifact-count test stands apart: it calls the C++ function
// directly on JSON lists, with neither model nor interpreter.
constexpr std::string_view kResourcesTemplate = R"({
  "Parameters": {"Env": {"Type": "String"}},
  "Conditions": {"IsProd": {"Fn::Equals": [{"Ref": "Env"}, "prod"]}},
  "Resources": {
    "Zeta": {"Type": "AWS::SQS::Queue", "DeletionPolicy": "Retain", "Properties": {"QueueName": "q"}},
    "Alpha": {"Type": "AWS::SQS::Queue", "Properties": {"QueueName": "q"}},
    "Sub": {"Type": "AWS::SNS::Subscription", "Properties": {"TopicArn": {"Ref": "Alpha"}, "Endpoint": "e"}},
    "Table": {
      "Type": "AWS::DynamoDB::Table",
      "Properties": {
        "AttributeDefinitions": [{"AttributeName": "id", "AttributeType": "S"}, {"AttributeName": "x", "AttributeType": "S"}],
        "KeySchema": [{"AttributeName": "id", "KeyType": "HASH"}],
        "BillingMode": "PAY_PER_REQUEST"
      }
    },
    "Pipeline": {
      "Type": "AWS::CodePipeline::Pipeline",
      "Properties": {
        "Stages": [
          {"Name": "Source", "Actions": [
            {"Name": "Fetch", "ActionTypeId": {"Owner": "AWS", "Category": "Source", "Provider": "S3"}}
          ]},
          {"Name": "Build", "Actions": [
            {"Name": "Compile", "ActionTypeId": {"Owner": "AWS", "Category": "Build", "Provider": "CodeBuild"},
             "InputArtifacts": {"Fn::If": ["IsProd",
                 [{"Name": "a"}, {"Name": "b"}],
                 [{"Name": "a"}, {"Name": "b"}, {"Name": "c"}, {"Name": "d"}, {"Name": "e"}, {"Name": "f"}]]}},
            {"ActionTypeId": {"Owner": "AWS", "Category": "Deploy", "Provider": "S3"}},
            {"Name": "Custom", "ActionTypeId": {"Owner": "Custom", "Category": "Deploy", "Provider": "Jenkins"}},
            {"Name": "Mixed", "ActionTypeId": {"Owner": "AWS", "Category": "Deploy", "Provider": "ECS"},
             "InputArtifacts": [{"Name": "a"}, {"Fn::If": ["IsProd", {"Name": "b"}, {"Ref": "AWS::NoValue"}]}]}
          ]}
        ]
      }
    },
    "Names": {
      "Type": "AWS::CodePipeline::Pipeline",
      "Properties": {
        "Stages": [
          {"Name": "Source", "Actions": [
            {"Name": "Fetch", "InputArtifacts": [{"Name": "Nowhere"}], "OutputArtifacts": [{"Name": "Src"}]}]},
          {"Name": "Empty", "Actions": []},
          {"Actions": [
            {"Name": "Build", "InputArtifacts": [{"Name": "Src"}, {"Name": "Later"}, {"Id": "x"}],
             "OutputArtifacts": [{"Name": "BuildOutput"}, {"Name": 7}]}]},
          {"Name": "Test", "Actions": [
            {"InputArtifacts": [{"Name": "Same"}],
             "OutputArtifacts": [{"Name": "BuildOutput"}, {"Name": "Later"}, {"Name": "Same"}]}]}
        ]
      }
    },
    "Kinds": {
      "Type": "AWS::CodePipeline::Pipeline",
      "Properties": {
        "Stages": [
          {"Name": "Work", "Actions": [
            {"Name": "OpsWorks", "ActionTypeId": {"Owner": "AWS", "Category": "Deploy", "Provider": "OpsWorks"}},
            {"Name": "Catalog", "ActionTypeId": {"Owner": "AWS", "Category": "Deploy", "Provider": "ServiceCatalog"},
             "InputArtifacts": [{"Name": "a"}, {"Name": "b"}]},
            {"Name": "Jenkins", "ActionTypeId": {"Owner": "Custom", "Category": "Test", "Provider": "Jenkins"},
             "OutputArtifacts": [{"Name": "a"}, {"Name": "b"}, {"Name": "c"}, {"Name": "d"}, {"Name": "e"}, {"Name": "f"}]},
            {"Name": "JenkinsBuild", "ActionTypeId": {"Owner": "Custom", "Category": "Build", "Provider": "Jenkins"}},
            {"Name": "Alexa", "ActionTypeId": {"Owner": "ThirdParty", "Category": "Deploy", "Provider": "AlexaSkillsKit"},
             "InputArtifacts": [{"Name": "a"}, {"Name": "b"}, {"Name": "c"}]},
            {"Name": "States", "ActionTypeId": {"Owner": "AWS", "Category": "Invoke", "Provider": "StepFunctions"},
             "InputArtifacts": [{"Name": "a"}, {"Name": "b"}], "OutputArtifacts": [{"Name": "c"}, {"Name": "d"}]}
          ]}
        ]
      }
    },
    "Branchy": {
      "Type": "AWS::CodePipeline::Pipeline",
      "Properties": {
        "Stages": {"Fn::If": ["IsProd",
          [{"Name": "S", "Actions": [{"Name": "X", "ActionTypeId": {"Owner": "AWS", "Category": "Source", "Provider": "S3"}}]}],
          []]}
      }
    }
  }
})";

// One table row: an expression and the exact text eval_text must give for it. That text is compact
// JSON with object keys in alphabetical order, the bare word undefined when the query has no
// result, or "error: " and the message. A Rego string keeps its quotes, so it cannot be mistaken
// for either of the other two.
struct ResourcesCase {
  // Written without an assignment: eval_text puts the five characters of "x := " in front, so the
  // expression starts at column 6. The 1:6 in the expected errors is that position.
  const char* expr;
  const char* want;
};

// Gives each test its own model and interpreter. Opening the evaluation scope is left to check(),
// so a test that must run without a context evaluates on in_ directly.
class ResourceBuiltins : public ::testing::Test {
 protected:
  // GoogleTest runs this before each test body and skips the body when a fatal assertion fails
  // here, so no test goes on with a null model.
  void SetUp() override {
    model_ = build_model(kResourcesTemplate);
    ASSERT_NE(model_, nullptr);
    in_ = interpreter_with_builtins();
  }
  // Runs the half-open range [begin, end). EXPECT_EQ carries on after a mismatch and prints the
  // expression, so one run shows every wrong row of a table.
  void check(const ResourcesCase* begin, const ResourcesCase* end) {
    // The scope is a local that lives until the method returns, so it covers every query of the
    // loop. Without it the builtins would answer as they do in AnswersWithoutAContext.
    re::EvaluationScope scope({std::nullopt, model_, std::make_shared<const re::SuppressedSet>()});
    for (const ResourcesCase* c = begin; c != end; ++c) EXPECT_EQ(eval_text(in_, c->expr), c->want) << c->expr;
  }
  re::ModelPtr model_;
  rego::Interpreter in_;
};

// Zeta and Alpha are the same queue except that only Zeta has a DeletionPolicy, so they give the
// present and the absent answer of the lifecycle builtins. For Alpha, lifecycle_policy_scenarios
// has no entry, while lifecycle_policy_presence still has one, with present false. An unknown
// resource is not treated alike everywhere: dynamodb_scenario_analysis returns its whole object
// with empty lists, referenced_resource_or_value_identity gives no result.
TEST_F(ResourceBuiltins, Analyses) {
  // The attribute builtins render Retain inside single quotes, the policy scenarios give the bare
  // string. For Table, the definitions name id and x but the key schema uses only id, so x is
  // unused and nothing is missing; the single empty scenario means that no condition is involved.
  // Sub's TopicArn is a Ref to Alpha, hence the identity resource:Alpha.
  const ResourcesCase cases[] = {
      // The model renders the first plain value met; a policy judges whether it is invalid.
      {R"(lifecycle_attribute_status("Zeta", "DeletionPolicy"))", R"({"invalidValue":"'Retain'","mayBePresent":true})"},
      {R"(lifecycle_attribute_status("Zeta", "Metadata"))", R"({"invalidValue":"","mayBePresent":false})"},
      {R"(lifecycle_attribute_branches("Zeta", "DeletionPolicy"))", R"([{"conditions":{},"plainValue":"'Retain'"}])"},
      {R"(lifecycle_attribute_branches("Alpha", "UpdatePolicy"))", "[]"},
      {R"(lifecycle_policy_scenarios("Zeta", "DeletionPolicy"))", R"([{"conditions":{},"value":"Retain"}])"},
      {R"(lifecycle_policy_scenarios("Alpha", "DeletionPolicy"))", "[]"},
      {R"(lifecycle_policy_presence("Zeta", "DeletionPolicy"))", R"([{"conditions":{},"delete":false,"present":true}])"},
      {R"(lifecycle_policy_presence("Alpha", "DeletionPolicy"))", R"([{"conditions":{},"delete":false,"present":false}])"},
      // The resources are listed in ascending order, whatever the template's order.
      {R"(primary_identifier_conflicts("AWS::SQS::Queue", ["QueueName"])[0].resources)", R"(["Alpha","Zeta"])"},
      {R"(primary_identifier_conflicts("AWS::SQS::Queue", "QueueName"))",
       "error: 1:6: primary_identifier_conflicts: not an array"},
      {R"(dynamodb_scenario_analysis("Table"))",
       R"({"attribute_mismatches":[{"missing":[],"scenarios":[{}],"unused":["x"]}],)"
       R"("default_provisioned_missing_throughput":false,"default_provisioned_scenarios":[],)"
       R"("explicit_provisioned_missing_throughput":false,"explicit_provisioned_scenarios":[]})"},
      {R"(dynamodb_scenario_analysis("Nope"))",
       R"({"attribute_mismatches":[],"default_provisioned_missing_throughput":false,"default_provisioned_scenarios":[],)"
       R"("explicit_provisioned_missing_throughput":false,"explicit_provisioned_scenarios":[]})"},
      {R"(referenced_resource_or_value_identity("Sub", "Properties.TopicArn"))", R"("resource:Alpha")"},
      {R"(referenced_resource_or_value_identity("Nope", "Properties.TopicArn"))", "undefined"},
  };
  // The row expecting an error depends on the scope: with one open, a string in place of the array
  // ends the query, whereas without one primary_identifier_conflicts answers an empty list
  // whatever its arguments are.
  check(std::begin(cases), std::end(cases));
}

// A size may be an integer or a string of digits, and the two arguments need not agree: 1024 with
// "2048" and "1024" with 2048 both hold. An integer that is not on offer, such as 1000, gives
// false, while a fraction, a boolean or an array gives no result. Under a Rego not, both outcomes
// look the same.
TEST_F(ResourceBuiltins, FargateSizesNeedNoContext) {
  const ResourcesCase cases[] = {
      {R"(fargate_cpu_is_offered(1024))", "true"},
      {R"(fargate_cpu_is_offered("1024"))", "true"},
      {R"(fargate_cpu_is_offered(1000))", "false"},
      {R"(fargate_cpu_is_offered(1024.5))", "undefined"},
      {R"(fargate_cpu_is_offered(true))", "undefined"},
      {R"(fargate_task_size_is_offered(1024, "2048"))", R"(true)"},
      {R"(fargate_task_size_is_offered("1024", 2048))", R"(true)"},
      {R"(fargate_task_size_is_offered([1024], "2048"))", "undefined"},
  };
  // Evaluates directly instead of through check(), whose scope would hide a dependence on the
  // context.
  for (const ResourcesCase& c : cases) EXPECT_EQ(eval_text(in_, c.expr), c.want) << c.expr;
}

// Each action is held against the limits of its kind, which the message prints as owner, category
// and provider. The limits differ by kind: CodeBuild takes up to 5 inputs, an ECS deployment 1.
// The Jenkins actions without artifacts, Custom and JenkinsBuild, raise nothing, so having none is
// within their limits.
TEST_F(ResourceBuiltins, PipelineArtifactCounts) {
  // Traced for Pipeline: Mixed has a and b when IsProd is true, 2 against a maximum of 1, but only
  // a when it is false, because the Ref to AWS::NoValue removes the item. Compile has 2 inputs in
  // the true branch and 6 in the false one, against a maximum of 5. Shared issues come first, then
  // the true branch's, then the false branch's. The issues of Kinds, which uses no condition, have
  // no conditions key at all, so a reader must not count on finding one.
  const ResourcesCase cases[] = {
      {R"(pipeline_artifact_count_issues("Pipeline"))",
       // Stages holding a condition are judged per branch: an issue every branch has carries no
       // scenario; the list of six inputs is only the false branch's, and the item Fn::If adds
       // only the true branch's.
       R"({"issues":[)"
       R"({"conditions":{},"message":"Action 'Fetch' (AWS/Source/S3) has 0 output artifacts, expected at least 1"},)"
       R"({"conditions":{},"message":"Action 'unknown' (AWS/Deploy/S3) has 0 input artifacts, expected at least 1"},)"
       R"({"conditions":{"IsProd":true},)"
       R"("message":"Action 'Mixed' (AWS/Deploy/ECS) has 2 input artifacts, expected at most 1"},)"
       R"({"conditions":{"IsProd":false},)"
       R"("message":"Action 'Compile' (AWS/Build/CodeBuild) has 6 input artifacts, expected at most 5"}]})"},
      // The deploy, Jenkins and Alexa kinds have limits; the Step Functions kind has none.
      {R"(pipeline_artifact_count_issues("Kinds"))",
       R"({"issues":[)"
       R"({"message":"Action 'OpsWorks' (AWS/Deploy/OpsWorks) has 0 input artifacts, expected at least 1"},)"
       R"({"message":"Action 'Catalog' (AWS/Deploy/ServiceCatalog) has 2 input artifacts, expected at most 1"},)"
       R"({"message":"Action 'Jenkins' (Custom/Test/Jenkins) has 6 output artifacts, expected at most 5"},)"
       R"({"message":"Action 'Alexa' (ThirdParty/Deploy/AlexaSkillsKit) has 3 input artifacts, expected at most 2"}]})"},
      // Stages a condition chooses: the issue of the branch that has it, with its scenario.
      {R"(pipeline_artifact_count_issues("Branchy"))",
       R"({"issues":[{"conditions":{"IsProd":true},)"
       R"("message":"Action 'X' (AWS/Source/S3) has 0 output artifacts, expected at least 1"}]})"},
      {R"(pipeline_artifact_count_issues("Nope"))", R"({"issues":[]})"},
      {R"(pipeline_artifact_count_issues(1))", "error: 1:6: pipeline_artifact_count_issues: not a string"},
  };
  // The last row needs the open scope: there a number as argument is a type error, while without a
  // context the same call gives no result.
  check(std::begin(cases), std::end(cases));
}

// Artifact names: outputs count over the whole pipeline, an action's outputs before its own
// inputs, inputs of the first stage are never examined, and stages or actions without a name
// are "unknown". Stages that conditions choose are judged per branch: an issue every branch has
// carries no scenario, the others their branch's.
TEST_F(ResourceBuiltins, PipelineArtifactNames) {
  // In Names, the stage without actions adds nothing and breaks nothing. Build finds Src among the
  // outputs of the first stage, but Later is output only by the stage after it, so it is reported.
  // The entries {"Id": "x"} and {"Name": 7} have no string as name and are passed over. In Test,
  // BuildOutput repeats an earlier output, while Same is accepted because the action that reads it
  // also outputs it.
  const ResourcesCase cases[] = {
      {R"(pipeline_artifacts("Names"))",
       R"({"issues":[)"
       R"({"conditions":{},"message":"InputArtifact 'Later' in stage 'unknown' action 'Build' does not reference a )"
       R"(previously defined OutputArtifact"},)"
       R"({"conditions":{},"message":"Duplicate OutputArtifact name 'BuildOutput' in stage 'Test' action 'unknown'"}]})"},
      {R"(pipeline_artifacts("Branchy"))", R"({"issues":[]})"},
      // The list of six inputs is only the false branch's, and the item Fn::If adds 'b' to
      // 'Mixed' only in the true branch's.
      {R"(pipeline_artifacts("Pipeline"))",
       R"({"issues":[{"conditions":{},"message":"InputArtifact 'a' in stage 'Build' action 'Compile' does not )"
       R"(reference a previously defined OutputArtifact"},{"conditions":{},"message":"InputArtifact 'b' in stage )"
       R"('Build' action 'Compile' does not reference a previously defined OutputArtifact"},{"conditions":{},)"
       R"("message":"InputArtifact 'a' in stage 'Build' action 'Mixed' does not reference a previously defined )"
       R"(OutputArtifact"},{"conditions":{"IsProd":true},"message":"InputArtifact 'b' in stage 'Build' action )"
       R"('Mixed' does not reference a previously defined OutputArtifact"},{"conditions":{"IsProd":false},)"
       R"("message":"InputArtifact 'c' in stage 'Build' action 'Compile' does not reference a previously )"
       R"(defined OutputArtifact"},{"conditions":{"IsProd":false},"message":"InputArtifact 'd' in stage 'Build' )"
       R"(action 'Compile' does not reference a previously defined OutputArtifact"},{"conditions":{"IsProd":false},)"
       R"("message":"InputArtifact 'e' in stage 'Build' action 'Compile' does not reference a previously )"
       R"(defined OutputArtifact"},{"conditions":{"IsProd":false},"message":"InputArtifact 'f' in stage 'Build' )"
       R"(action 'Compile' does not reference a previously defined OutputArtifact"}]})"},
      {R"(pipeline_artifacts("Zeta"))", R"({"issues":[]})"},
      {R"(pipeline_artifacts("Nope"))", "undefined"},
      {R"(pipeline_artifacts(1))", "error: 1:6: pipeline_artifacts: not a string"},
  };
  // No action of Pipeline declares an output, so every input after the first stage is an issue: 3
  // shared by both branches, 1 only when IsProd is true and 4 only when it is false. A resource
  // that is no pipeline, such as Zeta, gives an empty list, but an unknown one gives no result,
  // unlike in pipeline_artifact_count_issues, where it gives an empty list.
  check(std::begin(cases), std::end(cases));
}

// The result is the set of lengths the list can have, so equal lengths merge: two branches of two
// items give {2}. An Fn::If inside a branch is followed as well. In the nested row the outer true
// branch gives 1, the inner true branch 3, and "x", which is not a list, gives 0, hence {0, 1, 3}.
TEST(ArtifactCountScenarios, CountsEveryAlternativeOnce) {
  const struct {
    const char* list;  // "absent" for no list
    // A branch that is left out counts as 0, so ["C", [1]] gives {0, 1} and ["C"] gives {0}. The
    // empty set is a different answer: it comes from an Fn::If whose argument is not a list and so
    // has no branches to count.
    std::set<std::uint64_t> want;
  } cases[] = {
      {"absent", {0}},
      {R"([1, 2])", {2}},
      {R"({"Fn::If": ["C", [1, 2], [3, 4]]})", {2}},
      {R"({"Fn::If": ["C", [1], {"Fn::If": ["D", [1, 2, 3], "x"]}]})", {0, 1, 3}},
      {R"({"Fn::If": ["C", [1]]})", {0, 1}},
      {R"({"Fn::If": ["C"]})", {0}},
      {R"({"Fn::If": "C"})", {}},
      {R"({"Other": [1]})", {0}},
  };
  for (const auto& c : cases) {
    const std::string what(c.list);
    if (what == "absent") {
      // A null pointer stands for a property that is not there. That is one scenario with 0
      // artifacts, not an empty set of scenarios.
      EXPECT_EQ(artifacts::artifact_count_scenarios(nullptr), c.want);
      // The marker word is not JSON, so it must not reach Json::parse below.
      continue;
    }
    const Json list = Json::parse(what);
    EXPECT_EQ(artifacts::artifact_count_scenarios(&list), c.want) << what;
  }
}

// The arguments are numbers throughout, yet no row expects an error: without a context these
// builtins answer before they judge their arguments. The same pipeline_artifacts(1) is a type
// error once a scope is open. primary_identifier_conflicts differs from the others in answering an
// empty list instead of giving no result.
TEST_F(ResourceBuiltins, AnswersWithoutAContext) {
  const ResourcesCase cases[] = {
      {R"(lifecycle_attribute_status(1, 1))", "undefined"},
      {R"(lifecycle_attribute_branches(1, 1))", "undefined"},
      {R"(lifecycle_policy_scenarios(1, 1))", "undefined"},
      {R"(primary_identifier_conflicts(1, 1))", "[]"},
      {R"(dynamodb_scenario_analysis(1))", "undefined"},
      {R"(referenced_resource_or_value_identity(1, 1))", "undefined"},
      {R"(pipeline_artifact_count_issues(1))", "undefined"},
      {R"(pipeline_artifacts(1))", "undefined"},
  };
  // Must not go through check(): its scope would turn rows such as pipeline_artifacts(1) into type
  // errors.
  for (const ResourcesCase& c : cases) EXPECT_EQ(eval_text(in_, c.expr), c.want) << c.expr;
}

}  // namespace
}  // namespace rego_builtins_test

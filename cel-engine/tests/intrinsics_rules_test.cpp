// The intrinsic-function rules over small templates: which references, attributes, mapping
// names, joins, ImportValue and GetAZs arguments, Sub keys, literal pseudo parameters and
// Secrets Manager references they report, and which they leave alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/intrinsics.hpp"
#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/template_model/graph/reference_graph.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "native_rule_support.hpp"

namespace {

namespace ri = formwork::cel_engine::rules::intrinsics;
using native_rule_test::finding_lines;
using native_rule_test::NativeRuleHarness;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;
using formwork::Json;
namespace ce = formwork::cel_engine;

using EditableModel = std::shared_ptr<formwork::template_model::model::SemanticModel>;
namespace tmg = formwork::template_model::graph;

// The lines of `fn` over `model`.
Lines run_on_model(const EditableModel& model, ce::NativeRuleFn fn,
                   const ce::CachedData& cached = native_rule_test::real_cached_data()) {
  // The context is a temporary, and it lives until the end of this statement, past both the rule's
  // run and the rendering.
  return finding_lines(fn(native_rule_test::context_over(model, cached)));
}

// The observations of the resource `id` of `model`, replaced by `edit` applied to a copy.
template <class Edit>
void edit_observations(const EditableModel& model, const std::string& id, Edit&& edit) {
  auto* resource = model->resources.find(id);
  // A fatal assertion leaves only this helper, not the calling test, which would go on with an
  // unedited model and fail on its expected lines.
  ASSERT_NE(resource, nullptr);
  // Works on a copy and puts it back whole, so edit sees what parsing observed and changes just
  // the fields it touches. The resource must already hold diagnostics.
  formwork::template_model::model::ResourceDiagnostics observed = *resource->diagnostics;
  edit(observed);
  resource->diagnostics = std::move(observed);
}

// A reference edge from the resource `source`.
tmg::Edge intrinsic_edge(std::string source, formwork::template_model::resolver::RefKind kind, std::string target,
                         std::string path) {
  // The adjacent target and path arguments are both strings, so swapping them in a call compiles
  // and gives a wrong edge.
  tmg::Edge e;
  e.source = std::move(source);
  e.source_path = std::move(path);
  e.target = std::move(target);
  e.kind = std::move(kind);
  return e;
}

// One template touching every finding of the family, and the lines it gives.
constexpr std::string_view FIXTURE = R"(
Parameters:
  Env:
    Type: String
Mappings:
  Sizes:
    dev: {size: small}
Resources:
  Queue:
    Type: AWS::SQS::Queue
  Topic:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !Sub "${Missing}-${Env}-${AWS::Region}"
      DisplayName: !GetAtt Queue.NoSuchAttribute
      KmsMasterKeyId: !GetAtt Ghost.Arn
      Subscription:
        - Endpoint: !Ref Nowhere
          Protocol: !FindInMap [Absent, dev, size]
        - Endpoint: !FindInMap [Sizes, dev, size]
          Protocol: !Join ["", [a, !Ref Env]]
      Tags:
        - Key: az
          Value: !Select [0, !GetAZs mars-north-1]
        - Key: stack
          Value: !ImportValue {"Fn::Sub": "${AWS::StackName}-out"}
        - Key: import
          Value: !ImportValue {"Fn::Join": ["-", [!Ref "AWS::StackName", x]]}
        - Key: unused
          Value: !Sub ["${A}", {A: x, B: y}]
        - Key: raw
          Value: "AWS::Region"
  Cluster:
    Type: AWS::RDS::DBCluster
    Properties:
      Engine: aurora-mysql
      MasterUsername: admin
      MasterUserPassword: "{{resolve:secretsmanager:db:SecretString:password}}"
  Proxy:
    Type: AWS::RDS::DBProxy
    Properties:
      EngineFamily: MYSQL
      RoleArn: arn:aws:iam::123456789012:role/r
      VpcSubnetIds: [subnet-1]
      Auth:
        - SecretArn: "{{resolve:secretsmanager:db:SecretString:password}}"
Outputs:
  Name:
    Value: !Join ["", [!Ref Env, "-name"]]
  Imported:
    Value: !ImportValue {"Fn::Join": [":", [!Ref "AWS::StackName", y]]}
)";

// The five functions run in a fixed order and their lines are joined, so the list checks order
// across functions and within each. Within eval_intrinsics the lines go by kind of finding, not by
// place in the document: the empty join in Subscription.1 comes before the invalid Ref in
// Subscription.0. eval_intrinsic_params adds no line for this fixture; the tests with edited edges
// and with scanned GetAZs values cover its rule ids.
TEST(IntrinsicRules, FixtureFindings) {
  const NativeRuleHarness h(FIXTURE);
  ASSERT_TRUE(h.ok());
  Lines lines;
  for (auto fn : {&ri::eval_intrinsics, &ri::eval_intrinsic_params, &ri::eval_unused_sub_keys,
                  &ri::eval_raw_pseudo_params, &ri::eval_secretsmanager_arn})
    for (auto& l : finding_lines(h.run(fn))) lines.push_back(std::move(l));
  // The cluster's MasterUserPassword and the proxy's SecretArn hold the same secret reference, but
  // just the latter is reported, as a property that wants an ARN.
  EXPECT_EQ(lines,
            (Lines{
                "F1018 | Topic.Properties.TopicName | Fn::Sub variable '${Missing}' does not reference a valid "
                "resource, parameter, or pseudo-parameter",
                "E9004 | Topic.Properties.DisplayName | 'NoSuchAttribute' is not one of ['Arn', 'QueueName', "
                "'QueueUrl']",
                "F1020 | Topic | Fn::GetAtt references non-existent resource 'Ghost'",
                "F1012 | Topic | Fn::FindInMap references non-existent mapping 'Absent'",
                "I1022 | Topic.Properties.Subscription.1.Protocol.Fn::Join | Prefer using Fn::Sub over Fn::Join "
                "with an empty delimiter",
                "F1020 | Topic.Properties.Subscription.0.Endpoint | 'Nowhere' is not one of ['AWS::AccountId', "
                "'AWS::NoValue', 'AWS::NotificationARNs', 'AWS::Partition', 'AWS::Region', 'AWS::StackId', "
                "'AWS::StackName', 'AWS::URLSuffix', 'Cluster', 'Env', 'Proxy', 'Queue', 'Topic']",
                "I1022 | Outputs/Name/Value.Fn::Join | Prefer using Fn::Sub over Fn::Join with an empty delimiter",
                "W1019 | Topic.Properties.Tags.3.Value | Parameter 'B' not used in Fn::Sub template string",
                "W1054 | Topic.Properties.Tags.4.Value | Found a string 'AWS::Region' that appears to be a pseudo "
                "parameter reference; use 'Ref: AWS::Region' instead",
                "W1051 | Proxy.Properties.Auth.0.SecretArn | Dynamic reference resolves the secret value but this "
                "property expects the secret ARN",
            }));
}

// Pins the suggestion text, or its absence, next to each rule id, in the same order as the fixture
// test. F1020 has two suggestions, one for a missing GetAtt target and one for a missing Ref
// target, so the id alone doesn't decide the text.
TEST(IntrinsicRules, FindingsCarryTheirFixes) {
  const NativeRuleHarness h(FIXTURE);
  std::vector<std::string> fixes;
  for (auto fn : {&ri::eval_intrinsics, &ri::eval_unused_sub_keys, &ri::eval_raw_pseudo_params,
                  &ri::eval_secretsmanager_arn})
    for (const auto& d : h.run(fn)) fixes.push_back(d.rule_id + ": " + d.suggested_fix.value_or("<none>"));
  EXPECT_EQ(fixes, (Lines{
                       "F1018: <none>",
                       "E9004: Check the resource type documentation for valid GetAtt attributes",
                       "F1020: Check that the GetAtt target resource exists in the template",
                       "F1012: <none>",
                       "I1022: <none>",
                       "F1020: Check that the Ref target exists as a resource, parameter, or pseudo-parameter",
                       "I1022: <none>",
                       "W1019: Remove the unused key from the Fn::Sub variable map or reference it in the template "
                       "string",
                       "W1054: Use Ref to reference pseudo parameters instead of embedding them as literal strings",
                       "W1051: Use the secret ARN directly or retrieve it from Fn::GetAtt instead of using a resolve "
                       "reference",
                   }));
}

// Templates whose references all lead somewhere, or whose faults the rule must not report.
TEST(IntrinsicRules, SilentTargets) {
  struct Row {
    const char* name;
    const char* text;
    Lines expected;
  };
  // In the second row FnRole isn't declared in the text; the transform supplies it for the
  // function Fn, so both the Ref and the GetAtt resolve. In the third, the list given as
  // Description is the fatal defect: the model is still built, Nowhere and Ghost go unreported,
  // and the unknown variable in Fn::Sub is the one finding left.
  const Row rows[] = {
      {"NoValue, a parameter and pseudo parameters are valid Ref targets",
       R"(
Parameters: {Env: {Type: String}}
Resources:
  Q:
    Type: AWS::SQS::Queue
    Properties:
      QueueName: !Ref Env
      KmsMasterKeyId: !Ref AWS::NoValue
      Tags: [{Key: !Ref AWS::Region, Value: !Sub "${AWS::AccountId}-${Env}"}]
)",
       {}},
      {"references to the resources the serverless transform creates",
       R"(
Transform: AWS::Serverless-2016-10-31
Resources:
  Fn:
    Type: AWS::Serverless::Function
    Properties: {Runtime: python3.12, Handler: a.b, CodeUri: s3://b/k}
  Q:
    Type: AWS::SQS::Queue
    Properties:
      QueueName: !Ref FnRole
      KmsMasterKeyId: !GetAtt FnRole.Arn
)",
       {}},
      {"a fatal parse defect silences GetAtt to a missing resource and invalid refs, not Sub variables",
       R"(
Description: [not, a, string]
Resources:
  Q:
    Type: AWS::SQS::Queue
    Properties:
      QueueName: !Ref Nowhere
      KmsMasterKeyId: !GetAtt Ghost.Arn
      Tags: [{Key: k, Value: !Sub "${Missing}"}]
)",
       {"F1018 | Q.Properties.Tags.0.Value | Fn::Sub variable '${Missing}' does not reference a valid resource, "
        "parameter, or pseudo-parameter"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(finding_lines(run_native_rule(&ri::eval_intrinsics, row.text)), row.expected);
  }
}

// Observations and edges edited into the model of a plain template, one rule at a time.
TEST(IntrinsicRules, EditedObservations) {
  // Two resources with no properties give no findings of their own here, so what a row expects
  // comes from its edit alone.
  constexpr std::string_view kEditedText = R"(
Resources:
  A: {Type: AWS::SQS::Queue}
  B: {Type: AWS::SQS::Queue}
)";
  using formwork::template_model::model::ResourceDiagnostics;
  using formwork::template_model::resolver::RefKind;
  struct Row {
    const char* name;
    ce::NativeRuleFn fn;
    std::function<void(const EditableModel&)> edit;
    Lines expected;
  };
  // The pair is the path of the reference and the name it points to. Two rows share this edit, one
  // to see the finding and one to see it silenced.
  const auto invalid_ref = [](ResourceDiagnostics& d) { d.invalid_refs = {{"Properties.QueueName", "Nowhere"}}; };
  const Row rows[] = {
      {"an invalid ref is reported with the sorted names",
       &ri::eval_intrinsics,
       [&](const EditableModel& m) { edit_observations(m, "A", invalid_ref); },
       {"F1020 | A.Properties.QueueName | 'Nowhere' is not one of ['A', 'AWS::AccountId', 'AWS::NoValue', "
        "'AWS::NotificationARNs', 'AWS::Partition', 'AWS::Region', 'AWS::StackId', 'AWS::StackName', "
        "'AWS::URLSuffix', 'B']"}},
      {"a resource named after a ForEach loop silences every invalid ref, and nothing else",
       &ri::eval_intrinsics,
       [&](const EditableModel& m) {
         // Sets two faults at once: the invalid ref has to vanish, while the missing mapping must
         // still be reported, which shows that the rule ran and only the refs went quiet.
         edit_observations(m, "A", [&](ResourceDiagnostics& d) {
           invalid_ref(d);
           d.find_in_map_uses = {{"Absent", "Properties.QueueName", ""}};
         });
         // The resource is empty; its logical id, starting with Fn::ForEach, is what matters. A
         // loop can produce resources under names the template doesn't spell out, so an unknown
         // target can't be called invalid.
         m->resources.insert_or_assign("Fn::ForEach::Loop", formwork::template_model::model::ResolvedResource{});
       },
       {"F1012 | A | Fn::FindInMap references non-existent mapping 'Absent'"}},
      {"a Ref edge to an unknown name",
       &ri::eval_intrinsics,
       [](const EditableModel& m) {
         // Three edges from A, one finding: the Ref to Nowhere. The DependsOn edge has the same
         // missing target but isn't a Ref, and the Ref to B leads to a declared resource.
         m->reference_graph = tmg::ReferenceGraph::build(
             {intrinsic_edge("A", RefKind::ref(), "Nowhere", "Properties.X"),
              intrinsic_edge("A", RefKind::depends_on(), "Nowhere", "DependsOn"),
              intrinsic_edge("A", RefKind::ref(), "B", "Properties.Y")},
             {});
         m->intrinsic_paths.clear();  // it viewed the replaced graph's edges
       },
       {"F1010 | A | Ref 'Nowhere' does not reference a valid resource, parameter, or pseudo-parameter"}},
      {"an empty join is reported once per resource",
       &ri::eval_intrinsics,
       [](const EditableModel& m) {
         // A lists the same join twice and gets one line, and B still gets its own for the same
         // path, so duplicates are dropped per resource and not across the model. The outputs list
         // below behaves likewise.
         edit_observations(m, "A", [](ResourceDiagnostics& d) { d.empty_joins = {"P.Fn::Join", "P.Fn::Join"}; });
         edit_observations(m, "B", [](ResourceDiagnostics& d) { d.empty_joins = {"P.Fn::Join"}; });
         m->output_empty_joins = {"Outputs/O/Value.Fn::Join", "Outputs/O/Value.Fn::Join"};
       },
       {"I1022 | A.P.Fn::Join | Prefer using Fn::Sub over Fn::Join with an empty delimiter",
        "I1022 | B.P.Fn::Join | Prefer using Fn::Sub over Fn::Join with an empty delimiter",
        "I1022 | Outputs/O/Value.Fn::Join | Prefer using Fn::Sub over Fn::Join with an empty delimiter"}},
      {"ImportValue of a Ref to the stack name; GetAtt edges and Refs outside ImportValue are not",
       &ri::eval_intrinsic_params,
       [](const EditableModel& m) {
         // Both the edge kind and the path matter: the finding needs a Ref whose path passes
         // through Fn::ImportValue. The second edge is a GetAtt, and the third is a Ref at a plain
         // property, so neither counts.
         m->reference_graph = tmg::ReferenceGraph::build(
             {intrinsic_edge("A", RefKind::ref(), "AWS::StackName", "Properties.QueueName.Fn::ImportValue.Fn::Join.1.0"),
              intrinsic_edge("A", RefKind::get_att("Arn"), "AWS::StackName", "Properties.X.Fn::ImportValue"),
              intrinsic_edge("A", RefKind::ref(), "AWS::StackName", "Properties.Y")},
             {});
         m->intrinsic_paths.clear();  // it viewed the replaced graph's edges
       },
       {"E1016 | A.Properties.QueueName.Fn::ImportValue.Fn::Join.1.0 | Fn::ImportValue cannot use Ref to "
        "'AWS::StackName'"}},
      {"Secrets Manager paths match ARN property names as whole segments, once per path",
       &ri::eval_secretsmanager_arn,
       [](const EditableModel& m) {
         edit_observations(m, "A", [](ResourceDiagnostics& d) {
           // MySecretArn and SecretArnList contain the name SecretArn but aren't equal to it, so
           // they give nothing. SecretArn.SecretARN has two matching segments and still gives one
           // line. The empty path shows that a path without segments matches nothing.
           d.secretsmanager_ref_paths = {"Properties.MySecretArn", "Properties.SecretArnList.0",
                                         "Properties.SecretArn.SecretARN", "Properties.Auth.0.SecretsManagerSecretId",
                                         ""};
         });
       },
       {"W1051 | A.Properties.SecretArn.SecretARN | Dynamic reference resolves the secret value but this property "
        "expects the secret ARN",
        "W1051 | A.Properties.Auth.0.SecretsManagerSecretId | Dynamic reference resolves the secret value but this "
        "property expects the secret ARN"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, because edits stay in the model: a ForEach resource left over would
    // silence invalid refs in later rows.
    const EditableModel model = native_rule_test::editable_model(kEditedText);
    ASSERT_NE(model, nullptr);
    row.edit(model);
    EXPECT_EQ(run_on_model(model, row.fn), row.expected);
  }
}

// Shows that the W1051 rule takes its property names from the cached data and has no built-in list
// to fall back on.
TEST(IntrinsicRules, EmptyArnPropertyListGivesNoSecretFinding) {
  const EditableModel model = native_rule_test::editable_model(FIXTURE);
  ASSERT_NE(model, nullptr);
  // A local copy, so clearing the list doesn't reach other tests.
  ce::CachedData cached = native_rule_test::real_cached_data();
  // The fixture must give a finding with the full list first, or the empty result below would
  // prove nothing.
  ASSERT_FALSE(run_on_model(model, &ri::eval_secretsmanager_arn, cached).empty());
  cached.secretsmanager_arn_fields.clear();
  EXPECT_EQ(run_on_model(model, &ri::eval_secretsmanager_arn, cached), Lines{});
}

// Attribute names checked against the GetAtt data of the target's type, and the types whose
// attributes are open-ended.
TEST(IntrinsicRules, GetAttAttributeExemptions) {
  struct Row {
    const char* type;
    const char* attribute;
    bool reported;
  };
  // Attribute names are compared with case: Arn passes and arn is reported for the same queue
  // type. A type such as AWS::Nothing::Known is left alone, since there is nothing to check
  // against. For the provisioned product the prefix decides: Outputs.Anything passes, while
  // Anything is reported.
  const Row rows[] = {
      {"AWS::SQS::Queue", "Arn", false},
      {"AWS::SQS::Queue", "arn", true},
      {"AWS::Nothing::Known", "Anything", false},
      {"Custom::Thing", "Anything", false},
      {"AWS::CloudFormation::CustomResource", "Anything", false},
      {"AWS::CloudFormation::Stack", "Outputs.Anything", false},
      {"AWS::CloudFormation::Macro", "Anything", false},
      {"AWS::ServiceCatalog::CloudFormationProvisionedProduct", "Outputs.Anything", false},
      {"AWS::ServiceCatalog::CloudFormationProvisionedProduct", "Anything", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.type) + " " + row.attribute);
    // Doubled braces come out of fmt::format as single ones, so the Target line becomes a flow
    // mapping such as {Type: "AWS::SQS::Queue"}.
    const std::string text = fmt::format(R"(
Resources:
  Target: {{Type: "{}"}}
  User:
    Type: AWS::SQS::Queue
    Properties:
      QueueName: !GetAtt Target.{}
)",
                                         row.type, row.attribute);
    const Lines lines = finding_lines(run_native_rule(&ri::eval_intrinsics, text), "E9004");
    EXPECT_EQ(lines.size(), row.reported ? 1u : 0u) << testing::PrintToString(lines);
  }
}

// Fn::GetAZs arguments found at any depth of a value, in document order.
TEST(IntrinsicRules, GetAzsScan) {
  // The template only supplies a model for the call; the scanned values come from the rows, and A
  // is the id stamped on the findings.
  const NativeRuleHarness h("Resources: {A: {Type: AWS::SQS::Queue}}");
  struct Row {
    const char* value;
    Lines expected;
  };
  // An empty string and a Ref as argument aren't reported: the rule judges literal region names.
  // In the last row the scan passes the number 1, finds x-1 inside an object in a list, reports
  // y-1, and goes on into the same object's key b for z-1, so a finding doesn't end the descent.
  const Row rows[] = {
      {R"({"Fn::GetAZs": "mars-north-1"})", {"E1015 | A | Fn::GetAZs parameter 'mars-north-1' is not a valid region"}},
      {R"({"Fn::GetAZs": "us-east-1"})", {}},
      {R"({"Fn::GetAZs": "us-isob-west-1"})", {}},
      {R"({"Fn::GetAZs": ""})", {}},
      {R"({"Fn::GetAZs": {"Ref": "AWS::Region"}})", {}},
      {R"([1, {"a": [{"Fn::GetAZs": "x-1"}]}, {"Fn::GetAZs": "y-1", "b": {"Fn::GetAZs": "z-1"}}])",
       {"E1015 | A | Fn::GetAZs parameter 'x-1' is not a valid region",
        "E1015 | A | Fn::GetAZs parameter 'y-1' is not a valid region",
        "E1015 | A | Fn::GetAZs parameter 'z-1' is not a valid region"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    std::vector<native_rule_test::Diagnostic> out;
    ri::scan_value_for_intrinsics(out, h.model(), "A", Json::parse(row.value));
    EXPECT_EQ(finding_lines(out), row.expected);
  }
}

// Each invalid-ref message lists every valid name, so a template with many resources and as
// many invalid refs would need messages of the product of both; the messages of one call
// stop at the listing budget.
TEST(IntrinsicRules, InvalidRefMessagesStayWithinTheirBudget) {
  // Names are padded to five digits, so each has 42 characters, or about 46 with quotes and
  // separator. A thousand of them make a message of about 46,000 bytes, and a thousand such
  // messages would come to about 46 MB without a limit.
  constexpr std::size_t N = 1000;
  std::string text = "Resources:\n";
  for (std::size_t i = 0; i < N; ++i)
    text += fmt::format("  QueueWithARatherLongLogicalIdentifier{:05}:\n    Type: AWS::SQS::Queue\n"
                        "    Properties: {{QueueName: !Ref Missing{}}}\n",
                        i, i);
  const auto findings = run_native_rule(&ri::eval_intrinsics, text);
  std::size_t bytes = 0;
  for (const auto& d : findings) bytes += d.message.size();
  EXPECT_LE(bytes, formwork::cel_engine::rules::ref_reading::MAX_LISTING_MESSAGE_BYTES);
  EXPECT_GT(findings.size(), 100u);  // one message is about 44 KiB: the budget holds a few hundred
  // Fewer findings than invalid refs proves that the limit was reached; otherwise the check on
  // bytes could pass without testing it.
  EXPECT_LT(findings.size(), N);
}

// Outputs are read from the model's reference graph: a model holding just the output edges.
TEST(IntrinsicRules, ImportOfStackNameInOutputs) {
  namespace tm = formwork::template_model;
  auto model = std::make_shared<tm::model::SemanticModel>();
  for (const char* name : {"Imported", "Plain"}) model->outputs.insert_or_assign(name, tm::model::ResolvedOutput{});
  const auto edge = [](std::string source, std::string path, tm::resolver::RefKind kind) {
    tm::graph::Edge e;
    e.source = std::move(source);
    e.source_path = std::move(path);
    e.target = "AWS::StackName";
    e.kind = std::move(kind);
    return e;
  };
  // Output edges have a source id made of __output__ and the output's name. Of the three, the
  // first is reported; the second is a GetAtt, and the third is a Ref outside ImportValue.
  model->reference_graph = tm::graph::ReferenceGraph::build(
      {edge("__output__Imported", "Outputs/Imported/Value.Fn::ImportValue.Fn::Join.1.0", tm::resolver::RefKind::ref()),
       edge("__output__Imported", "Outputs/Imported/Value.Fn::ImportValue", tm::resolver::RefKind::get_att("Arn")),
       edge("__output__Plain", "Outputs/Plain/Value", tm::resolver::RefKind::ref())},
      {});
  model->intrinsic_paths.clear();  // it viewed the replaced graph's edges
  // The finding names the output without the prefix and keeps the full path starting at Outputs,
  // hence Imported.Outputs/Imported in the line.
  EXPECT_EQ(finding_lines(ri::eval_intrinsic_params(native_rule_test::context_over(model))),
            (Lines{"E1016 | Imported.Outputs/Imported/Value.Fn::ImportValue.Fn::Join.1.0 | Fn::ImportValue cannot use Ref to "
                   "'AWS::StackName'"}));
}

}  // namespace

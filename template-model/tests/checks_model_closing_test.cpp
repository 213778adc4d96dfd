// The closing steps of the model build: the Globals merge, the implicit serverless resources,
// the Globals parameter references, the CDK marker, budget records, the output reference
// check and the summary logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formwork/common/log.hpp"
#include "model_support.hpp"

namespace {

using model_test::build;
using model_test::property_json;
namespace tm = formwork::template_model;
using formwork::Json;
namespace log = formwork::log;

// Not valid JSON until globals_template has replaced the placeholder. The entries are chosen as
// pairs: Function against the near miss Functions, Inherits without a Timeout against Own with
// one, and the serverless Table against the plain Topic.
const char* kGlobalsTemplate = R"({
  %TRANSFORM%
  "Globals": {
    "Function": {"Timeout": 5, "Tracing": {"Ref": "TraceMode"}},
    "Functions": {"MemorySize": 256},
    "SimpleTable": {"SSESpecification": {"SSEEnabled": true}},
    "Api": {}
  },
  "Parameters": {"TraceMode": {"Type": "String"}},
  "Resources": {
    "Inherits": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "r", "Handler": "h", "CodeUri": "."}},
    "Own": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "r", "Handler": "h", "CodeUri": ".", "Timeout": 30}},
    "Table": {"Type": "AWS::Serverless::SimpleTable"},
    "Topic": {"Type": "AWS::SNS::Topic"}
  }
})";

// The inserted transform line brings its own trailing comma, so replacing the mark with nothing
// also leaves valid JSON. The mark must be present in the text, because replace throws when given
// the position npos.
std::string globals_template(bool sam) {
  std::string t = kGlobalsTemplate;
  const std::string mark = "%TRANSFORM%";
  t.replace(t.find(mark), mark.size(), sam ? R"("Transform": "AWS::Serverless-2016-10-31",)" : "");
  return t;
}

TEST(GlobalsMerge, AddsMissingPropertiesWithTheGlobalsSpan) {
  // The merge must give the same properties with and without the transform; only the serverless
  // extras checked at the end of the loop differ.
  for (bool sam : {true, false}) {
    SCOPED_TRACE(sam ? "with the transform" : "without the transform");
    auto m = build(globals_template(sam));
    // A failed ASSERT leaves the whole test body, so a failure in the first round also skips the
    // second one.
    ASSERT_TRUE(m);
    // Object-valued, non-empty entries only; names are kept whatever they are.
    std::vector<std::string> sections;
    // Api is left out because its value is an empty object, while Functions is collected although
    // no resource takes anything from it.
    for (const auto& [name, props] : m->sam_globals) sections.push_back(name);
    EXPECT_EQ(sections, (std::vector<std::string>{"Function", "Functions", "SimpleTable"}));

    // Inherits sets no Timeout of its own and so receives the 5 from the Function section.
    EXPECT_EQ(property_json(*m, "Inherits", "Timeout"), Json(5));
    // A property the resource sets itself wins over the one in Globals: 30 stays and is not
    // replaced by 5.
    EXPECT_EQ(property_json(*m, "Own", "Timeout"), Json(30));
    // Copied as written: an intrinsic function is not resolved.
    const auto* tracing = m->resources.find("Inherits")->properties.find("Tracing");
    // The lookup yields a pointer to a holder that is itself dereferenced below, so null has to be
    // ruled out first.
    ASSERT_NE(tracing, nullptr);
    EXPECT_TRUE((*tracing)->is<tm::resolver::Concrete>());
    // The value is still the object with the Ref to TraceMode, held as a concrete value.
    EXPECT_TRUE((*tracing)->as<tm::resolver::Concrete>()->value().is_object());
    // MemorySize stands under Functions, which is not the section for AWS::Serverless::Function,
    // so it must not reach the function. The expected text is what the helper gives for an absent
    // property.
    EXPECT_EQ(property_json(*m, "Inherits", "MemorySize"), Json("<no property>"));
    // Table has no Properties block at all; the merge must still be able to add to it.
    EXPECT_EQ(property_json(*m, "Table", "SSESpecification"), Json::parse(R"({"SSEEnabled": true})"));
    // Topic is not a serverless resource, so it must stay without properties.
    EXPECT_EQ(m->resources.find("Topic")->properties.size(), 0u);

    const auto& spans = m->spans();
    // Spans are looked up by slash-separated template paths. The entry in Globals is fetched first
    // because both comparisons below are made against it.
    const auto* global_timeout = spans.find(std::string_view("Globals/Function/Timeout"));
    ASSERT_NE(global_timeout, nullptr);
    const auto* inherited = spans.find(std::string_view("Resources/Inherits/Properties/Timeout"));
    ASSERT_NE(inherited, nullptr);
    // The merged property has no text of its own under Resources, so its path has to lead to the
    // place in Globals where the value was written.
    EXPECT_EQ(*inherited, *global_timeout);
    const auto* own = spans.find(std::string_view("Resources/Own/Properties/Timeout"));
    ASSERT_NE(own, nullptr);
    // Own writes its Timeout itself, so its span must not be overwritten by the merge.
    EXPECT_NE(*own, *global_timeout);

    if (sam) {
      // The reference to TraceMode in the Globals section is recorded under the transform only,
      // although the property holding it is merged in both rounds.
      EXPECT_EQ(m->globals_param_refs, (std::vector<std::string>{"TraceMode"}));
      EXPECT_FALSE(m->sam_implicit_resources.empty());
    } else {
      EXPECT_TRUE(m->globals_param_refs.empty());
      EXPECT_TRUE(m->sam_implicit_resources.empty());
      // The message is streamed so that a failure shows which finding appeared.
      for (const auto& d : m->defects) EXPECT_NE(d.rule_id, "E0001") << d.message;
    }
  }
}

TEST(SamImplicitResources, RolesAliasesAndApis) {
  // The events name no RestApiId, so Get of Literal and Post of ByAtt lead to the one shared
  // ServerlessRestApi. In the alias name the characters that are not alphanumeric are replaced by
  // letters: live-a_b becomes liveDaUb, with D for the dash and U for the underscore.
  auto m = build(R"({
    "Transform": "AWS::Serverless-2016-10-31",
    "Globals": {"Function": {"Environment": {"Variables": {
      "A": {"Fn::Sub": "${Zeta}-${Alpha}"}, "B": {"Ref": "Alpha"}}}}},
    "Resources": {
      "Literal": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "r", "Handler": "h",
                  "Role": "arn:aws:iam::123456789012:role/x",
                  "Events": {"Get": {"Type": "Api", "Properties": {"Path": "/", "Method": "get"}}}}},
      "ByAtt": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "r", "Handler": "h",
                "Role": {"Fn::GetAtt": ["R", "Arn"]}, "AutoPublishAlias": "live-a_b",
                "Events": {"Post": {"Type": "Api"}, "Http": {"Type": "HttpApi"}}}},
      "Empty": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "r", "Handler": "h",
                "Role": "x", "AutoPublishAlias": ""}},
      "R": {"Type": "AWS::IAM::Role"}
    }
  })");
  // The set below is compared as a whole, so an extra name fails the test just as a missing one
  // does. R is an ordinary role and adds nothing to it.
  ASSERT_TRUE(m);
  // A function given a role (literal or not) gets no role from the transform.
  EXPECT_EQ(m->sam_implicit_resources,
            (std::set<std::string>{"ByAttAliasliveDaUb", "ByAtt.Version", "ByAtt.Alias", "ByAttHttpPermission",
                                   // Api events of the API the transform makes, at its Prod stage.
                                   "LiteralGetPermissionProd", "ByAttPostPermissionProd", "ServerlessRestApi", "ServerlessRestApiProdStage", "ServerlessHttpApi",
                                   "ServerlessHttpApiApiGatewayDefaultStage",
                                   // The referenceable names every function has (destinations may come from
                                   // Globals, so they are known whatever the function's own properties).
                                   "ByAtt.DestinationQueue", "ByAtt.DestinationTopic", "Empty.DestinationQueue",
                                   "Empty.DestinationTopic", "Literal.DestinationQueue", "Literal.DestinationTopic"}));
  // Zeta comes first in the Fn::Sub and Alpha is referenced twice, so the expected list shows
  // sorted names without duplicates.
  EXPECT_EQ(m->globals_param_refs, (std::vector<std::string>{"Alpha", "Zeta"}));
}

// Function URLs (through Globals too), event sources, state machine roles and HTTP API stages.
TEST(SamImplicitResources, UrlsEventsStateMachinesAndStages) {
  // Role of Fn may turn out to be AWS::NoValue, so FnRole has to be known even though a role is
  // written. Fn takes its URL settings from Globals with AWS_IAM and gets no public permission.
  // Open overrides them with NONE and gets one, and so does ByParameter, whose AuthType depends on
  // a parameter without a default.
  auto m = build(R"(
Transform: AWS::Serverless-2016-10-31
Parameters:
  Auth: {Type: String}
  Maybe: {Type: String}
Conditions:
  Own: !Equals [!Ref Maybe, yes]
Globals:
  Function:
    FunctionUrlConfig: {AuthType: AWS_IAM}
Resources:
  Fn:
    Type: AWS::Serverless::Function
    Properties:
      Role: !If [Own, arn:aws:iam::123456789012:role/r, !Ref AWS::NoValue]
      Events:
        Tick: {Type: Schedule, Properties: {Schedule: rate(1 hour)}}
        Rule: {Type: EventBridgeRule}
        Q: {Type: SQS}
        Up: {Type: S3}
        Other: {Type: NotAnEventType}
  Open:
    Type: AWS::Serverless::Function
    Properties:
      Role: arn:aws:iam::123456789012:role/r
      FunctionUrlConfig: {AuthType: NONE}
  ByParameter:
    Type: AWS::Serverless::Function
    Properties:
      Role: arn:aws:iam::123456789012:role/r
      FunctionUrlConfig: {AuthType: !Ref Auth}
  Machine:
    Type: AWS::Serverless::StateMachine
  OwnRoleMachine:
    Type: AWS::Serverless::StateMachine
    Properties: {Role: arn:aws:iam::123456789012:role/m}
  Default: {Type: AWS::Serverless::HttpApi}
  Staged: {Type: AWS::Serverless::HttpApi, Properties: {StageName: v-1}}
)");
  // Event types differ in what they make: Schedule and EventBridgeRule give a resource and a
  // permission, SQS only FnQ, S3 only a permission, and an unknown type nothing. A stage name
  // loses its dash, so v-1 gives Stagedv1Stage, whereas an alias has it replaced by a letter.
  ASSERT_TRUE(m);
  EXPECT_EQ(m->sam_implicit_resources,
            (std::set<std::string>{"FnRole", "FnUrl", "FnTick", "FnTickPermission", "FnRule", "FnRulePermission",
                                   "FnQ", "FnUpPermission", "OpenUrl", "OpenUrlPublicPermissions", "ByParameterUrl",
                                   "ByParameterUrlPublicPermissions", "MachineRole",
                                   "DefaultApiGatewayDefaultStage", "Stagedv1Stage",
                                   // Referenceable names of functions and HTTP APIs.
                                   "ByParameter.DestinationQueue", "ByParameter.DestinationTopic",
                                   "Fn.DestinationQueue", "Fn.DestinationTopic", "Open.DestinationQueue",
                                   "Open.DestinationTopic", "Default.DomainName", "Default.Stage",
                                   "Staged.DomainName", "Staged.Stage"}));
}

// Usage plans, invoke configurations, permissions of an API's stage and what a state machine's
// events make, each only where the template asks for it.
TEST(SamImplicitResources, UsagePlansInvokeConfigurationsAndStateMachineEvents) {
  // The three APIs differ in CreateUsagePlan: PER_API gives names that start with the id of the
  // API, SHARED gives names that start with Serverless, and NONE gives no plan. The two Api events
  // of Fn differ in whether RestApiId points to an API of this template.
  auto m = build(R"(
Transform: AWS::Serverless-2016-10-31
Resources:
  Own:
    Type: AWS::Serverless::Api
    Properties: {StageName: v-2, Auth: {UsagePlan: {CreateUsagePlan: PER_API}}}
  Shared:
    Type: AWS::Serverless::Api
    Properties: {StageName: Prod, Auth: {UsagePlan: {CreateUsagePlan: SHARED}}}
  Plain:
    Type: AWS::Serverless::Api
    Properties: {StageName: Prod, Auth: {UsagePlan: {CreateUsagePlan: NONE}}}
  Fn:
    Type: AWS::Serverless::Function
    Properties:
      Role: arn:aws:iam::123456789012:role/r
      EventInvokeConfig: {MaximumRetryAttempts: 0}
      Events:
        Get: {Type: Api, Properties: {Path: /, Method: get, RestApiId: !Ref Own}}
        Elsewhere: {Type: Api, Properties: {Path: /, Method: get, RestApiId: !ImportValue api}}
  Machine:
    Type: AWS::Serverless::StateMachine
    Properties:
      Role: arn:aws:iam::123456789012:role/m
      Events:
        Tick: {Type: Schedule, Properties: {Schedule: rate(1 hour)}}
        Bus: {Type: EventBridgeRule}
        Call: {Type: Api, Properties: {Path: /, Method: post, RestApiId: !Ref Plain}}
        Q: {Type: SQS}
)");
  ASSERT_TRUE(m);
  // Only membership is tested here, so further implicit names in the model do not fail this test.
  // FnGetPermissionv2 comes from the stage v-2 of the API Own that the event refers to, again
  // without the dash. For the Api event of the state machine only a role is expected.
  const std::set<std::string> made = {"OwnUsagePlan", "OwnApiKey", "OwnUsagePlanKey", "ServerlessUsagePlan",
                                      "ServerlessApiKey", "ServerlessUsagePlanKey", "FnEventInvokeConfig",
                                      "FnGetPermissionv2", "MachineTick", "MachineTickRole", "MachineBus",
                                      "MachineBusRole", "MachineCallRole"};
  // The loop names each missing entry, and EXPECT lets it go on, so one run shows all of them.
  for (const auto& name : made) EXPECT_TRUE(m->sam_implicit_resources.contains(name)) << name;
  // A plan the API does not ask for, a stage the template does not settle, an event type that
  // makes nothing.
  for (const char* name : {"PlainUsagePlan", "SharedUsagePlan", "FnElsewherePermissionProd", "MachineQ",
                           "MachineQRole", "MachineCall"})
    EXPECT_FALSE(m->sam_implicit_resources.contains(name)) << name;
}

TEST(ClosingSteps, CdkMarkerAndMetadata) {
  // The top-level Metadata section and the AWS::CDK::Metadata resource are separate things: the
  // resource sets the marker, and only the section ends up in metadata_json.
  auto cdk = build(R"({"Metadata": {"Note": "x"},
    "Resources": {"CDKMetadata": {"Type": "AWS::CDK::Metadata", "Properties": {"Analytics": "v2"}},
                  "T": {"Type": "AWS::SNS::Topic"}}})");
  ASSERT_TRUE(cdk);
  EXPECT_TRUE(cdk->is_cdk);
  // Must stay an ASSERT, because the optional is dereferenced on the next line.
  ASSERT_TRUE(cdk->metadata_json.has_value());
  EXPECT_EQ(*cdk->metadata_json, Json::parse(R"({"Note": "x"})"));
  auto plain = build(R"({"Resources": {"T": {"Type": "AWS::SNS::Topic"}}})");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->is_cdk);
  // A template without the section leaves the optional empty, so its absence can be told from an
  // empty object.
  EXPECT_FALSE(plain->metadata_json.has_value());
}

// Keeps F6101 findings whose message begins with Ref; searching backwards from position 0 can
// match only at the start of the text. The pointers refer into the model's defect list, so the
// model must outlive the result.
std::vector<const tm::ParseDefect*> ref_findings(const tm::model::SemanticModel& m) {
  std::vector<const tm::ParseDefect*> out;
  for (const auto& d : m.defects)
    if (d.rule_id == "F6101" && d.message.rfind("Ref '", 0) == 0) out.push_back(&d);
  return out;
}

TEST(OutputReferences, SortedByOutputPathAndTarget) {
  // Zed is written before Abc so that template order and sorted order differ. Of the five
  // references, T and AWS::Region resolve, which leaves three findings.
  auto m = build(R"({
    "Resources": {"T": {"Type": "AWS::SNS::Topic"}},
    "Outputs": {
      "Zed": {"Value": {"Ref": "Nope"}},
      "Abc": {"Value": {"Fn::Join": ["", [{"Ref": "Zulu"}, {"Ref": "Alpha"}, {"Ref": "T"}]]}},
      "Good": {"Value": {"Ref": "AWS::Region"}}
    }
  })");
  ASSERT_TRUE(m);
  auto found = ref_findings(*m);
  // An ASSERT, since the lines below index up to element 2.
  ASSERT_EQ(found.size(), 3u);
  // The path uses dots and goes straight from Value to Ref, without the Fn::Join or the list
  // position. The messages are therefore needed to tell the findings of Abc apart.
  EXPECT_EQ(found[0]->property_path, std::optional<std::string>("Outputs.Abc.Value.Ref"));
  EXPECT_EQ(found[2]->property_path, std::optional<std::string>("Outputs.Zed.Value.Ref"));
  EXPECT_EQ(found[2]->message, "Ref 'Nope' does not reference a valid resource, parameter, or pseudo-parameter");
  // Within Abc the path decides: the first list element comes first whatever its name.
  EXPECT_EQ(found[0]->message, "Ref 'Zulu' does not reference a valid resource, parameter, or pseudo-parameter");
  EXPECT_EQ(found[1]->message, "Ref 'Alpha' does not reference a valid resource, parameter, or pseudo-parameter");
  for (const auto* d : found) {
    // The finding belongs to an output, so the resource field stays empty and only the path names
    // the place.
    EXPECT_FALSE(d->resource.has_value());
    EXPECT_EQ(d->phase, tm::DefectPhase::Parse);
  }
  EXPECT_FALSE(found[2]->span.is_none());
}

TEST(OutputReferences, ImplicitServerlessTargetsAndModuleSkip) {
  // The Api event without a RestApiId implies ServerlessRestApi, so Url resolves. No event is of
  // type HttpApi, so the name ServerlessHttpApi must still be reported.
  auto sam = build(R"({
    "Transform": "AWS::Serverless-2016-10-31",
    "Resources": {"F": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "r", "Handler": "h",
                  "Events": {"Get": {"Type": "Api"}}}}},
    "Outputs": {"Url": {"Value": {"Ref": "ServerlessRestApi"}}, "Bad": {"Value": {"Ref": "ServerlessHttpApi"}}}
  })");
  ASSERT_TRUE(sam);
  auto found = ref_findings(*sam);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->message,
            "Ref 'ServerlessHttpApi' does not reference a valid resource, parameter, or pseudo-parameter");

  // The reference to Nope is a finding in the test above. Here it must not be, because a resource
  // whose type ends in MODULE can bring in resources that the template does not list.
  auto module = build(R"({
    "Resources": {"M": {"Type": "My::Org::Thing::MODULE"}},
    "Outputs": {"Zed": {"Value": {"Ref": "Nope"}}}
  })");
  ASSERT_TRUE(module);
  EXPECT_TRUE(ref_findings(*module).empty());
}

TEST(ClosingSteps, SummaryLogs) {
  // Has to exist before the build, since the summary is logged while the model is being built.
  log::CapturingSink sink(log::Level::Info);
  auto clean = build(R"({"Resources": {"T": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": "a"}}}})");
  ASSERT_TRUE(clean);
  EXPECT_TRUE(sink.contains(log::Level::Info, "template_model::model",
                            "Semantic model: 1 resources (1 types, 1 total properties), 0 outputs, 0 edges, 0 "
                            "conditions, 0 diagnostics"));
  // With no diagnostics the warning must be left out altogether, not logged with a count of zero.
  for (const auto& r : sink.records_for("template_model::model"))
    EXPECT_EQ(r.message.find("parse-time diagnostics"), std::string::npos) << r.message;

  // Drops the records of the first build, so the checks below can be met only by the second one.
  sink.clear();
  // A and B refer to each other, which gives the two edges and one cycle finding each. The
  // conditions count stays 0 because Nope is only used, not declared.
  auto dirty = build(R"({"Resources": {
      "A": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Ref": "B"}}},
      "B": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Ref": "A"}}, "Condition": "Nope"}}})");
  ASSERT_TRUE(dirty);
  // Two cycle findings and one undefined condition.
  EXPECT_TRUE(sink.contains(log::Level::Warn, "template_model::model", "3 parse-time diagnostics"));
  EXPECT_TRUE(sink.contains(log::Level::Info, "template_model::model",
                            "Semantic model: 2 resources (1 types, 2 total properties), 0 outputs, 2 edges, 0 "
                            "conditions, 3 diagnostics"));
}

}  // namespace

// Errors the serverless transform would raise: the Globals section, the resource checks in
// their order, and the helpers the model build shares with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/template_model/parser/parse.hpp"
#include "formwork/template_model/transforms/sam_transform.hpp"
#include "model_support.hpp"

namespace {

using model_test::build;
using model_test::defect_messages;
namespace tm = formwork::template_model;
namespace sam = formwork::template_model::sam;
using formwork::Json;

// Leads the E0001 messages expected in this group of tests, so a change to the wording is made in
// one place.
const std::string P = "Error transforming template: ";

// The body is the text of further template members without the outer braces. The Transform member
// is what turns the serverless checks on; the same content without it is expected to give no
// E0001.
std::string sam_template(const std::string& body) {
  return R"({"Transform": "AWS::Serverless-2016-10-31", )" + body + "}";
}

// The id is not always a resource name from the template: a schedule event is reported under the
// function id joined with the event key, as in FNoProps.
std::string invalid(const std::string& id, const std::string& detail) {
  return P + "Resource with id [" + id + "] is invalid. " + detail;
}

// The 39 names appear in the order the message lists them. A new Function property has to be added
// here and in the size check at the end of the last test.
const std::string kFunctionProps =
    "['Handler', 'Runtime', 'CodeUri', 'DeadLetterQueue', 'Description', 'MemorySize', 'Timeout', 'VpcConfig', "
    "'Environment', 'Tags', 'PropagateTags', 'Tracing', 'KmsKeyArn', 'AutoPublishAlias', "
    "'AutoPublishAliasAllProperties', 'Layers', 'DeploymentPreference', 'RolePath', 'PermissionsBoundary', "
    "'ReservedConcurrentExecutions', 'ProvisionedConcurrencyConfig', 'AssumeRolePolicyDocument', "
    "'EventInvokeConfig', 'FileSystemConfigs', 'CodeSigningConfigArn', 'Architectures', 'SnapStart', "
    "'EphemeralStorage', 'FunctionUrlConfig', 'RuntimeManagementConfig', 'LoggingConfig', 'RecursiveLoop', "
    "'SourceKMSKeyArn', 'TenancyConfig', 'DurableConfig', 'CapacityProviderConfig', 'FunctionScalingConfig', "
    "'PublishToLatestPublished', 'VersionDeletionPolicy']";

// A layer without ContentUri: a resource error that shows whether resource checks ran.
const std::string kBadLayer = R"("Resources": {"L": {"Type": "AWS::Serverless::LayerVersion", "Properties": {}}})";
// Seeing this message means the Globals section passed and the resource checks ran. Its absence
// beside a Globals error shows that the error stopped them.
const std::string kBadLayerMessage =
    P + "Resource with id [L] is invalid. Missing required property 'ContentUri'.";

// The broken layer is in each of these templates, so the expected list also tells whether the
// resource checks were reached. A Globals error stands alone, without the layer's message.
TEST(SamGlobals, FirstFailingRuleIsTheOnlyDefect) {
  // The globals member is the JSON text of the section's value, and expected holds the E0001
  // messages in report order.
  struct Case {
    const char* name;
    std::string globals;
    std::vector<std::string> expected;
  };
  // Part of the compared message, so the order of the section names matters.
  const std::string sections =
      "['Api', 'CapacityProvider', 'Function', 'HttpApi', 'LayerVersion', 'MicrovmImage', 'NetworkConnector', "
      "'SimpleTable', 'StateMachine', 'WebSocketApi']";
  // Sections are examined as written and the first failure ends the work: Foo is reported while
  // the bad Function after it is not. In the row with Api first, Api passes and Function "x"
  // fails. The text ${section} in that message is literal and is compared as it stands. An empty
  // object is accepted, so that row gets the layer's message.
  const std::vector<Case> cases = {
      {"list", "[1]", {P + "'Globals' section is invalid. It must be a non-empty dictionary"}},
      {"scalar", "\"x\"", {P + "'Globals' section is invalid. It must be a non-empty dictionary"}},
      {"empty object runs the resource checks", "{}", {kBadLayerMessage}},
      {"unsupported section, later ones not examined", R"({"Foo": {}, "Function": "x"})",
       {P + "'Globals' section is invalid. 'Foo' is not supported. Must be one of the following values - " +
        sections}},
      {"unsupported property", R"({"Function": {"Timeout": 3, "FooBar": 1}})",
       {P + "'Globals' section is invalid. 'FooBar' is not a supported property of 'Function'. Must be one of the "
            "following values - " +
        kFunctionProps}},
      {"section not an object", R"({"Api": {"Auth": {}}, "Function": "x"})",
       {P + "'Globals' section is invalid. Value of ${section} must be a dictionary"}},
      {"letter case matters", R"({"function": {}})",
       {P + "'Globals' section is invalid. 'function' is not supported. Must be one of the following values - " +
        sections}},
      {"supported sections pass",
       R"({"LayerVersion": {"PublishLambdaVersion": true}, "StateMachine": {"PropagateTags": true},
           "WebSocketApi": {"IpAddressType": "ipv4"}})",
       {kBadLayerMessage}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = build(sam_template(R"("Globals": )" + c.globals + ", " + kBadLayer));
    ASSERT_TRUE(m);
    // Filtering by rule id keeps defects of other checks from affecting the comparison.
    EXPECT_EQ(defect_messages(*m, "E0001"), c.expected);
  }
}

// The first half fixes where a Globals error points; the second shows that the same content
// without a transform raises none.
TEST(SamGlobals, DefectShapeAndNoTransformNoErrors) {
  auto m = build(sam_template(R"("Globals": [1], )" + kBadLayer));
  ASSERT_TRUE(m);
  ASSERT_FALSE(m->defects.empty());
  // Takes the last defect, so the test also relies on the Globals error being appended after the
  // defects of other checks.
  const auto& d = m->defects.back();
  EXPECT_EQ(d.rule_id, "E0001");
  EXPECT_EQ(d.property_path, std::optional<std::string>("Globals"));
  // The error concerns the template as a whole: it names no resource, and it has no phase, unlike
  // the Rules findings, which carry Parse.
  EXPECT_FALSE(d.resource.has_value());
  EXPECT_FALSE(d.phase.has_value());
  // The span is the one recorded for the Globals key, looked up by its path from the template
  // root.
  EXPECT_EQ(d.span, *m->spans().find(std::string_view("Globals")));

  auto plain = build(R"({"Globals": [1], )" + kBadLayer + "}");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(defect_messages(*plain, "E0001").empty());
}

// One template and the E0001 messages it must give, in report order. An empty list would mean that
// the template passes.
struct ResourceCase {
  const char* name;
  std::string body;  // template members after the transform
  std::vector<std::string> expected;
};

// Enough properties to pass the package checks. PackageType is left out on purpose, since a
// function without it is checked as Zip. Rows append their own properties after a comma.
const std::string kZip = R"("Runtime": "python3.12", "Handler": "app.handler", "CodeUri": ".")";

// Returns one member of Resources with no trailing comma, so callers join several with ", " and
// add the surrounding braces themselves.
std::string function(const std::string& id, const std::string& props) {
  return "\"" + id + R"(": {"Type": "AWS::Serverless::Function", "Properties": {)" + props + "}}";
}

// A function gets one defect from its own checks. Handler on an image function hides the missing
// alias for DeploymentPreference, and forbidden combinations are gathered into one message whose
// lines are joined by a line feed. In that row FunctionScalingConfig adds no line because
// CapacityProviderConfig is present. For alias names, "live-1" and "my_alias" pass, "12345" fails
// as digits alone and "a.b" fails on the dot. A Ref to a parameter is accepted as written, but its
// default "999" is then checked as a name.
TEST(SamResources, MessagesVerbatim) {
  // In the layer row, "retain" passes, so letter case is ignored for RetentionPolicy, while
  // "ARM64" fails, so it counts for architectures. L2 has both values wrong and is reported for
  // RetentionPolicy alone. In the schedule row, a Schedule given by Ref or Fn::Sub counts as
  // present, and Properties that are themselves a Ref or Fn::If are not reported.
  // UnresolvedWithoutSchedule is reported, because an unresolved Input does not hide that the
  // Schedule key is missing. An event of type Api is skipped by this check.
  const std::vector<ResourceCase> cases = {
      {"image with handler reports only the image rule",
       R"("Resources": {)" +
           function("F", R"("PackageType": "Image", "ImageUri": "i", "Handler": "h", "DeploymentPreference": {"Type": "AllAtOnce"})") +
           "}",
       {invalid("F", "Runtime, Handler, Layers cannot be present when PackageType is of type `Image`")}},
      {"combination lines joined by a line feed",
       R"("Resources": {)" +
           function("F", kZip + R"(, "CapacityProviderConfig": {}, "ProvisionedConcurrencyConfig": {}, "VpcConfig": {}, "FunctionScalingConfig": {})") +
           "}",
       {invalid("F",
                "Cannot specify 'CapacityProviderConfig' and 'ProvisionedConcurrencyConfig' together.\n"
                "Cannot specify 'CapacityProviderConfig' and 'VpcConfig' together.")}},
      {"scaling and deletion policy requirements",
       R"("Resources": {)" + function("F", kZip + R"(, "FunctionScalingConfig": {}, "VersionDeletionPolicy": "Delete")") + "}",
       {invalid("F",
                "'FunctionScalingConfig' requires 'CapacityProviderConfig'.\n"
                "'VersionDeletionPolicy' requires 'AutoPublishAlias'.")}},
      {"runtime without handler", R"("Resources": {)" + function("F", R"("Runtime": "python3.12")") + "}",
       {invalid("F", "Runtime and Handler needs to be present when PackageType is of type `Zip`")}},
      {"function without properties",
       R"("Resources": {"F": {"Type": "AWS::Serverless::Function"}})",
       {invalid("F", "Runtime and Handler needs to be present when PackageType is of type `Zip`")}},
      {"image uri under zip", R"("Resources": {)" + function("F", kZip + R"(, "ImageUri": "x")") + "}",
       {invalid("F", "ImageUri or ImageConfig cannot be present when PackageType is of type `Zip`")}},
      {"unknown package type", R"("Resources": {)" + function("F", R"("PackageType": "Jar")") + "}",
       {invalid("F", "invalid 'PackageType' : Jar")}},
      {"dead letter queue",
       R"("Resources": {)" + function("A", kZip + R"(, "DeadLetterQueue": {"Type": "SQS"})") + ", " +
           function("B", kZip + R"(, "DeadLetterQueue": {"Type": "Kinesis", "TargetArn": "x"})") + ", " +
           function("C", kZip + R"(, "DeadLetterQueue": "arn")") + "}",
       {invalid("A", "'DeadLetterQueue' requires Type and TargetArn properties to be specified."),
        invalid("B", "'DeadLetterQueue' requires Type of ['SQS', 'SNS']")}},
      {"function url auth type",
       R"("Resources": {)" + function("A", kZip + R"(, "FunctionUrlConfig": {})") + ", " +
           function("B", kZip + R"(, "FunctionUrlConfig": {"AuthType": "AWS_IAM"})") + "}",
       {invalid("A",
                "AuthType is required to configure function property `FunctionUrlConfig`. Please provide either "
                "AWS_IAM or NONE.")}},
      {"deployment preference and provisioned concurrency need an alias",
       R"("Resources": {)" + function("A", kZip + R"(, "DeploymentPreference": {})") + ", " +
           function("B", kZip + R"(, "ProvisionedConcurrencyConfig": {})") + "}",
       {invalid("A", "'DeploymentPreference' requires AutoPublishAlias property to be specified."),
        invalid("B", "To set ProvisionedConcurrencyConfig AutoPublishALias must be defined on the function")}},
      {"alias names",
       R"("Resources": {)" + function("A", kZip + R"(, "AutoPublishAlias": "12345")") + ", " +
           function("B", kZip + R"(, "AutoPublishAlias": "live-1")") + ", " +
           function("C", kZip + R"(, "AutoPublishAlias": "my_alias")") + ", " +
           function("D", kZip + R"(, "AutoPublishAlias": "a.b")") + "}",
       {invalid("A",
                "AutoPublishAlias name ('12345') must contain only alphanumeric characters, hyphens, or "
                "underscores matching (?!^[0-9]+$)([a-zA-Z0-9-_]+) pattern."),
        invalid("D",
                "AutoPublishAlias name ('a.b') must contain only alphanumeric characters, hyphens, or "
                "underscores matching (?!^[0-9]+$)([a-zA-Z0-9-_]+) pattern.")}},
      {"alias written as something else",
       R"("Resources": {)" + function("A", kZip + R"(, "AutoPublishAlias": {"Fn::GetAtt": ["X", "Y"]})") + ", " +
           function("B", kZip + R"(, "AutoPublishAlias": {"a": 1, "b": 2})") + ", " +
           function("C", kZip + R"(, "AutoPublishAlias": {"Ref": "NotAParameter"})") + "}",
       {invalid("A", "'AutoPublishAlias' must be a string or a Ref to a template parameter"),
        invalid("B", "Type of property 'AutoPublishAlias' is invalid."),
        invalid("C", "'AutoPublishAlias' must be a string or a Ref to a template parameter")}},
      {"alias from a parameter passes the written check but its value is still checked",
       R"("Parameters": {"Alias": {"Type": "String", "Default": "999"}}, "Resources": {)" +
           function("A", kZip + R"(, "AutoPublishAlias": {"Ref": "Alias"})") + "}",
       {invalid("A",
                "AutoPublishAlias name ('999') must contain only alphanumeric characters, hyphens, or "
                "underscores matching (?!^[0-9]+$)([a-zA-Z0-9-_]+) pattern.")}},
      {"layers",
       R"("Resources": {
           "L1": {"Type": "AWS::Serverless::LayerVersion", "Properties": {"ContentUri": ".", "RetentionPolicy": "retain"}},
           "L2": {"Type": "AWS::Serverless::LayerVersion", "Properties": {"ContentUri": ".", "RetentionPolicy": "Keep", "CompatibleArchitectures": ["bad"]}},
           "L3": {"Type": "AWS::Serverless::LayerVersion", "Properties": {"ContentUri": ".", "CompatibleArchitectures": ["x86_64", "arm64"]}},
           "L4": {"Type": "AWS::Serverless::LayerVersion", "Properties": {"ContentUri": ".", "CompatibleArchitectures": ["x86_64", "ARM64"]}},
           "L5": {"Type": "AWS::Serverless::LayerVersion", "Properties": {"CompatibleArchitectures": [1, 2]}}})",
       {P + "Resource with id [L5] is invalid. Missing required property 'ContentUri'.",
        invalid("L2", "'RetentionPolicy' must be one of the following options: ['Retain', 'Delete']."),
        P + "Resource with id [L4] is invalid. CompatibleArchitectures needs to be a list of 'x86_64' or 'arm64'"}},
      {"application location",
       R"("Resources": {"App": {"Type": "AWS::Serverless::Application", "Properties": {}}})",
       {P + "Resource with id [App] is invalid. Resource is missing the required [Location] property."}},
      {"schedule events",
       R"("Parameters": {"Rate": {"Type": "String"}},
          "Conditions": {"C": {"Fn::Equals": [{"Ref": "Rate"}, "1 day"]}}, "Resources": {)" +
           function("F", kZip + R"J(, "Events": {
             "Good": {"Type": "Schedule", "Properties": {"Schedule": "rate(1 day)"}},
             "NoProps": {"Type": "Schedule"},
             "Other": {"Type": "Api", "Properties": {}},
             "FromParameter": {"Type": "Schedule", "Properties": {"Schedule": {"Ref": "Rate"}}},
             "FromSub": {"Type": "Schedule", "Properties": {"Schedule": {"Fn::Sub": "rate(${Rate})"}}},
             "LiteralBesideSub": {"Type": "Schedule",
                                  "Properties": {"Schedule": "rate(1 day)", "Input": {"Fn::Sub": "{\"r\": \"${Rate}\"}"}}},
             "PropertiesFromParameter": {"Type": "Schedule", "Properties": {"Ref": "Rate"}},
             "PropertiesUnderCondition": {"Type": "Schedule",
                                          "Properties": {"Fn::If": ["C", {"Schedule": "rate(1 day)"}, {"Schedule": "rate(2 days)"}]}},
             "UnresolvedWithoutSchedule": {"Type": "Schedule", "Properties": {"Input": {"Fn::Sub": "${Rate}"}}}})J") +
           "}",
       {P + "Resource with id [FNoProps] is invalid. Missing required property 'Schedule'.",
        P + "Resource with id [FUnresolvedWithoutSchedule] is invalid. Missing required property 'Schedule'."}},
      {"other serverless types",
       R"("Resources": {
           "Api": {"Type": "AWS::Serverless::Api", "Properties": {}},
           "Sm1": {"Type": "AWS::Serverless::StateMachine", "Properties": {"Definition": {}, "DefinitionUri": "x"}},
           "Sm2": {"Type": "AWS::Serverless::StateMachine", "Properties": {}},
           "Con": {"Type": "AWS::Serverless::Connector", "Properties": {"Source": {}}},
           "Gql": {"Type": "AWS::Serverless::GraphQLApi", "Properties": {}},
           "T1": {"Type": "AWS::Serverless::SimpleTable", "Properties": {"PrimaryKey": {"Type": "String"}}},
           "T2": {"Type": "AWS::Serverless::SimpleTable", "Properties": {"PrimaryKey": {"Type": "Integer"}}},
           "T3": {"Type": "AWS::Serverless::SimpleTable", "Properties": {"PrimaryKey": {"Name": "id"}}}})",
       {P + "Resource with id [Api] is invalid. Missing required property 'StageName'.",
        invalid("Sm1", "Specify either 'Definition' or 'DefinitionUri' property and not both."),
        invalid("Sm2", "Either 'Definition' or 'DefinitionUri' property must be specified."),
        P + "Resource with id [Con] is invalid. Missing required property 'Destination'.",
        P + "Resource with id [Gql] is invalid. Missing required property 'Auth'.",
        P + "Resource with id [T2] is invalid. Invalid 'Type' \"Integer\".",
        P + "Resource with id [T3] is invalid. Property 'PrimaryKey.Type' is required."}},
      {"check order: alias values, layers, applications, schedules, functions, others",
       R"("Resources": {
           "T": {"Type": "AWS::Serverless::SimpleTable", "Properties": {"PrimaryKey": {}}},
           "F": {"Type": "AWS::Serverless::Function", "Properties": {"AutoPublishAlias": 5,
                 "Events": {"E": {"Type": "Schedule"}}}},
           "App": {"Type": "AWS::Serverless::Application", "Properties": {}},
           "L": {"Type": "AWS::Serverless::LayerVersion", "Properties": {}}})",
       {invalid("F", "'AutoPublishAlias' must be a string or a Ref to a template parameter"),
        P + "Resource with id [L] is invalid. Missing required property 'ContentUri'.",
        P + "Resource with id [App] is invalid. Resource is missing the required [Location] property.",
        P + "Resource with id [FE] is invalid. Missing required property 'Schedule'.",
        invalid("F", "Runtime and Handler needs to be present when PackageType is of type `Zip`"),
        P + "Resource with id [T] is invalid. Property 'PrimaryKey.Type' is required."}},
  };
  for (const auto& c : cases) {
    // Names the row in failure output, since all rows share the same assertions.
    SCOPED_TRACE(c.name);
    auto m = build(sam_template(c.body));
    ASSERT_TRUE(m);
    // The order follows the checks, not the template. In the last row the table T is written first
    // but reported last, and F appears twice with the layer, the application and its event in
    // between: once for the alias and once for the missing Runtime and Handler. In the layer row
    // the missing ContentUri of L5 precedes the findings on L2 and L4.
    EXPECT_EQ(defect_messages(*m, "E0001"), c.expected);
  }
}

// Functions are taken in source order and a Globals alias is reported for each function
// that does not set its own, at the Globals entry.
TEST(SamResources, GlobalsAliasPerFunctionAtTheGlobalsSpan) {
  // The names are deliberately not in alphabetical order: Zeta before Alpha in the result proves
  // source order. Own sets "live", which replaces the 5 from Globals, so it must not be reported.
  // Runtime and Handler are present so that the later function checks add no E0001 of their own.
  auto m = build(sam_template(R"(
    "Globals": {"Function": {"AutoPublishAlias": 5}},
    "Resources": {
      "Zeta": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "r", "Handler": "h"}},
      "Own": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "r", "Handler": "h", "AutoPublishAlias": "live"}},
      "Alpha": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "r", "Handler": "h"}}
    })"));
  ASSERT_TRUE(m);
  // Holds pointers into m->defects, so they are valid only while the model lives and its defect
  // list is not changed.
  std::vector<const tm::ParseDefect*> found;
  for (const auto& d : m->defects)
    if (d.rule_id == "E0001") found.push_back(&d);
  // Must hold before the two entries are indexed. A third entry would mean that Own was reported
  // as well.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->resource, std::optional<std::string>("Zeta"));
  EXPECT_EQ(found[1]->resource, std::optional<std::string>("Alpha"));
  // Spans are looked up by the slash-joined path from the template root. The result is
  // dereferenced directly because the template above writes this key.
  const auto globals_span = *m->spans().find(std::string_view("Globals/Function/AutoPublishAlias"));
  for (const auto* d : found) {
    EXPECT_EQ(d->message, invalid(*d->resource, "'AutoPublishAlias' must be a string or a Ref to a template parameter"));
    // Path and span differ on purpose: the path names the property of the function, where the
    // alias takes effect, while the span points to the Globals entry, where the value is written.
    EXPECT_EQ(d->property_path, std::optional<std::string>("Properties/AutoPublishAlias"));
    EXPECT_EQ(d->span, globals_span);
  }
}

// Covers the three ways a location is chosen: a property that is absent, a value reported at its
// parent, and an event inside a function.
TEST(SamResources, PathsAndSpans) {
  // L is wrong twice, with no ContentUri and an unknown RetentionPolicy, and gives two defects.
  // Tick has Properties but no Schedule. The function is otherwise complete, so it adds nothing
  // else.
  auto m = build(sam_template(R"("Resources": {
    "L": {"Type": "AWS::Serverless::LayerVersion", "Properties": {"RetentionPolicy": "Keep"}},
    "F": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "r", "Handler": "h",
          "Events": {"Tick": {"Type": "Schedule", "Properties": {}}}}}
  })"));
  ASSERT_TRUE(m);
  std::vector<const tm::ParseDefect*> found;
  for (const auto& d : m->defects)
    if (d.rule_id == "E0001") found.push_back(&d);
  // Two for the layer and one for the event. The indexes below rely on this count and on layers
  // being checked before schedules.
  ASSERT_EQ(found.size(), 3u);
  // Missing ContentUri: no span of its own, so the resource's.
  EXPECT_EQ(found[0]->property_path, std::optional<std::string>("Properties/ContentUri"));
  EXPECT_EQ(found[0]->span, *m->spans().find(std::string_view("Resources/L")));
  // The defect for the RetentionPolicy value stops at Properties and does not name the property,
  // and its span follows the same choice.
  EXPECT_EQ(found[1]->property_path, std::optional<std::string>("Properties"));
  EXPECT_EQ(found[1]->span, *m->spans().find(std::string_view("Resources/L/Properties")));
  // The resource is the function that holds the event, although the message uses the joined id,
  // which would be FTick here.
  EXPECT_EQ(found[2]->resource, std::optional<std::string>("F"));
  EXPECT_EQ(found[2]->property_path, std::optional<std::string>("Properties/Events/Tick"));
  // The span key is the property path placed under Resources and the function id, so it marks the
  // event itself and not the whole function.
  EXPECT_EQ(found[2]->span, *m->spans().find(std::string_view("Resources/F/Properties/Events/Tick")));
}

TEST(SamHelpers, ParamRefsEventsAndLists) {
  // Parsed without building a model, because the collector needs just the arena and the node of
  // the Globals section. Each variable exercises one form of reference.
  auto ir = tm::parser::parse(R"({"Globals": {"Function": {
      "Environment": {"Variables": {
        "A": {"Fn::Sub": "${Env}-${AWS::Region}-${Bucket.Arn}-${!Lit}-${}"},
        "B": {"Ref": "Size"},
        "C": {"Ref": "AWS::AccountId"},
        "D": {"Fn::Join": ["-", [{"Ref": "Joined"}]]},
        "E": {"Fn::If": ["Cond", {"Ref": "Yes"}, {"Ref": "No"}]},
        "F": {"Fn::Sub": ["${X}", {"X": {"Ref": "Inner"}}]},
        "G": {"Fn::GetAtt": ["Res", "Arn"]},
        "H": {"Ref": "Size"}
      }}}}, "Resources": {}})");
  ASSERT_TRUE(ir);
  std::vector<std::string> refs;
  // Names are appended to the vector passed in, in the order the walk meets them.
  sam::collect_arena_param_refs(ir->arena, ir->globals, refs);
  // From A come Env, "!Lit" and an empty name, taken as written between the braces; AWS::Region
  // and the dotted Bucket.Arn are left out. B gives Size, C is a pseudo parameter and gives
  // nothing, D gives Joined. E gives both branches but not the condition name Cond. F gives X,
  // although the map beside the text defines it, and then Inner from that map. Fn::GetAtt in G
  // gives nothing. H repeats Size, so duplicates are kept.
  EXPECT_EQ(refs, (std::vector<std::string>{"Env", "!Lit", "", "Size", "Joined", "Yes", "No", "X", "Inner", "Size"}));
  std::vector<std::string> none;
  sam::collect_arena_param_refs(ir->arena, tm::NO_NODE, none);
  // The id 1073741824 lies far beyond this small arena. Such an id, like NO_NODE before it, must
  // add nothing and must not be used to index the arena.
  sam::collect_arena_param_refs(ir->arena, 1u << 30, none);
  EXPECT_TRUE(none.empty());

  using tm::resolver::ResolvedValue;
  // Events held as one plain JSON value. The member X is a number, not an object, and must be
  // passed over without failing.
  auto api = ResolvedValue::concrete(Json::parse(R"({"E": {"Type": "Api"}, "X": 1})"));
  EXPECT_TRUE(sam::events_contain_type(*api, "Api"));
  EXPECT_FALSE(sam::events_contain_type(*api, "HttpApi"));
  // The same question for events held as a map of resolved values, where Type is itself a resolved
  // value. E2 is dynamic, so it has no Type to read and does not match.
  auto map = ResolvedValue::map({{"E1", ResolvedValue::map({{"Type", ResolvedValue::concrete(Json("HttpApi"))}})},
                                 {"E2", ResolvedValue::dynamic("x")}});
  EXPECT_TRUE(sam::events_contain_type(*map, "HttpApi"));
  EXPECT_FALSE(sam::events_contain_type(*map, "Api"));
  // A concrete value that is not an object has no events to look through, so the answer is false.
  EXPECT_FALSE(sam::events_contain_type(*ResolvedValue::concrete(Json::array()), "Api"));

  // This is the list format used inside the messages, for example the options given for
  // RetentionPolicy.
  EXPECT_EQ(sam::quoted_list({"Retain", "Delete"}), "['Retain', 'Delete']");
  // Must agree with the number of names in kFunctionProps above.
  EXPECT_EQ(sam::globals_section_properties("Function").size(), 39u);
  // An unknown section gives an empty list and no error. The extra letter shows that the name has
  // to match in full.
  EXPECT_TRUE(sam::globals_section_properties("Functions").empty());
}

}  // namespace

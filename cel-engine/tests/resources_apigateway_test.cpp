// The API Gateway authorizer, stage and REST API checks of the resource-rule pass.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using native_rule_test::finding_lines;
using native_rule_test::NativeRuleHarness;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

// Runs the whole resource pass without a region and keeps one rule's lines, so these small
// templates may trigger other rules without disturbing a test. Order within the rule is kept, and
// the expected lists depend on it.
Lines lines_of(std::string_view text, std::string_view rule) {
  return finding_lines(run_native_rule(&rx::eval_extra_resources, text), rule);
}

// A method's AuthorizationType decides which authorizer types are accepted: CUSTOM takes TOKEN or
// REQUEST, and COGNITO_USER_POOLS takes just itself. CustomOnRequest is the matching pair that
// must stay silent. LowerCustom points at the same authorizer as CustomOnCognito with a lower-case
// type, and Cognito must still be listed exactly once.
TEST(ExtraApiGateway, AuthorizerTypes) {
  constexpr std::string_view text = R"(
Resources:
  Api: {Type: AWS::ApiGateway::RestApi, Properties: {Name: api}}
  Cognito: {Type: AWS::ApiGateway::Authorizer, Properties: {RestApiId: !Ref Api, Name: c, Type: COGNITO_USER_POOLS}}
  Request: {Type: AWS::ApiGateway::Authorizer, Properties: {RestApiId: !Ref Api, Name: r, Type: REQUEST}}
  Token: {Type: AWS::ApiGateway::Authorizer, Properties: {RestApiId: !Ref Api, Name: t, Type: TOKEN}}
  CustomOnCognito:
    Type: AWS::ApiGateway::Method
    Properties: {RestApiId: !Ref Api, ResourceId: r, HttpMethod: GET, AuthorizationType: CUSTOM, AuthorizerId: !Ref Cognito}
  CustomOnRequest:
    Type: AWS::ApiGateway::Method
    Properties: {RestApiId: !Ref Api, ResourceId: r, HttpMethod: GET, AuthorizationType: CUSTOM, AuthorizerId: !Ref Request}
  LowerCustom:
    Type: AWS::ApiGateway::Method
    Properties: {RestApiId: !Ref Api, ResourceId: r, HttpMethod: GET, AuthorizationType: custom, AuthorizerId: !Ref Cognito}
  CognitoOnToken:
    Type: AWS::ApiGateway::Method
    Properties: {RestApiId: !Ref Api, ResourceId: r, HttpMethod: GET, AuthorizationType: COGNITO_USER_POOLS, AuthorizerId: !Ref Token}
)";
  // The finding lands on the authorizer.
  const Lines expected = {
      "E3708 | Cognito.Properties.Type | 'COGNITO_USER_POOLS' is not one of ['TOKEN', 'REQUEST']",
      "E3708 | Token.Properties.Type | 'TOKEN' is not one of ['COGNITO_USER_POOLS']",
  };
  EXPECT_EQ(lines_of(text, "E3708"), expected);
}

TEST(ExtraApiGateway, StagesAndMethodsNameTheirRestApi) {
  // OnLiteral serves three stages: RefVsLiteral disagrees with it, SameLiteral repeats its abc123,
  // and NoApi gives no RestApiId at all. Just the first may produce a finding. Mismatch and OnApi
  // both use a Ref but to different APIs, and Auth and Method repeat that mismatch for E3699.
  constexpr std::string_view text = R"(
Resources:
  Api: {Type: AWS::ApiGateway::RestApi, Properties: {Name: api}}
  Other: {Type: AWS::ApiGateway::RestApi, Properties: {Name: other}}
  OnApi: {Type: AWS::ApiGateway::Deployment, Properties: {RestApiId: !Ref Api}}
  OnApiGetAtt: {Type: AWS::ApiGateway::Deployment, Properties: {RestApiId: !GetAtt Api.RestApiId}}
  OnLiteral: {Type: AWS::ApiGateway::Deployment, Properties: {RestApiId: abc123}}
  Mismatch: {Type: AWS::ApiGateway::Stage, Properties: {RestApiId: !Ref Other, DeploymentId: !Ref OnApi}}
  RefVsGetAtt: {Type: AWS::ApiGateway::Stage, Properties: {RestApiId: !Ref Api, DeploymentId: !Ref OnApiGetAtt}}
  RefVsLiteral: {Type: AWS::ApiGateway::Stage, Properties: {RestApiId: !Ref Api, DeploymentId: !Ref OnLiteral}}
  SameLiteral: {Type: AWS::ApiGateway::Stage, Properties: {RestApiId: abc123, DeploymentId: !Ref OnLiteral}}
  NoApi: {Type: AWS::ApiGateway::Stage, Properties: {DeploymentId: !Ref OnLiteral}}
  Auth: {Type: AWS::ApiGateway::Authorizer, Properties: {RestApiId: !Ref Other, Name: a, Type: TOKEN}}
  Method:
    Type: AWS::ApiGateway::Method
    Properties: {RestApiId: !Ref Api, ResourceId: r, HttpMethod: GET, AuthorizationType: CUSTOM, AuthorizerId: !Ref Auth}
)";
  // Each finding lands on the deployment or authorizer and shows the stage's or method's form.
  const Lines stages = {
      "E3698 | OnApi.Properties.RestApiId | {'Ref': 'Other'} was expected",
      "E3698 | OnLiteral.Properties.RestApiId | {'Ref': 'Api'} was expected",
  };
  EXPECT_EQ(lines_of(text, "E3698"), stages);
  EXPECT_EQ(lines_of(text, "E3699"), Lines{"E3699 | Auth.Properties.RestApiId | {'Ref': 'Api'} was expected"});

  // Ref and GetAtt to one REST API agree; a reference and a literal always conflict.
  NativeRuleHarness harness(text);
  // model() dereferences the harness's pointer, which is null after a failed build, so the test
  // has to stop here in that case.
  ASSERT_TRUE(harness.ok());
  // Findings land on the deployment and do not name the stage, so the comparison is also called
  // directly on each pair. The first two rows swap the arguments to show that order does not
  // matter for Ref against GetAtt. The NoApi row fixes that an absent id is no conflict.
  const struct {
    const char* a;
    const char* b;
    bool conflict;
  } pairs[] = {
      {"RefVsGetAtt", "OnApiGetAtt", false}, {"OnApiGetAtt", "RefVsGetAtt", false}, {"Mismatch", "OnApi", true},
      {"RefVsLiteral", "OnLiteral", true},   {"SameLiteral", "OnLiteral", false},   {"NoApi", "OnLiteral", false},
  };
  for (const auto& p : pairs)
    EXPECT_EQ(rx::rest_api_ids_conflict(harness.model(), p.a, p.b), p.conflict) << p.a << " / " << p.b;
  // The short !GetAtt Api.RestApiId comes back in its long form, with the dotted name split into
  // an array. A literal comes back as a plain JSON string, and a resource without RestApiId gives
  // an empty optional rather than a null value.
  EXPECT_EQ(rx::authored_form(harness.model(), "OnApiGetAtt"), formwork::Json::parse(R"({"Fn::GetAtt": ["Api", "RestApiId"]})"));
  EXPECT_EQ(rx::authored_form(harness.model(), "OnLiteral"), formwork::Json("abc123"));
  EXPECT_FALSE(rx::authored_form(harness.model(), "NoApi").has_value());
}

TEST(ExtraApiGateway, RestApiNames) {
  // NameRef takes its name from a parameter with no default, so the value is unknown, yet having
  // the property is enough. Body or BodyS3Location each stand in for a name alone. Nothing has
  // just a Description, so it is the one API reported.
  constexpr std::string_view text = R"(
Parameters:
  N: {Type: String}
Resources:
  BodyOnly: {Type: AWS::ApiGateway::RestApi, Properties: {Body: {openapi: 3.0.0}}}
  LocationOnly: {Type: AWS::ApiGateway::RestApi, Properties: {BodyS3Location: {Bucket: b, Key: k}}}
  NameOnly: {Type: AWS::ApiGateway::RestApi, Properties: {Name: api}}
  NameRef: {Type: AWS::ApiGateway::RestApi, Properties: {Name: !Ref N}}
  Nothing: {Type: AWS::ApiGateway::RestApi, Properties: {Description: d}}
)";
  // The path ends in Name although Nothing has no such property: the finding points to where the
  // name would go.
  EXPECT_EQ(lines_of(text, "E3660"),
            Lines{"E3660 | Nothing.Properties.Name | 'Name' is required when 'Body' or 'BodyS3Location' is not provided"});
}

}  // namespace

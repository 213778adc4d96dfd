// The password and secret groups of the best-practice family, the path finder they use, and
// the promise that a secret's value never reaches a finding or a log line.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/best_practices.hpp"
#include "formwork/common/json.hpp"
#include "formwork/common/log.hpp"
#include "native_rule_support.hpp"

namespace {

namespace bp = formwork::cel_engine::rules::best_practices;
using formwork::Json;
using native_rule_test::finding_lines;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

constexpr std::string_view SECRETS = R"(
Parameters:
  HiddenPass: {Type: String, NoEcho: true}
  OpenPass: {Type: String}
  Label: {Type: String}
Resources:
  Literal:
    Type: AWS::RDS::DBInstance
    Properties: {MasterUserPassword: hunter2-literal-value}
  Hidden:
    Type: AWS::RDS::DBInstance
    Properties: {MasterUserPassword: !Ref HiddenPass}
  Open:
    Type: AWS::RDS::DBCluster
    Properties: {MasterUserPassword: !Ref OpenPass}
  SecureSsm:
    Type: AWS::RDS::DBInstance
    Properties: {MasterUserPassword: "{{resolve:ssm-secure:db-pass:1}}"}
  SecretsManager:
    Type: AWS::RDS::DBInstance
    Properties: {MasterUserPassword: "{{resolve:secretsmanager:db:SecretString:password}}"}
  PlainSsm:
    Type: AWS::RDS::DBInstance
    Properties: {MasterUserPassword: "{{resolve:ssm:db-pass}}"}
  Numeric:
    Type: AWS::RDS::DBInstance
    Properties: {MasterUserPassword: 12345}
  Stack:
    Type: AWS::OpsWorks::Stack
    Properties:
      Name: s
      RdsDbInstances:
        - {DbPassword: "{{resolve:ssm:stack-pass}}", DbUser: admin, RdsDbInstanceArn: arn}
        - {DbPassword: !Ref HiddenPass, DbUser: admin, RdsDbInstanceArn: arn}
        - {DbPassword: nested-literal-value, DbUser: admin, RdsDbInstanceArn: arn}
  Directory:
    Type: AWS::DirectoryService::SimpleAD
    Properties: {Name: corp.example.com, Size: Small, Password: !Ref OpenPass}
  Group:
    Type: AWS::EC2::SecurityGroup
    Properties: {GroupDescription: !Ref Label}
  Outside:
    Type: AWS::CloudFormation::WaitCondition
    Metadata: {Password: !Ref OpenPass}
)";

TEST(BestPracticesSecrets, PasswordsAndSecretParameters) {
  const auto found = run_native_rule(&bp::eval_best_practices, SECRETS);
  EXPECT_EQ(finding_lines(found, "W2501"),
            (Lines{
                // literals and non-secure dynamic references, in resource order
                "W2501 | Literal.Properties.MasterUserPassword | Property 'MasterUserPassword' should not be a "
                "hardcoded string - use a parameter with NoEcho or a dynamic reference",
                "W2501 | PlainSsm.Properties.MasterUserPassword | Password should use a secure dynamic reference for "
                "Resources/PlainSsm/Properties/MasterUserPassword",
                "W2501 | Stack.Properties.RdsDbInstances.0.DbPassword | Password should use a secure dynamic "
                "reference for Resources/Stack/Properties/RdsDbInstances/0/DbPassword",
                "W2501 | Stack.Properties.RdsDbInstances.2.DbPassword | Property 'DbPassword' should not be a "
                "hardcoded string - use a parameter with NoEcho or a dynamic reference",
                // parameters without NoEcho, one per edge
                "W2501 | Parameters/OpenPass | Parameter OpenPass used as MasterUserPassword, therefore NoEcho "
                "should be True",
                "W2501 | Parameters/OpenPass | Parameter OpenPass used as Password, therefore NoEcho should be True",
            }));
  EXPECT_EQ(finding_lines(found, "W1011"),
            (Lines{
                "W1011 | Hidden.Properties.MasterUserPassword | Use dynamic references (e.g., SSM SecureString) "
                "instead of parameter 'HiddenPass' for secrets",
                "W1011 | Open.Properties.MasterUserPassword | Use dynamic references (e.g., SSM SecureString) "
                "instead of parameter 'OpenPass' for secrets",
                "W1011 | Stack.Properties.RdsDbInstances.1.DbPassword | Use dynamic references (e.g., SSM "
                "SecureString) instead of parameter 'HiddenPass' for secrets",
                "W1011 | Directory.Properties.Password | Use dynamic references (e.g., SSM SecureString) "
                "instead of parameter 'OpenPass' for secrets",
            }));
}

TEST(BestPracticesSecrets, ValuesNeverReachFindingsOrLogs) {
  formwork::log::CapturingSink logs;
  const auto found = run_native_rule(&bp::eval_best_practices, SECRETS);
  ASSERT_FALSE(found.empty());
  for (const std::string_view secret : {"hunter2-literal-value", "nested-literal-value", "12345"}) {
    SCOPED_TRACE(secret);
    for (const auto& d : found) {
      EXPECT_EQ(d.message.find(secret), std::string::npos) << d.message;
      EXPECT_EQ(d.property_path.value_or("").find(secret), std::string::npos);
      EXPECT_EQ(d.suggested_fix.value_or("").find(secret), std::string::npos);
    }
    for (const auto& r : logs.records()) EXPECT_EQ(r.message.find(secret), std::string::npos) << r.message;
  }
}

TEST(BestPracticesSecrets, PasswordPathFinder) {
  const std::vector<std::string> names{"Password", "DbPassword"};
  const struct {
    std::string_view json;
    std::string_view prefix;
    Lines paths;
  } cases[] = {
      {R"({"Password": "x", "User": "u"})", "", {"Password"}},
      {R"({"A": [{"DbPassword": 1}, {"B": {"Password": null}}]})", "", {"A.0.DbPassword", "A.1.B.Password"}},
      {R"({"Password": {"Password": "x"}, "Z": {"Password": 2}})", "", {"Password.Password", "Z.Password"}},
      {R"({"Password": [{"Password": "x"}], "Q": {"Password": {"__dynamic": "r"}}})", "", {"Password.0.Password", "Q.Password"}},
      {R"([{"Password": 1}])", "", {"0.Password"}},
      {R"([{"Password": 1}])", "Root", {"Root.0.Password"}},
      {R"({"password": 1, "PasswordX": 2})", "", {}},
      {R"("Password")", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Lines out;
    EXPECT_TRUE(bp::find_password_property_paths(Json::parse(c.json), names, std::string(c.prefix), out));
    EXPECT_EQ(out, c.paths);
  }
}

// A document nested far deeper than any recursion could follow is walked with the finder's
// own stack, and the bytes of paths it collects are bounded.
TEST(BestPracticesSecrets, PathFinderDepthAndOutputBounds) {
  constexpr int depth = 100000;
  Json deep = Json::object({{"Password", 1}});
  for (int i = 0; i < depth; ++i) {
    Json outer = Json::object();
    outer["a"] = std::move(deep);
    deep = std::move(outer);
  }
  Lines out;
  EXPECT_TRUE(bp::find_password_property_paths(deep, {"Password"}, "", out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 2u * depth + 8);

  Json wide = Json::array();
  for (int i = 0; i < 1000; ++i) wide.push_back(Json::object({{"Password", i}}));
  Lines capped;
  EXPECT_FALSE(bp::find_password_property_paths(wide, {"Password"}, "", capped, 100));
  std::size_t bytes = 0;
  for (const auto& p : capped) bytes += p.size();
  EXPECT_LE(bytes, 100u);
  EXPECT_FALSE(capped.empty());
  // A nested Json of this depth is released without recursion problems only by moving it out
  // level by level.
  while (deep.is_object() && deep.contains("a")) {
    Json inner = std::move(deep["a"]);
    deep = std::move(inner);
  }
}

}  // namespace

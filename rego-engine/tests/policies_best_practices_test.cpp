// The best-practice policies over small templates: open sensitive ports, RDS encryption,
// SnapStart by region, secrets, hard-coded identifiers and lifecycle policies.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "formwork/template_model/analyses/hardcoded_az.hpp"
#include "policies_support.hpp"

namespace rego_policies_test {
namespace {

std::string group_with(std::string_view rule) {
  return fmt::format(R"(
Resources:
  Sg:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: g
      SecurityGroupIngress:
        - {}
)",
                     rule);
}

Lines port_lines(std::string_view source, std::vector<int> ports, std::string_view range) {
  Lines out;
  for (int port : ports) {
    out.push_back(fmt::format(
        "W2508 | Sg | Properties.SecurityGroupIngress | Security group allows {} access to sensitive port {} (range {})",
        source, port, range));
  }
  return out;
}

Lines all_traffic(std::string_view source) {
  Lines out;
  for (int port : {22, 3389, 3306, 5432, 1433, 6379, 27017}) {
    out.push_back(fmt::format(
        "W2508 | Sg | Properties.SecurityGroupIngress | Security group allows all traffic from {} - sensitive port {} "
        "is exposed",
        source, port));
  }
  return out;
}

TEST(BestPracticePolicies, SensitivePorts) {
  const std::string open_20_25 = group_with("{CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: 20, ToPort: 25}");
  const std::string all = group_with("{CidrIp: 0.0.0.0/0, IpProtocol: '-1'}");
  // All traffic with a port range written as well: the all-traffic findings alone.
  const std::string all_with_range = group_with("{CidrIp: 0.0.0.0/0, IpProtocol: -1, FromPort: 0, ToPort: 65535}");
  // Both ranges open at once: reported once, for IPv4, and the evaluation does not fail.
  const std::string both = group_with("{CidrIp: 0.0.0.0/0, CidrIpv6: '::/0', IpProtocol: tcp, FromPort: 22, ToPort: 22}");
  const std::string v6 = group_with("{CidrIpv6: '::/0', IpProtocol: tcp, FromPort: '3389', ToPort: '3389'}");
  const std::string narrow = group_with("{CidrIp: 10.0.0.0/8, IpProtocol: tcp, FromPort: 0, ToPort: 65535}");
  const std::string ingress = R"(
Resources:
  Sg:
    Type: AWS::EC2::SecurityGroupIngress
    Properties: {GroupId: sg-1, CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: 5432, ToPort: 5432}
)";
  Lines single = port_lines("0.0.0.0/0", {5432}, "5432-5432");
  single[0].replace(single[0].find("Properties.SecurityGroupIngress"), 31, "Properties");
  expect_fixtures({
      {"range over port 22 only", open_20_25, {"W2508"}, port_lines("0.0.0.0/0", {22}, "20-25")},
      {"all traffic", all, {"W2508"}, all_traffic("0.0.0.0/0")},
      {"all traffic with a range", all_with_range, {"W2508"}, all_traffic("0.0.0.0/0")},
      {"both open ranges", both, {"W2508"}, port_lines("0.0.0.0/0", {22}, "22-22")},
      {"IPv6 range with text ports", v6, {"W2508"}, port_lines("::/0", {3389}, "3389-3389")},
      {"private range", narrow, {"W2508"}, {}},
      {"ingress resource", ingress, {"W2508"}, single},
  });
}

std::string db_with(std::string_view properties) {
  return fmt::format(R"(
Resources:
  Db:
    Type: AWS::RDS::DBInstance
    Properties: {}
)",
                     properties);
}

TEST(BestPracticePolicies, RdsEncryptionByEngine) {
  const Lines unencrypted = {
      "W9008 | Db | Properties.StorageEncrypted | RDS instance should have StorageEncrypted set to true"};
  expect_fixtures({
      {"mysql without encryption", db_with("{Engine: mysql, DBInstanceClass: db.t3.micro}"), {"W9008"}, unencrypted},
      {"mysql encrypted", db_with("{Engine: mysql, StorageEncrypted: 'true'}"), {"W9008"}, {}},
      {"aurora", db_with("{Engine: aurora-mysql}"), {"W9008"}, {}},
      {"cluster member", db_with("{Engine: mysql, DBClusterIdentifier: c}"), {"W9008"}, {}},
      {"custom engine, unset", db_with("{Engine: custom-oracle-ee}"), {"W9008"}, {}},
      {"custom engine, false", db_with("{Engine: custom-oracle-ee, StorageEncrypted: false}"), {"W9008"}, unencrypted},
      {"undecidable flag", db_with("{Engine: mysql, StorageEncrypted: maybe}"), {"W9008"}, {}},
      {"public", db_with("{Engine: mysql, StorageEncrypted: true, PubliclyAccessible: 'Yes'}"), {"W9008", "W9011"},
       {"W9011 | Db | Properties.PubliclyAccessible | RDS instance has PubliclyAccessible set to true - consider "
        "restricting access"}},
  });
}

TEST(BestPracticePolicies, SnapStartOnlyWhereOffered) {
  constexpr std::string_view kFunctions = R"(
Resources:
  Java:
    Type: AWS::Lambda::Function
    Properties: {Runtime: java17, Handler: h, Role: r, Code: {ZipFile: x}}
  Old:
    Type: AWS::Lambda::Function
    Properties: {Runtime: java8, Handler: h, Role: r, Code: {ZipFile: x}}
  Started:
    Type: AWS::Lambda::Function
    Properties: {Runtime: java21, Handler: h, Role: r, Code: {ZipFile: x}, SnapStart: {ApplyOn: PublishedVersions}}
)";
  const Lines recommended = {
      "I2530 | Java | Properties.SnapStart.ApplyOn | Runtime 'java17' should consider using SnapStart for improved "
      "performance"};
  EXPECT_EQ(policy_lines(kFunctions, {"I2530"}, ""), recommended);
  EXPECT_EQ(policy_lines(kFunctions, {"I2530"}, "us-east-1"), recommended);
  EXPECT_EQ(policy_lines(kFunctions, {"I2530"}, "me-central-1"), recommended);
  EXPECT_EQ(policy_lines(kFunctions, {"I2530"}, "ap-east-2"), Lines{});
}

TEST(BestPracticePolicies, SecretsAndHardcodedIdentifiers) {
  constexpr std::string_view kSecrets = R"(
Parameters:
  Plain: {Type: String}
  Hidden: {Type: String, NoEcho: true}
Resources:
  Literal:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql, StorageEncrypted: true, MasterUserPassword: hunter2}
  Parameter:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql, StorageEncrypted: true, MasterUserPassword: !Ref Plain}
  Plaintext:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql, StorageEncrypted: true, MasterUserPassword: "{{resolve:ssm:/db/pw}}"}
  Secure:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql, StorageEncrypted: true, MasterUserPassword: "{{resolve:secretsmanager:db}}"}
  Directory:
    Type: AWS::DirectoryService::SimpleAD
    Properties: {Name: corp.example.com, Password: !Ref Hidden, Size: Small, VpcSettings: {SubnetIds: [a, b], VpcId: v}}
)";
  constexpr std::string_view kArns = R"(
Resources:
  Literal:
    Type: AWS::SNS::Subscription
    Properties: {TopicArn: "arn:aws:sns:us-east-1:123456789012:t", Protocol: sqs, Endpoint: e}
  Built:
    Type: AWS::SNS::Subscription
    Properties: {TopicArn: !Sub "arn:aws:sns:us-east-1:123456789012:t", Protocol: sqs, Endpoint: e}
)";
  expect_fixtures({
      {"password properties", kSecrets, {"W2501", "W1011"},
       {"W2501 | Literal | Properties.MasterUserPassword | Property 'MasterUserPassword' should not be a hardcoded "
        "string - use a parameter with NoEcho or a dynamic reference",
        "W1011 | Parameter | Properties.MasterUserPassword | Use dynamic references (e.g., SSM SecureString) instead "
        "of parameter 'Plain' for secrets",
        "W2501 | Plain | Parameters/Plain | Parameter Plain used as MasterUserPassword, therefore NoEcho should be True",
        "W2501 | Plaintext | Properties.MasterUserPassword | Password should use a secure dynamic reference for "
        "Resources/Plaintext/Properties/MasterUserPassword",
        "W1011 | Directory | Properties.Password | Use dynamic references (e.g., SSM SecureString) instead of "
        "parameter 'Hidden' for secrets"}},
      {"literal ARNs", kArns, {"W9002", "W9013"},
       {"W9002 | Literal | Properties.TopicArn | Property 'TopicArn' has a hardcoded ARN - use Ref, GetAtt, or a "
        "parameter instead",
        "W9013 | Literal |  | Hardcoded account ID in ARN - use AWS::AccountId pseudo-parameter"}},
  });
}

TEST(BestPracticePolicies, HardcodedValuesAndPolicies) {
  constexpr std::string_view kValues = R"(
Parameters:
  Secret: {Type: String, NoEcho: true}
Resources:
  Subnet:
    Type: AWS::EC2::Subnet
    Metadata: {Note: !Ref Secret}
    Properties: {VpcId: v, CidrBlock: 10.0.0.0/24, AvailabilityZone: us-east-1a, Tags: [{Key: k, Value: v}]}
  Old:
    Type: AWS::EC2::Instance
    Properties: {InstanceType: m1.small, ImageId: !Sub "ami-12345678", Tags: [{Key: k, Value: v}]}
  Domain:
    Type: AWS::SDB::Domain
  Policy:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument:
        Version: "2012-10-17"
        Statement: [{Effect: Allow, NotAction: "iam:*", Resource: "*"}]
)";
  expect_fixtures({
      {"hard-coded values, metadata and policies", kValues, {"W3010", "W2010", "I3100", "W1020", "W9009", "W2512"},
       {"W3010 | Subnet | Properties.AvailabilityZone | Avoid hardcoding availability zones 'us-east-1a'",
        "W2010 | Subnet | Metadata.Note | Don't use 'NoEcho' parameter 'Secret' in resource metadata",
        "I3100 | Old | Properties.InstanceType | Previous generation instance type 'm1.small' - consider upgrading",
        "W1020 | Old | Properties.ImageId.Fn::Sub | Fn::Sub isn't needed because there are no variables",
        "W9009 | Domain |  | Resource type 'AWS::SDB::Domain' is deprecated - consider using a newer alternative",
        "W2512 | Policy |  | IAM policy uses NotAction which grants all actions except those listed - consider "
        "using Action instead"}},
  });
}

// The policy settles most resources from their records before asking the host for zones: a
// zone written at any place of the host's table is still found.
std::string zone_at(const std::vector<std::string_view>& segments, std::size_t i) {
  if (i == segments.size()) return R"("us-east-1a")";
  if (segments[i] == "*") return R"(["us-east-1a"])";
  if (segments[i] == "{}") return "[" + zone_at(segments, i + 1) + "]";
  return fmt::format(R"({{"{}": {}}})", segments[i], zone_at(segments, i + 1));
}

TEST(BestPracticePolicies, HardcodedZoneAtEveryPlaceOfTheTable) {
  for (const auto& row : formwork::template_model::hardcoded_az::AZ_PROPERTY_TABLE) {
    std::vector<std::string_view> segments;
    for (std::size_t from = 0; from <= row.path.size();) {
      const std::size_t dot = std::min(row.path.find('.', from), row.path.size());
      segments.push_back(row.path.substr(from, dot - from));
      from = dot + 1;
    }
    const std::string text =
        fmt::format(R"({{"Resources": {{"R": {{"Type": "{}", "Properties": {}}}}}}})", row.resource_type,
                    zone_at(segments, 0));
    const Lines lines = policy_lines(text, {"W3010"});
    ASSERT_EQ(lines.size(), 1U) << row.resource_type << " " << row.path;
    EXPECT_NE(lines[0].find("W3010 | R | "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Avoid hardcoding availability zones 'us-east-1a'"), std::string::npos) << lines[0];
  }
}

TEST(BestPracticePolicies, MissingTags) {
  constexpr std::string_view kTags = R"(
Parameters:
  TagList: {Type: CommaDelimitedList}
  Env: {Type: String}
Conditions:
  C: !Equals [!Ref Env, prod]
Resources:
  Listed:
    Type: AWS::SNS::Topic
    Properties: {Tags: [{Key: k, Value: v}]}
  Empty:
    Type: AWS::SNS::Topic
    Properties: {Tags: []}
  Missing:
    Type: AWS::SNS::Topic
    Properties: {TopicName: t}
  Chosen:
    Type: AWS::SNS::Topic
    Properties: {Tags: !If [C, [{Key: k, Value: v}], !Ref "AWS::NoValue"]}
  ChosenItems:
    Type: AWS::SNS::Topic
    Properties: {Tags: [!If [C, {Key: k, Value: v}, !Ref "AWS::NoValue"]]}
  Whole:
    Type: AWS::SNS::Topic
    Properties: !If [C, {Tags: [{Key: k, Value: v}]}, {TopicName: t}]
  FromParameter:
    Type: AWS::SNS::Topic
    Properties: {Tags: !Ref TagList}
  NoValue:
    Type: AWS::SNS::Topic
    Properties: {Tags: !Ref "AWS::NoValue"}
)";
  const auto missing = [](std::string_view id, std::string_view path = "Properties.Tags") {
    return fmt::format(
        "I9040 | {} | {} | Resource '{}' of type 'AWS::SNS::Topic' supports Tags but none are configured", id, path,
        id);
  };
  // A list, even an empty one or one whose items a condition leaves out, is there; a list
  // chosen by a condition against no value, or no value at all, is not.
  expect_fixtures({
      {"tags written, chosen and left out", kTags, {"I9040"}, {missing("Missing"), missing("Chosen"), missing("NoValue"),
        // Under the branch that leaves Tags out: reported where that branch would write them.
        missing("Whole", "Properties.Fn::If.2.Tags")}},
  });
}

TEST(BestPracticePolicies, LifecyclePolicies) {
  constexpr std::string_view kPolicies = R"(
Resources:
  LoneDelete:
    Type: AWS::SNS::Topic
    DeletionPolicy: Delete
  LoneRetain:
    Type: AWS::SNS::Topic
    DeletionPolicy: Retain
  Both:
    Type: AWS::SNS::Topic
    DeletionPolicy: Retain
    UpdateReplacePolicy: Retain
  Table:
    Type: AWS::Serverless::SimpleTable
  Bucket:
    Type: AWS::S3::Bucket
Transform: AWS::Serverless-2016-10-31
)";
  const std::string suffix =
      " is a required property (The default action when replacing/removing a resource is to delete it. Set explicit "
      "values for stateful resource)";
  expect_fixtures({
      {"lifecycle policies", kPolicies, {"W3011", "I3011"},
       {"W3011 | LoneRetain |  | Both 'UpdateReplacePolicy' and 'DeletionPolicy' are needed to protect resource from "
        "deletion",
        "I3011 | Table |  | 'DeletionPolicy'" + suffix, "I3011 | Table |  | 'UpdateReplacePolicy'" + suffix}},
  });
}

}  // namespace
}  // namespace rego_policies_test

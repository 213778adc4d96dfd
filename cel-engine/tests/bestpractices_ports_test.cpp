// Sensitive ports open to any address, retention periods left to their defaults and
// deprecated resource types, over small templates.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/best_practices_extra.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "native_rule_support.hpp"

namespace {

namespace bp = formwork::cel_engine::rules::best_practices;
using native_rule_test::finding_lines;
using native_rule_test::NativeRuleHarness;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

// Lines of all-traffic findings for every sensitive port.
Lines all_traffic(std::string_view path, std::string_view source) {
  Lines out;
  for (int port : {22, 3389, 3306, 5432, 1433, 6379, 27017}) {
    out.push_back(fmt::format("W2508 | {} | Security group allows all traffic from {} - sensitive port {} is exposed",
                              path, source, port));
  }
  return out;
}

Lines range_findings(std::string_view path, std::string_view source, std::vector<int> ports, std::string_view range) {
  Lines out;
  for (int port : ports) {
    out.push_back(fmt::format("W2508 | {} | Security group allows {} access to sensitive port {} (range {})", path,
                              source, port, range));
  }
  return out;
}

constexpr std::string_view PORTS_FIXTURE = R"(
Conditions:
  IsProd: !Equals [!Ref "AWS::Region", us-east-1]
Resources:
  Wide:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: wide
      SecurityGroupIngress:
        - {CidrIp: 10.0.0.0/8, IpProtocol: tcp, FromPort: 22, ToPort: 22}
        - {CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: 3300, ToPort: 3400}
      SecurityGroupEgress:
        - {CidrIp: 0.0.0.0/0, IpProtocol: "-1"}
  Chosen:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: chosen
      SecurityGroupIngress: !If
        - IsProd
        - [{CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: 22, ToPort: 22}]
        - []
  Single:
    Type: AWS::EC2::SecurityGroupIngress
    Properties:
      GroupId: sg-1
      CidrIpv6: ::/0
      IpProtocol: tcp
      FromPort: 20
      ToPort: 23
)";

TEST(SensitivePorts, Fixture) {
  Lines expected = range_findings("Wide.Properties.SecurityGroupIngress", "0.0.0.0/0", {3389, 3306}, "3300-3400");
  // The true side of a list a condition chooses as a whole.
  for (auto& l : range_findings("Chosen.Properties.SecurityGroupIngress", "0.0.0.0/0", {22}, "22-22"))
    expected.push_back(l);
  for (auto& l : range_findings("Single.Properties", "::/0", {22}, "20-23")) expected.push_back(l);
  EXPECT_EQ(finding_lines(run_native_rule(&bp::eval_sensitive_port_rules, PORTS_FIXTURE)), expected);
}

// One ingress rule of a security group, written as a YAML flow mapping.
std::string group_with(std::string_view rule) {
  return fmt::format(R"(
Parameters:
  Port: {{Type: Number}}
Conditions:
  C: !Equals [!Ref Port, 1]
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

TEST(SensitivePorts, IngressRuleEdges) {
  const std::string path = "Sg.Properties.SecurityGroupIngress";
  const struct {
    std::string_view rule;
    Lines expected;
  } cases[] = {
      {"{CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: 0, ToPort: 65535}",
       range_findings(path, "0.0.0.0/0", {22, 3389, 3306, 5432, 1433, 6379, 27017}, "0-65535")},
      {"{CidrIpv6: '::/0', IpProtocol: -1}", all_traffic(path, "::/0")},
      {"{CidrIp: 0.0.0.0/0, CidrIpv6: '::/0', IpProtocol: '-1'}", all_traffic(path, "0.0.0.0/0")},
      {"{CidrIp: 0.0.0.0/0, IpProtocol: udp, FromPort: '22', ToPort: '22'}",
       range_findings(path, "0.0.0.0/0", {22}, "22-22")},
      // Port 22 is open when C holds.
      {"{CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: !If [C, 22, 80], ToPort: 22}",
       range_findings(path, "0.0.0.0/0", {22}, "22-22")},
      {"{CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: 22}", {}},
      {"{CidrIp: 0.0.0.0/1, IpProtocol: '-1'}", {}},
      {"{CidrIp: 10.0.0.0/8, IpProtocol: tcp, FromPort: 0, ToPort: 65535}", {}},
      {"{CidrIp: !Ref Port, IpProtocol: '-1'}", {}},
      {"{CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: 6380, ToPort: 6000}", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(finding_lines(run_native_rule(&bp::eval_sensitive_port_rules, group_with(c.rule))), c.expected)
        << c.rule;
  }
}

// A rule that names another group as its source makes the list as a whole unknown until
// deployment; the open rules beside it are still read.
TEST(SensitivePorts, RulesBesideAReferenceToAnotherGroupAreRead) {
  constexpr std::string_view kTemplate = R"(
Resources:
  Balancer:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: balancer
  Instances:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: instances
      SecurityGroupIngress:
        - {CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: "22", ToPort: "22"}
        - {SourceSecurityGroupId: !GetAtt Balancer.GroupId, IpProtocol: tcp, FromPort: "80", ToPort: "80"}
)";
  EXPECT_EQ(finding_lines(run_native_rule(&bp::eval_sensitive_port_rules, kTemplate)),
            range_findings("Instances.Properties.SecurityGroupIngress", "0.0.0.0/0", {22}, "22-22"));
}

TEST(SensitivePorts, ValueReadersCoerceKnownValues) {
  const NativeRuleHarness h(R"(
Parameters:
  P: {Type: String}
Resources:
  R:
    Type: AWS::EC2::SecurityGroupIngress
    Properties:
      FromPort: " 22 "
      ToPort: 2.0
      IpProtocol: -1
      CidrIp: !Ref P
      Flag: true
)");
  ASSERT_TRUE(h.ok());
  // The one alternative of each member, as the ingress checks read it.
  const auto only = [&h](std::string_view path) {
    const auto alternatives = formwork::template_model::model::value_alternatives(h.model(), "R", path);
    EXPECT_EQ(alternatives.size(), 1u) << path;
    return alternatives.empty() ? nullptr : alternatives.front().value;
  };
  EXPECT_EQ(bp::alternative_i64(only("Properties.FromPort")), 22);
  EXPECT_EQ(bp::alternative_i64(only("Properties.ToPort")), 2);
  EXPECT_EQ(bp::alternative_str(only("Properties.IpProtocol")), "-1");
  EXPECT_EQ(bp::alternative_str(only("Properties.Flag")), "true");
  EXPECT_EQ(bp::alternative_str(only("Properties.CidrIp")), std::nullopt);
  EXPECT_EQ(bp::alternative_str(only("Properties.Missing")), std::nullopt);
  EXPECT_EQ(bp::alternative_i64(nullptr), std::nullopt);
}

// Stream may drop its retention period; Queue sets its period from a parameter, which only
// deployment decides but which is set all the same; the Aurora member, the replica and the
// instance without an engine keep their backups elsewhere.
constexpr std::string_view RETENTION_FIXTURE = R"(
Parameters:
  Days: {Type: Number}
Conditions:
  Keep: !Equals [!Ref Days, 7]
Resources:
  Canary:
    Type: AWS::Synthetics::Canary
    Properties: {Name: c}
  CanaryHalf:
    Type: AWS::Synthetics::Canary
    Properties: {SuccessRetentionPeriod: 3}
  Stream:
    Type: AWS::Kinesis::Stream
    Properties:
      RetentionPeriodHours: !If [Keep, 48, !Ref "AWS::NoValue"]
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      MessageRetentionPeriod: !Ref Days
  Aurora:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: aurora-postgresql}
  Replica:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql, SourceDBInstanceIdentifier: null}
  NoEngine:
    Type: AWS::RDS::DBInstance
    Properties: {DBInstanceClass: db.t3.micro}
  MySql:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql}
  Old:
    Type: AWS::SDB::Domain
)";

TEST(RetentionPeriods, Fixture) {
  const std::string tail =
      "is a required property (The default retention period will delete the data after a pre-defined time. Set an "
      "explicit values to avoid data loss on resource)";
  const Lines expected = {
      "I3013 | Stream.Properties | 'RetentionPeriodHours' " + tail,
      "I3013 | MySql.Properties | 'BackupRetentionPeriod' " + tail,
      "I3013 | Canary.Properties | 'SuccessRetentionPeriod' " + tail,
      "I3013 | CanaryHalf.Properties | 'FailureRetentionPeriod' " + tail,
  };
  EXPECT_EQ(finding_lines(run_native_rule(&bp::eval_retention_period_rules, RETENTION_FIXTURE)), expected);
}

TEST(DeprecatedTypes, NamesTheTypeInMessageAndFix) {
  const auto findings = run_native_rule(&bp::eval_deprecated_resource_types, RETENTION_FIXTURE);
  EXPECT_EQ(finding_lines(findings),
            Lines{"W9009 | Old | Resource type 'AWS::SDB::Domain' is deprecated - consider using a newer alternative"});
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].suggested_fix, "Replace AWS::SDB::Domain with a supported alternative");
}

}  // namespace

// The security-group checks of the resource-rule pass: the protocol classes, inverted port
// ranges, and ports missing or ignored, for inline and standalone rules.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using formwork::Json;
using native_rule_test::finding_lines;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

TEST(ExtraSecurityGroups, ProtocolClasses) {
  struct Case {
    const char* protocol;  // JSON text; "" for absent
    // The three answers are independent and must not be derived from one another: "1" requires
    // ports but has no inverted range, and "Tcp" ignores ports yet is still checked for one.
    bool requires_ports, ignores_ports, inverted_applies;
  };
  // Text and number forms agree, as with "6" and 6. Names count in all lower or all upper case for
  // the port requirement, so "Tcp" falls among the unknown protocols, whose ports are ignored,
  // like 99. ICMPv6 and 58 belong to neither port class. A fraction, a boolean, null, a list or an
  // absent protocol gives false for all three questions.
  const Case cases[] = {
      {R"("6")", true, false, true},      {R"("17")", true, false, true},    {R"("1")", true, false, false},
      {R"("58")", false, false, false},   {R"("tcp")", true, false, true},   {R"("UDP")", true, false, true},
      {R"("icmp")", true, false, false},  {R"("ICMPv6")", false, false, false},
      {R"("Tcp")", false, true, true},    {R"("-1")", false, true, false},   {R"("")", false, true, false},
      {"6", true, false, true},           {"1", true, false, false},         {"58", false, false, false},
      {"-1", false, true, false},         {"99", false, true, false},        {"6.5", false, false, false},
      {"true", false, false, false},      {"null", false, false, false},     {"[6]", false, false, false},
      {"", false, false, false},
  };
  // 443 to 80 is inverted, so whether the range function returns a value depends on the protocol
  // alone.
  const Json from = 443;
  const Json to = 80;
  for (const Case& c : cases) {
    const Json parsed = *c.protocol ? Json::parse(c.protocol) : Json();
    // An absent protocol is a null pointer, while the case "null" passes a pointer to a JSON null.
    // Both forms are tested, and both give false throughout.
    const Json* protocol = *c.protocol ? &parsed : nullptr;
    EXPECT_EQ(rx::sg_protocol_requires_ports(protocol), c.requires_ports) << c.protocol;
    EXPECT_EQ(rx::sg_protocol_ignores_ports(protocol), c.ignores_ports) << c.protocol;
    EXPECT_EQ(rx::sg_inverted_port_range(protocol, &from, &to).has_value(), c.inverted_applies) << c.protocol;
  }
}

TEST(ExtraSecurityGroups, PortRangeEdges) {
  const Json tcp = "tcp";
  struct Case {
    const char* from;
    const char* to;  // "" for absent
    bool inverted;
  };
  // Only a start strictly above the end is inverted, so 80 to 80 is fine, and -1 to -2 is reported
  // although the numbers are negative. Ports given as text are accepted. A missing end or a start
  // that is no number gives no result rather than an error.
  const Case cases[] = {
      {"443", "80", true}, {R"("8080")", R"("80")", true}, {"80", "80", false},
      {"443", "", false},  {R"("x")", "80", false},        {"-1", "-2", true},
  };
  for (const Case& c : cases) {
    const Json from = Json::parse(c.from);
    const Json to = *c.to ? Json::parse(c.to) : Json();
    EXPECT_EQ(rx::sg_inverted_port_range(&tcp, &from, *c.to ? &to : nullptr).has_value(), c.inverted)
        << c.from << " " << c.to;
  }
}

// The ingress list of Group mixes faults with rules that must pass. Entry 0 allows all traffic
// without ports, and entry 6 gives ports for icmpv6, which neither requires nor ignores them.
// Entry 2 is plain text: it is skipped but keeps its place, so the next rule is reported as number
// 3. Entry 4 and AllTraffic give only ToPort, which is enough for the ignored-ports warning.
constexpr std::string_view SECURITY_GROUPS_FIXTURE = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Group:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: g
      SecurityGroupIngress:
        - {IpProtocol: "-1", CidrIp: 0.0.0.0/0}
        - {IpProtocol: tcp, FromPort: 443, ToPort: 80, CidrIp: 0.0.0.0/0}
        - not a rule
        - {IpProtocol: tcp, CidrIp: 0.0.0.0/0}
        - {IpProtocol: "-1", ToPort: 5, CidrIp: 0.0.0.0/0}
        - {IpProtocol: Tcp, FromPort: 9, ToPort: 1, CidrIp: 0.0.0.0/0}
        - {IpProtocol: icmpv6, FromPort: 1, ToPort: 1, CidrIpv6: "::/0"}
      SecurityGroupEgress:
        - {IpProtocol: 6, CidrIp: 0.0.0.0/0}
  Branching:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: g
      SecurityGroupIngress: !If [IsProd, [{IpProtocol: tcp, CidrIp: 0.0.0.0/0}], []]
      SecurityGroupEgress:
        - {IpProtocol: "-1", FromPort: 0, CidrIp: 0.0.0.0/0}
  Standalone:
    Type: AWS::EC2::SecurityGroupIngress
    Properties: {GroupId: sg-1, IpProtocol: 6, FromPort: "8080", ToPort: "80"}
  NoPorts:
    Type: AWS::EC2::SecurityGroupEgress
    Properties: {GroupId: sg-1, IpProtocol: udp}
  AllTraffic:
    Type: AWS::EC2::SecurityGroupEgress
    Properties: {GroupId: sg-1, IpProtocol: "-1", ToPort: 1}
)";

TEST(ExtraSecurityGroups, Fixture) {
  // The inverted ranges of all resources come first, then the missing and ignored ports in
  // resource order, with ingress before egress. Entry 5 of Group, with Tcp from 9 to 1, appears in
  // both parts. An inline inverted range points at the rule, a standalone one at its FromPort. The
  // ignored-ports warning points at FromPort even where only ToPort is given, as in entry 4 and
  // AllTraffic.
  const Lines expected = {
      "E9002 | Group.Properties.SecurityGroupIngress.1 | FromPort 443 is greater than ToPort 80",
      "E9002 | Group.Properties.SecurityGroupIngress.5 | FromPort 9 is greater than ToPort 1",
      "E9002 | Standalone.Properties.FromPort | FromPort 8080 is greater than ToPort 80",
      "E3687 | Group.Properties.SecurityGroupIngress.3 | ['FromPort', 'ToPort'] are required properties when "
      "using 'IpProtocol' value tcp",
      "W3687 | Group.Properties.SecurityGroupIngress.4.FromPort | ['FromPort', 'ToPort'] are ignored when using "
      "'IpProtocol' value '-1'",
      "W3687 | Group.Properties.SecurityGroupIngress.5.FromPort | ['FromPort', 'ToPort'] are ignored when using "
      "'IpProtocol' value 'Tcp'",
      "E3687 | Group.Properties.SecurityGroupEgress.0 | ['FromPort', 'ToPort'] are required properties when using "
      "'IpProtocol' value 6",
      // The rule of the list the condition chooses when it holds.
      "E3687 | Branching.Properties.SecurityGroupIngress.0 | ['FromPort', 'ToPort'] are required properties when "
      "using 'IpProtocol' value tcp",
      "W3687 | Branching.Properties.SecurityGroupEgress.0.FromPort | ['FromPort', 'ToPort'] are ignored when "
      "using 'IpProtocol' value '-1'",
      "E3687 | NoPorts.Properties | ['FromPort', 'ToPort'] are required properties when using 'IpProtocol' value "
      "udp",
      "W3687 | AllTraffic.Properties.FromPort | ['FromPort', 'ToPort'] are ignored when using 'IpProtocol' value "
      "'-1'",
  };
  Lines got;
  for (const auto& line : finding_lines(run_native_rule(&rx::eval_extra_resources, SECURITY_GROUPS_FIXTURE)))
    if (!line.starts_with("F3006")) got.push_back(line);
  // The whole list is compared, so the rules that must pass are checked too: entries 0, 2 and 6 of
  // the Group ingress list may not appear.
  EXPECT_EQ(got, expected);
}

}  // namespace

// Route 53 checks of the resource-rule pass: record values by type, names inside their
// zone, CNAME counts per condition scenario, and alias records.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../bench/common/conditional_shapes.hpp"
#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using native_rule_test::finding_lines;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

// Record values are tested in two ways. record_value_problem is called directly with a type and a
// value and gives back a message or nothing, which suits a long table of forms; the other tests
// run the whole pass on a template, where zones, conditions and lists matter too. For these,
// route53_lines runs the pass once and joins the lines of the rules asked for, in the order asked,
// so that order is part of each expected list. Where a rendered line is not enough, the findings
// of a further run are read themselves.
Lines route53_lines(std::string_view yaml, std::initializer_list<const char*> rules) {
  const auto findings = run_native_rule(&rx::eval_extra_resources, yaml);
  Lines out;
  for (const char* rule : rules)
    for (auto& line : finding_lines(findings, rule)) out.push_back(std::move(line));
  return out;
}

// The table settles which values are accepted; the checks after it settle the wording for each
// type.
TEST(ExtraRoute53, RecordValueForms) {
  struct Case {
    const char* type;
    const char* value;
    bool ok;
  };
  // An A value is four numbers from 0 to 255 without leading zeros, and nothing around them: no
  // space, port or prefix. AAAA takes capitals, one "::" and an IPv4 tail, but no zone index,
  // brackets or five-digit group. MX wants a priority from 0 to 65535 without a leading zero, then
  // one domain. TXT strings must be quoted and not empty, and may touch each other. For CAA, flags
  // 0 and 128 pass and 1 does not. Types are matched by exact case, so "a" is not checked, and
  // neither is CNAME.
  const Case cases[] = {
      {"A", "10.0.0.1", true},
      {"A", "0.0.0.0", true},
      {"A", "255.255.255.255", true},
      {"A", "10.0.0.256", false},
      {"A", "010.0.0.1", false},
      {"A", "10.0.0", false},
      {"A", "10.0.0.1/32", false},
      {"A", " 10.0.0.1", false},
      {"A", "10.0.0.1:80", false},
      {"A", "::1", false},
      {"AAAA", "2001:db8::1", true},
      {"AAAA", "::ffff:192.0.2.1", true},
      {"AAAA", "2001:DB8:0:0:0:0:0:1", true},
      {"AAAA", "::", true},
      {"AAAA", "2001:db8::1::2", false},
      {"AAAA", "2001:db8::1/64", false},
      {"AAAA", "fe80::1%eth0", false},
      {"AAAA", "[2001:db8::1]", false},
      {"AAAA", "10.0.0.1", false},
      {"AAAA", "12345::1", false},
      {"MX", "10 mail.zone.test", true},
      {"MX", "0 mail.zone.test", true},
      {"MX", "65535 mail.zone.test", true},
      {"MX", "mail.zone.test", false},
      {"MX", "65536 mail.zone.test", false},
      {"MX", "010 mail.zone.test", false},
      {"MX", "10 mail.zone.test\n", false},
      {"MX", "10 mail zone", false},
      {"TXT", "\"v=spf1 -all\"", true},
      {"TXT", "\"part one\" \"part two\"", true},
      {"TXT", "\"a\"\"b\"", true},
      {"TXT", "v=spf1 -all", false},
      {"TXT", "\"\"", false},
      {"TXT", "\"unterminated", false},
      {"CAA", "0 issue \"ca.example.test\"", true},
      {"CAA", "128 iodef \"mailto:x@zone.test\"", true},
      {"CAA", "1 issue \"ca.example.test\"", false},
      {"CAA", "0 issue ca.example.test", false},
      {"a", "not an address", true},
      {"CNAME", "anything at all", true},
  };
  for (const Case& c : cases) {
    const auto problem = rx::record_value_problem(c.type, c.value);
    // The message is printed on failure, so a value refused by mistake shows the reason the check
    // gave.
    EXPECT_EQ(!problem.has_value(), c.ok) << c.type << " " << c.value << ": " << problem.value_or("");
  }
  // From here on, value_or turns a missing problem into an empty string, which cannot equal the
  // expected message, so a value accepted by mistake fails as well.
  EXPECT_EQ(rx::record_value_problem("A", "1.2.3.999").value_or(""),
            "'1.2.3.999' is not a valid IPv4 address for record type 'A'");
  EXPECT_EQ(rx::record_value_problem("AAAA", "x").value_or(""),
            "'x' is not a valid IPv6 address for record type 'AAAA'");
  EXPECT_EQ(rx::record_value_problem("MX", "x").value_or(""), "MX record value 'x' must match format: priority domain");
  EXPECT_EQ(rx::record_value_problem("TXT", "x").value_or(""), "TXT record value 'x' must be enclosed in double quotes");
  EXPECT_EQ(rx::record_value_problem("CAA", "x").value_or(""),
            "CAA record value 'x' must match format: flag tag 'value'");
  // A quoted TXT string is at most 255 characters long.
  EXPECT_FALSE(rx::record_value_problem("TXT", "\"" + std::string(255, 'x') + "\"").has_value());
  // One character more than the accepted string just above. The enclosing quotes do not count
  // towards the limit: the accepted value is 257 characters long with them.
  EXPECT_TRUE(rx::record_value_problem("TXT", "\"" + std::string(256, 'x') + "\"").has_value());
}

constexpr std::string_view ROUTE53_FIXTURE = R"(
Parameters:
  Zone: {Type: String}
Conditions:
  Two: !Equals [!Ref "AWS::Region", us-east-1]
Resources:
  Inside:
    Type: AWS::Route53::RecordSet
    Properties: {Name: app.zone.test, HostedZoneName: zone.test., Type: A, ResourceRecords: [10.0.0.1]}
  Outside:
    Type: AWS::Route53::RecordSet
    Properties: {Name: app.other.test, HostedZoneName: zone.test, Type: A, ResourceRecords: [010.0.0.1, 10.0.0.256]}
  PlainSuffix:
    Type: AWS::Route53::RecordSet
    Properties: {Name: myzone.test, HostedZoneName: zone.test, Type: TXT, ResourceRecords: ['"ok"', bare]}
  MixedCase:
    Type: AWS::Route53::RecordSet
    Properties: {Name: WWW.Zone.Test., HostedZoneName: zone.test., Type: A, ResourceRecords: [10.0.0.1]}
  ZoneFromParameter:
    Type: AWS::Route53::RecordSet
    Properties: {Name: app.other.test, HostedZoneName: !Ref Zone, Type: MX, ResourceRecords: [10 mx.zone.test]}
  Cname:
    Type: AWS::Route53::RecordSet
    Properties:
      Name: zone.test.
      HostedZoneName: zone.test
      Type: CNAME
      ResourceRecords: [a.zone.test, !If [Two, b.zone.test, !Ref "AWS::NoValue"]]
  AliasNs:
    Type: AWS::Route53::RecordSet
    Properties:
      Name: ns.zone.test
      HostedZoneName: zone.test
      Type: NS
      TTL: 300
      AliasTarget: {DNSName: d.zone.test, HostedZoneId: Z1}
  AliasSoaOrNs:
    Type: AWS::Route53::RecordSet
    Properties:
      Name: x.zone.test
      HostedZoneName: zone.test
      Type: !If [Two, SOA, NS]
      AliasTarget: {DNSName: d.zone.test, HostedZoneId: Z1}
  AliasA:
    Type: AWS::Route53::RecordSet
    Properties:
      Name: y.zone.test
      HostedZoneName: zone.test
      Type: A
      TTL: !If [Two, 60, !Ref "AWS::NoValue"]
      AliasTarget: {DNSName: d.zone.test, HostedZoneId: Z1}
  Group:
    Type: AWS::Route53::RecordSetGroup
    Properties:
      HostedZoneName: zone.test
      RecordSets:
        - {Name: a.zone.test, Type: AAAA, ResourceRecords: ['2001:db8::1::2', '::ffff:192.0.2.1']}
        - {Name: b.zone.test, Type: CAA, ResourceRecords: ['0 issue "ca.test"']}
        - {Name: c.zone.test, Type: CNAME, ResourceRecords: [one.test, two.test]}
        - {Name: d.zone.test, Type: a, ResourceRecords: [nonsense]}
)";

// Puts the name, value and alias checks on one template, so each resource must give its own
// findings and none of another rule.
TEST(ExtraRoute53, Fixture) {
  // Cname has two records when Two is true and one when it is false, as AWS::NoValue removes the
  // item, so the count is exceeded on one side only and reported once. AliasNs breaks two alias
  // rules and gets a line for each. In AliasA the TTL exists on one side of the condition, and
  // that is enough for a finding.
  const Lines expected = {
      "E3041 | Outside.Properties.Name | RecordSet Name 'app.other.test' is not a subdomain of HostedZoneName "
      "'zone.test'",
      "E3023 | Outside.Properties.ResourceRecords.0 | '010.0.0.1' is not a valid IPv4 address for record type 'A'",
      "E3023 | Outside.Properties.ResourceRecords.1 | '10.0.0.256' is not a valid IPv4 address for record type 'A'",
      "E3023 | PlainSuffix.Properties.ResourceRecords.1 | TXT record value 'bare' must be enclosed in double quotes",
      // The name equals the zone whatever the records (read once, without them); the scenario
      // with both values gives the count finding.
      "E3023 | Cname.Properties.Name | CNAME record Name 'zone.test.' must not match HostedZoneName 'zone.test' "
      "exactly",
      "E3023 | Cname.Properties.ResourceRecords | CNAME records must have at most 1 ResourceRecord",
      "E3023 | Group.Properties.RecordSets.0.ResourceRecords.0 | '2001:db8::1::2' is not a valid IPv6 address for "
      "record type 'AAAA'",
      "E3023 | Group.Properties.RecordSets.2.ResourceRecords | CNAME records must have at most 1 ResourceRecord",
      "E3029 | AliasNs.Properties.TTL | TTL must not be set when AliasTarget is specified",
      "E3029 | AliasNs.Properties.AliasTarget | AliasTarget cannot be used with record type 'NS'",
      // Each type under its own branch, the true side first.
      "E3029 | AliasSoaOrNs.Properties.AliasTarget | AliasTarget cannot be used with record type 'SOA'",
      "E3029 | AliasSoaOrNs.Properties.AliasTarget | AliasTarget cannot be used with record type 'NS'",
      "E3029 | AliasA.Properties.TTL | TTL must not be set when AliasTarget is specified",
  };
  // The lines above follow this order of rules, so E3041 comes first although its number is the
  // highest.
  EXPECT_EQ(route53_lines(ROUTE53_FIXTURE, {"E3041", "E3023", "E3029"}), expected);
  // The two AliasSoaOrNs lines do not show which side of the condition they belong to, so the
  // findings are read again for their scenario.
  for (const auto& f : run_native_rule(&rx::eval_extra_resources, ROUTE53_FIXTURE)) {
    // The entity is tested before it is read, because a finding may come without one; the order of
    // these conditions matters.
    if (f.rule_id != "E3029" || !f.entity || f.entity->logical_id != "AliasSoaOrNs") continue;
    SCOPED_TRACE(f.message);
    // An ASSERT ends the test here, which the next line needs, as it reads the optional.
    ASSERT_TRUE(f.condition_scenario.has_value());
    // find gives a pointer, so a scenario that says nothing about Two can be told from one that
    // sets it to false.
    const bool* two = f.condition_scenario->find("Two");
    ASSERT_NE(two, nullptr);
    // The first value of !If applies when the condition is true. So the SOA finding must have Two
    // true, and the NS finding must have it false.
    EXPECT_EQ(*two, f.message.ends_with("'SOA'"));
  }
}

// A record list read item by item: each record with the type under its own condition, and the
// CNAME count folded over the items, never the list's 128 combinations one by one.
TEST(ExtraRoute53, RecordListsAreReadItemByItem) {
  // exclusive and bad_record shape the generated template: whether the conditions of the records
  // rule each other out, and whether one of the records holds a bad address.
  struct Case {
    const char* name;
    const char* type;
    bool exclusive;
    bool bad_record;
    Lines expected;
  };
  // The bad address is the fifth record, hence index 4 in its path. For the CNAME case 7 * 6 / 2 =
  // 21 pairs can be present together, and their lines are equal because the conditions are not
  // part of the rendered text. When the conditions exclude each other, no two records are ever
  // present at once, so no pair is left to report.
  const Case cases[] = {
      {"valid addresses", "A", false, false, {}},
      {"one bad address under its condition", "A", false, true,
       {"E3023 | Wide.Properties.ResourceRecords.4 | '10.0.0.300' is not a valid IPv4 address for record type 'A'"}},
      // One finding per pair of records (7 choose 2), each under the pair's two conditions: the
      // canonical form of "at least two of the seven".
      {"records that can be present together", "CNAME", false, false,
       Lines(21, "E3023 | Wide.Properties.ResourceRecords | CNAME records must have at most 1 ResourceRecord")},
      {"records that exclude each other", "CNAME", true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The template comes from a shape shared with the benchmarks, so a change there to the number
    // of records or the place of the bad one also changes the lines expected here.
    EXPECT_EQ(route53_lines(fw_shapes::route53_wide_record_set(c.type, c.exclusive, c.bad_record), {"E3023"}), c.expected);
  }
}

}  // namespace

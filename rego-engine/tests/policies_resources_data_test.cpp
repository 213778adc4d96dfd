// The RDS, S3, SNS, SQS, SSM and Route 53 policies of the resources package, run alone.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "policies_resource_checks_support.hpp"

namespace {

using rego_resource_policies_test::policy_lines;
using rego_resource_policies_test::PolicyCase;

// Checks the exact lines that resource rules report for small templates, running only the rules
// under test so that findings of other rules on these sparse resources stay out of the comparison.
// run_cases drives the tables of handwritten templates: policy_lines turns a template into finding
// lines, and the whole list must equal the expected one. The cluster-monitoring and record-value
// tests instead build a template from each row and derive the expected line from that same row. A
// failed comparison is recorded without ending the loop, so later cases still run.
void run_cases(const std::vector<PolicyCase>& cases, const std::set<std::string>& rules) {
  for (const auto& c : cases) {
    // The trace lasts until the end of this iteration, so a failure names its own case and not an
    // earlier one.
    SCOPED_TRACE(c.name);
    // Vector equality also compares order and count, so expected lines must be written in sorted
    // order. Sorting is by character code: within one rule 'MasterUserPassword' comes before
    // 'MasterUsername', because capitals sort ahead of small letters.
    EXPECT_EQ(policy_lines(c.text, rules), c.expected);
  }
}

// One text serves both directions, a role without a usable interval and an interval without a
// role; only the path tells them apart.
constexpr std::string_view kMonitoring =
    "MonitoringRoleArn and a MonitoringInterval greater than 0 must be specified together";

// Walks the combinations of role and interval. The two must be given together, and an interval of
// 0 counts as no monitoring at all.
TEST(ResourcePoliciesData, ClusterMonitoringSettings) {
  struct Row {
    std::string_view settings;
    // With a role and an interval of 0 the finding points at the interval, since that value is at
    // fault. When one of the two is absent there is no property to point at, so the path is the
    // Properties block.
    std::string_view path;  // empty: no finding
  };
  // The 0 appears as a number and as a quoted string to show that both are read as zero. An
  // interval of 0 without a role is consistent, so it yields nothing, while 30 without a role is
  // reported.
  const std::vector<Row> rows = {
      {"MonitoringRoleArn: arn:aws:iam::123456789012:role/m, MonitoringInterval: 0", "Properties.MonitoringInterval"},
      {"MonitoringRoleArn: arn:aws:iam::123456789012:role/m, MonitoringInterval: \"0\"",
       "Properties.MonitoringInterval"},
      {"MonitoringRoleArn: arn:aws:iam::123456789012:role/m", "Properties"},
      {"MonitoringInterval: 30", "Properties"},
      {"MonitoringRoleArn: arn:aws:iam::123456789012:role/m, MonitoringInterval: 30", ""},
      {"MonitoringInterval: 0", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.settings);
    // The settings are spliced into a flow mapping, so a row separates its properties with commas
    // and leaves out the closing brace, which is added here.
    const std::string text = "Resources:\n  Cluster:\n    Type: AWS::RDS::DBCluster\n    Properties: {Engine: aurora-mysql, " +
                             std::string(row.settings) + "}\n";
    std::vector<std::string> expected;
    // A row yields at most one line; with an empty path the list stays empty and the comparison
    // demands silence.
    if (!row.path.empty()) expected.push_back("E3689 | Cluster | " + std::string(row.path) + " | " + std::string(kMonitoring));
    EXPECT_EQ(policy_lines(text, {"E3689"}), expected);
  }
}

// The first case covers an instance class checked against engine and version, the second covers
// properties that another property makes pointless. The four rules run over both templates, so
// each template also shows that the rules meant for the other one stay quiet.
TEST(ResourcePoliciesData, RdsClustersAndInstances) {
  // An unquoted 8.0 is a YAML number, yet the message must show '8.0' and not '8'. In the second
  // template each resource has one deciding property: SnapshotIdentifier for Restored,
  // SourceDBClusterIdentifier for Cloned, and EngineMode serverless for Serverless. Cloned sets
  // three ignored properties and gets a separate line for each.
  run_cases(
      {
          {"engine version written as a number", R"(
Resources:
  Numeric:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql, EngineVersion: 8.0, DBInstanceClass: db.bogus.large, AllocatedStorage: "20"}
  Valid:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql, EngineVersion: "8.0.35", DBInstanceClass: db.m5.large, AllocatedStorage: "20"}
)",
           {"E3062 | Numeric | Properties.DBInstanceClass | DBInstanceClass 'db.bogus.large' is not valid for Engine "
            "'mysql' EngineVersion '8.0'"}},
          {"ignored cluster properties", R"(
Resources:
  Restored:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora-mysql, SnapshotIdentifier: s, MasterUsername: u}
  Cloned:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora-mysql, SourceDBClusterIdentifier: c, MasterUsername: u, MasterUserPassword: p, StorageEncrypted: true}
  Serverless:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora-postgresql, EngineMode: serverless, PerformanceInsightsEnabled: true}
)",
           {"W3688 | Restored | Properties.MasterUsername | MasterUsername is ignored when SnapshotIdentifier is present",
            "W3689 | Cloned | Properties.MasterUserPassword | 'MasterUserPassword' is ignored when "
            "SourceDBClusterIdentifier is present",
            "W3689 | Cloned | Properties.MasterUsername | 'MasterUsername' is ignored when SourceDBClusterIdentifier "
            "is present",
            "W3689 | Cloned | Properties.StorageEncrypted | 'StorageEncrypted' is ignored when "
            "SourceDBClusterIdentifier is present",
            "W3693 | Serverless | Properties.PerformanceInsightsEnabled | 'PerformanceInsightsEnabled' is ignored when "
            "EngineMode is 'serverless'"}},
      },
      {"E3062", "W3688", "W3689", "W3693"});
}

// The day limits for DEEP_ARCHIVE_ACCESS are inclusive: 730 passes, while 731 and 179 fall just
// outside 180 to 730. AccessControl is reported as deprecated on both buckets, but only PublicRead
// also asks for ownership controls; Private does not. An unsuffixed FIFO name is reported by two
// rules with the same message, so both lines must be listed. NoFlag has a '.fifo' name without
// setting FifoQueue and draws no finding.
TEST(ResourcePoliciesData, BucketsTopicsQueuesAndDocuments) {
  // Under conditions, FifoQueue and QueueName are paired branch by branch. Paired gives true with
  // orders.fifo and false with orders, so nothing is reported, though mixing the branches would
  // produce errors. Unset drops FifoQueue in its false branch, where the plain name b is accepted.
  // Crossed swaps the names, so both branches fail, and the '.fifo' name on a non-FIFO queue is
  // reported by E3501 alone. Built expands Kind to fifo-q and std-q; neither ends in '.fifo',
  // although one begins with fifo.
  run_cases(
      {
          {"bucket access control and tiering", R"(
Resources:
  Private: {Type: AWS::S3::Bucket, Properties: {AccessControl: Private}}
  Public:
    Type: AWS::S3::Bucket
    Properties:
      AccessControl: PublicRead
      IntelligentTieringConfigurations:
        - Id: t
          Status: Enabled
          Tierings: [{AccessTier: DEEP_ARCHIVE_ACCESS, Days: 730}, {AccessTier: DEEP_ARCHIVE_ACCESS, Days: 731}, {AccessTier: DEEP_ARCHIVE_ACCESS, Days: 179}]
)",
           {"E3045 | Public | Properties | A bucket with 'AccessControl' set should also have at least one "
            "'OwnershipControl' configured",
            "E3061 | Public | Properties.IntelligentTieringConfigurations[0].Tierings[1].Days | Days 731 for "
            "DEEP_ARCHIVE_ACCESS must be between 180 and 730",
            "E3061 | Public | Properties.IntelligentTieringConfigurations[0].Tierings[2].Days | Days 179 for "
            "DEEP_ARCHIVE_ACCESS must be between 180 and 730",
            "W3045 | Private | Properties.AccessControl | AccessControl property is deprecated. Use bucket policies "
            "instead",
            "W3045 | Public | Properties.AccessControl | AccessControl property is deprecated. Use bucket policies "
            "instead"}},
          {"queues", R"(
Resources:
  Standard: {Type: AWS::SQS::Queue}
  Fifo:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: orders, RedrivePolicy: {deadLetterTargetArn: !GetAtt Standard.Arn, maxReceiveCount: 3}}
  NoFlag: {Type: AWS::SQS::Queue, Properties: {QueueName: orders.fifo}}
)",
           {"E2504 | Fifo | Properties.QueueName | FIFO queue name 'orders' must end with '.fifo'",
            "E3501 | Fifo | Properties.QueueName | FIFO queue name 'orders' must end with '.fifo'",
            "E3502 | Fifo | Properties.RedrivePolicy | Source queue type 'FIFO' does not match destination queue "
            "type 'standard'"}},
          // A name is held to the FIFO setting of its own scenario; every name a parameter's
          // allowed values give is judged by one rule, the first by the other.
          {"queues named under conditions", R"(
Parameters:
  Kind: {Type: String, AllowedValues: [fifo, std]}
Conditions:
  IsFifo: !Equals [!Ref Kind, fifo]
Resources:
  Paired:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: !If [IsFifo, true, false], QueueName: !If [IsFifo, orders.fifo, orders]}
  Unset:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: !If [IsFifo, true, !Ref AWS::NoValue], QueueName: !If [IsFifo, a.fifo, b]}
  Crossed:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: !If [IsFifo, true, false], QueueName: !If [IsFifo, c, c.fifo]}
  Built:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: !Sub "${Kind}-q"}
)",
           {"E2504 | Built | Properties.QueueName | FIFO queue name 'fifo-q' must end with '.fifo'",
            "E2504 | Built | Properties.QueueName | FIFO queue name 'std-q' must end with '.fifo'",
            "E2504 | Crossed | Properties.QueueName | FIFO queue name 'c' must end with '.fifo'",
            "E3501 | Built | Properties.QueueName | FIFO queue name 'fifo-q' must end with '.fifo'",
            "E3501 | Built | Properties.QueueName | FIFO queue name 'std-q' must end with '.fifo'",
            "E3501 | Crossed | Properties.QueueName | FIFO queue name 'c' must end with '.fifo'",
            "E3501 | Crossed | Properties.QueueName | Non-FIFO queue name 'c.fifo' must not end with '.fifo'"}},
          {"subscriptions and documents", R"(
Resources:
  Topic: {Type: AWS::SNS::Topic}
  Fn: {Type: AWS::Lambda::Function, Properties: {Role: r, Code: {ZipFile: x}, Handler: h, Runtime: python3.12}}
  Sub:
    Type: AWS::SNS::Subscription
    Properties: {TopicArn: !Ref Topic, Protocol: sqs, Endpoint: !GetAtt Fn.Arn}
  Doc:
    Type: AWS::SSM::Document
    Properties: {Content: {mainSteps: []}, DocumentType: Command}
)",
           {"E3051 | Doc | Properties.Content | SSM Document Content must include 'schemaVersion'",
            "W3694 | Sub | Properties.Endpoint | Endpoint references 'Fn' (type 'AWS::Lambda::Function') but Protocol "
            "'sqs' expects an SQS Queue"}},
      },
      {"W3045", "E3045", "E3061", "E2504", "E3501", "E3502", "W3694", "E3051"});
}

// Builds a record set holding a single value, which is why findings on it have index 0. The value
// stands in YAML single quotes, so double quotes and colons inside it reach the rule unchanged; a
// value containing a single quote would break the template.
std::string record_set(std::string_view type, std::string_view value) {
  return "Resources:\n  Record:\n    Type: AWS::Route53::RecordSet\n    Properties:\n      HostedZoneName: "
         "example.com.\n      Name: www.example.com.\n      TTL: \"300\"\n      Type: " +
         std::string(type) + "\n      ResourceRecords: ['" + std::string(value) + "']\n";
}

// Holds one value at a time against the format of its record type. The expected line is made from
// the row, so a new row needs no separately written message.
TEST(ResourcePoliciesData, RecordValuesByType) {
  struct Row {
    std::string_view type;
    std::string_view value;
    bool valid;
  };
  // With its two quotes the value is 258 characters long. A TXT string holds at most 255
  // characters between its quotes, so 256 is the shortest length that fails although the quoting
  // is right.
  const std::string long_txt = "\"" + std::string(256, 'x') + "\"";
  // The invalid rows sit next to a limit or break one rule of the format. An octet of 256 is one
  // too high, and an octet of 01 has a leading zero. Without "::" an IPv6 address needs eight
  // groups, so the rows with seven and nine fail, as do a triple colon and a lone leading colon.
  // An MX priority has 16 bits, so 65536 is one too large. A CAA value needs a flag, a tag and a
  // quoted value.
  const std::vector<Row> rows = {
      {"A", "10.0.0.1", true},
      {"A", "192.168.0.256", false},
      {"A", "01.2.3.4", false},
      {"AAAA", "::1", true},
      {"AAAA", "2001:db8::1", true},
      {"AAAA", "::ffff:1.2.3.4", true},
      {"AAAA", "2001:db8:0:0:0:0:0:1", true},
      {"AAAA", "2001:db8:0:0:0:0:1", false},
      {"AAAA", "2001:db8:::1", false},
      {"AAAA", ":2001:db8::1", false},
      {"AAAA", "1:2:3:4:5:6:7:8:9", false},
      {"TXT", "\"v=spf1 -all\"", true},
      {"TXT", "\"part one\" \"part two\"", true},
      {"TXT", "v=spf1 -all", false},
      {"TXT", long_txt, false},
      {"MX", "10 mail.example.com", true},
      {"MX", "65536 mail.example.com", false},
      {"CAA", "0 issue \"amazon.com\"", true},
      {"CAA", "issue amazon.com", false},
  };
  // A type that has an invalid row needs an entry here, because at() throws for a missing key. The
  // {} takes the record value exactly as the row gives it.
  const std::map<std::string_view, std::string> messages = {
      {"A", "'{}' is not a valid IPv4 address for record type 'A'"},
      {"AAAA", "'{}' is not a valid IPv6 address for record type 'AAAA'"},
      {"TXT", "TXT record value '{}' must be enclosed in double quotes"},
      {"MX", "MX record value '{}' must match format: priority domain"},
      {"CAA", "CAA record value '{}' must match format: flag tag 'value'"},
  };
  for (const auto& row : rows) {
    // Many rows share a type, so the trace carries the value as well.
    SCOPED_TRACE(fmt::format("{} {}", row.type, row.value));
    std::vector<std::string> expected;
    if (!row.valid) {
      // The pattern is picked by type at run time, so it cannot be checked at compile time;
      // fmt::runtime says so explicitly, as a plain string would be refused in builds with
      // compile-time format checks.
      expected.push_back("E3023 | Record | Properties.ResourceRecords.0 | " +
                         fmt::format(fmt::runtime(messages.at(row.type)), row.value));
    }
    EXPECT_EQ(policy_lines(record_set(row.type, row.value), {"E3023"}), expected);
  }
}

// The first two cases differ only in the condition on the resource itself. Under IsProd the false
// branch can never apply and its bad address goes unreported; without that condition the same
// branch is judged. The reported path has the index inside the chosen list and no Fn::If step.
TEST(ResourcePoliciesData, RecordSetsUnderConditionsAndAliases) {
  // A CNAME name is compared with its zone without regard to a final dot, so example.com matches
  // example.com. and is reported. Entries that resolve to AWS::NoValue do not count: Apex keeps
  // one record and passes the count check, while Cname has two records when Two holds.
  // AliasSoaOrNs is reported once for each type it can take, and AliasA because one of its
  // scenarios sets a TTL. WithTtl is reported though its TTL comes from a parameter without a
  // default. The record of type a, in lower case, is not judged.
  run_cases(
      {
          {"false branch under the resource's own condition", R"(
Parameters:
  Env: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Record:
    Type: AWS::Route53::RecordSet
    Condition: IsProd
    Properties:
      HostedZoneName: example.com.
      Name: www.example.com.
      TTL: "300"
      Type: A
      ResourceRecords: !If [IsProd, [10.0.0.1], [999.0.0.1]]
)",
           {}},
          {"invalid value in the branch that applies", R"(
Parameters:
  Env: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Record:
    Type: AWS::Route53::RecordSet
    Properties:
      HostedZoneName: example.com.
      Name: www.example.com.
      TTL: "300"
      Type: A
      ResourceRecords: !If [IsProd, [10.0.0.1], [999.0.0.1]]
)",
           {"E3023 | Record | Properties.ResourceRecords.0 | '999.0.0.1' is not a valid IPv4 address for record type "
            "'A'"}},
          {"CNAME checks and groups", R"(
Resources:
  Apex:
    Type: AWS::Route53::RecordSet
    Properties: {HostedZoneName: example.com., Name: example.com, TTL: "300", Type: CNAME, ResourceRecords: [a.example.org, !Ref AWS::NoValue]}
  Group:
    Type: AWS::Route53::RecordSetGroup
    Properties:
      HostedZoneName: example.com.
      RecordSets:
        - {Name: a.example.com., Type: CNAME, TTL: "300", ResourceRecords: [x.example.org, y.example.org]}
        - {Name: b.example.com., Type: A, TTL: "300", ResourceRecords: [10.0.0.1, 10.0.0.300]}
)",
           {"E3023 | Apex | Properties.Name | CNAME record Name 'example.com' must not match HostedZoneName "
            "'example.com.' exactly",
            "E3023 | Group | Properties.RecordSets.0.ResourceRecords | CNAME records must have at most 1 "
            "ResourceRecord",
            "E3023 | Group | Properties.RecordSets.1.ResourceRecords.1 | '10.0.0.300' is not a valid IPv4 address for "
            "record type 'A'"}},
          {"values, CNAME names and counts, groups and aliases per scenario", R"(
Parameters:
  Env: {Type: String}
Conditions:
  Two: !Equals [!Ref Env, two]
Resources:
  Inside:
    Type: AWS::Route53::RecordSet
    Properties: {Name: app.zone.test, HostedZoneName: zone.test., Type: A, ResourceRecords: [10.0.0.1]}
  Outside:
    Type: AWS::Route53::RecordSet
    Properties: {Name: app.zone.test, HostedZoneName: zone.test, Type: A, ResourceRecords: [010.0.0.1, 10.0.0.256]}
  Txt:
    Type: AWS::Route53::RecordSet
    Properties: {Name: t.zone.test, HostedZoneName: zone.test, Type: TXT, ResourceRecords: ['"ok"', bare]}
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
)",
           {"E3023 | Cname | Properties.Name | CNAME record Name 'zone.test.' must not match HostedZoneName 'zone.test' "
            "exactly",
            "E3023 | Cname | Properties.ResourceRecords | CNAME records must have at most 1 ResourceRecord",
            "E3023 | Group | Properties.RecordSets.0.ResourceRecords.0 | '2001:db8::1::2' is not a valid IPv6 address "
            "for record type 'AAAA'",
            "E3023 | Group | Properties.RecordSets.2.ResourceRecords | CNAME records must have at most 1 "
            "ResourceRecord",
            "E3023 | Outside | Properties.ResourceRecords.0 | '010.0.0.1' is not a valid IPv4 address for record type "
            "'A'",
            "E3023 | Outside | Properties.ResourceRecords.1 | '10.0.0.256' is not a valid IPv4 address for record "
            "type 'A'",
            "E3023 | Txt | Properties.ResourceRecords.1 | TXT record value 'bare' must be enclosed in double quotes",
            "E3029 | AliasA | Properties.TTL | TTL must not be set when AliasTarget is specified",
            "E3029 | AliasNs | Properties.AliasTarget | AliasTarget cannot be used with record type 'NS'",
            "E3029 | AliasNs | Properties.TTL | TTL must not be set when AliasTarget is specified",
            "E3029 | AliasSoaOrNs | Properties.AliasTarget | AliasTarget cannot be used with record type 'NS'",
            "E3029 | AliasSoaOrNs | Properties.AliasTarget | AliasTarget cannot be used with record type 'SOA'"}},
          {"alias targets", R"(
Parameters:
  Ttl: {Type: String}
Resources:
  WithTtl:
    Type: AWS::Route53::RecordSet
    Properties: {HostedZoneName: example.com., Name: a.example.com., Type: A, TTL: !Ref Ttl, AliasTarget: {DNSName: d.example.org, HostedZoneId: Z1}}
  Ns:
    Type: AWS::Route53::RecordSet
    Properties: {HostedZoneName: example.com., Name: b.example.com., Type: NS, AliasTarget: {DNSName: d.example.org, HostedZoneId: Z1}}
)",
           {"E3029 | Ns | Properties.AliasTarget | AliasTarget cannot be used with record type 'NS'",
            "E3029 | WithTtl | Properties.TTL | TTL must not be set when AliasTarget is specified"}},
      },
      {"E3023", "E3029"});
}

}  // namespace

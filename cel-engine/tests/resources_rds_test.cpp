// RDS checks of the resource-rule pass: the instance class against the engine and version
// rules of the class document, and DB cluster properties AWS ignores.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
namespace ce = formwork::cel_engine;
using formwork::Json;
using native_rule_test::finding_lines;
using native_rule_test::NativeRuleHarness;
using native_rule_test::real_cached_data;
using Lines = std::vector<std::string>;

// The tests run the resource-rule pass on RDS templates and compare the rendered findings line by
// line. For the instance class check, a test takes the real cached data, may replace the class
// document in its enum_data, and hands the result to rds_lines, which runs the pass with that data
// and keeps one rule's lines. The replacement must come before the call, and since every call
// builds its own harness, one test can go through several documents in turn. The cluster test
// needs no special data and uses the harness directly.
Lines rds_lines(const ce::CachedData& data, std::string_view yaml, const char* rule) {
  return finding_lines(NativeRuleHarness(yaml, std::nullopt, data).run(&rx::eval_extra_resources), rule);
}

// Two rules for "eng" on versions 1.x, the first deciding where both match; a rule whose
// pattern does not compile; a rule without an enum list; an enum holding a non-string.
constexpr const char* CLASS_DOCUMENT = R"({"aws_rds_dbinstance_db_instance_class": {"allOf": [
  {"if": {"properties": {"Engine": {"const": "eng"}, "EngineVersion": {"pattern": "(unclosed"}}},
   "then": {"properties": {"DBInstanceClass": {"enum": []}}}},
  {"if": {"properties": {"Engine": {"const": "eng"}, "EngineVersion": {"pattern": "^1\\.5$"}}},
   "then": {"properties": {"DBInstanceClass": {"enum": ["db.small", 7]}}}},
  {"if": {"properties": {"Engine": {"const": "eng"}, "EngineVersion": {"pattern": "^1\\..*$"}}},
   "then": {"properties": {"DBInstanceClass": {"enum": ["db.small", "db.large"]}}}},
  {"if": {"properties": {"Engine": {"const": "eng"}, "EngineVersion": {"pattern": "^2$"}}},
   "then": {"properties": {}}},
  {"if": {"properties": {"Engine": {"const": "eng"}, "EngineVersion": {"pattern": "^true$"}}},
   "then": {"properties": {"DBInstanceClass": {"enum": ["db.small"]}}}}
]}})";

// Each resource takes one path through CLASS_DOCUMENT. "1.5" meets the "^1\.5$" rule first, so
// db.large is refused although the wider rule after it lists that class; "1.7" reaches the wider
// rule and passes. The string "7" does not equal the number 7 in the enum. Version "2" finds a
// rule without a list, "9" finds no rule, and ENG differs from eng in case, so these give nothing.
// Nor does a missing version or a class that is a Ref.
constexpr std::string_view INSTANCES = R"(
Parameters:
  Class: {Type: String}
Resources:
  FirstRuleDecides: {Type: AWS::RDS::DBInstance, Properties: {Engine: eng, EngineVersion: "1.5", DBInstanceClass: db.large}}
  NumericVersion: {Type: AWS::RDS::DBInstance, Properties: {Engine: eng, EngineVersion: 1.5, DBInstanceClass: db.large}}
  LaterRule: {Type: AWS::RDS::DBInstance, Properties: {Engine: eng, EngineVersion: "1.7", DBInstanceClass: db.large}}
  NonStringOnly: {Type: AWS::RDS::DBInstance, Properties: {Engine: eng, EngineVersion: "1.5", DBInstanceClass: "7"}}
  NoEnum: {Type: AWS::RDS::DBInstance, Properties: {Engine: eng, EngineVersion: "2", DBInstanceClass: db.any}}
  BooleanVersion: {Type: AWS::RDS::DBInstance, Properties: {Engine: eng, EngineVersion: true, DBInstanceClass: db.x}}
  NoRule: {Type: AWS::RDS::DBInstance, Properties: {Engine: eng, EngineVersion: "9", DBInstanceClass: db.x}}
  OtherCase: {Type: AWS::RDS::DBInstance, Properties: {Engine: ENG, EngineVersion: "1.5", DBInstanceClass: db.x}}
  NoVersion: {Type: AWS::RDS::DBInstance, Properties: {Engine: eng, DBInstanceClass: db.x}}
  Unresolved: {Type: AWS::RDS::DBInstance, Properties: {Engine: eng, EngineVersion: "1.5", DBInstanceClass: !Ref Class}}
)";

// LaterRule staying quiet also covers the rule whose pattern does not compile: its list is empty,
// so if it counted as a match, it would refuse every class.
TEST(ExtraRds, InstanceClassByEngineVersion) {
  // The real data is the starting point, so only the class document differs from what the pass
  // normally reads.
  ce::CachedData data = real_cached_data();
  // insert_or_assign is needed because a plain insert would leave an entry already stored under
  // this key as it is, and the test would then read the built-in document.
  data.enum_data.insert_or_assign("data/aws_rds_dbinstance_db_instance_class", Json::parse(CLASS_DOCUMENT));
  // The version is matched and printed as text, whatever its YAML type: the number 1.5 gives the
  // same message as the string "1.5", and the boolean true matches "^true$" and is printed as
  // 'true'.
  EXPECT_EQ(rds_lines(data, INSTANCES, "E3062"),
            (Lines{"E3062 | FirstRuleDecides.Properties.DBInstanceClass | DBInstanceClass 'db.large' is not valid for "
                   "Engine 'eng' EngineVersion '1.5'",
                   "E3062 | NumericVersion.Properties.DBInstanceClass | DBInstanceClass 'db.large' is not valid for "
                   "Engine 'eng' EngineVersion '1.5'",
                   "E3062 | NonStringOnly.Properties.DBInstanceClass | DBInstanceClass '7' is not valid for Engine "
                   "'eng' EngineVersion '1.5'",
                   "E3062 | BooleanVersion.Properties.DBInstanceClass | DBInstanceClass 'db.x' is not valid for "
                   "Engine 'eng' EngineVersion 'true'"}));

  // A document of another shape switches the check off.
  for (const char* broken : {R"({"x": {"allOf": {}}})", R"({})", R"([1])", R"({"x": {}})"}) {
    // The four shapes are an allOf that is an object instead of a list, a document with no entry,
    // an array at the top, and an entry without allOf.
    data.enum_data.insert_or_assign("data/aws_rds_dbinstance_db_instance_class", Json::parse(broken));
    // The same template gave four findings above, so an empty result here can only come from the
    // document. The streamed text names the shape that failed.
    EXPECT_TRUE(rds_lines(data, INSTANCES, "E3062").empty()) << broken;
  }
  // The last case has no document under the key at all, which must end in no findings and not in
  // an error.
  data.enum_data.erase("data/aws_rds_dbinstance_db_instance_class");
  EXPECT_TRUE(rds_lines(data, INSTANCES, "E3062").empty());
}

// A document that keeps a list its rules share once, under "$defs", gives the findings of the
// written-out document; a reference that names no list is a rule without one.
TEST(ExtraRds, InstanceClassListsSharedUnderDefs) {
  // Builds a document of two rules, placing the two arguments where each rule's DBInstanceClass
  // schema goes. The rest of the text, "$defs" included, stays the same, so a difference in the
  // findings comes only from how the lists are given. The top key is "d" here and a longer name in
  // CLASS_DOCUMENT, and both work, so the check does not depend on that name.
  const auto document = [](const char* first, const char* second) {
    return Json::parse(std::string(R"({"d": {"$defs": {"Classes": {"enum": ["db.small"]}}, "allOf": [
      {"if": {"properties": {"Engine": {"const": "eng"}, "EngineVersion": {"pattern": "^1\\.5$"}}},
       "then": {"properties": {"DBInstanceClass": )") + first + R"(}}},
      {"if": {"properties": {"Engine": {"const": "eng"}, "EngineVersion": {"pattern": "^1\\..*$"}}},
       "then": {"properties": {"DBInstanceClass": )" + second + "}}}]}}");
  };
  // Starts from new data on each call, so no document is left over from the call before.
  const auto lines = [](const Json& doc) {
    ce::CachedData data = real_cached_data();
    data.enum_data.insert_or_assign("data/aws_rds_dbinstance_db_instance_class", doc);
    return rds_lines(data, INSTANCES, "E3062");
  };
  // Both rules allow only db.small here, which is why db.large on "1.7" is reported as well,
  // unlike with CLASS_DOCUMENT.
  const Lines written = lines(document(R"({"enum": ["db.small"]})", R"({"enum": ["db.small"]})"));
  // The count is asserted before written serves as the reference: with an empty list, the
  // comparison below would also hold for a check that finds nothing.
  ASSERT_EQ(written.size(), 4U);  // db.large on "1.5", on 1.5 and on "1.7", and "7" on "1.5"
  // Both rules point at the one shared list, so the findings must match in text and order, not
  // only in number.
  EXPECT_EQ(lines(document(R"({"$ref": "#/$defs/Classes"})", R"({"$ref": "#/$defs/Classes"})")), written);
  // The first reference has the right path but an unknown name; the second has a name that exists,
  // but under "definitions" and not "$defs". Neither may fall back to the Classes list, and
  // neither may be taken for an empty list, which would refuse every class.
  for (const char* unresolved : {R"({"$ref": "#/$defs/Missing"})", R"({"$ref": "#/definitions/Classes"})"}) {
    EXPECT_TRUE(lines(document(unresolved, unresolved)).empty()) << unresolved;
  }
}

// Reads the class document as it ships, so this test depends on real content: the document must
// have a rule for mysql 8.0.35 that lists db.m5.large.
TEST(ExtraRds, BuiltInClassDocument) {
  // Offered and Invented differ only in the class, so together they show that the rule is found
  // and its list is read. Capitalised has the same invented class, but the engine is compared with
  // its case, so MySQL matches no rule and gives nothing.
  constexpr std::string_view yaml = R"(
Resources:
  Offered: {Type: AWS::RDS::DBInstance, Properties: {Engine: mysql, EngineVersion: "8.0.35", DBInstanceClass: db.m5.large}}
  Invented: {Type: AWS::RDS::DBInstance, Properties: {Engine: mysql, EngineVersion: "8.0.35", DBInstanceClass: db.zz9.huge}}
  Capitalised: {Type: AWS::RDS::DBInstance, Properties: {Engine: MySQL, EngineVersion: "8.0.35", DBInstanceClass: db.zz9.huge}}
)";
  EXPECT_EQ(rds_lines(real_cached_data(), yaml, "E3062"),
            (Lines{"E3062 | Invented.Properties.DBInstanceClass | DBInstanceClass 'db.zz9.huge' is not valid for "
                   "Engine 'mysql' EngineVersion '8.0.35'"}));
}

// Covers three rules: W3688 for a cluster restored from a snapshot, W3689 for one with a source
// cluster, and W3693 for the serverless engine mode.
TEST(ExtraRds, ClusterPropertiesIgnored) {
  // The quiet clusters each lack one part of a condition. SnapshotOnly has the snapshot but no
  // ignored property, and NoSource has the ignored properties but no source cluster. For W3693,
  // PlainAurora has the serverless mode with the engine "aurora", Provisioned has another mode,
  // and Capital writes the mode as "Serverless", which does not equal "serverless".
  constexpr std::string_view yaml = R"(
Resources:
  Snapshot:
    Type: AWS::RDS::DBCluster
    Properties: {SnapshotIdentifier: snap, MasterUsername: admin, Engine: aurora-mysql}
  SnapshotOnly:
    Type: AWS::RDS::DBCluster
    Properties: {SnapshotIdentifier: snap, Engine: aurora-mysql}
  Source:
    Type: AWS::RDS::DBCluster
    Properties:
      SourceDBClusterIdentifier: src
      StorageEncrypted: true
      MasterUsername: admin
      MasterUserPassword: secret
      Engine: aurora-mysql
  NoSource:
    Type: AWS::RDS::DBCluster
    Properties: {MasterUsername: admin, MasterUserPassword: secret, StorageEncrypted: true, Engine: aurora-mysql}
  Serverless:
    Type: AWS::RDS::DBCluster
    Properties:
      Engine: aurora-postgresql
      EngineMode: serverless
      PerformanceInsightsRetentionPeriod: 7
      PerformanceInsightsEnabled: true
  PlainAurora:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora, EngineMode: serverless, PerformanceInsightsEnabled: true}
  Provisioned:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora-mysql, EngineMode: provisioned, PerformanceInsightsEnabled: true}
  Capital:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora-mysql, EngineMode: Serverless, PerformanceInsightsKmsKeyId: k}
)";
  // One run serves all three rules; only the filtering is repeated.
  const auto findings = NativeRuleHarness(yaml).run(&rx::eval_extra_resources);
  Lines got;
  // The order of this list sets the order of the expected lines, so a rule added here needs its
  // lines at the matching place below.
  for (const char* rule : {"W3688", "W3689", "W3693"})
    for (auto& line : finding_lines(findings, rule)) got.push_back(std::move(line));
  // Within a resource the lines do not follow the template: Source writes StorageEncrypted first,
  // but it is expected last, and MasterUserPassword comes before MasterUsername. Only the W3688
  // message has the property name without quotes.
  EXPECT_EQ(got, (Lines{
                     "W3688 | Snapshot.Properties.MasterUsername | MasterUsername is ignored when SnapshotIdentifier "
                     "is present",
                     "W3689 | Source.Properties.MasterUserPassword | 'MasterUserPassword' is ignored when "
                     "SourceDBClusterIdentifier is present",
                     "W3689 | Source.Properties.MasterUsername | 'MasterUsername' is ignored when "
                     "SourceDBClusterIdentifier is present",
                     "W3689 | Source.Properties.StorageEncrypted | 'StorageEncrypted' is ignored when "
                     "SourceDBClusterIdentifier is present",
                     "W3693 | Serverless.Properties.PerformanceInsightsEnabled | 'PerformanceInsightsEnabled' is "
                     "ignored when EngineMode is 'serverless'",
                     "W3693 | Serverless.Properties.PerformanceInsightsRetentionPeriod | "
                     "'PerformanceInsightsRetentionPeriod' is ignored when EngineMode is 'serverless'",
                 }));
}

}  // namespace

// Region-scoped allowed values of the resource-rule pass: flat and list rows against small
// enumeration documents, the conditional RDS class documents, and the built-in data.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/template_model/analyses/region_values.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
namespace ce = formwork::cel_engine;
using formwork::Json;
using native_rule_test::finding_lines;
using native_rule_test::NativeRuleHarness;
using native_rule_test::real_cached_data;
using Lines = std::vector<std::string>;

// The real data with some enumeration documents replaced.
ce::CachedData with_documents(std::initializer_list<std::pair<const char*, const char*>> documents) {
  // A separate object, so the replacements below are made in this copy and a later test still
  // starts from the real documents.
  ce::CachedData data = real_cached_data();
  // The real data may already hold a document of this name. A plain insert would then keep the old
  // one and the test would run against the real values. Documents not named here stay as they are.
  for (const auto& [name, text] : documents) data.enum_data.insert_or_assign(name, Json::parse(text));
  return data;
}

// Runs the whole pass once for the given region, or without one when it is empty, and returns the
// lines of the named rules. Findings of other rules are left out, so a template here need not
// satisfy the rest of the pass.
Lines region_lines(const ce::CachedData& data, std::string_view yaml, std::optional<std::string> region,
               std::initializer_list<const char*> rules) {
  // The harness is a temporary that ends with this statement, so the findings are held by value.
  const auto findings = NativeRuleHarness(yaml, std::move(region), data).run(&rx::eval_extra_resources);
  Lines out;
  // The order of the rules argument decides the order of the result. Expected lists must be
  // grouped the same way, whatever order the pass reports in.
  for (const char* rule : rules)
    for (auto& line : finding_lines(findings, rule)) out.push_back(std::move(line));
  return out;
}

// Each value is offered in one place: a1.small and b1.big in us-east-1, c1.only in eu-west-1,
// z1.all just under "all". The 7 is a list item that is not a string and must not disturb the
// others. The last two regions separate an empty list, which allows nothing, from a missing list,
// which gives nothing to judge by.
constexpr const char* FLAT_DOCUMENT = R"({"aws_ec2_instance_instancetype_enum": {
  "description": "test",
  "all": {"enum": ["z1.all"]},
  "us-east-1": {"enum": ["a1.small", "b1.big", 7]},
  "eu-west-1": {"enum": ["c1.only"]},
  "xx-empty-1": {"enum": []},
  "xx-nolist-1": {}
}})";

// Lists us-east-1 alone. For xx-empty-1 this document has no entry, so the E3644 rows stay silent
// there while the E3628 rows report.
constexpr const char* LIST_DOCUMENT = R"({"aws_sagemaker_cluster_instancetype_enum": {
  "us-east-1": {"enum": ["ml.ok"]}
}})";

// ml.bad appears three times in InstanceGroups and once in RestrictedInstanceGroups. The expected
// paths carry no list position, so the three become one finding, while the other property gets its
// own. FromParameter has no known value and is never reported.
constexpr std::string_view FLAT_TEMPLATE = R"(
Parameters:
  Open: {Type: String}
Conditions:
  Big: !Equals [!Ref "AWS::Region", us-east-1]
Resources:
  Small: {Type: AWS::EC2::Instance, Properties: {InstanceType: a1.small}}
  Only: {Type: AWS::EC2::Instance, Properties: {InstanceType: c1.only}}
  All: {Type: AWS::EC2::Instance, Properties: {InstanceType: z1.all}}
  FromParameter: {Type: AWS::EC2::Instance, Properties: {InstanceType: !Ref Open}}
  Branches: {Type: AWS::EC2::Instance, Properties: {InstanceType: !If [Big, b1.big, q9.bad]}}
  Groups:
    Type: AWS::SageMaker::Cluster
    Properties:
      InstanceGroups:
        - {InstanceType: ml.bad}
        - {InstanceType: ml.ok}
        - {InstanceType: ml.bad}
        - {InstanceType: !If [Big, ml.ok, ml.other]}
        - {InstanceType: ml.bad}
      RestrictedInstanceGroups:
        - {InstanceType: ml.bad}
)";

TEST(ExtraRegions, FlatAndListRowsByRegion) {
  // The map key has the "data/" prefix, but the member inside the document is named without it.
  const auto data = with_documents({{"data/aws_ec2_instance_instancetype_enum", FLAT_DOCUMENT},
                                    {"data/aws_sagemaker_cluster_instancetype_enum", LIST_DOCUMENT}});
  struct Case {
    std::optional<std::string> region;
    Lines expected;
  };
  // Within a case the E3628 lines come first, as in the rules passed to region_lines. Branches
  // shows the effect of the region: without one, both branches are read and q9.bad is reported; in
  // us-east-1 Big is true, b1.big is listed and nothing is reported.
  const Case cases[] = {
      // Without a region: the union of the known regions; "all" and "description" never count.
      {std::nullopt,
       {"E3628 | All.Properties.InstanceType | 'z1.all' is not valid in any region",
        // The false branch is read too: no region offers it.
        "E3628 | Branches.Properties.InstanceType | 'q9.bad' is not valid in any region",
        "E3644 | Groups.Properties.InstanceGroups.InstanceType | 'ml.bad' is not valid in any region",
        "E3644 | Groups.Properties.InstanceGroups.InstanceType | 'ml.other' is not valid in any region",
        "E3644 | Groups.Properties.RestrictedInstanceGroups.InstanceType | 'ml.bad' is not valid in any region"}},
      // A listed region: its own list only, even where another region allows the value.
      {"us-east-1",
       {"E3628 | Only.Properties.InstanceType | 'c1.only' is not valid for region 'us-east-1'",
        "E3628 | All.Properties.InstanceType | 'z1.all' is not valid for region 'us-east-1'",
        "E3644 | Groups.Properties.InstanceGroups.InstanceType | 'ml.bad' is not valid for region 'us-east-1'",
        // Big holds in us-east-1, so the item's false branch (ml.other) is never chosen here.
        "E3644 | Groups.Properties.RestrictedInstanceGroups.InstanceType | 'ml.bad' is not valid for region "
        "'us-east-1'"}},
      // A region the documents do not list, or one without a list: silent.
      {"ap-new-9", {}},
      {"xx-nolist-1", {}},
      // An empty list: every string value is reported.
      {"xx-empty-1",
       {"E3628 | Small.Properties.InstanceType | 'a1.small' is not valid for region 'xx-empty-1'",
        "E3628 | Only.Properties.InstanceType | 'c1.only' is not valid for region 'xx-empty-1'",
        "E3628 | All.Properties.InstanceType | 'z1.all' is not valid for region 'xx-empty-1'",
        // Big holds only in us-east-1: here the false branch is the one that holds.
        "E3628 | Branches.Properties.InstanceType | 'q9.bad' is not valid for region 'xx-empty-1'"}},
  };
  for (const Case& c : cases) {
    // All cases share one assertion, so the trace is what tells which region failed.
    SCOPED_TRACE(c.region.value_or("(none)"));
    // An empty expected list is a real check here: neither rule may report anything for that
    // region.
    EXPECT_EQ(region_lines(data, FLAT_TEMPLATE, c.region, {"E3628", "E3644"}), c.expected);
  }
}

// Calls the two helpers directly, the lookup of a region map by document name and the gathering of
// strings from a resolved value.
TEST(ExtraRegions, RegionMapAndStringCollection) {
  ce::StringMap<ce::EnumDocument> documents;
  // The second member, "b": 1, checks that an extra entry that is not an object does not hinder
  // the lookup.
  documents.emplace("data/a", Json::parse(R"({"a": {"us-east-1": {"enum": []}}, "b": 1})"));
  documents.emplace("data/b", Json::parse(R"({"b": [1]})"));
  documents.emplace("data/c", Json::parse(R"({})"));
  documents.emplace("data/d", Json::parse(R"([1])"));
  // Must stop the test on null, because the next line dereferences the result.
  ASSERT_NE(rx::region_map_for_key(documents, "data/a"), nullptr);
  EXPECT_TRUE(rx::region_map_for_key(documents, "data/a")->contains("us-east-1"));
  // Four ways to have no region map: a member that is a list, an empty object, a document that is
  // itself a list, and a name that is not there. Each must give null.
  for (const char* name : {"data/b", "data/c", "data/d", "data/missing"})
    EXPECT_EQ(rx::region_map_for_key(documents, name), nullptr) << name;

  NativeRuleHarness harness(R"(
Parameters:
  Open: {Type: String}
Conditions:
  C: !Equals [!Ref "AWS::Region", us-east-1]
Resources:
  R:
    Type: AWS::SageMaker::Cluster
    Properties:
      InstanceGroups:
        - {InstanceType: one}
        - {InstanceType: !If [C, two, three]}
        - {InstanceType: [not, collected]}
        - {InstanceType: !Ref Open}
        - {InstanceType: four}
)");
  // The model is read below, so a template that failed to load has to end the test here.
  ASSERT_TRUE(harness.ok());
  // The {} in the path stands for every item of InstanceGroups, so one resolved value covers the
  // whole list.
  const auto value = formwork::template_model::model::resolve_deep(harness.model(), "R",
                                                                   "Properties.InstanceGroups.{}.InstanceType");
  ASSERT_NE(value, nullptr);
  std::vector<std::string> strings;
  formwork::template_model::region_enums::collect_concrete_strings(*value, strings);
  // Items keep their order and the choice gives both of its branches, true before false. The
  // nested list and the reference to a parameter without a value add nothing, so five items yield
  // four strings.
  EXPECT_EQ(strings, (std::vector<std::string>{"one", "two", "three", "four"}));
}

// For mysql, af-south-1 and eu-west-1 tie with three classes each and us-east-1 has two, which
// tests both the size rule and the tie. The four postgres classes must not win for mysql, since
// their branch does not match the engine. Lists are written unsorted, such as db.c, db.a, db.b,
// because the message is expected to sort them.
constexpr const char* INSTANCE_CLASS_DOCUMENT = R"({"aws_rds_dbinstance_dbinstanceclass_enum": {
  "af-south-1": {"allOf": [
    {"if": {"required": ["Engine", "DBInstanceClass"], "properties": {"Engine": {"const": "mysql"}}},
     "then": {"properties": {"DBInstanceClass": {"enum": ["db.c", "db.a", "db.b"]}}}}]},
  "eu-west-1": {"allOf": [
    {"if": {"required": ["Engine", "DBInstanceClass"], "properties": {"Engine": {"const": "mysql"}}},
     "then": {"properties": {"DBInstanceClass": {"enum": ["db.x", "db.y", "db.z"]}}}}]},
  "us-east-1": {"allOf": [
    {"if": {"required": ["Engine", "DBInstanceClass"], "properties": {"Engine": {"const": "mysql"}}},
     "then": {"properties": {"DBInstanceClass": {"enum": ["db.t3.micro", "db.m5.large"]}}}}]},
  "us-west-2": {"allOf": [
    {"if": {"required": ["Engine", "DBInstanceClass"],
            "properties": {"Engine": {"const": "oracle-se2"}, "LicenseModel": false}},
     "then": {"properties": {"DBInstanceClass": {"enum": ["db.o"]}}}},
    {"if": {"required": ["Engine", "DBInstanceClass"], "properties": {"Engine": {"const": "postgres"}}},
     "then": {"properties": {"DBInstanceClass": {"enum": ["db.p4", "db.p1", "db.p2", "db.p3"]}}}}]}
}})";

// The class sits under DBClusterInstanceClass here, so the cluster check has to read a different
// property from the instance check.
constexpr const char* CLUSTER_CLASS_DOCUMENT = R"({"aws_rds_dbcluster_dbclusterinstanceclass_enum": {
  "us-east-1": {"allOf": [
    {"if": {"required": ["Engine", "DBClusterInstanceClass"], "properties": {"Engine": {"const": "mysql"}}},
     "then": {"properties": {"DBClusterInstanceClass": {"enum": ["db.t3.micro"]}}}}]}
}})";

// ValidSomewhere uses db.x, which eu-west-1 alone offers. Licensed and Unlicensed differ just in
// LicenseModel, and Capitals and ClusterCapitals repeat the same spelling of the engine for the
// two resource types, where the results differ.
constexpr std::string_view RDS_TEMPLATE = R"(
Resources:
  Bad: {Type: AWS::RDS::DBInstance, Properties: {Engine: mysql, DBInstanceClass: db.zz}}
  ValidSomewhere: {Type: AWS::RDS::DBInstance, Properties: {Engine: mysql, DBInstanceClass: db.x}}
  Capitals: {Type: AWS::RDS::DBInstance, Properties: {Engine: MySQL, DBInstanceClass: db.zz}}
  Licensed:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: oracle-se2, LicenseModel: bring-your-own-license, DBInstanceClass: db.any}
  Unlicensed: {Type: AWS::RDS::DBInstance, Properties: {Engine: oracle-se2, DBInstanceClass: db.any}}
  Other: {Type: AWS::RDS::DBInstance, Properties: {Engine: postgres, DBInstanceClass: db.zz}}
  ClusterBad: {Type: AWS::RDS::DBCluster, Properties: {Engine: mysql, DBClusterInstanceClass: db.zz}}
  ClusterCapitals: {Type: AWS::RDS::DBCluster, Properties: {Engine: MySQL, DBClusterInstanceClass: db.zz}}
)";

TEST(ExtraRegions, RdsClassesByRegion) {
  const auto data = with_documents({{"data/aws_rds_dbinstance_dbinstanceclass_enum", INSTANCE_CLASS_DOCUMENT},
                                    {"data/aws_rds_dbcluster_dbclusterinstanceclass_enum", CLUSTER_CLASS_DOCUMENT}});
  struct Case {
    std::optional<std::string> region;
    Lines expected;
  };
  // ValidSomewhere is silent without a region and reported in us-east-1. Unlicensed and Other go
  // the other way: us-east-1 has no branch for their engines, so nothing rejects them there. The
  // message prints the engine of the matching branch, so Capitals shows 'mysql' although the
  // template says MySQL.
  const Case cases[] = {
      // The largest rejecting branch over the known regions, the earliest region winning a
      // tie; one region allowing the class is enough; the engine is compared without case
      // for instances only; a branch mapping LicenseModel to false needs it absent.
      {std::nullopt,
       {"E3025 | Bad.Properties.DBInstanceClass | 'db.zz' is not one of ['db.a', 'db.b', 'db.c'] when Engine is "
        "'mysql' in any region",
        "E3025 | Capitals.Properties.DBInstanceClass | 'db.zz' is not one of ['db.a', 'db.b', 'db.c'] when Engine "
        "is 'mysql' in any region",
        "E3025 | Unlicensed.Properties.DBInstanceClass | 'db.any' is not one of ['db.o'] when Engine is "
        "'oracle-se2' in any region",
        "E3025 | Other.Properties.DBInstanceClass | 'db.zz' is not one of ['db.p1', 'db.p2', 'db.p3', 'db.p4'] "
        "when Engine is 'postgres' in any region",
        "E3694 | ClusterBad.Properties.DBClusterInstanceClass | 'db.zz' is not one of ['db.t3.micro'] when Engine "
        "is 'mysql' in any region"}},
      {"us-east-1",
       {"E3025 | Bad.Properties.DBInstanceClass | 'db.zz' is not one of ['db.m5.large', 'db.t3.micro'] when "
        "Engine is 'mysql' in 'us-east-1'",
        "E3025 | ValidSomewhere.Properties.DBInstanceClass | 'db.x' is not one of ['db.m5.large', 'db.t3.micro'] "
        "when Engine is 'mysql' in 'us-east-1'",
        "E3025 | Capitals.Properties.DBInstanceClass | 'db.zz' is not one of ['db.m5.large', 'db.t3.micro'] when "
        "Engine is 'mysql' in 'us-east-1'",
        "E3694 | ClusterBad.Properties.DBClusterInstanceClass | 'db.zz' is not one of ['db.t3.micro'] when Engine "
        "is 'mysql' in 'us-east-1'"}},
      {"ap-new-9", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region.value_or("(none)"));
    EXPECT_EQ(region_lines(data, RDS_TEMPLATE, c.region, {"E3025", "E3694"}), c.expected);
  }
}

// Uses the real documents, so it shows that the names and layout the checks expect are those of
// the built-in data, which the replaced documents above cannot show.
TEST(ExtraRegions, BuiltInDocuments) {
  constexpr std::string_view yaml = R"(
Resources:
  Known: {Type: AWS::EC2::Instance, Properties: {InstanceType: m5.large}}
  Unknown: {Type: AWS::EC2::Instance, Properties: {InstanceType: x9.huge}}
  Fleet: {Type: AWS::EMR::InstanceFleetConfig, Properties: {InstanceType: x9.huge}}
  TypeConfig: {Type: AWS::EMR::InstanceTypeConfig, Properties: {InstanceType: x9.huge}}
  Broker: {Type: AWS::AmazonMQ::Broker, Properties: {HostInstanceType: mq.x9.huge}}
  Offered: {Type: AWS::RDS::DBInstance, Properties: {Engine: mysql, DBInstanceClass: db.m5.large}}
  Invented: {Type: AWS::RDS::DBInstance, Properties: {Engine: MySQL, DBInstanceClass: db.zz9.huge}}
  Licensed:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql, LicenseModel: general-public-license, DBInstanceClass: db.zz9.huge}
)";
  // E3670 is asked for last, so its line closes the expected list although its number is lower
  // than E3675.
  const Lines got = region_lines(real_cached_data(), yaml, std::nullopt, {"E3628", "E3675", "E3670"});
  // TypeConfig comes before Fleet although the template has them the other way round, so the order
  // within E3675 is not that of the template. Known gives no line because m5.large is offered.
  EXPECT_EQ(got, (Lines{"E3628 | Unknown.Properties.InstanceType | 'x9.huge' is not valid in any region",
                        "E3675 | TypeConfig.Properties.InstanceType | 'x9.huge' is not valid in any region",
                        "E3675 | Fleet.Properties.InstanceType | 'x9.huge' is not valid in any region",
                        "E3670 | Broker.Properties.HostInstanceType | 'mq.x9.huge' is not valid in any region"}));
  // The built-in class branches apply only without a LicenseModel.
  const Lines rds = region_lines(real_cached_data(), yaml, "us-east-1", {"E3025"});
  // Guards the rds[0] reads below. The one line belongs to Invented: Offered has a listed class,
  // and Licensed sets a LicenseModel.
  ASSERT_EQ(rds.size(), 1u) << ::testing::PrintToString(rds);
  // Just the two ends of the message are compared. The class list between them comes from the
  // built-in data, and a change to that data should not break this test.
  EXPECT_TRUE(rds[0].starts_with("E3025 | Invented.Properties.DBInstanceClass | 'db.zz9.huge' is not one of ['"))
      << rds[0];
  // The engine is written MySQL in the template and must appear here as the branch has it, in
  // lower case.
  EXPECT_TRUE(rds[0].ends_with("'] when Engine is 'mysql' in 'us-east-1'")) << rds[0];
}

}  // namespace

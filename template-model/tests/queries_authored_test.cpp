// The authored template as JSON, template section names and entity identity.
#include <gtest/gtest.h>

#include <string>

#include "formwork/common/json.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/export/authored_template.hpp"
#include "formwork/template_model/export/template_section.hpp"
#include "queries_support.hpp"

namespace {

namespace tmod = formwork::template_model;
namespace at = formwork::template_model::authored_template;
using formwork::Json;
using queries_test::node_at;
using queries_test::parse_ir;

// Some forms change shape as well as name: `!GetAtt Other.Arn` becomes the pair ["Other", "Arn"],
// `!Condition` becomes "Condition" without the "Fn::" prefix, and a Transform written without
// parameters gains an empty "Parameters" object. Others keep the shape they were written in:
// Fn::Sub stays a bare string or a list, and the fourth FindInMap argument appears only where it
// was authored.
TEST(AuthoredJson, YamlShortFormsRenderInLongForm) {
  const auto ir = parse_ir(R"(AWSTemplateFormatVersion: "2010-09-09"
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  Both: !And [!Condition IsProd, !Not [!Condition IsProd]]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      A: !If [IsProd, 1, !Ref AWS::NoValue]
      B: !Sub "${AWS::Region}-x"
      C: !Sub ["${A}-y", {A: b}]
      D: !FindInMap [M, K1, K2, {DefaultValue: d}]
      E: !FindInMap [M, K1, K2]
      F: !Base64 x
      G: !GetAtt Other.Arn
      H: !Join ["-", [a, !Select [0, !GetAZs ""]]]
      I: !Split [",", "a,b"]
      J: !Cidr ["10.0.0.0/16", 4, 8]
      K: !ImportValue exported
      L: 1.5
      M: 2
      N: !Transform {Name: n}
      O: !ToJsonString {a: 1}
      P: !Length [1, 2]
)");
  const Json got = at::render_authored_json(ir.arena, ir.root);
  const Json expected = Json::parse(R"({
    "AWSTemplateFormatVersion": "2010-09-09",
    "Conditions": {
      "IsProd": {"Fn::Equals": [{"Ref": "Env"}, "prod"]},
      "Both": {"Fn::And": [{"Condition": "IsProd"}, {"Fn::Not": [{"Condition": "IsProd"}]}]}
    },
    "Resources": {"Bucket": {"Type": "AWS::S3::Bucket", "Properties": {
      "A": {"Fn::If": ["IsProd", 1, {"Ref": "AWS::NoValue"}]},
      "B": {"Fn::Sub": "${AWS::Region}-x"},
      "C": {"Fn::Sub": ["${A}-y", {"A": "b"}]},
      "D": {"Fn::FindInMap": ["M", "K1", "K2", {"DefaultValue": "d"}]},
      "E": {"Fn::FindInMap": ["M", "K1", "K2"]},
      "F": {"Fn::Base64": "x"},
      "G": {"Fn::GetAtt": ["Other", "Arn"]},
      "H": {"Fn::Join": ["-", ["a", {"Fn::Select": [0, {"Fn::GetAZs": ""}]}]]},
      "I": {"Fn::Split": [",", "a,b"]},
      "J": {"Fn::Cidr": ["10.0.0.0/16", 4, 8]},
      "K": {"Fn::ImportValue": "exported"},
      "L": 1.5,
      "M": 2,
      "N": {"Fn::Transform": {"Name": "n", "Parameters": {}}},
      "O": {"Fn::ToJsonString": {"a": 1}},
      "P": {"Fn::Length": [1, 2]}
    }}}
  })");
  EXPECT_EQ(got, expected) << got.dump(2);
  // Object keys keep the authored order; numbers keep their kinds.
  EXPECT_EQ(got["Resources"]["Bucket"].begin().key(), "Type");
  // YAML `2` must stay an integer and `1.5` a float, because a comparison of values alone need not
  // tell number kinds apart.
  EXPECT_TRUE(got["Resources"]["Bucket"]["Properties"]["M"].is_number_integer());
  EXPECT_TRUE(got["Resources"]["Bucket"]["Properties"]["L"].is_number_float());
  // The serialized text also pins member order through the whole document, where the begin() check
  // covers one object. There "Type" comes first although "Properties" would sort before it.
  EXPECT_EQ(got.dump(), expected.dump());
}

TEST(AuthoredJson, DuplicateKeysAndDanglingIds) {
  // The two "A" members stand on either side of "B", so the result shows both which value wins and
  // which position it takes.
  const auto ir = parse_ir(R"({"Resources": {"A": {"Type": "x"}, "B": {}, "A": {"Type": "y"}}})");
  const Json got = at::render_authored_json(ir.arena, ir.root);
  // The later value replaces the earlier one at the earlier one's position.
  EXPECT_EQ(got["Resources"].dump(), R"({"A":{"Type":"y"},"B":{}})");

  // The sink has to exist before the render calls whose log output is checked below.
  formwork::log::CapturingSink sink;
  EXPECT_TRUE(at::render_authored_json(ir.arena, tmod::NO_NODE).is_null());
  // NO_NODE stands for an absent node, so rendering it to null is ordinary and logs nothing.
  EXPECT_TRUE(sink.records().empty());
  // An id beyond the arena also renders as null, but unlike NO_NODE it leaves exactly one warning
  // that names the id and the arena size.
  const auto past = static_cast<tmod::NodeId>(ir.arena.size() + 5);
  EXPECT_TRUE(at::render_authored_json(ir.arena, past).is_null());
  const auto recs = sink.records_for("template_model::ir");
  // This is an ASSERT because the next lines read recs[0], which does not exist if nothing was
  // logged.
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].level, formwork::log::Level::Warn);
  EXPECT_EQ(recs[0].message, fmt::format("NodeRef {} out of bounds (arena size {}), returning sentinel",
                                         past, ir.arena.size()));
}

// The input is already in long form, so rendering must give back the same document. It covers
// functions whose arguments are a pair (Fn::ValueOf), a bare string (Fn::RefAll) and an object
// (Fn::GetStackOutput), each of which must keep its shape.
TEST(AuthoredJson, LanguageExtensionAndRuleFunctions) {
  const auto ir = parse_ir(R"({"Rules": {"R": {"Assertions": [{"Assert": {"Fn::EachMemberIn": [
      {"Fn::ValueOfAll": ["AWS::EC2::Subnet::Id", "VpcId"]}, {"Fn::RefAll": "AWS::EC2::VPC::Id"}]}},
      {"Assert": {"Fn::Contains": [["a"], {"Fn::ValueOf": ["P", "Tag"]}]}}]}},
    "Outputs": {"O": {"Value": {"Fn::GetStackOutput": {"StackName": "s", "OutputName": "o"}}}}})");
  const Json got = at::render_authored_json(ir.arena, ir.root);
  const Json expected = Json::parse(R"({"Rules": {"R": {"Assertions": [{"Assert": {"Fn::EachMemberIn": [
      {"Fn::ValueOfAll": ["AWS::EC2::Subnet::Id", "VpcId"]}, {"Fn::RefAll": "AWS::EC2::VPC::Id"}]}},
      {"Assert": {"Fn::Contains": [["a"], {"Fn::ValueOf": ["P", "Tag"]}]}}]}},
    "Outputs": {"O": {"Value": {"Fn::GetStackOutput": {"StackName": "s", "OutputName": "o"}}}}})");
  EXPECT_EQ(got, expected) << got.dump(2);
}

TEST(TemplateSection, FromNameAndEntityIdentity) {
  EXPECT_EQ(tmod::top_level_section_from_name("AWSTemplateFormatVersion"), tmod::TopLevelSection::FormatVersion);
  EXPECT_EQ(tmod::top_level_section_from_name("Resources"), tmod::TopLevelSection::Resources);
  // Matching is exact: a trailing space, another case, the enumerator's name instead of the
  // template key, and empty text are all refused.
  for (const char* bad : {"Resources ", "resources", "FormatVersion", ""})
    EXPECT_FALSE(tmod::top_level_section_from_name(bad).has_value()) << bad;
  // Maps each section to its key and back. The cast relies on the enumerators running from 0 to 9
  // without gaps, so a change in the number of sections has to change this bound too.
  for (int i = 0; i < 10; ++i) {
    const auto s = static_cast<tmod::TopLevelSection>(i);
    EXPECT_EQ(tmod::top_level_section_from_name(tmod::section_key(s)), s);
  }

  struct Case {
    const char* path;
    bool found;
    tmod::EntityType type;
    const char* id;
  };
  using E = tmod::EntityType;
  // The first path segment picks the entity type and the second is the id; anything deeper is
  // ignored, so "Resources/MyBucket/Properties/BucketName" gives Resource and "MyBucket". The
  // second segment is taken as it stands, even an index such as "0" under Transform. No identity
  // results when it is absent or empty, as in "Resources//Properties", or when the first segment
  // is not a section key.
  const Case cases[] = {
      {"Resources/MyBucket/Properties/BucketName", true, E::Resource, "MyBucket"},
      {"Parameters/Env", true, E::Parameter, "Env"},
      {"AWSTemplateFormatVersion/x", true, E::FormatVersion, "x"},
      {"Outputs/O/Value", true, E::Output, "O"},
      {"Mappings/M", true, E::Mapping, "M"},
      {"Metadata/K", true, E::Metadata, "K"},
      {"Rules/R/Assertions/0", true, E::Rule, "R"},
      {"Conditions/IsProd/Fn::Equals/0", true, E::Condition, "IsProd"},
      {"Transform/0", true, E::Transform, "0"},
      {"Description/d", true, E::Description, "d"},
      {"Resources", false, E::Resource, ""},
      {"Resources/", false, E::Resource, ""},
      {"Resources//Properties", false, E::Resource, ""},
      {"resources/MyBucket", false, E::Resource, ""},
      {"Properties/BucketName", false, E::Resource, ""},
      {"", false, E::Resource, ""},
  };
  for (const auto& c : cases) {
    const auto got = tmod::entity_identity(c.path);
    // Stops the test on a mismatch, so `got` is dereferenced below only when it holds a value. In
    // rows with `found` false the type and id are fillers and are not compared.
    ASSERT_EQ(got.has_value(), c.found) << c.path;
    if (!c.found) continue;
    EXPECT_EQ(got->first, c.type) << c.path;
    EXPECT_EQ(got->second, c.id) << c.path;
  }
}

}  // namespace

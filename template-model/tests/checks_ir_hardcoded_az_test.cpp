// The search for availability zones written out literally in a resource's zone properties,
// answered from a small table of property values in place of the model.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/hardcoded_az.hpp"
#include "formwork/template_model/model/hardcoded_az_queries.hpp"

namespace {

namespace az = formwork::template_model::hardcoded_az;
namespace rv = formwork::template_model::resolver;
using formwork::Json;

// Values by dotted path for one resource "R"; `deep` answers resolve_deep, `top` resolve.
class FakeModel : public az::AzQueries {
 public:
  std::map<std::string, rv::ResolvedValuePtr, std::less<>> deep;
  std::map<std::string, rv::ResolvedValuePtr, std::less<>> top;
  std::set<std::string, std::less<>> intrinsic;
  mutable std::vector<std::string> asked;

  bool is_from_intrinsic(std::string_view id, std::string_view path) const override {
    asked.emplace_back(path);
    return id == "R" && intrinsic.count(path) > 0;
  }
  rv::ResolvedValuePtr resolve_deep(std::string_view id, std::string_view path) const override {
    auto it = deep.find(path);
    return id == "R" && it != deep.end() ? it->second : nullptr;
  }
  rv::ResolvedValuePtr resolve(std::string_view id, std::string_view path) const override {
    auto it = top.find(path);
    return id == "R" && it != top.end() ? it->second : nullptr;
  }
};

TEST(HardcodedAz, FindsLiteralZonesInTableOrder) {
  FakeModel m;
  m.deep["Properties.AvailabilityZones"] = rv::ResolvedValue::concrete(Json::array({"us-east-1a", "not-a-zone", "eu-west-2b"}));
  m.deep["Properties.AvailabilityZones.0"] = rv::ResolvedValue::concrete(Json("us-east-1a"));
  m.deep["Properties.AvailabilityZones.1"] = rv::ResolvedValue::concrete(Json("not-a-zone"));
  m.deep["Properties.AvailabilityZones.2"] = rv::ResolvedValue::concrete(Json("eu-west-2b"));
  auto found = az::find(m, "R", "AWS::AutoScaling::AutoScalingGroup");
  EXPECT_EQ(found, (std::vector<az::HardcodedAz>{{"Properties.AvailabilityZones.0", "us-east-1a"},
                                                 {"Properties.AvailabilityZones.2", "eu-west-2b"}}));
  EXPECT_TRUE(az::find(m, "R", "AWS::EC2::Instance").empty());
  EXPECT_TRUE(az::find(m, "Other", "AWS::AutoScaling::AutoScalingGroup").empty());
}

TEST(HardcodedAz, IntrinsicValuesAndNonStringsAreSkipped) {
  FakeModel m;
  // A list that an intrinsic produced is not walked at all.
  m.deep["Properties.AvailabilityZones"] = rv::ResolvedValue::concrete(Json::array({"us-east-1a"}));
  m.deep["Properties.AvailabilityZones.0"] = rv::ResolvedValue::concrete(Json("us-east-1a"));
  m.intrinsic.insert("Properties.AvailabilityZones");
  EXPECT_TRUE(az::find(m, "R", "AWS::RDS::DBCluster").empty());

  // A single zone: intrinsic member skipped, a conditional passed over, the top-level
  // property used when the deep lookup finds nothing.
  FakeModel single;
  single.top["Properties.AvailabilityZone"] = rv::ResolvedValue::concrete(Json("ap-south-1c"));
  EXPECT_EQ(az::find(single, "R", "AWS::EC2::Subnet"),
            (std::vector<az::HardcodedAz>{{"Properties.AvailabilityZone", "ap-south-1c"}}));
  single.intrinsic.insert("Properties.AvailabilityZone");
  EXPECT_TRUE(az::find(single, "R", "AWS::EC2::Subnet").empty());
  FakeModel cond;
  cond.deep["Properties.AvailabilityZone"] = rv::ResolvedValue::conditional(
      "C", rv::ResolvedValue::concrete(Json("us-east-1a")), rv::ResolvedValue::concrete(Json("us-east-1b")));
  EXPECT_TRUE(az::find(cond, "R", "AWS::EC2::Volume").empty());
}

TEST(HardcodedAz, NestedListsWalkEveryMember) {
  FakeModel m;
  // LaunchTemplateConfigs has two entries; the first has two overrides, the second is a
  // resolved list (not concrete) of one.
  m.deep["Properties.SpotFleetRequestConfigData.LaunchTemplateConfigs"] =
      rv::ResolvedValue::list({rv::ResolvedValue::concrete(Json::object()), rv::ResolvedValue::dynamic("x")});
  m.deep["Properties.SpotFleetRequestConfigData.LaunchTemplateConfigs.0.Overrides"] =
      rv::ResolvedValue::concrete(Json::array({Json::object(), Json::object()}));
  m.deep["Properties.SpotFleetRequestConfigData.LaunchTemplateConfigs.0.Overrides.1.AvailabilityZone"] =
      rv::ResolvedValue::concrete(Json("us-west-2a"));
  m.deep["Properties.SpotFleetRequestConfigData.LaunchTemplateConfigs.1.Overrides"] =
      rv::ResolvedValue::list({rv::ResolvedValue::dynamic("y")});
  m.deep["Properties.SpotFleetRequestConfigData.LaunchTemplateConfigs.1.Overrides.0.AvailabilityZone"] =
      rv::ResolvedValue::concrete(Json("us-west-2c"));
  // The first SpotFleet row finds nothing: LaunchSpecifications is absent.
  auto found = az::find(m, "R", "AWS::EC2::SpotFleet");
  EXPECT_EQ(found,
            (std::vector<az::HardcodedAz>{
                {"Properties.SpotFleetRequestConfigData.LaunchTemplateConfigs.0.Overrides.1.AvailabilityZone", "us-west-2a"},
                {"Properties.SpotFleetRequestConfigData.LaunchTemplateConfigs.1.Overrides.0.AvailabilityZone", "us-west-2c"}}));
  EXPECT_EQ(az::message("us-west-2a"), "Avoid hardcoding availability zones 'us-west-2a'");
}

}  // namespace

namespace {

// The same search answered by a model built from template text.
TEST(HardcodedAz, AnsweredFromABuiltModel) {
  const char* text = R"({
    "Parameters": {"Zone": {"Type": "String", "Default": "us-east-1c"}},
    "Resources": {
      "Group": {"Type": "AWS::AutoScaling::AutoScalingGroup", "Properties": {
        "MinSize": "1", "MaxSize": "2",
        "AvailabilityZones": ["us-east-1a", {"Ref": "Zone"}, {"Fn::Select": [0, {"Fn::GetAZs": ""}]}]}},
      "Volume": {"Type": "AWS::EC2::Volume", "Properties": {"Size": 8, "AvailabilityZone": "eu-west-1b"}}
    }
  })";
  auto parsed = formwork::template_model::model::SemanticModel::parse(text);
  ASSERT_TRUE(parsed.ok());
  const auto& model = *parsed.value();
  EXPECT_EQ(az::find(model, "Group", "AWS::AutoScaling::AutoScalingGroup"),
            (std::vector<az::HardcodedAz>{{"Properties.AvailabilityZones.0", "us-east-1a"}}));
  EXPECT_EQ(az::find(model, "Volume", "AWS::EC2::Volume"),
            (std::vector<az::HardcodedAz>{{"Properties.AvailabilityZone", "eu-west-1b"}}));
  EXPECT_TRUE(az::find(model, "Missing", "AWS::EC2::Volume").empty());
}

}  // namespace

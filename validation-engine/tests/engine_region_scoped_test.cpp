#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_support.hpp"
#include "formwork/validation_engine/engine/region_scoped.hpp"

namespace engine_test {
namespace {

TEST(RegionScopedValue, OnlyAStringThatMayBeDeployedCounts) {
  struct Case {
    const char* name;
    std::string resources;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"plain instance type", "Box: {Type: AWS::EC2::Instance, Properties: {InstanceType: t3.micro}}", true},
      {"string in one branch of a condition",
       "Box: {Type: AWS::EC2::Instance, Properties: {InstanceType: !If [C, t3.micro, !Ref AWS::NoValue]}}", true},
      {"reference only", "Box: {Type: AWS::EC2::Instance, Properties: {InstanceType: !Ref Size}}", false},
      {"value only deployment knows",
       "Box: {Type: AWS::EC2::Instance, Properties: {InstanceType: !GetAtt Other.Arn}}\n"
       "  Other: {Type: AWS::SQS::Queue}",
       false},
      {"nested property path",
       "Search: {Type: AWS::OpenSearchService::Domain, Properties: {ClusterConfig: {InstanceType: m5.large.search}}}",
       true},
      {"list element of a wildcard row",
       "Cluster: {Type: AWS::SageMaker::Cluster, Properties: {InstanceGroups: [{InstanceCount: 1}, "
       "{InstanceType: ml.c5.xlarge}]}}",
       true},
      {"empty list of a wildcard row", "Cluster: {Type: AWS::SageMaker::Cluster, Properties: {InstanceGroups: []}}",
       false},
      {"second row of the same type",
       "Cluster: {Type: AWS::SageMaker::Cluster, Properties: {RestrictedInstanceGroups: [{InstanceType: ml.c5.xlarge}]}}",
       true},
      {"property of a type that is not region-scoped", "Q: {Type: AWS::SQS::Queue, Properties: {InstanceType: x}}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "Parameters:\n  Size: {Type: String}\n  Env: {Type: String}\n"
                             "Conditions:\n  C: !Equals [!Ref Env, prod]\n"
                             "Resources:\n  " + c.resources + "\n";
    const auto model = build_model(text);
    ASSERT_TRUE(model);
    EXPECT_EQ(ve::template_has_region_scoped_value(*model), c.expected);
  }
}

}  // namespace
}  // namespace engine_test

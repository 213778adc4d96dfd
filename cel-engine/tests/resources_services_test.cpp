// The ECS service, SSM document, S3 tiering, RDS engine, Auto Scaling size and load balancer
// certificate checks of the resource-rule pass.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using native_rule_test::finding_lines;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

Lines service_lines(std::string_view text, std::string_view rule) {
  return finding_lines(run_native_rule(&rx::eval_extra_resources, text), rule);
}

TEST(ExtraServices, EcsServicesAndTaskDefinitions) {
  constexpr std::string_view text = R"(
Parameters:
  TaskArn: {Type: String}
  DefaultedArn: {Type: String, Default: 'arn:aws:ecs:us-east-1:123456789012:task-definition/t:1'}
Resources:
  Awsvpc:
    Type: AWS::ECS::TaskDefinition
    Properties: {NetworkMode: awsvpc, ContainerDefinitions: [{Name: a, Image: i}]}
  Bridge:
    Type: AWS::ECS::TaskDefinition
    Properties: {NetworkMode: bridge, RequiresCompatibilities: [EC2], ContainerDefinitions: [{Name: a, Image: i}]}
  Ec2Only:
    Type: AWS::ECS::TaskDefinition
    Properties: {RequiresCompatibilities: [EC2], ContainerDefinitions: [{Name: a, Image: i}]}
  Unset:
    Type: AWS::ECS::TaskDefinition
    Properties: {ContainerDefinitions: [{Name: a, Image: i}]}
  NoNetwork: {Type: AWS::ECS::Service, Properties: {TaskDefinition: !Ref Awsvpc}}
  WithNetwork:
    Type: AWS::ECS::Service
    Properties:
      TaskDefinition: !Ref Awsvpc
      LaunchType: FARGATE
      NetworkConfiguration: {AwsvpcConfiguration: {Subnets: [subnet-1]}}
  OnBridge: {Type: AWS::ECS::Service, Properties: {TaskDefinition: !Ref Bridge}}
  FargateEc2: {Type: AWS::ECS::Service, Properties: {TaskDefinition: !Ref Ec2Only, LaunchType: FARGATE}}
  FargateUnset: {Type: AWS::ECS::Service, Properties: {TaskDefinition: !Ref Unset, LaunchType: FARGATE}}
  FargateAgain: {Type: AWS::ECS::Service, Properties: {TaskDefinition: !Ref Ec2Only, LaunchType: FARGATE}}
  Ec2Launch: {Type: AWS::ECS::Service, Properties: {TaskDefinition: !Ref Ec2Only, LaunchType: EC2}}
  FromParameter: {Type: AWS::ECS::Service, Properties: {TaskDefinition: !Ref TaskArn, LaunchType: FARGATE}}
  FromDefault: {Type: AWS::ECS::Service, Properties: {TaskDefinition: !Ref DefaultedArn, LaunchType: FARGATE}}
)";
  EXPECT_EQ(service_lines(text, "E3052"),
            Lines{"E3052 | NoNetwork | NetworkConfiguration required when TaskDefinition NetworkMode is 'awsvpc'"});
  // The finding lands on the task definition, once per service that uses it.
  const Lines fargate = {
      "E3054 | Ec2Only.Properties.RequiresCompatibilities | ['EC2'] does not contain items matching 'FARGATE'",
      "E3054 | Unset.Properties.RequiresCompatibilities | [''] does not contain items matching 'FARGATE'",
      "E3054 | Ec2Only.Properties.RequiresCompatibilities | ['EC2'] does not contain items matching 'FARGATE'",
  };
  EXPECT_EQ(service_lines(text, "E3054"), fargate);
}

TEST(ExtraServices, DocumentsAndTiering) {
  constexpr std::string_view text = R"(
Conditions:
  East: !Equals [!Ref AWS::Region, us-east-1]
Resources:
  NoVersion:
    Type: AWS::SSM::Document
    Properties: {DocumentType: Command, Content: {mainSteps: [{action: 'aws:runShellScript', name: x}]}}
  Versioned:
    Type: AWS::SSM::Document
    Properties: {DocumentType: Command, Content: {schemaVersion: '2.2', mainSteps: []}}
  Text:
    Type: AWS::SSM::Document
    Properties: {DocumentType: Command, Content: '{"mainSteps": []}'}
  Tiers:
    Type: AWS::S3::Bucket
    Properties:
      IntelligentTieringConfigurations:
        - Id: a
          Status: Enabled
          Tierings: [{AccessTier: ARCHIVE_ACCESS, Days: 90}, {AccessTier: ARCHIVE_ACCESS, Days: 730}]
        - Id: b
          Status: Enabled
          Tierings:
            - {AccessTier: ARCHIVE_ACCESS, Days: 89}
            - {AccessTier: ARCHIVE_ACCESS, Days: 731}
            - {AccessTier: DEEP_ARCHIVE_ACCESS, Days: 179}
            - {AccessTier: DEEP_ARCHIVE_ACCESS, Days: 180}
            - {Days: 1}
            - {AccessTier: ARCHIVE_ACCESS, Days: '10'}
  # A tiering chosen by a condition does not hide the literal one beside it.
  ConditionalTiers:
    Type: AWS::S3::Bucket
    Properties:
      IntelligentTieringConfigurations:
        - Id: c
          Status: Enabled
          Tierings:
            - {AccessTier: ARCHIVE_ACCESS, Days: 30}
            - !If [East, {AccessTier: DEEP_ARCHIVE_ACCESS, Days: 365}, !Ref AWS::NoValue]
)";
  EXPECT_EQ(service_lines(text, "E3051"),
            Lines{"E3051 | NoVersion.Properties.Content | SSM Document Content must include 'schemaVersion'"});
  const Lines tiering = {
      "E3061 | Tiers.Properties.IntelligentTieringConfigurations[1].Tierings[0].Days | Days 89 for ARCHIVE_ACCESS must "
      "be between 90 and 730",
      "E3061 | Tiers.Properties.IntelligentTieringConfigurations[1].Tierings[1].Days | Days 731 for ARCHIVE_ACCESS "
      "must be between 90 and 730",
      "E3061 | Tiers.Properties.IntelligentTieringConfigurations[1].Tierings[2].Days | Days 179 for "
      "DEEP_ARCHIVE_ACCESS must be between 180 and 730",
      "E3061 | ConditionalTiers.Properties.IntelligentTieringConfigurations[0].Tierings[0].Days | Days 30 for "
      "ARCHIVE_ACCESS must be between 90 and 730",
  };
  EXPECT_EQ(service_lines(text, "E3061"), tiering);
}

TEST(ExtraServices, RdsEnginesCarryTheCluster) {
  constexpr std::string_view text = R"(
Resources:
  Cluster: {Type: AWS::RDS::DBCluster, Properties: {Engine: aurora-postgresql}}
  Mysql: {Type: AWS::RDS::DBInstance, Properties: {Engine: aurora-mysql, DBClusterIdentifier: !Ref Cluster, DBInstanceClass: db.r5.large}}
  Upper: {Type: AWS::RDS::DBInstance, Properties: {Engine: Aurora-Postgresql, DBClusterIdentifier: !Ref Cluster, DBInstanceClass: db.r5.large}}
  Same: {Type: AWS::RDS::DBInstance, Properties: {Engine: aurora-postgresql, DBClusterIdentifier: !Ref Cluster, DBInstanceClass: db.r5.large}}
  NoEngine: {Type: AWS::RDS::DBInstance, Properties: {DBClusterIdentifier: !Ref Cluster, DBInstanceClass: db.r5.large}}
)";
  const auto findings = run_native_rule(&rx::eval_extra_resources, text);
  const Lines expected = {
      "E3707 | Mysql.Properties.Engine | DBInstance Engine 'aurora-mysql' does not match DBCluster Engine "
      "'aurora-postgresql'",
      "E3707 | Upper.Properties.Engine | DBInstance Engine 'Aurora-Postgresql' does not match DBCluster Engine "
      "'aurora-postgresql'",
  };
  EXPECT_EQ(finding_lines(findings, "E3707"), expected);
  for (const auto& d : findings) {
    if (d.rule_id != "E3707") {
      EXPECT_FALSE(d.related_resources.has_value()) << d.rule_id;
      continue;
    }
    ASSERT_TRUE(d.related_resources.has_value());
    ASSERT_EQ(d.related_resources->size(), 1u);
    const auto& related = d.related_resources->front();
    ASSERT_TRUE(related.resource.has_value());
    EXPECT_EQ(related.resource->id.value_or(""), "Cluster");
    EXPECT_EQ(related.resource->resource_type.value_or(""), "AWS::RDS::DBCluster");
    EXPECT_EQ(related.message, "cluster engine");
    ASSERT_TRUE(related.location.has_value());
    EXPECT_EQ(related.location->start_line, 3u);
  }
}

TEST(ExtraServices, SizesAndCertificates) {
  constexpr std::string_view text = R"(
Resources:
  Strings: {Type: AWS::AutoScaling::AutoScalingGroup, Properties: {MinSize: '5', MaxSize: '2'}}
  Numbers: {Type: AWS::AutoScaling::AutoScalingGroup, Properties: {MinSize: 5, MaxSize: 2}}
  Equal: {Type: AWS::AutoScaling::AutoScalingGroup, Properties: {MinSize: 2, MaxSize: '2'}}
  Https: {Type: AWS::ElasticLoadBalancingV2::Listener, Properties: {LoadBalancerArn: a, Protocol: HTTPS, DefaultActions: []}}
  Tls: {Type: AWS::ElasticLoadBalancingV2::Listener, Properties: {LoadBalancerArn: a, Protocol: TLS, Certificates: [{CertificateArn: c}], DefaultActions: []}}
  Http: {Type: AWS::ElasticLoadBalancingV2::Listener, Properties: {LoadBalancerArn: a, Protocol: HTTP, DefaultActions: []}}
  Lower: {Type: AWS::ElasticLoadBalancingV2::Listener, Properties: {LoadBalancerArn: a, Protocol: https, DefaultActions: []}}
  Classic:
    Type: AWS::ElasticLoadBalancing::LoadBalancer
    Properties:
      Listeners:
        - {LoadBalancerPort: '80', InstancePort: '80', Protocol: HTTP}
        - {LoadBalancerPort: '443', InstancePort: '443', Protocol: SSL}
        - {LoadBalancerPort: '443', InstancePort: '443', Protocol: HTTPS, SSLCertificateId: c}
        - {LoadBalancerPort: '443', InstancePort: '443'}
)";
  const Lines sizes = {
      "E3706 | Strings.Properties.MaxSize | '2' is less than the minimum of 5",
      "E3706 | Numbers.Properties.MaxSize | 2 is less than the minimum of 5",
  };
  EXPECT_EQ(service_lines(text, "E3706"), sizes);
  EXPECT_EQ(service_lines(text, "E3676"), Lines{"E3676 | Https.Properties.Certificates | HTTPS listener requires Certificates"});
  EXPECT_EQ(service_lines(text, "E3679"),
            Lines{"E3679 | Classic.Properties.Listeners.1 | SSL listener requires SSLCertificateId"});
}

}  // namespace

// Resource policies over small templates: EC2 block devices, security groups and subnets; ECS,
// ElastiCache and Classic Load Balancers; IAM documents; schedule expressions and the instance
// types a region offers.
#include <gtest/gtest.h>

#include "formwork/template_model/analyses/schedule.hpp"
#include "policies_support.hpp"

namespace rego_policies_test {
namespace {

// Checks the exact findings of resource rules on fixed templates. Most tests hand expect_fixtures
// a name, a template, a rule set and the expected lines; the schedule and instance-type tests call
// policy_lines directly, one because it computes part of its expectations from the shared schedule
// check, the other because it chooses the region. Several templates branch on AWS::Region being
// us-east-1, so their expected lines hold only while the fixtures are validated in that region.
// Findings are addressed by list position, so inserting an entry in a template shifts the paths
// after it.
TEST(ResourcePoliciesEc2, BlockDeviceMappings) {
  // Entries come in pairs around the limits. ephemeral23 is the last valid name and ephemeral24
  // the first invalid one; for gp3, 80000 passes and 80001 does not. An Iops of 2000 is written as
  // a number and as a string and fails alike. io1 without Iops is an error, but gp3 without it is
  // fine. The default of P, 300000, is above the io2 maximum on purpose: the literal 300000 at
  // index 4 is reported, so silence at index 5 shows that the default is not used.
  constexpr std::string_view kInstance = R"(
Parameters:
  P: {Type: Number, Default: 300000}
Resources:
  Instance:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings:
        - {DeviceName: /dev/sda1, Ebs: {VolumeType: io1, VolumeSize: 10}}
        - {DeviceName: /dev/sdb, Ebs: {VolumeType: gp3, VolumeSize: 10}}
        - {DeviceName: /dev/sdc, Ebs: {VolumeType: gp3, Iops: 2000}}
        - {DeviceName: /dev/sdd, Ebs: {VolumeType: gp3, Iops: "2000"}}
        - {DeviceName: /dev/sde, Ebs: {VolumeType: io2, Iops: 300000}}
        - {DeviceName: /dev/sdf, Ebs: {VolumeType: io2, Iops: !Ref P}}
        - {DeviceName: /dev/sdg, Ebs: {VolumeType: gp2, Iops: 100}}
        - {DeviceName: /dev/sdh, VirtualName: ephemeral24}
        - {DeviceName: /dev/sdi, VirtualName: ephemeral23}
        - {DeviceName: /dev/sdj, VirtualName: ephemeral24, Ebs: {VolumeSize: 1}}
        - {DeviceName: /dev/sdk, Ebs: {VolumeType: gp3, Iops: 80000}}
        - {DeviceName: /dev/sdl, Ebs: {VolumeType: gp3, Iops: 80001}}
)";
  // The mappings lie inside a list of launch specifications, so both indexes must appear in the
  // path. The three volumes show three outcomes: gp3 may omit Iops, io1 has a minimum of 100 that
  // 50 misses, and st1 makes Iops pointless whatever its value.
  constexpr std::string_view kSpotFleet = R"(
Resources:
  Fleet:
    Type: AWS::EC2::SpotFleet
    Properties:
      SpotFleetRequestConfigData:
        IamFleetRole: arn:aws:iam::123456789012:role/fleet
        TargetCapacity: 1
        LaunchSpecifications:
          - ImageId: ami-12345678
            InstanceType: t3.micro
            BlockDeviceMappings:
              - {DeviceName: /dev/sda1, Ebs: {VolumeType: gp3}}
              - {DeviceName: /dev/sdb, Ebs: {VolumeType: io1, Iops: 50}}
              - {DeviceName: /dev/sdc, Ebs: {VolumeType: st1, Iops: 500}}
)";
  // Here the condition chooses the whole list. If the false list were judged as well, 'swap' would
  // be a bad device name and 'other' would be reported as ignored next to its Ebs block. In the
  // true list, ephemeral0 covers the lower end of the valid range.
  constexpr std::string_view kConditionalList = R"(
Conditions:
  C: !Equals [!Ref "AWS::Region", us-east-1]
Resources:
  Instance:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings: !If
        - C
        - - {DeviceName: /dev/a, VirtualName: scratch}
          - {DeviceName: /dev/b, VirtualName: ephemeral0}
          - {DeviceName: /dev/c, Ebs: {VolumeType: sc1, Iops: null}}
        - - {DeviceName: /dev/a, VirtualName: other, Ebs: {VolumeSize: 8}}
          - {DeviceName: /dev/b, VirtualName: swap}
          - {DeviceName: /dev/c, VirtualName: tmp, Ebs: null}
)";
  // Mappings under a condition on the whole Properties block, and under a property below the
  // top level.
  constexpr std::string_view kWholeProperties = R"(
Conditions:
  C: !Equals [!Ref "AWS::Region", us-east-1]
Resources:
  Whole:
    Type: AWS::EC2::Instance
    Properties: !If
      - C
      - ImageId: ami-12345678
        BlockDeviceMappings:
          - {DeviceName: /dev/sda1, Ebs: {VolumeType: gp2, Iops: 100}}
      - ImageId: ami-12345678
  Template:
    Type: AWS::EC2::LaunchTemplate
    Properties:
      LaunchTemplateData:
        BlockDeviceMappings:
          - {DeviceName: /dev/sda1, Ebs: {VolumeType: io1}}
)";
  // All four fixtures run with the same set, so each one also shows that the remaining rules stay
  // silent on its template.
  const std::set<std::string> rules = {"E3671", "W3671", "E3715", "W3698"};
  // The two conditional fixtures differ in how a path is written. A list chosen by Fn::If is
  // reported as BlockDeviceMappings.0 with no trace of the branch, while a Properties block chosen
  // by Fn::If keeps the step and gives Properties.Fn::If.1. The LaunchTemplate resource shows that
  // mappings are also found below LaunchTemplateData.
  expect_fixtures({
      // Validated in us-east-1, the condition holds: only the true list's device names are judged
      // (the false list's can never be deployed); an Iops of null is not set, so not ignored.
      {"conditional mapping list", kConditionalList, rules,
       {"E3715 | Instance | Properties.BlockDeviceMappings.0.VirtualName | 'scratch' is not a valid ephemeral "
        "device name. Expected format is 'ephemeralN' where N is 0-23"}},
      // A parameter's Iops is not judged; a mapping with Ebs never reports the device name.
      {"instance mappings", kInstance, rules,
       {"E3671 | Instance | Properties.BlockDeviceMappings.0.Ebs.Iops | 'Iops' is a required property when "
        "'VolumeType' has a value of 'io1'",
        "E3671 | Instance | Properties.BlockDeviceMappings.2.Ebs.Iops | 2000 is less than the minimum of 3000",
        "E3671 | Instance | Properties.BlockDeviceMappings.3.Ebs.Iops | 2000 is less than the minimum of 3000",
        "E3671 | Instance | Properties.BlockDeviceMappings.4.Ebs.Iops | 300000 is greater than the maximum of 256000",
        "W3671 | Instance | Properties.BlockDeviceMappings.6.Ebs.Iops | Iops is ignored when VolumeType is 'gp2'",
        "E3715 | Instance | Properties.BlockDeviceMappings.7.VirtualName | 'ephemeral24' is not a valid ephemeral "
        "device name. Expected format is 'ephemeralN' where N is 0-23",
        "W3698 | Instance | Properties.BlockDeviceMappings.9.VirtualName | VirtualName is ignored when Ebs is "
        "specified",
        "E3671 | Instance | Properties.BlockDeviceMappings.11.Ebs.Iops | 80001 is greater than the maximum of 80000"}},
      {"whole properties chosen by a condition", kWholeProperties, rules,
       {"W3671 | Whole | Properties.Fn::If.1.BlockDeviceMappings.0.Ebs.Iops | Iops is ignored when VolumeType is 'gp2'",
        "E3671 | Template | Properties.LaunchTemplateData.BlockDeviceMappings.0.Ebs.Iops | 'Iops' is a required "
        "property when 'VolumeType' has a value of 'io1'"}},
      {"spot fleet launch specifications", kSpotFleet, rules,
       {"E3671 | Fleet | Properties.SpotFleetRequestConfigData.LaunchSpecifications.0.BlockDeviceMappings.1.Ebs.Iops "
        "| 50 is less than the minimum of 100",
        "W3671 | Fleet | Properties.SpotFleetRequestConfigData.LaunchSpecifications.0.BlockDeviceMappings.2.Ebs.Iops "
        "| Iops is ignored when VolumeType is 'st1'"}},
  });
}

// Covers port ranges of security group rules, written inline and as separate resources, and the
// placement of subnets within their VPC.
TEST(ResourcePoliciesEc2, SecurityGroupsAndSubnets) {
  // The inline entries and the standalone resources repeat the same mistakes because the findings
  // are placed differently. A reversed range is reported on the whole entry when inline, but on
  // FromPort when standalone. One port is enough to trigger the "ignored" warning: the inline "-1"
  // entry sets only FromPort and All sets only ToPort, yet both paths end in FromPort. The
  // protocol may be a number, so 6 requires ports just as tcp does, and -1 means the same quoted
  // or not.
  constexpr std::string_view kGroups = R"(
Resources:
  Group:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: g
      SecurityGroupIngress:
        - {IpProtocol: tcp, FromPort: 443, ToPort: 80, CidrIp: 10.0.0.0/8}
        - {IpProtocol: icmp, FromPort: 8, ToPort: 0, CidrIp: 10.0.0.0/8}
        - {IpProtocol: tcp, CidrIp: 10.0.0.0/8}
        - {IpProtocol: "-1", FromPort: 0, CidrIp: 10.0.0.0/8}
        - {IpProtocol: icmpv6, CidrIpv6: "::/0"}
        - {IpProtocol: Tcp, FromPort: 80, ToPort: 80, CidrIp: 10.0.0.0/8}
        - {IpProtocol: 1.5, FromPort: 80, ToPort: 80, CidrIp: 10.0.0.0/8}
      SecurityGroupEgress:
        - {IpProtocol: 6, CidrIp: 10.0.0.0/8}
  Ingress:
    Type: AWS::EC2::SecurityGroupIngress
    Properties: {GroupId: sg-123, IpProtocol: udp, FromPort: 53, ToPort: 50, CidrIp: 10.0.0.0/8}
  Egress:
    Type: AWS::EC2::SecurityGroupEgress
    Properties: {GroupId: sg-123, IpProtocol: tcp, CidrIp: 10.0.0.0/8}
  All:
    Type: AWS::EC2::SecurityGroupIngress
    Properties: {GroupId: sg-123, IpProtocol: -1, ToPort: 5, CidrIp: 10.0.0.0/8}
)";
  // The ranges of A and B start at the same address, and a /25 is half of a /24, so B lies wholly
  // inside A. The overlap is reported once, on B. C has a different second octet from the VPC,
  // which as a /16 fixes the first two octets, so C falls outside it without overlapping the
  // others.
  constexpr std::string_view kSubnets = R"(
Resources:
  Vpc:
    Type: AWS::EC2::VPC
    Properties: {CidrBlock: 10.0.0.0/16}
  A:
    Type: AWS::EC2::Subnet
    Properties: {VpcId: !Ref Vpc, CidrBlock: 10.0.0.0/24}
  B:
    Type: AWS::EC2::Subnet
    Properties: {VpcId: !Ref Vpc, CidrBlock: 10.0.0.0/25}
  C:
    Type: AWS::EC2::Subnet
    Properties: {VpcId: !Ref Vpc, CidrBlock: 10.1.0.0/24}
)";
  // E9002 judges the order of the two ports, E3687 their absence and W3687 their presence where
  // they have no effect. Messages quote the protocol for the ignored case but print it bare for
  // the required one, so tcp and 'Tcp' are not interchangeable in the expected text.
  expect_fixtures({
      // icmp ranges are type and code, not ordered ports; icmpv6 needs no ports; "Tcp" is no
      // protocol name, so its ports are ignored; the number 1.5 names no protocol at all.
      {"security group rules", kGroups, {"E9002", "E3687", "W3687"},
       {"E9002 | Group | Properties.SecurityGroupIngress.0 | FromPort 443 is greater than ToPort 80",
        "E9002 | Ingress | Properties.FromPort | FromPort 53 is greater than ToPort 50",
        "E3687 | Group | Properties.SecurityGroupIngress.2 | ['FromPort', 'ToPort'] are required properties when "
        "using 'IpProtocol' value tcp",
        "E3687 | Group | Properties.SecurityGroupEgress.0 | ['FromPort', 'ToPort'] are required properties when "
        "using 'IpProtocol' value 6",
        "E3687 | Egress | Properties | ['FromPort', 'ToPort'] are required properties when using 'IpProtocol' "
        "value tcp",
        "W3687 | Group | Properties.SecurityGroupIngress.3.FromPort | ['FromPort', 'ToPort'] are ignored when using "
        "'IpProtocol' value '-1'",
        "W3687 | Group | Properties.SecurityGroupIngress.5.FromPort | ['FromPort', 'ToPort'] are ignored when using "
        "'IpProtocol' value 'Tcp'",
        "W3687 | All | Properties.FromPort | ['FromPort', 'ToPort'] are ignored when using 'IpProtocol' value '-1'"}},
      {"subnets of a VPC", kSubnets, {"E3059", "E3060"},
       {"E3059 | C | Properties.CidrBlock | Subnet CIDR '10.1.0.0/24' is not within VPC CIDR '10.0.0.0/16'",
        "E3060 | B | Properties.CidrBlock | '10.0.0.0/25' overlaps with '10.0.0.0/24'"}},
  });
}

// Covers the Fargate demands on network mode, sizes, log drivers and placement, and the cases in
// which those demands must not be applied.
TEST(ResourcePoliciesEcs, FargateTaskDefinitions) {
  // Ec2Only and NeverFargate must stay silent: the first does not ask for Fargate, and the
  // condition of the second compares two different constants, so it never holds. OnlyOutsideProd
  // guards against mixing branches. With IsProd it is an EC2 task with bridge, 300, 100 and
  // syslog, all wrong for Fargate; without IsProd it is a Fargate task with awsvpc, 256, 512 and
  // awslogs, all acceptable. Pairing FARGATE with any value from the other branch would give a
  // false finding.
  constexpr std::string_view kTasks = R"(
Conditions:
  Never: !Equals [a, b]
  IsProd: !Equals [!Ref AWS::Region, us-east-1]
Resources:
  Ec2Only:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [EC2]
      ContainerDefinitions: [{Name: a, Image: i}]
  NeverFargate:
    Type: AWS::ECS::TaskDefinition
    Condition: Never
    Properties:
      RequiresCompatibilities: [FARGATE]
      ContainerDefinitions: [{Name: a, Image: i}]
  Sizes:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [FARGATE]
      NetworkMode: bridge
      Cpu: 256
      Memory: "4096"
      PlacementConstraints: [{Type: memberOf, Expression: "attribute:x == y"}]
      ContainerDefinitions:
        - {Name: a, Image: i, LogConfiguration: {LogDriver: syslog}}
        - {Name: b, Image: i, LogConfiguration: {LogDriver: syslog}}
        - {Name: c, Image: i, LogConfiguration: {LogDriver: awslogs}}
  Bare:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [FARGATE]
      Cpu: !If [IsProd, 300, 512]
      ContainerDefinitions: [{Name: a, Image: i}]
  OnlyOutsideProd:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: !If [IsProd, [EC2], [FARGATE]]
      NetworkMode: !If [IsProd, bridge, awsvpc]
      Cpu: !If [IsProd, 300, 256]
      Memory: !If [IsProd, 100, 512]
      ContainerDefinitions: [{Name: a, Image: i, LogConfiguration: {LogDriver: !If [IsProd, syslog, awslogs]}}]
)";
  // A missing property is reported on Properties, a wrong one on its own path. Cpu 256 is a valid
  // size in itself, so Sizes fails only on the combination with Memory, which E3047 reports. Bare
  // has no Memory and so gets no E3047 line, only the missing-value errors and its Cpu of 300.
  // Each container is judged separately: indexes 0 and 1 use syslog and are reported, index 2 uses
  // awslogs and is not.
  expect_fixtures({
      // A scenario counts only where the task definition requires Fargate.
      {"fargate task definitions", kTasks, {"E3048", "E3047"},
       {"E3047 | Sizes | Properties.Cpu | Cpu 256 is not compatible with Memory '4096' for Fargate",
        "E3048 | Bare | Properties | Fargate requires Memory to be specified",
        "E3048 | Bare | Properties | Fargate requires NetworkMode to be specified as 'awsvpc'",
        "E3048 | Bare | Properties.Cpu | Fargate Cpu value 300 is not valid. Valid sizes are ['256', '512', '1024', "
        "'2048', '4096', '8192', '16384'] CPU units or ['0.25', '0.5', '1', '2', '4', '8', '16'] vCPU.",
        "E3048 | Sizes | Properties.ContainerDefinitions.0.LogConfiguration.LogDriver | Fargate does not support log "
        "driver 'syslog'. Supported drivers: ['awslogs', 'splunk', 'awsfirelens']",
        "E3048 | Sizes | Properties.ContainerDefinitions.1.LogConfiguration.LogDriver | Fargate does not support log "
        "driver 'syslog'. Supported drivers: ['awslogs', 'splunk', 'awsfirelens']",
        "E3048 | Sizes | Properties.NetworkMode | Fargate requires NetworkMode 'awsvpc', got 'bridge'",
        "E3048 | Sizes | Properties.PlacementConstraints | Fargate does not support PlacementConstraints"}},
  });
}

// Many of these findings need several resources read together: a service leads to its task
// definition, and a load balancer entry leads from a container and port to a target group.
TEST(ResourcePoliciesEcs, ServicesCachesAndListeners) {
  // Service links the container web, port 80, to three target groups. Web has host port 0, so the
  // health-check port decides the outcome: the fixed 8081 gives a warning, an omitted one gives a
  // note, and one taken from a parameter gives nothing. The second entry writes the port as "80"
  // and must still match the number 80. Task has two containers, neither of them essential, and is
  // reported; VpcTask has a single container marked the same way and is not. A port mapping
  // without HostPort, like the one for 90, is accepted under awsvpc.
  constexpr std::string_view kServices = R"(
Parameters:
  Port: {Type: String}
Resources:
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: bridge
      ContainerDefinitions:
        - {Name: web, Image: i, Essential: false, PortMappings: [{ContainerPort: 80, HostPort: 0}]}
        - {Name: side, Image: i, Essential: false}
  VpcTask:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: awsvpc
      ContainerDefinitions:
        - Name: a
          Image: i
          Essential: false
          PortMappings: [{ContainerPort: 80, HostPort: 81}, {ContainerPort: "8080", HostPort: 8080}, {ContainerPort: 90}]
  Fixed:
    Type: AWS::ElasticLoadBalancingV2::TargetGroup
    Properties: {Port: 80, Protocol: HTTP, VpcId: vpc-1, HealthCheckPort: "8081"}
  Default:
    Type: AWS::ElasticLoadBalancingV2::TargetGroup
    Properties: {Port: 80, Protocol: HTTP, VpcId: vpc-1}
  FromParam:
    Type: AWS::ElasticLoadBalancingV2::TargetGroup
    Properties: {Port: 80, Protocol: HTTP, VpcId: vpc-1, HealthCheckPort: !Ref Port}
  Service:
    Type: AWS::ECS::Service
    Properties:
      Cluster: c
      LaunchType: FARGATE
      SchedulingStrategy: DAEMON
      TaskDefinition: !Ref Task
      LoadBalancers:
        - {ContainerName: web, ContainerPort: 80, TargetGroupArn: !Ref Fixed}
        - {ContainerName: web, ContainerPort: "80", TargetGroupArn: !Ref Default}
        - {ContainerName: web, ContainerPort: 80, TargetGroupArn: !Ref FromParam}
  VpcService:
    Type: AWS::ECS::Service
    Properties: {Cluster: c, TaskDefinition: !Ref VpcTask, LaunchType: FARGATE}
)";
  // The failover rule needs an explicit false: Redis is reported, while RedisUnset has the same
  // engine and cluster count but leaves the property out and is not. Of the three listeners only
  // the HTTPS one lacks a certificate it needs; HTTP needs none and the SSL one has it.
  constexpr std::string_view kOthers = R"(
Resources:
  Redis:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties:
      {ReplicationGroupDescription: r, Engine: redis, NumCacheClusters: 2, AutomaticFailoverEnabled: false}
  RedisUnset:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties: {ReplicationGroupDescription: r, Engine: redis, NumCacheClusters: 2}
  Elb:
    Type: AWS::ElasticLoadBalancing::LoadBalancer
    Properties:
      Listeners:
        - {LoadBalancerPort: "443", InstancePort: "80", Protocol: HTTPS}
        - {LoadBalancerPort: "80", InstancePort: "80", Protocol: HTTP}
        - {LoadBalancerPort: "444", InstancePort: "80", Protocol: SSL, SSLCertificateId: cert}
)";
  // E3026 and E3679 belong to the second template and the other seven rules to the first, but the
  // joint set runs on both to catch findings that stray.
  const std::set<std::string> rules = {"W3049", "I3049", "E3042", "E3044", "E3054",
                                       "E3052", "E3053", "E3026", "E3679"};
  // The empty field between two bars is an empty path: the finding concerns the resource as a
  // whole, as with the missing essential container or network configuration. Paths under
  // ContainerDefinitions use brackets here and dots in the Fargate test; the text must follow the
  // rule that reports it. The compatibility error lands on Task although it is Service that asks
  // for FARGATE, and the unset list is printed as [''].
  expect_fixtures({
      // A health-check port from a parameter is neither fixed nor omitted; an awsvpc task
      // definition needs no FARGATE compatibility; HostPort 8080 equals ContainerPort "8080".
      {"services and task definitions", kServices, rules,
       {"E3042 | Task |  | At least one container definition must have Essential set to true",
        "E3044 | Service | Properties.SchedulingStrategy | Fargate launch type does not support DAEMON scheduling "
        "strategy",
        "E3052 | VpcService |  | NetworkConfiguration required when TaskDefinition NetworkMode is 'awsvpc'",
        "E3053 | VpcTask | Properties.ContainerDefinitions[0].PortMappings[0].HostPort | HostPort 81 must equal "
        "ContainerPort 80 when NetworkMode is awsvpc",
        "E3054 | Task | Properties.RequiresCompatibilities | [''] does not contain items matching 'FARGATE'",
        "I3049 | Default | Properties.HealthCheckPort | Container 'web' uses dynamic host port 0; TargetGroup "
        "'Default' omits HealthCheckPort, which defaults to 'traffic-port', so the health check follows each task's "
        "ephemeral port - the correct behavior for dynamic port mapping",
        "W3049 | Fixed | Properties.HealthCheckPort | Container 'web' uses dynamic host port 0, so each task "
        "registers on an ephemeral port, but TargetGroup 'Fixed' health-checks the fixed port '8081'. The health "
        "check will not follow the traffic port unless '8081' is separately served on every target. Use "
        "HealthCheckPort 'traffic-port' to health-check the port each target actually receives traffic on"}},
      {"replication groups and classic listeners", kOthers, rules,
       {"E3026 | Redis | Properties.AutomaticFailoverEnabled | AutomaticFailoverEnabled must be true when "
        "NumCacheClusters > 1 and Engine is 'redis'",
        "E3679 | Elb | Properties.Listeners.0 | HTTPS listener requires SSLCertificateId"}},
  });
}

// The first template tests whether an action is given a resource of the kind it works on; the
// second tests the structure of policy documents and the way roles are referred to.
TEST(ResourcePoliciesIam, PolicyDocumentsAndRoles) {
  // Statements are told apart by index. 0 to 2 have an acceptable resource. 3 gives an S3 action a
  // queue ARN and is reported. 4 has one matching branch, which is enough to keep it silent, while
  // neither branch of 5 matches. 7 nests one Fn::If in another, and its three possible ARNs are
  // all S3 ones for an SQS action, so it is reported, with a path that stops at Resource. 6 holds
  // a similar nest under NotResource and is not judged.
  constexpr std::string_view kActions = R"(
Conditions:
  IsProd: !Equals [!Ref AWS::Region, us-east-1]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
  Policy:
    Type: AWS::IAM::Policy
    Properties:
      PolicyName: p
      Roles: [r]
      PolicyDocument:
        Version: "2012-10-17"
        Statement:
          - {Effect: Allow, Action: s3:GetObject, Resource: "*"}
          - {Effect: Allow, Action: s3:GetObject, Resource: [!GetAtt Bucket.Arn]}
          - {Effect: Allow, Action: s3:GetObject, Resource: "arn:aws:s3:::bucket/key"}
          - {Effect: Allow, Action: [S3:GetObject, "s3:Get*"], Resource: "arn:aws:sqs:us-east-1:111122223333:queue"}
          - Effect: Allow
            Action: sqs:SendMessage
            Resource: !If [IsProd, "arn:aws:sqs:us-east-1:111122223333:queue", "arn:aws:s3:::bucket/key"]
          - Effect: Allow
            Action: sqs:SendMessage
            Resource: !If [IsProd, "arn:aws:s3:::other/key", "arn:aws:s3:::bucket/key"]
          - Effect: Allow
            Action: sqs:SendMessage
            NotResource:
              !If [IsProd, !If [IsProd, "arn:aws:s3:::a/b", "arn:aws:sqs:us-east-1:111122223333:q"], "arn:aws:s3:::c/d"]
          - Effect: Allow
            Action: sqs:SendMessage
            Resource: !If [IsProd, !If [IsProd, "arn:aws:s3:::a/b", "arn:aws:s3:::c/d"], "arn:aws:s3:::e/f"]
          - {Effect: Deny, Action: sqs:SendMessage, NotResource: "arn:aws:s3:::bucket/key"}
          - {Effect: Allow, Action: sqs:SendMessage}
)";
  // Each resource isolates one fault or shows its correct counterpart. The Path on Role matters:
  // Ref returns only the role's name, which does not carry /service/, so ByRef is reported and
  // ByGetAtt is not. CurrentPolicy has an empty Statement list, and that counts as present, unlike
  // BucketPolicy and Repo, which have no such key. The account number in the ARN of Task has five
  // digits, while GoodTask has the twelve the pattern expects. BucketPolicy has an old version
  // only in the IsProd branch.
  constexpr std::string_view kDocuments = R"(
Conditions:
  IsProd: !Equals [!Ref AWS::Region, us-east-1]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
  Role:
    Type: AWS::IAM::Role
    Properties:
      Path: /service/
      AssumeRolePolicyDocument:
        Version: "2008-10-17"
        Statement:
          - {Principal: {Service: ec2.amazonaws.com}, Action: sts:AssumeRole}
          - {Effect: Allow}
      Policies:
        - PolicyName: one
          PolicyDocument: {Version: "2012-10-17", Statement: [{Effect: Allow, Action: s3:GetObject}]}
        - PolicyName: two
          PolicyDocument: {Version: "2012-10-17", Statement: [{Effect: Maybe, Action: s3:GetObject, Resource: "*"}]}
  NoStatement:
    Type: AWS::IAM::Role
    Properties:
      AssumeRolePolicyDocument: {Version: "2012-10-17"}
  Managed:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument:
        Version: "2012-10-17"
        Statement:
          - {Effect: Allow, Action: s3:GetObject}
          - {Effect: Allow, Action: s3:PutObject}
  Repo:
    Type: AWS::ECR::Repository
    Properties:
      RepositoryPolicyText: {Version: "2012-10-17"}
  BucketPolicy:
    Type: AWS::S3::BucketPolicy
    Properties:
      Bucket: !Ref Bucket
      PolicyDocument: {Version: !If [IsProd, "2008-10-17", "2012-10-17"]}
  CurrentPolicy:
    Type: AWS::S3::BucketPolicy
    Properties:
      Bucket: !Ref Bucket
      PolicyDocument: {Version: "2012-10-17", Statement: []}
  ByRef:
    Type: AWS::CodeBuild::Project
    Properties:
      ServiceRole: !Ref Role
      Artifacts: {Type: NO_ARTIFACTS}
      Environment: {Type: LINUX_CONTAINER, ComputeType: BUILD_GENERAL1_SMALL, Image: i}
      Source: {Type: NO_SOURCE, BuildSpec: b}
  ByGetAtt:
    Type: AWS::CodeBuild::Project
    Properties:
      ServiceRole: !GetAtt Role.Arn
      Artifacts: {Type: NO_ARTIFACTS}
      Environment: {Type: LINUX_CONTAINER, ComputeType: BUILD_GENERAL1_SMALL, Image: i}
      Source: {Type: NO_SOURCE, BuildSpec: b}
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ExecutionRoleArn: arn:aws:iam::12345:role/x
      ContainerDefinitions: [{Name: a, Image: i}]
  GoodTask:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ExecutionRoleArn: arn:aws:iam::123456789012:role/x
      ContainerDefinitions: [{Name: a, Image: i}]
)";
  // One document can yield several lines. The first trust statement of Role lacks Effect; the
  // second has nothing but Effect, so Action and Principal are reported separately. Managed has
  // two statements without a resource: E3510 reports each at its own index, while W3037 reports
  // the document once. An Effect of 'Maybe' is a wrong value and not a missing one, so its path
  // goes down to Effect itself.
  expect_fixtures({
      // "*", a GetAtt and a matching ARN end the look-up; a condition is reported only when
      // neither branch matches; the action is quoted as written; wildcard actions are skipped.
      // A NotResource statement (the last but one) applies to every resource but those it lists,
      // and the last names none: neither is judged.
      {"action resources", kActions, {"I3510"},
       {"I3510 | Policy | Properties.PolicyDocument.Statement.3.Resource | action 'S3:GetObject' requires a resource "
        "of ['arn:${Partition}:s3:${Region}:${Account}:accesspoint/.*/object/.*', 'arn:${Partition}:s3:::.*/.*']",
        "I3510 | Policy | Properties.PolicyDocument.Statement.5.Resource | action 'sqs:SendMessage' requires a "
        "resource of ['arn:${Partition}:sqs:${Region}:${Account}:.*']",
        "I3510 | Policy | Properties.PolicyDocument.Statement.7.Resource | action 'sqs:SendMessage' requires a "
        "resource of ['arn:${Partition}:sqs:${Region}:${Account}:.*']"}},
      {"documents and roles", kDocuments, {"E3513", "E3510", "W3037", "E3050", "E3512", "W2511", "E3511", "E3530"},
       {"E3050 | ByRef | Properties.ServiceRole | Ref to IAM role 'Role' with Path '/service/' - use GetAtt Role.Arn "
        "instead",
        "E3510 | Managed | Properties.PolicyDocument.Statement.0 | Only one of ['Resource', 'NotResource'] is a "
        "required property",
        "E3510 | Managed | Properties.PolicyDocument.Statement.1 | Only one of ['Resource', 'NotResource'] is a "
        "required property",
        "E3510 | Role | Properties.Policies.0.PolicyDocument.Statement.0 | Only one of ['Resource', 'NotResource'] is "
        "a required property",
        "E3510 | Role | Properties.Policies.1.PolicyDocument.Statement.0.Effect | 'Maybe' is not one of ['Allow', "
        "'Deny']",
        "E3511 | Task | Properties.ExecutionRoleArn | IAM Role ARN 'arn:aws:iam::12345:role/x' does not match "
        "expected pattern",
        "E3512 | BucketPolicy | Properties.PolicyDocument | Resource-based policy must have a Statement property",
        "E3513 | Repo | Properties.RepositoryPolicyText | ECR repository policy must have a Statement property",
        "E3530 | NoStatement | Properties.AssumeRolePolicyDocument | 'Statement' is a required property",
        "E3530 | Role | Properties.AssumeRolePolicyDocument.Statement.0 | 'Effect' is a required property in trust "
        "policy statement",
        "E3530 | Role | Properties.AssumeRolePolicyDocument.Statement.1 | 'Action' or 'NotAction' is a required "
        "property in trust policy statement",
        "E3530 | Role | Properties.AssumeRolePolicyDocument.Statement.1 | 'Principal' is a required property in trust "
        "policy statement",
        "W2511 | BucketPolicy | Properties.PolicyDocument.Version | IAM Policy Version should be updated to "
        "'2012-10-17'",
        "W2511 | Role | Properties.AssumeRolePolicyDocument.Version | IAM Policy Version should be updated to "
        "'2012-10-17'",
        "W3037 | Managed | Properties.PolicyDocument | IAM policy statement has Action but no Resource"}},
  });
}

// Works in three steps: the rule must agree with the shared check, one result is pinned as literal
// text, and values that cannot be read directly must stay silent.
TEST(ResourcePoliciesEvents, ScheduleExpressions) {
  // The policy reports the texts of the shared schedule check, whose own cases are in the
  // template model's tests; each value an Fn::If can choose is judged.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"\"rate(5 minutes)\"", {"rate(5 minutes)"}},
      {"\"rate(0 minutes)\"", {"rate(0 minutes)"}},
      {"\"cron(0 12 1 * MON *)\"", {"cron(0 12 1 * MON *)"}},
      {"\"cron(5, 0, 1, *, ?, *)\"", {"cron(5, 0, 1, *, ?, *)"}},
      {"!If [C, \"rate(2 hour)\", \"cron(0 12 * *)\"]", {"rate(2 hour)", "cron(0 12 * *)"}},
  };
  // The first member is YAML to be placed in the template, quotes included; the second lists the
  // plain expressions that value can resolve to. For the Fn::If row that means two expressions
  // from one value.
  for (const auto& [value, expressions] : cases) {
    // C is declared for every row, so the one that uses Fn::If needs no template of its own.
    const std::string text = "Parameters:\n  P: {Type: String}\nConditions:\n  C: !Equals [!Ref P, x]\n"
                             "Resources:\n  Rule:\n    Type: AWS::Events::Rule\n    Properties:\n"
                             "      ScheduleExpression: " + value + "\n";
    Lines expected;
    for (const auto& e : expressions) {
      // The shared check returns bare messages, so the rule, resource and path are put in front
      // here. An expression without errors adds nothing, and a value whose expressions are all
      // valid must give an empty result.
      for (const auto& m : formwork::template_model::schedule::schedule_expression_errors(e))
        expected.push_back("E3027 | Rule | Properties.ScheduleExpression | " + m);
    }
    // Messages are gathered expression by expression, but the findings are compared in sorted
    // order. Without this sort the Fn::If row could fail on order alone.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(policy_lines(text, {"E3027"}), expected) << value;
  }
  // The loop above takes its expectations from the same check that the policy reports, so a change
  // in that check would alter both sides and go unnoticed. This literal text fixes the wording:
  // the 0 is below the minimum, and 'minutes' is held against the singular units, which gives two
  // lines for one expression.
  EXPECT_EQ(policy_lines("Resources:\n  Rule:\n    Type: AWS::Events::Rule\n    Properties:\n"
                         "      ScheduleExpression: rate(0 minutes)\n",
                         {"E3027"}),
            (Lines{"E3027 | Rule | Properties.ScheduleExpression | '0' is less than the minimum of 1",
                   "E3027 | Rule | Properties.ScheduleExpression | 'minutes' is not one of [\"minute\", \"hour\", "
                   "\"day\"]"}));
  // The delimiter yaml is needed because the text contains a closing parenthesis followed by a
  // quote, which would end a plain raw string early. The parameter's default is the same faulty
  // expression as above, so a result without findings shows that defaults are not looked up. The
  // Fn::Sub value contains an account number that the template does not give.
  constexpr std::string_view kIndirect = R"yaml(
Parameters:
  Schedule: {Type: String, Default: "rate(0 minutes)"}
Resources:
  FromParameter:
    Type: AWS::Events::Rule
    Properties: {ScheduleExpression: !Ref Schedule}
  FromSub:
    Type: AWS::Events::Rule
    Properties: {ScheduleExpression: !Sub "rate(${AWS::AccountId} minutes)"}
)yaml";
  EXPECT_EQ(policy_lines(kIndirect, {"E3027"}), Lines{});
}

// Runs one template with and without a region, so that the only things to change are the offer a
// value is held against and the wording of the message.
TEST(ResourcePoliciesInstanceTypes, OfferedInTheRegion) {
  // Known and FromParameter must stay silent in both runs: the first names an offered type, and
  // the second takes its type from a parameter that has no default to judge.
  constexpr std::string_view kTypes = R"(
Parameters:
  Type: {Type: String}
Resources:
  Known: {Type: AWS::EC2::Instance, Properties: {ImageId: ami-12345678, InstanceType: t3.micro}}
  Unknown: {Type: AWS::EC2::Instance, Properties: {ImageId: ami-12345678, InstanceType: t9.mega}}
  FromParameter: {Type: AWS::EC2::Instance, Properties: {ImageId: ami-12345678, InstanceType: !Ref Type}}
  Cache: {Type: AWS::ElastiCache::CacheCluster, Properties: {Engine: redis, NumCacheNodes: 1, CacheNodeType: cache.x9.huge}}
)";
  // Instance types and cache node types are checked by separate rules, so both are needed to cover
  // the four resources.
  const std::set<std::string> rules = {"E3628", "E3647"};
  // The third argument sets the region, which the message then repeats; calls elsewhere in these
  // tests leave it out.
  EXPECT_EQ(policy_lines(kTypes, rules, "eu-north-1"),
            (Lines{"E3628 | Unknown | Properties.InstanceType | 't9.mega' is not valid for region 'eu-north-1'",
                   "E3647 | Cache | Properties.CacheNodeType | 'cache.x9.huge' is not valid for region 'eu-north-1'"}));
  // Without a region a value is judged against every region's offer.
  EXPECT_EQ(policy_lines(kTypes, rules, ""),
            (Lines{"E3628 | Unknown | Properties.InstanceType | 't9.mega' is not valid in any region",
                   "E3647 | Cache | Properties.CacheNodeType | 'cache.x9.huge' is not valid in any region"}));
}

}  // namespace
}  // namespace rego_policies_test

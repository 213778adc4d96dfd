// Rule checks read every branch of a value that a condition chooses: a fault in the false
// branch, or in a key that only some branches set, is reported under the scenario that chooses
// it; the same fault written without a condition is reported with none; branches that are all
// valid give nothing; values of different Fn::If are paired only where their conditions can
// hold together; and a finding that every branch gives carries no scenario. Both engines must
// report exactly the same, scenarios included.
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

// The filter for a case whose own rules set is empty. Each id here is asked of each such case, and
// the findings must equal the expected set exactly. Adding a rule therefore means checking that
// the fixed properties of the blocks do not trip it in cases about something else. A rule that
// blocks trip by their fixed text goes into a small set of its own, such as kArnRules.
const std::set<std::string> kConditionalReadRules = {
    "E1040", "E1041", "E3003", "E3019", "E3024", "E3027", "E3504", "W3037", "E3041", "E3042", "E3052",
    "E3054", "E3505", "E3676", "E3680", "E3687", "E3689",
    "E3704", "E3705", "E3706", "E9002", "W1011", "W1030", "W2508", "W3010", "W3687", "W3693", "W9010",
    // Checks that look inside a value, or pair values read as text.
    "E2529", "E2530", "E3013", "E3050", "E3051", "E3057", "E3061", "E3511", "E3512", "E3513", "E3530", "E3636", "E3663",
    "E3677", "E3700", "E3707", "E3708", "I3100", "W2530", "W2533", "W3002", "W3663", "W3664", "W3694"};

// Parameters and conditions that expect_conditional_read_cases puts in front of a block. The text
// ends at Resources: so that a block, indented by two spaces, continues that section. IsDev
// negates IsProd, so one of the two holds and the other does not; HasName tests another parameter
// and combines freely with both. HasName is false exactly when Name is '', its Default. Pw has no
// Default, which makes a reference to it a value only deployment knows.
constexpr std::string_view kConditionalReadHeader = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod], Default: dev}
  Img: {Type: 'AWS::EC2::Image::Id'}
  ImgText: {Type: String, Default: latest}
  Pw: {Type: String, NoEcho: true}
  Name: {Type: String, Default: ''}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Not [!Condition IsProd]
  HasName: !Not [!Equals [!Ref Name, '']]
Resources:
)";

// Rules that compare settings of two resources need this trio: the mapping names the queue and the
// function by reference and so ties them together. With the function's Timeout at 60, a $VT of 10
// is reported on Fifo, while 120 and 900 are accepted. Because the queue is FIFO, a $BS of 100 is
// reported on Map, while 10 and 5 are accepted.
constexpr std::string_view kConditionalReadQueue = R"(
  Fifo:
    Type: AWS::SQS::Queue
    Properties:
      FifoQueue: true
      QueueName: jobs.fifo
      VisibilityTimeout: $VT
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: python3.12
      Handler: index.h
      Role: !Sub arn:${AWS::Partition}:iam::${AWS::AccountId}:role/x
      Code: {ZipFile: x}
      Timeout: 60
  Map:
    Type: AWS::Lambda::EventSourceMapping
    Properties:
      FunctionName: !Ref Fn
      EventSourceArn: !GetAtt Fifo.Arn
      BatchSize: $BS
)";

// With $MAX at '2', a $MIN of '5' is a fault while '1' and '2' are not, so equal sizes are
// accepted. Both slots can hold an Fn::If, which makes this the block that tests how the branches
// of two values are paired. The other properties are fixed so that the sizes alone decide the
// result.
constexpr std::string_view kConditionalReadGroup = R"(
  ASG:
    Type: AWS::AutoScaling::AutoScalingGroup
    Properties:
      MinSize: $MIN
      MaxSize: $MAX
      AvailabilityZones: !GetAZs ''
      LaunchTemplate: {LaunchTemplateId: lt-0123456789abcdef0, Version: '1'}
)";

// E3052 is reported on Svc, but the mode that asks for a network configuration sits on TD and is
// reached through !Ref TD. The finding needs both halves in one branch: $MODE resolved to awsvpc
// and $NET resolved to nothing. Where the mode is bridge, the same missing configuration is
// accepted.
constexpr std::string_view kConditionalReadService = R"(
  TD:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: $MODE
      ContainerDefinitions: [{Name: a, Image: nginx}]
  Svc:
    Type: AWS::ECS::Service
    Properties:
      Cluster: c
      TaskDefinition: !Ref TD
      NetworkConfiguration: $NET
)";

// E3676 depends on both slots in the same branch: HTTPS with the certificates removed is reported,
// HTTP with them removed is not. Port stays 443 whatever the protocol, so only the protocol and
// the certificates change between branches. The !Ref AWS::NoValue a case puts in $CERTS removes
// the key instead of giving it a value.
constexpr std::string_view kConditionalReadListener = R"(
  L:
    Type: AWS::ElasticLoadBalancingV2::Listener
    Properties:
      LoadBalancerArn: !Sub arn:${AWS::Partition}:elasticloadbalancing:${AWS::Region}:${AWS::AccountId}:loadbalancer/app/x/1
      Port: 443
      Protocol: $PROTO
      Certificates: $CERTS
      DefaultActions: [{Type: fixed-response, FixedResponseConfig: {StatusCode: '200'}}]
)";

constexpr std::string_view kConditionalReadRecord = R"(
  Rec:
    Type: AWS::Route53::RecordSet
    Properties:
      HostedZoneName: example.com.
      Name: $NAME
      Type: A
      TTL: '60'
      ResourceRecords: [10.0.0.1]
)";

// One slot serves several rules: a literal image gives W9010 and a parameter with a text default
// gives W1030, both on I. A parameter of a text type gives W2506, whose entity is the parameter
// ImgText, not the instance. The W2506 cases ask for that rule alone, since !Ref ImgText would
// otherwise bring W1030 into their expected sets as well.
constexpr std::string_view kConditionalReadInstance = R"(
  I:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: $IMAGE
)";

// $CONDITION follows the last attribute directly, without a line of its own, so that an empty
// value leaves no trace. A case that wants a Condition passes a line break, four spaces and the
// key, which puts it level with Type. Each case must set the slot, even to the empty text, or the
// literal $CONDITION would become part of the UpdateReplacePolicy value.
constexpr std::string_view kConditionalReadDatabase = R"(
  DB:
    Type: AWS::RDS::DBInstance
    DeletionPolicy: Snapshot
    UpdateReplacePolicy: Snapshot$CONDITION
    Properties:
      Engine: mysql
      DBInstanceClass: db.t3.micro
      AllocatedStorage: '20'
      MasterUsername: admin
      MasterUserPassword: $PASSWORD
)";

// The slot is the whole tag list, which lets a case place its condition at any of three levels:
// around the list, around an item, or on the Key of an item. A tag without a key is expected to
// give both E3003 and E3024 at each level, under the scenario of the branch that lacks the key.
constexpr std::string_view kConditionalReadTopic = R"(
  T:
    Type: AWS::SNS::Topic
    Properties:
      Tags: $TAGS
)";

// Where the two names are equal, both groups are reported, so a clash shows as two E3019 entries
// with one scenario. $CONDITION belongs to LG1 alone. With Condition: IsProd there and the same
// name written in both, the clash is expected on LG2 under IsProd=true; too, since without LG1
// there is nothing for LG2 to clash with.
constexpr std::string_view kConditionalReadLogGroups = R"(
  LG1:
    Type: AWS::Logs::LogGroup$CONDITION
    Properties:
      LogGroupName: $FIRST
  LG2:
    Type: AWS::Logs::LogGroup
    Properties:
      LogGroupName: $SECOND
)";

// $RULE is a complete list item, so a condition can stand on one field, on both ports or around
// the item. For example, FromPort !If [IsProd, 80, 90] with ToPort 85 gives 80 to 85 in the true
// branch and 90 to 85 in the false one, and only the inverted range is reported as E9002.
constexpr std::string_view kConditionalReadGroupRules = R"(
  SG:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: d
      VpcId: vpc-123
      SecurityGroupIngress:
        - $RULE
)";

// The first container is in the list in each branch; the second is a whole item, which a branch
// can remove. E3042 is expected where both containers say Essential: false. A container that
// leaves Essential out counts as essential, which is why removing the key in the true branch moves
// the finding to IsProd=false;. The case that drops the second container expects nothing for the
// one that is left.
constexpr std::string_view kConditionalReadContainers = R"(
  TD:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions:
        - {Name: a, Image: nginx, Essential: $FIRST}
        - $SECOND
)";

// The rule counts the subnets that are left after a branch has removed items. [subnet-1, !If
// [IsProd, subnet-2, !Ref AWS::NoValue]] has two items where IsProd holds and one where it does
// not, so an application balancer is reported under IsProd=false;. A network balancer with a
// single subnet is accepted, so the type has to be read in the same branch as the list.
constexpr std::string_view kConditionalReadBalancer = R"(
  LB:
    Type: AWS::ElasticLoadBalancingV2::LoadBalancer
    Properties:
      Type: $TYPE
      Subnets: $SUBNETS
)";

// W3010 looks for a zone written as literal text. A zone taken from !GetAZs with !Select is
// accepted, and so is a branch that removes the property, which leaves only the literal's branch
// to be reported.
constexpr std::string_view kConditionalReadSubnet = R"(
  Sub:
    Type: AWS::EC2::Subnet
    Properties:
      VpcId: vpc-123
      CidrBlock: 10.0.0.0/24
      AvailabilityZone: $AZ
)";

// The finding lands on TD, the task definition, although the launch type that raises it is set on
// Svc. Where $LAUNCH resolves to FARGATE, the items that $COMPAT keeps in that same branch must
// include FARGATE. An EC2 item that is in the list in both branches does not satisfy it.
constexpr std::string_view kConditionalReadFargate = R"(
  TD:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: bridge
      RequiresCompatibilities: $COMPAT
      ContainerDefinitions: [{Name: a, Image: nginx}]
  Svc:
    Type: AWS::ECS::Service
    Properties:
      Cluster: c
      TaskDefinition: !Ref TD
      LaunchType: $LAUNCH
)";

// Three rules about settings that go together, over two resources with nothing in common. In their
// case the true branch gives redis, serverless and 60, and the false branch valkey, provisioned
// and 0. The serverless mode gives W3693, valkey gives E3704 and the interval of 0 beside a
// monitoring role gives E3689, so one template has findings under both scenarios.
constexpr std::string_view kConditionalReadClusters = R"(
  RG:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties:
      ReplicationGroupDescription: d
      CacheNodeType: cache.t3.micro
      Engine: $ENGINE
  DB:
    Type: AWS::RDS::DBCluster
    Properties:
      Engine: aurora-mysql
      EngineMode: $MODE
      MonitoringRoleArn: arn:aws:iam::123456789012:role/m
      MonitoringInterval: $INTERVAL
      PerformanceInsightsEnabled: true
)";
// Independent resources share this block, and a case sets just the slot it is about while
// kPolicyValues fills the rest. A finding can land on another resource than the one that holds the
// slot: $PATH is on Role, but E3050 is reported on Proj, which uses Role as its service role. SG
// has no slot; it is there for $SUBNET and $GROUPS to refer to, so a case can put the wrong kind
// of reference in them.
constexpr std::string_view kConditionalReadPolicies = R"(
  BP:
    Type: AWS::S3::BucketPolicy
    Properties:
      Bucket: b
      PolicyDocument: $DOC
  Repo:
    Type: AWS::ECR::Repository
    Properties:
      RepositoryPolicyText: $REPO
  Doc:
    Type: AWS::SSM::Document
    Properties:
      Content: $CONTENT
  Role:
    Type: AWS::IAM::Role
    Properties:
      AssumeRolePolicyDocument: {Version: '2012-10-17', Statement: [{Effect: Allow, Principal: $PRINCIPAL, Action: 'sts:AssumeRole'}]}
      Path: $PATH
  Proj:
    Type: AWS::CodeBuild::Project
    Properties:
      ServiceRole: !Ref Role
      Artifacts: {Type: NO_ARTIFACTS}
      Environment: {Type: LINUX_CONTAINER, ComputeType: BUILD_GENERAL1_SMALL, Image: x}
      Source: {Type: S3, Location: $LOCATION}
  Managed:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument: {Version: '2012-10-17', Statement: [$STATEMENT]}
  Plan:
    Type: AWS::Backup::BackupPlan
    Properties:
      BackupPlan:
        BackupPlanName: p
        BackupPlanRule: [{RuleName: r, TargetBackupVault: v, Lifecycle: $LIFECYCLE}]
  Esm:
    Type: AWS::Lambda::EventSourceMapping
    Properties:
      FunctionName: f
      EventSourceArn: $SOURCE
  SG:
    Type: AWS::EC2::SecurityGroup
    Properties: {GroupDescription: x, VpcId: vpc-12345678}
  Assoc:
    Type: AWS::EC2::SubnetRouteTableAssociation
    Properties: {SubnetId: $SUBNET, RouteTableId: rtb-12345678}
  Eni:
    Type: AWS::EC2::NetworkInterface
    Properties: {SubnetId: subnet-12345678, GroupSet: $GROUPS}
)";

constexpr std::string_view kConditionalReadFunction = R"(
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: $RUNTIME
      Handler: $HANDLER
      Role: $ROLE
      Code: {ZipFile: x}
      Environment: {Variables: $VARIABLES}
      SnapStart: {ApplyOn: $APPLY}
)";

// The default cache behaviour always asks for origin o1, so $ORIGIN decides E3057: o1 matches and
// o2 does not. ImageId is a reference to Img because the shared rules include W9010, which would
// report a literal image in each case that uses this block. The remaining slots belong to
// unrelated resources, one rule each.
constexpr std::string_view kConditionalReadDistribution = R"(
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        Aliases: $ALIASES
        Origins: [{Id: $ORIGIN, DomainName: example.com, CustomOriginConfig: {OriginProtocolPolicy: https-only}}]
        DefaultCacheBehavior: {TargetOriginId: o1, ViewerProtocolPolicy: allow-all, ForwardedValues: {QueryString: false}}
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      IntelligentTieringConfigurations: [{Id: t, Status: Enabled, Tierings: [{AccessTier: ARCHIVE_ACCESS, Days: $DAYS}]}]
  Stack:
    Type: AWS::CloudFormation::Stack
    Properties:
      TemplateURL: $URL
  Inst:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: !Ref Img
      InstanceType: $TYPE
  Schedule:
    Type: AWS::Events::Rule
    Properties:
      ScheduleExpression: $SCHEDULE
)";

// Here a value is judged against another resource it is linked to by reference: the instance's
// engine against its cluster, the authorizer's type against the method that uses it, the principal
// and the protocol against Topic. Method says CUSTOM, so an authorizer of type COGNITO_USER_POOLS
// is at fault, and E3708 is reported on Auth, not on Method. Stage B of the pipeline is fixed as a
// build, so only $CATEGORY can supply the source action.
constexpr std::string_view kConditionalReadPairs = R"(
  Cluster:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora-mysql, MasterUsername: u, ManageMasterUserPassword: true}
  DB:
    Type: AWS::RDS::DBInstance
    Properties: {DBClusterIdentifier: !Ref Cluster, Engine: $ENGINE, DBInstanceClass: db.r5.large}
  Api:
    Type: AWS::ApiGateway::RestApi
    Properties: {Name: a}
  Auth:
    Type: AWS::ApiGateway::Authorizer
    Properties:
      RestApiId: !Ref Api
      Name: auth
      Type: $AUTH
      IdentitySource: method.request.header.Auth
      AuthorizerUri: arn:aws:apigateway:us-east-1:lambda:path/2015-03-31/functions/arn:aws:lambda:us-east-1:123456789012:function:f/invocations
  Method:
    Type: AWS::ApiGateway::Method
    Properties:
      RestApiId: !Ref Api
      ResourceId: !GetAtt Api.RootResourceId
      HttpMethod: GET
      AuthorizationType: CUSTOM
      AuthorizerId: !Ref Auth
      Integration: {Type: MOCK}
  Topic:
    Type: AWS::SNS::Topic
  Perm:
    Type: AWS::Lambda::Permission
    Properties: {Action: 'lambda:InvokeFunction', FunctionName: f, Principal: $PRINCIPAL, SourceArn: !Ref Topic, SourceAccount: '123456789012'}
  Events:
    Type: AWS::Lambda::Permission
    Properties: {Action: 'lambda:InvokeFunction', FunctionName: f, Principal: events.amazonaws.com, SourceArn: $ARN}
  Sub:
    Type: AWS::SNS::Subscription
    Properties: {TopicArn: !Ref Topic, Protocol: $PROTOCOL, Endpoint: !Ref Topic}
  Pipe:
    Type: AWS::CodePipeline::Pipeline
    Properties:
      RoleArn: arn:aws:iam::123456789012:role/x
      Stages:
        - {Name: S, Actions: [{Name: A, ActionTypeId: {Category: $CATEGORY, Owner: AWS, Provider: S3, Version: '1'}}]}
        - {Name: B, Actions: [{Name: A, ActionTypeId: {Category: Build, Owner: AWS, Provider: CodeBuild, Version: '1'}}]}
)";

// F1 and F2 already use log group g, so one more filter on it is the third. With $GROUP as !If
// [IsProd, g, h] the count is three in the true branch and two in the false one, and only the true
// branch is reported.
constexpr std::string_view kConditionalReadFilters = R"(
  F1:
    Type: AWS::Logs::SubscriptionFilter
    Properties: {LogGroupName: g, FilterPattern: '', DestinationArn: 'arn:aws:lambda:us-east-1:123456789012:function:f'}
  F2:
    Type: AWS::Logs::SubscriptionFilter
    Properties: {LogGroupName: g, FilterPattern: '', DestinationArn: 'arn:aws:lambda:us-east-1:123456789012:function:f'}
  F3:
    Type: AWS::Logs::SubscriptionFilter
    Properties: {LogGroupName: $GROUP, FilterPattern: '', DestinationArn: 'arn:aws:lambda:us-east-1:123456789012:function:f'}
)";

// Objects read whole whose members include a reference: the members beside it are still judged.
constexpr std::string_view kConditionalReadKnownParts = R"(
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        Origins: [{Id: o, DomainName: example.com, CustomOriginConfig: {OriginProtocolPolicy: https-only}}]
        DefaultCacheBehavior: $BEHAVIOR
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: awsvpc
      ContainerDefinitions:
        - Name: a
          Image: nginx
          PortMappings: [$MAPPING]
)";

// References and items a branch writes: a dead-letter queue, a role, a permission's source, a
// subscription's endpoint, the deployment and authorizer a stage and a method name, a listener,
// a method setting, an instance type and an output of another stack.
constexpr std::string_view kConditionalReadBranchReferences = R"(
  Std:
    Type: AWS::SQS::Queue
  Dlq:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: dlq.fifo}
  Src:
    Type: AWS::SQS::Queue
    Properties: {RedrivePolicy: $REDRIVE}
  Slash:
    Type: AWS::IAM::Role
    Properties: {AssumeRolePolicyDocument: {}, Path: /}
  Deep:
    Type: AWS::IAM::Role
    Properties: {AssumeRolePolicyDocument: {}, Path: /svc/}
  Proj:
    Type: AWS::CodeBuild::Project
    Properties:
      ServiceRole: $SERVICEROLE
      Artifacts: {Type: NO_ARTIFACTS}
      Environment: {Type: LINUX_CONTAINER, ComputeType: BUILD_GENERAL1_SMALL, Image: x}
      Source: {Type: NO_SOURCE, BuildSpec: x}
  Topic:
    Type: AWS::SNS::Topic
  Bucket:
    Type: AWS::S3::Bucket
  Perm:
    Type: AWS::Lambda::Permission
    Properties: {Action: 'lambda:InvokeFunction', FunctionName: f, Principal: sns.amazonaws.com, SourceArn: $SOURCEARN}
  Sub:
    Type: AWS::SNS::Subscription
    Properties: {TopicArn: !Ref Topic, Protocol: sqs, Endpoint: $ENDPOINT}
  Api:
    Type: AWS::ApiGateway::RestApi
    Properties: {Name: a}
  Other:
    Type: AWS::ApiGateway::RestApi
    Properties: {Name: o}
  Dep:
    Type: AWS::ApiGateway::Deployment
    Properties: {RestApiId: $DEPAPI}
  Dep2:
    Type: AWS::ApiGateway::Deployment
    Properties: {RestApiId: !Ref Other}
  Stage:
    Type: AWS::ApiGateway::Stage
    Properties:
      RestApiId: !Ref Api
      DeploymentId: $DEPLOYMENT
      MethodSettings: [$SETTING]
  Auth:
    Type: AWS::ApiGateway::Authorizer
    Properties: {RestApiId: $AUTHAPI, Name: auth, Type: TOKEN, IdentitySource: method.request.header.Auth}
  Method:
    Type: AWS::ApiGateway::Method
    Properties:
      RestApiId: !Ref Api
      ResourceId: !GetAtt Api.RootResourceId
      HttpMethod: GET
      AuthorizationType: CUSTOM
      AuthorizerId: !Ref Auth
  Elb:
    Type: AWS::ElasticLoadBalancing::LoadBalancer
    Properties: {AvailabilityZones: [us-east-1a], Listeners: [$LISTENER]}
  Inst:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, InstanceType: $INSTANCETYPE}
  Bucket2:
    Type: AWS::S3::Bucket
    Properties: {BucketName: $STACKOUTPUT}
)";

// Values that give no finding under the shared rules, one for each slot of
// kConditionalReadPolicies. They are YAML flow text, since several are placed inside a mapping
// written on one line, as $PRINCIPAL and $STATEMENT are. The default for $SOURCE builds its ARN
// from pseudo parameters, so it also stays quiet for the cases that ask for kArnRules.
constexpr std::string_view kPolicyValues[][2] = {
    {"$DOC", "{Statement: [{Effect: Allow, Principal: '*', Action: 's3:GetObject', Resource: 'arn:aws:s3:::b/*'}]}"},
    {"$REPO", "{Statement: [{Effect: Allow, Principal: '*', Action: 'ecr:*'}]}"},
    {"$CONTENT", "{schemaVersion: '2.2', mainSteps: []}"},
    {"$PRINCIPAL", "{Service: codebuild.amazonaws.com}"},
    {"$PATH", "/"},
    {"$LOCATION", "bucket/key"},
    {"$STATEMENT", "{Effect: Allow, Action: 's3:GetObject', Resource: '*'}"},
    {"$LIFECYCLE", "{MoveToColdStorageAfterDays: 30, DeleteAfterDays: 120}"},
    {"$SOURCE", "!Sub 'arn:${AWS::Partition}:sqs:${AWS::Region}:${AWS::AccountId}:q'"},
    {"$SUBNET", "subnet-12345678"},
    {"$GROUPS", "[!GetAtt SG.GroupId]"},
};
// The runtime and the SnapStart setting are quiet together: python3.12 accepts inline code, and
// None keeps the SnapStart rules from applying. A case that changes one of them is judged with the
// other as it stands here, so a changed default can add findings to cases that never mention it.
constexpr std::string_view kFunctionValues[][2] = {
    {"$RUNTIME", "python3.12"}, {"$HANDLER", "index.h"}, {"$ROLE", "'arn:aws:iam::123456789012:role/x'"},
    {"$VARIABLES", "{A: b}"},   {"$APPLY", "None"},
};
// $ORIGIN must equal the TargetOriginId fixed in the block, o1. With another value, E3057 would be
// reported in each case that leaves this slot alone. The quotes around the URL and the schedule
// are part of the text and make YAML read them as plain strings.
constexpr std::string_view kDistributionValues[][2] = {
    {"$ALIASES", "[a.example.com]"}, {"$ORIGIN", "o1"}, {"$DAYS", "90"},
    {"$URL", "'https://s3.amazonaws.com/b/t.yaml'"}, {"$TYPE", "t3.micro"}, {"$SCHEDULE", "'rate(5 minutes)'"},
};
// The defaults for $DEPAPI, $DEPLOYMENT and $AUTHAPI belong together: deployment, stage, method
// and authorizer all end at the API named Api. A case that moves one of them to Other or Dep2
// breaks exactly that link. $SERVICEROLE points to Slash, whose path is /, because Deep with its
// path /svc/ is the one that E3050 reports.
constexpr std::string_view kBranchReferenceValues[][2] = {
    {"$REDRIVE", "{deadLetterTargetArn: !GetAtt Std.Arn, maxReceiveCount: 3}"},
    {"$SERVICEROLE", "!Ref Slash"},
    {"$SOURCEARN", "!Ref Topic"},
    {"$ENDPOINT", "!GetAtt Std.Arn"},
    {"$DEPAPI", "!Ref Api"},
    {"$DEPLOYMENT", "!Ref Dep"},
    {"$SETTING", "{ResourcePath: /x, HttpMethod: GET, MetricsEnabled: true}"},
    {"$AUTHAPI", "!Ref Api"},
    {"$LISTENER", "{LoadBalancerPort: '443', InstancePort: '80', Protocol: HTTPS, SSLCertificateId: arn:aws:acm:us-east-1:123456789012:certificate/c}"},
    {"$INSTANCETYPE", "t3.micro"},
    {"$STACKOUTPUT", "{'Fn::GetStackOutput': {StackName: s, OutputName: o}}"},
};
// $PRINCIPAL matches the source Topic, and $PROTOCOL is one that W3694 does not hold against a
// topic as the endpoint; with sqs in its place the same endpoint is reported. $CATEGORY makes the
// first stage a source stage, without which E3700 would appear in each case of this block.
constexpr std::string_view kPairValues[][2] = {
    {"$ENGINE", "aurora-mysql"}, {"$AUTH", "TOKEN"},     {"$PRINCIPAL", "sns.amazonaws.com"},
    {"$ARN", "'arn:aws:events:us-east-1:123456789012:rule/x'"}, {"$PROTOCOL", "email"}, {"$CATEGORY", "Source"},
};

// The property's name is a slot too, so the same resource takes an object under Definition or a
// text under DefinitionString. The cases write $DEFINITION with the short names $VALID and
// $NOSTART inside, which the second replacement loop of expect_conditional_read_cases expands from
// kMachineValues.
constexpr std::string_view kChosenStateMachine = R"(
  SM:
    Type: AWS::StepFunctions::StateMachine
    Properties:
      RoleArn: arn:aws:iam::123456789012:role/sm
      $PROPERTY: $DEFINITION
)";

// The smallest machine that the cases expect to give no E3601: a start, and one state that ends.
constexpr std::string_view kValidMachine = "{StartAt: A, States: {A: {Type: Pass, End: true}}}";
// The same single state without StartAt, so the missing start is the only difference from
// kValidMachine and the only reason for E3601.
constexpr std::string_view kMachineWithoutStart = "{States: {A: {Type: Pass, End: true}}}";

// Used as defaults, though no slot of the block has these names: they occur only inside a case's
// $DEFINITION. Each name is replaced at its first occurrence only, so one definition can use
// $VALID once and $NOSTART once; a second use would stay in the template as text.
constexpr std::string_view kMachineValues[][2] = {{"$VALID", kValidMachine}, {"$NOSTART", kMachineWithoutStart}};

// $STATEMENTS is the entire list, so the condition can stand around a statement, on its Resource
// or on one item of a resource list. In the last form, a statement that keeps the table beside the
// bucket is written together with one that has only the bucket, and the finding is expected under
// the branch that keeps the bucket.
constexpr std::string_view kConditionalReadIamPolicy = R"(
  Pol:
    Type: AWS::IAM::Policy
    Properties:
      PolicyName: p
      Roles: [r]
      PolicyDocument:
        Version: '2012-10-17'
        Statement: $STATEMENTS
)";

// The condition can choose the whole Properties here. DeletionPolicy and UpdateReplacePolicy stay
// outside it, so both branches share them and differ only in what the case writes. I3013 is then
// expected under the branch whose object leaves out BackupRetentionPeriod.
constexpr std::string_view kConditionalReadWholeDatabase = R"(
  DBI:
    Type: AWS::RDS::DBInstance
    DeletionPolicy: Snapshot
    UpdateReplacePolicy: Snapshot
    Properties: $PROPERTIES
)";

// The second stage always takes the artifact src, and the part of $PATH before :: names an
// artifact as well. That keeps the two rules apart. Outputs that lack src in a branch give E3701,
// and a path that begins with other:: gives E3703 because other is not among the inputs. With
// other in both slots, both findings are expected without a scenario.
constexpr std::string_view kConditionalReadArtifacts = R"(
  Pipe:
    Type: AWS::CodePipeline::Pipeline
    Properties:
      RoleArn: !Sub arn:${AWS::Partition}:iam::${AWS::AccountId}:role/p
      ArtifactStore: {Type: S3, Location: bucket}
      Stages:
        - Name: Source
          Actions:
            - Name: X
              ActionTypeId: {Category: Source, Owner: AWS, Provider: S3, Version: '1'}
              Configuration: {S3Bucket: b, S3ObjectKey: k}
              OutputArtifacts: $OUTPUTS
        - Name: Deploy
          Actions:
            - Name: Y
              ActionTypeId: {Category: Deploy, Owner: AWS, Provider: CloudFormation, Version: '1'}
              Configuration: {ActionMode: CREATE_UPDATE, StackName: s, TemplatePath: $PATH}
              InputArtifacts: [{Name: src}]
)";

// The service links the container's port 80 to the target group, so $HOST on TD and $CHECK on TG
// are judged together and reported on TG. Host port 0 with a check port of '8080' gives W3049, and
// 0 with the check port removed gives I3049. A check on traffic-port gives nothing, and neither
// does a fixed host port of 80 or 8080.
constexpr std::string_view kConditionalReadDynamicPorts = R"(
  TD:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions: [{Name: web, Image: nginx, PortMappings: [{ContainerPort: 80, HostPort: $HOST}]}]
  TG:
    Type: AWS::ElasticLoadBalancingV2::TargetGroup
    Properties:
      Port: 80
      Protocol: HTTP
      VpcId: vpc-1
      HealthCheckPort: $CHECK
  Svc:
    Type: AWS::ECS::Service
    Properties:
      Cluster: c
      TaskDefinition: !Ref TD
      LoadBalancers: [{ContainerName: web, ContainerPort: 80, TargetGroupArn: !Ref TG}]
)";

// E3048 needs FARGATE in the compatibilities and an unsupported driver such as syslog in the same
// branch. The network mode is awsvpc and the size is fixed, so the driver is all that can be at
// fault. A $COMPAT of [!If [IsProd, EC2, FARGATE]] therefore moves the finding to IsProd=false;
// although the driver never changes.
constexpr std::string_view kConditionalReadLogDrivers = R"(
  FT:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: $COMPAT
      NetworkMode: awsvpc
      Cpu: '256'
      Memory: '512'
      ContainerDefinitions: [{Name: a, Image: nginx, LogConfiguration: {LogDriver: $DRIVER}}]
)";

// I3042 reads the text of one property here. A text that spells arn:aws: is reported, and one that
// takes the partition from AWS::Partition is not. Region and account come from pseudo parameters
// in both forms, so the partition is the only difference.
constexpr std::string_view kConditionalReadPartitions = R"(
  T:
    Type: AWS::SNS::Topic
    Properties:
      KmsMasterKeyId: $KEY
)";

// W9008 depends on the pair of slots: StorageEncrypted false is reported for mysql and not for
// aurora-mysql. A condition on the engine alone can therefore decide the scenario while the
// encryption setting stays the same in both branches.
constexpr std::string_view kConditionalReadEncryption = R"(
  Enc:
    Type: AWS::RDS::DBInstance
    DeletionPolicy: Snapshot
    UpdateReplacePolicy: Snapshot
    Properties:
      Engine: $ENGINE
      DBInstanceClass: db.t3.micro
      AllocatedStorage: '20'
      MasterUsername: admin
      MasterUserPassword: !Ref Pw
      StorageEncrypted: $ENCRYPTED
)";

// The path is the only part that changes: /a and /b are accepted, and a path without the leading
// slash gives E3723. MetricsEnabled is set so that the item holds an actual setting.
constexpr std::string_view kConditionalReadStage = R"(
  St:
    Type: AWS::ApiGateway::Stage
    Properties:
      RestApiId: api
      MethodSettings: [{HttpMethod: GET, ResourcePath: $PATH, MetricsEnabled: true}]
)";

// The slot is the whole listener list of a classic balancer, and none of the listeners the cases
// write has a certificate. HTTPS is then the fault, reported as E3679, while HTTP and TCP are
// accepted. The condition can choose the protocol of one listener or the listener as a whole.
constexpr std::string_view kConditionalReadClassicListeners = R"(
  Elb:
    Type: AWS::ElasticLoadBalancing::LoadBalancer
    Properties:
      AvailabilityZones: [us-east-1a]
      Listeners: $LISTENERS
)";

// Both values hold !Ref Name on purpose, so that each object has a member only deployment knows.
// They are complete in what the rules read: the behaviour states its viewer policy, and the host
// port 80 equals the container port 80.
constexpr std::string_view kKnownPartValues[][2] = {
    {"$BEHAVIOR", "{TargetOriginId: o, ViewerProtocolPolicy: allow-all, CachePolicyId: !Ref Name}"},
    {"$MAPPING", "{ContainerPort: 80, HostPort: 80, Name: !Ref Name}"},
};

// One template and the findings both engines must give for it. The resources text is chosen from
// the blocks above, its slots are filled from values, and expected is compared as a whole. A case
// without a fault matters as much as one with a fault, since it shows that the branches were not
// mixed.
struct ConditionalReadCase {
  // Shown through SCOPED_TRACE when a check fails, so it should say which branch holds the fault.
  const char* name;
  // Also decides which default values apply: conditional_read_defaults looks the block up by its
  // text.
  std::string_view resources;
  // Applied in the order written, each to the first occurrence only. The views do not own their
  // text. Where a case uses one of the std::string constants, that constant must be defined above
  // the table in this file, because objects with dynamic initialization are set up in the order of
  // their definitions.
  std::vector<std::pair<std::string_view, std::string_view>> values;  // placeholder, text
  // An empty set means that no rule asked for may report anything. A scenario lists its conditions
  // in alphabetical order, each closed by a semicolon, as in HasName=true;IsProd=true;. A dash
  // stands for a finding that needs no condition.
  std::set<std::string> expected;                                      // "rule entity scenario"
  // The rules the case reads where not the shared set: checks that every block's literal ARNs
  // would trip are asked only by their own cases.
  std::set<std::string> rules = {};
};

// The two ids answer to different parts of an ARN. In kWholePropertiesCases a role's ARN, which
// has an account but no region, gives W9013 alone, and a key's ARN with both gives W9002 as well.
// The queue's ARN in the cases of this set has both and is expected to give the pair.
const std::set<std::string> kArnRules = {"W9002", "W9013"};
// Asked alone by the port mapping cases of kConditionalReadKnownParts. The task's mode is awsvpc,
// and a HostPort of 8080 beside a ContainerPort of 80 is the fault. The unresolved Name in the
// same mapping must not hide it.
const std::set<std::string> kPortRules = {"E3053"};

// The plain form of the configuration that other cases write inside an Fn::If. It goes on the line
// of the NetworkConfiguration key, so it has to be flow text.
constexpr std::string_view kNetwork = "{AwsvpcConfiguration: {Subnets: [subnet-1]}}";

// E3050, W3664 and W3694 are also in kConditionalReadRules. They are repeated because a case's own
// set takes the place of the shared one and is not added to it; without them the role, permission
// and subscription cases would find nothing.
const std::set<std::string> kBranchReferenceRules = {"E1033", "E3050", "E3502", "E3628", "E3679",
                                                     "E3698", "E3699", "E3723", "W3664", "W3694"};

// Fn::FindInMap of a mapping the template never defines, written in a branch or directly.
constexpr std::string_view kConditionalReadMappingUses = R"(
  Lookup:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: $TOPICNAME
      DisplayName: $DISPLAYNAME
)";
// F1012 is expected once per resource, with the uses of its properties joined. A use in the true
// branch of TopicName and a direct use in DisplayName together give one finding without a
// scenario, since the direct use holds in either branch.
const std::set<std::string> kMappingUseRules = {"F1012"};

// The cases go block by block: a fault in one branch, the plain form, and branches that are all
// valid. Two conditions are followed together. With MinSize !If [IsProd, '5', '1'] and MaxSize !If
// [IsDev, '2', '9'], the pairs that can occur are 5 with 9 and 1 with 2, both fine. The faulty
// pair 5 with 2 would need IsProd and IsDev at once, so nothing is expected.
const ConditionalReadCase kConditionalReadCases[] = {
    // One value of a pair chosen by a condition: the fault in either branch, the plain form, no fault.
    {"min size too large in the false branch", kConditionalReadGroup, {{"$MIN", "!If [IsProd, '1', '5']"}, {"$MAX", "'2'"}},
     {"E3706 ASG IsProd=false;"}},
    {"min size too large in the true branch", kConditionalReadGroup, {{"$MIN", "!If [IsProd, '5', '1']"}, {"$MAX", "'2'"}},
     {"E3706 ASG IsProd=true;"}},
    {"min size too large without a condition", kConditionalReadGroup, {{"$MIN", "'5'"}, {"$MAX", "'2'"}},
     {"E3706 ASG -"}},
    {"both sizes valid in each branch", kConditionalReadGroup, {{"$MIN", "!If [IsProd, '1', '2']"}, {"$MAX", "'2'"}}, {}},
    // Two Fn::If: only the pairs that can hold together are judged.
    {"sizes that cannot be chosen together", kConditionalReadGroup,
     {{"$MIN", "!If [IsProd, '5', '1']"}, {"$MAX", "!If [IsDev, '2', '9']"}}, {}},
    {"sizes of one condition", kConditionalReadGroup, {{"$MIN", "!If [IsProd, '5', '1']"}, {"$MAX", "!If [IsProd, '2', '9']"}},
     {"E3706 ASG IsProd=true;"}},
    // A fault of two resources, in the false branch of one of them.
    {"visibility timeout below the function's in the false branch", kConditionalReadQueue,
     {{"$VT", "!If [IsProd, 900, 10]"}, {"$BS", "10"}}, {"E3505 Fifo IsProd=false;"}},
    {"FIFO batch size too large in the true branch", kConditionalReadQueue,
     {{"$VT", "900"}, {"$BS", "!If [IsProd, 100, 10]"}}, {"E3705 Map IsProd=true;"}},
    {"queue and batch size valid in each branch", kConditionalReadQueue,
     {{"$VT", "!If [IsProd, 900, 120]"}, {"$BS", "!If [IsProd, 10, 5]"}}, {}},
    // A key that only some branches set.
    {"network configuration removed in the false branch", kConditionalReadService,
     {{"$MODE", "awsvpc"}, {"$NET", std::string_view("!If [IsProd, {AwsvpcConfiguration: {Subnets: [subnet-1]}}, "
                                                      "!Ref AWS::NoValue]")}},
     {"E3052 Svc IsProd=false;"}},
    {"network configuration set in each branch", kConditionalReadService, {{"$MODE", "awsvpc"}, {"$NET", kNetwork}}, {}},
    {"network configuration needed only where the mode is awsvpc", kConditionalReadService,
     {{"$MODE", "!If [IsProd, awsvpc, bridge]"}, {"$NET", "!If [IsDev, !Ref AWS::NoValue, {AwsvpcConfiguration: {Subnets: [subnet-1]}}]"}},
     {}},
    {"certificates removed where the protocol is HTTPS", kConditionalReadListener,
     {{"$PROTO", "!If [IsProd, HTTPS, HTTP]"},
      {"$CERTS", "!If [IsProd, !Ref AWS::NoValue, [{CertificateArn: arn:aws:acm:us-east-1:123456789012:certificate/abc}]]"}},
     {"E3676 L IsProd=true;"}},
    {"certificates kept where the protocol is HTTPS", kConditionalReadListener,
     {{"$PROTO", "!If [IsProd, HTTPS, HTTP]"},
      {"$CERTS", "!If [IsDev, !Ref AWS::NoValue, [{CertificateArn: arn:aws:acm:us-east-1:123456789012:certificate/abc}]]"}},
     {}},
    // A finding every branch gives is not split by the condition.
    {"HTTPS in both branches without certificates", kConditionalReadListener,
     {{"$PROTO", "!If [IsProd, HTTPS, HTTPS]"}, {"$CERTS", "!Ref AWS::NoValue"}}, {"E3676 L -"}},
    {"record name outside the zone in the false branch", kConditionalReadRecord,
     {{"$NAME", "!If [IsProd, www.example.com., www.other.org.]"}}, {"E3041 Rec IsProd=false;"}},
    {"literal image in the false branch", kConditionalReadInstance, {{"$IMAGE", "!If [IsProd, !Ref Img, ami-12345678]"}},
     {"W9010 I IsProd=false;"}},
    {"parameter image in both branches", kConditionalReadInstance, {{"$IMAGE", "!If [IsProd, !Ref Img, !Ref Img]"}}, {}},
    // A reference inside a branch is the reference written directly, under the branch's scenario.
    {"password parameter in the false branch", kConditionalReadDatabase,
     {{"$CONDITION", ""}, {"$PASSWORD", "!If [IsProd, '{{resolve:secretsmanager:s:SecretString:password}}', !Ref Pw]"}},
     {"W1011 DB IsProd=false;"}},
    {"password parameter in the true branch", kConditionalReadDatabase,
     {{"$CONDITION", ""}, {"$PASSWORD", "!If [IsProd, !Ref Pw, !Ref AWS::NoValue]"}}, {"W1011 DB IsProd=true;"}},
    {"password parameter in nested branches", kConditionalReadDatabase,
     {{"$CONDITION", ""}, {"$PASSWORD", "!If [IsProd, !If [HasName, !Ref Pw, x1234567], !Ref AWS::NoValue]"}},
     {"W1011 DB HasName=true;IsProd=true;"}},
    {"password parameter without a condition", kConditionalReadDatabase, {{"$CONDITION", ""}, {"$PASSWORD", "!Ref Pw"}},
     {"W1011 DB -"}},
    {"password parameter in both branches", kConditionalReadDatabase,
     {{"$CONDITION", ""}, {"$PASSWORD", "!If [IsProd, !Ref Pw, !Ref Pw]"}}, {"W1011 DB -"}},
    {"password parameter in a branch the resource's condition rules out", kConditionalReadDatabase,
     {{"$CONDITION", "\n    Condition: IsProd"},
      {"$PASSWORD", "!If [IsProd, '{{resolve:secretsmanager:s:SecretString:password}}', !Ref Pw]"}},
     {}},
    {"image parameter with a text default in the true branch", kConditionalReadInstance,
     {{"$IMAGE", "!If [IsProd, !Ref ImgText, ami-12345678]"}}, {"W1030 I IsProd=true;", "W9010 I IsProd=false;"}},
    {"image parameter of the image type in the true branch", kConditionalReadInstance,
     {{"$IMAGE", "!If [IsProd, !Ref Img, !Ref Img]"}}, {}},
    // An image parameter of a text type, referenced in a branch.
    {"text image parameter in the false branch", kConditionalReadInstance,
     {{"$IMAGE", "!If [IsProd, !Ref Img, !Ref ImgText]"}}, {"W2506 ImgText IsProd=false;"}, {"W2506"}},
    {"text image parameter in the true branch", kConditionalReadInstance,
     {{"$IMAGE", "!If [IsProd, !Ref ImgText, ami-12345678]"}}, {"W2506 ImgText IsProd=true;"}, {"W2506"}},
    {"text image parameter in nested branches", kConditionalReadInstance,
     {{"$IMAGE", "!If [IsProd, !If [HasName, !Ref ImgText, !Ref Img], !Ref Img]"}},
     {"W2506 ImgText HasName=true;IsProd=true;"}, {"W2506"}},
    {"text image parameter", kConditionalReadInstance, {{"$IMAGE", "!Ref ImgText"}}, {"W2506 ImgText -"}, {"W2506"}},
    {"text image parameter in both branches", kConditionalReadInstance,
     {{"$IMAGE", "!If [IsProd, !Ref ImgText, !Ref ImgText]"}}, {"W2506 ImgText -"}, {"W2506"}},
    {"image parameters of the image type in each branch", kConditionalReadInstance,
     {{"$IMAGE", "!If [IsProd, !Ref Img, ami-12345678]"}}, {}, {"W2506"}},
    // A tag item (or its Key) that a branch removes or leaves without a key.
    {"tag without a key in the true branch of an item", kConditionalReadTopic,
     {{"$TAGS", "[!If [IsProd, {Value: b}, !Ref AWS::NoValue]]"}}, {"E3003 T IsProd=true;", "E3024 T IsProd=true;"}},
    {"tag key removed in the false branch", kConditionalReadTopic,
     {{"$TAGS", "[{Key: !If [IsProd, k, !Ref AWS::NoValue], Value: v}]"}},
     {"E3003 T IsProd=false;", "E3024 T IsProd=false;"}},
    {"tag without a key in the false branch of the list", kConditionalReadTopic,
     {{"$TAGS", "!If [IsProd, [{Key: k, Value: v}], [{Key: k, Value: v}, {Value: w}]]"}},
     {"E3003 T IsProd=false;", "E3024 T IsProd=false;"}},
    {"tag without a key and no condition", kConditionalReadTopic, {{"$TAGS", "[{Value: b}]"}}, {"E3003 T -", "E3024 T -"}},
    {"tag key in each branch", kConditionalReadTopic, {{"$TAGS", "[{Key: !If [IsProd, a, b], Value: v}]"}}, {}},
    // Primary identifiers chosen by conditions compare as written directly.
    {"log group names equal where both conditions hold", kConditionalReadLogGroups,
     {{"$CONDITION", ""}, {"$FIRST", "!If [IsProd, shared, one]"}, {"$SECOND", "!If [HasName, shared, two]"}},
     {"E3019 LG1 HasName=true;IsProd=true;", "E3019 LG2 HasName=true;IsProd=true;"}},
    {"log group names equal under conditions that never hold together", kConditionalReadLogGroups,
     {{"$CONDITION", ""}, {"$FIRST", "!If [IsProd, shared, one]"}, {"$SECOND", "!If [IsDev, shared, two]"}}, {}},
    {"one parameter where a condition rules out its default", kConditionalReadLogGroups,
     {{"$CONDITION", ""}, {"$FIRST", "!If [HasName, !Ref Name, one]"}, {"$SECOND", "!If [HasName, !Ref Name, two]"}},
     {"E3019 LG1 HasName=true;", "E3019 LG2 HasName=true;"}},
    {"one parameter in one branch and written directly", kConditionalReadLogGroups,
     {{"$CONDITION", ""}, {"$FIRST", "!If [IsProd, !Ref Name, one]"}, {"$SECOND", "!Ref Name"}},
     {"E3019 LG1 IsProd=true;", "E3019 LG2 IsProd=true;"}},
    {"one parameter written directly", kConditionalReadLogGroups,
     {{"$CONDITION", ""}, {"$FIRST", "!Ref Name"}, {"$SECOND", "!Ref Name"}}, {"E3019 LG1 -", "E3019 LG2 -"}},
    {"equal names where one resource's condition holds", kConditionalReadLogGroups,
     {{"$CONDITION", "\n    Condition: IsProd"}, {"$FIRST", "shared"}, {"$SECOND", "shared"}},
     {"E3019 LG1 IsProd=true;", "E3019 LG2 IsProd=true;"}},
    // Security-group rule items: a condition inside an item or around it.
    {"protocol needing ports in the false branch", kConditionalReadGroupRules,
     {{"$RULE", "{IpProtocol: !If [IsProd, '-1', tcp], CidrIp: 10.0.0.0/8}"}}, {"E3687 SG IsProd=false;"}},
    {"protocol needing ports in the true branch", kConditionalReadGroupRules,
     {{"$RULE", "{IpProtocol: !If [IsProd, tcp, '-1'], CidrIp: 10.0.0.0/8}"}}, {"E3687 SG IsProd=true;"}},
    {"rule item kept by a condition", kConditionalReadGroupRules,
     {{"$RULE", "!If [IsProd, {IpProtocol: tcp, CidrIp: 10.0.0.0/8}, !Ref AWS::NoValue]"}}, {"E3687 SG IsProd=true;"}},
    {"protocol needing ports without a condition", kConditionalReadGroupRules,
     {{"$RULE", "{IpProtocol: tcp, CidrIp: 10.0.0.0/8}"}}, {"E3687 SG -"}},
    {"ports removed in the false branch", kConditionalReadGroupRules,
     {{"$RULE", "{IpProtocol: tcp, CidrIp: 10.0.0.0/8, FromPort: !If [IsProd, 1, !Ref AWS::NoValue], "
                "ToPort: !If [IsProd, 2, !Ref AWS::NoValue]}"}},
     {"E3687 SG IsProd=false;"}},
    {"ports set for each protocol branch", kConditionalReadGroupRules,
     {{"$RULE", "{IpProtocol: !If [IsProd, tcp, udp], CidrIp: 10.0.0.0/8, FromPort: 1, ToPort: 2}"}}, {}},
    {"ports ignored by the protocol of the false branch", kConditionalReadGroupRules,
     {{"$RULE", "{IpProtocol: !If [IsProd, tcp, '-1'], CidrIp: 10.0.0.0/8, FromPort: 1, ToPort: 2}"}},
     {"W3687 SG IsProd=false;"}},
    {"inverted ports in the false branch", kConditionalReadGroupRules,
     {{"$RULE", "{IpProtocol: tcp, CidrIp: 10.0.0.0/8, FromPort: !If [IsProd, 80, 90], ToPort: 85}"}},
     {"E9002 SG IsProd=false;"}},
    {"sensitive port open to everyone in the false branch", kConditionalReadGroupRules,
     {{"$RULE", "{IpProtocol: tcp, CidrIp: !If [IsProd, 10.0.0.0/8, 0.0.0.0/0], FromPort: 22, ToPort: 22}"}},
     {"W2508 SG IsProd=false;"}},
    // Container definitions folded item by item.
    {"every container non-essential in the false branch", kConditionalReadContainers,
     {{"$FIRST", "false"}, {"$SECOND", "{Name: b, Image: nginx, Essential: !If [IsProd, true, false]}"}},
     {"E3042 TD IsProd=false;"}},
    {"a second non-essential container kept by a condition", kConditionalReadContainers,
     {{"$FIRST", "false"}, {"$SECOND", "!If [IsProd, {Name: b, Image: nginx, Essential: false}, !Ref AWS::NoValue]"}},
     {"E3042 TD IsProd=true;"}},
    {"essential removed in the true branch", kConditionalReadContainers,
     {{"$FIRST", "false"}, {"$SECOND", "{Name: b, Image: nginx, Essential: !If [IsProd, !Ref AWS::NoValue, false]}"}},
     {"E3042 TD IsProd=false;"}},
    {"every container non-essential without a condition", kConditionalReadContainers,
     {{"$FIRST", "false"}, {"$SECOND", "{Name: b, Image: nginx, Essential: false}"}}, {"E3042 TD -"}},
    {"an essential container in each branch", kConditionalReadContainers,
     {{"$FIRST", "!If [IsProd, true, false]"}, {"$SECOND", "{Name: b, Image: nginx, Essential: !If [IsDev, true, false]}"}},
     {}},
    // Item counts under item conditions, with the balancer's type.
    {"second subnet removed in the false branch", kConditionalReadBalancer,
     {{"$TYPE", "application"}, {"$SUBNETS", "[subnet-1, !If [IsProd, subnet-2, !Ref AWS::NoValue]]"}},
     {"E3680 LB IsProd=false;"}},
    {"one subnet where the type is application", kConditionalReadBalancer,
     {{"$TYPE", "!If [IsProd, application, network]"}, {"$SUBNETS", "[subnet-1]"}}, {"E3680 LB IsProd=true;"}},
    {"subnet list chosen as a whole", kConditionalReadBalancer,
     {{"$TYPE", "application"}, {"$SUBNETS", "!If [IsProd, [subnet-1, subnet-2], [subnet-1]]"}}, {"E3680 LB IsProd=false;"}},
    {"one subnet without a condition", kConditionalReadBalancer, {{"$TYPE", "application"}, {"$SUBNETS", "[subnet-1]"}},
     {"E3680 LB -"}},
    {"two subnets in each branch", kConditionalReadBalancer,
     {{"$TYPE", "application"}, {"$SUBNETS", "[subnet-1, !If [IsProd, subnet-2, subnet-3]]"}}, {}},
    // Availability zones.
    {"zone written out in the false branch", kConditionalReadSubnet,
     {{"$AZ", "!If [IsProd, !Select [0, !GetAZs ''], us-east-1a]"}}, {"W3010 Sub IsProd=false;"}},
    {"zone written out in the true branch", kConditionalReadSubnet,
     {{"$AZ", "!If [IsProd, us-east-1a, !Ref AWS::NoValue]"}}, {"W3010 Sub IsProd=true;"}},
    {"zone written out without a condition", kConditionalReadSubnet, {{"$AZ", "us-east-1a"}}, {"W3010 Sub -"}},
    {"zone chosen by a function in each branch", kConditionalReadSubnet,
     {{"$AZ", "!If [IsProd, !Select [0, !GetAZs ''], !Select [1, !GetAZs '']]"}}, {}},
    // A Fargate service against its task's compatibilities, the items of which conditions choose.
    {"Fargate launch in the true branch without the compatibility", kConditionalReadFargate,
     {{"$COMPAT", "[EC2]"}, {"$LAUNCH", "!If [IsProd, FARGATE, EC2]"}}, {"E3054 TD IsProd=true;"}},
    {"Fargate compatibility kept where the launch is Fargate", kConditionalReadFargate,
     {{"$COMPAT", "[EC2, !If [IsProd, FARGATE, !Ref AWS::NoValue]]"}, {"$LAUNCH", "!If [IsProd, FARGATE, EC2]"}}, {}},
    {"Fargate compatibility removed where the launch is Fargate", kConditionalReadFargate,
     {{"$COMPAT", "[EC2, !If [IsDev, FARGATE, !Ref AWS::NoValue]]"}, {"$LAUNCH", "!If [IsProd, FARGATE, EC2]"}},
     // IsDev is false wherever IsProd is true: the scenario names only what decides it.
     {"E3054 TD IsProd=true;"}},
    // Settings that go together.
    {"settings that go together, each fault in one branch", kConditionalReadClusters,
     {{"$ENGINE", "!If [IsProd, redis, valkey]"}, {"$MODE", "!If [IsProd, serverless, provisioned]"},
      {"$INTERVAL", "!If [IsProd, 60, 0]"}},
     {"E3704 RG IsProd=false;", "W3693 DB IsProd=true;", "E3689 DB IsProd=false;"}},
    {"settings that go together without a fault", kConditionalReadClusters,
     {{"$ENGINE", "redis"}, {"$MODE", "provisioned"}, {"$INTERVAL", "!If [IsProd, 60, 30]"}}, {}},
    // Documents and objects looked inside: a member a branch removes, a member missing in one
    // branch, the plain form, members set in every branch.
    {"policy statement removed in the false branch", kConditionalReadPolicies,
     {{"$DOC", "{Version: '2012-10-17', Statement: !If [IsProd, [{Effect: Allow, Principal: '*', Action: 's3:GetObject', "
               "Resource: 'arn:aws:s3:::b/*'}], !Ref AWS::NoValue]}"}},
     {"E3512 BP IsProd=false;"}},
    {"policy without statement in the true branch", kConditionalReadPolicies,
     {{"$DOC", "!If [IsProd, {Version: '2012-10-17'}, {Statement: []}]"}}, {"E3512 BP IsProd=true;"}},
    {"policy without statement", kConditionalReadPolicies, {{"$DOC", "{Version: '2012-10-17'}"}}, {"E3512 BP -"}},
    {"repository policy without statement in the false branch", kConditionalReadPolicies,
     {{"$REPO", "!If [IsProd, {Statement: []}, {Version: '2012-10-17'}]"}}, {"E3513 Repo IsProd=false;"}},
    {"document content without schema version in the false branch", kConditionalReadPolicies,
     {{"$CONTENT", "!If [IsProd, {schemaVersion: '2.2'}, {mainSteps: []}]"}}, {"E3051 Doc IsProd=false;"}},
    {"document schema version in each branch", kConditionalReadPolicies,
     {{"$CONTENT", "{schemaVersion: !If [IsProd, '2.2', '0.3']}"}}, {}},
    {"trust principal removed in the false branch", kConditionalReadPolicies,
     {{"$PRINCIPAL", "!If [IsProd, {Service: codebuild.amazonaws.com}, !Ref AWS::NoValue]"}}, {"E3530 Role IsProd=false;"}},
    {"trust principal in each branch", kConditionalReadPolicies,
     {{"$PRINCIPAL", "!If [IsProd, {Service: codebuild.amazonaws.com}, {Service: ec2.amazonaws.com}]"}}, {}},
    {"role path of the false branch", kConditionalReadPolicies, {{"$PATH", "!If [IsProd, /, /svc/]"}}, {"E3050 Proj IsProd=false;"}},
    {"role path", kConditionalReadPolicies, {{"$PATH", "/svc/"}}, {"E3050 Proj -"}},
    {"source location without key in the true branch", kConditionalReadPolicies,
     {{"$LOCATION", "!If [IsProd, bucketonly, bucket/key]"}}, {"E3636 Proj IsProd=true;"}},
    {"statement resource removed in the false branch", kConditionalReadPolicies,
     {{"$STATEMENT", "{Effect: Allow, Action: 's3:GetObject', Resource: !If [IsProd, '*', !Ref AWS::NoValue]}"}},
     {"W3037 Managed IsProd=false;"}},
    {"statement of the true branch without a resource", kConditionalReadPolicies,
     {{"$STATEMENT", "!If [IsProd, {Effect: Allow, Action: 's3:GetObject'}, {Effect: Allow, Action: 's3:GetObject', Resource: '*'}]"}},
     {"W3037 Managed IsProd=true;"}},
    {"statement without a resource", kConditionalReadPolicies, {{"$STATEMENT", "{Effect: Allow, Action: 's3:GetObject'}"}},
     {"W3037 Managed -"}},
    {"cold storage after deletion in the false branch", kConditionalReadPolicies,
     {{"$LIFECYCLE", "{MoveToColdStorageAfterDays: !If [IsProd, 30, 200], DeleteAfterDays: 120}"}},
     {"E3504 Plan IsProd=false;"}},
    {"lifecycle of the true branch with cold storage after deletion", kConditionalReadPolicies,
     {{"$LIFECYCLE", "!If [IsProd, {MoveToColdStorageAfterDays: 130, DeleteAfterDays: 120}, !Ref AWS::NoValue]"}},
     {"E3504 Plan IsProd=true;"}},
    {"literal ARN in the true branch", kConditionalReadPolicies,
     {{"$SOURCE",
       "!If [IsProd, 'arn:aws:sqs:us-east-1:123456789012:q', !Sub 'arn:${AWS::Partition}:sqs:${AWS::Region}:${AWS::AccountId}:q']"}},
     {"W9002 Esm IsProd=true;", "W9013 Esm IsProd=true;"}, kArnRules},
    {"literal ARN", kConditionalReadPolicies, {{"$SOURCE", "'arn:aws:sqs:us-east-1:123456789012:q'"}},
     {"W9002 Esm -", "W9013 Esm -"}, kArnRules},
    // A reference in a branch is the reference written directly, under the branch's scenario.
    {"security group as the subnet in the true branch", kConditionalReadPolicies,
     {{"$SUBNET", "!If [IsProd, !Ref SG, subnet-12345678]"}}, {"E1041 Assoc IsProd=true;"}},
    {"security group as the subnet", kConditionalReadPolicies, {{"$SUBNET", "!Ref SG"}}, {"E1041 Assoc -"}},
    {"security group as the subnet in the false branch", kConditionalReadPolicies,
     {{"$SUBNET", "!If [IsProd, subnet-12345678, !Ref SG]"}}, {"E1041 Assoc IsProd=false;"}},
    {"security group as the subnet in a nested branch", kConditionalReadPolicies,
     {{"$SUBNET", "!If [IsProd, !If [HasName, !Ref SG, subnet-1], subnet-2]"}}, {"E1041 Assoc HasName=true;IsProd=true;"}},
    {"security group as the subnet in a branch that cannot be chosen", kConditionalReadPolicies,
     {{"$SUBNET", "!If [IsProd, !If [IsDev, !Ref SG, subnet-1], subnet-2]"}}, {}},
    // Objects with a reference among their members, judged by the members beside it.
    {"behaviour with a reference lacking the viewer policy in the false branch", kConditionalReadKnownParts,
     {{"$BEHAVIOR",
       "!If [IsProd, {TargetOriginId: o, ViewerProtocolPolicy: allow-all}, {TargetOriginId: o, CachePolicyId: !Ref Name}]"}},
     {"E3003 Dist IsProd=false;"}},
    {"behaviour with a reference lacking the viewer policy in the true branch", kConditionalReadKnownParts,
     {{"$BEHAVIOR",
       "!If [IsProd, {TargetOriginId: o, CachePolicyId: !Ref Name}, {TargetOriginId: o, ViewerProtocolPolicy: allow-all}]"}},
     {"E3003 Dist IsProd=true;"}},
    {"behaviour with a reference lacking the viewer policy", kConditionalReadKnownParts,
     {{"$BEHAVIOR", "{TargetOriginId: o, CachePolicyId: !Ref Name}"}}, {"E3003 Dist -"}},
    {"behaviour whose viewer policy only the true branch sets", kConditionalReadKnownParts,
     {{"$BEHAVIOR", "{TargetOriginId: o, CachePolicyId: !Ref Name, ViewerProtocolPolicy: !If [IsProd, allow-all, !Ref AWS::NoValue]}"}},
     {"E3003 Dist IsProd=false;"}},
    {"behaviours with a reference, each complete", kConditionalReadKnownParts,
     {{"$BEHAVIOR",
       "!If [IsProd, {TargetOriginId: o, ViewerProtocolPolicy: allow-all, CachePolicyId: !Ref Name}, "
       "{TargetOriginId: o, ViewerProtocolPolicy: https-only, CachePolicyId: !Ref Name}]"}},
     {}},
    {"host port beside a reference unlike the container port in the false branch", kConditionalReadKnownParts,
     {{"$MAPPING", "!If [IsProd, {ContainerPort: 80, HostPort: 80}, {ContainerPort: 80, HostPort: 8080, Name: !Ref Name}]"}},
     {"E3053 Task IsProd=false;"}, kPortRules},
    {"host port beside a reference unlike the container port", kConditionalReadKnownParts,
     {{"$MAPPING", "{ContainerPort: 80, HostPort: 8080, Name: !Ref Name}"}}, {"E3053 Task -"}, kPortRules},
    {"host ports beside a reference equal to the container port in each branch", kConditionalReadKnownParts,
     {{"$MAPPING", "{ContainerPort: !If [IsProd, 80, 81], HostPort: !If [IsProd, 80, 81], Name: !Ref Name}"}}, {}, kPortRules},
    {"group name in the group set of the true branch", kConditionalReadPolicies,
     {{"$GROUPS", "!If [IsProd, [!GetAtt SG.GroupName], [!GetAtt SG.GroupId]]"}}, {"E1040 Eni IsProd=true;"}},
    // Texts of one resource read under each branch.
    {"role ARN not an ARN in the false branch", kConditionalReadFunction,
     {{"$ROLE", "!If [IsProd, 'arn:aws:iam::123456789012:role/x', not-a-role]"}}, {"E3511 Fn IsProd=false;"}},
    {"inline code runtime of the true branch", kConditionalReadFunction, {{"$RUNTIME", "!If [IsProd, ruby3.3, python3.12]"}},
     {"E3677 Fn IsProd=true;"}},
    {"inline code runtime", kConditionalReadFunction, {{"$RUNTIME", "ruby3.3"}}, {"E3677 Fn -"}},
    {"handler removed in the false branch", kConditionalReadFunction,
     {{"$HANDLER", "!If [IsProd, index.h, !Ref AWS::NoValue]"}}, {"W2533 Fn IsProd=false;"}},
    {"reserved variable set only in the true branch", kConditionalReadFunction,
     {{"$VARIABLES", "{AWS_REGION: !If [IsProd, x, !Ref AWS::NoValue], A: b}"}}, {"E3663 Fn IsProd=true;"}},
    {"reserved variable", kConditionalReadFunction, {{"$VARIABLES", "{AWS_REGION: x}"}}, {"E3663 Fn -"}},
    {"SnapStart of the false branch with an unsupported runtime", kConditionalReadFunction,
     {{"$APPLY", "!If [IsProd, None, PublishedVersions]"}, {"$RUNTIME", "nodejs20.x"}},
     {"E2530 Fn IsProd=false;", "W2530 Fn IsProd=false;"}},
    {"SnapStart with a supported runtime in each branch", kConditionalReadFunction,
     {{"$APPLY", "PublishedVersions"}, {"$RUNTIME", "!If [IsProd, java17, python3.12]"}},
     {"E3677 Fn IsProd=true;", "W2530 Fn -"}},
    {"alias not a domain in the false branch", kConditionalReadDistribution,
     {{"$ALIASES", "[a.example.com, !If [IsProd, b.example.com, 'bad_alias!']]"}}, {"E3013 Dist IsProd=false;"}},
    {"alias removed in the false branch", kConditionalReadDistribution,
     {{"$ALIASES", "[a.example.com, !If [IsProd, b.example.com, !Ref AWS::NoValue]]"}}, {}},
    {"target origin missing in the false branch", kConditionalReadDistribution, {{"$ORIGIN", "!If [IsProd, o1, o2]"}},
     {"E3057 Dist IsProd=false;"}},
    {"target origin missing", kConditionalReadDistribution, {{"$ORIGIN", "o2"}}, {"E3057 Dist -"}},
    {"tiering days out of range in the false branch", kConditionalReadDistribution, {{"$DAYS", "!If [IsProd, 90, 10]"}},
     {"E3061 Bucket IsProd=false;"}},
    {"template URL of the false branch needs packaging", kConditionalReadDistribution,
     {{"$URL", "!If [IsProd, 'https://s3.amazonaws.com/b/t.yaml', ./child.yaml]"}}, {"W3002 Stack IsProd=false;"}},
    // A branch written as a function is exempt, as the value written directly is.
    {"template URL joined by a function in the false branch", kConditionalReadDistribution,
     {{"$URL", "!If [IsProd, ./child.yaml, !Join ['', [nested/, t.yaml]]]"}}, {"W3002 Stack IsProd=true;"}},
    {"schedule of the false branch malformed", kConditionalReadDistribution,
     {{"$SCHEDULE", "!If [IsProd, 'rate(5 minutes)', 'rate(5 minute)']"}}, {"E3027 Schedule IsProd=false;"}},
    {"schedule written with Fn::Sub in a branch", kConditionalReadDistribution,
     {{"$SCHEDULE", "!If [IsProd, !Sub 'rate(5 minute)', 'rate(1 hour)']"}}, {}},
    {"schedule written with Fn::Sub", kConditionalReadDistribution, {{"$SCHEDULE", "!Sub 'rate(5 minute)'"}}, {}},
    {"previous generation instance type in the false branch", kConditionalReadDistribution,
     {{"$TYPE", "!If [IsProd, t3.micro, m1.small]"}}, {"I3100 Inst IsProd=false;"}},
    // Values of two resources, or of one resource and a reference, paired under each branch.
    {"instance engine unlike the cluster's in the false branch", kConditionalReadPairs,
     {{"$ENGINE", "!If [IsProd, aurora-mysql, aurora-postgresql]"}}, {"E3707 DB IsProd=false;"}},
    {"authorizer type wrong in the false branch", kConditionalReadPairs, {{"$AUTH", "!If [IsProd, TOKEN, COGNITO_USER_POOLS]"}},
     {"E3708 Auth IsProd=false;"}},
    {"principal unlike the source in the true branch", kConditionalReadPairs,
     {{"$PRINCIPAL", "!If [IsProd, s3.amazonaws.com, sns.amazonaws.com]"}}, {"W3664 Perm IsProd=true;"}},
    {"source ARN without account in the false branch", kConditionalReadPairs,
     {{"$ARN", "!If [IsProd, 'arn:aws:events:us-east-1:123456789012:rule/x', 'arn:aws:sns:us-east-1::t']"}},
     {"W3663 Events IsProd=false;"}},
    {"source ARN of a branch built by Fn::Sub", kConditionalReadPairs,
     {{"$ARN", "!If [IsProd, !Sub 'arn:aws:sns:us-east-1::${AWS::StackName}', !Ref AWS::NoValue]"}}, {}},
    {"source ARN built by Fn::Sub", kConditionalReadPairs, {{"$ARN", "!Sub 'arn:aws:sns:us-east-1::${AWS::StackName}'"}}, {}},
    {"subscription protocol unlike the endpoint in the false branch", kConditionalReadPairs,
     {{"$PROTOCOL", "!If [IsProd, email, sqs]"}}, {"W3694 Sub IsProd=false;"}},
    {"first stage without a source action in the false branch", kConditionalReadPairs,
     {{"$CATEGORY", "!If [IsProd, Source, Build]"}}, {"E3700 Pipe IsProd=false;"}},
    // (The two definitions of this rule may name different filters: the entity shows as "*".)
    {"third filter of a log group in the true branch", kConditionalReadFilters, {{"$GROUP", "!If [IsProd, g, h]"}},
     {"E2529 * IsProd=true;"}},
    {"third filter of a log group", kConditionalReadFilters, {{"$GROUP", "g"}}, {"E2529 * -"}},
    // A reference or an item written in a branch is read under that branch: the fault in either
    // branch, a key only one branch sets, and every branch valid.
    {"dead-letter queue of another type in the false branch", kConditionalReadBranchReferences,
     {{"$REDRIVE", "!If [IsProd, {deadLetterTargetArn: !GetAtt Std.Arn, maxReceiveCount: 3}, "
                   "{deadLetterTargetArn: !GetAtt Dlq.Arn, maxReceiveCount: 3}]"}},
     {"E3502 Src IsProd=false;"}, kBranchReferenceRules},
    {"dead-letter target of another type in the true branch", kConditionalReadBranchReferences,
     {{"$REDRIVE", "{deadLetterTargetArn: !If [IsProd, !GetAtt Dlq.Arn, !GetAtt Std.Arn], maxReceiveCount: 3}"}},
     {"E3502 Src IsProd=true;"}, kBranchReferenceRules},
    {"service role with a path in the false branch", kConditionalReadBranchReferences,
     {{"$SERVICEROLE", "!If [IsProd, !Ref Slash, !Ref Deep]"}}, {"E3050 Proj IsProd=false;"}, kBranchReferenceRules},
    {"permission source of another type in the false branch", kConditionalReadBranchReferences,
     {{"$SOURCEARN", "!If [IsProd, !Ref Topic, !Ref Bucket]"}}, {"W3664 Perm IsProd=false;"}, kBranchReferenceRules},
    {"subscription endpoint of another type in the true branch", kConditionalReadBranchReferences,
     {{"$ENDPOINT", "!If [IsProd, !Ref Topic, !Ref AWS::NoValue]"}}, {"W3694 Sub IsProd=true;"}, kBranchReferenceRules},
    {"deployment of another API in the false branch", kConditionalReadBranchReferences,
     {{"$DEPAPI", "!If [IsProd, !Ref Api, !Ref Other]"}}, {"E3698 Dep IsProd=false;"}, kBranchReferenceRules},
    {"stage naming another API's deployment in the true branch", kConditionalReadBranchReferences,
     {{"$DEPLOYMENT", "!If [IsProd, !Ref Dep2, !Ref Dep]"}}, {"E3698 Dep2 IsProd=true;"}, kBranchReferenceRules},
    {"authorizer of another API where only the false branch sets one", kConditionalReadBranchReferences,
     {{"$AUTHAPI", "!If [IsProd, !Ref AWS::NoValue, !Ref Other]"}}, {"E3699 Auth IsProd=false;"}, kBranchReferenceRules},
    {"listener without certificate in the false branch", kConditionalReadBranchReferences,
     {{"$LISTENER", "!If [IsProd, {LoadBalancerPort: '443', InstancePort: '80', Protocol: HTTPS, SSLCertificateId: c}, "
                    "{LoadBalancerPort: '443', InstancePort: '80', Protocol: HTTPS}]"}},
     {"E3679 Elb IsProd=false;"}, kBranchReferenceRules},
    {"listener certificate removed in the true branch", kConditionalReadBranchReferences,
     {{"$LISTENER", "{LoadBalancerPort: '443', InstancePort: '80', Protocol: HTTPS, "
                    "SSLCertificateId: !If [IsProd, !Ref AWS::NoValue, c]}"}},
     {"E3679 Elb IsProd=true;"}, kBranchReferenceRules},
    {"method setting path without slash in the false branch", kConditionalReadBranchReferences,
     {{"$SETTING", "{ResourcePath: !If [IsProd, /x, x], HttpMethod: GET, MetricsEnabled: true}"}},
     {"E3723 Stage IsProd=false;"}, kBranchReferenceRules},
    {"instance type no region offers in the false branch", kConditionalReadBranchReferences,
     {{"$INSTANCETYPE", "!If [IsProd, t3.micro, t3.notatype]"}}, {"E3628 Inst IsProd=false;"}, kBranchReferenceRules},
    {"output of another stack without its name in the true branch", kConditionalReadBranchReferences,
     {{"$STACKOUTPUT", "!If [IsProd, {'Fn::GetStackOutput': {StackName: s}}, b]"}}, {"E1033 Bucket2 IsProd=true;"},
     kBranchReferenceRules},
    {"references and items of the plain form", kConditionalReadBranchReferences,
     {{"$SERVICEROLE", "!Ref Deep"}, {"$INSTANCETYPE", "t3.notatype"}}, {"E3050 Proj -", "E3628 Inst -"},
     kBranchReferenceRules},
    {"references and items valid in each branch", kConditionalReadBranchReferences,
     {{"$REDRIVE", "!If [IsProd, {deadLetterTargetArn: !GetAtt Std.Arn, maxReceiveCount: 3}, !Ref AWS::NoValue]"},
      {"$SERVICEROLE", "!If [IsProd, !Ref Slash, !GetAtt Deep.Arn]"},
      {"$SOURCEARN", "!If [IsProd, !Ref Topic, !Ref AWS::NoValue]"},
      {"$ENDPOINT", "!If [IsProd, !GetAtt Std.Arn, !GetAtt Src.Arn]"},
      {"$DEPAPI", "!If [IsProd, !Ref Api, !Ref AWS::NoValue]"},
      {"$DEPLOYMENT", "!If [IsProd, !Ref Dep, !Ref AWS::NoValue]"},
      {"$AUTHAPI", "!If [IsProd, !Ref Api, !Ref AWS::NoValue]"},
      {"$SETTING", "{ResourcePath: !If [IsProd, /x, x], HttpMethod: GET}"},
      {"$INSTANCETYPE", "!If [IsProd, t3.micro, m5.large]"}},
     {}, kBranchReferenceRules},
    // A use of a missing mapping holds where its branch is chosen; uses in both branches, or
    // one written directly, hold always.
    {"missing mapping used in the false branch", kConditionalReadMappingUses,
     {{"$TOPICNAME", "!If [IsProd, t, !FindInMap [Missing, a, b]]"}, {"$DISPLAYNAME", "d"}}, {"F1012 Lookup IsProd=false;"},
     kMappingUseRules},
    {"missing mapping used in the true branch", kConditionalReadMappingUses,
     {{"$TOPICNAME", "!If [IsProd, !FindInMap [Missing, a, b], t]"}, {"$DISPLAYNAME", "d"}}, {"F1012 Lookup IsProd=true;"},
     kMappingUseRules},
    {"missing mapping used in nested branches", kConditionalReadMappingUses,
     {{"$TOPICNAME", "!If [IsProd, t, !If [HasName, !FindInMap [Missing, a, b], u]]"}, {"$DISPLAYNAME", "d"}},
     {"F1012 Lookup HasName=true;IsProd=false;"}, kMappingUseRules},
    {"missing mapping used in a branch that cannot be chosen", kConditionalReadMappingUses,
     {{"$TOPICNAME", "!If [IsProd, !If [IsDev, !FindInMap [Missing, a, b], t], u]"}, {"$DISPLAYNAME", "d"}}, {},
     kMappingUseRules},
    {"missing mapping used in both branches", kConditionalReadMappingUses,
     {{"$TOPICNAME", "!If [IsProd, !FindInMap [Missing, a, b], !FindInMap [Missing, c, d]]"}, {"$DISPLAYNAME", "d"}},
     {"F1012 Lookup -"}, kMappingUseRules},
    {"missing mapping used in a branch and directly", kConditionalReadMappingUses,
     {{"$TOPICNAME", "!If [IsProd, !FindInMap [Missing, a, b], t]"}, {"$DISPLAYNAME", "!FindInMap [Missing, c, d]"}},
     {"F1012 Lookup -"}, kMappingUseRules},
    {"missing mapping used directly", kConditionalReadMappingUses,
     {{"$TOPICNAME", "!FindInMap [Missing, a, b]"}, {"$DISPLAYNAME", "d"}}, {"F1012 Lookup -"}, kMappingUseRules},
    {"every pair valid in each branch", kConditionalReadPairs,
     {{"$ENGINE", "!If [IsProd, aurora-mysql, aurora-mysql]"}, {"$AUTH", "!If [IsProd, TOKEN, REQUEST]"},
      {"$PROTOCOL", "!If [IsProd, email, sms]"}, {"$CATEGORY", "!If [IsProd, Source, Source]"}},
     {}},
};

// The placeholders of a resource block a case leaves alone, with their valid values.
std::span<const std::string_view[2]> conditional_read_defaults(std::string_view resources) {
  // Blocks are recognised by their characters, since that is how string_view compares, so two
  // blocks with the same text would share one table. The spans refer to arrays with static
  // storage, which outlive the call. A new block with many independent slots needs a line here as
  // well as its table.
  if (resources == kConditionalReadPolicies) return kPolicyValues;
  if (resources == kConditionalReadFunction) return kFunctionValues;
  if (resources == kConditionalReadDistribution) return kDistributionValues;
  if (resources == kConditionalReadPairs) return kPairValues;
  // This table expands names that the case's values bring in, not slots of the block itself, so it
  // relies on being applied after those values.
  if (resources == kChosenStateMachine) return kMachineValues;
  if (resources == kConditionalReadKnownParts) return kKnownPartValues;
  if (resources == kConditionalReadBranchReferences) return kBranchReferenceValues;
  // A block not listed above has no defaults, so its cases must set each slot themselves. A
  // forgotten slot raises no error here: it stays in the template as text such as $MIN and goes to
  // both engines like that.
  return {};
}

// "rule entity scenario" of a finding line.
std::string conditional_read_key(const std::string& line) {
  // Reads one field of a finding line, in which fields are written key=value behind a " | "
  // separator. Separator, key and equals sign are searched for as one text, so the word entity or
  // scenario inside a message is not taken for the field.
  const auto field = [&line](std::string_view key) {
    const auto at = line.find(" | " + std::string(key) + "=");
    // A missing field gives an empty text and no exception. A key without its scenario then ends
    // in a space, which matches no expected entry, so the case fails and shows the odd key.
    if (at == std::string::npos) return std::string();
    // Skips the separator's three characters, the key and the equals sign. For entity that is at +
    // 6 + 4, which is where the value begins.
    const auto start = at + key.size() + 4;
    // For the last field of a line, find returns npos. The difference npos - start is still far
    // longer than any line, so substr simply takes the rest of the text.
    return line.substr(start, line.find(" | ", start) - start);
  };
  // The entity field may carry more after a colon; only the part before it is compared. Without a
  // colon, find returns npos and the whole field is kept.
  const std::string entity = field("entity");
  // The rule id is the text up to the first space of the line. Whatever else the line holds is
  // left out of the key, so an expected entry stays short and does not change when a message is
  // reworded.
  return line.substr(0, line.find(' ')) + " " + entity.substr(0, entity.find(':')) + " " + field("scenario");
}

// Each case's template through both engines: identical lines, and the expected findings.
void expect_conditional_read_cases(std::span<const ConditionalReadCase> cases, const std::set<std::string>& rules) {
  // Cases are independent, since each builds its own template from the start.
  for (const auto& c : cases) {
    // Puts the case's name on each failure inside this pass. The checks are EXPECT and not ASSERT,
    // so a failing case does not keep the later ones from running.
    SCOPED_TRACE(c.name);
    // The header comes first because a block has no section key of its own and continues the
    // header's Resources section. The header holds no dollar sign, so the searches below cannot
    // match inside it.
    std::string text = std::string(kConditionalReadHeader) + std::string(c.resources);
    // A slot that the block does not hold makes find return npos, and replace then throws
    // std::out_of_range, so a misspelt name cannot pass unnoticed. Only the first occurrence is
    // replaced. No slot of a block may be the start of another one in it: a search for $PROTO
    // would also match $PROTOCOL.
    for (const auto& [placeholder, value] : c.values) text.replace(text.find(placeholder), placeholder.size(), value);
    // Has to follow the case's own values, for two reasons. Slots the case has set are gone by
    // now, so the search skips them and the defaults cannot override a case. And a value may name
    // a default itself, as $DEFINITION does with $VALID, which can be expanded only once it is in
    // the text.
    for (const auto& [placeholder, value] : conditional_read_defaults(c.resources))
      if (const auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
    // A case's own set replaces the shared rules entirely. Since an empty set selects the shared
    // ones, a case cannot ask for no rules at all.
    const auto both = run_both(text, c.rules.empty() ? rules : c.rules);
    // Compares the complete lines of the two engines, so a difference in a part that the short key
    // drops, such as the wording, still fails here.
    EXPECT_EQ(both.cel, both.rego) << difference(both.cel, both.rego);
    // Being a set, it counts several lines with the same rule, entity and scenario once. Only the
    // CEL lines are read, because the check above has already compared them with the Rego lines;
    // if that check fails, this one describes the CEL side.
    std::set<std::string> reported;
    for (const auto& line : both.cel) reported.insert(conditional_read_key(line));
    // The sets must be equal, so an extra finding fails a case just as a missing one does. The
    // failure prints the finished template with its slots filled, which can then be run on its
    // own.
    EXPECT_EQ(reported, c.expected) << text;
  }
}

// For kConditionalReadIamPolicy: the resource's service is held against the action's, so a bucket
// ARN for dynamodb:GetItem is reported and a table ARN is not.
const std::set<std::string> kPolicyResourceRules = {"I3510"};
// Asked alone for the instance whose Properties are chosen. An aurora-mysql instance without the
// period is not reported and a mysql one is, so a condition on the engine decides the scenario as
// well.
const std::set<std::string> kRetentionRules = {"I3013"};
// E3701 follows the input artifact to an earlier output, and E3703 follows the template path to
// the action's inputs.
const std::set<std::string> kArtifactRules = {"E3701", "E3703"};
// The two ids answer the same host port of 0: W3049 where the health check has a fixed port and
// I3049 where it has none. One case expects both, each under the opposite branch.
const std::set<std::string> kDynamicPortRules = {"W3049", "I3049"};
// Also used by no other table: kPartlyKnownRules lists E3048 again, together with the size rule it
// is read beside.
const std::set<std::string> kFargateRules = {"E3048"};
// Each text that spells the partition is a finding at its own path. Two such branches are
// therefore expected as two entries, IsProd=true; and IsProd=false;, and not as one entry without
// a scenario.
const std::set<std::string> kPartitionRules = {"I3042"};
// Three rules for three blocks: W9008 for the instance, E3723 for the stage and E3679 for the
// classic balancer. Each block can trip only its own rule, so one set serves them all.
const std::set<std::string> kSettingRules = {"W9008", "E3723", "E3679"};

// Policy statements, retention periods of an instance whose Properties a condition chooses,
// pipeline artifacts, dynamic host ports behind a load balancer, Fargate log drivers, encryption
// settings, method setting paths, listener certificates and texts that spell the partition: each
// read in every branch.
const ConditionalReadCase kConditionalReadDocumentCases[] = {
    {"statement of the false branch names a bucket for a table action", kConditionalReadIamPolicy,
     {{"$STATEMENTS", "[!If [IsProd, {Effect: Allow, Action: 'dynamodb:GetItem', Resource: 'arn:aws:dynamodb:us-east-1:"
                      "123456789012:table/T'}, {Effect: Allow, Action: 'dynamodb:GetItem', Resource: 'arn:aws:s3:::b'}]]"}},
     {"I3510 Pol IsProd=false;"}, kPolicyResourceRules},
    {"resource of the true branch names a bucket for a table action", kConditionalReadIamPolicy,
     {{"$STATEMENTS", "[{Effect: Allow, Action: 'dynamodb:GetItem', Resource: !If [IsProd, 'arn:aws:s3:::a', "
                      "'arn:aws:dynamodb:us-east-1:123456789012:table/T']}]"}},
     {"I3510 Pol IsProd=true;"}, kPolicyResourceRules},
    {"resource item kept by a condition", kConditionalReadIamPolicy,
     {{"$STATEMENTS", "[{Effect: Allow, Action: 'dynamodb:GetItem', Resource: ['arn:aws:dynamodb:us-east-1:123456789012:"
                      "table/T', !If [IsProd, 'arn:aws:s3:::a', !Ref AWS::NoValue]]}, {Effect: Allow, Action: "
                      "'dynamodb:GetItem', Resource: [!If [IsProd, 'arn:aws:s3:::a', !Ref AWS::NoValue]]}]"}},
     {"I3510 Pol IsProd=true;"}, kPolicyResourceRules},
    {"bucket for a table action without a condition", kConditionalReadIamPolicy,
     {{"$STATEMENTS", "[{Effect: Allow, Action: 'dynamodb:GetItem', Resource: 'arn:aws:s3:::b'}]"}}, {"I3510 Pol -"},
     kPolicyResourceRules},
    {"table resources in each branch", kConditionalReadIamPolicy,
     {{"$STATEMENTS", "[{Effect: Allow, Action: 'dynamodb:GetItem', Resource: !If [IsProd, 'arn:aws:dynamodb:us-east-1:"
                      "123456789012:table/T', 'arn:aws:dynamodb:us-east-1:123456789012:table/U']}]"}},
     {}, kPolicyResourceRules},
    {"retention period left out by the false branch of Properties", kConditionalReadWholeDatabase,
     {{"$PROPERTIES", "!If [IsProd, {Engine: mysql, DBInstanceClass: db.t3.micro, AllocatedStorage: '20', MasterUsername: admin, "
                      "MasterUserPassword: !Ref Pw, BackupRetentionPeriod: 7}, {Engine: mysql, DBInstanceClass: "
                      "db.t3.micro, AllocatedStorage: '20', MasterUsername: admin, MasterUserPassword: !Ref Pw}]"}},
     {"I3013 DBI IsProd=false;"}, kRetentionRules},
    {"retention period left out by the true branch of Properties", kConditionalReadWholeDatabase,
     {{"$PROPERTIES", "!If [IsProd, {Engine: mysql, DBInstanceClass: db.t3.micro, AllocatedStorage: '20', MasterUsername: admin, "
                      "MasterUserPassword: !Ref Pw}, {Engine: mysql, DBInstanceClass: db.t3.micro, AllocatedStorage: "
                      "'20', MasterUsername: admin, MasterUserPassword: !Ref Pw, BackupRetentionPeriod: 7}]"}},
     {"I3013 DBI IsProd=true;"}, kRetentionRules},
    {"retention period left out where the engine is not Aurora", kConditionalReadWholeDatabase,
     {{"$PROPERTIES", "{Engine: !If [IsProd, aurora-mysql, mysql], DBInstanceClass: db.t3.micro, AllocatedStorage: '20', "
                      "MasterUsername: admin, MasterUserPassword: !Ref Pw}"}},
     {"I3013 DBI IsProd=false;"}, kRetentionRules},
    {"retention period left out", kConditionalReadWholeDatabase, {{"$PROPERTIES", "{Engine: mysql, DBInstanceClass: db.t3.micro, "
                                                                   "AllocatedStorage: '20', MasterUsername: admin, "
                                                                   "MasterUserPassword: !Ref Pw}"}}, {"I3013 DBI -"},
     kRetentionRules},
    {"retention period in each branch of Properties", kConditionalReadWholeDatabase,
     {{"$PROPERTIES", "!If [IsProd, {Engine: mysql, DBInstanceClass: db.t3.micro, AllocatedStorage: '20', MasterUsername: admin, "
                      "MasterUserPassword: !Ref Pw, BackupRetentionPeriod: 7}, {Engine: postgres, DBInstanceClass: "
                      "db.t3.micro, AllocatedStorage: '20', MasterUsername: admin, MasterUserPassword: !Ref Pw, "
                      "BackupRetentionPeriod: 7}]"}}, {},
     kRetentionRules},
    {"input artifact the false branch does not produce", kConditionalReadArtifacts,
     {{"$OUTPUTS", "!If [IsProd, [{Name: src}], [{Name: other}]]"}, {"$PATH", "src::t.yaml"}},
     {"E3701 Pipe IsProd=false;"}, kArtifactRules},
    {"template path of the true branch outside the inputs", kConditionalReadArtifacts,
     {{"$OUTPUTS", "[{Name: src}]"}, {"$PATH", "!If [IsProd, other::t.yaml, src::t.yaml]"}},
     {"E3703 Pipe IsProd=true;"}, kArtifactRules},
    {"input artifact not produced and template path outside the inputs", kConditionalReadArtifacts,
     {{"$OUTPUTS", "[{Name: other}]"}, {"$PATH", "other::t.yaml"}}, {"E3701 Pipe -", "E3703 Pipe -"}, kArtifactRules},
    {"artifacts and template paths valid in each branch", kConditionalReadArtifacts,
     {{"$OUTPUTS", "!If [IsProd, [{Name: src}], [{Name: src}, {Name: more}]]"},
      {"$PATH", "!If [IsProd, src::a.yaml, src::b.yaml]"}},
     {}, kArtifactRules},
    // A load balancer's container mapped to host port 0, with the target group's health check.
    {"dynamic host port in the false branch", kConditionalReadDynamicPorts,
     {{"$HOST", "!If [IsProd, 80, 0]"}, {"$CHECK", "'8080'"}}, {"W3049 TG IsProd=false;"}, kDynamicPortRules},
    {"fixed health-check port in the true branch", kConditionalReadDynamicPorts,
     {{"$HOST", "0"}, {"$CHECK", "!If [IsProd, '8080', traffic-port]"}}, {"W3049 TG IsProd=true;"}, kDynamicPortRules},
    {"health-check port removed in the false branch", kConditionalReadDynamicPorts,
     {{"$HOST", "0"}, {"$CHECK", "!If [IsProd, '8080', !Ref AWS::NoValue]"}},
     {"W3049 TG IsProd=true;", "I3049 TG IsProd=false;"}, kDynamicPortRules},
    {"dynamic host port and a fixed health-check port", kConditionalReadDynamicPorts,
     {{"$HOST", "0"}, {"$CHECK", "'8080'"}}, {"W3049 TG -"}, kDynamicPortRules},
    {"fixed host ports in each branch", kConditionalReadDynamicPorts,
     {{"$HOST", "!If [IsProd, 80, 8080]"}, {"$CHECK", "'8080'"}}, {}, kDynamicPortRules},
    // Log drivers of a task that runs on Fargate in some branches.
    {"unsupported log driver in the false branch", kConditionalReadLogDrivers,
     {{"$COMPAT", "[FARGATE]"}, {"$DRIVER", "!If [IsProd, awslogs, syslog]"}}, {"E3048 FT IsProd=false;"},
     kFargateRules},
    {"Fargate compatibility kept by the true branch", kConditionalReadLogDrivers,
     {{"$COMPAT", "[EC2, !If [IsProd, FARGATE, !Ref AWS::NoValue]]"}, {"$DRIVER", "syslog"}}, {"E3048 FT IsProd=true;"},
     kFargateRules},
    {"compatibility item chosen by a condition", kConditionalReadLogDrivers,
     {{"$COMPAT", "[!If [IsProd, EC2, FARGATE]]"}, {"$DRIVER", "syslog"}}, {"E3048 FT IsProd=false;"}, kFargateRules},
    {"unsupported log driver", kConditionalReadLogDrivers, {{"$COMPAT", "[FARGATE]"}, {"$DRIVER", "syslog"}},
     {"E3048 FT -"}, kFargateRules},
    {"supported log drivers in each branch", kConditionalReadLogDrivers,
     {{"$COMPAT", "[FARGATE]"}, {"$DRIVER", "!If [IsProd, awslogs, splunk]"}}, {}, kFargateRules},
    // Encryption settings, method setting paths and listener certificates.
    {"storage unencrypted in the false branch", kConditionalReadEncryption,
     {{"$ENGINE", "mysql"}, {"$ENCRYPTED", "!If [IsProd, true, false]"}}, {"W9008 Enc IsProd=false;"}, kSettingRules},
    {"engine other than Aurora in the false branch", kConditionalReadEncryption,
     {{"$ENGINE", "!If [IsProd, aurora-mysql, mysql]"}, {"$ENCRYPTED", "false"}}, {"W9008 Enc IsProd=false;"},
     kSettingRules},
    {"storage unencrypted", kConditionalReadEncryption, {{"$ENGINE", "mysql"}, {"$ENCRYPTED", "false"}},
     {"W9008 Enc -"}, kSettingRules},
    {"storage encrypted for each engine", kConditionalReadEncryption,
     {{"$ENGINE", "!If [IsProd, mysql, postgres]"}, {"$ENCRYPTED", "true"}}, {}, kSettingRules},
    {"method setting path without a slash in the false branch", kConditionalReadStage,
     {{"$PATH", "!If [IsProd, /a, a]"}}, {"E3723 St IsProd=false;"}, kSettingRules},
    {"method setting path without a slash in the true branch", kConditionalReadStage,
     {{"$PATH", "!If [IsProd, a, /a]"}}, {"E3723 St IsProd=true;"}, kSettingRules},
    {"method setting path without a slash", kConditionalReadStage, {{"$PATH", "a"}}, {"E3723 St -"}, kSettingRules},
    {"method setting paths with a slash in each branch", kConditionalReadStage, {{"$PATH", "!If [IsProd, /a, /b]"}}, {},
     kSettingRules},
    {"secure listener protocol in the true branch", kConditionalReadClassicListeners,
     {{"$LISTENERS", "[{LoadBalancerPort: '443', InstancePort: '80', Protocol: !If [IsProd, HTTPS, HTTP]}]"}},
     {"E3679 Elb IsProd=true;"}, kSettingRules},
    {"secure listener chosen in the false branch", kConditionalReadClassicListeners,
     {{"$LISTENERS", "[!If [IsProd, {LoadBalancerPort: '80', InstancePort: '80', Protocol: HTTP}, "
                     "{LoadBalancerPort: '443', InstancePort: '80', Protocol: HTTPS}]]"}},
     {"E3679 Elb IsProd=false;"}, kSettingRules},
    {"secure listener without a certificate", kConditionalReadClassicListeners,
     {{"$LISTENERS", "[{LoadBalancerPort: '443', InstancePort: '80', Protocol: HTTPS}]"}}, {"E3679 Elb -"},
     kSettingRules},
    {"plain listeners in each branch", kConditionalReadClassicListeners,
     {{"$LISTENERS", "[{LoadBalancerPort: '80', InstancePort: '80', Protocol: !If [IsProd, HTTP, TCP]}]"}}, {},
     kSettingRules},
    // Texts that spell the partition, in one branch or both (each branch's text is its own
    // finding, at its own path).
    {"partition spelled in the true branch", kConditionalReadPartitions,
     {{"$KEY", "!If [IsProd, !Sub 'arn:aws:kms:${AWS::Region}:${AWS::AccountId}:key/k', "
               "!Sub 'arn:${AWS::Partition}:kms:${AWS::Region}:${AWS::AccountId}:key/k']"}},
     {"I3042 T IsProd=true;"}, kPartitionRules},
    {"partition spelled in the false branch", kConditionalReadPartitions,
     {{"$KEY", "!If [IsProd, !Sub 'arn:${AWS::Partition}:kms:${AWS::Region}:${AWS::AccountId}:key/k', "
               "!Sub 'arn:aws:kms:${AWS::Region}:${AWS::AccountId}:key/k']"}},
     {"I3042 T IsProd=false;"}, kPartitionRules},
    {"partition spelled in both branches", kConditionalReadPartitions,
     {{"$KEY", "!If [IsProd, !Sub 'arn:aws:kms:${AWS::Region}:${AWS::AccountId}:key/k', "
               "!Sub 'arn:aws:kms:${AWS::Region}:${AWS::AccountId}:key/j']"}},
     {"I3042 T IsProd=true;", "I3042 T IsProd=false;"}, kPartitionRules},
    {"partition spelled", kConditionalReadPartitions,
     {{"$KEY", "!Sub 'arn:aws:kms:${AWS::Region}:${AWS::AccountId}:key/k'"}}, {"I3042 T -"}, kPartitionRules},
    {"partition taken from the pseudo parameter in each branch", kConditionalReadPartitions,
     {{"$KEY", "!If [IsProd, !Sub 'arn:${AWS::Partition}:kms:${AWS::Region}:${AWS::AccountId}:key/k', "
               "!Sub 'arn:${AWS::Partition}:kms:${AWS::Region}:${AWS::AccountId}:key/j']"}},
     {}, kPartitionRules},
};

// Each case of this table names its own rules, so the shared set passed along is only the fallback
// for a case added without one.
TEST(EngineAgreementConditionalReads, DocumentsPropertiesAndStagesAreReadPerBranch) {
  expect_conditional_read_cases(kConditionalReadDocumentCases, kConditionalReadRules);
}

// Findings hold only where what they are about exists: nothing about a resource whose
// Condition can never hold, nothing from a branch its resource's Condition rules out, a
// redundant DependsOn only where both resources exist, and a key a branch removes reported by
// the schema's required keys under that branch alone. Each engine reports the same.
const std::set<std::string> kWhereItExistsRules = {"E3003", "F3003", "I3011", "I3013", "W1020", "W3005"};

// Differs from kConditionalReadHeader in conditions that can never hold. Env allows only dev and
// prod, so IsTest, which compares it with test, is ruled out by the allowed values, and Never
// compares two different literals. IsProd and IsDev are separate comparisons here; what excludes
// them from each other is that Env has one value.
constexpr std::string_view kWhereItExistsHeader = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod], Default: dev}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  IsTest: !Equals [!Ref Env, test]
  Never: !Equals [a, b]
Resources:
)";

// A case with its resources written out in full. There are no slots to fill and no rules of its
// own, so the text after the header is exactly what the engines read.
struct WhereItExistsCase {
  const char* name;
  // Starts with a line break and is indented by two spaces, as it continues the Resources section
  // that the header opens.
  std::string_view resources;
  // Same form of key as in ConditionalReadCase, where a dash means that no condition is needed.
  std::set<std::string> expected;  // "rule entity scenario"
};

// A finding's scenario joins the resource's Condition with the branch that is read. For DependsOn,
// a topic A under IsDev and a reference to it in the IsDev branch give W3005 under IsDev=true;. If
// the reference is in the IsProd branch instead, A does not exist where it is read and nothing is
// expected. A null behaviour gives E3003 and F3003, while settings removed altogether give F3003
// alone.
const WhereItExistsCase kWhereItExistsCases[] = {
    {"queue whose condition never holds", R"(
  Q:
    Type: AWS::SQS::Queue
    Condition: Never
)",
     {}},
    {"volume whose condition the allowed values rule out", R"(
  V:
    Type: AWS::EC2::Volume
    Condition: IsTest
    Properties: {AvailabilityZone: us-east-1a, Size: 10}
)",
     {}},
    {"queue whose condition can hold", R"(
  Q:
    Type: AWS::SQS::Queue
    Condition: IsDev
)",
     {"I3011 Q IsDev=true;", "I3013 Q IsDev=true;"}},
    {"volume whose condition can hold", R"(
  V:
    Type: AWS::EC2::Volume
    Condition: IsProd
    Properties: {AvailabilityZone: us-east-1a, Size: 10}
)",
     {"I3011 V IsProd=true;"}},
    {"Fn::Sub in a branch the resource's condition rules out", R"(
  T:
    Type: AWS::SNS::Topic
    Condition: IsProd
    Properties:
      TopicName: !If [IsProd, !Ref AWS::NoValue, !Sub plain-name]
)",
     {}},
    {"Fn::Sub without variables in the false branch", R"(
  T:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !If [IsProd, !Sub 'prod-${AWS::StackName}', !Sub dev-name]
)",
     {"W1020 T IsProd=false;"}},
    {"Fn::Sub without variables", R"(
  T:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !Sub dev-name
)",
     {"W1020 T -"}},
    {"DependsOn a resource whose condition excludes the dependent's", R"(
  A:
    Type: AWS::SNS::Topic
    Condition: IsProd
  B:
    Type: AWS::SNS::Topic
    Condition: IsDev
    DependsOn: A
    Properties: {DisplayName: !GetAtt A.TopicName}
)",
     {}},
    {"DependsOn a resource of the same condition", R"(
  A:
    Type: AWS::SNS::Topic
    Condition: IsProd
  B:
    Type: AWS::SNS::Topic
    Condition: IsProd
    DependsOn: A
    Properties: {DisplayName: !GetAtt A.TopicName}
)",
     {"W3005 B IsProd=true;"}},
    {"DependsOn without conditions", R"(
  A:
    Type: AWS::SNS::Topic
  B:
    Type: AWS::SNS::Topic
    DependsOn: A
    Properties: {DisplayName: !GetAtt A.TopicName}
)",
     {"W3005 B -"}},
    {"DependsOn a resource referenced in the true branch", R"(
  A:
    Type: AWS::SNS::Topic
  B:
    Type: AWS::SNS::Topic
    DependsOn: A
    Properties: {DisplayName: !If [IsProd, !GetAtt A.TopicName, none]}
)",
     {"W3005 B IsProd=true;"}},
    {"DependsOn a resource referenced in the false branch", R"(
  A:
    Type: AWS::SNS::Topic
  B:
    Type: AWS::SNS::Topic
    DependsOn: [A]
    Properties: {DisplayName: !If [IsProd, none, !Ref A]}
)",
     {"W3005 B IsProd=false;"}},
    {"DependsOn a conditional resource referenced in the branch of its condition", R"(
  A:
    Type: AWS::SNS::Topic
    Condition: IsDev
  B:
    Type: AWS::SNS::Topic
    DependsOn: A
    Properties: {DisplayName: !If [IsDev, !GetAtt A.TopicName, none]}
)",
     {"W3005 B IsDev=true;"}},
    {"DependsOn a conditional resource referenced only where it does not exist", R"(
  A:
    Type: AWS::SNS::Topic
    Condition: IsDev
  B:
    Type: AWS::SNS::Topic
    DependsOn: A
    Properties: {DisplayName: !If [IsProd, !GetAtt A.TopicName, none]}
)",
     {}},
    {"DependsOn a resource referenced in no branch", R"(
  A:
    Type: AWS::SNS::Topic
  B:
    Type: AWS::SNS::Topic
    DependsOn: A
    Properties: {DisplayName: !If [IsProd, none, other]}
)",
     {}},
    {"default cache behaviour removed in the false branch", R"(
  D:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        DefaultCacheBehavior: !If [IsProd, {TargetOriginId: o, ViewerProtocolPolicy: allow-all}, !Ref AWS::NoValue]
)",
     {"F3003 D IsProd=false;"}},
    {"distribution settings chosen whole, each with a default cache behaviour", R"(
  D:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: !If
        - IsProd
        - {Enabled: true, DefaultCacheBehavior: {TargetOriginId: o, ViewerProtocolPolicy: allow-all}}
        - {Enabled: false, DefaultCacheBehavior: {TargetOriginId: o, ViewerProtocolPolicy: https-only}}
)",
     {}},
    {"target origin missing in the false branch", R"(
  D:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        DefaultCacheBehavior: !If [IsProd, {TargetOriginId: o, ViewerProtocolPolicy: allow-all}, {ViewerProtocolPolicy: https-only}]
)",
     {"E3003 D IsProd=false;", "F3003 D IsProd=false;"}},
    // A behaviour written as null in the settings a branch chooses holds under that branch.
    {"default cache behaviour written as null in the false branch's settings", R"(
  D:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: !If
        - IsProd
        - {Enabled: true, DefaultCacheBehavior: {TargetOriginId: o, ViewerProtocolPolicy: allow-all}}
        - {Enabled: true, DefaultCacheBehavior: null}
)",
     {"E3003 D IsProd=false;", "F3003 D IsProd=false;"}},
    {"default cache behaviour written as null in settings only the true branch keeps", R"(
  D:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: !If [IsProd, {Enabled: true, DefaultCacheBehavior: null}, !Ref AWS::NoValue]
)",
     {"E3003 D IsProd=true;", "F3003 D IsProd=true;", "F3003 D IsProd=false;"}},
    {"default cache behaviour written as null in properties the true branch chooses", R"(
  D:
    Type: AWS::CloudFront::Distribution
    Properties: !If
      - IsProd
      - {DistributionConfig: {Enabled: true, DefaultCacheBehavior: null}}
      - {DistributionConfig: {Enabled: true, DefaultCacheBehavior: {TargetOriginId: o, ViewerProtocolPolicy: allow-all}}}
)",
     {"E3003 D IsProd=true;", "F3003 D IsProd=true;"}},
    {"default cache behaviour written as null in a branch that cannot be chosen", R"(
  D:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: !If
        - IsProd
        - !If [IsDev, {Enabled: true, DefaultCacheBehavior: null}, {Enabled: true, DefaultCacheBehavior: {TargetOriginId: o, ViewerProtocolPolicy: allow-all}}]
        - {Enabled: true, DefaultCacheBehavior: {TargetOriginId: o, ViewerProtocolPolicy: https-only}}
)",
     {}},
    {"default cache behaviour written as null", R"(
  D:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: {Enabled: true, DefaultCacheBehavior: null}
)",
     {"E3003 D -", "F3003 D -"}},
};

// The same checks as expect_conditional_read_cases, written out here because the header is another
// one and nothing has to be replaced.
TEST(EngineAgreementConditionalReads, FindingsHoldWhereWhatTheyAreAboutExists) {
  for (const auto& c : kWhereItExistsCases) {
    SCOPED_TRACE(c.name);
    // With the other header, IsTest and Never would be unknown conditions and the cases about them
    // would test nothing.
    const std::string text = std::string(kWhereItExistsHeader) + std::string(c.resources);
    // One rule set for the whole table, so a block must also be quiet for the rules its case is
    // not about. The queues show this: with a condition that can hold, I3011 and I3013 come
    // together.
    const auto both = run_both(text, kWhereItExistsRules);
    // The two engines are compared before the result is, so a case in which both are wrong in the
    // same way still fails at the second check.
    EXPECT_EQ(both.cel, both.rego) << difference(both.cel, both.rego);
    std::set<std::string> reported;
    for (const auto& line : both.cel) reported.insert(conditional_read_key(line));
    EXPECT_EQ(reported, c.expected) << text;
  }
}

// A finding that reads another resource, a reference cycle and a finding about an output hold
// only where everything they involve exists: the Conditions of the other resources on the way
// and of the output join the finding's scenario, as do the branches of the references that
// close a cycle. A finding that holds whether the other resource exists gains nothing.
const std::set<std::string> kInvolvedEntityRules = {"E1052", "E3052", "E3708", "F0040", "F3004", "F6101"};

// The task is awsvpc and the service has no network configuration, so the fault is there whenever
// both resources are. The slots follow the Type values directly and take either nothing or a
// Condition line indented by four spaces. What a case tests is only how the two conditions join in
// the scenario of Svc.
constexpr std::string_view kInvolvedService = R"(
  TD:
    Type: AWS::ECS::TaskDefinition$TDCOND
    Properties:
      NetworkMode: awsvpc
      ContainerDefinitions: [{Name: a, Image: nginx}]
  Svc:
    Type: AWS::ECS::Service$SVCCOND
    Properties: {Cluster: c, TaskDefinition: !Ref TD}
)";

// Auth is a Cognito authorizer and Method asks for CUSTOM, so they disagree by their fixed text.
// The finding is reported on Auth, which has no condition, yet it needs Method to exist. With
// Condition: IsDev on Method, E3708 is therefore expected on Auth under IsDev=true;.
constexpr std::string_view kInvolvedAuthorizer = R"(
  Api:
    Type: AWS::ApiGateway::RestApi
    Properties: {Name: a}
  Auth:
    Type: AWS::ApiGateway::Authorizer
    Properties:
      RestApiId: !Ref Api
      Name: auth
      Type: COGNITO_USER_POOLS
      IdentitySource: method.request.header.Auth
      ProviderARNs: [arn:aws:cognito-idp:us-east-1:123456789012:userpool/us-east-1_abc]
  Method:
    Type: AWS::ApiGateway::Method$METHODCOND
    Properties:
      RestApiId: !Ref Api
      ResourceId: !GetAtt Api.RootResourceId
      HttpMethod: GET
      AuthorizationType: CUSTOM
      AuthorizerId: !Ref Auth
      Integration: {Type: MOCK}
)";

// B always refers to A, so $AREF decides whether the circle closes. The finding is reported on
// both members under one scenario. If A exists only under IsProd and refers to B only in the other
// branch, the two never meet and nothing is expected; if both branches refer to B, by attribute or
// by Ref, no scenario is needed.
constexpr std::string_view kInvolvedCycle = R"(
  A:
    Type: AWS::SNS::Topic$ACOND
    Properties: {DisplayName: $AREF}
  B:
    Type: AWS::SNS::Topic
    Properties: {DisplayName: !GetAtt A.TopicName}
)";

// The block closes the Resources section and opens Outputs, so it can only be the last part of a
// template. $OUTPUT takes the rest of the output: a case that needs a second key, such as Export,
// has to write the line break and four spaces itself to stay level with Condition.
constexpr std::string_view kInvolvedOutput = R"(
  Ipam:
    Type: AWS::EC2::IPAM
Outputs:
  Out:
    Condition: IsProd
    $OUTPUT
)";

// Conditions of different parameters add up: TD under HasName and Svc under IsDev give
// HasName=true;IsDev=true;, the one combination in which both resources exist. The output cases
// expect IsProd=true; although neither the missing value nor the wrong attribute is inside an
// Fn::If, since the output itself exists only then.
const ConditionalReadCase kInvolvedEntityCases[] = {
    {"task definition of the service under a condition", kInvolvedService,
     {{"$TDCOND", "\n    Condition: IsProd"}, {"$SVCCOND", ""}}, {"E3052 Svc IsProd=true;"}},
    {"service and task definition under different conditions", kInvolvedService,
     {{"$TDCOND", "\n    Condition: HasName"}, {"$SVCCOND", "\n    Condition: IsDev"}},
     {"E3052 Svc HasName=true;IsDev=true;"}},
    {"service and task definition without conditions", kInvolvedService, {{"$TDCOND", ""}, {"$SVCCOND", ""}},
     {"E3052 Svc -"}},
    {"method reading the authorizer under a condition", kInvolvedAuthorizer,
     {{"$METHODCOND", "\n    Condition: IsDev"}}, {"E3708 Auth IsDev=true;"}},
    {"method reading the authorizer", kInvolvedAuthorizer, {{"$METHODCOND", ""}}, {"E3708 Auth -"}},
    {"cycle through a resource under a condition", kInvolvedCycle,
     {{"$ACOND", "\n    Condition: IsProd"}, {"$AREF", "!GetAtt B.TopicName"}},
     {"F3004 A IsProd=true;", "F3004 B IsProd=true;"}},
    {"cycle closed by a reference in the true branch", kInvolvedCycle,
     {{"$ACOND", ""}, {"$AREF", "!If [IsProd, !GetAtt B.TopicName, x]"}},
     {"F3004 A IsProd=true;", "F3004 B IsProd=true;"}},
    {"cycle closed only in a branch the resource's condition rules out", kInvolvedCycle,
     {{"$ACOND", "\n    Condition: IsProd"}, {"$AREF", "!If [IsProd, x, !GetAtt B.TopicName]"}}, {}},
    {"cycle closed in both branches", kInvolvedCycle,
     {{"$ACOND", ""}, {"$AREF", "!If [IsProd, !GetAtt B.TopicName, !Ref B]"}}, {"F3004 A -", "F3004 B -"}},
    {"cycle without conditions", kInvolvedCycle, {{"$ACOND", ""}, {"$AREF", "!GetAtt B.TopicName"}},
     {"F3004 A -", "F3004 B -"}},
    {"output under a condition without a value", kInvolvedOutput, {{"$OUTPUT", "Description: none"}},
     {"F0040 Out IsProd=true;"}},
    {"output under a condition with an unknown attribute", kInvolvedOutput, {{"$OUTPUT", "Value: !GetAtt Ipam.Nope"}},
     {"F6101 Out IsProd=true;"}},
    {"output under a condition exporting a parameter reference", kInvolvedOutput,
     {{"$OUTPUT", "Value: x\n    Export: {Name: '{{resolve:ssm:/a/b}}'}"}}, {"E1052 Out IsProd=true;"}},
    {"output under a condition with a valid value", kInvolvedOutput, {{"$OUTPUT", "Value: !GetAtt Ipam.Arn"}}, {}},
};

// The conditions tested here stand mostly on the resources and outputs, not inside a property, and
// are therefore passed through the same slots as any other text.
TEST(EngineAgreementConditionalReads, FindingsHoldWhereEverythingTheyInvolveExists) {
  expect_conditional_read_cases(kInvolvedEntityCases, kInvolvedEntityRules);
}

// Values read item by item or a mapping at a time, where a branch may also hold a part only
// deployment knows: instance types of list items, block device mappings beside a reference, and
// reserved environment names of a function whose whole Properties a condition chooses.
const std::set<std::string> kItemReadRules = {"E3642", "E3644", "E3663", "E3671"};

// The slot is the whole list of groups, so one case can combine a group written out with one a
// branch chooses or keeps.
constexpr std::string_view kItemReadCluster = R"(
  Cl:
    Type: AWS::SageMaker::Cluster
    Properties:
      InstanceGroups: $GROUPS
)";

// The type is read through a list item and two nested objects. This is the second resource kind
// for the same instance type check, under another rule id, E3642.
constexpr std::string_view kItemReadExperiment = R"(
  Exp:
    Type: AWS::SageMaker::InferenceExperiment
    Properties:
      Name: e
      Type: ShadowMode
      RoleArn: !Sub arn:${AWS::Partition}:iam::${AWS::AccountId}:role/r
      EndpointName: ep
      ModelVariants:
        - ModelName: m
          VariantName: v
          InfrastructureConfig:
            InfrastructureType: RealTimeInference
            RealTimeInferenceConfig: {InstanceType: $TYPE, InstanceCount: 1}
)";

// The second mapping always has an io1 volume and a key that comes from !Ref Pw, so its Ebs object
// is never fully known. $IOPS must still be judged: 50 is below the minimum, 1000 and 2000 are in
// range. $FIRST is a whole item ahead of it, which a branch may change or remove.
constexpr std::string_view kItemReadVolumes = R"(
  Vol:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: !Ref Img
      BlockDeviceMappings:
        - $FIRST
        - DeviceName: /dev/xvdb
          Ebs: {VolumeType: io1, VolumeSize: 100, Iops: $IOPS, KmsKeyId: !Ref Pw}
)";

// The same volume check on a mapping that lies deeper, inside a launch specification of a fleet.
// No Iops is given, so the type alone decides: io2 is reported, while gp2 and gp3 are accepted.
constexpr std::string_view kItemReadFleet = R"(
  Fleet:
    Type: AWS::EC2::SpotFleet
    Properties:
      SpotFleetRequestConfigData:
        IamFleetRole: !Sub arn:${AWS::Partition}:iam::${AWS::AccountId}:role/f
        TargetCapacity: 1
        LaunchSpecifications:
          - ImageId: !Ref Img
            InstanceType: t3.micro
            BlockDeviceMappings:
              - DeviceName: /dev/xvda
                Ebs: {VolumeType: $VOLUME, VolumeSize: 100, KmsKeyId: !Ref Pw}
)";

// Properties is the slot, so the condition can choose all of them at once. kWholePropertiesCases
// uses this block too, with other rules.
constexpr std::string_view kItemReadFunction = R"(
  Fn:
    Type: AWS::Lambda::Function
    Properties: $PROPERTIES
)";

// A group whose type is accepted. It is the valid neighbour in the lists below, where it shows
// that one bad item does not depend on the others.
constexpr std::string_view kItemReadGroupOk = "{InstanceGroupName: a, InstanceType: ml.c5.large}";
// Differs in its type, ml.bogus, which no region offers, so a list that keeps this group gives
// E3644.
constexpr std::string_view kItemReadGroupBad = "{InstanceGroupName: b, InstanceType: ml.bogus}";
// A gp2 volume is accepted without Iops, so this mapping is quiet and serves as the valid choice
// for $FIRST.
constexpr std::string_view kItemReadGp2 = "{DeviceName: /dev/xvda, Ebs: {VolumeType: gp2, VolumeSize: 8}}";
// An io1 volume without Iops, which is a fault, beside a key that only deployment knows. The
// reference must not keep the missing setting from being reported.
constexpr std::string_view kItemReadIo1 = "{DeviceName: /dev/xvda, Ebs: {VolumeType: io1, VolumeSize: 8, KmsKeyId: !Ref Pw}}";
// The members common to the function variants, without the outer braces, so that the constants
// below can add an Environment to them or close the mapping at once.
constexpr std::string_view kItemReadCode =
    "Runtime: python3.12, Handler: index.h, Role: !Sub 'arn:${AWS::Partition}:iam::${AWS::AccountId}:role/r', "
    "Code: {ZipFile: x}";

// AWS_REGION is the reserved name. Its value is a reference to Pw, so the rule has to judge the
// name while the value is unknown.
const std::string kItemReadWithRegion = "{" + std::string(kItemReadCode) + ", Environment: {Variables: {AWS_REGION: !Ref Pw}}}";
// The same shape with an ordinary name, so a finding on it would mean that the reference, not the
// name, was judged.
const std::string kItemReadWithOther = "{" + std::string(kItemReadCode) + ", Environment: {Variables: {STAGE: !Ref Pw}}}";
// No Environment at all, for a branch in which the reserved name cannot occur.
const std::string kItemReadWithout = "{" + std::string(kItemReadCode) + "}";

// These texts are built at run time, and the cases keep views of them. They must therefore stay
// above kItemReadCases in this file, or the views would be taken from strings that are not set up
// yet.
const std::string kItemReadGroupsFalse = "[" + std::string(kItemReadGroupOk) + ", {InstanceGroupName: c, InstanceType: !If [IsProd, ml.c5.xlarge, ml.bogus]}]";
const std::string kItemReadGroupsTrue = "[{InstanceGroupName: c, InstanceType: !If [IsProd, ml.bogus, ml.c5.xlarge]}]";
// The bad group is there only while IsProd holds: in the false branch its item is removed and the
// list has the accepted group alone.
const std::string kItemReadGroupsKept = "[" + std::string(kItemReadGroupOk) + ", !If [IsProd, " + std::string(kItemReadGroupBad) + ", !Ref AWS::NoValue]]";
const std::string kItemReadGroupsChosen = "!If [IsProd, [" + std::string(kItemReadGroupOk) + "], [" + std::string(kItemReadGroupBad) + "]]";
// The bad type is written out once and chosen by the true branch once more. The written one holds
// in each scenario, so the finding is expected without any condition.
const std::string kItemReadGroupsBoth = "[" + std::string(kItemReadGroupBad) + ", {InstanceGroupName: c, InstanceType: !If [IsProd, ml.bogus, ml.c5.xlarge]}]";
const std::string kItemReadGroupsPlain = "[" + std::string(kItemReadGroupOk) + ", " + std::string(kItemReadGroupBad) + "]";
const std::string kItemReadGroupsValid = "[{InstanceGroupName: c, InstanceType: !If [IsProd, ml.c5.large, ml.c5.xlarge]}]";
// The true branch gives the plain gp2 mapping and the false branch the io1 mapping without Iops.
// With $IOPS at 1000 the second mapping is in range, so E3671 comes from the first one alone.
const std::string kItemReadFirstChosen = "!If [IsProd, " + std::string(kItemReadGp2) + ", " + std::string(kItemReadIo1) + "]";
// In the false branch the first mapping disappears and the second one becomes the first of the
// list. Its fault is the same in both branches, and the two readings must count as one finding and
// not as two places.
const std::string kItemReadFirstRemoved = "!If [IsProd, " + std::string(kItemReadGp2) + ", !Ref AWS::NoValue]";
const std::string kItemReadPropertiesTrue = "!If [IsProd, " + kItemReadWithRegion + ", " + kItemReadWithout + "]";
const std::string kItemReadPropertiesFalse = "!If [IsProd, " + kItemReadWithOther + ", " + kItemReadWithRegion + "]";
// The condition is moved down to Variables, so Properties is written once and only the set of
// names depends on the branch.
const std::string kItemReadVariablesChosen = "{" + std::string(kItemReadCode) +
                                             ", Environment: {Variables: !If [IsProd, {STAGE: p}, {AWS_REGION: !Ref Pw}]}}";
// Both branches are complete functions and neither has a reserved name, so a finding here would
// come from mixing them with something else.
const std::string kItemReadPropertiesValid = "!If [IsProd, " + kItemReadWithOther + ", " + kItemReadWithout + "]";

// Where an item is at fault in one branch only, the scenario is that branch; where the same fault
// is also written out, it is dropped. For example, a list of the bad group and !If [IsProd,
// ml.bogus, ml.c5.xlarge] gives E3644 Cl with a dash, since the first item is wrong whatever
// IsProd is.
const ConditionalReadCase kItemReadCases[] = {
    // An instance type no region offers, in an item of a list.
    {"cluster instance type of an item's false branch", kItemReadCluster, {{"$GROUPS", kItemReadGroupsFalse}},
     {"E3644 Cl IsProd=false;"}},
    {"cluster instance type of an item's true branch", kItemReadCluster, {{"$GROUPS", kItemReadGroupsTrue}},
     {"E3644 Cl IsProd=true;"}},
    {"cluster group only the true branch keeps", kItemReadCluster, {{"$GROUPS", kItemReadGroupsKept}},
     {"E3644 Cl IsProd=true;"}},
    {"cluster groups chosen as a whole list", kItemReadCluster, {{"$GROUPS", kItemReadGroupsChosen}},
     {"E3644 Cl IsProd=false;"}},
    {"one invalid type written out and in a branch", kItemReadCluster, {{"$GROUPS", kItemReadGroupsBoth}},
     {"E3644 Cl -"}},
    {"cluster instance type written out", kItemReadCluster, {{"$GROUPS", kItemReadGroupsPlain}}, {"E3644 Cl -"}},
    {"cluster instance types valid in each branch", kItemReadCluster, {{"$GROUPS", kItemReadGroupsValid}}, {}},
    {"experiment instance type of the false branch", kItemReadExperiment,
     {{"$TYPE", "!If [IsProd, ml.c5.large, ml.bogus]"}}, {"E3642 Exp IsProd=false;"}},
    {"experiment instance types valid in each branch", kItemReadExperiment,
     {{"$TYPE", "!If [IsProd, ml.c5.large, ml.c5.xlarge]"}}, {}},
    // Block device mappings whose volumes also hold a reference.
    {"IOPS left out by the mapping of the false branch", kItemReadVolumes,
     {{"$FIRST", kItemReadFirstChosen}, {"$IOPS", "1000"}}, {"E3671 Vol IsProd=false;"}},
    {"IOPS below the minimum in the true branch beside a reference", kItemReadVolumes,
     {{"$FIRST", kItemReadGp2}, {"$IOPS", "!If [IsProd, 50, 1000]"}}, {"E3671 Vol IsProd=true;"}},
    {"IOPS removed by the false branch beside a reference", kItemReadVolumes,
     {{"$FIRST", kItemReadGp2}, {"$IOPS", "!If [IsProd, 1000, !Ref AWS::NoValue]"}}, {"E3671 Vol IsProd=false;"}},
    // The mapping at fault keeps its written place when a branch removes the one before it.
    {"IOPS below the minimum after a mapping a branch removes", kItemReadVolumes,
     {{"$FIRST", kItemReadFirstRemoved}, {"$IOPS", "50"}}, {"E3671 Vol -"}},
    {"IOPS below the minimum beside a reference", kItemReadVolumes, {{"$FIRST", kItemReadGp2}, {"$IOPS", "50"}},
     {"E3671 Vol -"}},
    {"volumes valid in each branch beside a reference", kItemReadVolumes,
     {{"$FIRST", kItemReadGp2}, {"$IOPS", "!If [IsProd, 1000, 2000]"}}, {}},
    {"fleet volume type of the false branch needs IOPS", kItemReadFleet, {{"$VOLUME", "!If [IsProd, gp2, io2]"}},
     {"E3671 Fleet IsProd=false;"}},
    {"fleet volume types valid in each branch", kItemReadFleet, {{"$VOLUME", "!If [IsProd, gp2, gp3]"}}, {}},
    // A reserved environment name set by one branch of the whole Properties, beside a reference.
    {"reserved name in the true branch of Properties", kItemReadFunction, {{"$PROPERTIES", kItemReadPropertiesTrue}},
     {"E3663 Fn IsProd=true;"}},
    {"reserved name in the false branch of Properties", kItemReadFunction, {{"$PROPERTIES", kItemReadPropertiesFalse}},
     {"E3663 Fn IsProd=false;"}},
    {"reserved name in the false branch of the variables", kItemReadFunction,
     {{"$PROPERTIES", kItemReadVariablesChosen}}, {"E3663 Fn IsProd=false;"}},
    {"reserved name written out", kItemReadFunction, {{"$PROPERTIES", kItemReadWithRegion}}, {"E3663 Fn -"}},
    {"no reserved name in either branch", kItemReadFunction, {{"$PROPERTIES", kItemReadPropertiesValid}}, {}},
};

// Three kinds of reading meet in one table, and each block trips one of the asked rules, so a
// single shared set is enough and no case names its own.
TEST(EngineAgreementConditionalReads, ItemsAndMappingsBesideReferencesAreReadPerBranch) {
  expect_conditional_read_cases(kItemReadCases, kItemReadRules);
}

// Checks that judge a whole list, a property's presence or an object's keys, on a value that a
// condition chooses (the list, an item of it, or the whole Properties): each branch under its
// scenario, as the template that branch chooses would give it.
const std::set<std::string> kChosenListRules = {"I3037", "W9007", "I9001", "F3002", "F3003", "E3702"};

// The slot takes the whole Properties, with or without a condition around them. The literal image
// used in most cases is not a fault here, since W9010 is not among the rules asked.
constexpr std::string_view kChosenListInstance = R"(
  Inst:
    Type: AWS::EC2::Instance
    Properties: $PROPERTIES
)";

// The build stage needs src as its input, and only the source action can give it. An empty
// $OUTPUTS in the true branch is expected as E3702; the rules of the other artifact cases, E3701
// and E3703, are not asked here.
constexpr std::string_view kChosenListPipeline = R"(
  Pipe:
    Type: AWS::CodePipeline::Pipeline
    Properties:
      RoleArn: !Sub arn:${AWS::Partition}:iam::${AWS::AccountId}:role/p
      ArtifactStore: {Type: S3, Location: bucket}
      Stages:
        - Name: Source
          Actions:
            - Name: X
              ActionTypeId: {Category: Source, Owner: AWS, Provider: S3, Version: '1'}
              Configuration: {S3Bucket: b, S3ObjectKey: k}
              OutputArtifacts: $OUTPUTS
        - Name: Build
          Actions:
            - Name: Y
              ActionTypeId: {Category: Build, Owner: AWS, Provider: CodeBuild, Version: '1'}
              Configuration: {ProjectName: p}
              InputArtifacts: [{Name: src}]
)";

// Like ConditionalReadCase, but for blocks with a single slot, so one name and one text take the
// place of the list. It has no rules member: the table is run with one set.
struct ChosenValueCase {
  const char* name;
  std::string_view resources;
  // Must occur in the block, since the search result is used without a check and replace would
  // throw for a name that is not there.
  const char* placeholder;
  // The full text for the slot, the Fn::If included where the case has one.
  const char* value;
  std::set<std::string> expected;  // "rule entity scenario"
};

// I9001 names each create-only property the instance has; ImageId is always set below.
const ChosenValueCase kChosenListCases[] = {
    {"repeated group in the true branch's list", kChosenListInstance, "$PROPERTIES",
     "{ImageId: ami-12345678, SecurityGroups: !If [IsProd, [a, a], [b]]}",
     {"I9001 Inst -", "I3037 Inst IsProd=true;", "W9007 Inst IsProd=true;"}},
    {"repeated group in the false branch's list", kChosenListInstance, "$PROPERTIES",
     "{ImageId: ami-12345678, SecurityGroups: !If [IsProd, [b], [a, a]]}",
     {"I9001 Inst -", "I3037 Inst IsProd=false;", "W9007 Inst IsProd=false;"}},
    {"an item of one branch repeats another", kChosenListInstance, "$PROPERTIES",
     "{ImageId: ami-12345678, SecurityGroups: [a, !If [IsProd, a, b]]}",
     {"I9001 Inst -", "I3037 Inst IsProd=true;", "W9007 Inst IsProd=true;"}},
    {"repeated in every branch", kChosenListInstance, "$PROPERTIES",
     "{ImageId: ami-12345678, SecurityGroups: [a, a, !If [IsProd, c, !Ref AWS::NoValue]]}",
     {"I9001 Inst -", "I3037 Inst -", "W9007 Inst -"}},
    {"repeated group written without a condition", kChosenListInstance, "$PROPERTIES",
     "{ImageId: ami-12345678, SecurityGroups: [a, a]}", {"I9001 Inst -", "I3037 Inst -", "W9007 Inst -"}},
    {"a list an intrinsic builds in a branch", kChosenListInstance, "$PROPERTIES",
     "{ImageId: ami-12345678, SecurityGroups: !If [IsProd, [!Sub x, x], [b]]}",
     {"I9001 Inst -", "W9007 Inst IsProd=true;"}},
    {"whole Properties: repeated group and create-only list in the true branch", kChosenListInstance, "$PROPERTIES",
     "!If [IsProd, {ImageId: ami-12345678, SecurityGroups: [c, c]}, {ImageId: ami-12345678}]",
     {"I9001 Inst -", "I9001 Inst IsProd=true;", "I3037 Inst IsProd=true;", "W9007 Inst IsProd=true;"}},
    {"whole Properties: unknown key in the false branch", kChosenListInstance, "$PROPERTIES",
     "!If [IsProd, {ImageId: !Ref Img}, {ImageId: !Ref Img, Other: !Ref Pw}]",
     {"I9001 Inst -", "F3002 Inst IsProd=false;"}},
    {"valid lists in each branch", kChosenListInstance, "$PROPERTIES",
     "{ImageId: ami-12345678, SecurityGroups: !If [IsProd, [a, b], [b, c]]}", {"I9001 Inst -"}},
    {"source output artifact removed in the true branch", kChosenListPipeline, "$OUTPUTS",
     "!If [IsProd, [], [{Name: src}]]", {"E3702 Pipe IsProd=true;"}},
    {"source output artifact in each branch", kChosenListPipeline, "$OUTPUTS",
     "!If [IsProd, [{Name: src}], [{Name: src}]]", {}},
};

// I9001 is expected beside the findings a case is about, because each instance sets ImageId. Where
// a branch also sets SecurityGroups, a second I9001 appears under that branch's scenario, which
// the set keeps apart from the one without a condition.
TEST(EngineAgreementConditionalReads, ChosenListsKeysAndPresenceAreReadPerBranch) {
  for (const auto& c : kChosenListCases) {
    SCOPED_TRACE(c.name);
    std::string text = std::string(kConditionalReadHeader) + std::string(c.resources);
    // The name is a plain C string, so it is wrapped in a string_view to get its length. There is
    // no second pass for defaults, as the one slot is always set.
    text.replace(text.find(c.placeholder), std::string_view(c.placeholder).size(), c.value);
    // The same rules for each case, so an instance case is also read by the pipeline rule E3702
    // and has to be quiet for it.
    const auto both = run_both(text, kChosenListRules);
    EXPECT_EQ(both.cel, both.rego) << difference(both.cel, both.rego);
    std::set<std::string> reported;
    for (const auto& line : both.cel) reported.insert(conditional_read_key(line));
    // Fails on surplus findings too. That is what shows a repeated item in one branch was not also
    // reported for the other branch.
    EXPECT_EQ(reported, c.expected) << text;
  }
}

// Runs the main table. The cases that name a set of their own, such as kMappingUseRules, are run
// with that set and not with the one passed here.
TEST(EngineAgreementConditionalReads, EveryBranchIsReadWithItsScenario) {
  expect_conditional_read_cases(kConditionalReadCases, kConditionalReadRules);
}

// Checks that read a value a condition chooses (a setting, a record, a runtime, a lifecycle
// attribute, an output's reference) and report it: the finding holds under the branch it read,
// and only there.
const std::set<std::string> kChosenValueRules = {"E2504", "E2533", "E3016", "E3023", "E3025", "E3026", "E3044",
                                                 "E3501", "F6101", "I2530", "W2511", "W3688"};

// Two rules read this pair. E2504 is expected where the queue is FIFO and the name lacks the
// suffix; E3501 is expected there as well, and also where a plain queue has a name ending in
// .fifo. With FifoQueue !If [IsProd, true, false] and QueueName !If [IsProd, c, c.fifo], the true
// branch gives both ids and the false branch E3501 alone.
constexpr std::string_view kChosenQueue = R"(
  Q:
    Type: AWS::SQS::Queue
    Properties:
      FifoQueue: $FIFO
      QueueName: $QNAME
)";

// E3026 needs a stated false beside a count above one. Two clusters with failover false are
// reported; one cluster with false, two with the setting left out, and two with a parameter's
// reference are not. Only the branch that writes the literal can be judged.
constexpr std::string_view kChosenReplicationGroup = R"(
  RG:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties:
      ReplicationGroupDescription: d
      CacheNodeType: cache.t3.micro
      Engine: redis
      NumCacheClusters: $COUNT
      AutomaticFailoverEnabled: $FAILOVER
)";

// Both slots have to agree on the branch: DAEMON is a fault only beside FARGATE. With the launch
// type chosen by IsProd and DAEMON chosen by IsDev, the two never hold together, so nothing is
// expected even though both words are in the template.
constexpr std::string_view kChosenDaemonService = R"(
  Svc:
    Type: AWS::ECS::Service
    Properties:
      Cluster: c
      TaskDefinition: td
      LaunchType: $LAUNCH
      SchedulingStrategy: $STRATEGY
)";

// The type decides how the records are read, so a condition can stand on either. The text
// a.example.com is right for a CNAME and wrong for an A record, which makes !If [IsProd, A, CNAME]
// a fault under IsProd=true; with the records unchanged. A second CNAME value is a fault too,
// hence the list slot.
constexpr std::string_view kChosenRecord = R"(
  Rec:
    Type: AWS::Route53::RecordSet
    Properties:
      HostedZoneName: example.com.
      Name: w.example.com.
      Type: $TYPE
      TTL: '60'
      ResourceRecords: $RECORDS
)";

// The class is looked up together with the engine. With the engine chosen by IsProd and the class
// db.c7i.metal, the fault exists for aurora-mysql and for mysql, and it is expected as two
// findings with opposite scenarios, because each belongs to another engine. It is not merged into
// one without a scenario.
constexpr std::string_view kChosenDatabase = R"(
  DB:
    Type: AWS::RDS::DBInstance
    Properties:
      Engine: $ENGINE
      DBInstanceClass: $CLASS
      AllocatedStorage: '20'
      MasterUsername: admin
      MasterUserPassword: !Ref Pw
)";

// The code comes from a bucket and not from inline text, so java21 can be used without the inline
// code rule having a say. I2530 is expected where a Java runtime has SnapStart set to None, and
// E2533 where the runtime is past its end of life.
constexpr std::string_view kChosenFunction = R"(
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: $RUNTIME
      Handler: index.h
      Role: arn:aws:iam::123456789012:role/x
      Code: {S3Bucket: b, S3Key: k}
      SnapStart: {ApplyOn: $APPLY}
)";

// The slot is the whole document, so the old version can sit in a chosen Version or in a chosen
// document.
constexpr std::string_view kChosenPolicy = R"(
  BP:
    Type: AWS::S3::BucketPolicy
    Properties:
      Bucket: b
      PolicyDocument: $DOCUMENT
)";

// W3688 is about two settings that are ignored beside each other, so it needs both in one branch.
// A snapshot in the true branch and a user name in the false one never meet, while a user name
// written without a condition meets the snapshot under IsProd=true;.
constexpr std::string_view kChosenCluster = R"(
  Cl:
    Type: AWS::RDS::DBCluster
    Properties:
      Engine: aurora-mysql
      SnapshotIdentifier: $SNAPSHOT
      MasterUsername: $USER
)";

// The type is a slot because the same policy is accepted on an Auto Scaling group and reported on
// a bucket. $CONDITION follows it without a gap and must be set in each case, to nothing or to a
// Condition line. The properties suit the group; on a bucket they are left as they are, since the
// rules asked read only the policy.
constexpr std::string_view kChosenUpdatePolicy = R"(
  B:
    Type: $TYPE$CONDITION
    UpdatePolicy: $POLICY
    Properties:
      MinSize: '1'
      MaxSize: '2'
      AvailabilityZones: !GetAZs ''
      LaunchTemplate: {LaunchTemplateId: lt-0123456789abcdef0, Version: '1'}
)";

// Ipam gives three kinds of attribute: Arn is accepted in an output, ScopeCount has the wrong type
// for one, and Nope does not exist. The finding is reported on the output Out and not on the
// resource it refers to.
constexpr std::string_view kChosenOutput = R"(
  Ipam:
    Type: AWS::EC2::IPAM
Outputs:
  Out:
    Value: $VALUE
)";

// The older of the two versions, written out without a condition, which W2511 reports.
constexpr std::string_view kOldVersion =
    "{Version: '2008-10-17', Statement: [{Effect: Allow, Principal: '*', Action: 's3:GetObject', Resource: '*'}]}";
// Only the version text is chosen, and the old one stands in the false branch; the statement is
// common to both.
constexpr std::string_view kChosenVersion =
    "{Version: !If [IsProd, '2012-10-17', '2008-10-17'], Statement: [{Effect: Allow, Principal: '*', "
    "Action: 's3:GetObject', Resource: '*'}]}";
// The entire document is chosen, and the old version stands in the true branch. Together with
// kChosenVersion this covers both depths of the condition and both branches.
constexpr std::string_view kChosenDocument =
    "!If [IsProd, {Version: '2008-10-17', Statement: [{Effect: Allow, Principal: '*', Action: 's3:GetObject', "
    "Resource: '*'}]}, {Version: '2012-10-17', Statement: [{Effect: Allow, Principal: '*', Action: 's3:GetObject', "
    "Resource: '*'}]}]";

// Findings here must not spread from the branch that was read to its neighbour. Two settings are
// paired only within one scenario, and a branch with a parameter's reference or a removed key is
// left out of the judgement. The E3001 and E3601 cases carry their own sets, because those ids are
// not in the rules the table is run with.
const ConditionalReadCase kChosenValueCases[] = {
    // Queue names held to the FIFO setting of their own branch.
    {"FIFO queue name without the suffix in the false branch", kChosenQueue,
     {{"$FIFO", "true"}, {"$QNAME", "!If [IsProd, a.fifo, b]"}}, {"E2504 Q IsProd=false;", "E3501 Q IsProd=false;"}},
    {"queue FIFO only in the true branch, name without the suffix", kChosenQueue,
     {{"$FIFO", "!If [IsProd, true, false]"}, {"$QNAME", "c"}}, {"E2504 Q IsProd=true;", "E3501 Q IsProd=true;"}},
    {"queue settings crossed by one condition", kChosenQueue,
     {{"$FIFO", "!If [IsProd, true, false]"}, {"$QNAME", "!If [IsProd, c, c.fifo]"}},
     {"E2504 Q IsProd=true;", "E3501 Q IsProd=true;", "E3501 Q IsProd=false;"}},
    {"FIFO queue name without the suffix", kChosenQueue, {{"$FIFO", "true"}, {"$QNAME", "b"}},
     {"E2504 Q -", "E3501 Q -"}},
    {"queue settings paired in each branch", kChosenQueue,
     {{"$FIFO", "!If [IsProd, true, false]"}, {"$QNAME", "!If [IsProd, a.fifo, b]"}}, {}},
    // Failover stated false where more than one cluster runs.
    {"failover false in the false branch", kChosenReplicationGroup,
     {{"$COUNT", "2"}, {"$FAILOVER", "!If [IsProd, true, false]"}}, {"E3026 RG IsProd=false;"}},
    {"two clusters only in the true branch", kChosenReplicationGroup,
     {{"$COUNT", "!If [IsProd, 2, 1]"}, {"$FAILOVER", "false"}}, {"E3026 RG IsProd=true;"}},
    {"failover false", kChosenReplicationGroup, {{"$COUNT", "2"}, {"$FAILOVER", "false"}}, {"E3026 RG -"}},
    {"failover left out in the false branch", kChosenReplicationGroup,
     {{"$COUNT", "2"}, {"$FAILOVER", "!If [IsProd, true, !Ref AWS::NoValue]"}}, {}},
    // A parameter's Ref beside the literal: only the literal's branch is judged.
    {"failover false beside a parameter", kChosenReplicationGroup,
     {{"$COUNT", "2"}, {"$FAILOVER", "!If [IsProd, false, !Ref Pw]"}}, {"E3026 RG IsProd=true;"}},
    {"failover from a parameter, false in the false branch", kChosenReplicationGroup,
     {{"$COUNT", "2"}, {"$FAILOVER", "!If [IsProd, !Ref Pw, 'false']"}}, {"E3026 RG IsProd=false;"}},
    {"failover from a parameter", kChosenReplicationGroup, {{"$COUNT", "2"}, {"$FAILOVER", "!Ref Pw"}}, {}},
    // A Fargate service's scheduling, paired with its launch type where their conditions hold together.
    {"daemon scheduling in the true branch", kChosenDaemonService,
     {{"$LAUNCH", "FARGATE"}, {"$STRATEGY", "!If [IsProd, DAEMON, REPLICA]"}}, {"E3044 Svc IsProd=true;"}},
    {"daemon scheduling beside a parameter", kChosenDaemonService,
     {{"$LAUNCH", "FARGATE"}, {"$STRATEGY", "!If [IsProd, !Ref Name, DAEMON]"}}, {"E3044 Svc IsProd=false;"}},
    {"Fargate launch in the false branch", kChosenDaemonService,
     {{"$LAUNCH", "!If [IsProd, EC2, FARGATE]"}, {"$STRATEGY", "DAEMON"}}, {"E3044 Svc IsProd=false;"}},
    {"daemon scheduling on Fargate", kChosenDaemonService, {{"$LAUNCH", "FARGATE"}, {"$STRATEGY", "DAEMON"}},
     {"E3044 Svc -"}},
    {"daemon scheduling only where the launch is not Fargate", kChosenDaemonService,
     {{"$LAUNCH", "!If [IsProd, FARGATE, EC2]"}, {"$STRATEGY", "!If [IsDev, DAEMON, REPLICA]"}}, {}},
    // Record values in the form their type needs.
    {"address invalid in the false branch", kChosenRecord,
     {{"$TYPE", "A"}, {"$RECORDS", "[!If [IsProd, 10.0.0.1, 999.0.0.1]]"}}, {"E3023 Rec IsProd=false;"}},
    {"second CNAME record only in the true branch", kChosenRecord,
     {{"$TYPE", "CNAME"}, {"$RECORDS", "[a.example.com, !If [IsProd, b.example.com, !Ref AWS::NoValue]]"}},
     {"E3023 Rec IsProd=true;"}},
    {"record type chosen: a name is no address", kChosenRecord,
     {{"$TYPE", "!If [IsProd, A, CNAME]"}, {"$RECORDS", "[a.example.com]"}}, {"E3023 Rec IsProd=true;"}},
    {"address invalid", kChosenRecord, {{"$TYPE", "A"}, {"$RECORDS", "[999.0.0.1]"}}, {"E3023 Rec -"}},
    {"addresses valid in each branch", kChosenRecord,
     {{"$TYPE", "A"}, {"$RECORDS", "[!If [IsProd, 10.0.0.1, 10.0.0.2]]"}}, {}},
    // An instance class against the engine it is read with.
    {"instance class unknown in the false branch", kChosenDatabase,
     {{"$ENGINE", "mysql"}, {"$CLASS", "!If [IsProd, db.t3.micro, db.nope.large]"}}, {"E3025 DB IsProd=false;"}},
    {"instance class read with the engine of each branch", kChosenDatabase,
     {{"$ENGINE", "!If [IsProd, aurora-mysql, mysql]"}, {"$CLASS", "db.c7i.metal"}},
     {"E3025 DB IsProd=true;", "E3025 DB IsProd=false;"}},
    {"instance class unknown", kChosenDatabase, {{"$ENGINE", "mysql"}, {"$CLASS", "db.nope.large"}}, {"E3025 DB -"}},
    {"instance classes known in each branch", kChosenDatabase,
     {{"$ENGINE", "!If [IsProd, mysql, postgres]"}, {"$CLASS", "!If [IsProd, db.t3.micro, db.t3.small]"}}, {}},
    // Runtimes and their SnapStart setting.
    {"end-of-life runtime in the false branch", kChosenFunction,
     {{"$RUNTIME", "!If [IsProd, python3.12, python2.7]"}, {"$APPLY", "None"}}, {"E2533 Fn IsProd=false;"}},
    {"SnapStart off in the false branch", kChosenFunction, {{"$RUNTIME", "java21"},
     {"$APPLY", "!If [IsProd, PublishedVersions, None]"}}, {"I2530 Fn IsProd=false;"}},
    {"Java runtime only in the true branch", kChosenFunction,
     {{"$RUNTIME", "!If [IsProd, java21, python3.12]"}, {"$APPLY", "None"}}, {"I2530 Fn IsProd=true;"}},
    {"Java runtime without SnapStart", kChosenFunction, {{"$RUNTIME", "java21"}, {"$APPLY", "None"}}, {"I2530 Fn -"}},
    // A policy version in a branch, or in a document a branch chooses.
    {"old policy version in the false branch", kChosenPolicy,
     {{"$DOCUMENT", kChosenVersion}},
     {"W2511 BP IsProd=false;"}},
    {"old policy version in the document of the true branch", kChosenPolicy,
     {{"$DOCUMENT", kChosenDocument}},
     {"W2511 BP IsProd=true;"}},
    {"old policy version", kChosenPolicy, {{"$DOCUMENT", kOldVersion}}, {"W2511 BP -"}},
    // Settings that are ignored beside another only where both are set.
    {"snapshot only in the true branch", kChosenCluster,
     {{"$SNAPSHOT", "!If [IsProd, snap, !Ref AWS::NoValue]"}, {"$USER", "admin"}}, {"W3688 Cl IsProd=true;"}},
    {"snapshot and user in opposite branches", kChosenCluster,
     {{"$SNAPSHOT", "!If [IsProd, snap, !Ref AWS::NoValue]"}, {"$USER", "!If [IsProd, !Ref AWS::NoValue, admin]"}},
     {}},
    {"snapshot and user", kChosenCluster, {{"$SNAPSHOT", "snap"}, {"$USER", "admin"}}, {"W3688 Cl -"}},
    // An UpdatePolicy a branch gives, or a resource's Condition.
    {"UpdatePolicy only in the true branch of an unsupported type", kChosenUpdatePolicy,
     {{"$TYPE", "AWS::S3::Bucket"}, {"$CONDITION", ""},
      {"$POLICY", "!If [IsProd, {AutoScalingReplacingUpdate: {WillReplace: true}}, !Ref AWS::NoValue]"}},
     {"E3016 B IsProd=true;"}},
    {"UpdatePolicy of a resource with its own condition", kChosenUpdatePolicy,
     {{"$TYPE", "AWS::S3::Bucket"}, {"$CONDITION", "\n    Condition: IsDev"},
      {"$POLICY", "{AutoScalingReplacingUpdate: {WillReplace: true}}"}},
     {"E3016 B IsDev=true;"}},
    {"UpdatePolicy a text in the false branch", kChosenUpdatePolicy,
     {{"$TYPE", "AWS::AutoScaling::AutoScalingGroup"}, {"$CONDITION", ""},
      {"$POLICY", "!If [IsProd, {AutoScalingReplacingUpdate: {WillReplace: true}}, rolling]"}},
     {"E3016 B IsProd=false;"}},
    {"UpdatePolicy of an unsupported type", kChosenUpdatePolicy,
     {{"$TYPE", "AWS::S3::Bucket"}, {"$CONDITION", ""}, {"$POLICY", "{AutoScalingReplacingUpdate: {WillReplace: true}}"}},
     {"E3016 B -"}},
    {"UpdatePolicy removed in each branch", kChosenUpdatePolicy,
     {{"$TYPE", "AWS::S3::Bucket"}, {"$CONDITION", ""}, {"$POLICY", "!If [IsProd, !Ref AWS::NoValue, !Ref AWS::NoValue]"}},
     {}},
    // An UpdatePolicy that is no object in a branch.
    {"UpdatePolicy no object in the false branch", kChosenUpdatePolicy,
     {{"$TYPE", "AWS::AutoScaling::AutoScalingGroup"}, {"$CONDITION", ""},
      {"$POLICY", "!If [IsProd, {AutoScalingReplacingUpdate: {WillReplace: true}}, rolling]"}},
     {"E3001 B IsProd=false;"}, {"E3001"}},
    {"UpdatePolicy no object in the true branch", kChosenUpdatePolicy,
     {{"$TYPE", "AWS::AutoScaling::AutoScalingGroup"}, {"$CONDITION", ""},
      {"$POLICY", "!If [IsProd, [rolling], !Ref AWS::NoValue]"}},
     {"E3001 B IsProd=true;"}, {"E3001"}},
    {"UpdatePolicy no object in nested branches", kChosenUpdatePolicy,
     {{"$TYPE", "AWS::AutoScaling::AutoScalingGroup"}, {"$CONDITION", ""},
      {"$POLICY", "!If [IsProd, !Ref AWS::NoValue, !If [HasName, rolling, {AutoScalingReplacingUpdate: {WillReplace: true}}]]"}},
     {"E3001 B HasName=true;IsProd=false;"}, {"E3001"}},
    {"UpdatePolicy no object where the branches cannot hold together", kChosenUpdatePolicy,
     {{"$TYPE", "AWS::AutoScaling::AutoScalingGroup"}, {"$CONDITION", ""},
      {"$POLICY", "!If [IsProd, !If [IsDev, rolling, {AutoScalingReplacingUpdate: {WillReplace: true}}], !Ref AWS::NoValue]"}},
     {}, {"E3001"}},
    {"UpdatePolicy no object in a branch the resource's condition rules out", kChosenUpdatePolicy,
     {{"$TYPE", "AWS::AutoScaling::AutoScalingGroup"}, {"$CONDITION", "\n    Condition: IsDev"},
      {"$POLICY", "!If [IsProd, rolling, {AutoScalingReplacingUpdate: {WillReplace: true}}]"}},
     {}, {"E3001"}},
    {"UpdatePolicy no object", kChosenUpdatePolicy,
     {{"$TYPE", "AWS::AutoScaling::AutoScalingGroup"}, {"$CONDITION", ""}, {"$POLICY", "rolling"}},
     {"E3001 B -"}, {"E3001"}},
    {"UpdatePolicy an object or removed", kChosenUpdatePolicy,
     {{"$TYPE", "AWS::AutoScaling::AutoScalingGroup"}, {"$CONDITION", ""},
      {"$POLICY", "!If [IsProd, {AutoScalingReplacingUpdate: {WillReplace: true}}, !Ref AWS::NoValue]"}},
     {}, {"E3001"}},
    // A state machine definition a branch chooses: each read under its branch.
    {"definition without a start in the false branch", kChosenStateMachine,
     {{"$PROPERTY", "Definition"}, {"$DEFINITION", "!If [IsProd, $VALID, $NOSTART]"}},
     {"E3601 SM IsProd=false;"}, {"E3601"}},
    {"definition without a start in the true branch", kChosenStateMachine,
     {{"$PROPERTY", "Definition"}, {"$DEFINITION", "!If [IsProd, $NOSTART, $VALID]"}},
     {"E3601 SM IsProd=true;"}, {"E3601"}},
    {"definition text without a start in the false branch", kChosenStateMachine,
     {{"$PROPERTY", "DefinitionString"},
      {"$DEFINITION", R"(!If [IsProd, '{"StartAt": "A", "States": {"A": {"Type": "Pass", "End": true}}}', '{"States": {}}'])"}},
     {"E3601 SM IsProd=false;"}, {"E3601"}},
    {"state of an unknown type in the false branch", kChosenStateMachine,
     {{"$PROPERTY", "Definition"},
      {"$DEFINITION", "{StartAt: A, States: {A: !If [IsProd, {Type: Pass, End: true}, {Type: Nope, End: true}]}}"}},
     {"E3601 SM IsProd=false;"}, {"E3601"}},
    {"definition removed in the false branch", kChosenStateMachine,
     {{"$PROPERTY", "Definition"}, {"$DEFINITION", "!If [IsProd, $NOSTART, !Ref AWS::NoValue]"}},
     {"E3601 SM IsProd=true;"}, {"E3601"}},
    {"definition without a start", kChosenStateMachine, {{"$PROPERTY", "Definition"}, {"$DEFINITION", "$NOSTART"}},
     {"E3601 SM -"}, {"E3601"}},
    {"definitions valid in each branch", kChosenStateMachine,
     {{"$PROPERTY", "Definition"},
      {"$DEFINITION", "!If [IsProd, $VALID, {StartAt: B, States: {B: {Type: Succeed}}}]"}},
     {}, {"E3601"}},
    // An output's reference in a branch.
    {"attribute of the wrong type in the true branch", kChosenOutput,
     {{"$VALUE", "!If [IsProd, !GetAtt Ipam.ScopeCount, none]"}}, {"F6101 Out IsProd=true;"}},
    {"unknown attribute in the false branch", kChosenOutput,
     {{"$VALUE", "!If [IsProd, !GetAtt Ipam.Arn, !GetAtt Ipam.Nope]"}}, {"F6101 Out IsProd=false;"}},
    {"attribute of the wrong type", kChosenOutput, {{"$VALUE", "!GetAtt Ipam.ScopeCount"}}, {"F6101 Out -"}},
    {"attributes valid in each branch", kChosenOutput, {{"$VALUE", "!If [IsProd, !GetAtt Ipam.Arn, none]"}}, {}},
};

// The shared set reaches from queue names to outputs, so most blocks are quiet for nearly all of
// it and show only the rule or pair of rules they are built for.
TEST(EngineAgreementConditionalReads, FindingsOnAChosenValueHoldUnderItsBranch) {
  expect_conditional_read_cases(kChosenValueCases, kChosenValueRules);
}

// Checks that judge a setting of one resource, or a pair of resources, where a condition
// chooses the setting: each finding holds under the branch that gives it, a branch that
// removes the setting included; the plain form holds always; valid branches give nothing.
const std::set<std::string> kChosenSettingRules = {"E3022", "E3045", "E3671", "E3685", "W2501", "W2512", "W9008"};

// The password and the encryption setting are separate subjects that share an instance. A password
// case keeps $ENCRYPTED at true and asks only W2501; an encryption case puts !Ref Pw in $PASSWORD,
// so that W2501, which is also in the shared set, has nothing to report.
constexpr std::string_view kChosenSettingDatabase = R"(
  Db:
    Type: AWS::RDS::DBInstance
    Properties:
      Engine: mysql
      DBInstanceClass: db.t3.micro
      AllocatedStorage: '20'
      MasterUsername: admin
      MasterUserPassword: $PASSWORD
      StorageEncrypted: $ENCRYPTED
)";

// The bucket states no ownership rule, which is what makes a grant to others a fault. PublicRead
// is reported, Private and BucketOwnerRead are not, and neither is a branch that removes the
// setting.
constexpr std::string_view kChosenSettingBucket = R"(
  Bkt:
    Type: AWS::S3::Bucket
    Properties:
      AccessControl: $ACL
)";

// PackageType is Image in each branch, so the mere presence of a handler is the fault, whatever
// its text. The branch that removes it with !Ref AWS::NoValue is the valid one, the reverse of the
// cases where a removed key is missing.
constexpr std::string_view kChosenSettingImageFunction = R"(
  Func:
    Type: AWS::Lambda::Function
    Properties:
      PackageType: Image
      Code: {ImageUri: 123456789012.dkr.ecr.us-east-1.amazonaws.com/r:latest}
      Role: arn:aws:iam::123456789012:role/x
      Handler: $HANDLER
)";

// $STATEMENT is one item of the list, so a case passes either a statement or an Fn::If that
// chooses between two.
constexpr std::string_view kChosenSettingPolicy = R"(
  Pol:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument:
        Version: '2012-10-17'
        Statement: [$STATEMENT]
)";

// AssocB always uses subnet-1 with another route table, so $SUBNET alone decides the clash. Both
// associations are reported where both name that subnet, AssocB included, although its own text
// has no condition.
constexpr std::string_view kChosenSettingAssociations = R"(
  AssocA:
    Type: AWS::EC2::SubnetRouteTableAssociation
    Properties: {RouteTableId: rtb-1, SubnetId: $SUBNET}
  AssocB:
    Type: AWS::EC2::SubnetRouteTableAssociation
    Properties: {RouteTableId: rtb-2, SubnetId: subnet-1}
)";

// The volume has no reference in it, in contrast to kItemReadVolumes, so this is the fully known
// form of the same check. For io1 an Iops of 50 is too low, 1000 and 2000 are in range, and a
// removed key is reported as missing.
constexpr std::string_view kChosenSettingVolume = R"(
  Inst:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings:
        - DeviceName: /dev/xvda
          Ebs: {VolumeType: io1, VolumeSize: 100, Iops: $IOPS}
)";

// The plain fault for W2512: an Allow together with NotAction.
constexpr std::string_view kAllowNotAction = "{Effect: Allow, NotAction: 's3:*', Resource: '*'}";
// Both branches are complete statements, and the faulty one is second, so the finding belongs to
// IsProd=false;.
constexpr std::string_view kNotActionInFalseBranch =
    "!If [IsProd, {Effect: Allow, Action: 's3:GetObject', Resource: '*'}, "
    "{Effect: Allow, NotAction: 's3:*', Resource: '*'}]";
// The same two statements exchanged, which moves the finding to IsProd=true;. A rule that read
// only the first or only the last branch would fail one of the two cases.
constexpr std::string_view kNotActionInTrueBranch =
    "!If [IsProd, {Effect: Allow, NotAction: 's3:*', Resource: '*'}, "
    "{Effect: Allow, Action: 's3:GetObject', Resource: '*'}]";
// NotAction is used here under a Deny, which W2512 does not report, so the effect has to be read
// from the same branch as the NotAction.
constexpr std::string_view kNotActionOnlyDenied =
    "!If [IsProd, {Effect: Allow, Action: 's3:GetObject', Resource: '*'}, "
    "{Effect: Deny, NotAction: 's3:*', Resource: '*'}]";

// Most subjects come in the same four forms: the fault in the false branch, in the true branch,
// written out, and no fault. The cases that name their own rules do so where another rule of the
// shared set could answer the same block. A removed setting is a fault for Iops, which io1 needs,
// and no fault for the handler of an image function.
const ConditionalReadCase kChosenSettingCases[] = {
    // A literal password in a branch; a parameter or a secure reference in the other.
    {"literal password in the false branch", kChosenSettingDatabase,
     {{"$PASSWORD", "!If [IsProd, !Ref Pw, hunter2pass]"}, {"$ENCRYPTED", "true"}}, {"W2501 Db IsProd=false;"},
     {"W2501"}},
    {"literal password only in the true branch", kChosenSettingDatabase,
     {{"$PASSWORD", "!If [IsProd, hunter2pass, !Ref AWS::NoValue]"}, {"$ENCRYPTED", "true"}},
     {"W2501 Db IsProd=true;"}, {"W2501"}},
    {"literal password", kChosenSettingDatabase, {{"$PASSWORD", "hunter2pass"}, {"$ENCRYPTED", "true"}},
     {"W2501 Db -"}, {"W2501"}},
    {"parameter and secure reference in the branches", kChosenSettingDatabase,
     {{"$PASSWORD", "!If [IsProd, !Ref Pw, '{{resolve:secretsmanager:s}}']"}, {"$ENCRYPTED", "true"}}, {},
     {"W2501"}},
    // Storage left unencrypted in a branch.
    {"storage unencrypted in the false branch", kChosenSettingDatabase,
     {{"$PASSWORD", "!Ref Pw"}, {"$ENCRYPTED", "!If [IsProd, true, false]"}}, {"W9008 Db IsProd=false;"}},
    {"storage unencrypted in the true branch", kChosenSettingDatabase,
     {{"$PASSWORD", "!Ref Pw"}, {"$ENCRYPTED", "!If [IsProd, false, true]"}}, {"W9008 Db IsProd=true;"}},
    {"storage unencrypted", kChosenSettingDatabase, {{"$PASSWORD", "!Ref Pw"}, {"$ENCRYPTED", "false"}},
     {"W9008 Db -"}},
    {"storage encrypted in each branch", kChosenSettingDatabase,
     {{"$PASSWORD", "!Ref Pw"}, {"$ENCRYPTED", "!If [IsProd, true, 'true']"}}, {}},
    // An access control that grants more than the owner, with no ownership rule.
    {"public access control in the false branch", kChosenSettingBucket,
     {{"$ACL", "!If [IsProd, Private, PublicRead]"}}, {"E3045 Bkt IsProd=false;"}, {"E3045"}},
    {"public access control only in the true branch", kChosenSettingBucket,
     {{"$ACL", "!If [IsProd, PublicRead, !Ref AWS::NoValue]"}}, {"E3045 Bkt IsProd=true;"}, {"E3045"}},
    {"public access control", kChosenSettingBucket, {{"$ACL", "PublicRead"}}, {"E3045 Bkt -"}, {"E3045"}},
    {"owner-only access control in each branch", kChosenSettingBucket,
     {{"$ACL", "!If [IsProd, Private, BucketOwnerRead]"}}, {}, {"E3045"}},
    // A handler that an image function may not set.
    {"handler of an image function in the false branch", kChosenSettingImageFunction,
     {{"$HANDLER", "!If [IsProd, !Ref AWS::NoValue, index.h]"}}, {"E3685 Func IsProd=false;"}},
    {"handler of an image function in the true branch", kChosenSettingImageFunction,
     {{"$HANDLER", "!If [IsProd, index.h, !Ref AWS::NoValue]"}}, {"E3685 Func IsProd=true;"}},
    {"handler of an image function", kChosenSettingImageFunction, {{"$HANDLER", "index.h"}}, {"E3685 Func -"}},
    {"handler removed in each branch", kChosenSettingImageFunction,
     {{"$HANDLER", "!If [IsProd, !Ref AWS::NoValue, !Ref AWS::NoValue]"}}, {}},
    // A statement that allows NotAction in a branch.
    {"NotAction allowed in the false branch", kChosenSettingPolicy,
     {{"$STATEMENT", kNotActionInFalseBranch}},
     {"W2512 Pol IsProd=false;"}},
    {"NotAction allowed in the true branch", kChosenSettingPolicy,
     {{"$STATEMENT", kNotActionInTrueBranch}},
     {"W2512 Pol IsProd=true;"}},
    {"NotAction allowed", kChosenSettingPolicy, {{"$STATEMENT", kAllowNotAction}}, {"W2512 Pol -"}},
    {"NotAction only denied", kChosenSettingPolicy,
     {{"$STATEMENT", kNotActionOnlyDenied}},
     {}},
    // The IOPS of a volume type that needs them, left out or out of range in a branch.
    {"IOPS left out in the false branch", kChosenSettingVolume, {{"$IOPS", "!If [IsProd, 1000, !Ref AWS::NoValue]"}},
     {"E3671 Inst IsProd=false;"}, {"E3671"}},
    {"IOPS below the minimum in the true branch", kChosenSettingVolume, {{"$IOPS", "!If [IsProd, 50, 1000]"}},
     {"E3671 Inst IsProd=true;"}, {"E3671"}},
    {"IOPS below the minimum", kChosenSettingVolume, {{"$IOPS", "50"}}, {"E3671 Inst -"}, {"E3671"}},
    {"IOPS in range in each branch", kChosenSettingVolume, {{"$IOPS", "!If [IsProd, 1000, 2000]"}}, {}, {"E3671"}},
    // Two associations of one subnet: each is reported where both name it.
    {"one subnet in the false branch", kChosenSettingAssociations, {{"$SUBNET", "!If [IsProd, subnet-2, subnet-1]"}},
     {"E3022 AssocA IsProd=false;", "E3022 AssocB IsProd=false;"}},
    {"one subnet only in the true branch", kChosenSettingAssociations,
     {{"$SUBNET", "!If [IsProd, subnet-1, !Ref AWS::NoValue]"}},
     {"E3022 AssocA IsProd=true;", "E3022 AssocB IsProd=true;"}},
    {"one subnet", kChosenSettingAssociations, {{"$SUBNET", "subnet-1"}}, {"E3022 AssocA -", "E3022 AssocB -"}},
    {"other subnets in each branch", kChosenSettingAssociations, {{"$SUBNET", "!If [IsProd, subnet-2, subnet-3]"}},
     {}},
};

// Single settings and the one pair of associations go through the same helper; the pair simply
// expects two entries, one for each resource.
TEST(EngineAgreementConditionalReads, SettingsChosenByAConditionHoldUnderTheirBranch) {
  expect_conditional_read_cases(kChosenSettingCases, kChosenSettingRules);
}

// A branch that holds a part only deployment knows (a reference, an attribute) is still judged
// on its known parts, under its scenario: a fault beside the unknown part is reported, the
// unknown part never is, and a whole list or object a condition chooses is read in each branch.
const std::set<std::string> kPartlyKnownRules = {"E3047", "E3048", "E3502", "E3671"};

// Cpu is fixed at 256, so $MEMORY decides the size: 512 is offered by Fargate beside it and 8192
// is not, which gives E3047. $MODE is the second fault, since bridge gives E3048 and awsvpc
// nothing. Both rules apply only where $COMPAT is known to hold FARGATE.
constexpr std::string_view kPartlyKnownTask = R"(
  TD:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: $COMPAT
      NetworkMode: $MODE
      Cpu: '256'
      Memory: $MEMORY
      ContainerDefinitions: [{Name: a, Image: nginx}]
)";

// Source is FIFO and names Target as its dead-letter queue, so Target must be FIFO as well. The
// finding is reported on Source although $TARGET is a setting of the other queue. A false is a
// definite mismatch; a reference might turn out to be true at deployment, so that branch gives
// nothing.
constexpr std::string_view kPartlyKnownQueues = R"(
  Target:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: $TARGET}
  Source:
    Type: AWS::SQS::Queue
    Properties:
      FifoQueue: true
      RedrivePolicy: {deadLetterTargetArn: !GetAtt Target.Arn, maxReceiveCount: 3}
)";

// The slot is the whole list of mappings, which lets a case put the condition around the list or
// around the Ebs block of one mapping.
constexpr std::string_view kPartlyKnownVolumes = R"(
  Inst:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings: $MAPPINGS
)";

// Lists of block-device mappings: a plain volume, and a volume with too few IOPS whose block
// names a key only deployment knows.
constexpr std::string_view kLowIopsListInFalseBranch =
    "!If [IsProd, [{DeviceName: /dev/xvda, Ebs: {VolumeType: gp2}}], [{DeviceName: /dev/xvda, Ebs: {VolumeType: io1, Iops: 50, KmsKeyId: !Ref Pw}}]]";
// The lists of kLowIopsListInFalseBranch exchanged, so that the low value stands in the first
// branch.
constexpr std::string_view kLowIopsListInTrueBranch =
    "!If [IsProd, [{DeviceName: /dev/xvda, Ebs: {VolumeType: io1, Iops: 50, KmsKeyId: !Ref Pw}}], [{DeviceName: /dev/xvda, Ebs: {VolumeType: gp2}}]]";
// The faulty list without a condition. Iops is 50 for an io1 volume, and the key beside it is a
// reference.
constexpr std::string_view kLowIopsList =
    "[{DeviceName: /dev/xvda, Ebs: {VolumeType: io1, Iops: 50, KmsKeyId: !Ref Pw}}]";
// The same fault with no reference in the block. Its case and the one with a reference expect the
// same finding, so an unknown neighbour makes no difference.
constexpr std::string_view kLowIopsKnownListInFalseBranch =
    "!If [IsProd, [{DeviceName: /dev/xvda, Ebs: {VolumeType: gp2}}], [{DeviceName: /dev/xvda, Ebs: {VolumeType: io1, Iops: 50}}]]";
// Iops is 500, which is in range for io1, so the reference beside it must not be taken for a fault
// of its own.
constexpr std::string_view kIopsInRangeLists =
    "!If [IsProd, [{DeviceName: /dev/xvda, Ebs: {VolumeType: gp2}}], [{DeviceName: /dev/xvda, Ebs: {VolumeType: io1, Iops: 500, KmsKeyId: !Ref Pw}}]]";
// Here the Iops value itself is the reference. The key is present and its value unknown, so it can
// be called neither missing nor too low.
constexpr std::string_view kIopsFromReferenceLists =
    "!If [IsProd, [{DeviceName: /dev/xvda, Ebs: {VolumeType: gp2}}], [{DeviceName: /dev/xvda, Ebs: {VolumeType: io1, Iops: !Ref Pw}}]]";

// Unknown parts work in two ways. In a list such as [!Ref Pw, FARGATE] the known item is enough to
// ask for Fargate, whatever the reference becomes, while [!Ref Pw] alone is not enough. In a
// comparison the unknown value itself ends the judgement, as with the dead-letter queue type, and
// its branch stays out of the result.
const ConditionalReadCase kPartlyKnownCases[] = {
    // A list of compatibilities that names Fargate beside a reference asks for Fargate.
    {"Fargate beside a reference in the true branch", kPartlyKnownTask,
     {{"$COMPAT", "!If [IsProd, [!Ref Pw, FARGATE], [EC2]]"}, {"$MODE", "bridge"}, {"$MEMORY", "'512'"}},
     {"E3048 TD IsProd=true;"}},
    {"Fargate beside a reference in the false branch", kPartlyKnownTask,
     {{"$COMPAT", "!If [IsProd, [EC2], [!Ref Pw, FARGATE]]"}, {"$MODE", "bridge"}, {"$MEMORY", "'512'"}},
     {"E3048 TD IsProd=false;"}},
    {"Fargate beside a reference", kPartlyKnownTask,
     {{"$COMPAT", "[!Ref Pw, FARGATE]"}, {"$MODE", "bridge"}, {"$MEMORY", "'512'"}}, {"E3048 TD -"}},
    {"size Fargate does not offer, Fargate beside a reference in the true branch", kPartlyKnownTask,
     {{"$COMPAT", "!If [IsProd, [!Ref Pw, FARGATE], [EC2]]"}, {"$MODE", "awsvpc"}, {"$MEMORY", "'8192'"}},
     {"E3047 TD IsProd=true;"}},
    {"size Fargate does not offer in the false branch, Fargate beside a reference", kPartlyKnownTask,
     {{"$COMPAT", "[!Ref Pw, FARGATE]"}, {"$MODE", "awsvpc"}, {"$MEMORY", "!If [IsProd, '512', '8192']"}},
     {"E3047 TD IsProd=false;"}},
    {"Fargate beside a reference, valid settings", kPartlyKnownTask,
     {{"$COMPAT", "!If [IsProd, [!Ref Pw, FARGATE], [EC2]]"}, {"$MODE", "awsvpc"}, {"$MEMORY", "'512'"}}, {}},
    // A reference alone is never taken for Fargate.
    {"a reference alone in the true branch", kPartlyKnownTask,
     {{"$COMPAT", "!If [IsProd, [!Ref Pw], [EC2]]"}, {"$MODE", "bridge"}, {"$MEMORY", "'8192'"}}, {}},
    // A dead-letter queue whose type only deployment knows may match a FIFO source.
    {"standard dead-letter queue in the false branch, unknown in the true", kPartlyKnownQueues,
     {{"$TARGET", "!If [IsProd, !Ref Pw, false]"}}, {"E3502 Source IsProd=false;"}},
    {"standard dead-letter queue in the true branch, unknown in the false", kPartlyKnownQueues,
     {{"$TARGET", "!If [IsProd, false, !Ref Pw]"}}, {"E3502 Source IsProd=true;"}},
    {"standard dead-letter queue", kPartlyKnownQueues, {{"$TARGET", "false"}}, {"E3502 Source -"}},
    {"dead-letter queue type only deployment knows", kPartlyKnownQueues, {{"$TARGET", "!Ref Pw"}}, {}},
    // A volume whose block holds a reference, chosen by a condition at the block or the list.
    {"low IOPS beside a reference in the true branch of the block", kPartlyKnownVolumes,
     {{"$MAPPINGS", "[{DeviceName: /dev/xvda, Ebs: !If [IsProd, {VolumeType: io1, Iops: 50, KmsKeyId: !Ref Pw}, "
                    "{VolumeType: gp2}]}]"}},
     {"E3671 Inst IsProd=true;"}},
    {"low IOPS beside a reference in the false branch of the block", kPartlyKnownVolumes,
     {{"$MAPPINGS", "[{DeviceName: /dev/xvda, Ebs: !If [IsProd, {VolumeType: gp2}, "
                    "{VolumeType: io1, Iops: 50, KmsKeyId: !Ref Pw}]}]"}},
     {"E3671 Inst IsProd=false;"}},
    {"low IOPS beside a reference in the false branch of the list", kPartlyKnownVolumes,
     {{"$MAPPINGS", kLowIopsListInFalseBranch}}, {"E3671 Inst IsProd=false;"}},
    {"low IOPS beside a reference in the true branch of the list", kPartlyKnownVolumes,
     {{"$MAPPINGS", kLowIopsListInTrueBranch}}, {"E3671 Inst IsProd=true;"}},
    {"low IOPS in the false branch of the list", kPartlyKnownVolumes,
     {{"$MAPPINGS", kLowIopsKnownListInFalseBranch}},
     {"E3671 Inst IsProd=false;"}},
    {"low IOPS beside a reference", kPartlyKnownVolumes, {{"$MAPPINGS", kLowIopsList}}, {"E3671 Inst -"}},
    {"IOPS in range beside a reference in each branch of the list", kPartlyKnownVolumes,
     {{"$MAPPINGS", kIopsInRangeLists}},
     {}},
    // IOPS only deployment knows are never judged.
    {"IOPS from a reference in a branch", kPartlyKnownVolumes,
     {{"$MAPPINGS", kIopsFromReferenceLists}},
     {}},
};

// The blocks hold references in the places the rules read, so this table fails if an engine drops
// a whole branch as unknown, and also if it guesses the unknown value.
TEST(EngineAgreementConditionalReads, BranchesWithUnknownPartsAreJudgedOnTheirKnownParts) {
  expect_conditional_read_cases(kPartlyKnownCases, kPartlyKnownRules);
}

// Texts joined or substituted from values a condition chooses: each choice of branches gives its
// own text, judged under its scenario by the instance-type, enumeration and runtime checks.
const std::set<std::string> kJoinedTextRules = {"E3628", "E3677", "W3030"};

// Three resources with one slot each, for three rules that read the finished text: an instance
// type, a key specification from a fixed list and a runtime for inline code. The block is not
// known to conditional_read_defaults; joined_values completes its slots instead.
constexpr std::string_view kJoinedTexts = R"(
  Inst:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: !Ref Img
      InstanceType: $TYPE
  Key:
    Type: AWS::KMS::Key
    Properties:
      KeySpec: $SPEC
      KeyPolicy: {Version: '2012-10-17', Statement: [{Effect: Allow, Principal: {AWS: '*'}, Action: 'kms:*', Resource: '*'}]}
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: $RUNTIME
      Handler: index.h
      Role: !Sub arn:${AWS::Partition}:iam::${AWS::AccountId}:role/x
      Code: {ZipFile: x}
)";

// The valid value of each slot a case does not set.
std::vector<std::pair<std::string_view, std::string_view>> joined_values(
    std::vector<std::pair<std::string_view, std::string_view>> set) {
  // Texts that the three rules accept, so a finding can come only from the slot a case sets.
  const std::pair<std::string_view, std::string_view> valid[] = {
      {"$TYPE", "t3.micro"}, {"$SPEC", "RSA_2048"}, {"$RUNTIME", "python3.12"}};
  // Adds a default only for a slot the case has not named. Adding it in any case would make the
  // helper search for a slot that is already replaced, and replace would throw for it.
  for (const auto& v : valid) {
    bool given = false;
    for (const auto& s : set) given = given || s.first == v.first;
    if (!given) set.push_back(v);
  }
  // The parameter was taken by value, so the completed list is the function's own and the caller's
  // list stays as it was.
  return set;
}

// A text is put together once for each possible choice of branches. !Join ['', [t3.micro, !If
// [IsProd, !Ref AWS::NoValue, x]]] gives t3.micro where IsProd holds and t3.microx where it does
// not, so only the second is reported. With nested conditions, !Join ['.', !If [IsProd, [t3,
// micro], [t3, !If [HasName, zz, small]]]] gives t3.zz only for HasName true and IsProd false. A
// text with a part only deployment knows is not judged.
const ConditionalReadCase kJoinedTextCases[] = {
    {"joined item of the false branch", kJoinedTexts,
     joined_values({{"$TYPE", "!Join ['.', [t3, !If [IsProd, micro, bogus]]]"}}), {"E3628 Inst IsProd=false;"}},
    {"joined item of the true branch", kJoinedTexts,
     joined_values({{"$TYPE", "!Join ['.', [t3, !If [IsProd, bogus, micro]]]"}}), {"E3628 Inst IsProd=true;"}},
    {"joined items without a condition", kJoinedTexts, joined_values({{"$TYPE", "!Join ['.', [t3, bogus]]"}}),
     {"E3628 Inst -"}},
    {"joined items valid in each branch", kJoinedTexts,
     joined_values({{"$TYPE", "!Join ['.', [t3, !If [IsProd, micro, small]]]"}}), {}},
    {"joined item a branch removes", kJoinedTexts,
     joined_values({{"$TYPE", "!Join ['', [t3.micro, !If [IsProd, !Ref AWS::NoValue, x]]]"}}),
     {"E3628 Inst IsProd=false;"}},
    {"joined list chosen whole", kJoinedTexts,
     joined_values({{"$TYPE", "!Join ['.', !If [IsProd, [t3, micro], [t3, !If [HasName, zz, small]]]]"}}),
     {"E3628 Inst HasName=true;IsProd=false;"}},
    // Two items that test one condition take the same branch: t3.zz and t2.small never occur.
    {"joined items chosen by one condition", kJoinedTexts,
     joined_values({{"$TYPE", "!Join ['', [!If [IsProd, t3, t2], ., !If [IsProd, small, zz]]]"}}),
     {"E3628 Inst IsProd=false;"}},
    {"joined items chosen by exclusive conditions", kJoinedTexts,
     joined_values({{"$TYPE", "!Join ['', [!If [IsProd, t3, t2], ., !If [IsDev, small, zz]]]"}}),
     {"E3628 Inst IsProd=true;"}},
    {"substituted variable of the false branch", kJoinedTexts,
     joined_values({{"$TYPE", "!Sub ['${F}.large', {F: !If [IsProd, m5, zz9]}]"}}), {"E3628 Inst IsProd=false;"}},
    {"substituted variable beside a parameter only deployment knows", kJoinedTexts,
     joined_values({{"$TYPE", "!Sub ['${Pw}.${S}', {S: !If [IsProd, large, zz]}]"}}), {}},
    {"substituted enumeration value of the false branch", kJoinedTexts,
     joined_values({{"$SPEC", "!Sub ['RSA_${B}', {B: !If [IsProd, '2048', '9999']}]"}}), {"W3030 Key IsProd=false;"}},
    {"substituted runtime of the true branch", kJoinedTexts,
     joined_values({{"$RUNTIME", "!Sub ['${L}3.12', {L: !If [IsProd, cobol, python]}]"}}), {"E3677 Fn IsProd=true;"}},
};

// Shows that the scenario of a built text is taken from the conditions that chose its parts, since
// the fault is in no single part: micro and t3 are both fine until they are joined with something
// else.
TEST(EngineAgreementConditionalReads, TextsJoinedFromBranchesAreReadPerChoice) {
  expect_conditional_read_cases(kJoinedTextCases, kJoinedTextRules);
}

// A whole Properties chosen by Fn::If: each property a branch writes is read in every branch,
// a branch holding a reference beside the fault included, each finding under its branch.
const std::set<std::string> kWholePropertiesRules = {"W9002", "W9013", "I3037", "F3003", "W3030"};

// Beside the function and instance templates above (kItemReadFunction, kChosenListInstance).
constexpr std::string_view kWholePropertiesBucket = R"(
  Bucket:
    Type: AWS::S3::Bucket
    Properties: $PROPERTIES
)";

// The members every function branch writes, a reference among them, and its role.
constexpr std::string_view kWholeFunctionMembers =
    "Runtime: python3.12, Handler: index.h, Code: {ZipFile: x}, KmsKeyArn: !Ref Name";
// A separate list of members because kWholeFunctionMembers already sets KmsKeyArn, and one mapping
// cannot hold the key twice. Here the key's ARN is literal and the role is the reference, so the
// fault is in another property than in the role cases.
constexpr std::string_view kWholeFunctionKeyArn =
    "Runtime: python3.12, Handler: index.h, Code: {ZipFile: x}, Role: !Ref Name, "
    "KmsKeyArn: 'arn:aws:kms:us-east-1:123456789012:key/k'";
// Written as a whole member, key included, because whole_function_branch adds its argument as it
// is. The ARN has an account but no region, so W9013 is expected and W9002 is not.
constexpr std::string_view kAccountRole = "Role: 'arn:aws:iam::123456789012:role/x'";
// The same role with partition and account taken from pseudo parameters, which neither of the two
// ARN rules reports.
constexpr std::string_view kBuiltRole = "Role: !Sub 'arn:${AWS::Partition}:iam::${AWS::AccountId}:role/x'";

// Makes one branch: the common members, which hold a reference, followed by the given member. The
// braces are added here, so the result is a complete Properties object and can be used alone or
// inside whole_function_if.
std::string whole_function_branch(std::string_view role) {
  return "{" + std::string(kWholeFunctionMembers) + ", " + std::string(role) + "}";
}
// The condition is always IsProd and the first argument is its true branch. Exchanging the
// arguments moves a fault from one scenario to the other. Arguments must be complete values,
// either an object with its braces or !Ref AWS::NoValue.
std::string whole_function_if(std::string_view if_true, std::string_view if_false) {
  return "!If [IsProd, " + std::string(if_true) + ", " + std::string(if_false) + "]";
}

// These strings are built when the program starts, before kWholePropertiesCases takes views of
// them, so they have to stay above that table.
const std::string kAccountRoleInFalseBranch =
    whole_function_if(whole_function_branch(kBuiltRole), whole_function_branch(kAccountRole));
const std::string kAccountRoleInTrueBranch =
    whole_function_if(whole_function_branch(kAccountRole), whole_function_branch(kBuiltRole));
const std::string kAccountRoleWritten = whole_function_branch(kAccountRole);
// Neither branch has a literal account: one builds the role from pseudo parameters, and the other
// takes it from a parameter.
const std::string kBuiltRoles =
    whole_function_if(whole_function_branch(kBuiltRole), whole_function_branch("Role: !Ref Name"));
// The false branch removes the Properties altogether. The case therefore expects two kinds of
// result: the ARN findings where the Properties are kept, and F3003 for the required keys where
// they are gone.
const std::string kKeyArnOrNothing =
    whole_function_if("{" + std::string(kWholeFunctionKeyArn) + "}", "!Ref AWS::NoValue");
// Only the false branch has the literal key ARN; in the true branch the same property is a
// reference. Both branches have their required keys, so F3003 is not expected.
const std::string kKeyArnInOneBranch =
    whole_function_if(whole_function_branch(kBuiltRole), "{" + std::string(kWholeFunctionKeyArn) + "}");

// A branch is judged with its own members only. Where the true branch has [sg-12345678,
// sg-12345678] and the false branch a reference in the second place, the repeat is reported for
// the true branch alone. A reference inside the repeated list itself silences I3037, while a
// reference elsewhere in the same object does not silence the other rules.
const ConditionalReadCase kWholePropertiesCases[] = {
    {"account ID in the false branch beside a reference", kItemReadFunction,
     {{"$PROPERTIES", kAccountRoleInFalseBranch}}, {"W9013 Fn IsProd=false;"}},
    {"account ID in the true branch beside a reference", kItemReadFunction,
     {{"$PROPERTIES", kAccountRoleInTrueBranch}}, {"W9013 Fn IsProd=true;"}},
    {"account ID written without a condition", kItemReadFunction, {{"$PROPERTIES", kAccountRoleWritten}},
     {"W9013 Fn -"}},
    {"roles built in both branches", kItemReadFunction, {{"$PROPERTIES", kBuiltRoles}}, {}},
    // The branch that removes the Properties leaves the function without its required keys.
    {"key ARN in the branch that keeps the Properties", kItemReadFunction, {{"$PROPERTIES", kKeyArnOrNothing}},
     {"W9002 Fn IsProd=true;", "W9013 Fn IsProd=true;", "F3003 Fn IsProd=false;"}},
    {"key ARN in a key only the false branch sets", kItemReadFunction, {{"$PROPERTIES", kKeyArnInOneBranch}},
     {"W9002 Fn IsProd=false;", "W9013 Fn IsProd=false;"}},
    // A repeated item, with a reference in the other branch's list or beside the list.
    {"repeated group in the true branch, a reference in the false branch's list", kChosenListInstance,
     {{"$PROPERTIES", "!If [IsProd, {ImageId: !Ref Img, SecurityGroupIds: [sg-12345678, sg-12345678]}, "
                      "{ImageId: !Ref Img, SecurityGroupIds: [sg-12345678, !Ref Name]}]"}},
     {"I3037 Inst IsProd=true;"}},
    {"repeated group beside a reference in the same list", kChosenListInstance,
     {{"$PROPERTIES", "!If [IsProd, {ImageId: !Ref Img, SecurityGroupIds: [sg-12345678, sg-12345678, !Ref Name]}, "
                      "{ImageId: !Ref Img}]"}},
     {}},
    {"repeated group chosen at the list, a reference in the other branch", kChosenListInstance,
     {{"$PROPERTIES", "{ImageId: !Ref Img, SecurityGroupIds: !If [IsProd, [sg-12345678, !Ref Name], "
                      "[sg-12345678, sg-12345678]]}"}},
     {"I3037 Inst IsProd=false;"}},
    // Schema faults beside a reference, and valid branches holding references.
    {"required key missing in the branch holding a reference", kWholePropertiesBucket,
     {{"$PROPERTIES", "!If [IsProd, {BucketName: !Ref Name, VersioningConfiguration: {MfaDelete: Enabled}}, "
                      "{VersioningConfiguration: {Status: Enabled}}]"}},
     {"F3003 Bucket IsProd=true;"}},
    {"value out of the enumeration in the false branch, a reference in it", kWholePropertiesBucket,
     {{"$PROPERTIES", "!If [IsProd, {VersioningConfiguration: {Status: Enabled}}, "
                      "{BucketName: !Ref Name, VersioningConfiguration: {Status: Sometimes}}]"}},
     {"W3030 Bucket IsProd=false;"}},
    {"valid branches holding references", kWholePropertiesBucket,
     {{"$PROPERTIES", "!If [IsProd, {BucketName: !Ref Name, VersioningConfiguration: {Status: Enabled}}, "
                      "!Ref AWS::NoValue]"}},
     {}},
};

// The function and instance blocks come from earlier tables and are run with other rules here, so
// a change to one of those blocks has to be checked against both of its users.
TEST(EngineAgreementConditionalReads, WholePropertiesChosenByAConditionAreReadPerBranch) {
  expect_conditional_read_cases(kWholePropertiesCases, kWholePropertiesRules);
}

}  // namespace

namespace {

// A parameter, an import or a reference to another resource in a typed slot is judged in a
// branch as it is written directly: a parameter type or a returned type that cannot agree with
// the slot is reported under the branch's scenario; a Default stands only where the conditions
// leave it possible, and elsewhere the parameter is judged by its declared type.
const std::set<std::string> kTypedSlotRules = {"W9003", "F3012"};

// $SIZE is an integer slot and $ENCRYPTED a boolean one, and the same kind of reference is judged
// differently in them. A text parameter is reported for the boolean and accepted for the integer,
// since a text can hold digits. Bucket is only there to be referred to, so that a case can place
// an attribute or a name that returns text.
constexpr std::string_view kTypedSlotVolume = R"(
  Bucket:
    Type: AWS::S3::Bucket
  Vol:
    Type: AWS::EC2::Volume
    Properties:
      AvailabilityZone: us-east-1a
      Size: $SIZE
      Encrypted: $ENCRYPTED
)";

// The Default of Name is '', which HasName rules out. For !If [IsProd, !Ref Name, false] the
// default still stands where HasName is false, and nothing is expected there; where HasName is
// true, the parameter is judged by its declared type, which gives W9003 under
// HasName=true;IsProd=true;. ImgText has a Default that no condition compares, so it stands in
// each scenario and these two rules stay quiet.
const ConditionalReadCase kTypedSlotCases[] = {
    {"text parameter in the false branch of a boolean", kTypedSlotVolume,
     {{"$SIZE", "10"}, {"$ENCRYPTED", "!If [IsProd, true, !Ref Pw]"}}, {"W9003 Vol IsProd=false;"}},
    {"text parameter in the true branch of a boolean", kTypedSlotVolume,
     {{"$SIZE", "10"}, {"$ENCRYPTED", "!If [IsProd, !Ref Pw, !Ref AWS::NoValue]"}}, {"W9003 Vol IsProd=true;"}},
    {"text parameter in a boolean", kTypedSlotVolume, {{"$SIZE", "10"}, {"$ENCRYPTED", "!Ref Pw"}}, {"W9003 Vol -"}},
    {"import in the true branch of a boolean", kTypedSlotVolume,
     {{"$SIZE", "10"}, {"$ENCRYPTED", "!If [IsProd, !ImportValue Shared, false]"}}, {"W9003 Vol IsProd=true;"}},
    {"text parameter in both branches of a boolean", kTypedSlotVolume,
     {{"$SIZE", "10"}, {"$ENCRYPTED", "!If [IsProd, !Ref Pw, !ImportValue Shared]"}}, {"W9003 Vol -"}},
    {"resource attribute in the false branch of a boolean", kTypedSlotVolume,
     {{"$SIZE", "10"}, {"$ENCRYPTED", "!If [IsProd, true, !GetAtt Bucket.Arn]"}}, {"F3012 Vol IsProd=false;"}},
    {"resource reference in the true branch of a boolean", kTypedSlotVolume,
     {{"$SIZE", "10"}, {"$ENCRYPTED", "!If [IsProd, !Ref Bucket, true]"}}, {"F3012 Vol IsProd=true;"}},
    {"resource reference in a boolean", kTypedSlotVolume, {{"$SIZE", "10"}, {"$ENCRYPTED", "!Ref Bucket"}},
     {"F3012 Vol -"}},
    // A Default: it stands where nothing rules it out, as written directly.
    {"default the branch's condition rules out", kTypedSlotVolume,
     {{"$SIZE", "10"}, {"$ENCRYPTED", "!If [HasName, !Ref Name, false]"}}, {"W9003 Vol HasName=true;"}},
    {"default another condition rules out in the branch", kTypedSlotVolume,
     {{"$SIZE", "10"}, {"$ENCRYPTED", "!If [IsProd, !Ref Name, false]"}}, {"W9003 Vol HasName=true;IsProd=true;"}},
    {"default a condition rules out, written directly", kTypedSlotVolume,
     {{"$SIZE", "10"}, {"$ENCRYPTED", "!Ref Name"}}, {"W9003 Vol HasName=true;"}},
    {"default a condition rules out, inside a text in a branch", kTypedSlotVolume,
     {{"$SIZE", "10"}, {"$ENCRYPTED", "!If [IsProd, !Sub '${Name}', true]"}}, {}},
    {"default no condition compares, in a branch", kTypedSlotVolume,
     {{"$SIZE", "10"}, {"$ENCRYPTED", "!If [IsProd, !Ref ImgText, true]"}}, {}},
    {"allowed values in a branch", kTypedSlotVolume,
     {{"$SIZE", "!If [IsProd, !Ref Env, 10]"}, {"$ENCRYPTED", "true"}}, {}},
    // Types that can agree give nothing in any branch.
    {"text parameter and import in the branches of an integer", kTypedSlotVolume,
     {{"$SIZE", "!If [IsProd, !Ref Pw, !ImportValue Shared]"}, {"$ENCRYPTED", "!If [IsProd, true, false]"}}, {}},
};

// W9003 covers parameters and imports, F3012 references to resources; the table asks for both at
// once, so a case also shows that the other rule does not answer. The helper is visible here
// because unnamed namespaces of one source file are the same namespace.
TEST(EngineAgreementConditionalReads, ParametersAndReferencesInTypedSlotsAreJudgedPerBranch) {
  expect_conditional_read_cases(kTypedSlotCases, kTypedSlotRules);
}

}  // namespace

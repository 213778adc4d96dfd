// The first resource policies over small templates: API Gateway, CloudFront, CodeBuild,
// CodePipeline, Route 53 names, cross-resource settings, DynamoDB and module resources.
#include <gtest/gtest.h>

#include "policies_support.hpp"

namespace rego_policies_test {
namespace {

// Runs small CloudFormation templates against selected resource policies and states the exact
// findings wanted. Each test keeps its templates as raw strings and hands them to expect_fixtures
// as entries made of a name, the template, the rule ids and the expected lines. Faulty resources
// stand beside sound ones that come close to the same fault, so a rule that grows too broad shows
// up as well as one that stops firing. Many rules follow a reference from one resource to another,
// so renaming or removing a resource can change the findings of its neighbours.
TEST(ResourcePolicies, ApiGateway) {
  // Method refers to Api, and Validator to FromS3, which is what brings out W3660: an API defined
  // by a body is also extended by a separate resource. Api sets both body properties and so gets
  // two lines. None of the three APIs has a Name, but E3660 is expected for Unnamed alone, because
  // the other two have a body to take its place.
  constexpr std::string_view kBody = R"(
Resources:
  Api:
    Type: AWS::ApiGateway::RestApi
    Properties:
      Body: {openapi: "3.0.1"}
      BodyS3Location: {Bucket: b, Key: k}
  Method:
    Type: AWS::ApiGateway::Method
    Properties: {RestApiId: !Ref Api, ResourceId: r, HttpMethod: GET, AuthorizationType: NONE}
  Unnamed:
    Type: AWS::ApiGateway::RestApi
  FromS3:
    Type: AWS::ApiGateway::RestApi
    Properties: {BodyS3Location: {Bucket: b, Key: k}}
  Validator:
    Type: AWS::ApiGateway::RequestValidator
    Properties: {RestApiId: !Ref FromS3}
)";
  // Stage refers to Api with Ref, and its deployment ByGetAtt does so with GetAtt on RestApiId;
  // both mean the same API, so nothing is reported. LiteralStage gives xyz789 while its deployment
  // gives abc123, and that difference is the fault.
  constexpr std::string_view kIds = R"(
Resources:
  Api:
    Type: AWS::ApiGateway::RestApi
    Properties: {Name: a}
  ByGetAtt:
    Type: AWS::ApiGateway::Deployment
    Properties: {RestApiId: !GetAtt Api.RestApiId}
  Stage:
    Type: AWS::ApiGateway::Stage
    Properties: {RestApiId: !Ref Api, DeploymentId: !Ref ByGetAtt}
  Literal:
    Type: AWS::ApiGateway::Deployment
    Properties: {RestApiId: abc123}
  LiteralStage:
    Type: AWS::ApiGateway::Stage
    Properties: {RestApiId: xyz789, DeploymentId: !Ref Literal}
)";
  // The entry at index 1 also lacks the leading slash, yet it passes because it configures nothing
  // beyond its path and method. Index 0 sets MetricsEnabled and is reported; index 2 sets
  // LoggingLevel but has a proper path.
  constexpr std::string_view kSettings = R"(
Resources:
  Stage:
    Type: AWS::ApiGateway::Stage
    Properties:
      RestApiId: a
      MethodSettings:
        - {ResourcePath: "~1items", HttpMethod: GET, MetricsEnabled: true}
        - {ResourcePath: "items", HttpMethod: GET}
        - {ResourcePath: "/items", HttpMethod: GET, LoggingLevel: INFO}
)";
  // The E3698 line is placed on the deployment Literal and not on the stage that refers to it, and
  // the value it expects, xyz789, is the stage's. Expected lines are grouped in the order of the
  // entry's rule ids, W3660 before E3660.
  expect_fixtures({
      // An API with both Body and BodyS3Location is reported for each, without an engine error.
      {"body mixing", kBody, {"W3660", "E3660"},
       {"W3660 | Api | Properties.Body | Defining 'Body' with a relation to resource 'Method' of type "
        "'AWS::ApiGateway::Method' may result in drift and orphaned resources",
        "W3660 | Api | Properties.BodyS3Location | Defining 'BodyS3Location' with a relation to resource 'Method' of "
        "type 'AWS::ApiGateway::Method' may result in drift and orphaned resources",
        "W3660 | FromS3 | Properties.BodyS3Location | Defining 'BodyS3Location' with a relation to resource "
        "'Validator' of type 'AWS::ApiGateway::RequestValidator' may result in drift and orphaned resources",
        "E3660 | Unnamed | Properties.Name | 'Name' is required when 'Body' or 'BodyS3Location' is not provided"}},
      {"Ref against GetAtt of one API", kIds, {"E3698"},
       {"E3698 | Literal | Properties.RestApiId | 'xyz789' was expected"}},
      {"method setting paths", kSettings, {"E3723"},
       {"E3723 | Stage | Properties.MethodSettings.0.ResourcePath | ResourcePath '~1items' must start with '/' when a "
        "method setting is configured"}},
  });
}

TEST(ResourcePolicies, Authorizers) {
  // Pool belongs to Other, but the method Custom uses it on Api with the type CUSTOM, which gives
  // two faults: the wrong kind of authorizer and the wrong API. Iam refers to the same Pool from
  // Other with AWS_IAM and adds no finding.
  constexpr std::string_view kAuth = R"(
Resources:
  Api:
    Type: AWS::ApiGateway::RestApi
    Properties: {Name: a}
  Other:
    Type: AWS::ApiGateway::RestApi
    Properties: {Name: b}
  Pool:
    Type: AWS::ApiGateway::Authorizer
    Properties: {RestApiId: !Ref Other, Type: COGNITO_USER_POOLS, Name: p}
  Custom:
    Type: AWS::ApiGateway::Method
    Properties: {RestApiId: !Ref Api, ResourceId: r, HttpMethod: GET, AuthorizationType: CUSTOM, AuthorizerId: !Ref Pool}
  Iam:
    Type: AWS::ApiGateway::Method
    Properties: {RestApiId: !Ref Other, ResourceId: r, HttpMethod: GET, AuthorizationType: AWS_IAM, AuthorizerId: !Ref Pool}
)";
  // Both lines name Pool, the authorizer, although the mismatch only arises from the method that
  // uses it. The expected API is the method's, printed as the reference itself because a Ref has
  // no literal value to show.
  expect_fixtures({
      {"authorizer types and APIs", kAuth, {"E3708", "E3699"},
       {"E3708 | Pool | Properties.Type | 'COGNITO_USER_POOLS' is not one of ['TOKEN', 'REQUEST']",
        "E3699 | Pool | Properties.RestApiId | {'Ref': 'Api'} was expected"}},
  });
}

TEST(ResourcePolicies, CloudFrontAndCodeBuild) {
  // In Cdn the wildcard is accepted as the whole first label, in "*.example.com", but not further
  // in. Its TargetOriginId names the origin group and no origin, and that is enough to satisfy
  // E3057; Lost names neither. Upper.example.com shows that a capital letter alone makes an alias
  // invalid. The bucket-only location has no slash and thus no key part.
  constexpr std::string_view kDistribution = R"(
Parameters:
  Alias: {Type: String}
Resources:
  Cdn:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        Aliases: ["*.example.com", "a.*.example.com", "Upper.example.com", "ok.example.com"]
        Origins: [{Id: web, DomainName: example.com}]
        OriginGroups: {Quantity: 1, Items: [{Id: group}]}
        DefaultCacheBehavior: {TargetOriginId: group, ViewerProtocolPolicy: allow-all}
  Lost:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        Origins: [{Id: web, DomainName: example.com}]
        DefaultCacheBehavior: {TargetOriginId: elsewhere, ViewerProtocolPolicy: allow-all}
  Deployed:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        Aliases: [!Ref Alias, !GetAtt Site.DomainName, Bad_Name]
        Origins: [{Id: web, DomainName: example.com}]
        DefaultCacheBehavior: {TargetOriginId: web, ViewerProtocolPolicy: allow-all}
  Site:
    Type: AWS::S3::Bucket
  Build:
    Type: AWS::CodeBuild::Project
    Properties: {Source: {Type: S3, Location: bucket-only}}
)";
  // Alias indexes are zero-based positions in the list as written. Bad_Name keeps index 2 even
  // though the Ref and the GetAtt before it are not judged.
  expect_fixtures({
      // Aliases that only deployment decides are passed over; the written ones beside them are judged.
      {"aliases, origins and sources", kDistribution, {"E3013", "E3057", "E3636"},
       {"E3013 | Cdn | Properties.DistributionConfig.Aliases.1 | CloudFront alias 'a.*.example.com' has wildcard in "
        "invalid position",
        "E3013 | Cdn | Properties.DistributionConfig.Aliases.2 | CloudFront alias 'Upper.example.com' is not a valid "
        "domain name",
        "E3013 | Deployed | Properties.DistributionConfig.Aliases.2 | CloudFront alias 'Bad_Name' is not a valid "
        "domain name",
        "E3057 | Lost | Properties.DistributionConfig.DefaultCacheBehavior.TargetOriginId | TargetOriginId "
        "'elsewhere' does not match any Origin Id in the distribution",
        "E3636 | Build | Properties.Source.Location | CodeBuild S3 source location 'bucket-only' must be in "
        "'bucket/key' format"}},
  });
}

TEST(ResourcePolicies, CodePipeline) {
  // The first stage holds only a Build action, so the pipeline has no source at its start. Out is
  // produced by Compile in the earlier stage and is a sound input for Stack, while Missing is
  // produced nowhere. The part of TemplatePath before "::" must be one of the action's own inputs,
  // here Out and Missing, and Other is neither.
  constexpr std::string_view kPipeline = R"(
Resources:
  Pipeline:
    Type: AWS::CodePipeline::Pipeline
    Properties:
      RoleArn: r
      Stages:
        - Name: Build
          Actions:
            - Name: Compile
              ActionTypeId: {Category: Build, Owner: AWS, Provider: CodeBuild, Version: "1"}
              OutputArtifacts: [{Name: Out}]
        - Name: Deploy
          Actions:
            - Name: Stack
              ActionTypeId: {Category: Deploy, Owner: AWS, Provider: CloudFormation, Version: "1"}
              InputArtifacts: [{Name: Out}, {Name: Missing}]
              Configuration: {TemplatePath: "Other::template.yaml"}
)";
  // These paths write list positions in brackets, as in Stages[1].Actions[0], unlike the dotted
  // positions of other rules. E3701 has a blank path and names the stage and the action in its
  // message instead.
  expect_fixtures({
      {"stages, artifacts and template paths", kPipeline, {"E3700", "E3701", "E3703"},
       {"E3700 | Pipeline | Properties.Stages[0] | First stage of a pipeline must contain at least one Source action",
        "E3701 | Pipeline |  | InputArtifact 'Missing' in stage 'Deploy' action 'Stack' does not reference a "
        "previously defined OutputArtifact",
        "E3703 | Pipeline | Properties.Stages[1].Actions[0].Configuration.TemplatePath | TemplatePath artifact 'Other' "
        "is not one of the InputArtifacts"}},
  });
}

// Covers limits that depend on a second value, either in another resource, as with the queue
// behind an event source, or in the same one, as with MinSize and MaxSize.
TEST(ResourcePolicies, CrossResourceSettings) {
  // BatchSize, MinSize and MaxSize are written as texts but compared as numbers: "11" is over the
  // limit of 10 that applies because Queue is FIFO. The record sets show how names are matched
  // against their zone: a final dot on either side and the case of letters make no difference, and
  // a name equal to the zone, as in Apex, is accepted. Only Stray, under example.org, lies outside
  // its zone.
  constexpr std::string_view kSettings = R"(
Resources:
  Queue:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: q.fifo}
  Mapping:
    Type: AWS::Lambda::EventSourceMapping
    Properties: {EventSourceArn: !GetAtt Queue.Arn, FunctionName: f, BatchSize: "11"}
  Group:
    Type: AWS::AutoScaling::AutoScalingGroup
    Properties: {MinSize: "5", MaxSize: "2", AvailabilityZones: [us-east-1a]}
  Image:
    Type: AWS::Lambda::Function
    Properties: {PackageType: Image, Handler: h, Layers: [l], Role: r, Code: {ImageUri: u}}
  Record:
    Type: AWS::Route53::RecordSet
    Properties: {Name: www.example.com., HostedZoneName: example.com, Type: A, TTL: "60", ResourceRecords: [1.2.3.4]}
  Apex:
    Type: AWS::Route53::RecordSet
    Properties: {Name: example.com, HostedZoneName: example.com., Type: A, TTL: "60", ResourceRecords: [1.2.3.4]}
  Stray:
    Type: AWS::Route53::RecordSet
    Properties: {Name: www.example.org, HostedZoneName: example.com., Type: A, TTL: "60", ResourceRecords: [1.2.3.4]}
  MixedCase:
    Type: AWS::Route53::RecordSet
    Properties: {Name: WWW.Example.Com., HostedZoneName: example.com, Type: A, TTL: "60", ResourceRecords: [1.2.3.4]}
  UpperZone:
    Type: AWS::Route53::RecordSet
    Properties: {Name: app.example.com, HostedZoneName: EXAMPLE.COM., Type: A, TTL: "60", ResourceRecords: [1.2.3.4]}
)";
  // Image sets both Handler and Layers but gets one line, at Handler. The message for Stray quotes
  // the zone as it was written, with its final dot.
  expect_fixtures({
      {"cross-resource settings", kSettings, {"E3705", "E3706", "E3685", "E3041"},
       {"E3705 | Mapping | Properties.BatchSize | BatchSize 11 exceeds maximum of 10 for SQS FIFO queue event source",
        "E3706 | Group | Properties.MaxSize | '2' is less than the minimum of 5",
        "E3685 | Image | Properties.Handler | Container image functions cannot specify Handler, Runtime, or Layers "
        "properties",
        "E3041 | Stray | Properties.Name | RecordSet Name 'www.example.org' is not a subdomain of HostedZoneName "
        "'example.com.'"}},
  });
}

TEST(ResourcePolicies, ListenersFunctionsCachesAndBalancers) {
  // Balancer gives no Type and is treated as an application load balancer, so one subnet is too
  // few; Network has one subnet too, but its type exempts it. Of the two environment variables
  // only AWS_REGION is reserved. In NestedSpaced the backslashes are part of the raw string and
  // are read by YAML, so the value holds plain quotes around the reference. It also shows that
  // W1053 looks inside longer texts and nested maps.
  constexpr std::string_view kSettings = R"(
Resources:
  Listener:
    Type: AWS::ElasticLoadBalancingV2::Listener
    Properties: {LoadBalancerArn: a, Port: 443, Protocol: HTTPS, DefaultActions: [{Type: forward, TargetGroupArn: t}]}
  Function:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: python3.12
      Handler: h
      Role: r
      Code: {ZipFile: x}
      Environment: {Variables: {AWS_REGION: x, MINE: y}}
  Cache:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties: {Engine: valkey, ReplicationGroupDescription: d}
  Balancer:
    Type: AWS::ElasticLoadBalancingV2::LoadBalancer
    Properties: {Subnets: [s1]}
  Network:
    Type: AWS::ElasticLoadBalancingV2::LoadBalancer
    Properties: {Type: network, Subnets: [s1]}
  Spaced:
    Type: AWS::SSM::Parameter
    Properties: {Type: String, Value: "{{ resolve:ssm:/name}}"}
  NestedSpaced:
    Type: AWS::SSM::Parameter
    Properties: {Type: String, Value: v, Tags: {a: "say \"{{ resolve:ssm:/n}}\""}}
)";
  // The paths for Listener and Cache name properties that the template does not contain, because
  // the finding is about their absence. The backslashes in the W1053 line are C++ escapes, so the
  // message compared holds bare quotes.
  expect_fixtures({
      {"listener, function, cache, balancer and dynamic reference settings", kSettings,
       {"E3676", "E3663", "E3704", "E3680", "W1053"},
       {"E3676 | Listener | Properties.Certificates | HTTPS listener requires Certificates",
        "E3663 | Function | Properties.Environment.Variables | Environment variable 'AWS_REGION' is a Lambda reserved "
        "key",
        "E3704 | Cache | Properties.TransitEncryptionEnabled | TransitEncryptionEnabled must be explicitly set when "
        "Engine is 'valkey'",
        "E3680 | Balancer | Properties.Subnets | Application load balancer requires at least 2 subnets",
        "W1053 | NestedSpaced | Properties.Tags.a | 'say \"{{ resolve:ssm:/n}}\"' has spaces and will not be "
        "resolved as a dynamic reference. Remove spaces from '{{resolve:...}}'",
        "W1053 | Spaced | Properties.Value | '{{ resolve:ssm:/name}}' has spaces and will not be resolved as a "
        "dynamic reference. Remove spaces from '{{resolve:...}}'"}},
  });
}

TEST(ResourcePolicies, TablesAndModules) {
  // The key schema uses pk, but the definitions are id and extra, so one name is missing and two
  // are unused. Table also sets neither BillingMode nor ProvisionedThroughput, and the default
  // mode makes the throughput required. The tags in Module are well formed; they are rejected
  // because the type ends in ::MODULE.
  constexpr std::string_view kTables = R"(
Resources:
  Table:
    Type: AWS::DynamoDB::Table
    Properties:
      AttributeDefinitions: [{AttributeName: id, AttributeType: S}, {AttributeName: extra, AttributeType: S}]
      KeySchema: [{AttributeName: pk, KeyType: HASH}]
  Module:
    Type: Org::Storage::Bucket::MODULE
    UpdatePolicy: {AutoScalingReplacingUpdate: {WillReplace: true}}
    Properties: {Tags: [{Key: a, Value: b}]}
)";
  // The unused names are listed as extra, id, which is alphabetical and not the order in the
  // template. UpdatePolicy has a path without the Properties prefix because it sits directly on
  // the resource.
  expect_fixtures({
      {"key schemas, throughput and modules", kTables, {"E3039", "E3639", "E5001"},
       {"E3039 | Table | Properties | AttributeDefinitions does not match KeySchema attributes. missing definitions: "
        "[pk]; unused definitions: [extra, id]",
        "E3639 | Table | Properties.ProvisionedThroughput | ProvisionedThroughput is required when BillingMode "
        "defaults to 'PROVISIONED'",
        "E5001 | Module | Properties.Tags | Tags is not permitted within Module resource 'Module'",
        "E5001 | Module | UpdatePolicy | UpdatePolicy is not permitted within Module resource 'Module'"}},
  });
}

}  // namespace
}  // namespace rego_policies_test

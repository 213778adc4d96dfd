"""AWS CLI commands as AWS documents them, through the generated operation catalog: each
row is the CLI command, the operation it calls and the parameters the AWS CLI hands to the
SDK (after its own parsing: shorthand as structures, `--count 1` as MinCount and MaxCount,
`fileb://` as bytes), and the resource template the command road synthesizes from them.
The rows carry the members that real commands pass: EC2 tag specifications, DynamoDB key
schemas, tags in other shapes, members named otherwise than the property, structures
shaped otherwise than the property, and create calls found by their noun."""
from __future__ import annotations

import json
import sys

import pytest

import formwork

from conftest import REPO

sys.path.insert(0, str(REPO / "tools" / "refdata"))
import cli_catalog  # noqa: E402  (the generator; its service models load only when it runs)

VPC = "vpc-0a60eb65b4EXAMPLE"
SUBNET = "subnet-0e3f5cac72EXAMPLE"
SG = "sg-0b0384b66dEXAMPLE"
ROLE = "arn:aws:iam::123456789012:role/service-role"


def tag(key: str, value: str) -> dict:
    return {"Key": key, "Value": value}


# (CLI command, service, operation, parameters, resource type, synthesized properties)
ROWS = [
    # EC2 TagSpecifications: the specification of the created resource's type gives its Tags.
    ("ec2 create-vpc --cidr-block 10.0.0.0/16 --tag-specifications "
     "ResourceType=vpc,Tags=[{Key=Name,Value=MyVpc}]",
     "ec2", "CreateVpc",
     {"CidrBlock": "10.0.0.0/16", "TagSpecifications": [{"ResourceType": "vpc", "Tags": [tag("Name", "MyVpc")]}]},
     "AWS::EC2::VPC", {"CidrBlock": "10.0.0.0/16", "Tags": [tag("Name", "MyVpc")]}),
    ("ec2 run-instances --image-id ami-0abcdef1234567890 --count 1 --instance-type t2.micro "
     "--key-name MyKeyPair --subnet-id subnet-... --tag-specifications "
     "'ResourceType=instance,Tags=[{Key=webserver,Value=production}]' "
     "'ResourceType=volume,Tags=[{Key=cost-center,Value=cc123}]'",
     "ec2", "RunInstances",
     {"ImageId": "ami-0abcdef1234567890", "MinCount": 1, "MaxCount": 1, "InstanceType": "t2.micro",
      "KeyName": "MyKeyPair", "SubnetId": SUBNET,
      "TagSpecifications": [{"ResourceType": "instance", "Tags": [tag("webserver", "production")]},
                            {"ResourceType": "volume", "Tags": [tag("cost-center", "cc123")]}]},
     "AWS::EC2::Instance",
     {"ImageId": "ami-0abcdef1234567890", "InstanceType": "t2.micro", "KeyName": "MyKeyPair",
      "SubnetId": SUBNET, "Tags": [tag("webserver", "production")]}),
    ("ec2 run-instances --image-id ami-0abcdef1234567890 --count 1 --instance-type t2.micro "
     "--tag-specifications 'ResourceType=volume,Tags=[{Key=cost-center,Value=cc123}]'",
     "ec2", "RunInstances",
     {"ImageId": "ami-0abcdef1234567890", "MinCount": 1, "MaxCount": 1, "InstanceType": "t2.micro",
      "TagSpecifications": [{"ResourceType": "volume", "Tags": [tag("cost-center", "cc123")]}]},
     "AWS::EC2::Instance", {"ImageId": "ami-0abcdef1234567890", "InstanceType": "t2.micro"}),
    ("ec2 create-security-group --group-name my-sg --description 'My security group' --vpc-id vpc-... "
     "--tag-specifications ResourceType=security-group,Tags=[{Key=Name,Value=my-sg}]",
     "ec2", "CreateSecurityGroup",
     {"GroupName": "my-sg", "Description": "My security group", "VpcId": VPC,
      "TagSpecifications": [{"ResourceType": "security-group", "Tags": [tag("Name", "my-sg")]}]},
     "AWS::EC2::SecurityGroup",
     {"GroupName": "my-sg", "GroupDescription": "My security group", "VpcId": VPC, "Tags": [tag("Name", "my-sg")]}),
    ("ec2 create-transit-gateway-vpc-attachment --transit-gateway-id tgw-... --vpc-id vpc-... "
     "--subnet-ids subnet-... --tag-specifications "
     "ResourceType=transit-gateway-attachment,Tags=[{Key=Name,Value=spoke}]",
     "ec2", "CreateTransitGatewayVpcAttachment",
     {"TransitGatewayId": "tgw-0262a0e521EXAMPLE", "VpcId": VPC, "SubnetIds": [SUBNET],
      "TagSpecifications": [{"ResourceType": "transit-gateway-attachment", "Tags": [tag("Name", "spoke")]}]},
     "AWS::EC2::TransitGatewayVpcAttachment",
     {"TransitGatewayId": "tgw-0262a0e521EXAMPLE", "VpcId": VPC, "SubnetIds": [SUBNET],
      "Tags": [tag("Name", "spoke")]}),
    # DynamoDB KeySchema, typed through oneOf in the schema.
    ("dynamodb create-table --table-name MusicCollection --attribute-definitions "
     "AttributeName=Artist,AttributeType=S AttributeName=SongTitle,AttributeType=S --key-schema "
     "AttributeName=Artist,KeyType=HASH AttributeName=SongTitle,KeyType=RANGE "
     "--provisioned-throughput ReadCapacityUnits=5,WriteCapacityUnits=5 --tags Key=Owner,Value=blueTeam",
     "dynamodb", "CreateTable",
     {"TableName": "MusicCollection",
      "AttributeDefinitions": [{"AttributeName": "Artist", "AttributeType": "S"},
                               {"AttributeName": "SongTitle", "AttributeType": "S"}],
      "KeySchema": [{"AttributeName": "Artist", "KeyType": "HASH"},
                    {"AttributeName": "SongTitle", "KeyType": "RANGE"}],
      "ProvisionedThroughput": {"ReadCapacityUnits": 5, "WriteCapacityUnits": 5},
      "Tags": [tag("Owner", "blueTeam")]},
     "AWS::DynamoDB::Table",
     {"TableName": "MusicCollection",
      "AttributeDefinitions": [{"AttributeName": "Artist", "AttributeType": "S"},
                               {"AttributeName": "SongTitle", "AttributeType": "S"}],
      "KeySchema": [{"AttributeName": "Artist", "KeyType": "HASH"},
                    {"AttributeName": "SongTitle", "KeyType": "RANGE"}],
      "ProvisionedThroughput": {"ReadCapacityUnits": 5, "WriteCapacityUnits": 5},
      "Tags": [tag("Owner", "blueTeam")]}),
    # Tags in other shapes: a map for an object of tags, EFS's FileSystemTags, CloudFront's Items.
    ("batch create-compute-environment --compute-environment-name unmanagedCE --type UNMANAGED "
     "--tags Department=Engineering,Team=Batch",
     "batch", "CreateComputeEnvironment",
     {"computeEnvironmentName": "unmanagedCE", "type": "UNMANAGED",
      "tags": {"Department": "Engineering", "Team": "Batch"}},
     "AWS::Batch::ComputeEnvironment",
     {"ComputeEnvironmentName": "unmanagedCE", "Type": "UNMANAGED",
      "Tags": {"Department": "Engineering", "Team": "Batch"}}),
    ("efs create-file-system --performance-mode generalPurpose --throughput-mode bursting --encrypted "
     "--tags Key=Name,Value=my-file-system",
     "efs", "CreateFileSystem",
     {"PerformanceMode": "generalPurpose", "ThroughputMode": "bursting", "Encrypted": True,
      "Tags": [tag("Name", "my-file-system")]},
     "AWS::EFS::FileSystem",
     {"PerformanceMode": "generalPurpose", "ThroughputMode": "bursting", "Encrypted": True,
      "FileSystemTags": [tag("Name", "my-file-system")]}),
    ("cloudfront create-vpc-origin --vpc-origin-endpoint-config "
     "Name=my-origin,Arn=arn:...:loadbalancer/app/my-alb/...,HTTPPort=80,HTTPSPort=443,"
     "OriginProtocolPolicy=https-only,OriginSslProtocols={Quantity=1,Items=[TLSv1.2]} "
     "--tags Items=[{Key=team,Value=edge}]",
     "cloudfront", "CreateVpcOrigin",
     {"VpcOriginEndpointConfig": {
         "Name": "my-origin",
         "Arn": "arn:aws:elasticloadbalancing:us-east-1:123456789012:loadbalancer/app/my-alb/1234567890abcdef",
         "HTTPPort": 80, "HTTPSPort": 443, "OriginProtocolPolicy": "https-only",
         "OriginSslProtocols": {"Quantity": 1, "Items": ["TLSv1.2"]}},
      "Tags": {"Items": [tag("team", "edge")]}},
     "AWS::CloudFront::VpcOrigin",
     {"VpcOriginEndpointConfig": {
         "Name": "my-origin",
         "Arn": "arn:aws:elasticloadbalancing:us-east-1:123456789012:loadbalancer/app/my-alb/1234567890abcdef",
         "HTTPPort": 80, "HTTPSPort": 443, "OriginProtocolPolicy": "https-only",
         "OriginSSLProtocols": ["TLSv1.2"]},
      "Tags": [tag("team", "edge")]}),
    # Members named otherwise than the property.
    ("ec2 create-network-interface --subnet-id subnet-... --description 'my network interface' "
     "--groups sg-... --private-ip-address 10.0.2.17",
     "ec2", "CreateNetworkInterface",
     {"SubnetId": SUBNET, "Description": "my network interface", "Groups": [SG],
      "PrivateIpAddress": "10.0.2.17"},
     "AWS::EC2::NetworkInterface",
     {"SubnetId": SUBNET, "Description": "my network interface", "GroupSet": [SG],
      "PrivateIpAddress": "10.0.2.17"}),
    ("rds create-db-cluster-parameter-group --db-cluster-parameter-group-name mydbclusterparametergroup "
     "--db-parameter-group-family aurora-mysql8.0 --description 'My new cluster parameter group'",
     "rds", "CreateDBClusterParameterGroup",
     {"DBClusterParameterGroupName": "mydbclusterparametergroup", "DBParameterGroupFamily": "aurora-mysql8.0",
      "Description": "My new cluster parameter group"},
     "AWS::RDS::DBClusterParameterGroup",
     {"DBClusterParameterGroupName": "mydbclusterparametergroup", "Family": "aurora-mysql8.0",
      "Description": "My new cluster parameter group"}),
    ("ec2 create-customer-gateway --type ipsec.1 --public-ip 12.1.2.3 --bgp-asn 65534",
     "ec2", "CreateCustomerGateway", {"Type": "ipsec.1", "PublicIp": "12.1.2.3", "BgpAsn": 65534},
     "AWS::EC2::CustomerGateway", {"Type": "ipsec.1", "IpAddress": "12.1.2.3", "BgpAsn": 65534}),
    ("ecs create-cluster --cluster-name MyCluster --settings name=containerInsights,value=enabled",
     "ecs", "CreateCluster",
     {"clusterName": "MyCluster", "settings": [{"name": "containerInsights", "value": "enabled"}]},
     "AWS::ECS::Cluster",
     {"ClusterName": "MyCluster", "ClusterSettings": [{"Name": "containerInsights", "Value": "enabled"}]}),
    ("ecr-public create-repository --repository-name project-a/nginx-web-app --catalog-data "
     "file://catalogData.json",
     "ecr-public", "CreateRepository",
     {"repositoryName": "project-a/nginx-web-app",
      "catalogData": {"description": "My project-a ECR Public Repository", "architectures": ["ARM", "x86-64"],
                      "operatingSystems": ["Linux"], "aboutText": "## Quick reference", "usageText": "## Usage"}},
     "AWS::ECR::PublicRepository",
     {"RepositoryName": "project-a/nginx-web-app",
      "RepositoryCatalogData": {"RepositoryDescription": "My project-a ECR Public Repository",
                                "Architectures": ["ARM", "x86-64"], "OperatingSystems": ["Linux"],
                                "AboutText": "## Quick reference", "UsageText": "## Usage"}}),
    ("athena create-work-group --name Data_Analyst_Group --configuration "
     "ResultConfiguration={OutputLocation=\"s3://amzn-s3-demo-bucket\"},EnforceWorkGroupConfiguration=true,"
     "PublishCloudWatchMetricsEnabled=true",
     "athena", "CreateWorkGroup",
     {"Name": "Data_Analyst_Group",
      "Configuration": {"ResultConfiguration": {"OutputLocation": "s3://amzn-s3-demo-bucket"},
                        "EnforceWorkGroupConfiguration": True, "PublishCloudWatchMetricsEnabled": True}},
     "AWS::Athena::WorkGroup",
     {"Name": "Data_Analyst_Group",
      "WorkGroupConfiguration": {"ResultConfiguration": {"OutputLocation": "s3://amzn-s3-demo-bucket"},
                                 "EnforceWorkGroupConfiguration": True,
                                 "PublishCloudWatchMetricsEnabled": True}}),
    # Structures shaped otherwise than the property.
    ("autoscaling create-auto-scaling-group --auto-scaling-group-name my-asg --launch-template "
     "LaunchTemplateName=my-launch-template,Version='1' --min-size 1 --max-size 5 --vpc-zone-identifier "
     "subnet-...,subnet-... --tags ResourceId=my-asg,ResourceType=auto-scaling-group,Key=Role,"
     "Value=WebServer,PropagateAtLaunch=true",
     "autoscaling", "CreateAutoScalingGroup",
     {"AutoScalingGroupName": "my-asg", "LaunchTemplate": {"LaunchTemplateName": "my-launch-template", "Version": "1"},
      "MinSize": 1, "MaxSize": 5, "VPCZoneIdentifier": f"{SUBNET},subnet-012345678EXAMPLE",
      "Tags": [{"ResourceId": "my-asg", "ResourceType": "auto-scaling-group", "Key": "Role",
                "Value": "WebServer", "PropagateAtLaunch": True}]},
     "AWS::AutoScaling::AutoScalingGroup",
     {"AutoScalingGroupName": "my-asg", "LaunchTemplate": {"LaunchTemplateName": "my-launch-template", "Version": "1"},
      "MinSize": "1", "MaxSize": "5", "VPCZoneIdentifier": [SUBNET, "subnet-012345678EXAMPLE"],
      "Tags": [{"Key": "Role", "Value": "WebServer", "PropagateAtLaunch": True}]}),
    ("autoscaling create-launch-configuration --launch-configuration-name my-lc --image-id "
     "ami-04d5cc9b88EXAMPLE --instance-type m5.large --instance-monitoring Enabled=false",
     "autoscaling", "CreateLaunchConfiguration",
     {"LaunchConfigurationName": "my-lc", "ImageId": "ami-04d5cc9b88EXAMPLE", "InstanceType": "m5.large",
      "InstanceMonitoring": {"Enabled": False}},
     "AWS::AutoScaling::LaunchConfiguration",
     {"LaunchConfigurationName": "my-lc", "ImageId": "ami-04d5cc9b88EXAMPLE", "InstanceType": "m5.large",
      "InstanceMonitoring": False}),
    ("ec2 create-vpn-connection --type ipsec.1 --customer-gateway-id cgw-... --vpn-gateway-id vgw-... "
     "--options \"{\\\"StaticRoutesOnly\\\":true}\"",
     "ec2", "CreateVpnConnection",
     {"Type": "ipsec.1", "CustomerGatewayId": "cgw-001122334EXAMPLE", "VpnGatewayId": "vgw-1a1a1a1a1EXAMPLE",
      "Options": {"StaticRoutesOnly": True}},
     "AWS::EC2::VPNConnection",
     {"Type": "ipsec.1", "CustomerGatewayId": "cgw-001122334EXAMPLE", "VpnGatewayId": "vgw-1a1a1a1a1EXAMPLE",
      "StaticRoutesOnly": True}),
    ("ec2 create-transit-gateway --description MyTGW --options AmazonSideAsn=64516,"
     "AutoAcceptSharedAttachments=enable,DefaultRouteTableAssociation=enable,"
     "DefaultRouteTablePropagation=enable,VpnEcmpSupport=enable,DnsSupport=enable",
     "ec2", "CreateTransitGateway",
     {"Description": "MyTGW",
      "Options": {"AmazonSideAsn": 64516, "AutoAcceptSharedAttachments": "enable",
                  "DefaultRouteTableAssociation": "enable", "DefaultRouteTablePropagation": "enable",
                  "VpnEcmpSupport": "enable", "DnsSupport": "enable"}},
     "AWS::EC2::TransitGateway",
     {"Description": "MyTGW", "AmazonSideAsn": 64516, "AutoAcceptSharedAttachments": "enable",
      "DefaultRouteTableAssociation": "enable", "DefaultRouteTablePropagation": "enable",
      "VpnEcmpSupport": "enable", "DnsSupport": "enable"}),
    ("backup create-backup-plan --backup-plan file://backup-plan.json",
     "backup", "CreateBackupPlan",
     {"BackupPlan": {"BackupPlanName": "Example-Backup-Plan", "Rules": [{
         "RuleName": "DailyBackups", "ScheduleExpression": "cron(0 5 ? * * *)", "StartWindowMinutes": 480,
         "TargetBackupVaultName": "Default", "Lifecycle": {"DeleteAfterDays": 35}}]}},
     "AWS::Backup::BackupPlan",
     {"BackupPlan": {"BackupPlanName": "Example-Backup-Plan", "BackupPlanRule": [{
         "RuleName": "DailyBackups", "ScheduleExpression": "cron(0 5 ? * * *)", "StartWindowMinutes": 480,
         "TargetBackupVault": "Default", "Lifecycle": {"DeleteAfterDays": 35}}]}}),
    ("cloudfront create-distribution --origin-domain-name amzn-s3-demo-bucket.s3.amazonaws.com "
     "--default-root-object index.html",
     "cloudfront", "CreateDistribution",
     {"DistributionConfig": {
         "CallerReference": "cli-1574382155-496510",
         "Origins": {"Quantity": 1, "Items": [{
             "Id": "amzn-s3-demo-bucket.s3.amazonaws.com-1574382155-273939",
             "DomainName": "amzn-s3-demo-bucket.s3.amazonaws.com",
             "S3OriginConfig": {"OriginAccessIdentity": ""}}]},
         "DefaultCacheBehavior": {
             "TargetOriginId": "amzn-s3-demo-bucket.s3.amazonaws.com-1574382155-273939",
             "ForwardedValues": {"QueryString": False, "Cookies": {"Forward": "none"}},
             "TrustedSigners": {"Enabled": False, "Quantity": 0},
             "ViewerProtocolPolicy": "allow-all", "MinTTL": 0},
         "Enabled": True, "Comment": "", "DefaultRootObject": "index.html"}},
     "AWS::CloudFront::Distribution",
     {"DistributionConfig": {
         "Origins": [{"Id": "amzn-s3-demo-bucket.s3.amazonaws.com-1574382155-273939",
                      "DomainName": "amzn-s3-demo-bucket.s3.amazonaws.com",
                      "S3OriginConfig": {"OriginAccessIdentity": ""}}],
         "DefaultCacheBehavior": {
             "TargetOriginId": "amzn-s3-demo-bucket.s3.amazonaws.com-1574382155-273939",
             "ForwardedValues": {"QueryString": False, "Cookies": {"Forward": "none"}},
             "ViewerProtocolPolicy": "allow-all", "MinTTL": 0},
         "Enabled": True, "Comment": "", "DefaultRootObject": "index.html"}}),
    ("wafv2 create-regex-pattern-set --name regexPatterSet01 --scope REGIONAL --description 'Test web-acl' "
     "--regular-expression-list '[{\"RegexString\": \"/[0-9]*/\"},{\"RegexString\": \"/[a-z]*/\"}]'",
     "wafv2", "CreateRegexPatternSet",
     {"Name": "regexPatterSet01", "Scope": "REGIONAL", "Description": "Test web-acl",
      "RegularExpressionList": [{"RegexString": "/[0-9]*/"}, {"RegexString": "/[a-z]*/"}]},
     "AWS::WAFv2::RegexPatternSet",
     {"Name": "regexPatterSet01", "Scope": "REGIONAL", "Description": "Test web-acl",
      "RegularExpressionList": ["/[0-9]*/", "/[a-z]*/"]}),
    ("ssm register-task-with-maintenance-window --window-id mw-... --task-arn AWS-RunShellScript "
     "--max-concurrency 1 --max-errors 1 --priority 10 --targets Key=InstanceIds,Values=i-... "
     "--task-type RUN_COMMAND --task-invocation-parameters "
     "'{\"RunCommand\":{\"Parameters\":{\"commands\":[\"df\"]}}}'",
     "ssm", "RegisterTaskWithMaintenanceWindow",
     {"WindowId": "mw-ab12cd34eEXAMPLE", "TaskArn": "AWS-RunShellScript", "MaxConcurrency": "1",
      "MaxErrors": "1", "Priority": 10, "Targets": [{"Key": "InstanceIds", "Values": ["i-0471e04240EXAMPLE"]}],
      "TaskType": "RUN_COMMAND", "TaskInvocationParameters": {"RunCommand": {"Parameters": {"commands": ["df"]}}}},
     "AWS::SSM::MaintenanceWindowTask",
     {"WindowId": "mw-ab12cd34eEXAMPLE", "TaskArn": "AWS-RunShellScript", "MaxConcurrency": "1",
      "MaxErrors": "1", "Priority": 10, "Targets": [{"Key": "InstanceIds", "Values": ["i-0471e04240EXAMPLE"]}],
      "TaskType": "RUN_COMMAND",
      "TaskInvocationParameters": {"MaintenanceWindowRunCommandParameters": {"Parameters": {"commands": ["df"]}}}}),
    # Create calls that no handler permission names, found as the service's Create<Noun>.
    ("apigateway create-rest-api --name 'My First API' --description 'This is my first API'",
     "apigateway", "CreateRestApi", {"name": "My First API", "description": "This is my first API"},
     "AWS::ApiGateway::RestApi", {"Name": "My First API", "Description": "This is my first API"}),
    ("docdb create-db-cluster --db-cluster-identifier sample-cluster --engine docdb "
     "--master-username master-user --master-user-password password",
     "docdb", "CreateDBCluster",
     {"DBClusterIdentifier": "sample-cluster", "Engine": "docdb", "MasterUsername": "master-user",
      "MasterUserPassword": "password"},
     "AWS::DocDB::DBCluster",
     {"DBClusterIdentifier": "sample-cluster", "MasterUsername": "master-user", "MasterUserPassword": "password"}),
    ("codebuild create-project --name my-demo-project --source type=S3,location=codebuild-us-west-2-"
     "123456789012-input-bucket/my-source.zip --artifacts type=S3,location=codebuild-us-west-2-"
     "123456789012-output-bucket --environment type=LINUX_CONTAINER,image=aws/codebuild/standard:4.0,"
     "computeType=BUILD_GENERAL1_SMALL --service-role arn:aws:iam::123456789012:role/service-role/"
     "my-codebuild-service-role",
     "codebuild", "CreateProject",
     {"name": "my-demo-project",
      "source": {"type": "S3", "location": "codebuild-us-west-2-123456789012-input-bucket/my-source.zip"},
      "artifacts": {"type": "S3", "location": "codebuild-us-west-2-123456789012-output-bucket"},
      "environment": {"type": "LINUX_CONTAINER", "image": "aws/codebuild/standard:4.0",
                      "computeType": "BUILD_GENERAL1_SMALL"},
      "serviceRole": "arn:aws:iam::123456789012:role/service-role/my-codebuild-service-role"},
     "AWS::CodeBuild::Project",
     {"Name": "my-demo-project",
      "Source": {"Type": "S3", "Location": "codebuild-us-west-2-123456789012-input-bucket/my-source.zip"},
      "Artifacts": {"Type": "S3", "Location": "codebuild-us-west-2-123456789012-output-bucket"},
      "Environment": {"Type": "LINUX_CONTAINER", "Image": "aws/codebuild/standard:4.0",
                      "ComputeType": "BUILD_GENERAL1_SMALL"},
      "ServiceRole": "arn:aws:iam::123456789012:role/service-role/my-codebuild-service-role"}),
    ("codecommit create-repository --repository-name MyDemoRepo --repository-description "
     "'My demonstration repository'",
     "codecommit", "CreateRepository",
     {"repositoryName": "MyDemoRepo", "repositoryDescription": "My demonstration repository"},
     "AWS::CodeCommit::Repository",
     {"RepositoryName": "MyDemoRepo", "RepositoryDescription": "My demonstration repository"}),
    ("servicediscovery create-private-dns-namespace --name example.com --vpc vpc-...",
     "servicediscovery", "CreatePrivateDnsNamespace", {"Name": "example.com", "Vpc": VPC},
     "AWS::ServiceDiscovery::PrivateDnsNamespace", {"Name": "example.com", "Vpc": VPC}),
    # Names CloudFormation generates itself: read and dropped, the rest validated.
    ("autoscaling put-scheduled-update-group-action --auto-scaling-group-name my-asg "
     "--scheduled-action-name my-scheduled-action --recurrence '0 9 * * *' --min-size 2 --max-size 6 "
     "--desired-capacity 4",
     "autoscaling", "PutScheduledUpdateGroupAction",
     {"AutoScalingGroupName": "my-asg", "ScheduledActionName": "my-scheduled-action",
      "Recurrence": "0 9 * * *", "MinSize": 2, "MaxSize": 6, "DesiredCapacity": 4},
     "AWS::AutoScaling::ScheduledAction",
     {"AutoScalingGroupName": "my-asg", "Recurrence": "0 9 * * *", "MinSize": 2, "MaxSize": 6,
      "DesiredCapacity": 4}),
    ("ec2 create-placement-group --group-name my-cluster --strategy cluster",
     "ec2", "CreatePlacementGroup", {"GroupName": "my-cluster", "Strategy": "cluster"},
     "AWS::EC2::PlacementGroup", {"Strategy": "cluster"}),
    ("elasticache create-cache-parameter-group --cache-parameter-group-name mygroup "
     "--cache-parameter-group-family redis5.0 --description 'My first parameter group'",
     "elasticache", "CreateCacheParameterGroup",
     {"CacheParameterGroupName": "mygroup", "CacheParameterGroupFamily": "redis5.0",
      "Description": "My first parameter group"},
     "AWS::ElastiCache::ParameterGroup",
     {"CacheParameterGroupFamily": "redis5.0", "Description": "My first parameter group"}),
    # A member CloudFormation spells otherwise inside a structure.
    ("dynamodb create-table --table-name MusicCollection --attribute-definitions "
     "AttributeName=Artist,AttributeType=S --key-schema AttributeName=Artist,KeyType=HASH "
     "--billing-mode PAY_PER_REQUEST --sse-specification Enabled=true,SSEType=KMS",
     "dynamodb", "CreateTable",
     {"TableName": "MusicCollection", "AttributeDefinitions": [{"AttributeName": "Artist", "AttributeType": "S"}],
      "KeySchema": [{"AttributeName": "Artist", "KeyType": "HASH"}], "BillingMode": "PAY_PER_REQUEST",
      "SSESpecification": {"Enabled": True, "SSEType": "KMS"}},
     "AWS::DynamoDB::Table",
     {"TableName": "MusicCollection", "AttributeDefinitions": [{"AttributeName": "Artist", "AttributeType": "S"}],
      "KeySchema": [{"AttributeName": "Artist", "KeyType": "HASH"}], "BillingMode": "PAY_PER_REQUEST",
      "SSESpecification": {"SSEEnabled": True, "SSEType": "KMS"}}),
    ("dax create-cluster --cluster-name daxcluster --node-type dax.r4.large --replication-factor 3 "
     "--iam-role-arn arn:aws:iam::123456789012:role/DAXServiceRoleForDynamoDBAccess --sse-specification Enabled=true",
     "dax", "CreateCluster",
     {"ClusterName": "daxcluster", "NodeType": "dax.r4.large", "ReplicationFactor": 3,
      "IamRoleArn": "arn:aws:iam::123456789012:role/DAXServiceRoleForDynamoDBAccess",
      "SSESpecification": {"Enabled": True}},
     "AWS::DAX::Cluster",
     {"ClusterName": "daxcluster", "NodeType": "dax.r4.large", "ReplicationFactor": 3,
      "IAMRoleARN": "arn:aws:iam::123456789012:role/DAXServiceRoleForDynamoDBAccess",
      "SSESpecification": {"SSEEnabled": True}}),
    # A create call without arguments makes the resource all the same.
    ("ec2 create-internet-gateway", "ec2", "CreateInternetGateway", {}, "AWS::EC2::InternetGateway", {}),
    ("iam create-access-key --user-name Bob",
     "iam", "CreateAccessKey", {"UserName": "Bob"}, "AWS::IAM::AccessKey", {"UserName": "Bob"}),
    ("dax create-cluster --cluster-name daxcluster --node-type dax.r4.large --replication-factor 3 "
     "--iam-role-arn arn:aws:iam::123456789012:role/DAXServiceRoleForDynamoDBAccess",
     "dax", "CreateCluster",
     {"ClusterName": "daxcluster", "NodeType": "dax.r4.large", "ReplicationFactor": 3,
      "IamRoleArn": "arn:aws:iam::123456789012:role/DAXServiceRoleForDynamoDBAccess"},
     "AWS::DAX::Cluster",
     {"ClusterName": "daxcluster", "NodeType": "dax.r4.large", "ReplicationFactor": 3,
      "IAMRoleARN": "arn:aws:iam::123456789012:role/DAXServiceRoleForDynamoDBAccess"}),
]


@pytest.mark.parametrize("command,service,operation,parameters,cfn_type,properties", ROWS,
                         ids=[r[0].split(" --")[0] + f" #{i}" for i, r in enumerate(ROWS)])
def test_documented_command_validates(cel: formwork.PyCelEngine, command: str, service: str,
                                      operation: str, parameters: dict, cfn_type: str,
                                      properties: dict) -> None:
    outcome = cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
        service_name=service, operation_name=operation, parameters=parameters))
    assert outcome.status == formwork.AwsCliCommandValidationStatus.Validated, outcome.reason
    assert outcome.template_source == formwork.AwsCliTemplateSource.SynthesizedCreate
    assert outcome.resource_types == [cfn_type]
    assert json.loads(outcome.template) == {
        "AWSTemplateFormatVersion": "2010-09-09",
        "Resources": {"Resource": {"Type": cfn_type, "Properties": properties}}}
    # A command AWS documents is a valid call: its template draws no error.
    assert [d.message for d in outcome.report.diagnostics if d.rule_id.startswith("E")] == []


# What a real command passes but the property cannot hold is skipped, naming the member.
SKIPS = [
    # aws cloudfront create-distribution --distribution-config file://dist.json, whose default
    # cache behaviour lists the cached methods inside the allowed ones; CloudFormation keeps
    # them side by side.
    ("cloudfront", "CreateDistribution",
     {"DistributionConfig": {"CallerReference": "r1", "Enabled": True, "Comment": "",
                             "Origins": {"Quantity": 1, "Items": [{"Id": "o", "DomainName": "example.com"}]},
                             "DefaultCacheBehavior": {"TargetOriginId": "o", "ViewerProtocolPolicy": "allow-all",
                                                      "AllowedMethods": {"Quantity": 2, "Items": ["GET", "HEAD"]}}}},
     "parameter 'DistributionConfig.DefaultCacheBehavior.AllowedMethods' has no mapping to a property "
     "on AWS::CloudFront::Distribution"),
    # aws ec2 create-customer-gateway --public-ip ... --ip-address ...: one address, named twice
    ("ec2", "CreateCustomerGateway", {"Type": "ipsec.1", "PublicIp": "12.1.2.3", "IpAddress": "12.1.2.3"},
     "parameter 'PublicIp' repeats parameter 'IpAddress', so it has no representation as property "
     "'IpAddress' on AWS::EC2::CustomerGateway"),
    # aws cloudformation update-stack --stack-name my-stack --use-previous-template: no resource
    # command, and the template it names lives only in the stack
    ("cloudformation", "UpdateStack", {"StackName": "my-stack", "UsePreviousTemplate": True,
                                       "Parameters": [{"ParameterKey": "Env", "ParameterValue": "prod"}]},
     "UsePreviousTemplate reuses the stack's deployed template, which is unavailable to the offline validator"),
    # aws s3api create-session --bucket ...: the catalog maps no resource type to the call
    ("s3api", "CreateSession", {"Bucket": "amzn-s3-demo-bucket--usw2-az1--x-s3"},
     "no catalog entry maps CreateSession to a resource type"),
]


@pytest.mark.parametrize("service,operation,parameters,reason", SKIPS, ids=[s[1] for s in SKIPS])
def test_unrepresentable_command_is_skipped_with_its_reason(cel: formwork.PyCelEngine, service: str,
                                                            operation: str, parameters: dict,
                                                            reason: str) -> None:
    outcome = cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
        service_name=service, operation_name=operation, parameters=parameters))
    assert (outcome.status, outcome.reason) == (formwork.AwsCliCommandValidationStatus.Skipped, reason)


EC2_RESOURCE_TYPES = ["instance", "volume", "vpc", "security-group", "natgateway", "vpc-endpoint-service",
                      "transit-gateway-attachment", "elastic-ip"]


@pytest.mark.parametrize("cfn_type,operation,curated,value", [
    ("AWS::EC2::VPC", "CreateVpc", {}, "vpc"),                            # the noun, case aside
    ("AWS::EC2::SecurityGroup", "CreateSecurityGroup", {}, "security-group"),  # hyphens aside
    ("AWS::EC2::Instance", "RunInstances", {}, "instance"),
    ("AWS::EC2::VPCEndpointService", "CreateVpcEndpointServiceConfiguration", {}, "vpc-endpoint-service"),
    ("AWS::EC2::EIP", "AllocateAddress", {"AWS::EC2::EIP": "elastic-ip"}, "elastic-ip"),
    ("AWS::EC2::EIP", "AllocateAddress", {}, None),                      # spelled by neither
    ("AWS::EC2::Host", "AllocateHosts", {"AWS::EC2::Host": "dedicated-host"}, None),  # not offered
])
def test_tag_specification_resource_type(cfn_type: str, operation: str, curated: dict, value: str) -> None:
    assert cli_catalog._tag_resource_type(EC2_RESOURCE_TYPES, cfn_type, operation, curated) == value


@pytest.mark.parametrize("member,prop,noun,names", [
    ("StreamName", "Name", "Stream", True),                               # the noun's end
    ("DBParameterGroupFamily", "Family", "DBClusterParameterGroup", True),  # its words in order
    ("DBParameterGroupFamily", "Family", "DBParameterGroup", True),
    ("GroupParameterFamily", "Family", "DBClusterParameterGroup", False),   # out of order
    ("SubnetGroupName", "Name", "DBClusterParameterGroup", False),          # a word it lacks
    ("Family", "Family", "DBClusterParameterGroup", False),                 # no words before
])
def test_member_named_after_the_resource_noun(member: str, prop: str, noun: str, names: bool) -> None:
    assert cli_catalog._names_noun(member, prop, noun) is names


# Caller rules on a command: every finding about the command's resource stays, whatever path
# form the rule writes or with none; findings about the template made up around the resource
# (its description, here) are removed, though the same template draws them.
def _cel_rule(rule_id: str, prop_path, expression: str, resource_type="AWS::S3::Bucket") -> dict:
    rule = {"rule_id": rule_id, "expression": expression, "message": f"{rule_id} fired", "severity": "ERROR"}
    if resource_type:
        rule["resource_type"] = resource_type
    if prop_path is not None:
        rule["prop_path"] = prop_path
    return rule


NOT_CORP = "has(properties.BucketName) && !properties.BucketName.startsWith('corp-')"
CALLER_CEL = json.dumps({"rules": [
    _cel_rule("CEL_BARE", "BucketName", NOT_CORP),
    _cel_rule("CEL_DOTTED", "Properties.BucketName", NOT_CORP),
    _cel_rule("CEL_SLASHED", "Properties/BucketName", NOT_CORP),
    _cel_rule("CEL_NO_PATH", None, NOT_CORP),
    _cel_rule("CEL_UNSET", "Tags", "!has(properties.Tags)"),  # the created bucket has no tags
    _cel_rule("CEL_TEMPLATE", None, "template.description == null", resource_type=None),
]})
CALLER_REGO = '''package corp.buckets
import rego.v1
paths := {"REGO_SLASHED": "Properties/BucketName", "REGO_ROOTED": "/Properties/BucketName",
          "REGO_BARE": "BucketName", "REGO_DOTTED": "Properties.BucketName",
          "REGO_FROM_TEMPLATE": "Resources/Resource/Properties/BucketName"}
violation contains f if {
  some id, r in input.resources
  r.resourceType == "AWS::S3::Bucket"
  not startswith(r.properties.BucketName, "corp-")
  some rule, path in paths
  f := {"rule_id": rule, "severity": "error", "resource_id": id, "resource_path": path, "message": "not corp-*"}
}
violation contains f if {
  some id, r in input.resources
  r.resourceType == "AWS::S3::Bucket"
  not startswith(r.properties.BucketName, "corp-")
  f := {"rule_id": "REGO_ID_ONLY", "severity": "error", "resource_id": id, "message": "not corp-*"}
}
violation contains f if {
  input.template.description == null
  f := {"rule_id": "REGO_TEMPLATE", "severity": "error", "message": "no description"}
}
'''
CALLER_GUARD = '''let b = Resources.*[ Type == "AWS::S3::Bucket" ]
rule GUARD_NAME when %b !empty {
  %b.Properties.BucketName == /^corp-/
  <<bucket names start with corp->>
}
rule GUARD_TAGS when %b !empty {
  %b.Properties.Tags exists
}
rule GUARD_DESCRIPTION {
  Description exists
}
'''
ABOUT_THE_BUCKET = {"CEL_BARE", "CEL_DOTTED", "CEL_SLASHED", "CEL_NO_PATH", "CEL_UNSET",
                    "REGO_SLASHED", "REGO_ROOTED", "REGO_BARE", "REGO_DOTTED", "REGO_FROM_TEMPLATE",
                    "REGO_ID_ONLY", "GUARD_NAME", "GUARD_TAGS"}
ABOUT_THE_TEMPLATE = {"CEL_TEMPLATE", "REGO_TEMPLATE", "GUARD_DESCRIPTION"}


def _caller_engine(kind: str):
    cel = [formwork.ExternalRuleSource("corp.json", CALLER_CEL)]
    rego = [formwork.ExternalRuleSource("corp.rego", CALLER_REGO)]
    guard = [formwork.ExternalRuleSource("corp.guard", CALLER_GUARD)]
    if kind == "cel":
        return formwork.PyCelEngine(formwork.EngineConfig(custom_rules=cel, guard_rules=guard)), "CEL_"
    if kind == "rego":
        return formwork.PyRegoEngine(formwork.EngineConfig(custom_rules=rego, guard_rules=guard)), "REGO_"
    return formwork.PyCompositeEngine(formwork.CompositeEngineConfig(
        rego_rules=rego, cel_rules=cel, guard_rules=guard)), ""


@pytest.mark.parametrize("kind", ["cel", "rego", "composite"])
def test_command_keeps_caller_findings_about_its_resource_in_every_path_form(kind: str) -> None:
    engine, own = _caller_engine(kind)
    ran = {r for r in ABOUT_THE_BUCKET | ABOUT_THE_TEMPLATE if r.startswith((own, "GUARD_"))}
    outcome = engine.validate_aws_cli_command(formwork.AwsCliCommandContext(
        "s3api", "CreateBucket", {"Bucket": "my-bucket-1"}))
    assert outcome.status == formwork.AwsCliCommandValidationStatus.Validated, outcome.reason
    kept = {d.rule_id for d in outcome.report.diagnostics if d.source in (
        formwork.RuleOrigin.Custom, formwork.RuleOrigin.Guard)}
    assert kept == ran & ABOUT_THE_BUCKET
    # The template itself draws every one of them: the command's report drops only those
    # about the template.
    template = engine.validate_template(outcome.template, formwork.ValidateConfig(
        severity_level=formwork.Severity.Warn))
    assert {d.rule_id for d in template.diagnostics if not d.rule_id[1:].isdigit()} == ran
    assert outcome.report.metadata.suppressed >= len(ran & ABOUT_THE_TEMPLATE)


def test_update_command_keeps_caller_findings_only_on_what_it_changes() -> None:
    expression = "true"
    rules = json.dumps({"rules": [
        _cel_rule("ON_TIMEOUT", "Timeout", expression, "AWS::Lambda::Function"),
        _cel_rule("ON_MEMORY", "Properties.MemorySize", expression, "AWS::Lambda::Function"),
        _cel_rule("ON_FUNCTION", None, expression, "AWS::Lambda::Function")]})
    engine = formwork.PyCelEngine(formwork.EngineConfig(custom_rules=[formwork.ExternalRuleSource("f.json", rules)]))
    outcome = engine.validate_aws_cli_command(formwork.AwsCliCommandContext(
        "lambda", "UpdateFunctionConfiguration", {"FunctionName": "f", "Timeout": 30}))
    assert outcome.status == formwork.AwsCliCommandValidationStatus.Validated, outcome.reason
    # MemorySize is not changed, so the template's lack of it says nothing about the function.
    assert {d.rule_id for d in outcome.report.diagnostics if d.source == formwork.RuleOrigin.Custom} == {
        "ON_TIMEOUT", "ON_FUNCTION"}


# A command whose template the validator refuses is never reported as validated.
@pytest.mark.parametrize("service,operation,parameters", [
    # aws ec2 create-vpc with 100,000 tags: a template over 10 MiB, refused before it is built
    ("ec2", "CreateVpc", {"CidrBlock": "10.0.0.0/16", "TagSpecifications": [
        {"ResourceType": "vpc", "Tags": [{"Key": f"k{i}", "Value": "v" * 100} for i in range(100_000)]}]}),
    ("cloudformation", "CreateStack", {"StackName": "s", "TemplateBody": "Resources: {}\n" + " " * (10 << 20)}),
], ids=["synthesized", "template body"])
def test_command_whose_template_is_refused_is_not_validated(cel: formwork.PyCelEngine, service: str,
                                                            operation: str, parameters: dict) -> None:
    outcome = cel.validate_aws_cli_command(formwork.AwsCliCommandContext(service, operation, parameters))
    assert (outcome.status, outcome.reason) == (
        formwork.AwsCliCommandValidationStatus.Skipped,
        "the template cannot be validated: Template exceeds maximum size of 10MB")
    assert outcome.report is None and outcome.template is None

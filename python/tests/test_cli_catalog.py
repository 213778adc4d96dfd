"""The generated AWS CLI operation catalog against the commands users type: for common
resource types, the operation that creates the resource is the one the catalog maps, and a
minimal real command for it is validated through a synthesized template, not skipped."""
from __future__ import annotations

import decimal
import json
import sys

import pytest

import formwork

from conftest import REPO

CATALOG = REPO / "data-source" / "data" / "aws_cli_operation_catalog.json"

sys.path.insert(0, str(REPO / "tools" / "refdata"))
import cli_catalog  # noqa: E402  (the generator; its service models load only when it runs)

VPC = "vpc-0123456789abcdef0"
SUBNET = "subnet-0123456789abcdef0"
TRUST = json.dumps({"Version": "2012-10-17", "Statement": [{
    "Effect": "Allow", "Principal": {"Service": "lambda.amazonaws.com"}, "Action": "sts:AssumeRole"}]})
POLICY = json.dumps({"Version": "2012-10-17", "Statement": [{
    "Effect": "Allow", "Action": "s3:GetObject", "Resource": "arn:aws:s3:::my-bucket/*"}]})
STATES = json.dumps({"StartAt": "Done", "States": {"Done": {"Type": "Succeed"}}})
ROLE = "arn:aws:iam::123456789012:role/app"
CA = "arn:aws:acm-pca:us-east-1:123456789012:certificate-authority/11111111-2222-3333-4444-555555555555"
CSR = b"-----BEGIN CERTIFICATE REQUEST-----\nMIIBVTCB\n-----END CERTIFICATE REQUEST-----\n"

# (resource type, service, create operation, the parameters of a minimal command)
COMMANDS = [
    ("AWS::EC2::Instance", "ec2", "RunInstances",
     {"ImageId": "ami-0123456789abcdef0", "InstanceType": "t3.micro", "MinCount": 1, "MaxCount": 1}),
    ("AWS::EC2::SecurityGroup", "ec2", "CreateSecurityGroup", {"GroupName": "sg1", "Description": "web"}),
    ("AWS::EC2::VPC", "ec2", "CreateVpc", {"CidrBlock": "10.0.0.0/16"}),
    ("AWS::EC2::Subnet", "ec2", "CreateSubnet", {"VpcId": VPC, "CidrBlock": "10.0.1.0/24"}),
    ("AWS::EC2::RouteTable", "ec2", "CreateRouteTable", {"VpcId": VPC}),
    ("AWS::EC2::NatGateway", "ec2", "CreateNatGateway", {"SubnetId": SUBNET}),
    ("AWS::EC2::KeyPair", "ec2", "CreateKeyPair", {"KeyName": "deploy"}),
    ("AWS::EC2::Volume", "ec2", "CreateVolume", {"AvailabilityZone": "us-east-1a", "Size": 8}),
    ("AWS::S3::Bucket", "s3", "CreateBucket", {"Bucket": "my-bucket-1"}),
    ("AWS::SQS::Queue", "sqs", "CreateQueue", {"QueueName": "jobs"}),
    ("AWS::SNS::Topic", "sns", "CreateTopic", {"Name": "alerts"}),
    ("AWS::IAM::Role", "iam", "CreateRole", {"RoleName": "app", "AssumeRolePolicyDocument": TRUST}),
    ("AWS::IAM::User", "iam", "CreateUser", {"UserName": "ci"}),
    ("AWS::IAM::Group", "iam", "CreateGroup", {"GroupName": "admins"}),
    ("AWS::IAM::ManagedPolicy", "iam", "CreatePolicy", {"PolicyName": "read", "PolicyDocument": POLICY}),
    ("AWS::DynamoDB::Table", "dynamodb", "CreateTable",
     {"TableName": "orders", "BillingMode": "PAY_PER_REQUEST",
      "AttributeDefinitions": [{"AttributeName": "id", "AttributeType": "S"}],
      "KeySchema": [{"AttributeName": "id", "KeyType": "HASH"}]}),
    ("AWS::Kinesis::Stream", "kinesis", "CreateStream", {"StreamName": "events", "ShardCount": 1}),
    ("AWS::Route53::HostedZone", "route53", "CreateHostedZone", {"Name": "example.com", "CallerReference": "r1"}),
    ("AWS::Logs::LogGroup", "logs", "CreateLogGroup", {"logGroupName": "/app/web"}),
    ("AWS::ECS::Cluster", "ecs", "CreateCluster", {"clusterName": "main"}),
    ("AWS::RDS::DBInstance", "rds", "CreateDBInstance",
     {"DBInstanceIdentifier": "db1", "DBInstanceClass": "db.t3.micro", "Engine": "mysql"}),
    ("AWS::KMS::Key", "kms", "CreateKey", {"Description": "app data"}),
    ("AWS::ECR::Repository", "ecr", "CreateRepository", {"repositoryName": "web"}),
    ("AWS::SecretsManager::Secret", "secretsmanager", "CreateSecret", {"Name": "db-password"}),
    ("AWS::SSM::Parameter", "ssm", "PutParameter", {"Name": "/app/url", "Value": "https://example.com", "Type": "String"}),
    ("AWS::ElasticLoadBalancingV2::TargetGroup", "elbv2", "CreateTargetGroup",
     {"Name": "web", "Protocol": "HTTP", "Port": 80, "VpcId": VPC}),
    ("AWS::Events::EventBus", "events", "CreateEventBus", {"Name": "orders"}),
    ("AWS::StepFunctions::StateMachine", "stepfunctions", "CreateStateMachine",
     {"name": "flow", "definition": STATES, "roleArn": "arn:aws:iam::123456789012:role/sfn"}),
    ("AWS::Cognito::UserPool", "cognito-idp", "CreateUserPool", {"PoolName": "users"}),
    # Values of another kind than the property's, and structures, as the AWS CLI parses them.
    # aws autoscaling create-auto-scaling-group --auto-scaling-group-name web --min-size 1 --max-size 3
    #   --launch-template 'LaunchTemplateId=lt-0123456789abcdef0,Version=$Latest'
    #   --vpc-zone-identifier subnet-0123456789abcdef0,subnet-0123456789abcdef1
    ("AWS::AutoScaling::AutoScalingGroup", "autoscaling", "CreateAutoScalingGroup",
     {"AutoScalingGroupName": "web", "MinSize": 1, "MaxSize": 3, "VPCZoneIdentifier": f"{SUBNET},{SUBNET[:-1]}1",
      "LaunchTemplate": {"LaunchTemplateId": "lt-0123456789abcdef0", "Version": "$Latest"}}),
    # aws cloudfront create-function --name rewrite --function-code fileb://rewrite.js
    #   --function-config Comment=rewrite,Runtime=cloudfront-js-2.0
    ("AWS::CloudFront::Function", "cloudfront", "CreateFunction",
     {"Name": "rewrite", "FunctionCode": b"function handler(event) { return event.request; }",
      "FunctionConfig": {"Comment": "rewrite", "Runtime": "cloudfront-js-2.0"}}),
    # aws ec2 create-network-acl-entry --network-acl-id acl-... --rule-number 100 --protocol 6
    #   --rule-action allow --ingress --cidr-block 0.0.0.0/0 --port-range From=443,To=443
    ("AWS::EC2::NetworkAclEntry", "ec2", "CreateNetworkAclEntry",
     {"NetworkAclId": "acl-0123456789abcdef0", "RuleNumber": 100, "Protocol": "6", "RuleAction": "allow",
      "Egress": False, "CidrBlock": "0.0.0.0/0", "PortRange": {"From": 443, "To": 443}}),
    # aws ec2 enable-vgw-route-propagation --gateway-id vgw-... --route-table-id rtb-...
    ("AWS::EC2::VPNGatewayRoutePropagation", "ec2", "EnableVgwRoutePropagation",
     {"GatewayId": "vgw-0123456789abcdef0", "RouteTableId": "rtb-0123456789abcdef0"}),
    # aws ec2 create-flow-logs --resource-type VPC --resource-ids vpc-... --traffic-type ALL
    #   --log-group-name flows --deliver-logs-permission-arn arn:aws:iam::123456789012:role/flows
    ("AWS::EC2::FlowLog", "ec2", "CreateFlowLogs",
     {"ResourceType": "VPC", "ResourceIds": [VPC], "TrafficType": "ALL", "LogGroupName": "flows",
      "DeliverLogsPermissionArn": "arn:aws:iam::123456789012:role/flows"}),
    # aws acm-pca issue-certificate --certificate-authority-arn arn:... --csr fileb://csr.pem
    #   --signing-algorithm SHA256WITHRSA --validity Value=365,Type=DAYS
    ("AWS::ACMPCA::Certificate", "acm-pca", "IssueCertificate",
     {"CertificateAuthorityArn": CA, "Csr": CSR, "SigningAlgorithm": "SHA256WITHRSA",
      "Validity": {"Value": 365, "Type": "DAYS"}}),
    # aws ecs register-task-definition --family web
    #   --container-definitions '[{"name":"web","image":"nginx","memory":512,"portMappings":[{"containerPort":80}]}]'
    ("AWS::ECS::TaskDefinition", "ecs", "RegisterTaskDefinition",
     {"family": "web", "containerDefinitions": [
         {"name": "web", "image": "nginx", "memory": 512, "portMappings": [{"containerPort": 80}]}]}),
    # aws lambda create-function --function-name api --runtime python3.12 --handler app.handler
    #   --role arn:... --code S3Bucket=artifacts,S3Key=api.zip --environment 'Variables={STAGE=prod}'
    ("AWS::Lambda::Function", "lambda", "CreateFunction",
     {"FunctionName": "api", "Runtime": "python3.12", "Handler": "app.handler", "Role": ROLE,
      "Code": {"S3Bucket": "artifacts", "S3Key": "api.zip"}, "Environment": {"Variables": {"STAGE": "prod"}}}),
    # aws configservice put-config-rule --config-rule
    #   '{"ConfigRuleName":"s3-versioning","Source":{"Owner":"AWS","SourceIdentifier":"S3_BUCKET_VERSIONING_ENABLED"}}'
    ("AWS::Config::ConfigRule", "config", "PutConfigRule",
     {"ConfigRule": {"ConfigRuleName": "s3-versioning",
                     "Source": {"Owner": "AWS", "SourceIdentifier": "S3_BUCKET_VERSIONING_ENABLED"}}}),
    # aws datasync create-location-hdfs --name-nodes Hostname=namenode.example.com,Port=8020
    #   --authentication-type KERBEROS --kerberos-principal hdfs@EXAMPLE.COM --kerberos-keytab fileb://hdfs.keytab
    #   --kerberos-krb5-conf fileb://krb5.conf --agent-arns arn:aws:datasync:...:agent/agent-...
    ("AWS::DataSync::LocationHDFS", "datasync", "CreateLocationHdfs",
     {"NameNodes": [{"Hostname": "namenode.example.com", "Port": 8020}], "AuthenticationType": "KERBEROS",
      "KerberosPrincipal": "hdfs@EXAMPLE.COM", "KerberosKeytab": b"\x05\x02\x00\x00\x00\x3b",
      "KerberosKrb5Conf": b"[libdefaults]\n default_realm = EXAMPLE.COM\n",
      "AgentArns": ["arn:aws:datasync:us-east-1:123456789012:agent/agent-0123456789abcdef0"]}),
    # aws workspaces create-workspaces --workspaces DirectoryId=d-1234567890,UserName=bob,BundleId=wsb-0123456789
    ("AWS::WorkSpaces::Workspace", "workspaces", "CreateWorkspaces",
     {"Workspaces": [{"DirectoryId": "d-1234567890", "UserName": "bob", "BundleId": "wsb-0123456789"}]}),
]


@pytest.mark.parametrize("resource,preferred,other", [
    ("Instance", "RunInstances", "StartInstances"),        # Run creates, Start resumes
    ("Instance", "CreateInstances", "StartInstance"),      # the plural names the resource too
    ("Queue", "CreateQueue", "PutQueue"),                  # Create before Put
    ("Policy", "PutPolicy", "StartPolicy"),                # Start only when nothing else creates
    ("Policy", "CreatePolicies", "CreateRolePolicy"),      # -ies plural before a longer noun
    ("Certificate", "RequestCertificate", "AddTagsToCertificate"),  # the noun before the verb
])
def test_create_operation_preference(resource: str, preferred: str, other: str) -> None:
    first = cli_catalog.preference(preferred, cli_catalog.CREATE_VERBS, resource)
    second = cli_catalog.preference(other, cli_catalog.CREATE_VERBS, resource)
    assert first is not None and (second is None or first < second)


@pytest.fixture(scope="module")
def creators() -> dict:
    with open(CATALOG, encoding="utf-8") as f:
        adapters = json.load(f)["adapters"]
    return {a["cfn_type"]: (a["service"], a["operation"]) for a in adapters if a["phase"] == "create"}


@pytest.mark.parametrize("cfn_type,service,operation,parameters", COMMANDS, ids=[c[0] for c in COMMANDS])
def test_minimal_create_command_is_validated(cel: formwork.PyCelEngine, creators: dict, cfn_type: str,
                                             service: str, operation: str, parameters: dict) -> None:
    assert creators.get(cfn_type) == (service, operation)
    outcome = cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
        service_name=service, operation_name=operation, parameters=parameters))
    assert outcome.status == formwork.AwsCliCommandValidationStatus.Validated, outcome.reason
    assert outcome.template_source == formwork.AwsCliTemplateSource.SynthesizedCreate
    assert outcome.resource_types == [cfn_type]


def test_resuming_a_stopped_instance_is_not_a_create(cel: formwork.PyCelEngine) -> None:
    for service, operation, parameters in (("ec2", "StartInstances", {"InstanceIds": ["i-0123456789abcdef0"]}),
                                           ("lightsail", "StartInstance", {"instanceName": "web1"})):
        outcome = cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
            service_name=service, operation_name=operation, parameters=parameters))
        assert outcome.operation_kind != formwork.AwsCliOperationKind.CloudFormationCreate, operation
        assert outcome.template_source is None, operation


def deep_state(levels: int) -> str:
    return '{"a":' * (levels - 1) + "{}" + "}" * (levels - 1)


CLAUSE = "a constraint the API does not enforce"
V = formwork.AwsCliCommandValidationStatus

# (service, operation, parameters, status, reason or None for any)
REASONS = [
    # The service refuses a name its own pattern does not match in full: the template is
    # validated and the name reported there, not skipped as an API gap.
    ("logs", "CreateLogGroup", {"logGroupName": "bad name"}, V.Validated, None),
    ("s3", "CreateBucket", {"Bucket": "Bad_Bucket"}, V.Validated, None),
    ("batch", "CreateJobQueue", {"jobQueueName": "q", "priority": (1 << 64) - 1}, V.Skipped,
     f"parameter 'priority' value 18446744073709551615 is above the CloudFormation maximum 1000, {CLAUSE}, "
     "so it has no representation as property 'Priority' on AWS::Batch::JobQueue"),
    ("batch", "CreateJobQueue", {"jobQueueName": "q", "priority": -9007199254740993}, V.Skipped,
     f"parameter 'priority' value -9007199254740993 is below the CloudFormation minimum 0, {CLAUSE}, "
     "so it has no representation as property 'Priority' on AWS::Batch::JobQueue"),
    # aws lightsail create-instances --instance-names web1 web2 ...: two instances, not one resource
    ("lightsail", "CreateInstances", {"instanceNames": ["web1", "web2"], "availabilityZone": "us-east-1a",
                                      "blueprintId": "amazon_linux_2023", "bundleId": "nano_3_0"}, V.Skipped,
     "parameter 'instanceNames' cannot be represented as property 'InstanceName' on AWS::Lightsail::Instance"),
    # aws lambda create-function ... --zip-file fileb://api.zip: the archive, not one file's source
    ("lambda", "CreateFunction", {"FunctionName": "api", "Runtime": "python3.12", "Handler": "app.handler",
                                  "Role": ROLE, "Code": {"ZipFile": b"PK\x03\x04\x14\x00"}}, V.Skipped,
     "parameter 'Code.ZipFile' has no mapping to a property on AWS::Lambda::Function"),
    # aws autoscaling create-auto-scaling-group ... --launch-template LaunchTemplateId=lt-...: the template
    # property requires the version the API defaults
    ("autoscaling", "CreateAutoScalingGroup",
     {"AutoScalingGroupName": "web", "MinSize": 1, "MaxSize": 3, "VPCZoneIdentifier": SUBNET,
      "LaunchTemplate": {"LaunchTemplateId": "lt-0123456789abcdef0"}}, V.Skipped,
     f"parameter 'LaunchTemplate' has no member 'Version', which CloudFormation requires, {CLAUSE}, "
     "so it has no representation as property 'LaunchTemplate' on AWS::AutoScaling::AutoScalingGroup"),
    # aws ec2 create-network-acl-entry ... --protocol tcp: the property takes the protocol's number
    ("ec2", "CreateNetworkAclEntry", {"NetworkAclId": "acl-0123456789abcdef0", "RuleNumber": 100, "Protocol": "tcp",
                                      "RuleAction": "allow", "Egress": False, "CidrBlock": "0.0.0.0/0"}, V.Skipped,
     "parameter 'Protocol' cannot be represented as property 'Protocol' on AWS::EC2::NetworkAclEntry"),
    ("cloudcontrol", "CreateResource", {"TypeName": "AWS::SQS::Queue", "DesiredState": deep_state(124)},
     V.Validated, "wrapped exact Cloud Control desired state"),
    ("cloudcontrol", "CreateResource", {"TypeName": "AWS::SQS::Queue", "DesiredState": deep_state(125)},
     V.Skipped, "DesiredState is not valid JSON"),
    ("cloudcontrol", "CreateResource", {"TypeName": "AWS::SQS::Queue", "DesiredState": deep_state(127)},
     V.Skipped, "DesiredState is not valid JSON"),
]


@pytest.mark.parametrize("service,operation,parameters,status,reason", REASONS,
                         ids=[f"{r[0]}-{r[1]}-{i}" for i, r in enumerate(REASONS)])
def test_reasons_users_see(cel: formwork.PyCelEngine, service: str, operation: str, parameters: dict,
                           status: V, reason: str) -> None:
    outcome = cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
        service_name=service, operation_name=operation, parameters=parameters))
    assert (outcome.status, outcome.reason if reason is not None else None) == (status, reason), outcome.reason
    if status == V.Validated:
        assert all(d.rule_id != "F1101" for d in outcome.report.diagnostics)


def test_service_pattern_is_checked_on_the_template(cel: formwork.PyCelEngine) -> None:
    outcome = cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
        service_name="logs", operation_name="CreateLogGroup", parameters={"logGroupName": "bad name"}))
    assert any("bad name" in d.message for d in outcome.report.diagnostics)


def test_trust_policy_text_is_analysed_as_a_policy(cel: formwork.PyCelEngine) -> None:
    wildcard = json.dumps({"Version": "2012-10-17", "Statement": [{
        "Effect": "Allow", "Principal": {"AWS": "*"}, "Action": "sts:AssumeRole"}]})
    for document in (TRUST, wildcard):
        outcome = cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
            service_name="iam", operation_name="CreateRole",
            parameters={"RoleName": "app", "AssumeRolePolicyDocument": document}))
        assert outcome.status == V.Validated, outcome.reason
        assert b'"AssumeRolePolicyDocument":{' in outcome.template  # the document, not its text
        # the policy checks read it as a document: none of them reports it as text
        assert not any("is not of type 'object'" in d.message for d in outcome.report.diagnostics)


@pytest.mark.parametrize("command,sdk,operation,parameters", [
    ("s3api", "s3", "CreateBucket", {"Bucket": "my-bucket-1"}),
    ("configservice", "config", "PutConfigRule", {}),
    ("deploy", "codedeploy", "CreateApplication", {"applicationName": "web"}),
])
def test_cli_command_names_are_service_aliases(cel: formwork.PyCelEngine, command: str, sdk: str,
                                               operation: str, parameters: dict) -> None:
    def run(service: str) -> formwork.AwsCliCommandValidation:
        return cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
            service_name=service, operation_name=operation, parameters=parameters))
    by_command, by_sdk = run(command), run(sdk)
    assert by_command.resource_types and by_command.operation_kind != formwork.AwsCliOperationKind.UnmappedMutation
    assert (by_command.status, by_command.reason, by_command.resource_types) == \
        (by_sdk.status, by_sdk.reason, by_sdk.resource_types)


def test_decimal_parameters_are_numbers(cel: formwork.PyCelEngine) -> None:
    # aws cloudwatch put-metric-alarm ... --threshold 70.5 --period 300: the AWS CLI's argument
    # parsing hands Decimal; the alarm's template holds the numbers, a whole one as an integer.
    def outcome(threshold, period):
        return cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
            service_name="cloudwatch", operation_name="PutMetricAlarm",
            parameters={"AlarmName": "cpu", "MetricName": "CPUUtilization", "Namespace": "AWS/EC2",
                        "Statistic": "Average", "ComparisonOperator": "GreaterThanThreshold",
                        "EvaluationPeriods": 2, "Threshold": threshold, "Period": period}))
    with_decimal = outcome(decimal.Decimal("70.5"), decimal.Decimal("300"))
    assert with_decimal.status == formwork.AwsCliCommandValidationStatus.Validated, with_decimal.reason
    properties = json.loads(with_decimal.template)["Resources"]["Resource"]["Properties"]
    assert (properties["Threshold"], properties["Period"]) == (70.5, 300)
    assert isinstance(properties["Period"], int)
    assert with_decimal.template == outcome(70.5, 300).template

"""Documents curated by hand from AWS's public documentation (see SOURCES.md).

Each entry is one the maintainers are sure of; a fact that could not be confirmed is
left out rather than guessed.
"""
from common import KNOWN_REGIONS, TOOL, write_document

R = "Resources/"

RULE_TABLES = {
    "api_gateway_mixing_resource_types": [
        "AWS::ApiGateway::Method", "AWS::ApiGateway::Authorizer", "AWS::ApiGateway::Resource",
        "AWS::ApiGateway::Model", "AWS::ApiGateway::RequestValidator", "AWS::ApiGateway::GatewayResponse",
    ],
    "ebs_iops_ignored_volume_types": ["gp2", "sc1", "st1", "standard"],
    "ebs_iops_property_paths": [
        R + "AWS::EC2::Instance/Properties/BlockDeviceMappings/*/Ebs",
        R + "AWS::EC2::LaunchTemplate/Properties/LaunchTemplateData/BlockDeviceMappings/*/Ebs",
        R + "AWS::AutoScaling::LaunchConfiguration/Properties/BlockDeviceMappings/*/Ebs",
        R + "AWS::EC2::SpotFleet/Properties/SpotFleetRequestConfigData/LaunchSpecifications/*/BlockDeviceMappings/*/Ebs",
        R + "AWS::ImageBuilder::ImageRecipe/Properties/BlockDeviceMappings/*/Ebs",
    ],
    "iam_role_arn_property_paths": [
        R + "AWS::ECS::TaskDefinition/Properties/ExecutionRoleArn",
        R + "AWS::S3::Bucket/Properties/ReplicationConfiguration/Role",
        R + "AWS::Lambda::Function/Properties/Role",
        R + "AWS::StepFunctions::StateMachine/Properties/RoleArn",
        R + "AWS::CodePipeline::Pipeline/Properties/RoleArn",
        R + "AWS::Events::Rule/Properties/RoleArn",
    ],
    "image_id_parameter_types": ["AWS::EC2::Image::Id", "AWS::SSM::Parameter::Value<AWS::EC2::Image::Id>"],
    "image_id_property_paths": [
        R + "AWS::EC2::Instance/Properties/ImageId",
        R + "AWS::EC2::LaunchTemplate/Properties/LaunchTemplateData/ImageId",
        R + "AWS::AutoScaling::LaunchConfiguration/Properties/ImageId",
        R + "AWS::EC2::SpotFleet/Properties/SpotFleetRequestConfigData/LaunchSpecifications/*/ImageId",
        R + "AWS::Batch::ComputeEnvironment/Properties/ComputeResources/ImageId",
        R + "AWS::Batch::ComputeEnvironment/Properties/ComputeResources/Ec2Configuration/*/ImageIdOverride",
        R + "AWS::EMR::Cluster/Properties/CustomAmiId",
    ],
    "lambda_zip_required_properties": ["Handler", "Runtime"],
    "package_property_paths": [
        R + "AWS::ApiGateway::RestApi/Properties/BodyS3Location",
        R + "AWS::AppSync::FunctionConfiguration/Properties/RequestMappingTemplateS3Location",
        R + "AWS::AppSync::FunctionConfiguration/Properties/ResponseMappingTemplateS3Location",
        R + "AWS::AppSync::GraphQLSchema/Properties/DefinitionS3Location",
        R + "AWS::AppSync::Resolver/Properties/RequestMappingTemplateS3Location",
        R + "AWS::AppSync::Resolver/Properties/ResponseMappingTemplateS3Location",
        R + "AWS::CloudFormation::Stack/Properties/TemplateURL",
        R + "AWS::CodeCommit::Repository/Properties/Code/S3",
        R + "AWS::ElasticBeanstalk::ApplicationVersion/Properties/SourceBundle",
        R + "AWS::Lambda::Function/Properties/Code",
        R + "AWS::Lambda::LayerVersion/Properties/Content",
        R + "AWS::StepFunctions::StateMachine/Properties/DefinitionS3Location",
    ],
    "password_property_names": [
        "AccountPassword", "AdminPassword", "ADDomainJoinPassword", "CrossRealmTrustPrincipalPassword",
        "KdcAdminPassword", "Password", "DbPassword", "MasterUserPassword", "PasswordParam",
    ],
    "previous_generation_instance_pattern": r"(^|\.)([cmr][1-3]|cc2|cg1|cr1|g2|hi1|hs1|i2|t1)($|\.)",
    # Rows in the order the instance-generation check visits them. The EC2Fleet and SpotFleet
    # rows name the property types that hold the instance type (FleetLaunchTemplateOverridesRequest,
    # SpotFleetLaunchSpecification) as if they were properties directly under Properties; the
    # lists a template writes them in are not visited.
    "previous_generation_instance_property_paths": [
        R + "AWS::AutoScaling::LaunchConfiguration/Properties/InstanceType",
        R + "AWS::EC2::CapacityReservation/Properties/InstanceType",
        R + "AWS::EC2::Host/Properties/InstanceType",
        R + "AWS::EC2::Instance/Properties/InstanceType",
        R + "AWS::RDS::DBInstance/Properties/DBInstanceClass",
        R + "AWS::ElastiCache::CacheCluster/Properties/CacheNodeType",
        R + "AWS::ElastiCache::GlobalReplicationGroup/Properties/CacheNodeType",
        R + "AWS::ElastiCache::ReplicationGroup/Properties/CacheNodeType",
        R + "AWS::EC2::EC2Fleet/Properties/FleetLaunchTemplateOverridesRequest/InstanceType",
        R + "AWS::EC2::LaunchTemplate/Properties/LaunchTemplateData/InstanceType",
        R + "AWS::EC2::SpotFleet/Properties/SpotFleetLaunchSpecification/InstanceType",
        R + "AWS::OpenSearchService::Domain/Properties/ClusterConfig/InstanceType",
        R + "AWS::Elasticsearch::Domain/Properties/ElasticsearchClusterConfig/InstanceType",
    ],
    "resource_policy_paths": [
        R + "AWS::S3::BucketPolicy/Properties/PolicyDocument",
        R + "AWS::KMS::Key/Properties/KeyPolicy",
        R + "AWS::SQS::QueuePolicy/Properties/PolicyDocument",
        R + "AWS::SNS::TopicPolicy/Properties/PolicyDocument",
        R + "AWS::SecretsManager::ResourcePolicy/Properties/ResourcePolicy",
    ],
    "secret_dynamic_reference_property_paths": [
        R + "AWS::DirectoryService::MicrosoftAD/Properties/Password",
        R + "AWS::DirectoryService::SimpleAD/Properties/Password",
        R + "AWS::ElastiCache::ReplicationGroup/Properties/AuthToken",
        R + "AWS::IAM::User/Properties/LoginProfile/Password",
        R + "AWS::KinesisFirehose::DeliveryStream/Properties/RedshiftDestinationConfiguration/Password",
        R + "AWS::OpsWorks::App/Properties/AppSource/Password",
        R + "AWS::OpsWorks::Stack/Properties/RdsDbInstances/*/DbPassword",
        R + "AWS::OpsWorks::Stack/Properties/CustomCookbooksSource/Password",
        R + "AWS::RDS::DBCluster/Properties/MasterUserPassword",
        R + "AWS::RDS::DBInstance/Properties/MasterUserPassword",
        R + "AWS::Redshift::Cluster/Properties/MasterUserPassword",
    ],
    "snapshot_capable_resource_types": [
        "AWS::EC2::Volume", "AWS::ElastiCache::CacheCluster", "AWS::ElastiCache::ReplicationGroup",
        "AWS::Neptune::DBCluster", "AWS::RDS::DBCluster", "AWS::RDS::DBInstance", "AWS::Redshift::Cluster",
        "AWS::DocDB::DBCluster",
    ],
    "snapstart_recommendation_excluded_runtimes": ["java8.al2", "java8"],
    "snapstart_recommendation_runtime_prefixes": ["java"],
    "snapstart_runtime_prefixes": ["python", "java", "dotnet"],
    "snapstart_unsupported_runtime_prefixes": ["dotnetcore"],
    "snapstart_unsupported_runtimes": [
        "dotnet5.0", "dotnet6", "dotnet7", "java8.al2", "java8", "python3.10", "python3.11", "python3.7",
        "python3.8", "python3.9",
    ],
    "update_policy_resource_types": [
        "AWS::AutoScaling::AutoScalingGroup", "AWS::ElastiCache::ReplicationGroup", "AWS::Lambda::Alias",
        "AWS::OpenSearchService::Domain", "AWS::Elasticsearch::Domain", "AWS::AppStream::Fleet",
    ],
}

_AWS_TYPES = [
    "AWS::EC2::AvailabilityZone::Name", "AWS::EC2::Image::Id", "AWS::EC2::Instance::Id",
    "AWS::EC2::KeyPair::KeyName", "AWS::EC2::SecurityGroup::GroupName", "AWS::EC2::SecurityGroup::Id",
    "AWS::EC2::Subnet::Id", "AWS::EC2::Volume::Id", "AWS::EC2::VPC::Id", "AWS::Route53::HostedZone::Id",
]
# AWS Lambda Developer Guide, "Improving startup performance with Lambda SnapStart",
# Supported Regions: every commercial Region except Asia Pacific (New Zealand) and Asia
# Pacific (Taipei). The China, GovCloud, isolated and sovereign-cloud Regions are not
# commercial Regions and stay unlisted.
_NOT_COMMERCIAL_PREFIXES = ("cn-", "us-gov-", "us-iso", "eu-isoe-", "eusc-")
_SNAPSTART_UNSUPPORTED_REGIONS = ["ap-southeast-6", "ap-east-2"]
RULE_TABLES["snapstart_supported_regions"] = [
    region for region in KNOWN_REGIONS
    if not region.startswith(_NOT_COMMERCIAL_PREFIXES) and region not in _SNAPSTART_UNSUPPORTED_REGIONS
]

RULE_TABLES["valid_parameter_types"] = (
    ["String", "Number", "List<Number>", "CommaDelimitedList"]
    + _AWS_TYPES
    + [f"List<{t}>" for t in _AWS_TYPES]
    + ["AWS::SSM::Parameter::Name", "AWS::SSM::Parameter::Value<String>",
       "AWS::SSM::Parameter::Value<List<String>>", "AWS::SSM::Parameter::Value<CommaDelimitedList>"]
    + [f"AWS::SSM::Parameter::Value<{t}>" for t in _AWS_TYPES]
    + [f"AWS::SSM::Parameter::Value<List<{t}>>" for t in _AWS_TYPES]
)

RULE_DATA = {
    "classic_load_balancer_certificate_protocols": ["HTTPS", "SSL"],
    "fargate_supported_log_drivers": ["awslogs", "splunk", "awsfirelens"],
    "lambda_image_excluded_properties": ["Handler", "Runtime", "Layers"],
    "lambda_reserved_environment_keys": [
        "_HANDLER", "_X_AMZN_TRACE_ID", "AWS_DEFAULT_REGION", "AWS_REGION", "AWS_EXECUTION_ENV",
        "AWS_LAMBDA_FUNCTION_NAME", "AWS_LAMBDA_FUNCTION_MEMORY_SIZE", "AWS_LAMBDA_FUNCTION_VERSION",
        "AWS_LAMBDA_INITIALIZATION_TYPE", "AWS_LAMBDA_LOG_GROUP_NAME", "AWS_LAMBDA_LOG_STREAM_NAME",
        "AWS_ACCESS_KEY", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN",
        "AWS_LAMBDA_RUNTIME_API", "LAMBDA_TASK_ROOT", "LAMBDA_RUNTIME_DIR",
    ],
    "load_balancer_v2_certificate_protocols": ["HTTPS", "TLS"],
}

STATEFUL_RESOURCE_TYPES = [
    "AWS::Backup::BackupVault", "AWS::CloudFormation::Stack", "AWS::Cognito::UserPool", "AWS::DocDB::DBCluster",
    "AWS::DocDB::DBInstance", "AWS::DynamoDB::GlobalTable", "AWS::DynamoDB::Table", "AWS::EC2::Volume",
    "AWS::EFS::FileSystem", "AWS::EMR::Cluster", "AWS::ElastiCache::CacheCluster",
    "AWS::ElastiCache::ReplicationGroup", "AWS::Elasticsearch::Domain", "AWS::FSx::FileSystem", "AWS::KMS::Key",
    "AWS::Kinesis::Stream", "AWS::Logs::LogGroup", "AWS::Neptune::DBCluster", "AWS::Neptune::DBInstance",
    "AWS::OpenSearchService::Domain", "AWS::Organizations::Account", "AWS::QLDB::Ledger", "AWS::RDS::DBCluster",
    "AWS::RDS::DBInstance", "AWS::Redshift::Cluster", "AWS::S3::Bucket", "AWS::SDB::Domain", "AWS::SQS::Queue",
    "AWS::SecretsManager::Secret",
]

RETENTION_PERIOD_REQUIREMENTS = {
    "AWS::DocDB::DBCluster": ["BackupRetentionPeriod"],
    "AWS::Kinesis::Stream": ["RetentionPeriodHours"],
    "AWS::RDS::DBCluster": ["BackupRetentionPeriod"],
    "AWS::RDS::DBInstance": ["BackupRetentionPeriod"],
    "AWS::Redshift::Cluster": ["AutomatedSnapshotRetentionPeriod"],
    "AWS::SQS::Queue": ["MessageRetentionPeriod"],
    "AWS::Synthetics::Canary": ["SuccessRetentionPeriod", "FailureRetentionPeriod"],
}


def _counts(min_input, max_input, min_output, max_output):
    return {"min_input": min_input, "max_input": max_input, "min_output": min_output, "max_output": max_output}


CODEPIPELINE_ACTION_ARTIFACT_COUNTS = {
    "AWS/Approval/Manual": _counts(0, 0, 0, 0),
    "AWS/Build/CodeBuild": _counts(1, 5, 0, 5),
    "AWS/Deploy/CloudFormation": _counts(0, 10, 0, 1),
    "AWS/Deploy/CodeDeploy": _counts(1, 1, 0, 0),
    "AWS/Deploy/ECS": _counts(1, 1, 0, 0),
    "AWS/Deploy/ElasticBeanstalk": _counts(1, 1, 0, 0),
    "AWS/Deploy/OpsWorks": _counts(1, 1, 0, 0),
    "AWS/Deploy/S3": _counts(1, 1, 0, 0),
    "AWS/Deploy/ServiceCatalog": _counts(1, 1, 0, 0),
    "AWS/Invoke/Lambda": _counts(0, 5, 0, 5),
    "AWS/Source/CodeCommit": _counts(0, 0, 1, 1),
    "AWS/Source/ECR": _counts(0, 0, 1, 1),
    "AWS/Source/S3": _counts(0, 0, 1, 1),
    "AWS/Test/CodeBuild": _counts(1, 5, 0, 5),
    "AWS/Test/DeviceFarm": _counts(1, 1, 0, 0),
    "Custom/Build/Jenkins": _counts(0, 5, 0, 5),
    "Custom/Test/Jenkins": _counts(0, 5, 0, 5),
    "ThirdParty/Deploy/AlexaSkillsKit": _counts(0, 2, 0, 0),
    "ThirdParty/Source/GitHub": _counts(0, 0, 1, 1),
}

# Services whose end of support AWS has announced, with the date support ended.
_SHUTDOWN = {
    "2024-05-26": ["AWS::OpsWorks::App", "AWS::OpsWorks::ElasticLoadBalancerAttachment",
                   "AWS::OpsWorks::Instance", "AWS::OpsWorks::Layer", "AWS::OpsWorks::Stack",
                   "AWS::OpsWorks::UserProfile", "AWS::OpsWorks::Volume"],
    "2024-07-31": ["AWS::CodeStar::GitHubRepository"],
    "2025-07-31": ["AWS::QLDB::Ledger", "AWS::QLDB::Stream"],
    "2025-09-10": ["AWS::RoboMaker::Fleet", "AWS::RoboMaker::Robot", "AWS::RoboMaker::RobotApplication",
                   "AWS::RoboMaker::RobotApplicationVersion", "AWS::RoboMaker::SimulationApplication",
                   "AWS::RoboMaker::SimulationApplicationVersion"],
    "2025-10-16": ["AWS::Evidently::Experiment", "AWS::Evidently::Feature", "AWS::Evidently::Launch",
                   "AWS::Evidently::Project", "AWS::Evidently::Segment"],
}
RESOURCE_LIFECYCLE = {t: {"status": "shutdown", "date": d} for d, ts in _SHUTDOWN.items() for t in ts}

# The date the runtime lists below are drawn up for. Which list holds a runtime follows
# from its dates compared with this one, never with the clock of the machine that
# regenerates the documents, so the documents stay the same from run to run.
RUNTIMES_AS_OF = "2026-12-15"

# runtime: (deprecation date, block-function-create date, block-function-update date,
# successor). The dates are those AWS publishes in the AWS Lambda Developer Guide: the
# runtime tables of "Lambda runtimes" (supported and deprecated runtimes) and of the
# language pages "Building Lambda functions with Node.js", "... Python", "... Java",
# "... C#", "... Ruby" and "When to use Lambda's OS-only runtimes". Runtimes retired under
# the earlier two-phase policy (phase 1: deprecation, creation blocked; phase 2: updates
# blocked) carry the phase 1 date as both their deprecation and their create-block date.
# "" only where AWS publishes no date ("Not scheduled"); the findings then say so in words.
# SOURCES.md names the page behind each date.
_RUNTIMES = {
    "dotnet10": ("2028-11-14", "2028-12-14", "2029-01-15", None),
    "dotnet9": ("2026-11-10", "", "", "dotnet10"),
    "dotnet8": ("2026-11-10", "2027-02-01", "2027-03-03", "dotnet10"),
    "dotnet6": ("2024-12-20", "2027-02-01", "2027-03-03", "dotnet10"),
    "dotnetcore3.1": ("2023-04-03", "2023-04-03", "2023-05-03", "dotnet10"),
    "dotnetcore2.1": ("2022-01-05", "2022-01-05", "2022-04-13", "dotnet10"),
    "dotnetcore2.0": ("2019-04-30", "2019-04-30", "2019-05-30", None),
    "dotnetcore1.0": ("2019-06-27", "2019-06-27", "2019-07-30", None),
    "go1.x": ("2024-01-08", "2024-02-08", "2024-03-12", "provided.al2023"),
    "java25": ("2029-06-30", "2029-07-31", "2029-08-31", None),
    "java21": ("2029-06-30", "2029-07-31", "2029-08-31", None),
    "java17": ("2027-06-30", "2027-07-31", "2027-08-31", "java21"),
    "java11": ("2027-06-30", "2027-07-31", "2027-08-31", "java21"),
    "java8.al2": ("2027-06-30", "2027-07-31", "2027-08-31", "java21"),
    "java8": ("2024-01-08", "2024-02-08", "2024-03-12", "java21"),
    "nodejs24.x": ("2028-04-30", "2028-06-01", "2028-07-01", None),
    "nodejs22.x": ("2027-04-30", "2027-06-01", "2027-07-01", None),
    "nodejs20.x": ("2026-04-30", "2026-08-31", "2026-09-30", "nodejs22.x"),
    "nodejs18.x": ("2025-09-01", "2027-02-01", "2027-03-03", "nodejs22.x"),
    "nodejs16.x": ("2024-06-12", "2027-02-01", "2027-03-03", "nodejs22.x"),
    "nodejs14.x": ("2023-12-04", "2024-01-09", "2024-02-08", "nodejs22.x"),
    "nodejs12.x": ("2023-03-31", "2023-03-31", "2023-04-30", "nodejs22.x"),
    "nodejs10.x": ("2021-07-30", "2021-07-30", "2022-02-14", "nodejs22.x"),
    "nodejs8.10": ("2019-12-31", "2020-01-06", "2020-03-06", None),
    "nodejs6.10": ("2019-04-30", "2019-04-30", "2019-08-12", None),
    "nodejs4.3": ("2018-04-30", "2018-12-15", "2020-03-06", None),
    "nodejs": ("2016-10-31", "2016-10-31", "2016-10-31", None),
    "provided.al2023": ("2029-06-30", "2029-07-31", "2029-08-31", None),
    "provided.al2": ("2026-07-31", "2026-08-31", "2026-09-30", "provided.al2023"),
    "provided": ("2024-01-08", "2024-02-08", "2024-03-12", "provided.al2023"),
    "python3.14": ("2029-06-30", "2029-07-31", "2029-08-31", None),
    "python3.13": ("2029-06-30", "2029-07-31", "2029-08-31", None),
    "python3.12": ("2028-10-31", "2028-11-30", "2029-01-10", None),
    "python3.11": ("2027-06-30", "2027-07-31", "2027-08-31", "python3.13"),
    "python3.10": ("2026-10-31", "2026-11-30", "2027-01-15", "python3.13"),
    "python3.9": ("2025-12-15", "2027-02-01", "2027-03-03", "python3.13"),
    "python3.8": ("2024-10-14", "2027-02-01", "2027-03-03", "python3.13"),
    "python3.7": ("2023-12-04", "2024-01-09", "2024-02-08", "python3.13"),
    "python3.6": ("2022-07-18", "2022-07-18", "2022-08-29", "python3.13"),
    "python2.7": ("2021-07-15", "2021-07-15", "2022-05-30", "python3.13"),
    "ruby4.0": ("2029-03-31", "2029-04-30", "2029-05-31", None),
    "ruby3.4": ("2028-03-31", "2028-04-30", "2028-05-31", None),
    "ruby3.3": ("2027-03-31", "2027-04-30", "2027-05-31", None),
    "ruby3.2": ("2026-03-31", "2026-08-31", "2026-09-30", "ruby3.4"),
    "ruby2.7": ("2023-12-07", "2024-01-09", "2024-02-08", "ruby3.4"),
    "ruby2.5": ("2021-07-30", "2021-07-30", "2022-03-31", "ruby3.4"),
}


# Where each runtime's three dates were read: the AWS Lambda Developer Guide page and its
# edition, or, where no AWS edition with the runtime's row was found, the report the dates
# rest on and what is still unconfirmed. The generated document keeps the text with the dates.
_GUIDE = "AWS Lambda Developer Guide"
_POLICY_PAGE = (f'{_GUIDE}, "Runtime support policy", Deprecation Schedule (HTML edition, re-read December 2026), '
                f'and "Lambda runtimes" (2022 edition), Deprecated runtimes, for the later phase-2 dates')
_RUNTIMES_2022 = f'{_GUIDE}, "Lambda runtimes" (2022 edition), Deprecated runtimes'
_RUNTIMES_PAGE = f'{_GUIDE}, "Lambda runtimes", Deprecated runtimes (earlier editions)'
_PYTHON_PAGE = f'{_GUIDE}, "Building Lambda functions with Python" (HTML edition, the newest found, December 2026)'
_NODE_PAGE = f'{_GUIDE}, "Building Lambda functions with Node.js" (HTML edition, the newest found, December 2026)'
_JAVA_PAGE = f'{_GUIDE}, "Building Lambda functions with Java" (markdown edition, the newest found, December 2026)'
_CSHARP_PAGE = (f'{_GUIDE}, "Building Lambda functions with C#" (markdown edition lambda-csharp.md, the newest '
                f'found, December 2026)')
_RUBY_PAGE = f'{_GUIDE}, "Building Lambda functions with Ruby" (HTML and markdown editions, December 2026)'
_MOVED_TO_2027 = ("blocking dates not confirmed: no AWS edition with this runtime's row was found; AWS moved them "
                  "together with those of nodejs18.x, python3.9 and dotnet6 each earlier time, and those now read "
                  "2027-02-01 and 2027-03-03; deprecation date from " + _RUNTIMES_PAGE)
_RUNTIME_SOURCES = {
    **{r: _POLICY_PAGE for r in ("nodejs", "nodejs4.3", "nodejs6.10", "nodejs8.10", "dotnetcore2.0", "dotnetcore1.0")},
    **{r: _RUNTIMES_2022 for r in ("nodejs10.x", "ruby2.5", "python2.7", "dotnetcore2.1", "python3.6")},
    **{r: _RUNTIMES_PAGE for r in ("nodejs12.x", "dotnetcore3.1", "python3.7", "ruby2.7", "java8", "go1.x",
                                   "provided")},
    "nodejs14.x": _RUNTIMES_PAGE + "; blocking dates confirmed by AWS re:Post",
    "nodejs16.x": _MOVED_TO_2027,
    "python3.8": _MOVED_TO_2027,
    "nodejs18.x": ("blocking dates from a public report of the current Deprecated runtimes table (aws/aws-rfdk pull "
                   "request 1703, July 2026); no AWS edition with the row was found"),
    "python3.9": ("blocking dates from AWS re:Post (\"AWS Lambda Python runtime 3.9 EoL\"), quoting the current "
                  "Deprecated runtimes table; no AWS edition with the row was found"),
    "dotnet6": ("blocking dates from a public report of the current Deprecated runtimes table (endoflife.ai); no AWS "
                "edition with the row was found"),
    **{r: _PYTHON_PAGE for r in ("python3.10", "python3.11", "python3.12", "python3.13", "python3.14")},
    **{r: _NODE_PAGE for r in ("nodejs20.x", "nodejs22.x", "nodejs24.x")},
    **{r: _JAVA_PAGE for r in ("java8.al2", "java11", "java17", "java21", "java25")},
    **{r: _CSHARP_PAGE for r in ("dotnet8", "dotnet9", "dotnet10")},
    **{r: _RUBY_PAGE for r in ("ruby3.2", "ruby3.3", "ruby3.4")},
    "ruby4.0": (f'{_GUIDE}, "Building Lambda functions with Ruby" (markdown edition lambda-ruby.md, China partition, '
                f'the newest found, December 2026)'),
    **{r: (f'not confirmed: {_GUIDE}, "When to use Lambda\'s OS-only runtimes", editions found December 2026 print '
           f'no dates for it; the earlier dates are kept') for r in ("provided.al2", "provided.al2023")},
}


def _runtime_class(deprecated, create_block, update_block, as_of=RUNTIMES_AS_OF):
    """The list a runtime belongs to on `as_of`: creation and updates blocked (eol), only
    creation blocked, deprecated, or still current. A date not given has not passed."""
    def passed(date):
        return date != "" and date <= as_of
    if passed(update_block):
        return "eol"
    if passed(create_block):
        return "create_blocked"
    if passed(deprecated):
        return "deprecated"
    return "current"


def _lambda_runtimes():
    lists = {"current": [], "deprecated": [], "create_blocked": [], "eol": []}
    lifecycle = {}
    for name, (deprecated, create_block, update_block, successor) in _RUNTIMES.items():
        lists[_runtime_class(deprecated, create_block, update_block)].append(name)
        lifecycle[name] = {"deprecated": deprecated, "create_block": create_block, "update_block": update_block,
                           "successor": successor, "source": _RUNTIME_SOURCES[name]}
    out = {key: sorted(values) for key, values in lists.items()}
    out["lifecycle"] = lifecycle
    return out


# Extra checks per resource type, keyed in the document's own casing.
EXTENSIONS = {
    "Aws::Dynamodb::Table": [{
        "description": "ProvisionedThroughput cannot be set when BillingMode is PAY_PER_REQUEST",
        "if": {"properties": {"BillingMode": {"const": "PAY_PER_REQUEST"}}, "required": ["BillingMode"]},
        "then": {"not": {"required": ["ProvisionedThroughput"]}},
    }],
    "Aws::Sns::Topic": [{
        "description": "the name of a FIFO topic ends in .fifo",
        "if": {"properties": {"FifoTopic": {"const": True}}, "required": ["FifoTopic", "TopicName"]},
        "then": {"properties": {"TopicName": {"pattern": "\\.fifo$"}}},
    }],
    "Aws::Sqs::Queue": [{
        "description": "the name of a FIFO queue ends in .fifo",
        "if": {"properties": {"FifoQueue": {"const": True}}, "required": ["FifoQueue", "QueueName"]},
        "then": {"properties": {"QueueName": {"pattern": "\\.fifo$"}}},
    }],
}

def generate(out_dir):
    curated = f"curated by hand in {TOOL}/curated.py from AWS's public documentation (see SOURCES.md)"
    write_document(out_dir, "RULE_TABLES", {"rule_tables": RULE_TABLES})
    write_document(out_dir, "RULE_DATA", RULE_DATA)
    write_document(out_dir, "SENSITIVE_PORTS", None, text='{"sensitive_ports":[22,3389,3306,5432,1433,6379,27017]}')
    write_document(out_dir, "DEPRECATED_RESOURCE_TYPES", {"deprecated_resource_types": ["AWS::SDB::Domain"]})
    write_document(out_dir, "GENERATED_RULES", {"rules": []})
    write_document(out_dir, "STATEFUL_RESOURCE_TYPES", {"stateful_resource_types": STATEFUL_RESOURCE_TYPES})
    write_document(out_dir, "SECRETSMANAGER_ARN_FIELDS",
                   {"secretsmanager_arn_fields": [
                       "SecretArn", "SecretARN", "SecretsManagerSecretId", "SecretsManagerOracleAsmSecretId",
                       "SecretsManagerSecurityDbEncryptionSecretId", "SecretsManagerConfiguration"]})
    write_document(out_dir, "RETENTION_PERIOD_REQUIREMENTS",
                   {"retention_period_requirements": RETENTION_PERIOD_REQUIREMENTS})
    write_document(out_dir, "CODEPIPELINE_ACTION_ARTIFACT_COUNTS",
                   {"codepipeline_action_artifact_counts": CODEPIPELINE_ACTION_ARTIFACT_COUNTS})
    write_document(out_dir, "GETATT_RETURN_TYPE_OVERRIDES", {
        "_comment": "GetAtt attributes whose value is a string although the provider schema declares "
                    "another type; " + curated,
        "getatt_return_type_overrides": {
            "AWS::CloudFormation::WaitCondition": {"Data": "string"},
            "AWS::DocDB::DBCluster": {"Port": "string"},
        },
    })
    write_document(out_dir, "RESOURCE_LIFECYCLE", {"resource_lifecycle": RESOURCE_LIFECYCLE, "_provenance": curated})
    write_document(out_dir, "LAMBDA_RUNTIMES", {"lambda_runtimes": _lambda_runtimes(), "_provenance": curated})
    write_document(out_dir, "EXTENSIONS", EXTENSIONS)
    write_document(out_dir, "AWS_CLI_OPERATION_CATALOG", {
        "adapters": [],
        "format_version": 1,
        "source": {"generator": TOOL,
                   "note": "no operation adapters yet; the catalog is generated with the AWS CLI "
                           "command validation"},
    })

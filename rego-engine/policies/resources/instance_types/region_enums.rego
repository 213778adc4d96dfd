package resources

import rego.v1

# The finding messages for a property whose single value the region does not offer, by the
# region-scoped document of offered values, each [message, conditions] with the conditions of
# the branch the value comes from.
_instance_type_invalid(id, path, offered) := {[message, conditions] |
  some [value, conditions] in _instance_type_values(id, path)
  message := region_flat_invalid(offered, value)
}

# The texts the value at the path can take, each [text, conditions]: a value no condition
# chooses is read whole; a branch gives its text, or the first allowed value of a parameter.
_instance_type_values(id, path) := {[value, {}] |
  value := resolve(id, path)
  is_string(value)
} if {
  _value_unchosen(value_alternatives(id, path))
}

_instance_type_values(id, path) := {[value, alternative.conditions] |
  some alternative in alternatives
  value := _rds_alternative_text(alternative)
} if {
  alternatives := value_alternatives(id, path)
  not _value_unchosen(alternatives)
}

# The finding messages for the values the items of a list can take, when the region does not
# offer them, each [message, conditions]: each item read at its own place (the path below it
# is `below`), with every branch that chooses the list, the item or its value under that
# branch's conditions.
_instance_type_invalid_items(id, list_path, below, offered) := {[message, alternative.conditions] |
  some i in list_positions(id, list_path)
  some alternative in value_alternative_texts(id, sprintf("%s.%d%s", [list_path, i, below]))
  some value in alternative.texts
  message := region_flat_invalid(offered, value)
}

violation contains with_scenario(
  make_diag_full("E3628", "ERROR", id, "Properties.InstanceType", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3628")
  some id in resources_of_type("AWS::EC2::Instance")
  some [message, conditions] in _instance_type_invalid(id, "Properties.InstanceType", data.aws_ec2_instance_instancetype_enum)
}

violation contains with_scenario(
  make_diag_full("E3635", "ERROR", id, "Properties.DBInstanceClass", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3635")
  some id in resources_of_type("AWS::Neptune::DBInstance")
  some [message, conditions] in _instance_type_invalid(id, "Properties.DBInstanceClass", data.aws_neptune_dbinstance_dbinstanceclass_enum)
}

violation contains with_scenario(
  make_diag_full("E3641", "ERROR", id, "Properties.EC2InstanceType", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3641")
  some id in resources_of_type("AWS::GameLift::Fleet")
  some [message, conditions] in _instance_type_invalid(id, "Properties.EC2InstanceType", data.aws_gamelift_fleet_ec2instancetype_enum)
}

violation contains with_scenario(
  make_diag_full("E3667", "ERROR", id, "Properties.NodeType", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3667")
  some id in resources_of_type("AWS::Redshift::Cluster")
  some [message, conditions] in _instance_type_invalid(id, "Properties.NodeType", data.aws_redshift_cluster_nodetype_enum)
}

violation contains with_scenario(
  make_diag_full("E3670", "ERROR", id, "Properties.HostInstanceType", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3670")
  some id in resources_of_type("AWS::AmazonMQ::Broker")
  some [message, conditions] in _instance_type_invalid(id, "Properties.HostInstanceType", data.aws_amazonmq_broker_instancetype_enum)
}

violation contains with_scenario(
  make_diag_full("E3675", "ERROR", id, "Properties.InstanceType", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3675")
  some id in resources_of_type("AWS::EMR::InstanceTypeConfig")
  some [message, conditions] in _instance_type_invalid(
    id, "Properties.InstanceType", data.aws_emr_cluster_instancetypeconfig_instancetype_enum
  )
}

violation contains with_scenario(
  make_diag_full("E3675", "ERROR", id, "Properties.InstanceType", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3675")
  some id in resources_of_type("AWS::EMR::InstanceFleetConfig")
  some [message, conditions] in _instance_type_invalid(
    id, "Properties.InstanceType", data.aws_emr_cluster_instancetypeconfig_instancetype_enum
  )
}

violation contains with_scenario(
  make_diag_full("E3617", "ERROR", id, "Properties.NodeConfiguration.InstanceType", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3617")
  some id in resources_of_type("AWS::ManagedBlockchain::Node")
  some [message, conditions] in _instance_type_invalid(
    id, "Properties.NodeConfiguration.InstanceType", data.aws_managedblockchain_node_nodeconfiguration_instancetype_enum
  )
}

violation contains with_scenario(
  make_diag_full("E3620", "ERROR", id, "Properties.DBInstanceClass", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3620")
  some id in resources_of_type("AWS::DocDB::DBInstance")
  some [message, conditions] in _instance_type_invalid(id, "Properties.DBInstanceClass", data.aws_docdb_dbinstance_dbinstanceclass_enum)
}

violation contains with_scenario(
  make_diag_full("E3621", "ERROR", id, "Properties.InstanceType", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3621")
  some id in resources_of_type("AWS::AppStream::Fleet")
  some [message, conditions] in _instance_type_invalid(id, "Properties.InstanceType", data.aws_appstream_fleet_instancetype_enum)
}

violation contains with_scenario(
  make_diag_full("E3647", "ERROR", id, "Properties.CacheNodeType", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3647")
  some id in resources_of_type("AWS::ElastiCache::CacheCluster")
  some [message, conditions] in _instance_type_invalid(id, "Properties.CacheNodeType", data.aws_elasticache_cachecluster_cachenodetype_enum)
}

violation contains with_scenario(
  make_diag_full("E3672", "ERROR", id, "Properties.NodeType", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3672")
  some id in resources_of_type("AWS::DAX::Cluster")
  some [message, conditions] in _instance_type_invalid(id, "Properties.NodeType", data.aws_dax_cluster_nodetype_enum)
}

_sagemaker_processing_instance_type_paths := {
  "AWS::SageMaker::DataQualityJobDefinition": "Properties.JobResources.ClusterConfig.InstanceType",
  "AWS::SageMaker::ModelBiasJobDefinition": "Properties.JobResources.ClusterConfig.InstanceType",
  "AWS::SageMaker::ModelExplainabilityJobDefinition": "Properties.JobResources.ClusterConfig.InstanceType",
  "AWS::SageMaker::ModelQualityJobDefinition": "Properties.JobResources.ClusterConfig.InstanceType",
  "AWS::SageMaker::MonitoringSchedule": "Properties.MonitoringScheduleConfig.MonitoringJobDefinition.MonitoringResources.ClusterConfig.InstanceType",
}

violation contains with_scenario(
  make_diag_full("E3640", "ERROR", id, path, message, "", ""),
  conditions
) if {
  cfn_rule_active("E3640")
  some type in _template_types
  path := _sagemaker_processing_instance_type_paths[type]
  some id in resources_of_type(type)
  some [message, conditions] in _instance_type_invalid(id, path, data.aws_sagemaker_processing_instancetype_enum)
}

violation contains with_scenario(
  make_diag_full(
    "E3642", "ERROR", id, "Properties.ModelVariants.InfrastructureConfig.RealTimeInferenceConfig.InstanceType",
    message, "", ""
  ),
  conditions
) if {
  cfn_rule_active("E3642")
  some id in resources_of_type("AWS::SageMaker::InferenceExperiment")
  some [message, conditions] in _instance_type_invalid_items(
    id, "Properties.ModelVariants", ".InfrastructureConfig.RealTimeInferenceConfig.InstanceType",
    data.aws_sagemaker_hosting_instancetype_enum
  )
}

violation contains with_scenario(
  make_diag_full(
    "E3643", "ERROR", id,
    "Properties.ValidationSpecification.ValidationProfiles.TransformJobDefinition.TransformResources.InstanceType",
    message, "", ""
  ),
  conditions
) if {
  cfn_rule_active("E3643")
  some id in resources_of_type("AWS::SageMaker::ModelPackage")
  some [message, conditions] in _instance_type_invalid_items(
    id, "Properties.ValidationSpecification.ValidationProfiles", ".TransformJobDefinition.TransformResources.InstanceType",
    data.aws_sagemaker_transform_instancetype_enum
  )
}

violation contains with_scenario(
  make_diag_full("E3644", "ERROR", id, sprintf("Properties.%s.InstanceType", [group]), message, "", ""),
  conditions
) if {
  cfn_rule_active("E3644")
  some id in resources_of_type("AWS::SageMaker::Cluster")
  some group in ["InstanceGroups", "RestrictedInstanceGroups"]
  some [message, conditions] in _instance_type_invalid_items(
    id, sprintf("Properties.%s", [group]), ".InstanceType",
    data.aws_sagemaker_cluster_instancetype_enum
  )
}

violation contains with_scenario(
  make_diag_full("E3652", "ERROR", id, "Properties.ElasticsearchClusterConfig.InstanceType", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3652")
  some id in resources_of_type("AWS::Elasticsearch::Domain")
  some [message, conditions] in _instance_type_invalid(
    id, "Properties.ElasticsearchClusterConfig.InstanceType",
    data.aws_elasticsearch_domain_elasticsearchclusterconfig_instancetype_enum
  )
}

violation contains with_scenario(
  make_diag_full("E3653", "ERROR", id, "Properties.ClusterConfig.InstanceType", message, "", ""),
  conditions
) if {
  cfn_rule_active("E3653")
  some id in resources_of_type("AWS::OpenSearchService::Domain")
  some [message, conditions] in _instance_type_invalid(
    id, "Properties.ClusterConfig.InstanceType",
    data.aws_opensearchservice_domain_clusterconfig_instancetype_enum
  )
}

/*
 * Builds, at compile time, the two lookup tables that pair a document name with the address of its
 * embedded document. The instance-type rows are written once in a private table; the CEL list is a
 * copy of it, and the Rego list picks the same rows by name in an order of its own, between rows
 * written out in place. Both lists therefore point at the same document objects, so a text decoded
 * through one list is already there for the other. Nothing is decoded here, since only addresses
 * are taken.
 */
#include "formwork/data_source/data_files.hpp"

#include "formwork/data_source/embedded_data.hpp"

namespace formwork::data_source {
namespace {

// The size is written out, so a row too many does not compile, while a row too few would leave a
// last entry with an empty name and a null document. A new enumeration needs the count raised here
// and in both declarations of the CEL list, and a row and a higher count in the Rego list if that
// engine is to see it; no check ties the two lists together.
constexpr std::array<NamedDocument, 20> ENUMERATIONS = {{
    {"data/aws_amazonmq_broker_instancetype_enum", &embedded::AWS_AMAZONMQ_BROKER_INSTANCETYPE_ENUM_BYTES},
    {"data/aws_appstream_fleet_instancetype_enum", &embedded::AWS_APPSTREAM_FLEET_INSTANCETYPE_ENUM_BYTES},
    {"data/aws_dax_cluster_nodetype_enum", &embedded::AWS_DAX_CLUSTER_NODETYPE_ENUM_BYTES},
    {"data/aws_docdb_dbinstance_dbinstanceclass_enum", &embedded::AWS_DOCDB_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES},
    {"data/aws_ec2_instance_instancetype_enum", &embedded::AWS_EC2_INSTANCE_INSTANCETYPE_ENUM_BYTES},
    {"data/aws_elasticache_cachecluster_cachenodetype_enum", &embedded::AWS_ELASTICACHE_CACHECLUSTER_CACHENODETYPE_ENUM_BYTES},
    {"data/aws_elasticsearch_domain_elasticsearchclusterconfig_instancetype_enum", &embedded::AWS_ELASTICSEARCH_DOMAIN_ELASTICSEARCHCLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES},
    {"data/aws_emr_cluster_instancetypeconfig_instancetype_enum", &embedded::AWS_EMR_CLUSTER_INSTANCETYPECONFIG_INSTANCETYPE_ENUM_BYTES},
    {"data/aws_gamelift_fleet_ec2instancetype_enum", &embedded::AWS_GAMELIFT_FLEET_EC2INSTANCETYPE_ENUM_BYTES},
    {"data/aws_managedblockchain_node_nodeconfiguration_instancetype_enum", &embedded::AWS_MANAGEDBLOCKCHAIN_NODE_NODECONFIGURATION_INSTANCETYPE_ENUM_BYTES},
    {"data/aws_neptune_dbinstance_dbinstanceclass_enum", &embedded::AWS_NEPTUNE_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES},
    {"data/aws_opensearchservice_domain_clusterconfig_instancetype_enum", &embedded::AWS_OPENSEARCHSERVICE_DOMAIN_CLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES},
    {"data/aws_redshift_cluster_nodetype_enum", &embedded::AWS_REDSHIFT_CLUSTER_NODETYPE_ENUM_BYTES},
    {"data/aws_sagemaker_cluster_instancetype_enum", &embedded::AWS_SAGEMAKER_CLUSTER_INSTANCETYPE_ENUM_BYTES},
    {"data/aws_sagemaker_hosting_instancetype_enum", &embedded::AWS_SAGEMAKER_HOSTING_INSTANCETYPE_ENUM_BYTES},
    {"data/aws_sagemaker_processing_instancetype_enum", &embedded::AWS_SAGEMAKER_PROCESSING_INSTANCETYPE_ENUM_BYTES},
    {"data/aws_sagemaker_transform_instancetype_enum", &embedded::AWS_SAGEMAKER_TRANSFORM_INSTANCETYPE_ENUM_BYTES},
    {"data/aws_rds_dbcluster_dbclusterinstanceclass_enum", &embedded::AWS_RDS_DBCLUSTER_DBCLUSTERINSTANCECLASS_ENUM_BYTES},
    {"data/aws_rds_dbinstance_dbinstanceclass_enum", &embedded::AWS_RDS_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES},
    {"data/aws_rds_dbinstance_db_instance_class", &embedded::AWS_RDS_DBINSTANCE_DB_INSTANCE_CLASS_BYTES},
}};

// The row of the enumeration named `name`; a name that is none does not compile.
constexpr NamedDocument enumeration(std::string_view name) {
  // A plain scan with exact comparison, run by the compiler for the Rego table. For example,
  // "data/aws_rds_dbinstance_dbinstanceclass_enum" matches the 19th row here and becomes the fifth
  // Rego entry. The row is returned by value, which copies just the view of a literal and a
  // pointer, so the document itself is not copied.
  for (const NamedDocument& row : ENUMERATIONS)
    if (row.name == name) return row;
  // Reached when no row matched. A throw cannot be part of a constant expression, and the
  // constinit table below demands one, so a misspelt name stops the build; a call evaluated at run
  // time would really throw.
  throw "not an instance-type enumeration";
}

}  // namespace

// Being constinit, both lists are filled before any dynamic initialization, so static initializers
// in other source files can read them whatever their order.
constinit const std::array<NamedDocument, 20> CEL_ENUM_DATA_FILES = ENUMERATIONS;

// In the order the Rego engine joins them; the enumerations are the rows above.
constinit const std::array<NamedDocument, 32> REGO_DATA_FILES = {{
    {"data/known_resource_types", &embedded::KNOWN_RESOURCE_TYPES_BYTES},
    {"data/primary_identifiers", &embedded::PRIMARY_IDENTIFIERS_BYTES},
    {"data/iam_action_resource_patterns", &embedded::IAM_ACTION_RESOURCE_PATTERNS_BYTES},
    {"data/stateful_resource_types", &embedded::STATEFUL_RESOURCE_TYPES_BYTES},
    enumeration("data/aws_rds_dbinstance_dbinstanceclass_enum"),
    enumeration("data/aws_ec2_instance_instancetype_enum"),
    enumeration("data/aws_emr_cluster_instancetypeconfig_instancetype_enum"),
    enumeration("data/aws_gamelift_fleet_ec2instancetype_enum"),
    enumeration("data/aws_appstream_fleet_instancetype_enum"),
    enumeration("data/aws_dax_cluster_nodetype_enum"),
    enumeration("data/aws_docdb_dbinstance_dbinstanceclass_enum"),
    enumeration("data/aws_elasticache_cachecluster_cachenodetype_enum"),
    enumeration("data/aws_managedblockchain_node_nodeconfiguration_instancetype_enum"),
    enumeration("data/aws_neptune_dbinstance_dbinstanceclass_enum"),
    enumeration("data/aws_rds_dbcluster_dbclusterinstanceclass_enum"),
    enumeration("data/aws_rds_dbinstance_db_instance_class"),
    enumeration("data/aws_redshift_cluster_nodetype_enum"),
    enumeration("data/aws_amazonmq_broker_instancetype_enum"),
    enumeration("data/aws_sagemaker_processing_instancetype_enum"),
    enumeration("data/aws_sagemaker_hosting_instancetype_enum"),
    enumeration("data/aws_sagemaker_transform_instancetype_enum"),
    enumeration("data/aws_sagemaker_cluster_instancetype_enum"),
    enumeration("data/aws_elasticsearch_domain_elasticsearchclusterconfig_instancetype_enum"),
    enumeration("data/aws_opensearchservice_domain_clusterconfig_instancetype_enum"),
    {"data/getatt_attributes", &embedded::GETATT_ATTRIBUTES_BYTES},
    {"data/codepipeline_action_artifact_counts", &embedded::CODEPIPELINE_ACTION_ARTIFACT_COUNTS_BYTES},
    {"data/deprecated_resource_types", &embedded::DEPRECATED_RESOURCE_TYPES_BYTES},
    {"data/retention_period_requirements", &embedded::RETENTION_PERIOD_REQUIREMENTS_BYTES},
    {"data/sensitive_ports", &embedded::SENSITIVE_PORTS_BYTES},
    {"data/secretsmanager_arn_fields", &embedded::SECRETSMANAGER_ARN_FIELDS_BYTES},
    {"data/rule_data", &embedded::RULE_DATA_BYTES},
    {"data/rule_tables", &embedded::RULE_TABLES_BYTES},
}};

}  // namespace formwork::data_source

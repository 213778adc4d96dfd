// The embedded reference data against values known to be valid: instance classes
// AWS accepts, IAM resource formats that real ARNs match, GetAtt attributes and
// primary identifiers CloudFormation documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/data_source/embedded_data.hpp"

namespace formwork::data_source {
namespace {

Json parse(const EmbeddedDocument& doc) { return Json::parse(doc.bytes()); }

// The member that holds a document's data (every other member starts with "_" or is
// a description).
const Json& body(const Json& doc) {
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (!it.key().starts_with("_")) return it.value();
  }
  return doc;
}

// The values of one region's entry: its list, or for entries of engine branches the lists
// of the branches that apply to `engine` (a branch's list may be the entry's "$defs" list
// that its "$ref" names).
std::vector<std::string> values_of(const Json& node, const std::string& engine) {
  std::vector<std::string> out;
  auto take = [&](const Json& list) {
    for (const auto& v : list) out.push_back(v.get<std::string>());
  };
  if (node.contains("enum")) take(node["enum"]);
  for (const auto& branch : node.value("allOf", Json::array())) {
    if (branch["if"]["properties"]["Engine"].value("const", "") != engine) continue;
    for (const auto& [name, schema] : branch["then"]["properties"].items()) {
      if (!schema.contains("$ref")) {
        take(schema.at("enum"));
        continue;
      }
      const std::string ref = schema["$ref"].get<std::string>();
      EXPECT_TRUE(ref.starts_with("#/$defs/")) << ref;
      take(node.at("$defs").at(ref.substr(8)).at("enum"));
    }
  }
  return out;
}

// How many lists of more than `least` items the value holds, at any depth.
std::size_t long_lists(const Json& value, std::size_t least) {
  std::size_t n = value.is_array() && value.size() > least ? 1 : 0;
  if (value.is_structured()) {
    for (const auto& item : value) n += long_lists(item, least);
  }
  return n;
}

// The values an enumeration document allows: the region's own list, or for documents
// of engine branches the lists of the branches that apply to `engine`.
std::vector<std::string> allowed_values(const Json& doc, const std::string& region, const std::string& engine) {
  const Json& root = body(doc);
  const Json* node = root.contains(region) ? &root[region] : &root;
  // A region that shares another region's entry names that region.
  if (node->is_string()) node = &root[node->get<std::string>()];
  return values_of(*node, engine);
}

struct EnumCase {
  const EmbeddedDocument* doc;
  const char* engine;  // "" for documents without engine branches
  const char* value;
};

// Whether the document allows the case's value in `region`; the document must list values there.
bool allows(const EnumCase& c, const std::string& region) {
  const auto values = allowed_values(parse(*c.doc), region, c.engine);
  EXPECT_FALSE(values.empty()) << c.doc->name() << " " << region;
  return std::find(values.begin(), values.end(), c.value) != values.end();
}

TEST(ReferenceDataValues, EnumerationsAcceptKnownValidValues) {
  using namespace embedded;
  const std::vector<EnumCase> cases = {
      {&AWS_RDS_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES, "aurora-mysql", "db.x2g.large"},
      {&AWS_RDS_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES, "aurora-postgresql", "db.x2g.16xlarge"},
      {&AWS_RDS_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES, "mysql", "db.r6g.large"},
      {&AWS_RDS_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES, "postgres", "db.t4g.micro"},
      {&AWS_RDS_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES, "aurora-mysql", "db.serverless"},
      {&AWS_RDS_DBINSTANCE_DB_INSTANCE_CLASS_BYTES, "aurora-mysql", "db.x2g.xlarge"},
      {&AWS_RDS_DBCLUSTER_DBCLUSTERINSTANCECLASS_ENUM_BYTES, "mysql", "db.m5d.large"},
      {&AWS_NEPTUNE_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES, "", "db.x2g.large"},
      {&AWS_NEPTUNE_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES, "", "db.r6g.large"},
      {&AWS_NEPTUNE_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES, "", "db.serverless"},
      {&AWS_DOCDB_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES, "", "db.r6g.large"},
      {&AWS_DOCDB_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES, "", "db.t3.medium"},
      {&AWS_REDSHIFT_CLUSTER_NODETYPE_ENUM_BYTES, "", "dc2.large"},
      {&AWS_REDSHIFT_CLUSTER_NODETYPE_ENUM_BYTES, "", "ra3.xlplus"},
      {&AWS_EC2_INSTANCE_INSTANCETYPE_ENUM_BYTES, "", "x2gd.large"},
      {&AWS_EC2_INSTANCE_INSTANCETYPE_ENUM_BYTES, "", "t3.micro"},
      {&AWS_ELASTICACHE_CACHECLUSTER_CACHENODETYPE_ENUM_BYTES, "", "cache.t3.micro"},
      {&AWS_ELASTICACHE_CACHECLUSTER_CACHENODETYPE_ENUM_BYTES, "", "cache.r6g.large"},
      {&AWS_OPENSEARCHSERVICE_DOMAIN_CLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "r6g.large.search"},
      // Current OpenSearch Service families the service model's enumeration lacks.
      {&AWS_OPENSEARCHSERVICE_DOMAIN_CLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "r7g.large.search"},
      {&AWS_OPENSEARCHSERVICE_DOMAIN_CLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "or2.large.search"},
      {&AWS_OPENSEARCHSERVICE_DOMAIN_CLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "om2.xlarge.search"},
      {&AWS_OPENSEARCHSERVICE_DOMAIN_CLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "im4gn.large.search"},
      {&AWS_OPENSEARCHSERVICE_DOMAIN_CLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "m7g.large.search"},
      {&AWS_ELASTICSEARCH_DOMAIN_ELASTICSEARCHCLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "m5.large.elasticsearch"},
      {&AWS_ELASTICSEARCH_DOMAIN_ELASTICSEARCHCLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "r6g.large.elasticsearch"},
      {&AWS_ELASTICSEARCH_DOMAIN_ELASTICSEARCHCLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "r7g.large.elasticsearch"},
      {&AWS_AMAZONMQ_BROKER_INSTANCETYPE_ENUM_BYTES, "", "mq.m5.large"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(allows(c, "us-east-1")) << c.doc->name() << " " << c.engine << " " << c.value;
  }
}

// The region-keyed enumeration documents keep an entry once: regions offering the same values
// name the region that holds them, so no document repeats a list per region (the RDS instance
// classes were 4.9 MB with one list copied into every region).
TEST(ReferenceDataValues, RegionDocumentsKeepSharedEntriesOnce) {
  using namespace embedded;
  for (const EmbeddedDocument* document :
       {&AWS_AMAZONMQ_BROKER_INSTANCETYPE_ENUM_BYTES, &AWS_APPSTREAM_FLEET_INSTANCETYPE_ENUM_BYTES,
        &AWS_DAX_CLUSTER_NODETYPE_ENUM_BYTES, &AWS_DOCDB_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES,
        &AWS_EC2_INSTANCE_INSTANCETYPE_ENUM_BYTES, &AWS_ELASTICACHE_CACHECLUSTER_CACHENODETYPE_ENUM_BYTES,
        &AWS_ELASTICSEARCH_DOMAIN_ELASTICSEARCHCLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES,
        &AWS_EMR_CLUSTER_INSTANCETYPECONFIG_INSTANCETYPE_ENUM_BYTES, &AWS_GAMELIFT_FLEET_EC2INSTANCETYPE_ENUM_BYTES,
        &AWS_MANAGEDBLOCKCHAIN_NODE_NODECONFIGURATION_INSTANCETYPE_ENUM_BYTES,
        &AWS_NEPTUNE_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES,
        &AWS_OPENSEARCHSERVICE_DOMAIN_CLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES,
        &AWS_RDS_DBCLUSTER_DBCLUSTERINSTANCECLASS_ENUM_BYTES, &AWS_RDS_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES,
        &AWS_REDSHIFT_CLUSTER_NODETYPE_ENUM_BYTES, &AWS_SAGEMAKER_CLUSTER_INSTANCETYPE_ENUM_BYTES,
        &AWS_SAGEMAKER_HOSTING_INSTANCETYPE_ENUM_BYTES, &AWS_SAGEMAKER_PROCESSING_INSTANCETYPE_ENUM_BYTES,
        &AWS_SAGEMAKER_TRANSFORM_INSTANCETYPE_ENUM_BYTES}) {
    const Json doc = parse(*document);
    const Json& root = body(doc);
    std::vector<const Json*> entries;
    std::size_t regions = 0;
    for (auto it = root.begin(); it != root.end(); ++it) {
      if (it.key() == "description") continue;
      ++regions;
      if (it->is_string()) {
        // A shared entry names a region that holds an entry of its own.
        ASSERT_TRUE(root.contains(it->get<std::string>())) << document->name() << " " << it.key();
        EXPECT_TRUE(root[it->get<std::string>()].is_object()) << document->name() << " " << it.key();
        continue;
      }
      for (const Json* seen : entries) EXPECT_NE(*seen, *it) << document->name() << " repeats the entry of " << it.key();
      entries.push_back(&*it);
    }
    EXPECT_GE(regions, 40U) << document->name();
    EXPECT_LE(entries.size(), 2U) << document->name();
  }
  // One entry of five engine branches over about a thousand classes.
  EXPECT_LT(AWS_RDS_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES.recorded_length(), 256U * 1024U);
  EXPECT_LT(AWS_RDS_DBCLUSTER_DBCLUSTERINSTANCECLASS_ENUM_BYTES.recorded_length(), 128U * 1024U);
}

// The RDS documents of engine branches keep the class list their branches share once (the
// engine-version document was 328 KB with one list of about 1,200 classes in each of its 15
// branches, all read on the first template with a DB instance), so the text a first use reads
// stays near one list's size.
TEST(ReferenceDataValues, EngineBranchDocumentsKeepTheirSharedClassListOnce) {
  using namespace embedded;
  for (const EmbeddedDocument* document : {&AWS_RDS_DBINSTANCE_DB_INSTANCE_CLASS_BYTES,
                                           &AWS_RDS_DBINSTANCE_DBINSTANCECLASS_ENUM_BYTES,
                                           &AWS_RDS_DBCLUSTER_DBCLUSTERINSTANCECLASS_ENUM_BYTES}) {
    const Json doc = parse(*document);
    EXPECT_EQ(long_lists(doc, 100), 1U) << document->name();
    EXPECT_LT(document->recorded_length(), 40U * 1024U) << document->name();
  }
}

// The region tables every engine build decodes keep an entry once: regions with equal lists or
// type tables name the region holding it (REGION_ENUMS was 2.0 MB with the EC2 list in each
// region of two keys, REGION_RESOURCE_TYPES 2.9 MB with every type in 43 regions).
TEST(ReferenceDataValues, RegionTablesOfTheSchemaStoreKeepSharedEntriesOnce) {
  using namespace embedded;
  const Json enums = parse(REGION_ENUMS_BYTES);
  for (const auto& [key, regions] : enums.items()) {
    std::size_t lists = 0;
    for (const auto& [region, value] : regions.items()) {
      if (value.is_array()) {
        ++lists;
        continue;
      }
      ASSERT_TRUE(value.is_string()) << key << " " << region;
      EXPECT_TRUE(regions.at(value.get<std::string>()).is_array()) << key << " " << region;
    }
    EXPECT_EQ(lists, 1U) << key;
  }
  const Json types = parse(REGION_RESOURCE_TYPES_BYTES).at("region_resource_types");
  std::size_t tables = 0;
  for (const auto& [region, value] : types.items()) {
    if (value.is_object()) {
      ++tables;
      continue;
    }
    ASSERT_TRUE(value.is_string()) << region;
    EXPECT_TRUE(types.at(value.get<std::string>()).is_object()) << region;
  }
  EXPECT_GE(types.size(), 40U);
  EXPECT_LE(tables, 4U);
  EXPECT_LT(REGION_ENUMS_BYTES.recorded_length(), 128U * 1024U);
  EXPECT_LT(REGION_RESOURCE_TYPES_BYTES.recorded_length(), 512U * 1024U);
}

TEST(ReferenceDataValues, SearchInstanceTypesRefuseKnownInvalidValues) {
  using namespace embedded;
  const std::vector<EnumCase> cases = {
      // The domain types carry the suffix of their own API, and no bare-metal size is offered.
      {&AWS_OPENSEARCHSERVICE_DOMAIN_CLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "r6g.large.elasticsearch"},
      {&AWS_OPENSEARCHSERVICE_DOMAIN_CLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "r7g.large"},
      {&AWS_OPENSEARCHSERVICE_DOMAIN_CLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "r7g.metal.search"},
      {&AWS_OPENSEARCHSERVICE_DOMAIN_CLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "x9.large.search"},
      {&AWS_ELASTICSEARCH_DOMAIN_ELASTICSEARCHCLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "r6g.large.search"},
      {&AWS_ELASTICSEARCH_DOMAIN_ELASTICSEARCHCLUSTERCONFIG_INSTANCETYPE_ENUM_BYTES, "", "r8g.metal-24xl.elasticsearch"},
  };
  for (const auto& c : cases) EXPECT_FALSE(allows(c, "eu-west-1")) << c.doc->name() << " " << c.value;
}

// The runtime lists as of December 2026, with the dates the deprecation messages print.
TEST(ReferenceDataValues, LambdaRuntimesByTheirDates) {
  const Json doc = parse(embedded::LAMBDA_RUNTIMES_BYTES)["lambda_runtimes"];
  const std::vector<std::string> lists = {"current", "deprecated", "create_blocked", "eol"};
  const auto list_of = [&](const std::string& runtime) {
    std::vector<std::string> in;
    for (const auto& list : lists) {
      for (const auto& name : doc[list]) {
        if (name == runtime) in.push_back(list);
      }
    }
    return in;
  };
  struct RuntimeCase {
    const char* runtime;
    const char* list;
    const char* deprecated;
    const char* create_block;
    const char* update_block;
  };
  const std::vector<RuntimeCase> cases = {
      {"python3.9", "deprecated", "2025-12-15", "2027-02-01", "2027-03-03"},
      {"nodejs18.x", "deprecated", "2025-09-01", "2027-02-01", "2027-03-03"},
      {"dotnet6", "deprecated", "2024-12-20", "2027-02-01", "2027-03-03"},
      {"python3.7", "eol", "2023-12-04", "2024-01-09", "2024-02-08"},
      {"ruby4.0", "current", "2029-03-31", "2029-04-30", "2029-05-31"},
      {"nodejs20.x", "eol", "2026-04-30", "2026-08-31", "2026-09-30"},
      {"provided.al2", "eol", "2026-07-31", "2026-08-31", "2026-09-30"},
      {"python3.10", "create_blocked", "2026-10-31", "2026-11-30", "2027-01-15"},
      {"dotnet8", "deprecated", "2026-11-10", "2027-02-01", "2027-03-03"},
      {"dotnet9", "deprecated", "2026-11-10", "", ""},
      {"python3.11", "current", "2027-06-30", "2027-07-31", "2027-08-31"},
      {"java17", "current", "2027-06-30", "2027-07-31", "2027-08-31"},
      {"nodejs24.x", "current", "2028-04-30", "2028-06-01", "2028-07-01"},
      {"python3.14", "current", "2029-06-30", "2029-07-31", "2029-08-31"},
      {"python3.8", "deprecated", "2024-10-14", "2027-02-01", "2027-03-03"},
      {"nodejs16.x", "deprecated", "2024-06-12", "2027-02-01", "2027-03-03"},
      {"nodejs4.3", "eol", "2018-04-30", "2018-12-15", "2020-03-06"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime);
    EXPECT_EQ(list_of(c.runtime), std::vector<std::string>{c.list});
    const Json& record = doc["lifecycle"].value(c.runtime, Json::object());
    EXPECT_EQ(record.value("deprecated", "?"), c.deprecated);
    EXPECT_EQ(record.value("create_block", "?"), c.create_block);
    EXPECT_EQ(record.value("update_block", "?"), c.update_block);
  }
  // Every runtime sits in one list and has its record, and one day separates the dates that
  // have passed from those that have not: each date that put a runtime in its list comes
  // before each date that would have moved a runtime further.
  std::string latest_passed;
  std::string earliest_pending = "9999-12-31";
  const std::vector<std::pair<std::string, std::string>> passed_by = {
      {"deprecated", "deprecated"}, {"create_blocked", "create_block"}, {"eol", "update_block"}};
  const std::vector<std::pair<std::string, std::string>> pending_by = {
      {"current", "deprecated"}, {"deprecated", "create_block"}, {"create_blocked", "update_block"}};
  for (const auto& list : lists) {
    for (const auto& name : doc[list]) {
      const std::string runtime = name.get<std::string>();
      SCOPED_TRACE(runtime);
      EXPECT_EQ(list_of(runtime).size(), 1U);
      ASSERT_TRUE(doc["lifecycle"].contains(runtime));
      const Json& record = doc["lifecycle"][runtime];
      // Each record names where its dates were read, and says so where they are unconfirmed.
      EXPECT_FALSE(record.value("source", "").empty());
      for (const auto& [l, field] : passed_by) {
        const std::string date = record[field].get<std::string>();
        if (l == list && !date.empty()) latest_passed = std::max(latest_passed, date);
      }
      for (const auto& [l, field] : pending_by) {
        const std::string date = record[field].get<std::string>();
        if (l == list && !date.empty()) earliest_pending = std::min(earliest_pending, date);
      }
    }
  }
  for (const char* unconfirmed : {"python3.8", "nodejs16.x", "provided.al2", "provided.al2023"}) {
    EXPECT_NE(doc["lifecycle"][unconfirmed].value("source", "").find("not confirmed"), std::string::npos)
        << unconfirmed;
  }
  EXPECT_LT(latest_passed, earliest_pending);
  EXPECT_GE(latest_passed, "2026-11-30");
}

// Whether an ARN matches a documented format, compared as the IAM resource check
// compares them: the first five fields exactly or through a placeholder, the resource
// part piece by piece, where only a whole ".*" stands for any name.
std::vector<std::string> arn_parts(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() < 5) {
    const auto colon = text.find(':', start);
    if (colon == std::string_view::npos) break;
    parts.emplace_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  parts.emplace_back(text.substr(start));
  while (parts.size() < 6) parts.emplace_back("*");
  return parts;
}

std::vector<std::string> split_at(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

bool arn_matches_format(std::string_view arn, std::string_view format) {
  const auto a = arn_parts(arn);
  const auto f = arn_parts(format);
  for (std::size_t i = 0; i < 5; ++i) {
    const bool placeholder = f[i] == "${Partition}" || f[i] == "${Region}" || f[i] == "${Account}";
    if (a[i] != "*" && !placeholder && a[i] != f[i]) return false;
  }
  if (a[5] == "*" || f[5].empty()) return true;
  const char sep = f[5].find(':') != std::string::npos ? ':' : f[5].find('/') != std::string::npos ? '/' : '\0';
  if (sep == '\0') return true;
  const auto ap = split_at(a[5], sep);
  const auto fp = split_at(f[5], sep);
  for (std::size_t k = 0; k < std::min(ap.size(), fp.size()); ++k) {
    const std::string& p = ap[k];
    const std::string& q = fp[k];
    if (p == q) continue;
    if (p.starts_with("*") || q.empty() || q == ".*") return true;
    return p.starts_with(q) && p.find('*') != std::string::npos;
  }
  return true;
}

TEST(ReferenceDataValues, IamFormatsAreSingleFormats) {
  const Json doc = parse(embedded::IAM_ACTION_RESOURCE_PATTERNS_BYTES);
  for (const auto& [action, formats] : doc["iam_action_resource_patterns"].items()) {
    for (const auto& f : formats) {
      EXPECT_EQ(f.get<std::string>().find(", "), std::string::npos) << action << ": " << f;
    }
  }
}

TEST(ReferenceDataValues, RealResourceArnsMatchTheirActionsFormats) {
  const Json doc = parse(embedded::IAM_ACTION_RESOURCE_PATTERNS_BYTES);
  const Json& actions = doc["iam_action_resource_patterns"];
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"s3:getobject", "arn:aws:s3:::my-bucket/path/to/key.txt"},
      {"dynamodb:getitem", "arn:aws:dynamodb:us-east-1:123456789012:table/Orders"},
      {"sqs:sendmessage", "arn:aws:sqs:us-east-1:123456789012:MyQueue"},
      {"lambda:invokefunction", "arn:aws:lambda:us-east-1:123456789012:function:my-function"},
      {"logs:putlogevents", "arn:aws:logs:us-east-1:123456789012:log-group:my-group:log-stream:my-stream"},
      // Formats whose names carry a fixed prefix (o-, ou-, p-).
      {"organizations:describeorganizationalunit",
       "arn:aws:organizations::123456789012:ou/o-a1b2c3d4e5/ou-ab12-cdef3456"},
      {"organizations:describepolicy",
       "arn:aws:organizations::123456789012:policy/o-a1b2c3d4e5/service_control_policy/p-examplepolicyid111"},
      // Resource parts that mix ":" and "/".
      {"states:describemaprun", "arn:aws:states:us-east-1:123456789012:mapRun:MyStateMachine/a1b2c3d4:5e6f7a8b"},
      {"cloudformation:describestackset",
       "arn:aws:cloudformation:us-east-1:123456789012:stackset/MyStackSet:1a2b3c4d-5678-90ab-cdef-1234567890ab"},
      {"kinesis:subscribetoshard",
       "arn:aws:kinesis:us-east-1:123456789012:stream/MyStream/consumer/MyConsumer:1616044553"},
      {"ecs:runtask", "arn:aws:ecs:us-east-1:123456789012:task-definition/my-task:3"},
      {"batch:submitjob", "arn:aws:batch:us-east-1:123456789012:job-definition/my-job:2"},
      {"codeartifact:describepackagegroup",
       "arn:aws:codeartifact:us-east-1:123456789012:package-group/my-domain/npm/my-scope"},
      // Any service's recovery point.
      {"backup:describerecoverypoint", "arn:aws:ec2:us-east-1::image/ami-0123456789abcdef0"},
      // One of two formats the reference joins in one text.
      {"apigateway:get", "arn:aws:apigateway:us-east-1::/restapis/a1b2c3d4e5/stages/prod"},
  };
  for (const auto& [action, arn] : cases) {
    SCOPED_TRACE(std::string(action) + " " + arn);
    ASSERT_TRUE(actions.contains(action));
    const Json& formats = actions[action];
    EXPECT_TRUE(std::any_of(formats.begin(), formats.end(),
                            [&](const Json& f) { return arn_matches_format(arn, f.get<std::string>()); }))
        << formats.dump();
  }
  // The comparison itself still tells resource types apart.
  EXPECT_FALSE(arn_matches_format("arn:aws:dynamodb:us-east-1:123456789012:table/Orders",
                                  "arn:${Partition}:dynamodb:${Region}:${Account}:global-table/.*"));
}

TEST(ReferenceDataValues, GetattAttributesIncludeWritableOnes) {
  const Json doc = parse(embedded::GETATT_ATTRIBUTES_BYTES);
  const Json& names = doc["getatt_attributes"];
  const Json& types = doc["getatt_attribute_types"];
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"AWS::SNS::Topic", "TopicName"},         {"AWS::SNS::Topic", "TopicArn"},
      {"AWS::SQS::Queue", "QueueName"},         {"AWS::SQS::Queue", "Arn"},
      {"AWS::EC2::Subnet", "VpcId"},            {"AWS::EC2::Subnet", "AvailabilityZone"},
      {"AWS::EC2::VPC", "CidrBlock"},
      {"AWS::EC2::Instance", "AvailabilityZone"}, {"AWS::RDS::DBInstance", "Endpoint.Address"},
  };
  for (const auto& [type, attr] : cases) {
    SCOPED_TRACE(std::string(type) + "." + attr);
    ASSERT_TRUE(names.contains(type));
    const Json& list = names[type];
    EXPECT_NE(std::find(list.begin(), list.end(), Json(attr)), list.end());
    EXPECT_EQ(types[type].value(attr, ""), "string");
  }
}

// Attribute types AWS documents against the provider schema's: a wait condition's Data is a
// JSON string (its own documentation puts it in an output), while an OpenSearch domain's
// endpoints stay an object.
TEST(ReferenceDataValues, GetattTypesFollowTheDocumentedReturnValues) {
  const Json types = parse(embedded::GETATT_ATTRIBUTES_BYTES)["getatt_attribute_types"];
  EXPECT_EQ(types["AWS::CloudFormation::WaitCondition"].value("Data", ""), "string");
  EXPECT_EQ(types["AWS::DocDB::DBCluster"].value("Port", ""), "string");
  EXPECT_EQ(types["AWS::OpenSearchService::Domain"].value("DomainEndpoints", ""), "object");
}

TEST(ReferenceDataValues, PrimaryIdentifiersOfNamedResources) {
  const Json doc = parse(embedded::PRIMARY_IDENTIFIERS_BYTES);
  const Json& ids = doc["primary_identifiers"];
  const std::vector<std::pair<const char*, Json>> cases = {
      {"AWS::Route53::RecordSet", Json::array({"Name", "HostedZoneId", "Type", "SetIdentifier"})},
      {"AWS::SQS::Queue", Json::array({"QueueName"})},
      {"AWS::SNS::Topic", Json::array({"TopicName"})},
      {"AWS::S3::Bucket", Json::array({"BucketName"})},
  };
  for (const auto& [type, expected] : cases) EXPECT_EQ(ids.value(type, Json()), expected) << type;
  // An instance has no identifying property: two instances alike are two instances.
  EXPECT_FALSE(ids.contains("AWS::EC2::Instance"));
}

}  // namespace
}  // namespace formwork::data_source

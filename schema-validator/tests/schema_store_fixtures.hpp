#pragma once
// Small documents for building stores in tests, in the shape of the embedded ones.
#include <memory>
#include <string>

#include "formwork/schema_validator/compiled_schema_store.hpp"

namespace formwork::schema_validator::testing {

inline constexpr const char* FIXTURE_SCHEMAS = R"({
  "AWS::S3::Bucket": {"type_name": "AWS::S3::Bucket",
    "properties": {"BucketName": {"type": "string"}, "Arn": {"type": "string"}},
    "read_only_properties": ["Arn"], "primary_identifier": ["BucketName"]},
  "AWS::Lambda::Function": {"type_name": "AWS::Lambda::Function",
    "properties": {"Runtime": {"type": "string"}}},
  "AWS::EC2::Instance": {"type_name": "AWS::EC2::Instance",
    "properties": {"InstanceType": {"type": "string"}}}
})";

inline constexpr const char* FIXTURE_REF_TYPES = R"({
  "ref_returns": {"AWS::S3::Bucket": "string", "AWS::EC2::Instance": "string"},
  "format_compatible_types": {"AWS::EC2::VPC.Id": ["AWS::EC2::VPC"], "AWS::EC2::Image.Id": []},
  "ignored": 1
})";

inline constexpr const char* FIXTURE_RESOURCE_LIFECYCLE = R"({"resource_lifecycle": {
  "AWS::Old::Thing": {"status": "shutdown", "date": "2024-07-31"},
  "AWS::Null::Date": {"status": "sunset", "date": null},
  "AWS::Empty::Date": {"status": "maintenance", "date": ""}
}})";

inline constexpr const char* FIXTURE_LAMBDA_RUNTIMES = R"({"lambda_runtimes": {
  "current": ["python3.13"], "deprecated": ["python3.9"], "create_blocked": ["go1.x"],
  "eol": ["python2.7"],
  "lifecycle": {
    "python3.9": {"deprecated": "2025-12-15", "create_block": "2026-06-01",
                  "update_block": "2026-07-01", "successor": "python3.13"},
    "dotnet9": {"deprecated": "2026-11-10", "create_block": "", "update_block": "",
                "successor": null}
  }
}})";

inline constexpr const char* FIXTURE_EXTENSIONS = R"({
  "Aws::Lambda::Function": [{"if": {"required": ["Runtime"]}, "then": {}}, {"description": "second"}],
  "Aws::S3::Bucket": [{"from": "mixed case"}],
  "AWS::S3::Bucket": [{"from": "exact"}],
  "AWS::EC2::Instance": [{"from": "exact only"}],
  "Custom::Unmatched": [{"from": "no schema"}]
})";

inline constexpr const char* FIXTURE_REGION_ENUMS = R"({
  "AWS::GameLift::Fleet::EC2InstanceType": {
    "all": ["c3.large"], "us-east-1": ["m5.large", "c5.large"],
    "eu-west-1": ["c5.large", "a1.medium"], "mars-north-1": ["zz.not-a-known-region"]},
  "AWS::EC2::Instance::InstanceType": {"us-east-1": ["t3.micro", "m5.large"]}
})";

inline constexpr const char* FIXTURE_REGION_RESOURCE_TYPES = R"({"region_resource_types": {
  "us-east-1": {"AWS::S3::Bucket": true, "AWS::AIOps::InvestigationGroup": false},
  "ap-east-2": {"AWS::S3::Bucket": true}
}})";

inline StoreDocuments fixture_documents() {
  return StoreDocuments{FIXTURE_SCHEMAS,    FIXTURE_REF_TYPES,    FIXTURE_RESOURCE_LIFECYCLE,
                        FIXTURE_LAMBDA_RUNTIMES, FIXTURE_EXTENSIONS, FIXTURE_REGION_ENUMS,
                        FIXTURE_REGION_RESOURCE_TYPES};
}

inline std::shared_ptr<const GetattData> fixture_getatt() {
  GetattData data;
  data.getatt_attributes["AWS::S3::Bucket"] = {"Arn", "DomainName"};
  data.getatt_attribute_types["AWS::S3::Bucket"] = {{"Arn", "string"}, {"DomainName", "string"}};
  return std::make_shared<const GetattData>(std::move(data));
}

inline CompiledSchemaStore fixture_store(std::shared_ptr<const GetattData> getatt = fixture_getatt()) {
  return CompiledSchemaStore::from_documents(fixture_documents(), std::move(getatt));
}

// The message of the InternalFault `fn` raises, or "" when it raises none.
template <typename Fn>
std::string fault_text(Fn&& fn) {
  try {
    fn();
  } catch (const InternalFault& fault) {
    return fault.message();
  }
  return "";
}

}  // namespace formwork::schema_validator::testing

#include "formwork/data_source/schema/additional_schema_source.hpp"

#include <fmt/format.h>

#include "formwork/common/text.hpp"
#include "formwork/data_source/schema/json_reader.hpp"

namespace formwork::data_source {

namespace {

SchemaSourceError invalid(std::string_view label, std::string_view detail) {
  return SchemaSourceError{fmt::format("Invalid additional schema for '{}': {}", label, detail)};
}

}  // namespace

bool has_outer_whitespace(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  if (is_unicode_white_space(unicode::decode_utf8_at(text, i))) return true;
  // The last code point: step back over continuation bytes.
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) >> 6) == 0x2 &&
         text.size() - start < 4) {
    --start;
  }
  std::size_t j = start;
  return is_unicode_white_space(unicode::decode_utf8_at(text, j));
}

Result<std::pair<std::string, Json>, SchemaSourceError> AdditionalSchemaSource::resolve() const {
  const bool named = type_name && !type_name->empty();
  const std::string label = named ? *type_name : std::string("<unnamed>");

  auto parsed = schema_json::parse_json(schema, SCHEMA_SOURCE_NESTING_LIMIT);
  if (!parsed.ok()) return make_err(invalid(label, parsed.error()));
  Json value = std::move(parsed.value());
  if (!value.is_object()) {
    return make_err(invalid(
        label, "expected a JSON object describing a CloudFormation resource provider schema"));
  }
  const char* whitespace = "type name has leading or trailing whitespace";
  if (named && has_outer_whitespace(*type_name)) return make_err(invalid(label, whitespace));

  std::string declared;
  if (auto it = value.find("typeName"); it != value.end()) {
    if (!it->is_string()) return make_err(invalid(label, "'typeName' must be a string"));
    declared = it->get<std::string>();
    if (has_outer_whitespace(declared)) return make_err(invalid(label, whitespace));
    if (!declared.empty() && named && declared != *type_name) {
      return make_err(invalid(
          label, fmt::format("the schema declares typeName '{}'; remove one of them or make them "
                             "match",
                             declared)));
    }
  }
  if (named) return std::make_pair(*type_name, std::move(value));
  if (!declared.empty()) return std::make_pair(std::move(declared), std::move(value));
  return make_err(SchemaSourceError{
      "Additional schema is missing a resource type name (no explicit type name and no typeName "
      "in the schema)"});
}

namespace types {

// Types whose schema names a generated, read-only identifier although the resource is
// identified by properties the template sets. Each entry is documented by AWS:
// - AWS::CodeBuild::Project: project names are unique per account and region (AWS
//   CodeBuild API Reference, CreateProject "name").
// - AWS::Route53::RecordSet: a record is identified within its hosted zone by name,
//   type and set identifier (Amazon Route 53 API Reference, ChangeResourceRecordSets,
//   ResourceRecordSet "SetIdentifier"); HostedZoneId names the zone.
// - AWS::SQS::Queue: the queue URL is built from the account and QueueName, so a name
//   names one queue per account and region (Amazon SQS Developer Guide, queue names
//   and URLs).
// - AWS::SNS::Topic: the topic ARN is built from the account and TopicName (Amazon SNS
//   API Reference, CreateTopic "Name").
// An identifier property a resource leaves out takes it out of the comparison, so
// record sets without SetIdentifier and unnamed queues and topics are never compared.
std::optional<std::vector<std::string>> primary_identifier_override(std::string_view type_name) {
  if (type_name == "AWS::CodeBuild::Project") return std::vector<std::string>{"Name"};
  if (type_name == "AWS::Route53::RecordSet") {
    return std::vector<std::string>{"Name", "HostedZoneId", "Type", "SetIdentifier"};
  }
  if (type_name == "AWS::SQS::Queue") return std::vector<std::string>{"QueueName"};
  if (type_name == "AWS::SNS::Topic") return std::vector<std::string>{"TopicName"};
  return std::nullopt;
}

}  // namespace types

}  // namespace formwork::data_source

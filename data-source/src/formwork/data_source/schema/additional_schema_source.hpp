#pragma once
// A caller-supplied provider schema, and its resolution into a resource type name
// and a parsed JSON value before any overlay work begins.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/result.hpp"

namespace formwork::data_source {

// The error of resolving a source: one message, shown as that text alone.
struct SchemaSourceError {
  std::string message;
  const std::string& display() const noexcept { return message; }
};

// Most arrays and objects a caller schema may nest while it is parsed.
inline constexpr std::size_t SCHEMA_SOURCE_NESTING_LIMIT = 127;

struct AdditionalSchemaSource {
  std::optional<std::string> type_name;  // when absent, the schema's `typeName`
  std::string schema;                    // the provider schema as JSON text

  // The type name and the parsed schema, or the first failed check's message.
  Result<std::pair<std::string, Json>, SchemaSourceError> resolve() const;
};

// Whether the text starts or ends with Unicode white space.
bool has_outer_whitespace(std::string_view text);

// Version of the exported contract of this namespace.
constexpr unsigned contract_version() noexcept { return 30; }

namespace types {
// The fixed primary identifier of the few types whose schema states an unusable
// one (AWS::CodeBuild::Project, AWS::Route53::RecordSet, AWS::SQS::Queue,
// AWS::SNS::Topic); none for every other name (exact comparison).
std::optional<std::vector<std::string>> primary_identifier_override(std::string_view type_name);
}  // namespace types

}  // namespace formwork::data_source

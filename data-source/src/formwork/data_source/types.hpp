#pragma once
// Records of the rule reference documents and their strict readers. Each reader takes
// the document's JSON text and returns the record or the reader's error text. Members
// other than the record's own are skipped; missing and repeated members, values of the
// wrong type, negative or fractional counts and ports above 65535 are errors.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formwork/common/result.hpp"

namespace formwork::data_source::types {

using StringListMap = std::unordered_map<std::string, std::vector<std::string>>;

struct SensitivePorts {
  std::vector<std::uint16_t> sensitive_ports;
};
struct KnownResourceTypes {
  std::vector<std::string> known_resource_types;
};
struct StatefulResourceTypes {
  std::unordered_set<std::string> stateful_resource_types;
};
struct DeprecatedResourceTypes {
  std::vector<std::string> deprecated_resource_types;
};
struct PrimaryIdentifiers {
  StringListMap primary_identifiers;
};
struct SecretsManagerArnFields {
  std::vector<std::string> secretsmanager_arn_fields;
};
struct IamActionResourcePatterns {
  StringListMap iam_action_resource_patterns;
};
struct RetentionPeriodRequirements {
  StringListMap retention_period_requirements;
};
struct ArtifactCountEntry {
  std::uint64_t min_input = 0;
  std::uint64_t max_input = 0;
  std::uint64_t min_output = 0;
  std::uint64_t max_output = 0;
  friend bool operator==(const ArtifactCountEntry&, const ArtifactCountEntry&) = default;
};
struct CodepipelineArtifactCounts {
  std::unordered_map<std::string, ArtifactCountEntry> codepipeline_action_artifact_counts;
};

Result<SensitivePorts, std::string> read_sensitive_ports(std::string_view text);
Result<KnownResourceTypes, std::string> read_known_resource_types(std::string_view text);
Result<StatefulResourceTypes, std::string> read_stateful_resource_types(std::string_view text);
Result<DeprecatedResourceTypes, std::string> read_deprecated_resource_types(std::string_view text);
Result<PrimaryIdentifiers, std::string> read_primary_identifiers(std::string_view text);
Result<SecretsManagerArnFields, std::string> read_secretsmanager_arn_fields(std::string_view text);
Result<IamActionResourcePatterns, std::string> read_iam_action_resource_patterns(std::string_view text);
Result<RetentionPeriodRequirements, std::string> read_retention_period_requirements(std::string_view text);
Result<CodepipelineArtifactCounts, std::string> read_codepipeline_artifact_counts(std::string_view text);

}  // namespace formwork::data_source::types

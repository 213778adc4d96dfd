#pragma once
// The rule tables: 21 lists of strings and one regular expression that drive many
// built-in rules, read from the embedded RULE_TABLES document and checked once.
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formwork/common/result.hpp"

namespace formwork::data_source {

// One segment of a resource property path: a literal key, or the wildcard "*" that
// stands for one step into a list, every element of it.
struct PathKey {
  std::string name;
  friend bool operator==(const PathKey&, const PathKey&) = default;
};
struct PathAny {
  friend bool operator==(const PathAny&, const PathAny&) = default;
};
using PathSegment = std::variant<PathKey, PathAny>;

inline bool is_any(const PathSegment& s) { return std::holds_alternative<PathAny>(s); }

// "Resources/<AWS:: type>/Properties/<segment>/..." parsed.
struct ResourcePropertyPath {
  std::string resource_type;
  std::vector<PathSegment> segments;  // starts with the key "Properties"; at least two

  static Result<ResourcePropertyPath, std::string> parse(std::string_view text);

  // The segments joined with `sep`, the wildcard written "*".
  std::string joined(std::string_view sep) const;

  friend bool operator==(const ResourcePropertyPath&, const ResourcePropertyPath&) = default;
};

// The tables as read, fields in declaration (alphabetical) order.
struct RuleTablesRaw {
  std::vector<std::string> api_gateway_mixing_resource_types;
  std::vector<std::string> ebs_iops_ignored_volume_types;
  std::vector<std::string> ebs_iops_property_paths;
  std::vector<std::string> iam_role_arn_property_paths;
  std::vector<std::string> image_id_parameter_types;
  std::vector<std::string> image_id_property_paths;
  std::vector<std::string> lambda_zip_required_properties;
  std::vector<std::string> package_property_paths;
  std::vector<std::string> password_property_names;
  std::string previous_generation_instance_pattern;
  std::vector<std::string> previous_generation_instance_property_paths;
  std::vector<std::string> resource_policy_paths;
  std::vector<std::string> secret_dynamic_reference_property_paths;
  std::vector<std::string> snapshot_capable_resource_types;
  std::vector<std::string> snapstart_recommendation_excluded_runtimes;
  std::vector<std::string> snapstart_recommendation_runtime_prefixes;
  std::vector<std::string> snapstart_runtime_prefixes;
  std::vector<std::string> snapstart_supported_regions;
  std::vector<std::string> snapstart_unsupported_runtime_prefixes;
  std::vector<std::string> snapstart_unsupported_runtimes;
  std::vector<std::string> update_policy_resource_types;
  std::vector<std::string> valid_parameter_types;
};

// The whole RULE_TABLES document.
struct NormalizedRuleTablesDocument {
  RuleTablesRaw rule_tables;
};

// Reads the document text strictly: exactly the member `rule_tables`, holding exactly
// the 22 tables (or the array forms). The error is the reader's message.
Result<NormalizedRuleTablesDocument, std::string> read_rule_tables_document(std::string_view text);

// The checked tables. Every list is non-empty, free of empty and repeated entries; the
// pattern is not empty; every ebs_iops path has one or two wildcards and ends in */Ebs.
struct RuleTables {
  std::vector<std::string> api_gateway_mixing_resource_types;
  std::vector<std::string> ebs_iops_ignored_volume_types;
  std::vector<ResourcePropertyPath> ebs_iops_property_paths;
  std::vector<ResourcePropertyPath> iam_role_arn_property_paths;
  std::vector<std::string> image_id_parameter_types;
  std::vector<ResourcePropertyPath> image_id_property_paths;
  std::vector<std::string> lambda_zip_required_properties;
  std::vector<ResourcePropertyPath> package_property_paths;
  std::vector<std::string> password_property_names;
  std::string previous_generation_instance_pattern;
  std::vector<ResourcePropertyPath> previous_generation_instance_property_paths;
  std::vector<ResourcePropertyPath> resource_policy_paths;
  std::vector<ResourcePropertyPath> secret_dynamic_reference_property_paths;
  std::vector<std::string> snapshot_capable_resource_types;
  std::vector<std::string> snapstart_recommendation_excluded_runtimes;
  std::vector<std::string> snapstart_recommendation_runtime_prefixes;
  std::vector<std::string> snapstart_runtime_prefixes;
  std::vector<std::string> snapstart_supported_regions;
  std::vector<std::string> snapstart_unsupported_runtime_prefixes;
  std::vector<std::string> snapstart_unsupported_runtimes;
  std::vector<std::string> update_policy_resource_types;
  std::vector<std::string> valid_parameter_types;

  // Checks the raw tables in the fixed order and returns the first failure.
  static Result<RuleTables, std::string> validate(RuleTablesRaw raw);
};

Status<std::string> validate_nonempty_unique(std::span<const std::string> entries,
                                             std::string_view name);
Result<std::vector<ResourcePropertyPath>, std::string> parse_paths(
    std::span<const std::string> entries, std::string_view name);
Status<std::string> validate_ebs_iops_shape(std::span<const ResourcePropertyPath> paths);

}  // namespace formwork::data_source

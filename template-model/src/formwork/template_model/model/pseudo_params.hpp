#pragma once
// The caller's values for CloudFormation's pseudo parameters (AWS::Region, ...), with the
// fixed defaults that stand in for every value the caller leaves unset.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formwork::template_model::model {

// The eight pseudo-parameter names, compared as whole strings, case-sensitively.
inline constexpr std::string_view PSEUDO_PARAMETER_NAMES[] = {
    "AWS::AccountId", "AWS::NotificationARNs", "AWS::Partition", "AWS::Region",
    "AWS::StackId",   "AWS::StackName",        "AWS::URLSuffix", "AWS::NoValue",
};

bool is_pseudo_parameter(std::string_view name) noexcept;

// Service domain suffixes answered for AWS::URLSuffix.
inline constexpr std::string_view STANDARD_URL_SUFFIX = "amazonaws.com";
inline constexpr std::string_view CHINA_URL_SUFFIX = "amazonaws.com.cn";
inline constexpr std::string_view DEFAULT_REGION = "us-east-1";
inline constexpr std::string_view DEFAULT_ACCOUNT_ID = "123456789012";
inline constexpr std::string_view DEFAULT_STACK_NAME = "teststack";

// The partition of a region text: "aws-cn", "aws-us-gov" or "aws" (any other text).
std::string_view partition_of_region(std::string_view region) noexcept;

// Plain data; copied by value where kept, never changed after it is made.
struct PseudoParameterOverrides {
  std::optional<std::string> account_id;
  std::optional<std::string> notification_arns;
  std::optional<std::string> partition;
  std::optional<std::string> region;
  std::optional<std::string> stack_id;
  std::optional<std::string> stack_name;
  std::optional<std::string> url_suffix;

  // The value of a pseudo parameter with defaults applied; none for AWS::NoValue and
  // for names that are no pseudo parameter.
  std::optional<std::string> get(std::string_view name) const;
  // The caller's own value only; never a default.
  std::optional<std::string> fixed_value(std::string_view name) const;
  // One message per malformed caller value: the account ID first, then the partition.
  std::vector<std::string> invalid_overrides() const;

  friend bool operator==(const PseudoParameterOverrides&,
                         const PseudoParameterOverrides&) = default;
};

}  // namespace formwork::template_model::model

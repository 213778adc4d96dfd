/*
 * Answers what a pseudo parameter evaluates to, from the caller's overrides first and fixed or
 * derived defaults second. Both lookups go through one table from name to field, so they agree on
 * which names can have a value. A missing partition is derived from the region, and the remaining
 * defaults are built on that pair. Checking the overrides is a separate call: a malformed value is
 * still returned by the lookups.
 */
#include "formwork/template_model/model/pseudo_params.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace formwork::template_model::model {

bool is_pseudo_parameter(std::string_view name) noexcept {
  return std::find(std::begin(PSEUDO_PARAMETER_NAMES), std::end(PSEUDO_PARAMETER_NAMES), name) !=
         std::end(PSEUDO_PARAMETER_NAMES);
}

std::string_view partition_of_region(std::string_view region) noexcept {
  if (region == "cn-north-1" || region == "cn-northwest-1") return "aws-cn";
  if (region == "us-gov-east-1" || region == "us-gov-west-1") return "aws-us-gov";
  return "aws";
}

namespace {

// The field of a name, or null for AWS::NoValue and unknown names.
const std::optional<std::string>* field_of(const PseudoParameterOverrides& o,
                                           std::string_view name) {
  if (name == "AWS::AccountId") return &o.account_id;
  if (name == "AWS::NotificationARNs") return &o.notification_arns;
  if (name == "AWS::Partition") return &o.partition;
  if (name == "AWS::Region") return &o.region;
  if (name == "AWS::StackId") return &o.stack_id;
  if (name == "AWS::StackName") return &o.stack_name;
  if (name == "AWS::URLSuffix") return &o.url_suffix;
  return nullptr;
}

}  // namespace

std::optional<std::string> PseudoParameterOverrides::get(std::string_view name) const {
  const auto* field = field_of(*this, name);
  if (field == nullptr) return std::nullopt;
  // The first dereference reaches the optional, the second its string. A set but empty string
  // counts as an override and is returned as is.
  if (field->has_value()) return **field;

  // Settled before any default is built, so that one region override carries through: with only
  // region "cn-north-1" set, the partition becomes "aws-cn" and the topic ARN starts
  // "arn:aws-cn:sns:cn-north-1:".
  const std::string_view eff_region = region ? std::string_view(*region) : DEFAULT_REGION;
  const std::string_view eff_partition =
      partition ? std::string_view(*partition) : partition_of_region(eff_region);

  // Every name field_of accepts needs its own branch from here on, except AWS::NotificationARNs,
  // which takes the final return; a name added there alone would get the topic ARN.
  if (name == "AWS::Region") return std::string(eff_region);
  if (name == "AWS::AccountId") return std::string(DEFAULT_ACCOUNT_ID);
  if (name == "AWS::StackName") return std::string(DEFAULT_STACK_NAME);
  if (name == "AWS::Partition") return std::string(eff_partition);
  if (name == "AWS::URLSuffix") {
    // The suffix follows the region, not a partition override.
    const bool china = eff_region == "cn-north-1" || eff_region == "cn-northwest-1";
    return std::string(china ? CHINA_URL_SUFFIX : STANDARD_URL_SUFFIX);
  }
  if (name == "AWS::StackId") {
    return fmt::format("arn:{}:cloudformation:{}:{}:stack/{}/51af3dc0-da77-11e4-872e-1234567db123",
                       eff_partition, eff_region, DEFAULT_ACCOUNT_ID, DEFAULT_STACK_NAME);
  }
  // AWS::NotificationARNs
  return fmt::format("arn:{}:sns:{}:{}:notification", eff_partition, eff_region,
                     DEFAULT_ACCOUNT_ID);
}

std::optional<std::string> PseudoParameterOverrides::fixed_value(std::string_view name) const {
  const auto* field = field_of(*this, name);
  if (field == nullptr) return std::nullopt;
  // Empty for an unset field too, so the caller cannot tell that from an unknown name.
  return *field;
}

std::vector<std::string> PseudoParameterOverrides::invalid_overrides() const {
  std::vector<std::string> out;
  if (account_id) {
    const std::string& a = *account_id;
    const bool ok =
        a.size() == 12 && std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!ok) {
      out.push_back(fmt::format("{} override '{}' is not a 12-digit AWS account ID",
                                "AWS::AccountId", a));
    }
  }
  if (partition) {
    const std::string& p = *partition;
    // Only the lowercase prefix counts: "aws-iso" passes, while "AWS" and an empty string are
    // reported.
    if (p.size() < 3 || p.compare(0, 3, "aws") != 0) {
      out.push_back(fmt::format(
          "{} override '{}' is not a valid partition (expected an 'aws'-family value such as aws, "
          "aws-cn, or aws-us-gov)",
          "AWS::Partition", p));
    }
  }
  return out;
}

}  // namespace formwork::template_model::model

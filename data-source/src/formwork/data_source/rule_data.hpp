#pragma once
// RuleData: the small value lists of built-in rules (certificate protocols, Fargate log
// drivers, Lambda keys), read from the embedded RULE_DATA document.
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/result.hpp"

namespace formwork::data_source::rule_data {

struct RuleData {
  std::vector<std::string> classic_load_balancer_certificate_protocols;
  std::vector<std::string> fargate_supported_log_drivers;
  std::vector<std::string> lambda_image_excluded_properties;
  std::vector<std::string> lambda_reserved_environment_keys;
  std::vector<std::string> load_balancer_v2_certificate_protocols;
};

Result<RuleData, std::string> read_rule_data(std::string_view text);

}  // namespace formwork::data_source::rule_data

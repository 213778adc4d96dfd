#pragma once
// The resource policies' golden cases: a name, a template and the sorted
// "rule | resource | path | message" lines the chosen rules report on it (see policies_support.hpp).
#include <string>
#include <string_view>
#include <vector>

#include "policies_support.hpp"

namespace rego_resource_policies_test {

using rego_policies_test::policy_lines;

struct PolicyCase {
  std::string_view name;
  std::string_view text;
  std::vector<std::string> expected;
};

}  // namespace rego_resource_policies_test

#pragma once
// Findings of the resource-rule pass narrowed to a few rules, rendered with the suggested fix
// so that (rule, logical ID, path, message, fix) are compared together.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "native_rule_support.hpp"

namespace extra_test {

using Lines = std::vector<std::string>;

// "rule | id.path | message" and, when the finding has one, " | fix: <fix>".
inline std::string line_with_fix(const native_rule_test::Diagnostic& d) {
  std::string line = native_rule_test::finding_line(d);
  if (d.suggested_fix) line += " | fix: " + *d.suggested_fix;
  return line;
}

inline bool rule_in(std::string_view rule, std::initializer_list<std::string_view> rules) {
  for (std::string_view r : rules)
    if (r == rule) return true;
  return false;
}

// The pass's findings of the given rules, in emission order.
inline std::vector<native_rule_test::Diagnostic> pass_findings(std::string_view text,
                                                               std::initializer_list<std::string_view> rules) {
  std::vector<native_rule_test::Diagnostic> out;
  for (auto& d : native_rule_test::run_native_rule(&formwork::cel_engine::rules::resources_extra::eval_extra_resources,
                                                   text))
    if (rule_in(d.rule_id, rules)) out.push_back(std::move(d));
  return out;
}

inline Lines pass_lines(std::string_view text, std::initializer_list<std::string_view> rules) {
  Lines out;
  for (const auto& d : pass_findings(text, rules)) out.push_back(line_with_fix(d));
  return out;
}

}  // namespace extra_test

#pragma once
// One caller Guard file: read once (pack name, rule names and their first custom messages),
// evaluated against a template as often as asked, its evaluation turned into plain findings.
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formwork/guard/guard.hpp"
#include "formwork/rules/external_rule_source.hpp"

namespace formwork::guard {
struct Rule;
}

namespace formwork::guard_translator {

// A rule file as the caller hands it over: a name (typically a path) and its text.
using rules::ExternalRuleSource;

struct GuardRuleInfo {
  std::string name;
  std::optional<std::string> custom_message;  // the first one written in the rule, unchanged
};

struct GuardRuleFile {
  std::string name;
  std::string pack;
  std::string content;
  std::vector<GuardRuleInfo> rules;  // named rules in written order; parameterised rules left out
};

struct GuardFinding {
  std::string rule_name;                    // the outermost failing rule
  // One line; alternatives joined by " OR ". Shared by the findings of every value that fails one
  // check: a long check failed by many resources is held once.
  std::shared_ptr<const std::string> clause_text;
  std::optional<std::string> path;          // "Resources/MyBucket/Properties", no leading "/"
  std::optional<std::string> missing_property;
  std::optional<std::string> custom_message;  // trimmed
};

// Either a value or the error text that ends the work on a file.
template <class T>
using Outcome = std::variant<T, std::string>;

// "Failed to parse Guard file '{}': {}" on a syntax error.
Outcome<guard::RuleSet> parse_rules(std::string_view content, std::string_view file_name);
// Parses and keeps what later steps need.
Outcome<GuardRuleFile> read_rule_file(const ExternalRuleSource& source);

// "checks/s3-encryption.guard" -> "s3_encryption".
std::string pack_name_from_path(std::string_view file_name);

// The first custom message of a rule, searched depth first through its blocks (not through
// when-conditions), unchanged.
std::optional<std::string> first_custom_message(const guard::Rule& rule);

// The findings of one evaluation of `file` against the template, given as JSON text. With
// `steps_left`, the evaluation takes at most that many steps (besides the interpreter's own
// limit) and the steps it took are taken off it.
Outcome<std::vector<GuardFinding>> evaluate(const GuardRuleFile& file, std::string_view template_json,
                                            std::uint64_t* steps_left = nullptr);

// Appends the findings of one failing check of rule `rule_name`.
void collect_findings(const guard::Record& check, const std::string& rule_name, std::vector<GuardFinding>& out);

// "/Resources/B" -> "Resources/B"; "/" -> "".
std::string template_path(std::string_view value_path);
// The trimmed message, or none when absent or only white space.
std::optional<std::string> custom_message(std::string_view message);
// Every run of white space becomes one blank; none at either end.
std::string normalize_whitespace(std::string_view text);

}  // namespace formwork::guard_translator

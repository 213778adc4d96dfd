#pragma once
// The road of one described AWS CLI command: classify it, take the template from the
// request or synthesize a one-resource template, validate that template like any other,
// trim the report of findings that say nothing about the command, and return the
// outcome; or skip the command with a reason when no faithful template can be had.
//
// Parameter values are caller input: they reach only the template and the fixed
// reason texts, never a log line, a path or a command line.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/result.hpp"
#include "formwork/diagnostics/detail_level.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/rules/severity.hpp"
#include "formwork/validation_engine/cli/adapter_registry.hpp"
#include "formwork/validation_engine/cli/classification.hpp"
#include "formwork/validation_engine/cli/command.hpp"
#include "formwork/validation_engine/cli/schema_facts.hpp"

namespace formwork::validation_engine::cli {

// Settings of every command's validation besides these two: no include or exclude
// criteria, no pseudo-parameter or parameter overrides, not strict, built-in rules on.
inline constexpr rules::Severity COMMAND_SEVERITY_FLOOR = rules::Severity::Warn;
inline constexpr diagnostics::DetailLevel COMMAND_DETAIL_LEVEL = diagnostics::DetailLevel::Standard;

// Validates template bytes under the command settings above and returns the report
// whose `file_path` is the given path, or the rule engine's error message. A template
// that cannot be parsed is a report, not an error.
using TemplateValidation = std::function<Result<diagnostics::ValidationReport, std::string>(
    const std::vector<std::uint8_t>& template_bytes, const std::string& file_path)>;

// Rules about literal values that a generated template necessarily holds: their findings
// are removed unless the caller supplied the template itself.
inline constexpr std::array<std::string_view, 6> LITERAL_VALUE_RULES = {
    "W1054", "W2501", "W3010", "W9002", "W9010", "W9013"};

// The start of the reason of a command whose template the validator refuses (too large, or
// unreadable); the refusal's own text follows.
inline constexpr std::string_view REFUSED_PREFIX = "the template cannot be validated: ";

// How the template was obtained, or why none was.
struct Synthesis {
  // Names of the properties the request set; only for catalog synthesis.
  std::optional<std::set<std::string>> explicit_properties;
  std::string reason;
  std::vector<std::string> resource_types;  // empty or one type
  std::optional<std::vector<std::uint8_t>> template_bytes;  // none: the command is skipped
  std::optional<AwsCliTemplateSource> template_source;      // present with a template

  static Synthesis skipped(std::string reason, std::vector<std::string> resource_types);
};

// Chooses the template source. Errors: the catalog's load error, a catalog defect met
// while mapping, a template that cannot be written.
Result<Synthesis, std::string> synthesize_request(const AwsCliCommandContext& command,
                                                  const Classification& classification,
                                                  const SchemaFacts& schemas,
                                                  const AdapterRegistry& catalog);

// Wraps a Cloud Control create request's DesiredState in a one-resource template.
Result<Synthesis, std::string> desired_state_template(const AwsCliCommandContext& command,
                                                      const SchemaFacts& schemas);

// Removes the findings that say nothing about the command (literal-value rules unless the
// caller supplied the template; with explicit properties, findings about the made-up
// template rather than the resource, or about properties the request did not set), adds
// what it removed to `suppressed` and recounts the findings by severity.
void trim_command_report(diagnostics::ValidationReport& report, const Synthesis& synthesis);

// The whole road with the given report path.
Result<AwsCliCommandValidation, std::string> validate_aws_cli_command_with_path(
    const AwsCliCommandContext& command, const SchemaFacts& schemas,
    const TemplateValidation& validate, std::string file_path,
    const AdapterRegistry& catalog = adapter_registry());

// The road with the report path "aws-cli://{service}/{operation}", as the caller wrote them.
Result<AwsCliCommandValidation, std::string> validate_aws_cli_command(
    const AwsCliCommandContext& command, const SchemaFacts& schemas,
    const TemplateValidation& validate, const AdapterRegistry& catalog = adapter_registry());

}  // namespace formwork::validation_engine::cli

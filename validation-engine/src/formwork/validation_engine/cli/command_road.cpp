#include "formwork/validation_engine/cli/command_road.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "formwork/common/json.hpp"
#include "formwork/template_model/parser/json_reader.hpp"
#include "formwork/template_model/parser/utf8.hpp"
#include "formwork/validation_engine/cli/property_mapping.hpp"
#include "formwork/validation_engine/cli/resource_template.hpp"

namespace formwork::validation_engine::cli {

namespace {

using Kind = AwsCliOperationKind;

constexpr std::array<std::string_view, 8> CLOUDFORMATION_TEMPLATE_OPERATIONS = {
    "CreateChangeSet",    "CreateStack", "CreateStackSet", "EstimateTemplateCost",
    "GetTemplateSummary", "UpdateStack", "UpdateStackSet", "ValidateTemplate"};

const AwsCliValue* parameter(const AwsCliCommandContext& command, std::string_view name) {
  const auto it = command.parameters.find(std::string(name));
  return it == command.parameters.end() ? nullptr : &it->second;
}

// The bytes of a non-empty string or byte value.
std::optional<std::string_view> nonempty_text(const AwsCliValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&value->value)) {
    if (!text->empty()) return std::string_view(*text);
  } else if (const auto* bytes = std::get_if<AwsCliValue::Bytes>(&value->value)) {
    if (!bytes->value.empty()) {
      return std::string_view(reinterpret_cast<const char*>(bytes->value.data()),
                              bytes->value.size());
    }
  }
  return std::nullopt;
}

bool is_template_operation(const AwsCliCommandContext& command) {
  return ascii_lower(command.service_name) == "cloudformation" &&
         std::find(CLOUDFORMATION_TEMPLATE_OPERATIONS.begin(),
                   CLOUDFORMATION_TEMPLATE_OPERATIONS.end(),
                   command.operation_name) != CLOUDFORMATION_TEMPLATE_OPERATIONS.end();
}

// A Create call ("CreateRestApi", "BatchCreateX" too) that classification left unmapped.
bool creates_without_adapter(const AwsCliCommandContext& command) {
  return operation_verb(command.operation_name) == "Create";
}

std::vector<std::string> types_of(const std::optional<std::string>& type) {
  if (!type) return {};
  return {*type};
}

Result<Synthesis, std::string> catalog_synthesis(const AwsCliCommandContext& command,
                                                 const Classification& classification,
                                                 const SchemaFacts& schemas,
                                                 const AdapterRegistry& catalog) {
  constexpr std::string_view NO_ADAPTER =
      "no adapter maps this operation to a CloudFormation resource";
  if (classification.resource_types.empty()) return Synthesis::skipped(std::string(NO_ADAPTER), {});
  const std::string& type = classification.resource_types.front();
  const auto metadata = schemas.resource_schema_metadata(type);
  if (!metadata) return Synthesis::skipped("CloudFormation resource type is unknown", {type});
  auto adapter = catalog.lookup(command.service_name, command.operation_name);
  if (!adapter) return make_err(adapter.error().message());
  if (*adapter == nullptr) return Synthesis::skipped(std::string(NO_ADAPTER), {type});

  auto mapped = map_adapter_properties(command.parameters, *metadata, **adapter);
  if (!mapped) return make_err(std::move(mapped).error());
  if (auto* rejected = std::get_if<AdapterMappingOutcome::Rejected>(&mapped->value)) {
    return Synthesis::skipped(std::move(rejected->reason), {type});
  }
  const Json& properties = std::get<AdapterMappingOutcome::Mapped>(mapped->value).properties;
  if (properties.empty()) {
    return Synthesis::skipped("no request parameters map to resource properties", {type});
  }
  auto bytes = resource_template(type, properties);
  if (!bytes) return make_err(std::move(bytes).error());

  Synthesis out;
  out.explicit_properties.emplace();
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    out.explicit_properties->insert(it.key());
  }
  const bool update = (*adapter)->phase == AdapterPhase::Update;
  out.reason = update ? "synthesized explicitly updated CloudFormation properties"
                      : "synthesized one unambiguous CloudFormation resource";
  out.resource_types = {type};
  out.template_bytes = std::move(bytes).value();
  out.template_source =
      update ? AwsCliTemplateSource::SynthesizedUpdate : AwsCliTemplateSource::SynthesizedCreate;
  return out;
}

// Whether the finding's property path names one of the properties: the first
// "Properties.N" (or else the first "/Properties/N") ends the path or is followed by
// '.', '/' or '['.
bool concerns_properties(const std::optional<std::string>& path,
                         const std::set<std::string>& names) {
  if (!path) return false;
  const std::string_view text = *path;
  for (const std::string& name : names) {
    std::size_t end = std::string_view::npos;
    const std::string dotted = "Properties." + name;
    if (const auto at = text.find(dotted); at != std::string_view::npos) {
      end = at + dotted.size();
    } else {
      const std::string slashed = "/Properties/" + name;
      if (const auto at2 = text.find(slashed); at2 != std::string_view::npos) {
        end = at2 + slashed.size();
      }
    }
    if (end == std::string_view::npos) continue;
    if (end == text.size() || text[end] == '.' || text[end] == '/' || text[end] == '[') {
      return true;
    }
  }
  return false;
}

void recount(diagnostics::ValidationReport& report, std::size_t removed) {
  auto& meta = report.metadata;
  constexpr auto MAX = std::numeric_limits<std::uint32_t>::max();
  meta.suppressed = removed >= MAX - meta.suppressed
                        ? MAX
                        : static_cast<std::uint32_t>(meta.suppressed + removed);
  meta.counts = {};
  for (const auto& finding : report.diagnostics) {
    switch (finding.severity) {
      case rules::Severity::Fatal: ++meta.counts.fatal; break;
      case rules::Severity::Error: ++meta.counts.errors; break;
      case rules::Severity::Warn: ++meta.counts.warnings; break;
      case rules::Severity::Info: ++meta.counts.informational; break;
      case rules::Severity::Debug: ++meta.counts.debug; break;
    }
  }
}

template <typename Drop>
void remove_findings(diagnostics::ValidationReport& report, Drop drop) {
  auto& findings = report.diagnostics;
  const auto kept = std::remove_if(findings.begin(), findings.end(), drop);
  const auto removed = static_cast<std::size_t>(findings.end() - kept);
  findings.erase(kept, findings.end());
  recount(report, removed);
}

}  // namespace

Synthesis Synthesis::skipped(std::string reason, std::vector<std::string> resource_types) {
  Synthesis out;
  out.reason = std::move(reason);
  out.resource_types = std::move(resource_types);
  return out;
}

Result<Synthesis, std::string> desired_state_template(const AwsCliCommandContext& command,
                                                      const SchemaFacts& schemas) {
  auto type = explicit_valid_type_name(command, schemas);
  if (!type) return Synthesis::skipped("DesiredState has no known CloudFormation TypeName", {});
  const auto text = nonempty_text(parameter(command, "DesiredState"));
  if (!text) return Synthesis::skipped("DesiredState is missing", {*type});
  if (template_model::parser::utf8_error(*text)) {
    return Synthesis::skipped("DesiredState is not valid JSON", {*type});
  }
  // The template reader's grammar and nesting limit.
  auto document = template_model::parser::read_json(*text);
  if (!document || !fits_template_nesting(*document, PROPERTIES_LEVEL)) {
    return Synthesis::skipped("DesiredState is not valid JSON", {*type});
  }
  if (!document->is_object()) return Synthesis::skipped("DesiredState is not a JSON object", {*type});
  auto bytes = resource_template(*type, *document);
  if (!bytes) return make_err(std::move(bytes).error());
  Synthesis out;
  out.reason = "wrapped exact Cloud Control desired state";
  out.resource_types = {std::move(*type)};
  out.template_bytes = std::move(bytes).value();
  out.template_source = AwsCliTemplateSource::CloudControlDesiredState;
  return out;
}

Result<Synthesis, std::string> synthesize_request(const AwsCliCommandContext& command,
                                                  const Classification& classification,
                                                  const SchemaFacts& schemas,
                                                  const AdapterRegistry& catalog) {
  if (is_template_operation(command) && !command.parameters.empty()) {
    if (const auto body = nonempty_text(parameter(command, "TemplateBody"))) {
      Synthesis out;
      out.reason = "using exact request TemplateBody";
      out.template_bytes.emplace(body->begin(), body->end());
      out.template_source = AwsCliTemplateSource::TemplateBody;
      return out;
    }
    if (parameter(command, "TemplateURL") != nullptr) {
      return Synthesis::skipped("TemplateURL content is unavailable to the offline validator", {});
    }
  }
  if (classification.kind == Kind::ReadOnly) {
    return Synthesis::skipped("read-only calls do not need validation", {});
  }
  if (ascii_lower(command.service_name) == "cloudcontrol") {
    if (command.operation_name == "CreateResource" && parameter(command, "TypeName") != nullptr &&
        parameter(command, "DesiredState") != nullptr) {
      return desired_state_template(command, schemas);
    }
    if (command.operation_name == "UpdateResource") {
      return Synthesis::skipped(
          "Cloud Control UpdateResource uses PatchDocument and cannot be synthesized",
          types_of(explicit_valid_type_name(command, schemas)));
    }
  }
  switch (classification.kind) {
    case Kind::UnmappedMutation:
      if (creates_without_adapter(command)) {
        // A call that creates something the catalog has no resource type for: say so,
        // rather than that the call has no resource state.
        return Synthesis::skipped(
            fmt::format("no catalog entry maps {} to a resource type", command.operation_name),
            classification.resource_types);
      }
      [[fallthrough]];
    case Kind::CloudFormationDelete:
    case Kind::DataPlaneMutation:
      return Synthesis::skipped("classification has no representable resource state",
                                classification.resource_types);
    case Kind::CloudFormationCreate:
    case Kind::CloudFormationUpdate:
    case Kind::ReadOnly:
      break;
  }
  return catalog_synthesis(command, classification, schemas, catalog);
}

void trim_command_report(diagnostics::ValidationReport& report, const Synthesis& synthesis) {
  if (synthesis.template_source != AwsCliTemplateSource::TemplateBody) {
    remove_findings(report, [](const diagnostics::Diagnostic& finding) {
      return std::find(LITERAL_VALUE_RULES.begin(), LITERAL_VALUE_RULES.end(), finding.rule_id) !=
             LITERAL_VALUE_RULES.end();
    });
  }
  if (synthesis.explicit_properties) {
    remove_findings(report, [&](const diagnostics::Diagnostic& finding) {
      return !concerns_properties(finding.property_path, *synthesis.explicit_properties);
    });
  }
}

Result<AwsCliCommandValidation, std::string> validate_aws_cli_command_with_path(
    const AwsCliCommandContext& command, const SchemaFacts& schemas,
    const TemplateValidation& validate, std::string file_path, const AdapterRegistry& catalog) {
  auto classification = classify_command(command, schemas, catalog);
  if (!classification) return make_err(classification.error().message());
  auto synthesis = synthesize_request(command, *classification, schemas, catalog);
  if (!synthesis) return make_err(std::move(synthesis).error());

  AwsCliCommandValidation out;
  out.operation_kind = classification->kind;
  out.resource_types = std::move(synthesis->resource_types);
  out.reason = synthesis->reason;
  if (!synthesis->template_bytes) {
    out.status = AwsCliCommandValidationStatus::Skipped;
    return out;
  }
  auto report = validate(*synthesis->template_bytes, file_path);
  if (!report) return make_err(std::move(report).error());
  trim_command_report(*report, *synthesis);
  out.status = AwsCliCommandValidationStatus::Validated;
  out.template_source = synthesis->template_source;
  out.report = report->to_report(COMMAND_DETAIL_LEVEL);
  out.template_bytes = std::move(synthesis->template_bytes);
  return out;
}

Result<AwsCliCommandValidation, std::string> validate_aws_cli_command(
    const AwsCliCommandContext& command, const SchemaFacts& schemas,
    const TemplateValidation& validate, const AdapterRegistry& catalog) {
  return validate_aws_cli_command_with_path(
      command, schemas, validate,
      fmt::format("aws-cli://{}/{}", command.service_name, command.operation_name), catalog);
}

}  // namespace formwork::validation_engine::cli

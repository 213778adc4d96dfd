#include "formwork/validation_engine/cli/command_road.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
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

// A template that the pipeline would refuse for its size is never built: its reason names
// the refusal.
std::optional<Synthesis> oversize(std::string_view type, const Json& properties) {
  if (!template_exceeds(type, properties, template_model::model::MAX_TEMPLATE_BYTES)) {
    return std::nullopt;
  }
  return Synthesis::skipped(fmt::format("{}Template exceeds maximum size of {}MB", REFUSED_PREFIX,
                                        template_model::model::MAX_TEMPLATE_BYTES / 1048576),
                            {std::string(type)});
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
  const bool update = (*adapter)->phase == AdapterPhase::Update;
  // A create call that sets no property still makes the resource (an internet gateway
  // takes no argument): its template is the resource with no properties. An update that
  // sets none changes nothing.
  if (properties.empty() && update) {
    return Synthesis::skipped("no request parameters map to resource properties", {type});
  }
  if (auto refused = oversize(type, properties)) return std::move(*refused);
  auto bytes = resource_template(type, properties);
  if (!bytes) return make_err(std::move(bytes).error());

  Synthesis out;
  out.explicit_properties.emplace();
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    out.explicit_properties->insert(it.key());
  }
  out.reason = update ? "synthesized explicitly updated CloudFormation properties"
                      : "synthesized one unambiguous CloudFormation resource";
  out.resource_types = {type};
  out.template_bytes = std::move(bytes).value();
  out.template_source =
      update ? AwsCliTemplateSource::SynthesizedUpdate : AwsCliTemplateSource::SynthesizedCreate;
  return out;
}

// The resource attributes of a template besides its type: the command states none of them.
constexpr std::array<std::string_view, 7> TEMPLATE_ONLY_ATTRIBUTES = {
    "Condition", "CreationPolicy", "DeletionPolicy", "DependsOn",
    "Metadata",  "UpdatePolicy",   "UpdateReplacePolicy"};

// The sections of a template.
constexpr std::array<std::string_view, 10> TEMPLATE_SECTIONS = {
    "AWSTemplateFormatVersion", "Conditions", "Description", "Mappings", "Metadata",
    "Outputs",                  "Parameters", "Resources",  "Rules",    "Transform"};

// What a finding is about, read from its entity and its path in each form a report
// carries: dotted from the resource ("Properties.X", "X.Y", "X[0]"), '/'-separated with
// or without a leading '/' ("Properties/X", "/Properties/X"), or from the template's root
// ("Resources/Resource/Properties/X").
struct Subject {
  enum Kind { Template, Resource, Property } kind = Template;
  std::string_view property;  // with Property
};

std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '.' || path[i] == '[') {
      if (i > start) out.push_back(path.substr(start, i - start));
      if (out.size() == 4) break;  // nothing past a property's name matters here
      start = i + 1;
    }
  }
  return out;
}

Subject subject_of(const diagnostics::Diagnostic& finding) {
  const std::string_view path = finding.property_path ? std::string_view(*finding.property_path) : "";
  auto segments = path_segments(path);
  std::size_t at = 0;
  const bool rooted = segments.size() >= 2 && segments[0] == "Resources";
  if (rooted) {
    if (segments[1] != RESOURCE_LOGICAL_ID) return {};
    at = 2;
  }
  if (finding.entity) {
    if (finding.entity->entity_type != diagnostics::EntityType::Resource ||
        finding.entity->logical_id != RESOURCE_LOGICAL_ID) {
      return {};
    }
  } else if (!rooted && (segments.empty() ||
                         std::find(TEMPLATE_SECTIONS.begin(), TEMPLATE_SECTIONS.end(),
                                   segments[0]) != TEMPLATE_SECTIONS.end())) {
    return {};  // about the template as a whole or one of its sections
  }
  if (at == segments.size()) return {Subject::Resource, {}};
  const std::string_view first = segments[at];
  if (first == "Type") return {Subject::Resource, {}};
  if (std::find(TEMPLATE_ONLY_ATTRIBUTES.begin(), TEMPLATE_ONLY_ATTRIBUTES.end(), first) !=
      TEMPLATE_ONLY_ATTRIBUTES.end()) {
    return {};
  }
  if (first == "Properties") {
    if (at + 1 == segments.size()) return {Subject::Resource, {}};
    return {Subject::Property, segments[at + 1]};
  }
  return {Subject::Property, first};  // a caller rule's path from the properties
}

bool from_caller_rule(const diagnostics::Diagnostic& finding) {
  return finding.source == rules::RuleOrigin::Custom || finding.source == rules::RuleOrigin::Guard;
}

// Whether a finding says something about the command. It must concern the synthesized
// resource, not the template made up around it. A built-in rule's finding must name a
// property that the request set: what the template lacks, it lacks only because the
// request is not a template. A caller's rule chose what to name: its finding is kept
// in any path form, or with none, unless it names a property that an update leaves
// unchanged (and so unknown to its template).
bool concerns_command(const diagnostics::Diagnostic& finding, const Synthesis& synthesis) {
  const Subject subject = subject_of(finding);
  if (subject.kind == Subject::Template) return false;
  const bool set = subject.kind == Subject::Property &&
                   synthesis.explicit_properties->count(std::string(subject.property)) != 0;
  if (set) return true;
  if (!from_caller_rule(finding)) return false;
  return subject.kind == Subject::Resource ||
         synthesis.template_source != AwsCliTemplateSource::SynthesizedUpdate;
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
  if (auto refused = oversize(*type, *document)) return std::move(*refused);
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
    // The stack's own template again: this is no resource command, and the template it
    // names lives only in the stack.
    if (const auto* previous = parameter(command, "UsePreviousTemplate")) {
      if (const auto* flag = std::get_if<bool>(&previous->value); flag != nullptr && *flag) {
        return Synthesis::skipped(
            "UsePreviousTemplate reuses the stack's deployed template, which is unavailable to the "
            "offline validator",
            {});
      }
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
      return !concerns_command(finding, synthesis);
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
  if (report->status == diagnostics::ReportStatus::Error) {
    // The pipeline refused the template (unreadable, or too large): nothing was validated.
    out.status = AwsCliCommandValidationStatus::Skipped;
    out.reason = std::string(REFUSED_PREFIX);
    out.reason += report->diagnostics.empty() ? std::string_view("the template is unreadable")
                                              : std::string_view(report->diagnostics.front().message);
    return out;
  }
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

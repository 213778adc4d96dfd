// Identity and resource policy documents: identity-policy problems (through the IAM policy
// analysis), resource-based and repository policies without statements, trust-policy
// statements missing required members, and the outdated policy language version.
#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>

#include "formwork/cel_engine/rules/resources_extra_checks.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "formwork/template_model/analyses/iam_policy_scenarios.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace iam = template_model::iam_policy;
using validation_engine::make_resource_diagnostic;

bool object_without_statement(const std::optional<Json>& document) {
  return document && document->is_object() && !document->contains("Statement");
}

// The resource types and Version paths of policies still written in the old language version.
struct VersionRow {
  std::string_view type;
  std::string_view path;
};
constexpr std::array<VersionRow, 7> POLICY_VERSION_ROWS = {{
    {"AWS::S3::BucketPolicy", "Properties.PolicyDocument.Version"},
    {"AWS::SNS::TopicPolicy", "Properties.PolicyDocument.Version"},
    {"AWS::SQS::QueuePolicy", "Properties.PolicyDocument.Version"},
    {"AWS::KMS::Key", "Properties.KeyPolicy.Version"},
    {"AWS::IAM::Role", "Properties.AssumeRolePolicyDocument.Version"},
    {"AWS::IAM::Policy", "Properties.PolicyDocument.Version"},
    {"AWS::IAM::ManagedPolicy", "Properties.PolicyDocument.Version"},
}};

}  // namespace

void push_identity_policy_findings(Findings& out, const SemanticModel& model, std::string_view logical_id,
                                   std::string_view document_path) {
  // A document the schema lets be a string may be written as JSON text.
  const auto* resource = q::resource(model, logical_id);
  const bool text_allowed =
      resource != nullptr && schema_validator::embedded_schema_allows_string(resource->resource_type, document_path);
  for (const auto& entry : iam::validate_identity_policy_scenarios(model, logical_id, document_path, text_allowed)) {
    std::string property_path(document_path);
    if (!entry.effective_path.empty()) property_path.append(".").append(entry.effective_path);
    const std::string& source = entry.source_path.empty() ? property_path : entry.source_path;
    out.push_back(validation_engine::make_resource_diagnostic_at_source("E3510", entry.message, model, logical_id,
                                                                       property_path, source));
  }
}

void check_identity_policies(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const char* type : {"AWS::IAM::Policy", "AWS::IAM::ManagedPolicy", "AWS::IAM::UserPolicy",
                           "AWS::IAM::RolePolicy", "AWS::IAM::GroupPolicy"}) {
    for (const std::string& id : q::resources_of_type(model, type))
      push_identity_policy_findings(out, model, id, "Properties.PolicyDocument");
  }
  for (const std::string& id : q::resources_of_type(model, "AWS::SSO::PermissionSet"))
    push_identity_policy_findings(out, model, id, "Properties.InlinePolicy");
  for (const char* type : {"AWS::IAM::Role", "AWS::IAM::User", "AWS::IAM::Group"}) {
    for (const std::string& id : q::resources_of_type(model, type)) {
      for (const std::string& path : iam::inline_identity_policy_document_paths(model, id, "Properties.Policies"))
        push_identity_policy_findings(out, model, id, path);
    }
  }
}

void check_resource_policy_statements(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& entry : ctx.cached.rule_tables.resource_policy_paths) {
    const std::string path = full_property_path(entry.segments);
    for (const std::string& id : q::resources_of_type(model, entry.resource_type)) {
      if (!object_without_statement(resolve_known_parts(model, id, path))) continue;
      out.push_back(make_resource_diagnostic("E3512", "Resource-based policy must have a Statement property", model,
                                             id, path, "Add a Statement array to the policy document"));
    }
  }
}

void check_trust_policies(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  constexpr std::string_view DOC = "Properties.AssumeRolePolicyDocument";
  for (const std::string& id : q::resources_of_type(model, "AWS::IAM::Role")) {
    const auto document = resolve_concrete(model, id, DOC);
    if (!document || !document->is_object()) continue;
    const auto statements = document->find("Statement");
    if (statements == document->end()) {
      out.push_back(make_resource_diagnostic("E3530", "'Statement' is a required property", model, id, DOC,
                                             "Add a Statement array to the AssumeRolePolicyDocument"));
      continue;
    }
    if (!statements->is_array()) continue;
    for (std::size_t i = 0; i < statements->size(); ++i) {
      const Json& statement = (*statements)[i];
      if (!statement.is_object()) continue;
      const std::string path = fmt::format("{}.Statement.{}", DOC, i);
      if (!statement.contains("Effect"))
        out.push_back(make_resource_diagnostic("E3530", "'Effect' is a required property in trust policy statement",
                                               model, id, path, "Add Effect (Allow or Deny) to the statement"));
      if (!statement.contains("Principal"))
        out.push_back(make_resource_diagnostic("E3530",
                                               "'Principal' is a required property in trust policy statement", model,
                                               id, path, "Add Principal to the statement"));
      if (!statement.contains("Action") && !statement.contains("NotAction"))
        out.push_back(make_resource_diagnostic(
            "E3530", "'Action' or 'NotAction' is a required property in trust policy statement", model, id, path,
            "Add Action or NotAction to the statement"));
    }
  }
}

void check_repository_policies(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ECR::Repository")) {
    if (!object_without_statement(resolve_concrete(model, id, "Properties.RepositoryPolicyText"))) continue;
    out.push_back(make_resource_diagnostic("E3513", "ECR repository policy must have a Statement property", model,
                                           id, "Properties.RepositoryPolicyText",
                                           "Add a Statement array to the RepositoryPolicyText"));
  }
}

void check_policy_versions(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const VersionRow& row : POLICY_VERSION_ROWS) {
    for (const std::string& id : q::resources_of_type(model, row.type)) {
      const auto scenarios = q::resolve_scenarios_json_shared(model, id, row.path);
      if (!scenarios) continue;
      for (const auto& [value, scenario] : scenarios->items) {
        if (!value.is_string() || value.get_ref<const std::string&>() != "2008-10-17") continue;
        out.push_back(make_resource_diagnostic("W2511",
                                               "IAM Policy Version should be updated to '2012-10-17'", model, id,
                                               row.path, "Update the policy document Version to '2012-10-17'"));
        break;
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

// Identity and resource policy documents: identity-policy problems (through the IAM policy
// analysis), resource-based and repository policies without statements, trust-policy
// statements missing required members, the outdated policy language version, and managed
// policy statements without resources.
#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "formwork/template_model/analyses/iam_policy_scenarios.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>
#include "formwork/cel_engine/rules/input_reading.hpp"
#include "formwork/template_model/analyses/schedule.hpp"
#include "formwork/template_model/model/reference_alternatives.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace iam = template_model::iam_policy;
using validation_engine::make_resource_diagnostic;

// The resource types and Version paths of policies still written in the old language version.
struct VersionRow {
  std::string_view type;
  std::string_view path;
};
// The path ends at the Version member itself, because check_policy_versions compares the value
// found there directly. The member holding the document differs by type (KeyPolicy for a KMS key,
// AssumeRolePolicyDocument for a role), so a new type needs a row with its own full path.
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

// Shared by the identity checks below: runs the policy analysis on one document and appends one
// E3510 finding for each problem it returns. `document_path` is a full path from the resource,
// such as "Properties.PolicyDocument".
void push_identity_policy_findings(Findings& out, const SemanticModel& model, std::string_view logical_id,
                                   std::string_view document_path) {
  // A document the schema lets be a string may be written as JSON text.
  const auto* resource = q::resource(model, logical_id);
  // The null test comes first because the resource type is read from the pointer; an unknown
  // logical id simply leaves text documents disallowed.
  const bool text_allowed =
      resource != nullptr && schema_validator::embedded_schema_allows_string(resource->resource_type, document_path);
  for (const auto& entry : iam::validate_identity_policy_scenarios(model, logical_id, document_path, text_allowed)) {
    // The analysis gives positions relative to the document, so they are joined to its path:
    // "Properties.PolicyDocument" with "Statement.0" becomes
    // "Properties.PolicyDocument.Statement.0". An empty relative path means the problem concerns
    // the document itself, and no trailing dot is added.
    std::string property_path(document_path);
    if (!entry.effective_path.empty()) property_path.append(".").append(entry.effective_path);
    // The reported property and the place used to find its source can differ. Without a separate
    // source path the property path serves as both.
    const std::string& source = entry.source_path.empty() ? property_path : entry.source_path;
    out.push_back(holding_under(validation_engine::make_resource_diagnostic_at_source(
                                    "E3510", entry.message, model, logical_id, property_path, source),
                                entry.scenario));
  }
}

// Documents are reached in three ways: at a fixed PolicyDocument path, at a permission set's
// InlinePolicy, and at one path for each policy in the Policies list of a role, user or group. All
// of them end in push_identity_policy_findings, so they are judged alike.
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
      // These paths depend on what the template holds, so they are computed for each resource; one
      // with no inline policies gives no paths and no findings.
      for (const std::string& path : iam::inline_identity_policy_document_paths(model, id, "Properties.Policies"))
        push_identity_policy_findings(out, model, id, path);
    }
  }
}

// The types and document paths come from the rule table, so covering another resource policy takes
// a table entry and no change here.
void check_resource_policy_statements(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& entry : ctx.cached.rule_tables.resource_policy_paths) {
    const std::string path = full_property_path(entry.segments);
    for (const std::string& id : q::resources_of_type(model, entry.resource_type)) {
      // Only a scenario where the policy is an object without Statement gives a finding. A policy
      // that is absent, or is something other than an object, gives none, and a Statement written
      // as null in a literal object counts as set.
      for (const auto& scenario : object_without_members(model, id, path, {"Statement"}))
        out.push_back(holding_under(make_resource_diagnostic("E3512", "Resource-based policy must have a Statement property",
                                                             model, id, path, "Add a Statement array to the policy document"),
                                    scenario));
    }
  }
}

// Judges the document first and then its statements one by one. Each missing member is a separate
// finding, so an empty statement {} gives three at the same path: Effect, Principal, and Action or
// NotAction.
void check_trust_policies(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  constexpr std::string_view DOC = "Properties.AssumeRolePolicyDocument";
  // A required member of a trust statement: the member, its message and its fix.
  struct RequiredMember {
    std::string_view key;
    std::string_view message;
    std::string_view fix;
  };
  static constexpr std::array<RequiredMember, 2> REQUIRED = {{
      {"Effect", "'Effect' is a required property in trust policy statement", "Add Effect (Allow or Deny) to the statement"},
      {"Principal", "'Principal' is a required property in trust policy statement", "Add Principal to the statement"},
  }};
  for (const std::string& id : q::resources_of_type(model, "AWS::IAM::Role")) {
    for (const auto& scenario : object_without_members(model, id, DOC, {"Statement"}))
      out.push_back(holding_under(make_resource_diagnostic("E3530", "'Statement' is a required property", model, id, DOC,
                                                           "Add a Statement array to the AssumeRolePolicyDocument"),
                                  scenario));
    const std::string statements = fmt::format("{}.Statement", DOC);
    // The count covers the longest list any condition can choose. Under a scenario with a shorter
    // list the later positions hold no object, so they produce nothing there.
    const std::size_t count = q::most_list_items(model, id, statements);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string path = fmt::format("{}.{}", statements, i);
      for (const RequiredMember& member : REQUIRED) {
        // Each required member is asked for in its own call, since object_without_members answers
        // only where all the given keys are missing. Passing Effect and Principal together would
        // miss a statement that lacks just one of them.
        for (const auto& scenario : object_without_members(model, id, path, {member.key}))
          out.push_back(holding_under(
              make_resource_diagnostic("E3530", std::string(member.message), model, id, path, std::string(member.fix)),
              scenario));
      }
      // Here both keys go in one call on purpose: either one satisfies the rule, so only a
      // statement with neither is reported.
      for (const auto& scenario : object_without_members(model, id, path, {"Action", "NotAction"}))
        out.push_back(holding_under(
            make_resource_diagnostic("E3530", "'Action' or 'NotAction' is a required property in trust policy statement",
                                     model, id, path, "Add Action or NotAction to the statement"),
            scenario));
    }
  }
}

void check_repository_policies(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ECR::Repository")) {
    for (const auto& scenario : object_without_members(model, id, "Properties.RepositoryPolicyText", {"Statement"}))
      out.push_back(holding_under(make_resource_diagnostic("E3513", "ECR repository policy must have a Statement property",
                                                           model, id, "Properties.RepositoryPolicyText",
                                                           "Add a Statement array to the RepositoryPolicyText"),
                                  scenario));
  }
}

void check_policy_versions(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const VersionRow& row : POLICY_VERSION_ROWS) {
    for (const std::string& id : q::resources_of_type(model, row.type)) {
      // One finding per alternative that names the old version, holding under its scenario.
      for (const auto& alternative : q::value_alternatives(model, id, row.path)) {
        // The comparison is exact and needs a value known before deployment; an absent Version or
        // a reference is passed over. If a condition chooses between "2008-10-17" and
        // "2012-10-17", only the first branch is reported, under that branch's scenario.
        if (!known_text_is(alternative.value, "2008-10-17")) continue;
        out.push_back(holding_under(make_resource_diagnostic("W2511",
                                                             "IAM Policy Version should be updated to '2012-10-17'",
                                                             model, id, row.path,
                                                             "Update the policy document Version to '2012-10-17'"),
                                    alternative.scenario));
      }
    }
  }
}

// Reports statements that have Action but neither Resource nor NotResource. A statement with only
// NotAction is not reported.
void check_managed_policy_statement_resources(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  constexpr std::string_view statements = "Properties.PolicyDocument.Statement";
  for (const std::string& id : q::resources_of_type(model, "AWS::IAM::ManagedPolicy")) {
    // Each statement of the list at its place, with the three members the rule reads: only
    // their presence matters, so choices inside them (conditional actions) are never listed.
    const std::size_t count = q::most_list_items(model, id, statements);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string statement = fmt::format("{}.{}", statements, i);
      const std::string action = statement + ".Action";
      const std::string resource = statement + ".Resource";
      const std::string not_resource = statement + ".NotResource";
      // The four paths are read together so that their values belong to the same scenario. If
      // Resource is set when a condition is true and removed when it is false, only the false
      // combination is reported. The order here fixes the indexes used below: 0 statement, 1
      // Action, 2 Resource, 3 NotResource.
      const std::array<q::PathRead, 4> reads{{{id, statement}, {id, action}, {id, resource}, {id, not_resource}}};
      for (const auto& combination : q::combined_alternatives(model, reads)) {
        const auto& held = combination.values[0];
        // The statement does not exist in this combination, for example where a condition chooses
        // a shorter list.
        if (held == nullptr) continue;
        const auto* written = held->as<template_model::resolver::Concrete>();
        // An object arrives either as a Map of separately resolved entries or as one Concrete JSON
        // object; anything else is skipped. Past this line `written` is non-null whenever the
        // statement is not a Map, which the lambda below relies on.
        if (!held->is<template_model::resolver::Map>() && (written == nullptr || !written->value().is_object())) continue;
        // A member written as null is written: the rule counts it as set.
        const auto written_null = [&](std::string_view key) {
          if (const auto* map = held->as<template_model::resolver::Map>()) {
            for (const auto& entry : map->entries)
              if (entry.key == key) {
                // An entry may carry no value at all, so the pointer is tested before its type;
                // only a concrete JSON null counts as written null.
                const auto* c = entry.value ? entry.value->as<template_model::resolver::Concrete>() : nullptr;
                return c != nullptr && c->value().is_null();
              }
            return false;
          }
          const auto member = written->value().find(key);
          return member != written->value().end() && member->is_null();
        };
        // A null pointer among the combined values is not taken as proof that the member is
        // missing, so the statement itself is asked as well. `Action: null` therefore keeps the
        // statement under judgement, while `Resource: null` exempts it in the next test.
        if (combination.values[1] == nullptr && !written_null("Action")) continue;
        if (combination.values[2] != nullptr || combination.values[3] != nullptr || written_null("Resource") ||
            written_null("NotResource"))
          continue;
        // The finding is placed on the policy document as a whole, and its scenario tells under
        // which conditions the statement lacks a resource.
        out.push_back(holding_under(make_resource_diagnostic("W3037", "IAM policy statement has Action but no Resource",
                                                             model, id, "Properties.PolicyDocument"),
                                    combination.scenario));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

// Structure checks on resources: logical IDs (format, length, clash with a parameter name),
// serverless types without the serverless transform, and lifecycle policy values.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>
#include <re2/re2.h>

#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/cel_engine/rules/structure_frame.hpp"
#include "formwork/cel_engine/rules/structure_steps.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::structure {
namespace {

using diagnostics::Diagnostic;
using validation_engine::make_resource_diagnostic;

constexpr std::string_view SERVERLESS_TRANSFORM = "AWS::Serverless-2016-10-31";
constexpr std::string_view LANGUAGE_EXTENSIONS_TRANSFORM = "AWS::LanguageExtensions";
constexpr std::size_t LOGICAL_ID_APPROACHING_AFTER = 200;

// Compares whole names exactly, so a transform that merely starts with `name` does not count.
bool has_transform(const EvalContext& ctx, std::string_view name) {
  const auto& transforms = ctx.model->transforms();
  return std::find(transforms.begin(), transforms.end(), name) != transforms.end();
}

// The kind word of a policy value that is not a string.
std::string_view kind_word(const Json& v) {
  // A string would fall through to "an object"; check_policy handles strings before it calls this.
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_array()) return "a list";
  return "an object";
}

// A value that only deployment determines.
bool is_unresolved_marker(const Json& v) {
  if (!v.is_object()) return false;
  // One of these keys is enough, whatever else the object holds: {"__ref": "Env"} is a marker,
  // while {"Env": "x"} is not and gets reported as "an object".
  for (std::string_view key : {"__dynamic", "__ref", "__enum", "__conditional"}) {
    if (v.contains(key)) return true;
  }
  return false;
}

// One policy attribute with its rule id and accepted words. The two list texts are written by hand
// for the message, so a change to `accepted` needs the same change in both. The views do not own
// their text; the rules below point them at string literals.
struct PolicyRule {
  std::string_view attribute;
  std::string_view rule;
  std::vector<std::string_view> accepted;  // for every type; "Snapshot" is added by type
  std::string_view list_text;
  std::string_view snapshot_list_text;
};

const PolicyRule& deletion_policy_rule() {
  static const PolicyRule rule{"DeletionPolicy", "F3016", {"Delete", "Retain", "RetainExceptOnCreate"},
                               "Delete, Retain, RetainExceptOnCreate",
                               "Delete, Retain, RetainExceptOnCreate, Snapshot"};
  return rule;
}

// Shorter than the deletion list: RetainExceptOnCreate passes as a DeletionPolicy but gives F0018
// as an UpdateReplacePolicy.
const PolicyRule& update_replace_policy_rule() {
  static const PolicyRule rule{"UpdateReplacePolicy", "F0018", {"Delete", "Retain"}, "Delete, Retain",
                               "Delete, Retain, Snapshot"};
  return rule;
}

// Judges each value the attribute can take, one per scenario, so a single attribute can add
// several findings, or none when every value is accepted or unresolved.
void check_policy(const EvalContext& ctx, const PolicyRule& rule, std::string_view logical_id,
                  bool snapshot_capable, std::vector<Diagnostic>& out) {
  // Chosen by the same flag that admits "Snapshot" below, so the message lists exactly what the
  // test accepts.
  const std::string_view list_text = snapshot_capable ? rule.snapshot_list_text : rule.list_text;
  for (const auto& [value, scenario] :
       template_model::model::lifecycle_policy_scenarios(*ctx.model, logical_id, rule.attribute)) {
    std::string message;
    if (value.is_string()) {
      const auto& s = value.get_ref<const std::string&>();
      // The comparison is case-sensitive: "delete" is rejected. "Snapshot" on a type that is not
      // snapshot-capable gives "DeletionPolicy must be one of Delete, Retain,
      // RetainExceptOnCreate, got 'Snapshot'".
      const bool accepted = std::find(rule.accepted.begin(), rule.accepted.end(), s) != rule.accepted.end() ||
                            (snapshot_capable && s == "Snapshot");
      if (accepted) continue;
      message = fmt::format("{} must be one of {}, got '{}'", rule.attribute, list_text, s);
    } else if (is_unresolved_marker(value)) {
      // Markers are objects themselves, so this branch has to come before the kind_word one, which
      // would report them as "an object".
      continue;
    } else {
      message = fmt::format("{} must be one of {}, got {}", rule.attribute, list_text, kind_word(value));
    }
    // The scenario goes along with the finding, tying it to the case in which the bad value
    // occurs.
    out.push_back(resources_extra::holding_under(
        make_resource_diagnostic(rule.rule, message, *ctx.model, logical_id, rule.attribute), scenario));
  }
}

}  // namespace

void check_parameter_resource_name_clash(const EvalContext& ctx, std::vector<Diagnostic>& out) {
  for (const auto& [name, info] : ctx.model->parameters) {
    // A shared name is reported once, against the resource that bears it.
    if (!ctx.model->resources.contains(name)) continue;
    out.push_back(make_resource_diagnostic(
        "F3007", fmt::format("'{}' is used as both a parameter and resource logical ID", name), *ctx.model, name, {}));
  }
}

void check_logical_id_format(const EvalContext& ctx, std::vector<Diagnostic>& out) {
  const bool language_extensions = has_transform(ctx, LANGUAGE_EXTENSIONS_TRANSFORM);
  for (const auto& [id, resource] : ctx.model->resources) {
    // The colons would fail the alphanumeric test, so this key is let through by name, whatever
    // transforms are declared.
    if (id == "Fn::Transform") continue;
    if (is_alphanumeric(id)) continue;
    // Loop keys pass only when the language extensions transform is declared; without it
    // "Fn::ForEach::Topics" gets F0006 like any other ID with colons.
    if (language_extensions && id.starts_with("Fn::ForEach::")) continue;
    out.push_back(make_resource_diagnostic(
        "F0006", fmt::format("Logical ID '{}' must be alphanumeric (A-Za-z0-9)", id), *ctx.model, id, {}));
  }
}

void check_lifecycle_policies(const EvalContext& ctx, std::vector<Diagnostic>& out) {
  const auto& capable_list = ctx.cached.rule_tables.snapshot_capable_resource_types;
  // The set holds views into the rule table rather than copies, so the table must outlive it.
  // Building it once here saves a scan of the list for every resource.
  const std::unordered_set<std::string_view> snapshot_capable(capable_list.begin(), capable_list.end());
  for (const auto& [logical_id, resource] : ctx.model->resources) {
    const bool capable = snapshot_capable.count(resource.resource_type) != 0;
    // Both policies are judged for every resource, deletion first, which fixes the order of a
    // resource's findings.
    check_policy(ctx, deletion_policy_rule(), logical_id, capable, out);
    check_policy(ctx, update_replace_policy_rule(), logical_id, capable, out);
  }
}

void check_serverless_without_transform(const EvalContext& ctx, std::vector<Diagnostic>& out) {
  // The transform is declared for the whole template, so finding it once clears every resource.
  if (has_transform(ctx, SERVERLESS_TRANSFORM)) return;
  for (const auto& [id, resource] : ctx.model->resources) {
    // The trailing "::" keeps the match to that namespace; a type such as "AWS::ServerlessX::Y"
    // would not match.
    if (!resource.resource_type.starts_with("AWS::Serverless::")) continue;
    out.push_back(make_resource_diagnostic(
        "E3038",
        fmt::format("Resource type '{}' requires the {} transform", resource.resource_type, SERVERLESS_TRANSFORM),
        *ctx.model, id, {}));
  }
}

void check_logical_id_length(const EvalContext& ctx, std::vector<Diagnostic>& out) {
  for (const auto& [id, resource] : ctx.model->resources) {
    // The bound itself passes: an ID of size 200 is silent and one of 201 is reported.
    if (id.size() <= LOGICAL_ID_APPROACHING_AFTER) continue;
    out.push_back(make_resource_diagnostic(
        "I3012", fmt::format("Logical ID '{}' is {} characters - approaching the 256 character limit", id, id.size()),
        *ctx.model, id, {}));
  }
}

}  // namespace formwork::cel_engine::rules::structure

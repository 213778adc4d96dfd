// The best-practice family: its group order, the helpers the groups share, and the lifecycle
// policy, tag and SnapStart groups.
#include "formwork/cel_engine/rules/best_practices.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/best_practices_groups.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/model/property_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include "formwork/validation_engine/engine/findings.hpp"

namespace formwork::cel_engine::rules::best_practices {

namespace groups {

namespace tmm = template_model::model;
using template_model::resolver::Concrete;
using template_model::resolver::Map;
using template_model::resolver::ResolvedValue;
using template_model::resolver::ValueKind;


const std::string* concrete_string(const ResolvedValuePtr& value) {
  if (value == nullptr) return nullptr;
  const Concrete* c = value->as<Concrete>();
  if (c == nullptr || !c->value().is_string()) return nullptr;
  return &c->value().get_ref<const std::string&>();
}

namespace {

constexpr std::string_view kPolicySuffix =
    " is a required property (The default action when replacing/removing a resource is to delete it. Set "
    "explicit values for stateful resource)";

// Whether one alternative of the whole Properties value has no usable Tags.
// A value left out (AWS::NoValue, or a branch without it).
bool is_absent(const ResolvedValue& value) {
  const Concrete* c = value.as<Concrete>();
  return c != nullptr && c->value().is_null();
}

bool supports_tags(const EvalContext& ctx, const std::string& type) {
  if (ctx.cached.schema_metadata == nullptr) return false;
  const auto* entry = ctx.cached.schema_metadata->find(type);
  if (entry == nullptr) return false;
  for (const auto& p : entry->properties) {
    if (p == "Tags") return true;
  }
  return false;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  for (const auto& item : list) {
    if (item == value) return true;
  }
  return false;
}

// Whether CloudFormation never replaces a resource of the type, so that no replacement policy
// applies to it: a nested stack is updated in place, and a type whose schema has no
// create-only property has no change that requires replacement.
bool never_replaced(const EvalContext& ctx, std::string_view type) {
  if (type == "AWS::CloudFormation::Stack") return true;
  if (ctx.cached.schema_metadata == nullptr) return false;
  const auto* entry = ctx.cached.schema_metadata->find(type);
  return entry != nullptr && entry->never_replaced;
}

}  // namespace

void deletion_policies(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  for (const auto& [id, resource] : model.resources) {
    const std::string_view type = tmm::effective_resource_type(resource.resource_type);
    if (type == "AWS::S3::Bucket" || !ctx.cached.stateful_resource_types.contains(type)) continue;
    for (const std::string_view attribute : {std::string_view("DeletionPolicy"), std::string_view("UpdateReplacePolicy")}) {
      // One finding per branch that leaves the policy out.
      for (const auto& p : tmm::lifecycle_policy_presence(model, id, attribute)) {
        if (p.present) continue;
        out.push_back(resources_extra::holding_under(
            validation_engine::make_resource_diagnostic("I3011", fmt::format("'{}'{}", attribute, kPolicySuffix),
                                                        model, id, ""),
            p.scenario));
      }
    }
  }
}

void lifecycle_partners(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  for (const auto& [id, resource] : model.resources) {
    if (never_replaced(ctx, tmm::effective_resource_type(resource.resource_type))) continue;
    // Each combination of the two policies' branches that can hold: one set without the other,
    // unless the one set is Delete.
    const auto deletion = tmm::lifecycle_policy_presence(model, id, "DeletionPolicy");
    const auto update = tmm::lifecycle_policy_presence(model, id, "UpdateReplacePolicy");
    for (const auto& d : deletion) {
      for (const auto& u : update) {
        if (d.present == u.present || (d.present ? d.is_delete : u.is_delete)) continue;
        tmm::ConditionScenario joined = d.scenario;
        if (!joined.merge(u.scenario) || !tmm::scenario_can_hold(model, joined)) continue;
        out.push_back(resources_extra::holding_under(
            validation_engine::make_resource_diagnostic(
                "W3011", "Both 'UpdateReplacePolicy' and 'DeletionPolicy' are needed to protect resource from deletion",
                model, id, ""),
            joined));
      }
    }
  }
}

void missing_tags(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  // Every untagged resource is a finding: a template of bare resources makes one each.
  validation_engine::engine::GrowingFindingsBound bound(model);
  for (const auto& [id, resource] : model.resources) {
    const std::string& type = resource.resource_type;
    if (type.ends_with("::MODULE") || !supports_tags(ctx, type)) continue;
    const auto condition = resource.condition ? std::optional<std::string_view>(*resource.condition) : std::nullopt;
    // Whether Tags is there depends only on the branches above it, never on its elements.
    // One finding per branch that leaves Tags out, under that branch's scenario.
    std::vector<tmm::ConditionScenario> lacking;
    for (auto& alternative : tmm::value_alternatives(model, id, "Properties.Tags"))
      if ((!alternative.present() || is_absent(*alternative.value)) &&
          tmm::scenario_can_hold(model, alternative.scenario, condition))
        lacking.push_back(std::move(alternative.scenario));
    for (const tmm::ConditionScenario& scenario : lacking) {
      out.push_back(resources_extra::holding_under(
          validation_engine::make_resource_diagnostic(
              "I9040", fmt::format("Resource '{}' of type '{}' supports Tags but none are configured", id, type), model,
              id, "Properties.Tags", "Add Tags to improve resource organization and cost tracking"),
          scenario));
      bound(out);
    }
  }
}

void snapstart(Findings& out, const EvalContext& ctx) {
  const auto& tables = ctx.cached.rule_tables;
  if (ctx.region && !contains(tables.snapstart_supported_regions, *ctx.region)) return;
  const Model& model = *ctx.model;
  for (const std::string& id : tmm::resources_of_type(model, "AWS::Lambda::Function")) {
    // Each scenario of the runtime and its SnapStart setting (an allowed value of a parameter
    // included) is judged on its own, and its finding holds under it.
    static constexpr std::array<std::string_view, 2> NAMES = {"Runtime", "SnapStart"};
    for (const auto& s : resources_extra::reachable_property_scenarios(model, id, NAMES)) {
      const auto runtime = s.known.find("Runtime");
      if (runtime == s.known.end() || !runtime->is_string()) continue;
      if (const auto snap = s.known.find("SnapStart"); snap != s.known.end() && snap->is_object()) {
        const auto apply_on = snap->find("ApplyOn");
        if (apply_on != snap->end() && *apply_on == "PublishedVersions") continue;
      }
      const std::string& text = runtime->get_ref<const std::string&>();
      if (contains(tables.snapstart_recommendation_excluded_runtimes, text)) continue;
      bool recommended = false;
      for (const auto& prefix : tables.snapstart_recommendation_runtime_prefixes) {
        if (text.starts_with(prefix)) recommended = true;
      }
      if (!recommended) continue;
      auto d = validation_engine::make_resource_diagnostic(
          "I2530", fmt::format("Runtime '{}' should consider using SnapStart for improved performance", text), model,
          id, "Properties.SnapStart.ApplyOn", "Add SnapStart with ApplyOn set to 'PublishedVersions'");
      d.documentation_url = "https://docs.aws.amazon.com/lambda/latest/dg/snapstart.html";
      out.push_back(resources_extra::holding_under(std::move(d), s.scenario));
    }
  }
}

}  // namespace groups

std::vector<diagnostics::Diagnostic> eval_best_practices(const EvalContext& ctx) {
  std::vector<diagnostics::Diagnostic> out;
  groups::deletion_policies(out, ctx);
  groups::lifecycle_partners(out, ctx);
  groups::not_action_policies(out, ctx);
  groups::literal_ami_ids(out, ctx);
  groups::literal_account_ids(out, ctx);
  groups::hardcoded_partitions(out, ctx);
  groups::password_properties(out, ctx);
  groups::password_parameters(out, ctx);
  groups::secret_parameters(out, ctx);
  groups::missing_tags(out, ctx);
  groups::snapstart(out, ctx);
  groups::rds_encryption(out, ctx);
  groups::rds_public_access(out, ctx);
  return out;
}

}  // namespace formwork::cel_engine::rules::best_practices

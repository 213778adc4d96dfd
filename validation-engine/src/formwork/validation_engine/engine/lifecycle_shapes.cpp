/*
 * Walks the resources of a built model and, where a policy attribute is an Fn::If, collects its
 * branches with the condition values that lead to them. Each branch holding a plain value becomes
 * an E3001 finding that carries those values, so the pipeline's later scoping and joining steps
 * can work on it.
 */
#include "formwork/validation_engine/engine/lifecycle_shapes.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "formwork/diagnostics/builder.hpp"
#include "formwork/template_model/model/lifecycle.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::validation_engine {

namespace tmodel = template_model;

std::vector<diagnostics::Diagnostic> chosen_policy_shape_findings(const tmodel::model::SemanticModel& model) {
  std::vector<diagnostics::Diagnostic> out;
  // The branch walk below needs the condition model, so its absence ends the check before it is
  // used.
  if (model.lifecycle_attribute_nodes.empty() || !model.condition_model_storage) return out;
  for (const auto& [id, resource] : model.resources) {
    // A custom resource takes neither policy whatever its value (the model build says so).
    if (resource.resource_type.empty() || tmodel::is_custom_resource_type(resource.resource_type)) continue;
    for (const std::string_view attribute : {std::string_view("CreationPolicy"), std::string_view("UpdatePolicy")}) {
      const auto node = model.lifecycle_attribute_nodes.find(tmodel::resolver::ItemPathView(id, attribute));
      if (node == model.lifecycle_attribute_nodes.end()) continue;
      const tmodel::IntrinsicFn* fn = model.arena().node(node->second).as_intrinsic();
      if (fn == nullptr || !fn->is<tmodel::IntrinsicFn::If>()) continue;
      // Each reachable branch, under the resource's own Condition.
      tmodel::model::LifecycleAttributeStatus status;
      tmodel::resolved_value::ConditionScenario assumptions;
      // Seeds the walk with the resource's Condition as true, so a branch that needs it false is
      // not reachable. A Condition that is not valid is not assumed.
      if (resource.condition && tmodel::model::resource_condition_is_valid(model, id))
        assumptions.set(*resource.condition, true);
      tmodel::model::collect_lifecycle_attribute_status(model.arena(), node->second, model.condition_model(), true,
                                                    assumptions, status);
      for (const auto& branch : status.branches) {
        // A branch giving an object, or a function, has no plain value.
        if (!branch.plain_value) continue;
        const std::string path = fmt::format("Resources/{}/{}", id, attribute);
        // An unknown path leaves the finding without location; the pipeline's backfill_locations
        // runs later and may supply one.
        const tmodel::SourceSpan* span = model.spans().find(path);
        auto finding = diagnostics::diagnostic_from_parse_defect(
            tmodel::make_defect("E3001", fmt::format("Resource '{}' property '{}' must be an object", id, attribute),
                            span != nullptr ? *span : tmodel::SourceSpan::none(), id));
        // For a resource with Condition A and Fn::If [B, {...}, "x"], the second branch gives the
        // scenario A true, B false. An empty scenario stays absent, which later steps read as
        // holding everywhere.
        if (!branch.scenario.empty()) {
          diagnostics::ScenarioMap scenario;
          for (auto& [name, truth] : branch.scenario.entries()) scenario.insert_or_assign(std::move(name), truth);
          finding.condition_scenario = std::move(scenario);
        }
        out.push_back(std::move(finding));
      }
    }
  }
  return out;
}

}  // namespace formwork::validation_engine

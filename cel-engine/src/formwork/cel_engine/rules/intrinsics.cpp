// Ref, Fn::Sub variable and Fn::GetAtt targets, GetAtt attribute names, FindInMap mapping
// names and empty-delimiter joins, read from the references and per-resource observations of
// the model.
#include "formwork/cel_engine/rules/intrinsics.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::intrinsics {
namespace {

namespace rr = ref_reading;
using diagnostics::Diagnostic;
using template_model::model::SemanticModel;
using NameSet = std::unordered_set<std::string_view>;

// These names resolve without any declaration in the template. `known` searches the array and
// `valid_names_text` prints it, so an added name changes both the lookup and the message text, and
// the array size has to grow with it.
constexpr std::array<std::string_view, 8> PSEUDO_PARAMETER_NAMES = {
    "AWS::AccountId", "AWS::NotificationARNs", "AWS::NoValue",   "AWS::Partition",
    "AWS::Region",    "AWS::StackId",          "AWS::StackName", "AWS::URLSuffix",
};

// Shared by the F1010 finding and the budgeted F1020 finding, so both give the same advice.
constexpr std::string_view REF_FIX = "Check that the Ref target exists as a resource, parameter, or pseudo-parameter";

// The names a reference may lead to, for one call.
// Resources and parameters are looked up in the model's own tables.
struct KnownNames {
  // Held by reference, and the views in `sam_implicit` point into strings the model owns, so a
  // `KnownNames` must not outlive the model it was built from.
  const SemanticModel& model;
  NameSet sam_implicit;
  std::vector<std::string_view> module_ids;  // the resources of a module type

  // A name of a resource a module creates.
  bool module_resource(std::string_view name) const {
    return template_model::model::names_module_resource(module_ids, name);
  }

  // The comparison is exact and case-sensitive: "AWS::Region" is known, while "aws::region" is not
  // unless the template declares something by that name.
  bool known(std::string_view name) const {
    return model.resources.contains(name) || model.parameters.contains(name) ||
           std::find(PSEUDO_PARAMETER_NAMES.begin(), PSEUDO_PARAMETER_NAMES.end(), name) !=
               PSEUDO_PARAMETER_NAMES.end() ||
           sam_implicit.contains(name) || module_resource(name);
  }
};

// A fatal defect of a later phase does not count. The result mutes both F1020 checks, but F1010
// and F1018 are still reported.
bool has_fatal_parse_defect(const SemanticModel& model) {
  return std::any_of(model.defects.begin(), model.defects.end(), [](const auto& d) {
    return d.is_fatal() && d.phase == template_model::DefectPhase::Parse;
  });
}

// The attribute list of the target's type when `attr` is to be reported as unknown for it;
// null when the attribute is valid or cannot be judged.
const std::vector<std::string>* unknown_attribute_list(const EvalContext& ctx, std::string_view attr,
                                                       const std::string& type) {
  if (attr.empty()) return nullptr;
  // Without reference data there is no judgement; otherwise every attribute would look unknown.
  // The empty table and the unlisted type below are treated the same way.
  if (!ctx.cached.getatt_data) return nullptr;
  const auto& table = ctx.cached.getatt_data->getatt_attributes;
  if (table.empty()) return nullptr;
  const auto it = table.find(type);
  if (it == table.end()) return nullptr;
  const auto& names = it->second;
  if (std::find(names.begin(), names.end(), attr) != names.end()) return nullptr;
  // The outputs of a provisioned product depend on the product, so no fixed list can hold them.
  // "Outputs.VpcId" passes here, but a bare "Outputs" lacks the dot and stays subject to the list.
  if (type == "AWS::ServiceCatalog::CloudFormationProvisionedProduct" && attr.starts_with("Outputs.")) return nullptr;
  // The provider behind a custom resource decides which attributes it returns, so a list found for
  // such a type proves nothing.
  if (template_model::is_custom_resource_type(type)) return nullptr;
  if (type == "AWS::CloudFormation::Stack" || type == "AWS::CloudFormation::Macro") return nullptr;
  // Points into the cached attribute table, so the caller may use it only while that reference
  // data lives.
  return &names;
}

// Every resource ID, parameter name and pseudo-parameter name, sorted by bytes, repeats kept.
std::string valid_names_text(const SemanticModel& model) {
  std::vector<std::string> names;
  for (const auto& [id, r] : model.resources) names.push_back(id);
  for (const auto& [name, p] : model.parameters) names.push_back(name);
  for (std::string_view p : PSEUDO_PARAMETER_NAMES) names.emplace_back(p);
  // The sort makes the message independent of the order in which the template declares its names.
  std::sort(names.begin(), names.end());
  return template_model::message::render_str_list(names);
}

}  // namespace

// One pass over the resources emits the findings on references, mappings and joins, but only
// collects the invalid references. Those are sorted and reported after the pass, because their
// budget depends on the visiting order, and the joins in outputs come last.
std::vector<Diagnostic> eval_intrinsics(const EvalContext& ctx) {
  using template_model::graph::Edge;
  using template_model::model::PathValuePair;
  std::vector<Diagnostic> out;
  const SemanticModel& model = *ctx.model;

  KnownNames names{model, {}, template_model::model::module_resource_ids(model)};
  bool has_foreach_keys = false;
  for (const auto& [id, r] : model.resources) {
    // An ID such as "Fn::ForEach::Topics" is a loop still standing as a resource key. The names it
    // would generate are not in the resource table, so a reference to one of them would look
    // invalid.
    if (id.find("Fn::ForEach") != std::string::npos) has_foreach_keys = true;
  }
  // Has to be filled before the loop below, since `known` and the Sub and GetAtt cases read it.
  for (const std::string& id : model.sam_implicit_resources) names.sam_implicit.insert(id);
  const bool fatal_parse = has_fatal_parse_defect(model);
  const bool skip_invalid_refs = has_foreach_keys || fatal_parse;

  // The invalid references by resource; their messages list every valid name, so they are
  // charged to the listing budget in the byte order of the logical IDs, as the other engine
  // visits them, and both stop at the same finding.
  std::vector<std::pair<std::string_view, const std::vector<PathValuePair>*>> invalid_refs;
  for (const auto& [logical_id, resource] : model.resources) {
    for (const Edge& edge : model.reference_graph.outgoing_edges(logical_id)) {
      const std::string_view target = edge.target;
      switch (edge.kind.tag()) {
        case RefTag::Ref:
          if (!names.known(target))
            out.push_back(validation_engine::make_resource_diagnostic(
                "F1010",
                fmt::format("Ref '{}' does not reference a valid resource, parameter, or pseudo-parameter", target),
                model, logical_id, "", REF_FIX));
          break;
        // The part before the first dot is tried as well: "FnUrl.FunctionUrl" is looked up as
        // "FnUrl". Without a dot, `find` returns npos and `substr` yields the whole target.
        case RefTag::Sub:
          // "${FnUrl.FunctionUrl}" reads an attribute of a resource the serverless transform makes.
          if (!names.known(target) && !names.sam_implicit.contains(target.substr(0, target.find('.'))))
            out.push_back(validation_engine::make_resource_diagnostic(
                "F1018",
                fmt::format("Fn::Sub variable '${{{}}}' does not reference a valid resource, parameter, or "
                            "pseudo-parameter",
                            target),
                model, logical_id, edge.source_path));
          break;
        case RefTag::GetAtt:
          // An existing target has only its attribute checked, and a missing one only its name, so
          // one edge gives at most one finding.
          if (const auto* target_resource = model.resources.find(target)) {
            const std::string_view attr = edge_attribute(edge);
            // Leaves the switch, not the loop: the attribute is accepted and the next edge
            // follows.
            if (template_model::model::reads_sam_referenceable_property(model, target, attr)) break;
            if (const auto* list = unknown_attribute_list(ctx, attr, target_resource->resource_type))
              out.push_back(validation_engine::make_resource_diagnostic(
                  "E9004", fmt::format("'{}' is not one of {}", attr, template_model::message::render_str_list(*list)),
                  model, logical_id, edge.source_path,
                  "Check the resource type documentation for valid GetAtt attributes"));
          } else if (!names.sam_implicit.contains(target) && !names.module_resource(target) && !fatal_parse) {
            // Muted after a fatal parse defect, when the resource may be absent only because
            // parsing failed. A leftover Fn::ForEach key does not mute it.
            out.push_back(validation_engine::make_resource_diagnostic(
                "F1020", fmt::format("Fn::GetAtt references non-existent resource '{}'", target), model, logical_id,
                "", "Check that the GetAtt target resource exists in the template"));
          }
          break;
        case RefTag::DependsOn:
          break;
      }
    }

    const auto& observed = *resource.diagnostics;
    // Stores a pointer to the model's own list instead of a copy, which holds because the model is
    // not changed during the call.
    if (!skip_invalid_refs && !observed.invalid_refs.empty()) invalid_refs.emplace_back(logical_id, &observed.invalid_refs);

    // Each mapping named and never defined, under the branches of its uses.
    NameSet missing_mappings;
    for (const auto& use : observed.find_in_map_uses) {
      // The order matters: the name enters the set only once the mapping is known to be missing. A
      // missing mapping used three times is handled at the first use, and `mapping_use_branches`
      // is asked by name for the branches.
      if (model.mappings.find(use.mapping) != nullptr || !missing_mappings.insert(use.mapping).second) continue;
      for (const auto& branch : template_model::model::mapping_use_branches(model, logical_id, use.mapping))
        out.push_back(resources_extra::holding_under(
            validation_engine::make_resource_diagnostic(
                "F1012", fmt::format("Fn::FindInMap references non-existent mapping '{}'", use.mapping), model,
                logical_id, ""),
            branch.scenario));
    }

    // The set is new for each resource, so a path repeated within one resource is reported once,
    // while the same path in another resource is reported again.
    NameSet seen;
    for (const std::string& path : observed.empty_joins) {
      if (!seen.insert(path).second) continue;
      out.push_back(validation_engine::make_resource_diagnostic(
          "I1022", "Prefer using Fn::Sub over Fn::Join with an empty delimiter", model, logical_id, path));
    }
    // A join simple only under some choices of its items: under each of them.
    if (!observed.chosen_empty_joins.empty()) {
      for (const auto& [path, scenario] : template_model::model::chosen_empty_join_scenarios(model, logical_id))
        out.push_back(resources_extra::holding_under(
            validation_engine::make_resource_diagnostic(
                "I1022", "Prefer using Fn::Sub over Fn::Join with an empty delimiter", model, logical_id, path),
            scenario));
    }
  }

  // From here on template order no longer counts. By bytes "Zeta" comes before "alpha", since
  // upper-case letters sort before lower-case ones.
  std::stable_sort(invalid_refs.begin(), invalid_refs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Emptiness doubles as the mark for "not rendered yet". That works because the rendered text
  // always contains the pseudo-parameter names.
  std::string valid_names;  // rendered on first need, once per call
  // One budget covers the whole call rather than each resource, so findings on early IDs reduce
  // what is left for later ones.
  rr::ListingBudget listing_budget("F1020");
  for (const auto& [logical_id, invalid] : invalid_refs) {
    for (const PathValuePair& entry : *invalid) {
      const std::string_view target = entry.value;
      // These targets are dropped before anything is charged, so an accepted reference uses up no
      // budget.
      if (target.empty() || names.sam_implicit.contains(target) || names.module_resource(target)) continue;
      // Ends only the inner loop. The outer loop goes on, and each later resource stops here at
      // its first reportable entry while the budget stays exhausted.
      if (listing_budget.exhausted()) break;
      if (valid_names.empty()) valid_names = valid_names_text(model);
      std::string message = fmt::format("'{}' is not one of {}", target, valid_names);
      // Charged before the finding is added, so a message the budget refuses is never emitted.
      if (!listing_budget.charge(message.size())) break;
      out.push_back(validation_engine::make_resource_diagnostic("F1020", message, model, logical_id, entry.path,
                                                                REF_FIX));
    }
  }

  NameSet seen;
  // Joins in outputs belong to no resource, so their findings carry an empty logical ID and are
  // told apart by path alone.
  for (const std::string& path : model.output_empty_joins) {
    if (!seen.insert(path).second) continue;
    out.push_back(validation_engine::make_resource_diagnostic(
        "I1022", "Prefer using Fn::Sub over Fn::Join with an empty delimiter", model, "", path));
  }
  // The empty ID selects the outputs, just as a logical ID selects one resource in the loop above.
  for (const auto& [path, scenario] : template_model::model::chosen_empty_join_scenarios(model, ""))
    out.push_back(resources_extra::holding_under(
        validation_engine::make_resource_diagnostic("I1022", "Prefer using Fn::Sub over Fn::Join with an empty delimiter",
                                                    model, "", path),
        scenario));
  return out;
}

}  // namespace formwork::cel_engine::rules::intrinsics

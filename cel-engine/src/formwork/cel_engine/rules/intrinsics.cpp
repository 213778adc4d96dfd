// Ref, Fn::Sub variable and Fn::GetAtt targets, GetAtt attribute names, FindInMap mapping
// names and empty-delimiter joins, read from the per-resource observations of the rule-input
// document.
#include "formwork/cel_engine/rules/intrinsics.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::intrinsics {
namespace {

namespace rr = ref_reading;
using diagnostics::Diagnostic;
using template_model::model::SemanticModel;
using NameSet = std::unordered_set<std::string_view>;

constexpr std::array<std::string_view, 8> PSEUDO_PARAMETER_NAMES = {
    "AWS::AccountId", "AWS::NotificationARNs", "AWS::NoValue",   "AWS::Partition",
    "AWS::Region",    "AWS::StackId",          "AWS::StackName", "AWS::URLSuffix",
};

constexpr std::string_view REF_FIX = "Check that the Ref target exists as a resource, parameter, or pseudo-parameter";

// The names a reference may lead to, for one call.
struct KnownNames {
  NameSet resources;
  NameSet parameters;
  NameSet sam_implicit;
  NameSet pseudo{PSEUDO_PARAMETER_NAMES.begin(), PSEUDO_PARAMETER_NAMES.end()};

  bool known(std::string_view name) const {
    return resources.contains(name) || parameters.contains(name) || pseudo.contains(name) ||
           sam_implicit.contains(name);
  }
};

bool has_fatal_parse_defect(const SemanticModel& model) {
  return std::any_of(model.defects.begin(), model.defects.end(), [](const auto& d) {
    return d.is_fatal() && d.phase == template_model::DefectPhase::Parse;
  });
}

// The attribute list of the target's type when `attr` is to be reported as unknown for it;
// null when the attribute is valid or cannot be judged.
const std::vector<std::string>* unknown_attribute_list(const EvalContext& ctx, std::string_view attr,
                                                       const Json* type_json) {
  if (attr.empty() || type_json == nullptr || !type_json->is_string()) return nullptr;
  const std::string& type = type_json->get_ref<const std::string&>();
  if (!ctx.cached.getatt_data) return nullptr;
  const auto& table = ctx.cached.getatt_data->getatt_attributes;
  if (table.empty()) return nullptr;
  const auto it = table.find(type);
  if (it == table.end()) return nullptr;
  const auto& names = it->second;
  if (std::find(names.begin(), names.end(), attr) != names.end()) return nullptr;
  if (type == "AWS::ServiceCatalog::CloudFormationProvisionedProduct" && attr.starts_with("Outputs.")) return nullptr;
  if (template_model::is_custom_resource_type(type)) return nullptr;
  if (type == "AWS::CloudFormation::Stack" || type == "AWS::CloudFormation::Macro") return nullptr;
  return &names;
}

// Every resource ID, parameter name and pseudo-parameter name, sorted by bytes, repeats kept.
std::string valid_names_text(const Json& resources, const Json* parameters) {
  std::vector<std::string> names;
  for (const auto& [id, r] : resources.items()) names.push_back(id);
  if (parameters != nullptr)
    for (const auto& [name, p] : parameters->items()) names.push_back(name);
  for (std::string_view p : PSEUDO_PARAMETER_NAMES) names.emplace_back(p);
  std::sort(names.begin(), names.end());
  return template_model::message::render_str_list(names);
}

}  // namespace

std::vector<Diagnostic> eval_intrinsics(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const SemanticModel& model = *ctx.model;
  const Json* resources = rr::object_member(ctx.input, "resources");
  if (resources == nullptr) return out;

  KnownNames names;
  bool has_foreach_keys = false;
  for (const auto& [id, r] : resources->items()) {
    names.resources.insert(id);
    if (id.find("Fn::ForEach") != std::string::npos) has_foreach_keys = true;
  }
  const Json* parameters = rr::object_member(ctx.input, "parameters");
  if (parameters != nullptr)
    for (const auto& [name, p] : parameters->items()) names.parameters.insert(name);
  if (const Json* sam = rr::array_member(ctx.input, "samImplicitResources"))
    for (const Json& id : *sam)
      if (id.is_string()) names.sam_implicit.insert(rr::as_text(id));
  const bool fatal_parse = has_fatal_parse_defect(model);
  const bool skip_invalid_refs = has_foreach_keys || fatal_parse;

  // The invalid references by resource; their messages list every valid name, so they are
  // charged to the listing budget in the byte order of the logical IDs, as the other engine
  // visits them, and both stop at the same finding.
  std::vector<std::pair<std::string_view, const Json*>> invalid_refs;
  for (const auto& [logical_id, resource] : resources->items()) {
    if (const Json* refs = rr::array_member(resource, "outgoingRefs")) {
      for (const Json& edge : *refs) {
        const std::string_view kind = rr::string_member(edge, "kind");
        const std::string_view target = rr::string_member(edge, "target");
        if (kind == "Ref") {
          if (!names.known(target))
            out.push_back(validation_engine::make_resource_diagnostic(
                "F1010",
                fmt::format("Ref '{}' does not reference a valid resource, parameter, or pseudo-parameter", target),
                model, logical_id, "", REF_FIX));
        } else if (kind == "Sub") {
          // "${FnUrl.FunctionUrl}" reads an attribute of a resource the serverless transform makes.
          if (!names.known(target) && !names.sam_implicit.contains(target.substr(0, target.find('.'))))
            out.push_back(validation_engine::make_resource_diagnostic(
                "F1018",
                fmt::format("Fn::Sub variable '${{{}}}' does not reference a valid resource, parameter, or "
                            "pseudo-parameter",
                            target),
                model, logical_id, rr::string_member(edge, "sourcePath")));
        } else if (kind == "GetAtt") {
          if (names.resources.contains(target)) {
            const std::string_view attr = rr::string_member(edge, "attr");
            const Json* target_resource = rr::member(*resources, target);
            const Json* type = target_resource != nullptr ? rr::member(*target_resource, "resourceType") : nullptr;
            if (const auto* list = unknown_attribute_list(ctx, attr, type))
              out.push_back(validation_engine::make_resource_diagnostic(
                  "E9004", fmt::format("'{}' is not one of {}", attr, template_model::message::render_str_list(*list)),
                  model, logical_id, rr::string_member(edge, "sourcePath"),
                  "Check the resource type documentation for valid GetAtt attributes"));
          } else if (!names.sam_implicit.contains(target) && !fatal_parse) {
            out.push_back(validation_engine::make_resource_diagnostic(
                "F1020", fmt::format("Fn::GetAtt references non-existent resource '{}'", target), model, logical_id,
                "", "Check that the GetAtt target resource exists in the template"));
          }
        }
      }
    }

    if (!skip_invalid_refs) {
      if (const Json* invalid = rr::array_member(resource, "invalidRefs")) invalid_refs.emplace_back(logical_id, invalid);
    }

    if (const Json* maps = rr::array_member(resource, "findInMapRefs")) {
      for (const Json& name : *maps) {
        if (!name.is_string()) continue;
        if (model.mappings.find(rr::as_text(name)) == nullptr)
          out.push_back(validation_engine::make_resource_diagnostic(
              "F1012", fmt::format("Fn::FindInMap references non-existent mapping '{}'", rr::as_text(name)), model,
              logical_id, ""));
      }
    }

    if (const Json* joins = rr::array_member(resource, "emptyJoins")) {
      NameSet seen;
      for (const Json& path : *joins) {
        if (!path.is_string() || !seen.insert(rr::as_text(path)).second) continue;
        out.push_back(validation_engine::make_resource_diagnostic(
            "I1022", "Prefer using Fn::Sub over Fn::Join with an empty delimiter", model, logical_id,
            rr::as_text(path)));
      }
    }
  }

  std::stable_sort(invalid_refs.begin(), invalid_refs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string valid_names;  // rendered on first need, once per call
  rr::ListingBudget listing_budget("F1020");
  for (const auto& [logical_id, invalid] : invalid_refs) {
    for (const Json& entry : *invalid) {
      const std::string_view target = rr::string_member(entry, "target");
      if (target.empty() || names.sam_implicit.contains(target)) continue;
      if (listing_budget.exhausted()) break;
      if (valid_names.empty()) valid_names = valid_names_text(*resources, parameters);
      std::string message = fmt::format("'{}' is not one of {}", target, valid_names);
      if (!listing_budget.charge(message.size())) break;
      out.push_back(validation_engine::make_resource_diagnostic("F1020", message, model, logical_id,
                                                                rr::string_member(entry, "path"), REF_FIX));
    }
  }

  if (const Json* joins = rr::array_member(ctx.input, "outputEmptyJoins")) {
    NameSet seen;
    for (const Json& path : *joins) {
      if (!path.is_string() || !seen.insert(rr::as_text(path)).second) continue;
      out.push_back(validation_engine::make_resource_diagnostic(
          "I1022", "Prefer using Fn::Sub over Fn::Join with an empty delimiter", model, "", rr::as_text(path)));
    }
  }
  return out;
}

}  // namespace formwork::cel_engine::rules::intrinsics

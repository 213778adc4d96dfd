// The Outputs section: output names, outputs without a value, the references outputs make,
// and empty export names, read from the model.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "formwork/cel_engine/rules/structure_steps.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/cel_engine/rules/structure_support.hpp"
#include "formwork/common/text.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::cel_engine::rules::structure {
namespace {

using detail::NameSet;
using detail::report;

// Checks outputs from two sides: the outputs map gives names, values and export names, while the
// reference graph gives the GetAtt and Sub references whose source carries the output prefix. Each
// such edge is first tied to its Fn::If branch, and its target is then looked up among resources,
// parameters and the cached attribute tables. Findings that hold only under certain conditions are
// made in two moves: report appends one, then the last entry of the shared vector is replaced by a
// copy bound to the scenario. Nothing may be appended between those two moves, or the wrong
// finding would be bound.
constexpr std::string_view OUTPUT_SOURCE_PREFIX = "__output__";
constexpr std::string_view LOOP_PREFIX = "Fn::ForEach::";
constexpr std::size_t MAX_OUTPUT_NAME_BYTES = 255;
// Exclusive bound: names of 230 to 255 bytes are reported as approaching the limit, and 229 is
// still silent.
constexpr std::size_t APPROACHING_OUTPUT_NAME_BYTES = 229;

constexpr std::array<std::string_view, 8> SUB_PSEUDO_PARAMETERS = {
    "AWS::AccountId", "AWS::NotificationARNs", "AWS::NoValue",  "AWS::Partition",
    "AWS::Region",    "AWS::StackId",          "AWS::StackName", "AWS::URLSuffix"};

std::string output_path(std::string_view name) { return fmt::format("Outputs/{}", name); }

// Compared character for character with the reason of a Dynamic value and with the marker's text,
// so it must stay equal to the reason the model gives, or missing values would go unreported.
constexpr std::string_view MISSING_OUTPUT_VALUE = "missing output value";

// The marker form of the value an output without a Value resolves to.
bool is_missing_value_marker(const Json& value) {
  // The marker has exactly one member. An object that carries "__dynamic" beside other keys is
  // treated as a real value.
  if (!value.is_object() || value.size() != 1) return false;
  const Json* reason = detail::member(value, "__dynamic");
  // The string test has to come before get_ref, which requires the stored type to match.
  return reason != nullptr && reason->is_string() && reason->get_ref<const std::string&>() == MISSING_OUTPUT_VALUE;
}

// Whether an output's resolved value is none, null or the value of a missing Value: also a
// value written as the marker form of that one.
bool is_missing_value(const template_model::resolver::ResolvedValuePtr& value) {
  namespace rv = template_model::resolver;
  if (!value) return true;
  // A Dynamic value with any other reason is merely unresolved, not missing, and so is not
  // reported.
  if (const auto* d = value->as<rv::Dynamic>()) return d->reason == MISSING_OUTPUT_VALUE;
  if (const auto* c = value->as<rv::Concrete>()) return c->value().is_null() || is_missing_value_marker(c->value());
  // The marker has a single entry, so looking at the first key is enough to rule out other maps
  // before paying for the conversion to JSON.
  if (const auto* m = value->as<rv::Map>(); m != nullptr && !m->entries.empty() && m->entries.front().key == "__dynamic")
    return is_missing_value_marker(template_model::serialization::resolved_value_to_json(*value));
  return false;
}

// Whether the GetAtt at `source_path` inside an output's value stands where a string is
// expected: directly as the value, or as the argument of another function (looking through
// Fn::If branches).
bool in_string_position(std::string_view source_path) {
  std::string_view tail;
  // Takes the last "/Value" in the path and skips its 6 characters; a path that starts with
  // "Value" skips 5. In any other form the tail stays empty and the function answers true.
  if (const std::size_t at = source_path.rfind("/Value"); at != std::string_view::npos) {
    tail = source_path.substr(at + 6);
  } else if (source_path.starts_with("Value")) {
    tail = source_path.substr(5);
  }
  bool skip_next = false;
  for (std::string_view piece : split_all(tail, '.')) {
    if (piece.empty()) continue;
    if (skip_next) {
      skip_next = false;
      continue;
    }
    // The piece after Fn::If is the branch index and says nothing about position, so it is skipped
    // as well. For "Value.Fn::If.1.Fn::Join.1" the deciding piece is "Fn::Join", giving true; for
    // "Value.Fn::If.1.Key" it is "Key", giving false; "Value.Fn::If.1" runs out of pieces and
    // gives true.
    if (piece == "Fn::If") {
      skip_next = true;
      continue;
    }
    return piece.size() >= 4 && piece.starts_with("Fn::");
  }
  return true;
}

// Names the types whose attributes cannot be judged from a fixed list, such as a nested stack,
// whose outputs are named by its own template. For the provisioned product only names under
// "Outputs." are exempt, so its other attributes are still checked.
bool attribute_exempt(std::string_view resource_type, std::string_view attr) {
  if (resource_type == "AWS::ServiceCatalog::CloudFormationProvisionedProduct" && attr.starts_with("Outputs."))
    return true;
  return template_model::is_custom_resource_type(resource_type) || resource_type == "AWS::CloudFormation::Stack" ||
         resource_type == "AWS::CloudFormation::Macro";
}

bool contains(const std::vector<std::string>& list, std::string_view v) {
  for (const auto& x : list) {
    if (x == v) return true;
  }
  return false;
}

}  // namespace

void step_output_names(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  for (const auto& [name, body] : ctx.model->outputs) {
    (void)body;
    const std::string path = output_path(name);
    // Loop entries contain colons and would fail the alphanumeric test, so they are let through by
    // prefix. The length check below still applies to them.
    if (!is_alphanumeric(name) && !std::string_view(name).starts_with(LOOP_PREFIX)) {
      report(out, ctx, "F6004", fmt::format("Output name '{}' must be alphanumeric", name), path);
    }
    if (name.size() > MAX_OUTPUT_NAME_BYTES) {
      report(out, ctx, "F6011", fmt::format("Output name '{}' exceeds maximum length of 255", name), path);
    } else if (name.size() > APPROACHING_OUTPUT_NAME_BYTES) {
      report(out, ctx, "I6011", fmt::format("Output name '{}' is approaching maximum length of 255", name), path);
    }
  }
}

void step_output_values(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  for (const auto& [name, body] : ctx.model->outputs) {
    const std::string message = fmt::format("Output '{}' is missing required 'Value' property", name);
    // A value missing in every case gives one finding without a scenario, and the continue keeps
    // the per-scenario loop from reporting the same output again.
    if (is_missing_value(body.value)) {
      report(out, ctx, "F0040", message, output_path(name));
      continue;
    }
    // A value whose branch is AWS::NoValue is missing where that branch is chosen.
    for (const auto& scenario : template_model::model::removed_value_scenarios(*ctx.model, body.value)) {
      report(out, ctx, "F0040", message, output_path(name));
      // Rebinds the finding just appended, so an output whose value is removed under two scenarios
      // gives two findings with the same message and path.
      out.back() = resources_extra::holding_under(std::move(out.back()), scenario);
    }
  }
}

void step_output_references(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  const auto& model = *ctx.model;
  NameSet sam_implicit;
  for (const std::string& id : model.sam_implicit_resources) sam_implicit.insert(id);
  bool unexpanded = false;
  for (const auto& [logical_id, resource] : model.resources) {
    // Modules and loops can stand for resources the model does not list by name. One of them is
    // enough to make an unknown GetAtt target undecidable, so the search stops at the first.
    if (resource.resource_type.ends_with("::MODULE") || logical_id.find("Fn::ForEach") != std::string::npos) {
      unexpanded = true;
      break;
    }
  }
  const auto& getatt = *ctx.cached.getatt_data;
  using Tag = template_model::resolver::RefKind::Tag;
  for (const auto& edge : model.reference_graph.edges()) {
    const std::string_view source = edge.source;
    // The graph holds the references of the whole template; only edges whose source has the output
    // prefix belong to this step.
    if (!source.starts_with(OUTPUT_SOURCE_PREFIX)) continue;
    const std::string_view output_name = source.substr(OUTPUT_SOURCE_PREFIX.size());
    const Tag kind = edge.kind.tag();
    const std::string_view target = edge.target;
    const std::string_view source_path = edge.source_path;
    // A reference inside a branch of Fn::If holds under that branch (none in branches that
    // cannot hold together).
    const auto branch = template_model::model::edge_branch(model, edge);
    if (!branch) continue;
    // Reports and binds to the branch's scenario in one go, so that no finding of this loop is
    // left without the conditions it depends on.
    const auto report_here = [&](std::string_view rule, const std::string& message, std::string_view path) {
      report(out, ctx, rule, message, path);
      out.back() = resources_extra::holding_under(std::move(out.back()), branch->scenario);
    };
    if (kind == Tag::GetAtt) {
      const std::string_view attr = edge.kind.attr();
      const auto* resource = model.resources.find(target);
      if (resource == nullptr) {
        // Resources the serverless transform creates are not in the resource map, so their absence
        // there proves nothing.
        if (sam_implicit.contains(target) || unexpanded) continue;
        // The suffix tells which GetAtt argument is at fault: ".0" for the resource name here,
        // ".1" for the attribute below.
        report_here("F6101", fmt::format("GetAtt '{}.{}' references a resource that does not exist", target, attr),
               fmt::format("{}.0", source_path));
        continue;
      }
      if (template_model::model::reads_sam_referenceable_property(model, target, attr)) continue;
      const std::string& type = resource->resource_type;
      // A type without an entry in the table has no list to compare with, so its attribute names
      // are not judged, though the type check further down is still reached.
      if (const auto names = getatt.getatt_attributes.find(type); names != getatt.getatt_attributes.end()) {
        if (!contains(names->second, attr) && !attribute_exempt(type, attr)) {
          report_here("F6101",
                 fmt::format("'{}' is not one of {}", attr, template_model::message::render_str_list(names->second)),
                 fmt::format("{}.1", source_path));
          // Stops here so that an attribute already reported as unknown is not also judged by its
          // return type.
          continue;
        }
      }
      // The return type matters only where a string is expected. From here on, a gap in the tables
      // ends the check silently: an unlisted resource type or attribute gives no finding.
      if (!in_string_position(source_path)) continue;
      const auto types = getatt.getatt_attribute_types.find(type);
      if (types == getatt.getatt_attribute_types.end()) continue;
      const auto returned = types->second.find(std::string(attr));
      // "string" and "array" both pass; any other listed type, such as "integer", is reported.
      if (returned == types->second.end() || returned->second == "string" || returned->second == "array") continue;
      report_here("F6101",
             fmt::format("Output '{}': GetAtt '{}.{}' returns type '{}', not 'string'", output_name, target, attr,
                         returned->second),
             source_path);
    } else if (kind == Tag::Sub) {
      // "${FnUrl.FunctionUrl}" reads an attribute of a resource the serverless transform makes.
      bool known = model.resources.contains(target) || model.parameters.contains(target) ||
                   sam_implicit.contains(target) || sam_implicit.contains(target.substr(0, target.find('.')));
      // An earlier true is kept, so this loop can only add a match. The comparison is on the full
      // name including "AWS::".
      for (std::string_view pseudo : SUB_PSEUDO_PARAMETERS) known = known || pseudo == target;
      if (known) continue;
      // Doubled braces are fmt's escape for literal ones, so a target of "Foo" is shown as
      // "${Foo}".
      report_here("F6101",
             fmt::format("Fn::Sub variable '${{{}}}' does not reference a valid resource, parameter, or "
                         "pseudo-parameter",
                         target),
             source_path);
    }
  }
}

void step_output_export_names(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  for (const auto& [name, body] : ctx.model->outputs) {
    // Only a resolved text is written as a string; every other kind of value is not one.
    const auto* text = body.export_name && *body.export_name
                           ? (*body.export_name)->as<template_model::resolver::Concrete>()
                           : nullptr;
    // The order of the tests matters: the pointer is checked first, then the type, then the text.
    // An export name that is absent or not resolved to a concrete string passes, and only a
    // resolved empty string is reported.
    if (text == nullptr || !text->value().is_string() || !text->value().get_ref<const std::string&>().empty())
      continue;
    report(out, ctx, "F6005", fmt::format("Output '{}' Export Name must not be empty", name),
           output_path(name) + "/Export/Name");
  }
}

}  // namespace formwork::cel_engine::rules::structure

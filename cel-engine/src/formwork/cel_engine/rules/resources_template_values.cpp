// Checks of values written into resources: literal ARNs in "...Arn" properties, Fn::Sub without
// variables, NoEcho parameters used in metadata, and negative Fn::Select indexes.
#include <re2/re2.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <tuple>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/cel_engine/rules/shared_walks.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"
#include "formwork/template_model/model/made_texts.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

// A literal ARN of the template's own account; an AWS-owned ARN (account field "aws", such as
// a managed policy, or empty, such as a certificate template) is the same in every account and
// stays.
bool is_hardcoded_arn(std::string_view text) {
  if (!text.starts_with("arn:")) return false;
  std::size_t field = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size() && field < 5; ++i) {
    if (i == text.size() || text[i] == ':') {
      if (field == 4) {
        const std::string_view account = text.substr(start, i - start);
        return !account.empty() && account != "aws";
      }
      ++field;
      start = i + 1;
    }
  }
  return true;
}

constexpr std::string_view NEGATIVE_SELECT_MESSAGE = "Fn::Select index must be a non-negative integer";

// Calls `f(path)` for each Fn::Select of the list whose index is below zero.
template <class F>
void for_each_negative_select(const std::vector<template_model::model::SelectIndex>& selects, F&& f) {
  for (const auto& select : selects) {
    if (select.index < 0) f(std::string_view(select.path));
  }
}

}  // namespace

void check_hardcoded_arn_properties(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& entry : model.resources) {
    const std::string& id = entry.first;
    const auto& resource = entry.second;
    const auto judge = [&](std::string_view name) {
      if (!name.ends_with("Arn")) return;
      const std::string path = fmt::format("Properties.{}", name);
      // Each branch a condition can choose is read as if it were written directly.
      for (const auto& alternative : q::value_alternatives(model, id, path)) {
        if (!alternative.value) continue;
        const auto json = q::known_value_json(*alternative.value);
        if (!json || !json->is_string() || !is_hardcoded_arn(json->get_ref<const std::string&>())) continue;
        // Built from parameters or pseudo parameters (Ref, Fn::Sub, Fn::Join): what the rule asks for.
        const auto branch = q::scenario_source_path(model, id, path, alternative.scenario);
        if (q::is_from_intrinsic(model, id, branch ? std::string_view(*branch) : std::string_view(path))) continue;
        out.push_back(holding_under(
            make_resource_diagnostic(
                "W9002", fmt::format("Property '{}' has a hardcoded ARN - use Ref, GetAtt, or a parameter instead", name),
                model, id, path),
            alternative.scenario));
      }
    };
    // Under a whole-Properties Fn::If, each name a branch writes.
    if (q::properties_chosen_by_condition(model, id)) {
      for (const std::string& name : q::chosen_property_names(model, id)) judge(name);
      continue;
    }
    for (const auto& [name, value] : resource.properties)
      if (value) judge(name);
  }
}

void check_redundant_subs(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& transform : model.transforms())
    if (transform == "AWS::Serverless-2016-10-31") return;
  for (const auto& [id, resource] : model.resources) {
    // An Fn::Sub inside a branch is there only where its branch is chosen.
    for (const std::string& path : resource.diagnostics->redundant_subs) {
      const auto branch = q::source_path_branch(model, id, path);
      if (!branch) continue;
      out.push_back(holding_under(
          make_resource_diagnostic("W1020", "Fn::Sub isn't needed because there are no variables", model, id, path),
          branch->scenario));
    }
  }
}

void check_no_echo_in_metadata(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for_each_resource_edge(model, [&](const std::string& id, const auto&, const template_model::graph::Edge& edge) {
    const std::string_view target = edge.target;
    const std::string_view source = edge.source_path;
    if (source.size() < 8 || !source.starts_with("Metadata")) return;
    const auto* parameter = model.parameters.find(target);
    if (parameter == nullptr || !parameter->no_echo) return;
    out.push_back(make_resource_diagnostic("W2010",
                                           fmt::format("Don't use 'NoEcho' parameter '{}' in resource metadata", target),
                                           model, id, source,
                                           "Move the parameter reference out of Metadata or remove NoEcho"));
  });
}

void check_negative_select_indexes(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& entry : model.resources) {
    const std::string& id = entry.first;
    const auto& resource = entry.second;
    for_each_negative_select(resource.diagnostics->select_indexes, [&](std::string_view path) {
      out.push_back(make_resource_diagnostic("F1050", std::string(NEGATIVE_SELECT_MESSAGE), model, id, path));
    });
  }
  for_each_negative_select(model.output_select_indexes, [&](std::string_view path) {
    out.push_back(make_resource_diagnostic("F1050", std::string(NEGATIVE_SELECT_MESSAGE), model, "", path));
  });
}

}  // namespace formwork::cel_engine::rules::resources_extra

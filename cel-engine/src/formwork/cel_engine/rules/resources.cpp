// Resource rules: Fargate task sizes, overlapping subnets, module resource attributes,
// Lambda zip deployments and FIFO queue names.
#include "formwork/cel_engine/rules/resources.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/fargate.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/analyses/vpc_cidr.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources {
namespace {

namespace tmm = template_model::model;
using diagnostics::Diagnostic;
using validation_engine::make_resource_diagnostic;


bool ends_with_module(std::string_view type) { return type.ends_with("::MODULE"); }

// The alternatives of one value grouped by their rendered text, in first-seen order: the
// text, one of the values, and every scenario under which that text is the value.
struct RenderedGroup {
  std::string text;
  const Json* value;
  std::vector<const ConditionScenario*> scenarios;
};

std::vector<RenderedGroup> group_by_rendered(const std::vector<tmm::JsonScenario>& alternatives) {
  std::vector<RenderedGroup> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& [value, scenario] : alternatives) {
    std::string text = template_model::message::render_value(value);
    const auto [it, added] = index.emplace(text, groups.size());
    if (added) groups.push_back(RenderedGroup{std::move(text), &value, {}});
    groups[it->second].scenarios.push_back(&scenario);
  }
  return groups;
}

// Whether the value is one of several a parameter chooses (its allowed values, or the mapping
// entries a parameter looks up), rather than one the template fixes.
bool chosen_by_parameter(const Model& model, std::string_view id, std::string_view path) {
  const template_model::resolver::ResolvedValuePtr value = tmm::value_at(model, id, path);
  return value != nullptr && value->is<template_model::resolver::Enum>();
}

void check_fargate_sizes(std::vector<Diagnostic>& out, const Model& model) {
  for (const std::string& id : tmm::resources_of_type(model, "AWS::ECS::TaskDefinition")) {
    const auto pairs = unsupported_fargate_sizes(model, id);
    if (pairs.empty()) continue;
    // Sizes chosen by parameters give one finding, for the first invalid pair, that counts the
    // invalid pairs; sizes the template fixes give one finding per pair.
    const bool by_parameters =
        chosen_by_parameter(model, id, "Properties.Cpu") || chosen_by_parameter(model, id, "Properties.Memory");
    for (const auto& [texts, values] : pairs) {
      Diagnostic d = make_resource_diagnostic(
          "E3047", fmt::format("Cpu {} is not compatible with Memory {} for Fargate", texts.first, texts.second),
          model, id, "Properties.Cpu",
          "Use a valid Fargate CPU/memory combination (e.g., Cpu: 256 with Memory: 512, 1024, or 2048)");
      // The context shows the pair the message names (the keys in name order, as the policy
      // engine writes them).
      d.context.emplace();
      d.context->extra = diagnostics::OrderedMap<Json>{};
      d.context->extra->insert_or_assign("cpu", values.cpu);
      if (by_parameters) d.context->extra->insert_or_assign("invalidCombinations", Json(pairs.size()));
      d.context->extra->insert_or_assign("memory", values.memory);
      if (by_parameters) {
        out.push_back(std::move(d));
        break;
      }
      // A pair the template fixes holds under the scenarios that ask for it.
      for (const ConditionScenario& scenario : values.scenarios)
        out.push_back(resources_extra::holding_under(d, scenario));
    }
  }
}

void check_overlapping_subnets(std::vector<Diagnostic>& out, const Model& model) {
  for (auto& finding : template_model::vpc_cidr::overlapping_subnets(model)) {
    Diagnostic d = make_resource_diagnostic("E3060", finding.message, model, finding.subnet_id, "Properties.CidrBlock");
    diagnostics::ResourceRef ref;
    ref.id = finding.earlier_subnet_id;
    if (const tmm::ResolvedResource* earlier = model.resources.find(finding.earlier_subnet_id)) {
      ref.resource_type = earlier->resource_type;
    }
    if (!d.related_resources) d.related_resources.emplace();
    d.related_resources->push_back(diagnostics::RelatedResource{
        std::move(ref), tmm::resource_span(model, finding.earlier_subnet_id, ""),
        std::move(finding.earlier_subnet_message)});
    out.push_back(resources_extra::holding_under(std::move(d), finding.scenario));
  }
}

void check_module_tags(std::vector<Diagnostic>& out, const Model& model) {
  for (const auto& [id, resource] : model.resources) {
    if (!ends_with_module(resource.resource_type) || !resource.properties.contains("Tags")) continue;
    out.push_back(make_resource_diagnostic(
        "E5001", fmt::format("Tags is not permitted within Module resource '{}'", id), model, id, "Properties.Tags"));
  }
}

void check_module_policies(std::vector<Diagnostic>& out, const Model& model) {
  const auto present = [](const std::optional<Json>& policy) { return policy && !policy->is_null(); };
  for (const auto& [id, resource] : model.resources) {
    if (!ends_with_module(resource.resource_type)) continue;
    if (present(resource.creation_policy)) {
      out.push_back(make_resource_diagnostic(
          "E5001", fmt::format("CreationPolicy is not permitted within Module resource '{}'", id), model, id,
          "CreationPolicy"));
    }
    if (present(resource.update_policy)) {
      out.push_back(make_resource_diagnostic(
          "E5001", fmt::format("UpdatePolicy is not permitted within Module resource '{}'", id), model, id,
          "UpdatePolicy"));
    }
  }
}

void check_lambda_zip(std::vector<Diagnostic>& out, const Model& model, const CachedData& cached) {
  const auto& required = cached.rule_tables.lambda_zip_required_properties;
  // The package type, the code and its two zip members, then each required property.
  constexpr std::size_t FIRST_REQUIRED = 4;
  std::vector<std::string> paths{"Properties.PackageType", "Properties.Code", "Properties.Code.ZipFile",
                                 "Properties.Code.S3Key"};
  for (const std::string& name : required) paths.push_back("Properties." + name);
  for (const std::string& id : tmm::resources_of_type(model, "AWS::Lambda::Function")) {
    std::vector<tmm::PathRead> reads;
    reads.reserve(paths.size());
    for (const std::string& path : paths) reads.push_back({id, path});
    for (const auto& combination : tmm::combined_alternatives(model, reads)) {
      const auto& values = combination.values;
      bool zip = false;
      if (values[0]) {
        const std::string* package = resources_extra::known_text(values[0]);
        zip = package != nullptr && *package == "Zip";
      } else if (const auto& code = values[1]) {
        // Code whose ZipFile or S3Key comes from a reference or a condition is a zip package all the same.
        const auto* literal = code->as<template_model::resolver::Concrete>();
        const bool object = code->is<template_model::resolver::Map>() || (literal && literal->value().is_object());
        zip = object && (values[2] || values[3]);
      }
      if (!zip) continue;
      std::string missing;
      for (std::size_t k = 0; k < required.size(); ++k) {
        if (values[FIRST_REQUIRED + k]) continue;
        if (!missing.empty()) missing += ", ";
        missing.append("'").append(required[k]).append("'");
      }
      if (missing.empty()) continue;
      out.push_back(resources_extra::holding_under(
          make_resource_diagnostic(
              "W2533", fmt::format("Properties [{}] missing for zip file deployment at Resources/{}/Properties", missing, id),
              model, id, "Properties.Code", "Add the missing properties for zip file deployment"),
          combination.scenario));
    }
  }
}

void check_fifo_queue_names(std::vector<Diagnostic>& out, const Model& model) {
  // Each name a condition or an allowed parameter value can give, held to the FifoQueue setting
  // of its own scenario.
  for (const std::string& id : tmm::resources_of_type(model, "AWS::SQS::Queue")) {
    for (const auto& [text, scenarios] : resources_extra::queue_names_against_type(model, id).fifo_without_suffix)
      for (const auto& scenario : scenarios)
        out.push_back(resources_extra::holding_under(
            make_resource_diagnostic("E2504", fmt::format("FIFO queue name '{}' must end with '.fifo'", text), model,
                                     id, "Properties.QueueName"),
            scenario));
  }
}

}  // namespace

FargateSizes unsupported_fargate_sizes(const Model& model, std::string_view logical_id, FargateSearchWork* work) {
  FargateSizes pairs;
  FargateSearchWork done;
  const auto finish = [&] {
    if (work != nullptr) *work = done;
    return pairs;
  };
  const std::vector<ConditionScenario> fargate = fargate_condition_scenarios(model, logical_id);
  if (fargate.empty()) return finish();
  const auto cpu_alternatives = resources_extra::judged_alternatives(model, logical_id, "Properties.Cpu");
  const auto memory_alternatives = resources_extra::judged_alternatives(model, logical_id, "Properties.Memory");
  // One witness scenario per (CPU text, memory text) is enough, and a combination Fargate
  // offers (or that cannot be read) needs no scenario at all.
  const std::vector<RenderedGroup> cpus = group_by_rendered(cpu_alternatives);
  const std::vector<RenderedGroup> memories = group_by_rendered(memory_alternatives);
  bool exhausted = false;
  const auto try_merge = [&](const ConditionScenario& a, const ConditionScenario& b) -> std::optional<ConditionScenario> {
    if (done.merges >= FARGATE_MERGE_ATTEMPT_LIMIT) {
      exhausted = true;
      return std::nullopt;
    }
    ++done.merges;
    return merge_reachable_scenario_conditions(model, logical_id, a, b);
  };
  for (const RenderedGroup& cpu : cpus) {
    for (const RenderedGroup& memory : memories) {
      if (done.size_questions >= FARGATE_SIZE_QUESTION_LIMIT) {
        exhausted = true;
        break;
      }
      ++done.size_questions;
      if (template_model::fargate::task_size_is_offered(*cpu.value, *memory.value) != 0) continue;
      // Every scenario under which the pair is asked for with Fargate, each once.
      std::vector<ConditionScenario> witnesses;
      for (const ConditionScenario& base : fargate) {
        for (const ConditionScenario* cpu_scenario : cpu.scenarios) {
          const auto with_cpu = try_merge(base, *cpu_scenario);
          if (!with_cpu) {
            if (exhausted) break;
            continue;
          }
          for (const ConditionScenario* memory_scenario : memory.scenarios) {
            if (auto both = try_merge(*with_cpu, *memory_scenario)) {
              if (std::find(witnesses.begin(), witnesses.end(), *both) == witnesses.end())
                witnesses.push_back(std::move(*both));
            }
            if (exhausted) break;
          }
          if (exhausted) break;
        }
        if (exhausted) break;
      }
      if (!witnesses.empty())
        pairs.try_emplace(std::pair(cpu.text, memory.text),
                          FargateSizePair{*cpu.value, *memory.value, std::move(witnesses)});
      if (exhausted) break;
    }
    if (exhausted) break;
  }
  if (exhausted) {
    tmm::record_budget_exhaustion(model, template_model::budget::BudgetKind::SchemaScenarioMergeAttempts);
  }
  return finish();
}

std::vector<Diagnostic> eval_resources(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const Model& model = *ctx.model;
  check_fargate_sizes(out, model);
  check_overlapping_subnets(out, model);
  check_module_tags(out, model);
  check_module_policies(out, model);
  check_lambda_zip(out, model, ctx.cached);
  check_fifo_queue_names(out, model);
  return out;
}

}  // namespace formwork::cel_engine::rules::resources

// SQS queues: FIFO queue names, and dead-letter queues of the same queue type.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/dynamodb_keys.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
using validation_engine::make_resource_diagnostic;

// The FIFO setting of a queue in one of its alternatives: FIFO (FifoQueue the boolean true),
// standard (FifoQueue absent, or any other known value), or none where only deployment knows.
struct FifoSetting {
  std::optional<bool> fifo;
  ConditionScenario scenario;
};

std::vector<FifoSetting> fifo_settings(const SemanticModel& model, std::string_view queue) {
  std::vector<FifoSetting> out;
  for (auto& alternative : q::known_alternatives(model, queue, "Properties.FifoQueue")) {
    std::optional<bool> fifo;
    if (!alternative.present) {
      fifo = false;
    } else if (alternative.known) {
      fifo = alternative.value.is_boolean() && alternative.value.get<bool>();
    }
    out.push_back(FifoSetting{fifo, std::move(alternative.scenario)});
  }
  return out;
}

}  // namespace

void check_fifo_queue_names(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::SQS::Queue")) {
    const QueueNames names = queue_names_against_type(model, id);
    for (const auto& [text, scenarios] : names.fifo_without_suffix)
      for (const auto& scenario : scenarios)
        out.push_back(holding_under(
            make_resource_diagnostic("E3501", fmt::format("FIFO queue name '{}' must end with '.fifo'", text), model,
                                     id, "Properties.QueueName", "Append .fifo to the queue name"),
            scenario));
    for (const auto& [text, scenarios] : names.standard_with_suffix)
      for (const auto& scenario : scenarios)
        out.push_back(holding_under(
            make_resource_diagnostic("E3501", fmt::format("Non-FIFO queue name '{}' must not end with '.fifo'", text),
                                     model, id, "Properties.QueueName", "Remove .fifo suffix or set FifoQueue to true"),
            scenario));
  }
}

void check_dead_letter_queue_types(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // A pair of queue types is reported under each scenario that joins the conditions of the
  // reference, a setting of one queue and a setting of the other that differ and can hold
  // together. A setting only deployment knows differs from none.
  for (const std::string& id : q::resources_of_type(model, "AWS::SQS::Queue")) {
    for (const template_model::graph::Edge& ref : model.reference_graph.outgoing_edges(id)) {
      // A reference written in a branch is read at its path without the branch steps, under
      // the branch's scenario.
      const auto branch = q::edge_branch(model, ref);
      if (!branch || branch->path.find("RedrivePolicy.deadLetterTargetArn") == std::string::npos) continue;
      const std::string_view target = ref.target;
      const auto* target_resource = model.resources.find(target);
      if (target_resource == nullptr || target_resource->resource_type != "AWS::SQS::Queue") continue;
      const std::vector<FifoSetting> targets = fifo_settings(model, target);
      // Each (source type, scenario) reported once; keyed by the scenario's sorted pairs, so a
      // check of a new pair costs a lookup, not a pass over every pair reported so far.
      std::set<std::pair<bool, std::vector<std::pair<std::string, bool>>>> reported;
      for (const FifoSetting& source : fifo_settings(model, id)) {
        for (const FifoSetting& other : targets) {
          if (!source.fifo || !other.fifo || *source.fifo == *other.fifo) continue;
          ConditionScenario scenario = branch->scenario;
          if (!scenario.merge(source.scenario) || !scenario.merge(other.scenario)) continue;
          if (!scenario_is_reachable(model, id, scenario) || !scenario_is_reachable(model, target, scenario)) continue;
          if (!reported.emplace(*source.fifo, scenario.entries()).second) continue;
          const bool source_fifo = *source.fifo;
          out.push_back(holding_under(
              make_resource_diagnostic("E3502",
                                       fmt::format("Source queue type '{}' does not match destination queue type '{}'",
                                                   source_fifo ? "FIFO" : "standard", source_fifo ? "standard" : "FIFO"),
                                       model, id, "Properties.RedrivePolicy"),
              std::move(scenario)));
        }
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

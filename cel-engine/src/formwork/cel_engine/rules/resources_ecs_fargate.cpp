// What a task definition needs when it may run on Fargate: awsvpc networking, a Cpu that
// Fargate offers, a Memory, no placement constraints and supported log drivers. A value
// is judged only in scenarios that can hold together with a Fargate scenario.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/fargate.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/property_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

// For each task definition with at least one Fargate scenario, the check collects the scenarios in
// which a property is missing, present or badly valued, and joins each with the Fargate scenarios
// through TaskDefinition::with_fargate. Pairs that cannot hold together drop out there, and report
// then emits one finding per joined scenario. Bad values are first grouped by value, so that equal
// ones from different branches share one diagnostic and one list of scenarios. An empty list of
// scenarios means no finding.
constexpr std::string_view CPU_UNITS = "['256', '512', '1024', '2048', '4096', '8192', '16384']";
// Both lists are message text only. Whether a Cpu is accepted is decided by cpu_is_offered, so a
// change to the offered sizes has to be made in both places, and in the fix text for a missing
// Cpu.
constexpr std::string_view CPU_VCPUS = "['0.25', '0.5', '1', '2', '4', '8', '16']";
constexpr std::string_view AWSVPC_FIX = "Set NetworkMode to 'awsvpc'";


// Bundles what the helpers need for one resource. It holds references only, so the model, the id
// and the Fargate scenarios must outlive it.
struct TaskDefinition {
  const SemanticModel& model;
  const std::string& id;
  const std::vector<ConditionScenario>& fargate;

  bool overlaps(const ConditionScenario& scenario) const {
    return scenario_overlaps_any(model, id, scenario, fargate);
  }

  // The scenarios (with Fargate) under which `scenario` holds, each once, appended to `out`.
  void with_fargate(const ConditionScenario& scenario, std::vector<ConditionScenario>& out) const {
    // If bridge mode holds only when a condition is true and Fargate only when it is false, the
    // merge yields nothing and no scenario is added. The search covers all of out, so calls that
    // share a list also share the removal of duplicates.
    for (const ConditionScenario& f : fargate) {
      auto both = merge_reachable_scenario_conditions(model, id, scenario, f);
      if (both && std::find(out.begin(), out.end(), *both) == out.end()) out.push_back(std::move(*both));
    }
  }

  // The scenarios with Fargate in which the property is held (`held`) or missing (`!held`).
  std::vector<ConditionScenario> scenarios_where(std::string_view name, bool held) const {
    std::vector<ConditionScenario> out;
    const std::array<std::string_view, 1> names{name};
    for (const auto& s : q::property_alternatives(model, id, names, q::DEFAULT_SCENARIO_LIMIT).alternatives) {
      // Only presence is tested here, not the value, so a property whose value is unknown should
      // not be mistaken for a bad one.
      const bool has = s.find(name) != nullptr;
      if (has == held) with_fargate(s.scenario, out);
    }
    return out;
  }

  // One finding per scenario.
  void report(Findings& out, const diagnostics::Diagnostic& d, const std::vector<ConditionScenario>& scenarios) const {
    // The same diagnostic is reused for each scenario; with no scenarios nothing is emitted, which
    // lets callers build it without testing first.
    for (const ConditionScenario& scenario : scenarios) out.push_back(holding_under(d, scenario));
  }
};

}  // namespace

void check_fargate_task_definitions(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  const auto& ids = q::resources_of_type(model, "AWS::ECS::TaskDefinition");
  if (ids.empty()) return;
  // Rendered once before the loop because the driver list is the same for each task definition.
  const std::string supported = template_model::message::render_str_list(ctx.cached.fargate_supported_log_drivers);
  for (const std::string& id : ids) {
    const auto fargate = fargate_condition_scenarios(model, id);
    // Without a Fargate scenario none of the requirements below applies, whatever the properties
    // hold.
    if (fargate.empty()) continue;
    const TaskDefinition td{model, id, fargate};

    // Each finding holds under the scenarios (with Fargate) that give it.
    td.report(out,
              make_resource_diagnostic("E3048", "Fargate requires NetworkMode to be specified as 'awsvpc'", model, id,
                                       "Properties", AWSVPC_FIX),
              td.scenarios_where("NetworkMode", false));
    // Grouped by mode, so two branches that both say bridge give one message, and the findings
    // come out in the sorted order of the modes.
    std::map<std::string, std::vector<ConditionScenario>> modes;
    for (const auto& [value, scenario] : judged_alternatives(model, id, "Properties.NetworkMode")) {
      // A value that is not a string is passed over, so only a readable mode other than awsvpc is
      // reported.
      if (!value.is_string() || value.get_ref<const std::string&>() == "awsvpc") continue;
      td.with_fargate(scenario, modes[value.get<std::string>()]);
    }
    for (const auto& [mode, scenarios] : modes)
      td.report(out,
                make_resource_diagnostic("E3048", fmt::format("Fargate requires NetworkMode 'awsvpc', got '{}'", mode),
                                         model, id, "Properties.NetworkMode", AWSVPC_FIX),
                scenarios);

    // A missing property has no location of its own, so the finding points at Properties; a bad
    // Cpu further down points at the Cpu itself.
    td.report(out,
              make_resource_diagnostic("E3048", "Fargate requires Cpu to be specified", model, id, "Properties",
                                       "Set Cpu to a valid Fargate value (256, 512, 1024, 2048, 4096, 8192, or 16384)"),
              td.scenarios_where("Cpu", false));
    // A vector with a linear search keeps the values in the order they are first met, where the
    // map used for the modes would sort them.
    std::vector<std::pair<std::string, std::vector<ConditionScenario>>> cpus;
    for (const auto& [value, scenario] : judged_alternatives(model, id, "Properties.Cpu")) {
      // Only a result of 0 marks the value as not offered; any other result is passed over without
      // a finding.
      if (template_model::fargate::cpu_is_offered(value) != 0) continue;
      std::string rendered = template_model::message::render_value(value);
      auto it = std::find_if(cpus.begin(), cpus.end(), [&](const auto& c) { return c.first == rendered; });
      // The iterator is taken from the insert because growing the vector can invalidate older
      // ones; it then points at the new, empty scenario list.
      if (it == cpus.end()) it = cpus.insert(cpus.end(), {std::move(rendered), {}});
      td.with_fargate(scenario, it->second);
    }
    for (const auto& [rendered, scenarios] : cpus)
      td.report(out,
                make_resource_diagnostic(
                    "E3048",
                    fmt::format("Fargate Cpu value {} is not valid. Valid sizes are {} CPU units or {} vCPU.", rendered,
                                CPU_UNITS, CPU_VCPUS),
                    model, id, "Properties.Cpu", "Use a valid Fargate Cpu size in CPU units or vCPU"),
                scenarios);

    td.report(out,
              make_resource_diagnostic("E3048", "Fargate requires Memory to be specified", model, id, "Properties",
                                       "Set Memory to a valid Fargate value"),
              td.scenarios_where("Memory", false));
    // Here presence is the fault, so the scenarios are those where the property is held, the
    // reverse of the checks for missing properties.
    td.report(out,
              make_resource_diagnostic("E3048", "Fargate does not support PlacementConstraints", model, id,
                                       "Properties.PlacementConstraints", "Remove PlacementConstraints for Fargate tasks"),
              td.scenarios_where("PlacementConstraints", true));

    // Each container's log driver is read on its own, with the conditions it holds; a finding
    // holds where that driver and Fargate hold together.
    std::map<std::pair<std::size_t, std::string>, std::vector<ConditionScenario>> drivers;
    const std::size_t containers = q::most_list_items(model, id, "Properties.ContainerDefinitions");
    for (std::size_t i = 0; i < containers; ++i) {
      const std::string path = fmt::format("Properties.ContainerDefinitions.{}.LogConfiguration.LogDriver", i);
      for (const auto& [driver, scenario] : judged_alternatives(model, id, path)) {
        if (!driver.is_string()) continue;
        const auto& name = driver.get_ref<const std::string&>();
        bool known = false;
        for (const std::string& s : ctx.cached.fargate_supported_log_drivers) known = known || s == name;
        // The container index is part of the key, so the same unsupported driver in containers 0
        // and 2 gives separate findings, each at its own path.
        if (!known) td.with_fargate(scenario, drivers[{i, name}]);
      }
    }
    for (const auto& [key, scenarios] : drivers)
      td.report(out,
                make_resource_diagnostic(
                    "E3048",
                    fmt::format("Fargate does not support log driver '{}'. Supported drivers: {}", key.second, supported),
                    model, id, fmt::format("Properties.ContainerDefinitions.{}.LogConfiguration.LogDriver", key.first),
                    ctx.cached.fargate_log_driver_fix),
                scenarios);
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

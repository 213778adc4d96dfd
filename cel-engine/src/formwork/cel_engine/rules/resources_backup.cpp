// Backup plans: cold storage against deletion in lifecycles.
#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formwork/cel_engine/rules/input_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/schedule.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_alternatives.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
using validation_engine::make_resource_diagnostic;

// A JSON integer that fits a signed 64-bit value.
std::optional<std::int64_t> int64_of(const Json* value) {
  // The null test comes first so that callers can pass a member lookup straight in. A string such
  // as "30" or a fraction gives no value.
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    // A larger unsigned number has no signed counterpart: 9223372036854775808 would turn negative
    // in the cast below and compare as smaller than any real day count.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return value->get<std::int64_t>();
}

}  // namespace

// Walks the rule lists known for a plan and compares the two lifecycle day counts inside a single
// rule, never across rules. One plan can yield several findings, one per offending rule and
// scenario.
void check_backup_cold_storage(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Backup::BackupPlan")) {
    // Every list of rules the conditions can choose, each rule as that choice writes it.
    for (const auto& rules : q::known_alternatives(model, id, "Properties.BackupPlan.BackupPlanRule")) {
      // The loop below takes the elements as rules, so a value of another shape is passed over.
      if (!rules.value.is_array()) continue;
      for (const Json& rule : rules.value) {
        const Json* lifecycle = input::member(rule, "Lifecycle");
        if (lifecycle == nullptr) continue;
        const auto cold = int64_of(input::member(*lifecycle, "MoveToColdStorageAfterDays"));
        const auto deletion = int64_of(input::member(*lifecycle, "DeleteAfterDays"));
        // Both counts must be present as integers. Equality is reported too: 30 against 30 fails,
        // while 30 against 120 passes.
        if (!cold || !deletion || *cold < *deletion) continue;
        // The scenario belongs to the whole list, so a rule's finding holds wherever that list is
        // chosen.
        out.push_back(holding_under(
            make_resource_diagnostic(
                "E3504",
                fmt::format("MoveToColdStorageAfterDays ({}) must be less than DeleteAfterDays ({})", *cold, *deletion),
                model, id, "Properties.BackupPlanRule"),
            rules.scenario));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

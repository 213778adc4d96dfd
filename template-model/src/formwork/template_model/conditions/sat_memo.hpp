#pragma once
// The state of a condition model's satisfiability service (internal to the conditions folder).
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "formwork/template_model/conditions/model.hpp"

namespace formwork::template_model::conditions {

struct ConditionModel::SatMemo {
  std::mutex mu;
  // Question key to its answer.
  std::unordered_map<std::string, SatisfiabilityResult> answers;
  // Steps charged to each resource's share.
  NameMap<std::uint64_t> resource_work;
  // Resources whose share ran out, in that order.
  std::vector<std::string> exhausted;
  SatServiceCounters counters;
};

}  // namespace formwork::template_model::conditions

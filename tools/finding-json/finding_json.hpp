#pragma once
// The JSON form of a finding's parts that the developer drivers print alike: optional members
// (left out when unset), the scenario a finding holds under, and its violation context.
#include <optional>

#include "formwork/common/json.hpp"
#include "formwork/diagnostics/records.hpp"

namespace fw_finding_json {

// Sets `obj[key]` to the value when there is one; leaves the key out otherwise.
template <class T>
void put(formwork::Json& obj, const char* key, const std::optional<T>& v) {
  if (v) obj[key] = *v;
}

// {condition: truth, ...} in the scenario's order.
formwork::Json scenario_json(const formwork::diagnostics::ScenarioMap& scenario);

// The context's set members, its further values under "extra" in their order.
formwork::Json context_json(const formwork::diagnostics::ViolationContext& context);

}  // namespace fw_finding_json

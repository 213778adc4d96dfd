/*
 * Turns a finding's scenario and violation context into fresh JSON objects that the caller owns;
 * context_json adds its optional members through put, so unset ones leave no key behind.
 */
#include "finding_json.hpp"

#include <utility>

namespace fw_finding_json {

using formwork::Json;

Json scenario_json(const formwork::diagnostics::ScenarioMap& scenario) {
  Json s = Json::object();
  for (const auto& [name, value] : scenario) s[name] = value;
  return s;
}

Json context_json(const formwork::diagnostics::ViolationContext& context) {
  Json c = Json::object();
  put(c, "actual_value", context.actual_value);
  put(c, "expected_constraint", context.expected_constraint);
  put(c, "property", context.property);
  put(c, "lifecycle", context.lifecycle);
  put(c, "resolution_source", context.resolution_source);
  // An extra map that is set but empty still yields "extra": {}, while an unset one yields no key.
  if (context.extra) {
    Json x = Json::object();
    for (const auto& [k, v] : *context.extra) x[k] = v;
    c["extra"] = std::move(x);
  }
  return c;
}

}  // namespace fw_finding_json

/*
 * Turns the model's findings about health checks on dynamic ports into one JSON array, converted
 * to a Rego value once at the end.
 */
#include "formwork/rego_engine/builtins/dynamic_ports.hpp"

#include <utility>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/builtins/alternatives.hpp"
#include "formwork/template_model/analyses/dynamic_ports.hpp"

namespace formwork::rego_engine::builtins {

NativeResult health_checks_on_dynamic_ports(const Captured&, const Args&) {
  Json out = Json::array();
  // With no model in use the loop is skipped and the answer is an empty array, not undefined.
  if (const auto* const m = eval_context::model_in_use()) {
    for (auto& found : template_model::dynamic_ports::health_checks_on_dynamic_ports(*m)) {
      Json o = Json::object();
      o["service"] = std::move(found.service);
      o["container"] = std::move(found.container);
      o["group"] = std::move(found.target_group);
      // A missing port leaves the member out, so a policy reading it gets undefined rather than
      // null.
      if (found.port) o["port"] = std::move(*found.port);
      o["conditions"] = conditions_json(found.scenario);
      out.push_back(std::move(o));
    }
  }
  return answer(out);
}

}  // namespace formwork::rego_engine::builtins

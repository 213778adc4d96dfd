#include "formwork/template_model/scenarios/value_scenarios.hpp"

#include <algorithm>

namespace formwork::template_model::resolved_value {

bool contains_scenario_branching(const ResolvedValue& value) {
  switch (value.kind()) {
    case resolver::ValueKind::Conditional:
    case resolver::ValueKind::Enum:
      return true;
    case resolver::ValueKind::List:
      return std::any_of(value.as<resolver::List>()->items.begin(), value.as<resolver::List>()->items.end(),
                         [](const ResolvedValuePtr& v) { return contains_scenario_branching(*v); });
    case resolver::ValueKind::Map:
      return std::any_of(value.as<resolver::Map>()->entries.begin(), value.as<resolver::Map>()->entries.end(),
                         [](const resolver::MapEntry& e) { return contains_scenario_branching(*e.value); });
    default:
      return false;
  }
}

}  // namespace formwork::template_model::resolved_value

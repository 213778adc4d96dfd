// The number of item paths of a list that conditions may choose.
#include "formwork/template_model/model/list_items.hpp"

#include <algorithm>

#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::template_model::model {

std::size_t list_item_count(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  std::size_t most = 0;
  for (const ValueAlternative& a : value_alternatives(m, logical_id, path)) {
    // An absent alternative is passed over, so a list missing under one condition keeps the length
    // it has under the others.
    if (!a.present()) continue;
    if (const auto* list = a.value->as<resolver::List>()) {
      most = std::max(most, list->items.size());
    } else if (const auto* c = a.value->as<resolver::Concrete>(); c != nullptr && c->value().is_array()) {
      // A list may also arrive as a JSON array inside a Concrete, so both forms are measured.
      most = std::max(most, c->value().size());
    }
  }
  return most;
}

}  // namespace formwork::template_model::model

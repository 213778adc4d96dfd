#pragma once
// The items a check looks at one by one in a list that conditions may choose: every index any
// alternative of the list has, so that a check asks about the path of each item (whose own
// alternatives then carry the branches of the list and of the item).
#include <cstddef>
#include <string_view>

#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::template_model::model {

// The most items an alternative of the list at (logical_id, path) holds; 0 when no alternative
// is a list.
std::size_t list_item_count(const SemanticModel& m, std::string_view logical_id, std::string_view path);

}  // namespace formwork::template_model::model

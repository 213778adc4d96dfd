#pragma once
// The two JSON forms of a resolved value.
//
// Marker form: every part is kept; a part that is not plain JSON becomes an object
// with reserved keys ("__enum", "__conditional"/"__if_true"/"__if_false",
// "__ref"/"__kind", "__dynamic"/"__param_type"), keys in that order.
// Clean form: only what is fully known; a Conditional is read as its true branch.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::serialization {

// A GetAtt reference: the logical ID and the attribute.
struct GetAttRef {
  std::string resource;
  std::string attribute;
};

// The "__kind" text of a reference kind: "resource", "getatt:<attr>", "sub:<var>",
// "dependson".
std::string ref_kind_marker_text(const resolver::RefKind& kind);

Json resolved_value_to_json(const resolver::ResolvedValue& value);
std::optional<Json> resolved_value_to_json_clean(const resolver::ResolvedValue& value);

// Whether `is_key` accepts a key of an object anywhere in the marker form of the value (the
// reserved keys of markers included), read from the value without writing the form.
bool marker_form_has_key(const resolver::ResolvedValue& value, const std::function<bool(std::string_view)>& is_key);

// Appends the GetAtt references found where the value itself stands, as when it is
// used as one string: through both branches of Conditionals, never inside lists, maps,
// enums or concrete values.
void collect_getatt_refs_string_position(const resolver::ResolvedValue& value,
                                         std::vector<GetAttRef>& out);

}  // namespace formwork::template_model::serialization

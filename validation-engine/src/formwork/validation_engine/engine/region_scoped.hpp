#pragma once
// Whether a template sets one of the instance or node types whose allowed values depend on
// the region: the pipeline tells the caller when such values were checked against every
// region because the call named none.
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::model {
class SemanticModel;
}  // namespace formwork::template_model::model

namespace formwork::validation_engine::engine {

// True for a Concrete string, and for a List, Enum or Conditional with such a value inside.
bool any_concrete_string(const template_model::resolver::ResolvedValue& value);

// True when some resource of a region-scoped type gives its region-scoped property a string.
bool template_has_region_scoped_value(const template_model::model::SemanticModel& model);

}  // namespace formwork::validation_engine::engine

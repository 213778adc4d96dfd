#pragma once
// Alternatives of the parts of a resource a question reads: the named top-level properties
// under each condition scenario, and a cheap bound on how many alternatives a value has. A
// question about a few properties enumerates only the conditions those properties hold, never
// the whole Properties value.
#include <cstddef>
#include <span>
#include <string_view>

#include "formwork/template_model/model/queries.hpp"

namespace formwork::template_model::model {

// The resource's Properties reduced to the named top-level properties, through any
// Properties-level Fn::If; none when queries know no Properties value for the resource.
ResolvedValuePtr projected_properties_value(const SemanticModel& m, std::string_view logical_id,
                                            std::span<const std::string_view> names);

// The alternatives of the named properties (each a Map of those properties, or the Concrete
// object they form), at most `limit` of them; `curtailed` when more exist. Charged to the
// model-wide scenario total.
ScenarioCollection property_alternatives(const SemanticModel& m, std::string_view logical_id,
                                         std::span<const std::string_view> names, std::size_t limit);

// bounded_element_alternatives for a value already in hand (one branch of the value at a path).
PathAlternatives bounded_element_alternatives_of(const SemanticModel& m, const ResolvedValuePtr& value,
                                                 std::size_t element_limit);

// An upper bound of the alternatives enumeration gives the value (each Conditional branch and
// Enum candidate once, products over list items and map entries), saturating at `cap`.
std::size_t alternative_count_bound(const resolver::ResolvedValue& value, std::size_t cap);

}  // namespace formwork::template_model::model

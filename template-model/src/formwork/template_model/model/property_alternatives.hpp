#pragma once
// Alternatives of the parts of a resource a question reads: the named top-level properties
// under each condition scenario, and a cheap bound on how many alternatives a value has. A
// question about a few properties splits only the values of those properties, never the
// whole Properties value.
#include <cstddef>
#include <span>
#include <string_view>

#include "formwork/template_model/model/queries.hpp"

namespace formwork::template_model::model {

// The alternatives of the named properties, each a Map of those the alternative sets, at most
// `limit` of them; `curtailed` when more exist (and the per-value budget is recorded). Each
// property is read at its own path: the Fn::If on the way to it and the conditions and allowed
// values inside its value split it, and the properties' alternatives are joined where their
// scenarios can hold together (with the resource's Condition). Only the named properties'
// values are split, never the rest of the resource.
ScenarioCollection property_alternatives(const SemanticModel& m, std::string_view logical_id,
                                         std::span<const std::string_view> names, std::size_t limit);

// bounded_element_alternatives for a value already in hand (one branch of the value at a path).
PathAlternatives bounded_element_alternatives_of(const SemanticModel& m, const ResolvedValuePtr& value,
                                                 std::size_t element_limit);

// An upper bound of the alternatives enumeration gives the value (each Conditional branch and
// Enum candidate once, products over list items and map entries), saturating at `cap`.
std::size_t alternative_count_bound(const resolver::ResolvedValue& value, std::size_t cap);

}  // namespace formwork::template_model::model

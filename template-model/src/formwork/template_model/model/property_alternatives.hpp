#pragma once
// Alternatives of the parts of a resource a question reads: the named top-level properties
// under each condition scenario, and a cheap bound on how many alternatives a value has. A
// question about a few properties reads only those properties, each at its own path through the
// one value reader, never the whole Properties value.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::template_model::model {

// One way the conditions (and the deployment, for a parameter with allowed values) choose the
// named properties: each property it sets, as `known_alternatives` gives the value at the
// property's path (a property written as null, or removed by a branch, is not set), in the
// order the resource writes them, and the scenario the choice holds under.
struct PropertyAlternative {
  std::vector<std::pair<std::string, KnownAlternative>> set;
  resolved_value::ConditionScenario scenario;

  // The value of the named property in this alternative; null where it is not set.
  const KnownAlternative* find(std::string_view name) const noexcept;
};

struct PropertyAlternatives {
  std::vector<PropertyAlternative> alternatives;
  // More alternatives exist than were given (and the per-value budget is recorded).
  bool curtailed = false;
};

// The alternatives of the named properties, at most `limit` of them. Each property is read at
// its own path by `known_alternatives` (each value a parameter may take an alternative of its
// own): the Fn::If on the way to it and the conditions inside its value split it, and the
// properties' alternatives are joined where their scenarios can hold together. Only the named
// properties are read, never the rest of the resource. None for an unknown resource or one
// without Properties.
PropertyAlternatives property_alternatives(const SemanticModel& m, std::string_view logical_id,
                                           std::span<const std::string_view> names, std::size_t limit);

// An upper bound of the alternatives enumeration gives the value (each Conditional branch and
// Enum candidate once, products over list items and map entries), saturating at `cap`.
std::size_t alternative_count_bound(const resolver::ResolvedValue& value, std::size_t cap);

}  // namespace formwork::template_model::model

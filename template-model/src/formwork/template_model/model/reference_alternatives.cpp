// What a value that conditions may choose refers to, branch by branch.
#include "formwork/template_model/model/reference_alternatives.hpp"

#include "formwork/template_model/model/queries.hpp"

namespace formwork::template_model::model {

bool chosen_by_conditions(std::span<const ValueAlternative> alternatives) {
  return alternatives.size() > 1 || (alternatives.size() == 1 && !alternatives.front().scenario.empty());
}

std::vector<ReferenceAlternative> reference_alternatives(const SemanticModel& m, std::string_view logical_id,
                                                         std::string_view path) {
  std::vector<ReferenceAlternative> out;
  const auto alternatives = value_alternatives(m, logical_id, path);
  if (!chosen_by_conditions(alternatives)) {
    if (const auto target = follow_ref(m, logical_id, path)) out.push_back({std::string(*target), {}});
    return out;
  }
  for (const ValueAlternative& a : alternatives) {
    const auto* ref = a.value == nullptr ? nullptr : a.value->as<resolver::Reference>();
    if (ref != nullptr) out.push_back({ref->target, a.scenario});
  }
  return out;
}

}  // namespace formwork::template_model::model

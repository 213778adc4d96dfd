#pragma once
// The hard-coded availability-zone search answered from a semantic model.
#include <string_view>
#include <vector>

#include "formwork/template_model/analyses/hardcoded_az.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::template_model::hardcoded_az {

// Every availability zone written out literally in the resource's zone properties.
std::vector<HardcodedAz> find(const model::SemanticModel& model, std::string_view logical_id,
                              std::string_view resource_type);

}  // namespace formwork::template_model::hardcoded_az

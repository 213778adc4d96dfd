#pragma once
// The one list of region names the system knows, generated from the AWS SDK's partition
// data into known_regions.hpp. It recognises a region and, where no region is given, stands
// for "all regions".
#include <string_view>

#include "formwork/template_model/analyses/known_regions.hpp"

namespace formwork::template_model::regions {

// True when `text` equals one of KNOWN_REGIONS exactly (case-sensitive, whole text).
bool is_known_region(std::string_view text);

}  // namespace formwork::template_model::regions

#include "formwork/template_model/analyses/regions.hpp"

namespace formwork::template_model::regions {

bool is_known_region(std::string_view text) {
  for (std::string_view name : KNOWN_REGIONS) {
    if (name == text) return true;
  }
  return false;
}

}  // namespace formwork::template_model::regions

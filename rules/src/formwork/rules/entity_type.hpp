#pragma once
// The kind of template entity a finding names.
#include <cstdint>

namespace formwork::template_model {

enum class EntityType : std::uint8_t {
  Resource,
  Parameter,
  Output,
  Mapping,
  Metadata,
  Rule,
  Condition,
  Transform,
  FormatVersion,
  Description,
};

}  // namespace formwork::template_model

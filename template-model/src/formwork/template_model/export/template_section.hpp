#pragma once
// The one definition of a template's top-level section names, and the entity a template path
// belongs to.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "formwork/rules/entity_type.hpp"

namespace formwork::template_model {

// A top-level CloudFormation template section as documented in the template anatomy
// (https://docs.aws.amazon.com/AWSCloudFormation/latest/UserGuide/template-anatomy.html);
// the single definition of the section names from which other components take theirs.
enum class TopLevelSection : std::uint8_t {
  Resources,
  Parameters,
  Outputs,
  Mappings,
  Metadata,
  Rules,
  Conditions,
  Transform,
  FormatVersion,
  Description,
};

inline constexpr std::size_t TOP_LEVEL_SECTION_COUNT = 10;

// The section key as templates write it ("AWSTemplateFormatVersion" for FormatVersion).
std::string_view section_key(TopLevelSection section) noexcept;
// The section whose key equals the name byte for byte; none for any other name.
std::optional<TopLevelSection> top_level_section_from_name(std::string_view name) noexcept;
// The entity kind of the section at the same position.
EntityType entity_type_of(TopLevelSection section) noexcept;

// The entity a template path names: the section's entity kind and the second segment (a view
// into `path`). None when the first segment is no section key or the second is absent or empty.
std::optional<std::pair<EntityType, std::string_view>> entity_identity(std::string_view path) noexcept;

}  // namespace formwork::template_model

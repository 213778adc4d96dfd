/*
 * Maps top-level section names to TopLevelSection values and back through one table, and uses it
 * to read the entity from a slash-separated template path.
 */
#include "formwork/template_model/export/template_section.hpp"

#include <array>

namespace formwork::template_model {
namespace {

// The index is the enum value, so the entries must keep the order of TopLevelSection:
// FormatVersion is 8 and finds "AWSTemplateFormatVersion".
constexpr std::array<std::string_view, TOP_LEVEL_SECTION_COUNT> SECTION_KEYS = {
    "Resources", "Parameters", "Outputs",   "Mappings",                 "Metadata",
    "Rules",     "Conditions", "Transform", "AWSTemplateFormatVersion", "Description",
};

}  // namespace

std::string_view section_key(TopLevelSection section) noexcept {
  return SECTION_KEYS[static_cast<std::size_t>(section)];
}

std::optional<TopLevelSection> top_level_section_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < SECTION_KEYS.size(); ++i)
    if (SECTION_KEYS[i] == name) return static_cast<TopLevelSection>(i);
  return std::nullopt;
}

EntityType entity_type_of(TopLevelSection section) noexcept {
  // Both enumerations list their variants in the same order.
  return static_cast<EntityType>(static_cast<std::uint8_t>(section));
}

// "Resources/Bucket/Properties" gives the Resources kind and "Bucket"; "Resources", "Resources/"
// and "Other/Bucket" give none. The returned view is valid only while the path's characters live.
std::optional<std::pair<EntityType, std::string_view>> entity_identity(std::string_view path) noexcept {
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto section = top_level_section_from_name(path.substr(0, slash));
  if (!section) return std::nullopt;
  std::string_view rest = path.substr(slash + 1);
  const auto end = rest.find('/');
  std::string_view id = end == std::string_view::npos ? rest : rest.substr(0, end);
  if (id.empty()) return std::nullopt;
  return std::make_pair(entity_type_of(*section), id);
}

}  // namespace formwork::template_model

#pragma once
// Model-level checks of dynamic references ("{{resolve:service:...}}") in every string of
// the template: their syntax (E1050), where the secure kinds may appear (E1027, E1051,
// E1052), and references written with blanks that deployment would not resolve (W1053).
#include <string>
#include <string_view>
#include <unordered_map>
#include <cstdint>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::checks {

// Where a string sits, as far as the placement of secure references matters.
enum class DynamicReferenceLocation : std::uint8_t {
  Parameter,
  ResourceMetadata,
  OutputValue,
  OutputExport,
  ResourceProperty,
  Other,
};

// Logical id to resource type, for the resources whose Type is a string.
using ResourceTypeMap = std::unordered_map<std::string, std::string>;

// The resource types of the Resources section node (empty when it is not a mapping).
ResourceTypeMap resource_types_of(const Arena& arena, NodeId resources_section);

// The class of a template path given as its components.
DynamicReferenceLocation classify_reference_location(const std::vector<std::string_view>& components);

// "Resources/<type>/Properties/..." with intrinsic-function components and the argument
// positions behind them dropped and list indexes written "*"; `type` is empty when unknown.
std::string normalised_property_path(const std::vector<std::string_view>& components, std::string_view type);

// Walks every String node in ascending id order and runs the syntax, placement and blank
// checks on it, in that order.
void check_dynamic_references(const Arena& arena, NodeId resources_section, std::vector<ParseDefect>& defects);

}  // namespace formwork::template_model::checks

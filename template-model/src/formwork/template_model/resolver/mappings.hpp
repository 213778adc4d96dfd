#pragma once
// The template's Mappings section as a three-level lookup table (mapping name, top-level
// key, second-level key) of values as written, and the F0017 defects of malformed mappings.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/resolver/ordered_map.hpp"
#include "formwork/common/json_fwd.hpp"

namespace formwork::template_model {
struct TemplateIR;
}  // namespace formwork::template_model

namespace formwork::template_model::resolver {

// Leaf values are shared and immutable, so a lookup hands one out without copying it.
using MappingLeaf = std::shared_ptr<const Json>;
using MappingSecondLevel = OrderedMap<MappingLeaf>;
using MappingTopLevel = OrderedMap<MappingSecondLevel>;
// Every level keeps authored order; a repeated key keeps its first position and takes the
// later value.
using MappingsTable = OrderedMap<MappingTopLevel>;

struct ExtractedMappings {
  MappingsTable mappings;
  std::vector<ParseDefect> defects;  // F0017, in the order found
};

// Reads the Mappings section; leaves are rendered with node_to_json. Never fails.
ExtractedMappings extract_mappings(const TemplateIR& ir);

// The stored leaf, or null when the mapping, the top-level key or the second-level key is
// missing.
const MappingLeaf* find_mapping_leaf(const MappingsTable& table, std::string_view name,
                                     std::string_view first_key, std::string_view second_key);

}  // namespace formwork::template_model::resolver

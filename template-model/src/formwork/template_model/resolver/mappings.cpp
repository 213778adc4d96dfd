/*
 * Turns the Mappings section of a parsed template into nested lookup tables and finds single
 * leaves in them. Extraction walks mapping, top-level key and second-level key in turn; an entry
 * that is not a map where one is required becomes a defect and is skipped, while its siblings are
 * still read. A missing section, or one that is not a map, gives an empty result without a defect.
 */
#include "formwork/template_model/resolver/mappings.hpp"

#include <fmt/format.h>

#include "formwork/common/json.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::resolver {

namespace {
constexpr std::string_view MAPPINGS_LOG_TARGET = "template_model::resolver";
}  // namespace

ExtractedMappings extract_mappings(const TemplateIR& ir) {
  ExtractedMappings out;
  const Arena& arena = ir.arena;
  if (ir.mappings == NO_NODE || !arena.contains(ir.mappings)) return out;
  const auto* section = arena.node(ir.mappings).as_object();
  if (section == nullptr) return out;

  for (const auto& mapping : section->members) {
    const Node::Object* top = arena.contains(mapping.value) ? arena.node(mapping.value).as_object()
                                                            : nullptr;
    if (top == nullptr) {
      const SourceSpan span =
          arena.contains(mapping.value) ? arena.span(mapping.value) : SourceSpan::none();
      out.defects.push_back(make_parse_defect_at(
          "F0017", fmt::format("Mapping '{}' must be a map, not a scalar value", mapping.key), span,
          fmt::format("Mappings/{}", mapping.key)));
      // The mapping stays out of the table, so later lookups treat its name as not found.
      continue;
    }
    MappingTopLevel table;
    for (const auto& entry : top->members) {
      const Node::Object* second =
          arena.contains(entry.value) ? arena.node(entry.value).as_object() : nullptr;
      if (second == nullptr) {
        const SourceSpan span =
            arena.contains(entry.value) ? arena.span(entry.value) : SourceSpan::none();
        out.defects.push_back(make_parse_defect_at(
            "F0017",
            fmt::format("Mapping '{}' second level key '{}' must be a map", mapping.key, entry.key),
            span, fmt::format("Mappings/{}/{}", mapping.key, entry.key)));
        // Only this key is dropped. The mapping itself is still stored, even if no key is left in
        // it, so its name is found while its lookups miss.
        continue;
      }
      MappingSecondLevel leaves;
      for (const auto& leaf : second->members) {
        leaves.insert_or_assign(leaf.key,
                                std::make_shared<const Json>(node_to_json(arena, leaf.value)));
      }
      table.insert_or_assign(entry.key, std::move(leaves));
    }
    out.mappings.insert_or_assign(mapping.key, std::move(table));
  }

  std::size_t leaves = 0;
  for (const auto& [name, top] : out.mappings) {
    for (const auto& [key, second] : top) leaves += second.size();
  }
  log::debug(MAPPINGS_LOG_TARGET, "Extracted {} mappings with {} total leaf entries", out.mappings.size(),
             leaves);
  return out;
}

// Stops at the first level that has no such key. The result points into the table, so it must not
// be kept across a change to the table.
const MappingLeaf* find_mapping_leaf(const MappingsTable& table, std::string_view name,
                                     std::string_view first_key, std::string_view second_key) {
  const auto* top = table.find(name);
  if (top == nullptr) return nullptr;
  const auto* second = top->find(first_key);
  if (second == nullptr) return nullptr;
  return second->find(second_key);
}

}  // namespace formwork::template_model::resolver

/*
 * Turns static rule rows into the forms callers use: a display name, a severity, an owning
 * RuleInfo, a metadata map or a pointer to the row itself. Lookups go through a hash index that
 * points into RULE_REGISTRY, so they copy no row. The conversions derive severity and category
 * name when called, and a damaged row surfaces there as an InternalFault.
 */
#include "formwork/rules/registry.hpp"

#include <fmt/format.h>

#include <array>
#include <unordered_map>

#include "formwork/common/fault.hpp"

namespace formwork::rules {

std::uint32_t contract_version() { return CONTRACT_VERSION; }

std::string_view category_name(RuleCategory category) {
  static constexpr std::array<std::string_view, RULE_CATEGORY_COUNT> NAMES = {
      "Schema",   "Structure", "Intrinsic Function", "Best Practice", "Resource",
      "Security", "Parameter", "Reference",          "Deprecation",   "General",
  };
  const auto index = static_cast<std::size_t>(category);
  // The one-byte enum can hold values beyond its named ones, so the index is checked before the
  // array access.
  if (index >= NAMES.size()) {
    throw InternalFault(fmt::format("Invalid rule category index: {}", index));
  }
  return NAMES[index];
}

Severity RuleDefinition::severity() const {
  if (id.empty()) throw InternalFault("RuleDefinition has empty ID");
  if (const auto severity = severity_from_letter(id.front())) return *severity;
  throw InternalFault(fmt::format("Invalid severity prefix: {}", id.front()));
}

RuleInfo RuleDefinition::to_rule_info() const {
  return RuleInfo{std::string(id), severity(), std::string(category_name(category)),
                  std::string(description), origin};
}

RuleInfo to_rule_info(const RuleDefinition& rule) { return rule.to_rule_info(); }

namespace {

using RuleIndex = std::unordered_map<std::string_view, const RuleDefinition*>;

// RULE_REGISTRY_BY_ID: built once, on the first lookup, and never freed.
const RuleIndex& rule_registry_by_id() {
  // Initialization of a function-local static is thread-safe, so concurrent first lookups wait for
  // one build; leaving the index unfreed keeps it usable during static destruction.
  static const RuleIndex* const INDEX = [] {
    auto* index = new RuleIndex();
    index->reserve(RULE_COUNT);
    // The keys are views into the rows' own text; emplace keeps the first row if an identifier
    // occurs twice.
    for (const auto& rule : RULE_REGISTRY) index->emplace(rule.id, &rule);
    return index;
  }();
  return *INDEX;
}

}  // namespace

const RuleDefinition* lookup_rule(std::string_view id) {
  const auto& index = rule_registry_by_id();
  const auto found = index.find(id);
  return found == index.end() ? nullptr : found->second;
}

std::map<std::string, RuleMetadataEntry> build_rule_metadata_map() {
  std::map<std::string, RuleMetadataEntry> map;
  for (const auto& rule : RULE_REGISTRY) {
    map.emplace(std::string(rule.id),
                RuleMetadataEntry{std::string(rule.description),
                                  std::string(category_name(rule.category)), rule.severity(),
                                  rule.origin});
  }
  return map;
}

}  // namespace formwork::rules

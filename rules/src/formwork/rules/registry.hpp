#pragma once
// The catalogue of the built-in rules: one static row per rule (identifier, description,
// category, origin), indexed by identifier once per process.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "formwork/rules/severity.hpp"

namespace formwork::rules {

// Version of the foreign-function contract of the `rules` namespace.
inline constexpr std::uint32_t CONTRACT_VERSION = 30;
std::uint32_t contract_version();

// Where a rule's logic comes from, in exported order.
enum class RuleOrigin : std::uint8_t {
  Schema,   // the provider schemas or the template language itself
  Tollard,  // a lint judgment ported from the external lint tool tollard
  Engine,   // implemented in this system
  Custom,   // a caller-supplied CEL or Rego rule
  Guard,    // a caller-supplied Guard rule
};

// Rule categories, stored as a one-byte index; only their display names leave this
// component (see `category_name`).
enum class RuleCategory : std::uint8_t {
  Schema = 0,
  Structure = 1,
  IntrinsicFunction = 2,
  BestPractice = 3,
  Resource = 4,
  Security = 5,
  Parameter = 6,
  Reference = 7,
  Deprecation = 8,
  General = 9,
};
inline constexpr std::size_t RULE_CATEGORY_COUNT = 10;

// "Schema", "Structure", "Intrinsic Function", "Best Practice", "Resource", "Security",
// "Parameter", "Reference", "Deprecation", "General".
std::string_view category_name(RuleCategory category);

struct RuleInfo;

// What the report adds to a finding of the rule as its context, read from the template at the
// finding's place (the validation engine computes it).
enum class FindingContext : std::uint8_t {
  None,
  ActualIfPath,     // actual value at the finding's path; nothing for an empty path
  Actual,           // actual value at the finding's path
  ActualAndLength,  // ... and the length of a string
  Count,            // number of elements of a list
  PropertyName,     // last segment of the path
  FargateSize,
  SubnetCidr,
  IngressRules,
  QueueName,
  VisibilityTimeout,
  EcsLaunch,
  ResourceType,
  SourceCondition,
  Agreed,
  AgreedEndOfLife,
  AgreedCreateBlocked,
  AgreedDeprecated,
  Deprecated,
  CreateOnly,
  WriteOnly,
};

// One row of the catalogue; static data, never allocated. The severity is not stored:
// it follows from the first letter of the identifier.
struct RuleDefinition {
  std::string_view id;
  std::string_view description;
  RuleCategory category;
  RuleOrigin origin;
  // The template section the rule concerns ("Parameters", "Outputs", ...); empty for none.
  std::string_view section = {};
  // The context the report adds to its findings.
  FindingContext context = FindingContext::None;

  // This row with its section, or its finding context, set.
  constexpr RuleDefinition in_section(std::string_view name) const {
    RuleDefinition out = *this;
    out.section = name;
    return out;
  }
  constexpr RuleDefinition with_context(FindingContext kind) const {
    RuleDefinition out = *this;
    out.context = kind;
    return out;
  }

  // Severity from the identifier letter. Throws InternalFault "RuleDefinition has empty
  // ID" or "Invalid severity prefix: {}" for a damaged row.
  Severity severity() const;
  RuleInfo to_rule_info() const;
};

// The public description of one rule (exported record, this field order).
struct RuleInfo {
  std::string id;
  Severity severity = Severity::Info;
  std::optional<std::string> category;
  std::string description;
  RuleOrigin origin = RuleOrigin::Schema;

  bool operator==(const RuleInfo&) const = default;
};

RuleInfo to_rule_info(const RuleDefinition& rule);

// Value of the engines' rule-metadata maps. The category is always present for built-in
// rules; a caller rule that declares none has none.
struct RuleMetadataEntry {
  std::string description;
  std::optional<std::string> category;
  Severity severity = Severity::Info;
  RuleOrigin origin = RuleOrigin::Schema;

  bool operator==(const RuleMetadataEntry&) const = default;
};

inline constexpr std::size_t RULE_COUNT = 308;

// The built-in rules. Row order carries no meaning.
extern const std::array<RuleDefinition, RULE_COUNT> RULE_REGISTRY;

// The row whose identifier equals `id` byte for byte (letter case matters), or null.
// The index is built on the first call, whichever thread makes it.
const RuleDefinition* lookup_rule(std::string_view id);

// A fresh map of all built-in rules, keyed (and so ordered) by identifier.
std::map<std::string, RuleMetadataEntry> build_rule_metadata_map();

}  // namespace formwork::rules

namespace formwork::rules::registry {
using rules::build_rule_metadata_map;
using rules::lookup_rule;
using rules::RULE_REGISTRY;
using rules::RuleDefinition;
using rules::RuleInfo;
using rules::RuleMetadataEntry;
using rules::RuleOrigin;
}  // namespace formwork::rules::registry

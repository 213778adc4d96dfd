#pragma once
// Include and exclude criteria over findings: which findings stay in a report, which
// categories are switched off, and which built-in rules need not run at all.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/result.hpp"
#include "formwork/rules/severity.hpp"
#include "formwork/rules/entity_type.hpp"

namespace re2 {
class RE2;
}  // namespace re2

namespace formwork::rules {

// Identifiers that begin with `prefix` followed by a number in [start, end].
struct IdRange {
  std::string prefix;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  bool operator==(const IdRange&) const = default;
};

// Scoped filters: an absent `rule_id` applies the filter to every rule.
struct ResourceIdFilter {
  std::optional<std::string> rule_id;
  std::string resource_id;

  bool operator==(const ResourceIdFilter&) const = default;
};

struct LogicalIdFilter {
  std::optional<std::string> rule_id;
  std::string logical_id;
  std::optional<template_model::EntityType> entity_type;

  bool operator==(const LogicalIdFilter&) const = default;
};

struct ResourceTypeFilter {
  std::optional<std::string> rule_id;
  std::string resource_type;

  bool operator==(const ResourceTypeFilter&) const = default;
};

struct ServiceFilter {
  std::optional<std::string> rule_id;
  std::string service;

  bool operator==(const ServiceFilter&) const = default;
};

// True when `id` is inside the range (see IdRange).
bool id_in_range(std::string_view id, const IdRange& range);

// "AWS::AutoScaling" for "AWS::AutoScaling::LaunchConfiguration"; none when the type has
// no second "::" or nothing between the first and the second.
std::optional<std::string_view> service_prefix(std::string_view resource_type);

// The compiled `id_patterns` of one side, in list order. Patterns that fail to compile
// are set aside (with the compiler's error text) and take no part in matching; each is
// logged at warn level when the set is built.
class CompiledPatterns {
 public:
  struct Invalid {
    std::string pattern;
    std::string error;
  };

  CompiledPatterns();
  explicit CompiledPatterns(const std::vector<std::string>& patterns);
  ~CompiledPatterns();
  CompiledPatterns(CompiledPatterns&&) noexcept;
  CompiledPatterns& operator=(CompiledPatterns&&) noexcept;
  CompiledPatterns(const CompiledPatterns&) = delete;
  CompiledPatterns& operator=(const CompiledPatterns&) = delete;

  // True when one compiled pattern matches anywhere in `id` (unanchored search).
  bool any_match(std::string_view id) const;
  std::size_t compiled_count() const { return compiled_.size(); }
  const std::vector<Invalid>& invalid() const { return invalid_; }

 private:
  std::vector<std::unique_ptr<re2::RE2>> compiled_;
  std::vector<Invalid> invalid_;
};

// Include or exclude criteria; a rule matches when any one criterion does.
struct RuleFilterConfig {
  std::vector<std::string> ids;
  std::vector<std::string> categories;
  std::vector<IdRange> id_ranges;
  std::vector<std::string> id_patterns;
  std::vector<ResourceIdFilter> resource_ids;
  std::vector<LogicalIdFilter> logical_ids;
  std::vector<ResourceTypeFilter> resource_types;
  std::vector<ServiceFilter> services;

  bool operator==(const RuleFilterConfig&) const = default;

  // True when all eight lists are empty.
  bool is_empty() const;

  // Identifier in `ids`, category in `categories`, identifier in an id range, or a
  // compiled pattern found in the identifier.
  bool matches_globally(std::string_view rule_id, std::optional<std::string_view> category,
                        const CompiledPatterns& patterns) const;

  // `matches_globally`, or one scoped filter applies to the finding and is unscoped or
  // scoped to `rule_id`.
  bool matches(std::string_view rule_id, std::optional<std::string_view> category,
               std::optional<std::string_view> resource_id,
               std::optional<std::string_view> resource_type,
               std::optional<std::string_view> logical_id,
               std::optional<template_model::EntityType> entity_type,
               const CompiledPatterns& patterns) const;
};

// Error of a filter configuration that cannot be used.
struct FilterError {
  std::string pattern;
  std::string reason;

  // "Invalid rule-id filter pattern '{}': {}"
  std::string message() const;
};

// The filter of one validation call: include and exclude criteria with their compiled
// identifier patterns, built once on the first question and shared by copies.
//
// An include pattern that does not compile would make the include side match nothing
// and so silently empty the report; callers therefore call `validate()` before using the
// filter and fail the call on its error. An invalid exclude pattern is only logged and
// ignored.
class FilterConfig {
 public:
  FilterConfig();
  FilterConfig(RuleFilterConfig include, RuleFilterConfig exclude);
  // Copies share the compiled patterns. Moving copies too, so that no object is ever
  // left without its compiled state.
  FilterConfig(const FilterConfig&) = default;
  FilterConfig& operator=(const FilterConfig&) = default;

  const RuleFilterConfig& include() const { return include_; }
  const RuleFilterConfig& exclude() const { return exclude_; }

  // Fails naming the first include pattern that does not compile.
  Status<FilterError> validate() const;

  // True when all lists of both sides are empty.
  bool is_empty() const;

  // False when include is non-empty and does not match; otherwise true exactly when
  // exclude does not match.
  bool matches_rule(std::string_view rule_id, std::optional<std::string_view> category,
                    std::optional<std::string_view> resource_id,
                    std::optional<std::string_view> resource_type,
                    std::optional<std::string_view> logical_id,
                    std::optional<template_model::EntityType> entity_type) const;

  // Categories named by exclude and not also named by include.
  std::set<std::string> excluded_categories() const;

  // True when no finding of the rule could survive this filter, the strict promotion of
  // warnings and the severity floor.
  bool globally_suppresses_builtin_rule(std::string_view rule_id,
                                        std::optional<std::string_view> category,
                                        Severity severity, bool strict,
                                        Severity severity_floor) const;

  // The compiled patterns of each side (compiled on first use).
  const CompiledPatterns& include_patterns() const;
  const CompiledPatterns& exclude_patterns() const;

 private:
  struct Compiled;
  const Compiled& compiled() const;

  RuleFilterConfig include_;
  RuleFilterConfig exclude_;
  std::shared_ptr<Compiled> compiled_;
};

}  // namespace formwork::rules

namespace formwork::rules::filter {
using rules::CompiledPatterns;
using rules::FilterConfig;
using rules::IdRange;
using rules::LogicalIdFilter;
using rules::ResourceIdFilter;
using rules::ResourceTypeFilter;
using rules::RuleFilterConfig;
using rules::ServiceFilter;
}  // namespace formwork::rules::filter

#include "formwork/rules/filter.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <mutex>

#include "formwork/common/log.hpp"

namespace formwork::rules {
namespace {

constexpr std::string_view LOG_TARGET = "rules::filter";

template <typename T>
bool contains(const std::vector<T>& list, std::string_view value) {
  return std::any_of(list.begin(), list.end(), [&](const T& item) { return item == value; });
}

bool scope_fits(const std::optional<std::string>& scope, std::string_view rule_id) {
  return !scope || *scope == rule_id;
}

}  // namespace

bool id_in_range(std::string_view id, const IdRange& range) {
  if (id.size() <= range.prefix.size() || id.substr(0, range.prefix.size()) != range.prefix) {
    return false;
  }
  std::string_view rest = id.substr(range.prefix.size());
  if (rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return false;
  std::uint64_t number = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    if (number > 0xFFFFFFFFULL) return false;
  }
  return range.start <= number && number <= range.end;
}

std::optional<std::string_view> service_prefix(std::string_view resource_type) {
  const auto first = resource_type.find("::");
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = resource_type.find("::", first + 2);
  if (second == std::string_view::npos || second == first + 2) return std::nullopt;
  return resource_type.substr(0, second);
}

// ---------------------------------------------------------------------------------------
// CompiledPatterns

CompiledPatterns::CompiledPatterns(const std::vector<std::string>& patterns) {
  RE2::Options options;
  options.set_log_errors(false);
  for (const auto& pattern : patterns) {
    auto compiled = std::make_unique<re2::RE2>(pattern, options);
    if (compiled->ok()) {
      compiled_.push_back(std::move(compiled));
    } else {
      log::warn(LOG_TARGET, "Invalid rule-id filter pattern '{}': {}", pattern, compiled->error());
      invalid_.push_back(Invalid{pattern, compiled->error()});
    }
  }
}

CompiledPatterns::CompiledPatterns() = default;
CompiledPatterns::~CompiledPatterns() = default;
CompiledPatterns::CompiledPatterns(CompiledPatterns&&) noexcept = default;
CompiledPatterns& CompiledPatterns::operator=(CompiledPatterns&&) noexcept = default;

bool CompiledPatterns::any_match(std::string_view id) const {
  const re2::StringPiece text(id.data(), id.size());
  return std::any_of(compiled_.begin(), compiled_.end(),
                     [&](const auto& re) { return RE2::PartialMatch(text, *re); });
}

// ---------------------------------------------------------------------------------------
// RuleFilterConfig

bool RuleFilterConfig::is_empty() const {
  return ids.empty() && categories.empty() && id_ranges.empty() && id_patterns.empty() &&
         resource_ids.empty() && logical_ids.empty() && resource_types.empty() &&
         services.empty();
}

bool RuleFilterConfig::matches_globally(std::string_view rule_id,
                                        std::optional<std::string_view> category,
                                        const CompiledPatterns& patterns) const {
  if (contains(ids, rule_id)) return true;
  if (category && contains(categories, *category)) return true;
  if (std::any_of(id_ranges.begin(), id_ranges.end(),
                  [&](const IdRange& range) { return id_in_range(rule_id, range); })) {
    return true;
  }
  return patterns.any_match(rule_id);
}

bool RuleFilterConfig::matches(std::string_view rule_id, std::optional<std::string_view> category,
                               std::optional<std::string_view> resource_id,
                               std::optional<std::string_view> resource_type,
                               std::optional<std::string_view> logical_id,
                               std::optional<template_model::EntityType> entity_type,
                               const CompiledPatterns& patterns) const {
  if (matches_globally(rule_id, category, patterns)) return true;
  if (resource_id) {
    for (const auto& f : resource_ids) {
      if (f.resource_id == *resource_id && scope_fits(f.rule_id, rule_id)) return true;
    }
  }
  if (logical_id) {
    for (const auto& f : logical_ids) {
      const bool type_fits = !f.entity_type || (entity_type && *f.entity_type == *entity_type);
      if (f.logical_id == *logical_id && type_fits && scope_fits(f.rule_id, rule_id)) return true;
    }
  }
  if (resource_type) {
    for (const auto& f : resource_types) {
      if (f.resource_type == *resource_type && scope_fits(f.rule_id, rule_id)) return true;
    }
    if (const auto service = service_prefix(*resource_type)) {
      for (const auto& f : services) {
        if (f.service == *service && scope_fits(f.rule_id, rule_id)) return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// FilterConfig

std::string FilterError::message() const {
  return fmt::format("Invalid rule-id filter pattern '{}': {}", pattern, reason);
}

struct FilterConfig::Compiled {
  std::once_flag once;
  CompiledPatterns include;
  CompiledPatterns exclude;
};

FilterConfig::FilterConfig() : compiled_(std::make_shared<Compiled>()) {}

FilterConfig::FilterConfig(RuleFilterConfig include, RuleFilterConfig exclude)
    : include_(std::move(include)),
      exclude_(std::move(exclude)),
      compiled_(std::make_shared<Compiled>()) {}

const FilterConfig::Compiled& FilterConfig::compiled() const {
  std::call_once(compiled_->once, [this] {
    compiled_->include = CompiledPatterns(include_.id_patterns);
    compiled_->exclude = CompiledPatterns(exclude_.id_patterns);
  });
  return *compiled_;
}

const CompiledPatterns& FilterConfig::include_patterns() const { return compiled().include; }
const CompiledPatterns& FilterConfig::exclude_patterns() const { return compiled().exclude; }

Status<FilterError> FilterConfig::validate() const {
  const auto& invalid = compiled().include.invalid();
  if (!invalid.empty()) {
    return make_err(FilterError{invalid.front().pattern, invalid.front().error});
  }
  return Unit{};
}

bool FilterConfig::is_empty() const { return include_.is_empty() && exclude_.is_empty(); }

bool FilterConfig::matches_rule(std::string_view rule_id, std::optional<std::string_view> category,
                                std::optional<std::string_view> resource_id,
                                std::optional<std::string_view> resource_type,
                                std::optional<std::string_view> logical_id,
                                std::optional<template_model::EntityType> entity_type) const {
  const auto& patterns = compiled();
  if (!include_.is_empty() && !include_.matches(rule_id, category, resource_id, resource_type,
                                                logical_id, entity_type, patterns.include)) {
    return false;
  }
  return !exclude_.matches(rule_id, category, resource_id, resource_type, logical_id,
                           entity_type, patterns.exclude);
}

std::set<std::string> FilterConfig::excluded_categories() const {
  std::set<std::string> excluded;
  for (const auto& category : exclude_.categories) {
    if (!contains(include_.categories, category)) excluded.insert(category);
  }
  return excluded;
}

bool FilterConfig::globally_suppresses_builtin_rule(std::string_view rule_id,
                                                    std::optional<std::string_view> category,
                                                    Severity severity, bool strict,
                                                    Severity severity_floor) const {
  const Severity effective = (strict && severity == Severity::Warn) ? Severity::Error : severity;
  if (effective < severity_floor) return true;
  const auto& patterns = compiled();
  if (exclude_.matches_globally(rule_id, category, patterns.exclude)) return true;
  if (include_.is_empty()) return false;
  if (include_.matches_globally(rule_id, category, patterns.include)) return false;
  const auto scoped_here = [&](const auto& filters) {
    return std::any_of(filters.begin(), filters.end(),
                       [&](const auto& f) { return scope_fits(f.rule_id, rule_id); });
  };
  if (scoped_here(include_.resource_ids) || scoped_here(include_.logical_ids) ||
      scoped_here(include_.resource_types) || scoped_here(include_.services)) {
    return false;
  }
  return true;
}

}  // namespace formwork::rules

#pragma once
// What the resolver observed about one resource while resolving it, for the lint rules.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formwork/template_model/scenarios/value_queries.hpp"

namespace formwork::template_model::model {

struct PathValuePair {
  std::string path;  // dot-separated property path
  std::string value;
  friend bool operator==(const PathValuePair&, const PathValuePair&) = default;
};

// An Fn::Select whose index is negative or past the end of its known list.
struct SelectIndex {
  std::string path;  // dot-separated path of the Fn::Select
  std::int64_t index = 0;
  friend bool operator==(const SelectIndex&, const SelectIndex&) = default;
};

using ConditionalNullEntry = resolved_value::ConditionalNullEntry;

// One Fn::FindInMap as written: the mapping it names, where it stands and inside which branches
// of Fn::If, kept as a reference edge keeps them.
struct MappingUse {
  std::string mapping;
  std::string path;  // dot-separated, with the "Fn::If.1" / "Fn::If.2" steps of its branches
  // The enclosing branches, outermost first, joined by ","; "!" marks a false branch; empty
  // outside every Fn::If.
  std::string condition_context;
  friend bool operator==(const MappingUse&, const MappingUse&) = default;
};

struct ForEachExpansion {
  std::string property_path;
  std::string identifier;         // the loop variable
  std::string collection_source;  // "Ref(Name)", "[2 items]" or "dynamic"
  friend bool operator==(const ForEachExpansion&, const ForEachExpansion&) = default;
};

// Each list keeps recording order; nothing is deduplicated or sorted.
struct ResourceDiagnostics {
  // The mapping names, in the order written (the exported record's form), and each use with its place.
  std::vector<std::string> find_in_map_refs;
  std::vector<MappingUse> find_in_map_uses;
  std::vector<PathValuePair> simple_subs;
  std::vector<std::string> redundant_subs;
  std::vector<std::string> empty_joins;
  // Empty-delimiter joins simple only under some choices of the Fn::If among their items: one
  // entry per such choice, the join's path and the choice as a condition context ("C,!D").
  std::vector<PathValuePair> chosen_empty_joins;
  std::vector<std::string> condition_refs;
  std::vector<std::string> hardcoded_partition_arns;
  std::vector<ConditionalNullEntry> conditionally_null_props;  // filled by the model builder
  std::vector<ForEachExpansion> foreach_expansions;
  std::vector<PathValuePair> unsubstituted_variables;
  std::vector<PathValuePair> unused_sub_keys;
  std::vector<PathValuePair> raw_pseudo_params;
  std::vector<std::string> secretsmanager_ref_paths;
  std::vector<PathValuePair> invalid_refs;
  std::vector<SelectIndex> select_indexes;

  bool empty() const noexcept {
    return find_in_map_refs.empty() && find_in_map_uses.empty() &&
           simple_subs.empty() && redundant_subs.empty() &&
           empty_joins.empty() && chosen_empty_joins.empty() && condition_refs.empty() &&
           hardcoded_partition_arns.empty() &&
           conditionally_null_props.empty() && foreach_expansions.empty() &&
           unsubstituted_variables.empty() && unused_sub_keys.empty() &&
           raw_pseudo_params.empty() && secretsmanager_ref_paths.empty() &&
           invalid_refs.empty() && select_indexes.empty();
  }
};

// The observations of one resource as its record keeps them: one pointer, and nothing
// allocated for the many resources with none. Read through `->` or `*`.
class StoredDiagnostics {
 public:
  StoredDiagnostics() = default;
  StoredDiagnostics(ResourceDiagnostics d)  // NOLINT(google-explicit-constructor)
      : held_(d.empty() ? nullptr : std::make_unique<ResourceDiagnostics>(std::move(d))) {}
  StoredDiagnostics(const StoredDiagnostics& other)
      : held_(other.held_ ? std::make_unique<ResourceDiagnostics>(*other.held_) : nullptr) {}
  StoredDiagnostics& operator=(const StoredDiagnostics& other) {
    if (this != &other) held_ = other.held_ ? std::make_unique<ResourceDiagnostics>(*other.held_) : nullptr;
    return *this;
  }
  StoredDiagnostics(StoredDiagnostics&&) noexcept = default;
  StoredDiagnostics& operator=(StoredDiagnostics&&) noexcept = default;

  const ResourceDiagnostics& operator*() const noexcept { return held_ ? *held_ : none(); }
  const ResourceDiagnostics* operator->() const noexcept { return &**this; }

 private:
  static const ResourceDiagnostics& none() noexcept {
    static const ResourceDiagnostics empty;
    return empty;
  }
  std::unique_ptr<ResourceDiagnostics> held_;
};

}  // namespace formwork::template_model::model

#pragma once
// What the resolver observed about one resource while resolving it, for the lint rules.
#include <string>
#include <vector>

#include "formwork/template_model/scenarios/value_queries.hpp"

namespace formwork::template_model::model {

struct PathValuePair {
  std::string path;  // dot-separated property path
  std::string value;
  friend bool operator==(const PathValuePair&, const PathValuePair&) = default;
};

using ConditionalNullEntry = resolved_value::ConditionalNullEntry;

struct ForEachExpansion {
  std::string property_path;
  std::string identifier;         // the loop variable
  std::string collection_source;  // "Ref(Name)", "[2 items]" or "dynamic"
  friend bool operator==(const ForEachExpansion&, const ForEachExpansion&) = default;
};

// Each list keeps recording order; nothing is deduplicated or sorted.
struct ResourceDiagnostics {
  std::vector<std::string> find_in_map_refs;
  std::vector<PathValuePair> simple_subs;
  std::vector<std::string> redundant_subs;
  std::vector<std::string> empty_joins;
  std::vector<std::string> condition_refs;
  std::vector<std::string> hardcoded_partition_arns;
  std::vector<ConditionalNullEntry> conditionally_null_props;  // filled by the model builder
  std::vector<ForEachExpansion> foreach_expansions;
  std::vector<PathValuePair> unsubstituted_variables;
  std::vector<PathValuePair> unused_sub_keys;
  std::vector<PathValuePair> raw_pseudo_params;
  std::vector<std::string> secretsmanager_ref_paths;
  std::vector<PathValuePair> invalid_refs;
};

}  // namespace formwork::template_model::model

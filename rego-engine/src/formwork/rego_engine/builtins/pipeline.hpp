#pragma once
// The builtins that check the artifacts of a CodePipeline pipeline: names that outputs repeat
// or inputs use before any action produced them, and every action against the input and
// output artifact counts its action type allows, in every Fn::If alternative of the lists.
#include <cstdint>
#include <set>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// pipeline_artifacts(logical_id): {"issues": [{"message": ...}, ...]} for duplicate output
// artifact names and input artifacts that no earlier action produced; undefined for an
// unknown resource.
NativeResult pipeline_artifacts(const Captured& captured, const Args& args);

// pipeline_artifact_count_issues(logical_id): {"issues": [{"message": ...}, ...]}
NativeResult pipeline_artifact_count_issues(const Captured& captured, const Args& args);

// The distinct counts an artifact list (with its Fn::If structure kept) can have; a missing
// list counts 0.
std::set<std::uint64_t> artifact_count_scenarios(const Json* list);

}  // namespace formwork::rego_engine::builtins

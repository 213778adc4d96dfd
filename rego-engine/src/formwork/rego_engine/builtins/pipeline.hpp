#pragma once
// The builtins over the artifacts of a CodePipeline pipeline: artifact names that repeat or
// that no earlier stage defines, and artifact counts outside the bounds of an action's type
// in every Fn::If alternative of the lists.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// pipeline_artifacts(logical_id): {"issues": [{"message": ...}, ...]}; undefined for an
// unknown resource.
NativeResult pipeline_artifacts(const ModelCall<1>& call);

// pipeline_artifact_count_issues(logical_id): {"issues": [{"message": ...}, ...]}
NativeResult pipeline_artifact_count_issues(const ModelCall<1>& call);

}  // namespace formwork::rego_engine::builtins

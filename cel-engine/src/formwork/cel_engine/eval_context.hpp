#pragma once
// EvalContext: what every native rule function receives. Built once per rule evaluation
// and shared by all native functions of that call; every member outlives the call.
#include <memory>
#include <optional>
#include <string>

#include "formwork/cel_engine/cached_data.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::cel_engine {

using Model = template_model::model::SemanticModel;
using ModelHandle = std::shared_ptr<const Model>;

struct EvalContext {
  ModelHandle model;                  // the shared model of the template
  std::optional<std::string> region;  // the call's region, when the caller set one
  const CachedData& cached;           // the engine's reference data
};

}  // namespace formwork::cel_engine

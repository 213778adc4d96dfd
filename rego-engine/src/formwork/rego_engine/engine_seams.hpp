#pragma once
// What the engine uses of the builtins, the evaluation context and the Guard adapter, in one
// place: the engine's code names only these.
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/result.hpp"
#include "formwork/data_source/getatt_data.hpp"
#include "formwork/guard_translator/rule_set.hpp"
#include "formwork/rego/rego.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/engine/engine.hpp"

namespace formwork::rego_engine::seams {

using SuppressedSet = std::unordered_set<std::string>;

// Pushes the validation's context on the calling thread's stack; pops it when destroyed.
class ContextScope {
 public:
  ContextScope(std::optional<std::string> region, validation_engine::engine::ModelHandle model,
               std::shared_ptr<const SuppressedSet> suppressed);
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
};

// Sets the thread's reference-rendering flag; restores the previous value when destroyed.
class ReferenceRenderingScope {
 public:
  explicit ReferenceRenderingScope(bool on);
  ~ReferenceRenderingScope();
  ReferenceRenderingScope(const ReferenceRenderingScope&) = delete;
  ReferenceRenderingScope& operator=(const ReferenceRenderingScope&) = delete;

 private:
  bool previous_;
};

// Depth of the calling thread's context stack, and its reference-rendering flag.
std::size_t context_depth();
bool reference_rendering();

Result<Json, std::string> rego_to_json(const rego::Value& value);
rego::Value json_to_rego(const Json& value);

Status<std::string> register_builtins(rego::Interpreter& interpreter,
                                      const schema_validator::SchemaValidator::MetadataCatalog& schema_metadata,
                                      const std::shared_ptr<const data_source::GetattData>& getatt);

validation_engine::engine::RuleFindings evaluate_guard(const guard_translator::GuardRuleSet& set,
                                                       const validation_engine::engine::Model& model);

}  // namespace formwork::rego_engine::seams

#include "formwork/rego_engine/engine_seams.hpp"

#include <exception>

#include "formwork/validation_engine/engine/guard_rules.hpp"

namespace formwork::rego_engine::seams {

namespace {
struct Context {
  std::optional<std::string> region;
  validation_engine::engine::ModelHandle model;
  std::shared_ptr<const SuppressedSet> suppressed;
};
thread_local std::vector<Context> t_stack;
thread_local bool t_rendering = false;
}  // namespace

ContextScope::ContextScope(std::optional<std::string> region, validation_engine::engine::ModelHandle model,
                           std::shared_ptr<const SuppressedSet> suppressed) {
  t_stack.push_back({std::move(region), std::move(model), std::move(suppressed)});
}
ContextScope::~ContextScope() {
  if (!t_stack.empty()) t_stack.pop_back();
}

ReferenceRenderingScope::ReferenceRenderingScope(bool on) : previous_(t_rendering) { t_rendering = on; }
ReferenceRenderingScope::~ReferenceRenderingScope() { t_rendering = previous_; }

std::size_t context_depth() { return t_stack.size(); }
bool reference_rendering() { return t_rendering; }

Result<Json, std::string> rego_to_json(const rego::Value& value) {
  std::string text;
  if (!rego::to_json(value, text)) return make_err(std::string("value has no JSON form"));
  try {
    return Json::parse(text);
  } catch (const std::exception& e) {
    return make_err(std::string(e.what()));
  }
}

rego::Value json_to_rego(const Json& value) {
  auto v = rego::parse_json(value.dump());
  return v.ok() ? v.value() : rego::Value::null();
}

Status<std::string> register_builtins(rego::Interpreter&, const schema_validator::SchemaValidator::MetadataCatalog&,
                                      const std::shared_ptr<const data_source::GetattData>&) {
  return Unit{};
}

validation_engine::engine::RuleFindings evaluate_guard(const guard_translator::GuardRuleSet& set,
                                                       const validation_engine::engine::Model& model) {
  return validation_engine::engine::evaluate_guard_rules(set, model);
}

}  // namespace formwork::rego_engine::seams

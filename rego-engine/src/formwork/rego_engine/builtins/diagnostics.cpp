#include "formwork/rego_engine/builtins/diagnostics.hpp"

#include <string>
#include <utility>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/builtins/findings.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;
using template_model::SourceSpan;

namespace {

// The span of (resource, path). A resource the template lacks has none (the walk up would
// otherwise settle on the Resources section); the empty resource names a template path.
SourceSpan span_of(const model::SemanticModel& m, std::string_view resource, std::string_view path) {
  if (!resource.empty() && model::resource(m, resource) == nullptr) return SourceSpan::none();
  return model::resource_span(m, resource, path);
}

}  // namespace

NativeResult make_diag_at_source(const ModelCall<6>& call) {
  const auto [rule_id, severity, resource, effective_path, source_path, message] = call.text;
  Json f = finding_object(rule_id, severity, resource, effective_path, message);
  f["source_path"] = source_path;
  put_found_span(f, span_of(call.model, resource, source_path));
  return answer(f);
}

NativeResult make_diag_conditional(const ModelCall<5>& call) {
  auto scenario = value_to_json(call.args[5]);
  if (!scenario) return NativeResult::fail(std::move(scenario).error());
  const auto [rule_id, severity, resource, path, message] = call.text;
  Json f = finding_object(rule_id, severity, resource, path, message);
  f["condition_scenario"] = std::move(*scenario);
  put_found_span(f, span_of(call.model, resource, path));
  return answer(f);
}

}  // namespace formwork::rego_engine::builtins

/*
 * Runs the identity-policy analyses on one logical id and path and puts their results in the form
 * policies read. Both texts arrive already checked through `ModelCall`, so no argument is tested
 * here. Findings and scenarios are built as JSON and converted once by `answer`, while document
 * paths and the yes-or-no test become Rego values directly.
 */
#include "formwork/rego_engine/builtins/iam.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "formwork/rego_engine/builtins/alternatives.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "formwork/template_model/analyses/iam_policy_scenarios.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::rego_engine::builtins {

namespace iam_policy = template_model::iam_policy;

NativeResult iam_identity_policy_findings(const ModelCall<2>& call) {
  const auto [logical_id, document_path] = call.text;
  Json out = Json::array();
  // A document the schema lets be a string may be written as JSON text.
  const auto* resource = template_model::model::resource(call.model, logical_id);
  // The null test must come first because `resource_type` is read next. An id that names no
  // resource counts as text not allowed, and the analysis still runs.
  const bool text_allowed =
      resource != nullptr && schema_validator::embedded_schema_allows_string(resource->resource_type, document_path);
  for (const auto& f : iam_policy::validate_identity_policy_scenarios(call.model, logical_id, document_path, text_allowed)) {
    // A finding's effective path is relative to the document: "Statement.0" under "Doc" becomes
    // "Doc.Statement.0", and an empty one stands for the document itself.
    std::string effective = f.effective_path.empty() ? std::string(document_path)
                                                     : fmt::format("{}.{}", document_path, f.effective_path);
    Json o = Json::object();
    // Must run before `effective` is moved from, since that is the fallback; a source path that is
    // given is used as it stands, without the document path in front.
    o["source_path"] = f.source_path.empty() ? effective : f.source_path;
    o["effective_path"] = std::move(effective);
    o["message"] = f.message;
    o["conditions"] = conditions_json(f.scenario);
    out.push_back(std::move(o));
  }
  return answer(out);
}

NativeResult iam_inline_policy_document_paths(const ModelCall<2>& call) {
  std::vector<rego::Value> out;
  for (std::string& path : iam_policy::inline_identity_policy_document_paths(call.model, call.text[0], call.text[1])) {
    out.push_back(rego::Value::string(std::move(path)));
  }
  return NativeResult::of(rego::Value::array(std::move(out)));
}

NativeResult iam_policy_has_allow_not_action(const ModelCall<2>& call) {
  return NativeResult::of(
      rego::Value::boolean(iam_policy::policy_has_allow_not_action_scenarios(call.model, call.text[0], call.text[1])));
}

NativeResult iam_policy_allow_not_action_scenarios(const ModelCall<2>& call) {
  Json out = Json::array();
  for (const auto& scenario : iam_policy::allow_not_action_scenarios(call.model, call.text[0], call.text[1])) {
    out.push_back(conditions_json(scenario));
  }
  return answer(out);
}

}  // namespace formwork::rego_engine::builtins

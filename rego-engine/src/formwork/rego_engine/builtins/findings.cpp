#include "formwork/rego_engine/builtins/findings.hpp"

#include <string>
#include <utility>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;
using template_model::SourceSpan;

namespace {

void put_span(Json& out, const SourceSpan& span) {
  out["start_line"] = span.start_line;
  out["start_column"] = span.start_column;
  out["end_line"] = span.end_line;
  out["end_column"] = span.end_column;
}

Json text_or_null(std::string_view text) { return text.empty() ? Json() : Json(text); }

// The related locations of a related list in its JSON form: array elements that are objects
// with a string "resource", each written with its span whether the model places it or not.
Json related_locations(const model::SemanticModel& m, const Json& related) {
  Json out = Json::array();
  if (!related.is_array()) return out;
  for (const Json& element : related) {
    if (!element.is_object()) continue;
    auto resource = element.find("resource");
    if (resource == element.end() || !resource->is_string()) continue;
    const std::string& id = resource->get_ref<const std::string&>();
    auto path = element.find("path");
    auto message = element.find("message");
    const std::string_view path_text =
        path != element.end() && path->is_string() ? std::string_view(path->get_ref<const std::string&>()) : "";
    const model::ResolvedResource* r = model::resource(m, id);
    // A resource the template lacks has no location (the span walk would otherwise settle on
    // the Resources section); the empty resource names a template path.
    const SourceSpan span = r == nullptr && !id.empty() ? SourceSpan::none() : model::resource_span(m, id, path_text);
    Json loc = Json::object();
    put_span(loc, span);
    loc["message"] = message != element.end() && message->is_string() ? *message : Json("");
    loc["resource_id"] = id;
    loc["resource_type"] = r != nullptr ? r->resource_type : std::string();
    out.push_back(std::move(loc));
  }
  return out;
}

}  // namespace

Json finding_object(std::string_view rule_id, std::string_view severity, std::string_view resource,
                    std::string_view path, std::string_view message) {
  Json f = Json::object();
  f["rule_id"] = rule_id;
  f["severity"] = severity;
  f["message"] = message;
  f["resource_id"] = resource;
  f["resource_path"] = path;
  return f;
}

void put_found_span(Json& out, const SourceSpan& span) {
  if (!span.is_none()) put_span(out, span);
}

NativeResult cfn_rule_active(const Captured&, const Args& args) {
  if (args.empty() || !args[0].is_string()) return NativeResult::of(rego::Value::boolean(true));
  const auto suppressed = eval_context::is_suppressed(args[0].as_string());
  return NativeResult::of(rego::Value::boolean(!suppressed.value_or(false)));
}

NativeResult listing_charge(const Captured&, const Args& args) {
  if (args.size() < 2 || !args[0].is_string() || !args[1].is_array()) return not_a_string();
  std::size_t bytes = 0;
  for (const rego::Value& part : args[1].items()) {
    if (!part.is_string()) return not_a_string();
    bytes += part.as_string().size();
  }
  return NativeResult::of(rego::Value::boolean(eval_context::charge_listing(args[0].as_string(), bytes)));
}

NativeResult make_diag(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<4>(args);
  if (!t) return not_a_string();
  const auto [rule_id, severity, resource, message] = *t;
  Json f = finding_object(rule_id, severity, resource, "", message);
  if (!resource.empty()) put_found_span(f, model::resource_span(*m, resource, ""));
  return answer(f);
}

NativeResult make_diag_at(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<5>(args);
  if (!t) return not_a_string();
  const auto [rule_id, severity, resource, path, message] = *t;
  Json f = finding_object(rule_id, severity, resource, path, message);
  put_found_span(f, model::resource_span(*m, resource, path));
  return answer(f);
}

NativeResult make_diag_full(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<7>(args);
  if (!t) return not_a_string();
  const auto [rule_id, severity, resource, path, message, fix, url] = *t;
  Json f = finding_object(rule_id, severity, resource, path, message);
  f["suggested_fix"] = text_or_null(fix);
  f["documentation_url"] = text_or_null(url);
  put_found_span(f, model::resource_span(*m, resource, path));
  return answer(f);
}

NativeResult make_diag_related(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<5>(args);
  if (!t) return not_a_string();
  auto related = value_to_json(args[5]);
  if (!related) return NativeResult::fail(std::move(related).error());
  const auto [rule_id, severity, resource, path, message] = *t;
  Json f = finding_object(rule_id, severity, resource, path, message);
  f["related_locations"] = related_locations(*m, *related);
  put_found_span(f, model::resource_span(*m, resource, path));
  return answer(f);
}

}  // namespace formwork::rego_engine::builtins

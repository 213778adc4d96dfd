#include "formwork/rego_engine/builtins/provenance.hpp"

#include <optional>
#include <string>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;
namespace rv = template_model::resolver;

namespace {

// The JSON an author writes for a reference of this kind; none for Sub and DependsOn.
std::optional<Json> authored_ref_form(const std::string& target, const rv::RefKind& kind) {
  Json o = Json::object();
  switch (kind.tag()) {
    case rv::RefKind::Tag::Ref:
      o["Ref"] = target;
      return o;
    case rv::RefKind::Tag::GetAtt:
      o["Fn::GetAtt"] = Json::array({target, kind.attr()});
      return o;
    case rv::RefKind::Tag::Sub:
    case rv::RefKind::Tag::DependsOn:
      break;
  }
  return std::nullopt;
}

NativeResult from_form(const std::optional<Json>& form) {
  return form ? answer(*form) : NativeResult::undefined();
}

constexpr std::string_view PROPERTIES_PREFIX = "Properties.";

}  // namespace

NativeResult is_from_intrinsic(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  return NativeResult::of(rego::Value::boolean(model::is_from_intrinsic(*m, (*t)[0], (*t)[1])));
}

NativeResult is_from_parameter(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  return NativeResult::of(rego::Value::boolean(model::is_from_parameter(*m, (*t)[0], (*t)[1])));
}

NativeResult value_identity(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  auto identity = model::value_identity(*m, (*t)[0], (*t)[1]);
  if (!identity) return NativeResult::undefined();
  return NativeResult::of(rego::Value::string(std::move(*identity)));
}

NativeResult follow_ref(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto target = model::follow_ref(*m, (*t)[0], (*t)[1]);
  if (!target) return NativeResult::undefined();
  return NativeResult::of(rego::Value::string(std::string(*target)));
}

NativeResult authored_form(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto [id, path] = *t;
  if (const auto v = model::resolve(*m, id, path)) {
    if (const auto* c = v->as<rv::Concrete>()) return answer(c->value());
    if (const auto* r = v->as<rv::Reference>()) return from_form(authored_ref_form(r->target, r->kind));
  }
  const std::string_view stripped =
      path.size() >= PROPERTIES_PREFIX.size() && path.starts_with(PROPERTIES_PREFIX) ? path.substr(PROPERTIES_PREFIX.size())
                                                                                     : path;
  const std::string full = std::string(PROPERTIES_PREFIX) + std::string(stripped);
  for (const auto* edge : m->reference_graph.outgoing(id)) {
    if (edge->source_path == path || edge->source_path == stripped || edge->source_path == full) {
      return from_form(authored_ref_form(edge->target, edge->kind));
    }
  }
  return NativeResult::undefined();
}

}  // namespace formwork::rego_engine::builtins

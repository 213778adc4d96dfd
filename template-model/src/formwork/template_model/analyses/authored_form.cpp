/*
 * Rebuilds the JSON an author wrote for a property. The resolved value is asked first; if it is
 * neither a literal nor a reference, the resource's outgoing edges in the reference graph are
 * searched by path. With a scenario, the path is first turned into that of the chosen branch and
 * then takes the same route.
 */
#include "formwork/template_model/analyses/authored_form.hpp"

#include "formwork/template_model/model/list_alternatives.hpp"

#include <string>

#include "formwork/template_model/model/queries.hpp"

namespace formwork::template_model::authored {
namespace {

namespace rv = resolver;
constexpr std::string_view PROPERTIES_PREFIX = "Properties.";

}  // namespace

std::optional<Json> authored_ref_form(std::string_view target, const rv::RefKind& kind) {
  Json o = Json::object();
  switch (kind.tag()) {
    case rv::RefKind::Tag::Ref:
      o["Ref"] = std::string(target);
      return o;
    case rv::RefKind::Tag::GetAtt:
      o["Fn::GetAtt"] = Json::array({std::string(target), kind.attr()});
      return o;
    case rv::RefKind::Tag::Sub:
    case rv::RefKind::Tag::DependsOn:
      break;
  }
  return std::nullopt;
}

std::optional<Json> authored_form(const model::SemanticModel& m, std::string_view logical_id,
                                  std::string_view path) {
  if (const auto v = model::resolve(m, logical_id, path)) {
    if (const auto* c = v->as<rv::Concrete>()) return c->value();
    // Returns even when the form is empty, so a Sub reference found here does not go on to the
    // edge search.
    if (const auto* r = v->as<rv::Reference>()) return authored_ref_form(r->target, r->kind);
  }
  const std::string_view stripped = path.starts_with(PROPERTIES_PREFIX) ? path.substr(PROPERTIES_PREFIX.size()) : path;
  const std::string full = std::string(PROPERTIES_PREFIX) + std::string(stripped);
  for (const auto* edge : m.reference_graph.outgoing(logical_id)) {
    // The caller's path and the edge's path may each carry the prefix or lack it, so three
    // spellings are tried: for "Properties.A" these are the path itself, "A" and "Properties.A".
    // The first matching edge decides.
    if (edge->source_path == path || edge->source_path == stripped || edge->source_path == full)
      return authored_ref_form(edge->target, edge->kind);
  }
  return std::nullopt;
}

std::optional<Json> branch_authored_form(const model::SemanticModel& model, std::string_view logical_id,
                                         std::string_view path, const resolved_value::ConditionScenario& scenario) {
  if (scenario.empty()) return authored_form(model, logical_id, path);
  return authored_form(model, logical_id, model::branch_path(model, logical_id, path, scenario));
}

}  // namespace formwork::template_model::authored

#include "formwork/template_model/export/diagnostic_model.hpp"

#include <algorithm>
#include <unordered_set>

#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/graph/edge.hpp"

namespace formwork::template_model::diagnostic {

bool is_internal_condition_name(std::string_view name) noexcept {
  return name.size() >= 2 && name.starts_with("__");
}

std::string_view ref_kind_text(const resolver::RefKind& kind) noexcept {
  switch (kind.tag()) {
    case resolver::RefKind::Tag::Ref: return "Ref";
    case resolver::RefKind::Tag::GetAtt: return "GetAtt";
    case resolver::RefKind::Tag::Sub: return "Sub";
    case resolver::RefKind::Tag::DependsOn: return "DependsOn";
  }
  return "Ref";
}

std::optional<std::string> ref_kind_attr(const resolver::RefKind& kind) {
  switch (kind.tag()) {
    case resolver::RefKind::Tag::GetAtt: return kind.attr();
    case resolver::RefKind::Tag::Sub: return kind.var();
    default: return std::nullopt;
  }
}

ReferenceEdge to_reference_edge(const graph::Edge& edge) {
  return ReferenceEdge{edge.source,
                       edge.source_path,
                       edge.target,
                       std::string(ref_kind_text(edge.kind)),
                       ref_kind_attr(edge.kind),
                       edge.condition_context};
}

OutgoingRef to_outgoing_ref(const graph::Edge& edge) {
  return OutgoingRef{edge.source_path, edge.target, std::string(ref_kind_text(edge.kind)),
                     ref_kind_attr(edge.kind), edge.condition_context};
}

IncomingRef to_incoming_ref(const graph::Edge& edge) {
  return IncomingRef{edge.source, edge.source_path, std::string(ref_kind_text(edge.kind)),
                     ref_kind_attr(edge.kind)};
}

namespace {

std::vector<PathVariable> to_path_variables(const std::vector<model::PathValuePair>& pairs) {
  std::vector<PathVariable> out;
  out.reserve(pairs.size());
  for (const auto& p : pairs) out.push_back(PathVariable{p.path, p.value});
  return out;
}

}  // namespace

void copy_resource_observations(const model::ResourceDiagnostics& obs, DiagnosticResource& out) {
  out.find_in_map_refs = obs.find_in_map_refs;
  out.simple_subs = to_path_variables(obs.simple_subs);
  out.redundant_subs = obs.redundant_subs;
  out.empty_joins = obs.empty_joins;
  out.hardcoded_partition_arns = obs.hardcoded_partition_arns;
  out.conditionally_null_props.clear();
  out.conditionally_null_props.reserve(obs.conditionally_null_props.size());
  for (const auto& n : obs.conditionally_null_props) {
    out.conditionally_null_props.push_back(ConditionalNull{n.path, n.condition, n.null_in_true_branch});
  }
  out.condition_refs = obs.condition_refs;  // kept as recorded, not sorted
  out.for_each_expansions.clear();
  out.for_each_expansions.reserve(obs.foreach_expansions.size());
  for (const auto& e : obs.foreach_expansions) {
    out.for_each_expansions.push_back(
        DiagnosticForEachExpansion{e.property_path, e.identifier, e.collection_source});
  }
  out.unsubstituted_variables = to_path_variables(obs.unsubstituted_variables);
  out.unused_sub_keys = to_path_variables(obs.unused_sub_keys);
  out.raw_pseudo_params = to_path_variables(obs.raw_pseudo_params);
  out.secretsmanager_ref_paths = obs.secretsmanager_ref_paths;
  out.invalid_refs.clear();
  out.invalid_refs.reserve(obs.invalid_refs.size());
  for (const auto& p : obs.invalid_refs) out.invalid_refs.push_back(PathTarget{p.path, p.value});
}

std::vector<std::string> sorted_unique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void export_conditions(const conditions::ConditionModel& model, DiagnosticModel& out) {
  const auto& groups = model.mutex_groups();
  std::vector<std::string> public_names;
  for (const auto& [name, expr] : model.conditions()) {
    if (is_internal_condition_name(name)) continue;
    public_names.push_back(name);
    DiagnosticCondition cond;
    cond.expression = conditions::format_condition_expr(expr);
    std::vector<std::string> refs;
    conditions::collect_condition_refs(expr, refs);
    refs = sorted_unique(std::move(refs));
    if (!refs.empty()) cond.deps = std::move(refs);
    std::vector<std::string> mutex;
    for (const auto& group : groups) {
      if (std::find(group.conditions.begin(), group.conditions.end(), name) == group.conditions.end()) {
        continue;
      }
      for (const auto& member : group.conditions) {
        if (member != name) mutex.push_back(member);
      }
    }
    if (!mutex.empty()) cond.mutex_with = std::move(mutex);
    out.conditions.insert_or_assign(name, std::move(cond));
  }

  out.condition_param_refs = model.referenced_params();

  out.condition_implications.clear();
  for (const auto& imp : model.implications()) {
    if (is_internal_condition_name(imp.antecedent) || is_internal_condition_name(imp.consequent)) {
      continue;
    }
    out.condition_implications.push_back(DiagnosticImplication{imp.antecedent, imp.consequent});
  }

  out.condition_mutex_groups.clear();
  for (const auto& group : groups) {
    bool internal = std::any_of(group.conditions.begin(), group.conditions.end(),
                                [](const std::string& n) { return is_internal_condition_name(n); });
    if (internal) continue;
    out.condition_mutex_groups.push_back(
        DiagnosticMutexGroup{group.conditions, group.parameter, group.values});
  }

  // One satisfiability question per pair: quadratic in the conditions, bounded by the
  // model-wide work budget; once it is spent the pairs found so far are kept.
  out.condition_exclusions.clear();
  std::sort(public_names.begin(), public_names.end());
  for (std::size_t i = 0; i < public_names.size(); ++i) {
    for (std::size_t j = i + 1; j < public_names.size(); ++j) {
      if (model.work_counter() >= conditions::MAX_TOTAL_SAT_WORK) return;
      if (!model.conditions_compatible(public_names[i], public_names[j])) {
        out.condition_exclusions.push_back({public_names[i], public_names[j]});
      }
    }
  }
}

namespace {

// Appends a member whose key the caller knows to be new, without the order-keeping
// object's linear duplicate scan (large mapping levels would otherwise be quadratic).
void append_member(Json& obj, const std::string& key, Json value) {
  obj.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

}  // namespace

Json mappings_to_json(const resolver::MappingsTable& mappings) {
  Json out = Json::object();
  for (const auto& [name, tops] : mappings) {
    Json top_obj = Json::object();
    for (const auto& [top, seconds] : tops) {
      Json second_obj = Json::object();
      for (const auto& [second, leaf] : seconds) {
        append_member(second_obj, second, leaf ? Json(*leaf) : Json(nullptr));
      }
      append_member(top_obj, top, std::move(second_obj));
    }
    append_member(out, name, std::move(top_obj));
  }
  return out;
}

Json parameter_to_json(const resolver::ParameterInfo& info) {
  auto or_null = [](const auto& opt) -> Json {
    if (!opt) return nullptr;
    return Json(*opt);
  };
  Json obj = Json::object();
  obj["type"] = info.param_type;
  obj["default"] = or_null(info.default_value);
  if (info.allowed_values) {
    Json values = Json::array();
    for (const auto& v : *info.allowed_values) values.push_back(v);
    obj["allowedValues"] = std::move(values);
  } else {
    obj["allowedValues"] = nullptr;
  }
  obj["allowedPattern"] = or_null(info.allowed_pattern);
  obj["allowedPatternValid"] = or_null(info.allowed_pattern_valid);
  obj["defaultMatchesAllowedPattern"] = or_null(info.default_matches_allowed_pattern);
  obj["minLength"] = or_null(info.min_length);
  obj["maxLength"] = or_null(info.max_length);
  obj["minValue"] = or_null(info.min_value);
  obj["maxValue"] = or_null(info.max_value);
  obj["noEcho"] = info.no_echo;
  return obj;
}

bool output_getatt_position_passes(std::string_view path) noexcept {
  std::string_view rest;
  constexpr std::string_view kSlashValue = "/Value";
  if (auto pos = path.rfind(kSlashValue); pos != std::string_view::npos) {
    rest = path.substr(pos + kSlashValue.size());
  } else if (path.starts_with("Value")) {
    rest = path.substr(5);
  }
  bool skip_next = false;
  while (!rest.empty()) {
    auto dot = rest.find('.');
    std::string_view piece = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    if (piece.empty()) continue;
    if (skip_next) {  // the branch position after an Fn::If
      skip_next = false;
      continue;
    }
    if (piece == "Fn::If") {
      skip_next = true;
      continue;
    }
    return piece.starts_with("Fn::");
  }
  return true;
}

RecordMap<std::vector<GetAttRef>> output_getatt_table(const std::vector<graph::Edge>& edges) {
  constexpr std::string_view kOutputPrefix = "__output__";
  RecordMap<std::vector<GetAttRef>> table;
  for (const auto& edge : edges) {
    if (!std::string_view(edge.source).starts_with(kOutputPrefix)) continue;
    if (edge.kind.tag() != resolver::RefKind::Tag::GetAtt) continue;
    if (!output_getatt_position_passes(edge.source_path)) continue;
    std::string name = edge.source.substr(kOutputPrefix.size());
    GetAttRef ref{edge.target, edge.kind.attr()};
    if (auto* list = table.find(name)) {
      list->push_back(std::move(ref));
    } else {
      table.insert_or_assign(std::move(name), std::vector<GetAttRef>{std::move(ref)});
    }
  }
  return table;
}

void append_unique_getatt_refs(const std::vector<GetAttRef>& refs, std::vector<GetAttRef>& out) {
  // Keys are the resource's length, ":", the resource and the attribute: unambiguous for
  // any texts.
  auto key = [](const GetAttRef& r) {
    std::string k = std::to_string(r.resource.size());
    k.push_back(':');
    k.append(r.resource).append(r.attribute);
    return k;
  };
  std::unordered_set<std::string> seen;
  for (const auto& r : out) seen.insert(key(r));
  for (const auto& ref : refs) {
    if (seen.insert(key(ref)).second) out.push_back(ref);
  }
}

bool has_parse_errors(const std::vector<ParseDefect>& defects) noexcept {
  return std::any_of(defects.begin(), defects.end(), [](const ParseDefect& d) {
    return d.is_fatal() && d.phase == DefectPhase::Parse;
  });
}

}  // namespace formwork::template_model::diagnostic

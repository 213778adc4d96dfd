/*
 * Turns a finished semantic model into the plain records of the diagnostic document. The entry
 * points build on each other: the summary fills conditions, cycles, names and flags, the next
 * layer adds parameters, mappings, rules and resolution sources, and the full export adds
 * resources, outputs and edges. Resources and outputs go through a callback one at a time, so a
 * streaming writer and the full export share the same code. Graph edges supply a resource's
 * reference lists and extra GetAtt pairs for outputs. The condition export draws on the model's
 * shared satisfiability budget, so it works under limits and keeps partial results.
 */
#include "formwork/template_model/export/diagnostic_model.hpp"

#include <algorithm>
#include <unordered_set>

#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/graph/edge.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"

namespace formwork::template_model::diagnostic {

bool is_internal_condition_name(std::string_view name) noexcept {
  return name.size() >= 2 && name.starts_with("__");
}

// The returned view points at a string literal, so it outlives the kind it was made from.
std::string_view ref_kind_text(const resolver::RefKind& kind) noexcept {
  switch (kind.tag()) {
    case resolver::RefKind::Tag::Ref: return "Ref";
    case resolver::RefKind::Tag::GetAtt: return "GetAtt";
    case resolver::RefKind::Tag::Sub: return "Sub";
    case resolver::RefKind::Tag::DependsOn: return "DependsOn";
  }
  // Reached only by a tag with no case above: a newly added tag would be reported as "Ref" until
  // it gets its own case.
  return "Ref";
}

// The tag is tested before the accessor is called, so the attribute is read only from a GetAtt and
// the variable only from a Sub. The pointer refers to text inside `kind` and must not be kept
// longer than the kind itself.
const std::string* ref_kind_attr_text(const resolver::RefKind& kind) noexcept {
  switch (kind.tag()) {
    case resolver::RefKind::Tag::GetAtt: return &kind.attr();
    case resolver::RefKind::Tag::Sub: return &kind.var();
    default: return nullptr;
  }
}

std::optional<std::string> ref_kind_attr(const resolver::RefKind& kind) {
  const std::string* attr = ref_kind_attr_text(kind);
  return attr == nullptr ? std::nullopt : std::optional<std::string>(*attr);
}

// The record is filled by position, and its first three fields are all strings, so swapping two of
// them still compiles. Keep the order in step with the declaration of ReferenceEdge.
ReferenceEdge to_reference_edge(const graph::Edge& edge) {
  return ReferenceEdge{edge.source,
                       edge.source_path,
                       edge.target,
                       std::string(ref_kind_text(edge.kind)),
                       ref_kind_attr(edge.kind),
                       edge.condition_context};
}

// Leaves out the edge's source, because the record is stored in the very resource the reference
// starts from.
OutgoingRef to_outgoing_ref(const graph::Edge& edge) {
  return OutgoingRef{edge.source_path, edge.target, std::string(ref_kind_text(edge.kind)),
                     ref_kind_attr(edge.kind), edge.condition_context};
}

// The mirror image of the outgoing form: the target is left out because the record sits in the
// referenced resource. The condition context is not carried over either, so a reader who needs it
// must look at the outgoing record or the edge.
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

// Each list is assigned or cleared before it is filled, so copying into a record that already
// holds observations replaces them and does not add to them.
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
  out.select_indexes = obs.select_indexes;
}

namespace {

// The exclusion scan's share of the satisfiability budget, in search steps: each question
// costs the steps its search charged plus a fixed cost for asking it at all (building its
// key, the memo lookup, splitting it into independent parts), which a question answered from
// the memo would otherwise never pay. A fourth of the model-wide budget, so the scan leaves
// the rest to the questions the checks ask.
constexpr std::uint64_t MAX_EXCLUSION_SCAN_WORK = conditions::MAX_TOTAL_SAT_WORK / 4;
// Example: a question answered from the memo with no search steps adds 128 to the scan's work, and
// one that searched for 500 steps adds 628. Cheap questions therefore still use up the scan's
// share.
constexpr std::uint64_t EXCLUSION_QUESTION_COST = 128;

// Whether the exclusion scan must stop before its next question: the model-wide work is
// spent (recorded by the search itself), or the scan asked its share of questions (noted in
// `curtailed` for the caller to record).
bool curtailed_scan(const conditions::ConditionModel& model, std::uint64_t questions, std::uint64_t max_questions,
                    std::uint64_t scan_work, bool& curtailed) {
  // Tested first, and without setting `curtailed`: when the model-wide work is spent, the search
  // has already recorded it. The counter belongs to the model, so work done before this scan
  // counts here too.
  if (model.work_counter() >= conditions::MAX_TOTAL_SAT_WORK) return true;
  // Called before a question is asked, so a limit of 3 lets three through and stops the fourth,
  // and a limit of 0 lets none through.
  if (questions >= max_questions || scan_work >= MAX_EXCLUSION_SCAN_WORK) {
    curtailed = true;
    return true;
  }
  return false;
}

}  // namespace

// std::unique drops only equal neighbours, so the sort must come first: B, A, B becomes A, B, B
// and then A, B. The list is taken by value, so callers with a temporary can move it in.
std::vector<std::string> sorted_unique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void export_conditions(const conditions::ConditionModel& model, DiagnosticModel& out,
                       const ConditionExportLimits& limits) {
  const auto& groups = model.mutex_groups();
  // Condition name to the groups that hold it, so each condition visits only its own groups.
  conditions::NameMap<std::vector<std::size_t>> groups_of;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const auto& member : groups[g].conditions) {
      auto& list = groups_of[member];
      // Groups are visited in ascending order, so comparing with the last entry is enough to keep
      // a group from being listed twice when it names the same condition more than once.
      if (list.empty() || list.back() != g) list.push_back(g);
    }
  }

  bool curtailed = false;
  // Counts over the whole export, not per condition: once the limit is reached, later conditions
  // still get their expression and dependencies but no further mutex names.
  std::size_t mutex_names = 0;
  std::vector<std::string> public_names;
  for (const auto& [name, expr] : model.conditions()) {
    if (is_internal_condition_name(name)) continue;
    public_names.push_back(name);
    DiagnosticCondition cond;
    cond.expression = conditions::format_condition_expr(expr);
    std::vector<std::string> refs;
    conditions::collect_condition_refs(expr, refs);
    refs = sorted_unique(std::move(refs));
    // An absent `deps` stands for no dependencies, so an empty list is never stored. The same
    // holds for `mutex_with` below.
    if (!refs.empty()) cond.deps = std::move(refs);
    std::vector<std::string> mutex;
    if (auto it = groups_of.find(name); it != groups_of.end()) {
      for (std::size_t g : it->second) {
        for (const auto& member : groups[g].conditions) {
          if (member == name) continue;
          // One large group would otherwise make the lists quadratic in its size.
          if (mutex_names >= limits.max_mutex_names) {
            curtailed = true;
            // Leaves only the current group. Further groups are still entered, but each stops at
            // its first member other than this condition, since the count never goes down.
            break;
          }
          ++mutex_names;
          mutex.push_back(member);
        }
      }
    }
    if (!mutex.empty()) cond.mutex_with = std::move(mutex);
    out.conditions.insert_or_assign(name, std::move(cond));
  }

  out.condition_param_refs = model.referenced_params();

  out.condition_implications.clear();
  for (const auto& imp : model.implications()) {
    // One internal end is enough to drop the implication, as the record would otherwise show a
    // name that has no entry in `conditions`.
    if (is_internal_condition_name(imp.antecedent) || is_internal_condition_name(imp.consequent)) {
      continue;
    }
    out.condition_implications.push_back(DiagnosticImplication{imp.antecedent, imp.consequent});
  }

  out.condition_mutex_groups.clear();
  for (const auto& group : groups) {
    bool internal = std::any_of(group.conditions.begin(), group.conditions.end(),
                                [](const std::string& n) { return is_internal_condition_name(n); });
    // A single internal member drops the whole group, not just that member: the group is copied
    // with its values, and removing one name alone would leave the two lists out of step.
    if (internal) continue;
    out.condition_mutex_groups.push_back(
        DiagnosticMutexGroup{group.conditions, group.parameter, group.values});
  }

  // One satisfiability question per pair: quadratic in the conditions. The model-wide work
  // budget bounds the search steps, and the question limit bounds the questions (cheap
  // questions may charge next to nothing); either way the pairs found so far are kept.
  out.condition_exclusions.clear();
  if (!limits.exclusions) return;
  // Sorted after the loop above, so `conditions` keeps the model's order while the pairs come out
  // in byte order, smaller name first. The order also decides which pairs are asked before a limit
  // stops the scan, so a cut-short result does not depend on declaration order.
  std::sort(public_names.begin(), public_names.end());
  std::uint64_t questions = 0;
  std::uint64_t scan_work = 0;
  bool stop = false;
  for (std::size_t i = 0; i < public_names.size() && !stop; ++i) {
    // Starting at i + 1 asks each unordered pair once and never pairs a name with itself: n names
    // make n(n-1)/2 questions. With 1,414 names that is 998,991, just under the default limit of
    // 1,000,000; 1,415 names would exceed it.
    for (std::size_t j = i + 1; j < public_names.size(); ++j) {
      // The inner break ends only this row; `stop` in the outer loop's condition ends the whole
      // scan.
      stop = curtailed_scan(model, questions, limits.max_exclusion_questions, scan_work, curtailed);
      if (stop) break;
      ++questions;
      const std::uint64_t before = model.work_counter();
      // Two conditions that can't both hold form an exclusion. The call advances the model's work
      // counter, which is why the counter is read before and after it.
      if (!model.conditions_compatible(public_names[i], public_names[j])) {
        out.condition_exclusions.push_back({public_names[i], public_names[j]});
      }
      scan_work += EXCLUSION_QUESTION_COST + (model.work_counter() - before);
    }
  }
  // Recorded once, after the scan, however many limits were hit. A model without a tracker still
  // gets the shortened lists, but no record that they were cut.
  if (curtailed && model.budget_tracker()) {
    model.budget_tracker()->record(budget::BudgetKind::ConditionSatIterationsTotal);
  }
}

namespace {

// Appends a member whose key the caller knows to be new.
void append_member(Json& obj, const std::string& key, Json value) {
  // `obj` must already be a JSON object, as object_for makes it, since this reaches straight into
  // its underlying member storage.
  obj.get_ref<Json::object_t&>().emplace(key, std::move(value));
}

// An empty object with room for `members` members.
Json object_for(std::size_t members) {
  // Made explicitly as an object because a default Json is null; a mapping with no entries is thus
  // written as {} and not as null.
  Json obj = Json::object();
  obj.get_ref<Json::object_t&>().reserve(members);
  return obj;
}

}  // namespace

Json mappings_to_json(const resolver::MappingsTable& mappings) {
  Json out = object_for(mappings.size());
  for (const auto& [name, tops] : mappings) {
    Json top_obj = object_for(tops.size());
    for (const auto& [top, seconds] : tops) {
      Json second_obj = object_for(seconds.size());
      for (const auto& [second, leaf] : seconds) {
        // A second-level key without a stored value is kept and written as null, so its presence
        // in the template stays visible.
        append_member(second_obj, second, leaf ? Json(*leaf) : Json(nullptr));
      }
      append_member(top_obj, top, std::move(second_obj));
    }
    append_member(out, name, std::move(top_obj));
  }
  return out;
}

Json parameter_to_json(const resolver::ParameterInfo& info) {
  // Tests whether a value is present, not whether it is truthy: a minimum length of 0 or a pattern
  // check that came out false is written as such, and only an absent value becomes null.
  auto or_null = [](const auto& opt) -> Json {
    if (!opt) return nullptr;
    return Json(*opt);
  };
  // Thirteen fixed keys in one list reserved at once, each key text made once.
  Json obj = Json::object();
  auto& members = obj.get_ref<Json::object_t&>();
  members.reserve(13);
  members.emplace("type", info.param_type);
  members.emplace("default", or_null(info.default_value));
  // Absent and empty differ in the result: a parameter without allowed values gets null, one with
  // an empty list gets []. The key is written either way, so readers can rely on it.
  if (info.allowed_values) {
    Json values = Json::array();
    auto& items = values.get_ref<Json::array_t&>();
    items.reserve(info.allowed_values->size());
    for (const auto& v : *info.allowed_values) items.emplace_back(v);
    members.emplace("allowedValues", std::move(values));
  } else {
    members.emplace("allowedValues", nullptr);
  }
  members.emplace("allowedPattern", or_null(info.allowed_pattern));
  members.emplace("allowedPatternValid", or_null(info.allowed_pattern_valid));
  members.emplace("defaultMatchesAllowedPattern", or_null(info.default_matches_allowed_pattern));
  members.emplace("minLength", or_null(info.min_length));
  members.emplace("maxLength", or_null(info.max_length));
  members.emplace("minValue", or_null(info.min_value));
  members.emplace("maxValue", or_null(info.max_value));
  members.emplace("noEcho", info.no_echo);
  return obj;
}

// Looks at the text after the last "/Value", or after a leading "Value", and lets the first piece
// that is not part of an Fn::If decide. "Value.Fn::If.1.Fn::GetAtt" passes: Fn::If and its branch
// index 1 are skipped, and Fn::GetAtt begins with "Fn::". "Value.Name.Fn::GetAtt" fails at "Name",
// a plain key, because the GetAtt is then only a part of the value.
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
    // The text after "/Value" usually begins with a dot, which yields an empty first piece. It is
    // passed over before the branch check, so it can't be mistaken for a branch position.
    if (piece.empty()) continue;
    if (skip_next) {  // the branch position after an Fn::If
      skip_next = false;
      continue;
    }
    if (piece == "Fn::If") {
      skip_next = true;
      continue;
    }
    // The first function other than Fn::If settles the matter; whatever lies deeper, such as the
    // argument positions of an Fn::Join, is not examined.
    return piece.starts_with("Fn::");
  }
  // Nothing but Fn::If steps was found, or nothing at all. A path with no "/Value" and no leading
  // "Value" leaves `rest` empty and so passes as well.
  return true;
}

RecordMap<std::vector<GetAttRef>> output_getatt_table(const std::vector<graph::Edge>& edges) {
  constexpr std::string_view kOutputPrefix = "__output__";
  RecordMap<std::vector<GetAttRef>> table;
  for (const auto& edge : edges) {
    if (!std::string_view(edge.source).starts_with(kOutputPrefix)) continue;
    if (edge.kind.tag() != resolver::RefKind::Tag::GetAtt) continue;
    if (!output_getatt_position_passes(edge.source_path)) continue;
    // Output edges carry the output's name behind the prefix: "__output__Url" is filed under
    // "Url", the key export_output looks up.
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
  // Seeded with what `out` already holds, then extended with each pair appended, so repeats within
  // `refs` are dropped too. The length prefix keeps pairs apart that join to the same text: ("ab",
  // "cd") gives "2:abcd" and ("abc", "d") gives "3:abcd". First-seen order is kept.
  std::unordered_set<std::string> seen;
  for (const auto& r : out) seen.insert(key(r));
  for (const auto& ref : refs) {
    if (seen.insert(key(ref)).second) out.push_back(ref);
  }
}

// Both tests must hold for the same defect: a fatal defect of a later phase, or a non-fatal one
// from parsing, does not set the flag.
bool has_parse_errors(const std::vector<ParseDefect>& defects) noexcept {
  return std::any_of(defects.begin(), defects.end(), [](const ParseDefect& d) {
    return d.is_fatal() && d.phase == DefectPhase::Parse;
  });
}

namespace {

// The observations the built-in rules read (see ExportFields::Lean).
void copy_read_observations(const model::ResourceDiagnostics& obs, DiagnosticResource& out) {
  out.find_in_map_refs = obs.find_in_map_refs;
  out.simple_subs = to_path_variables(obs.simple_subs);
  out.empty_joins = obs.empty_joins;
  out.condition_refs = obs.condition_refs;
  out.unused_sub_keys = to_path_variables(obs.unused_sub_keys);
  out.raw_pseudo_params = to_path_variables(obs.raw_pseudo_params);
  out.secretsmanager_ref_paths = obs.secretsmanager_ref_paths;
  out.invalid_refs.reserve(obs.invalid_refs.size());
  for (const auto& p : obs.invalid_refs) out.invalid_refs.push_back(PathTarget{p.path, p.value});
  out.select_indexes = obs.select_indexes;
}

DiagnosticResource export_resource(const std::string& id, const model::ResolvedResource& res,
                                   const graph::ReferenceGraph& graph, ExportFields fields) {
  using serialization::resolved_value_to_json;
  // True for AllButProperties as well; the properties have their own, stricter test below. A new
  // field that only the lean form should omit belongs under `all`.
  const bool all = fields != ExportFields::Lean;
  DiagnosticResource r;
  if (fields == ExportFields::All) {
    r.properties.reserve(res.properties.size());
    for (const auto& [name, value] : res.properties) {
      // A property without a resolved value keeps its name and is written as null.
      r.properties.insert_or_assign(name, value ? resolved_value_to_json(*value) : Json(nullptr));
    }
  }
  for (const graph::Edge& e : graph.outgoing_edges(id)) r.outgoing_refs.push_back(to_outgoing_ref(e));
  if (all) {
    const std::vector<const graph::Edge*> incoming = graph.incoming(id);
    r.incoming_refs.reserve(incoming.size());
    for (const graph::Edge* e : incoming) r.incoming_refs.push_back(to_incoming_ref(*e));
  }
  r.resource_type = res.resource_type;
  r.condition = res.condition;
  if (all) {
    r.depends_on = res.depends_on;
    // Two levels can be empty: the outer one when the attribute is missing, the inner one when it
    // has no resolved value. Both are tested before the double dereference, and either leaves the
    // field absent.
    if (res.deletion_policy && *res.deletion_policy) {
      r.deletion_policy = resolved_value_to_json(**res.deletion_policy);
    }
    if (res.update_replace_policy && *res.update_replace_policy) {
      r.update_replace_policy = resolved_value_to_json(**res.update_replace_policy);
    }
  }
  r.creation_policy = res.creation_policy;
  r.update_policy = res.update_policy;
  if (all) {
    // The observations are dereferenced without a test in both forms, so a resource must have its
    // diagnostics attached before it is exported.
    copy_resource_observations(*res.diagnostics, r);
  } else {
    copy_read_observations(*res.diagnostics, r);
  }
  return r;
}

DiagnosticOutput export_output(const std::string& name, const model::ResolvedOutput& o,
                               const RecordMap<std::vector<GetAttRef>>& getatt_table) {
  using serialization::resolved_value_to_json;
  DiagnosticOutput d;
  if (o.value) {
    // The references found in the value itself go in first, and the graph's pairs are appended
    // later only if they are new. This order decides the order of `getatt_refs`.
    serialization::collect_getatt_refs_string_position(*o.value, d.getatt_refs);
    d.value = resolved_value_to_json(*o.value);
    std::vector<std::string> refs;
    resolved_value::collect_condition_refs_from_resolved(*o.value, refs);
    d.condition_refs = sorted_unique(std::move(refs));
  }
  // Runs even when the output has no resolved value, so references known only from the graph are
  // still reported.
  if (const auto* extra = getatt_table.find(name)) append_unique_getatt_refs(*extra, d.getatt_refs);
  if (o.export_name && *o.export_name) d.export_name = resolved_value_to_json(**o.export_name);
  d.description = o.description;
  d.condition = o.condition;
  return d;
}

}  // namespace

void for_each_diagnostic_resource(const model::SemanticModel& m,
                                  const std::function<void(const std::string&, DiagnosticResource&&)>& take,
                                  ExportFields fields) {
  // The record is a temporary that ends with the callback: `take` must move out what it wants to
  // keep, and only one resource record exists here at a time.
  for (const auto& [id, res] : m.resources) take(id, export_resource(id, res, m.reference_graph, fields));
}

void for_each_diagnostic_output(const model::SemanticModel& m,
                                const std::function<void(const std::string&, DiagnosticOutput&&)>& take) {
  // Built once before the loop, so the edge list is scanned a single time and not again for each
  // output.
  const auto getatt_table = output_getatt_table(m.reference_graph.edges());
  for (const auto& [name, o] : m.outputs) take(name, export_output(name, o, getatt_table));
}

DiagnosticModel to_diagnostic_json(const model::SemanticModel& m) {
  DiagnosticModel out = diagnostic_model_without_items(m);
  out.resources.reserve(m.resources.size());
  for_each_diagnostic_resource(
      m, [&](const std::string& id, DiagnosticResource&& r) { out.resources.insert_or_assign(id, std::move(r)); });
  out.outputs.reserve(m.outputs.size());
  for_each_diagnostic_output(
      m, [&](const std::string& name, DiagnosticOutput&& o) { out.outputs.insert_or_assign(name, std::move(o)); });
  const auto& edges = m.reference_graph.edges();
  out.edges.reserve(edges.size());
  for (const auto& e : edges) out.edges.push_back(to_reference_edge(e));
  return out;
}

DiagnosticModel diagnostic_model_summary(const model::SemanticModel& m, ExportFields fields, bool with_exclusions) {
  DiagnosticModel out;
  const graph::ReferenceGraph& graph = m.reference_graph;
  const bool all = fields != ExportFields::Lean;

  // Without a stored condition model there is nothing to export, and all condition fields stay
  // empty.
  if (m.condition_model_storage) {
    ConditionExportLimits limits;
    limits.exclusions = all && with_exclusions;
    export_conditions(m.condition_model(), out, limits);
  }

  // The lookup hands back a pointer to the type text inside the model, so nothing is copied. Cycle
  // members that are not resources yield null and can't cause a cycle to be dropped.
  if (all) out.cycles = export_cycles(graph.cycles(), m.transforms(), [&](const std::string& id) -> const std::string* {
    const auto* res = m.resources.find(id);
    return res == nullptr ? nullptr : &res->resource_type;
  });

  out.template_info.format_version = m.format_version();
  out.template_info.description = m.description();
  out.template_info.transforms = m.transforms();
  out.template_info.raw_top_level_keys = m.raw_top_level_keys();

  if (all) {
    for (const auto& [id, res] : m.resources) {
      // Holds only resources that carry a condition; a missing ID means the resource is
      // unconditional or unknown.
      if (res.condition) out.resource_condition_map.insert_or_assign(id, *res.condition);
    }
  }

  out.output_empty_joins = m.output_empty_joins;
  out.output_select_indexes = m.output_select_indexes;
  out.globals_param_refs = m.globals_param_refs;
  out.fn_if_conditions = m.fn_if_conditions;
  // The model's sets visit in byte order already.
  out.sam_implicit_resources.assign(m.sam_implicit_resources.begin(), m.sam_implicit_resources.end());
  // Sorting fixes the order whatever order the source containers visit in, which keeps the
  // document the same on every run.
  out.find_in_map_names = sorted_unique({m.find_in_map_names.begin(), m.find_in_map_names.end()});
  out.params_referenced_in_definitions =
      sorted_unique({m.params_referenced_in_definitions.begin(), m.params_referenced_in_definitions.end()});
  out.is_cdk = m.is_cdk;
  out.has_dynamic_findinmap_name = m.has_dynamic_findinmap_name;
  out.has_parse_errors = has_parse_errors(m.defects);
  return out;
}

DiagnosticModel diagnostic_model_without_items(const model::SemanticModel& m, ExportFields fields) {
  // With the default for exclusions, a full export pays for the pairwise scan here; a lean one
  // does not.
  DiagnosticModel out = diagnostic_model_summary(m, fields);

  for (const auto& [id, info] : m.parameters) out.parameters.insert_or_assign(id, parameter_to_json(info));
  out.mappings = mappings_to_json(m.mappings);

  // Parameters and mappings are filled by this point, since the lean form includes them; what
  // follows belongs to the other forms only.
  if (fields == ExportFields::Lean) return out;

  out.parsed_rules.reserve(m.template_rules.size());
  for (const auto& rule : m.template_rules) {
    DiagnosticRule r;
    r.name = rule.name;
    r.condition = rule.condition;
    for (const auto& a : rule.assertions) {
      r.assertions.push_back(DiagnosticRuleAssertion{a.assert_expr, a.assert_description});
    }
    out.parsed_rules.push_back(std::move(r));
  }

  out.resolution_sources.reserve(m.resolution_sources.size());
  for (const auto& [key, source] : m.resolution_sources) {
    // The table's key is a pair: resource ID first, property path second. All three fields are
    // strings, so a swapped order would compile unnoticed.
    out.resolution_sources.push_back(ResolutionSource{key.first, key.second, source});
  }
  return out;
}

}  // namespace formwork::template_model::diagnostic

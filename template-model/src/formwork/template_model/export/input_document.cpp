/*
 * Turns a diagnostic model into one tree of JSON objects, with a small writer for each record
 * type. The writers take their record by rvalue, move its strings and JSON values into an
 * ObjectWriter and hand the finished object up, so a record is spent once it is written.
 * write_document sets the order of the top-level keys, and an ItemSource tells it whether
 * resources, outputs and edges come from the record or are made from a semantic model. The sized
 * entry points share write_sized_document, which adds the body length and turns JSON library
 * errors into a Result.
 */
#include "formwork/template_model/export/input_document.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::template_model::diagnostic {

namespace {

// Builds one JSON object key by key (record keys are fixed and map keys come from maps with
// unique keys).
class ObjectWriter {
 public:
  // Starts as an empty object, not as null: get_ref to the object type throws for a value of
  // another type, and a record without members must still come out as {}.
  ObjectWriter() : json_(Json::object()) {}
  // Reserves capacity only. Writing fewer keys leaves no trace in the document, and writing more
  // still works at the price of growing the storage.
  explicit ObjectWriter(std::size_t members) : json_(Json::object()) {
    json_.get_ref<Json::object_t&>().reserve(members);
  }

  // The order of the put calls in a writer is the key order of the document. Both arguments are
  // taken by value, so a caller that passes an rvalue pays for moves and not for copies.
  ObjectWriter& put(std::string key, Json value) {
    json_.get_ref<Json::object_t&>().emplace(std::move(key), std::move(value));
    return *this;
  }
  // Writes the key with null when the value is absent.
  template <class T>
  ObjectWriter& put_or_null(std::string key, std::optional<T>&& value) {
    // Presence alone decides: a string that is present but empty is written as an empty string,
    // not as null.
    if (value) return put(std::move(key), Json(std::move(*value)));
    return put(std::move(key), nullptr);
  }
  // Leaves the key out when the value is absent.
  template <class T>
  ObjectWriter& put_if(std::string key, std::optional<T>&& value) {
    // A reader finds no key here, where put_or_null gives it a null, so exchanging the two for a
    // field changes the shape of the document.
    if (value) put(std::move(key), Json(std::move(*value)));
    return *this;
  }

  // Callable on an rvalue only, hence the std::move(w).take() that ends the writers; the
  // ObjectWriter is spent afterwards.
  Json take() && { return std::move(json_); }

 private:
  Json json_;
};

// 1 when an optional member will be written, else 0: objects reserve room for exactly the
// members they get (one of these is written for every reference of a template).
template <class T>
std::size_t present(const std::optional<T>& value) {
  return value ? 1 : 0;
}

// Moves each string into the array in list order. An empty list gives [] and not null.
Json strings(std::vector<std::string>&& list) {
  Json arr = Json::array();
  auto& a = arr.get_ref<Json::array_t&>();
  a.reserve(list.size());
  for (auto& s : list) a.emplace_back(std::move(s));
  // Swapping with a temporary frees the vector's buffer right away; clear() would keep the
  // capacity for as long as the record lives.
  std::vector<std::string>().swap(list);
  return arr;
}

// `write` gets each element as an rvalue, once and in list order, and returns the value to store.
// Both plain functions and lambdas fit.
template <class T, class F>
Json array_of(std::vector<T>&& list, F&& write) {
  Json arr = Json::array();
  auto& a = arr.get_ref<Json::array_t&>();
  a.reserve(list.size());
  for (auto& item : list) a.push_back(write(std::move(item)));
  // The records are consumed: their emptied shells go now, not when the whole model does.
  std::vector<T>().swap(list);
  return arr;
}

template <class V, class F>
Json object_of(RecordMap<V>&& map, F&& write) {
  // Members follow the map's iteration order. The keys are copied, because they are read through a
  // const entry; only the values are moved.
  ObjectWriter w(map.size());
  // The map's entries are read-only through its interface; the record is consumed, so
  // each value is moved out through a const_cast of the entry it no longer needs.
  for (const auto& entry : map) {
    auto& value = const_cast<V&>(entry.second);
    w.put(entry.first, write(std::move(value)));
  }
  // The entries now hold moved-from values, so the map is replaced by an empty one. Nothing may
  // expect to read them from the record after this call.
  map = RecordMap<V>{};
  return std::move(w).take();
}

Json write_template(DiagnosticTemplate&& t) {
  ObjectWriter w(5);  // "bodySize" is added once the document is written
  w.put_or_null("formatVersion", std::move(t.format_version));
  w.put_or_null("description", std::move(t.description));
  w.put("transforms", strings(std::move(t.transforms)));
  w.put("rawTopLevelKeys", strings(std::move(t.raw_top_level_keys)));
  return std::move(w).take();
}

Json write_condition(DiagnosticCondition&& c) {
  // Presence counts, not content. With an expression and an empty deps list but no mutex_with, 1 +
  // 1 + 0 = 2 members are reserved, and "deps" is written as []. With none of the three the result
  // is {}.
  ObjectWriter w(present(c.expression) + present(c.deps) + present(c.mutex_with));
  w.put_if("expression", std::move(c.expression));
  if (c.deps) w.put("deps", strings(std::move(*c.deps)));
  if (c.mutex_with) w.put("mutexWith", strings(std::move(*c.mutex_with)));
  return std::move(w).take();
}

Json write_implication(DiagnosticImplication&& i) {
  ObjectWriter w(2);
  w.put("antecedent", std::move(i.antecedent));
  w.put("consequent", std::move(i.consequent));
  return std::move(w).take();
}

Json write_mutex_group(DiagnosticMutexGroup&& g) {
  ObjectWriter w(3);
  w.put("conditions", strings(std::move(g.conditions)));
  w.put("parameter", std::move(g.parameter));
  w.put("values", strings(std::move(g.values)));
  return std::move(w).take();
}

Json write_outgoing(OutgoingRef&& r) {
  // Three keys are fixed and two depend on the reference: one with an attr but no condition
  // context reserves 3 + 1 + 0 = 4.
  ObjectWriter w(3 + present(r.attr) + present(r.condition_context));
  w.put("sourcePath", std::move(r.source_path));
  w.put("target", std::move(r.target));
  w.put("kind", std::move(r.kind));
  w.put_if("attr", std::move(r.attr));
  w.put_if("conditionContext", std::move(r.condition_context));
  return std::move(w).take();
}

Json write_incoming(IncomingRef&& r) {
  ObjectWriter w(3 + present(r.attr));
  w.put("source", std::move(r.source));
  w.put("sourcePath", std::move(r.source_path));
  w.put("kind", std::move(r.kind));
  w.put_if("attr", std::move(r.attr));
  return std::move(w).take();
}

Json write_getatt(GetAttRef&& r) {
  ObjectWriter w(2);
  w.put("resource", std::move(r.resource));
  w.put("attribute", std::move(r.attribute));
  return std::move(w).take();
}

Json write_path_variable(PathVariable&& p) {
  ObjectWriter w(2);
  w.put("path", std::move(p.path));
  w.put("variable", std::move(p.variable));
  return std::move(w).take();
}

Json write_path_target(PathTarget&& p) {
  ObjectWriter w(2);
  w.put("path", std::move(p.path));
  w.put("target", std::move(p.target));
  return std::move(w).take();
}

Json write_conditional_null(ConditionalNull&& n) {
  ObjectWriter w(3);
  w.put("path", std::move(n.path));
  w.put("condition", std::move(n.condition));
  w.put("nullInTrue", n.null_in_true);
  return std::move(w).take();
}

Json write_for_each(DiagnosticForEachExpansion&& e) {
  ObjectWriter w(3);
  w.put("path", std::move(e.path));
  w.put("identifier", std::move(e.identifier));
  w.put("collection", std::move(e.collection));
  return std::move(w).take();
}

Json write_select_index(model::SelectIndex&& s) {
  ObjectWriter w(2);
  w.put("path", std::move(s.path));
  w.put("index", s.index);
  return std::move(w).take();
}

// The lean record leaves an empty list out: the built-in rules read an absent list as empty.
Json write_resource(DiagnosticResource&& r, ExportFields fields = ExportFields::All) {
  // AllButProperties counts as a full record here, since only Lean drops keys; "properties" is
  // then still written, with whatever the record holds.
  const bool all = fields != ExportFields::Lean;
  // A full record writes 24 keys. A lean one writes 4 fixed keys and up to 10 lists, so 14 is its
  // upper bound. A new key should raise the matching number to keep the reservation right.
  ObjectWriter w(all ? 24 : 14);
  w.put("resourceType", std::move(r.resource_type));
  w.put_or_null("condition", std::move(r.condition));
  if (all) {
    w.put("dependsOn", strings(std::move(r.depends_on)));
    w.put_or_null("deletionPolicy", std::move(r.deletion_policy));
    w.put_or_null("updateReplacePolicy", std::move(r.update_replace_policy));
  }
  w.put_or_null("creationPolicy", std::move(r.creation_policy));
  w.put_or_null("updatePolicy", std::move(r.update_policy));
  // The property values are JSON already, so the lambda just passes each one through by move.
  if (all) w.put("properties", object_of(std::move(r.properties), [](Json&& v) { return std::move(v); }));
  // The list is tested before it is moved, as array_of leaves it empty. Without outgoing
  // references a lean record has no such key, while a full one has []. The other lists with this
  // test follow the same pattern.
  if (all || !r.outgoing_refs.empty()) w.put("outgoingRefs", array_of(std::move(r.outgoing_refs), write_outgoing));
  if (all) w.put("incomingRefs", array_of(std::move(r.incoming_refs), write_incoming));
  if (all || !r.find_in_map_refs.empty()) w.put("findInMapRefs", strings(std::move(r.find_in_map_refs)));
  if (all || !r.simple_subs.empty()) w.put("simpleSubs", array_of(std::move(r.simple_subs), write_path_variable));
  if (all) w.put("redundantSubs", strings(std::move(r.redundant_subs)));
  if (all || !r.empty_joins.empty()) w.put("emptyJoins", strings(std::move(r.empty_joins)));
  if (all) {
    w.put("hardcodedPartitionArns", strings(std::move(r.hardcoded_partition_arns)));
    w.put("conditionallyNullProps", array_of(std::move(r.conditionally_null_props), write_conditional_null));
  }
  if (all || !r.condition_refs.empty()) w.put("conditionRefs", strings(std::move(r.condition_refs)));
  if (all) {
    w.put("forEachExpansions", array_of(std::move(r.for_each_expansions), write_for_each));
    w.put("unsubstitutedVariables", array_of(std::move(r.unsubstituted_variables), write_path_variable));
  }
  if (all || !r.unused_sub_keys.empty()) w.put("unusedSubKeys", array_of(std::move(r.unused_sub_keys), write_path_variable));
  if (all || !r.raw_pseudo_params.empty()) w.put("rawPseudoParams", array_of(std::move(r.raw_pseudo_params), write_path_variable));
  if (all || !r.secretsmanager_ref_paths.empty()) w.put("secretsmanagerRefPaths", strings(std::move(r.secretsmanager_ref_paths)));
  if (all || !r.invalid_refs.empty()) w.put("invalidRefs", array_of(std::move(r.invalid_refs), write_path_target));
  if (all || !r.select_indexes.empty()) w.put("selectIndexes", array_of(std::move(r.select_indexes), write_select_index));
  return std::move(w).take();
}

Json write_output(DiagnosticOutput&& o) {
  // An output has a single form whatever ExportFields says: six keys, with null for an absent text
  // and [] for an empty list.
  ObjectWriter w(6);
  w.put("value", std::move(o.value));
  w.put_or_null("description", std::move(o.description));
  w.put_or_null("condition", std::move(o.condition));
  w.put_or_null("exportName", std::move(o.export_name));
  w.put("getattRefs", array_of(std::move(o.getatt_refs), write_getatt));
  w.put("conditionRefs", strings(std::move(o.condition_refs)));
  return std::move(w).take();
}

Json write_edge(ReferenceEdge&& e) {
  ObjectWriter w(4 + present(e.attr) + present(e.condition_context));
  w.put("source", std::move(e.source));
  w.put("sourcePath", std::move(e.source_path));
  w.put("target", std::move(e.target));
  w.put("kind", std::move(e.kind));
  w.put_if("attr", std::move(e.attr));
  w.put_if("conditionContext", std::move(e.condition_context));
  return std::move(w).take();
}

Json write_assertion(DiagnosticRuleAssertion&& a) {
  ObjectWriter w(1 + present(a.assert_description));
  w.put("assertExpr", std::move(a.assert_expr));
  w.put_if("assertDescription", std::move(a.assert_description));
  return std::move(w).take();
}

Json write_rule(DiagnosticRule&& r) {
  ObjectWriter w(3);
  w.put("name", std::move(r.name));
  w.put_or_null("condition", std::move(r.condition));
  w.put("assertions", array_of(std::move(r.assertions), write_assertion));
  return std::move(w).take();
}

Json write_resolution_source(ResolutionSource&& s) {
  ObjectWriter w(3);
  w.put("resourceId", std::move(s.resource_id));
  w.put("propertyPath", std::move(s.property_path));
  w.put("source", std::move(s.source));
  return std::move(w).take();
}

Json write_string_lists(std::vector<std::vector<std::string>>&& lists) {
  // Empty inner lists are kept: a list of A and B followed by an empty one gives [["A","B"],[]].
  return array_of(std::move(lists), [](std::vector<std::string>&& l) { return strings(std::move(l)); });
}

// The records that grow with the template's items: taken from the record, or, when the
// record was made without them, made from the semantic model one at a time and written at
// once, so that no more than one of them is alive next to the document.
struct ItemSource {
  // Null means that the record handed over next to this source holds the items. The pointer does
  // not own the model, which must live until the document is written.
  const model::SemanticModel* model = nullptr;
  // Chooses the top-level keys in write_document. It reaches the single resources only when
  // `model` is set.
  ExportFields fields = ExportFields::All;
};

Json write_resources(DiagnosticModel& m, ItemSource from) {
  if (from.model == nullptr) {
    // A lambda is needed because a function passed as a value loses its default argument, and
    // object_of calls with one argument only. Resources taken from the record are therefore
    // written with ExportFields::All.
    return object_of(std::move(m.resources), [](DiagnosticResource&& r) { return write_resource(std::move(r)); });
  }
  ObjectWriter w(from.model->resources.size());
  // The fields are used twice, for making the record and for choosing its keys. Members land in
  // the order in which the callback is invoked.
  for_each_diagnostic_resource(
      *from.model,
      [&](const std::string& id, DiagnosticResource&& r) { w.put(id, write_resource(std::move(r), from.fields)); },
      from.fields);
  return std::move(w).take();
}

Json write_outputs(DiagnosticModel& m, ItemSource from) {
  if (from.model == nullptr) return object_of(std::move(m.outputs), write_output);
  ObjectWriter w(from.model->outputs.size());
  for_each_diagnostic_output(
      *from.model, [&](const std::string& name, DiagnosticOutput&& o) { w.put(name, write_output(std::move(o))); });
  return std::move(w).take();
}

Json write_edges(DiagnosticModel& m, ItemSource from) {
  if (from.model == nullptr) return array_of(std::move(m.edges), write_edge);
  // The graph is only read. to_reference_edge makes a temporary record for each edge, and
  // write_edge uses it up before the next one is made, so the array keeps the graph's edge order.
  const auto& edges = from.model->reference_graph.edges();
  Json arr = Json::array();
  auto& a = arr.get_ref<Json::array_t&>();
  a.reserve(edges.size());
  for (const auto& e : edges) a.push_back(write_edge(to_reference_edge(e)));
  return arr;
}

Json write_document(DiagnosticModel&& m, ItemSource from) {
  const bool all = from.fields != ExportFields::Lean;
  // A full document has 25 keys and a lean one 15. The difference is the ten keys under `if
  // (all)`: four about conditions, then edges, cycles, isCdk and the last three.
  ObjectWriter w(all ? 25 : 15);
  // Must stay the first key, because write_sized_document finds this object through begin().
  w.put("template", write_template(std::move(m.template_info)));
  w.put("parameters", object_of(std::move(m.parameters), [](Json&& v) { return std::move(v); }));
  w.put("conditions", object_of(std::move(m.conditions), write_condition));
  w.put("conditionParamRefs", strings(std::move(m.condition_param_refs)));
  if (all) {
    w.put("conditionImplications", array_of(std::move(m.condition_implications), write_implication));
    w.put("conditionMutexGroups", array_of(std::move(m.condition_mutex_groups), write_mutex_group));
    w.put("conditionExclusions", write_string_lists(std::move(m.condition_exclusions)));
    w.put("resourceConditionMap",
          object_of(std::move(m.resource_condition_map), [](std::string&& s) { return Json(std::move(s)); }));
  }
  w.put("mappings", std::move(m.mappings));
  // Passed as an lvalue: write_resources, write_outputs and write_edges move items out of the
  // record when from.model is null and leave the record alone otherwise.
  w.put("resources", write_resources(m, from));
  w.put("outputs", write_outputs(m, from));
  if (all) w.put("edges", write_edges(m, from));
  if (all) w.put("cycles", write_string_lists(std::move(m.cycles)));
  w.put("outputEmptyJoins", strings(std::move(m.output_empty_joins)));
  w.put("outputSelectIndexes", array_of(std::move(m.output_select_indexes), write_select_index));
  w.put("samImplicitResources", strings(std::move(m.sam_implicit_resources)));
  w.put("globalsParamRefs", strings(std::move(m.globals_param_refs)));
  if (all) w.put("isCdk", m.is_cdk);
  w.put("fnIfConditions", strings(std::move(m.fn_if_conditions)));
  w.put("findInMapNames", strings(std::move(m.find_in_map_names)));
  w.put("paramsReferencedInDefinitions", strings(std::move(m.params_referenced_in_definitions)));
  w.put("hasDynamicFindinmapName", m.has_dynamic_findinmap_name);
  if (all) {
    w.put("hasParseErrors", m.has_parse_errors);
    w.put("parsedRules", array_of(std::move(m.parsed_rules), write_rule));
    w.put("resolutionSources", array_of(std::move(m.resolution_sources), write_resolution_source));
  }
  return std::move(w).take();
}

// The document with the template's byte length added to its "template" object.
Result<Json, InputDocumentError> write_sized_document(DiagnosticModel&& model, ItemSource from,
                                                      std::uint64_t body_size) {
  try {
    Json doc = write_document(std::move(model), from);
    // begin() is the "template" entry that write_document puts first. "bodySize" becomes the last
    // key of that object and fills the fifth place reserved in write_template.
    doc.get_ref<Json::object_t&>().begin()->second.get_ref<Json::object_t&>().emplace("bodySize", body_size);
    return doc;
  } catch (const nlohmann::json::exception& e) {
    // Only exceptions of the JSON library become an error value; others, such as std::bad_alloc,
    // pass on to the caller. The model may be partly moved from by then.
    return make_err(InputDocumentError{input_document_error_message(e.what())});
  }
}

}  // namespace

// The default ItemSource has no semantic model and asks for all fields, so everything comes from
// the record. No "bodySize" is added, and JSON library exceptions reach the caller.
Json write_diagnostic_json(DiagnosticModel&& m) { return write_document(std::move(m), ItemSource{}); }

Json write_diagnostic_json(const DiagnosticModel& model) {
  // The writers use up their input, so the whole record is copied first. A caller that is done
  // with its record avoids this cost by passing an rvalue.
  DiagnosticModel copy = model;
  // The std::move selects the rvalue overload; a plain `copy` would bind to this const overload
  // again and recurse without end.
  return write_diagnostic_json(std::move(copy));
}

std::string input_document_error_message(std::string_view detail) {
  return fmt::format("Failed to serialize the semantic model for rule evaluation: {}", detail);
}

Result<Json, InputDocumentError> write_input_document(DiagnosticModel&& model, std::uint64_t body_size) {
  return write_sized_document(std::move(model), ItemSource{}, body_size);
}

Result<Json, InputDocumentError> semantic_model_to_input_json(const model::SemanticModel& model,
                                                              ExportFields fields) {
  // The same document as write_input_document(to_diagnostic_json(model), ...), without
  // holding every resource, output and edge record next to the document being written.
  return write_sized_document(diagnostic_model_without_items(model, fields), ItemSource{&model, fields},
                              model.body_size);
}

}  // namespace formwork::template_model::diagnostic

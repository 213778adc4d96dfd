#include "formwork/rego_engine/input_value.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/conversion.hpp"
#include "formwork/template_model/export/diagnostic_model.hpp"
#include "formwork/template_model/export/input_document.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::rego_engine {

namespace {

namespace dm = template_model::diagnostic;
using builtins::TextPool;

// The members of one object, sorted by name once complete (record and map keys are unique, so
// nothing is left to merge).
// The record's member names are literals: each is looked up in the pool by its text once and
// found again by its address.
class RecordKeys {
 public:
  explicit RecordKeys(TextPool& pool) : pool_(pool) {}
  rego::Value get(const char* literal) {
    auto it = keys_.find(literal);
    if (it == keys_.end()) it = keys_.emplace(literal, pool_.get(std::string_view(literal))).first;
    return it->second;
  }

  static void sort_by_name(std::vector<rego::Entry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const rego::Entry& a, const rego::Entry& b) { return a.first.as_string() < b.first.as_string(); });
  }

  // Sorts a record's members by name. The records of one kind name the same pooled keys in the
  // same order, so the order found for a sequence of keys is kept and reused when the same
  // sequence comes again (a bounded number of sequences is kept).
  void sort(std::vector<rego::Entry>& entries) {
    if (entries.size() > MAX_KEPT_KEYS) {
      sort_by_name(entries);
      return;
    }
    std::size_t hash = entries.size();
    for (const auto& e : entries) {
      const void* id = e.first.identity();
      if (id == nullptr) {
        sort_by_name(entries);
        return;
      }
      hash = hash * 1000003u ^ std::hash<const void*>()(id);
    }
    const auto found = orders_.find(hash);
    if (found != orders_.end() && same_keys(found->second.keys, entries)) {
      apply(found->second.order, entries);
      return;
    }
    std::vector<std::uint32_t> order(entries.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return entries[a].first.as_string() < entries[b].first.as_string();
    });
    if (found == orders_.end() && orders_.size() < MAX_ORDERS) {
      // The keys are held, so no other text can take their addresses while the order is kept.
      std::vector<rego::Value> keys;
      keys.reserve(entries.size());
      for (const auto& e : entries) keys.push_back(e.first);
      orders_.emplace(hash, Order{std::move(keys), order});
    }
    apply(order, entries);
  }

 private:
  static constexpr std::size_t MAX_ORDERS = 256;
  static constexpr std::size_t MAX_KEPT_KEYS = 64;
  struct Order {
    std::vector<rego::Value> keys;
    std::vector<std::uint32_t> order;
  };

  static bool same_keys(const std::vector<rego::Value>& keys, const std::vector<rego::Entry>& entries) {
    if (keys.size() != entries.size()) return false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].identity() != entries[i].first.identity()) return false;
    }
    return true;
  }
  static void apply(const std::vector<std::uint32_t>& order, std::vector<rego::Entry>& entries) {
    std::vector<rego::Entry> sorted;
    sorted.reserve(entries.size());
    for (const std::uint32_t i : order) sorted.push_back(std::move(entries[i]));
    entries.swap(sorted);
  }

  TextPool& pool_;
  std::unordered_map<const char*, rego::Value> keys_;
  std::unordered_map<std::size_t, Order> orders_;
};

class InputMembers {
 public:
  InputMembers(TextPool& pool, RecordKeys& keys, std::size_t members) : pool_(pool), keys_(keys) {
    entries_.reserve(members);
  }

  // A member named by a literal.
  InputMembers& put(const char* key, rego::Value value) {
    entries_.emplace_back(keys_.get(key), std::move(value));
    return *this;
  }
  // A member named by a map's key.
  InputMembers& put_named(const std::string& key, rego::Value value) {
    entries_.emplace_back(pool_.get(std::string_view(key)), std::move(value));
    named_ = true;
    return *this;
  }
  InputMembers& text(const char* key, std::string&& value) { return put(key, pool_.get(std::move(value))); }
  InputMembers& json(const char* key, Json&& value) {
    return put(key, builtins::json_to_value(std::move(value), pool_));
  }
  // Writes the key with null when the value is absent.
  InputMembers& text_or_null(const char* key, std::optional<std::string>&& value) {
    return value ? text(key, std::move(*value)) : put(key, rego::Value());
  }
  InputMembers& json_or_null(const char* key, std::optional<Json>&& value) {
    return value ? json(key, std::move(*value)) : put(key, rego::Value());
  }
  // Leaves the key out when the value is absent.
  InputMembers& text_if(const char* key, std::optional<std::string>&& value) {
    return value ? text(key, std::move(*value)) : *this;
  }

  rego::Value take() && {
    // Most records of a large template have many empty lists and maps: each is the pool's one
    // empty value, as in a converted document.
    if (entries_.empty()) return pool_.empty_object();
    // A map's keys rarely come again in the same sequence: only records keep their order.
    if (named_) {
      RecordKeys::sort_by_name(entries_);
    } else {
      keys_.sort(entries_);
    }
    return rego::Value::sorted_object(std::move(entries_));
  }

 private:
  TextPool& pool_;
  RecordKeys& keys_;
  std::vector<rego::Entry> entries_;
  bool named_ = false;
};

template <class T>
std::size_t present_member(const std::optional<T>& value) {
  return value ? 1 : 0;
}

// Writes the rule-input document's members in the JSON writer's shapes, record by record.
class InputValueWriter {
 public:
  rego::Value texts(std::vector<std::string>&& list) {
    if (list.empty()) return pool_.empty_array();
    std::vector<rego::Value> items;
    items.reserve(list.size());
    for (auto& s : list) items.push_back(pool_.get(std::move(s)));
    std::vector<std::string>().swap(list);
    return rego::Value::array(std::move(items));
  }

  template <class T, class F>
  rego::Value array_of(std::vector<T>&& list, F write) {
    if (list.empty()) return pool_.empty_array();
    std::vector<rego::Value> items;
    items.reserve(list.size());
    for (auto& item : list) items.push_back((this->*write)(std::move(item)));
    std::vector<T>().swap(list);
    return rego::Value::array(std::move(items));
  }

  template <class V, class F>
  rego::Value object_of(dm::RecordMap<V>&& map, F write) {
    InputMembers m(pool_, keys_, map.size());
    // The record is consumed: each value is moved out of the entry it no longer needs.
    for (const auto& entry : map) m.put_named(entry.first, (this->*write)(std::move(const_cast<V&>(entry.second))));
    map = dm::RecordMap<V>{};
    return std::move(m).take();
  }

  rego::Value json_value(Json&& v) { return builtins::json_to_value(std::move(v), pool_); }
  rego::Value text_value(std::string&& s) { return pool_.get(std::move(s)); }

  rego::Value write_template(dm::DiagnosticTemplate&& t, std::uint64_t body_size) {
    InputMembers m(pool_, keys_, 5);
    m.text_or_null("formatVersion", std::move(t.format_version));
    m.text_or_null("description", std::move(t.description));
    m.put("transforms", texts(std::move(t.transforms)));
    m.put("rawTopLevelKeys", texts(std::move(t.raw_top_level_keys)));
    // A size beyond the signed range is a double, as a JSON number read back would be.
    m.put("bodySize", body_size <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                          ? rego::Value::integer(static_cast<std::int64_t>(body_size))
                          : rego::Value::number(static_cast<double>(body_size)));
    return std::move(m).take();
  }

  rego::Value write_condition(dm::DiagnosticCondition&& c) {
    InputMembers m(pool_, keys_, present_member(c.expression) + present_member(c.deps) + present_member(c.mutex_with));
    m.text_if("expression", std::move(c.expression));
    if (c.deps) m.put("deps", texts(std::move(*c.deps)));
    if (c.mutex_with) m.put("mutexWith", texts(std::move(*c.mutex_with)));
    return std::move(m).take();
  }

  rego::Value write_implication(dm::DiagnosticImplication&& i) {
    InputMembers m(pool_, keys_, 2);
    m.text("antecedent", std::move(i.antecedent));
    m.text("consequent", std::move(i.consequent));
    return std::move(m).take();
  }

  rego::Value write_mutex_group(dm::DiagnosticMutexGroup&& g) {
    InputMembers m(pool_, keys_, 3);
    m.put("conditions", texts(std::move(g.conditions)));
    m.text("parameter", std::move(g.parameter));
    m.put("values", texts(std::move(g.values)));
    return std::move(m).take();
  }

  rego::Value write_outgoing(dm::OutgoingRef&& r) {
    InputMembers m(pool_, keys_, 3 + present_member(r.attr) + present_member(r.condition_context));
    m.text("sourcePath", std::move(r.source_path));
    m.text("target", std::move(r.target));
    m.text("kind", std::move(r.kind));
    m.text_if("attr", std::move(r.attr));
    m.text_if("conditionContext", std::move(r.condition_context));
    return std::move(m).take();
  }

  rego::Value write_incoming(dm::IncomingRef&& r) {
    InputMembers m(pool_, keys_, 3 + present_member(r.attr));
    m.text("source", std::move(r.source));
    m.text("sourcePath", std::move(r.source_path));
    m.text("kind", std::move(r.kind));
    m.text_if("attr", std::move(r.attr));
    return std::move(m).take();
  }

  rego::Value write_getatt(dm::GetAttRef&& r) {
    InputMembers m(pool_, keys_, 2);
    m.text("resource", std::move(r.resource));
    m.text("attribute", std::move(r.attribute));
    return std::move(m).take();
  }

  rego::Value write_path_variable(dm::PathVariable&& p) {
    InputMembers m(pool_, keys_, 2);
    m.text("path", std::move(p.path));
    m.text("variable", std::move(p.variable));
    return std::move(m).take();
  }

  rego::Value write_path_target(dm::PathTarget&& p) {
    InputMembers m(pool_, keys_, 2);
    m.text("path", std::move(p.path));
    m.text("target", std::move(p.target));
    return std::move(m).take();
  }

  rego::Value write_conditional_null(dm::ConditionalNull&& n) {
    InputMembers m(pool_, keys_, 3);
    m.text("path", std::move(n.path));
    m.text("condition", std::move(n.condition));
    m.put("nullInTrue", rego::Value::boolean(n.null_in_true));
    return std::move(m).take();
  }

  rego::Value write_for_each(dm::DiagnosticForEachExpansion&& e) {
    InputMembers m(pool_, keys_, 3);
    m.text("path", std::move(e.path));
    m.text("identifier", std::move(e.identifier));
    m.text("collection", std::move(e.collection));
    return std::move(m).take();
  }

  rego::Value write_select_index(template_model::model::SelectIndex&& s) {
    InputMembers m(pool_, keys_, 2);
    m.text("path", std::move(s.path));
    m.put("index", rego::Value::integer(s.index));
    return std::move(m).take();
  }

  rego::Value write_resource(dm::DiagnosticResource&& r) {
    InputMembers m(pool_, keys_, 24);
    m.text("resourceType", std::move(r.resource_type));
    m.text_or_null("condition", std::move(r.condition));
    m.put("dependsOn", texts(std::move(r.depends_on)));
    m.json_or_null("deletionPolicy", std::move(r.deletion_policy));
    m.json_or_null("updateReplacePolicy", std::move(r.update_replace_policy));
    m.json_or_null("creationPolicy", std::move(r.creation_policy));
    m.json_or_null("updatePolicy", std::move(r.update_policy));
    m.put("properties", object_of(std::move(r.properties), &InputValueWriter::json_value));
    m.put("outgoingRefs", array_of(std::move(r.outgoing_refs), &InputValueWriter::write_outgoing));
    m.put("incomingRefs", array_of(std::move(r.incoming_refs), &InputValueWriter::write_incoming));
    m.put("findInMapRefs", texts(std::move(r.find_in_map_refs)));
    m.put("simpleSubs", array_of(std::move(r.simple_subs), &InputValueWriter::write_path_variable));
    m.put("redundantSubs", texts(std::move(r.redundant_subs)));
    m.put("emptyJoins", texts(std::move(r.empty_joins)));
    m.put("hardcodedPartitionArns", texts(std::move(r.hardcoded_partition_arns)));
    m.put("conditionallyNullProps",
          array_of(std::move(r.conditionally_null_props), &InputValueWriter::write_conditional_null));
    m.put("conditionRefs", texts(std::move(r.condition_refs)));
    m.put("forEachExpansions", array_of(std::move(r.for_each_expansions), &InputValueWriter::write_for_each));
    m.put("unsubstitutedVariables",
          array_of(std::move(r.unsubstituted_variables), &InputValueWriter::write_path_variable));
    m.put("unusedSubKeys", array_of(std::move(r.unused_sub_keys), &InputValueWriter::write_path_variable));
    m.put("rawPseudoParams", array_of(std::move(r.raw_pseudo_params), &InputValueWriter::write_path_variable));
    m.put("secretsmanagerRefPaths", texts(std::move(r.secretsmanager_ref_paths)));
    m.put("invalidRefs", array_of(std::move(r.invalid_refs), &InputValueWriter::write_path_target));
    m.put("selectIndexes", array_of(std::move(r.select_indexes), &InputValueWriter::write_select_index));
    return std::move(m).take();
  }

  rego::Value write_output(dm::DiagnosticOutput&& o) {
    InputMembers m(pool_, keys_, 6);
    m.json("value", std::move(o.value));
    m.text_or_null("description", std::move(o.description));
    m.text_or_null("condition", std::move(o.condition));
    m.json_or_null("exportName", std::move(o.export_name));
    m.put("getattRefs", array_of(std::move(o.getatt_refs), &InputValueWriter::write_getatt));
    m.put("conditionRefs", texts(std::move(o.condition_refs)));
    return std::move(m).take();
  }

  rego::Value write_edge(dm::ReferenceEdge&& e) {
    InputMembers m(pool_, keys_, 4 + present_member(e.attr) + present_member(e.condition_context));
    m.text("source", std::move(e.source));
    m.text("sourcePath", std::move(e.source_path));
    m.text("target", std::move(e.target));
    m.text("kind", std::move(e.kind));
    m.text_if("attr", std::move(e.attr));
    m.text_if("conditionContext", std::move(e.condition_context));
    return std::move(m).take();
  }

  rego::Value write_assertion(dm::DiagnosticRuleAssertion&& a) {
    InputMembers m(pool_, keys_, 1 + present_member(a.assert_description));
    m.json("assertExpr", std::move(a.assert_expr));
    m.text_if("assertDescription", std::move(a.assert_description));
    return std::move(m).take();
  }

  rego::Value write_rule(dm::DiagnosticRule&& r) {
    InputMembers m(pool_, keys_, 3);
    m.text("name", std::move(r.name));
    m.json_or_null("condition", std::move(r.condition));
    m.put("assertions", array_of(std::move(r.assertions), &InputValueWriter::write_assertion));
    return std::move(m).take();
  }

  rego::Value write_resolution_source(dm::ResolutionSource&& s) {
    InputMembers m(pool_, keys_, 3);
    m.text("resourceId", std::move(s.resource_id));
    m.text("propertyPath", std::move(s.property_path));
    m.text("source", std::move(s.source));
    return std::move(m).take();
  }

  rego::Value write_string_list(std::vector<std::string>&& list) { return texts(std::move(list)); }

  // The records that grow with the template's items are made one at a time from the model and
  // written at once, as the JSON writer does.
  rego::Value write_resources(const template_model::model::SemanticModel& model) {
    InputMembers m(pool_, keys_, model.resources.size());
    dm::for_each_diagnostic_resource(model, [&](const std::string& id, dm::DiagnosticResource&& r) {
      m.put_named(id, write_resource(std::move(r)));
    });
    return std::move(m).take();
  }

  rego::Value write_outputs(const template_model::model::SemanticModel& model) {
    InputMembers m(pool_, keys_, model.outputs.size());
    dm::for_each_diagnostic_output(model, [&](const std::string& name, dm::DiagnosticOutput&& o) {
      m.put_named(name, write_output(std::move(o)));
    });
    return std::move(m).take();
  }

  rego::Value write_edges(const template_model::model::SemanticModel& model) {
    const auto& edges = model.reference_graph.edges();
    std::vector<rego::Value> items;
    if (edges.empty()) return pool_.empty_array();
    items.reserve(edges.size());
    for (const auto& e : edges) items.push_back(write_edge(dm::to_reference_edge(e)));
    return rego::Value::array(std::move(items));
  }

  rego::Value write_document(dm::DiagnosticModel&& d, const template_model::model::SemanticModel& model) {
    using W = InputValueWriter;
    InputMembers m(pool_, keys_, 25);
    m.put("template", write_template(std::move(d.template_info), model.body_size));
    m.put("parameters", object_of(std::move(d.parameters), &W::json_value));
    m.put("conditions", object_of(std::move(d.conditions), &W::write_condition));
    m.put("conditionParamRefs", texts(std::move(d.condition_param_refs)));
    m.put("conditionImplications", array_of(std::move(d.condition_implications), &W::write_implication));
    m.put("conditionMutexGroups", array_of(std::move(d.condition_mutex_groups), &W::write_mutex_group));
    m.put("conditionExclusions", array_of(std::move(d.condition_exclusions), &W::write_string_list));
    m.put("resourceConditionMap", object_of(std::move(d.resource_condition_map), &W::text_value));
    m.json("mappings", std::move(d.mappings));
    m.put("resources", write_resources(model));
    m.put("outputs", write_outputs(model));
    m.put("edges", write_edges(model));
    m.put("cycles", array_of(std::move(d.cycles), &W::write_string_list));
    m.put("outputEmptyJoins", texts(std::move(d.output_empty_joins)));
    m.put("outputSelectIndexes", array_of(std::move(d.output_select_indexes), &W::write_select_index));
    m.put("samImplicitResources", texts(std::move(d.sam_implicit_resources)));
    m.put("globalsParamRefs", texts(std::move(d.globals_param_refs)));
    m.put("isCdk", rego::Value::boolean(d.is_cdk));
    m.put("fnIfConditions", texts(std::move(d.fn_if_conditions)));
    m.put("findInMapNames", texts(std::move(d.find_in_map_names)));
    m.put("paramsReferencedInDefinitions", texts(std::move(d.params_referenced_in_definitions)));
    m.put("hasDynamicFindinmapName", rego::Value::boolean(d.has_dynamic_findinmap_name));
    m.put("hasParseErrors", rego::Value::boolean(d.has_parse_errors));
    m.put("parsedRules", array_of(std::move(d.parsed_rules), &W::write_rule));
    m.put("resolutionSources", array_of(std::move(d.resolution_sources), &W::write_resolution_source));
    return std::move(m).take();
  }

 private:
  TextPool pool_;
  RecordKeys keys_{pool_};
};

}  // namespace

Result<rego::Value, std::string> semantic_model_to_input_value(const template_model::model::SemanticModel& model) {
  try {
    InputValueWriter writer;
    return writer.write_document(dm::diagnostic_model_without_items(model), model);
  } catch (const nlohmann::json::exception& e) {
    return make_err(dm::input_document_error_message(e.what()));
  }
}

}  // namespace formwork::rego_engine

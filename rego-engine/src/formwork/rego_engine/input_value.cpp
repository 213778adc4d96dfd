#include "formwork/rego_engine/input_value.hpp"

#include <algorithm>
#include <iterator>
#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/conversion.hpp"
#include "formwork/template_model/export/diagnostic_model.hpp"
#include "formwork/template_model/export/input_document.hpp"
#include "formwork/template_model/graph/edge.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::rego_engine {

namespace {

namespace dm = template_model::diagnostic;
namespace graph = template_model::graph;
namespace resolver = template_model::resolver;
namespace resolved_value = template_model::resolved_value;
namespace serialization = template_model::serialization;
using builtins::KnownTexts;
using builtins::TextPool;

// An optional member's place in OPTIONAL_INPUT_MEMBERS, found from its name while compiling.
consteval std::size_t optional_member(std::string_view name) {
  for (std::size_t i = 0; i < OPTIONAL_INPUT_MEMBERS.size(); ++i) {
    if (OPTIONAL_INPUT_MEMBERS[i] == name) return i;
  }
  throw "not an optional input member";
}
constexpr std::size_t kImplications = optional_member("conditionImplications");
constexpr std::size_t kMutexGroups = optional_member("conditionMutexGroups");
constexpr std::size_t kExclusions = optional_member("conditionExclusions");
constexpr std::size_t kResourceConditionMap = optional_member("resourceConditionMap");
constexpr std::size_t kCycles = optional_member("cycles");
constexpr std::size_t kIsCdk = optional_member("isCdk");
constexpr std::size_t kParsedRules = optional_member("parsedRules");
constexpr std::size_t kResolutionSources = optional_member("resolutionSources");
constexpr std::size_t kConditionallyNullProps = optional_member("conditionallyNullProps");
constexpr std::size_t kForEachExpansions = optional_member("forEachExpansions");
constexpr std::size_t kIncomingRefs = optional_member("incomingRefs");
constexpr std::size_t kOptionalMembers = OPTIONAL_INPUT_MEMBERS.size();

// The member names of the records this file writes, in byte order (the order of an object's
// text keys): a name's number is its place here, found while compiling, so the members of a
// record put in the order of their numbers are in the object's order, and nothing is sorted.
constexpr std::array<std::string_view, 103> INPUT_RECORD_NAMES = {
    "__conditional", "__dynamic", "__enum", "__if_false", "__if_true", "__kind", "__param_type", "__ref",
    "allowedPattern", "allowedPatternValid", "allowedValues", "antecedent", "assertDescription",
    "assertExpr", "assertions", "attr", "attribute", "bodySize", "collection", "condition",
    "conditionContext", "conditionExclusions", "conditionImplications", "conditionMutexGroups",
    "conditionParamRefs", "conditionRefs", "conditionallyNullProps", "conditions", "consequent",
    "creationPolicy", "cycles", "default", "defaultMatchesAllowedPattern", "deletionPolicy", "dependsOn",
    "deps", "description", "edges", "emptyJoins", "exportName", "expression", "findInMapNames",
    "findInMapRefs", "fnIfConditions", "forEachExpansions", "formatVersion", "getattRefs",
    "globalsParamRefs", "hardcodedPartitionArns", "hasDynamicFindinmapName", "hasParseErrors", "identifier",
    "incomingRefs", "index", "invalidRefs", "isCdk", "kind", "mappings", "maxLength", "maxValue",
    "minLength", "minValue", "mutexWith", "name", "noEcho", "nullInTrue", "outgoingRefs", "outputEmptyJoins",
    "outputSelectIndexes", "outputs", "parameter", "parameters", "paramsReferencedInDefinitions",
    "parsedRules", "path", "properties", "propertyPath", "rawPseudoParams", "rawTopLevelKeys",
    "redundantSubs", "resolutionSources", "resource", "resourceConditionMap", "resourceId", "resourceType",
    "resources", "samImplicitResources", "secretsmanagerRefPaths", "selectIndexes", "simpleSubs", "source",
    "sourcePath", "target", "template", "transforms", "type", "unsubstitutedVariables", "unusedSubKeys",
    "updatePolicy", "updateReplacePolicy", "value", "values", "variable"};
static_assert(std::is_sorted(INPUT_RECORD_NAMES.begin(), INPUT_RECORD_NAMES.end()));
static_assert(std::adjacent_find(INPUT_RECORD_NAMES.begin(), INPUT_RECORD_NAMES.end()) == INPUT_RECORD_NAMES.end());
// A pool shares no longer text (KnownTexts takes none), so an equal text of the template would
// not be the name's value.
static_assert(std::all_of(INPUT_RECORD_NAMES.begin(), INPUT_RECORD_NAMES.end(),
                          [](std::string_view name) { return name.size() <= builtins::MAX_SHARED_TEXT; }));

using RecordName = std::uint8_t;
static_assert(INPUT_RECORD_NAMES.size() <= std::numeric_limits<RecordName>::max());

consteval RecordName record_name(std::string_view name) {
  for (std::size_t i = 0; i < INPUT_RECORD_NAMES.size(); ++i) {
    if (INPUT_RECORD_NAMES[i] == name) return static_cast<RecordName>(i);
  }
  throw "not a record name of the rule input";
}

// The record names as the process's one value of each (rego::Value::interned), made on first
// use and never freed: a conversion may run while statics are being destroyed. A conversion's
// pool knows them, so a text of the template equal to a name is the name's value.
const KnownTexts& record_names() {
  static const KnownTexts* const names = new KnownTexts(INPUT_RECORD_NAMES);
  return *names;
}

// Whether a member named `a` comes before one named `b` in an object (the texts' byte order, as
// std::string's): keys that differ in their first byte, as most of a map's do, are ordered
// without a call of memcmp.
bool key_before(const rego::Entry& a, const rego::Entry& b) {
  const std::string& x = a.first.as_string();
  const std::string& y = b.first.as_string();
  if (!x.empty() && !y.empty() && x[0] != y[0]) {
    return static_cast<unsigned char>(x[0]) < static_cast<unsigned char>(y[0]);
  }
  return x < y;
}

// The members of one object: a record's, put in name order, or a map's, sorted once complete
// (map keys are unique, so nothing is left to merge).
class InputMembers {
 public:
  InputMembers(TextPool& pool, const KnownTexts& names, std::size_t members) : pool_(pool), names_(names) {
    entries_.reserve(members);
  }

  // A record member: members are put in the order of their names.
  InputMembers& put(RecordName name, rego::Value value) {
    assert((entries_.empty() || name > last_) && "record members put out of name order");
#ifndef NDEBUG
    last_ = name;
#endif
    entries_.emplace_back(names_.value(name), std::move(value));
    return *this;
  }
  // A member named by a map's key, in any order.
  InputMembers& put_named(const std::string& key, rego::Value value) {
    entries_.emplace_back(pool_.get(std::string_view(key)), std::move(value));
    named_ = true;
    return *this;
  }

  rego::Value take() && {
    // Most records of a large template have many empty lists and maps: each is the pool's one
    // empty value, as in a converted document.
    if (entries_.empty()) return pool_.empty_object();
    if (named_) {
      std::sort(entries_.begin(), entries_.end(),
                [](const rego::Entry& a, const rego::Entry& b) { return key_before(a, b); });
    }
    return rego::Value::sorted_object(std::move(entries_));
  }

 private:
  TextPool& pool_;
  const KnownTexts& names_;
  std::vector<rego::Entry> entries_;
  bool named_ = false;
#ifndef NDEBUG
  RecordName last_ = 0;
#endif
};

// The object of members whose text keys come in any order and may repeat, as
// rego::Value::object makes it (sorted by key, the last value of a repeated key kept under its
// first key), sorted and merged in place: a short list by insertion, which keeps equal keys in
// their order as a stable sort does.
rego::Value object_keeping_last(std::vector<rego::Entry> members) {
  const auto less = [](const rego::Entry& a, const rego::Entry& b) { return key_before(a, b); };
  constexpr std::size_t kInsertionSortedUpTo = 16;
  const std::size_t n = members.size();
  if (n > kInsertionSortedUpTo) {
    std::stable_sort(members.begin(), members.end(), less);
  } else {
    for (std::size_t i = 1; i < n; ++i) {
      if (!less(members[i], members[i - 1])) continue;
      rego::Entry moving = std::move(members[i]);
      std::size_t j = i;
      do {
        members[j] = std::move(members[j - 1]);
        --j;
      } while (j > 0 && less(moving, members[j - 1]));
      members[j] = std::move(moving);
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (kept > 0 && members[kept - 1].first.as_string() == members[i].first.as_string()) {
      members[kept - 1].second = std::move(members[i].second);
    } else {
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
  }
  members.resize(kept);
  return rego::Value::sorted_object(std::move(members));
}

template <class T>
std::size_t present_member(const std::optional<T>& value) {
  return value ? 1 : 0;
}

// Writes the rule-input document's members in the JSON writer's shapes, record by record.
class InputValueWriter {
 public:
  InputValueWriter(const InputShape& shape, const template_model::model::SemanticModel& model)
      : graph_edges_(model.reference_graph.edges()), edge_texts_(graph_edges_.size()) {
    for (std::size_t i = 0; i < kOptionalMembers; ++i) wanted_[i] = shape.writes_optional(i);
    pool_.reserve(expected_texts(model.body_size));
  }

  // About as many distinct texts as a template of `body_size` bytes gives its document (on the
  // corpus most tables are then made at their final size, the rest grow once), at most
  // MAX_EXPECTED_TEXTS: a larger template's table grows as it goes.
  static constexpr std::size_t MAX_EXPECTED_TEXTS = 4096;
  static std::size_t expected_texts(std::uint64_t body_size) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(body_size / 96 + 64, MAX_EXPECTED_TEXTS));
  }

  rego::Value text_ref(const std::string& s) { return pool_.get(std::string_view(s)); }
  rego::Value text_or_null(const std::optional<std::string>& s) { return s ? text_ref(*s) : rego::Value(); }

  rego::Value texts_of(const std::vector<std::string>& list) {
    if (list.empty()) return pool_.empty_array();
    std::vector<rego::Value> items;
    items.reserve(list.size());
    for (const auto& s : list) items.push_back(text_ref(s));
    return rego::Value::array(std::move(items));
  }

  template <class T, class F>
  rego::Value array_from(const std::vector<T>& list, F write) {
    if (list.empty()) return pool_.empty_array();
    std::vector<rego::Value> items;
    items.reserve(list.size());
    for (const auto& item : list) items.push_back(write(item));
    return rego::Value::array(std::move(items));
  }

  rego::Value write_condition(const dm::DiagnosticCondition& c) {
    InputMembers m(pool_, names_, present_member(c.expression) + present_member(c.deps) + present_member(c.mutex_with));
    if (c.deps) m.put(record_name("deps"), texts_of(*c.deps));
    if (c.expression) m.put(record_name("expression"), text_ref(*c.expression));
    if (c.mutex_with) m.put(record_name("mutexWith"), texts_of(*c.mutex_with));
    return std::move(m).take();
  }

  rego::Value write_implication(const dm::DiagnosticImplication& i) {
    InputMembers m(pool_, names_, 2);
    m.put(record_name("antecedent"), text_ref(i.antecedent));
    m.put(record_name("consequent"), text_ref(i.consequent));
    return std::move(m).take();
  }

  rego::Value write_mutex_group(const dm::DiagnosticMutexGroup& g) {
    InputMembers m(pool_, names_, 3);
    m.put(record_name("conditions"), texts_of(g.conditions));
    m.put(record_name("parameter"), text_ref(g.parameter));
    m.put(record_name("values"), texts_of(g.values));
    return std::move(m).take();
  }

  // A JSON value as written in the template: its texts pooled, the document left as it is.
  rego::Value json_ref(const Json& j) { return builtins::json_to_value(j, pool_); }

  // Whether a value's conversion is worth keeping for its other holders: a container, or a text
  // too long for the pool to share.
  static bool worth_sharing(const Json& j) {
    return (j.is_string() && j.get_ref<const std::string&>().size() > builtins::MAX_SHARED_TEXT) ||
           (j.is_structured() && !j.empty());
  }
  static bool worth_sharing(const resolver::ResolvedValue& v) {
    if (const auto* c = v.as<resolver::Concrete>()) return worth_sharing(c->value());
    return v.is<resolver::List>() || v.is<resolver::Map>() || v.is<resolver::Enum>() || v.is<resolver::Conditional>();
  }

  // The conversion of `key`'s value, made by `convert` the first time and shared after: a value
  // the model holds in many places (a serverless global that every function takes, a mapping's
  // value that many lookups give) becomes one Rego value that all its places hold, where the
  // JSON document would hold a copy in each.
  template <class Convert>
  rego::Value shared_conversion(const void* key, Convert&& convert) {
    if (auto hit = shared_.find(key); hit != shared_.end()) return hit->second;
    rego::Value v = convert();
    shared_.emplace(key, v);
    return v;
  }

  // The marker form of a resolved value (the export's JSON form of it, see resolved_json.hpp)
  // built as a value: a Map's repeated key takes its last value, as in the written object. A
  // value held by more than one owner is converted once.
  rego::Value resolved(const resolver::ResolvedValuePtr& p) {
    if (p.use_count() > 1 && worth_sharing(*p)) return shared_conversion(p.get(), [&] { return resolved(*p); });
    return resolved(*p);
  }
  rego::Value resolved(const resolver::ResolvedValue& v) {
    switch (v.kind()) {
      case resolver::ValueKind::Concrete: {
        const auto& c = *v.as<resolver::Concrete>();
        if (c.json.use_count() > 1 && worth_sharing(c.value())) {
          return shared_conversion(&c.value(), [&] { return json_ref(c.value()); });
        }
        return json_ref(c.value());
      }
      case resolver::ValueKind::List: {
        const auto& list = v.as<resolver::List>()->items;
        if (list.empty()) return pool_.empty_array();
        std::vector<rego::Value> items;
        items.reserve(list.size());
        for (const auto& item : list) items.push_back(resolved(item));
        return rego::Value::array(std::move(items));
      }
      case resolver::ValueKind::Map: {
        const auto& entries = v.as<resolver::Map>()->entries;
        if (entries.empty()) return pool_.empty_object();
        std::vector<rego::Entry> members;
        members.reserve(entries.size());
        for (const auto& e : entries) members.emplace_back(text_ref(e.key), resolved(e.value));
        return object_keeping_last(std::move(members));
      }
      case resolver::ValueKind::Enum: {
        const auto& variants = v.as<resolver::Enum>()->variants;
        rego::Value list = pool_.empty_array();
        if (!variants.empty()) {
          std::vector<rego::Value> items;
          items.reserve(variants.size());
          for (const auto& item : variants) items.push_back(resolved(item));
          list = rego::Value::array(std::move(items));
        }
        InputMembers m(pool_, names_, 1);
        m.put(record_name("__enum"), std::move(list));
        return std::move(m).take();
      }
      case resolver::ValueKind::Conditional: {
        const auto& c = *v.as<resolver::Conditional>();
        InputMembers m(pool_, names_, 3);
        m.put(record_name("__conditional"), text_ref(c.condition));
        m.put(record_name("__if_false"), resolved(c.if_false));
        m.put(record_name("__if_true"), resolved(c.if_true));
        return std::move(m).take();
      }
      case resolver::ValueKind::Reference: {
        const auto& r = *v.as<resolver::Reference>();
        InputMembers m(pool_, names_, 2);
        m.put(record_name("__kind"), pool_.get(serialization::ref_kind_marker_text(r.kind)));
        m.put(record_name("__ref"), text_ref(r.target));
        return std::move(m).take();
      }
      case resolver::ValueKind::Dynamic: {
        InputMembers m(pool_, names_, 1);
        m.put(record_name("__dynamic"), text_ref(v.as<resolver::Dynamic>()->reason));
        return std::move(m).take();
      }
      case resolver::ValueKind::TypedDynamic: {
        const auto& d = *v.as<resolver::TypedDynamic>();
        InputMembers m(pool_, names_, 2);
        m.put(record_name("__dynamic"), text_ref(d.reason));
        m.put(record_name("__param_type"), text_ref(d.param_type));
        return std::move(m).take();
      }
    }
    return rego::Value();
  }

  rego::Value resolved_or_null(const std::optional<resolver::ResolvedValuePtr>& v) {
    return v && *v ? resolved(*v) : rego::Value();
  }

  // The kind's text, pooled once per kind (a kind beyond the kept ones is pooled each time).
  const rego::Value& kind_text(const resolver::RefKind& kind) {
    const auto tag = static_cast<std::size_t>(kind.tag());
    if (tag >= kind_texts_.size()) {
      other_kind_text_ = pool_.get(dm::ref_kind_text(kind));
      return other_kind_text_;
    }
    rego::Value& kept = kind_texts_[tag];
    if (!kept.is_string()) kept = pool_.get(dm::ref_kind_text(kind));
    return kept;
  }

  // The pooled texts of an edge's reference records. An edge of the graph has two records (in
  // the edge list and among its source's outgoing references): its texts are pooled once. A
  // text too long to pool is written anew for each record, as a converted document has it.
  struct EdgeTexts {
    rego::Value attr;     // null for a kind without one
    rego::Value context;  // null without a condition context
    rego::Value source_path;
    rego::Value target;
    bool made = false;
  };
  const EdgeTexts& edge_texts(const graph::Edge& e) {
    const graph::Edge* first = graph_edges_.data();
    const bool in_graph = std::less_equal<>()(first, &e) && std::less<>()(&e, first + graph_edges_.size());
    EdgeTexts& t = in_graph ? edge_texts_[static_cast<std::size_t>(&e - first)] : other_edge_;
    if (t.made && in_graph) return t;
    const std::string* attr = dm::ref_kind_attr_text(e.kind);
    t.attr = attr != nullptr ? text_ref(*attr) : rego::Value();
    t.context = e.condition_context ? text_ref(*e.condition_context) : rego::Value();
    t.source_path = text_ref(e.source_path);
    t.target = text_ref(e.target);
    t.made = true;
    return t;
  }

  // A text kept for more than one record: the same pooled text, or a copy of its own of a text
  // too long to pool.
  static rego::Value kept_text(const rego::Value& text) {
    return text.as_string().size() > builtins::MAX_SHARED_TEXT ? rego::Value::string(text.as_string()) : text;
  }

  // A reference record: the edge's kind, attribute (when the kind has one) and source path,
  // with those of its source, target and condition context that the record carries. The
  // members are put in name order.
  rego::Value reference_of(const graph::Edge& e, bool with_source, bool with_target, bool with_context) {
    const EdgeTexts& t = edge_texts(e);
    const bool attr = !t.attr.is_null();
    const bool context = with_context && !t.context.is_null();
    InputMembers m(pool_, names_,
                   2 + std::size_t{attr} + std::size_t{context} + std::size_t{with_source} + std::size_t{with_target});
    if (attr) m.put(record_name("attr"), kept_text(t.attr));
    if (context) m.put(record_name("conditionContext"), kept_text(t.context));
    m.put(record_name("kind"), kind_text(e.kind));
    if (with_source) m.put(record_name("source"), text_ref(e.source));
    m.put(record_name("sourcePath"), kept_text(t.source_path));
    if (with_target) m.put(record_name("target"), kept_text(t.target));
    return std::move(m).take();
  }

  // The records of dm::to_outgoing_ref, dm::to_incoming_ref and dm::to_reference_edge.
  rego::Value outgoing_of(const graph::Edge& e) { return reference_of(e, false, true, true); }
  rego::Value incoming_of(const graph::Edge& e) { return reference_of(e, true, false, false); }
  rego::Value edge_of(const graph::Edge& e) { return reference_of(e, true, true, true); }

  rego::Value path_pair(const template_model::model::PathValuePair& p, RecordName second) {
    InputMembers m(pool_, names_, 2);
    m.put(record_name("path"), text_ref(p.path));
    m.put(second, text_ref(p.value));  // "target" or "variable": after "path"
    return std::move(m).take();
  }

  rego::Value path_variables(const std::vector<template_model::model::PathValuePair>& list) {
    return array_from(list, [&](const auto& p) { return path_pair(p, record_name("variable")); });
  }

  rego::Value select_indexes_of(const std::vector<template_model::model::SelectIndex>& list) {
    return array_from(list, [&](const template_model::model::SelectIndex& s) {
      InputMembers m(pool_, names_, 2);
      m.put(record_name("index"), rego::Value::integer(s.index));
      m.put(record_name("path"), text_ref(s.path));
      return std::move(m).take();
    });
  }

  // The resource `id`, the model's `index`th.
  rego::Value resource_of(std::size_t index, const std::string& id, const template_model::model::ResolvedResource& res,
                          const graph::ReferenceGraph& graph) {
    const template_model::model::ResourceDiagnostics& obs = *res.diagnostics;
    InputMembers m(pool_, names_, 24);
    // Members in name order.
    m.put(record_name("condition"), text_or_null(res.condition));
    m.put(record_name("conditionRefs"), texts_of(obs.condition_refs));
    if (wanted_[kConditionallyNullProps]) {
      m.put(record_name("conditionallyNullProps"),
          array_from(obs.conditionally_null_props, [&](const template_model::model::ConditionalNullEntry& n) {
            InputMembers c(pool_, names_, 3);
            c.put(record_name("condition"), text_ref(n.condition));
            c.put(record_name("nullInTrue"), rego::Value::boolean(n.null_in_true_branch));
            c.put(record_name("path"), text_ref(n.path));
            return std::move(c).take();
          }));
    }
    m.put(record_name("creationPolicy"), res.creation_policy ? json_ref(*res.creation_policy) : rego::Value());
    m.put(record_name("deletionPolicy"), resolved_or_null(res.deletion_policy));
    m.put(record_name("dependsOn"), texts_of(res.depends_on));
    m.put(record_name("emptyJoins"), texts_of(obs.empty_joins));
    m.put(record_name("findInMapRefs"), texts_of(obs.find_in_map_refs));
    if (wanted_[kForEachExpansions]) {
      m.put(record_name("forEachExpansions"),
          array_from(obs.foreach_expansions, [&](const template_model::model::ForEachExpansion& e) {
            InputMembers c(pool_, names_, 3);
            c.put(record_name("collection"), text_ref(e.collection_source));
            c.put(record_name("identifier"), text_ref(e.identifier));
            c.put(record_name("path"), text_ref(e.property_path));
            return std::move(c).take();
          }));
    }
    m.put(record_name("hardcodedPartitionArns"), texts_of(obs.hardcoded_partition_arns));
    if (wanted_[kIncomingRefs]) {
      const std::vector<const graph::Edge*> incoming = graph.incoming(id);
      m.put(record_name("incomingRefs"), array_from(incoming, [&](const graph::Edge* e) { return incoming_of(*e); }));
    }
    m.put(record_name("invalidRefs"),
          array_from(obs.invalid_refs, [&](const auto& p) { return path_pair(p, record_name("target")); }));
    {
      const auto edges = graph.outgoing_edges(index, id);
      std::vector<rego::Value> out;
      out.reserve(static_cast<std::size_t>(std::distance(edges.begin(), edges.end())));
      for (const graph::Edge& e : edges) out.push_back(outgoing_of(e));
      m.put(record_name("outgoingRefs"), out.empty() ? pool_.empty_array() : rego::Value::array(std::move(out)));
    }
    {
      InputMembers p(pool_, names_, res.properties.size());
      for (const auto& [name, value] : res.properties) p.put_named(name, value ? resolved(value) : rego::Value());
      m.put(record_name("properties"), std::move(p).take());
    }
    m.put(record_name("rawPseudoParams"), path_variables(obs.raw_pseudo_params));
    m.put(record_name("redundantSubs"), texts_of(obs.redundant_subs));
    m.put(record_name("resourceType"), text_ref(res.resource_type));
    m.put(record_name("secretsmanagerRefPaths"), texts_of(obs.secretsmanager_ref_paths));
    m.put(record_name("selectIndexes"), select_indexes_of(obs.select_indexes));
    m.put(record_name("simpleSubs"), path_variables(obs.simple_subs));
    m.put(record_name("unsubstitutedVariables"), path_variables(obs.unsubstituted_variables));
    m.put(record_name("unusedSubKeys"), path_variables(obs.unused_sub_keys));
    m.put(record_name("updatePolicy"), res.update_policy ? json_ref(*res.update_policy) : rego::Value());
    m.put(record_name("updateReplacePolicy"), resolved_or_null(res.update_replace_policy));
    return std::move(m).take();
  }

  rego::Value output_of(const std::string& name, const template_model::model::ResolvedOutput& o,
                        const dm::RecordMap<std::vector<dm::GetAttRef>>& getatt_table) {
    std::vector<dm::GetAttRef> getatt_refs;
    std::vector<std::string> condition_refs;
    rego::Value value;
    if (o.value) {
      serialization::collect_getatt_refs_string_position(*o.value, getatt_refs);
      value = resolved(o.value);
      resolved_value::collect_condition_refs_from_resolved(*o.value, condition_refs);
      condition_refs = dm::sorted_unique(std::move(condition_refs));
    }
    if (const auto* extra = getatt_table.find(name)) dm::append_unique_getatt_refs(*extra, getatt_refs);
    InputMembers m(pool_, names_, 6);
    m.put(record_name("condition"), text_or_null(o.condition));
    m.put(record_name("conditionRefs"), texts_of(condition_refs));
    m.put(record_name("description"), text_or_null(o.description));
    m.put(record_name("exportName"), resolved_or_null(o.export_name));
    m.put(record_name("getattRefs"), array_from(getatt_refs, [&](const dm::GetAttRef& r) {
      InputMembers g(pool_, names_, 2);
      g.put(record_name("attribute"), text_ref(r.attribute));
      g.put(record_name("resource"), text_ref(r.resource));
      return std::move(g).take();
    }));
    m.put(record_name("value"), std::move(value));
    return std::move(m).take();
  }

  rego::Value optional_bool(const std::optional<bool>& b) { return b ? rego::Value::boolean(*b) : rego::Value(); }
  rego::Value optional_int(const std::optional<std::int64_t>& i) { return i ? rego::Value::integer(*i) : rego::Value(); }
  // A count beyond the signed range is a double, as a JSON number read back would be.
  static rego::Value count(std::uint64_t n) {
    return n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? rego::Value::integer(static_cast<std::int64_t>(n))
               : rego::Value::number(static_cast<double>(n));
  }
  rego::Value optional_count(const std::optional<std::uint64_t>& n) { return n ? count(*n) : rego::Value(); }

  rego::Value parameter_of(const resolver::ParameterInfo& info) {
    InputMembers m(pool_, names_, 11);
    m.put(record_name("allowedPattern"), text_or_null(info.allowed_pattern));
    m.put(record_name("allowedPatternValid"), optional_bool(info.allowed_pattern_valid));
    m.put(record_name("allowedValues"), info.allowed_values ? texts_of(*info.allowed_values) : rego::Value());
    m.put(record_name("default"), text_or_null(info.default_value));
    m.put(record_name("defaultMatchesAllowedPattern"), optional_bool(info.default_matches_allowed_pattern));
    m.put(record_name("maxLength"), optional_count(info.max_length));
    m.put(record_name("maxValue"), optional_int(info.max_value));
    m.put(record_name("minLength"), optional_count(info.min_length));
    m.put(record_name("minValue"), optional_int(info.min_value));
    m.put(record_name("noEcho"), rego::Value::boolean(info.no_echo));
    m.put(record_name("type"), text_ref(info.param_type));
    return std::move(m).take();
  }

  // Mapping name to top-level key to second-level key to the stored value.
  rego::Value mappings_of(const resolver::MappingsTable& mappings) {
    InputMembers m(pool_, names_, mappings.size());
    for (const auto& [name, tops] : mappings) {
      InputMembers top(pool_, names_, tops.size());
      for (const auto& [key, seconds] : tops) {
        InputMembers second(pool_, names_, seconds.size());
        for (const auto& [leaf_key, leaf] : seconds) second.put_named(leaf_key, leaf ? json_ref(*leaf) : rego::Value());
        top.put_named(key, std::move(second).take());
      }
      m.put_named(name, std::move(top).take());
    }
    return std::move(m).take();
  }

  rego::Value rule_of(const template_model::model::TemplateRule& rule) {
    InputMembers m(pool_, names_, 3);
    m.put(record_name("assertions"), array_from(rule.assertions, [&](const template_model::model::RuleAssertion& a) {
      InputMembers r(pool_, names_, 1 + present_member(a.assert_description));
      if (a.assert_description) r.put(record_name("assertDescription"), text_ref(*a.assert_description));
      r.put(record_name("assertExpr"), json_ref(a.assert_expr));
      return std::move(r).take();
    }));
    m.put(record_name("condition"), rule.condition ? json_ref(*rule.condition) : rego::Value());
    m.put(record_name("name"), text_ref(rule.name));
    return std::move(m).take();
  }

  rego::Value resolution_sources_of(const template_model::model::SemanticModel& model) {
    if (model.resolution_sources.empty()) return pool_.empty_array();
    std::vector<rego::Value> items;
    items.reserve(model.resolution_sources.size());
    for (const auto& [key, source] : model.resolution_sources) {
      InputMembers m(pool_, names_, 3);
      m.put(record_name("propertyPath"), text_ref(key.second));
      m.put(record_name("resourceId"), text_ref(key.first));
      m.put(record_name("source"), text_ref(source));
      items.push_back(std::move(m).take());
    }
    return rego::Value::array(std::move(items));
  }

  rego::Value string_lists(const std::vector<std::vector<std::string>>& lists) {
    return array_from(lists, [&](const std::vector<std::string>& list) { return texts_of(list); });
  }

  // The records that grow with the template's items are written straight from the model.
  rego::Value write_resources(const template_model::model::SemanticModel& model) {
    InputMembers m(pool_, names_, model.resources.size());
    std::size_t index = 0;
    for (const auto& [id, res] : model.resources) m.put_named(id, resource_of(index++, id, res, model.reference_graph));
    return std::move(m).take();
  }

  rego::Value write_outputs(const template_model::model::SemanticModel& model) {
    InputMembers m(pool_, names_, model.outputs.size());
    if (model.outputs.empty()) return std::move(m).take();
    const auto getatt_table = dm::output_getatt_table(model.reference_graph.edges());
    for (const auto& [name, o] : model.outputs) m.put_named(name, output_of(name, o, getatt_table));
    return std::move(m).take();
  }

  rego::Value write_edges(const template_model::model::SemanticModel& model) {
    return array_from(model.reference_graph.edges(), [&](const graph::Edge& e) { return edge_of(e); });
  }

  rego::Value write_document(const template_model::model::SemanticModel& model) {
    // The members without template content come from the export's own step (which also
    // bounds the conditions' work, and asks about pairs of conditions only for a document that
    // holds their exclusions); those with it are written straight from the model.
    const dm::DiagnosticModel d = dm::diagnostic_model_summary(model, dm::ExportFields::All, wanted_[kExclusions]);
    // Members in name order.
    InputMembers m(pool_, names_, 25);
    if (wanted_[kExclusions]) m.put(record_name("conditionExclusions"), string_lists(d.condition_exclusions));
    if (wanted_[kImplications]) {
      m.put(record_name("conditionImplications"),
            array_from(d.condition_implications,
                       [&](const dm::DiagnosticImplication& i) { return write_implication(i); }));
    }
    if (wanted_[kMutexGroups]) {
      m.put(record_name("conditionMutexGroups"),
            array_from(d.condition_mutex_groups,
                       [&](const dm::DiagnosticMutexGroup& g) { return write_mutex_group(g); }));
    }
    m.put(record_name("conditionParamRefs"), texts_of(d.condition_param_refs));
    {
      InputMembers c(pool_, names_, d.conditions.size());
      for (const auto& [name, condition] : d.conditions) c.put_named(name, write_condition(condition));
      m.put(record_name("conditions"), std::move(c).take());
    }
    if (wanted_[kCycles]) m.put(record_name("cycles"), string_lists(d.cycles));
    m.put(record_name("edges"), write_edges(model));
    m.put(record_name("findInMapNames"), texts_of(d.find_in_map_names));
    m.put(record_name("fnIfConditions"), texts_of(d.fn_if_conditions));
    m.put(record_name("globalsParamRefs"), texts_of(d.globals_param_refs));
    m.put(record_name("hasDynamicFindinmapName"), rego::Value::boolean(d.has_dynamic_findinmap_name));
    m.put(record_name("hasParseErrors"), rego::Value::boolean(d.has_parse_errors));
    if (wanted_[kIsCdk]) m.put(record_name("isCdk"), rego::Value::boolean(d.is_cdk));
    m.put(record_name("mappings"), mappings_of(model.mappings));
    m.put(record_name("outputEmptyJoins"), texts_of(d.output_empty_joins));
    m.put(record_name("outputSelectIndexes"), select_indexes_of(d.output_select_indexes));
    m.put(record_name("outputs"), write_outputs(model));
    {
      InputMembers p(pool_, names_, model.parameters.size());
      for (const auto& [id, info] : model.parameters) p.put_named(id, parameter_of(info));
      m.put(record_name("parameters"), std::move(p).take());
    }
    m.put(record_name("paramsReferencedInDefinitions"), texts_of(d.params_referenced_in_definitions));
    if (wanted_[kParsedRules]) {
      m.put(record_name("parsedRules"), array_from(model.template_rules, [&](const auto& r) { return rule_of(r); }));
    }
    if (wanted_[kResolutionSources]) m.put(record_name("resolutionSources"), resolution_sources_of(model));
    if (wanted_[kResourceConditionMap]) {
      InputMembers c(pool_, names_, d.resource_condition_map.size());
      for (const auto& [id, condition] : d.resource_condition_map) c.put_named(id, text_ref(condition));
      m.put(record_name("resourceConditionMap"), std::move(c).take());
    }
    m.put(record_name("resources"), write_resources(model));
    m.put(record_name("samImplicitResources"), texts_of(d.sam_implicit_resources));
    {
      InputMembers t(pool_, names_, 5);
      t.put(record_name("bodySize"), count(model.body_size));
      t.put(record_name("description"), text_or_null(d.template_info.description));
      t.put(record_name("formatVersion"), text_or_null(d.template_info.format_version));
      t.put(record_name("rawTopLevelKeys"), texts_of(d.template_info.raw_top_level_keys));
      t.put(record_name("transforms"), texts_of(d.template_info.transforms));
      m.put(record_name("template"), std::move(t).take());
    }
    return std::move(m).take();
  }

 private:
  std::array<bool, kOptionalMembers> wanted_{};
  const std::vector<graph::Edge>& graph_edges_;
  std::vector<EdgeTexts> edge_texts_;  // by the edge's place in graph_edges_
  EdgeTexts other_edge_;               // the texts of an edge from elsewhere, made each time
  std::array<rego::Value, 4> kind_texts_{};  // by the kind's tag
  rego::Value other_kind_text_;
  const KnownTexts& names_ = record_names();
  TextPool pool_{&names_};
  // Conversions of values the model holds in many places, by the address of the value (or of
  // its JSON); the model outlives the writer, so no address is reused while it runs.
  std::unordered_map<const void*, rego::Value> shared_;
};

}  // namespace

InputShape InputShape::named_in(std::span<const std::string_view> texts) {
  InputShape shape;
  for (std::size_t i = 0; i < kOptionalMembers; ++i) {
    const bool named = std::any_of(texts.begin(), texts.end(), [&](std::string_view text) {
      return text.find(OPTIONAL_INPUT_MEMBERS[i]) != std::string_view::npos;
    });
    shape.left_out_.set(i, !named);
  }
  return shape;
}

bool InputShape::writes(std::string_view member) const {
  const auto* at = std::find(OPTIONAL_INPUT_MEMBERS.begin(), OPTIONAL_INPUT_MEMBERS.end(), member);
  return at == OPTIONAL_INPUT_MEMBERS.end() || writes_optional(static_cast<std::size_t>(at - OPTIONAL_INPUT_MEMBERS.begin()));
}

Result<rego::Value, std::string> semantic_model_to_input_value(const template_model::model::SemanticModel& model,
                                                               const InputShape& shape) {
  try {
    InputValueWriter writer(shape, model);
    return writer.write_document(model);
  } catch (const nlohmann::json::exception& e) {
    return make_err(dm::input_document_error_message(e.what()));
  }
}

}  // namespace formwork::rego_engine

#include "formwork/rego_engine/input_value.hpp"

#include <algorithm>
#include <cassert>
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

// The process's one value of each record-key literal of this file (rego::Value::interned), found
// by the literal's address with a number for a conversion's own table. Kept per thread, so it is
// read without a lock; every thread holds the same interned values. The literals are a bounded
// set, so the table stops growing once each has been met.
struct LiteralKey {
  rego::Value value;
  std::uint32_t number;
};

class LiteralKeys;
constinit thread_local bool tl_literal_keys_gone = false;

class LiteralKeys {
 public:
  // This thread's table, or null once the thread's own objects are being destroyed: a
  // conversion run then, from another object's destructor, uses a table of its own.
  static LiteralKeys* mine() {
    if (tl_literal_keys_gone) return nullptr;
    struct Kept {
      LiteralKeys keys;
      ~Kept() { tl_literal_keys_gone = true; }
    };
    thread_local Kept kept;
    return &kept.keys;
  }
  const LiteralKey& get(const char* literal) {
    auto it = keys_.find(literal);
    if (it == keys_.end()) {
      const auto number = static_cast<std::uint32_t>(keys_.size());
      it = keys_.emplace(literal, LiteralKey{rego::Value::interned(std::string_view(literal)), number}).first;
    }
    return it->second;
  }
  std::size_t size() const { return keys_.size(); }

 private:
  std::unordered_map<const char*, LiteralKey> keys_;
};

// The members of one object, sorted by name once complete (record and map keys are unique, so
// nothing is left to merge).
// The record's member names are literals: each is looked up in the pool by its text once and
// found again by its address.
class RecordKeys {
 public:
  explicit RecordKeys(TextPool& pool) : pool_(pool), literals_(literal_keys()), keys_(literals_.size()) {}
  // `literal` is a string literal of this file, never a text built at run time: the thread's
  // table finds a name again by its address.
  rego::Value get(const char* literal) {
    const LiteralKey& key = literals_.get(literal);
    if (key.number >= keys_.size()) keys_.resize(key.number + 1);
    rego::Value& kept = keys_[key.number];
    // Pooled as the process's one value of the name when the pool has none yet: a policy's
    // constant key of the same name is then the same shared part, found equal at a glance.
    if (!kept.is_string()) kept = pool_.get_interned(std::string_view(literal), key.value);
    return kept;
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

  LiteralKeys& literal_keys() {
    LiteralKeys* mine = LiteralKeys::mine();
    if (mine != nullptr) return *mine;
    own_.emplace();
    return *own_;
  }

  TextPool& pool_;
  std::optional<LiteralKeys> own_;  // only when the thread's table is gone
  LiteralKeys& literals_;
  // By the literal's number; null until the literal is first met in this conversion.
  std::vector<rego::Value> keys_;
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

  // A record whose members were put in name order: kept as it is.
  rego::Value take_in_order() && {
    if (entries_.empty()) return pool_.empty_object();
    assert(std::adjacent_find(entries_.begin(), entries_.end(), [](const rego::Entry& a, const rego::Entry& b) {
             return !(a.first.as_string() < b.first.as_string());
           }) == entries_.end() && "members put out of name order");
    return rego::Value::sorted_object(std::move(entries_));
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
  InputValueWriter(const InputShape& shape, const template_model::model::SemanticModel& model) {
    for (std::size_t i = 0; i < kOptionalMembers; ++i) wanted_[i] = shape.writes(OPTIONAL_INPUT_MEMBERS[i]);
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
    InputMembers m(pool_, keys_, present_member(c.expression) + present_member(c.deps) + present_member(c.mutex_with));
    if (c.expression) m.put("expression", text_ref(*c.expression));
    if (c.deps) m.put("deps", texts_of(*c.deps));
    if (c.mutex_with) m.put("mutexWith", texts_of(*c.mutex_with));
    return std::move(m).take();
  }

  rego::Value write_implication(const dm::DiagnosticImplication& i) {
    InputMembers m(pool_, keys_, 2);
    m.put("antecedent", text_ref(i.antecedent));
    m.put("consequent", text_ref(i.consequent));
    return std::move(m).take();
  }

  rego::Value write_mutex_group(const dm::DiagnosticMutexGroup& g) {
    InputMembers m(pool_, keys_, 3);
    m.put("conditions", texts_of(g.conditions));
    m.put("parameter", text_ref(g.parameter));
    m.put("values", texts_of(g.values));
    return std::move(m).take();
  }

  // A JSON value as written in the template: its texts pooled, the document left as it is.
  rego::Value json_ref(const Json& j) { return builtins::json_to_value(j, pool_); }

  // The marker form of a resolved value (the export's JSON form of it, see resolved_json.hpp)
  // built as a value: a Map's repeated key takes its last value, as in the written object.
  rego::Value resolved(const resolver::ResolvedValue& v) {
    switch (v.kind()) {
      case resolver::ValueKind::Concrete:
        return json_ref(v.as<resolver::Concrete>()->value());
      case resolver::ValueKind::List: {
        const auto& list = v.as<resolver::List>()->items;
        if (list.empty()) return pool_.empty_array();
        std::vector<rego::Value> items;
        items.reserve(list.size());
        for (const auto& item : list) items.push_back(resolved(*item));
        return rego::Value::array(std::move(items));
      }
      case resolver::ValueKind::Map: {
        const auto& entries = v.as<resolver::Map>()->entries;
        if (entries.empty()) return pool_.empty_object();
        std::vector<rego::Entry> members;
        members.reserve(entries.size());
        for (const auto& e : entries) members.emplace_back(text_ref(e.key), resolved(*e.value));
        return rego::Value::object(std::move(members));
      }
      case resolver::ValueKind::Enum: {
        const auto& variants = v.as<resolver::Enum>()->variants;
        rego::Value list = pool_.empty_array();
        if (!variants.empty()) {
          std::vector<rego::Value> items;
          items.reserve(variants.size());
          for (const auto& item : variants) items.push_back(resolved(*item));
          list = rego::Value::array(std::move(items));
        }
        InputMembers m(pool_, keys_, 1);
        m.put("__enum", std::move(list));
        return std::move(m).take();
      }
      case resolver::ValueKind::Conditional: {
        const auto& c = *v.as<resolver::Conditional>();
        InputMembers m(pool_, keys_, 3);
        m.put("__conditional", text_ref(c.condition));
        m.put("__if_false", resolved(*c.if_false));
        m.put("__if_true", resolved(*c.if_true));
        return std::move(m).take_in_order();
      }
      case resolver::ValueKind::Reference: {
        const auto& r = *v.as<resolver::Reference>();
        InputMembers m(pool_, keys_, 2);
        m.put("__kind", pool_.get(serialization::ref_kind_marker_text(r.kind)));
        m.put("__ref", text_ref(r.target));
        return std::move(m).take_in_order();
      }
      case resolver::ValueKind::Dynamic: {
        InputMembers m(pool_, keys_, 1);
        m.put("__dynamic", text_ref(v.as<resolver::Dynamic>()->reason));
        return std::move(m).take_in_order();
      }
      case resolver::ValueKind::TypedDynamic: {
        const auto& d = *v.as<resolver::TypedDynamic>();
        InputMembers m(pool_, keys_, 2);
        m.put("__dynamic", text_ref(d.reason));
        m.put("__param_type", text_ref(d.param_type));
        return std::move(m).take_in_order();
      }
    }
    return rego::Value();
  }

  rego::Value resolved_or_null(const std::optional<resolver::ResolvedValuePtr>& v) {
    return v && *v ? resolved(**v) : rego::Value();
  }

  rego::Value kind_text(const resolver::RefKind& kind) { return pool_.get(dm::ref_kind_text(kind)); }

  // A reference record: the edge's kind, attribute (when the kind has one) and source path,
  // with those of its source, target and condition context that the record carries. The
  // members are put in name order.
  rego::Value reference_of(const graph::Edge& e, bool with_source, bool with_target, bool with_context) {
    const std::string* attr = dm::ref_kind_attr_text(e.kind);
    const std::string* context = with_context && e.condition_context ? &*e.condition_context : nullptr;
    InputMembers m(pool_, keys_,
                   2 + std::size_t{attr != nullptr} + std::size_t{context != nullptr} + std::size_t{with_source} +
                       std::size_t{with_target});
    if (attr != nullptr) m.put("attr", text_ref(*attr));
    if (context != nullptr) m.put("conditionContext", text_ref(*context));
    m.put("kind", kind_text(e.kind));
    if (with_source) m.put("source", text_ref(e.source));
    m.put("sourcePath", text_ref(e.source_path));
    if (with_target) m.put("target", text_ref(e.target));
    return std::move(m).take_in_order();
  }

  // The records of dm::to_outgoing_ref, dm::to_incoming_ref and dm::to_reference_edge.
  rego::Value outgoing_of(const graph::Edge& e) { return reference_of(e, false, true, true); }
  rego::Value incoming_of(const graph::Edge& e) { return reference_of(e, true, false, false); }
  rego::Value edge_of(const graph::Edge& e) { return reference_of(e, true, true, true); }

  rego::Value path_pair(const template_model::model::PathValuePair& p, const char* second) {
    InputMembers m(pool_, keys_, 2);
    m.put("path", text_ref(p.path));
    m.put(second, text_ref(p.value));  // "target" or "variable": after "path"
    return std::move(m).take_in_order();
  }

  rego::Value path_variables(const std::vector<template_model::model::PathValuePair>& list) {
    return array_from(list, [&](const auto& p) { return path_pair(p, "variable"); });
  }

  rego::Value select_indexes_of(const std::vector<template_model::model::SelectIndex>& list) {
    return array_from(list, [&](const template_model::model::SelectIndex& s) {
      InputMembers m(pool_, keys_, 2);
      m.put("path", text_ref(s.path));
      m.put("index", rego::Value::integer(s.index));
      return std::move(m).take();
    });
  }

  rego::Value resource_of(const std::string& id, const template_model::model::ResolvedResource& res,
                          const graph::ReferenceGraph& graph) {
    const template_model::model::ResourceDiagnostics& obs = *res.diagnostics;
    InputMembers m(pool_, keys_, 24);
    // Members in name order.
    m.put("condition", text_or_null(res.condition));
    m.put("conditionRefs", texts_of(obs.condition_refs));
    if (wanted_[kConditionallyNullProps]) {
      m.put("conditionallyNullProps",
          array_from(obs.conditionally_null_props, [&](const template_model::model::ConditionalNullEntry& n) {
            InputMembers c(pool_, keys_, 3);
            c.put("path", text_ref(n.path));
            c.put("condition", text_ref(n.condition));
            c.put("nullInTrue", rego::Value::boolean(n.null_in_true_branch));
            return std::move(c).take();
          }));
    }
    m.put("creationPolicy", res.creation_policy ? json_ref(*res.creation_policy) : rego::Value());
    m.put("deletionPolicy", resolved_or_null(res.deletion_policy));
    m.put("dependsOn", texts_of(res.depends_on));
    m.put("emptyJoins", texts_of(obs.empty_joins));
    m.put("findInMapRefs", texts_of(obs.find_in_map_refs));
    if (wanted_[kForEachExpansions]) {
      m.put("forEachExpansions",
          array_from(obs.foreach_expansions, [&](const template_model::model::ForEachExpansion& e) {
            InputMembers c(pool_, keys_, 3);
            c.put("path", text_ref(e.property_path));
            c.put("identifier", text_ref(e.identifier));
            c.put("collection", text_ref(e.collection_source));
            return std::move(c).take();
          }));
    }
    m.put("hardcodedPartitionArns", texts_of(obs.hardcoded_partition_arns));
    if (wanted_[kIncomingRefs]) {
      const std::vector<const graph::Edge*> incoming = graph.incoming(id);
      m.put("incomingRefs", array_from(incoming, [&](const graph::Edge* e) { return incoming_of(*e); }));
    }
    m.put("invalidRefs", array_from(obs.invalid_refs, [&](const auto& p) { return path_pair(p, "target"); }));
    {
      std::vector<rego::Value> out;
      for (const graph::Edge& e : graph.outgoing_edges(id)) out.push_back(outgoing_of(e));
      m.put("outgoingRefs", out.empty() ? pool_.empty_array() : rego::Value::array(std::move(out)));
    }
    {
      InputMembers p(pool_, keys_, res.properties.size());
      for (const auto& [name, value] : res.properties) p.put_named(name, value ? resolved(*value) : rego::Value());
      m.put("properties", std::move(p).take());
    }
    m.put("rawPseudoParams", path_variables(obs.raw_pseudo_params));
    m.put("redundantSubs", texts_of(obs.redundant_subs));
    m.put("resourceType", text_ref(res.resource_type));
    m.put("secretsmanagerRefPaths", texts_of(obs.secretsmanager_ref_paths));
    m.put("selectIndexes", select_indexes_of(obs.select_indexes));
    m.put("simpleSubs", path_variables(obs.simple_subs));
    m.put("unsubstitutedVariables", path_variables(obs.unsubstituted_variables));
    m.put("unusedSubKeys", path_variables(obs.unused_sub_keys));
    m.put("updatePolicy", res.update_policy ? json_ref(*res.update_policy) : rego::Value());
    m.put("updateReplacePolicy", resolved_or_null(res.update_replace_policy));
    return std::move(m).take_in_order();
  }

  rego::Value output_of(const std::string& name, const template_model::model::ResolvedOutput& o,
                        const dm::RecordMap<std::vector<dm::GetAttRef>>& getatt_table) {
    std::vector<dm::GetAttRef> getatt_refs;
    std::vector<std::string> condition_refs;
    rego::Value value;
    if (o.value) {
      serialization::collect_getatt_refs_string_position(*o.value, getatt_refs);
      value = resolved(*o.value);
      resolved_value::collect_condition_refs_from_resolved(*o.value, condition_refs);
      condition_refs = dm::sorted_unique(std::move(condition_refs));
    }
    if (const auto* extra = getatt_table.find(name)) dm::append_unique_getatt_refs(*extra, getatt_refs);
    InputMembers m(pool_, keys_, 6);
    m.put("value", std::move(value));
    m.put("description", text_or_null(o.description));
    m.put("condition", text_or_null(o.condition));
    m.put("exportName", resolved_or_null(o.export_name));
    m.put("getattRefs", array_from(getatt_refs, [&](const dm::GetAttRef& r) {
      InputMembers g(pool_, keys_, 2);
      g.put("resource", text_ref(r.resource));
      g.put("attribute", text_ref(r.attribute));
      return std::move(g).take();
    }));
    m.put("conditionRefs", texts_of(condition_refs));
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
    InputMembers m(pool_, keys_, 11);
    m.put("type", text_ref(info.param_type));
    m.put("default", text_or_null(info.default_value));
    m.put("allowedValues", info.allowed_values ? texts_of(*info.allowed_values) : rego::Value());
    m.put("allowedPattern", text_or_null(info.allowed_pattern));
    m.put("allowedPatternValid", optional_bool(info.allowed_pattern_valid));
    m.put("defaultMatchesAllowedPattern", optional_bool(info.default_matches_allowed_pattern));
    m.put("minLength", optional_count(info.min_length));
    m.put("maxLength", optional_count(info.max_length));
    m.put("minValue", optional_int(info.min_value));
    m.put("maxValue", optional_int(info.max_value));
    m.put("noEcho", rego::Value::boolean(info.no_echo));
    return std::move(m).take();
  }

  // Mapping name to top-level key to second-level key to the stored value.
  rego::Value mappings_of(const resolver::MappingsTable& mappings) {
    InputMembers m(pool_, keys_, mappings.size());
    for (const auto& [name, tops] : mappings) {
      InputMembers top(pool_, keys_, tops.size());
      for (const auto& [key, seconds] : tops) {
        InputMembers second(pool_, keys_, seconds.size());
        for (const auto& [leaf_key, leaf] : seconds) second.put_named(leaf_key, leaf ? json_ref(*leaf) : rego::Value());
        top.put_named(key, std::move(second).take());
      }
      m.put_named(name, std::move(top).take());
    }
    return std::move(m).take();
  }

  rego::Value rule_of(const template_model::model::TemplateRule& rule) {
    InputMembers m(pool_, keys_, 3);
    m.put("name", text_ref(rule.name));
    m.put("condition", rule.condition ? json_ref(*rule.condition) : rego::Value());
    m.put("assertions", array_from(rule.assertions, [&](const template_model::model::RuleAssertion& a) {
      InputMembers r(pool_, keys_, 1 + present_member(a.assert_description));
      r.put("assertExpr", json_ref(a.assert_expr));
      if (a.assert_description) r.put("assertDescription", text_ref(*a.assert_description));
      return std::move(r).take();
    }));
    return std::move(m).take();
  }

  rego::Value resolution_sources_of(const template_model::model::SemanticModel& model) {
    if (model.resolution_sources.empty()) return pool_.empty_array();
    std::vector<rego::Value> items;
    items.reserve(model.resolution_sources.size());
    for (const auto& [key, source] : model.resolution_sources) {
      InputMembers m(pool_, keys_, 3);
      m.put("resourceId", text_ref(key.first));
      m.put("propertyPath", text_ref(key.second));
      m.put("source", text_ref(source));
      items.push_back(std::move(m).take());
    }
    return rego::Value::array(std::move(items));
  }

  rego::Value string_lists(const std::vector<std::vector<std::string>>& lists) {
    return array_from(lists, [&](const std::vector<std::string>& list) { return texts_of(list); });
  }

  // The records that grow with the template's items are written straight from the model.
  rego::Value write_resources(const template_model::model::SemanticModel& model) {
    InputMembers m(pool_, keys_, model.resources.size());
    for (const auto& [id, res] : model.resources) m.put_named(id, resource_of(id, res, model.reference_graph));
    return std::move(m).take();
  }

  rego::Value write_outputs(const template_model::model::SemanticModel& model) {
    InputMembers m(pool_, keys_, model.outputs.size());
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
    // bounds the conditions' work); those with it are written straight from the model.
    const dm::DiagnosticModel d = dm::diagnostic_model_summary(model);
    InputMembers m(pool_, keys_, 25);
    {
      InputMembers t(pool_, keys_, 5);
      t.put("formatVersion", text_or_null(d.template_info.format_version));
      t.put("description", text_or_null(d.template_info.description));
      t.put("transforms", texts_of(d.template_info.transforms));
      t.put("rawTopLevelKeys", texts_of(d.template_info.raw_top_level_keys));
      t.put("bodySize", count(model.body_size));
      m.put("template", std::move(t).take());
    }
    {
      InputMembers p(pool_, keys_, model.parameters.size());
      for (const auto& [id, info] : model.parameters) p.put_named(id, parameter_of(info));
      m.put("parameters", std::move(p).take());
    }
    {
      InputMembers c(pool_, keys_, d.conditions.size());
      for (const auto& [name, condition] : d.conditions) c.put_named(name, write_condition(condition));
      m.put("conditions", std::move(c).take());
    }
    m.put("conditionParamRefs", texts_of(d.condition_param_refs));
    if (wanted_[kImplications]) {
      m.put("conditionImplications", array_from(d.condition_implications,
                                                [&](const dm::DiagnosticImplication& i) { return write_implication(i); }));
    }
    if (wanted_[kMutexGroups]) {
      m.put("conditionMutexGroups", array_from(d.condition_mutex_groups,
                                               [&](const dm::DiagnosticMutexGroup& g) { return write_mutex_group(g); }));
    }
    if (wanted_[kExclusions]) m.put("conditionExclusions", string_lists(d.condition_exclusions));
    if (wanted_[kResourceConditionMap]) {
      InputMembers c(pool_, keys_, d.resource_condition_map.size());
      for (const auto& [id, condition] : d.resource_condition_map) c.put_named(id, text_ref(condition));
      m.put("resourceConditionMap", std::move(c).take());
    }
    m.put("mappings", mappings_of(model.mappings));
    m.put("resources", write_resources(model));
    m.put("outputs", write_outputs(model));
    m.put("edges", write_edges(model));
    if (wanted_[kCycles]) m.put("cycles", string_lists(d.cycles));
    m.put("outputEmptyJoins", texts_of(d.output_empty_joins));
    m.put("outputSelectIndexes", select_indexes_of(d.output_select_indexes));
    m.put("samImplicitResources", texts_of(d.sam_implicit_resources));
    m.put("globalsParamRefs", texts_of(d.globals_param_refs));
    if (wanted_[kIsCdk]) m.put("isCdk", rego::Value::boolean(d.is_cdk));
    m.put("fnIfConditions", texts_of(d.fn_if_conditions));
    m.put("findInMapNames", texts_of(d.find_in_map_names));
    m.put("paramsReferencedInDefinitions", texts_of(d.params_referenced_in_definitions));
    m.put("hasDynamicFindinmapName", rego::Value::boolean(d.has_dynamic_findinmap_name));
    m.put("hasParseErrors", rego::Value::boolean(d.has_parse_errors));
    if (wanted_[kParsedRules]) {
      m.put("parsedRules", array_from(model.template_rules, [&](const auto& r) { return rule_of(r); }));
    }
    if (wanted_[kResolutionSources]) m.put("resolutionSources", resolution_sources_of(model));
    return std::move(m).take();
  }

 private:
  std::array<bool, kOptionalMembers> wanted_{};
  TextPool pool_;
  RecordKeys keys_{pool_};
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
  return at == OPTIONAL_INPUT_MEMBERS.end() || !left_out_.test(static_cast<std::size_t>(at - OPTIONAL_INPUT_MEMBERS.begin()));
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

#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/analyses/iam_policy_scenarios.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "formwork/common/json_member.hpp"
#include "formwork/common/keyed_hash.hpp"
#include "formwork/template_model/analyses/iam_policy.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/scenarios/source_paths.hpp"
#include "formwork/template_model/scenarios/value_paths.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::template_model::iam_policy {

namespace {

using resolved_value::ConditionScenario;
using resolved_value::ValueScenario;
using resolver::ResolvedValue;
using resolver::ResolvedValuePtr;
using resolver::ValueKind;

constexpr std::string_view POLICY_PROPERTIES_PREFIX = "Properties.";

thread_local std::uint64_t tl_source_path_steps = 0;


// ---- source paths ---------------------------------------------------------------------------

// Traces the authored path of values through the resource's whole Properties value under one
// scenario. It follows the same steps as the model's source-path query, but one segment at a
// time from a node already reached, so that tracing every node of a document costs one step
// per node rather than a walk from the root; map entries are found through an index built once
// per map. An Enum is followed into each of its members in order, and the first member in
// which the path leads somewhere gives the answer, as in the query.
class SourceTracer {
 public:
  // One place the path may have reached: a resolved node, or a node inside a concrete value.
  struct Position {
    const ResolvedValue* value = nullptr;
    const Json* json = nullptr;
    DottedPath path;
  };
  using Positions = std::vector<Position>;

  SourceTracer(const model::SemanticModel& m, std::string_view logical_id)
      : whole_(model::resolved_properties_value(m, logical_id)) {}

  void set_scenario(const ConditionScenario& scenario) { scenario_ = &scenario; }

  // The positions a dotted property path (with or without "Properties.") reaches.
  Positions start(std::string_view path) {
    Positions at;
    if (!whole_) return at;
    at.push_back(Position{whole_.get(), nullptr, DottedPath::root("Properties")});
    std::string_view rest = path;
    if (rest == "Properties") {
      rest = {};
    } else if (rest.starts_with(POLICY_PROPERTIES_PREFIX)) {
      rest.remove_prefix(POLICY_PROPERTIES_PREFIX.size());
    }
    while (!rest.empty() && !at.empty()) {
      const std::size_t dot = rest.find('.');
      const std::string_view segment = rest.substr(0, dot);
      if (!segment.empty()) at = step(at, segment);
      rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    return at;
  }

  // The positions one segment further on.
  Positions step(const Positions& from, std::string_view segment) { return step_open(open(from), segment); }

  // The same from positions already opened by `open`.
  Positions step_open(const Positions& opened, std::string_view segment) {
    Positions out;
    for (const Position& p : opened) {
      ++tl_source_path_steps;
      if (p.json != nullptr) {
        const Json* next = json_child(*p.json, segment);
        if (next != nullptr) out.push_back(Position{nullptr, next, p.path.child(segment)});
        continue;
      }
      if (const auto* list = p.value->as<resolver::List>()) {
        const auto index = resolved_value::parse_path_index(segment);
        if (index && *index < list->items.size())
          out.push_back(child(*list->items[static_cast<std::size_t>(*index)], p.path.child(segment)));
      } else if (const auto* map = p.value->as<resolver::Map>()) {
        if (const ResolvedValue* entry = map_entry(*map, segment)) out.push_back(child(*entry, p.path.child(segment)));
      }
    }
    return out;
  }

  // The source path of the first position that ends on a value (not on a List or Map).
  std::optional<DottedPath> finish(const Positions& at) { return finish_open(open(at)); }

  static std::optional<DottedPath> finish_open(const Positions& opened) {
    for (const Position& p : opened) {
      if (p.json != nullptr) return p.path;
      switch (p.value->kind()) {
        case ValueKind::Reference:
        case ValueKind::Dynamic:
        case ValueKind::TypedDynamic:
          return p.path;
        default:
          break;
      }
    }
    return std::nullopt;
  }

  // The positions with every Enum opened into its members (in order) and every Conditional
  // into the branch the scenario takes; a Conditional the scenario leaves open leads nowhere.
  Positions open(const Positions& from) {
    Positions out;
    std::vector<Position> stack;
    for (auto p = from.rbegin(); p != from.rend(); ++p) stack.push_back(*p);
    while (!stack.empty()) {
      Position p = std::move(stack.back());
      stack.pop_back();
      ++tl_source_path_steps;
      if (p.json != nullptr) {
        out.push_back(std::move(p));
        continue;
      }
      if (const auto* e = p.value->as<resolver::Enum>()) {
        for (auto v = e->variants.rbegin(); v != e->variants.rend(); ++v) stack.push_back(child(**v, p.path));
        continue;
      }
      if (const auto* c = p.value->as<resolver::Conditional>()) {
        const auto taken = scenario_->get(c->condition);
        if (!taken) continue;
        stack.push_back(child(*taken ? *c->if_true : *c->if_false, p.path.child("Fn::If").child(*taken ? "1" : "2")));
        continue;
      }
      out.push_back(std::move(p));
    }
    return out;
  }

 private:
  static Position child(const ResolvedValue& v, DottedPath path) {
    if (const auto* c = v.as<resolver::Concrete>()) return Position{nullptr, &c->value(), std::move(path)};
    return Position{&v, nullptr, std::move(path)};
  }

  static const Json* json_child(const Json& j, std::string_view segment) {
    if (j.is_array()) {
      const auto index = resolved_value::parse_path_index(segment);
      if (!index || *index >= j.size()) return nullptr;
      return &j[static_cast<std::size_t>(*index)];
    }
    if (j.is_object()) {
      auto it = j.find(segment);
      return it == j.end() ? nullptr : &*it;
    }
    return nullptr;
  }

  // The value of the first entry with the key.
  const ResolvedValue* map_entry(const resolver::Map& map, std::string_view key) {
    constexpr std::size_t SCAN_LIMIT = 8;
    if (map.entries.size() <= SCAN_LIMIT) {
      for (const auto& e : map.entries) {
        ++tl_source_path_steps;
        if (e.key == key) return e.value.get();
      }
      return nullptr;
    }
    auto [it, inserted] = map_index_.try_emplace(&map);
    if (inserted) {
      for (std::size_t i = 0; i < map.entries.size(); ++i) {
        ++tl_source_path_steps;
        it->second.try_emplace(map.entries[i].key, i);
      }
    }
    auto found = it->second.find(key);
    return found == it->second.end() ? nullptr : map.entries[found->second].value.get();
  }

  ResolvedValuePtr whole_;
  const ConditionScenario* scenario_ = nullptr;
  std::unordered_map<const resolver::Map*, std::unordered_map<std::string_view, std::size_t, KeyedStringHash>>
      map_index_;
};

// ---- materialisation ----------------------------------------------------------------------

struct Materializer {
  const model::SemanticModel& m;
  std::string_view logical_id;
  SourceTracer& tracer;

  // Turns `document` (owned, changed in place) into the materialised document and records
  // the source path of every node. Iterative: a document may nest as deep as the template.
  void run(Json& document, std::string_view materialized_path, std::string_view scenario_path,
           SourcePathIndex& source_paths) {
    struct Item {
      Json* node;
      DottedPath materialized;
      DottedPath scenario;
      SourceTracer::Positions at;
    };
    std::vector<Item> stack;
    stack.push_back(Item{&document, DottedPath::root(materialized_path), DottedPath::root(scenario_path),
                         tracer.start(scenario_path)});
    std::vector<Item> children;
    while (!stack.empty()) {
      Item item = std::move(stack.back());
      stack.pop_back();
      const SourceTracer::Positions opened = tracer.open(item.at);
      std::optional<DottedPath> source = SourceTracer::finish_open(opened);
      source_paths.record(item.materialized, source ? std::move(*source) : item.scenario);
      Json& node = *item.node;
      children.clear();
      if (node.is_array()) {
        Json kept = Json::array();
        std::size_t k = 0;
        for (std::size_t i = 0; i < node.size(); ++i) {
          const std::string index = std::to_string(i);
          DottedPath scenario_child = item.scenario.child(index);
          SourceTracer::Positions at = tracer.step_open(opened, index);
          if (node[i].is_null()) {
            const std::optional<DottedPath> child_source = tracer.finish(at);
            if (model::is_from_intrinsic(m, logical_id, (child_source ? *child_source : scenario_child).render()))
              continue;
          }
          kept.push_back(std::move(node[i]));
          children.push_back(
              Item{nullptr, item.materialized.child(std::to_string(k)), std::move(scenario_child), std::move(at)});
          ++k;
        }
        node = std::move(kept);
        for (std::size_t c = 0; c < children.size(); ++c) children[c].node = &node[c];
      } else if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
          children.push_back(Item{&it.value(), item.materialized.child(it.key()), item.scenario.child(it.key()),
                                  tracer.step_open(opened, it.key())});
        }
      }
      for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back(std::move(*c));
    }
  }
};

// ---- shortcut: branching that cannot change the outcome -----------------------------------

enum class AlternativeForm { String, Arn };

// Whether every alternative of the value is a string (an acceptable ARN in the ARN form) or a
// value only deployment determines. Conditionals and Enums nest, so the walk keeps a stack.
bool branch_alternatives_match(const ResolvedValue& value, AlternativeForm form) {
  std::vector<const ResolvedValue*> stack{&value};
  while (!stack.empty()) {
    const ResolvedValue* v = stack.back();
    stack.pop_back();
    switch (v->kind()) {
      case ValueKind::Conditional:
        stack.push_back(v->as<resolver::Conditional>()->if_true.get());
        stack.push_back(v->as<resolver::Conditional>()->if_false.get());
        break;
      case ValueKind::Enum:
        for (const auto& e : v->as<resolver::Enum>()->variants) stack.push_back(e.get());
        break;
      case ValueKind::Concrete: {
        const Json& j = v->as<resolver::Concrete>()->value();
        if (!j.is_string()) return false;
        if (form == AlternativeForm::Arn && !resource_arn_matches(j.get_ref<const std::string&>())) return false;
        break;
      }
      case ValueKind::List:
      case ValueKind::Map:
        return false;
      default:  // Reference, Dynamic, TypedDynamic
        break;
    }
  }
  return true;
}

bool list_elements_free_of_branching(const ResolvedValue& value) {
  const auto* list = value.as<resolver::List>();
  if (list == nullptr) return true;
  return std::none_of(list->items.begin(), list->items.end(),
                      [](const ResolvedValuePtr& v) { return resolved_value::contains_scenario_branching(*v); });
}

// An Action, NotAction, Resource or NotResource value whose alternatives all pass.
bool entry_is_invariant(const ResolvedValue& value, AlternativeForm form) {
  if (const auto* list = value.as<resolver::List>()) {
    return std::all_of(list->items.begin(), list->items.end(), [form](const ResolvedValuePtr& v) {
      return !resolved_value::contains_scenario_branching(*v) || branch_alternatives_match(*v, form);
    });
  }
  switch (value.kind()) {
    case ValueKind::Enum:
    case ValueKind::Conditional:
      return false;
    case ValueKind::Map:
      return !resolved_value::contains_scenario_branching(value);
    default:
      return true;
  }
}

bool identity_statement_branches_are_validation_invariant(const ResolvedValue& statement) {
  switch (statement.kind()) {
    case ValueKind::Enum:
    case ValueKind::Conditional:
      return false;
    case ValueKind::List:
      return list_elements_free_of_branching(statement);
    case ValueKind::Map:
      break;
    default:
      return true;
  }
  for (const auto& e : statement.as<resolver::Map>()->entries) {
    if (e.key == "Action" || e.key == "NotAction") {
      if (!entry_is_invariant(*e.value, AlternativeForm::String)) return false;
    } else if (e.key == "Resource" || e.key == "NotResource") {
      if (!entry_is_invariant(*e.value, AlternativeForm::Arn)) return false;
    } else if (resolved_value::contains_scenario_branching(*e.value)) {
      return false;
    }
  }
  return true;
}

bool statement_list_is_invariant(const ResolvedValue& statements) {
  switch (statements.kind()) {
    case ValueKind::List: {
      const auto& items = statements.as<resolver::List>()->items;
      return std::all_of(items.begin(), items.end(), [](const ResolvedValuePtr& s) {
        return identity_statement_branches_are_validation_invariant(*s);
      });
    }
    case ValueKind::Map:
      return identity_statement_branches_are_validation_invariant(statements);
    case ValueKind::Enum:
    case ValueKind::Conditional:
      return false;
    default:
      return true;
  }
}

bool branching_cannot_change_outcome(const ResolvedValue& value) {
  switch (value.kind()) {
    case ValueKind::Map:
      for (const auto& e : value.as<resolver::Map>()->entries) {
        if (e.key == "Statement") {
          if (!statement_list_is_invariant(*e.value)) return false;
        } else if (resolved_value::contains_scenario_branching(*e.value)) {
          return false;
        }
      }
      return true;
    case ValueKind::List:
      return list_elements_free_of_branching(value);
    case ValueKind::Enum:
    case ValueKind::Conditional:
      return false;
    default:
      return true;
  }
}

// A copy of the value with every Enum and Conditional replaced by an unknown value. Parts
// without branching are shared, not copied.
ResolvedValuePtr mask_scenario_branching(const ResolvedValuePtr& value) {
  // Post-order over the value with an explicit stack: a node is rebuilt once its children are.
  struct Frame {
    const ResolvedValuePtr* value;
    std::size_t first_result;  // where this node's children's results begin in `results`
    bool expanded;
  };
  std::vector<Frame> stack{{&value, 0, false}};
  std::vector<ResolvedValuePtr> results;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const ResolvedValue& v = **f.value;
    if (v.is<resolver::Enum>() || v.is<resolver::Conditional>()) {
      results.push_back(ResolvedValue::dynamic("scenario expansion curtailed"));
      stack.pop_back();
      continue;
    }
    const bool container = v.is<resolver::List>() || v.is<resolver::Map>();
    if (!container || !resolved_value::contains_scenario_branching(v)) {
      results.push_back(*f.value);
      stack.pop_back();
      continue;
    }
    if (!f.expanded) {
      f.expanded = true;
      f.first_result = results.size();
      const std::size_t at = stack.size();
      if (const auto* list = v.as<resolver::List>()) {
        for (const auto& item : list->items) stack.push_back(Frame{&item, 0, false});
      } else {
        for (const auto& e : v.as<resolver::Map>()->entries) stack.push_back(Frame{&e.value, 0, false});
      }
      // Children were pushed in order; reverse them so the first is handled first.
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
      continue;
    }
    std::vector<ResolvedValuePtr> children(
        std::make_move_iterator(results.begin() + static_cast<std::ptrdiff_t>(f.first_result)),
        std::make_move_iterator(results.end()));
    results.resize(f.first_result);
    ResolvedValuePtr rebuilt;
    if (v.is<resolver::List>()) {
      rebuilt = ResolvedValue::list(std::move(children));
    } else {
      const auto& entries = v.as<resolver::Map>()->entries;
      std::vector<resolver::MapEntry> out;
      out.reserve(entries.size());
      for (std::size_t i = 0; i < entries.size(); ++i)
        out.push_back(resolver::MapEntry{entries[i].key, std::move(children[i])});
      rebuilt = ResolvedValue::map(std::move(out));
    }
    stack.pop_back();
    results.push_back(std::move(rebuilt));
  }
  return results.back();
}

// ---- reachability -------------------------------------------------------------------------

// Whether the scenario can hold where the resource is created (the model's "can this hold").
bool scenario_is_reachable(const model::SemanticModel& m, const std::optional<std::string>& resource_condition,
                           const ConditionScenario& scenario) {
  return model::scenario_can_hold(m, scenario,
                                  resource_condition ? std::optional<std::string_view>(*resource_condition) : std::nullopt);
}

// ---- findings -----------------------------------------------------------------------------

// The effective path of a finding: the source path below the document with branch segments
// removed, else the relative path.
std::string public_policy_path(std::string_view document_path, std::string_view source_path,
                               const std::string& relative) {
  std::optional<std::string> effective;
  if (source_path.size() > document_path.size() && source_path.starts_with(document_path) &&
      source_path[document_path.size()] == '.') {
    effective = resolved_value::effective_path_from_scenario_source_path(source_path.substr(document_path.size() + 1));
  } else {
    effective = resolved_value::effective_path_from_scenario_source_path(relative);
  }
  return effective ? std::move(*effective) : relative;
}

std::string source_path_for_effective_path(const SourcePathIndex& source_paths, const model::SemanticModel& m,
                                           std::string_view logical_id, const std::string& full_path,
                                           const ConditionScenario& scenario) {
  if (auto recorded = source_paths.find(full_path)) return std::move(*recorded);
  if (auto traced = model::scenario_source_path(m, logical_id, full_path, scenario)) return std::move(*traced);
  return full_path;
}

// The template text of the nearest Fn::Sub at or above the source path, if any.
std::optional<std::string_view> enclosing_sub_template(const model::SemanticModel& m, std::string_view logical_id,
                                                       std::string_view source_path) {
  std::string_view path = source_path;
  while (true) {
    if (const NodeId* node = model::value_node_at(m, logical_id, path)) {
      if (const IntrinsicFn* fn = m.arena().node(*node).as_intrinsic()) {
        if (const auto* sub = fn->get_if<IntrinsicFn::Sub>()) return std::string_view(sub->template_text);
      }
    }
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    path = path.substr(0, dot);
  }
}

// A finding on a value an intrinsic function produced survives only where the value is an
// Fn::Sub whose own template is already a rejected ARN.
bool intrinsic_finding_survives(const model::SemanticModel& m, std::string_view logical_id,
                                std::string_view source_path) {
  const auto text = enclosing_sub_template(m, logical_id, source_path);
  if (!text || *text == "*" || text->starts_with("${")) return false;
  return !resource_arn_matches(*text);
}

// Whether the text has a placeholder that deployment would leave as written: one that is not
// an IAM policy variable.
bool has_raw_placeholder(std::string_view text) {
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find("${", pos);
    if (open == std::string_view::npos) return false;
    const std::size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) return true;
    const std::string_view inner = text.substr(open + 2, close - open - 2);
    if (inner.find(':') == std::string_view::npos || inner.starts_with("AWS::")) return true;
    pos = close + 1;
  }
}

class FindingCollector {
 public:
  FindingCollector(const model::SemanticModel& m, std::string_view logical_id, std::string_view document_path)
      : m_(m), id_(logical_id), document_path_(document_path) {}

  // The scenario of the document the next problems are found in.
  void set_scenario(const ConditionScenario& scenario) { scenario_ = scenario; }

  void add_scenario(const MaterializedPolicyDocument& doc, const ConditionScenario& scenario) {
    scenario_ = scenario;
    for (PolicyDocumentFinding& f : validate_identity_policy(doc.document)) {
      const std::string full = full_path(f.path);
      const std::string source = source_path_for_effective_path(doc.source_paths, m_, id_, full, scenario);
      if (model::is_from_intrinsic(m_, id_, source) && !intrinsic_finding_survives(m_, id_, source)) continue;
      std::string message = std::move(f.message);
      if (f.path.empty() && message.ends_with(" is not of type 'object'")) message = "policy document is not an object";
      push(std::move(message), source, f.path);
    }
    check_raw_placeholders(doc, scenario);
  }

  // A scenario whose document is written as text: the document the text holds, whose parts
  // have no source or path of their own, so each problem is at the text.
  void add_text_scenario(const Json& document) {
    const std::string source(document_path_);
    for (PolicyDocumentFinding& f : validate_identity_policy(document)) push(std::move(f.message), source, "");
  }

  // A problem found outside any one document, at its source path.
  void add_problem(std::string message, const std::string& source, const std::string& relative) {
    push(std::move(message), source, relative);
  }

  // The findings in the order first found, each problem and place once per scenario left
  // after joining.
  std::vector<ScenarioPolicyFinding> take() {
    std::vector<ScenarioPolicyFinding> out;
    for (Found& f : found_)
      for (ConditionScenario& scenario : f.scenarios)
        out.push_back(ScenarioPolicyFinding{f.message, f.source, f.effective, std::move(scenario)});
    found_.clear();
    seen_.clear();
    return out;
  }

 private:
  std::string full_path(const std::string& relative) const {
    return relative.empty() ? std::string(document_path_) : resolved_value::append_source_path(document_path_, relative);
  }

  // One finding per problem and place, under the scenarios of the documents it was found in,
  // joined (see `add_joined`).
  void push(std::string message, const std::string& source, const std::string& relative) {
    std::string key;
    key.reserve(source.size() + 1 + message.size());
    key.append(source).push_back('\0');
    key.append(message);
    const auto [at, fresh] = seen_.try_emplace(std::move(key), found_.size());
    if (fresh) {
      found_.push_back(Found{std::move(message), source, public_policy_path(document_path_, source, relative), {}});
    }
    resolved_value::add_joined(found_[at->second].scenarios, scenario_);
  }

  void examine_resource_string(const std::string& text, const std::string& relative,
                               const MaterializedPolicyDocument& doc, const ConditionScenario& scenario) {
    if (!has_raw_placeholder(text) || !resource_arn_matches(text)) return;
    const std::string source = source_path_for_effective_path(doc.source_paths, m_, id_, full_path(relative), scenario);
    if (model::is_from_intrinsic(m_, id_, source)) return;
    push(fmt::format("'{}' does not match '{}'", text, RESOURCE_ARN_PATTERN), source, relative);
  }

  void check_raw_placeholders(const MaterializedPolicyDocument& doc, const ConditionScenario& scenario) {
    const Json& d = doc.document;
    if (!d.is_object()) return;
    auto statements = d.find("Statement");
    if (statements == d.end()) return;
    std::vector<std::pair<const Json*, std::string>> list;
    if (statements->is_array()) {
      for (std::size_t i = 0; i < statements->size(); ++i)
        list.emplace_back(&(*statements)[i], fmt::format("Statement.{}", i));
    } else if (statements->is_object()) {
      list.emplace_back(&*statements, "Statement");
    }
    for (const auto& [statement, path] : list) {
      if (!statement->is_object()) continue;
      for (std::string_view name : {std::string_view("Resource"), std::string_view("NotResource")}) {
        auto v = statement->find(name);
        if (v == statement->end()) continue;
        const std::string at = resolved_value::append_source_path(path, name);
        if (v->is_string()) {
          examine_resource_string(v->get_ref<const std::string&>(), at, doc, scenario);
        } else if (v->is_array()) {
          for (std::size_t j = 0; j < v->size(); ++j) {
            const Json& e = (*v)[j];
            if (e.is_string())
              examine_resource_string(e.get_ref<const std::string&>(), resolved_value::append_source_path(at, std::to_string(j)), doc, scenario);
          }
        }
      }
    }
  }

  const model::SemanticModel& m_;
  std::string_view id_;
  std::string_view document_path_;
  // One problem at one place, and the scenarios it was found under.
  struct Found {
    std::string message;
    std::string source;
    std::string effective;
    std::vector<ConditionScenario> scenarios;
  };
  std::unordered_map<std::string, std::size_t, KeyedStringHash, std::equal_to<>> seen_;  // to `found_`
  ConditionScenario scenario_;
  std::vector<Found> found_;
};

bool statement_is_allow_not_action(const Json& statement) {
  if (!statement.is_object()) return false;
  auto effect = statement.find("Effect");
  if (effect == statement.end() || !effect->is_string() || effect->get_ref<const std::string&>() != "Allow")
    return false;
  auto not_action = statement.find("NotAction");
  return not_action != statement.end() && !not_action->is_null();
}

// ---- documents whose statements are conditional on their own ------------------------------

// Past this many whole-document scenarios, a document whose only branching lies inside the
// elements of its Statement list is judged one statement alternative at a time, Sids pair by
// pair, and the empty list once, so that the work follows the statements and not their
// combinations.
constexpr std::uint64_t MAX_DOCUMENT_SCENARIOS = 64;
// Sid pairs asked about per document before the analysis stops and records its budget.
constexpr std::size_t MAX_SID_PAIRS = 4'096;

struct StatementAlternatives {
  Json skeleton;                   // the document's members other than Statement
  std::string statements_path;     // "<document path>.Statement"
  model::PathAlternatives alternatives;
  bool single = false;             // Statement written as one object, not a list

  // Where the statement of index `index` is authored.
  std::string element_path(std::size_t index) const {
    return single ? statements_path : resolved_value::append_source_path(statements_path, std::to_string(index));
  }
  // Where a document of that one statement holds it.
  std::string statement_at() const { return element_path(0); }
  // Puts that one statement into a document, as the template writes it (alone, or in a list).
  void place(Json& document, Json statement) const {
    if (single) {
      document["Statement"] = std::move(statement);
      return;
    }
    document["Statement"] = Json::array();
    document["Statement"].push_back(std::move(statement));
  }
};

// The alternatives a whole value enumerates (a Conditional its branches', a list or map the
// product of its parts'), counted up to `cap`. Deeper than a policy can sensibly nest, a value
// counts as `cap`.
std::uint64_t whole_value_choices(const ResolvedValue& value, std::uint64_t cap, std::size_t depth = 0) {
  if (depth > 64) return cap;
  const auto product = [&](auto&& parts) {
    std::uint64_t n = 1;
    for (const auto& part : parts) {
      const std::uint64_t c = whole_value_choices(*part, cap, depth + 1);
      n = c != 0 && n > cap / c ? cap : std::min(cap, n * c);
    }
    return n;
  };
  if (const auto* c = value.as<resolver::Conditional>())
    return std::min(cap, whole_value_choices(*c->if_true, cap, depth + 1) + whole_value_choices(*c->if_false, cap, depth + 1));
  if (const auto* e = value.as<resolver::Enum>()) {
    std::uint64_t n = 0;
    for (const auto& v : e->variants) n = std::min(cap, n + whole_value_choices(*v, cap, depth + 1));
    return std::max<std::uint64_t>(n, 1);
  }
  if (const auto* list = value.as<resolver::List>()) return product(list->items);
  if (const auto* map = value.as<resolver::Map>()) {
    std::vector<const ResolvedValue*> parts;
    parts.reserve(map->entries.size());
    for (const auto& entry : map->entries) parts.push_back(entry.value.get());
    return product(parts);
  }
  return 1;
}

// A Statement written as one object whose own choices (actions kept one by one, a Condition
// chosen by Fn::If) outnumber the documents enumerated whole: read as the one statement of a
// list, one alternative per branch of the Conditionals around it, its inner choices kept.
std::optional<StatementAlternatives> single_statement(const model::SemanticModel& m, const ResolvedValuePtr& statement,
                                                      StatementAlternatives out) {
  if (!resolved_value::contains_scenario_branching(*statement) ||
      whole_value_choices(*statement, MAX_DOCUMENT_SCENARIOS + 1) <= MAX_DOCUMENT_SCENARIOS)
    return std::nullopt;
  out.single = true;
  out.alternatives.branches.push_back(model::PathBranch{statement, ConditionScenario{}, true, 1});
  bool listed = false;
  model::for_each_branch(m, statement, ConditionScenario{}, model::BranchWalk{},
                         [&](const ResolvedValuePtr& v, ConditionScenario&& scenario) {
                           // A list chosen in place of the object is a Statement list after all.
                           if (v->is<resolver::List>()) {
                             listed = true;
                             return false;
                           }
                           out.alternatives.elements.push_back(model::ElementAlternative{0, 0, v, std::move(scenario)});
                           return true;
                         });
  out.alternatives.inner_choices_kept = true;
  if (listed) return std::nullopt;
  return out;
}

std::optional<StatementAlternatives> wide_statement_list(const model::SemanticModel& m, std::string_view logical_id,
                                                         std::string_view document_path) {
  const ResolvedValuePtr value = model::value_at(m, logical_id, document_path);
  const auto* map = value ? value->as<resolver::Map>() : nullptr;
  if (map == nullptr) return std::nullopt;
  StatementAlternatives out;
  out.skeleton = Json::object();
  bool has_statements = false;
  ResolvedValuePtr statement_value;
  for (const resolver::MapEntry& entry : map->entries) {
    if (entry.key == "Statement") {
      if (has_statements) return std::nullopt;
      has_statements = true;
      statement_value = entry.value;
    } else {
      if (resolved_value::contains_scenario_branching(*entry.value) || out.skeleton.contains(entry.key))
        return std::nullopt;
      out.skeleton[entry.key] = serialization::resolved_value_to_json(*entry.value);
    }
  }
  if (!has_statements) return std::nullopt;
  out.statements_path = resolved_value::append_source_path(document_path, "Statement");
  if (statement_value->as<resolver::List>() == nullptr) return single_statement(m, statement_value, std::move(out));
  // A statement that may choose among more alternatives of its own than a whole document (its
  // actions or resources chosen one by one) is not enumerated: it keeps its inner choices and
  // is read item by item (validate_wide_statements).
  out.alternatives =
      model::bounded_element_alternatives(m, logical_id, out.statements_path, MAX_DOCUMENT_SCENARIOS);
  const auto& branches = out.alternatives.branches;
  if (out.alternatives.curtailed || branches.size() != 1 || !branches.front().is_list ||
      !branches.front().scenario.empty())
    return std::nullopt;
  if (!out.alternatives.inner_choices_kept &&
      model::enumerated_combinations(out.alternatives, MAX_DOCUMENT_SCENARIOS + 1) <= MAX_DOCUMENT_SCENARIOS)
    return std::nullopt;
  return out;
}

// Whether the alternative leaves its element out of the list (an AWS::NoValue, not a null
// written as such).
bool alternative_is_absent(const model::SemanticModel& m, std::string_view logical_id, const std::string& element_path,
                           const model::ElementAlternative& alternative) {
  const auto* concrete = alternative.value->as<resolver::Concrete>();
  if (concrete == nullptr || !concrete->value().is_null()) return false;
  const auto source = model::scenario_source_path(m, logical_id, element_path, alternative.scenario);
  return model::is_from_intrinsic(m, logical_id, source ? *source : element_path);
}

// The document of one statement alternative: the other members and that statement alone
// (`statement`, its JSON form), with the source path of every node.
MaterializedPolicyDocument statement_document(const model::SemanticModel& m, std::string_view logical_id,
                                              std::string_view document_path, const StatementAlternatives& wide,
                                              const std::string& element_path, const model::ElementAlternative& alt,
                                              Json statement, SourceTracer& tracer) {
  MaterializedPolicyDocument doc;
  doc.document = wide.skeleton;
  tracer.set_scenario(alt.scenario);
  Materializer{m, logical_id, tracer}.run(doc.document, document_path, document_path, doc.source_paths);
  Materializer{m, logical_id, tracer}.run(statement, wide.statement_at(), element_path, doc.source_paths);
  wide.place(doc.document, std::move(statement));
  return doc;
}

// The members of a statement whose items a statement with many choices reads one at a time.
constexpr std::array<std::string_view, 4> ITEM_LIST_MEMBERS = {"Action", "NotAction", "Resource", "NotResource"};

// A statement alternative that keeps inner choices (more than MAX_DOCUMENT_SCENARIOS of them):
// the statement is judged once as a whole, its item lists standing for values only deployment
// knows (what it says apart from its items); once per reachable alternative of each item of
// those lists, holding that item alone; once per list emptied, where every item of it can be
// left out together; and once per reachable branch of each other member an Fn::If chooses (a
// Condition block, an Effect), holding that branch (or leaving the member out where the branch
// removes it). The checks read a list's items one at a time (and its emptiness) and each member
// apart from the others, so these are the findings of the statement's expansions. Branching
// nested deeper inside a member is masked (judged as unknown).
void validate_statement_items(const model::SemanticModel& m, std::string_view logical_id,
                              std::string_view document_path, const StatementAlternatives& wide,
                              const std::string& element_path, const model::ElementAlternative& alt,
                              const std::optional<std::string>& resource_condition,
                              SourceTracer& tracer, FindingCollector& collector) {
  const auto* map = alt.value->as<resolver::Map>();
  if (map == nullptr) {
    const Json masked = serialization::resolved_value_to_json(*mask_scenario_branching(alt.value));
    collector.add_scenario(statement_document(m, logical_id, document_path, wide, element_path, alt, masked, tracer),
                           alt.scenario);
    return;
  }
  Json base = Json::object();
  std::vector<const resolver::MapEntry*> lists;
  std::vector<const resolver::MapEntry*> chosen;  // members an Fn::If chooses as a whole
  for (const resolver::MapEntry& entry : map->entries) {
    if (base.contains(entry.key)) continue;
    if (!resolved_value::contains_scenario_branching(*entry.value)) {
      base[entry.key] = serialization::resolved_value_to_json(*entry.value);
    } else if (entry.value->is<resolver::List>() &&
               std::find(ITEM_LIST_MEMBERS.begin(), ITEM_LIST_MEMBERS.end(), entry.key) != ITEM_LIST_MEMBERS.end()) {
      base[entry.key] = Json{{"__dynamic", "items read one at a time"}};
      lists.push_back(&entry);
    } else {
      if (entry.value->is<resolver::Conditional>()) chosen.push_back(&entry);
      base[entry.key] = serialization::resolved_value_to_json(*mask_scenario_branching(entry.value));
    }
  }
  collector.add_scenario(statement_document(m, logical_id, document_path, wide, element_path, alt, base, tracer),
                         alt.scenario);
  const std::string statement_at = wide.statement_at();
  // The statement with `member` (or without the member, where it is none) in place of member
  // `key`, under `scenario`.
  const auto choosing = [&](const std::string& key, const ConditionScenario& scenario, std::optional<Json> member) {
    MaterializedPolicyDocument doc;
    doc.document = wide.skeleton;
    tracer.set_scenario(scenario);
    Materializer{m, logical_id, tracer}.run(doc.document, document_path, document_path, doc.source_paths);
    Json statement = base;
    if (member) {
      statement[key] = std::move(*member);
    } else {
      statement.erase(key);
    }
    Materializer{m, logical_id, tracer}.run(statement, statement_at, element_path, doc.source_paths);
    wide.place(doc.document, std::move(statement));
    collector.add_scenario(doc, scenario);
  };
  for (const resolver::MapEntry* entry : chosen) {
    const std::string member_path = resolved_value::append_source_path(element_path, entry->key);
    model::for_each_branch(m, entry->value, alt.scenario, model::BranchWalk{},
                           [&](const ResolvedValuePtr& v, ConditionScenario&& scenario) {
                             if (!scenario_is_reachable(m, resource_condition, scenario)) return true;
                             if (alternative_is_absent(m, logical_id, member_path,
                                                       model::ElementAlternative{0, 0, v, scenario})) {
                               choosing(entry->key, scenario, std::nullopt);
                             } else {
                               choosing(entry->key, scenario,
                                        serialization::resolved_value_to_json(*mask_scenario_branching(v)));
                             }
                             return true;
                           });
  }
  // The statement holding `items` in place of the list `key`, under `scenario`; `item_path` is
  // where the one item is authored.
  const auto holding = [&](const std::string& key, const ConditionScenario& scenario, Json items,
                           const std::string* item_path) {
    MaterializedPolicyDocument doc;
    doc.document = wide.skeleton;
    tracer.set_scenario(scenario);
    Materializer{m, logical_id, tracer}.run(doc.document, document_path, document_path, doc.source_paths);
    Json statement = base;
    Materializer{m, logical_id, tracer}.run(statement, statement_at, element_path, doc.source_paths);
    if (item_path != nullptr) {
      Materializer{m, logical_id, tracer}.run(items[0], resolved_value::append_source_path(statement_at, key) + ".0",
                                              *item_path, doc.source_paths);
    }
    statement[key] = std::move(items);
    wide.place(doc.document, std::move(statement));
    collector.add_scenario(doc, scenario);
  };
  for (const resolver::MapEntry* entry : lists) {
    const std::string list_path = resolved_value::append_source_path(element_path, entry->key);
    const model::PathAlternatives items = model::element_alternatives_of(m, entry->value, alt.scenario);
    const std::size_t count = items.branches.empty() ? 0 : items.branches.front().element_count;
    std::vector<const ConditionScenario*> first_absent(count, nullptr);
    std::vector<bool> reachable(count, false);
    for (const model::ElementAlternative& item : items.elements) {
      if (item.branch != 0 || item.index >= count ||
          !scenario_is_reachable(m, resource_condition, item.scenario))
        continue;
      reachable[item.index] = true;
      const std::string item_path = resolved_value::append_source_path(list_path, std::to_string(item.index));
      if (alternative_is_absent(m, logical_id, item_path, item)) {
        if (first_absent[item.index] == nullptr) first_absent[item.index] = &item.scenario;
        continue;
      }
      Json one = Json::array();
      one.push_back(serialization::resolved_value_to_json(*item.value));
      holding(entry->key, item.scenario, std::move(one), &item_path);
    }
    // Every item left out at once: each item's first absent alternative together.
    ConditionScenario none_kept = alt.scenario;
    bool can_empty = true;
    for (std::size_t i = 0; i < count && can_empty; ++i) {
      if (!reachable[i]) continue;
      can_empty = first_absent[i] != nullptr && none_kept.merge(*first_absent[i]);
    }
    if (can_empty && scenario_is_reachable(m, resource_condition, none_kept))
      holding(entry->key, none_kept, Json::array(), nullptr);
  }
}

void validate_wide_statements(const model::SemanticModel& m, std::string_view logical_id,
                              std::string_view document_path, const StatementAlternatives& wide,
                              const std::optional<std::string>& resource_condition, FindingCollector& collector) {
  SourceTracer tracer(m, logical_id);
  const std::size_t count = wide.alternatives.branches.front().element_count;
  // Per element: whether any of its alternatives can hold, and the first absent one that can.
  std::vector<bool> reachable(count, false);
  std::vector<const ConditionScenario*> first_absent(count, nullptr);
  struct SidUse {
    std::size_t index;
    const ConditionScenario* scenario;
    std::string source;  // where the Sid is authored in this alternative
  };
  std::unordered_map<std::string, std::vector<SidUse>, KeyedStringHash, std::equal_to<>> sid_uses;
  std::vector<std::string> sid_order;  // Sid texts in the order first met
  for (const model::ElementAlternative& alt : wide.alternatives.elements) {
    if (alt.index >= count || !scenario_is_reachable(m, resource_condition, alt.scenario)) continue;
    reachable[alt.index] = true;
    const std::string element_path = wide.element_path(alt.index);
    if (alternative_is_absent(m, logical_id, element_path, alt)) {
      if (first_absent[alt.index] == nullptr) first_absent[alt.index] = &alt.scenario;
      continue;
    }
    Json statement = serialization::resolved_value_to_json(*alt.value);
    const Json* sid = statement.is_object() ? json_member(statement, "Sid") : nullptr;
    std::string text = sid != nullptr && sid->is_string() ? sid->get_ref<const std::string&>() : std::string();
    if (resolved_value::contains_scenario_branching(*alt.value)) {
      validate_statement_items(m, logical_id, document_path, wide, element_path, alt, resource_condition, tracer,
                               collector);
    } else {
      collector.add_scenario(
          statement_document(m, logical_id, document_path, wide, element_path, alt, std::move(statement), tracer),
          alt.scenario);
    }
    if (text.empty()) continue;
    const std::string sid_path = resolved_value::append_source_path(element_path, "Sid");
    auto source = model::scenario_source_path(m, logical_id, sid_path, alt.scenario);
    auto [it, inserted] = sid_uses.try_emplace(text);
    if (inserted) sid_order.push_back(std::move(text));
    it->second.push_back(SidUse{alt.index, &alt.scenario, source ? std::move(*source) : sid_path});
  }

  // A Sid used again by a later statement that can be present together with an earlier one.
  std::size_t pairs = 0;
  bool stopped = false;
  for (const std::string& text : sid_order) {
    const std::vector<SidUse>& uses = sid_uses.find(text)->second;
    // Uses are in element order, so the earlier statements of `b` come first.
    for (std::size_t b = 1; b < uses.size() && !stopped; ++b) {
      for (std::size_t a = 0; a < b && uses[a].index < uses[b].index; ++a) {
        if (++pairs > MAX_SID_PAIRS) {
          model::record_budget_exhaustion(m, budget::BudgetKind::ScenarioCombinationsPerValue);
          stopped = true;
          break;
        }
        ConditionScenario both = *uses[a].scenario;
        if (!both.merge(*uses[b].scenario) || !scenario_is_reachable(m, resource_condition, both)) continue;
        collector.set_scenario(both);
        collector.add_problem(fmt::format("'{}' is a duplicate of Statement.{}.Sid", text, uses[a].index),
                              uses[b].source, fmt::format("Statement.{}.Sid", uses[b].index));
        break;
      }
    }
  }

  // Every statement left out at once: each element's first absent alternative together.
  ConditionScenario none_kept;
  for (std::size_t i = 0; i < count; ++i) {
    if (!reachable[i]) continue;
    if (first_absent[i] == nullptr || !none_kept.merge(*first_absent[i])) return;
  }
  if (!scenario_is_reachable(m, resource_condition, none_kept)) return;
  MaterializedPolicyDocument doc;
  doc.document = wide.skeleton;
  // No statement left: an empty list, or no Statement where it is written as one object.
  if (!wide.single) doc.document["Statement"] = Json::array();
  tracer.set_scenario(none_kept);
  Materializer{m, logical_id, tracer}.run(doc.document, document_path, document_path, doc.source_paths);
  collector.add_scenario(doc, none_kept);
}

}  // namespace

// ---- dotted paths ----------------------------------------------------------------------------

struct DottedPath::Node {
  std::shared_ptr<const Node> parent;
  std::string segment;
  std::uint64_t hash;
  std::size_t length;
};

namespace {

// A polynomial hash of the text modulo 2^61 - 1, so that a path's hash follows from its
// parent's and the appended text. The base is drawn from the process's hash key.
constexpr std::uint64_t HASH_MODULUS = (std::uint64_t{1} << 61) - 1;

std::uint64_t hash_base() {
  static const std::uint64_t base = process_hash_key().k0 % (HASH_MODULUS - 512) + 257;
  return base;
}

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  std::uint64_t r = static_cast<std::uint64_t>(product & HASH_MODULUS) + static_cast<std::uint64_t>(product >> 61);
  if (r >= HASH_MODULUS) r -= HASH_MODULUS;
  return r;
}

std::uint64_t extend_hash(std::uint64_t h, std::string_view text) {
  const std::uint64_t base = hash_base();
  for (char c : text) {
    h = mul_mod(h, base) + static_cast<unsigned char>(c) + 1;
    if (h >= HASH_MODULUS) h -= HASH_MODULUS;
  }
  return h;
}

}  // namespace

DottedPath DottedPath::root(std::string_view text) {
  return DottedPath(std::make_shared<const Node>(Node{nullptr, std::string(text), extend_hash(0, text), text.size()}));
}

DottedPath DottedPath::child(std::string_view segment) const {
  if (!node_) return root(segment);
  const bool dot = node_->length > 0;
  const std::uint64_t h = extend_hash(dot ? extend_hash(node_->hash, ".") : node_->hash, segment);
  return DottedPath(std::make_shared<const Node>(
      Node{node_, std::string(segment), h, node_->length + (dot ? 1 : 0) + segment.size()}));
}

std::string DottedPath::render() const {
  std::vector<const Node*> chain;
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) chain.push_back(n);
  std::string out;
  out.reserve(size());
  for (auto n = chain.rbegin(); n != chain.rend(); ++n) {
    if (!out.empty()) out.push_back('.');
    out.append((*n)->segment);
  }
  return out;
}

std::size_t DottedPath::size() const noexcept { return node_ ? node_->length : 0; }

std::uint64_t DottedPath::hash() const noexcept { return node_ ? node_->hash : 0; }

std::uint64_t dotted_path_hash(std::string_view text) noexcept { return extend_hash(0, text); }

void SourcePathIndex::record(const DottedPath& materialized, DottedPath source) {
  auto [head, inserted] = by_hash_.try_emplace(materialized.hash(), entries_.size());
  if (!inserted) {
    for (std::size_t i = head->second; i != NONE; i = entries_[i].next_same_hash) {
      Entry& e = entries_[i];
      if (e.materialized.size() == materialized.size() && e.materialized.render() == materialized.render()) {
        e.source = std::move(source);
        return;
      }
    }
  }
  entries_.push_back(Entry{materialized, std::move(source), inserted ? NONE : head->second});
  head->second = entries_.size() - 1;
}

std::optional<std::string> SourcePathIndex::find(std::string_view materialized) const {
  auto head = by_hash_.find(dotted_path_hash(materialized));
  if (head == by_hash_.end()) return std::nullopt;
  for (std::size_t i = head->second; i != NONE; i = entries_[i].next_same_hash) {
    const Entry& e = entries_[i];
    if (e.materialized.size() == materialized.size() && e.materialized.render() == materialized)
      return e.source.render();
  }
  return std::nullopt;
}

std::uint64_t source_path_steps() { return tl_source_path_steps; }

std::vector<ValueScenario> reachable_identity_policy_scenarios(const model::SemanticModel& m,
                                                               std::string_view logical_id, std::string_view path,
                                                               bool fallback) {
  std::vector<ValueScenario> out;
  const model::ResolvedResource* resource = model::resource(m, logical_id);
  if (resource == nullptr) return out;
  ResolvedValuePtr value = model::value_at(m, logical_id, path);
  if (!value) return out;
  std::vector<ValueScenario> candidates;
  if (branching_cannot_change_outcome(*value)) {
    candidates.push_back(ValueScenario{value, ConditionScenario{}});
  } else {
    candidates = model::resolve_scenarios(m, logical_id, path);
    if (candidates.empty() && fallback) {
      // The branches the scenario list leaves out (one holds a value only deployment knows):
      // each other branch under its own scenario, conditions inside it masked; a branch whose
      // document only deployment knows is no document to judge here.
      for (model::ValueAlternative& alternative : model::value_alternatives(m, logical_id, path))
        if (alternative.present())
          candidates.push_back(ValueScenario{mask_scenario_branching(alternative.value), std::move(alternative.scenario)});
    }
  }
  for (ValueScenario& c : candidates) {
    // A branch that removes the document (AWS::NoValue), or whose document only deployment
    // knows (a parameter, a reference), holds no document to judge.
    if (!c.value || c.value->is<resolver::Dynamic>() || c.value->is<resolver::TypedDynamic>() ||
        c.value->is<resolver::Reference>())
      continue;
    if (const auto* concrete = c.value->as<resolver::Concrete>(); concrete != nullptr && concrete->value().is_null())
      continue;
    if (scenario_is_reachable(m, resource->condition, c.scenario)) out.push_back(std::move(c));
  }
  return out;
}

Json materialize_policy_value(const Json& value, const model::SemanticModel& m, std::string_view logical_id,
                              std::string_view materialized_path, std::string_view scenario_path,
                              const ConditionScenario& scenario, SourcePathIndex& source_paths) {
  SourceTracer tracer(m, logical_id);
  tracer.set_scenario(scenario);
  Json document = value;
  Materializer{m, logical_id, tracer}.run(document, materialized_path, scenario_path, source_paths);
  return document;
}

std::optional<Json> policy_document_in_text(std::string_view text) {
  // Nesting is measured before the text is read, outside string literals: a policy is a few
  // levels deep, and a deeper text is not read at all.
  constexpr std::size_t MAX_POLICY_TEXT_DEPTH = 32;
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > MAX_POLICY_TEXT_DEPTH) return std::nullopt;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  return document;
}

std::vector<ScenarioPolicyFinding> validate_identity_policy_scenarios(const model::SemanticModel& m,
                                                                      std::string_view logical_id,
                                                                      std::string_view document_path,
                                                                      bool text_allowed) {
  FindingCollector collector(m, logical_id, document_path);
  if (auto wide = wide_statement_list(m, logical_id, document_path)) {
    if (const model::ResolvedResource* resource = model::resource(m, logical_id))
      validate_wide_statements(m, logical_id, document_path, *wide, resource->condition, collector);
    return collector.take();
  }
  SourceTracer tracer(m, logical_id);
  for (const ValueScenario& vs : reachable_identity_policy_scenarios(m, logical_id, document_path, true)) {
    tracer.set_scenario(vs.scenario);
    MaterializedPolicyDocument doc;
    doc.document = serialization::resolved_value_to_json(*vs.value);
    if (text_allowed && doc.document.is_string()) {
      if (auto held = policy_document_in_text(doc.document.get_ref<const std::string&>())) {
        // Text an intrinsic function builds holds values this reading does not know: only
        // literal text is checked.
        collector.set_scenario(vs.scenario);
        if (!model::is_from_intrinsic(m, logical_id, document_path)) collector.add_text_scenario(*held);
        continue;
      }
    }
    Materializer{m, logical_id, tracer}.run(doc.document, document_path, document_path, doc.source_paths);
    collector.add_scenario(doc, vs.scenario);
  }
  return collector.take();
}

namespace {

// Calls `visit(scenario)` for each reachable scenario of the document that has a statement
// with Effect "Allow" and a NotAction that is not null, until it returns false.
template <class Visit>
void each_allow_not_action_scenario(const model::SemanticModel& m, std::string_view logical_id,
                                    std::string_view document_path, Visit&& visit) {
  if (auto wide = wide_statement_list(m, logical_id, document_path)) {
    const model::ResolvedResource* resource = model::resource(m, logical_id);
    if (resource == nullptr) return;
      for (const model::ElementAlternative& alt : wide->alternatives.elements) {
      if (!statement_is_allow_not_action(serialization::resolved_value_to_json(*alt.value))) continue;
      if (!scenario_is_reachable(m, resource->condition, alt.scenario)) continue;
      if (!visit(alt.scenario)) return;
    }
    return;
  }
  // The document is read as written: materialising it only drops null list elements (which
  // are no statement and leave a NotAction list non-null) and traces source paths, neither of
  // which changes what this asks.
  for (const ValueScenario& vs : reachable_identity_policy_scenarios(m, logical_id, document_path, false)) {
    const Json document = serialization::resolved_value_to_json(*vs.value);
    if (!document.is_object()) continue;
    auto statements = document.find("Statement");
    if (statements == document.end()) continue;
    const bool found =
        (statements->is_object() && statement_is_allow_not_action(*statements)) ||
        (statements->is_array() && std::any_of(statements->begin(), statements->end(),
                                               [](const Json& s) { return statement_is_allow_not_action(s); }));
    if (found && !visit(vs.scenario)) return;
  }
}

}  // namespace

bool policy_has_allow_not_action_scenarios(const model::SemanticModel& m, std::string_view logical_id,
                                           std::string_view document_path) {
  bool found = false;
  each_allow_not_action_scenario(m, logical_id, document_path, [&found](const resolved_value::ConditionScenario&) {
    found = true;
    return false;
  });
  return found;
}

std::vector<resolved_value::ConditionScenario> allow_not_action_scenarios(const model::SemanticModel& m,
                                                                          std::string_view logical_id,
                                                                          std::string_view document_path) {
  std::vector<resolved_value::ConditionScenario> out;
  each_allow_not_action_scenario(m, logical_id, document_path, [&out](const resolved_value::ConditionScenario& s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    return true;
  });
  return out;
}

std::vector<std::string> inline_identity_policy_document_paths(const model::SemanticModel& m,
                                                               std::string_view logical_id,
                                                               std::string_view list_path) {
  std::vector<std::string> out;
  ResolvedValuePtr value = model::value_at(m, logical_id, list_path);
  if (!value) return out;
  std::set<std::size_t> indexes;
  std::vector<const ResolvedValue*> stack{value.get()};
  while (!stack.empty()) {
    const ResolvedValue* v = stack.back();
    stack.pop_back();
    if (const auto* c = v->as<resolver::Conditional>()) {
      stack.push_back(c->if_true.get());
      stack.push_back(c->if_false.get());
    } else if (const auto* e = v->as<resolver::Enum>()) {
      for (const auto& variant : e->variants) stack.push_back(variant.get());
    } else if (const auto* list = v->as<resolver::List>()) {
      for (std::size_t i = 0; i < list->items.size(); ++i) {
        const auto* item = list->items[i]->as<resolver::Concrete>();
        if (item == nullptr || !item->value().is_null()) indexes.insert(i);
      }
    } else if (const auto* concrete = v->as<resolver::Concrete>();
               concrete != nullptr && concrete->value().is_array()) {
      const Json& array = concrete->value();
      for (std::size_t i = 0; i < array.size(); ++i) {
        if (!array[i].is_null()) indexes.insert(i);
      }
    }
  }
  out.reserve(indexes.size());
  for (std::size_t i : indexes) out.push_back(fmt::format("{}.{}.PolicyDocument", list_path, i));
  return out;
}

}  // namespace formwork::template_model::iam_policy

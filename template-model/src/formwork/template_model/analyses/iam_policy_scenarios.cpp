#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/analyses/iam_policy_scenarios.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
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

// ---- masking -------------------------------------------------------------------------------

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

  // With a `focus` (a path below the document), only the problems at it (`exact`) or at and
  // below it are kept: the document then holds one piece of the template, the rest of it
  // judged elsewhere.
  void add_scenario(const MaterializedPolicyDocument& doc, const ConditionScenario& scenario,
                    std::string_view focus = {}, bool exact = false) {
    scenario_ = scenario;
    focus_ = focus;
    exact_ = exact;
    for (PolicyDocumentFinding& f : validate_identity_policy(doc.document)) {
      if (!in_focus(f.path)) continue;
      const std::string full = full_path(f.path);
      const std::string source = source_path_for_effective_path(doc.source_paths, m_, id_, full, scenario);
      if (model::is_from_intrinsic(m_, id_, source) && !intrinsic_finding_survives(m_, id_, source)) continue;
      std::string message = std::move(f.message);
      if (f.path.empty() && message.ends_with(" is not of type 'object'")) message = "policy document is not an object";
      push(std::move(message), source, f.path);
    }
    check_raw_placeholders(doc, scenario);
    focus_ = {};
    exact_ = false;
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

  bool in_focus(std::string_view path) const {
    if (focus_.empty() || path == focus_) return true;
    return !exact_ && path.size() > focus_.size() && path.starts_with(focus_) && path[focus_.size()] == '.';
  }

  void examine_resource_string(const std::string& text, const std::string& relative,
                               const MaterializedPolicyDocument& doc, const ConditionScenario& scenario) {
    if (!in_focus(relative)) return;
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
  std::string_view focus_;
  bool exact_ = false;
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

// ---- documents read one statement at a time -------------------------------------------------
//
// A document with conditions inside is never listed whole. Its members that an Fn::If chooses
// as a whole are combined (there are few), each statement is read on its own with its own
// alternatives, and inside a statement each member an Fn::If chooses is combined with the
// others (the checks that read several members: Effect and Action or NotAction, Resource or
// NotResource), while every choice deeper inside a member (an action, a resource, a condition
// value) is judged as one piece, the rest of the member standing for an unknown value there.
// The checks read a list one item at a time and an object one member at a time, so these are
// the findings of the concrete expansions, each under the scenarios that give it. What reads
// several statements together (a Sid used again, a list every statement can leave) asks for
// the combinations of their alternatives that can hold.

using Branches = std::vector<std::pair<ResolvedValuePtr, ConditionScenario>>;

// Past this many combinations of the members an Fn::If chooses as a whole (of a statement, or
// of the document), the remaining such members stand for unknown values and the per-value
// budget is recorded.
constexpr std::size_t MAX_MEMBER_COMBINATIONS = 64;
// Steps of the walk that names, for a Sid used again, the first statement present that used
// it; and combinations of left-out items tried for an emptied list. Past either, the per-value
// budget is recorded.
constexpr std::size_t MAX_SID_STEPS = 4'096;
constexpr std::size_t MAX_EMPTY_COMBINATIONS = 64;

// A member's JSON where the checks judge it elsewhere, piece by piece.
Json pieces_marker() { return Json{{"__dynamic", "read piece by piece"}}; }

// One alternative of a list item: whether it is there, its Sid (when it is a statement with a
// string Sid) and where it holds.
struct ItemAlternative {
  bool present = false;
  std::string sid;
  ConditionScenario scenario;
};

class DocumentReader {
 public:
  DocumentReader(const model::SemanticModel& m, std::string_view logical_id, std::string_view document_path,
                 const std::optional<std::string>& resource_condition, FindingCollector& collector)
      : m_(m),
        id_(logical_id),
        document_path_(document_path),
        statements_path_(resolved_value::append_source_path(document_path, "Statement")),
        resource_condition_(resource_condition),
        tracer_(m, logical_id),
        collector_(collector) {}

  // A document (a Map) with conditions inside it, under `scenario`.
  void judge_document(const ResolvedValuePtr& document, const ConditionScenario& scenario) {
    const auto members = distinct_members(*document->as<resolver::Map>());
    std::vector<std::string> paths;
    for (const auto* e : members) paths.push_back(resolved_value::append_source_path(document_path_, e->key));
    for (const Combination& c : combinations(members, paths, scenario)) {
      MaterializedPolicyDocument doc;
      doc.document = Json::object();
      for (std::size_t k = 0; k < members.size(); ++k) {
        const ResolvedValuePtr& v = c.values[k];
        if (!v) continue;
        const bool statements = members[k]->key == "Statement" && resolved_value::contains_scenario_branching(*v) &&
                                (v->is<resolver::List>() || v->is<resolver::Map>());
        doc.document[members[k]->key] =
            statements ? pieces_marker() : serialization::resolved_value_to_json(*mask_scenario_branching(v));
      }
      tracer_.set_scenario(c.scenario);
      Materializer{m_, id_, tracer_}.run(doc.document, document_path_, document_path_, doc.source_paths);
      collector_.add_scenario(doc, c.scenario);
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (members[k]->key != "Statement") continue;
      for (auto& [v, s] : branches(members[k]->value, scenario)) {
        if (removed(v, paths[k], s) || !resolved_value::contains_scenario_branching(*v)) continue;
        if (v->is<resolver::List>()) {
          judge_statement_list(*v->as<resolver::List>(), s);
        } else if (v->is<resolver::Map>()) {
          judge_statement(v, s, statements_path_, "Statement");
        }
      }
    }
  }

  // Calls `visit(scenario)` for each scenario that can hold under which a statement of the
  // document (a Map) allows with NotAction, until it returns false; answers false when stopped.
  using ScenarioVisit = std::function<bool(const ConditionScenario&)>;
  bool each_allow_not_action(const ResolvedValuePtr& document, const ConditionScenario& scenario,
                             const ScenarioVisit& visit) {
    const auto* statements = member(*document->as<resolver::Map>(), "Statement");
    if (statements == nullptr) return true;
    for (auto& [v, s] : branches(statements->value, scenario)) {
      if (const auto* list = v->as<resolver::List>()) {
        for (const ResolvedValuePtr& item : list->items)
          for (auto& [statement, si] : branches(item, s))
            if (!allow_not_action(statement, si, visit)) return false;
      } else if (const auto* c = v->as<resolver::Concrete>(); c != nullptr && c->value().is_array()) {
        for (const Json& statement : c->value())
          if (statement_is_allow_not_action(statement) && !visit(s)) return false;
      } else if (!allow_not_action(v, s, visit)) {
        return false;
      }
    }
    return true;
  }

 private:
  struct Combination {
    std::vector<ResolvedValuePtr> values;  // null where the member is left out
    ConditionScenario scenario;
  };

  bool reachable(const ConditionScenario& s) const { return scenario_is_reachable(m_, resource_condition_, s); }

  // The values the Conditionals and Enums at the top of `value` choose under `base`, those that
  // can hold, true branch first; a value of another kind is its one alternative.
  Branches branches(const ResolvedValuePtr& value, const ConditionScenario& base) const {
    Branches out;
    model::for_each_branch(m_, value, base, model::BranchWalk{.enums = true},
                           [&](const ResolvedValuePtr& v, ConditionScenario&& s) {
                             if (reachable(s)) out.emplace_back(v, std::move(s));
                             return true;
                           });
    return out;
  }

  // Whether the value chosen at `path` under `scenario` leaves out what it stands for (an
  // AWS::NoValue, not a null written as such).
  bool removed(const ResolvedValuePtr& value, const std::string& path, const ConditionScenario& scenario) const {
    const auto* concrete = value->as<resolver::Concrete>();
    if (concrete == nullptr || !concrete->value().is_null()) return false;
    const auto source = model::scenario_source_path(m_, id_, path, scenario);
    return model::is_from_intrinsic(m_, id_, source ? *source : path);
  }

  static const resolver::MapEntry* member(const resolver::Map& map, std::string_view key) {
    for (const auto& e : map.entries)
      if (e.key == key) return &e;
    return nullptr;
  }

  // The members of an object, the first of each key.
  static std::vector<const resolver::MapEntry*> distinct_members(const resolver::Map& map) {
    std::vector<const resolver::MapEntry*> out;
    std::unordered_set<std::string_view> seen;
    for (const auto& e : map.entries)
      if (seen.insert(e.key).second) out.push_back(&e);
    return out;
  }

  // The combinations that can hold of the branches of the members an Fn::If (or an Enum)
  // chooses as a whole; the other members keep their value.
  std::vector<Combination> combinations(const std::vector<const resolver::MapEntry*>& members,
                                        const std::vector<std::string>& paths, const ConditionScenario& base) {
    std::vector<Combination> partial{Combination{{}, base}};
    for (std::size_t k = 0; k < members.size(); ++k) {
      const ResolvedValuePtr& v = members[k]->value;
      if (!v->is<resolver::Conditional>() && !v->is<resolver::Enum>()) {
        for (Combination& c : partial) c.values.push_back(v);
        continue;
      }
      std::vector<Combination> next;
      bool over = false;
      for (const Combination& c : partial) {
        for (auto& [b, s] : branches(v, c.scenario)) {
          if (next.size() >= MAX_MEMBER_COMBINATIONS) {
            over = true;
            break;
          }
          Combination extended{c.values, std::move(s)};
          extended.values.push_back(removed(b, paths[k], extended.scenario) ? nullptr : b);
          next.push_back(std::move(extended));
        }
        if (over) break;
      }
      if (over) {
        // Judged as an unknown value here; its pieces are still read one at a time.
        model::record_budget_exhaustion(m_, budget::BudgetKind::ScenarioCombinationsPerValue);
        for (Combination& c : partial) c.values.push_back(v);
        continue;
      }
      partial = std::move(next);
    }
    return partial;
  }

  // The materialised path of a statement in the documents that judge it.
  std::string statement_at(std::string_view relative) const {
    return resolved_value::append_source_path(document_path_, relative);
  }

  // Judges `statement` (its JSON, a statement at `relative` below the document: "Statement" or
  // "Statement.0") under `scenario`, authored at `element_path`; with a focus, only the problems
  // there. `piece`, when given, is the JSON of the piece at the focus and `piece_path` where it
  // is authored: its source paths are traced from there.
  void judge(Json statement, const ConditionScenario& scenario, const std::string& element_path,
             std::string_view relative, std::string_view focus = {}, bool exact = false,
             const std::string* piece_path = nullptr) {
    MaterializedPolicyDocument doc;
    doc.document = Json::object();
    tracer_.set_scenario(scenario);
    if (piece_path == nullptr) {
      Materializer{m_, id_, tracer_}.run(statement, statement_at(relative), element_path, doc.source_paths);
    } else {
      // The piece sits at the end of a spine of one member or item per level.
      Json* at = &statement;
      std::string_view rest = focus.substr(relative.size());
      while (!rest.empty()) {
        rest.remove_prefix(1);
        const std::size_t dot = rest.find('.');
        const std::string segment(rest.substr(0, dot));
        at = at->is_array() ? &(*at)[0] : &(*at)[segment];
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
      }
      Materializer{m_, id_, tracer_}.run(*at, statement_at(focus), *piece_path, doc.source_paths);
    }
    if (relative == "Statement") {
      doc.document["Statement"] = std::move(statement);
    } else {
      doc.document["Statement"] = Json::array();
      doc.document["Statement"].push_back(std::move(statement));
    }
    collector_.add_scenario(doc, scenario, focus, exact);
  }

  // One statement alternative (no Conditional at its top) under `scenario`.
  void judge_statement(const ResolvedValuePtr& statement, const ConditionScenario& scenario,
                       const std::string& element_path, std::string_view relative) {
    const auto* map = statement->as<resolver::Map>();
    if (map == nullptr || !resolved_value::contains_scenario_branching(*statement)) {
      judge(serialization::resolved_value_to_json(*mask_scenario_branching(statement)), scenario, element_path,
            relative);
      return;
    }
    const auto members = distinct_members(*map);
    std::vector<std::string> paths;
    for (const auto* e : members) paths.push_back(resolved_value::append_source_path(element_path, e->key));
    // The statement as each combination of its chosen members gives it, deeper choices unknown.
    for (const Combination& c : combinations(members, paths, scenario)) {
      Json json = Json::object();
      for (std::size_t k = 0; k < members.size(); ++k)
        if (c.values[k]) json[members[k]->key] = serialization::resolved_value_to_json(*mask_scenario_branching(c.values[k]));
      judge(std::move(json), c.scenario, element_path, relative);
    }
    // Each choice inside a member, one at a time, and each list a member's choices can empty.
    for (std::size_t k = 0; k < members.size(); ++k) {
      for (auto& [v, s] : branches(members[k]->value, scenario)) {
        if (removed(v, paths[k], s) || !resolved_value::contains_scenario_branching(*v)) continue;
        const std::string focus = resolved_value::append_source_path(relative, members[k]->key);
        judge_pieces(members[k]->key, v, s, focus, paths[k], element_path, relative);
        if (const auto* list = v->as<resolver::List>()) {
          for (ConditionScenario& empty : emptied(*list, paths[k], s)) {
            Json json = Json::object();
            json[members[k]->key] = Json::array();
            judge(std::move(json), empty, element_path, relative, focus, true);
          }
        }
      }
    }
  }

  // Every choice at a Conditional or Enum inside `value` (the member `key` of a statement, as
  // one branch chose it), each judged alone: the member holding only the chosen piece, on the
  // spine of members and items that lead to it.
  void judge_pieces(const std::string& key, const ResolvedValuePtr& value, const ConditionScenario& scenario,
                    const std::string& focus, const std::string& path, const std::string& element_path,
                    std::string_view relative) {
    struct Step {
      const ResolvedValuePtr* value;
      ConditionScenario scenario;
      std::string focus;  // materialised, one item per list
      std::string path;   // as authored, without branch segments
      std::vector<std::pair<bool, std::string>> spine;  // below the member: (is an item, key)
    };
    std::vector<Step> work;
    work.push_back(Step{&value, scenario, focus, path, {}});
    while (!work.empty()) {
      Step step = std::move(work.back());
      work.pop_back();
      const ResolvedValue& v = **step.value;
      if (const auto* list = v.as<resolver::List>()) {
        for (std::size_t i = list->items.size(); i-- > 0;) {
          if (!resolved_value::contains_scenario_branching(*list->items[i])) continue;
          auto spine = step.spine;
          spine.emplace_back(true, "0");
          work.push_back(Step{&list->items[i], step.scenario, step.focus + ".0",
                              resolved_value::append_source_path(step.path, std::to_string(i)), std::move(spine)});
        }
        continue;
      }
      if (const auto* map = v.as<resolver::Map>()) {
        const auto members = distinct_members(*map);
        for (auto e = members.rbegin(); e != members.rend(); ++e) {
          if (!resolved_value::contains_scenario_branching(*(*e)->value)) continue;
          auto spine = step.spine;
          spine.emplace_back(false, (*e)->key);
          work.push_back(Step{&(*e)->value, step.scenario, resolved_value::append_source_path(step.focus, (*e)->key),
                              resolved_value::append_source_path(step.path, (*e)->key), std::move(spine)});
        }
        continue;
      }
      if (!v.is<resolver::Conditional>() && !v.is<resolver::Enum>()) continue;
      Branches chosen = branches(*step.value, step.scenario);
      // Deeper choices of each branch are read after it, in branch order.
      for (auto b = chosen.rbegin(); b != chosen.rend(); ++b) {
        if (removed(b->first, step.path, b->second)) continue;
        if (resolved_value::contains_scenario_branching(*b->first)) {
          keep_.push_back(b->first);
          work.push_back(Step{&keep_.back(), b->second, step.focus, step.path, step.spine});
        }
      }
      for (auto& [b, s] : chosen) {
        if (removed(b, step.path, s)) continue;
        Json piece = serialization::resolved_value_to_json(*mask_scenario_branching(b));
        for (auto seg = step.spine.rbegin(); seg != step.spine.rend(); ++seg) {
          Json outer = seg->first ? Json::array() : Json::object();
          if (seg->first) {
            outer.push_back(std::move(piece));
          } else {
            outer[seg->second] = std::move(piece);
          }
          piece = std::move(outer);
        }
        Json json = Json::object();
        json[key] = std::move(piece);
        judge(std::move(json), s, element_path, relative, step.focus, false, &step.path);
      }
    }
  }

  // The scenarios that can hold under which every item of the list is left out, as
  // combinations of each item's branches that leave it out; none when some item is always
  // there.
  std::vector<ConditionScenario> emptied(const resolver::List& list, const std::string& path,
                                         const ConditionScenario& scenario) {
    std::vector<ConditionScenario> partial{scenario};
    for (std::size_t i = 0; i < list.items.size() && !partial.empty(); ++i) {
      const std::string item_path = resolved_value::append_source_path(path, std::to_string(i));
      std::vector<ConditionScenario> next;
      for (const ConditionScenario& p : partial) {
        // Whether a combination can hold is asked once it is whole: asked of each partial one,
        // the question would grow with the items read so far.
        model::for_each_branch(m_, list.items[i], p, model::BranchWalk{.enums = true},
                               [&](const ResolvedValuePtr& v, ConditionScenario&& s) {
                                 if (!removed(v, item_path, s)) return true;
                                 if (next.size() >= MAX_EMPTY_COMBINATIONS) {
                                   model::record_budget_exhaustion(m_, budget::BudgetKind::ScenarioCombinationsPerValue);
                                   return false;
                                 }
                                 next.push_back(std::move(s));
                                 return true;
                               });
      }
      partial = std::move(next);
    }
    std::vector<ConditionScenario> out;
    for (ConditionScenario& s : partial)
      if (reachable(s)) out.push_back(std::move(s));
    return out;
  }

  // A Statement list with conditions inside: each item's alternatives judged on their own, the
  // list emptied where every item can be left out together, and each Sid used again.
  void judge_statement_list(const resolver::List& list, const ConditionScenario& scenario) {
    std::vector<std::vector<ItemAlternative>> items(list.items.size());
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      const std::string element_path = resolved_value::append_source_path(statements_path_, std::to_string(i));
      for (auto& [v, s] : branches(list.items[i], scenario)) {
        if (removed(v, element_path, s)) {
          items[i].push_back(ItemAlternative{false, {}, std::move(s)});
          continue;
        }
        judge_statement(v, s, element_path, "Statement.0");
        add_sids(v, s, element_path, items[i]);
      }
    }
    judge_sids(items);
    for (ConditionScenario& empty : emptied(list, statements_path_, scenario)) {
      MaterializedPolicyDocument doc;
      doc.document = Json::object();
      doc.document["Statement"] = Json::array();
      collector_.add_scenario(doc, empty, "Statement", true);
    }
  }

  // The alternatives of a present statement by its Sid.
  void add_sids(const ResolvedValuePtr& statement, const ConditionScenario& scenario, const std::string& element_path,
                std::vector<ItemAlternative>& out) {
    if (const auto* c = statement->as<resolver::Concrete>()) {
      const Json* sid = c->value().is_object() ? json_member(c->value(), "Sid") : nullptr;
      out.push_back(ItemAlternative{true, sid != nullptr && sid->is_string() ? sid->get<std::string>() : "", scenario});
      return;
    }
    const auto* map = statement->as<resolver::Map>();
    const resolver::MapEntry* sid = map != nullptr ? member(*map, "Sid") : nullptr;
    if (sid == nullptr) {
      out.push_back(ItemAlternative{true, {}, scenario});
      return;
    }
    const std::string sid_path = resolved_value::append_source_path(element_path, "Sid");
    for (auto& [v, s] : branches(sid->value, scenario)) {
      const auto* text = v->as<resolver::Concrete>();
      out.push_back(ItemAlternative{true, text != nullptr && text->value().is_string() ? text->value().get<std::string>() : "",
                                    std::move(s)});
    }
  }

  // A Sid used again: for each alternative of a statement whose Sid an earlier statement may
  // use too, the earlier statements' alternatives that can hold with it are walked in order,
  // so that the message names the first statement present with the same Sid by its index
  // among the statements present, under exactly the scenarios that give that index.
  void judge_sids(const std::vector<std::vector<ItemAlternative>>& items) {
    std::unordered_map<std::string_view, std::size_t> first_item;
    std::size_t steps = 0;
    for (std::size_t b = 0; b < items.size(); ++b) {
      for (const ItemAlternative& alt : items[b]) {
        if (!alt.present || alt.sid.empty()) continue;
        const auto [first, fresh] = first_item.try_emplace(alt.sid, b);
        if (fresh || first->second == b) continue;
        // The last earlier statement that may use the Sid: past it, no walk can find one.
        std::size_t last = first->second;
        for (std::size_t k = first->second; k < b; ++k)
          for (const ItemAlternative& earlier : items[k])
            if (earlier.present && earlier.sid == alt.sid) last = k;
        const std::string sid_path =
            resolved_value::append_source_path(statements_path_, std::to_string(b)) + ".Sid";
        struct State {
          std::size_t item;
          std::size_t present;  // statements present before `item`
          ConditionScenario scenario;
        };
        std::vector<State> work{State{0, 0, alt.scenario}};
        while (!work.empty()) {
          State state = std::move(work.back());
          work.pop_back();
          if (++steps > MAX_SID_STEPS) {
            model::record_budget_exhaustion(m_, budget::BudgetKind::ScenarioCombinationsPerValue);
            return;
          }
          if (state.item > last) continue;  // no earlier statement present with this Sid
          std::vector<State> next;
          for (const ItemAlternative& earlier : items[state.item]) {
            ConditionScenario both = state.scenario;
            if (!both.merge(earlier.scenario)) continue;
            if (both.size() != state.scenario.size() && !reachable(both)) continue;
            if (earlier.present && earlier.sid == alt.sid) {
              collector_.set_scenario(both);
              const auto source = model::scenario_source_path(m_, id_, sid_path, both);
              collector_.add_problem(fmt::format("'{}' is a duplicate of Statement.{}.Sid", alt.sid, state.present),
                                     source ? *source : sid_path, fmt::format("Statement.{}.Sid", b));
              continue;
            }
            next.push_back(State{state.item + 1, state.present + (earlier.present ? 1 : 0), std::move(both)});
          }
          // True branches first: pushed last.
          for (auto n = next.rbegin(); n != next.rend(); ++n) work.push_back(std::move(*n));
        }
      }
    }
  }

  bool allow_not_action(const ResolvedValuePtr& statement, const ConditionScenario& scenario,
                        const ScenarioVisit& visit) {
    if (const auto* c = statement->as<resolver::Concrete>())
      return !statement_is_allow_not_action(c->value()) || visit(scenario);
    const auto* map = statement->as<resolver::Map>();
    if (map == nullptr) return true;
    const auto* effect = member(*map, "Effect");
    const auto* not_action = member(*map, "NotAction");
    if (effect == nullptr || not_action == nullptr) return true;
    for (auto& [e, se] : branches(effect->value, scenario)) {
      const auto* text = e->as<resolver::Concrete>();
      if (text == nullptr || !text->value().is_string() || text->value().get_ref<const std::string&>() != "Allow")
        continue;
      for (auto& [n, sn] : branches(not_action->value, se)) {
        const auto* null = n->as<resolver::Concrete>();
        if (null != nullptr && null->value().is_null()) continue;
        if (!visit(sn)) return false;
      }
    }
    return true;
  }

  const model::SemanticModel& m_;
  std::string_view id_;
  std::string_view document_path_;
  std::string statements_path_;
  const std::optional<std::string>& resource_condition_;
  SourceTracer tracer_;
  FindingCollector& collector_;
  std::deque<ResolvedValuePtr> keep_;  // branch values the piece walk points into
};

// The alternatives of the document at the path that hold a document to judge: split by the
// Fn::If on the way to it and around it (and each candidate of a parameter), never by those
// inside it. A branch that removes the document, or whose document only deployment knows (a
// parameter, a reference), holds none.
Branches document_alternatives(const model::SemanticModel& m, std::string_view logical_id, std::string_view path) {
  Branches out;
  for (model::ValueAlternative& a : model::value_alternatives(m, logical_id, path)) {
    if (!a.present()) continue;
    model::for_each_branch(m, a.value, a.scenario, model::BranchWalk{.enums = true},
                           [&](const ResolvedValuePtr& v, ConditionScenario&& s) {
                             if (v->is<resolver::Dynamic>() || v->is<resolver::TypedDynamic>() ||
                                 v->is<resolver::Reference>())
                               return true;
                             if (const auto* c = v->as<resolver::Concrete>(); c != nullptr && c->value().is_null())
                               return true;
                             out.emplace_back(v, std::move(s));
                             return true;
                           });
  }
  return out;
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
  const model::ResolvedResource* resource = model::resource(m, logical_id);
  if (resource == nullptr) return {};
  DocumentReader reader(m, logical_id, document_path, resource->condition, collector);
  SourceTracer tracer(m, logical_id);
  for (auto& [value, scenario] : document_alternatives(m, logical_id, document_path)) {
    if (value->is<resolver::Map>() && resolved_value::contains_scenario_branching(*value)) {
      reader.judge_document(value, scenario);
      continue;
    }
    tracer.set_scenario(scenario);
    MaterializedPolicyDocument doc;
    doc.document = serialization::resolved_value_to_json(*mask_scenario_branching(value));
    if (text_allowed && doc.document.is_string()) {
      if (auto held = policy_document_in_text(doc.document.get_ref<const std::string&>())) {
        // Text an intrinsic function builds holds values this reading does not know: only
        // literal text is checked.
        collector.set_scenario(scenario);
        if (!model::is_from_intrinsic(m, logical_id, document_path)) collector.add_text_scenario(*held);
        continue;
      }
    }
    Materializer{m, logical_id, tracer}.run(doc.document, document_path, document_path, doc.source_paths);
    collector.add_scenario(doc, scenario);
  }
  return collector.take();
}

namespace {

// Calls `visit(scenario)` for each reachable scenario of the document that has a statement
// with Effect "Allow" and a NotAction that is not null, until it returns false.
void each_allow_not_action_scenario(const model::SemanticModel& m, std::string_view logical_id,
                                    std::string_view document_path, const DocumentReader::ScenarioVisit& visit) {
  const model::ResolvedResource* resource = model::resource(m, logical_id);
  if (resource == nullptr) return;
  FindingCollector unused(m, logical_id, document_path);
  DocumentReader reader(m, logical_id, document_path, resource->condition, unused);
  for (auto& [value, scenario] : document_alternatives(m, logical_id, document_path)) {
    if (value->is<resolver::Map>()) {
      if (!reader.each_allow_not_action(value, scenario, visit)) return;
      continue;
    }
    const auto* concrete = value->as<resolver::Concrete>();
    if (concrete == nullptr || !concrete->value().is_object()) continue;
    const Json& document = concrete->value();
    auto statements = document.find("Statement");
    if (statements == document.end()) continue;
    const bool found =
        (statements->is_object() && statement_is_allow_not_action(*statements)) ||
        (statements->is_array() && std::any_of(statements->begin(), statements->end(),
                                               [](const Json& s) { return statement_is_allow_not_action(s); }));
    if (found && !visit(scenario)) return;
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

/*
 * Handles the Rules section in two forms, as arena nodes and as JSON. The JSON drives the
 * structural checks and the building of rule records; the nodes are resolved under a name and path
 * set for each expression, and are matched to the records by rule name and assertion position. The
 * records are finally reduced to entries of names and node ids for the conditions code. Malformed
 * parts are reported by the structural check and passed over by the other steps, so none of those
 * relies on the check having run first.
 */
#include "formwork/template_model/checks/rules_section.hpp"

#include <fmt/format.h>

#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/resolver/ordered_map.hpp"
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::checks {

namespace {

using SV = std::string_view;

constexpr SV ASSERTIONS = "Assertions";
constexpr SV RULE_CONDITION = "RuleCondition";
constexpr SV ASSERT = "Assert";

// The kind of a non-object JSON value as the messages name it.
SV type_word(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    // The signed, unsigned and floating kinds all end here, so 1 and 1.5 are both called a number.
    default: return "number";
  }
}

// These checks work on JSON, which has no node to take a source position from, so a defect carries
// only a template path, or none for the section as a whole.
ParseDefect rule_defect(SV rule, std::string message, std::optional<std::string> path) {
  return make_defect(rule, std::move(message), SourceSpan::none(), std::nullopt, std::move(path));
}

// Rendered on the first call and kept, so the returned reference stays usable between calls.
const std::string& rule_keys() {
  static const std::string s = message::render_str_list({"RuleCondition", "Assertions"});
  return s;
}
const std::string& assertion_keys() {
  static const std::string s = message::render_str_list({"Assert", "AssertDescription"});
  return s;
}

// The structural checks of one rule.
void check_rule(const std::string& name, const Json& rule, std::vector<ParseDefect>& out) {
  if (!rule.is_object()) {
    out.push_back(rule_defect("F8601", fmt::format("Rule '{}' must be an object", name), fmt::format("Rules/{}", name)));
    return;
  }
  // Unknown keys are reported without returning: a rule holding only the key Foo gets W8602 and
  // then F8603.
  for (auto it = rule.begin(); it != rule.end(); ++it) {
    if (it.key() == RULE_CONDITION || it.key() == ASSERTIONS) continue;
    out.push_back(rule_defect(
        "W8602", fmt::format("Rule '{}' has unknown property '{}' - expected one of {}", name, it.key(), rule_keys()),
        fmt::format("Rules/{}/{}", name, it.key())));
  }
  auto assertions = rule.find(ASSERTIONS);
  // A missing, mistyped or empty Assertions returns early, so the RuleCondition test at the end is
  // reached only by rules with a non-empty array.
  if (assertions == rule.end()) {
    out.push_back(rule_defect("F8603", fmt::format("Rule '{}' is missing required '{}' property", name, ASSERTIONS),
                              fmt::format("Rules/{}", name)));
    return;
  }
  if (!assertions->is_array()) {
    out.push_back(rule_defect("F8604", fmt::format("Rule '{}' {} must be an array", name, ASSERTIONS),
                              fmt::format("Rules/{}/{}", name, ASSERTIONS)));
    return;
  }
  if (assertions->empty()) {
    out.push_back(rule_defect("F8605", fmt::format("Rule '{}' {} must not be empty", name, ASSERTIONS),
                              fmt::format("Rules/{}/{}", name, ASSERTIONS)));
    return;
  }
  std::size_t i = 0;
  for (const auto& element : *assertions) {
    // Taken before any continue, so a rejected element still counts: for [1, {}] the number gives
    // F8607 at position 0 and the empty object F8609 at position 1.
    const std::size_t pos = i++;
    if (!element.is_object()) {
      out.push_back(rule_defect("F8607", fmt::format("Rule '{}' {}[{}] must be an object", name, ASSERTIONS, pos),
                                fmt::format("Rules/{}/{}/{}", name, ASSERTIONS, pos)));
      continue;
    }
    for (auto it = element.begin(); it != element.end(); ++it) {
      if (it.key() == ASSERT || it.key() == "AssertDescription") continue;
      out.push_back(rule_defect("W8608",
                                fmt::format("Rule '{}' {}[{}] has unknown property '{}' - expected one of {}", name,
                                            ASSERTIONS, pos, it.key(), assertion_keys()),
                                fmt::format("Rules/{}/{}/{}/{}", name, ASSERTIONS, pos, it.key())));
    }
    // Key comparison is exact, so an element with only the key assert gives W8608 above and F8609
    // here.
    auto assert_it = element.find(ASSERT);
    if (assert_it == element.end()) {
      out.push_back(rule_defect(
          "F8609", fmt::format("Rule '{}' {}[{}] is missing required '{}' property", name, ASSERTIONS, pos, ASSERT),
          fmt::format("Rules/{}/{}/{}", name, ASSERTIONS, pos)));
    } else if (!assert_it->is_object()) {
      out.push_back(rule_defect("F8610",
                                fmt::format("Rule '{}' {}[{}] {} must be a condition function (object), not {}", name,
                                            ASSERTIONS, pos, ASSERT, type_word(*assert_it)),
                                fmt::format("Rules/{}/{}/{}/{}", name, ASSERTIONS, pos, ASSERT)));
    }
  }
  // RuleCondition is optional and its absence reports nothing, but a null that is present is not
  // an object and gives F8606.
  auto cond = rule.find(RULE_CONDITION);
  if (cond != rule.end() && !cond->is_object()) {
    out.push_back(rule_defect("F8606",
                              fmt::format("Rule '{}' {} must be a condition function (object), not {}", name,
                                          RULE_CONDITION, type_word(*cond)),
                              fmt::format("Rules/{}/{}", name, RULE_CONDITION)));
  }
}

// The value of the element at `pos` of the rule node's first Assertions array when it is an
// Object with an Assert member; NO_NODE otherwise.
NodeId assert_node_at(const Arena& arena, NodeId rule_node, std::size_t pos) {
  // The rule node is read without a test, so the caller must pass an id it has already found in
  // the arena, as read_template_rules does.
  const Node::Object* rule = arena.node(rule_node).as_object();
  if (rule == nullptr) return NO_NODE;
  auto list = rule->find(ASSERTIONS);
  if (!list) return NO_NODE;
  const Node::Array* arr = arena.node(*list).as_array();
  // The position was counted in the JSON array, so it is compared with the length of the node list
  // before use.
  if (arr == nullptr || pos >= arr->items.size()) return NO_NODE;
  NodeId element = arr->items[pos];
  if (!arena.contains(element)) return NO_NODE;
  const Node::Object* obj = arena.node(element).as_object();
  if (obj == nullptr) return NO_NODE;
  return obj->find(ASSERT).value_or(NO_NODE);
}

}  // namespace

// Resolves each RuleCondition and Assert purely for the effect on the resolver, since the returned
// values are dropped. The resolver's current name and path are set before the calls and are not
// restored afterwards, so later users must set their own.
void resolve_rule_expressions(const TemplateIR& ir, resolver::Resolver& resolver) {
  if (ir.rules == NO_NODE || !ir.arena.contains(ir.rules)) return;
  const Node::Object* section = ir.arena.node(ir.rules).as_object();
  if (section == nullptr) return;
  for (const auto& entry : section->members) {
    // The prefix keeps a rule apart from a resource of the same name: rule Net is resolved as
    // __rule__Net.
    resolver.set_current_resource("__rule__" + entry.key);
    if (!ir.arena.contains(entry.value)) continue;
    const Node::Object* rule = ir.arena.node(entry.value).as_object();
    if (rule == nullptr) continue;
    if (auto cond = rule->find(RULE_CONDITION)) {
      resolver.set_current_path(fmt::format("Rules/{}/{}", entry.key, RULE_CONDITION));
      (void)resolver.resolve_node(*cond);
    }
    auto list = rule->find(ASSERTIONS);
    if (!list || !ir.arena.contains(*list)) continue;
    const Node::Array* arr = ir.arena.node(*list).as_array();
    if (arr == nullptr) continue;
    // The index counts skipped elements too, so the path names the position in the template: the
    // second assertion of rule Net is Rules/Net/Assertions/1/Assert even when the first is not an
    // object.
    for (std::size_t pos = 0; pos < arr->items.size(); ++pos) {
      NodeId element = arr->items[pos];
      if (!ir.arena.contains(element)) continue;
      const Node::Object* obj = ir.arena.node(element).as_object();
      if (obj == nullptr) continue;
      auto assert_value = obj->find(ASSERT);
      if (!assert_value) continue;
      resolver.set_current_path(fmt::format("Rules/{}/{}/{}/{}", entry.key, ASSERTIONS, pos, ASSERT));
      (void)resolver.resolve_node(*assert_value);
    }
  }
}

// An absent section gives no value, while a section of the wrong type is still converted, which
// lets check_rules_structure report it.
std::optional<Json> rules_section_json(const TemplateIR& ir) {
  if (ir.rules == NO_NODE) return std::nullopt;
  return resolver::node_to_json(ir.arena, ir.rules);
}

// Builds one record for each rule that is an object, with expressions copied from the JSON and
// node ids looked up in the arena. An absent or non-object section gives an empty list.
std::vector<RuleRecord> read_template_rules(const Arena& arena, NodeId rules_node,
                                              const std::optional<Json>& rules_json) {
  std::vector<RuleRecord> rules;
  if (!rules_json || !rules_json->is_object()) return rules;
  resolver::OrderedMap<NodeId> nodes;
  if (rules_node != NO_NODE && arena.contains(rules_node)) {
    // Indexes the rule nodes by name; when a name is repeated, the last node replaces the earlier
    // ones.
    if (const Node::Object* section = arena.node(rules_node).as_object())
      for (const auto& m : section->members) nodes.insert_or_assign(m.key, m.value);
  }
  for (auto it = rules_json->begin(); it != rules_json->end(); ++it) {
    const Json& value = it.value();
    if (!value.is_object()) continue;
    RuleRecord rule;
    rule.name = it.key();
    // Null when no node has this name; the record then gets its JSON parts without matching nodes.
    const NodeId* rule_node = nodes.find(it.key());
    const NodeId node = rule_node ? *rule_node : NO_NODE;
    if (auto cond = value.find(RULE_CONDITION); cond != value.end()) rule.condition = *cond;
    if (node != NO_NODE && arena.contains(node)) {
      if (const Node::Object* obj = arena.node(node).as_object())
        rule.condition_node = obj->find(RULE_CONDITION).value_or(NO_NODE);
    }
    auto assertions = value.find(ASSERTIONS);
    if (assertions != value.end() && assertions->is_array()) {
      std::size_t pos = 0;
      for (const auto& element : *assertions) {
        // The position in the full array, not in the record list. In ["x", {"Assert": ...}] the
        // object becomes the first record, yet its node is looked up at position 1.
        const std::size_t i = pos++;
        if (!element.is_object()) continue;
        AssertionRecord a;
        // An element without Assert still yields a record, and a description that is not a string
        // is left unset.
        if (auto e = element.find(ASSERT); e != element.end()) a.assert_expr = *e;
        if (auto d = element.find("AssertDescription"); d != element.end() && d->is_string())
          a.assert_description = d->get<std::string>();
        a.assert_node = (node != NO_NODE && arena.contains(node)) ? assert_node_at(arena, node, i) : NO_NODE;
        rule.assertions.push_back(std::move(a));
      }
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

std::vector<conditions::RuleEntry> rule_implication_entries(const std::vector<RuleRecord>& rules) {
  std::vector<conditions::RuleEntry> entries;
  entries.reserve(rules.size());
  for (const auto& r : rules) {
    conditions::RuleEntry e;
    e.name = r.name;
    e.condition = r.condition_node;
    // NO_NODE is passed on as well, so the entry has as many assertions as the record and in the
    // same order.
    for (const auto& a : r.assertions) e.assertions.push_back(a.assert_node);
    entries.push_back(std::move(e));
  }
  return entries;
}

void check_rules_structure(const Json& rules_json, std::vector<ParseDefect>& out) {
  if (!rules_json.is_object()) {
    out.push_back(rule_defect("F8600", "Rules section must be an object", std::nullopt));
    return;
  }
  // Rules are checked independently, so an early return for one does not hide the findings of the
  // next.
  for (auto it = rules_json.begin(); it != rules_json.end(); ++it) check_rule(it.key(), it.value(), out);
}

}  // namespace formwork::template_model::checks

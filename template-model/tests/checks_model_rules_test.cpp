// The Rules section: structural checks with their per-rule order, the rule records and their
// arena nodes, the registration with the condition model and the resolution of rule
// expressions.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "formwork/template_model/checks/rules_section.hpp"
#include "model_support.hpp"

namespace {

using model_test::build;
namespace tm = formwork::template_model;
using formwork::Json;

// A defect cut down to the three fields these tests compare. The defaulted equality lets one
// EXPECT_EQ compare whole vectors, so the order of the defects is checked along with their
// content.
struct Found {
  std::string rule;
  std::string message;
  std::string path;  // "-" when absent
  friend bool operator==(const Found&, const Found&) = default;
};
// GoogleTest finds this through argument-dependent lookup, which is why it sits in the same
// namespace as Found. Without it a failed comparison would print raw bytes instead of the three
// fields.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.rule << ", " << f.message << ", " << f.path << "}";
}

// Keeps the order of m.defects, because the expected lists below also state the order in which the
// checks report.
std::vector<Found> rules_defects(const tm::model::SemanticModel& m) {
  std::vector<Found> out;
  for (const auto& d : m.defects) {
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. A
    // different prefix gives npos, which is also unequal to 0, and the defect is skipped.
    if (d.rule_id.rfind("F86", 0) != 0 && d.rule_id.rfind("W86", 0) != 0) continue;
    out.push_back({d.rule_id, d.message, d.property_path.value_or("-")});
  }
  return out;
}

// The argument is raw JSON text put in unquoted, so a case can pass a list or an object alike. The
// caller has to supply valid JSON.
std::string with_rules(const std::string& rules) {
  return R"({"Resources": {"T": {"Type": "AWS::SNS::Topic"}}, "Rules": )" + rules + "}";
}

// Compared as text inside the W8602 message, so the order of the names and the quoting count, not
// just the set of names.
const std::string kRuleKeys = "['RuleCondition', 'Assertions']";
const std::string kAssertKeys = "['Assert', 'AssertDescription']";

// The rules text goes through with_rules. The expected findings are in report order, and an empty
// list means the section must produce none.
struct RuleCase {
  const char* name;
  std::string rules;
  std::vector<Found> expected;
};

// Within one rule, unknown keys come first, then the findings on Assertions, then RuleCondition,
// whatever order the keys are written in. Rule B shows it: RuleCondition is written first, yet the
// result is W8602, F8607, F8606. Rule A follows with F8601, since rules are taken as written and
// not sorted by name.
TEST(RulesStructure, EveryRowAndThePerRuleOrder) {
  // A well-formed condition function without references. Spliced into the rows, it leaves the
  // mistake named by the row as the one thing to report.
  const std::string eq = R"({"Fn::Equals": ["a", "a"]})";
  // A missing or empty Assertions ends the checks of that rule: with RuleCondition "s" those rows
  // expect F8603 or F8605 alone, and F8606 appears once a good assertion is present. A bad element
  // does not end them, as rule B gets both F8607 and F8606. Presence of the key decides between
  // the two Assert findings: a written null is F8610 with type null, while an absent Assert is
  // F8609.
  const std::vector<RuleCase> cases = {
      {"empty object", "{}", {}},
      {"list", "[1]", {{"F8600", "Rules section must be an object", "-"}}},
      {"rule not object", R"({"R": "str"})", {{"F8601", "Rule 'R' must be an object", "Rules/R"}}},
      {"condition string, no assertions", R"({"R": {"RuleCondition": "s"}})",
       {{"F8603", "Rule 'R' is missing required 'Assertions' property", "Rules/R"}}},
      {"assertions not array", R"({"R": {"Assertions": {"Assert": )" + eq + "}}}",
       {{"F8604", "Rule 'R' Assertions must be an array", "Rules/R/Assertions"}}},
      {"empty assertions", R"({"R": {"RuleCondition": "s", "Assertions": []}})",
       {{"F8605", "Rule 'R' Assertions must not be empty", "Rules/R/Assertions"}}},
      {"condition string, one good assertion",
       R"({"R": {"RuleCondition": "s", "Assertions": [{"Assert": )" + eq + "}]}}",
       {{"F8606", "Rule 'R' RuleCondition must be a condition function (object), not string", "Rules/R/RuleCondition"}}},
      {"condition number", R"({"R": {"RuleCondition": 5, "Assertions": [{"Assert": )" + eq + "}]}}",
       {{"F8606", "Rule 'R' RuleCondition must be a condition function (object), not number", "Rules/R/RuleCondition"}}},
      {"element not object", R"({"R": {"Assertions": ["s", {"Assert": )" + eq + "}]}}",
       {{"F8607", "Rule 'R' Assertions[0] must be an object", "Rules/R/Assertions/0"}}},
      {"unknown key then assert not object", R"({"R": {"Assertions": [{"Assert": "yes", "Note": 1}]}})",
       {{"W8608", "Rule 'R' Assertions[0] has unknown property 'Note' - expected one of " + kAssertKeys,
         "Rules/R/Assertions/0/Note"},
        {"F8610", "Rule 'R' Assertions[0] Assert must be a condition function (object), not string",
         "Rules/R/Assertions/0/Assert"}}},
      {"assert array and null", R"({"R": {"Assertions": [{"Assert": [1]}, {"Assert": null}, {"Assert": true}]}})",
       {{"F8610", "Rule 'R' Assertions[0] Assert must be a condition function (object), not array",
         "Rules/R/Assertions/0/Assert"},
        {"F8610", "Rule 'R' Assertions[1] Assert must be a condition function (object), not null",
         "Rules/R/Assertions/1/Assert"},
        {"F8610", "Rule 'R' Assertions[2] Assert must be a condition function (object), not boolean",
         "Rules/R/Assertions/2/Assert"}}},
      {"missing assert", R"({"R": {"Assertions": [{"AssertDescription": "d"}]}})",
       {{"F8609", "Rule 'R' Assertions[0] is missing required 'Assert' property", "Rules/R/Assertions/0"}}},
      {"unknown rule key before missing assertions", R"({"R": {"Foo": 1}})",
       {{"W8602", "Rule 'R' has unknown property 'Foo' - expected one of " + kRuleKeys, "Rules/R/Foo"},
        {"F8603", "Rule 'R' is missing required 'Assertions' property", "Rules/R"}}},
      {"rules in member order, F8606 last within its rule",
       R"({"B": {"RuleCondition": [], "X": 1, "Assertions": ["s"]}, "A": 7})",
       {{"W8602", "Rule 'B' has unknown property 'X' - expected one of " + kRuleKeys, "Rules/B/X"},
        {"F8607", "Rule 'B' Assertions[0] must be an object", "Rules/B/Assertions/0"},
        {"F8606", "Rule 'B' RuleCondition must be a condition function (object), not array", "Rules/B/RuleCondition"},
        {"F8601", "Rule 'A' must be an object", "Rules/A"}}},
      {"well formed", R"({"R": {"RuleCondition": )" + eq + R"(, "Assertions": [{"Assert": )" + eq +
                          R"(, "AssertDescription": "d"}]}})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = build(with_rules(c.rules));
    // The model is dereferenced below, so a failed build must stop here. ASSERT_TRUE leaves the
    // whole test body, which means the remaining rows are not run either.
    ASSERT_TRUE(m);
    EXPECT_EQ(rules_defects(*m), c.expected);
    for (const auto& d : m->defects) {
      if (d.rule_id.rfind("F86", 0) != 0 && d.rule_id.rfind("W86", 0) != 0) continue;
      // These findings are located by their property path alone: they carry neither a source span
      // nor a resource, even when they concern a single assertion.
      EXPECT_TRUE(d.span.is_none());
      EXPECT_FALSE(d.resource.has_value());
      EXPECT_EQ(d.phase, tm::DefectPhase::Parse);
    }
  }
}

// An absent section and an empty one both give no records, but they stay distinguishable:
// rules_json has no value in the first case and holds an empty object in the second.
TEST(RulesSection, AbsentAndEmptySections) {
  auto none = build(R"({"Resources": {"T": {"Type": "AWS::SNS::Topic"}}})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->rules_json.has_value());
  EXPECT_TRUE(none->template_rules.empty());
  EXPECT_TRUE(rules_defects(*none).empty());

  auto empty = build(with_rules("{}"));
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->rules_json.has_value());
  EXPECT_EQ(*empty->rules_json, Json::object());
  EXPECT_TRUE(empty->template_rules.empty());
  // Compared with the template without Rules instead of a fixed number, so the check holds
  // whatever conditions a model starts out with.
  EXPECT_EQ(empty->condition_model().conditions().size(), none->condition_model().conditions().size());

  // A list is reported as F8600 in the table above; here it must also leave no rule records
  // behind.
  auto list = build(with_rules("[1]"));
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->template_rules.empty());
}

// The arena node of each assertion is found by its position in the written list, so an
// element that is not an object before it does not shift it.
TEST(RulesSection, RecordsAndAssertNodesByPosition) {
  // The string at written position 0 is dropped, so written elements 1, 2 and 3 become records 0,
  // 1 and 2. The test depends on this shift to tell the two ways of counting apart.
  auto m = build(with_rules(R"({
    "Skip": "not a rule",
    "R": {
      "RuleCondition": {"Fn::Equals": [{"Ref": "AWS::Region"}, "us-east-1"]},
      "Assertions": [
        "s",
        {"Assert": {"Fn::Equals": ["a", "b"]}, "AssertDescription": "second"},
        {"AssertDescription": 5},
        {"Assert": {"Fn::Not": [{"Fn::Equals": ["a", "b"]}]}, "AssertDescription": 7}
      ]
    }
  })"));
  ASSERT_TRUE(m);
  // "Skip" is not an object and gets no record, so R is the first entry.
  ASSERT_EQ(m->template_rules.size(), 1u);
  const auto& rule = m->template_rules[0];
  EXPECT_EQ(rule.name, "R");
  ASSERT_TRUE(rule.condition.has_value());
  EXPECT_TRUE(rule.condition->is_object());
  ASSERT_EQ(rule.assertions.size(), 3u);
  EXPECT_EQ(rule.assertions[0].assert_description, std::optional<std::string>("second"));
  // An element without Assert still takes a record, with a null expression, which keeps the later
  // records at their index.
  EXPECT_TRUE(rule.assertions[1].assert_expr.is_null());
  // The description here is the number 5. A value that is not a string is left out, not converted
  // to text; the 7 in the next record is treated the same way.
  EXPECT_FALSE(rule.assertions[1].assert_description.has_value());
  EXPECT_FALSE(rule.assertions[2].assert_description.has_value());

  const auto& arena = m->arena();
  // Called directly with the section's node and its JSON, so that the node ids in the records can
  // be compared with ids looked up by hand in the arena.
  auto records = tm::checks::read_template_rules(arena, m->ir.rules, m->rules_json);
  ASSERT_EQ(records.size(), 1u);
  const auto* section = arena.node(m->ir.rules).as_object();
  ASSERT_NE(section, nullptr);
  const auto* body = arena.node(*section->find("R")).as_object();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(records[0].condition_node, *body->find("RuleCondition"));
  const auto* list = arena.node(*body->find("Assertions")).as_array();
  ASSERT_NE(list, nullptr);
  // Takes the written position, not the record index: records 0 and 2 are compared with elements 1
  // and 3. It may be used only for elements that are objects with an Assert key, because both
  // lookups are dereferenced unchecked.
  auto assert_of = [&](std::size_t i) { return *arena.node(list->items[i]).as_object()->find("Assert"); };
  ASSERT_EQ(records[0].assertions.size(), 3u);
  EXPECT_EQ(records[0].assertions[0].assert_node, assert_of(1));
  EXPECT_EQ(records[0].assertions[1].assert_node, tm::NO_NODE);
  EXPECT_EQ(records[0].assertions[2].assert_node, assert_of(3));

  // Registered with the condition model: the rule condition, each assertion that has a
  // node, and the pairs that tie them.
  const auto& cm = m->condition_model();
  // The number in an assertion's name is the record index, so __rule_assert_R_0 is written element
  // 1. Record 1 has no node and is not registered, and its number is not handed on: the next name
  // is __rule_assert_R_2.
  EXPECT_TRUE(cm.conditions().contains("__rule_cond_R"));
  EXPECT_TRUE(cm.conditions().contains("__rule_assert_R_0"));
  EXPECT_FALSE(cm.conditions().contains("__rule_assert_R_1"));
  EXPECT_TRUE(cm.conditions().contains("__rule_assert_R_2"));
  const auto& pairs = cm.rule_implications();
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::make_pair(std::string("__rule_cond_R"),
                                                                 std::string("__rule_assert_R_0"))),
            pairs.end());
}

// Rule expressions are resolved under "__rule__<name>" for their references only.
TEST(RulesSection, ExpressionsRecordEdgesUnderTheRuleSource) {
  // The leading string puts the assertion at written position 1 but record index 0. The edge path
  // must use the written position, unlike the condition names in the test above.
  auto m = build(R"({
    "Parameters": {"Env": {"Type": "String"}, "Size": {"Type": "String"}},
    "Rules": {"R": {
      "RuleCondition": {"Fn::Equals": [{"Ref": "Env"}, "prod"]},
      "Assertions": ["s", {"Assert": {"Fn::Equals": [{"Ref": "Size"}, "big"]}}]
    }},
    "Resources": {"T": {"Type": "AWS::SNS::Topic"}}
  })");
  ASSERT_TRUE(m);
  std::vector<std::pair<std::string, std::string>> edges;
  for (const auto& e : m->reference_graph.edges())
    if (e.source == "__rule__R") edges.emplace_back(e.target, e.source_path);
  // One edge for each of the two Ref calls. This must hold before the entries are indexed below.
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].first, "Env");
  // Compares just the start of the path, leaving open how far it continues below the expression.
  // The full path is printed on failure.
  EXPECT_EQ(edges[0].second.rfind("Rules/R/RuleCondition", 0), 0u) << edges[0].second;
  EXPECT_EQ(edges[1].first, "Size");
  EXPECT_EQ(edges[1].second.rfind("Rules/R/Assertions/1/Assert", 0), 0u) << edges[1].second;
  // The resources of the model are not touched.
  EXPECT_EQ(m->resources.size(), 1u);
}

// Quoted in the F8611 message, so the order counts here too.
const std::string kAllowed =
    "['Ref', 'Fn::ValueOf', 'Fn::ValueOfAll', 'Fn::RefAll', 'Fn::Contains', 'Fn::EachMemberEquals', "
    "'Fn::EachMemberIn', 'Fn::Equals', 'Fn::And', 'Fn::Or', 'Fn::Not', 'Fn::If', 'Fn::Select']";

// Functions outside the Rules set are reported per rule entry at the rule's path, after all
// structural findings; a condition reference counts as not allowed.
TEST(RulesSection, DisallowedFunctionsAfterTheStructuralChecks) {
  auto m = build(R"({
    "Parameters": {"Env": {"Type": "String"}},
    "Conditions": {"IsProd": {"Fn::Equals": [{"Ref": "Env"}, "prod"]}},
    "Resources": {"T": {"Type": "AWS::SNS::Topic"}},
    "Rules": {
      "A": {"Assertions": [{"Assert": {"Fn::GetAtt": ["T", "TopicName"]}}]},
      "B": {"Extra": 1, "Assertions": [{"Assert": {"Fn::Equals": [{"Ref": "Env"}, "prod"]}}]},
      "C": {"RuleCondition": {"Condition": "IsProd"}, "Assertions": [{"Assert": {"Fn::Not": [{"Condition": "IsProd"}]}}]}
    }
  })");
  ASSERT_TRUE(m);
  // Rule A is written first, yet the W8602 of rule B leads because the function findings come
  // after the structural ones. C appears twice, once for its RuleCondition and once for the
  // reference inside Fn::Not, so repeats are not merged. Fn::Not itself is allowed and adds
  // nothing.
  EXPECT_EQ(rules_defects(*m),
            (std::vector<Found>{
                {"W8602", "Rule 'B' has unknown property 'Extra' - expected one of " + kRuleKeys, "Rules/B/Extra"},
                {"F8611", "'Fn::GetAtt' is not supported in the Rules section - allowed: " + kAllowed, "Rules/A"},
                {"F8611", "'Condition' is not supported in the Rules section - allowed: " + kAllowed, "Rules/C"},
                {"F8611", "'Condition' is not supported in the Rules section - allowed: " + kAllowed, "Rules/C"},
            }));
}

// F8600 does not stop the search for functions. With no rule name to build a path from, the F8611
// finding has no path either.
TEST(RulesSection, SectionThatIsNotAnObjectIsWalkedWhole) {
  auto m = build(with_rules(R"([{"Fn::Base64": "x"}])"));
  ASSERT_TRUE(m);
  EXPECT_EQ(rules_defects(*m),
            (std::vector<Found>{{"F8600", "Rules section must be an object", "-"},
                                {"F8611", "'Fn::Base64' is not supported in the Rules section - allowed: " + kAllowed,
                                 "-"}}));
}

}  // namespace

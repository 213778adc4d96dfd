// Condition checks of the model build: condition shapes, resource cycles (with the serverless
// filter), constant Fn::Equals, undefined and circular conditions, equivalent conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formwork/template_model/checks/condition_checks.hpp"
#include "formwork/template_model/parser/finding_bound.hpp"
#include "model_support.hpp"

namespace {

using model_test::build;
using model_test::defect_messages;
namespace tm = formwork::template_model;

// Returns pointers into the model's defect list in the order of that list, so the model must stay
// alive while the result is in use.
std::vector<const tm::ParseDefect*> defects_of(const tm::model::SemanticModel& m, std::string_view rule) {
  std::vector<const tm::ParseDefect*> out;
  for (const auto& d : m.defects)
    if (d.rule_id == rule) out.push_back(&d);
  return out;
}

// Part of most of the expected messages below, so the order and quoting of the names must match
// the checker's text exactly.
const std::string kList = "['Fn::And', 'Fn::Equals', 'Fn::Not', 'Fn::Or']";

TEST(ConditionShapes, EachBodyKindGetsItsDetailOrPasses) {
  // Entries that must pass this rule are mixed in: the literal true, a reference to another
  // condition, and a well-formed Fn::Equals. LeftIf and LeftEquals have too few arguments and are
  // not reported under this rule, while the complete IfFn is. Bad-Name and the accented name have
  // the same string body as A&B, yet only A&B is reported.
  auto m = build(R"({
    "Conditions": {
      "Lit": true,
      "Str": "yes",
      "Num": 3,
      "Nul": null,
      "Lst": [],
      "Emp": {},
      "Two": {"Fn::Equals": ["a", "b"], "Fn::Not": [true]},
      "Other": {"Foo": 1},
      "IfFn": {"Fn::If": ["Lit", true, false]},
      "RefCond": {"Condition": "Lit"},
      "Eq": {"Fn::Equals": ["a", {"Ref": "AWS::Region"}]},
      "LeftIf": {"Fn::If": ["Lit"]},
      "LeftEquals": {"Fn::Equals": ["a"]},
      "Bad-Name": "x",
      "Caf\u00e9": "x",
      "A&B": "x"
    },
    "Resources": {"T": {"Type": "AWS::SNS::Topic"}}
  })");
  ASSERT_TRUE(m);
  // Listed in template order. A body with two keys gets its own wording with the count and both
  // names, whether or not each key is a condition function.
  const std::vector<std::string> expected = {
      "Condition 'Str' must be one of " + kList + ", got a string",
      "Condition 'Num' must be one of " + kList + ", got a number",
      "Condition 'Nul' must be one of " + kList + ", got null",
      "Condition 'Lst' must be one of " + kList + ", got a list",
      "Condition 'Emp' must be one of " + kList + ", got an object",
      "Condition 'Two' must be a single condition function, but declares 2: ['Fn::Equals', 'Fn::Not']",
      "Condition 'Other' must be one of " + kList + ", got 'Foo'",
      "Condition 'IfFn' must be one of " + kList + ", got an intrinsic function",
      "Condition 'A&B' must be one of " + kList + ", got a string",
  };
  EXPECT_EQ(defect_messages(*m, "E8001"), expected);
  auto found = defects_of(*m, "E8001");
  // Guards the access to the first element below.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0]->property_path, std::optional<std::string>("Conditions/Str"));
  EXPECT_FALSE(found[0]->resource.has_value());
  EXPECT_FALSE(found[0]->span.is_none());
  // The property path of the finding is also the key of its span, so the finding points to the
  // entry of the condition itself.
  EXPECT_EQ(found[0]->span, *m->spans().find(std::string_view("Conditions/Str")));
  EXPECT_EQ(found[0]->phase, tm::DefectPhase::Parse);
}

TEST(ConditionShapes, NonObjectSectionIsNotChecked) {
  // The message prefix is tested, not the number of findings, because a finding about the section
  // may carry the same rule id as one about an entry.
  auto m = build(R"({"Conditions": ["x"], "Resources": {"T": {"Type": "AWS::SNS::Topic"}}})");
  ASSERT_TRUE(m);
  // Only the section-level finding of the reader; no entry is shape-checked.
  for (const auto& msg : defect_messages(*m, "E8001")) EXPECT_EQ(msg.rfind("Condition '", 0), std::string::npos) << msg;
}

TEST(ResourceCycles, EachLinkReportedInSectionOrder) {
  // One loop of two resources gives two findings, one for each member, and each spells out the
  // path from its own id back to itself.
  auto m = build(R"({"Resources": {
    "A": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Ref": "B"}}},
    "B": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Ref": "A"}}}
  }})");
  ASSERT_TRUE(m);
  EXPECT_EQ(defect_messages(*m, "F3004"),
            (std::vector<std::string>{"Circular Dependencies for resource A. Circular dependency with [A -> B -> A]",
                                      "Circular Dependencies for resource B. Circular dependency with [B -> A -> B]"}));
}

// Under the serverless transform a cycle through a serverless resource is left to the
// transform, but only the whole id counts: "Fn" is a substring of "FnTopic" and of "FnQueue",
// whose own cycle must still be reported.
TEST(ResourceCycles, ServerlessFilterComparesWholeIds) {
  // Fn and Other form one cycle and FnTopic and FnQueue another. The first must vanish for both
  // members, also for Other, which is not serverless itself but has Fn on its path.
  auto m = build(R"({
    "Transform": "AWS::Serverless-2016-10-31",
    "Resources": {
      "Fn": {"Type": "AWS::Serverless::Function",
             "Properties": {"Runtime": "python3.12", "Handler": "h", "CodeUri": ".",
                            "Environment": {"Variables": {"T": {"Ref": "Other"}}}}},
      "Other": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Ref": "Fn"}}},
      "FnTopic": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Ref": "FnQueue"}}},
      "FnQueue": {"Type": "AWS::SQS::Queue", "Properties": {"QueueName": {"Ref": "FnTopic"}}}
    }})");
  ASSERT_TRUE(m);
  EXPECT_EQ(
      defect_messages(*m, "F3004"),
      (std::vector<std::string>{
          "Circular Dependencies for resource FnTopic. Circular dependency with [FnTopic -> FnQueue -> FnTopic]",
          "Circular Dependencies for resource FnQueue. Circular dependency with [FnQueue -> FnTopic -> FnQueue]"}));
}

TEST(ResourceCycles, PastTheBoundOnOneRuleTheFirstAreKeptAndTheBudgetNamed) {
  // Taken from the parser's constant, so the test follows a changed limit. Three resources more
  // than the limit are generated, each depending on itself and so giving one cycle finding.
  const std::size_t bound = tm::parser::MAX_FINDINGS_PER_RULE;
  std::string text = R"({"Resources": {)";
  for (std::size_t i = 0; i < bound + 3; ++i) {
    const std::string id = "R" + std::to_string(i);
    // The comma goes before each entry except the first, which keeps the generated JSON valid for
    // any count.
    text += (i ? "," : "") + ("\"" + id + R"(": {"Type": "AWS::SNS::Topic", "DependsOn": ")" + id + "\"}");
  }
  text += "}}";
  auto m = build(text);
  ASSERT_TRUE(m);
  const auto cycles = defects_of(*m, "F3004");
  // Exactly the limit is kept, so the surplus three are dropped and no extra finding takes their
  // place under this rule.
  ASSERT_EQ(cycles.size(), bound);
  EXPECT_EQ(cycles.front()->message, "Circular Dependencies for resource R0. Circular dependency with [R0 -> R0]");
  // The cut shows in the budget tracker, which is how a reader of the model can tell that the list
  // of cycles is not complete.
  const auto spent = m->budget_tracker->recorded();
  EXPECT_NE(std::find(spent.begin(), spent.end(), tm::budget::BudgetKind::FindingsPerRule), spent.end());
}

TEST(ResourceCycles, FilterHelpers) {
  // Builds findings with the message wording that the cycle check uses, so the filter can be
  // tested on paths that are awkward to produce from a template.
  auto make = [](std::string from, std::string list) {
    tm::ParseDefect d;
    d.rule_id = "F3004";
    d.resource = from;
    d.message = "Circular Dependencies for resource " + from + ". Circular dependency with [" + list + "]";
    return d;
  };
  // With the serverless ids Fn and Odd -> Id, A and D go because Fn is a whole step of their
  // paths, in the middle or at the end. Fnx and C stay because they contain Fn only as part of a
  // longer id. G goes although its id contains the arrow itself, so splitting the path at arrows
  // and comparing the pieces would miss it.
  std::vector<tm::ParseDefect> in = {make("A", "A -> Fn -> A"), make("Fnx", "Fnx -> B -> Fnx"),
                                     make("C", "C -> xFn -> C"), make("D", "D -> E -> Fn"),
                                     make("G", "G -> Odd -> Id -> G")};
  auto kept = tm::checks::filter_cycle_findings(in, true, {"Fn", "Odd -> Id"});
  std::vector<std::string> kept_ids;
  // Dereferencing is fine here because the helper above sets the resource on each finding.
  for (const auto& d : kept) kept_ids.push_back(*d.resource);
  EXPECT_EQ(kept_ids, (std::vector<std::string>{"Fnx", "C"}));
  // With the flag off, all five findings must come back, even those whose path contains Fn.
  EXPECT_EQ(tm::checks::filter_cycle_findings(in, false, {"Fn"}).size(), in.size());
}

// Two different parameters may well hold equal values, so only the same parameter on both
// sides is a constant answer.
TEST(ConstantEquals, SameKindOperandsOnly) {
  // TwoParams and Mixed can turn out either way and must stay silent. In OneParam the constant
  // comparison sits inside an Fn::Or and is reported under the name of the enclosing condition;
  // the reference to Same does not repeat the finding of Same.
  auto m = build(R"({
    "Parameters": {"P1": {"Type": "String"}, "P2": {"Type": "String"}},
    "Conditions": {
      "Same": {"Fn::Equals": ["a", "a"]},
      "Diff": {"Fn::Equals": ["a", "b"]},
      "TwoParams": {"Fn::Equals": [{"Ref": "P1"}, {"Ref": "P2"}]},
      "OneParam": {"Fn::Or": [{"Fn::Equals": [{"Ref": "P1"}, {"Ref": "P1"}]}, {"Condition": "Same"}]},
      "Mixed": {"Fn::Equals": [{"Ref": "P1"}, "a"]}
    },
    "Resources": {"T": {"Type": "AWS::SNS::Topic"}}
  })");
  ASSERT_TRUE(m);
  EXPECT_EQ(defect_messages(*m, "W8003"),
            (std::vector<std::string>{"Fn::Equals in condition 'Same' will always return True",
                                      "Fn::Equals in condition 'Diff' will always return False",
                                      "Fn::Equals in condition 'OneParam' will always return True"}));
  auto found = defects_of(*m, "W8003");
  ASSERT_EQ(found.size(), 3u);
  // The path ends at the condition and does not lead down to the Fn::Equals.
  EXPECT_EQ(found[0]->property_path, std::optional<std::string>("Conditions/Same"));
  EXPECT_FALSE(found[0]->resource.has_value());
  EXPECT_FALSE(found[0]->span.is_none());
}

TEST(UndefinedConditions, ResourcesAndOutputsInNameOrder) {
  // Zed and OutZ are written first, so the expected order can come only from sorting by name. Fine
  // and OutA use a declared condition and must not appear.
  auto m = build(R"({
    "Conditions": {"Known": {"Fn::Equals": [{"Ref": "AWS::Region"}, "eu-west-1"]}},
    "Resources": {
      "Zed": {"Type": "AWS::SNS::Topic", "Condition": "Missing1"},
      "Alpha": {"Type": "AWS::SNS::Topic", "Condition": "Missing2"},
      "Fine": {"Type": "AWS::SNS::Topic", "Condition": "Known"}
    },
    "Outputs": {
      "OutZ": {"Value": "x", "Condition": "Gone"},
      "OutA": {"Value": "y", "Condition": "Known"},
      "OutB": {"Value": "z", "Condition": "Gone2"}
    }
  })");
  ASSERT_TRUE(m);
  // Resources and outputs have separate rule ids, so each list is checked on its own.
  EXPECT_EQ(defect_messages(*m, "E8002"),
            (std::vector<std::string>{"Condition 'Missing2' referenced by resource 'Alpha' is not defined",
                                      "Condition 'Missing1' referenced by resource 'Zed' is not defined"}));
  EXPECT_EQ(defect_messages(*m, "E6005"),
            (std::vector<std::string>{"Condition 'Gone2' referenced by output 'OutB' is not defined",
                                      "Condition 'Gone' referenced by output 'OutZ' is not defined"}));
  auto res = defects_of(*m, "E8002");
  ASSERT_EQ(res.size(), 2u);
  EXPECT_EQ(res[0]->resource, std::optional<std::string>("Alpha"));
  // Only the resource is named, without a property path, and the span is that of the whole
  // resource entry.
  EXPECT_FALSE(res[0]->property_path.has_value());
  EXPECT_EQ(res[0]->span, *m->spans().find(std::string_view("Resources/Alpha")));
  auto outs = defects_of(*m, "E6005");
  ASSERT_EQ(outs.size(), 2u);
  // For an output the resource field holds the id of the output, so code that reads this field
  // cannot assume it names a resource.
  EXPECT_EQ(outs[0]->resource, std::optional<std::string>("OutB"));
  EXPECT_EQ(outs[0]->span, *m->spans().find(std::string_view("Outputs/OutB")));
}

TEST(ConditionReferences, UndefinedCyclesAndEquivalents) {
  // Holds three separate cases: C1 points to a missing condition, A and B negate each other, and X
  // and Y have the same body. A and B must not count as equivalent although they are built alike.
  auto m = build(R"({
    "Parameters": {"Env": {"Type": "String"}},
    "Conditions": {
      "C1": {"Condition": "Nope"},
      "A": {"Fn::Not": [{"Condition": "B"}]},
      "B": {"Fn::Not": [{"Condition": "A"}]},
      "X": {"Fn::Equals": [{"Ref": "Env"}, "prod"]},
      "Y": {"Fn::Equals": [{"Ref": "Env"}, "prod"]}
    },
    "Resources": {"T": {"Type": "AWS::SNS::Topic",
      "Properties": {"TopicName": {"Fn::If": [{"Condition": "Nope2"}, "a", "b"]}}}}
  })");
  ASSERT_TRUE(m);
  // The inline condition of the Fn::If names an undefined condition too, but synthetic
  // conditions are not reported.
  EXPECT_EQ(defect_messages(*m, "E8007"),
            (std::vector<std::string>{"Condition 'C1' references undefined condition 'Nope'"}));
  // The loop must be reported once, not once for each member. Which condition it starts from is
  // left open, so both spellings are accepted.
  auto cycles = defects_of(*m, "E9106");
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_TRUE(cycles[0]->message == "Circular dependency in conditions: A -> B" ||
              cycles[0]->message == "Circular dependency in conditions: B -> A")
      << cycles[0]->message;
  // The path at the end of the message, such as A -> B, is six characters long, so this picks the
  // name it starts with. It works only while both conditions have one-letter names.
  const std::string first = cycles[0]->message.substr(cycles[0]->message.size() - 6, 1);
  EXPECT_EQ(cycles[0]->span, *m->spans().find(std::string_view("Conditions/" + first)));
  // The later condition is reported against the earlier one, so the pair gives a single finding,
  // and its span is that of Y.
  EXPECT_EQ(defect_messages(*m, "W9053"),
            (std::vector<std::string>{"Condition 'Y' is equivalent to condition 'X' - consider consolidating"}));
  auto eq = defects_of(*m, "W9053");
  ASSERT_EQ(eq.size(), 1u);
  EXPECT_EQ(eq[0]->span, *m->spans().find(std::string_view("Conditions/Y")));
}

// The checks append in a fixed order: cycles, W8003, E8002, E6005, E8007, E9106, W9053.
TEST(ConditionCheckOrder, AppendsInFixedOrder) {
  // Each of the seven rules is triggered at least once. Missing is used by both a resource and an
  // output, so that E8002 and E6005 both appear.
  auto m = build(R"({
    "Parameters": {"Env": {"Type": "String"}},
    "Conditions": {
      "Eq": {"Fn::Equals": ["a", "a"]},
      "Dangling": {"Condition": "Nope"},
      "A": {"Fn::Not": [{"Condition": "B"}]},
      "B": {"Fn::Not": [{"Condition": "A"}]},
      "X": {"Fn::Equals": [{"Ref": "Env"}, "prod"]},
      "Y": {"Fn::Equals": [{"Ref": "Env"}, "prod"]}
    },
    "Resources": {
      "R1": {"Type": "AWS::SNS::Topic", "Condition": "Missing", "Properties": {"TopicName": {"Ref": "R2"}}},
      "R2": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Ref": "R1"}}}
    },
    "Outputs": {"O": {"Value": "v", "Condition": "Missing"}}
  })");
  ASSERT_TRUE(m);
  // Collects one entry for each run of equal rule ids: the two cycle findings of R1 and R2 become
  // one F3004. A rule that came up again after another one would be added a second time and fail
  // the comparison.
  std::vector<std::string> order;
  for (const auto& d : m->defects) {
    // Findings of other rules are skipped, so this test does not fix where they stand in the list.
    static const std::vector<std::string> ours = {"F3004", "W8003", "E8002", "E6005", "E8007", "E9106", "W9053"};
    if (std::find(ours.begin(), ours.end(), d.rule_id) == ours.end()) continue;
    // The emptiness test has to come first, because back() on an empty vector is undefined.
    if (order.empty() || order.back() != d.rule_id) order.push_back(d.rule_id);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"F3004", "W8003", "E8002", "E6005", "E8007", "E9106", "W9053"}));
}

}  // namespace

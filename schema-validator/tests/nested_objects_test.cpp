// The object-level keywords of sub-schemas: required and additional properties, dependencies,
// required groups, nested conditionals, and required-property combinations.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/data_source/schema/schema_json.hpp"
#include "formwork/schema_validator/validate/nested_objects.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using data_source::compiled_schema::PropMap;
using data_source::compiled_schema::PropSchema;
using testing::build_model;
using testing::finding_lines;

// Feeds small sub-schemas, written as JSON, to the object-level checks and compares the findings
// as text lines that include the conditions under which they hold. Most tests build a model, pass
// the list of keys taken as present and let the findings collect in a vector that the check
// appends to. Others call the null check, the combination builder or the scenario splitter
// directly. Two tests push a limit on purpose and look at what is cut off or recorded on the
// model. The schema reader marks an unreadable schema as a failure but returns an empty one, so
// its callers can go on.
PropSchema prop_schema(std::string_view json) {
  auto r = data_source::schema_json::read_prop_schema(json);
  if (!r) ADD_FAILURE() << "schema: " << json;
  return r ? std::move(*r) : PropSchema{};
}

// Two properties depend on IsProd in different ways: with it false, Nullable is written as null,
// while ProdOnly is removed altogether.
constexpr const char* NESTED_TEMPLATE = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  R:
    Type: AWS::X::Y
    Properties:
      A: 1
      B: 2
      Nullable: !If [IsProd, 1, null]
      ProdOnly: !If [IsProd, 1, !Ref AWS::NoValue]
)";

struct Case {
  const char* name;
  const char* type;
  // The caller states which keys are present; they are not read from the template. Tag1 in one
  // case is not in the template at all.
  std::vector<std::string> present;
  const char* schema;
  std::vector<std::string> expected;
};

TEST(NestedObjects, SubSchemaFindings) {
  // Tag1 fits the pattern key and A is declared, so B alone is unexpected. With an undefined
  // reference the branch stops at that one finding and the missing Z is not reported. In the last
  // case IsProd=true leaves ProdOnly as the single member present, which satisfies the group, and
  // IsProd=false leaves none, so the finding carries that condition. OwnershipControls is absent
  // as well but is left out for this bucket type.
  const std::vector<Case> cases = {
      {"a missing required property, and one a dedicated rule reports", "AWS::S3::Bucket", {"A"},
       R"({"required": ["A", "C", "OwnershipControls"]})",
       {"F3003 | Properties | - | 'C' is a required property"}},
      {"a required property null in one branch", "AWS::X::Y", {"Nullable"}, R"({"required": ["Nullable"]})",
       {"F3003 | Properties | IsProd=false | 'Nullable' is a required property"}},
      {"additional properties false with properties", "AWS::X::Y", {"A", "B", "Tag1"},
       R"({"additional_properties": false, "properties": {"A": {}}, "pattern_properties": {"^Tag[0-9]$": {}}})",
       {"F3002 | Properties.B | - | Additional properties are not allowed ('B' was unexpected)"}},
      {"additional properties false without properties allows every key", "AWS::X::Y", {"A", "B"},
       R"({"additional_properties": false})", {}},
      {"a pattern key that does not compile allows every name", "AWS::X::Y", {"A", "B"},
       R"({"additional_properties": false, "properties": {"A": {}}, "pattern_properties": {"(": {}}})", {}},
      {"dependencies", "AWS::X::Y", {"A", "B"},
       R"({"dependent_required": {"A": ["C"]}, "dependent_excluded": {"A": ["B"]}})",
       {"F3020 | Properties.B | - | 'B' should not be included with 'A'",
        "F3021 | Properties | - | 'C' is a dependency of 'A'"}},
      {"an undefined reference", "AWS::X::Y", {"A"}, R"({"ref_name": "Nowhere", "required": ["Z"]})",
       {"F3003 | Properties | - | Composition branch references undefined definition 'Nowhere'"}},
      {"xor with two present and or with none", "AWS::X::Y", {"A", "B"},
       R"({"required_xor": ["A", "B"], "required_or": ["C", "D"]})",
       {"F3014 | Properties | - | Exactly one of ['A', 'B'] must be specified",
        "F3058 | Properties | - | One of ['C', 'D'] is a required property"}},
      {"xor decided per assignment", "AWS::X::Y", {"A", "ProdOnly"}, R"({"required_xor": ["ProdOnly", "C"]})",
       {"F3014 | Properties | IsProd=false | Exactly one of ['ProdOnly', 'C'] must be specified"}},
  };
  const auto model = build_model(NESTED_TEMPLATE);
  ASSERT_TRUE(model);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_scenario_filter();
    std::vector<diagnostics::Diagnostic> findings;
    // The definitions map is empty, so the name Nowhere cannot be found. The final 0 is the
    // starting depth.
    validate_sub(findings, *model, "R", c.type, c.present, prop_schema(c.schema), PropMap{}, "Properties", 0);
    EXPECT_EQ(finding_lines(findings), c.expected);
  }
}

// A required member written as null (or as AWS::NoValue) is reported under the conditions that
// choose the object holding it; a key a branch's object lacks is no null member (the object's
// key sets report it).
TEST(NestedObjects, RequiredMemberWrittenNullInAChosenObject) {
  const auto model = build_model(R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Flag: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  Flagged: !Equals [!Ref Flag, on]
Resources:
  R:
    Type: AWS::X::Y
    Properties:
      Chosen: !If [IsProd, {Key: null, Other: 1}, {Other: 2}]
      Inner: !If [IsProd, {Key: !If [Flagged, null, 1]}, {Key: 3}]
      Removed: !If [IsProd, {Key: !Ref AWS::NoValue}, {Key: 1}]
      Set: !If [IsProd, {Key: 1}, {Key: 2}]
      Plain: {Key: null}
)");
  ASSERT_TRUE(model);
  struct Row {
    const char* object;
    std::vector<std::string> expected;
  };
  // The conditions of the object and of its member are joined: in Inner, Key is null when IsProd
  // picks the first object and Flagged picks null within it. A missing object gives no finding,
  // since there is no member to be null, and Plain depends on no condition, shown as "-".
  const std::vector<Row> rows = {
      {"Properties.Chosen", {"F3003 | Properties.Chosen | IsProd=true | 'Key' is a required property"}},
      {"Properties.Inner", {"F3003 | Properties.Inner | Flagged=true,IsProd=true | 'Key' is a required property"}},
      {"Properties.Removed", {"F3003 | Properties.Removed | IsProd=true | 'Key' is a required property"}},
      {"Properties.Set", {}},
      {"Properties.Plain", {"F3003 | Properties.Plain | - | 'Key' is a required property"}},
      {"Properties.Missing", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.object);
    reset_scenario_filter();
    std::vector<diagnostics::Diagnostic> findings;
    check_required_not_null(findings, *model, "R", row.object, "Key");
    EXPECT_EQ(finding_lines(findings), row.expected);
  }
}

TEST(NestedObjects, ConditionalBranchesByEnforcement) {
  const auto model = build_model(NESTED_TEMPLATE);
  ASSERT_TRUE(model);
  // A is present, so the then branch applies: it asks for Q, which is absent, and B asks for Z,
  // also absent.
  auto schema = prop_schema(
      R"({"if_then_else": [{"condition": {"required": ["A"]},
          "then_schema": {"required": ["Q"], "dependent_required": {"B": ["Z"]}}}]})");
  std::vector<diagnostics::Diagnostic> findings;
  validate_sub(findings, *model, "R", "AWS::X::Y", {"A", "B"}, schema, PropMap{}, "Properties", 0);
  EXPECT_EQ(finding_lines(findings), std::vector<std::string>{"F3021 | Properties | - | 'Z' is a dependency of 'B'"});
  // As read from JSON the branch reports its dependency but not its missing required property.
  // With this flag set, the same input reports both.
  schema.if_then_else.front().full_enforcement = true;
  // The check appends to the list, so the findings of the first run must go before the second is
  // compared.
  findings.clear();
  validate_sub(findings, *model, "R", "AWS::X::Y", {"A", "B"}, schema, PropMap{}, "Properties", 0);
  EXPECT_EQ(finding_lines(findings), (std::vector<std::string>{"F3003 | Properties | - | 'Q' is a required property",
                                                              "F3021 | Properties | - | 'Z' is a dependency of 'B'"}));
}

TEST(NestedObjects, DepthLimit) {
  const auto required = prop_schema(R"({"required": ["Q"]})");
  // The limit itself is still checked and reports the missing Q. One level deeper the check
  // returns without findings and records that it stopped, so an empty result can be told from a
  // clean one.
  for (const std::size_t depth : {MAX_SUB_SCHEMA_DEPTH, MAX_SUB_SCHEMA_DEPTH + 1}) {
    // The record is kept with the model, so a new model per depth keeps the two passes apart.
    const auto model = build_model(NESTED_TEMPLATE);
    ASSERT_TRUE(model);
    std::vector<diagnostics::Diagnostic> findings;
    validate_sub(findings, *model, "R", "AWS::X::Y", {"A"}, required, PropMap{}, "Properties", depth);
    const bool past = depth > MAX_SUB_SCHEMA_DEPTH;
    EXPECT_EQ(findings.empty(), past) << depth;
    EXPECT_EQ(testing::budget_recorded(*model, "schemaMatchDepth"), past) << depth;
  }
}

// A and B never present together (A only when X is false, B only when X is true). With
// `presence_tree`, each is present under 2^a (2^b) distinct assignments (a balanced tree of
// Fn::If whose leaves are all values); otherwise each is a list of a (b) items chosen by their
// own conditions, 2^a (2^b) values that all leave it present.
std::string exclusive_members_template(int a, int b, bool presence_tree) {
  std::string parameters = "  X: {Type: String}\n";
  std::string conditions = "  IsX: !Equals [!Ref X, on]\n";
  // Gives every index a parameter and a condition of its own, so the choices are independent of
  // one another. Prefix P and index 0 give parameter P0 and condition P0On.
  const auto declare = [&](const char* prefix, int n) {
    for (int i = 0; i < n; ++i) {
      parameters += fmt::format("  {}{}: {{Type: String}}\n", prefix, i);
      conditions += fmt::format("  {}{}On: !Equals [!Ref {}{}, on]\n", prefix, i, prefix, i);
    }
  };
  const auto tree = [](const char* prefix, int n) {
    std::string out = "a";
    // Works from the innermost level outwards and puts the same text in both branches, so the text
    // roughly doubles per level. For n=2 the result is !If [P0On, !If [P1On, a, a], !If [P1On, a,
    // a]], which has four leaves.
    for (int level = n - 1; level >= 0; --level) out = fmt::format("!If [{}{}On, {}, {}]", prefix, level, out, out);
    return out;
  };
  // For n=2 this gives [!If [P0On, a, b], !If [P1On, a, b]]: the list is there whatever the
  // conditions say, and just its items vary.
  const auto items = [](const char* prefix, int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += fmt::format("{}!If [{}{}On, a, b]", i == 0 ? "" : ", ", prefix, i);
    return out + "]";
  };
  declare("P", a);
  declare("Q", b);
  const std::string a_value = presence_tree ? tree("P", a) : items("P", a);
  const std::string b_value = presence_tree ? tree("Q", b) : items("Q", b);
  // IsX removes A in its true branch and B in its false branch, so exactly one of them is present
  // under any assignment.
  return fmt::format(
      "Parameters:\n{}Conditions:\n{}Resources:\n  R:\n    Type: AWS::X::Y\n    Properties:\n"
      "      A: !If [IsX, !Ref AWS::NoValue, {}]\n"
      "      B: !If [IsX, {}, !Ref AWS::NoValue]\n",
      parameters, conditions, a_value, b_value);
}

TEST(NestedObjects, ExclusiveGroupPairSearchRecordsItsBudget) {
  const auto xor_schema = prop_schema(R"({"required_xor": ["A", "B"]})");
  struct Row {
    int a, b;
    bool presence_tree;
    bool recorded;
  };
  // 129 x 65 presence assignments pass the 4,096 merge attempts; 65 x 33 stay within them. The
  // values chosen inside a member never split the group's assignments: 2^7 x 2^6 item choices
  // are two assignments.
  for (const Row& row : {Row{7, 6, true, true}, Row{6, 5, true, false}, Row{7, 6, false, false}}) {
    SCOPED_TRACE(fmt::format("{} {} {}", row.a, row.b, row.presence_tree));
    reset_scenario_filter();
    const auto model = build_model(exclusive_members_template(row.a, row.b, row.presence_tree));
    ASSERT_TRUE(model);
    std::vector<diagnostics::Diagnostic> findings;
    validate_sub(findings, *model, "R", "AWS::X::Y", {"A", "B"}, xor_schema, PropMap{}, "Properties", 0);
    // The exclusive group is always satisfied, so nothing may be reported, and running out of
    // budget must not turn into a finding.
    EXPECT_EQ(finding_lines(findings), std::vector<std::string>{});
    // In the first row A has 2^7 assignments that keep it plus the one where IsX removes it, 129
    // in all, and B has 2^6 + 1 = 65, which makes 8,385 pairs. The second row has 65 x 33 = 2,145.
    EXPECT_EQ(testing::budget_recorded(*model, "schemaScenarioMergeAttempts"), row.recorded);
    EXPECT_FALSE(testing::budget_recorded(*model, "schemaScenarioAssignments"));
  }
}

TEST(NestedObjects, RequiredPropertyCombinations) {
  using Combos = std::vector<RequiredCombination>;
  struct Row {
    const char* schema;
    Combos expected;
  };
  // One member of each group is combined with the plain required names, so two groups of two give
  // four combinations. When C is required, choosing D as well would break the exclusive group, so
  // {C} alone remains; when both are required no combination is possible and the list is empty. A
  // schema that requires nothing also gives an empty list, not a list holding an empty
  // combination. Repeated names count once.
  const std::vector<Row> rows = {
      {R"({"required": ["X"], "required_or": ["A", "B"], "required_xor": ["C", "D"]})",
       {{"X", "A", "C"}, {"X", "A", "D"}, {"X", "B", "C"}, {"X", "B", "D"}}},
      {R"({"required": ["C"], "required_xor": ["C", "D"]})", {{"C"}}},
      {R"({"required": ["C", "D"], "required_xor": ["C", "D"]})", {}},
      {R"({"required": ["B", "A", "B"]})", {{"A", "B"}}},
      {R"({"type": "object"})", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.schema);
    const auto [combos, curtailed] = required_property_combinations(prop_schema(row.schema), PropMap{}, std::nullopt);
    EXPECT_EQ(combos, row.expected);
    EXPECT_FALSE(curtailed);
  }
}

TEST(NestedObjects, CombinationListsAreCutAtTheLimit) {
  // Nine two-member groups would give 512 combinations.
  std::vector<RequiredCombination> combos{{}};
  bool curtailed = false;
  // The call stands to the left of || so that it runs in every round. With the flag first, the
  // later groups would be skipped once it was true.
  for (int g = 0; g < 9; ++g)
    curtailed = expand_required_choice_group(combos, {fmt::format("A{}", g), fmt::format("B{}", g)}, false) ||
                curtailed;
  EXPECT_TRUE(curtailed);
  // The list is cut to the limit and not emptied, so the combinations kept remain usable.
  EXPECT_EQ(combos.size(), MAX_REQUIRED_COMBINATIONS);
}

TEST(NestedObjects, OuterResolvedScenarios) {
  const auto model = build_model(NESTED_TEMPLATE);
  ASSERT_TRUE(model);
  std::vector<ResolvedValueScenario> out;
  collect_outer_resolved_scenarios(template_model::model::resolve(*model, "R", "Properties.Nullable"), ConditionScenario{}, out);
  // The branch written as null counts as an alternative of its own, and the true branch comes
  // first.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].second.get("IsProd"), std::optional<bool>(true));
  EXPECT_EQ(out[1].second.get("IsProd"), std::optional<bool>(false));
  // Results are appended, so the two from the first call would otherwise be counted again.
  out.clear();
  collect_outer_resolved_scenarios(template_model::model::resolve(*model, "R", "Properties.Nullable"),
                                   ConditionScenario{{"IsProd", false}}, out);
  // Starting with IsProd=false rules out the branch holding 1, which leaves the null one.
  ASSERT_EQ(out.size(), 1u);
}

}  // namespace
}  // namespace formwork::schema_validator

// The value matcher's failure reasons, the condition matcher, and the anyOf / oneOf finding.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/data_source/schema/schema_json.hpp"
#include "formwork/schema_validator/validate/composition_explain.hpp"
#include "formwork/schema_validator/validate/schema_budget.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using data_source::schema_json::read_if_then_else;
using data_source::schema_json::read_prop_schema;
using testing::budget_recorded;
using testing::build_model;

// Runs the composition matcher on small schemas and checks the text, order and location of the
// reasons it gives. Schemas are parsed from JSON literals by explain_schema_of, which records a
// test failure and returns an empty schema when parsing fails, so a table keeps running. Later
// tests build branch evaluations by hand and check the finding made from them, which tests wording
// apart from matching. Depth exhaustion goes into shared pending state that has to be reset before
// an exact check, and draining moves it into a model.
PropSchema explain_schema_of(std::string_view text) {
  auto s = read_prop_schema(text);
  if (!s) {
    ADD_FAILURE() << "schema " << text << ": " << s.error().message;
    return {};
  }
  return std::move(*s);
}

// "location: reason" per reason, in the matcher's order.
std::vector<std::string> reason_lines(const std::vector<CompositionFailureReason>& reasons) {
  std::vector<std::string> out;
  for (const auto& r : reasons) out.push_back(r.location.empty() ? r.reason : fmt::format("{}: {}", r.location, r.reason));
  return out;
}

TEST(FailureReasons, ValueKeywords) {
  struct Row {
    const char* value;
    const char* schema;
    std::vector<std::string> reasons;
  };
  // A null value gives no reasons, and a failed type hides the other keywords: the object row
  // breaks enum too but reports only its type. Strings holding numbers are compared as numbers, so
  // "8080" passes integer and "2.5" exceeds 2. Null items are dropped before counting, so [1,
  // null, 1] has length 2. Lengths count characters: the accented row has 4 characters in 9 UTF-8
  // bytes and passes a limit of 5. 0.3 is a multiple of 0.1 here, although plain double division
  // gives slightly less than 3.
  const std::vector<Row> rows = {
      {"null", R"({"type": "string", "enum": ["a"]})", {}},
      {R"("8080")", R"({"type": "integer"})", {}},
      {R"({"a": 1})", R"({"type": "string", "enum": ["a"]})", {"{'a': 1} has type 'object', expected type 'string'"}},
      {"1.5", R"({"type": ["null", "object"]})", {"1.5 has type 'number', expected type 'null|object'"}},
      {"true", R"({"type": ["null"]})", {"true has type 'boolean', expected type 'null'"}},
      {"1", R"({"ref_name": "Nowhere", "type": "string"})",
       {"Composition branch references undefined definition 'Nowhere'"}},
      {R"("c")", R"({"enum": ["a", "b"], "not_enum": ["c"], "const": "a"})",
       {"'c' is not one of ['a', 'b']", "'c' must equal 'a'", "'c' must not be one of ['c']"}},
      {R"("ABC")", R"({"enum_case_insensitive": ["abc"]})", {}},
      {R"("ABD")", R"({"enum_case_insensitive": ["abc"]})", {"'ABD' is not one of ['abc'] (case-insensitive)"}},
      {R"("abc")", R"({"pattern": "^[0-9]+$"})", {"'abc' does not match pattern '^[0-9]+$'"}},
      // The backtracking engine gives up on this text: undecided reports nothing.
      {R"("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!")", R"({"pattern": "^(?=a)(a+)+$"})", {}},
      {R"("ami-1234567")", R"({"format": "AWS::EC2::Image.Id"})",
       {"'ami-1234567' does not match format 'AWS::EC2::Image.Id'"}},
      {R"("10.0.0.0")", R"({"format": "ipv4-network"})", {"'10.0.0.0' does not match format 'ipv4-network'"}},
      {R"("{\"a\": ")", R"({"format": "json"})", {"'{\"a\": ' does not match format 'json'"}},
      {R"("sg-0123456789")", R"({"format": "AWS::EC2::SecurityGroup.Ids"})", {}},
      {R"("anything")", R"({"format": "no-such-format"})", {}},
      {"10", R"({"multiple_of": 0.1})", {}},
      {"0.3", R"({"multiple_of": 0.1})", {}},
      {"7", R"({"multiple_of": 2})", {"7 is not a multiple of 2"}},
      {"7", R"({"maximum": 5, "minimum": 8, "exclusive_maximum": 7, "exclusive_minimum": 7.5})",
       {"7 exceeds maximum 5", "7 is below minimum 8", "7 must be greater than 7.5", "7 must be less than 7"}},
      {R"("2.5")", R"({"maximum": 2})", {"2.5 exceeds maximum 2"}},
      {"-1e300", R"({"minimum": 1.5e-7})",
       {"-1" + std::string(300, '0') + " is below minimum 0.00000015"}},
      {"2.5e16", R"({"maximum": 1.25e16})", {"25000000000000000 exceeds maximum 12500000000000000"}},
      {R"("ééé€")", R"({"max_length": 5})", {}},
      {R"("abcdef")", R"({"max_length": 5, "min_length": 7})",
       {"String length 6 exceeds maximum 5", "String length 6 is below minimum 7"}},
      {"[1, null, 1]", R"({"unique_items": true, "max_items": 1})",
       {"Array items must be unique", "Array length 2 exceeds maximum 1"}},
      {"[1, 1.0]", R"({"unique_items": true})", {"Array items must be unique"}},
      {R"([1, "x", null])", R"({"min_items": 3, "items": {"type": "integer"}})",
       {"1: 'x' has type 'string', expected type 'integer'", "Array length 2 is below minimum 3"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fmt::format("{} against {}", row.value, row.schema));
    // Reasons come back sorted by message text, not in the schema's keyword order, so expected
    // lists must be written sorted: for 7 the maximum reason comes before the minimum one because
    // "exceeds" sorts before "is".
    EXPECT_EQ(reason_lines(schema_value_failure_reasons(Json::parse(row.value), explain_schema_of(row.schema), {}, 0, "")),
              row.reasons);
  }
}

TEST(FailureReasons, ObjectKeywordsAndLocations) {
  struct Row {
    const char* value;
    const char* schema;
    std::vector<std::string> reasons;
  };
  // A member held as null counts as absent: {A: null, B: 1} lacks A and has 1 property, which
  // breaks both a maximum of 0 and a minimum of 2. A missing dependency is located at the object,
  // an excluded member at itself, hence Base.X. In the additional-property row Known is declared,
  // x-1 matches the pattern and Gone is null, which leaves only Other. A key whose pattern match
  // stays undecided is not reported.
  const std::vector<Row> rows = {
      {R"({"A": null, "B": 1})", R"({"required": ["A", "B"], "max_properties": 0, "min_properties": 2})",
       {"Base: 'A' is a required property", "Base: Object has 1 properties, maximum is 0",
        "Base: Object has 1 properties, minimum is 2"}},
      {R"({"T": 1, "X": 2})", R"({"dependent_required": {"T": ["D"]}, "dependent_excluded": {"T": ["X"]}})",
       {"Base: 'D' is a dependency of 'T'", "Base.X: 'X' should not be included with 'T'"}},
      {R"({"C": 1})", R"({"required_or": ["A", "B"], "required_xor": ["A", "B"]})",
       {"Base: At least one of 'A', 'B' is required", "Base: Exactly one of 'A', 'B' is required, but 0 are present"}},
      {R"({"Known": 1, "x-1": 2, "Other": 3, "Gone": null})",
       R"({"additional_properties": false, "properties": {"Known": {}}, "pattern_properties": {"^x-": {}}})",
       {"Base.Other: Additional property 'Other' is not allowed"}},
      {R"({"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!": 1})",
       R"({"additional_properties": false, "pattern_properties": {"^(?=a)(a+)+$": {}}})", {}},
      {R"({"Inner": {"Deep": "x"}})",
       R"({"properties": {"Inner": {"properties": {"Deep": {"type": "integer"}}}}})",
       {"Base.Inner.Deep: 'x' has type 'string', expected type 'integer'"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(reason_lines(schema_value_failure_reasons(Json::parse(row.value), explain_schema_of(row.schema), {}, 0, "Base")),
              row.reasons);
  }
}

TEST(FailureReasons, CompositionsAndConditionals) {
  const PropMap definitions = {{"Port", explain_schema_of(R"({"type": "integer", "maximum": 100})")}};
  struct Row {
    const char* value;
    const char* schema;
    std::vector<std::string> reasons;
  };
  // One passing any_of branch silences the failures of the others: 5 fails minimum 10 but meets
  // maximum 9. When none passes, the reasons of both branches are merged and sorted, so the second
  // branch's maximum reason comes first. For one_of, 5 meets minimum 1 and maximum 9 but not
  // maximum 1, so two branches match and the reason names them counting from 1.
  const std::vector<Row> rows = {
      {"200", R"({"ref_name": "Port"})", {"200 exceeds maximum 100"}},
      {"5", R"({"all_of": [{"minimum": 10}, {"maximum": 1}]})", {"5 exceeds maximum 1", "5 is below minimum 10"}},
      {"5", R"({"any_of": [{"minimum": 10}, {"maximum": 9}]})", {}},
      {"5", R"({"any_of": [{"minimum": 10}, {"maximum": 1}]})", {"5 exceeds maximum 1", "5 is below minimum 10"}},
      {"5", R"({"one_of": [{"minimum": 1}, {"maximum": 1}, {"maximum": 9}]})",
       {"Value matches nested oneOf branches 1, 3; exactly one must match"}},
      {R"({"Mode": "a"})",
       R"({"if_then_else": [{"condition": {"properties": {"Mode": {"const": "a"}}},
                             "then_schema": {"required": ["Extra"]}}]})",
       {}},  // not fully enforced: ignored by the matcher
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.schema);
    EXPECT_EQ(reason_lines(schema_value_failure_reasons(Json::parse(row.value), explain_schema_of(row.schema), definitions, 0, "")),
              row.reasons);
  }
  PropSchema enforced = explain_schema_of(R"({"if_then_else": [{"condition": {"properties": {"Mode": {"const": "a"}}},
      "then_schema": {"required": ["Extra"]}, "else_schema": {"required": ["Other"]}}]})");
  // The last table row shows that a conditional as read from JSON is ignored, so the flag is set
  // by hand to make the matcher apply this one.
  enforced.if_then_else[0].full_enforcement = true;
  EXPECT_EQ(reason_lines(schema_value_failure_reasons(Json::parse(R"({"Mode": "a"})"), enforced, {}, 0, "")),
            std::vector<std::string>{"'Extra' is a required property"});
  EXPECT_EQ(reason_lines(schema_value_failure_reasons(Json::parse(R"({"Mode": "b"})"), enforced, {}, 0, "")),
            std::vector<std::string>{"'Other' is a required property"});
}

TEST(FailureReasons, DepthLimitReportsNothingAndRecordsTheBudget) {
  // Pending exhaustions outlive a single call and may hold entries from an earlier test, which
  // would break the exact comparisons below.
  reset_schema_budget_exhaustions();
  const PropSchema strict = explain_schema_of(R"({"type": "string"})");
  // Depth 16 is the last one still checked: the object fails type string there, and one level
  // further the same mismatch gives no reason and records one exhaustion instead.
  EXPECT_FALSE(schema_value_failure_reasons(Json::object(), strict, {}, 16, "").empty());
  EXPECT_TRUE(pending_schema_budget_exhaustions().empty());
  EXPECT_TRUE(schema_value_failure_reasons(Json::object(), strict, {}, 17, "").empty());
  EXPECT_EQ(pending_schema_budget_exhaustions(), std::vector<BudgetKind>{BudgetKind::SchemaMatchDepth});

  // A value nested deeper than the limit: the matcher stops at depth 16 without a reason.
  reset_schema_budget_exhaustions();
  PropSchema nested = strict;
  Json value = Json::object();
  // Schema and value are wrapped together, so each array level meets its own items schema and the
  // object that fails type string ends up at depth 20, out of the matcher's reach.
  for (int i = 0; i < 20; ++i) {
    PropSchema outer;
    outer.items.emplace(std::move(nested));
    nested = std::move(outer);
    value = Json::array({std::move(value)});
  }
  EXPECT_TRUE(schema_value_failure_reasons(value, nested, {}, 0, "").empty());

  // A definition that refers to itself through `items`, against a value nested far deeper
  // than the limit: the walk stops at the limit instead of following the value down.
  const PropMap definitions = {{"Tree", explain_schema_of(R"({"type": "array", "items": {"ref_name": "Tree"}})")}};
  Json deep = Json::array();
  // Each level is [deeper array, 1], so the integer at index 1 breaks type array at every level
  // visited and marks how far the walk got.
  for (int i = 0; i < 500; ++i) deep = Json::array({std::move(deep), 1});
  const auto before = schema_match_work();
  const auto reasons = schema_value_failure_reasons(deep, explain_schema_of(R"({"ref_name": "Tree"})"), definitions, 0, "");
  // One reason per level down to depth 16: the stray item of the deepest level checked sits
  // below fifteen first items.
  ASSERT_EQ(reasons.size(), 16u);
  // An item reached through n first items is at depth n + 1, because the root array is at depth 0
  // and following ref_name adds no depth. Fifteen "0." steps and a final "1" therefore give depth
  // 16.
  std::string deepest = "1";
  for (int i = 0; i < 15; ++i) deepest = "0." + deepest;
  // All reasons share one message, so the location text decides the order: a path starting with
  // "0." sorts before "1", which puts the deepest reason first and the shallowest last.
  EXPECT_EQ(reasons.front().location, deepest);
  EXPECT_EQ(reasons.back().location, "1");
  EXPECT_LE(schema_match_work() - before, 64u);
  auto model = build_model("Resources: {Q: {Type: AWS::SQS::Queue}}\n");
  ASSERT_TRUE(model);
  drain_schema_budget_exhaustions(*model);
  EXPECT_TRUE(budget_recorded(*model, "schemaMatchDepth"));
  EXPECT_TRUE(pending_schema_budget_exhaustions().empty());
}

// Each branch's reasons are computed once per (value, schema): nesting anyOf (and oneOf)
// levels costs work linear in the depth, where testing a branch and then asking again for its
// reasons doubles the work per level.
PropSchema nested_compositions(std::size_t levels, bool one_of) {
  // The value 5 used below fails this leaf and also each minimum 100 branch, so no composition
  // level ever matches and reasons are needed at every level.
  PropSchema s = explain_schema_of(R"({"maximum": 1})");
  for (std::size_t i = 0; i < levels; ++i) {
    PropSchema outer;
    auto& branches = one_of ? outer.one_of : outer.any_of;
    branches.push_back(std::move(s));
    branches.push_back(explain_schema_of(R"({"minimum": 100})"));
    s = std::move(outer);
  }
  return s;
}

TEST(FailureReasons, NestedCompositionWorkIsLinearInDepth) {
  for (bool one_of : {false, true}) {
    SCOPED_TRACE(one_of ? "oneOf" : "anyOf");
    auto work_at = [&](std::size_t levels) {
      const PropSchema s = nested_compositions(levels, one_of);
      const auto before = schema_match_work();
      const auto reasons = schema_value_failure_reasons(Json(5), s, {}, 0, "");
      // At 12 levels the minimum 100 branch fails 12 times but appears once, since reasons with
      // equal message and location are merged.
      EXPECT_EQ(reason_lines(reasons), (std::vector<std::string>{"5 exceeds maximum 1", "5 is below minimum 100"}));
      return static_cast<double>(schema_match_work() - before);
    };
    reset_schema_budget_exhaustions();
    const double small = work_at(3);
    const double large = work_at(12);
    // Going from 3 to 12 levels multiplies linear work by about 4, and the factor 5 leaves some
    // slack. Doubling per level would multiply it by about 2^9 = 512.
    EXPECT_LE(large, 5.0 * small) << small << " at depth 3, " << large << " at depth 12";
    // Depth 12 must stay within the limit of 16, because a walk cut short would do less work and
    // make the ratio look good.
    EXPECT_TRUE(pending_schema_budget_exhaustions().empty());
  }
}

TEST(ConditionValueMatcher, ConditionParts) {
  struct Row {
    const char* name;
    const char* conditional;
    const char* value;
    // Passed to the matcher beside the value, so a row has to keep the two in step: a member held
    // as null is in the value but not listed here.
    std::vector<std::string> present;
    bool holds;
  };
  // An absent member fails a const but passes a bare type. When any_of is there it decides alone:
  // its empty second branch holds, so the type string that {} would fail is not consulted. In the
  // last row absent names a present member and the empty not schema would match anything, yet the
  // condition still holds, because neither keyword is read here.
  const std::vector<Row> rows = {
      {"required member held as null", R"({"condition": {"required": ["A"]}})", R"({"A": null})", {}, false},
      {"required present", R"({"condition": {"required": ["A"]}})", R"({"A": 1})", {"A"}, true},
      {"const on an absent member", R"({"condition": {"properties": {"A": {"const": 1}}}})", "{}", {}, false},
      {"type alone on an absent member", R"({"condition": {"properties": {"A": {"type": "string"}}}})", "{}", {}, true},
      {"member failing its schema", R"({"condition": {"properties": {"A": {"enum": [1]}}}})", R"({"A": 2})", {"A"},
       false},
      {"not an object type", R"({"condition": {"type": "string"}})", "{}", {}, false},
      {"any of decides alone", R"({"condition": {"any_of": [{"required": ["B"]}, {}], "type": "string"}})", "{}", {},
       true},
      {"absent and not are not looked at", R"({"condition": {"absent": ["A"], "not": {}}})", R"({"A": 1})", {"A"},
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto c = read_if_then_else(row.conditional);
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(condition_schema_value_matches(c->condition, Json::parse(row.value), row.present, {}, 0), row.holds);
  }
  reset_schema_budget_exhaustions();
  auto never = read_if_then_else(R"({"condition": {"type": "string"}})");
  ASSERT_TRUE(never);
  // At depth 17 the answer is true even though the table shows that type string does not hold for
  // {}: past the limit a condition counts as held, and the exhaustion is recorded.
  EXPECT_TRUE(condition_schema_value_matches(never->condition, Json::object(), {}, {}, 17));
  EXPECT_EQ(pending_schema_budget_exhaustions(), std::vector<BudgetKind>{BudgetKind::SchemaMatchDepth});
}

TEST(CompositionReasons, DeduplicationAndRendering) {
  const std::vector<CompositionFailureReason> messy = {
      {"b", "P"}, {"a", "P.x"}, {"a", "P"}, {"b", "P"}, {"ab", ""}, {"a", "P.x"}};
  // Message and location together form the key, so six entries shrink to four while "a" at P and
  // "a" at P.x stay apart. Order is by message first, then location, which puts "ab" with its
  // empty location after both "a" entries.
  const auto sorted = deduplicate_composition_reasons(messy);
  EXPECT_EQ(sorted, (std::vector<CompositionFailureReason>{{"a", "P"}, {"a", "P.x"}, {"ab", ""}, {"b", "P"}}));
  // A location that is empty or equal to the base P is left out of the text; only P.x differs from
  // the base and gets an "at" prefix.
  EXPECT_EQ(render_composition_reasons(sorted, "P"), "a, at 'P.x': a, ab, b");
  EXPECT_EQ(render_branch_numbers({1, 3, 10}), "1, 3, 10");
  EXPECT_EQ(render_branch_numbers({}), "");
}

CompositionBranchEvaluation failing(std::size_t index, std::vector<std::vector<std::string>> combinations,
                                    std::vector<CompositionFailureReason> reasons, bool curtailed = false) {
  return CompositionBranchEvaluation::make(index, false, {std::move(combinations), curtailed}, std::move(reasons));
}

TEST(BranchEvaluation, CombinationsAndReasonsAreNormalised) {
  // Names are sorted and deduplicated inside a combination before whole combinations are compared,
  // so B, A, B and A, B become one entry. The empty combination is dropped, the rest are sorted,
  // and the curtailed flag passes through unchanged.
  const auto e = CompositionBranchEvaluation::make(
      2, false, {{{"B", "A", "B"}, {}, {"A", "B"}, {"A"}}, true}, {{"z", ""}, {"a", ""}, {"z", ""}});
  EXPECT_EQ(e.required_combinations, (std::vector<std::vector<std::string>>{{"A"}, {"A", "B"}}));
  EXPECT_EQ(e.reasons, (std::vector<CompositionFailureReason>{{"a", ""}, {"z", ""}}));
  EXPECT_TRUE(e.combinations_curtailed);
}

// Gives each test a freshly built model, because building a finding can record a spent budget in
// it, as the limit test checks; a shared model would carry that record over.
class CompositionFinding : public ::testing::Test {
 protected:
  void SetUp() override {
    model = build_model("Resources:\n  Fn:\n    Type: AWS::Lambda::Function\n    Properties: {Code: {}}\n");
    ASSERT_TRUE(model);
  }
  testing::ModelPtr model;
};

TEST_F(CompositionFinding, AnyOfHeadlineCombinationsAndBranchFailures) {
  const std::vector<CompositionBranchEvaluation> evaluations = {
      failing(1, {{"S3Bucket", "S3Key"}}, {{"'S3Bucket' is a required property", "Properties.Code"}}),
      failing(2, {{"ZipFile"}}, {{"'ZipFile' is a required property", "Properties.Code"}}),
      failing(3, {}, {{"'x' has type 'string', expected type 'integer'", "Properties.Code.Size"}}),
  };
  // The path passed here is the base for the branch texts: reasons located at Properties.Code show
  // no location, while branch 3 lies deeper and gets one. Branch 3 has no combinations, so just
  // two are listed.
  const auto d = build_composition_diagnostic("F3017", CompositionKind::AnyOf, evaluations, *model, "Fn",
                                              "Properties.Code", std::nullopt, Json::object(), std::nullopt);
  EXPECT_EQ(d.message,
            "Value is not valid under any of the 3 anyOf schemas (0 branches matched; at least one is required). "
            "Required property combinations: ['S3Bucket', 'S3Key'] or ['ZipFile']. Branch failures: branch 1: "
            "'S3Bucket' is a required property; branch 2: 'ZipFile' is a required property; branch 3: at "
            "'Properties.Code.Size': 'x' has type 'string', expected type 'integer'.");
  ASSERT_TRUE(d.context && d.context->extra);
  EXPECT_EQ(d.context->expected_constraint, std::optional<std::string>("at least one anyOf branch"));
  EXPECT_EQ(d.context->actual_value, std::optional<Json>(Json::object()));
  const auto& extra = *d.context->extra;
  std::vector<std::string> keys;
  for (const auto& [k, v] : extra) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"compositionKind", "matchOutcome", "branchCount", "matchCount",
                                            "validPropertyCombinations", "branchFailures"}));
  EXPECT_EQ(*extra.find("validPropertyCombinations"), Json::parse(R"([["S3Bucket", "S3Key"], ["ZipFile"]])"));
  EXPECT_EQ((*extra.find("branchFailures"))[2],
            Json::parse(R"({"branch": 3, "reasons": [{"message": "'x' has type 'string', expected type 'integer'",
                            "propertyPath": "Properties.Code.Size"}]})"));

  // With a subject the headline gains "for" and the type name. Without combinations both the
  // sentence and the extra key disappear, and an absent actual value leaves the context field
  // unset.
  const auto with_subject = build_composition_diagnostic("F3017", CompositionKind::AnyOf, {failing(1, {}, {{"r", ""}})},
                                                         *model, "Fn", "Properties", std::string("AWS::Lambda::Function"),
                                                         std::nullopt, std::nullopt);
  EXPECT_EQ(with_subject.message,
            "Value is not valid under any of the 1 anyOf schemas for AWS::Lambda::Function (0 branches matched; at "
            "least one is required). Branch failures: branch 1: r.");
  EXPECT_FALSE(with_subject.context->extra->contains("validPropertyCombinations"));
  EXPECT_FALSE(with_subject.context->actual_value.has_value());
}

TEST_F(CompositionFinding, OneOfWithSeveralMatches) {
  const std::vector<CompositionBranchEvaluation> evaluations = {
      CompositionBranchEvaluation::make(1, true, {}, {}),
      failing(2, {}, {{"5 exceeds maximum 1", "Properties.Code"}}),
      CompositionBranchEvaluation::make(3, true, {}, {}),
  };
  // Two of three branches match, which oneOf treats as a failure with its own headline. The
  // message lists the matching branches instead of the branch failures, but branch 2's reasons
  // still reach the extra data.
  const auto d = build_composition_diagnostic("F3018", CompositionKind::OneOf, evaluations, *model, "Fn",
                                              "Properties.Code", std::nullopt, Json(5), ConditionScenario{{"C", true}});
  EXPECT_EQ(d.message,
            "Value is valid under more than one of the 3 oneOf schemas (2 branches matched; exactly one is "
            "required). Matching branches: 1, 3.");
  EXPECT_EQ(testing::finding_lines({d}),
            std::vector<std::string>{"F3018 | Properties.Code | C=true | " + d.message});
  const auto& extra = *d.context->extra;
  EXPECT_EQ(*extra.find("matchOutcome"), Json("multipleMatches"));
  EXPECT_EQ(*extra.find("matchingBranches"), Json::parse("[1, 3]"));
  EXPECT_EQ(*extra.find("branchFailures"),
            Json::parse(R"([{"branch": 2, "reasons": [{"message": "5 exceeds maximum 1", "propertyPath": "Properties.Code"}]}])"));

  // With no match at all, the finding uses the same headline form and failure list as anyOf, with
  // "exactly one" as the requirement, and has no matchingBranches key.
  const auto none = build_composition_diagnostic("F3018", CompositionKind::OneOf, {failing(1, {}, {{"r", ""}})}, *model,
                                                 "Fn", "Properties.Code", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(none.message,
            "Value is not valid under any of the 1 oneOf schemas (0 branches matched; exactly one is required). "
            "Branch failures: branch 1: r.");
  EXPECT_FALSE(none.context->extra->contains("matchingBranches"));
}

TEST_F(CompositionFinding, CombinationsStopAtTheLimit) {
  // 300 distinct combinations over three branches; the first 256 met are kept.
  std::vector<CompositionBranchEvaluation> evaluations;
  std::vector<std::vector<std::string>> kept;
  for (int b = 0; b < 3; ++b) {
    std::vector<std::vector<std::string>> combinations;
    // Padding to three digits makes text order equal number order, so sorting leaves P000 to P299
    // in the order they are generated.
    for (int i = 0; i < 100; ++i) combinations.push_back({fmt::format("P{:03}", b * 100 + i)});
    evaluations.push_back(failing(static_cast<std::size_t>(b + 1), combinations, {{"r", ""}}));
  }
  // Branches 1 and 2 fill 200 places and branch 3 adds its first 56, so the last one kept is P255.
  for (int i = 0; i < 256; ++i) kept.push_back({fmt::format("P{:03}", i)});
  const auto d = build_composition_diagnostic("F3017", CompositionKind::AnyOf, evaluations, *model, "Fn",
                                              "Properties.Code", std::nullopt, std::nullopt, std::nullopt);
  const auto& extra = *d.context->extra;
  EXPECT_EQ(*extra.find("validPropertyCombinations"), Json(kept));
  EXPECT_EQ(*extra.find("validPropertyCombinationsCurtailed"), Json(true));
  EXPECT_EQ(*extra.find("validPropertyCombinationsLimit"), Json(256));
  EXPECT_NE(d.message.find("['P255']. Additional required-property combinations were omitted after the "
                           "deterministic limit of 256. Branch failures:"),
            std::string::npos);
  EXPECT_EQ(d.message.find("'P256'"), std::string::npos);
  EXPECT_TRUE(budget_recorded(*model, "requiredPropertyCombinations"));
}

}  // namespace
}  // namespace formwork::schema_validator

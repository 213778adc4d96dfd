// Lifecycle attribute queries, value identity and primary-identifier conflicts over a model.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/parser/work_counters.hpp"
#include "queries_support.hpp"

namespace {

namespace tmod = formwork::template_model;
namespace tm = formwork::template_model::model;
namespace rv = formwork::template_model::resolved_value;
using formwork::Json;
using tmod::budget::BudgetKind;
using queries_test::build_model;

// Each resource holds one form of a lifecycle attribute, and the tests below look them up by id.
// BadCondition gives its Condition as a list instead of a name, which makes the condition
// unusable. Adding a resource changes no expected count, as the tests query by id.
const char* const kLifecycle = R"(Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  IfMap:
    Type: T
    UpdatePolicy: !If [IsProd, {AutoScalingReplacingUpdate: {WillReplace: true}}, !Ref AWS::NoValue]
  IfNone:
    Type: T
    UpdatePolicy: !If [IsProd, !Ref AWS::NoValue, !Ref AWS::NoValue]
    DeletionPolicy: !If [IsProd, !Ref AWS::NoValue, !Ref AWS::NoValue]
  Literal:
    Type: T
    UpdatePolicy: "yes"
  Blocked:
    Type: T
    Condition: IsDev
    UpdatePolicy: !If [IsProd, Rolling, {}]
  Switch:
    Type: T
    DeletionPolicy: !If [IsProd, Retain, Delete]
    UpdateReplacePolicy: !If [IsProd, !Ref AWS::NoValue, Snapshot]
  Plain:
    Type: T
    DeletionPolicy: Retain
  ProdOnly:
    Type: T
    Condition: IsProd
    DeletionPolicy: !If [IsProd, Retain, Delete]
  Never:
    Type: T
    Condition: IsProd
    DeletionPolicy: !If [IsDev, Retain, Delete]
  BadCondition:
    Type: T
    Condition: [IsProd]
    DeletionPolicy: Retain
)";

TEST(ModelLifecycle, AttributeStatusTable) {
  const auto m = build_model(kLifecycle);
  ASSERT_TRUE(m);
  struct Case {
    const char* id;
    const char* attribute;
    // Whether some reachable branch may set the attribute; an attribute that is not set, an
    // unknown resource or an unknown attribute name reads as false.
    bool may_be_present;
    std::optional<std::string> invalid;
  };
  // IfNone writes the same value twice with different results: branches are explored for
  // UpdatePolicy, so two AWS::NoValue branches mean absent, while for DeletionPolicy a written
  // Fn::If is enough to count as present. A plain Retain shows up as the invalid value because the
  // walk reports any literal that is not a map, whichever attribute it belongs to. Names are
  // case-sensitive, so deletionPolicy finds nothing.
  const Case cases[] = {
      {"IfMap", "UpdatePolicy", true, std::nullopt},
      {"IfNone", "UpdatePolicy", false, std::nullopt},
      {"IfNone", "DeletionPolicy", true, std::nullopt},
      {"Literal", "UpdatePolicy", true, "'yes'"},
      {"Blocked", "UpdatePolicy", true, std::nullopt},
      {"Switch", "DeletionPolicy", true, std::nullopt},
      {"Plain", "DeletionPolicy", true, "'Retain'"},
      {"Plain", "UpdatePolicy", false, std::nullopt},
      {"Never", "DeletionPolicy", true, std::nullopt},
      {"Ghost", "DeletionPolicy", false, std::nullopt},
      {"Plain", "deletionPolicy", false, std::nullopt},
      {"Plain", "Metadata", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto s = tm::lifecycle_attribute_status(*m, c.id, c.attribute);
    EXPECT_EQ(s.may_be_present, c.may_be_present) << c.id << " " << c.attribute;
    EXPECT_EQ(s.invalid_value, c.invalid) << c.id << " " << c.attribute;
  }
  // The guard is held until the end of the test, so a query added to this test belongs above it,
  // or it could wait on the same mutex. The count below comes from twelve lookups less the four
  // that store nothing.
  std::lock_guard<std::mutex> lock(m->lifecycle_status_cache.lock);
  // Only the attributes a resource sets were stored: not the defaults of Plain's UpdatePolicy
  // and Ghost's DeletionPolicy, nor the two invalid names.
  EXPECT_EQ(m->lifecycle_status_cache.entries.size(), 8u);
}

// Each branch that gives an attribute a value, with the conditions it holds under (the
// resource's own Condition included) and its plain value, as "C=true,D=false|'text'".
TEST(ModelLifecycle, AttributeBranchesCarryTheirScenario) {
  const auto m = build_model(kLifecycle);
  ASSERT_TRUE(m);
  struct Case {
    const char* id;
    const char* attribute;
    std::vector<std::string> branches;
  };
  // Blocked starts from its own Condition, IsDev=true, and then takes the false side of the
  // Fn::If, which adds IsProd=false. IfMap has only one branch to list, because its other side is
  // AWS::NoValue.
  const Case cases[] = {
      {"IfMap", "UpdatePolicy", {"IsProd=true|-"}},
      {"IfNone", "UpdatePolicy", {}},
      {"Literal", "UpdatePolicy", {"|'yes'"}},
      // The true side cannot hold with the resource's Condition.
      {"Blocked", "UpdatePolicy", {"IsDev=true,IsProd=false|-"}},
      {"Plain", "DeletionPolicy", {"|'Retain'"}},
      {"Plain", "UpdatePolicy", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    for (const auto& branch : tm::lifecycle_attribute_status(*m, c.id, c.attribute).branches) {
      std::string line;
      // Entries are joined in the order the scenario yields them, which the expected text relies
      // on: IsDev comes before IsProd. A branch whose value is not a plain literal prints as a
      // dash, and one that holds unconditionally starts directly with the bar.
      for (const auto& [name, truth] : branch.scenario.entries())
        line += (line.empty() ? "" : ",") + name + (truth ? "=true" : "=false");
      found.push_back(line + "|" + branch.plain_value.value_or("-"));
    }
    EXPECT_EQ(found, c.branches) << c.id << " " << c.attribute;
  }
}

TEST(ModelLifecycle, PolicyScenarios) {
  const auto m = build_model(kLifecycle);
  ASSERT_TRUE(m);
  using Expected = std::vector<std::pair<Json, rv::ConditionScenario>>;
  struct Case {
    const char* id;
    const char* attribute;
    Expected expected;
  };
  // The resource's own Condition joins the scenario of each branch, and branches it contradicts
  // drop out. ProdOnly loses Delete, which would need IsProd=false. Never cannot take Retain,
  // since IsDev contradicts its IsProd, so it keeps Delete under IsProd=true and IsDev=false.
  // BadCondition yields nothing, even though its policy is a plain literal.
  const Case cases[] = {
      {"Switch", "DeletionPolicy", Expected{{Json("Retain"), {{"IsProd", true}}}, {Json("Delete"), {{"IsProd", false}}}}},
      // AWS::NoValue in a branch leaves the policy out: no value under IsProd.
      {"Switch", "UpdateReplacePolicy", Expected{{Json("Snapshot"), {{"IsProd", false}}}}},
      {"Plain", "DeletionPolicy", Expected{{Json("Retain"), {}}}},
      {"ProdOnly", "DeletionPolicy", Expected{{Json("Retain"), {{"IsProd", true}}}}},
      {"Never", "DeletionPolicy", Expected{{Json("Delete"), {{"IsProd", true}, {"IsDev", false}}}}},
      {"Switch", "UpdatePolicy", Expected{}},
      {"BadCondition", "DeletionPolicy", Expected{}},
      {"Ghost", "DeletionPolicy", Expected{}},
      {"IfMap", "DeletionPolicy", Expected{}},
  };
  for (const auto& c : cases) {
    const auto got = tm::lifecycle_policy_scenarios(*m, c.id, c.attribute);
    // The sizes must agree before the loop indexes both lists. The comparison is by position, so
    // the true branch of an Fn::If is expected ahead of the false one.
    ASSERT_EQ(got.size(), c.expected.size()) << c.id << " " << c.attribute;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.expected[i].first) << c.id << " " << c.attribute << " #" << i;
      EXPECT_EQ(got[i].second, c.expected[i].second) << c.id << " " << c.attribute << " #" << i;
    }
  }
  // The alternatives keep the branch that leaves the policy out, which the presence reads.
  const auto alternatives = tm::lifecycle_policy_alternatives(*m, "Switch", "UpdateReplacePolicy");
  // Two entries here against one from lifecycle_policy_scenarios for the same attribute: the
  // AWS::NoValue branch comes first, as a JSON null under IsProd=true.
  ASSERT_EQ(alternatives.size(), 2u);
  EXPECT_TRUE(alternatives[0].first.is_null());
  EXPECT_EQ(alternatives[0].second, (rv::ConditionScenario{{"IsProd", true}}));
  const auto presence = tm::lifecycle_policy_presence(*m, "Switch", "UpdateReplacePolicy");
  ASSERT_EQ(presence.size(), 2u);
  EXPECT_FALSE(presence[0].present);
  EXPECT_TRUE(presence[1].present);
  // A policy that is not written at all gives one entry, absent under the empty scenario, rather
  // than an empty list. A reader of the presence can thus tell that it is missing everywhere.
  const auto unset = tm::lifecycle_policy_presence(*m, "Plain", "UpdateReplacePolicy");
  ASSERT_EQ(unset.size(), 1u);
  EXPECT_FALSE(unset[0].present);
  EXPECT_TRUE(unset[0].scenario.empty());
  // The loop above has already asked for Switch's DeletionPolicy, so the repeated call must leave
  // the running total of scenarios unchanged. The baseline has to be read after that first call.
  const std::uint64_t charged = tm::scenario_total(*m);
  tm::lifecycle_policy_scenarios(*m, "Switch", "DeletionPolicy");
  EXPECT_EQ(tm::scenario_total(*m), charged) << "answered from the cache";
}

}  // namespace

namespace {

// Wraps a JSON text in the given number of lists: two levels around x give [[x]], and zero levels
// return the text unchanged.
std::string nested(int levels, const std::string& inner) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "[";
  s += inner;
  for (int i = 0; i < levels; ++i) s += "]";
  return s;
}

TEST(ModelIdentity, IdentityTexts) {
  // The template is JSON so that types and member order are exact: Text and Number differ only in
  // type, ObjA and ObjB only in the order of their members. The two Deep values sit on either side
  // of the nesting limit.
  const auto m = build_model(R"({
  "Parameters": {"Name": {"Type": "String"}},
  "Resources": {
    "Bucket": {"Type": "AWS::S3::Bucket"},
    "X": {"Type": "T", "Properties": {
      "SubForm": {"Fn::Sub": "${Bucket}"},
      "RefForm": {"Ref": "Bucket"},
      "Text": "1",
      "Number": 1,
      "ObjA": {"a": 1, "b": [true, null]},
      "ObjB": {"b": [true, null], "a": 1},
      "Param": {"Ref": "Name"},
      "Deep64": )" + nested(64, R"({"Ref": "Name"})") + R"(,
      "Deep65": )" + nested(65, R"({"Ref": "Name"})") + R"(
    }}
  }
})");
  ASSERT_TRUE(m);
  // An Fn::Sub that consists of a single placeholder has the identity of the plain Ref, so both
  // spellings compare as equal.
  EXPECT_EQ(tm::value_identity(*m, "X", "Properties.SubForm"), R"(expr:Ref("Bucket"))");
  EXPECT_EQ(tm::value_identity(*m, "X", "Properties.RefForm"), R"(expr:Ref("Bucket"))");
  // The identity carries the type of the value, which keeps the string 1 apart from the number 1.
  EXPECT_EQ(tm::value_identity(*m, "X", "Properties.Text"), R"(value:str:"1")");
  EXPECT_EQ(tm::value_identity(*m, "X", "Properties.Number"), "value:number:1");
  EXPECT_EQ(tm::value_identity(*m, "X", "Properties.ObjA"), R"(value:{"a"=number:1,"b"=[bool:true,null]})");
  // Member order does not count. Both objects give the same text, with a ahead of b, although ObjB
  // is written with b first.
  EXPECT_EQ(tm::value_identity(*m, "X", "Properties.ObjA"), tm::value_identity(*m, "X", "Properties.ObjB"));
  EXPECT_EQ(tm::value_identity(*m, "X", "Properties.Param"), R"(expr:Ref("Name"))");
  EXPECT_EQ(tm::value_identity(*m, "X", "Properties.Missing"), std::nullopt);
  // A reference to a resource of the template is named by that resource. Anything else falls back
  // to the text value_identity gives, as the literal in the next check shows.
  EXPECT_EQ(tm::referenced_resource_or_value_identity(*m, "X", "Properties.RefForm"), "resource:Bucket");
  EXPECT_EQ(tm::referenced_resource_or_value_identity(*m, "X", "Properties.Text"), R"(value:str:"1")");

  // Sixty-four lists around the Ref still fit the depth limit, and one more gives no identity and
  // records the exhausted budget. The check that no budget is exhausted must run before Deep65 is
  // queried, because the record stays with the model.
  EXPECT_TRUE(tm::value_identity(*m, "X", "Properties.Deep64").has_value());
  EXPECT_TRUE(tm::exhausted_budget_kinds(*m).empty());
  EXPECT_EQ(tm::value_identity(*m, "X", "Properties.Deep65"), std::nullopt);
  EXPECT_EQ(tm::exhausted_budget_kinds(*m), std::vector<BudgetKind>{BudgetKind::ExpressionFingerprintDepth});
}

// Adds to the conditions on Env one on a second, independent parameter, so that Named can hold
// together with either IsProd or IsDev. The text ends with an open Resources key, under which the
// output of bucket() is appended.
const char* const kConflictScenarioHeader = R"(Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Free: {Type: String}
  Named0: {Type: String, Default: ''}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  Named: !Not [!Equals [!Ref Named0, '']]
Resources:
)";

// Ends with an open Resources key; the entries from bucket() carry the two-space indent that
// places them under it.
const char* const kConflictHeader = R"(Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Free: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
)";

// Builds one resource entry as YAML text and leaves out the Condition or Properties line when its
// argument is empty. Both arguments are pasted in unquoted, so a condition of [IsProd] becomes a
// list, which is how the table gets a condition that cannot be used.
std::string bucket(const std::string& id, const std::string& props, const std::string& condition = "") {
  std::string s = "  " + id + ":\n    Type: AWS::S3::Bucket\n";
  if (!condition.empty()) s += "    Condition: " + condition + "\n";
  if (!props.empty()) s += "    Properties: " + props + "\n";
  return s;
}

// The values and resources of each conflict, in order.
std::vector<std::pair<std::vector<std::string>, std::set<std::string>>> conflict_groups(
    const std::vector<tm::PrimaryIdentifierConflict>& conflicts) {
  // Keeps the order of the conflicts but drops their scenarios, which have a test of their own.
  std::vector<std::pair<std::vector<std::string>, std::set<std::string>>> out;
  for (const auto& c : conflicts) out.emplace_back(c.values, c.resources);
  return out;
}

TEST(PrimaryIdentifierConflicts, Table) {
  using R = std::set<std::string>;
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string resources;
    // The properties that together form the identifier. Their order sets the order of the values
    // in a conflict, whatever order the resource writes them in: P1 and P2 give x, 5 for both A
    // and B.
    std::vector<std::string> properties;
    std::vector<std::pair<V, R>> expected;
  };
  // In the row of branches against conditions, A is named p under IsProd and d otherwise. B has p
  // only under IsDev, so it never meets A, while C has d under IsDev and clashes. C in the NoValue
  // row does not set BucketName and so has no identifier to compare. Groups are ordered by value,
  // so aa comes before zz although A, named zz, is declared first.
  const Case cases[] = {
      {"literal clash", bucket("A", "{BucketName: same}") + bucket("B", "{BucketName: same}"), {"BucketName"},
       {{V{"same"}, R{"A", "B"}}}},
      {"exclusive conditions",
       bucket("A", "{BucketName: same}", "IsProd") + bucket("B", "{BucketName: same}", "IsDev"), {"BucketName"}, {}},
      {"compatible conditions",
       bucket("A", "{BucketName: same}", "IsProd") + bucket("B", "{BucketName: same}", "IsProd"), {"BucketName"},
       {{V{"same"}, R{"A", "B"}}}},
      {"three-way", bucket("A", "{BucketName: same}") + bucket("B", "{BucketName: same}") + bucket("C", "{BucketName: same}"),
       {"BucketName"}, {{V{"same"}, R{"A", "B", "C"}}}},
      {"expression", bucket("A", "{BucketName: !Ref Free}") + bucket("B", "{BucketName: !Ref Free}"), {"BucketName"},
       {{V{R"(Ref("Free"))"}, R{"A", "B"}}}},
      {"string and number", bucket("A", "{BucketName: \"1\"}") + bucket("B", "{BucketName: 1}"), {"BucketName"}, {}},
      {"partial match of two properties",
       bucket("A", "{P1: x, P2: y}") + bucket("B", "{P1: x, P2: z}"), {"P1", "P2"}, {}},
      {"full match of two properties",
       bucket("A", "{P1: x, P2: 5}") + bucket("B", "{P2: 5, P1: x}"), {"P1", "P2"}, {{V{"x", "5"}, R{"A", "B"}}}},
      {"NoValue branch skipped",
       bucket("A", "{BucketName: !If [IsProd, a, !Ref AWS::NoValue]}") + bucket("B", "{BucketName: a}") +
           bucket("C", "{Other: a}"),
       {"BucketName"}, {{V{"a"}, R{"A", "B"}}}},
      {"branches against conditions",
       bucket("A", "{BucketName: !If [IsProd, p, d]}") + bucket("B", "{BucketName: p}", "IsDev") +
           bucket("C", "{BucketName: d}", "IsDev"),
       {"BucketName"}, {{V{"d"}, R{"A", "C"}}}},
      {"two groups in identity order",
       bucket("A", "{BucketName: zz}") + bucket("B", "{BucketName: aa}") + bucket("C", "{BucketName: zz}") +
           bucket("D", "{BucketName: aa}"),
       {"BucketName"}, {{V{"aa"}, R{"B", "D"}}, {V{"zz"}, R{"A", "C"}}}},
      {"unusable condition", bucket("A", "{BucketName: same}", "[IsProd]") + bucket("B", "{BucketName: same}"),
       {"BucketName"}, {}},
  };
  for (const auto& c : cases) {
    const auto m = build_model(std::string(kConflictHeader) + c.resources);
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(conflict_groups(tm::primary_identifier_conflicts(*m, "AWS::S3::Bucket", c.properties)), c.expected)
        << c.name;
  }
}

// Each resource of a conflict comes with the scenarios it clashes under: its own Condition and
// the Fn::If branches of its value, joined with those of the resource it clashes with. A value
// chosen by an Fn::If compares as the branch written directly: one parameter is one value,
// whatever its default.
TEST(PrimaryIdentifierConflicts, ScenariosOfEachResource) {
  using A = tmod::resolved_value::ConditionScenario;
  using S = std::map<std::string, std::vector<A>>;
  struct Case {
    const char* name;
    std::string resources;
    std::vector<std::string> values;  // of the one conflict expected
    // For each resource, the list of scenarios it clashes under; the order within a list is
    // compared too.
    S expected;
  };
  // The empty scenario: the clash holds under no condition at all.
  const A always;
  const A prod{{"IsProd", true}};
  // In the last row B has no condition and meets A under IsProd and C under IsDev, so it lists
  // both scenarios. A and C can never exist together, yet all three share one conflict because
  // they share the value. For a branch against a condition, A's IsProd=false is joined with B's
  // IsDev=true, and both resources carry the joined scenario.
  const Case cases[] = {
      {"unconditional", bucket("A", "{BucketName: same}") + bucket("B", "{BucketName: same}"), {"same"},
       S{{"A", {always}}, {"B", {always}}}},
      {"one under a condition", bucket("A", "{BucketName: same}", "IsProd") + bucket("B", "{BucketName: same}"), {"same"},
       S{{"A", {prod}}, {"B", {prod}}}},
      {"branches of two conditions",
       bucket("A", "{BucketName: !If [IsProd, same, a]}") + bucket("B", "{BucketName: !If [Named, same, b]}"), {"same"},
       S{{"A", {A{{"IsProd", true}, {"Named", true}}}}, {"B", {A{{"IsProd", true}, {"Named", true}}}}}},
      {"branch against a condition",
       bucket("A", "{BucketName: !If [IsProd, p, d]}") + bucket("B", "{BucketName: d}", "IsDev"), {"d"},
       S{{"A", {A{{"IsDev", true}, {"IsProd", false}}}}, {"B", {A{{"IsDev", true}, {"IsProd", false}}}}}},
      {"one parameter in a branch and written directly",
       bucket("A", "{BucketName: !If [IsProd, !Ref Free, a]}") + bucket("B", "{BucketName: !Ref Free}"),
       {R"(Ref("Free"))"}, S{{"A", {prod}}, {"B", {prod}}}},
      {"one parameter where a condition rules out its default",
       bucket("A", "{BucketName: !If [Named, !Ref Named0, a]}") + bucket("B", "{BucketName: !If [Named, !Ref Named0, b]}"),
       {R"(Ref("Named0"))"}, S{{"A", {A{{"Named", true}}}}, {"B", {A{{"Named", true}}}}}},
      {"a member clashing under two scenarios",
       bucket("A", "{BucketName: same}", "IsProd") + bucket("B", "{BucketName: same}") +
           bucket("C", "{BucketName: same}", "IsDev"),
       {"same"}, S{{"A", {prod}}, {"B", {prod, A{{"IsDev", true}}}}, {"C", {A{{"IsDev", true}}}}}},
  };
  for (const auto& c : cases) {
    const auto m = build_model(std::string(kConflictScenarioHeader) + c.resources);
    ASSERT_TRUE(m) << c.name;
    const auto conflicts = tm::primary_identifier_conflicts(*m, "AWS::S3::Bucket", {"BucketName"});
    ASSERT_EQ(conflicts.size(), 1u) << c.name;
    EXPECT_EQ(conflicts[0].values, c.values) << c.name;
    EXPECT_EQ(conflicts[0].scenarios, c.expected) << c.name;
  }
}

// Many buckets sharing one name: the pairs looked at grow with the buckets, not with their
// square, whether every bucket joins the group at once, half of them join under a condition the
// other half cannot meet, or one bucket can never join.
TEST(PrimaryIdentifierConflicts, PairsLookedAtGrowLinearlyWithTheGroup) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; the condition
    // may depend only on the bucket's index.
    const char* (*condition)(std::size_t i);
    // Whether B0 is part of the conflict. It is false only where B0 stands under IsDev and every
    // other bucket under IsProd.
    bool first_joins;
  };
  // The alternating row still gives a single conflict: the even buckets clash among themselves, as
  // do the odd ones, and both halves share the value. In the last row only B199 is under IsDev at
  // 200 buckets, but four buckets are at 800.
  const std::vector<Case> cases = {
      {"all unconditional", [](std::size_t) { return ""; }, true},
      {"all under one condition", [](std::size_t) { return "IsProd"; }, true},
      {"alternating exclusive conditions", [](std::size_t i) { return i % 2 == 0 ? "IsProd" : "IsDev"; }, true},
      {"the first under a condition no other meets", [](std::size_t i) { return i == 0 ? "IsDev" : "IsProd"; },
       false},
      {"the last under a condition no other meets",
       [](std::size_t i) { return i == 0 || i % 200 != 199 ? "IsProd" : "IsDev"; }, true},
  };
  for (const auto& c : cases) {
    std::uint64_t pairs[2] = {0, 0};
    // Four times the buckets may cost at most five times the pairs, which leaves some room above
    // linear growth. Visiting each pair of the group would cost about sixteen times as many.
    const std::size_t sizes[2] = {200, 800};
    for (int s = 0; s < 2; ++s) {
      const std::size_t n = sizes[s];
      std::string resources;
      for (std::size_t i = 0; i < n; ++i) resources += bucket("B" + std::to_string(i), "{BucketName: same}", c.condition(i));
      const auto m = build_model(std::string(kConflictHeader) + resources);
      ASSERT_TRUE(m) << c.name;
      // The counter is a running total, so only the difference around the query counts. It is read
      // after the model is built to keep that work out.
      const std::uint64_t before = tmod::work_counters::identity_pairs_visited;
      const auto conflicts = tm::primary_identifier_conflicts(*m, "AWS::S3::Bucket", {"BucketName"});
      pairs[s] = tmod::work_counters::identity_pairs_visited - before;
      ASSERT_EQ(conflicts.size(), 1u) << c.name;
      EXPECT_EQ(conflicts[0].resources.count("B0"), c.first_joins ? 1u : 0u) << c.name;
      // B1 joins in every row. In the alternating one it is under IsDev and clashes with B3 and
      // the other odd buckets.
      EXPECT_EQ(conflicts[0].resources.count("B1"), 1u) << c.name;
    }
    // Members that share their scenario settle each other without a pair (none looked at).
    EXPECT_LE(pairs[1], 5 * pairs[0]) << c.name << ": " << pairs[0] << " pairs at n, " << pairs[1] << " at 4n";
  }
}

// Many buckets of one name under many conditions. Under values of one parameter, no two can
// exist together: no conflict, and the search work grows with the buckets (each pair would
// otherwise be a question). Under independent conditions, five buckets each:
// each bucket clashes exactly where its own condition holds, however many others it meets.
TEST(PrimaryIdentifierConflicts, ManyConditionsOfOneName) {
  // Writes a template of n buckets with one name. The exclusive form compares the single Env with
  // a different value for each bucket. The other form gives each condition a parameter of its own
  // and spreads the buckets over n/5 conditions, so with 400 buckets there are 80 conditions, and
  // C0 holds B0, B80, B160, B240 and B320.
  const auto text = [](std::size_t n, bool exclusive) {
    const std::size_t conditions = exclusive ? n : n / 5;
    std::string out = exclusive ? "Parameters:\n  Env: {Type: String}\nConditions:\n" : "Parameters:\n";
    for (std::size_t i = 0; !exclusive && i < conditions; ++i) out += "  P" + std::to_string(i) + ": {Type: String}\n";
    if (!exclusive) out += "Conditions:\n";
    for (std::size_t i = 0; i < conditions; ++i)
      out += "  C" + std::to_string(i) + ": !Equals [!Ref " + (exclusive ? std::string("Env") : "P" + std::to_string(i)) +
             ", v" + std::to_string(i) + "]\n";
    out += "Resources:\n";
    for (std::size_t i = 0; i < n; ++i)
      out += bucket("B" + std::to_string(i), "{BucketName: same}", "C" + std::to_string(i % conditions));
    return out;
  };
  std::uint64_t searches[2] = {0, 0};
  const std::size_t sizes[2] = {100, 400};
  for (int s = 0; s < 2; ++s) {
    const auto m = build_model(text(sizes[s], true));
    ASSERT_TRUE(m);
    // Searches are also a running total, read once the model exists so that only the query is
    // measured. From 100 to 400 buckets the number of pairs grows from 4,950 to 79,800, far beyond
    // the factor of five allowed below.
    const std::uint64_t before = m->condition_model().sat_counters().searches;
    EXPECT_TRUE(tm::primary_identifier_conflicts(*m, "AWS::S3::Bucket", {"BucketName"}).empty());
    searches[s] = m->condition_model().sat_counters().searches - before;
  }
  EXPECT_LE(searches[1], 5 * searches[0]) << searches[0] << " searches at n, " << searches[1] << " at 4n";

  const auto m = build_model(text(400, false));
  ASSERT_TRUE(m);
  const auto conflicts = tm::primary_identifier_conflicts(*m, "AWS::S3::Bucket", {"BucketName"});
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].resources.size(), 400u);
  for (std::size_t i = 0; i < 400; ++i) {
    const auto held = conflicts[0].scenarios.find("B" + std::to_string(i));
    ASSERT_NE(held, conflicts[0].scenarios.end());
    // The scenario is the bucket's own condition alone, without joint ones such as C0 with C1. B0
    // already clashes with B80 wherever C0 holds, which covers any narrower scenario shared with a
    // bucket under another condition.
    EXPECT_EQ(held->second, (std::vector<formwork::template_model::resolved_value::ConditionScenario>{
                                {{"C" + std::to_string(i % 80), true}}}))
        << i;
  }
}

TEST(PrimaryIdentifierConflicts, PairCursorOrder) {
  using P = tm::IdentityGroupPairCursor::Pair;
  // Each member is a number with the list of its entries. The cursor pairs entries of different
  // members only, never two of the same member.
  tm::IdentityGroupPairCursor cursor({{0, {0, 1}}, {2, {3}}, {5, {4, 6}}});
  std::vector<P> got;
  while (auto p = cursor.next()) got.push_back(*p);
  // A pair holds the two member numbers, then one entry of each. The second member moves faster
  // than the first, and within a pair of members the second entry moves faster. The members have
  // two, one and two entries, which gives 2 + 4 + 2 = 8 pairs.
  const std::vector<P> expected{{0, 2, 0, 3}, {0, 2, 1, 3}, {0, 5, 0, 4}, {0, 5, 0, 6}, {0, 5, 1, 4},
                                {0, 5, 1, 6}, {2, 5, 3, 4}, {2, 5, 3, 6}};
  EXPECT_EQ(got, expected);
  // With one member there is nothing to pair it with, so the first call already returns nothing,
  // and the cursor must not pair the member with itself.
  tm::IdentityGroupPairCursor single(std::vector<tm::IdentityGroupPairCursor::Member>{{0, {0}}});
  EXPECT_FALSE(single.next().has_value());
}

}  // namespace

namespace {

TEST(PrimaryIdentifierConflicts, CombinationsPerResourceAreCapped) {
  // Two identifier properties with 514 alternatives each under two conditions (the allowed
  // values of a parameter in a list item a condition chooses): 264,196 combinations for one
  // resource, more than are kept.
  std::string values;
  // Gives v0 to v512, which with the z of the other branch makes the 514 alternatives of each
  // property.
  for (int i = 0; i < 513; ++i) values += (i ? ", v" : "v") + std::to_string(i);
  // Q is either a or b, so exactly one of C and D holds: A has a value of P in X with z in Y, or
  // the reverse. B's fixed pair can therefore only match A through v1 in X, under C.
  const auto m = build_model("Parameters:\n  P: {Type: String, AllowedValues: [" + values + "]}\n" +
                             "  Q: {Type: String, AllowedValues: [a, b]}\n" +
                             "Conditions:\n  C: !Equals [!Ref Q, a]\n  D: !Equals [!Ref Q, b]\n" +
                             "Resources:\n" + bucket("A", "{X: [!If [C, !Ref P, z]], Y: [!If [D, !Ref P, z]]}") +
                             bucket("B", "{X: [v1], Y: [z]}"));
  ASSERT_TRUE(m);
  const auto conflicts = tm::primary_identifier_conflicts(*m, "AWS::S3::Bucket", {"X", "Y"});
  // Budgets are recorded while the query runs, so they are read after it. The check looks for the
  // one kind it needs and tolerates others.
  const auto kinds = tm::exhausted_budget_kinds(*m);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), BudgetKind::ScenarioCombinationsPerValue), kinds.end());
  // The combinations kept come first in order, so (v1, z) under C and not D is still found.
  ASSERT_EQ(conflicts.size(), 1u);
  // An identifier value that is a list is printed as its JSON text, in the order of the properties
  // asked for.
  EXPECT_EQ(conflicts[0].values, (std::vector<std::string>{R"(["v1"])", R"(["z"])"}));
  EXPECT_EQ(conflicts[0].resources, (std::set<std::string>{"A", "B"}));
}

}  // namespace

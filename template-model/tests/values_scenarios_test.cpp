#include <gtest/gtest.h>

#include <pthread.h>


#include <string>
#include <vector>

#include "formwork/template_model/scenarios/value_scenarios.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"
#include "values_builders.hpp"

namespace formwork::template_model::resolved_value {
namespace {

using namespace template_model::testing;

std::string render(const ConditionScenario& s) {
  std::string out = "{";
  for (const auto& [k, v] : s.entries()) {
    if (out.size() > 1) out += ",";
    out += k + ":" + (v ? "T" : "F");
  }
  return out + "}";
}

// Each scenario as "<marker JSON> <scenario>".
std::vector<std::string> render(const std::vector<ValueScenario>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) {
    out.push_back(serialization::resolved_value_to_json(*s.value).dump() + " " + render(s.scenario));
  }
  return out;
}

struct ScenarioCase {
  const char* name;
  ResolvedValuePtr value;
  ConditionScenario base;
  std::size_t max;
  std::vector<std::string> expected;
  bool curtailed;
};

TEST(ValuesScenarios, CollectTable) {
  const auto cx = If("C", S("x"), S("y"));
  // One parameter's allowed values, used in several places.
  const auto p = E({S("a"), S("b")});
  const ScenarioCase cases[] = {
      {"concrete", C("5"), {}, 10, {"5 {}"}, false},
      {"concrete list", C("[1,2]"), {}, 10, {"[1,2] {}"}, false},
      {"reference", Ref("R"), {{"D", true}}, 10, {R"({"__ref":"R","__kind":"resource"} {D:T})"}, false},
      {"if", cx, {}, 10, {R"("x" {C:T})", R"("y" {C:F})"}, false},
      {"if decided by base", cx, {{"C", false}}, 10, {R"("y" {C:F})"}, false},
      {"if under other base", cx, {{"D", true}}, 10, {R"("x" {C:T,D:T})", R"("y" {C:F,D:T})"}, false},
      {"nested same condition", If("C", If("C", S("a"), S("b")), S("y")), {}, 10,
       {R"("a" {C:T})", R"("y" {C:F})"}, false},
      {"correlated list", L({If("C", C("1"), C("2")), If("C", C("3"), C("4"))}), {}, 10,
       {"[1,3] {C:T}", "[2,4] {C:F}"}, false},
      {"independent list order", L({If("A", C("1"), C("2")), If("B", C("3"), C("4"))}), {}, 10,
       {"[1,3] {A:T,B:T}", "[1,4] {A:T,B:F}", "[2,3] {A:F,B:T}", "[2,4] {A:F,B:F}"}, false},
      {"enum", E({S("a"), S("b"), S("c")}), {{"D", true}}, 10,
       {R"("a" {D:T})", R"("b" {D:T})", R"("c" {D:T})"}, false},
      {"empty enum", E({}), {}, 10, {}, false},
      {"empty enum in list", L({E({}), If("C", C("1"), C("2"))}), {}, 10,
       {R"([{"__enum":[]},1] {C:T})", R"([{"__enum":[]},2] {C:F})"}, false},
      {"map keeps keys and order", M({{"B", If("C", C("1"), C("2"))}, {"A", Ref("R")}}), {}, 10,
       {R"({"B":1,"A":{"__ref":"R","__kind":"resource"}} {C:T})",
        R"({"B":2,"A":{"__ref":"R","__kind":"resource"}} {C:F})"},
       false},
      {"map with duplicate keys", M({{"K", E({C("1"), C("2")})}, {"K", C("3")}}), {}, 10,
       {R"({"K":3} {})", R"({"K":3} {})"}, false},
      {"max 0 concrete", C("1"), {}, 0, {}, true},
      {"max 0 if", cx, {}, 0, {}, true},
      {"max 0 plain list", L({C("1"), Ref("R")}), {}, 0, {}, true},
      {"max 0 branching list", L({cx}), {}, 0, {}, true},
      {"max 0 empty enum", E({}), {}, 0, {}, false},
      {"if over enum capped", If("C", E({S("a"), S("b"), S("c")}), S("d")), {}, 2,
       {R"("a" {C:T})", R"("b" {C:T})"}, true},
      {"exactly max is not curtailed", E({S("a"), S("b")}), {}, 2, {R"("a" {})", R"("b" {})"}, false},
      {"list product capped", L({E({C("1"), C("2")}), E({C("3"), C("4")})}), {}, 3,
       {"[1,3] {}", "[1,4] {}", "[2,3] {}"}, true},
      {"one enum value in two places takes one variant", L({p, p}), {}, 10,
       {R"(["a","a"] {})", R"(["b","b"] {})"}, false},
      {"one enum value beside a condition", L({p, If("C", p, S("z"))}), {}, 10,
       {R"(["a","a"] {C:T})", R"(["a","z"] {C:F})", R"(["b","b"] {C:T})", R"(["b","z"] {C:F})"}, false},
      {"contradictions do not count as cut", L({If("C", C("1"), C("2")), If("C", C("3"), C("4"))}), {}, 2,
       {"[1,3] {C:T}", "[2,4] {C:F}"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ValueScenario> out;
    const bool curtailed = collect_scenarios(c.value, c.base, c.max, out);
    EXPECT_EQ(render(out), c.expected);
    EXPECT_EQ(curtailed, c.curtailed);
  }
}

TEST(ValuesScenarios, AppendsAfterExistingEntriesWithinMax) {
  std::vector<ValueScenario> out;
  out.push_back(ValueScenario{S("pre"), {}});
  EXPECT_TRUE(collect_scenarios(L({If("C", C("1"), C("2"))}), {}, 2, out));
  EXPECT_EQ(render(out), (std::vector<std::string>{R"("pre" {})", "[1] {C:T}"}));

  // A list holding more than the maximum on entry gets nothing more.
  out.push_back(ValueScenario{S("extra"), {}});
  EXPECT_TRUE(collect_scenarios(L({If("C", C("1"), C("2"))}), {}, 2, out));
  EXPECT_EQ(out.size(), 3u);
}

TEST(ValuesScenarios, TwentyIndependentConditionsCapAtMax) {
  std::vector<ResolvedValuePtr> items;
  for (int i = 0; i < 20; ++i) items.push_back(If("C" + std::to_string(i), C("1"), C("0")));
  std::vector<ValueScenario> out;
  EXPECT_TRUE(collect_scenarios(ResolvedValue::list(items), {}, 1000, out));
  ASSERT_EQ(out.size(), 1000u);
  EXPECT_EQ(out.front().scenario.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(out.front().scenario.get("C" + std::to_string(i)), true);
  EXPECT_EQ(serialization::resolved_value_to_json(*out.front().value).dump(),
            "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]");
  // The last kept combination: the first ten conditions true, then 1111100111
  // (999 in binary, counting false as 1) over the last ten.
  EXPECT_EQ(serialization::resolved_value_to_json(*out.back().value).dump(),
            "[1,1,1,1,1,1,1,1,1,1,0,0,0,0,0,1,1,0,0,0]");
}

TEST(ValuesScenarios, AlternativesShareSubtrees) {
  const auto big = C(R"({"Statement":[{"Effect":"Allow"}]})");
  std::vector<ValueScenario> out;
  EXPECT_FALSE(collect_scenarios(L({big, If("C", C("1"), C("2"))}), {}, 10, out));
  ASSERT_EQ(out.size(), 2u);
  for (const auto& s : out) EXPECT_EQ(s.value->as<resolver::List>()->items[0].get(), big.get());
  // A value with no branching is pushed whole, as the same object.
  const auto plain = L({big, C("1")});
  out.clear();
  EXPECT_FALSE(collect_scenarios(plain, {}, 10, out));
  EXPECT_EQ(out.at(0).value.get(), plain.get());
}

TEST(ValuesScenarios, Helpers) {
  EXPECT_TRUE(contains_scenario_branching(*E({})));
  EXPECT_TRUE(contains_scenario_branching(*M({{"K", L({C("1"), If("C", C("1"), C("2"))})}})));
  EXPECT_FALSE(contains_scenario_branching(*L({C("1"), Ref("R"), Dyn("d")})));
  EXPECT_FALSE(contains_scenario_branching(*C(R"({"__enum":[1,2]})")));

  std::vector<ValueScenario> out;
  EXPECT_FALSE(push_scenario(C("1"), {}, 1, out));
  EXPECT_TRUE(push_scenario(C("2"), {}, 1, out));
  EXPECT_EQ(out.size(), 1u);
}

TEST(ValuesConditionScenario, PersistentMapSemantics) {
  ConditionScenario a{{"X", true}};
  ConditionScenario b = a.with("Y", false);
  EXPECT_EQ(a.size(), 1u);  // the original is unchanged
  EXPECT_EQ(b.size(), 2u);
  EXPECT_EQ(b.get("Y"), false);
  EXPECT_FALSE(b.get("Z").has_value());
  // Order of addition does not matter for equality.
  EXPECT_EQ(b, (ConditionScenario{{"Y", false}, {"X", true}}));
  EXPECT_NE(b, (ConditionScenario{{"Y", true}, {"X", true}}));
  // Replacing keeps one pair per name.
  b.set("X", false);
  EXPECT_EQ(b.size(), 2u);
  EXPECT_EQ(b.get("X"), false);
  EXPECT_EQ(a.get("X"), true);
  // A contradictory merge leaves the scenario unchanged.
  ConditionScenario m{{"X", true}};
  EXPECT_FALSE(m.merge(ConditionScenario{{"Z", true}, {"X", false}}));
  EXPECT_EQ(m, (ConditionScenario{{"X", true}}));
  EXPECT_TRUE(m.merge(ConditionScenario{{"Z", true}, {"X", true}}));
  EXPECT_EQ(m, (ConditionScenario{{"X", true}, {"Z", true}}));

}

TEST(ValuesConditionScenario, LongChainIsReleasedOnASmallStack) {
  // Destroying a long chain must not recurse once per pair: release one on a thread
  // with a 128 KiB stack.
  auto* longest = new ConditionScenario();
  for (int i = 0; i < 20000; ++i) longest->set("C" + std::to_string(i), true);
  ASSERT_EQ(longest->size(), 20000u);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  delete static_cast<ConditionScenario*>(p);
                  return nullptr;
                },
                longest),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace
}  // namespace formwork::template_model::resolved_value

namespace formwork::template_model::resolved_value {
namespace {

using namespace template_model::testing;

// The bounds for hostile values must not cut an ordinary value short of the per-value
// limit: 40 members of which 16 are optional give every one of their 65,536 combinations.
TEST(ValuesScenarioBounds, OrdinaryWideValueIsExactBelowTheLimit) {
  std::vector<ResolvedValuePtr> items;
  for (int i = 0; i < 40; ++i)
    items.push_back(i % 5 < 2 ? If("C" + std::to_string(i), C("1"), C("0")) : C(std::to_string(i).c_str()));
  std::vector<ValueScenario> out;
  EXPECT_FALSE(collect_scenarios(ResolvedValue::list(items), {}, 262144, out));
  EXPECT_EQ(out.size(), 65536u);
  // One more optional member passes the limit given: curtailed at exactly that limit.
  out.clear();
  items[2] = If("C2", C("1"), C("0"));
  EXPECT_TRUE(collect_scenarios(ResolvedValue::list(items), {}, 100000, out));
  EXPECT_EQ(out.size(), 100000u);
}

TEST(ValuesScenarioBounds, WideAndContradictoryProductsStayBounded) {
  // A list of 100,000 independent conditions: the step keeps at most
  // SCENARIO_PRODUCT_CELLS item slots and the run stops at its work bound; it says
  // that alternatives were left out.
  std::vector<ResolvedValuePtr> items;
  for (int i = 0; i < 100000; ++i) items.push_back(If("C" + std::to_string(i), C("1"), C("0")));
  std::vector<ValueScenario> out;
  EXPECT_TRUE(collect_scenarios(ResolvedValue::list(items), {}, 262144, out));
  EXPECT_LE(out.size(), SCENARIO_PRODUCT_CELLS / items.size());
  for (const auto& s : out) EXPECT_EQ(s.value->as<resolver::List>()->items.size(), items.size());

  // 2,000 members: the cell bound alone applies (1,048 combinations), all complete.
  items.resize(2000);
  out.clear();
  EXPECT_TRUE(collect_scenarios(ResolvedValue::list(items), {}, 262144, out));
  EXPECT_EQ(out.size(), SCENARIO_PRODUCT_CELLS / items.size());

  // [A, A] where A has 65,536 alternatives under distinct scenarios: nearly every
  // pairing is contradictory; the run stops at its work bound and says so.
  std::vector<ResolvedValuePtr> conds;
  for (int i = 0; i < 16; ++i) conds.push_back(If("D" + std::to_string(i), C("1"), C("0")));
  const auto a = ResolvedValue::list(conds);
  out.clear();
  EXPECT_TRUE(collect_scenarios(L({a, a}), {}, 262144, out));
  EXPECT_LT(out.size(), 65536u);
  for (const auto& s : out) {
    const auto& pair = s.value->as<resolver::List>()->items;
    EXPECT_EQ(serialization::resolved_value_to_json(*pair[0]), serialization::resolved_value_to_json(*pair[1]));
  }
}

}  // namespace
}  // namespace formwork::template_model::resolved_value

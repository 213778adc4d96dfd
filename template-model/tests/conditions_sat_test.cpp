// The satisfiability search: answers, budgets, notes, the query forms, the query's own
// operations, long reference chains and concurrent questions.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <thread>

#include "conditions_fixture.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/conditions/query.hpp"
#include "formwork/template_model/parser/sections.hpp"
#include "formwork/template_model/resolver/mappings.hpp"
#include "formwork/template_model/resolver/parameters.hpp"

namespace formwork::template_model::conditions {

// GoogleTest finds this printer by argument-dependent lookup, so it sits outside the unnamed
// namespace below. A failed comparison then shows the result's name instead of a raw value.
void PrintTo(SatisfiabilityResult r, std::ostream* os) { *os << to_string(r); }

namespace {

using testing::cond_ref;
using testing::declared;
using testing::eq_ref;
using testing::IrFixture;
using R = SatisfiabilityResult;
using resolved_value::ConditionScenario;

// The vector is turned into a Json array explicitly, so an empty list becomes an And with no
// operands and a single item still sits inside an array.
Json sat_and_of(std::vector<Json> items) { return Json{{"Fn::And", Json(std::move(items))}}; }
Json or_of(std::vector<Json> items) { return Json{{"Fn::Or", Json(std::move(items))}}; }
Json not_of(Json item) { return Json{{"Fn::Not", Json::array({std::move(item)})}}; }
// Json::array switches off the brace-list rule that reads a list of string-first pairs as an
// object, so the two operands stay an ordered pair whatever they hold.
Json equals(Json a, Json b) { return Json{{"Fn::Equals", Json::array({std::move(a), std::move(b)})}}; }
Json ref(const std::string& name) { return Json{{"Ref", name}}; }

// One question with its expected answer. The name is printed on failure, which is the only way to
// tell apart cases that run through the same loop.
struct SatCase {
  const char* name;
  ConditionScenario assignment;
  R want;
};

// Asks the cases one after another on the same model, so they also share its remembered answers
// and its budgets. EXPECT rather than ASSERT lets the later cases run after a failure. With no
// overrides given, the parameters keep the model's own candidates.
void expect_cases(const ConditionModel& m, const std::vector<SatCase>& cases,
                  const ParamOverrides& overrides = {}) {
  for (const auto& c : cases) {
    EXPECT_EQ(m.satisfiability_with_param_overrides(c.assignment, overrides), c.want) << c.name;
  }
}

// Both conditions test the same parameter against different texts, so they can never hold
// together. Whether both can be false depends on the values Env may take, which is what the tests
// vary.
const Json kProdDev = Json{{"IsProd", eq_ref("Env", "prod")}, {"IsDev", eq_ref("Env", "dev")}};

TEST(ConditionSat, ProdDevAnswers) {
  {
    IrFixture f;
    f.conditions(kProdDev);
    // Env is declared without allowed values, so its candidates are the unknown value plus the
    // literals dev and prod. The unknown value equals neither literal, which is what makes "both
    // false" possible.
    ConditionModel m = f.model({{"Env", declared()}});
    expect_cases(m, {
                        {"both true", {{"IsProd", true}, {"IsDev", true}}, R::Unsatisfiable},
                        {"both false: Env takes the unknown value", {{"IsProd", false}, {"IsDev", false}}, R::Satisfiable},
                        {"one each", {{"IsProd", true}, {"IsDev", false}}, R::Satisfiable},
                        {"a name the template lacks counts for nothing", {{"Nope", true}, {"IsDev", true}}, R::Satisfiable},
                        {"empty", {}, R::Satisfiable},
                    });
    // The override leaves prod as the only value for Env, so IsDev has no value under which it
    // could hold.
    EXPECT_EQ(m.satisfiability_with_param_overrides({{"IsDev", true}}, ParamOverrides{{"Env", {"prod"}}}),
              R::Unsatisfiable);
    EXPECT_TRUE(f.tracker->recorded().empty());
  }
  {
    IrFixture f;
    f.conditions(kProdDev);
    // Allowed values replace the open candidate list and bring no unknown value with them. Env is
    // prod or dev, so exactly one condition holds and "both false" has no solution.
    ConditionModel m = f.model({{"Env", declared(std::vector<std::string>{"prod", "dev"})}});
    expect_cases(m, {{"both false with allowed values", {{"IsProd", false}, {"IsDev", false}}, R::Unsatisfiable},
                     {"dev only", {{"IsProd", false}, {"IsDev", true}}, R::Satisfiable}});
  }
}

TEST(ConditionSat, CandidateValues) {
  IrFixture f;
  // Each condition feeds the list of one kind of parameter: with allowed values, free with two
  // literals, pseudo, compared only with another parameter, fixed by the caller, and declared with
  // an empty list. B names "b" before C names "a", so the order expected for Free shows that the
  // literals come out sorted.
  f.conditions(Json{{"A", eq_ref("Env", "prod")},
                    {"B", eq_ref("Free", "b")},
                    {"C", eq_ref("Free", "a")},
                    {"D", eq_ref("AWS::Region", "us-east-1")},
                    {"E", equals(ref("P1"), ref("P2"))},
                    {"F", eq_ref("AWS::AccountId", "1")},
                    {"G", eq_ref("Odd", "x")}});
  PseudoParameterOverrides pseudo;
  pseudo.account_id = "999999999999";
  ConditionModel m = f.model({{"Env", declared(std::vector<std::string>{"prod", "dev", "prod", "__unknown__"})},
                              {"Free", declared()},
                              {"P1", declared()},
                              {"P2", declared()},
                              {"Odd", declared(std::vector<std::string>{})}},
                             pseudo);
  const CandidateMap& c = m.candidate_values();
  const std::string unknown(UNKNOWN_CANDIDATE);
  // An allowed value that looks like a placeholder is an ordinary value.
  EXPECT_EQ(c.at("Env"), (std::vector<std::string>{"prod", "dev", "prod", "__unknown__"}));
  // The unknown value comes first and the collected literals follow in sorted order. Allowed
  // values, by contrast, are kept as declared, with their order and the repeated prod.
  EXPECT_EQ(c.at("Free"), (std::vector<std::string>{unknown, "a", "b"}));
  EXPECT_EQ(c.at("AWS::Region"), (std::vector<std::string>{unknown, "us-east-1"}));
  // P1 is compared only with P2, so there is no literal to collect and the unknown value stands
  // alone.
  EXPECT_EQ(c.at("P1"), (std::vector<std::string>{unknown}));
  // An account id supplied by the caller is the only candidate. The literal "1" that F compares
  // with is not added, which is why F cannot hold in the last check.
  EXPECT_EQ(c.at("AWS::AccountId"), (std::vector<std::string>{"999999999999"}));
  EXPECT_TRUE(c.at("Odd").empty());
  // A parameter with an empty candidate list stays out of the question: G is undecided.
  EXPECT_EQ(m.satisfiability({{"G", true}}), R::Satisfiable);
  EXPECT_EQ(m.satisfiability({{"G", false}}), R::Satisfiable);
  EXPECT_EQ(m.satisfiability({{"F", true}}), R::Unsatisfiable);
}

// The stand-in for "some other value" must not collide with any text a template can hold.
TEST(ConditionSat, TemplateTextNeverEqualsTheUnknownStandIn) {
  const std::vector<std::string> texts = {"__unknown__", "", "unknown", "\xC3\xBF" "unknown"};
  for (const auto& text : texts) {
    // The case names repeat for each text, so the trace tells which text a failure belongs to.
    SCOPED_TRACE(text);
    {
      IrFixture f;
      f.conditions(Json{{"IsIt", eq_ref("Env", text)}});
      ConditionModel m = f.model({{"Env", declared()}});
      // If the text were equal to the unknown value, Env would have no second, different value
      // left, and the "false" case would turn unsatisfiable.
      expect_cases(m, {{"unconstrained: true", {{"IsIt", true}}, R::Satisfiable},
                       {"unconstrained: false", {{"IsIt", false}}, R::Satisfiable}});
    }
    {
      IrFixture f;
      f.conditions(Json{{"IsX", eq_ref("Env", "x")}, {"IsIt", eq_ref("Env", text)}});
      ConditionModel m = f.model({{"Env", declared(std::vector<std::string>{text, "x"})}});
      // Env has two values here. IsX false leaves only the text itself, and that makes IsIt true,
      // so both being false must be ruled out. A text mistaken for the unknown value could leave
      // that comparison open.
      expect_cases(m, {{"allowed: IsX false", {{"IsX", false}}, R::Satisfiable},
                       {"allowed: IsX true", {{"IsX", true}}, R::Satisfiable},
                       {"allowed: one of the two holds", {{"IsX", false}, {"IsIt", false}}, R::Unsatisfiable}});
    }
  }
}

TEST(ConditionSat, UnknownValueNeverDecidesEqualsAgainstAnotherParameter) {
  IrFixture f;
  // The conditions cover an unknown value against another unknown one, a known text against a
  // list, an unknown value against a known text, and a pseudo parameter against an ordinary one.
  // UsesX is there to give C the literal x beside its unknown value.
  f.conditions(Json{{"Same", equals(ref("A"), ref("B"))},
                    {"UsesX", eq_ref("C", "x")},
                    {"CD", equals(ref("C"), ref("D"))},
                    {"RegionIsParam", equals(ref("AWS::Region"), ref("A"))}});
  ConditionModel m = f.model({{"A", declared()},
                              {"B", declared()},
                              {"C", declared()},
                              {"D", declared(std::vector<std::string>{"y"})}});
  // A and B are only compared with each other: both have the single unknown candidate, which
  // says nothing about whether the two deployed values are equal.
  for (bool v : {true, false}) {
    // Satisfiable and Unknown are both accepted here. The one wrong answer is Unsatisfiable,
    // because it would claim to know how two open values compare.
    EXPECT_NE(m.satisfiability({{"Same", v}}), R::Unsatisfiable) << v;
    EXPECT_TRUE(m.is_satisfiable({{"RegionIsParam", v}})) << v;
  }
  // C is x or some other value; the other value may well be D's only value y.
  EXPECT_NE(m.satisfiability({{"CD", true}}), R::Unsatisfiable);
  EXPECT_NE(m.satisfiability({{"CD", false}}), R::Unsatisfiable);
  // Against the literals it was compared with, the unknown value stays decided.
  EXPECT_EQ(m.satisfiability({{"UsesX", false}}), R::Satisfiable);
  // UsesX fixes C at x while D can only be y, so CD compares two known texts and is false. Only
  // the unknown value leaves a comparison between parameters open.
  EXPECT_EQ(m.satisfiability({{"UsesX", true}, {"CD", true}}), R::Unsatisfiable);
}

TEST(ConditionSat, OpaqueOperandsMappingsAndPseudoParameters) {
  IrFixture f;
  MappingsTable mappings;
  testing::set_mapping_leaf(mappings, "Ports", "web", "port", Json(8080));
  testing::set_mapping_leaf(mappings, "Ports", "db", "port", Json("5432"));
  // Float compares a parameter with a number that is not turned into text, so the comparison stays
  // undecided and either answer is possible. Is8080 looks its value up by Tier, which can only be
  // web, so the lookup yields 8080 and the db entry is never reached.
  f.conditions(Json{{"Float", equals(ref("Env"), 1.5)},
                    {"Is8080", equals(Json{{"Fn::FindInMap", {"Ports", ref("Tier"), "port"}}}, "8080")},
                    {"IsEast", eq_ref("AWS::Region", "us-east-1")}});
  ConditionModel m = f.model({{"Env", declared()}, {"Tier", declared(std::vector<std::string>{"web"})}}, {},
                             mappings);
  expect_cases(m, {{"opaque true", {{"Float", true}}, R::Satisfiable},
                   {"opaque false", {{"Float", false}}, R::Satisfiable},
                   {"mapping leaf number equals its text", {{"Is8080", false}}, R::Unsatisfiable},
                   {"mapping leaf true", {{"Is8080", true}}, R::Satisfiable}});
  // The region passed with the question becomes the only value of AWS::Region for that question.
  // IsEast is therefore decided: false in us-west-2 and true in us-east-1.
  EXPECT_FALSE(m.is_satisfiable_in_region({{"IsEast", true}}, "us-west-2"));
  EXPECT_TRUE(m.is_satisfiable_in_region({{"IsEast", true}}, "us-east-1"));
  EXPECT_TRUE(m.is_satisfiable_in_region({{"IsEast", false}}, "us-west-2"));

  // A caller's region is fixed; the search does not try other regions, and an empty override
  // list leaves the pseudo parameter at that fixed value.
  IrFixture g;
  g.conditions(Json{{"IsEast", eq_ref("AWS::Region", "us-east-1")}});
  PseudoParameterOverrides west;
  west.region = "us-west-2";
  ConditionModel mw = g.model(ParameterTable{}, west);
  EXPECT_EQ(mw.satisfiability({{"IsEast", true}}), R::Unsatisfiable);
  EXPECT_EQ(mw.satisfiability_with_param_overrides({{"IsEast", true}}, ParamOverrides{{"AWS::Region", {}}}),
            R::Unsatisfiable);
  // The region given with the question takes the place of the model's own us-west-2, so the same
  // condition that was unsatisfiable above can hold.
  EXPECT_TRUE(mw.is_satisfiable_in_region({{"IsEast", true}}, "us-east-1"));
}

TEST(ConditionSat, ReferencesNotAndCycles) {
  IrFixture f;
  // A is And(B, C) and D is its negation, which gives the implication and compatibility checks a
  // known truth table. The remaining entries are degenerate: a condition that negates itself, a
  // loop of two, a reference to an undefined name and an Or without operands.
  f.conditions(Json{{"B", eq_ref("Env", "prod")},
                    {"C", eq_ref("Stage", "beta")},
                    {"A", sat_and_of({cond_ref("B"), cond_ref("C")})},
                    {"D", not_of(cond_ref("A"))},
                    {"Self", not_of(cond_ref("Self"))},
                    {"Loop1", cond_ref("Loop2")},
                    {"Loop2", cond_ref("Loop1")},
                    {"Either", or_of({cond_ref("B"), cond_ref("Missing")})},
                    {"Empty", or_of({})}});
  ConditionModel m = f.model({{"Env", declared()}, {"Stage", declared()}});
  // A implies B when A true with B false has no solution. The reverse fails because B can hold
  // while C does not, for example with Env at prod and Stage at an unknown value.
  EXPECT_TRUE(m.condition_implies("A", "B"));
  EXPECT_FALSE(m.condition_implies("B", "A"));
  EXPECT_FALSE(m.conditions_compatible("A", "D"));
  // B and D hold together when C is false: A is then false and its negation true.
  EXPECT_TRUE(m.conditions_compatible("B", "D"));
  EXPECT_TRUE(m.conditions_compatible("A", "A"));
  expect_cases(m, {{"Not of itself cannot hold", {{"Self", true}}, R::Unsatisfiable},
                   {"a loop makes its members equal", {{"Loop1", true}, {"Loop2", false}}, R::Unsatisfiable},
                   {"loop members together", {{"Loop1", true}, {"Loop2", true}}, R::Satisfiable},
                   {"missing reference stays open", {{"Either", true}, {"B", false}}, R::Satisfiable},
                   {"empty Or is false", {{"Empty", true}}, R::Unsatisfiable}});
  // Asking with a name that is no condition touches nothing.
  EXPECT_TRUE(m.condition_implies("Nope", "Nope"));
  // A resource without a condition always exists, so it is compatible with everything and no
  // search is due. The counter is read on both sides of the two calls to prove that nothing was
  // charged.
  const std::uint64_t before = m.work_counter();
  EXPECT_TRUE(m.resources_compatible(std::nullopt, std::string("A")));
  EXPECT_TRUE(m.resources_compatible(std::string("A"), std::nullopt));
  EXPECT_EQ(m.work_counter(), before);
  EXPECT_FALSE(m.resources_compatible(std::string("A"), std::string("D")));
}

TEST(ConditionSat, RuleImplicationsConstrainTheSearch) {
  auto build = [](IrFixture& f, bool with_rules) {
    f.conditions(Json{{"IsProd", eq_ref("Env", "prod")},
                      {"IsSmall", eq_ref("Size", "small")},
                      {"IsA", eq_ref("Stage", "a")}});
    // The rule expressions are nodes of their own in the same IR and not references to the named
    // conditions. They constrain IsProd, IsSmall and IsA only through the parameters they share.
    NodeId cond = f.add(eq_ref("Env", "prod"));
    NodeId large = f.add(eq_ref("Size", "large"));
    NodeId stage_a = f.add(eq_ref("Stage", "a"));
    NodeId stage_b = f.add(eq_ref("Stage", "b"));
    ConditionModel m = f.model({{"Env", declared()}, {"Size", declared()}, {"Stage", declared()}});
    if (with_rules) {
      // NeverA says that Stage at a means Stage at b, which rules out a altogether. Dangling has
      // no condition node. If its assertion were applied unconditionally, Size would always be
      // large and the later question with IsProd false and IsSmall true would fail.
      m.register_rule_implications(f.ir, {RuleEntry{"ProdIsLarge", cond, {large}},
                                          RuleEntry{"NeverA", stage_a, {stage_b}},
                                          RuleEntry{"Dangling", NO_NODE, {large}}});
    }
    return m;
  };
  IrFixture with, without;
  ConditionModel mw = build(with, true);
  ConditionModel mo = build(without, false);
  // IsProd puts Env at prod, the rule then demands Size at large, and IsSmall demands small.
  // Without rules the point prod and small is a plain solution, as the next check shows.
  EXPECT_EQ(mw.satisfiability({{"IsProd", true}, {"IsSmall", true}}), R::Unsatisfiable);
  EXPECT_EQ(mo.satisfiability({{"IsProd", true}, {"IsSmall", true}}), R::Satisfiable);
  EXPECT_EQ(mw.satisfiability({{"IsProd", true}, {"IsSmall", false}}), R::Satisfiable);
  EXPECT_EQ(mw.satisfiability({{"IsA", true}}), R::Unsatisfiable);
  EXPECT_EQ(mw.satisfiability({{"IsProd", false}, {"IsSmall", true}}), R::Satisfiable);
  // The rule about Stage shares no parameter with this question and is not taken in.
  SatisfiabilityQuery q(mw);
  // The query is prepared by hand, dependencies first and then the parameters they read, so that
  // its contents can be inspected. A rule's condition appears among the dependencies under its
  // name with the prefix __rule_cond_.
  q.add_dependencies_reachable_from({"IsProd"});
  q.add_parameters_of_dependencies({});
  EXPECT_FALSE(q.dependency_of("__rule_cond_NeverA").has_value());
}

TEST(ConditionSat, RuleImplicationsAreTakenInThroughEachOther) {
  // The question reads Env only. The first rule listed (large is never allowed) reads Size
  // alone, so it shares a parameter with the question only once the second rule (prod means
  // large) has been taken in. Rule conditions reach their parameters through references.
  IrFixture f;
  // Missing refers to a name that is not defined, so a rule built on it has no settled condition
  // and must not force anything.
  f.conditions(Json{{"IsProd", eq_ref("Env", "prod")}, {"IsLarge", eq_ref("Size", "large")}, {"Missing", cond_ref("Nowhere")}});
  ConditionModel m = f.model({{"Env", declared()}, {"Size", declared()}});
  m.register_rule_implications(
      f.ir, {RuleEntry{"NeverLarge", f.add(cond_ref("IsLarge")), {f.add(not_of(cond_ref("IsLarge")))}},
             RuleEntry{"ProdIsLarge", f.add(cond_ref("IsProd")), {f.add(cond_ref("IsLarge"))}},
             RuleEntry{"Dangling", f.add(cond_ref("Missing")), {f.add(cond_ref("Nowhere"))}}});
  // IsProd brings in ProdIsLarge through Env, and that rule brings in NeverLarge through Size.
  // NeverLarge says large implies not large, so large is impossible and prod with it. A single
  // pass in list order would skip NeverLarge and answer Satisfiable.
  expect_cases(m, {{"prod needs large, which no rule allows", {{"IsProd", true}}, R::Unsatisfiable},
                   {"outside prod nothing is forced", {{"IsProd", false}}, R::Satisfiable},
                   {"large alone is ruled out", {{"IsLarge", true}}, R::Unsatisfiable}});
}

// Conditions E0..E(n-1) on parameters P0..P(n-1), each with two candidates, and All = And(E*).
ConditionModel wide_model(IrFixture& f, int n) {
  std::vector<std::pair<std::string, Json>> section;
  std::vector<Json> all;
  std::vector<std::pair<std::string, ParameterInfo>> params;
  for (int i = 0; i < n; ++i) {
    const std::string p = "P" + std::to_string(i);
    // Each parameter is compared with one literal, so it has the candidates unknown and v, and n
    // parameters make 2^n combinations.
    section.emplace_back("E" + std::to_string(i), eq_ref(p, "v"));
    all.push_back(cond_ref("E" + std::to_string(i)));
    params.emplace_back(p, declared());
  }
  section.emplace_back("All", sat_and_of(all));
  f.conditions(section);
  return f.model(params);
}

TEST(ConditionSatBudgets, CombinationLimit) {
  {
    IrFixture f;
    // Twenty parameters give 2^20 = 1,048,576 combinations, which is still within the limit. The
    // next block uses 21, or 2,097,152, and is refused, so the two blocks hold the limit from both
    // sides.
    ConditionModel m = wide_model(f, 20);
    EXPECT_EQ(m.satisfiability({{"All", true}}), R::Satisfiable);
    EXPECT_EQ(m.satisfiability({{"All", true}, {"E19", false}}), R::Unsatisfiable);
    EXPECT_TRUE(f.tracker->recorded().empty());
    EXPECT_TRUE(m.curtailment_notes().empty());
  }
  {
    IrFixture f;
    ConditionModel m = wide_model(f, 21);
    EXPECT_EQ(m.satisfiability({{"All", true}, {"E3", true}}), R::Unknown);
    EXPECT_EQ(f.tracker->recorded(), std::vector<BudgetKind>{BudgetKind::ConditionParameterCombinations});
    // The note names the question by its own assignments, so a reader can see which combination
    // was left unchecked.
    EXPECT_EQ(m.curtailment_notes(), std::vector<std::string>{"All=true, E3=true"});
    EXPECT_GT(m.work_counter(), 0u);  // the preparation is charged
    // Folded forms: Unknown is possibly satisfiable and never a proof of implication.
    EXPECT_TRUE(m.is_satisfiable({{"All", true}, {"E3", false}}));
    // All does imply E3 here, but the search was cut short. An unproved implication is reported as
    // false, while compatibility and satisfiability are reported as true, so giving up never
    // produces a claim of conflict.
    EXPECT_FALSE(m.condition_implies("All", "E3"));
    EXPECT_TRUE(m.conditions_compatible("All", "E3"));
  }
}

// Conditions that read no parameter in common are separate questions: forty of them together
// are forty small searches, not one over 2^40 combinations; a conflict inside one group
// still decides the whole question, and conditions tied through a shared condition stay one
// question.
TEST(ConditionSatService, IndependentConditionsAreAskedApart) {
  IrFixture f;
  std::vector<std::pair<std::string, Json>> section;
  std::vector<std::pair<std::string, ParameterInfo>> params;
  std::vector<Json> all;
  for (int i = 0; i < 40; ++i) {
    const std::string p = "P" + std::to_string(i);
    section.emplace_back("E" + std::to_string(i), eq_ref(p, "v"));
    all.push_back(cond_ref("E" + std::to_string(i)));
    params.emplace_back(p, declared());
  }
  // F0 reads the same parameter as E0 with a different literal, which puts the two in one group.
  // All is defined as well, but it ties the groups together only when a question names it.
  section.emplace_back("F0", eq_ref("P0", "w"));
  section.emplace_back("All", sat_and_of(all));
  f.conditions(section);
  ConditionModel m = f.model(params);
  ConditionScenario none_hold;
  for (int i = 0; i < 40; ++i) none_hold.set("E" + std::to_string(i), false);
  EXPECT_EQ(m.satisfiability(none_hold), R::Satisfiable);
  // One question led to forty searches, one per parameter. Taken as a single search it would have
  // exceeded the combination limit and recorded a budget.
  EXPECT_EQ(m.sat_counters().searches, 40u);
  EXPECT_TRUE(f.tracker->recorded().empty());

  ConditionScenario conflict = none_hold;
  conflict.set("E0", true);
  conflict.set("F0", true);
  // P0 cannot be v and w at once. This one group is enough to refute the question, although the
  // other 39 can be satisfied.
  EXPECT_EQ(m.satisfiability(conflict), R::Unsatisfiable);
  conflict.set("F0", false);
  EXPECT_EQ(m.satisfiability(conflict), R::Satisfiable);
  EXPECT_TRUE(f.tracker->recorded().empty());

  // All reads every parameter: one question, over too many combinations.
  ConditionScenario tied = none_hold;
  // All false agrees with the E conditions being false, so the honest answer would be Satisfiable.
  // Because All joins all forty parameters into one question of 2^40 combinations, the search is
  // not attempted and the answer is Unknown.
  tied.set("All", false);
  EXPECT_EQ(m.satisfiability(tied), R::Unknown);
  EXPECT_EQ(f.tracker->recorded(), std::vector<BudgetKind>{BudgetKind::ConditionParameterCombinations});
}

TEST(ConditionSatBudgets, ModelWideBudget) {
  IrFixture f;
  f.conditions(kProdDev);
  ConditionModel m = f.model({{"Env", declared()}});
  // The question that crosses the limit still answers by its own result, and is the only one
  // that records the total budget and its note.
  m.charge_work(MAX_TOTAL_SAT_WORK - 1);
  EXPECT_TRUE(f.tracker->recorded().empty());
  EXPECT_EQ(m.satisfiability({{"IsProd", true}, {"IsDev", true}}), R::Unsatisfiable);
  EXPECT_EQ(f.tracker->recorded(), std::vector<BudgetKind>{BudgetKind::ConditionSatIterationsTotal});
  EXPECT_EQ(m.curtailment_notes(),
            std::vector<std::string>{
                "this template's condition set as a whole (remaining conditions were assumed compatible)"});
  // From now on every new question is Unknown at once, with nothing recorded or charged; a
  // question answered before keeps its answer.
  const std::uint64_t spent = m.work_counter();
  log::CapturingSink sink;
  // A search would find this satisfiable with Env at prod. Unknown shows that no search took
  // place.
  EXPECT_EQ(m.satisfiability({{"IsProd", true}, {"IsDev", false}}), R::Unknown);
  EXPECT_EQ(m.satisfiability({{"IsProd", true}, {"IsDev", true}}), R::Unsatisfiable);
  // Fixing the region makes this a different question from the remembered one. It gets Unknown,
  // which folds to true, even though the same pair without a region is known to be unsatisfiable.
  EXPECT_TRUE(m.is_satisfiable_in_region({{"IsProd", true}, {"IsDev", true}}, "us-east-1"));
  EXPECT_FALSE(m.condition_implies("IsProd", "IsDev"));
  // IsProd true with IsProd false contradicts itself, so this implication is proved without a
  // search and holds even with the budget spent.
  EXPECT_TRUE(m.condition_implies("IsProd", "IsProd"));
  m.charge_work(5);
  // Explicit charges still add up past the limit. The difference of exactly 5 also proves that
  // none of the questions in between was charged.
  EXPECT_EQ(m.work_counter(), spent + 5);
  EXPECT_EQ(m.curtailment_notes().size(), 1u);
  EXPECT_TRUE(sink.records_for("template_model::conditions").empty());
}

TEST(ConditionSatService, QuestionsAreMemoisedAndChargedToTheirResource) {
  IrFixture f;
  f.conditions(kProdDev);
  ConditionModel m = f.model({{"Env", declared()}});
  // The same question in another order, with a repeated pair and a name the model lacks, is
  // one question: searched once.
  EXPECT_EQ(m.satisfiability({{"IsProd", true}, {"IsDev", true}}), R::Unsatisfiable);
  // The unknown name is dropped, the repeat is merged and the order does not matter, so this
  // reduces to the question before it. It counts as a second question but not as a second search.
  EXPECT_EQ(m.satisfiability({{"IsDev", true}, {"Nope", false}, {"IsProd", true}, {"IsDev", true}}),
            R::Unsatisfiable);
  EXPECT_EQ(m.sat_counters().questions, 2u);
  EXPECT_EQ(m.sat_counters().searches, 1u);
  // A resource that spends its share gets Unknown for its new questions and is named; the
  // Unknown is not kept, so another resource asking the same question gets it searched.
  {
    // While the scope lives, work is charged to the named resource instead of the model. The inner
    // block ends it before the checks on the exhausted list.
    ResourceSatScope scope(m, "Hungry");
    EXPECT_EQ(ResourceSatScope::current(m), std::optional<std::string_view>("Hungry"));
    m.charge_account(MAX_RESOURCE_SAT_WORK);
    EXPECT_EQ(m.satisfiability({{"IsProd", true}, {"IsDev", false}}), R::Unknown);
    // The answer found before the scope opened is still served, since a remembered answer costs
    // the resource nothing.
    EXPECT_EQ(m.satisfiability({{"IsProd", true}, {"IsDev", true}}), R::Unsatisfiable);
  }
  EXPECT_FALSE(ResourceSatScope::current(m).has_value());
  EXPECT_EQ(m.exhausted_resources(), std::vector<std::string>{"Hungry"});
  EXPECT_EQ(f.tracker->recorded_resources(),
            (std::vector<std::pair<BudgetKind, std::string>>{{BudgetKind::ConditionSatIterationsTotal, "Hungry"}}));
  {
    ResourceSatScope scope(m, "Other");
    // This is the question that Hungry could not get answered. If that Unknown had been
    // remembered, it would come back here instead of Satisfiable.
    EXPECT_EQ(m.satisfiability({{"IsProd", true}, {"IsDev", false}}), R::Satisfiable);
    EXPECT_GT(m.resource_work("Other"), 0u);
  }
  // The steps count all work, while the model's counter leaves out what was charged to resources.
  // Only the first search, made outside a scope, remains in it.
  EXPECT_EQ(m.work_counter(), m.sat_counters().steps - m.resource_work("Hungry") - m.resource_work("Other"));
}

TEST(ConditionSatBudgets, PerQueryStepLimit) {
  // A chain long enough that preparing and searching it costs more than the per-question
  // budget: the answer is Unknown even though the search found a point.
  constexpr int N = 300000;
  IrFixture f;
  std::vector<std::pair<std::string, Json>> section;
  // Each condition refers to the next and the last compares two equal constants. No parameter is
  // involved, so the combination limit cannot be the one that stops this question.
  for (int i = 0; i < N; ++i) section.emplace_back(fmt::format("C{}", i), cond_ref(fmt::format("C{}", i + 1)));
  section.emplace_back(fmt::format("C{}", N), equals("a", "a"));
  f.conditions(section);
  ConditionModel m = f.model();
  EXPECT_EQ(m.satisfiability({{"C0", true}}), R::Unknown);
  EXPECT_EQ(f.tracker->recorded(), std::vector<BudgetKind>{BudgetKind::ConditionSatIterationsPerQuery});
  EXPECT_EQ(m.curtailment_notes(), std::vector<std::string>{"C0=true"});
  EXPECT_GT(m.work_counter(), MAX_QUERY_STEPS);
}

TEST(ConditionSatLog, OneDebugRecordPerSearchedQuestion) {
  IrFixture f;
  f.conditions(kProdDev);
  ConditionModel m = f.model({{"Env", declared()}});
  log::CapturingSink sink;
  // An empty question, and one whose only name is not in the model, are settled without a search,
  // so they leave neither a log record nor a charge.
  m.satisfiability({});
  m.satisfiability({{"Nope", true}});
  EXPECT_TRUE(sink.records_for("template_model::conditions").empty());
  EXPECT_EQ(m.work_counter(), 0u);
  m.satisfiability({{"IsProd", true}, {"IsDev", false}});
  auto records = sink.records_for("template_model::conditions");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Debug);
  // The question listed IsProd first, but the message lists the assignments sorted by name. The
  // text is compared in full, so a change of wording has to be made here too.
  EXPECT_EQ(records[0].message, "Checking satisfiability of [IsDev=false, IsProd=true] against 2 conditions");
  EXPECT_GT(m.work_counter(), 0u);
}

// ---- The query's own operations ----------------------------------------------------------------

TEST(ConditionQuery, ThreeValuedEvaluationAndRequirements) {
  IrFixture f;
  f.conditions(Json{{"T", equals("a", "a")},
                    {"F", equals("a", "b")},
                    {"U", eq_ref("Env", "x")},
                    {"V", eq_ref("Stage", "y")}});
  ConditionModel m = f.model({{"Env", declared()}, {"Stage", declared()}});
  // Adds the expression to the same IR and parses it against the model's parameters, so its
  // references can be matched with the conditions already in the query.
  auto parse = [&](const Json& j) { return parse_condition_expr(f.ir, f.add(j), m.parameters()); };

  SatisfiabilityQuery q(m);
  q.add_dependencies_reachable_from({"T", "F", "U", "V"});
  q.add_parameters_of_dependencies({});
  q.size_state();  // no parameter has a value: U and V are undecided
  struct EvalCase {
    Json expr;
    std::optional<bool> want;
  };
  // An operand that settles the outcome wins over an undecided one: And with a false operand is
  // false, Or with a true one is true. Otherwise the undecided operand leaves the whole open. An
  // And without operands is true and an Or without operands is false.
  const EvalCase evals[] = {
      {sat_and_of({cond_ref("F"), cond_ref("U")}), false},
      {sat_and_of({cond_ref("T"), cond_ref("U")}), std::nullopt},
      {or_of({cond_ref("T"), cond_ref("U")}), true},
      {or_of({cond_ref("F"), cond_ref("U")}), std::nullopt},
      {not_of(cond_ref("U")), std::nullopt},
      {not_of(cond_ref("F")), true},
      {sat_and_of({}), true},
      {or_of({}), false},
      {cond_ref("NotInQuery"), std::nullopt},
      {Json{{"Fn::Bad", 1}}, std::nullopt},
  };
  for (const auto& e : evals) EXPECT_EQ(q.evaluate(parse(e.expr)), e.want) << e.expr.dump();

  // The index returned here also addresses the list of required values. The result is used without
  // a check because U and V were added to the query above.
  const std::uint32_t u = *q.dependency_of("U");
  const std::uint32_t v = *q.dependency_of("V");
  // And(T, U) required false while T is true: U must be false.
  EXPECT_TRUE(q.require(parse(sat_and_of({cond_ref("T"), cond_ref("U")})), false));
  EXPECT_EQ(q.required[u], SatisfiabilityQuery::Mark::False);
  EXPECT_EQ(q.required[v], SatisfiabilityQuery::Mark::Unset);
  // With two undecided children nothing is required.
  std::fill(q.required.begin(), q.required.end(), SatisfiabilityQuery::Mark::Unset);
  // The marks were just cleared so that the False left on U does not carry over. The counter is
  // compared as well, because And(U, V) can be made false through either child and neither may be
  // singled out.
  const std::uint64_t made = q.requirements_made;
  EXPECT_TRUE(q.require(parse(sat_and_of({cond_ref("U"), cond_ref("V")})), false));
  EXPECT_EQ(q.requirements_made, made);
  // Required values that contradict settled ones.
  EXPECT_FALSE(q.require(parse(cond_ref("F")), true));
  // Requiring Not(T) to be true asks T to be false, which it is not. The next line does the same
  // for an Or whose only operand is already false.
  EXPECT_FALSE(q.require(parse(not_of(cond_ref("T"))), true));
  EXPECT_FALSE(q.require(parse(or_of({cond_ref("F")})), true));
  // An expression that cannot be read has no settled value, so a required value cannot contradict
  // it and the call succeeds.
  EXPECT_TRUE(q.require(parse(Json{{"Fn::Bad", 1}}), true));

  // Every step is charged; past the per-question limit the search stops at once.
  q.steps = MAX_QUERY_STEPS;
  SearchContext ctx;
  // The context asks for F to be true, and its masks are sized from the query, with one more reset
  // entry than there are parameters. The step count already stands at the limit, so the first
  // further step exceeds it and the exception comes before an answer.
  ctx.required_values = {{*q.dependency_of("F"), true}};
  ctx.dependency_masks.assign(q.dependencies.size(), 0);
  ctx.reset_masks.assign(q.parameters.size() + 1, 0);
  EXPECT_THROW(q.extend_point(ctx), QueryStepsExhausted);
  EXPECT_GT(q.steps, MAX_QUERY_STEPS);
}

// ---- Long chains of references -------------------------------------------------------------------

// C0 -> C1 -> ... -> C(n-1), the last testing Env against x.
ConditionModel chain_model(IrFixture& f, int n) {
  std::vector<std::pair<std::string, Json>> section;
  // The bound i + 1 < n stops one short, because the last condition is the comparison and not a
  // reference. For n = 3 the result is C0 to C1, C1 to C2, and C2 testing Env.
  for (int i = 0; i + 1 < n; ++i) section.emplace_back(fmt::format("C{}", i), cond_ref(fmt::format("C{}", i + 1)));
  section.emplace_back(fmt::format("C{}", n - 1), eq_ref("Env", "x"));
  f.conditions(section);
  return f.model({{"Env", declared()}});
}

// Runs `fn` on a thread with a small stack, so that any recursion along the chain would fail.
template <class F>
void on_small_stack(F fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The thread gets 256 KiB. Divided over a chain of 50,000 conditions that is about 5 bytes each,
  // so one call frame per link could not fit.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // pthread_create takes a plain function pointer, so the lambda captures nothing and receives the
  // callable through its argument.
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<F*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
  // The thread works on a pointer to this function's own parameter, so it must be joined before
  // returning.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(ConditionSatChains, LongChainsNeedNoDeepStack) {
  IrFixture f50;
  ConditionModel m50 = chain_model(f50, 50000);
  IrFixture f100;
  ConditionModel m100 = chain_model(f100, 100000);
  R first_true{}, first_false{}, last_mismatch{}, big{};
  bool implies = false;
  // The models are built outside this thread and only the questions run on the small stack. The
  // results are stored and checked afterwards on the main thread.
  on_small_stack([&] {
    first_true = m50.satisfiability({{"C0", true}});
    first_false = m50.satisfiability({{"C0", false}});
    // With every link a plain reference, C0 and the last condition C49999 always have the same
    // value, so the two cannot differ.
    last_mismatch = m50.satisfiability({{"C0", true}, {"C49999", false}});
    implies = m50.condition_implies("C0", "C49999");
    big = m100.satisfiability({{"C0", true}});
  });
  EXPECT_EQ(first_true, R::Satisfiable);
  EXPECT_EQ(first_false, R::Satisfiable);
  EXPECT_EQ(last_mismatch, R::Unsatisfiable);
  EXPECT_TRUE(implies);
  // The longer chain may run out of steps and answer Unknown, which is accepted. Only a false
  // claim of conflict would be wrong.
  EXPECT_NE(big, R::Unsatisfiable);
  EXPECT_TRUE(f50.tracker->recorded().empty());
}

// ---- Concurrency ---------------------------------------------------------------------------------

TEST(ConditionSatThreads, ConcurrentQuestionsGetTheSerialAnswers) {
  const Json section{{"IsProd", eq_ref("Env", "prod")},
                     {"IsDev", eq_ref("Env", "dev")},
                     {"IsEast", eq_ref("AWS::Region", "us-east-1")},
                     {"Big", eq_ref("Size", "large")},
                     {"ProdEast", sat_and_of({cond_ref("IsProd"), cond_ref("IsEast")})},
                     {"DevOrBig", or_of({cond_ref("IsDev"), cond_ref("Big")})},
                     {"NotProd", not_of(cond_ref("IsProd"))},
                     {"Pair", equals(ref("Env"), ref("Size"))}};
  const ParameterTable params = testing::params_of(
      {{"Env", declared(std::vector<std::string>{"prod", "dev", "test"})}, {"Size", declared()}});
  std::vector<std::string> names;
  for (auto it = section.begin(); it != section.end(); ++it) names.push_back(it.key());
  std::vector<ConditionScenario> questions;
  for (const auto& a : names) {
    for (const auto& b : names) {
      // The low bit gives the value for a and the next bit the value for b, so each pair of names
      // is tried in its four combinations. When a and b are the same name, two of the four
      // contradict themselves, and only pairs that merge accepts are kept.
      for (int bits = 0; bits < 4; ++bits) {
        ConditionScenario q{{a, (bits & 1) != 0}};
        if (q.merge({{b, (bits & 2) != 0}})) questions.push_back(std::move(q));
      }
    }
  }

  IrFixture serial_f;
  serial_f.conditions(section);
  ConditionModel serial = serial_f.model(params);
  std::vector<R> want;
  for (const auto& q : questions) want.push_back(serial.satisfiability(q));
  // Both answers must occur, otherwise the comparison below could pass with a model that gives one
  // fixed answer. It also guarantees that the list is not empty before its size is used as a
  // divisor.
  ASSERT_NE(std::count(want.begin(), want.end(), R::Unsatisfiable), 0);
  ASSERT_NE(std::count(want.begin(), want.end(), R::Satisfiable), 0);

  // A fresh model, so that the threads also race to build the candidate values.
  IrFixture f;
  f.conditions(section);
  ConditionModel shared = f.model(params);
  constexpr int kThreads = 8;
  constexpr int kQuestions = 1000;
  // Each thread writes only its own element, so the counts need no lock. The main thread reads
  // them after the joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run. The rest is captured by reference and outlives them, since they are joined in this
    // scope.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kQuestions; ++i) {
        // Threads start at different places and then walk through the list in order. Eight names
        // give at most 8 * 8 * 4 = 256 questions, so 1000 steps take each thread over the whole
        // list more than once and mix new questions with remembered ones.
        const std::size_t k = (static_cast<std::size_t>(t) * 7919 + static_cast<std::size_t>(i)) % questions.size();
        if (shared.satisfiability(questions[k]) != want[k]) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  EXPECT_TRUE(f.tracker->recorded().empty());
}

}  // namespace
}  // namespace formwork::template_model::conditions

namespace formwork::template_model::conditions {
namespace {

// The whole road from template JSON: the IR builder, the parameter and mapping readers, the
// condition model, its Rules registration and a few questions.
TEST(ConditionSatTemplate, BuiltFromAParsedTemplate) {
  const Json doc = Json::parse(R"({
    "Parameters": {
      "Env": {"Type": "String", "AllowedValues": ["prod", "dev"]},
      "Size": {"Type": "String"}
    },
    "Mappings": {"Tiers": {"prod": {"size": "large"}, "dev": {"size": "small"}}},
    "Conditions": {
      "IsProd": {"Fn::Equals": [{"Ref": "Env"}, "prod"]},
      "IsDev": {"Fn::Equals": ["dev", {"Ref": "Env"}]},
      "ProdLarge": {"Fn::And": [{"Condition": "IsProd"},
                                {"Fn::Equals": [{"Fn::FindInMap": ["Tiers", {"Ref": "Env"}, "size"]}, "large"]}]},
      "IsSmall": {"Fn::Equals": [{"Ref": "Size"}, "small"]},
      "Loose": {"Fn::Equals": [{"Ref": "Undeclared"}, 1.5]}
    },
    "Rules": {"DevIsSmall": {"RuleCondition": {"Fn::Equals": [{"Ref": "Env"}, "dev"]},
                             "Assertions": [{"Assert": {"Fn::Equals": [{"Ref": "Size"}, "small"]}}]}}
  })");
  parser::Builder builder;
  const NodeId root = builder.build_map(doc);
  // The sections are read from the builder's arena before the builder is moved into the IR. From
  // then on nodes are looked up through ir.arena.
  auto sections = parser::TemplateSections::extract(builder.arena, root);
  TemplateIR ir = parser::TemplateSections::into_ir(std::move(sections), std::move(builder));
  auto params = resolver::extract_parameters(ir);
  auto mappings = resolver::extract_mappings(ir);
  auto tracker = std::make_shared<BudgetTracker>();
  ConditionModel m = ConditionModel::from_ir_with_tracker(ir, params.parameters, {}, mappings.mappings, tracker);

  // The names come in template order and not sorted: IsProd stands before IsDev.
  EXPECT_EQ(m.names(), (std::vector<std::string_view>{"IsProd", "IsDev", "ProdLarge", "IsSmall", "Loose"}));
  EXPECT_EQ(format_condition_expr(*m.conditions().find("ProdLarge")),
            R"(And(Condition(IsProd), Equals(FindInMap(Tiers, Param(Env), "size"), "large")))");
  ASSERT_EQ(m.mutex_groups().size(), 1u);
  // The two conditions exclude each other because they compare Env with different literals. IsDev
  // writes the literal first, and it is still recognised.
  EXPECT_EQ(m.mutex_groups()[0], (MutexGroup{{"IsProd", "IsDev"}, "Env", {"prod", "dev"}}));
  // Only the implication visible in the And itself is listed. The reverse one depends on the
  // mapping and is found by the search, as the check on condition_implies below shows.
  EXPECT_EQ(m.implications(), (std::vector<Implication>{{"ProdLarge", "IsProd"}}));

  EXPECT_FALSE(m.conditions_compatible("IsProd", "IsDev"));
  EXPECT_TRUE(m.condition_implies("IsProd", "ProdLarge"));  // the mapping makes prod large
  EXPECT_EQ(m.satisfiability({{"IsProd", false}, {"IsDev", false}}), R::Unsatisfiable);
  // Loose compares an undeclared parameter with a number, so it stays undecided and may hold.
  EXPECT_TRUE(m.is_satisfiable({{"Loose", true}}));

  const NodeId rules = ir.rules;
  ASSERT_NE(rules, NO_NODE);
  const auto* rule = ir.arena.node(*ir.arena.node(rules).as_object()->find("DevIsSmall")).as_object();
  const NodeId rule_condition = *rule->find("RuleCondition");
  const NodeId assertion = *ir.arena.node(ir.arena.node(*rule->find("Assertions")).as_array()->items[0])
                                .as_object()
                                ->find("Assert");
  // The template's rule has no effect until it is registered: Env at dev with an unknown Size is a
  // solution.
  EXPECT_EQ(m.satisfiability({{"IsDev", true}, {"IsSmall", false}}), R::Satisfiable);
  m.register_rule_implications(ir, {RuleEntry{"DevIsSmall", rule_condition, {assertion}}});
  // This repeats the question asked just before the registration, so the earlier answer must not
  // be served from memory. IsDev now demands Size at small, which contradicts IsSmall being false.
  EXPECT_EQ(m.satisfiability({{"IsDev", true}, {"IsSmall", false}}), R::Unsatisfiable);
  EXPECT_TRUE(m.detect_cycles().empty());
  EXPECT_TRUE(m.undefined_condition_refs().empty());
  EXPECT_TRUE(tracker->recorded().empty());
}

}  // namespace
}  // namespace formwork::template_model::conditions

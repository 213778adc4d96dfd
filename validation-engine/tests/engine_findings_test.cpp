/*
 * Tests the steps that turn raw findings into a report: masking secret values, filling in
 * locations, entities and context, reporting spent budgets, filtering, and then ordering, joining
 * and bounding the list. Most tests run a table of cases through one step that edits the findings
 * in place. The later tests repeat a step over different production orders, because the report
 * must not depend on the order in which rules found things. Where conditions matter, the caller
 * hands in a rank for their names, a question whether a scenario can hold, and an allowance of
 * pairs to ask.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine_support.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/findings.hpp"

namespace engine_test {
namespace {

using formwork::template_model::budget::BudgetKind;

constexpr std::string_view TEMPLATE = R"(
Parameters:
  Env:
    Type: String
    AllowedValues: [prod, dev]
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  MyQueue:
    Type: AWS::SQS::Queue
    Condition: IsProd
    Properties:
      QueueName: abc
      VisibilityTimeout: 30
  Wide:
    Type: AWS::SQS::Queue
    Properties:
      QueueName: "äöü"
      Tags: [{Key: a, Value: b}, {Key: c, Value: d}]
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: !If [IsProd, python3.6, python3.7]
      Handler: index.handler
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      Cpu: "256"
      Memory: "512"
)";

// An absent id leaves the finding's entity as it was, while the path is overwritten even when it
// is absent.
dg::Diagnostic at(dg::Diagnostic d, std::optional<std::string> id, std::optional<std::string> path) {
  if (id) d.entity = resource_entity(*id);
  d.property_path = std::move(path);
  return d;
}

// ---- secrets -----------------------------------------------------------------------------------

// A NoEcho parameter's Default, allowed values and the value the caller gives it never show in a
// finding; other parameters' values do.
TEST(Secrets, NoEchoValuesAreShownMasked) {
  // Short is only two letters, so its value can turn up by chance inside other words. Plain is the
  // control: it has no NoEcho, so its values must stay readable.
  const auto model = build_model(R"(
Parameters:
  Secret: {Type: String, NoEcho: true, Default: hunter2}
  Picked: {Type: String, NoEcho: true, AllowedValues: [s3cr3t-one, s3cr3t-one-longer]}
  Short: {Type: String, NoEcho: true, Default: ab}
  Plain: {Type: String, Default: plainvalue7}
Resources:
  Q:
    Type: AWS::SQS::Queue
)");
  ASSERT_TRUE(model);
  struct Case {
    const char* message;
    const char* fix;
    const char* want_message;
    const char* want_fix;
  };
  // The longer of two secrets has to be replaced whole: if s3cr3t-one were replaced first inside
  // s3cr3t-one-longer, the text would read ****-longer. The short value ab is masked where it
  // stands alone in quotes but not inside abc or cab. given-pass9 appears nowhere in the template,
  // so masking it needs the values passed at the call.
  const std::vector<Case> cases = {
      {"Fn::FindInMap references non-existent mapping 'hunter2'", nullptr,
       "Fn::FindInMap references non-existent mapping '****'", nullptr},
      {"value 'prefix-hunter2-suffix' is too long", "use hunter2 elsewhere", "value 'prefix-****-suffix' is too long",
       "use **** elsewhere"},
      {"'s3cr3t-one-longer' and 's3cr3t-one'", nullptr, "'****' and '****'", nullptr},
      {"'ab' is not one of ['abc', 'cab']", nullptr, "'****' is not one of ['abc', 'cab']", nullptr},
      {"'plainvalue7' is not one of ['a']", nullptr, "'plainvalue7' is not one of ['a']", nullptr},
      {"'given-pass9' is not one of ['a']", nullptr, "'****' is not one of ['a']", nullptr},
      {"'plain-given' is not one of ['a']", nullptr, "'plain-given' is not one of ['a']", nullptr},
  };
  std::vector<dg::Diagnostic> findings;
  for (const auto& c : cases) {
    auto d = finding("E1", Severity::Error, c.message);
    if (c.fix) d.suggested_fix = c.fix;
    findings.push_back(std::move(d));
  }
  const formwork::template_model::resolver::ParameterOverrides given = {{"Secret", "given-pass9"}, {"Plain", "plain-given"}};
  ve::mask_secret_values(findings, *model, given);
  // Masking keeps the number and order of findings, so index i still pairs each finding with its
  // case.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].message);
    EXPECT_EQ(findings[i].message, cases[i].want_message);
    if (cases[i].want_fix) {
      EXPECT_EQ(findings[i].suggested_fix, std::optional<std::string>(cases[i].want_fix));
    }
  }
}

// ---- locations and entities -------------------------------------------------------------------

TEST(Backfill, LocationsComeFromThePathThenTheSectionAndAGivenLocationIsKept) {
  const auto model = build_model(TEMPLATE);
  ASSERT_TRUE(model);
  // Differs from the QueueName position that the same path gives, so an overwritten location would
  // show.
  const dg::SourceSpan given{1, 1, 1, 2};
  // The second finding has nothing to place it by. The third has no path either, yet its rule
  // identifier leads to the Parameters section.
  std::vector<dg::Diagnostic> findings = {
      at(finding("X1", Severity::Error, "m"), "MyQueue", "Properties.QueueName"),
      at(finding("X2", Severity::Error, "m"), std::nullopt, std::nullopt),
      at(finding("W2001", Severity::Warn, "unused"), std::nullopt, std::nullopt),
      at(finding("X3", Severity::Error, "m"), "MyQueue", "Properties.QueueName"),
  };
  findings[3].location = given;
  engine_test::ve::backfill_locations(findings, *model);
  ASSERT_TRUE(findings[0].location);
  EXPECT_EQ(findings[0].location->start_line, 13u);  // the QueueName line
  EXPECT_FALSE(findings[1].location) << "no resource, no path, no section: stays absent";
  ASSERT_TRUE(findings[2].location) << "a parameter rule takes the Parameters section";
  EXPECT_EQ(findings[2].location->start_line, 2u);
  EXPECT_EQ(findings[3].location, given);
}

// An entity is read from a path written with slashes from the template root, and a resource's type
// is looked up in the model. A resource the model does not have still becomes an entity, with no
// type. A path such as Properties.QueueName starts at no section and leaves the entity absent.
TEST(Backfill, EntitiesComeFromTemplatePathsAndResourceTypesFromTheModel) {
  const auto model = build_model(TEMPLATE);
  ASSERT_TRUE(model);
  struct Case {
    const char* name;
    dg::Diagnostic in;
    std::optional<dg::Entity> expected;
  };
  const std::vector<Case> cases = {
      {"template path of a known resource", at(finding("X", Severity::Error, "m"), std::nullopt,
                                               "Resources/MyQueue/Properties/QueueName"),
       dg::Entity{"MyQueue", dg::EntityType::Resource, "AWS::SQS::Queue"}},
      {"template path of an unknown resource",
       at(finding("X", Severity::Error, "m"), std::nullopt, "Resources/Nope/Properties/QueueName"),
       dg::Entity{"Nope", dg::EntityType::Resource, std::nullopt}},
      {"template path of a parameter", at(finding("X", Severity::Error, "m"), std::nullopt, "Parameters/Env"),
       dg::Entity{"Env", dg::EntityType::Parameter, std::nullopt}},
      {"dotted path names no section", at(finding("X", Severity::Error, "m"), std::nullopt, "Properties.QueueName"),
       std::nullopt},
      {"resource entity without type", at(finding("X", Severity::Error, "m"), "Fn", std::nullopt),
       dg::Entity{"Fn", dg::EntityType::Resource, "AWS::Lambda::Function"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<dg::Diagnostic> list{c.in};
    ve::backfill_entities(list, *model);
    EXPECT_EQ(list[0].entity, c.expected);
  }
}

// ---- context ---------------------------------------------------------------------------------------

TEST(Context, RowsOfTheContextTable) {
  const auto model = build_model(TEMPLATE);
  ASSERT_TRUE(model);
  const auto extra = [](std::vector<std::pair<std::string, Json>> entries) {
    dg::OrderedMap<Json> m;
    for (auto& [k, v] : entries) m.insert_or_assign(k, v);
    return m;
  };
  struct Case {
    const char* name;
    std::string rule;
    std::optional<std::string> id;
    std::optional<std::string> path;
    // Filled by position in the rows: the first field is the value, the fourth the lifecycle and
    // the sixth the extra entries. An absent optional means that no context is built at all, which
    // is not the same as an empty one.
    std::optional<dg::ViolationContext> expected;
  };
  // Three umlauts are six bytes in UTF-8 and give actual_length 3. Runtime is python3.6 or
  // python3.7 depending on IsProd, so E2533 leaves the value out and keeps just the lifecycle,
  // while Handler has one value and is shown. Identifiers are compared whole: E30300 begins with
  // E3030 and still gets nothing.
  const std::vector<Case> cases = {
      {"length of a string", "F3033", "MyQueue", "Properties.QueueName",
       dg::ViolationContext{Json("abc"), {}, {}, {}, {}, extra({{"actual_length", Json(3)}})}},
      {"length counts characters, not bytes", "F3033", "Wide", "Properties.QueueName",
       dg::ViolationContext{Json("äöü"), {}, {}, {}, {}, extra({{"actual_length", Json(3)}})}},
      {"element count without the value", "E3032", "Wide", "Properties.Tags",
       dg::ViolationContext{{}, {}, {}, {}, {}, extra({{"actual_count", Json(2)}})}},
      {"first-scenario value", "E3030", "MyQueue", "Properties.VisibilityTimeout",
       dg::ViolationContext{Json(30), {}, {}, {}, {}, {}}},
      {"first-scenario value needs a path", "E3012", "MyQueue", std::nullopt, std::nullopt},
      {"property name is the last segment", "E3002", "MyQueue", "Properties.Nested.Bad",
       dg::ViolationContext{{}, {}, "Bad", {}, {}, {}}},
      {"fixed paths of a task size", "E3047", "Task", std::nullopt,
       dg::ViolationContext{{}, {}, {}, {}, {}, extra({{"cpu", Json("256")}, {"memory", Json("512")}})}},
      {"resource type", "F3006", "Fn", std::nullopt,
       dg::ViolationContext{{}, {}, {}, {}, {}, extra({{"resource_type", Json("AWS::Lambda::Function")}})}},
      {"source condition", "W2502", "MyQueue", std::nullopt,
       dg::ViolationContext{{}, {}, {}, {}, {}, extra({{"source_condition", Json("IsProd")}})}},
      {"no source condition", "W2503", "Fn", std::nullopt, std::nullopt},
      {"disagreeing scenarios leave the value out but keep the lifecycle", "E2533", "Fn", "Properties.Runtime",
       dg::ViolationContext{{}, {}, {}, "end-of-life", {}, {}}},
      {"agreed value", "W2531", "Fn", "Properties.Handler",
       dg::ViolationContext{Json("index.handler"), {}, {}, "deprecated", {}, {}}},
      {"lifecycle only", "W9009", "MyQueue", std::nullopt, dg::ViolationContext{{}, {}, {}, "deprecated", {}, {}}},
      {"no resource, no context", "W9009", std::nullopt, std::nullopt, std::nullopt},
      {"identifier of another length", "E30300", "MyQueue", "Properties.VisibilityTimeout", std::nullopt},
      {"identifier outside the table", "E3031", "MyQueue", "Properties.Missing", std::nullopt},
      {"rule without a row", "E9999", "MyQueue", "Properties.QueueName", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The views point into the case, which outlives the call below.
    const auto opt = [](const std::optional<std::string>& s) {
      return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    EXPECT_EQ(ve::build_context(c.rule, opt(c.id), opt(c.path), *model), c.expected);
  }
}

// Runs the same three findings through both levels. In the Detailed run the built-in rules get a
// phase, while the caller's rule gets none and takes its description from the external metadata.
TEST(Enrichment, DetailedLevelFillsPhaseDescriptionAndContextOnlyWhereAbsent) {
  const auto model = build_model(TEMPLATE);
  ASSERT_TRUE(model);
  FakeEngine engine;
  engine.external["my.rule"] = formwork::rules::RuleMetadataEntry{"caller rule", std::nullopt, Severity::Warn,
                                                                  RuleOrigin::Custom};
  auto builtin_fatal = at(dg::RegisteredDiagnostic("F3033", "too long").build(), "MyQueue", "Properties.QueueName");
  auto builtin_lint = at(dg::RegisteredDiagnostic("W9009", "deprecated").build(), "MyQueue", std::nullopt);
  // Set beforehand so that a description the step overwrote would show.
  builtin_lint.rule_description = "kept";
  auto caller = at(finding("my.rule", Severity::Warn, "m"), "MyQueue", std::nullopt);
  // The baseline: both runs start from copies of it, since the step edits its list in place.
  const std::vector<dg::Diagnostic> original = {builtin_fatal, builtin_lint, caller};

  auto standard = original;
  ve::enrich_diagnostics(standard, *model, engine.rule_metadata(), engine.external, dg::DetailLevel::Standard);
  EXPECT_EQ(standard, original) << "the Standard level changes nothing";

  auto detailed = original;
  ve::enrich_diagnostics(detailed, *model, engine.rule_metadata(), engine.external, dg::DetailLevel::Detailed);
  EXPECT_EQ(detailed[0].phase, dg::Phase::Schema);
  EXPECT_EQ(detailed[1].phase, dg::Phase::Lint);
  EXPECT_EQ(detailed[2].phase, std::nullopt) << "caller rules get no phase";
  EXPECT_EQ(detailed[1].rule_description, "kept");
  EXPECT_EQ(detailed[2].rule_description, "caller rule");
  ASSERT_TRUE(detailed[0].context);
  EXPECT_EQ(detailed[0].context->actual_value, Json("abc"));
  EXPECT_EQ(detailed[1].context->lifecycle, "deprecated");
}

// Runtime is python3.6 when IsProd is true and python3.7 when it is false. A finding that carries
// the scenario IsProd=false must name python3.7, although python3.6 comes first; with no scenario
// to choose by, the first value stands.
TEST(Enrichment, TheValueOfAConditionalFindingIsTheOneItsScenarioAllows) {
  const auto model = build_model(TEMPLATE);
  ASSERT_TRUE(model);
  FakeEngine engine;
  struct Case {
    const char* name;
    std::optional<bool> is_prod;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"no scenario: the first", std::nullopt, Json("python3.6")},
      {"the first scenario's own", true, Json("python3.6")},
      {"a later scenario's own", false, Json("python3.7")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = at(dg::RegisteredDiagnostic("W3030", "not allowed").build(), "Fn", "Properties.Runtime");
    // Absent leaves the finding without a scenario, which is not the same as IsProd being false.
    if (c.is_prod) {
      dg::ScenarioMap scenario;
      scenario.insert_or_assign("IsProd", *c.is_prod);
      d.condition_scenario = std::move(scenario);
    }
    ve::enrich_diagnostic(d, *model, engine.rule_metadata(), engine.external, dg::DetailLevel::Detailed);
    ASSERT_TRUE(d.context);
    EXPECT_EQ(d.context->actual_value, c.expected);
  }
}

// ---- budgets -----------------------------------------------------------------------------------------

TEST(Budget, RecordsAndTheFindingFollowWhetherTheAnalysisIsIncomplete) {
  // One kind that makes the analysis incomplete and one that does not, so both values of the flag
  // are seen.
  const auto records = ve::budget_exhaustion_records({BudgetKind::EnumExpansion, BudgetKind::RequiredPropertyCombinations});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (dg::BudgetExhaustionRecord{
                            "enumExpansion", "Resolving a value produced more possible values than the supported limit.",
                            4096, true}));
  EXPECT_EQ(records[1].kind, "requiredPropertyCombinations");
  EXPECT_EQ(records[1].limit, 256u);
  EXPECT_FALSE(records[1].analysis_incomplete);

  // Nothing spent and a complete analysis give no finding, even at the Detailed level.
  EXPECT_FALSE(ve::budget_diagnostic({}, false, dg::DetailLevel::Detailed));

  const auto complete = ve::budget_diagnostic({records[1]}, false, dg::DetailLevel::Standard);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->rule_id, "W9052");
  EXPECT_EQ(complete->message,
            "Deterministic validation budgets were exhausted; analysis completed but some detail was omitted");
  EXPECT_FALSE(complete->context) << "no context at the Standard level";

  // With the incomplete flag set, the message warns that findings may be missing. At the Detailed
  // level the records go along as JSON in the context.
  const auto incomplete = ve::budget_diagnostic(records, true, dg::DetailLevel::Detailed);
  ASSERT_TRUE(incomplete && incomplete->context && incomplete->context->extra);
  EXPECT_EQ(incomplete->message,
            "Deterministic validation budgets were exhausted; analysis may be incomplete and some findings may be "
            "omitted");
  const Json* list = incomplete->context->extra->find("budgetExhaustions");
  ASSERT_NE(list, nullptr);
  // Compares the written text, so the order of the keys and of the records is fixed too.
  EXPECT_EQ(list->dump(),
            R"([{"kind":"enumExpansion","description":"Resolving a value produced more possible values than the )"
            R"(supported limit.","limit":4096,"analysisIncomplete":true},{"kind":"requiredPropertyCombinations",)"
            R"("description":"Checking required properties omitted some explanation combinations after reaching )"
            R"(the supported limit.","limit":256,"analysisIncomplete":false}])");
}

// ---- filters ----------------------------------------------------------------------------------------------

TEST(Filters, AppliedInOrderAndKeepingTheOrderOfWhatStays) {
  using formwork::rules::FilterConfig;
  using formwork::rules::RuleFilterConfig;
  // Each finding has a different origin; Custom and Guard are the two that stay when built-in
  // rules are disabled.
  const std::vector<dg::Diagnostic> input = {
      finding("W1", Severity::Warn, "builtin warning", RuleOrigin::Engine),
      finding("I1", Severity::Info, "builtin info", RuleOrigin::Schema),
      finding("c.warn", Severity::Warn, "caller warning", RuleOrigin::Custom),
      finding("g.info", Severity::Info, "guard info", RuleOrigin::Guard),
      finding("D1", Severity::Debug, "builtin debug", RuleOrigin::Tollard),
  };
  RuleFilterConfig exclude_w1;
  exclude_w1.ids = {"W1"};
  RuleFilterConfig include_caller;
  // Named in the opposite order to the input, so a filter that followed the configuration's order
  // would show.
  include_caller.ids = {"c.warn", "W1"};
  struct Case {
    const char* name;
    ve::ValidateConfig config;
    std::vector<std::string> kept;
    std::vector<Severity> severities;
  };
  // Each row edits a default configuration and so states just what it changes. The first row
  // changes nothing and shows that the default floor is Info.
  const auto config = [](auto edit) {
    ve::ValidateConfig c;
    edit(c);
    return c;
  };
  // Strict promotion has to come before the severity floor. With a floor of Error, W1 and c.warn
  // are first raised from Warn to Error and then pass; the info findings are not raised and fall
  // away. Without strict the same floor leaves nothing.
  const std::vector<Case> cases = {
      {"floor Info drops debug", config([](auto&) {}), {"W1", "I1", "c.warn", "g.info"}, {}},
      {"floor Debug drops nothing", config([](auto& c) { c.severity_level = Severity::Debug; }),
       {"W1", "I1", "c.warn", "g.info", "D1"}, {}},
      {"strict with floor Error keeps promoted warnings",
       config([](auto& c) {
         c.strict = true;
         c.severity_level = Severity::Error;
       }),
       {"W1", "c.warn"}, {Severity::Error, Severity::Error}},
      {"floor Error without strict drops warnings", config([](auto& c) { c.severity_level = Severity::Error; }), {}, {}},
      {"built-ins disabled keeps caller rules", config([](auto& c) { c.disable_builtin_rules = true; }),
       {"c.warn", "g.info"}, {}},
      {"exclude", config([&](auto& c) { c.filter = FilterConfig({}, exclude_w1); }), {"I1", "c.warn", "g.info"}, {}},
      {"include", config([&](auto& c) { c.filter = FilterConfig(include_caller, {}); }), {"W1", "c.warn"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = input;
    ve::apply_filters(list, c.config);
    EXPECT_EQ(rule_ids(list), c.kept);
    if (!c.severities.empty()) {
      std::vector<Severity> got;
      for (const auto& d : list) got.push_back(d.severity);
      EXPECT_EQ(got, c.severities);
    }
  }
}

// ---- order and duplicates ----------------------------------------------------------------------------------

TEST(Finalize, EachSortKeyDecidesWhenThePreviousOnesTie) {
  const auto with = [](auto edit) {
    auto d = finding("E3001", Severity::Error, "m");
    edit(d);
    return d;
  };
  const auto loc = [](std::uint32_t line, std::uint32_t col) { return dg::SourceSpan{line, col, line, col}; };
  struct Case {
    const char* name;
    dg::Diagnostic first, second;  // the expected order
  };
  const std::vector<Case> cases = {
      {"severity, highest first", with([](auto& d) { d.severity = Severity::Fatal; }),
       with([](auto& d) { d.severity = Severity::Warn; })},
      {"rule number before identifier text", with([](auto& d) { d.rule_id = "W1001"; }),
       with([](auto& d) { d.rule_id = "E3001"; })},
      {"no rule number sorts last", with([](auto& d) { d.rule_id = "E9999"; }),
       with([](auto& d) { d.rule_id = "my.rule"; })},
      {"identifier bytes for equal numbers", with([](auto& d) { d.rule_id = "E3001"; }),
       with([](auto& d) { d.rule_id = "e3001"; })},
      {"start line, none counting as 0", with([](auto&) {}), with([&](auto& d) { d.location = loc(1, 1); })},
      {"start column", with([&](auto& d) { d.location = loc(4, 2); }), with([&](auto& d) { d.location = loc(4, 10); })},
      {"logical id, none counting as empty", with([](auto&) {}),
       with([](auto& d) { d.entity = resource_entity("A"); })},
      {"no property path before a path", with([](auto&) {}), with([](auto& d) { d.property_path = ""; })},
      {"property path bytes", with([](auto& d) { d.property_path = "Properties.A"; }),
       with([](auto& d) { d.property_path = "Properties.a"; })},
      {"message bytes", with([](auto& d) { d.message = "a"; }), with([](auto& d) { d.message = "b"; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = c.first, second = c.second;
    // Equal messages are replaced by ones that sort the wrong way round, so the pair comes out
    // right only if the key under test is compared before the message. The row about messages
    // already has two different ones and is left alone.
    if (first.message == second.message) {
      // Messages that would order them the other way: the key under test decides.
      first.message = "z";
      second.message = "a";
    }
    // Given in the wrong order, so a sort that did nothing would fail.
    std::vector<dg::Diagnostic> list = {second, first};
    ve::finalize_diagnostics(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], first);
    EXPECT_EQ(list[1], second);
  }
}

// Two findings count as one when they agree in the ordered fields, the fix and the scenario;
// category and context take no part.
TEST(Finalize, DuplicatesAreNeighboursEqualInEveryOrderedFieldFixAndScenarioIncluded) {
  const auto base = [] {
    auto d = finding("E3001", Severity::Error, "m");
    d.entity = resource_entity("R");
    d.property_path = "Properties.P";
    d.location = dg::SourceSpan{3, 4, 3, 9};
    return d;
  };
  const auto with = [&](auto edit) {
    auto d = base();
    edit(d);
    return d;
  };
  struct Case {
    const char* name;
    std::vector<dg::Diagnostic> input;
    std::vector<dg::Diagnostic> expected;
  };
  const auto categorised = with([](auto& d) { d.category = "Resource"; });
  const auto with_context = with([](auto& d) { d.context = dg::ViolationContext{Json(1), {}, {}, {}, {}, {}}; });
  const auto fix_b = with([](auto& d) { d.suggested_fix = "b"; });
  const auto fix_a = with([](auto& d) { d.suggested_fix = "a"; });
  // The entity is cleared both here and in the next finding, so the location is the sole
  // difference between them.
  const auto at_origin = with([](auto& d) {
    d.location = dg::SourceSpan{0, 0, 0, 0};
    d.entity.reset();
  });
  const auto nowhere = with([](auto& d) {
    d.location.reset();
    d.entity.reset();
  });
  const auto under = [&](std::optional<std::string> fix, bool is_prod) {
    return with([&](auto& d) {
      d.rule_id = "E3012";
      d.suggested_fix = fix;
      dg::ScenarioMap scenario;
      scenario.insert_or_assign("IsProd", is_prod);
      d.condition_scenario = std::move(scenario);
    });
  };
  // The finding `under` makes, holding under every scenario.
  const auto base_of_under = [&] {
    auto d = under(std::nullopt, true);
    d.condition_scenario.reset();
    return d;
  };
  const auto warn = with([](auto& d) { d.severity = Severity::Warn; });
  // Same severity as base() but a higher rule number, so it ends up between base() and warn and
  // keeps the two from being neighbours.
  const auto between = with([](auto& d) { d.rule_id = "E9000"; });
  // In the row on scenarios, the three findings without a fix include one repeat, which goes; the
  // other two hold under IsProd true and false, so they join into one with no scenario. The
  // finding with a fix keeps its scenario, because findings with different fixes are not joined.
  // In the first row categorised survives because it came first, so sorting must not swap findings
  // whose ordered fields are equal.
  const std::vector<Case> cases = {
      {"differing in category or context: the first stays", {categorised, base(), with_context}, {categorised}},
      {"differing in fix: both stay, ordered by fix", {fix_b, fix_a}, {fix_a, fix_b}},
      {"no fix before a fix; a finding under both truths of a condition holds without it, and a copy goes",
       {under("set it to 5", true), under(std::nullopt, true), under(std::nullopt, false), under(std::nullopt, true)},
       {base_of_under(), under("set it to 5", true)}},
      {"location (0,0) equals no location", {at_origin, nowhere}, {at_origin}},
      {"different severities next to each other both stay", {warn, base()}, {base(), warn}},
      {"different severities apart both stay", {warn, between, base()}, {base(), between, warn}},
      {"different paths stay", {base(), with([](auto& d) { d.property_path.reset(); })},
       {with([](auto& d) { d.property_path.reset(); }), base()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = c.input;
    ve::finalize_diagnostics(list);
    EXPECT_EQ(list, c.expected);
  }
}

TEST(Finalize, EveryProductionOrderGivesTheOneReportOrder) {
  // Findings come out in report order however the rules produced them, duplicates of a kept
  // finding dropped in every position: the order a permutation of the list puts them in.
  std::vector<dg::Diagnostic> report;
  for (const char* rule : {"E1001", "E1002", "E1003", "E1004", "E1005", "E1006"})
    report.push_back(finding(rule, Severity::Error, "m"));
  struct FinalizeOrderCase {
    const char* name;
    std::vector<std::size_t> production;  // positions in the report order
  };
  // The third row shifts each finding by one place, and the fourth mixes a cycle of three, a fixed
  // place and a swap, which tests code that moves findings into place by following cycles. The
  // last row has nine findings, with 0, 4 and 5 twice, and must come down to six.
  const std::vector<FinalizeOrderCase> cases = {
      {"already in order", {0, 1, 2, 3, 4, 5}},
      {"reversed", {5, 4, 3, 2, 1, 0}},
      {"one cycle through every place", {1, 2, 3, 4, 5, 0}},
      {"two cycles and a place that stays", {2, 0, 1, 3, 5, 4}},
      {"duplicates scattered among the others", {4, 0, 4, 5, 1, 0, 3, 2, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<dg::Diagnostic> list;
    for (const std::size_t i : c.production) list.push_back(report[i]);
    ve::finalize_diagnostics(list);
    EXPECT_EQ(list, report);
  }
}

// One finding found under several scenarios is reported under one canonical split of them,
// whatever the order and the split the findings arrive in; each joined scenario is written on a
// finding whose own scenario can hold with it, the same one in every order (each finding's
// context names its own scenario).
TEST(Finalize, ScenarioSplitsJoinToOneFormWhateverTheirOrder) {
  using Pairs = std::vector<std::pair<std::string, bool>>;
  // Writes the scenario twice: as the finding's own, which joining may rewrite, and as text in the
  // context, which stays as a record of the scenario it was made for.
  const auto under = [](const Pairs& pairs) {
    auto d = finding("E3023", Severity::Error, "CNAME records must have at most 1 ResourceRecord");
    dg::ScenarioMap scenario;
    std::string seen;
    for (const auto& [name, value] : pairs) {
      scenario.insert_or_assign(name, value);
      seen += fmt::format("{}={};", name, value);
    }
    d.condition_scenario = std::move(scenario);
    d.context = dg::ViolationContext{Json(seen), {}, {}, {}, {}, {}};
    return d;
  };
  // C1 and (C2 or C3), split as one engine and as the other would, names in any order.
  const std::vector<std::vector<dg::Diagnostic>> splits = {
      {under({{"C1", true}, {"C2", true}}), under({{"C1", true}, {"C2", false}, {"C3", true}})},
      {under({{"C3", true}, {"C1", true}}), under({{"C1", true}, {"C2", true}, {"C3", false}})},
      {under({{"C1", true}, {"C2", true}, {"C3", true}}), under({{"C1", true}, {"C2", false}, {"C3", true}}),
       under({{"C1", true}, {"C3", false}, {"C2", true}})},
  };
  // C1 ranks 1, C2 ranks 2 and so on; names of another form get no rank.
  const auto rank = [](std::string_view name) -> std::optional<std::uint32_t> {
    if (name.size() != 2 || name[0] != 'C') return std::nullopt;
    return static_cast<std::uint32_t>(name[1] - '0');
  };
  for (const auto& split : splits) {
    std::optional<std::vector<dg::Diagnostic>> reference;
    std::vector<std::size_t> order(split.size());
    // Starts in ascending order, since next_permutation stops after the last permutation in sorted
    // order. From here it visits all of them: two for a split of two findings, six for three.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    do {
      std::vector<dg::Diagnostic> list;
      for (const std::size_t i : order) list.push_back(split[i]);
      ve::finalize_diagnostics(list, rank);
      std::vector<std::string> scenarios;
      for (const auto& d : list) {
        ASSERT_TRUE(d.condition_scenario.has_value());
        std::string text;
        for (const auto& [name, value] : *d.condition_scenario) text += fmt::format("{}={};", name, value);
        scenarios.push_back(text);
        // The context was written for a scenario that can hold with the joined one.
        const std::string& own = d.context->actual_value->get_ref<const std::string&>();
        // Looks for the opposite value of each joined condition. On a finding joined to
        // C1=true;C3=true; a context text holding C3=false; would be a contradiction, while a
        // condition the text does not mention is no conflict.
        for (const auto& [name, value] : *d.condition_scenario)
          EXPECT_EQ(own.find(fmt::format("{}={};", name, !value)), std::string::npos) << own << " under " << text;
      }
      // C1 and (C2 or C3) covers the same deployments as C1 with C2 plus C1 with C3. In the first
      // split the second scenario carries C2=false, which can go: where C2 is true, the first
      // scenario already gives the finding.
      EXPECT_EQ(scenarios, (std::vector<std::string>{"C1=true;C2=true;", "C1=true;C3=true;"}));
      // Whole findings are compared, contexts included, so the choice of which finding carries a
      // joined scenario must also be the same in each order.
      if (!reference) reference = list;
      EXPECT_EQ(list, *reference);
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// Assignments no deployment can give count for nothing: a finding every deployment gives carries
// no scenario, one that holds wherever a condition is set holds under that condition alone, and
// only an answer widens a scenario (an open question keeps the split).
TEST(Finalize, ScenarioSplitsWidenOverAssignmentsThatCannotHold) {
  using Pairs = std::vector<std::pair<std::string, bool>>;
  const auto under = [](const Pairs& pairs) {
    auto d = finding("I9040", Severity::Info, "no tags");
    dg::ScenarioMap scenario;
    for (const auto& [name, value] : pairs) scenario.insert_or_assign(name, value);
    d.condition_scenario = std::move(scenario);
    return d;
  };
  const auto rank = [](std::string_view name) -> std::optional<std::uint32_t> {
    if (name.size() != 2 || name[0] != 'C') return std::nullopt;
    return static_cast<std::uint32_t>(name[1] - '0');
  };
  using CanHold = std::function<bool(const formwork::template_model::resolved_value::ConditionScenario&)>;
  // C1 and C2 exclude each other and one of them always holds (one parameter, two values).
  const CanHold exactly_one = [](const auto& s) {
    const auto c1 = s.get("C1");
    const auto c2 = s.get("C2");
    // A scenario that leaves either condition unset can hold; just an equal pair is ruled out.
    return !(c1 && c2 && *c1 == *c2);
  };
  // C1 implies C2.
  const CanHold implies = [](const auto& s) { return !(s.get("C1") == true && s.get("C2") == false); };
  const CanHold anything = [](const auto&) { return true; };
  struct Case {
    const char* name;
    std::vector<Pairs> held;
    CanHold can_hold;
    std::vector<std::string> joined;
  };
  // Under exactly_one, C1 true together with C1 false and C2 true covers all that can happen, as
  // both false is ruled out, so no scenario is left. With nothing ruled out the same two findings
  // mean C1 or C2, and C2=true loses its C1=false because C1=true is covered anyway. Under
  // implies, both true shrinks to C1=true, as C1 true with C2 false cannot hold; C1 false with C2
  // true stays, as flipping either value gives a scenario that can hold.
  const std::vector<Case> cases = {
      {"every deployment gives it", {{{"C1", true}}, {{"C1", false}, {"C2", true}}}, exactly_one, {""}},
      {"no assignment ruled out keeps the split",
       {{{"C1", true}}, {{"C1", false}, {"C2", true}}},
       anything,
       {"C1=true;", "C2=true;"}},
      {"the implied condition stands for both", {{{"C1", true}, {"C2", true}}, {{"C1", false}, {"C2", true}}}, implies,
       {"C2=true;"}},
      {"a condition another one implies is left out", {{{"C1", true}, {"C2", true}}}, implies, {"C1=true;"}},
      {"where the other values can hold, nothing widens", {{{"C1", false}, {"C2", true}}}, implies,
       {"C1=false;C2=true;"}},
      {"only a deployment that cannot hold is left out", {{{"C1", true}}}, implies, {"C1=true;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<dg::Diagnostic> list;
    for (const Pairs& pairs : c.held) list.push_back(under(pairs));
    ve::finalize_diagnostics(list, rank, c.can_hold);
    std::vector<std::string> scenarios;
    for (const auto& d : list) {
      std::string text;
      if (d.condition_scenario)
        for (const auto& [name, value] : *d.condition_scenario) text += fmt::format("{}={};", name, value);
      // Empty for a finding that carries no scenario, which is what the first row expects.
      scenarios.push_back(text);
    }
    EXPECT_EQ(scenarios, c.joined);
  }
}

// A scenario another one of the same finding covers where it can hold (it and not the other can
// never hold together) is left out; an answer not given, or a pair past the allowance, keeps
// both, and only a pair left unasked marks the allowance reached.
TEST(Finalize, ScenariosAnotherOneCoversWhereTheyCanHoldAreLeftOut) {
  using Pairs = std::vector<std::pair<std::string, bool>>;
  // The message tells findings apart: scenarios are weighed against others with the same message,
  // so a and b below are two findings with scenarios of their own.
  const auto under = [](const std::string& message, const Pairs& pairs) {
    auto d = finding("F3003", Severity::Error, message);
    dg::ScenarioMap scenario;
    for (const auto& [name, value] : pairs) scenario.insert_or_assign(name, value);
    d.condition_scenario = std::move(scenario);
    return d;
  };
  const auto rank = [](std::string_view name) -> std::optional<std::uint32_t> {
    if (name.size() != 2 || name[0] != 'C') return std::nullopt;
    return static_cast<std::uint32_t>(name[1] - '0');
  };
  using CanHold = std::function<bool(const formwork::template_model::resolved_value::ConditionScenario&)>;
  // C1 and C2 exclude each other and may both be false (one parameter, three values): C1
  // implies not C2.
  const CanHold exclusive = [](const auto& s) { return !(s.get("C1") == true && s.get("C2") == true); };
  // C1 and C2 hold together or not at all.
  const CanHold equivalent = [](const auto& s) {
    const auto c1 = s.get("C1");
    const auto c2 = s.get("C2");
    // An unset condition counts as possible, so a single value is never ruled out by itself.
    return !(c1 && c2 && *c1 != *c2);
  };
  const CanHold anything = [](const auto&) { return true; };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Pairs>> held;  // (message, scenario)
    CanHold can_hold;
    ve::CoverAllowance allowance;
    std::vector<std::string> joined;  // "message:pairs" in report order
    bool reached;
  };
  // The default allowance, large enough that no row using it reaches a cap.
  const ve::CoverAllowance plenty;
  // Under exclusive, C1=true with C2=true cannot hold, so C2=false covers C1=true; the reverse
  // fails, as both may be false. Under equivalent each covers the other, and C1 stays by rank. Two
  // scenarios make two pairs, one each way: left = 2 is enough for a and leaves none for b, which
  // keeps both scenarios and sets reached, while per_finding = 2 lets both finish. The last row's
  // scenarios contradict each other as written, so even left = 0 is not reached.
  const std::vector<Case> cases = {
      {"covered by implication", {{"m", {{"C2", false}}}, {"m", {{"C1", true}}}}, exclusive, plenty, {"m:C2=false;"},
       false},
      {"covered by implication, a scenario setting more conditions",
       {{"m", {{"C2", false}}}, {"m", {{"C1", true}, {"C3", true}}}},
       exclusive,
       plenty,
       {"m:C2=false;"},
       false},
      {"not covered where both can hold alone", {{"m", {{"C2", false}}}, {"m", {{"C1", true}}}}, anything, plenty,
       {"m:C1=true;", "m:C2=false;"}, false},
      {"only the way the implication goes", {{"m", {{"C2", true}}}, {"m", {{"C1", false}}}}, exclusive, plenty,
       {"m:C1=false;"}, false},
      {"scenarios that exclude each other are not covered", {{"m", {{"C2", true}}}, {"m", {{"C1", true}}}}, exclusive,
       plenty, {"m:C1=true;", "m:C2=true;"}, false},
      {"of two that cover each other the earlier declared stays", {{"m", {{"C2", true}}}, {"m", {{"C1", true}}}},
       equivalent, plenty, {"m:C1=true;"}, false},
      {"the finding's cap reached keeps both", {{"m", {{"C2", false}}}, {"m", {{"C1", true}}}}, exclusive,
       ve::CoverAllowance{.per_finding = 0}, {"m:C1=true;", "m:C2=false;"}, true},
      {"the validation's cap reached keeps both", {{"m", {{"C2", false}}}, {"m", {{"C1", true}}}}, exclusive,
       ve::CoverAllowance{.left = 0}, {"m:C1=true;", "m:C2=false;"}, true},
      {"the cap is per finding",
       {{"a", {{"C2", false}}}, {"a", {{"C1", true}}}, {"b", {{"C2", false}}}, {"b", {{"C1", true}}}},
       exclusive,
       ve::CoverAllowance{.per_finding = 2},
       {"a:C2=false;", "b:C2=false;"},
       false},
      {"the validation's pairs are shared by its findings",
       {{"a", {{"C2", false}}}, {"a", {{"C1", true}}}, {"b", {{"C2", false}}}, {"b", {{"C1", true}}}},
       exclusive,
       ve::CoverAllowance{.left = 2},
       {"a:C2=false;", "b:C1=true;", "b:C2=false;"},
       true},
      {"a pair answered as written needs no question",
       {{"m", {{"C1", true}, {"C2", true}}}, {"m", {{"C1", false}, {"C2", false}}}},
       anything,
       ve::CoverAllowance{.left = 0},
       {"m:C1=false;C2=false;", "m:C1=true;C2=true;"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every order the findings may arrive in gives the one report.
    std::vector<std::size_t> order(c.held.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    do {
      std::vector<dg::Diagnostic> list;
      for (const std::size_t i : order) list.push_back(under(c.held[i].first, c.held[i].second));
      // A fresh copy for each order, because the call uses up the pairs left and sets reached in
      // the allowance it is given.
      ve::CoverAllowance allowance = c.allowance;
      ve::finalize_diagnostics(list, rank, c.can_hold, &allowance);
      std::vector<std::string> scenarios;
      for (const auto& d : list) {
        std::string text = d.message + ":";
        if (d.condition_scenario)
          for (const auto& [name, value] : *d.condition_scenario) text += fmt::format("{}={};", name, value);
        scenarios.push_back(text);
      }
      EXPECT_EQ(scenarios, c.joined);
      EXPECT_EQ(allowance.reached, c.reached);
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// The cover step's questions: a finding with many scenarios asks at most its cap of pairs, and
// the questions of many findings grow with their number, not its square.
TEST(Finalize, CoveredScenarioQuestionsAreBoundedPerFindingAndLinearInFindings) {
  using formwork::template_model::resolved_value::ConditionScenario;
  const auto rank = [](std::string_view) -> std::optional<std::uint32_t> { return std::nullopt; };
  std::size_t questions = 0;
  // Answers true each time, so no scenario is found covered, nothing drops out of the list, and
  // the questions are not cut short.
  const ve::ScenarioCanHold counted = [&questions](const ConditionScenario&) {
    ++questions;
    return true;
  };
  const auto under = [](const std::string& message, std::string condition) {
    auto d = finding("F3003", Severity::Error, message);
    d.condition_scenario = dg::ScenarioMap{{std::move(condition), true}};
    return d;
  };
  {
    // 20 scenarios no other one covers: 380 pairs would need asking, past a cap of 64.
    std::vector<dg::Diagnostic> list;
    for (int i = 0; i < 20; ++i) list.push_back(under("m", fmt::format("Cond{:02}", i)));
    ve::CoverAllowance allowance{.per_finding = 64};
    ve::join_scenario_splits(list, rank, counted, &allowance);
    EXPECT_EQ(list.size(), 20u);
    EXPECT_TRUE(allowance.reached);
    // left starts at the validation's limit, so the difference is what this finding spent: its cap
    // of 64, not all 20 * 19 = 380 ordered pairs.
    EXPECT_EQ(ve::MAX_COVER_PAIRS_PER_VALIDATION - allowance.left, 64u);
    // The report names the budget with the validation's allowance; the findings stay exact.
    const auto record = ve::budget_exhaustion_record(BudgetKind::ScenarioCoverPairs);
    EXPECT_EQ(record.kind, "scenarioCoverPairs");
    EXPECT_EQ(record.limit, ve::MAX_COVER_PAIRS_PER_VALIDATION);
    EXPECT_FALSE(record.analysis_incomplete);
  }
  // Gives each message two scenarios, so the work should grow with the number of messages alone.
  // The counter is reset after the list is built and read after the join.
  const auto questions_for = [&](int findings) {
    std::vector<dg::Diagnostic> list;
    for (int i = 0; i < findings; ++i) {
      list.push_back(under(fmt::format("m{}", i), "A"));
      list.push_back(under(fmt::format("m{}", i), "B"));
    }
    questions = 0;
    ve::CoverAllowance allowance;
    ve::join_scenario_splits(list, rank, counted, &allowance);
    EXPECT_EQ(list.size(), static_cast<std::size_t>(2 * findings));
    EXPECT_FALSE(allowance.reached);
    return questions;
  };
  const std::size_t at_n = questions_for(100);
  const std::size_t at_4n = questions_for(400);
  // Without this, an implementation that asked nothing would pass the comparison below as 0 <= 0.
  ASSERT_GT(at_n, 0u);
  // Four times the findings may cost four times the questions; weighing each finding against each
  // other one would cost about sixteen times as many.
  EXPECT_LE(at_4n, 4 * at_n);
}

// With the model's own "can this hold": a parameter's allowed values make IsProd imply not IsDev,
// so {IsProd: true} adds nothing to {IsDev: false}; once the condition search has spent its
// work, the question is left open and both stay.
TEST(Finalize, CoveredScenariosFollowTheModelAndAnOpenQuestionKeepsThem) {
  // Env has a third value, test, so IsProd and IsDev may both be false but not both true. The
  // cover therefore goes one way: IsProd true implies IsDev false, not the reverse.
  constexpr std::string_view text = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  Q: {Type: AWS::SQS::Queue}
)";
  // Runs the full finalizing with the model's own rank and answers, and returns the remaining
  // scenarios as text. It is called on two models built from the same text, so a difference in the
  // result comes from the state of the model.
  const auto joined_under = [](const tmm::SemanticModel& model) {
    std::vector<dg::Diagnostic> list;
    const std::vector<std::pair<std::string, bool>> held = {{"IsDev", false}, {"IsProd", true}};
    for (const auto& [name, value] : held) {
      auto d = finding("F3003", Severity::Error, "m");
      d.condition_scenario = dg::ScenarioMap{{name, value}};
      list.push_back(std::move(d));
    }
    const ve::ScenarioCanHold can_hold = [&model](const auto& s) { return tmm::scenario_can_hold(model, s); };
    ve::CoverAllowance allowance;
    ve::finalize_diagnostics(list, ve::declared_condition_rank(model), can_hold, &allowance);
    std::vector<std::string> out;
    for (const auto& d : list) {
      std::string t;
      // value_or gives a temporary map that lives for the whole loop; a finding without a scenario
      // adds nothing to the text.
      for (const auto& [name, value] : d.condition_scenario.value_or(dg::ScenarioMap{}))
        t += fmt::format("{}={};", name, value);
      out.push_back(t);
    }
    return out;
  };
  const auto answered = build_model(text);
  ASSERT_NE(answered, nullptr);
  EXPECT_EQ(joined_under(*answered), std::vector<std::string>{"IsDev=false;"});

  // A model of its own, since the charge below uses up the search work of the model it is made on.
  const auto spent = build_model(text);
  ASSERT_NE(spent, nullptr);
  spent->condition_model().charge_work(formwork::template_model::conditions::MAX_TOTAL_SAT_WORK);
  // The question is open: it counts as one that can hold.
  EXPECT_TRUE(tmm::scenario_can_hold(*spent, {{"IsProd", true}, {"IsDev", true}}));
  // IsProd true with IsDev true is impossible, but the model can no longer show it, so neither
  // scenario is dropped.
  EXPECT_EQ(joined_under(*spent), (std::vector<std::string>{"IsDev=false;", "IsProd=true;"}));
}

TEST(BoundPerRule, KeepsEachRulesFirstDistinctFindingsInReportOrderWhateverTheProductionOrder) {
  // The message carries the id as well, so two findings made here are equal just when both rule
  // and id are.
  const auto at = [](std::string rule, std::string id) {
    auto d = finding(std::move(rule), Severity::Info, "m " + id);
    d.entity = resource_entity(id);
    return d;
  };
  // Rule I9 finds five resources (one twice); W1 finds two, under the bound of three.
  const std::vector<dg::Diagnostic> produced = {at("I9", "E"), at("W1", "B"), at("I9", "C"), at("I9", "A"),
                                                at("I9", "A"), at("W1", "A"), at("I9", "D"), at("I9", "B")};
  // I9 found E, C, A, A, D and B. Its first three distinct ones in report order are A, B and C, so
  // D and E go, and the second A does not take up a place. W1 keeps its order of production, B
  // before A, ahead of the bounded rule.
  const std::vector<dg::Diagnostic> expected = {at("W1", "B"), at("W1", "A"), at("I9", "A"), at("I9", "B"),
                                                at("I9", "C")};
  std::vector<dg::Diagnostic> reversed(produced.rbegin(), produced.rend());
  std::vector<dg::Diagnostic> forward = produced;
  EXPECT_TRUE(ve::bound_findings_per_rule(forward, 3));
  EXPECT_EQ(forward, expected);
  EXPECT_TRUE(ve::bound_findings_per_rule(reversed, 3));
  // The rules under the bound keep their own order; the bounded rule's findings are the same.
  EXPECT_EQ(std::vector<dg::Diagnostic>(reversed.begin() + 2, reversed.end()),
            std::vector<dg::Diagnostic>(expected.begin() + 2, expected.end()));

  // Five distinct findings fit a bound of five: nothing moves.
  std::vector<dg::Diagnostic> within = produced;
  // False reports that nothing was dropped, and the list then stays as produced, with the repeated
  // A still in it.
  EXPECT_FALSE(ve::bound_findings_per_rule(within, 6));
  EXPECT_EQ(within, produced);
}

TEST(BoundPerRule, AListBoundWhileItGrowsKeepsWhatOneBoundAtTheEndKeeps) {
  const auto at = [](std::string rule, std::size_t n) {
    auto d = finding(std::move(rule), Severity::Info, fmt::format("m {}", n));
    // Three digits keep text order equal to number order: R002 sorts before R010, where R2 would
    // sort after R10.
    d.entity = resource_entity(fmt::format("R{:03}", n));
    return d;
  };
  struct GrowingCase {
    const char* name;
    std::vector<dg::Diagnostic> produced;
    bool dropped;
  };
  // With a bound of 3 a pass runs at 6 findings, then at twice what it left.
  std::vector<dg::Diagnostic> descending, mixed, repeated, under;
  // The numbers fall from 200 to 1, so each new finding sorts before the earlier ones and pushes
  // one out once the rule is full. A bound that kept the first ones produced would fail here.
  for (std::size_t n = 0; n < 200; ++n) descending.push_back(at("I9", 200 - n));
  // Since 101 is prime, n * 37 % 101 runs through all 101 numbers in a scattered order and then
  // starts again, which brings some findings of I9 back far from their first copies. Every third
  // finding goes to W1.
  for (std::size_t n = 0; n < 200; ++n) mixed.push_back(at(n % 3 == 0 ? "W1" : "I9", (n * 37) % 101));
  for (std::size_t n = 0; n < 200; ++n) repeated.push_back(at("I9", n % 2));
  // A rule of its own for each finding: no rule comes near its bound, so the list may grow to 200
  // and its length is not checked.
  for (std::size_t n = 0; n < 200; ++n) under.push_back(at(fmt::format("R{}", n), n));
  const GrowingCase cases[] = {
      {"one rule, found in reverse order", descending, true},
      {"two rules, in mixed order with repeats", mixed, true},
      {"one rule, two distinct findings repeated", repeated, false},
      {"many rules, each under the bound", under, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<dg::Diagnostic> once = c.produced;
    const bool dropped_once = ve::bound_findings_per_rule(once, 3);

    // A new model for each case, because the bound records spent budgets in the model's tracker
    // and the check below reads them.
    const auto growing_model = build_model("Resources:\n  Q:\n    Type: AWS::SQS::Queue\n");
    ASSERT_TRUE(growing_model);
    ve::GrowingFindingsBound bound(*growing_model, 3);
    std::vector<dg::Diagnostic> growing;
    std::size_t largest = 0;
    for (const auto& d : c.produced) {
      growing.push_back(d);
      // Called after each added finding; it decides by itself when a pass is due.
      bound(growing);
      largest = std::max(largest, growing.size());
    }
    // Between passes the list may hold more than the bound allows, so one last pass is needed
    // before the comparison.
    ve::bound_findings_per_rule(growing, 3);
    EXPECT_EQ(dropped_once, c.dropped);
    EXPECT_EQ(growing, once);
    const auto recorded = growing_model->budget_tracker->recorded();
    EXPECT_EQ(std::find(recorded.begin(), recorded.end(), BudgetKind::FindingsPerRule) != recorded.end(), c.dropped);
    // Rules that keep finding never make the list much longer than the bound.
    if (c.dropped) {
      // Two rules can keep 3 each, so a pass may leave 6 findings and the next one comes at 12,
      // which is the limit checked here.
      EXPECT_LE(largest, 4U * 3U) << "the list grew with the findings";
    }
  }
}

TEST(BoundPerValidation, KeepsTheFirstFindingsInReportOrderWhileTheListGrows) {
  const auto at = [](std::string rule, std::size_t n) {
    auto d = finding(std::move(rule), Severity::Info, fmt::format("m {}", n));
    d.entity = resource_entity(fmt::format("R{:03}", n));
    return d;
  };
  // A bound of 3 per rule and 10 for the validation; every rule stays within its own bound.
  constexpr std::size_t kPerRule = 3;
  constexpr std::size_t kTotal = 10;
  struct Case {
    const char* name;
    std::vector<dg::Diagnostic> produced;
    bool dropped;
  };
  std::vector<dg::Diagnostic> many_rules, reversed, repeated, under;
  // n % 200 gives R0 the findings 0 and 200, R1 the findings 1 and 201, and so on: 200 rules with
  // two findings each, within the bound of 3, so just the total can drop any.
  for (std::size_t n = 0; n < 400; ++n) many_rules.push_back(at(fmt::format("R{}", n % 200), n));
  // The numbers run down from 399, and integer division puts neighbours such as 399 and 398 under
  // one rule, R199.
  for (std::size_t n = 0; n < 400; ++n) reversed.push_back(at(fmt::format("R{}", (399 - n) / 2), 399 - n));
  // n % 8 also settles n % 4, so the 400 findings hold eight distinct ones, below the total of 10;
  // repeats must not count towards it.
  for (std::size_t n = 0; n < 400; ++n) repeated.push_back(at(fmt::format("R{}", n % 4), n % 8));
  // Exactly ten findings: reaching the bound is still allowed, and only passing it drops any.
  for (std::size_t n = 0; n < kTotal; ++n) under.push_back(at(fmt::format("R{}", n), n));
  const Case cases[] = {
      {"many rules, two findings each", many_rules, true},
      {"many rules, found in reverse order", reversed, true},
      {"few distinct findings repeated", repeated, false},
      {"as many findings as the bound", under, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<dg::Diagnostic> once = c.produced;
    ve::bound_findings_per_rule(once, kPerRule);
    EXPECT_EQ(ve::bound_findings_total(once, kTotal), c.dropped);
    if (c.dropped) {
      // The first findings in report order, whatever order they were produced in.
      std::vector<dg::Diagnostic> report = c.produced;
      ve::finalize_diagnostics(report);
      EXPECT_EQ(once, std::vector<dg::Diagnostic>(report.begin(), report.begin() + kTotal));
    }

    const auto growing_model = build_model("Resources:\n  Q:\n    Type: AWS::SQS::Queue\n");
    ASSERT_TRUE(growing_model);
    ve::GrowingFindingsBound bound(*growing_model, kPerRule, kTotal);
    std::vector<dg::Diagnostic> growing;
    std::size_t largest = 0;
    for (const auto& d : c.produced) {
      growing.push_back(d);
      bound(growing);
      largest = std::max(largest, growing.size());
    }
    ve::bound_findings_per_rule(growing, kPerRule);
    ve::bound_findings_total(growing, kTotal);
    // Lists that were not cut may still differ in order and in repeats, so both are finalized
    // before they are compared.
    ve::finalize_diagnostics(growing);
    ve::finalize_diagnostics(once);
    EXPECT_EQ(growing, once);
    const auto recorded = growing_model->budget_tracker->recorded();
    EXPECT_EQ(std::find(recorded.begin(), recorded.end(), BudgetKind::FindingsPerValidation) != recorded.end(),
              c.dropped);
    // Many rules that each keep within their own bound never make the list much longer than
    // the validation's.
    EXPECT_LE(largest, 4U * kTotal) << "the list grew with the findings";
  }
}

}  // namespace
}  // namespace engine_test

/*
 * Runs whole templates through the validation pipeline with a fake engine that returns findings
 * chosen by the test, so that whatever else is in the report comes from the pipeline itself. The
 * helpers share one schema validator and pass the text, an engine and a config to a single entry
 * point. The tests follow the report from the parse onwards: text that cannot be read, the
 * pipeline's own notices, filtering and suppression, ordering and removal of duplicates, budgets,
 * metadata and log lines. The last two tests check that equal input gives equal reports and that
 * the finishing work grows linearly.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/diagnostics/metrics.hpp"
#include "engine_support.hpp"
#include "scaling.hpp"
#include "formwork/common/log.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/parser/finding_bound.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"

namespace engine_test {
namespace {

using formwork::rules::FilterConfig;
using formwork::rules::RuleFilterConfig;
using formwork::schema_validator::SchemaValidator;

// The static is built on the first call and shared by the tests after that, so the schemas are
// loaded once per process. The phase test also relies on this being one instance, because it
// compares the report's schema_init with this validator's load metric.
const SchemaValidator& validator() {
  static const SchemaValidator v = SchemaValidator::new_default();
  return v;
}

// Returns the result unopened for tests that expect a failure. The name "t.yaml" is the one the
// report gives back as file_path, and it is used for JSON texts too.
ve::ReportResult run(const FakeEngine& engine, std::string_view text, ve::ValidateConfig config = {}) {
  return ve::validate_bytes_with_path(engine, validator(), text, std::move(config), "t.yaml");
}

// For tests that expect a report. The ASSERT macros return without a value and cannot be used in
// this function, so a failure is recorded with ADD_FAILURE and an empty report is returned; the
// caller's later checks then run on that empty report.
dg::ValidationReport report_of(const FakeEngine& engine, std::string_view text, ve::ValidateConfig config = {}) {
  auto r = run(engine, text, std::move(config));
  if (!r) {
    ADD_FAILURE() << "validation failed: " << r.error().text();
    return {};
  }
  return std::move(r).value();
}

// The baseline template: the pipeline adds no findings of its own here, so the report of a run
// with default settings shows only what the engine gave.
constexpr std::string_view QUEUE = R"(
Resources:
  Queue:
    Type: AWS::SQS::Queue
)";

// The set of valid InstanceType values depends on the region, so validating this template without
// a region brings out the I9003 notice.
constexpr std::string_view INSTANCE = R"(
Resources:
  Box:
    Type: AWS::EC2::Instance
    Properties:
      InstanceType: t3.micro
)";

// The AWS::CDK::Metadata resource is what sets this template apart from QUEUE and makes the
// pipeline treat it as CDK output.
constexpr std::string_view CDK = R"(
Resources:
  Queue:
    Type: AWS::SQS::Queue
  CDKMetadata:
    Type: AWS::CDK::Metadata
)";

// Thirteen references to a two-valued parameter joined: more values than the expansion budget.
// Thirteen parameters of two allowed values each: more joined texts than the enumeration keeps.
std::string budget_template() {
  // Each of the 13 parameters takes "a" or "b" independently, so the joined TopicName has 2^13 =
  // 8192 possible values.
  std::string refs;
  std::string parameters;
  for (int i = 0; i < 13; ++i) {
    refs += fmt::format("{}{{\"Ref\": \"P{}\"}}", i ? ", " : "", i);
    parameters += fmt::format("{}\"P{}\": {{\"Type\": \"String\", \"AllowedValues\": [\"a\", \"b\"]}}", i ? ", " : "", i);
  }
  // fmt prints a doubled brace as a single one, so "{{{}}}" puts braces around the inserted text.
  // The parameters fill the first placeholder and the references the second, inside the Join list.
  return fmt::format(
      R"({{"Parameters": {{{}}},
          "Resources": {{"R": {{"Type": "AWS::SNS::Topic", "Properties": {{
              "TopicName": {{"Fn::Join": ["-", [{}]]}}}}}}}}}})",
      parameters, refs);
}

// Builds a config inside a table row from the defaults and one edit. The lambda has to take its
// argument by reference, as in auto& c; with a plain auto it would change a copy and the defaults
// would come back.
ve::ValidateConfig with(auto edit) {
  ve::ValidateConfig c;
  edit(c);
  return c;
}

// A text that cannot be parsed still gives a report, not a failed call: one F1101 finding with
// status Error, and the engine is not asked.
TEST(Pipeline, UnreadableOrOversizedTextGivesTheParseReport) {
  RuleFilterConfig exclude_f1101;
  exclude_f1101.ids = {"F1101"};
  struct Case {
    const char* name;
    std::string text;
    ve::ValidateConfig config;
    // The line on which the parse finding stands, or nullopt when it must have no location at all,
    // as for a text refused for its size.
    std::optional<std::uint32_t> line;
  };
  // The oversized text is exactly one byte over the limit. The last row sets a Fatal floor,
  // excludes F1101 by id and turns strict on, and the finding must still be there: the parse
  // report does not pass through the filters, otherwise a user's filter could hide that nothing
  // was validated.
  const std::vector<Case> cases = {
      {"broken JSON", "{\"Resources\": [1, }", {}, 1},
      {"over the size limit", std::string(tmm::MAX_TEMPLATE_BYTES + 1, ' '), {}, std::nullopt},
      {"whatever the floor and filters say", "{\"Resources\": [1, }",
       with([&](auto& c) {
         c.severity_level = Severity::Fatal;
         c.filter = FilterConfig({}, exclude_f1101);
         c.strict = true;
       }),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine({finding("c.rule", Severity::Error, "never asked")});
    const auto report = report_of(engine, c.text, c.config);
    // The engine has a finding ready, so the count of 0 together with the single F1101 shows that
    // the pipeline returned before evaluating.
    EXPECT_EQ(engine.evaluations, 0);
    EXPECT_EQ(report.status, dg::ReportStatus::Error);
    EXPECT_EQ(report.file_path, "t.yaml");
    EXPECT_EQ(report.version, "1.12.1");
    ASSERT_EQ(report.diagnostics.size(), 1u);
    const auto& d = report.diagnostics[0];
    EXPECT_EQ(d.rule_id, "F1101");
    EXPECT_EQ(d.phase, dg::Phase::Parse);
    EXPECT_FALSE(d.entity);
    EXPECT_FALSE(d.context);
    EXPECT_EQ(d.location.has_value(), c.line.has_value());
    if (c.line && d.location) {
      EXPECT_EQ(d.location->start_line, *c.line);
      EXPECT_EQ(d.location->end_line, *c.line);
      // A parse error is a point, not a range, so both columns are equal.
      EXPECT_EQ(d.location->start_column, d.location->end_column);
    }
    EXPECT_EQ(report.metadata.counts, (dg::Summary{1, 0, 0, 0, 0}));
    EXPECT_EQ(report.metadata.rules_evaluated, 0u);
    EXPECT_EQ(report.metadata.resources_scanned, 0u);
    EXPECT_EQ(report.metadata.suppressed, 0u);
    EXPECT_EQ(report.metadata.strict, c.config.strict);
    EXPECT_EQ(report.metadata.severity_level, c.config.severity_level);
    EXPECT_FALSE(report.metadata.budget_exhaustions);
    // Works on a copy with the total cleared, because the total is measured and cannot be
    // predicted. The remaining metrics must equal the defaults, as no later phase ran.
    auto others = report.performance;
    others.validate_total = {};
    EXPECT_EQ(others, dg::PerformanceMetrics{});
  }
}

TEST(Pipeline, OwnFindingsAndTheirRemoval) {
  // Both values are invalid overrides. The expected W9012 text is put together from what
  // invalid_overrides returns, so the table checks how the problems are joined and not how each is
  // worded.
  ve::ValidateConfig bad_overrides;
  bad_overrides.pseudo_parameter_overrides.account_id = "12";
  bad_overrides.pseudo_parameter_overrides.partition = "azure";
  const auto problems = bad_overrides.pseudo_parameter_overrides.invalid_overrides();
  ASSERT_EQ(problems.size(), 2u);

  // The two SAM errors differ only in their message. The engine returns them in the order
  // sam_error2, sam_error, and the report must give "bad event" before "no handler".
  const auto sam_error = finding("E0001", Severity::Error, "Error transforming template: bad event", RuleOrigin::Engine);
  const auto sam_error2 = finding("E0001", Severity::Error, "Error transforming template: no handler", RuleOrigin::Engine);
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<dg::Diagnostic> engine_findings;
    ve::ValidateConfig config;
    std::vector<std::pair<std::string, std::string>> expected;  // rule, message
  };
  const std::string no_region_message =
      "No region supplied; region-scoped instance/node types were validated against all regions. A value reported "
      "valid here may still be unavailable in your target region - pass a region to validate against it "
      "specifically.";
  // The model reports every spaced dynamic reference; a rule reporting the same one at the same
  // place leaves a single finding.
  constexpr std::string_view SPACED = R"(
Resources:
  Param:
    Type: AWS::SSM::Parameter
    Properties: {Type: String, Value: "{{ resolve:ssm:/a}}", Description: "{{ resolve:ssm:/b}}"}
)";
  // Each brace of the message is doubled for fmt, so "a" gives '{{ resolve:ssm:/a}}' with two
  // braces on either side.
  const auto spaced_message = [](std::string_view name) {
    return fmt::format("'{{{{ resolve:ssm:/{}}}}}' has spaces and will not be resolved as a dynamic reference. "
                       "Remove spaces from '{{{{resolve:...}}}}'",
                       name);
  };
  // To count as the same finding as the model's, this one has to agree with it in rule, message,
  // resource and property path. A change to the model's wording would make the row fail with an
  // extra finding.
  auto rule_spaced = finding("W1053", Severity::Warn, spaced_message("a"), RuleOrigin::Engine);
  rule_spaced.entity = resource_entity("Param");
  rule_spaced.property_path = "Properties.Value";
  rule_spaced.suggested_fix = "Remove spaces from the dynamic reference";
  auto elsewhere = rule_spaced;
  // The same text under Properties.Type is a different place. That row therefore expects three
  // findings: this one, the model's for /a and the model's for /b.
  elsewhere.property_path = "Properties.Type";
  // In the SAM row the invalid overrides would give W9012, but with a transform error present only
  // E0001 findings remain, so even the pipeline's own notice goes. In the last row INSTANCE has no
  // region and the overrides are invalid, yet I9003 and W9012 are both missing: disabling
  // built-ins removes the pipeline's notices along with Engine findings and leaves Guard and
  // Custom ones. There the custom error comes before the guard warning, although the engine
  // returned them the other way round.
  const std::vector<Case> cases = {
      {"invalid overrides joined by '; '", QUEUE, {}, bad_overrides,
       {{"W9012", fmt::format("Invalid pseudo-parameter override(s): {}; {}", problems[0], problems[1])}}},
      {"region-scoped value without a region", INSTANCE, {}, {}, {{"I9003", no_region_message}}},
      {"a defect a rule reported at the same place is reported once", SPACED, {rule_spaced}, {},
       {{"W1053", spaced_message("a")}, {"W1053", spaced_message("b")}}},
      {"the same text at another place is another finding", SPACED, {elsewhere}, {},
       {{"W1053", spaced_message("a")}, {"W1053", spaced_message("a")}, {"W1053", spaced_message("b")}}},

      {"a region suppresses the region notice", INSTANCE, {},
       with([](auto& c) { c.pseudo_parameter_overrides.region = "eu-west-1"; }), {}},
      {"only SAM transform errors remain when there are any", QUEUE,
       {finding("c.one", Severity::Warn, "caller"), sam_error2, sam_error}, bad_overrides,
       {{"E0001", sam_error.message}, {"E0001", sam_error2.message}}},
      {"CDK templates drop I1022 and W3010", CDK,
       {finding("I1022", Severity::Info, "a", RuleOrigin::Engine), finding("W3010", Severity::Warn, "b", RuleOrigin::Engine),
        finding("W3011", Severity::Warn, "c", RuleOrigin::Engine)},
       {}, {{"W3011", "c"}}},
      {"disabled built-ins keep only caller findings", INSTANCE,
       {finding("W3011", Severity::Warn, "builtin", RuleOrigin::Engine), finding("g.rule", Severity::Warn, "guard", RuleOrigin::Guard),
        finding("c.rule", Severity::Error, "custom", RuleOrigin::Custom)},
       with([&](auto& c) {
         // This assignment replaces the whole config, so it has to come before the flag is set; in
         // the other order the flag would be reset to its default.
         c = bad_overrides;
         c.disable_builtin_rules = true;
       }),
       {{"c.rule", "custom"}, {"g.rule", "guard"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine(c.engine_findings);
    const auto report = report_of(engine, c.text, c.config);
    // The engine is evaluated once even with built-ins disabled, since caller rules still run. The
    // next check makes sure that it was told about the flag.
    EXPECT_EQ(engine.evaluations, 1);
    EXPECT_EQ(engine.saw_disable_builtin, c.config.disable_builtin_rules);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& d : report.diagnostics) {
      // The schema's notices on create-only properties are not what this table is about.
      if (d.rule_id != "I9001") got.emplace_back(d.rule_id, d.message);
    }
    // Compares a vector, so the order of the report is checked as well as its content.
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(report.status, dg::ReportStatus::Ok);
  }
}

// The engine returns nothing here, so an E3601 finding can only come from the pipeline's own check
// of the definition.
TEST(Pipeline, StateMachineDefinitionsAreCheckedUnlessBuiltInsAreDisabled) {
  constexpr std::string_view STATE_MACHINE = R"(
Resources:
  SM:
    Type: AWS::StepFunctions::StateMachine
    Properties:
      RoleArn: arn:aws:iam::123456789012:role/r
      Definition:
        StartAt: Missing
        States:
          A:
            Type: Pass
            End: true
)";
  struct Case {
    const char* name;
    bool disable_builtin_rules;
    std::vector<std::string> expected;  // messages of the E3601 findings
  };
  const std::vector<Case> cases = {
      {"built-in rules on", false, {"StartAt 'Missing' does not reference a valid state at StartAt"}},
      {"built-in rules disabled", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine(std::vector<dg::Diagnostic>{});
    const auto report =
        report_of(engine, STATE_MACHINE, with([&](auto& cfg) { cfg.disable_builtin_rules = c.disable_builtin_rules; }));
    std::vector<std::string> got;
    for (const auto& d : report.diagnostics) {
      // Other findings on this template, such as schema notices, are passed over and do not affect
      // the result.
      if (d.rule_id != "E3601") continue;
      got.push_back(d.message);
      ASSERT_TRUE(d.entity);
      EXPECT_EQ(d.entity->logical_id, "SM");
      EXPECT_EQ(d.property_path, std::optional<std::string>("Properties.Definition"));
      ASSERT_TRUE(d.location);
      EXPECT_EQ(d.location->start_line, 7u);  // the Definition key
    }
    EXPECT_EQ(got, c.expected);
  }
}

// Checks read a whole Properties chosen by Fn::If property by property; the report names the
// place the template writes the value, and its span.
TEST(Pipeline, PathsInsideAWholePropertiesFnIfAreReportedAsAuthored) {
  const std::string text = R"(Parameters:
  Env: {Type: String}
Conditions:
  C: !Equals [!Ref Env, prod]
Resources:
  R:
    Type: AWS::SNS::Topic
    Properties: !If
      - C
      - DisplayName: one
        TopicName: a
      - DisplayName: two
        TopicName: a
)";
  struct Case {
    const char* path;                  // as a check reports it
    std::optional<bool> c;             // the finding's scenario, if any
    const char* reported;              // as the report gives it
    std::optional<std::uint32_t> line;  // of its span
  };
  const std::vector<Case> cases = {
      {"Properties.DisplayName.Fn::If.2", std::nullopt, "Properties.Fn::If.2.DisplayName", 12},
      {"Properties.DisplayName", true, "Properties.Fn::If.1.DisplayName", 10},
      // Both branches write TopicName alike: it is read where the true branch writes it.
      {"Properties.TopicName", std::nullopt, "Properties.Fn::If.1.TopicName", 11},
      // No branch named where the branches differ, and no scenario to pick one: as reported.
      {"Properties.DisplayName", std::nullopt, "Properties.DisplayName", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto f = finding("c.rule", Severity::Error, "m");
    f.entity = resource_entity("R");
    f.property_path = c.path;
    // Left unset for the other rows, so those paths have to be resolved from the path and the
    // branches alone.
    if (c.c) f.condition_scenario = dg::ScenarioMap{{"C", *c.c}};
    FakeEngine engine({f});
    const auto report = report_of(engine, text, {});
    const auto it = std::find_if(report.diagnostics.begin(), report.diagnostics.end(),
                                 [](const auto& d) { return d.rule_id == "c.rule"; });
    // The iterator is dereferenced below, so a missing finding has to end the test here.
    ASSERT_NE(it, report.diagnostics.end());
    EXPECT_EQ(it->property_path, std::optional<std::string>(c.reported));
    // For the row without a line only the path is checked, not whether a location is present.
    if (c.line) {
      ASSERT_TRUE(it->location);
      EXPECT_EQ(it->location->start_line, *c.line);
    }
  }
}

// An engine failure is not turned into a finding. The call itself fails and passes on the engine's
// text unchanged, so this test uses run and not report_of.
TEST(Pipeline, EngineErrorEndsTheCallWithoutReport) {
  FakeEngine engine;
  engine.error = ve::ValidationError::message("Guard file 'x.guard' failed");
  auto r = run(engine, QUEUE);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Guard file 'x.guard' failed");
}

TEST(Pipeline, AnIncludePatternThatDoesNotCompileFailsTheCallAndABadExcludeIsIgnored) {
  RuleFilterConfig bad;
  // The parenthesis is never closed, so this is not a valid regular expression.
  bad.id_patterns = {"E(30"};
  FakeEngine engine({finding("c.rule", Severity::Error, "kept")});
  // As an include, a pattern that cannot be compiled fails the call before the engine is
  // evaluated. The message only has to name the pattern, because the rest of its wording is left
  // open.
  auto included = run(engine, QUEUE, with([&](auto& c) { c.filter = FilterConfig(bad, {}); }));
  ASSERT_FALSE(included);
  EXPECT_NE(included.error().text().find("E(30"), std::string::npos) << included.error().text();
  EXPECT_EQ(engine.evaluations, 0);

  // As an exclude, the same pattern excludes nothing: the call succeeds and c.rule stays in the
  // report.
  const auto excluded = report_of(engine, QUEUE, with([&](auto& c) { c.filter = FilterConfig({}, bad); }));
  EXPECT_EQ(rule_ids(excluded.diagnostics), std::vector<std::string>{"c.rule"});
}

TEST(Pipeline, MetadataCountsWhatRemainsAndWhatWasSuppressed) {
  auto dup = finding("c.rule", Severity::Warn, "same");
  auto info = finding("c.info", Severity::Info, "info");
  auto debug = finding("c.debug", Severity::Debug, "low");
  // No finding in this test belongs to the Security category. The exclusion is there only to lower
  // rules_evaluated.
  RuleFilterConfig exclude_security;
  exclude_security.categories = {"Security"};
  // The two equal findings stand at the ends of the list, so the duplicate has to be found even
  // though they are not neighbours when they arrive.
  FakeEngine engine({dup, info, debug, dup});
  const auto report = report_of(engine, QUEUE, with([&](auto& c) {
                                  c.strict = true;
                                  c.filter = FilterConfig({}, exclude_security);
                                }));
  EXPECT_EQ(rule_ids(report.diagnostics), (std::vector<std::string>{"c.rule", "c.info"}));
  EXPECT_EQ(report.metadata.counts, (dg::Summary{0, 1, 0, 1, 0}));
  EXPECT_EQ(report.metadata.suppressed, 2u) << "the debug finding and one duplicate";
  EXPECT_TRUE(report.metadata.strict);
  EXPECT_EQ(report.metadata.resources_scanned, 1u);
  std::uint32_t security = 0;
  // The comparison yields 0 or 1, so this counts the Security rules in the engine's metadata.
  for (const auto& [id, e] : engine.rule_metadata()) security += e.category == "Security";
  // With no Security rule the subtraction below would change nothing and the check would hold even
  // if the filter were ignored.
  ASSERT_GT(security, 0u);
  EXPECT_EQ(report.metadata.rules_evaluated, engine.rule_metadata().size() - security);
  EXPECT_EQ(report.performance.engine_init, engine.init_metric());
  // Only the part from '@' onwards is compared; the name in front of it is left open, here and in
  // the schema version.
  EXPECT_EQ(report.metadata.tollard_version.substr(report.metadata.tollard_version.find('@')), "@1.57.0");
  EXPECT_EQ(report.metadata.resource_schema_version.substr(report.metadata.resource_schema_version.find('@')),
            "@2026-09-24T18:11:38Z");
}

// The phases of a report are recorded on every road through the pipeline, and they are taken
// between consecutive boundary readings, so together they span the validation.
TEST(Pipeline, PhasesFollowOneAnotherWithinTheTotal) {
  constexpr std::string_view SAM = R"(
Transform: AWS::Serverless-2016-10-31
Globals:
  Function: {Runtime: python3.12, Timeout: 30}
Resources:
  Fn:
    Type: AWS::Serverless::Function
    Properties: {Handler: index.handler, CodeUri: s3://bucket/key}
)";
  struct Case {
    const char* name;
    std::string text;
    ve::ValidateConfig config;
  };
  // The rows take different roads: with and without a SAM transform, with an exhausted budget,
  // with built-ins off and with detailed output. The init metrics have to be carried over on each
  // of them.
  const std::vector<Case> cases = {
      {"plain template", std::string(INSTANCE), {}},
      {"SAM template with globals", std::string(SAM), {}},
      {"exhausted budget", budget_template(), {}},
      {"built-in rules disabled", std::string(QUEUE), with([](auto& c) { c.disable_builtin_rules = true; })},
      {"detailed", std::string(CDK), with([](auto& c) { c.detail_level = dg::DetailLevel::Detailed; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine({finding("c.rule", Severity::Error, "one")});
    const auto report = report_of(engine, c.text, c.config);
    const auto& p = report.performance;
    // Compared for equality with the validator's stored metric, so a run must report that value
    // and not a fresh measurement.
    EXPECT_EQ(p.schema_init, validator().load_metric());
    EXPECT_EQ(p.engine_init, engine.init_metric());
  }
  // Each phase is the interval between two consecutive boundary readings, so the phases add up
  // to the span of the first and last reading: checked on fixed readings, no clock is read.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0{};
  // Five fixed readings make four intervals of very uneven length, from 7 ns up to nearly 3 s, so
  // that an interval rounded to whole milliseconds or microseconds would show in the sum.
  const Clock::time_point bounds[] = {t0, t0 + std::chrono::nanoseconds(1'234'567),
                                      t0 + std::chrono::nanoseconds(1'300'001), t0 + std::chrono::seconds(3),
                                      t0 + std::chrono::seconds(3) + std::chrono::nanoseconds(7)};
  double phases = 0;
  for (std::size_t i = 0; i + 1 < std::size(bounds); ++i) {
    const double ms = dg::metrics::phase_metric_between(bounds[i], bounds[i + 1]).duration_ms;
    EXPECT_GE(ms, 0.0);
    phases += ms;
  }
  // The whole span is 3 s and 7 ns, or 3000.000007 ms. Each interval is turned into a double on
  // its own, so the sum can differ in the last digits and is compared with a tolerance.
  EXPECT_NEAR(phases, dg::metrics::phase_metric_between(bounds[0], bounds[4]).duration_ms, 1e-9);
}

// W9052 is a built-in finding and disappears when built-ins are disabled. The status and the
// metadata have to reveal the exhausted budget even then, or an incomplete analysis would look
// complete.
TEST(Pipeline, ExhaustedBudgetsMarkTheReportWhetherOrNotTheFindingIsMade) {
  const std::string text = budget_template();
  struct Case {
    const char* name;
    ve::ValidateConfig config;
    bool finding_made;
    bool context;
  };
  // The default config keeps the context of the W9052 finding, and the Standard detail level
  // leaves it out.
  const std::vector<Case> cases = {
      {"detailed", {}, true, true},
      {"standard", with([](auto& c) { c.detail_level = dg::DetailLevel::Standard; }), true, false},
      {"built-ins disabled", with([](auto& c) { c.disable_builtin_rules = true; }), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine;
    const auto report = report_of(engine, text, c.config);
    EXPECT_EQ(report.status, dg::ReportStatus::AnalysisIncomplete);
    ASSERT_TRUE(report.metadata.budget_exhaustions);
    EXPECT_EQ(report.metadata.budget_exhaustions->front().kind, "enumExpansion");
    const auto it = std::find_if(report.diagnostics.begin(), report.diagnostics.end(),
                                 [](const auto& d) { return d.rule_id == "W9052"; });
    // Ends the test on a mismatch, because the iterator is dereferenced below whenever the finding
    // is expected.
    ASSERT_EQ(it != report.diagnostics.end(), c.finding_made);
    if (c.finding_made) {
      EXPECT_EQ(it->context.has_value(), c.context);
    }
  }
}

TEST(Pipeline, RepeatedKeysPastTheBoundOnOneRuleAreReportedAsAnExhaustedBudget) {
  std::string text = "Resources:\n  T:\n    Type: AWS::SNS::Topic\nMetadata:\n";
  // Writes the key "a" MAX_FINDINGS_PER_RULE + 5 times. The first is not a repeat, so there are 4
  // more repeats than the bound allows.
  for (std::size_t i = 0; i < formwork::template_model::parser::MAX_FINDINGS_PER_RULE + 5; ++i) text += "  a: 0\n";
  FakeEngine engine;
  const auto report = report_of(engine, text, {});
  const auto duplicates = std::count_if(report.diagnostics.begin(), report.diagnostics.end(),
                                        [](const auto& d) { return d.rule_id == "F0000"; });
  // Exactly the bound is kept, and the surplus shows only as the exhausted budget and the W9052
  // finding checked below.
  EXPECT_EQ(static_cast<std::size_t>(duplicates), formwork::template_model::parser::MAX_FINDINGS_PER_RULE);
  ASSERT_TRUE(report.metadata.budget_exhaustions);
  EXPECT_EQ(report.metadata.budget_exhaustions->front().kind, "findingsPerRule");
  EXPECT_EQ(report.metadata.budget_exhaustions->front().limit, formwork::template_model::parser::MAX_FINDINGS_PER_RULE);
  EXPECT_TRUE(std::any_of(report.diagnostics.begin(), report.diagnostics.end(),
                          [](const auto& d) { return d.rule_id == "W9052"; }));
}

TEST(Pipeline, ARuleFindingMoreThanTheBoundKeepsItsFirstFindingsAndReportsTheBudget) {
  const std::size_t bound = formwork::template_model::parser::MAX_FINDINGS_PER_RULE;
  std::vector<dg::Diagnostic> produced;
  for (std::size_t i = 0; i < bound + 5; ++i) {
    auto d = finding("c.many", Severity::Warn, "m");
    d.location = dg::SourceSpan{static_cast<std::uint32_t>(bound + 5 - i), 1, 1, 2};
    produced.push_back(std::move(d));
  }
  // A single finding of another rule, produced after the flood, to show that the bound applies to
  // each rule separately.
  produced.push_back(finding("c.once", Severity::Error, "x"));
  FakeEngine engine(produced);
  const auto report = report_of(engine, QUEUE, {});
  std::size_t many = 0;
  std::uint32_t last_line = 0;
  for (const auto& d : report.diagnostics) {
    if (d.rule_id != "c.many") continue;
    ++many;
    // A finding without a location sets 0, which fails the comparison with the bound below if it
    // is the last one.
    last_line = d.location ? d.location->start_line : 0;
  }
  EXPECT_EQ(many, bound);
  EXPECT_EQ(last_line, bound);  // the first lines in report order, not the first produced
  EXPECT_TRUE(std::any_of(report.diagnostics.begin(), report.diagnostics.end(),
                          [](const auto& d) { return d.rule_id == "c.once"; }));
  // Dropping findings at the bound makes the analysis incomplete, as an exhausted enumeration
  // does.
  EXPECT_EQ(report.status, dg::ReportStatus::AnalysisIncomplete);
  ASSERT_TRUE(report.metadata.budget_exhaustions);
  EXPECT_EQ(report.metadata.budget_exhaustions->front().kind, "findingsPerRule");
}

TEST(Pipeline, LogsTheRunAndTheFilteringByCount) {
  std::vector<std::string> lines;
  {
    // The sink lives only inside this block, so the matching records are copied into lines before
    // it is destroyed. It captures from Debug upwards.
    formwork::log::CapturingSink sink(formwork::log::Level::Debug);
    RuleFilterConfig exclude;
    exclude.ids = {"c.excluded"};
    FakeEngine engine({finding("c.debug", Severity::Debug, "low"), finding("c.excluded", Severity::Error, "x")});
    (void)report_of(engine, QUEUE, with([&](auto& c) { c.filter = FilterConfig({}, exclude); }));
    // Only two log targets are compared, so messages from other components can change without
    // breaking the test.
    for (const auto& r : sink.records())
      if (r.target == "validation_engine::engine" || r.target == "diagnostics::filter")
        lines.push_back(r.target + ": " + r.message);
  }
  // Two findings enter. The exclude filter removes c.excluded (2 -> 1), and c.debug falls below
  // the severity floor, so 0 remain and the last line counts both as suppressed. Lines are
  // compared in the order in which they were logged.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "validation_engine::engine: Validating: 1 resources, 1 types (engine=fake)",
                       "diagnostics::filter: Filters removed 1 diagnostics (2 -> 1)",
                       "validation_engine::engine: Filtered 2 -> 0 diagnostics (2 suppressed)",
                   }));
}

// Returns an empty list when the directory does not exist, which lets the test skip instead of
// fail where the corpus is not installed.
std::vector<std::filesystem::path> corpus() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = std::filesystem::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file() && std::set<std::string>{".json", ".yaml", ".yml", ".template"}.contains(e.path().extension().string()))
      files.push_back(e.path());
  // The order of directory iteration is unspecified, so sorting gives the same sequence of files
  // on every machine.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Pipeline, EveryCorpusTemplateGivesTheSameReportTwice) {
  const auto files = corpus();
  if (files.empty()) GTEST_SKIP() << "no sample corpus";
  // One engine serves both runs and all files, so state carried over from an earlier evaluation
  // would show up as a difference.
  FakeEngine engine;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    // Binary mode keeps the line endings as they are in the file.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    auto first = report_of(engine, text);
    auto second = report_of(engine, text);
    // Timings differ from run to run, so they are cleared on both sides and the rest of the two
    // reports must be equal.
    first.performance = second.performance = {};
    EXPECT_EQ(first, second);
    // Beyond being repeatable, each sample must also get past the parser; on failure the first
    // message is printed.
    EXPECT_NE(first.status, dg::ReportStatus::Error)
        << (first.diagnostics.empty() ? std::string() : first.diagnostics.front().message);
  }
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// Many resources, each with findings to complete, enrich, order and deduplicate: the work
// of the finishing steps grows with the number of findings, not with its square.
TEST(PipelineScaling, FinishingWorkGrowsLinearlyWithTheFindings) {
  // The lambda does the work for n resources, and the helper judges how the cost grows with n. The
  // template text and the findings both grow in step with n, so the input itself adds no quadratic
  // part.
  fw_test_scaling::expect_linear({{"findings on distinct resources", 200, [](std::size_t n) -> long long {
                                     std::string text = "Resources:\n";
                                     std::vector<dg::Diagnostic> produced;
                                     for (std::size_t i = 0; i < n; ++i) {
                                       // A separate id for each resource keeps the findings of
                                       // different resources from being merged as duplicates.
                                       const std::string id = fmt::format("Queue{}", i);
                                       // A property without a schema notice of its own.
                                       text += fmt::format("  {}:\n    Type: AWS::SQS::Queue\n    Properties:\n"
                                                           "      VisibilityTimeout: {}\n",
                                                           id, i % 100);
                                       auto d = finding("E3012", Severity::Error, "bad name", RuleOrigin::Engine);
                                       d.entity = resource_entity(id);
                                       d.property_path = "Properties.QueueName";
                                       // Each finding is added twice, so 2n go in and removing
                                       // duplicates has real work to do at every size.
                                       produced.push_back(d);
                                       produced.push_back(d);
                                     }
                                     FakeEngine engine(std::move(produced));
                                     const auto report = report_of(engine, text);
                                     // With n = 200, 400 findings enter and 200 remain: one for
                                     // each resource and none from the schema or the model.
                                     EXPECT_EQ(report.diagnostics.size(), n);
                                     return -1;
                                   }}});
}

}  // namespace
}  // namespace engine_test

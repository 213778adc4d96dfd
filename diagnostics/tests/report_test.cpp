// Projection of findings and reports to the exported shapes, phase timings, and
// the order-keeping map findings carry.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "formwork/diagnostics/builder.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/diagnostics/metrics.hpp"
#include "formwork/diagnostics/output.hpp"
#include "formwork/diagnostics/report_projection.hpp"

namespace formwork::diagnostics {
namespace {

using rules::RuleOrigin;
using rules::Severity;
using template_model::SourceSpan;

// A finding with every field set, as the pipeline leaves it at the Detailed level.
Diagnostic full_finding() {
  Diagnostic d;
  d.rule_id = "E3012";
  d.severity = Severity::Error;
  d.message = "'yes' is not of type 'boolean'";
  d.source = RuleOrigin::Tollard;
  d.entity = Entity{"Bucket", EntityType::Resource, "AWS::S3::Bucket"};
  d.property_path = "Properties.VersioningConfiguration.Status";
  d.suggested_fix = "use true or false";
  d.category = "Schema";
  // The four numbers are start line, start column, end line and end column; the projection tests
  // expect them back as 12, 9, 12 and 14.
  d.location = SourceSpan{12, 9, 12, 14};
  // One entry has both a resource and a span, the other has neither, so the comparison also covers
  // absent parts inside a related resource.
  d.related_resources = std::vector<RelatedResource>{
      {ResourceRef{"Param", std::nullopt}, SourceSpan{3, 3, 3, 8}, "value comes from here"},
      {std::nullopt, std::nullopt, "no place"}};
  d.condition_scenario = ScenarioMap{{"IsProd", true}, {"HasLogs", false}};
  d.documentation_url = "https://example.invalid/rules/E3012";
  d.rule_description = "Checks resource property types";
  d.phase = Phase::Schema;
  ViolationContext ctx;
  ctx.actual_value = Json("yes");
  ctx.expected_constraint = "boolean";
  ctx.property = "Status";
  ctx.lifecycle = "create-only";
  ctx.resolution_source = "Ref";
  // The keys are added as "z" then "a", so a map that sorted its keys would put "a" first and be
  // noticed.
  ctx.extra = OrderedMap<Json>{{"z", Json(1)}, {"a", Json::array({1, "x"})}};
  d.context = ctx;
  return d;
}

// Projects the same finding at both levels. Most fields must come through either way; the
// documentation link, rule description, phase and context must be absent at Standard even though
// the finding has them.
TEST(DiagnosticProjectionTest, StandardDropsEnrichmentAndDetailedKeepsIt) {
  const Diagnostic d = full_finding();
  for (auto level : {DetailLevel::Standard, DetailLevel::Detailed}) {
    SCOPED_TRACE(level == DetailLevel::Standard ? "Standard" : "Detailed");
    auto out = d.to_report(level);
    // Copied at both levels.
    EXPECT_EQ(out.rule_id, d.rule_id);
    EXPECT_EQ(out.severity, d.severity);
    EXPECT_EQ(out.message, d.message);
    EXPECT_EQ(out.source, d.source);
    EXPECT_EQ(out.entity, d.entity);
    EXPECT_EQ(out.property_path, d.property_path);
    EXPECT_EQ(out.suggested_fix, d.suggested_fix);
    EXPECT_EQ(out.category, d.category);
    EXPECT_EQ(out.start_line, 12u);
    EXPECT_EQ(out.start_column, 9u);
    EXPECT_EQ(out.end_line, 12u);
    EXPECT_EQ(out.end_column, 14u);
    EXPECT_EQ(out.related_resources, d.related_resources);
    ASSERT_TRUE(out.condition_scenario.has_value());
    // Compares the entry lists rather than the maps, because map equality ignores order and would
    // miss a projection that reordered the scenario.
    EXPECT_EQ(out.condition_scenario->entries(), d.condition_scenario->entries());
    if (level == DetailLevel::Detailed) {
      EXPECT_EQ(out.documentation_url, d.documentation_url);
      EXPECT_EQ(out.rule_description, d.rule_description);
      EXPECT_EQ(out.phase, d.phase);
      // ASSERT rather than EXPECT, since the checks below dereference the optional and must not
      // run when it is empty.
      ASSERT_TRUE(out.context.has_value());
      EXPECT_EQ(out.context, d.context);
      // Extra values keep the order they were added in, not key order.
      ASSERT_TRUE(out.context->extra.has_value());
      EXPECT_EQ(out.context->extra->entries().front().first, "z");
    } else {
      EXPECT_FALSE(out.documentation_url.has_value());
      EXPECT_FALSE(out.rule_description.has_value());
      EXPECT_FALSE(out.phase.has_value());
      EXPECT_FALSE(out.context.has_value());
    }
  }
  // Projection leaves the finding itself alone.
  EXPECT_EQ(d, full_finding());
}

// Checks how a location becomes four separate optional fields, at both levels. A finding without a
// location and one holding the all-max span must export alike.
TEST(DiagnosticProjectionTest, MissingOrNoLocationSpanExportsFourAbsentFields) {
  // The value a single coordinate takes when it is unknown. It appears as an ordinary expected
  // number in the partly known case below.
  constexpr auto MAX = SourceSpan::NONE;
  struct Case {
    const char* name;
    std::optional<SourceSpan> location;
    // Expected start line, start column, end line and end column, in the order they are asserted
    // below.
    std::optional<std::uint32_t> sl, sc, el, ec;
  };
  const Case cases[] = {
      {"no location", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"all-max span", SourceSpan::none(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"real span", SourceSpan{3, 5, 3, 12}, 3u, 5u, 3u, 12u},
      {"first line, first column", SourceSpan{1, 1, 1, 1}, 1u, 1u, 1u, 1u},
      // Only the all-max span means "no location"; a partly known span is copied.
      {"partly known span", SourceSpan{7, 2, MAX, MAX}, 7u, 2u, MAX, MAX},
  };
  for (auto level : {DetailLevel::Standard, DetailLevel::Detailed}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // The location is set after build(), so the outcome depends on the table row alone and not
      // on what the builder put there.
      auto d = RegisteredDiagnostic("W1100", "merge key").build();
      d.location = c.location;
      auto out = d.to_report(level);
      EXPECT_EQ(out.start_line, c.sl);
      EXPECT_EQ(out.start_column, c.sc);
      EXPECT_EQ(out.end_line, c.el);
      EXPECT_EQ(out.end_column, c.ec);
    }
  }
}

// A report with header, metadata and timings but no findings. Tests add their own findings, or
// leave the list empty on purpose.
ValidationReport sample_report() {
  ValidationReport r;
  r.file_path = "templates/app.yaml";
  r.status = ReportStatus::AnalysisIncomplete;
  r.version = "1.12.1";
  r.metadata.rules_evaluated = 308;
  r.metadata.tollard_version = "tollard 1.0";
  r.metadata.resource_schema_version = "schemas 2026-01";
  r.metadata.resources_scanned = 4;
  // These counts add up to 10 while the tests attach at most three findings, so equal metadata
  // after projection shows that the counts are carried over and not recounted.
  r.metadata.counts = Summary{1, 2, 3, 4, 0};
  r.metadata.suppressed = 7;
  r.metadata.strict = true;
  r.metadata.severity_level = Severity::Warn;
  r.metadata.budget_exhaustions = std::vector<BudgetExhaustionRecord>{
      {"scenarioCombinationsPerValue", "too many scenarios", 262144, true}};
  // Three phases get distinct values, so a projection that mixed them up would fail the
  // comparison.
  r.performance.schema_init = PhaseMetric{1.25};
  r.performance.model_build = PhaseMetric{3.5};
  r.performance.validate_total = PhaseMetric{10.0};
  return r;
}

TEST(ReportProjectionTest, CopiesHeaderAndProjectsFindingsInOrder) {
  for (auto level : {DetailLevel::Standard, DetailLevel::Detailed}) {
    ValidationReport r = sample_report();
    auto second = full_finding();
    second.rule_id = "W3005";
    second.location = SourceSpan::none();
    // Three kinds of location input in one list: a real span, the all-max span, and whatever the
    // builder leaves.
    r.diagnostics = {full_finding(), second, RegisteredDiagnostic("I9003", "no region").build()};

    auto out = r.to_report(level);
    EXPECT_EQ(out.file_path, r.file_path);
    EXPECT_EQ(out.status, r.status);
    EXPECT_EQ(out.version, r.version);
    EXPECT_EQ(out.metadata, r.metadata);
    EXPECT_EQ(out.performance, r.performance);
    // Must stop the test on a mismatch, because the loop below indexes the exported list by the
    // positions of the original one.
    ASSERT_EQ(out.diagnostics.size(), 3u);
    for (std::size_t i = 0; i < r.diagnostics.size(); ++i) {
      // The single-finding projection serves as the expected value, so this test only has to prove
      // that each finding is projected at the report's level and stays in its place.
      EXPECT_EQ(out.diagnostics[i], r.diagnostics[i].to_report(level)) << "finding " << i;
    }
    EXPECT_FALSE(out.diagnostics[1].start_line.has_value());
  }
}

// A report projected as it is handed on (the library's boundary does so) gives the same
// export and takes its findings' texts instead of copying them.
TEST(ReportProjectionTest, ProjectingAReportHandedOnTakesItsTexts) {
  for (auto level : {DetailLevel::Standard, DetailLevel::Detailed}) {
    ValidationReport r = sample_report();
    auto long_text = full_finding();
    // The texts are long enough not to fit in a string's internal buffer. A short string is copied
    // even when moved, and its data pointer would change, so the pointer checks below would fail
    // for no good reason.
    long_text.message = std::string(200, 'm');
    long_text.rule_description = std::string(200, 'd');
    r.diagnostics = {long_text, full_finding()};
    r.file_path = std::string(100, 'p');
    // The copying projection has to come before the move, since `r` no longer holds its texts
    // afterwards. It also leaves `r` intact for take_report.
    const auto copied = r.to_report(level);
    // Addresses of the character buffers before the hand-over. Finding the same addresses in the
    // export proves that the buffers were moved, which comparing the text alone could not show.
    const char* message = r.diagnostics[0].message.data();
    const char* description = r.diagnostics[0].rule_description->data();
    const char* path = r.file_path.data();
    // A separate copy of the text, because r.file_path is moved from by the time the export is
    // compared.
    const std::string file_path = r.file_path;
    auto out = take_report(std::move(r), level);
    EXPECT_EQ(out.diagnostics, copied.diagnostics);
    EXPECT_EQ(out.file_path, file_path);
    EXPECT_EQ(out.diagnostics[0].message.data(), message);
    EXPECT_EQ(out.file_path.data(), path);
    // Standard does not export the description, so there is no buffer to compare at that level.
    if (level == DetailLevel::Detailed) {
      EXPECT_EQ(out.diagnostics[0].rule_description->data(), description);
    }
  }
}

// With no findings to project, the header parts must still arrive unchanged, including the
// incomplete status.
TEST(ReportProjectionTest, EmptyReportKeepsMetadataAndTimings) {
  ValidationReport r = sample_report();
  r.metadata.budget_exhaustions.reset();  // absent, not an empty list
  auto out = r.to_report(DetailLevel::Standard);
  EXPECT_TRUE(out.diagnostics.empty());
  EXPECT_EQ(out.metadata, r.metadata);
  EXPECT_FALSE(out.metadata.budget_exhaustions.has_value());
  EXPECT_EQ(out.performance, r.performance);
  EXPECT_EQ(out.status, ReportStatus::AnalysisIncomplete);
}

TEST(ResourceIdTest, OnlyResourceEntitiesNameAResource) {
  // Compile-time check: the build breaks here if Diagnostic stops meeting the Filterable concept.
  static_assert(Filterable<Diagnostic>);
  struct Case {
    std::optional<Entity> entity;
    // The expected id, which is present only for the Resource row. The other rows have a named
    // entity of another type, or no entity at all.
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {Entity{"Bucket", EntityType::Resource, std::nullopt}, "Bucket"},
      {Entity{"Env", EntityType::Parameter, std::nullopt}, std::nullopt},
      {Entity{"Out", EntityType::Output, std::nullopt}, std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Diagnostic d;
    d.entity = c.entity;
    auto got = d.resource_logical_id();
    // Presence is compared first and the text only when both sides have one, so neither optional
    // is dereferenced while empty.
    EXPECT_EQ(got.has_value(), c.want.has_value());
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want);
    }
    // Both accessors must agree in each row, also when there is no id.
    EXPECT_EQ(d.resource_id(), got);
  }
}

// --- phase timings -------------------------------------------------------------

TEST(PhaseMetricTest, MeasuresMillisecondsBetweenTwoReadings) {
  using namespace std::chrono;
  // Fixed instants: the conversion is checked without reading the clock.
  const steady_clock::time_point start{seconds(1000)};
  // 1500 ms is a whole number and exactly representable as a double, so plain equality is enough
  // here; the fractional cases below allow for rounding.
  EXPECT_EQ(metrics::phase_metric_between(start, start + milliseconds(1500)).duration_ms, 1500.0);
  // Sub-millisecond parts are kept as a fraction.
  EXPECT_DOUBLE_EQ(metrics::phase_metric_between(start, start + microseconds(2250)).duration_ms, 2.25);
  // 3,000,000,001 ns divided by 1,000,000 is 3000.000001 ms, so a single nanosecond must survive
  // next to three whole seconds.
  EXPECT_DOUBLE_EQ(metrics::phase_metric_between(start, start + nanoseconds(3'000'000'001)).duration_ms,
                   3000.000001);
  // An end before the start is no time at all, never a negative duration.
  EXPECT_EQ(metrics::phase_metric_between(start, start - seconds(60)).duration_ms, 0.0);
  // Reading the clock: a start in the future is no time at all.
  EXPECT_EQ(phase_metric(steady_clock::now() + seconds(60)).duration_ms, 0.0);
}

// --- the order-keeping map -----------------------------------------------------

TEST(OrderedMapTest, KeepsInsertionOrderAndUniqueKeys) {
  // The keys are added in an order that is not alphabetical, so insertion order and sorted order
  // can be told apart.
  ScenarioMap m;
  m.insert_or_assign("Zeta", true);
  m.insert_or_assign("Alpha", false);
  m.insert_or_assign("Mid", true);
  m.insert_or_assign("Zeta", false);  // replaced in place
  ASSERT_EQ(m.size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  // "Zeta" was assigned again last, yet it keeps its first position: replacing a value does not
  // move its key.
  EXPECT_EQ(keys, (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));
  ASSERT_NE(m.find("Zeta"), nullptr);
  EXPECT_FALSE(*m.find("Zeta"));
  // Lookup is case-sensitive, and a missing key gives a null pointer rather than a default value.
  EXPECT_EQ(m.find("zeta"), nullptr);

  // Equality is that of maps: same pairs, whatever the order.
  ScenarioMap other{{"Mid", true}, {"Zeta", false}, {"Alpha", false}};
  EXPECT_EQ(m, other);
  other.insert_or_assign("Alpha", true);
  EXPECT_NE(m, other);
  // A map that lacks one key is unequal even though the two pairs it does hold match.
  EXPECT_NE(m, (ScenarioMap{{"Zeta", false}, {"Alpha", false}}));
}

// Uses enough keys to show that lookup by key and the ordered entries still agree after replacing,
// copying, moving and assigning.
TEST(OrderedMapTest, LargeMapsStayConsistentThroughCopiesAndMoves) {
  OrderedMap<int> m;
  const int n = 1000;
  // Inserts from k999 down to k0, so the insertion order is the reverse of the counting order.
  for (int i = n - 1; i >= 0; --i) m.insert_or_assign("k" + std::to_string(i), i);
  // Replaces the value of each multiple of three with its negative: k6 becomes -6 and k999 becomes
  // -999, while k5 and k998 keep theirs. The size and the order must not change.
  for (int i = 0; i < n; i += 3) m.insert_or_assign("k" + std::to_string(i), -i);
  ASSERT_EQ(m.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(m.entries().front().first, "k999");
  EXPECT_EQ(m.entries().back().first, "k0");

  OrderedMap<int> copy = m;
  // Changes to the copy must not show in the source: `m` still has 5 for k5 while the copy has 55.
  copy.insert_or_assign("k5", 55);
  copy.insert_or_assign("new", 1);
  EXPECT_EQ(*m.find("k5"), 5);
  EXPECT_EQ(*copy.find("k5"), 55);
  EXPECT_EQ(*copy.find("k6"), -6);
  // Only "new" adds an entry, since k5 already existed and was replaced.
  EXPECT_EQ(copy.size(), static_cast<std::size_t>(n + 1));
  EXPECT_EQ(copy.entries().back().first, "new");

  OrderedMap<int> moved = std::move(copy);
  // Looks up the added key, an untouched one and a replaced one, to show that lookup still works
  // in the map that received the contents.
  EXPECT_EQ(*moved.find("new"), 1);
  EXPECT_EQ(*moved.find("k998"), 998);
  EXPECT_EQ(*moved.find("k999"), -999);
  OrderedMap<int> assigned;
  assigned = moved;
  EXPECT_EQ(assigned, moved);
  // The assigned map descends from the changed copy, so it differs from `m` in k5 and in the extra
  // key "new".
  EXPECT_NE(assigned, m);
}

}  // namespace
}  // namespace formwork::diagnostics

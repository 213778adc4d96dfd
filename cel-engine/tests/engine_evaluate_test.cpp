// One rule evaluation of the CEL engine: order of the rule kinds, the category filter, the
// errors that end it, switching off the built-in rules, concurrent use, and the pipeline.
#include <gtest/gtest.h>

#include <thread>

#include "engine_support.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"
#include "native_rule_support.hpp"

namespace {

using namespace engine_test;
namespace rules = formwork::rules;
using formwork::diagnostics::Diagnostic;

constexpr std::string_view kQueues = R"(
Resources:
  QueueA:
    Type: AWS::SQS::Queue
    Properties:
      DelaySeconds: 5
  QueueB:
    Type: AWS::SQS::Queue
    Properties:
      DelaySeconds: 10
  QueueC:
    Type: AWS::SQS::Queue
    Properties:
      DelaySeconds: late
  Bucket:
    Type: AWS::S3::Bucket
)";

// Cuts the template just before `QueueC`, leaving the two queues with numeric delays. If that key
// were renamed, `find` would return `npos` and the whole template would be kept, including the
// value that makes rules fail.
const std::string kTwoQueues(kQueues.substr(0, kQueues.find("  QueueC:")));
// Adds the bucket back, without properties, for tests that need a second resource type but no
// failing queue.
const std::string kTwoQueuesAndBucket = kTwoQueues + "  Bucket:\n    Type: AWS::S3::Bucket\n";

// No template in these tests sets a bucket name, so this rule fails whenever it runs and gives one
// predictable finding. The file name leads to the category `guard:storage`.
const ExternalRuleSource kCheckFile{"checks/storage.guard",
                                    "rule bucket_named { Resources.Bucket.Properties.BucketName exists }\n"};

// The parameters are in the opposite order to `FilterConfig`: excluded categories come first here,
// while the filter takes the included ones first.
ve::ValidateConfig excluding(std::vector<std::string> categories, std::vector<std::string> included = {}) {
  ve::ValidateConfig config;
  rules::RuleFilterConfig include;
  include.categories = std::move(included);
  rules::RuleFilterConfig exclude;
  exclude.categories = std::move(categories);
  config.filter = rules::FilterConfig(std::move(include), std::move(exclude));
  return config;
}

// Drops the findings of built-in rules, so the expected lists don't depend on which of them fire
// for a template. The engine's order is kept, because the tests compare it.
std::vector<std::string> caller_lines(const std::vector<Diagnostic>& findings) {
  std::vector<std::string> out;
  for (const auto& d : findings) {
    if (d.source == rules::RuleOrigin::Custom || d.source == rules::RuleOrigin::Guard) {
      out.push_back(native_rule_test::finding_line(d));
    }
  }
  return out;
}

TEST(CategoryExclusion, BuiltInRulesByDisplayName) {
  const std::set<std::string> best = {"Best Practice"};
  struct Case {
    std::string_view rule;
    std::set<std::string> excluded;
    bool expected;
  };
  // Names are matched exactly, so `resource` does not exclude a rule of category `Resource`. An
  // unknown rule and an empty set both give false. The expectation for `W3011` is worked out from
  // the rule table, so it follows the category recorded there.
  const Case cases[] = {
      {"W3011", best, rules::category_name(rules::lookup_rule("W3011")->category) == "Best Practice"},
      {"E3001", best, false},
      {"E3001", {"Resource"}, true},
      {"E3001", {"resource"}, false},
      {"NOT_A_RULE", best, false},
      {"E3001", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ce::is_rule_category_excluded(c.rule, c.excluded), c.expected) << c.rule;
  }
}

TEST(EngineEvaluation, ExcludedCategorySkipsOnlyCallerRulesOfExactlyThatCategory) {
  // Three rules that always fire, with the exact category, the same words in small letters, and no
  // category. Whichever line is missing from a result was skipped by the filter and not by its
  // expression.
  const auto engine = build({{cel_file("cats.json",
                                       {R"({"rule_id":"EXACT","expression":"true","message":"exact","severity":"WARN","category":"Best Practice"})",
                                        R"({"rule_id":"LOWER","expression":"true","message":"lower","severity":"WARN","category":"best practice"})",
                                        R"({"rule_id":"NONE","expression":"true","message":"none","severity":"WARN"})"})},
                             {kCheckFile}});
  // The full template can be used although `QueueC` has a bad delay, because none of these
  // expressions reads it.
  const auto model = model_of(kQueues);
  struct Case {
    const char* what;
    ve::ValidateConfig config;
    std::vector<std::string> expected;
  };
  const std::string guard = "bucket_named | Bucket | Guard check `Resources.Bucket.Properties.BucketName exists` "
                            "failed: property `Properties.BucketName` is missing";
  // Including a category that is also excluded brings `EXACT` back, so inclusion wins. Excluding
  // `guard:storage` leaves the Guard finding in place: at this stage the category filter skips CEL
  // rules and built-in rules, but not Guard rules.
  Case cases[] = {
      {"nothing excluded", {}, {"EXACT | - | exact", "LOWER | - | lower", "NONE | - | none", guard}},
      {"Best Practice excluded", excluding({"Best Practice"}), {"LOWER | - | lower", "NONE | - | none", guard}},
      {"also included", excluding({"Best Practice"}, {"Best Practice"}),
       {"EXACT | - | exact", "LOWER | - | lower", "NONE | - | none", guard}},
      {"Guard category excluded", excluding({"guard:storage"}),
       {"EXACT | - | exact", "LOWER | - | lower", "NONE | - | none", guard}},
  };
  for (auto& c : cases) {
    auto r = engine.evaluate_rules(model, c.config);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text();
    EXPECT_EQ(caller_lines(r.value()), c.expected) << c.what;
    for (const auto& d : r.value()) {
      // Looks at built-in findings only, and only while the exclusion is in effect. Caller
      // findings are already covered by the exact list above.
      if (c.config.filter.excluded_categories().contains("Best Practice") && d.source != rules::RuleOrigin::Custom &&
          d.source != rules::RuleOrigin::Guard) {
        EXPECT_FALSE(ce::is_rule_category_excluded(d.rule_id, {"Best Practice"})) << d.rule_id;
      }
    }
  }
}

TEST(EngineEvaluation, GeneratedRulesRunPerResourceOfTheirTypeAndCategory) {
  // Two rules for queues, one for a type the template doesn't have, and one that is expected to
  // fire for every resource. The messages share a prefix so that they can be picked out later.
  constexpr std::string_view kGenerated = R"({"rules":[
    {"rule_id":"E2504","resource_type":"AWS::SQS::Queue","expression":"true","message":"generated queue rule"},
    {"rule_id":"I3011","resource_type":"AWS::SQS::Queue","expression":"true","message":"generated practice rule"},
    {"rule_id":"E2530","resource_type":"AWS::Lambda::Function","expression":"true","message":"generated function rule"},
    {"rule_id":"E2529","resource_type":"","expression":"true","message":"generated rule for all"}]})";
  auto engine = try_build({}, {.generated_rules = kGenerated});
  ASSERT_TRUE(engine.ok()) << engine.error();
  const auto model = model_of(kTwoQueuesAndBucket);
  // Selects by message prefix and not by identifier, since the evaluation also returns the
  // findings of the native checks.
  auto generated_lines = [&](const ve::ValidateConfig& config) {
    auto r = engine->evaluate_rules(model, config);
    EXPECT_TRUE(r.ok());
    std::vector<std::string> out;
    for (const auto& d : r.value()) {
      if (d.message.starts_with("generated ")) out.push_back(native_rule_test::finding_line(d));
    }
    return out;
  };
  // Rules bound to a type come first, grouped by resource and not by rule, and the general rule
  // follows over the resources in template order. That makes 2 rules times 2 queues plus 3
  // resources, 7 lines; `E2530` adds none because there is no function.
  EXPECT_EQ(generated_lines({}), (std::vector<std::string>{
                                     "E2504 | QueueA | generated queue rule",
                                     "I3011 | QueueA | generated practice rule",
                                     "E2504 | QueueB | generated queue rule",
                                     "I3011 | QueueB | generated practice rule",
                                     "E2529 | QueueA | generated rule for all",
                                     "E2529 | QueueB | generated rule for all",
                                     "E2529 | Bucket | generated rule for all",
                                 }));
  // The exclusion removes `I3011` for both queues, which takes the 7 lines down to 5 and leaves
  // the order of the rest as it was.
  EXPECT_EQ(generated_lines(excluding({"Best Practice", "Deprecation"})),
            (std::vector<std::string>{
                "E2504 | QueueA | generated queue rule",
                "E2504 | QueueB | generated queue rule",
                "E2529 | QueueA | generated rule for all",
                "E2529 | QueueB | generated rule for all",
                "E2529 | Bucket | generated rule for all",
            }));
  ve::ValidateConfig off;
  // Generated rules count as built-in, so this switch silences them as well.
  off.disable_builtin_rules = true;
  EXPECT_TRUE(generated_lines(off).empty());
}

// An error in a caller rule ends the whole evaluation: the result is an error and not a partial
// list, even though `FIRST` and the first two queues had already produced findings.
TEST(EngineEvaluation, CallerRuleFailingOnItsThirdResourceEndsTheEvaluation) {
  // With delays of 5 and 10 the comparison is true. For `QueueC` it sets a string against an
  // integer, for which CEL has no `>` operator, and that is an evaluation error, not false.
  const auto engine = build({{cel_file("r.json",
                                       {R"({"rule_id":"FIRST","expression":"true","message":"first","severity":"INFO"})",
                                        R"({"rule_id":"DELAY","resource_type":"AWS::SQS::Queue","expression":"properties.DelaySeconds > 1",
                                            "message":"{name} delays","severity":"WARN"})"})},
                             {kCheckFile}});
  auto r = engine.evaluate_rules(model_of(kQueues), {});
  // The text after `<<` is evaluated only if the assertion fails, so `value()` is not called on
  // the expected error.
  ASSERT_FALSE(r.ok()) << "findings: " << r.value().size();
  EXPECT_TRUE(r.error().text().starts_with("Custom rule 'DELAY' failed to evaluate: ")) << r.error().text();

  // The same rules over the first two queues alone fire for both.
  const std::string& two_queues = kTwoQueues;
  auto ok = engine.evaluate_rules(model_of(two_queues), {});
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  // This template has no bucket, so the Guard finding has no resource to attach to: its entity is
  // `-` and the missing path begins at `Bucket`. Where the bucket exists, the finding names it and
  // the path begins at `Properties`.
  EXPECT_EQ(caller_lines(ok.value()),
            (std::vector<std::string>{"FIRST | - | first", "DELAY | QueueA | QueueA delays", "DELAY | QueueB | QueueB delays",
                                      "bucket_named | - | Guard check `Resources.Bucket.Properties.BucketName exists` "
                                      "failed: property `Bucket.Properties.BucketName` is missing"}));
}

TEST(EngineEvaluation, DisablingBuiltInRulesKeepsCallerAndGuardRules) {
  // Fires for one of the two queues, so the expected list also shows that the expression is
  // evaluated for each resource.
  const auto caller = cel_file(
      "r.json", {R"({"rule_id":"DELAY","resource_type":"AWS::SQS::Queue","expression":"name == 'QueueB'",
                     "message":"{name} delays","severity":"WARN"})"});
  const std::string& two_queues = kTwoQueuesAndBucket;
  const auto model = model_of(two_queues);
  const std::vector<std::string> caller_findings = {
      "DELAY | QueueB | QueueB delays",
      "bucket_named | Bucket | Guard check `Resources.Bucket.Properties.BucketName exists` failed: "
      "property `Properties.BucketName` is missing"};

  const auto engine = build({{caller}, {kCheckFile}});
  ve::ValidateConfig off;
  off.disable_builtin_rules = true;
  auto only_caller = engine.evaluate_rules(model, off);
  ASSERT_TRUE(only_caller.ok()) << only_caller.error().text();
  // Uses the unfiltered lines, so a single built-in finding would make the lists differ.
  EXPECT_EQ(native_rule_test::finding_lines(only_caller.value()), caller_findings);

  auto all = engine.evaluate_rules(model, {});
  ASSERT_TRUE(all.ok()) << all.error().text();
  const auto lines = native_rule_test::finding_lines(all.value());
  // Must stop the test before the next line, which steps back two places from the end and needs at
  // least two lines to do so.
  ASSERT_GE(lines.size(), caller_findings.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), caller_findings);  // caller rules come last

  // With no caller rules and the built-in ones switched off, an evaluation still succeeds and
  // returns an empty list.
  auto nothing = build().evaluate_rules(model, off);
  ASSERT_TRUE(nothing.ok());
  EXPECT_TRUE(nothing.value().empty());
}

// Converting the template into CEL values is costly, so one evaluation should do it once, however
// many rules and resources use it. The test counts converted JSON nodes instead of measuring time.
TEST(EngineEvaluation, CallerRulesShareOneConversionOfTheInputDocument) {
  const auto model = model_of(kTwoQueuesAndBucket);
  auto converted_nodes = [&](std::size_t rule_count) {
    std::vector<std::string> rules;
    for (std::size_t i = 0; i < rule_count; ++i) {
      // The number is placed between two raw strings, so `i` = 3 gives the identifier `R3`. The
      // expression reads the whole `resources` map, which needs the full document and is true for
      // the three resources here.
      rules.push_back(R"({"rule_id":"R)" + std::to_string(i) +
                      R"(","resource_type":"AWS::SQS::Queue","expression":"size(resources) > 2","message":"m","severity":"INFO"})");
    }
    const auto engine = build({{cel_file("r.json", rules)}, {}});
    // The counter keeps running across calls, so only the difference belongs to this evaluation.
    // It is read after the engine is built, which leaves out any conversion done while building.
    const auto before = ce::test_hooks::converted_json_nodes();
    auto r = engine.evaluate_rules(model, {});
    EXPECT_TRUE(r.ok());
    return ce::test_hooks::converted_json_nodes() - before;
  };
  const auto one = converted_nodes(1);
  // Without this check, the comparison below would also hold if nothing had been counted at all.
  // Both calls use the same model, so equal counts show too that each evaluation converts for
  // itself.
  EXPECT_GT(one, 0U);
  EXPECT_EQ(converted_nodes(8), one);  // eight rules over two queues: still one conversion
}

TEST(EngineEvaluation, EightThreadsOnOneEngineGiveIdenticalFindings) {
  const auto engine = build({{cel_file("r.json", {R"({"rule_id":"DELAY","resource_type":"AWS::SQS::Queue",
                                                      "expression":"resolved_properties.DelaySeconds >= 5",
                                                      "message":"{name} delays","severity":"WARN"})"})},
                             {kCheckFile}});
  const std::string& two_queues = kTwoQueuesAndBucket;
  auto baseline = engine.evaluate_rules(model_of(two_queues, "us-east-1"), excluding({"Best Practice"}));
  ASSERT_TRUE(baseline.ok()) << baseline.error().text();
  // A baseline with findings is needed because a thread that never succeeds leaves its result
  // empty, and that must not pass for a match.
  ASSERT_FALSE(baseline.value().empty());

  // Sized before the threads start and never resized, so each thread can write to its own element
  // without a lock.
  std::vector<std::vector<Diagnostic>> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // `i` is copied because the loop changes it while the thread runs; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        // Half the threads share one model, the others build their own.
        static const auto shared = model_of(two_queues, "us-east-1");
        // Odd threads use the shared model, even ones build a new model in every round. This
        // exercises concurrent reads of one model as well as separate models on one engine.
        const auto model = i % 2 ? shared : model_of(two_queues, "us-east-1");
        auto r = engine.evaluate_rules(model, excluding({"Best Practice"}));
        if (r.ok()) results[i] = std::move(r).value();
      }
    });
  }
  // The results may be read only after every thread has been joined.
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, baseline.value());
}

TEST(EngineEvaluation, GuardFindingsTakeEntityPathAndSpanFromTheModel) {
  constexpr std::string_view kTemplate = R"(
Parameters:
  Env:
    Type: String
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      Tags: []
)";
  // The second rule's message is padded with spaces, and the expected text has none at its ends.
  // Its clause looks at a parameter, which covers an entity that is not a resource.
  const auto engine = build({{}, {ExternalRuleSource{"checks/shape.guard",
                                                      "rule bucket_named { Resources.Bucket.Properties.BucketName exists }\n"
                                                      "rule env_default { Parameters.Env.Default exists <<  give Env a default >> }\n"}}});
  auto r = engine.evaluate_rules(model_of(kTemplate), {});
  ASSERT_TRUE(r.ok()) << r.error().text();
  // "line / entity kind / resource type / start line / category"
  std::vector<std::string> seen;
  for (const auto& d : r.value()) {
    if (d.source != rules::RuleOrigin::Guard) continue;
    // Stops the test before `entity` is dereferenced in the line built below.
    ASSERT_TRUE(d.entity.has_value()) << d.message;
    ASSERT_EQ(d.severity, rules::Severity::Error);
    seen.push_back(native_rule_test::finding_line(d) + " / " +
                   (d.entity->entity_type == formwork::diagnostics::EntityType::Resource ? "resource" : "other") + " / " +
                   d.entity->resource_type.value_or("-") + " / " +
                   (d.location ? std::to_string(d.location->start_line) : "-") + " / " + d.category.value_or("-"));
  }
  const std::vector<std::string> expected = {
      "bucket_named | Bucket.Properties | Guard check `Resources.Bucket.Properties.BucketName exists` failed: property "
      "`Properties.BucketName` is missing / resource / AWS::S3::Bucket / 8 / guard:shape",
      "env_default | Env | give Env a default / other / - / 3 / guard:shape",
  };
  EXPECT_EQ(seen, expected);
}

TEST(EnginePipeline, CallerFindingsReachTheReport) {
  // Of the delays 5 and 10 only the second reaches the limit, so exactly one finding is expected.
  // `prop_path` names the property whose position the finding should take.
  const auto engine = build({{cel_file("r.json", {R"({"rule_id":"DELAY","resource_type":"AWS::SQS::Queue",
                                                      "expression":"properties.DelaySeconds >= 10","prop_path":"Properties.DelaySeconds",
                                                      "message":"{name} delays","severity":"ERROR","category":"Latency"})"})},
                             {}});
  const std::string& two_queues = kTwoQueues;
  auto report = ve::validate_bytes_with_path(engine, default_validator(), two_queues, {}, "queues.yaml");
  ASSERT_TRUE(report.ok()) << report.error().text();
  // Holds pointers into the report's own list, which stays unchanged and alive until the test
  // ends.
  std::vector<const Diagnostic*> delay;
  for (const auto& d : report->diagnostics) {
    if (d.rule_id == "DELAY") delay.push_back(&d);
  }
  // Must come before `front()`, which is undefined on an empty vector.
  ASSERT_EQ(delay.size(), 1U);
  const auto& d = *delay.front();
  EXPECT_EQ(d.message, "QueueB delays");
  EXPECT_EQ(d.severity, rules::Severity::Error);
  ASSERT_TRUE(d.entity.has_value());
  EXPECT_EQ(d.entity->logical_id, "QueueB");
  EXPECT_EQ(d.entity->resource_type, std::optional<std::string>("AWS::SQS::Queue"));
  EXPECT_EQ(d.category, std::optional<std::string>("Latency"));
  ASSERT_TRUE(d.location.has_value());
  EXPECT_EQ(d.location->start_line, 10U);
}

}  // namespace

// Evaluation: the order of built-in, caller and Guard findings, failures that end a
// validation (and leave no evaluation context behind), disabled built-in rules, caller rule
// metadata, several threads sharing one engine, and a caller finding through the pipeline.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "formwork/rego_engine/evaluation_context.hpp"
#include "formwork/validation_engine/engine/caller_allowance.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"
#include "rego_support.hpp"

namespace rego_test {
namespace {

using formwork::rules::RuleOrigin;

constexpr std::string_view TEMPLATE = R"(
Resources:
  Queue:
    Type: AWS::SQS::Queue
  Topic:
    Type: AWS::SNS::Topic
)";

// A built-in package with one finding of a registered rule per resource.
re::PolicyModule builtin_module(const char* name, const char* package, const char* rule) {
  static std::deque<std::string> texts;  // keeps the texts alive for the module views
  texts.push_back(fmt::format(
      "package {}\nimport rego.v1\n"
      "violation contains {{\"rule_id\": \"{}\", \"message\": concat(\" \", [\"{}\", id]), \"resource_id\": id}} if {{\n"
      "  some id, _ in input.resources\n}}\n",
      package, rule, package));
  return {name, texts.back()};
}

// A caller package with one finding of `rule` per resource of `type`.
ExternalRuleSource caller_module(const std::string& name, const std::string& package, const std::string& rule,
                                 const std::string& type) {
  return {name, fmt::format("package {}\nimport rego.v1\n"
                            "violation contains {{\"rule_id\": \"{}\", \"message\": concat(\" \", [\"{}\", id]),"
                            " \"severity\": \"warn\", \"resource_id\": id}} if {{\n"
                            "  some id, r in input.resources\n  r.resourceType == \"{}\"\n}}\n",
                            package, rule, rule, type)};
}

const re::PolicyModule FAILING_INTRINSICS = {
    "intrinsics/broken.rego",
    "package intrinsics\nimport rego.v1\nx := y if { some y in [1, 2] }\nviolation contains v if v := x\n"};

std::vector<std::string> origins(const std::vector<dg::Diagnostic>& findings) {
  std::vector<std::string> out;
  for (const auto& d : findings) {
    out.push_back(d.source == RuleOrigin::Custom ? "custom" : d.source == RuleOrigin::Guard ? "guard" : "builtin");
  }
  return out;
}

const re::RegoEngine& ordered_engine() {
  static const auto engine = engine_with_builtins(
      {builtin_module("resources/r.rego", "resources", "W3010"), builtin_module("structure/s.rego", "structure", "E3012")},
      caller_config({caller_module("org/topics.rego", "org.topics", "ORG_TOPIC", "AWS::SNS::Topic"),
                     caller_module("org/queues.rego", "org.queues", "ORG_QUEUE", "AWS::SQS::Queue"),
                     caller_module("org/more_topics.rego", "org.topics", "ORG_TOPIC_2", "AWS::SNS::Topic")},
                    {{"org/outputs.guard", "rule outputs_present { Outputs exists <<an Outputs section is required>> }"}}));
  return *engine;
}

TEST(EngineEvaluation, BuiltInThenCallerPackagesInDeclarationOrderThenGuard) {
  auto findings = ordered_engine().evaluate_rules(model_of(TEMPLATE), {});
  ASSERT_TRUE(findings.ok()) << findings.error().text();
  const auto ids = rule_ids(*findings);
  // structure precedes resources whatever the module table's order; org.topics was declared
  // before org.queues, and holds both of its modules' rules.
  ASSERT_GT(ids.size(), 7U);  // the Guard rule fails too: the template has no Outputs
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 7),
            (std::vector<std::string>{"E3012", "E3012", "W3010", "W3010", "ORG_TOPIC", "ORG_TOPIC_2", "ORG_QUEUE"}));
  const auto kinds = origins(*findings);
  EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 7),
            (std::vector<std::string>{"builtin", "builtin", "builtin", "builtin", "custom", "custom", "custom"}));
  EXPECT_EQ(std::vector<std::string>(kinds.begin() + 7, kinds.end()), std::vector<std::string>(ids.size() - 7, "guard"));
}

TEST(EngineEvaluation, DisabledBuiltInRulesLeaveCallerAndGuardFindings) {
  ve::ValidateConfig config;
  config.disable_builtin_rules = true;
  auto findings = ordered_engine().evaluate_rules(model_of(TEMPLATE), config);
  ASSERT_TRUE(findings.ok()) << findings.error().text();
  const auto kinds = origins(*findings);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "builtin"), 0);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "custom"), 3);
  EXPECT_EQ(kinds.back(), "guard");
}

TEST(EngineEvaluation, CallerPoliciesSeeTheCallersFilterEvenWithBuiltInRulesDisabled) {
  auto engine = external_engine(caller_config({{"org/gated.rego",
                                                "package org.gated\nimport rego.v1\n"
                                                "violation contains {\"rule_id\": \"ORG_GATED\", \"message\": \"m\", "
                                                "\"severity\": \"warn\"} if cfn_rule_active(\"E3012\")\n"}}));
  ASSERT_NE(engine, nullptr);
  // An external-only engine has no built-in metadata, so nothing is suppressed for it.
  formwork::rules::RuleFilterConfig exclude;
  exclude.ids = {"E3012"};
  ve::ValidateConfig config;
  config.disable_builtin_rules = true;
  config.filter = formwork::rules::FilterConfig({}, exclude);
  auto external = engine->evaluate_rules(model_of(TEMPLATE), config);
  ASSERT_TRUE(external.ok()) << external.error().text();
  EXPECT_EQ(rule_ids(*external), std::vector<std::string>{"ORG_GATED"});

  auto full = engine_with_builtins({}, caller_config({{"org/gated.rego",
                                                       "package org.gated\nimport rego.v1\n"
                                                       "violation contains {\"rule_id\": \"ORG_GATED\", \"message\": \"m\", "
                                                       "\"severity\": \"warn\"} if cfn_rule_active(\"E3012\")\n"}}));
  ASSERT_NE(full, nullptr);
  struct Case {
    bool exclude_rule;
    std::vector<std::string> ids;
  };
  for (const auto& c : {Case{false, {"ORG_GATED"}}, Case{true, {}}}) {
    ve::ValidateConfig cfg;
    cfg.disable_builtin_rules = true;
    if (c.exclude_rule) cfg.filter = formwork::rules::FilterConfig({}, exclude);
    auto r = full->evaluate_rules(model_of(TEMPLATE), cfg);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(rule_ids(*r), c.ids) << c.exclude_rule;
  }
}

TEST(EngineEvaluation, AFailingPackageEndsTheValidationWithNoFindingsAndNoContextLeft) {
  struct Case {
    const char* what;
    std::vector<re::PolicyModule> builtins;
    std::vector<ExternalRuleSource> callers;
    const char* message_start;
  };
  const Case cases[] = {
      {"second built-in package",
       {builtin_module("structure/s.rego", "structure", "E3012"), FAILING_INTRINSICS},
       {caller_module("org/q.rego", "org.q", "ORG_Q", "AWS::SQS::Queue")},
       "Core rule package 'data.intrinsics.violation' failed to evaluate: "},
      {"caller package without a violation rule",
       {builtin_module("structure/s.rego", "structure", "E3012")},
       {{"org/helpers.rego", "package org.helpers\nimport rego.v1\nnames := {\"a\"}\n"}},
       "Custom rule package 'data.org.helpers.violation' failed to evaluate: "},
      {"caller finding without a severity",
       {},
       {{"org/plain.rego",
         "package org.plain\nimport rego.v1\nviolation contains {\"rule_id\": \"ORG_P\", \"message\": \"m\"}\n"}},
       "Custom rule package 'data.org.plain.violation' (rule file 'org/plain.rego') gave a result of the wrong "
       "shape: Custom/Guard diagnostic 'ORG_P' missing required field 'severity'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto engine = engine_with_builtins(c.builtins, caller_config(c.callers));
    ASSERT_NE(engine, nullptr);
    auto findings = engine->evaluate_rules(model_of(TEMPLATE), {});
    ASSERT_FALSE(findings.ok());
    EXPECT_EQ(findings.error().text().rfind(c.message_start, 0), 0U) << findings.error().text();
    EXPECT_EQ(re::eval_context::depth(), 0U);
    EXPECT_FALSE(re::eval_context::reference_rendering());
    // The engine stays usable, and no caller metadata was recorded by the failed call.
    EXPECT_TRUE(engine->external_rule_metadata().empty());
  }
}

TEST(EngineEvaluation, CallerFindingsAreCustomAndTheirFirstFindingDescribesTheRule) {
  auto engine = external_engine(caller_config({
      caller_module("org/a.rego", "org.a", "E3012", "AWS::SQS::Queue"),
      caller_module("org/b.rego", "org.b", "ORG_EACH", "AWS::SQS::Queue"),
  }));
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(engine->external_rule_metadata().empty());
  auto first = engine->evaluate_rules(model_of(TEMPLATE), {});
  ASSERT_TRUE(first.ok()) << first.error().text();
  for (const auto& d : *first) EXPECT_EQ(d.source, RuleOrigin::Custom) << d.rule_id;

  const std::string other = R"(
Resources:
  Other:
    Type: AWS::SQS::Queue
)";
  ASSERT_TRUE(engine->evaluate_rules(model_of(other), {}).ok());
  const auto meta = engine->external_rule_metadata();
  ASSERT_EQ(meta.size(), 2U);
  // A caller rule sharing a built-in identifier is still the caller's.
  EXPECT_EQ(meta.at("E3012").origin, RuleOrigin::Custom);
  EXPECT_EQ(meta.at("ORG_EACH").description, "ORG_EACH Queue");  // the first evaluation's message
  EXPECT_EQ(meta.at("ORG_EACH").severity, formwork::rules::Severity::Warn);
  EXPECT_TRUE(engine->rule_metadata().empty());
}

TEST(EngineEvaluation, CallerPatternSearchesAreChargedByTextTimesProgram) {
  // Ten searches of one pattern through a topic name that holds no match, at n and 4n bytes,
  // and with a pattern of four times the program: the steps grow with each.
  const auto spent = [](std::size_t bytes, int repeat) {
    const std::string pattern = "a[ab]{" + std::to_string(repeat) + "}c";
    auto engine = external_engine(caller_config(
        {{"m.rego", "package m\nimport rego.v1\nt := input.resources.T.properties.TopicName\n"
                    "hits := [i | some i in numbers.range(1, 10); regex.match(\"" + pattern + "\", t)]\n"
                    "violation contains {\"rule_id\": \"M\", \"message\": sprintf(\"%d\", [count(hits)]), "
                    "\"severity\": \"warn\"} if true\n"}}));
    EXPECT_NE(engine, nullptr);
    const auto model = model_of("Resources:\n  T:\n    Type: AWS::SNS::Topic\n    Properties:\n      TopicName: " +
                                std::string(bytes, 'a') + "\n");
    ve::ValidateConfig config;
    config.disable_builtin_rules = true;
    const ve::CallerAllowanceScope scope;
    auto r = engine->evaluate_rules(model, config);
    EXPECT_TRUE(r.ok()) << r.error().text();
    return scope.allowance().size() - scope.allowance().remaining();
  };
  const std::uint64_t base = spent(4096, 20);
  const std::uint64_t longer = spent(4 * 4096, 20);
  const std::uint64_t larger = spent(4096, 80);
  EXPECT_GE(longer, 3 * base);
  EXPECT_GE(larger, 3 * base);
  // Past the allowance the package stops, with the error that says so.
  auto engine = external_engine(caller_config(
      {{"m.rego", "package m\nimport rego.v1\nt := input.resources.T.properties.TopicName\n"
                  "hits := [i | some i in numbers.range(1, 300); regex.match(\"a[ab]{200}c\", t)]\n"
                  "violation contains {\"rule_id\": \"M\", \"message\": sprintf(\"%d\", [count(hits)]), "
                  "\"severity\": \"warn\"} if true\n"}}));
  ASSERT_NE(engine, nullptr);
  const auto model = model_of("Resources:\n  T:\n    Type: AWS::SNS::Topic\n    Properties:\n      TopicName: " +
                              std::string(65536, 'a') + "\n");
  ve::ValidateConfig config;
  config.disable_builtin_rules = true;
  auto r = engine->evaluate_rules(model, config);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("allowance"), std::string::npos) << r.error().text();
}

TEST(EngineEvaluation, ACallerPackageBuildingFindingsOnEveryBucketStopsAtTheAllowance) {
  // A hundred rules each making a finding object on every bucket: what the package builds is
  // paid for as it is built, so it ends at the allowance before it holds its 100,000 findings.
  std::string rules = "package org.every_bucket\nimport rego.v1\n";
  for (int k = 0; k < 100; ++k) {
    rules += fmt::format(
        "violation contains v if {{\n  some id, r in input.resources\n  r.resourceType == \"AWS::S3::Bucket\"\n"
        "  v := {{\"rule_id\": \"C{0}\", \"severity\": \"warn\", \"resource_id\": id,"
        " \"message\": sprintf(\"Bucket %s breaks policy {0}\", [id])}}\n}}\n",
        k);
  }
  auto engine = external_engine(caller_config({{"org/every.rego", rules}}));
  ASSERT_NE(engine, nullptr);
  std::string text = "Resources:\n";
  for (int i = 0; i < 1000; ++i) text += fmt::format("  B{}:\n    Type: AWS::S3::Bucket\n", i);
  const auto model = model_of(text);
  ve::ValidateConfig config;
  config.disable_builtin_rules = true;
  // Read as findings, their texts would cost some 16 M steps; what the package builds for them
  // costs more than the 25 M, so it stops while it is evaluated.
  const ve::CallerAllowanceScope scope(25'000'000);
  auto r = engine->evaluate_rules(model, config);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("Custom rule package 'data.org.every_bucket.violation' failed to evaluate"),
            std::string::npos)
      << r.error().text();
  EXPECT_NE(r.error().text().find("used up their allowance of 25000000 steps"), std::string::npos)
      << r.error().text();
  EXPECT_EQ(scope.allowance().remaining(), 0U);
}

TEST(EngineEvaluation, EightThreadsSharingOneEngineGetIdenticalFindings) {
  const auto model = model_of(TEMPLATE);
  auto reference = ordered_engine().evaluate_rules(model, {});
  ASSERT_TRUE(reference.ok());
  std::vector<std::vector<dg::Diagnostic>> got(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        auto r = ordered_engine().evaluate_rules(model, {});
        if (r.ok()) got[t] = std::move(*r);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_TRUE(g == *reference);
}

TEST(EngineEvaluation, ACallerFindingReachesThePipelineReport) {
  auto engine = external_engine(caller_config({caller_module("org/q.rego", "org.q", "ORG_QUEUE", "AWS::SQS::Queue")}));
  ASSERT_NE(engine, nullptr);
  auto report = ve::validate_bytes_with_path(*engine, validator(), TEMPLATE, {}, "t.yaml");
  ASSERT_TRUE(report.ok()) << report.error().text();
  const dg::Diagnostic* found = nullptr;
  for (const auto& d : report->diagnostics) {
    if (d.rule_id == "ORG_QUEUE") found = &d;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->message, "ORG_QUEUE Queue");
  EXPECT_EQ(found->source, RuleOrigin::Custom);
  EXPECT_EQ(found->resource_logical_id(), std::optional<std::string_view>("Queue"));
}

}  // namespace
}  // namespace rego_test

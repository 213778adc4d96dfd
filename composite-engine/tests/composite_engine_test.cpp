// The composite engine: CEL findings alone without caller Rego rules, Rego findings after
// them otherwise, Guard rules run once, the Rego metadata laid over the CEL metadata, and
// the first failure (construction or evaluation) of either engine ending the call.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/composite_engine/composite_engine.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/parser/finding_bound.hpp"
#include "formwork/validation_engine/engine/caller_allowance.hpp"

namespace {

namespace ce = formwork::composite_engine;
namespace ve = formwork::validation_engine::engine;
namespace rules = formwork::rules;
using formwork::diagnostics::Diagnostic;
using formwork::schema_validator::SchemaValidator;
using formwork::validation_engine::CompositeEngineConfig;
using formwork::validation_engine::EngineConfig;
using formwork::validation_engine::ExternalRuleSource;

constexpr std::string_view kTemplate = R"(
Resources:
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      DelaySeconds: 5
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: Not_A_Valid_Name
)";

const SchemaValidator& validator() {
  static const SchemaValidator v = SchemaValidator::new_default();
  return v;
}

ve::ModelHandle model() {
  static const ve::ModelHandle m = [] {
    auto r = formwork::template_model::model::SemanticModel::parse(kTemplate, {});
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : nullptr;
  }();
  return m;
}

// A CEL rule and a Rego rule share the identifier SHARED with different severities, so the
// merged metadata shows which engine's entry won.
const ExternalRuleSource kCelRules{
    "org/rules.json",
    R"({"rules":[{"rule_id":"SHARED","resource_type":"AWS::SQS::Queue","expression":"true",)"
    R"("message":"from cel","severity":"WARN"}]})"};
const ExternalRuleSource kGuardRules{"org/outputs.guard",
                                     "rule outputs_present { Outputs exists <<an Outputs section is required>> }\n"};
const ExternalRuleSource kRegoRules{
    "org/shared.rego",
    "package org.shared\nimport rego.v1\n"
    "violation contains {\"rule_id\": \"SHARED\", \"message\": concat(\" \", [\"from rego\", id]),"
    " \"severity\": \"error\", \"resource_id\": id} if {\n  some id, r in input.resources\n"
    "  r.resourceType == \"AWS::SQS::Queue\"\n}\n"};
// Two values for one complete rule: the package cannot be evaluated.
const ExternalRuleSource kFailingRego{
    "org/broken.rego", "package org.broken\nimport rego.v1\nx := y if { some y in [1, 2] }\nviolation contains v if v := x\n"};

CompositeEngineConfig config(std::vector<ExternalRuleSource> rego) {
  CompositeEngineConfig c;
  c.rego_rules = std::move(rego);
  c.cel_rules = {kCelRules};
  c.guard_rules = {kGuardRules};
  return c;
}

ce::CompositeEngine build(CompositeEngineConfig c) {
  auto r = ce::CompositeEngine::new_with_schema_validator(std::move(c), validator());
  if (!r) {
    ADD_FAILURE() << "construction failed: " << r.error();
    std::abort();
  }
  return std::move(r).value();
}

formwork::cel_engine::CelEngine plain_cel() {
  EngineConfig c;
  c.custom_rules = {kCelRules};
  c.guard_rules = {kGuardRules};
  auto r = formwork::cel_engine::CelEngine::new_with_schema_validator(std::move(c), validator());
  if (!r) std::abort();
  return std::move(r).value();
}

std::vector<Diagnostic> findings_of(const ve::ValidationEngine& engine) {
  auto r = engine.evaluate_rules(model(), {});
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  return r.ok() ? *r : std::vector<Diagnostic>{};
}

long count_origin(const std::vector<Diagnostic>& findings, rules::RuleOrigin origin) {
  return std::count_if(findings.begin(), findings.end(), [&](const Diagnostic& d) { return d.source == origin; });
}

TEST(CompositeEngine, WithoutRegoRulesGivesExactlyTheCelEnginesFindingsAndRules) {
  const auto composite = build(config({}));
  const auto cel = plain_cel();
  EXPECT_EQ(composite.rego(), nullptr);
  EXPECT_EQ(composite.engine_name(), "composite");
  EXPECT_EQ(findings_of(composite), findings_of(cel));
  EXPECT_EQ(composite.list_rules(), cel.list_rules());
  EXPECT_EQ(composite.external_rule_metadata(), cel.external_rule_metadata());
}

TEST(CompositeEngine, RegoFindingsFollowTheCelFindingsAndGuardRulesRunOnce) {
  const auto composite = build(config({kRegoRules}));
  ASSERT_NE(composite.rego(), nullptr);
  EXPECT_TRUE(composite.rego()->external_only());
  EXPECT_TRUE(composite.rego()->builtin_query_paths().empty());

  const auto cel_findings = findings_of(plain_cel());
  const auto all = findings_of(composite);
  ASSERT_EQ(all.size(), cel_findings.size() + 1);
  EXPECT_EQ(std::vector<Diagnostic>(all.begin(), all.end() - 1), cel_findings);
  EXPECT_EQ(all.back().rule_id, "SHARED");
  EXPECT_EQ(all.back().message, "from rego Queue");
  EXPECT_EQ(count_origin(all, rules::RuleOrigin::Guard), count_origin(cel_findings, rules::RuleOrigin::Guard));
  EXPECT_GT(count_origin(all, rules::RuleOrigin::Guard), 0);
}

TEST(CompositeEngine, RegoMetadataWinsOverCelMetadataOfTheSameRule) {
  const auto composite = build(config({kRegoRules}));
  ASSERT_EQ(composite.external_rule_metadata().at("SHARED").severity, rules::Severity::Warn);  // CEL's until Rego ran
  (void)findings_of(composite);
  const auto merged = composite.external_rule_metadata();
  EXPECT_EQ(merged.at("SHARED").severity, rules::Severity::Error);
  EXPECT_EQ(merged.at("SHARED").description, "from rego Queue");
  EXPECT_EQ(merged.count("outputs_present"), 1U);
  // Built-in and caller entries of one identifier are both listed, built-in first; here the
  // caller's SHARED appears once, with the Rego metadata.
  const auto listed = composite.list_rules();
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const auto& r) { return r.id == "SHARED"; }), 1);
  EXPECT_EQ(listed.size(), composite.rule_metadata().size() + merged.size());
}

TEST(CompositeEngine, ARegoEvaluationFailureFailsTheCallDespiteCelSuccess) {
  const auto composite = build(config({kRegoRules, kFailingRego}));
  auto r = composite.evaluate_rules(model(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("data.org.broken.violation"), std::string::npos) << r.error().text();
}

TEST(CompositeEngine, ConstructionFailsWithTheFailingEnginesOwnError) {
  const ExternalRuleSource bad_cel{"bad.json", R"({"rules":[{"rule_id":"X","expression":"","message":"m"}]})"};
  const ExternalRuleSource bad_rego{"bad.rego", "package org.bad\nviolation contains"};
  struct Case {
    const char* name;
    CompositeEngineConfig config;
    std::string expected;
  };
  EngineConfig cel_only;
  cel_only.custom_rules = {bad_cel};
  EngineConfig rego_only;
  rego_only.custom_rules = {bad_rego};
  const auto cel_error = formwork::cel_engine::CelEngine::new_with_schema_validator(cel_only, validator());
  const auto rego_error =
      formwork::rego_engine::RegoEngine::new_external_only_with_schema_validator(rego_only, validator());
  ASSERT_FALSE(cel_error.ok());
  ASSERT_FALSE(rego_error.ok());
  const Case cases[] = {
      {"bad CEL rule, good Rego", {{kRegoRules}, {bad_cel}, {}, {}}, cel_error.error()},
      {"bad Rego module", {{bad_rego}, {}, {}, {}}, rego_error.error()},
  };
  for (const auto& c : cases) {
    auto r = ce::CompositeEngine::new_with_schema_validator(c.config, validator());
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
  }
}

TEST(CompositeEngine, SplitSendsGuardRulesToCelOnlyAndBuildsNoRegoConfigWithoutRegoRules) {
  auto [cel, rego] = ce::split_configs(config({}));
  EXPECT_EQ(cel.custom_rules, std::vector<ExternalRuleSource>{kCelRules});
  EXPECT_EQ(cel.guard_rules, std::vector<ExternalRuleSource>{kGuardRules});
  EXPECT_FALSE(rego.has_value());

  auto with_rego = config({kRegoRules});
  with_rego.schema_validator_config.emplace();
  auto [cel2, rego2] = ce::split_configs(std::move(with_rego));
  ASSERT_TRUE(rego2.has_value());
  EXPECT_EQ(rego2->custom_rules, std::vector<ExternalRuleSource>{kRegoRules});
  EXPECT_TRUE(rego2->guard_rules.empty());
  EXPECT_TRUE(rego2->schema_validator_config.has_value());
  EXPECT_TRUE(cel2.schema_validator_config.has_value());
}

// ---- one allowance for the caller rules of a validation -------------------------------------

// 40 topics: each rule below reads every topic for every topic, so one copy does a fixed amount
// of work and n copies n times as much.
ve::ModelHandle topics_model() {
  static const ve::ModelHandle m = [] {
    std::string text = "Resources:\n";
    for (int i = 0; i < 40; ++i) text += "  T" + std::to_string(i) + ":\n    Type: AWS::SNS::Topic\n";
    auto r = formwork::template_model::model::SemanticModel::parse(text, {});
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : nullptr;
  }();
  return m;
}

// `copies` rule files of one language (their rules and packages named apart), and no others.
CompositeEngineConfig copies_of(std::string_view language, int copies) {
  CompositeEngineConfig c;
  for (int i = 0; i < copies; ++i) {
    const std::string n = std::to_string(i);
    if (language == "cel") {
      c.cel_rules.push_back({"c" + n + ".json", R"({"rules":[{"rule_id":"C)" + n +
                                                    R"(","resource_type":"AWS::SNS::Topic","expression":)"
                                                    R"x("resources.all(a, resources.all(b, a != '' && b != ''))",)x"
                                                    R"("message":"m","severity":"WARN"}]})"});
    } else if (language == "rego") {
      c.rego_rules.push_back({"r" + n + ".rego", "package org.p" + n +
                                                     "\nimport rego.v1\nviolation contains v if {\n"
                                                     "  some a, ra in input.resources\n  some b, rb in input.resources\n"
                                                     "  some c, rc in input.resources\n  a == b; b == c; a == \"none\"\n"
                                                     "  v := {\"rule_id\": \"R\", \"message\": \"m\", \"severity\": \"warn\"}\n}\n"});
    } else {
      c.guard_rules.push_back({"g" + n + ".guard", "let doc = this\nrule g" + n +
                                                       " { %doc.Resources.* { %doc.Resources.* { %doc.Resources.* {"
                                                       " Type exists } } } }\n"});
    }
  }
  return c;
}

struct Spent {
  bool ok = false;
  std::string error;
  std::uint64_t steps = 0;  // taken from the allowance
};

Spent spend(const CompositeEngineConfig& c, std::uint64_t allowance) {
  const auto engine = build(c);
  ve::ValidateConfig cfg;
  cfg.disable_builtin_rules = true;
  const ve::CallerAllowanceScope scope(allowance);
  auto r = engine.evaluate_rules(topics_model(), cfg);
  return Spent{r.ok(), r.ok() ? "" : r.error().text(), allowance - scope.allowance().remaining()};
}

TEST(CallerAllowance, RuleFilesOfEveryLanguageSpendFromOneAllowance) {
  for (const char* language : {"cel", "rego", "guard"}) {
    SCOPED_TRACE(language);
    // With room enough, four copies spend four times what one spends: nothing is charged per
    // file that one file would not pay.
    const Spent one = spend(copies_of(language, 1), 1'000'000'000);
    const Spent four = spend(copies_of(language, 4), 1'000'000'000);
    ASSERT_TRUE(one.ok && four.ok) << one.error << four.error;
    ASSERT_GT(one.steps, 10'000U);
    EXPECT_GE(four.steps, 4 * one.steps - one.steps / 10);
    EXPECT_LE(four.steps, 4 * one.steps + one.steps / 10);
    // An allowance of two and a half copies: the third copy runs out, never spending more
    // than the allowance, and the error says why.
    const std::uint64_t allowance = one.steps * 5 / 2;
    const Spent stopped = spend(copies_of(language, 4), allowance);
    EXPECT_FALSE(stopped.ok);
    EXPECT_NE(stopped.error.find("allowance"), std::string::npos) << stopped.error;
    EXPECT_LE(stopped.steps, allowance);
    EXPECT_GE(stopped.steps, 2 * one.steps);
  }
}

TEST(CallerAllowance, TheCelAndRegoEnginesOfACompositeShareIt) {
  CompositeEngineConfig mixed = copies_of("cel", 1);
  mixed.rego_rules = copies_of("rego", 1).rego_rules;
  mixed.guard_rules = copies_of("guard", 1).guard_rules;
  const Spent all = spend(mixed, 1'000'000'000);
  ASSERT_TRUE(all.ok) << all.error;
  const std::uint64_t sum = spend(copies_of("cel", 1), 1'000'000'000).steps +
                            spend(copies_of("rego", 1), 1'000'000'000).steps +
                            spend(copies_of("guard", 1), 1'000'000'000).steps;
  EXPECT_EQ(all.steps, sum);
  // Short of the last language's share, the Rego package (run last) runs out.
  const Spent short_of_rego = spend(mixed, sum - 1);
  EXPECT_FALSE(short_of_rego.ok);
  EXPECT_NE(short_of_rego.error.find("org.p0"), std::string::npos) << short_of_rego.error;
  EXPECT_NE(short_of_rego.error.find("allowance"), std::string::npos) << short_of_rego.error;
}

// ---- findings past what a validation may report ---------------------------------------------

// n buckets, each found by every rule below.
ve::ModelHandle buckets_model(int n) {
  std::string text = "Resources:\n";
  for (int i = 0; i < n; ++i) text += "  B" + std::to_string(i) + ":\n    Type: AWS::S3::Bucket\n";
  auto r = formwork::template_model::model::SemanticModel::parse(text, {});
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : nullptr;
}

// `rules` caller rules of one language (B0, B1, ... in report order), each finding every bucket.
CompositeEngineConfig finding_every_bucket(std::string_view language, int rules) {
  CompositeEngineConfig c;
  if (language == "cel") {
    std::string file = R"({"rules":[)";
    for (int i = 0; i < rules; ++i)
      file += (i ? "," : "") + (R"({"rule_id":"B)" + std::to_string(i) +
                                R"(","resource_type":"AWS::S3::Bucket","expression":"true","message":"Bucket {name}",)"
                                R"("severity":"WARN"})");
    c.cel_rules.push_back({"every.json", file + "]}"});
  } else if (language == "rego") {
    c.rego_rules.push_back({"buckets.rego", "package org.buckets\nimport rego.v1\nviolation contains v if {\n"
                                          "  some id, r in input.resources\n  r.resourceType == \"AWS::S3::Bucket\"\n"
                                          "  some k in numbers.range(0, " + std::to_string(rules - 1) + ")\n"
                                          "  v := {\"rule_id\": sprintf(\"B%d\", [k]), \"severity\": \"warn\", "
                                          "\"resource_id\": id, \"message\": sprintf(\"Bucket %s\", [id])}\n}\n"});
  } else {
    // One file per rule: a file none of whose rules can report any more is not evaluated.
    for (int i = 0; i < rules; ++i)
      c.guard_rules.push_back({"g" + std::to_string(i) + ".guard",
                               "rule B" + std::to_string(i) + " { Resources.*[ Type == 'AWS::S3::Bucket' ].Properties exists }\n"});
  }
  return c;
}

struct Reported {
  bool ok = false;
  std::string error;
  std::size_t findings = 0;
  std::uint64_t paid = 0;   // findings built
  std::uint64_t steps = 0;  // all the work the caller rules did
};

Reported report_of(const ce::CompositeEngine& engine, const ve::ModelHandle& m) {
  ve::ValidateConfig cfg;
  cfg.disable_builtin_rules = true;
  const ve::CallerAllowanceScope scope;
  auto r = engine.evaluate_rules(m, cfg);
  return Reported{r.ok(), r.ok() ? "" : r.error().text(), r.ok() ? r->size() : 0, scope.allowance().findings_paid(),
                  ve::CallerAllowance::kSteps - scope.allowance().remaining()};
}

TEST(CallerAllowance, FindingsPastTheBoundOfAValidationAreNeverBuilt) {
  constexpr std::size_t kTotal = formwork::template_model::parser::MAX_FINDINGS_PER_VALIDATION;
  // 250 rules over n buckets find 250 n things; a validation keeps 100,000 of them, the first
  // rules' findings. With four times the buckets, four times fewer rules are needed to fill the
  // report, so the findings built (and, where rules can be passed over, all the work) stay the
  // same instead of growing fourfold.
  const ve::ModelHandle small = buckets_model(500);
  const ve::ModelHandle large = buckets_model(2000);
  for (const char* language : {"cel", "rego", "guard"}) {
    SCOPED_TRACE(language);
    const auto engine = build(finding_every_bucket(language, 250));
    const Reported n = report_of(engine, small);
    const Reported n4 = report_of(engine, large);
    ASSERT_TRUE(n.ok) << n.error;
    EXPECT_EQ(n.findings, kTotal);
    EXPECT_GE(n.paid, kTotal);
    if (std::string_view(language) == "rego") {
      // A Rego package builds every finding before any is read, and pays for what it builds as
      // it builds it: half a million finding objects are past the allowance.
      ASSERT_FALSE(n4.ok);
      EXPECT_NE(n4.error.find("used up their allowance"), std::string::npos) << n4.error;
      continue;
    }
    ASSERT_TRUE(n4.ok) << n4.error;
    EXPECT_EQ(n4.findings, kTotal);
    EXPECT_LE(n4.paid, n.paid + n.paid / 4);
    // Where rules can be passed over (CEL rules, Guard files), all the work stays the same too.
    EXPECT_LE(n4.steps, n.steps + n.steps / 2);
  }
}

TEST(CallerAllowance, BuildingFindingsIsPaidFor) {
  // An allowance that pays for the rules' evaluation but not for the findings they make: the
  // validation fails with the allowance named, in each language.
  const ve::ModelHandle m = buckets_model(50);
  for (const char* language : {"cel", "rego", "guard"}) {
    SCOPED_TRACE(language);
    const auto engine = build(finding_every_bucket(language, 4));
    const Reported all = report_of(engine, m);
    ASSERT_TRUE(all.ok) << all.error;
    EXPECT_EQ(all.paid, 200U);
    const std::uint64_t findings_price = 200 * ve::CallerAllowance::kFindingSteps;
    ve::ValidateConfig cfg;
    cfg.disable_builtin_rules = true;
    const ve::CallerAllowanceScope scope(all.steps - findings_price);
    auto r = engine.evaluate_rules(m, cfg);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text().find("allowance"), std::string::npos) << r.error().text();
  }
}

}  // namespace

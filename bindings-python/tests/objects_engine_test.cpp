// The engine objects: the per-call configuration, what a validation returns at each detail
// level, unreadable templates, construction failures, and faults caught at the operation
// boundary that leave the object usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "formwork/bindings_python/engine_objects.hpp"
#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace {

namespace bp = formwork::bindings_python;
namespace ve = formwork::validation_engine::engine;
namespace dg = formwork::diagnostics;
namespace rules = formwork::rules;
using formwork::schema_validator::SchemaValidator;

// Shared by the region, filter and detail-level tests, so it must stay readable and keep yielding
// findings. The standard-detail test needs at least one finding that has a documentation URL, a
// rule description and a phase, and the region test needs I9003 to appear when no region is set.
constexpr std::string_view kInstance = R"(
Resources:
  Box:
    Type: AWS::EC2::Instance
    Properties:
      InstanceType: t3.micro
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: Not_A_Valid_Name
)";

// One CEL engine object built on first use and kept for the whole run, so the tests that use it
// don't each pay for construction. It is handed out as const, and each test passes its own
// configuration with the call, so no setting carries over from one test to the next.
const bp::PyCelEngine& cel_object() {
  static const bp::PyCelEngine object = [] {
    auto r = bp::PyCelEngine::create({});
    // There is no object to return after a failed create, and the ASSERT macros only work in
    // functions returning void, so the run stops here.
    if (!r) std::abort();
    return std::move(r).value();
  }();
  return object;
}

// Keeps the order and any repeats of the report, so comparing two results compares the whole
// sequence of findings and not just the set of ids.
std::vector<std::string> ids(const dg::output::ValidationReport& report) {
  std::vector<std::string> out;
  for (const auto& d : report.diagnostics) out.push_back(d.rule_id);
  return out;
}

// Matches the whole id, not a prefix.
bool has(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

TEST(ObjectsToCore, AbsentFieldsTakeThePipelineDefaultsAndGivenFieldsAreCopied) {
  // An empty configuration stands for a caller that set nothing. The checks below fix what each
  // absent field turns into.
  const ve::ValidateConfig defaults = bp::to_core({});
  EXPECT_EQ(defaults.detail_level, dg::DetailLevel::Detailed);
  EXPECT_EQ(defaults.severity_level, rules::Severity::Info);
  EXPECT_FALSE(defaults.strict);
  EXPECT_FALSE(defaults.disable_builtin_rules);
  EXPECT_FALSE(defaults.pseudo_parameter_overrides.region.has_value());
  EXPECT_TRUE(defaults.filter.is_empty());

  // The levels and flags set here all differ from the defaults checked above (Standard against
  // Detailed, Warn against Info, true against false), so a field that to_core forgot to copy would
  // show up as its default.
  bp::ValidateConfig given;
  given.include.ids = {"E3012"};
  given.exclude.categories = {"Security"};
  given.detail_level = dg::DetailLevel::Standard;
  given.severity_level = rules::Severity::Warn;
  given.parameter_overrides = {{"Env", "prod"}};
  given.pseudo_parameter_overrides.region = "eu-west-1";
  given.strict = true;
  given.disable_builtin_rules = true;
  const ve::ValidateConfig core = bp::to_core(given);
  // Include and exclude are filled through different members, ids in one and categories in the
  // other, so swapping the two filters would fail here.
  EXPECT_EQ(core.filter.include(), given.include);
  EXPECT_EQ(core.filter.exclude(), given.exclude);
  EXPECT_EQ(core.detail_level, dg::DetailLevel::Standard);
  EXPECT_EQ(core.severity_level, rules::Severity::Warn);
  EXPECT_EQ(core.parameter_overrides, given.parameter_overrides);
  EXPECT_EQ(core.pseudo_parameter_overrides, given.pseudo_parameter_overrides);
  EXPECT_TRUE(core.strict);
  EXPECT_TRUE(core.disable_builtin_rules);
}

TEST(ObjectsEngine, RegionIsTheCallersOwnSoAnAbsentRegionReportsUncheckedRegionValues) {
  struct Case {
    const char* name;
    std::optional<std::string> region;
    // True means I9003 must be in the report, false that it must not be. The finding is the one
    // given when no region was set.
    bool expect_no_region_finding;
  };
  const Case cases[] = {{"no region", std::nullopt, true}, {"a region", "us-east-1", false}};
  for (const auto& c : cases) {
    bp::ValidateConfig config;
    // Assigning nullopt leaves the region absent, which is the same state as a configuration the
    // caller never touched.
    config.pseudo_parameter_overrides.region = c.region;
    auto report = cel_object().validate_template(std::string(kInstance), config, "t.yaml");
    // The error text is only read when the check fails, since a successful result has no error to
    // show. A failed ASSERT also leaves the whole test, so later cases don't run.
    ASSERT_TRUE(report.ok()) << c.name << ": " << report.error().msg;
    EXPECT_EQ(report->file_path, "t.yaml");
    EXPECT_EQ(has(ids(*report), "I9003"), c.expect_no_region_finding) << c.name;
  }
}

// A configuration that would silently match nothing fails the call, naming its field.
TEST(ObjectsEngine, MisspeltServiceFilterOrRegionFailsNamingTheField) {
  struct Case {
    const char* name;
    // Applied to a fresh default configuration, so each case differs from a valid call only in
    // what its function sets.
    std::function<void(bp::ValidateConfig&)> set;
    std::string error;  // empty: the call succeeds
  };
  // The index in an expected text is the position of the first bad entry: with services AWS::S3
  // and ec2, entry 0 passes and the error names services[1]. A service needs exactly the form
  // 'AWS::EC2': 'AWS::' has nothing after the separator, and 'AWS::EC2::Instance' has one part too
  // many. Regions are matched with their case, so 'US-EAST-1' is refused although 'us-east-1' is
  // known.
  const std::vector<Case> cases = {
      {"service prefix", [](bp::ValidateConfig& c) { c.include.services = {{std::nullopt, "AWS::EC2"}}; }, ""},
      {"known region", [](bp::ValidateConfig& c) { c.pseudo_parameter_overrides.region = "eu-west-1"; }, ""},
      {"service without its organisation",
       [](bp::ValidateConfig& c) { c.include.services = {{std::nullopt, "AWS::S3"}, {"E3012", "ec2"}}; },
       "config.include.services[1].service: 'ec2' is not a service prefix (such as 'AWS::EC2')"},
      {"a resource type for a service",
       [](bp::ValidateConfig& c) { c.exclude.services = {{std::nullopt, "AWS::EC2::Instance"}}; },
       "config.exclude.services[0].service: 'AWS::EC2::Instance' is not a service prefix (such as 'AWS::EC2')"},
      {"empty service", [](bp::ValidateConfig& c) { c.exclude.services = {{std::nullopt, "AWS::"}}; },
       "config.exclude.services[0].service: 'AWS::' is not a service prefix (such as 'AWS::EC2')"},
      {"misspelt region", [](bp::ValidateConfig& c) { c.pseudo_parameter_overrides.region = "us-esat-1"; },
       "config.pseudo_parameter_overrides.region: 'us-esat-1' is not a known region (such as 'us-east-1')"},
      {"region in capitals", [](bp::ValidateConfig& c) { c.pseudo_parameter_overrides.region = "US-EAST-1"; },
       "config.pseudo_parameter_overrides.region: 'US-EAST-1' is not a known region (such as 'us-east-1')"},
  };
  for (const auto& c : cases) {
    // Created inside the loop so that a bad value from one case can't make the next one fail.
    bp::ValidateConfig config;
    c.set(config);
    auto report = cel_object().validate_template(std::string(kInstance), config, "t.yaml");
    if (c.error.empty()) {
      EXPECT_TRUE(report.ok()) << c.name << ": " << report.error().msg;
    } else {
      ASSERT_FALSE(report.ok()) << c.name;
      // The whole text is compared, so the field path, the quoted value and the example are all
      // part of what callers get.
      EXPECT_EQ(report.error().msg, c.error) << c.name;
    }
  }
}

TEST(ObjectsEngine, StandardDetailStripsTheFourDetailedFields) {
  // Left untouched on purpose: an absent detail level becomes Detailed, as the to_core test
  // checks.
  bp::ValidateConfig detailed;
  auto full = cel_object().validate_template(std::string(kInstance), detailed, "t.yaml");
  ASSERT_TRUE(full.ok());
  // The fixture must give findings that carry the detailed fields, or the check below is empty.
  ASSERT_TRUE(std::any_of(full->diagnostics.begin(), full->diagnostics.end(),
                          [](const auto& d) { return d.documentation_url && d.rule_description && d.phase; }));

  bp::ValidateConfig standard;
  standard.detail_level = dg::DetailLevel::Standard;
  auto report = cel_object().validate_template(std::string(kInstance), standard, "t.yaml");
  ASSERT_TRUE(report.ok());
  // The level changes what a finding carries, not which findings are reported or their order.
  EXPECT_EQ(ids(*report), ids(*full));
  for (const auto& d : report->diagnostics) {
    // These are tested for presence, not content, so a field that is set but holds an empty string
    // would fail too.
    EXPECT_FALSE(d.documentation_url || d.rule_description || d.phase || d.context) << d.rule_id;
  }
}

TEST(ObjectsEngine, UnreadableOrOversizeTemplateIsAReportNotAnError) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The first input is JSON cut off after a key. The second is MAX_TEMPLATE_BYTES + 1 spaces, the
  // smallest size over the limit.
  const Case cases[] = {
      {"unreadable", "{\"Resources\": "},
      {"one byte over the limit", std::string(formwork::template_model::model::MAX_TEMPLATE_BYTES + 1, ' ')},
  };
  for (const auto& c : cases) {
    auto report = cel_object().validate_template(c.bytes, {}, "bad.json");
    // The call itself succeeds and the problem travels in the report. PySemanticModel::parse,
    // given the same two kinds of input, returns an error instead.
    ASSERT_TRUE(report.ok()) << c.name << ": " << report.error().msg;
    EXPECT_EQ(report->status, dg::ReportStatus::Error) << c.name;
    // Comparing with a one-element list also rules out further findings beside F1101.
    EXPECT_EQ(ids(*report), std::vector<std::string>{"F1101"}) << c.name;
  }
}

TEST(ObjectsEngine, ConstructionFailuresCarryTheComponentsOwnText) {
  formwork::validation_engine::EngineConfig bad_schema;
  // The schema validator configuration is optional and must be given a value before the next line
  // reaches into it.
  bad_schema.schema_validator_config.emplace();
  bad_schema.schema_validator_config->additional_schemas = {{"Org::Test::Thing", "{not json"}};
  formwork::schema_validator::SchemaValidatorConfig same_schema;
  same_schema.additional_schemas = bad_schema.schema_validator_config->additional_schemas;
  // The expected text comes from building the component directly with the same bad input, so the
  // test follows any rewording in the component and only checks that the object passes it on
  // unchanged.
  const auto schema_error = SchemaValidator::create(same_schema);
  ASSERT_FALSE(schema_error.ok());

  formwork::validation_engine::EngineConfig bad_rule;
  // The rule file is well-formed JSON whose only rule has an empty expression, so it gets past
  // JSON parsing and is refused as a rule.
  bad_rule.custom_rules = {{"bad.json", R"({"rules":[{"rule_id":"X","expression":"","message":"m"}]})"}};
  const auto rule_error = formwork::cel_engine::CelEngine::new_with_schema_validator(bad_rule, SchemaValidator::new_default());
  ASSERT_FALSE(rule_error.ok());

  auto from_schema = bp::PyCelEngine::create(bad_schema);
  ASSERT_FALSE(from_schema.ok());
  // The schema validator's error is an object whose text comes from message(), while the CEL
  // engine's error, compared further down, is already the text.
  EXPECT_EQ(from_schema.error().msg, schema_error.error().message());
  auto from_rule = bp::PyCelEngine::create(bad_rule);
  ASSERT_FALSE(from_rule.ok());
  EXPECT_EQ(from_rule.error().msg, rule_error.error());
}

TEST(ObjectsEngine, EachObjectNamesItsEngineAndListsItsRules) {
  auto rego = bp::PyRegoEngine::create({});
  ASSERT_TRUE(rego.ok()) << rego.error().msg;
  auto composite = bp::PyCompositeEngine::create({});
  ASSERT_TRUE(composite.ok()) << composite.error().msg;
  EXPECT_EQ(cel_object().engine_name(), "cel");
  EXPECT_EQ(rego->engine_name(), "rego");
  EXPECT_EQ(composite->engine_name(), "composite");
  // Without caller rules the composite lists exactly the CEL engine's built-in rules.
  auto cel_rules = cel_object().list_rules();
  auto composite_rules = composite->list_rules();
  ASSERT_TRUE(cel_rules.ok() && composite_rules.ok());
  // Compares whole records in order, so the composite must also list the rules in the CEL engine's
  // order.
  EXPECT_EQ(*composite_rules, *cel_rules);
  // Equal neighbouring ids would still count as sorted, so this checks order and not uniqueness.
  EXPECT_TRUE(std::is_sorted(cel_rules->begin(), cel_rules->end(),
                             [](const auto& a, const auto& b) { return a.id < b.id; }));
}

TEST(ObjectsEngine, CommandValidationReturnsTheCommandRoadsOutcome) {
  formwork::validation_engine::cli::AwsCliCommandContext request;
  request.service_name = "s3";
  request.operation_name = "ListBuckets";
  // With this flag set the command is skipped: the outcome carries a reason and no report, and the
  // call still counts as a success.
  request.is_read_only = true;
  auto outcome = cel_object().validate_aws_cli_command(request);
  ASSERT_TRUE(outcome.ok()) << outcome.error().msg;
  EXPECT_EQ(outcome->status, formwork::validation_engine::cli::AwsCliCommandValidationStatus::Skipped);
  EXPECT_EQ(outcome->reason, "read-only calls do not need validation");
  EXPECT_FALSE(outcome->report.has_value());
}

// An engine that throws the armed payload from its next evaluation or listing, then works.
class FaultyEngine final : public ve::ValidationEngine {
 public:
  // Mutable because fire() has to clear it from const methods. An empty function means no fault is
  // armed.
  mutable std::function<void()> fault;

  std::string_view engine_name() const override { return "faulty"; }
  // Once past fire() it returns no findings, so an unarmed evaluation succeeds.
  ve::RuleFindings evaluate_rules(const ve::ModelHandle&, const ve::ValidateConfig&) const override {
    fire();
    return std::vector<ve::Diagnostic>{};
  }
  std::vector<rules::RuleInfo> list_rules() const override {
    fire();
    // The qualified name calls the base class's own listing. An unqualified call would come back
    // here and recurse without end.
    return ve::ValidationEngine::list_rules();
  }
  // Returns a reference to a member, so it is valid only while the engine lives.
  const ve::RuleMetadataMap& rule_metadata() const override { return empty_; }
  ve::RuleMetadataMap external_rule_metadata() const override { return {}; }
  const ve::PhaseMetric& init_metric() const override { return init_; }

 private:
  void fire() const {
    if (!fault) return;
    // Disarms before running the payload. The payload leaves by throwing, so clearing the member
    // afterwards would never happen and the following call would fail as well.
    auto f = std::exchange(fault, nullptr);
    f();
  }
  ve::RuleMetadataMap empty_;
  ve::PhaseMetric init_;
};

TEST(ObjectsEngine, AFaultInsideACallBecomesAnErrorAndTheObjectStaysUsable) {
  auto engine = std::make_unique<FaultyEngine>();
  // Taken before ownership moves into the object below. The engine then lives as long as that
  // object, so the pointer stays usable for arming faults throughout the test.
  FaultyEngine* faulty = engine.get();
  const bp::EngineObject object(std::move(engine), std::make_unique<const SchemaValidator>(SchemaValidator::new_default()));
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::string expected;
  };
  // Exceptions with a message have it appended to the fixed prefix. A thrown integer has no text,
  // so a fixed phrase takes its place. The last expected text is what std::bad_alloc reports in
  // libstdc++ and libc++.
  const Case cases[] = {
      {"standard exception", [] { throw std::runtime_error("index out of range"); },
       "Internal validation error: index out of range"},
      {"internal fault", [] { throw formwork::InternalFault("resolver lost its node"); },
       "Internal validation error: resolver lost its node"},
      {"integer payload", [] { throw 42; }, "Internal validation error: Panic payload was not a string"},
      {"allocation failure", [] { throw std::bad_alloc(); }, "Internal validation error: std::bad_alloc"},
  };
  for (const auto& c : cases) {
    // Assigns a copy, so the case still holds its payload when it is armed a second time for the
    // listing below.
    faulty->fault = c.fault;
    auto failed = object.validate_template("Resources: {}", {}, "t.yaml");
    ASSERT_FALSE(failed.ok()) << c.name;
    EXPECT_EQ(failed.error().msg, c.expected) << c.name;
    // The same call again, now with nothing armed: it succeeds only if the fault left no lasting
    // damage in the object.
    auto again = object.validate_template("Resources: {}", {}, "t.yaml");
    EXPECT_TRUE(again.ok()) << c.name;

    // Armed again because the validation above used the fault up. Listing has to turn a throw into
    // an error by itself, with the same text as validation.
    faulty->fault = c.fault;
    auto listed = object.list_rules();
    ASSERT_FALSE(listed.ok()) << c.name;
    EXPECT_EQ(listed.error().msg, c.expected) << c.name;
    EXPECT_TRUE(object.list_rules().ok()) << c.name;
  }
}

}  // namespace

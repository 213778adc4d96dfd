// The resource walk: which resources and types are visited and skipped, the lifecycle and
// runtime notices, regional availability, the extension entries of a type, the per-thread
// budget set, and the same results from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/schema_validator/validate/resource_walk.hpp"
#include "formwork/schema_validator/validate/schema_budget.hpp"
#include "schema_store_fixtures.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::build_model;
using testing::finding_lines;

// The rules the walk and its own checks make; findings of resource validation are left out so
// these tests see only what the walk decides.
const std::set<std::string> WALK_RULES = {"W3696", "W3697", "E3710", "W2531", "E2531", "E2533",
                                          "F3006", "E3030", "I9002", "E9006"};

// Keeps a finding if its rule is in the list above or its message ends up marked as coming from an
// extension. The second test is needed because extension entries reuse general rules: F3003 is not
// in the list, so a missing property is kept only when an extension demanded it, and not when the
// resource's own schema did.
std::vector<std::string> walk_lines(const std::vector<diagnostics::Diagnostic>& findings) {
  std::vector<diagnostics::Diagnostic> kept;
  for (const auto& d : findings)
    if (WALK_RULES.count(d.rule_id) != 0 || d.message.find("(from extension)") != std::string::npos)
      kept.push_back(d);
  std::vector<std::string> lines;
  for (const auto& line : finding_lines(kept)) lines.push_back(line);
  return lines;
}

// One entry has a date and one has none, which gives the dated and the undated form of the message
// in the walk tests.
constexpr const char* WALK_LIFECYCLE = R"({"resource_lifecycle": {
  "AWS::Old::Thing": {"status": "shutdown", "date": "2024-07-31"},
  "AWS::Serverless::Function": {"status": "maintenance"}
}})";

// Only python2.7 has a lifecycle record here, so it is the one runtime for which these tests can
// expect the full text with dates and successor.
constexpr const char* WALK_RUNTIMES = R"({"lambda_runtimes": {
  "current": ["python3.13"], "deprecated": ["python3.9"], "create_blocked": ["go1.x"], "eol": ["python2.7"],
  "lifecycle": {"python2.7": {"deprecated": "2021-07-15", "create_block": "2022-05-30",
                              "update_block": "2022-07-15", "successor": "python3.13"}}
}})";

// Instances of type "big" need a KeyName; other instances must not set Monitoring.
constexpr const char* WALK_EXTENSIONS = R"({
  "AWS::EC2::Instance": [{"if": {"properties": {"InstanceType": {"const": "big"}}},
                          "then": {"required": ["KeyName"]},
                          "else": {"properties": {"Monitoring": false}}}],
  "Custom::Thing": [{"if": {}, "then": {"required": ["Never"]}}],
  "AWS::Serverless::Function": [{"if": {}, "then": {"required": ["Never"]}}]
})";

// The regions differ only in AWS::EC2::Instance: us-east-1 lacks it and eu-west-1 has it. A region
// that is not a key here is unknown to the data, which is a different case from a region that
// lacks the type.
constexpr const char* WALK_REGIONS = R"({"region_resource_types": {
  "us-east-1": {"AWS::S3::Bucket": true},
  "eu-west-1": {"AWS::S3::Bucket": true, "AWS::EC2::Instance": true}
}})";

// Starts from the shared fixture documents and replaces four of them, so the schemas stay those of
// the fixtures while lifecycle, runtimes, extensions and regions are under the control of these
// tests.
CompiledSchemaStore walk_store() {
  auto docs = testing::fixture_documents();
  docs.resource_lifecycle = WALK_LIFECYCLE;
  docs.lambda_runtimes = WALK_RUNTIMES;
  docs.extensions = WALK_EXTENSIONS;
  docs.region_resource_types = WALK_REGIONS;
  return CompiledSchemaStore::from_documents(docs, testing::fixture_getatt());
}

// One validator serves the tests below, including the one that calls it from several threads at
// once. It carries the default data and not the fixtures, which is why the walk helper passes its
// own store beside it.
const SchemaValidator& walk_validator() {
  static const SchemaValidator v = SchemaValidator::new_default();
  return v;
}

// Builds the fixture store once and reuses it for each case. An absent region leaves out the check
// for regional availability, and a template that cannot be read comes back as a line that no case
// expects.
std::vector<std::string> walk(const std::string& yaml, std::optional<std::string_view> region) {
  static const CompiledSchemaStore store = walk_store();
  auto model = build_model(yaml);
  if (!model) return {"model failed"};
  return walk_lines(validate_all_resources(walk_validator(), store, *model, region));
}

// The finding that shows an instance was validated and reached its extension entry. Where a case
// leaves it out although the type is big, the walk has skipped the resource.
const std::string REQUIRE_KEY = "F3003 | Properties | - | 'KeyName' is a required property (from extension)";

// Most cases use an instance of type big without a KeyName. The if part of the extension then
// holds and its then part asks for KeyName, so the presence or absence of that one finding tells
// whether the walk went through the resource.
TEST(ResourceWalk, VisitsAndSkipsAsTheTypeRegionAndLogicalIdDecide) {
  struct Case {
    const char* name;
    std::string yaml;
    std::optional<std::string_view> region;
    std::vector<std::string> expected;
  };
  // The region can stop validation without giving a finding. In us-east-1 the instance type is
  // missing, so F3006 is reported for each resource and its properties are not looked at. If the
  // resource's condition can only hold in eu-west-1, F3006 is dropped but the properties stay
  // unchecked. A condition on the parameter Env could still be true, so F3006 remains. The
  // lifecycle and runtime checks do not depend on these skips: fn-1 has a hyphen and still gets
  // its runtime finding.
  const std::vector<Case> cases = {
      {"an extension entry runs after the resource's own validation",
       "Resources:\n  Box:\n    Type: AWS::EC2::Instance\n    Properties:\n      InstanceType: big\n",
       std::nullopt, {REQUIRE_KEY}},
      {"a logical ID with a hyphen is not validated",
       "Resources:\n  Box-1:\n    Type: AWS::EC2::Instance\n    Properties:\n      InstanceType: big\n",
       std::nullopt, {}},
      {"a logical ID with an underscore is not validated",
       "Resources:\n  Box_1:\n    Type: AWS::EC2::Instance\n    Properties:\n      InstanceType: big\n",
       std::nullopt, {}},
      {"a type the region lacks is reported per resource at Type and not validated",
       "Resources:\n  Box:\n    Type: AWS::EC2::Instance\n    Properties:\n      InstanceType: big\n"
       "  Box2:\n    Type: AWS::EC2::Instance\n    Properties:\n      InstanceType: big\n",
       "us-east-1",
       {"F3006 | Type | - | Resource type 'AWS::EC2::Instance' does not exist in 'us-east-1'",
        "F3006 | Type | - | Resource type 'AWS::EC2::Instance' does not exist in 'us-east-1'"}},
      {"a type the region offers is validated", 
       "Resources:\n  Box:\n    Type: AWS::EC2::Instance\n    Properties:\n      InstanceType: big\n",
       "eu-west-1", {REQUIRE_KEY}},
      {"a region the data does not know makes every type available",
       "Resources:\n  Box:\n    Type: AWS::EC2::Instance\n    Properties:\n      InstanceType: big\n",
       "mars-north-1", {REQUIRE_KEY}},
      {"a condition that excludes the region: no F3006 and still no validation",
       "Conditions:\n  InEurope: !Equals [!Ref 'AWS::Region', eu-west-1]\n"
       "Resources:\n  Box:\n    Type: AWS::EC2::Instance\n    Condition: InEurope\n"
       "    Properties:\n      InstanceType: big\n",
       "us-east-1", {}},
      {"a condition on a parameter may hold, so F3006 stands",
       "Parameters:\n  Env:\n    Type: String\nConditions:\n  IsProd: !Equals [!Ref Env, prod]\n"
       "Resources:\n  Box:\n    Type: AWS::EC2::Instance\n    Condition: IsProd\n"
       "    Properties:\n      InstanceType: big\n",
       "us-east-1", {"F3006 | Type | - | Resource type 'AWS::EC2::Instance' does not exist in 'us-east-1'"}},
      {"skipped types get no extension findings; a serverless function still gets its notices",
       "Resources:\n  Hook:\n    Type: Custom::Thing\n    Properties:\n      ServiceToken: x\n"
       "  Fn:\n    Type: AWS::Serverless::Function\n    Properties:\n      Runtime: python2.7\n"
       "  Mod:\n    Type: Org::Thing::Bucket::MODULE\n",
       "us-east-1",
       {"E2533 | Properties.Runtime | - | Runtime 'python2.7' was deprecated on '2021-07-15'. Creation was "
        "disabled on '2022-05-30', and updates were disabled on '2022-07-15'. Please consider updating to "
        "'python3.13'",
        "W3697 | - | - | Resource type 'AWS::Serverless::Function' is from a service in maintenance mode"}},
      {"a type without a schema gets its lifecycle notice and nothing else",
       "Resources:\n  Relic:\n    Type: AWS::Old::Thing\n    Properties:\n      Anything: 1\n", "us-east-1",
       {"E3710 | - | - | Resource type 'AWS::Old::Thing' is from a service that was shut down on 2024-07-31"}},
      {"the lifecycle and runtime checks also run for an id the type phase skips",
       "Resources:\n  fn-1:\n    Type: AWS::Lambda::Function\n    Properties:\n      Runtime: python2.7\n",
       std::nullopt,
       {"E2533 | Properties.Runtime | - | Runtime 'python2.7' was deprecated on '2021-07-15'. Creation was "
        "disabled on '2022-05-30', and updates were disabled on '2022-07-15'. Please consider updating to "
        "'python3.13'"}},
      {"the else branch names a property the resource sets",
       "Resources:\n  Box:\n    Type: AWS::EC2::Instance\n    Properties:\n      InstanceType: small\n"
       "      Monitoring: true\n",
       std::nullopt,
       {"I9002 | Properties.Monitoring | - | 'Monitoring' is ignored in this configuration (from extension)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walk(c.yaml, c.region), c.expected);
  }
}

// Status chooses the rule: sunset gives W3696, maintenance W3697 and shutdown E3710. The date only
// chooses between two texts of the same rule. A status outside these three gives nothing even when
// it has a date, and so does a type without an entry.
TEST(ResourceLifecycle, StatusAndDateChooseRuleAndText) {
  auto docs = testing::fixture_documents();
  docs.resource_lifecycle = R"({"resource_lifecycle": {
    "A::Sunset::Dated": {"status": "sunset", "date": "2026-01-31"},
    "A::Sunset::Plain": {"status": "sunset"},
    "A::Maint::Dated": {"status": "maintenance", "date": "2023-03-01"},
    "A::Maint::Plain": {"status": "maintenance"},
    "A::Shut::Dated": {"status": "shutdown", "date": "2024-05-01"},
    "A::Shut::Plain": {"status": "shutdown"},
    "A::Other::Status": {"status": "preview", "date": "2020-01-01"}
  }})";
  const auto store = CompiledSchemaStore::from_documents(docs, testing::fixture_getatt());
  // One model is enough for all cases because the check takes the resource type as an argument.
  // The type written in the template plays no part in the result, and R only has to exist as the
  // resource the finding belongs to.
  auto model = build_model("Resources:\n  R:\n    Type: A::Any::Type\n");
  ASSERT_TRUE(model);
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"A::Sunset::Dated", "W3696 | - | - | Resource type 'A::Sunset::Dated' is from a service that will be shut "
                           "down on 2026-01-31. Plan to migrate to an alternative"},
      {"A::Sunset::Plain", "W3696 | - | - | Resource type 'A::Sunset::Plain' is from a service that is sunsetting"},
      {"A::Maint::Dated", "W3697 | - | - | Resource type 'A::Maint::Dated' is from a service in maintenance mode "
                          "since 2023-03-01. Consider migrating to an alternative"},
      {"A::Maint::Plain", "W3697 | - | - | Resource type 'A::Maint::Plain' is from a service in maintenance mode"},
      {"A::Shut::Dated", "E3710 | - | - | Resource type 'A::Shut::Dated' is from a service that was shut down on "
                         "2024-05-01"},
      {"A::Shut::Plain", "E3710 | - | - | Resource type 'A::Shut::Plain' is from a service that has been shut down"},
      {"A::Other::Status", ""},
      {"A::Not::Listed", ""},
  };
  for (const auto& [type, expected] : cases) {
    SCOPED_TRACE(type);
    // The check appends its findings, so each case starts with an empty list.
    std::vector<diagnostics::Diagnostic> findings;
    check_resource_type_lifecycle(findings, store, *model, "R", type);
    const auto lines = finding_lines(findings);
    // An empty expected text stands for no finding. It has to become an empty list, because a list
    // holding one empty line would not equal it.
    EXPECT_EQ(lines, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
    // The guard is needed because front on an empty vector is undefined, and two of the cases give
    // no finding.
    if (!findings.empty()) {
      EXPECT_EQ(findings.front().resource_logical_id(), std::optional<std::string_view>("R"));
    }
  }
}

// Separates the two inputs of the check. The list that holds the runtime chooses the rule, and the
// lifecycle record, if there is one, supplies the dates and the successor for the text.
TEST(FunctionRuntime, ListsAndLifecycleEntriesChooseRuleAndText) {
  auto docs = testing::fixture_documents();
  // The records cover the gaps the text has to handle. The empty blocking dates of dotnet9 are put
  // into words as not published, and a null successor is written as None without quotes. In
  // contrast nodejs12.x is listed as deprecated but has no record, which leads to the short
  // message.
  docs.lambda_runtimes = R"({"lambda_runtimes": {
    "current": ["python3.13"], "deprecated": ["python3.9", "dotnet9", "nodejs12.x"],
    "create_blocked": ["go1.x"], "eol": ["python2.7"],
    "lifecycle": {
      "python3.9": {"deprecated": "2025-12-15", "create_block": "2026-06-01", "update_block": "2026-07-01",
                    "successor": "python3.13"},
      "dotnet9": {"deprecated": "2026-11-10", "create_block": "", "update_block": "", "successor": null},
      "go1.x": {"deprecated": "2024-01-08", "create_block": "2024-02-08", "update_block": "2024-03-08",
                "successor": "provided.al2023"},
      "python2.7": {"deprecated": "2021-07-15", "create_block": "2022-05-30", "update_block": "2022-07-15",
                    "successor": null}
    }}})";
  const auto store = CompiledSchemaStore::from_documents(docs, testing::fixture_getatt());
  // Ends after the Runtime key, so each case text becomes its YAML value. The parameter Rt has
  // python2.7 as its default, and the condition Old compares it with the same text, which gives
  // the Ref case a value that could be mistaken for a known runtime.
  const std::string head =
      "Parameters:\n  Rt:\n    Type: String\n    Default: python2.7\n"
      "Conditions:\n  Old: !Equals [!Ref Rt, python2.7]\n"
      "Resources:\n  Fn:\n    Type: AWS::Lambda::Function\n    Properties:\n      Runtime: ";
  // The tense follows the list and not today's date: go1.x is in the list of blocked creation, so
  // its creation was disabled but its updates will be disabled on 2024-03-08. For a deprecated
  // runtime both lie ahead, and for an end-of-life one both are past. Only a literal name with the
  // exact spelling and case is judged. A number, a list, a Ref to a parameter with a retired
  // default and a Sub without any placeholder all give nothing.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"python2.7", {"E2533 | Properties.Runtime | - | Runtime 'python2.7' was deprecated on '2021-07-15'. "
                     "Creation was disabled on '2022-05-30', and updates were disabled on '2022-07-15'. Please "
                     "consider updating to None"}},
      {"go1.x", {"E2531 | Properties.Runtime | - | Runtime 'go1.x' was deprecated on '2024-01-08'. Creation was "
                 "disabled on '2024-02-08', and updates will be disabled on '2024-03-08'. Please consider "
                 "updating to 'provided.al2023'"}},
      {"python3.9", {"W2531 | Properties.Runtime | - | Runtime 'python3.9' was deprecated on '2025-12-15'. "
                     "Creation will be disabled on '2026-06-01', and updates will be disabled on '2026-07-01'. "
                     "Please consider updating to 'python3.13'"}},
      {"dotnet9", {"W2531 | Properties.Runtime | - | Runtime 'dotnet9' was deprecated on '2026-11-10'. Creation "
                   "will be disabled on a date AWS has not published, and updates will be disabled on a date AWS "
                   "has not published. Please consider updating to None"}},
      {"nodejs12.x", {"W2531 | Properties.Runtime | - | Runtime 'nodejs12.x' is deprecated"}},
      {"python3.13", {}},
      {"Python2.7", {}},
      {"pyton2.7", {}},
      {"27", {}},
      {"[python2.7]", {}},
      {"!Ref Rt", {}},
      {"!Sub python2.7", {}},
  };
  for (const auto& [runtime, expected] : cases) {
    SCOPED_TRACE(runtime);
    auto model = build_model(head + runtime + "\n");
    ASSERT_TRUE(model);
    std::vector<diagnostics::Diagnostic> findings;
    // Calls the check directly with the resource's logical ID, without the walk, so skipping by
    // type or region cannot hide a finding.
    check_function_runtime(findings, store, *model, "Fn");
    EXPECT_EQ(finding_lines(findings), expected);
  }
}

// The built-in lifecycle data: runtimes AWS retired long ago are end-of-life with every date
// AWS published, and no finding of any listed runtime shows an empty date.
TEST(FunctionRuntime, BuiltInDataDatesEveryRetiredRuntime) {
  // The embedded data can fail to load, so the result is tested before it is dereferenced below.
  const auto store = CompiledSchemaStore::embedded();
  ASSERT_TRUE(store);
  // Gives the findings for one runtime in a minimal function. It uses EXPECT and a separate test
  // of the model because a fatal ASSERT cannot be used in a lambda that returns a value.
  const auto finding_for = [&](const std::string& runtime) {
    auto model = build_model("Resources:\n  Fn:\n    Type: AWS::Lambda::Function\n    Properties:\n      Runtime: " +
                             runtime + "\n");
    EXPECT_TRUE(model);
    std::vector<diagnostics::Diagnostic> findings;
    if (model) check_function_runtime(findings, *store, *model, "Fn");
    return finding_lines(findings);
  };
  // Each text is the middle part of the message, from the first quoted date to the last one. The
  // quotes around the dates belong to it, as does the past tense that only end-of-life runtimes
  // get.
  const std::vector<std::pair<std::string, std::string>> retired = {
      {"nodejs12.x", "'2023-03-31'. Creation was disabled on '2023-03-31', and updates were disabled on '2023-04-30'"},
      {"nodejs14.x", "'2023-12-04'. Creation was disabled on '2024-01-09', and updates were disabled on '2024-02-08'"},
      {"python3.6", "'2022-07-18'. Creation was disabled on '2022-07-18', and updates were disabled on '2022-08-29'"},
      {"python3.7", "'2023-12-04'. Creation was disabled on '2024-01-09', and updates were disabled on '2024-02-08'"},
      {"ruby2.7", "'2023-12-07'. Creation was disabled on '2024-01-09', and updates were disabled on '2024-02-08'"},
      {"java8", "'2024-01-08'. Creation was disabled on '2024-02-08', and updates were disabled on '2024-03-12'"},
      {"go1.x", "'2024-01-08'. Creation was disabled on '2024-02-08', and updates were disabled on '2024-03-12'"},
      {"provided", "'2024-01-08'. Creation was disabled on '2024-02-08', and updates were disabled on '2024-03-12'"},
      {"dotnetcore3.1",
       "'2023-04-03'. Creation was disabled on '2023-04-03', and updates were disabled on '2023-05-03'"},
      {"python2.7", "'2021-07-15'. Creation was disabled on '2021-07-15', and updates were disabled on '2022-05-30'"},
  };
  for (const auto& [runtime, dates] : retired) {
    SCOPED_TRACE(runtime);
    const auto lines = finding_for(runtime);
    // Demands exactly one finding, which also makes the calls to front below valid.
    ASSERT_EQ(lines.size(), 1u);
    // Compares only the start of the line. The successor that follows is left open, so a newer
    // recommended runtime in the data does not break this test.
    EXPECT_TRUE(lines.front().starts_with("E2533 | Properties.Runtime | - | Runtime '" + runtime +
                                          "' was deprecated on " + dates + ". Please consider updating to "))
        << lines.front();
  }
  // Runtimes whose blocking dates AWS postponed past the data's date are deprecated, not
  // blocked: the warning gives the dates still ahead.
  const std::vector<std::pair<std::string, std::string>> postponed = {
      {"nodejs16.x", "'2024-06-12'"}, {"nodejs18.x", "'2025-09-01'"}, {"python3.8", "'2024-10-14'"},
      {"python3.9", "'2025-12-15'"},  {"dotnet6", "'2024-12-20'"},    {"dotnet8", "'2026-11-10'"},
  };
  // Here the rule must be the warning W2531 although the deprecation date may have passed, since
  // the rule comes from the list and not from the date. The six runtimes share the same two
  // blocking dates, 2027-02-01 for creation and 2027-03-03 for updates, so those are written into
  // the expected text instead of the rows.
  for (const auto& [runtime, deprecated] : postponed) {
    SCOPED_TRACE(runtime);
    const auto lines = finding_for(runtime);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines.front().starts_with("W2531 | Properties.Runtime | - | Runtime '" + runtime +
                                          "' was deprecated on " + deprecated +
                                          ". Creation will be disabled on '2027-02-01', and updates will be "
                                          "disabled on '2027-03-03'. Please consider updating to "))
        << lines.front();
  }
  // Every runtime of the three lists has its record, and none renders an empty date.
  const auto& lifecycle = store->lifecycle;
  // Goes through what the data holds and not a fixed selection, so a runtime added to one of the
  // lists is covered without a change here. The three lists are those that lead to a finding;
  // current runtimes are not among them.
  for (const auto* list : {&lifecycle.eol, &lifecycle.create_blocked, &lifecycle.deprecated}) {
    for (const std::string& runtime : *list) {
      SCOPED_TRACE(runtime);
      // A missing record would otherwise pass, because the check then falls back to the short
      // message, which contains no date at all.
      EXPECT_TRUE(lifecycle.runtimes.count(runtime)) << "no lifecycle record";
      const auto lines = finding_for(runtime);
      ASSERT_EQ(lines.size(), 1u);
      // Dates are printed between single quotes, so an empty one would appear as two quotes side
      // by side.
      EXPECT_EQ(lines.front().find("''"), std::string::npos) << lines.front();
    }
  }
  // A current runtime gives nothing.
  EXPECT_TRUE(finding_for("python3.13").empty());
}

// Budget records are kept per thread until a walk takes them up. Even a walk with no resource to
// visit has to clear them, or they would be credited to the next model validated on the same
// thread.
TEST(ResourceWalk, AModelWithoutResourcesDropsBudgetsLeftOnTheThread) {
  auto model = build_model("Resources: {}\n");
  ASSERT_TRUE(model);
  record_schema_budget_exhaustion();  // left over from an aborted earlier call
  // This form takes no store of its own, unlike the call in the walk helper. With nothing to visit
  // it must return no findings.
  EXPECT_TRUE(validate_all_resources(walk_validator(), *model, std::nullopt).empty());
  // The old record must not be credited to this model, and the next check shows that it is not
  // left waiting on the thread either.
  EXPECT_FALSE(testing::budget_recorded(*model, "schemaMatchDepth"));
  EXPECT_TRUE(pending_schema_budget_exhaustions().empty());
}

// Runs the same validator on the same model twice, so state that the first run leaves in the
// validator, the model or the thread would show up as a difference. It says nothing about whether
// the findings are right, only that they repeat.
TEST(ResourceWalk, EveryCorpusTemplateValidatesTwiceAlike) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  // The corpus is optional: without the directory the test is reported as skipped and not as
  // failed.
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  // A directory iterator gives its entries in no specified order. Sorting makes the files run in
  // the same order each time, so failures are easy to compare between runs.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    // Binary mode hands the bytes over as they are, without translating line ends on platforms
    // that do so.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto model = template_model::model::SemanticModel::parse(text);
    if (!model) continue;  // the reader refuses it; nothing reaches schema validation
    // The model is dereferenced twice, once for the parse result and once for the pointer it
    // holds.
    auto first = walk_validator().validate(**model, "us-east-1").diagnostics;
    // Context is added to both lists before they are compared, so this step has to be repeatable
    // as well. The comparison is between whole diagnostics and not the shortened lines that other
    // tests use.
    walk_validator().enrich_context(first, **model);
    auto second = walk_validator().validate(**model, "us-east-1").diagnostics;
    walk_validator().enrich_context(second, **model);
    EXPECT_EQ(first, second);
  }
}

// A macro transform rewrites a resource's properties and values before the service reads them
// (a value such as '!Explode Retention' is the macro's input), so under one no property or value
// is judged against the schema; a transform in AWS's own namespace is no macro.
TEST(ResourceWalk, MacroTransformsLeavePropertiesAndValuesUnjudged) {
  // Written without a Transform so that each case can put its own in front. The role has a Name,
  // which the IAM role type does not define, and lacks its required AssumeRolePolicyDocument. The
  // expiration holds text where a number is expected. Each of these is a finding only if
  // properties and values are judged.
  const std::string resources =
      "Resources:\n"
      "  Role:\n    Type: AWS::IAM::Role\n    Properties:\n      Name: r\n      Path: 5\n"
      "  Bucket:\n    Type: AWS::S3::Bucket\n    Properties:\n      LifecycleConfiguration:\n"
      "        Rules:\n        - ExpirationInDays: '!Explode Retention'\n          Status: Enabled\n";
  // Reduces the result to the set of rule ids, so the comparisons below depend neither on the
  // order of findings nor on how often a rule is reported.
  const auto rules_of = [](const std::string& yaml) {
    auto model = build_model(yaml);
    EXPECT_TRUE(model);
    std::set<std::string> rules;
    for (const auto& d : walk_validator().validate(*model, std::nullopt).diagnostics) rules.insert(d.rule_id);
    return rules;
  };
  // The result without a transform is the baseline for both loops: a macro has to empty it, and an
  // AWS transform has to leave it unchanged.
  const auto plain = rules_of(resources);
  // Makes sure that the baseline has the three kinds of finding in question. If it were empty, the
  // empty sets expected next would prove nothing.
  EXPECT_TRUE(plain.count("F3002") && plain.count("F3003") && plain.count("F3012")) << ::testing::PrintToString(plain);
  // One macro is enough: the second text lists an AWS transform beside RoleBuilder and still
  // silences the checks.
  for (const char* transform : {"Transform: Explode\n", "Transform: [AWS::Serverless-2016-10-31, RoleBuilder]\n"})
    EXPECT_EQ(rules_of(std::string(transform) + resources), std::set<std::string>{}) << transform;
  // AWS's own transforms keep every check, and so does a misspelt name in AWS's namespace.
  for (const char* transform :
       {"Transform: AWS::Serverless-2016-10-31\n", "Transform: AWS::LanguageExtensions\n",
        "Transform: AWS::SecretsManager-2020-07-23\n", "Transform: AWS::CodeDeployBlueGreen\n",
        "Transform: AWS::Include\n", "Transform: AWS::Serverless-2016-10-30\n"})
    EXPECT_EQ(rules_of(std::string(transform) + resources), plain) << transform;
}

// Compares four concurrent callers with one sequential run. The template mixes findings about a
// runtime, property values and a service's lifecycle, so the threads go through several parts of
// the shared validator at the same time.
TEST(ResourceWalk, ThreadsSharingOneValidatorGetTheSequentialResults) {
  const std::string yaml =
      "Resources:\n"
      "  Fn:\n    Type: AWS::Lambda::Function\n    Properties:\n      Runtime: python2.7\n"
      "      Handler: index.handler\n      Role: arn:aws:iam::123456789012:role/r\n"
      "  Bucket:\n    Type: AWS::S3::Bucket\n    Properties:\n      BucketName: Not_Valid\n"
      "      Unknown: 1\n"
      "  Stack:\n    Type: AWS::OpsWorks::Stack\n    Properties:\n      Name: s\n";
  auto model = build_model(yaml);
  ASSERT_TRUE(model);
  // Computed before any thread starts, so the reference result comes from an undisturbed run.
  const auto expected = finding_lines(walk_validator().validate(*model, "us-east-2").diagnostics);
  // Guards against a comparison of empty results: if validation found nothing, the threads would
  // agree trivially.
  ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](const std::string& l) { return l.starts_with("E2533"); }));
  // Sized before the threads start and not resized afterwards. Each thread writes only to the
  // element with its own index, so no lock is needed.
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while threads are already running.
  // The other variables are captured by reference and outlive the threads, which are joined below.
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      // Besides the shared model each thread builds one of its own from the same text. Rounds 0
      // and 2 validate the shared model and round 1 the private one, so use of one model by
      // several threads is mixed with use of separate models.
      auto own = build_model(yaml);
      for (int round = 0; round < 3; ++round)
        seen[i] = finding_lines(walk_validator().validate(round % 2 == 0 ? *model : *own, "us-east-2").diagnostics);
    });
  // All threads have to finish before their results are read. A thread object destroyed while
  // still joinable would also end the program.
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, expected);
}

}  // namespace
}  // namespace formwork::schema_validator

// The keys of an object against its schema's object-level keywords: required and unexpected
// keys with name suggestions, exclusive and dependent keys, and validation under a key set's
// scenario.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formwork/data_source/schema/schema_json.hpp"
#include "formwork/schema_validator/validate/object_keys.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using data_source::compiled_schema::PropSchema;
using data_source::schema_json::read_prop_schema;
using testing::build_model;
using testing::finding_lines;

// Similarity is one minus the edit distance divided by the length of the longer name, and a name
// qualifies only when that is strictly above 0.8. The best score wins and a tie goes to the name
// that sorts first. The threshold also shapes the F3002 messages checked further down, which carry
// the suggestion in their text.
TEST(PropertyNameSuggestion, Similarity) {
  const std::vector<std::string> bucket = {"BucketName", "Tags"};
  struct Row {
    const char* key;
    std::vector<std::string> allowed;
    std::optional<std::string> suggestion;
  };
  // "SecurityGroup" is one edit from a 14-letter name, 13/14 or 0.93, and three edits from a
  // 16-letter name, 13/16 or 0.81. "Namesx" is one edit from both "Names" and "Namesy", 5/6 each,
  // so sorting decides. In the accented row one edit over 10 bytes gives 0.9; counting the
  // distance in bytes too would make it two edits and 0.8, which does not qualify.
  const std::vector<Row> rows = {
      {"BucketNam", bucket, "BucketName"},   // 0.9
      {"bucketname", bucket, "BucketName"},  // case is ignored: 1.0
      {"Tag", bucket, std::nullopt},         // 0.75 is not above 0.8
      {"Tagz", {"Tags"}, std::nullopt},      // 0.75
      {"BUCKETNAMEX", bucket, "BucketName"}, // 10/11
      {"", {""}, ""},                        // two empty names qualify at once
      {"Ärger", {"ärger"}, "ärger"},         // lowercase beyond ASCII
      // Distance in characters, length in bytes: one differing 2-byte letter in a 10-byte text.
      {"abcdefghé", {"abcdefghe"}, "abcdefghe"},
      {"Name", {"Nam", "Names"}, std::nullopt},   // 0.75 and 0.8: neither above
      {"Namesx", {"Other", "Names", "Namesy"}, "Names"},  // equal similarity: the smaller name
      {"Namesx", {"Namesy", "Names"}, "Names"},           // whatever the schema's order
      // The most similar name, not the first one above the threshold: 0.93 beats 0.81.
      {"SecurityGroup", {"SecurityGroupIds", "SecurityGroups"}, "SecurityGroups"},
  };
  for (const auto& row : rows) EXPECT_EQ(suggest_property_name(row.key, row.allowed), row.suggestion) << row.key;
}

// Bucket and Custom have empty properties because their tests pass the object's keys by hand.
// Shaped is different: its Config holds A only where IsProd is true and B in both cases, and the
// composition test depends on that difference. Renaming the condition or either key breaks the
// expected scenario texts.
constexpr const char* KEYS_TEMPLATE = R"(
Conditions:
  IsProd: !Equals [!Ref AWS::Region, us-east-1]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties: {}
  Custom:
    Type: Custom::Thing
    Properties: {}
  Shaped:
    Type: AWS::SQS::Queue
    Properties:
      Config:
        A: !If [IsProd, 1, !Ref AWS::NoValue]
        B: x
)";

// One row gives a schema, the keys present in the object and the findings expected as "rule | path
// | scenario | message". An empty list of lines means the keys must pass without a finding.
struct KeysCase {
  const char* name;
  const char* schema;
  std::vector<std::string> keys;
  std::vector<std::string> lines;
  // The last two fields have defaults so that a row names them only when it needs another
  // resource, as the custom resource row does. They must stay last, since the rows are filled by
  // position.
  const char* path = "Properties.Config";
  const char* resource = "Bucket";
};

TEST(ObjectKeys, Keywords) {
  // The scenario filter outlives a single call, and one that contradicts a key set silences its
  // findings. Clearing it first keeps a filter left by an earlier test from emptying these
  // results.
  reset_scenario_filter();
  auto model = build_model(KEYS_TEMPLATE);
  ASSERT_TRUE(model);
  // Missing and dependent keys are reported at the object's own path, while unexpected and
  // excluded keys are reported at the path of the key itself. In the exclusive row A rules out B
  // and C, but C is not among the keys, so one finding results. In the dependent row C is present
  // and Z is absent, so neither C nor Y is asked for and only B is missing.
  const std::vector<KeysCase> rows = {
      {"two missing required keys, each with its fix",
       R"({"required": ["A", "B"]})",
       {},
       {"F3003 | Properties.Config | - | 'A' is a required property",
        "F3003 | Properties.Config | - | 'B' is a required property"}},
      {"unexpected keys with and without a suggestion",
       R"({"properties": {"BucketName": {}, "Tags": {}}, "additional_properties": false})",
       {"BucketNam", "Tag", "Tags"},
       {"F3002 | Properties.Config.BucketNam | - | Additional properties are not allowed ('BucketNam' was "
        "unexpected. Did you mean 'BucketName'?)",
        "F3002 | Properties.Config.Tag | - | Additional properties are not allowed ('Tag' was unexpected)"}},
      {"pattern properties admit keys; an uncompilable pattern admits every key",
       R"({"properties": {}, "pattern_properties": {"^x-": {}}, "additional_properties": false})",
       {"x-one", "y"},
       {"F3002 | Properties.Config.y | - | Additional properties are not allowed ('y' was unexpected)"}},
      {"uncompilable pattern", R"({"pattern_properties": {"(": {}}, "additional_properties": false})", {"y"}, {}},
      {"additional properties allowed", R"({"properties": {"A": {}}})", {"B"}, {}},
      {"custom resources never get unexpected keys",
       R"({"properties": {"A": {}}, "additional_properties": false})",
       {"B"},
       {},
       "Properties.Config",
       "Custom"},
      {"exclusive keys",
       R"({"dependent_excluded": {"A": ["B", "C"]}})",
       {"A", "B"},
       {"F3020 | Properties.Config.B | - | 'B' should not be included with 'A'"}},
      {"exclusive key absent", R"({"dependent_excluded": {"A": ["B"]}})", {"A"}, {}},
      {"dependent keys",
       R"({"dependent_required": {"A": ["B", "C"], "Z": ["Y"]}})",
       {"A", "C"},
       {"F3021 | Properties.Config | - | 'B' is a dependency of 'A'"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto parsed = read_prop_schema(row.schema);
    ASSERT_TRUE(parsed) << parsed.error().message;
    // The reference points into the parsed result, which therefore has to live until the
    // validation call below is done.
    const PropSchema& s = *parsed;
    std::vector<diagnostics::Diagnostic> findings;
    // The resource must exist in the template, because its type is read from the lookup without a
    // check. The final argument is the key set's scenario; with none given, the scenario column of
    // the expected lines is "-".
    validate_object_keys_inner(findings, *model, row.resource, model->resources.find(row.resource)->resource_type,
                               s.properties, {}, s.required, s.additional_properties, s.pattern_properties,
                               s.dependent_required, s.dependent_excluded, s.required_or, s.required_xor, s.all_of,
                               s.any_of, s.one_of, row.keys, row.path, std::nullopt);
    // Whole lists are compared, so a surplus finding fails a row just as a missing one does.
    EXPECT_EQ(finding_lines(findings), row.lines);
    for (const auto& f : findings) {
      if (f.rule_id == "F3003") {
        // The key is taken from the message as the single character after the opening quote, "A"
        // from "'A' is a required property". Required keys in these rows must therefore be one
        // letter long.
        EXPECT_EQ(f.suggested_fix, "Add the required property '" + f.message.substr(1, 1) + "'");
      }
      if (f.rule_id == "F3021") {
        // The names are fixed here because a single row yields F3021; another dependent row with
        // different keys would need its own expected text.
        EXPECT_EQ(f.suggested_fix, "Add 'B' when 'A' is specified");
      }
    }
  }
}

// The object has no keys, so A is missing in each row, and what varies is whether the finding is
// reported and which scenario it carries. An empty scenario is shown as "-", just as an absent one
// is in the keyword rows.
TEST(ObjectKeys, KeySetScenario) {
  reset_scenario_filter();
  auto model = build_model(KEYS_TEMPLATE);
  ASSERT_TRUE(model);
  auto parsed = read_prop_schema(R"({"required": ["A"]})");
  ASSERT_TRUE(parsed);
  // The first field is the filter in force before the call, the second the scenario handed to the
  // call for its key set.
  struct Row {
    std::optional<ConditionScenario> installed;
    std::optional<ConditionScenario> scenario;
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {std::nullopt, ConditionScenario{{"IsProd", true}},
       {"F3003 | Properties | IsProd=true | 'A' is a required property"}},
      {ConditionScenario{{"IsProd", true}}, ConditionScenario{{"IsProd", true}},
       {"F3003 | Properties | IsProd=true | 'A' is a required property"}},
      // The key set's scenario contradicts the filter in force: silent.
      {ConditionScenario{{"IsProd", false}}, ConditionScenario{{"IsProd", true}}, {}},
      {std::nullopt, ConditionScenario{}, {"F3003 | Properties | - | 'A' is a required property"}},
  };
  for (const auto& row : rows) {
    // The scope sits in an optional declared inside the loop, so a row without a filter installs
    // none and a row with one holds it until the iteration ends, past both checks below.
    std::optional<ScenarioFilterScope> scope;
    if (row.installed) scope.emplace(ScenarioFilterScope::enter(row.installed));
    // Read after the row's own filter is installed, so that the comparison at the end shows only
    // what the validation call left behind.
    const auto before = installed_scenario_filter();
    std::vector<diagnostics::Diagnostic> findings;
    const PropSchema& s = *parsed;
    validate_object_keys_inner(findings, *model, "Bucket", "AWS::S3::Bucket", s.properties, {}, s.required,
                               s.additional_properties, s.pattern_properties, s.dependent_required,
                               s.dependent_excluded, s.required_or, s.required_xor, s.all_of, s.any_of, s.one_of, {},
                               "Properties", row.scenario);
    EXPECT_EQ(finding_lines(findings), row.lines);
    EXPECT_EQ(installed_scenario_filter(), before);  // the call's own filter is gone
  }
  reset_scenario_filter();
}

// anyOf and oneOf of an object are decided per assignment of the properties they name.
TEST(ObjectKeys, CompositionsPerAssignment) {
  reset_scenario_filter();
  auto model = build_model(KEYS_TEMPLATE);
  ASSERT_TRUE(model);
  struct Row {
    const char* name;
    const char* schema;
    std::optional<ConditionScenario> installed;
    std::vector<std::string> lines;  // rule | path | scenario
  };
  // B is always present, C and D never are, and A is present only under IsProd=true. With branches
  // A and B, oneOf sees two matches when IsProd is true and exactly one when it is false, so only
  // the first is reported. With branches A and C it sees one match and then none, which turns the
  // result round.
  const std::vector<Row> rows = {
      {"oneOf: both branches hold only where A is set", R"({"one_of": [{"required": ["A"]}, {"required": ["B"]}]})",
       std::nullopt, {"F3018 | Properties.Config | IsProd=true"}},
      {"oneOf: no branch holds where A is absent", R"({"one_of": [{"required": ["A"]}, {"required": ["C"]}]})",
       std::nullopt, {"F3018 | Properties.Config | IsProd=false"}},
      {"anyOf: one finding per failing assignment", R"({"any_of": [{"required": ["A", "C"]}, {"required": ["D"]}]})",
       std::nullopt, {"F3017 | Properties.Config | IsProd=false", "F3017 | Properties.Config | IsProd=true"}},
      {"anyOf naming only unconditional properties: one assignment",
       R"({"any_of": [{"required": ["C"]}, {"required": ["D"]}]})", std::nullopt, {"F3017 | Properties.Config | -"}},
      {"anyOf: a matching member", R"({"any_of": [{"required": ["B"]}, {"required": ["D"]}]})", std::nullopt, {}},
      {"the installed filter leaves one assignment",
       R"({"any_of": [{"required": ["A", "C"]}, {"required": ["D"]}]})", ConditionScenario{{"IsProd", false}},
       {"F3017 | Properties.Config | IsProd=false"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto parsed = read_prop_schema(row.schema);
    ASSERT_TRUE(parsed) << parsed.error().message;
    const PropSchema& s = *parsed;
    std::optional<ScenarioFilterScope> scope;
    if (row.installed) scope.emplace(ScenarioFilterScope::enter(row.installed));
    std::vector<diagnostics::Diagnostic> findings;
    // Both keys are passed although A is absent in one assignment. What tells the assignments
    // apart is the template's value for A, so the resource and path given here must lead to
    // Shaped's Config.
    validate_object_keys_inner(findings, *model, "Shaped", "AWS::SQS::Queue", s.properties, {}, s.required,
                               s.additional_properties, s.pattern_properties, s.dependent_required,
                               s.dependent_excluded, s.required_or, s.required_xor, s.all_of, s.any_of, s.one_of,
                               {"A", "B"}, "Properties.Config", std::nullopt);
    std::vector<std::string> lines;
    // Each nested search starts three characters after the previous separator, the length of " |
    // ", so the outermost one finds the third separator. Cutting there keeps rule, path and
    // scenario and drops the message, which these rows do not pin down.
    for (auto line : finding_lines(findings)) lines.push_back(line.substr(0, line.find(" | ", line.find(" | ", line.find(" | ") + 3) + 3)));
    EXPECT_EQ(lines, row.lines);
  }
  reset_scenario_filter();
}

}  // namespace
}  // namespace formwork::schema_validator

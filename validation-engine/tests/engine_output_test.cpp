/*
 * Reads JSON arrays of findings into Diagnostic values against a small template model, and checks
 * which defect stops the reading, with what exact text, and what a well-formed finding turns into.
 * The fixture builds the model before each test, and its read helper hands a document, an output
 * vector and an optional origin to the reader. Without an origin the rule registry decides
 * severity, category and description; with a Custom or Guard origin the object itself does. The
 * reader that takes built-in findings by members is held to the JSON reader by comparing their
 * results and errors. Expected locations of findings come from the model, not from fixed numbers.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/common/json.hpp"
#include "formwork/validation_engine/engine/engine_output.hpp"
#include "model_fixture.hpp"

namespace formwork::validation_engine {
namespace {

using diagnostics::Diagnostic;
using rules::RuleOrigin;
using validation_engine_test::build_model;
using validation_engine_test::span_at;

// BucketName is a plain value, so its path in the template and its resolved path are the same.
// Tags is chosen by Fn::If, so its first element is written at Properties.Tags.Fn::If.1.0 but
// resolves to Properties.Tags.0; the source_path tests need that difference. The false branch is
// an empty list, so only branch 1 has an element 0.
constexpr const char* TEMPLATE = R"({
  "Parameters": {"Env": {"Type": "String"}},
  "Conditions": {"IsProd": {"Fn::Equals": [{"Ref": "Env"}, "prod"]}},
  "Resources": {
    "Bucket": {
      "Type": "AWS::S3::Bucket",
      "Properties": {
        "BucketName": "logs",
        "Tags": {"Fn::If": ["IsProd", [{"Key": "a", "Value": "b"}], []]}
      }
    }
  }
})";

// GoogleTest makes a new fixture object for each test, so the model and span are rebuilt and no
// test depends on another.
class EngineOutput : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, which is why the tests dereference
  // model_ and use name_span_ without checking them again.
  void SetUp() override {
    model_ = build_model(TEMPLATE);
    ASSERT_TRUE(model_);
    const auto s = span_at(*model_, "Resources/Bucket/Properties/BucketName");
    ASSERT_TRUE(s);
    name_span_ = *s;
  }
  // The findings go into out and the status carries only success or the error text, so out can
  // hold findings even when the status is an error. Leaving origin out selects the registry
  // reading.
  Status<std::string> read(const Json& doc, std::vector<Diagnostic>& out,
                           std::optional<RuleOrigin> origin = std::nullopt) const {
    return extract_diagnostics_from_value(doc, *model_, out, origin);
  }
  // A finding object about Bucket's BucketName with the given members added.
  static Json finding(const char* rule, Json extra = Json::object()) {
    Json o = {{"rule_id", rule}, {"message", "m"}, {"resource_id", "Bucket"}, {"resource_path", "Properties.BucketName"}};
    // A member in extra replaces the default of the same name, so finding("E3002", {{"message", "
    // "}}) has a blank message instead of "m". A null in extra sets the member to null; it does
    // not remove it, so a test that needs a member absent writes the object out in full.
    for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
    return o;
  }
  validation_engine_test::Model model_;
  // The model's own span for BucketName. Cases with an explicit span start from it and change one
  // number, or repeat it to get a match.
  template_model::SourceSpan name_span_;
};

// The error is compared as a whole string, so a change of wording in the reader has to be made
// here as well.
struct ErrorCase {
  const char* name;
  Json document;
  // nullopt reads the finding as one of a registered rule. Custom and Guard add the checks on the
  // caller's rule id and severity.
  std::optional<RuleOrigin> origin;
  std::string error;
};

TEST_F(EngineOutput, FirstDefectIsTheError) {
  // Some rows hold two defects to pin the order of the checks: end_column true with start_line -1
  // reports start_line, and the id 'bad id' with start_line -1 reports the coordinate even for a
  // Custom finding. The number rows sit on limits: 4294967296 is 2^32, one past a 32-bit
  // coordinate, and 18446744073709551616 is 2^64, which no 64-bit integer holds, so it is parsed
  // from text. Both are range errors, while -1, 1.0 and "3" are reported as not being non-negative
  // integers.
  const std::vector<ErrorCase> cases = {
      {"object", Json::object(), std::nullopt, "Diagnostic output must be a JSON array"},
      {"string", Json("x"), std::nullopt, "Diagnostic output must be a JSON array"},
      {"null", Json(nullptr), std::nullopt, "Diagnostic output must be a JSON array"},
      {"element not an object", Json::array({1}), std::nullopt, "Diagnostic missing required field 'rule_id'"},
      {"rule_id a number", Json::array({{{"rule_id", 5}, {"message", "m"}}}), std::nullopt,
       "Diagnostic field 'rule_id' must be a string"},
      {"rule_id null", Json::array({{{"rule_id", nullptr}, {"message", "m"}}}), std::nullopt,
       "Diagnostic field 'rule_id' must be a string"},
      {"no rule_id", Json::array({{{"message", "m"}}}), std::nullopt, "Diagnostic missing required field 'rule_id'"},
      {"blank rule_id", Json::array({{{"rule_id", "  "}, {"message", "m"}}}), std::nullopt,
       "Diagnostic has an empty 'rule_id'"},
      {"rule_id of Unicode blanks", Json::array({{{"rule_id", "\u2003\u00a0"}, {"message", "m"}}}), std::nullopt,
       "Diagnostic has an empty 'rule_id'"},
      {"no message", Json::array({{{"rule_id", "E3012"}}}), std::nullopt,
       "Diagnostic 'E3012' missing required field 'message'"},
      {"blank message", Json::array({{{"rule_id", "E3012"}, {"message", "\t\n"}}}), std::nullopt,
       "Diagnostic 'E3012' has an empty 'message'"},
      {"empty source_path", Json::array({finding("E3012", {{"source_path", ""}})}), std::nullopt,
       "Diagnostic 'E3012' field 'source_path' must be a non-empty string"},
      {"source_path not a string", Json::array({finding("E3012", {{"source_path", 3}})}), std::nullopt,
       "Diagnostic 'E3012' field 'source_path' must be a non-empty string"},
      {"source_path without resource_id",
       Json::array({{{"rule_id", "E3012"}, {"message", "m"}, {"resource_id", ""}, {"source_path", "Properties.A"}}}),
       std::nullopt, "Diagnostic 'E3012' provides 'source_path' without a resource_id"},
      {"source_path without resource_path",
       Json::array({{{"rule_id", "E3012"}, {"message", "m"}, {"resource_id", "Bucket"}, {"source_path", "Properties.A"}}}),
       std::nullopt, "Diagnostic 'E3012' on resource 'Bucket' provides 'source_path' without a resource_path"},
      {"branch 3 of an Fn::If",
       Json::array({finding("E3012", {{"resource_path", "Properties.Tags.0"}, {"source_path", "Properties.Tags.Fn::If.3.0"}})}),
       std::nullopt, "Diagnostic 'E3012' has malformed scenario source path 'Properties.Tags.Fn::If.3.0'"},
      {"source path of another property", Json::array({finding("E3012", {{"source_path", "Properties.Tags.Fn::If.1.0"}})}),
       std::nullopt,
       "Diagnostic 'E3012' source path 'Properties.Tags.Fn::If.1.0' resolves to 'Properties.Tags.0' instead of "
       "resource path 'Properties.BucketName'"},
      {"coordinate beyond 32 bits", Json::array({finding("E3012", {{"start_line", 4294967296ULL}})}), std::nullopt,
       "Diagnostic 'E3012' field 'start_line' exceeds the supported coordinate range"},
      {"coordinate beyond 64 bits", Json::array({finding("E3012", {{"start_line", Json::parse("18446744073709551616")}})}),
       std::nullopt, "Diagnostic 'E3012' field 'start_line' exceeds the supported coordinate range"},
      {"negative coordinate", Json::array({finding("E3012", {{"start_line", -1}})}), std::nullopt,
       "Diagnostic 'E3012' field 'start_line' must be a non-negative integer"},
      {"coordinate with a fraction", Json::array({finding("E3012", {{"start_column", 1.0}})}), std::nullopt,
       "Diagnostic 'E3012' field 'start_column' must be a non-negative integer"},
      {"coordinate as text", Json::array({finding("E3012", {{"end_line", "3"}})}), std::nullopt,
       "Diagnostic 'E3012' field 'end_line' must be a non-negative integer"},
      {"coordinates read in order", Json::array({finding("E3012", {{"end_column", true}, {"start_line", -1}})}),
       std::nullopt, "Diagnostic 'E3012' field 'start_line' must be a non-negative integer"},
      {"start line alone", Json::array({finding("E3012", {{"start_line", 1}})}), std::nullopt,
       "Diagnostic 'E3012' explicit span must provide both start_line and start_column"},
      {"end without start", Json::array({finding("E3012", {{"end_line", 1}, {"end_column", 1}})}), std::nullopt,
       "Diagnostic 'E3012' explicit span must provide both start_line and start_column"},
      {"end line without end column", Json::array({finding("E3012", {{"start_line", 1}, {"start_column", 1}, {"end_line", 1}})}),
       std::nullopt, "Diagnostic 'E3012' explicit span must provide both end_line and end_column"},
      {"start line 0 never matches", Json::array({finding("E3012", {{"start_line", 0}, {"start_column", 0}})}),
       std::nullopt,
       fmt::format("Diagnostic 'E3012' explicit span 0:0-0:0 does not match model-derived span {}:{}-{}:{}",
                   name_span_.start_line, name_span_.start_column, name_span_.end_line, name_span_.end_column)},
      {"end differs from the model's",
       Json::array({finding("E3012", {{"start_line", name_span_.start_line},
                                      {"start_column", name_span_.start_column},
                                      {"end_line", name_span_.end_line + 1},
                                      {"end_column", name_span_.end_column}})}),
       std::nullopt,
       fmt::format("Diagnostic 'E3012' explicit span {0}:{1}-{2}:{3} does not match model-derived span {0}:{1}-{4}:{3}",
                   name_span_.start_line, name_span_.start_column, name_span_.end_line + 1, name_span_.end_column,
                   name_span_.end_line)},
      {"explicit span without a model location",
       Json::array({{{"rule_id", "E3012"}, {"message", "m"}, {"start_line", 1}, {"start_column", 1}}}), std::nullopt,
       "Diagnostic 'E3012' explicit span cannot be verified because its resource path has no model-derived location"},
      {"caller id with a leading blank", Json::array({{{"rule_id", " C1"}, {"message", "m"}, {"severity", "warn"}}}),
       RuleOrigin::Custom,
       "Custom/Guard diagnostic ' C1' has an invalid 'rule_id': only letters, digits, and the separators '_', '.', "
       "'-' are allowed"},
      {"caller finding without severity", Json::array({{{"rule_id", "C1"}, {"message", "m"}, {"severity", 2}}}),
       RuleOrigin::Guard, "Custom/Guard diagnostic 'C1' missing required field 'severity'"},
      {"caller severity 'warning'", Json::array({{{"rule_id", "C1"}, {"message", "m"}, {"severity", "warning"}}}),
       RuleOrigin::Custom, "Invalid severity 'warning'; expected one of: fatal, error, warn, info, debug"},
      {"span checked before the caller id",
       Json::array({{{"rule_id", "bad id"}, {"message", "m"}, {"start_line", -1}}}), RuleOrigin::Custom,
       "Diagnostic 'bad id' field 'start_line' must be a non-negative integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Diagnostic> out;
    const auto r = read(c.document, out, c.origin);
    // Stops the test here if a document was accepted, because there would be no error to read on
    // the next line.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    // No document in the table holds more than one element, so nothing valid comes before the
    // defect, and the defective finding itself must not be left in out.
    EXPECT_TRUE(out.empty());
  }
}

// Leaving "Fn::If" and the branch number 1 out of Properties.Tags.Fn::If.1.0 gives
// Properties.Tags.0, which equals the resource_path, so the two paths agree and the finding is
// accepted. The location then follows the source path into the true branch, while property_path
// keeps the resolved form.
TEST_F(EngineOutput, ScenarioSourcePathLocatesInsideTheFnIf) {
  std::vector<Diagnostic> out;
  const Json doc = Json::array(
      {finding("E3012", {{"resource_path", "Properties.Tags.0"}, {"source_path", "Properties.Tags.Fn::If.1.0"}})});
  ASSERT_TRUE(read(doc, out).ok());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].location, span_at(*model_, "Resources/Bucket/Properties/Tags/Fn::If/1/0"));
  EXPECT_EQ(out[0].property_path, std::optional<std::string>("Properties.Tags.0"));
}

TEST_F(EngineOutput, RegisteredReadingTakesTheRegistry) {
  std::vector<Diagnostic> out;
  // The object contradicts the registry on purpose: severity "error" and category "Mine" must
  // lose. The null source_path and end_line count as absent, which leaves a span with only a
  // start; that is enough when it matches the model's start.
  const Json doc = Json::array({finding("W2001", {{"severity", "error"},
                                                  {"category", "Mine"},
                                                  {"suggested_fix", ""},
                                                  {"documentation_url", "https://example.com/x"},
                                                  {"source_path", nullptr},
                                                  {"start_line", name_span_.start_line},
                                                  {"start_column", name_span_.start_column},
                                                  {"end_line", nullptr},
                                                  {"condition_scenario", {{"IsProd", true}, {"Other", "yes"}}}})});
  ASSERT_TRUE(read(doc, out).ok());
  ASSERT_EQ(out.size(), 1u);
  const Diagnostic& d = out[0];
  // The object said "error"; a registered rule keeps the registry's severity.
  EXPECT_EQ(d.severity, rules::Severity::Warn);
  // No origin was passed, so the source is also settled by the reading of registered rules.
  EXPECT_EQ(d.source, RuleOrigin::Tollard);
  EXPECT_EQ(d.category, std::optional<std::string>("Best Practice"));
  EXPECT_EQ(d.rule_description, std::optional<std::string>("Parameters should be referenced"));
  ASSERT_TRUE(d.entity);
  EXPECT_EQ(d.entity->logical_id, "Bucket");
  EXPECT_EQ(d.entity->resource_type, std::optional<std::string>("AWS::S3::Bucket"));
  // Only the start was given, yet the location has the model's end too: the explicit span is
  // checked against the model's and does not replace it.
  EXPECT_EQ(d.location, std::optional(name_span_));
  // An empty suggested_fix is kept as a present, empty text. An empty resource_id, in contrast,
  // counts as no resource.
  EXPECT_EQ(d.suggested_fix, std::optional<std::string>(""));
  EXPECT_EQ(d.documentation_url, std::optional<std::string>("https://example.com/x"));
  ASSERT_TRUE(d.condition_scenario);
  // "Other" had the text "yes" instead of a boolean, so that entry is dropped and IsProd stays.
  ASSERT_EQ(d.condition_scenario->size(), 1u);
  EXPECT_EQ(d.condition_scenario->begin()->first, "IsProd");
  EXPECT_FALSE(d.related_resources);
  EXPECT_FALSE(d.phase);
}

// A built-in finding given by its members reads as the JSON object with the same members:
// the same finding, or the same error.
struct BuiltinMembersCase {
  const char* name;
  // Given by position: rule, message, resource, path, fix, documentation and span. An empty {}
  // stands for a member that the object beside it leaves out.
  BuiltinFinding members;
  Json object;
};

// The table holds no expected diagnostics or error texts. The JSON reading is the yardstick, so a
// check added to only one of the two readers shows up as a difference here, provided that a row
// reaches it.
TEST_F(EngineOutput, BuiltinFindingMembersReadAsTheirObject) {
  const auto s = name_span_;
  // The rows cover accepted findings and rejected ones. For example, half a span has a start line
  // without a start column, and the last two rows have a blank message and a blank rule id; both
  // readers must refuse those with the same text.
  const std::vector<BuiltinMembersCase> cases = {
      {"resource and path", {"W2001", "m", "Bucket", "Properties.BucketName", {}, {}, {}},
       finding("W2001")},
      {"fix and documentation",
       {"W2001", "m", "Bucket", "Properties.BucketName", "", "https://example.com/x", {}},
       finding("W2001", {{"suggested_fix", ""}, {"documentation_url", "https://example.com/x"}})},
      {"the model's span",
       {"W2001", "m", "Bucket", "Properties.BucketName", {}, {},
        {s.start_line, s.start_column, s.end_line, s.end_column}},
       finding("W2001", {{"start_line", s.start_line},
                         {"start_column", s.start_column},
                         {"end_line", s.end_line},
                         {"end_column", s.end_column}})},
      {"another span", {"W2001", "m", "Bucket", "Properties.BucketName", {}, {}, {1, 1, {}, {}}},
       finding("W2001", {{"start_line", 1}, {"start_column", 1}})},
      {"half a span", {"W2001", "m", "Bucket", "Properties.BucketName", {}, {}, {s.start_line, {}, {}, {}}},
       finding("W2001", {{"start_line", s.start_line}})},
      {"no resource", {"W2001", "m", {}, "Properties.BucketName", {}, {}, {}},
       {{"rule_id", "W2001"}, {"message", "m"}, {"resource_path", "Properties.BucketName"}}},
      {"template section", {"E2001", "m", {}, {}, {}, {}, {}}, {{"rule_id", "E2001"}, {"message", "m"}}},
      {"blank message", {"W2001", " ", "Bucket", {}, {}, {}, {}},
       {{"rule_id", "W2001"}, {"message", " "}, {"resource_id", "Bucket"}}},
      {"blank rule", {" ", "m", {}, {}, {}, {}, {}}, {{"rule_id", " "}, {"message", "m"}}},
  };
  for (const auto& c : cases) {
    std::vector<Diagnostic> from_members;
    std::vector<Diagnostic> from_object;
    const auto a = read_builtin_finding(c.members, *model_, from_members);
    const auto b = read(Json::array({c.object}), from_object);
    // Both must succeed or both must fail before anything else is compared, since the code below
    // reads the error of both results on the strength of a alone.
    ASSERT_EQ(a.ok(), b.ok()) << c.name;
    if (!a.ok()) {
      EXPECT_EQ(a.error(), b.error()) << c.name;
      // After a failure only the error texts are compared, not what the two vectors hold.
      continue;
    }
    EXPECT_EQ(from_members, from_object) << c.name;
  }
}

// C1 is not a registered rule, and the Engine origin asks for the registry reading, so there is no
// severity or category to take. That is thrown as InternalFault instead of being returned as an
// error status, unlike the defects of a document in the tests above.
TEST_F(EngineOutput, UnregisteredRuleAbortsAsInternalFault) {
  std::vector<Diagnostic> out;
  EXPECT_THROW((void)read(Json::array({finding("C1")}), out, RuleOrigin::Engine), InternalFault);
}

// The last four members are what the diagnostic must hold after reading; object and origin are the
// input.
struct CallerCase {
  const char* name;
  Json object;
  RuleOrigin origin;
  rules::Severity severity;
  std::optional<std::string> category;
  std::optional<std::string> description;
};

TEST_F(EngineOutput, CallerReadingTakesTheObject) {
  // Severity is matched without regard to case: "WARN" and "Fatal" are accepted, though "warning"
  // is refused in the error table. The description depends on the origin: a Custom finding gets
  // its own message as rule description, a Guard finding gets none. A category that is not a
  // string, such as 1, counts as absent and is not an error.
  const std::vector<CallerCase> cases = {
      {"custom, WARN in capitals", {{"rule_id", "org.rule-1_a"}, {"message", "text"}, {"severity", "WARN"}},
       RuleOrigin::Custom, rules::Severity::Warn, std::nullopt, "text"},
      {"guard with a category", {{"rule_id", "G1"}, {"message", "text"}, {"severity", "Fatal"}, {"category", "Ops"}},
       RuleOrigin::Guard, rules::Severity::Fatal, "Ops", std::nullopt},
      {"category of another kind", {{"rule_id", "G1"}, {"message", "text"}, {"severity", "info"}, {"category", 1}},
       RuleOrigin::Custom, rules::Severity::Info, std::nullopt, "text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Diagnostic> out;
    ASSERT_TRUE(read(Json::array({c.object}), out, c.origin).ok());
    ASSERT_EQ(out.size(), 1u);
    // Letters, digits and the separators '.', '-' and '_' are allowed in a caller's id, and it is
    // kept exactly as given.
    EXPECT_EQ(out[0].rule_id, c.object["rule_id"].get<std::string>());
    EXPECT_EQ(out[0].source, c.origin);
    EXPECT_EQ(out[0].severity, c.severity);
    EXPECT_EQ(out[0].category, c.category);
    EXPECT_EQ(out[0].rule_description, c.description);
    // None of the objects has a resource_id, so there is no entity to attach.
    EXPECT_FALSE(out[0].entity);
    // No resource: the rule concerns no section, so there is no location.
    EXPECT_FALSE(out[0].location);
  }
}

// These members are lenient: a value of the wrong kind is dropped and the finding is still
// accepted. source_path and the coordinates are strict, and a wrong kind there is an error, as the
// error table shows. Moving a member from one group to the other changes which findings are
// accepted.
TEST_F(EngineOutput, OptionalMembersOfOtherKindsCountAsAbsent) {
  std::vector<Diagnostic> out;
  const Json doc = Json::array({{{"rule_id", "W2001"},
                                 {"message", "m"},
                                 {"resource_id", ""},
                                 {"resource_path", 7},
                                 {"suggested_fix", 1},
                                 {"documentation_url", false},
                                 {"related_locations", "x"},
                                 {"condition_scenario", Json::array({true})}}});
  ASSERT_TRUE(read(doc, out).ok());
  ASSERT_EQ(out.size(), 1u);
  const Diagnostic& d = out[0];
  EXPECT_FALSE(d.entity);
  EXPECT_FALSE(d.property_path);
  EXPECT_FALSE(d.suggested_fix);
  EXPECT_FALSE(d.documentation_url);
  // A related_locations that is not an array leaves the list unset, which differs from the present
  // but empty list that an empty array gives.
  EXPECT_FALSE(d.related_resources);
  EXPECT_FALSE(d.condition_scenario);
  // Without resource and path, the location is the section the rule concerns.
  EXPECT_EQ(d.location, span_at(*model_, "Parameters"));
}

TEST_F(EngineOutput, RelatedLocationsKeepOnlyWellFormedElements) {
  std::vector<Diagnostic> out;
  // The span 1:2-3:4 is not where Bucket stands in the template. Spans of related locations are
  // taken as given and are not checked against the model, unlike the span of the finding itself.
  const Json good = {{"resource_id", "Bucket"}, {"start_line", 1}, {"start_column", 2},
                     {"end_line", 3},          {"end_column", 4}, {"message", "here"}};
  Json no_end_column = good;
  no_end_column.erase("end_column");
  Json no_message = good;
  no_message.erase("message");
  Json huge = good;
  // 2^32 does not fit a coordinate. In a finding's own span this is an error; in a related
  // location only that element is dropped.
  huge["end_line"] = 4294967296ULL;
  Json unknown = good;
  unknown["resource_id"] = "Nope";
  Json anonymous = good;
  anonymous.erase("resource_id");
  // A null resource_id drops the element, while an element without the member, like anonymous
  // above, is kept without a resource.
  Json null_id = good;
  null_id["resource_id"] = nullptr;
  const Json doc =
      Json::array({finding("E3012", {{"related_locations", Json::array({good, no_end_column, 5, no_message, huge,
                                                                         null_id, unknown, anonymous})}}),
                   finding("E3012", {{"related_locations", Json::array()}})});
  ASSERT_TRUE(read(doc, out).ok());
  ASSERT_EQ(out.size(), 2u);
  ASSERT_TRUE(out[0].related_resources);
  const auto& related = *out[0].related_resources;
  // Of the eight elements good, unknown and anonymous remain, in their order in the array. The one
  // without an end column, the number 5, the one without a message, the one with the huge line and
  // the one with a null id are dropped without an error.
  ASSERT_EQ(related.size(), 3u);
  EXPECT_EQ(related[0].resource, (diagnostics::ResourceRef{"Bucket", "AWS::S3::Bucket"}));
  EXPECT_EQ(related[0].location, (template_model::SourceSpan{1, 2, 3, 4}));
  EXPECT_EQ(related[0].message, "here");
  // A resource that the template does not declare keeps its id but has no type, because the type
  // is looked up in the model.
  EXPECT_EQ(related[1].resource, (diagnostics::ResourceRef{"Nope", std::nullopt}));
  EXPECT_FALSE(related[2].resource);
  // Present but empty stays an empty list.
  EXPECT_EQ(out[1].related_resources, std::optional<std::vector<diagnostics::RelatedResource>>(
                                          std::vector<diagnostics::RelatedResource>{}));
}

// The reading appends as it goes and does not roll back. A caller that gets an error therefore has
// to expect the findings read before the defect in its vector.
TEST_F(EngineOutput, FindingsBeforeTheDefectStayAppended) {
  std::vector<Diagnostic> out;
  // The two findings after the blank message are valid, so a count of 2 instead of 4 shows that
  // the reading stops at the defect and does not skip over it.
  const Json doc = Json::array({finding("E3012"), finding("W2001"), finding("E3002", {{"message", " "}}),
                                finding("E3012"), finding("E3012")});
  const auto r = read(doc, out);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Diagnostic 'E3002' has an empty 'message'");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].rule_id, "E3012");
  EXPECT_EQ(out[1].rule_id, "W2001");
}

// An empty array is a success, whereas an empty object or null is an error in the table above.
TEST_F(EngineOutput, EmptyArrayIsNoFindings) {
  std::vector<Diagnostic> out;
  EXPECT_TRUE(read(Json::array(), out).ok());
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace formwork::validation_engine

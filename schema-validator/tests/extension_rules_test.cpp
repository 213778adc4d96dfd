// Extension entries: conditional entries (required, ignored and enumerated properties),
// gather entries across resources, and the pointer and substitution helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/schema_validator/validate/extension_rules.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::build_model;
using testing::finding_lines;

// Runs extension entries and gather entries, written as JSON in the tests, against small templates
// and compares the findings as text lines. For conditional entries a helper builds the model,
// finds the resource, applies the entries and returns just the findings they added, so that a test
// can put earlier findings in front and watch duplicates being suppressed. Gather entries collect
// values from a resource and from those it refers to, then compare them through a schema. The last
// test calls the pointer and matching helpers directly, where their edge cases show without a
// template around them.
struct Run {
  testing::ModelPtr model;
  std::vector<diagnostics::Diagnostic> findings;
};

// Evaluates the entries on the resource `id` of the template, after `earlier` findings.
std::vector<std::string> evaluate(const std::string& yaml, std::string_view id, const std::string& entries,
                                  std::vector<diagnostics::Diagnostic> earlier = {}) {
  auto model = build_model(yaml);
  // A marker line takes the place of findings, so a template that fails to build cannot pass as a
  // case that expects an empty list.
  if (!model) return {"model failed"};
  const auto* resource = model->resources.find(id);
  if (resource == nullptr) return {"no resource"};
  const Json parsed = Json::parse(entries);
  std::vector<Json> list(parsed.begin(), parsed.end());
  auto findings = std::move(earlier);
  // The new findings are taken to follow the earlier ones. Cutting off this many from the front
  // leaves what the entries added.
  const std::size_t before = findings.size();
  apply_extension_entries(findings, list, *model, id, *resource, 0);
  findings.erase(findings.begin(), findings.begin() + static_cast<std::ptrdiff_t>(before));
  return finding_lines(findings);
}

TEST(ExtensionConditional, BranchSelectionAndItsFindings) {
  struct Case {
    const char* name;
    std::string yaml;
    std::string entries;
    std::vector<std::string> expected;
  };
  // The listener sets Protocol and nothing else, so Port, SslPolicy and Certificates are absent in
  // the cases that use it.
  const std::string listener =
      "Resources:\n  L:\n    Type: AWS::ElasticLoadBalancingV2::Listener\n    Properties:\n      Protocol: HTTPS\n";
  // AliasTarget and TTL are both set here, so a branch chosen by the first can declare the second
  // ignored.
  const std::string record =
      "Resources:\n  R:\n    Type: AWS::Route53::RecordSet\n    Properties:\n      AliasTarget: {DNSName: x}\n"
      "      TTL: 60\n      Name: a\n";
  // Several cases put A under then and B under else, so the name in the finding tells which branch
  // ran. With Port absent, {"const": 80} fails and gives B, while Port: false holds and gives A.
  // In the enumeration case token meets TOKEN and 5 meets "5"; the message for Kind lists '5' once
  // although the schema holds both 5 and "5". Weight is declared false but is not set, so TTL
  // alone is reported. An entry with then but no if does nothing.
  const std::vector<Case> cases = {
      {"a required property left to a dedicated rule", listener,
       R"([{"if": {"properties": {"Protocol": {"const": "HTTPS"}}}, "then": {"required": ["Certificates"]}}])",
       {}},
      {"a required property not left to a dedicated rule", listener,
       R"([{"if": {"properties": {"Protocol": {"const": "HTTPS"}}}, "then": {"required": ["SslPolicy"]}}])",
       {"F3003 | Properties | - | 'SslPolicy' is a required property (from extension)"}},
      {"two entries requiring the same absent property give one finding", listener,
       R"([{"if": {"required": ["Protocol"]}, "then": {"required": ["Port"]}},
           {"allOf": [{"if": {"required": ["Protocol"]}, "then": {"required": ["Port"]}}, {"then": {}}]}])",
       {"F3003 | Properties | - | 'Port' is a required property (from extension)"}},
      {"an if holding only anyOf is true, so else never applies", listener,
       R"([{"if": {"anyOf": [{"required": ["Body"]}]}, "else": {"required": ["Name"]}}])", {}},
      {"a property named in if.properties but absent selects else", listener,
       R"([{"if": {"properties": {"Port": {"const": 80}}}, "then": {"required": ["A"]},
            "else": {"required": ["B"]}}])",
       {"F3003 | Properties | - | 'B' is a required property (from extension)"}},
      {"a property that must not be set and is absent passes", listener,
       R"([{"if": {"properties": {"Port": false}}, "then": {"required": ["A"]}}])",
       {"F3003 | Properties | - | 'A' is a required property (from extension)"}},
      {"a not constraint the value meets fails the test", listener,
       R"([{"if": {"properties": {"Protocol": {"not": {"enum": ["HTTPS"]}}}}, "then": {"required": ["A"]},
            "else": {"required": ["B"]}}])",
       {"F3003 | Properties | - | 'B' is a required property (from extension)"}},
      {"a pattern that does not compile takes else", listener,
       R"([{"if": {"properties": {"Protocol": {"pattern": "(["}}}, "then": {"required": ["A"]},
            "else": {"required": ["B"]}}])",
       {"F3003 | Properties | - | 'B' is a required property (from extension)"}},
      {"a property the branch declares false is ignored where set", record,
       R"([{"if": {"required": ["AliasTarget"]}, "then": {"properties": {"TTL": false, "Weight": false}}}])",
       {"I9002 | Properties.TTL | - | 'TTL' is ignored in this configuration (from extension)"}},
      {"enumerations ignore ASCII case and compare numbers with texts",
       "Resources:\n  R:\n    Type: AWS::X::Y\n    Properties:\n      Mode: token\n      Size: 5\n      Kind: other\n",
       R"([{"if": {}, "then": {"properties": {"Mode": {"enum": ["TOKEN"]}, "Size": {"enum": ["5"]},
                                               "Kind": {"enum": ["TOKEN", 5, "5"]}}}}])",
       {"E9006 | Properties.Kind | - | 'other' is not one of ['TOKEN', '5']"}},
      {"each offending value of a conditional property is reported once, without scenario",
       "Parameters:\n  P:\n    Type: String\nConditions:\n  C: !Equals [!Ref P, a]\n"
       "Resources:\n  R:\n    Type: AWS::X::Y\n    Properties:\n      Mode: !If [C, bad, TOKEN]\n",
       R"([{"if": {}, "then": {"properties": {"Mode": {"enum": ["TOKEN"]}}}}])",
       {"E9006 | Properties.Mode | - | 'bad' is not one of ['TOKEN']"}},
      {"entries of other shapes have no effect", listener,
       R"([{"pattern": "x"}, {"enum": [1]}, {"then": {"required": ["A"]}}])", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The resource name is read off the template text: the listener template is the one holding "
    // L:", and the others name their resource R.
    const std::string id = c.yaml.find("  L:") != std::string::npos ? "L" : "R";
    EXPECT_EQ(evaluate(c.yaml, id, c.entries), c.expected);
  }
}

// The earlier finding lacks the "(from extension)" ending and still suppresses the new one, so the
// match does not need equal messages.
TEST(ExtensionConditional, AnEarlierRequiredFindingForTheResourceSuppressesItsTwin) {
  const std::string yaml = "Resources:\n  A:\n    Type: AWS::X::Y\n  B:\n    Type: AWS::X::Y\n";
  auto model = build_model(yaml);
  ASSERT_TRUE(model);
  const std::string entries = R"([{"if": {}, "then": {"required": ["Name"]}}])";
  // Builds the finding an ordinary required check would leave for a resource and path. It uses
  // this test's model while evaluate builds another, so the match cannot depend on both sharing
  // one model object.
  auto earlier = [&](std::string_view id, std::string_view path) {
    return std::vector<diagnostics::Diagnostic>{build_diagnostic_conditional(
        "F3003", "'Name' is a required property", *model, id, path, std::nullopt, std::nullopt)};
  };
  // The helper strips the earlier finding from its result, so an empty list means that the entries
  // added nothing.
  EXPECT_EQ(evaluate(yaml, "A", entries, earlier("A", "Properties")), std::vector<std::string>{});
  const std::vector<std::string> reported = {"F3003 | Properties | - | 'Name' is a required property (from extension)"};
  // Another resource's finding, or one about a nested object, does not count.
  EXPECT_EQ(evaluate(yaml, "A", entries, earlier("B", "Properties")), reported);
  EXPECT_EQ(evaluate(yaml, "A", entries, earlier("A", "Properties.Config")), reported);
}

TEST(ExtensionGather, ComparesGatheredValuesAcrossResources) {
  // Node reaches Cluster through ClusterName, and the two Mode values differ on purpose: a
  // comparison that really follows the reference must report slow against fast. Orphan refers to a
  // name that the template does not define.
  const std::string yaml =
      "Resources:\n"
      "  Cluster:\n    Type: AWS::X::Cluster\n    Properties:\n      Mode: fast\n"
      "  Node:\n    Type: AWS::X::Node\n    Properties:\n      ClusterName: !Ref Cluster\n      Mode: slow\n"
      "      Orphan: !Ref Nowhere\n";
  struct Case {
    const char* name;
    std::string gather;
    std::vector<std::string> expected;
  };
  // The expected value in the message reveals the branch taken. If cluster was gathered, self.Mode
  // must equal the value at /cluster/Mode, here fast; if that name was dropped, it must equal
  // none. Since Node has slow, both branches give a finding and neither can pass unnoticed.
  const std::string compare_modes =
      R"("schema": {"if": {"required": ["cluster"]},
                    "then": {"properties": {"self": {"properties": {"Mode": {"const": {"$data": "/cluster/Mode"}}}}}},
                    "else": {"properties": {"self": {"properties": {"Mode": {"const": "none"}}}}}})";
  // Pointers work with or without the leading slash, as "Mode" and "/ClusterName" show. In the
  // null case Size is absent and fails against 2, Kept falls back to its default 3 and passes, and
  // Other, which was not gathered, meets a const of null. The lookup reads /self/Mode as slow,
  // finds SLOW in the map and reports the difference, so this comparison respects case, unlike the
  // enumerations of conditional entries.
  const std::vector<Case> cases = {
      {"a followed reference is compared",
       R"({"gather": {"cluster": {"reference": "/ClusterName", "properties": {"Mode": "/Mode"}},
                      "self": {"properties": {"Mode": "Mode"}}}, )" + compare_modes + "}",
       {"E3030 | Properties | - | Cross-resource constraint: self.Mode is 'slow' but must be 'fast' (from "
        "referenced resource)"}},
      {"a reference that cannot be followed drops its gather name",
       R"({"gather": {"cluster": {"reference": "/Orphan", "properties": {"Mode": "/Mode"}},
                      "self": {"properties": {"Mode": "/Mode"}}}, )" + compare_modes + "}",
       {"E3030 | Properties | - | Cross-resource constraint: self.Mode is 'slow' but must be 'none' (from "
        "referenced resource)"}},
      {"a target of another type than the filter asks drops its gather name",
       R"({"gather": {"cluster": {"reference": "ClusterName", "filter": {"type": "AWS::X::Other"},
                                  "properties": {"Mode": "/Mode"}},
                      "self": {"properties": {"Mode": "/Mode"}}}, )" + compare_modes + "}",
       {"E3030 | Properties | - | Cross-resource constraint: self.Mode is 'slow' but must be 'none' (from "
        "referenced resource)"}},
      {"a missing gathered value without default is null and compared as such",
       R"({"gather": {"self": {"properties": {"Size": "/Size", "Kept": {"path": "/Absent", "default": 3}}}},
           "schema": {"if": {"required": ["self"]},
                      "then": {"properties": {"self": {"properties": {"Size": {"const": 2}, "Kept": {"const": 3},
                                                                      "Other": {"const": null}}}}}}})",
       {"E3030 | Properties | - | Cross-resource constraint: self.Size is null but must be 2 (from referenced "
        "resource)"}},
      {"a lookup picks the expected value from a map",
       R"({"gather": {"self": {"properties": {"Mode": "/Mode"}}},
           "schema": {"if": {"properties": {"self": {"properties": {"Mode": {"enum": ["slow"]}}}}},
                      "then": {"properties": {"self": {"properties": {"Mode": {"const":
                        {"$lookup": {"key": {"$data": "/self/Mode"}, "map": {"slow": "SLOW"}}}}}}}}}})",
       {"E3030 | Properties | - | Cross-resource constraint: self.Mode is 'slow' but must be 'SLOW' (from "
        "referenced resource)"}},
      {"a schema wrapped in cfnContext reports nothing",
       R"({"gather": {"self": {"properties": {"Mode": "/Mode"}}},
           "schema": {"cfnContext": {"if": {}, "then": {"properties": {"self": {"properties":
             {"Mode": {"const": "x"}}}}}}}})",
       {}},
  };
  auto model = build_model(yaml);
  ASSERT_TRUE(model);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh list per case keeps findings from carrying over, while the model is shared by the
    // whole table.
    std::vector<diagnostics::Diagnostic> findings;
    validate_extension_gather(findings, *model, "Node", Json::parse(c.gather));
    EXPECT_EQ(finding_lines(findings), c.expected);
  }
}

TEST(ExtensionHelpers, PointersAndConstraints) {
  const Json root = Json::parse(R"({"a": {"b": [10, 20, {"c": "x"}]}, "k~1": 1})");
  // Empty segments are skipped, so "/a//b/0" and "///a/b/+1" reach 10 and 20, and the empty
  // pointer gives the whole document. An index may carry a plus sign, but a minus sign, a bare
  // plus, a word, an index past the end or one too large for an integer gives null. So does a step
  // into a number. The sequence ~1 is not unescaped: "/k~1" reads the key spelled k~1. A caller
  // cannot tell null for "not found" from a stored null.
  const std::vector<std::pair<std::string, Json>> pointers = {
      {"", root},           {"/a//b/0", 10},        {"///a/b/+1", 20},     {"/a/b/2/c", "x"},
      {"/a/b/3", nullptr},  {"/a/b/-1", nullptr},   {"/a/b/+", nullptr},   {"/a/b/x", nullptr},
      {"/k~1", 1},          {"/a/b/0/z", nullptr},  {"/a/b/99999999999999999999", nullptr},
  };
  for (const auto& [pointer, expected] : pointers) EXPECT_EQ(resolve_json_pointer(root, pointer), expected) << pointer;

  // A list under enum decides alone: 1 matches ["1"] although const asks for "z", and an empty
  // list matches nothing. An enum that is no list is skipped and const decides. A pattern is
  // searched for within the text, so "b" matches "abc" while "^b" does not. A pattern that is not
  // text puts no limit on the value, and neither does an empty constraint, even for null.
  const std::vector<std::tuple<const char*, Json, bool>> constraints = {
      {R"({"enum": []})", "a", false},
      {R"({"enum": ["1"], "const": "z"})", 1, true},
      {R"({"enum": "notalist", "const": "z"})", "z", true},
      {R"({"pattern": "^ab"})", "abc", true},
      {R"({"pattern": "b"})", "abc", true},
      {R"({"pattern": "^b"})", "abc", false},
      {R"({"pattern": "x"})", 5, false},
      {R"({"pattern": 7})", 5, true},
      {R"({})", nullptr, true},
  };
  for (const auto& [constraint, value, expected] : constraints)
    EXPECT_EQ(match_constraint_value(Json::parse(constraint), value), expected) << constraint;

  // Here a property named under properties must exist, even if its own schema is empty, and
  // required accepts one that is present with null. A value that is no object fails required. The
  // two comparisons differ in strictness: enum [1] rejects the text "1", while const "1" accepts
  // the number 1.
  const std::vector<std::tuple<const char*, Json, bool>> gathered = {
      {R"({"properties": {"A": {"const": 1}}})", Json::parse(R"({"A": 1})"), true},
      {R"({"properties": {"A": {}}})", Json::parse(R"({"B": 1})"), false},
      {R"({"required": ["A"]})", Json::parse(R"({"A": null})"), true},
      {R"({"required": ["A"]})", "text", false},
      {R"({"enum": [1]})", "1", false},
      {R"({"const": "1"})", 1, true},
      {R"(true)", 1, true},
  };
  for (const auto& [schema, value, expected] : gathered)
    EXPECT_EQ(gather_prop_matches(value, Json::parse(schema)), expected) << schema;
}

}  // namespace
}  // namespace formwork::schema_validator

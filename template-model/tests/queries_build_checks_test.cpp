// Checks the model build runs over the parsed template: output values (F6101), parameter
// references in parameter definitions, unusable resource conditions, resource order, SAM
// transform error messages, and the functions allowed in the Rules section (F8611).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "formwork/common/log.hpp"
#include "formwork/template_model/model/build_checks.hpp"
#include "formwork/template_model/model/consts.hpp"
#include "formwork/template_model/model/rules_functions.hpp"
#include "queries_support.hpp"

namespace {

namespace tmod = formwork::template_model;
namespace tm = formwork::template_model::model;
using queries_test::node_at;
using queries_test::parse_ir;

// The exact tail of the F8611 message, compared as text in disallowed_in, so the order, quotes and
// spacing of the list matter as much as its names.
const char* const kAllowed =
    "['Ref', 'Fn::ValueOf', 'Fn::ValueOfAll', 'Fn::RefAll', 'Fn::Contains', "
    "'Fn::EachMemberEquals', 'Fn::EachMemberIn', 'Fn::Equals', 'Fn::And', 'Fn::Or', 'Fn::Not', "
    "'Fn::If', 'Fn::Select']";

// Each case gives the defects expected in order, as the end of the message and the path below the
// output's value. Scalars, null and empty containers pass, as do Join and Select, even though
// their arguments hold lists; functions that yield a list are reported.
TEST(OutputValueCheck, ValuesThatCanNeverBeStrings) {
  struct Case {
    const char* value;
    std::vector<std::pair<std::string, std::string>> expected;  // (message tail, path suffix)
  };
  // Fn::If is checked branch by branch, and the path records the argument index. Index 0 is the
  // condition, so in the nested case ["x"] is at /Fn::If/1, the inner Fn::If is at /Fn::If/2, and
  // its {"a": 1} is at /Fn::If/2/Fn::If/1. An inline condition at index 0 is not reported.
  const Case cases[] = {
      {R"([])", {}},
      {R"({})", {}},
      {R"("text")", {}},
      {R"(5)", {}},
      {R"(null)", {}},
      {R"(["a"])", {{"not a list", ""}}},
      {R"({"k": "v"})", {{"not an object", ""}}},
      {R"({"Fn::Split": [",", "a,b"]})", {{"not a list", ""}}},
      {R"({"Fn::Cidr": ["10.0.0.0/16", 2, 8]})", {{"not a list", ""}}},
      {R"({"Fn::GetAZs": ""})", {{"not a list", ""}}},
      {R"({"Fn::Join": ["-", ["a", "b"]]})", {}},
      {R"({"Fn::Select": [0, ["a", "b"]]})", {}},
      {R"({"Fn::If": ["C", "s", {"Fn::GetAZs": ""}]})", {{"not a list", "/Fn::If/2"}}},
      {R"({"Fn::If": ["C", ["x"], {"Fn::If": ["D", {"a": 1}, "s"]}]})",
       {{"not a list", "/Fn::If/1"}, {"not an object", "/Fn::If/2/Fn::If/1"}}},
      {R"({"Fn::If": [{"Fn::Equals": ["a", "b"]}, "s", ["x"]]})", {{"not a list", "/Fn::If/2"}}},
  };
  for (const auto& c : cases) {
    const auto ir = parse_ir(std::string(R"({"Outputs": {"X": {"Value": )") + c.value + "}}}");
    const tmod::NodeId v = node_at(ir, "Outputs/X/Value");
    std::vector<tmod::ParseDefect> defects;
    tm::check_output_value_node(ir.arena, v, "X", "Outputs/X/Value", defects);
    // The loop below indexes c.expected by defect number, so the sizes must agree before it runs.
    ASSERT_EQ(defects.size(), c.expected.size()) << c.value;
    for (std::size_t i = 0; i < defects.size(); ++i) {
      const auto& d = defects[i];
      const std::string path = "Outputs/X/Value" + c.expected[i].second;
      EXPECT_EQ(d.rule_id, "F6101");
      EXPECT_EQ(d.message, "Output 'X' value must be a string, " + c.expected[i].first) << c.value;
      EXPECT_EQ(d.property_path, path) << c.value;
      // The defect belongs to an output, so no resource is attached and the property path alone
      // locates it.
      EXPECT_FALSE(d.resource.has_value());
      EXPECT_EQ(d.phase, tmod::DefectPhase::Parse);
    }
  }
}

// Shows how far the reference walk reaches: it follows a direct Ref, list items and the variables
// of Fn::Sub, but does not enter the arguments of Fn::Join or Fn::If.
TEST(BuildCollectors, ParameterReferencesInDefinitions) {
  const auto ir = parse_ir(R"({"Parameters": {
      "A": {"Type": "String", "Default": {"Ref": "Other"}},
      "B": {"Type": "String", "Default": {"Fn::Join": ["", [{"Ref": "Third"}]]}},
      "C": {"Type": "String", "AllowedValues": [{"Ref": "Fourth"}, {"Ref": "Unknown"}]},
      "D": {"Type": "String", "Default": {"Fn::Sub": ["${X}", {"X": {"Ref": "Fifth"}}]}},
      "E": {"Type": "String", "Default": {"Fn::If": ["C", {"Ref": "Sixth"}, "x"]}},
      "Other": {"Type": "String"}, "Third": {"Type": "String"}, "Fourth": {"Type": "String"},
      "Fifth": {"Type": "String"}, "Sixth": {"Type": "String"}}})");
  // "Third" and "Sixth" are listed here, so their absence from the result comes from the walk and
  // not from the name filter. "Unknown" is left out, so its Ref is dropped by the filter.
  const std::set<std::string, std::less<>> names{"A", "B", "C", "D", "E", "Other", "Third", "Fourth", "Fifth", "Sixth"};
  std::set<std::string> found;
  for (const char* p : {"A", "B", "C", "D", "E"})
    tm::collect_refs_in_subtree(ir.arena, node_at(ir, std::string("Parameters/") + p), names, found);
  // The five calls add to the same set, so this is the union over all the definitions, in sorted
  // order.
  EXPECT_EQ(found, (std::set<std::string>{"Fifth", "Fourth", "Other"}));

  std::set<std::string> none;
  // With no known names nothing is collected, although A does hold a Ref.
  tm::collect_refs_in_subtree(ir.arena, node_at(ir, "Parameters/A"), {}, none);
  EXPECT_TRUE(none.empty());
}

TEST(BuildCollectors, UnusableResourceConditionAndPositionKey) {
  const auto ir = parse_ir(R"(Resources:
  ListCond:
    Type: T
    Condition: [IsProd]
  RefCond:
    Type: T
    Condition: !Ref IsProd
  PlainCond:
    Type: T
    Condition: Undefined
  NoCond:
    Type: T
  Scalar: 5
)");
  struct Case {
    const char* id;
    bool invalid;
  };
  // The check looks at the form of the condition, not at whether it exists: a list or a Ref is
  // unusable, while a plain string naming an undefined condition passes. A missing condition and a
  // resource that is not an object are not reported either.
  for (const Case c : {Case{"ListCond", true}, Case{"RefCond", true}, Case{"PlainCond", false},
                       Case{"NoCond", false}, Case{"Scalar", false}})
    EXPECT_EQ(tm::invalid_resource_condition_ref(ir.arena, node_at(ir, std::string("Resources/") + c.id)),
              c.invalid)
        << c.id;
  EXPECT_FALSE(tm::invalid_resource_condition_ref(ir.arena, tmod::NO_NODE));
  // The arena's size is the first id out of range, so this checks the bound itself.
  EXPECT_FALSE(tm::invalid_resource_condition_ref(ir.arena, static_cast<tmod::NodeId>(ir.arena.size())));

  // Resources in text order, unplaced ones last and stable among themselves.
  std::vector<std::string> ids{"Zed", "Scalar", "Ghost2", "ListCond", "Ghost1", "PlainCond"};
  // Zed, Ghost2 and Ghost1 are not in the template and so have no position to sort by. They keep
  // their input order only because the sort is stable; std::sort could reorder them.
  std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
    return tm::resource_position_key(ir.spans, a) < tm::resource_position_key(ir.spans, b);
  });
  EXPECT_EQ(ids, (std::vector<std::string>{"ListCond", "PlainCond", "Scalar", "Zed", "Ghost2", "Ghost1"}));
  // The key is line, then column, both counted from 1: "ListCond" is on the second line after two
  // spaces, which gives {2, 3}.
  EXPECT_EQ(tm::resource_position_key(ir.spans, "ListCond"), (std::pair<std::uint32_t, std::uint32_t>{2, 3}));
}

// The match is on a prefix that includes the colon and must start at the first character. Text
// after the colon is optional, but a missing colon or a leading space fails.
TEST(BuildCollectors, SamTransformErrorMessage) {
  namespace consts = formwork::template_model::consts;
  EXPECT_TRUE(consts::is_sam_transform_error_message("Error transforming template: Resource X is invalid"));
  EXPECT_TRUE(consts::is_sam_transform_error_message("Error transforming template:"));
  EXPECT_FALSE(consts::is_sam_transform_error_message("Error transforming template"));
  EXPECT_FALSE(consts::is_sam_transform_error_message(""));
  EXPECT_FALSE(consts::is_sam_transform_error_message(" Error transforming template: x"));
}

// Puts the assertion into a one-rule template, walks the rule and returns the reported function
// names in the order found, checking the fixed fields of each defect on the way. `path` is only
// the label handed to the walk; the node walked is Rules/R whatever its value.
std::vector<std::string> disallowed_in(const std::string& assertion_json, std::string_view path = "Rules/R") {
  const auto ir = parse_ir(R"({"Rules": {"R": {"Assertions": [{"Assert": )" + assertion_json + "}]}}}");
  std::vector<tmod::ParseDefect> defects;
  tm::rules::walk_for_disallowed_functions(ir.arena, node_at(ir, "Rules/R"), path, defects);
  std::vector<std::string> names;
  for (const auto& d : defects) {
    EXPECT_EQ(d.rule_id, "F8611");
    EXPECT_FALSE(d.resource.has_value());
    EXPECT_TRUE(d.span.is_none());
    EXPECT_EQ(d.phase, tmod::DefectPhase::Parse);
    // Each defect carries the walk's path unchanged, however deep the function sits, and an empty
    // path leaves the field unset.
    if (path.empty()) {
      EXPECT_FALSE(d.property_path.has_value());
    } else {
      EXPECT_EQ(d.property_path, std::string(path));
    }
    const std::string prefix = "'";
    const auto end = d.message.find("' is not supported in the Rules section - allowed: ");
    EXPECT_NE(end, std::string::npos) << d.message;
    // 51 is the length of the text searched for above, so the rest of the message must be the
    // allowed list. The two have to change together.
    EXPECT_EQ(d.message.substr(end + 51), kAllowed);
    // Takes the name between the quotes: for 'Fn::Join' the closing quote is at index 9, so 8
    // characters are read from index 1.
    names.push_back(d.message.substr(1, end - 1));
  }
  return names;
}

TEST(RulesSectionFunctions, DisallowedFunctionsInWalkOrder) {
  using V = std::vector<std::string>;
  struct Case {
    const char* assertion;
    V expected;
  };
  // A function is reported before those in its arguments, and the walk goes on below both reported
  // and allowed ones, as with Fn::Cidr inside Fn::Select. Direct operands of Fn::Equals differ:
  // GetAtt, Base64, If and Condition pass there along with what they contain, yet GetAtt is
  // reported under Fn::Contains and Base64 inside a Sub variable. A "${Fn::Base64}" in Sub text is
  // not a function call.
  const Case cases[] = {
      {R"({"Fn::Equals": [{"Fn::Join": ["", ["a"]]}, "x"]})", V{"Fn::Join"}},
      {R"({"Fn::Equals": [{"Fn::GetAtt": ["A", "B"]}, "x"]})", V{}},
      {R"({"Fn::Equals": [{"Fn::Base64": {"Fn::Join": ["", []]}}, "x"]})", V{}},
      {R"({"Fn::Equals": [{"Fn::If": ["C", {"Fn::Join": ["", []]}, "a"]}, "x"]})", V{}},
      {R"({"Fn::Contains": [{"Fn::GetAtt": ["A", "B"]}, "x"]})", V{"Fn::GetAtt"}},
      {R"({"Fn::And": [{"Condition": "C"}, {"Fn::Equals": ["a", "b"]}]})", V{"Condition"}},
      {R"({"Fn::Equals": [{"Condition": "C"}, "x"]})", V{}},
      {R"({"Fn::Equals": [{"Fn::Sub": ["${A}", {"A": {"Fn::Base64": "q"}}]}, "x"]})", V{"Fn::Sub", "Fn::Base64"}},
      {R"({"Fn::Equals": [{"Fn::Sub": "${AWS::Region} ${Fn::Base64}"}, "x"]})", V{"Fn::Sub"}},
      {R"({"Fn::Not": [{"Fn::Equals": [{"Fn::Split": [",", {"Fn::Join": [",", ["a"]]}]}, "x"]}]})",
       V{"Fn::Split", "Fn::Join"}},
      {R"({"Fn::EachMemberIn": [{"Fn::ValueOfAll": ["T", "A"]}, {"Fn::RefAll": "T"}]})", V{}},
      {R"({"Fn::If": ["C", {"Fn::GetAZs": ""}, {"Fn::FindInMap": ["M", "a", {"Fn::ImportValue": "x"}]}]})",
       V{"Fn::GetAZs", "Fn::FindInMap", "Fn::ImportValue"}},
      {R"({"Fn::Or": [{"Fn::Select": [0, {"Fn::Cidr": ["a", 1, 2]}]}, {"Ref": "P"}]})", V{"Fn::Cidr"}},
  };
  for (const auto& c : cases) EXPECT_EQ(disallowed_in(c.assertion), c.expected) << c.assertion;
  EXPECT_EQ(disallowed_in(R"({"Fn::Contains": [{"Fn::Length": [1]}, "x"]})", ""), V{"Fn::Length"});
}

TEST(RulesSectionFunctions, DanglingIdsAreSkippedQuietly) {
  tmod::Arena arena;
  const auto s = arena.alloc(tmod::SpannedNode{tmod::ROOT_PATH, tmod::Node::String{"x"}});
  // The arena holds just two nodes, so 999 is a dangling argument id.
  const auto join = arena.alloc(tmod::SpannedNode{tmod::ROOT_PATH, tmod::Node(tmod::IntrinsicFn::join(s, 999))});
  formwork::log::CapturingSink sink;
  std::vector<tmod::ParseDefect> defects;
  tm::rules::walk_for_disallowed_functions(arena, join, "Rules/R", defects);
  tm::rules::walk_for_disallowed_functions(arena, 12345, "Rules/R", defects);
  // The one defect is for the Fn::Join itself. Its missing argument and the unknown start id 12345
  // add neither a defect nor a log record.
  EXPECT_EQ(defects.size(), 1u);
  EXPECT_TRUE(sink.records().empty());
}

}  // namespace

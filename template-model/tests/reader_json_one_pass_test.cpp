// The one-pass JSON reader against the reading in two steps (a tree, its build and a span scan
// of the text): the same nodes, paths, member ids, spans and defects, the same errors, and a
// decline wherever only the two steps can tell (repeated and empty keys, a function at the root).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formwork/template_model/parser/builder.hpp"
#include "formwork/template_model/parser/json_reader.hpp"
#include "formwork/template_model/parser/json_span_scan.hpp"
#include "formwork/template_model/parser/json_tree.hpp"
#include "formwork/template_model/parser/parse.hpp"
#include "alloc_counter.hpp"

namespace formwork::template_model::parser {
namespace {

using OnePassOutcome = JsonIrRead::Outcome;

// The two-step reading of a text the tree reader accepts.
NodeId one_pass_reference(const std::string& text, Builder& b) {
  auto tree = read_json_tree(text);
  EXPECT_TRUE(tree.ok());
  if (!tree.ok()) return NO_NODE;
  const NodeId root = b.build_json_tree(tree->root(), ROOT_PATH);
  for (const auto& entry : b.node_ids) b.spans.insert_if_absent(entry.first, SourceSpan::none());
  b.finding_bound_reached = scan_json_spans(text, b.spans, b.defects);
  return root;
}

// Reads the text both ways and compares everything the builders hold, by path text (the
// one-pass reader interns paths in another order).
void expect_one_pass_matches(const std::string& text) {
  SCOPED_TRACE(text.substr(0, 300));
  Builder a;
  const JsonIrRead read = read_json_ir(text, a);
  ASSERT_EQ(read.outcome, OnePassOutcome::Built);
  Builder b;
  const NodeId root = one_pass_reference(text, b);
  EXPECT_EQ(read.root, root);
  ASSERT_EQ(a.arena.size(), b.arena.size());
  for (NodeId id = 0; id < b.arena.size(); ++id) {
    EXPECT_EQ(a.arena.node(id), b.arena.node(id)) << "node " << id;
    EXPECT_EQ(a.arena.path(id), b.arena.path(id)) << "node " << id;
    EXPECT_EQ(a.arena.span(id), b.arena.span(id)) << "node " << id;
  }
  EXPECT_EQ(a.defects, b.defects);
  EXPECT_EQ(a.finding_bound_reached, b.finding_bound_reached);
  // The same set of paths, each text with one id.
  ASSERT_EQ(a.paths->size(), b.paths->size());
  for (PathId id = 0; id < b.paths->size(); ++id) {
    const std::string path = b.paths->render(id);
    EXPECT_TRUE(a.paths->find(path).has_value()) << path;
    ASSERT_EQ(a.paths->find(a.paths->render(id)), std::optional<PathId>(id)) << a.paths->render(id);
  }
  ASSERT_EQ(a.node_ids.size(), b.node_ids.size());
  for (const auto& [path, id] : b.node_ids) {
    const NodeId* found = a.node_ids.find(b.paths->render(path));
    ASSERT_NE(found, nullptr) << b.paths->render(path);
    EXPECT_EQ(*found, id) << b.paths->render(path);
  }
  ASSERT_EQ(a.spans.size(), b.spans.size());
  for (const auto& [path, span] : b.spans) {
    const SourceSpan* found = a.spans.find(b.paths->render(path));
    ASSERT_NE(found, nullptr) << b.paths->render(path);
    EXPECT_EQ(*found, span) << b.paths->render(path);
  }
}

std::string one_pass_deep(std::size_t levels, bool through_functions) {
  std::string open;
  std::string close;
  for (std::size_t i = 0; i < levels; ++i) {
    if (through_functions && i % 3 == 1) {
      open += R"({"Fn::If": ["C", )";
      close = ", null]}" + close;
    } else if (i % 2 == 0) {
      open += "{\"k" + std::to_string(i) + "\": ";
      close = "}" + close;
    } else {
      open += "[\"s\", ";
      close = "]" + close;
    }
  }
  return open + "\"leaf\"" + close;
}

std::string one_pass_wide(std::size_t keys, const std::string& first_key) {
  std::string text = "{\"R\": {\"" + first_key + "\": 0";
  for (std::size_t i = 1; i < keys; ++i) text += ", \"k" + std::to_string(i) + "\": [\"v\", " + std::to_string(i) + "]";
  return text + "}}";
}

TEST(JsonOnePass, BuildsWhatTheTwoStepsBuild) {
  const std::vector<std::string> texts = {
      // Scalars of every kind in mappings and lists; spans of keys, strings and containers in
      // lists, none for numbers and literals.
      R"({"a": null, "b": true, "c": false, "d": -9223372036854775808, "e": 18446744073709551615,
          "f": 1.5, "g": 1e300, "h": -1e-400, "i": 2.0, "j": 1E2, "k": "", "l": [], "m": {},
          "n": [1, "x", {}, [], true, [null, "y", {"z": 1}]]})",
      // Lines, CRLF and multi-byte characters: columns count bytes.
      "{\r\n  \"\xC3\xA9t\xC3\xA9\": [\"\xE2\x82\xAC\",\r\n \"x\"],\n\t\"b\" :\n {\"c\"\n:\n\"d\"}}",
      // Escapes in keys and strings, inside and outside function calls.
      R"({"a\"b": "x\n\u00e9\ud83d\ude00", "\u0041": {"\\": "\/"}, "L": ["\t", {"\u0052ef": "P"}],
          "S": {"Fn::Sub": ["${a}\n", {"\u0061": "b\"c"}]}, "\u0046n::Join": 1})",
      // Keys holding slashes share paths with nested keys and list items: the last key's span
      // wins, a list item's only where no key stands.
      R"({"A/x": 1, "A": {"x": 2, "y/0": "s"}, "B": {"y": ["t"]}, "B/y": [3], "C/0": 1, "C": ["u", {}],
          "D": ["v"], "D/0": 2, "E": {"Fn::Join": ["", ["w"]]}, "E/Fn::Join/1/0": 3})",
      // Function calls: well formed, malformed (defects), unknown names, a function name that
      // begins a larger mapping, conditions inside lists and lists inside calls.
      R"({"Conditions": {"C": {"Fn::Equals": [{"Ref": "P"}, [1.5, {"k": null}]]},
                         "D": {"Fn::And": [{"Condition": "C"}, 3, null, {"x": 1e21}]},
                         "E": {"Fn::Not": [[1, 2.25, "s"]]}},
          "Resources": {"R": {"Type": "T", "Condition": "C", "Properties": {
            "A": {"Fn::Join": [7, ["a", {"Ref": "B"}, ["x", {"Fn::GetAtt": ["R", "Arn"]}]]]},
            "B": {"Fn::Select": ["x", [1]]},
            "C": {"Fn::If": ["C", {"Ref": "AWS::NoValue"}, {"K": [{"Fn::Sub": "s"}, "v"]}]},
            "D": [{"Fn::GetAtt": "R.Arn"}, {"Fn::Base64": ["a"]}, {"Fn::Cidr": ["10.0.0.0/16", 300, 0]}],
            "E": {"Fn::Joinn": ["", []]},
            "F": {"Ref": "P", "Other": 1},
            "G": {"Condition": "C", "Type": "X"},
            "H": {"Fn::GetStackOutput": {"StackName": "s", "Extra": [1, {"a": "b"}]}},
            "I": {"Fn::FindInMap": ["M", "K", "V", {"DefaultValue": ["d"]}]},
            "J": {"Fn::Transform": {"Name": "N", "Parameters": {"p": ["q"]}}},
            "K": {"Fn::ForEach::Loop": ["x", ["a"], {"${x}": {"Type": "T"}}]},
            "L": {"Fn::If": [{"Fn::Equals": [1, 1]}, "a", "b"]},
            "M": {"Ref": ["not", "a", "string"]},
            "N": {"Fn::Sub": ["t", "not a map"]}}}},
          "Outputs": {"O": {"Value": {"Fn::ImportValue": {"Fn::Sub": "${AWS::StackName}-x"}}}}})",
      // Mappings past the linear key lookup, in a plain mapping and inside a function call.
      one_pass_wide(40, "k0"),
      R"({"R": {"Fn::If": ["C", )" + one_pass_wide(40, "k0") + R"(, "x"]}})",
      one_pass_wide(40, "Fn::Unknown"),
      // Nesting up to the limit, plain and through function calls.
      one_pass_deep(126, false),
      one_pass_deep(90, true),
  };
  for (const auto& text : texts) expect_one_pass_matches(text);
}

TEST(JsonOnePass, DeclinesWhatOnlyTheTwoStepsTell) {
  struct OnePassDeclineCase {
    const char* name;
    std::string text;
  };
  const OnePassDeclineCase cases[] = {
      {"repeated key", R"({"a": 1, "b": 2, "a": 3})"},
      {"repeated key spelled with an escape", R"({"R": {"a": 1, "\u0061": 2}})"},
      {"repeated key of a large mapping", one_pass_wide(40, "k0").insert(7, "\"k20\": 5, ")},
      {"repeated key inside a function call", R"({"R": {"Fn::If": ["C", {"a": 1, "a": 2}, "x"]}})"},
      {"repeated key of a large mapping in a call", R"({"R": {"Fn::If": ["C", )" +
                                                      one_pass_wide(40, "k0").insert(7, "\"k39\": 5, ") + R"(, "x"]}})"},
      {"empty key", R"({"R": {"": 1}})"},
      {"empty key in a call", R"({"R": {"Fn::Sub": ["x", {"": "y"}]}})"},
      {"function at the root", R"({"Ref": "x"})"},
      {"not a mapping", R"(["a"])"},
  };
  for (const auto& c : cases) {
    Builder a;
    EXPECT_EQ(read_json_ir(c.text, a).outcome, OnePassOutcome::Declined) << c.name;
  }
  // The template reading then takes the two steps: the defects of the repeated keys stay.
  auto ir = parse_json(cases[0].text);
  ASSERT_TRUE(ir.ok());
  ASSERT_EQ(ir->defects.size(), 2u);
  EXPECT_EQ(ir->defects[1].message, "Duplicate key 'a'");
  EXPECT_EQ(ir->defects[1].span, (SourceSpan{1, 18, 1, 20}));
}

// A large text: one string of `filler` followed by enough small members that the reader counts
// the text to size its tables.
std::string one_pass_long_string(const std::string& filler) {
  std::string text = "{\"S\": \"" + filler + "\", \"M\": {";
  for (std::size_t i = 0; i < 80000; ++i) text += (i == 0 ? "\"k" : ", \"k") + std::to_string(i) + "\": 0";
  return text + "}}";
}

// Peak heap growth over reading the text in one pass.
long long one_pass_read_peak(const std::string& text) {
  const long long before = fw_test_alloc::live_bytes();
  fw_test_alloc::reset_peak();
  {
    Builder a;
    EXPECT_EQ(read_json_ir(text, a).outcome, OnePassOutcome::Built);
  }
  return fw_test_alloc::peak_bytes() - before;
}

TEST(JsonOnePass, BracketsColonsAndCommasInsideStringsReserveNothing) {
  constexpr std::size_t kOnePassFillerBytes = std::size_t{3} << 20;
  struct OnePassFillerCase {
    const char* name;
    std::string filler;
  };
  const OnePassFillerCase cases[] = {
      {"commas", std::string(kOnePassFillerBytes, ',')},
      {"brackets and colons", std::string(kOnePassFillerBytes / 2, '[') + std::string(kOnePassFillerBytes / 2, ':')},
      {"commas after escaped quotes and backslashes", [] {
         std::string s;
         while (s.size() < kOnePassFillerBytes) s += "\\\"\\\\,,,,,,,,,,";
         return s;
       }()},
  };
  const long long plain = one_pass_read_peak(one_pass_long_string(std::string(kOnePassFillerBytes, 'x')));
  for (const auto& c : cases) {
    const long long peak = one_pass_read_peak(one_pass_long_string(c.filler));
    EXPECT_LT(peak, plain + plain / 8) << c.name << ": " << peak << " bytes against " << plain;
  }
}

TEST(JsonOnePass, ASmallTemplateTakesLittleMemory) {
  // Storage sized for large texts (blocks of tens of kilobytes for segments and for function
  // calls) is not taken for a small one.
  const std::string text = R"({"Resources": {"B": {"Type": "AWS::S3::Bucket", "Properties": {
      "BucketName": {"Fn::Sub": "${AWS::StackName}-b"},
      "Tags": [{"Key": "k", "Value": {"Ref": "AWS::Region"}}, {"Key": "j", "Value": {"Fn::GetAtt": ["Q", "Arn"]}}]}}}})";
  EXPECT_LT(one_pass_read_peak(text), 32 << 10);
}

TEST(JsonOnePass, FailsWithTheTreeReadersErrors) {
  const std::vector<std::string> texts = {
      "{",
      R"({"a": [1, 2,]})",
      R"({"a": {"b": 1,}})",
      "{\"a\": \"x\ny\"}",
      R"({"a": 01})",
      R"({"a": "\q"})",
      R"({"a": "\ud800"})",
      R"({"a": 1} x)",
      R"({"a" 1})",
      R"({"R": {"Fn::If": ["C", {"a": tru}, 1]}})",
      std::string(200, '{'),
      "{\"a\":\n  [1e999]}",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    Builder a;
    const JsonIrRead read = read_json_ir(text, a);
    auto tree = read_json_tree(text);
    ASSERT_FALSE(tree.ok());
    ASSERT_EQ(read.outcome, OnePassOutcome::Failed);
    EXPECT_EQ(read.error.message, tree.error().message);
    EXPECT_EQ(read.error.line, tree.error().line);
    EXPECT_EQ(read.error.column, tree.error().column);
  }
}

}  // namespace
}  // namespace formwork::template_model::parser

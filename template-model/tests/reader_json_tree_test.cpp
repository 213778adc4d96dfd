// The compact JSON tree against the `Json` value: both readers accept and refuse the same texts
// with the same errors, and the IR builder makes the same arena, maps and defects from either.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/parser/builder.hpp"
#include "formwork/template_model/parser/json_reader.hpp"
#include "formwork/template_model/parser/json_tree.hpp"
#include "formwork/template_model/parser/utf8.hpp"

namespace formwork::template_model::parser {
namespace {

using tmod_path_id = formwork::template_model::PathId;

// Builds the text both ways and compares everything the builder produced.
void expect_same_ir(const std::string& text) {
  SCOPED_TRACE(text.substr(0, 200));
  auto json = read_json(text);
  auto tree = read_json_tree(text);
  ASSERT_EQ(json.ok(), tree.ok());
  if (!json.ok()) {
    EXPECT_EQ(json.error().message, tree.error().message);
    EXPECT_EQ(json.error().line, tree.error().line);
    EXPECT_EQ(json.error().column, tree.error().column);
    return;
  }
  ASSERT_EQ(json->is_object(), tree->root().type == JsonNode::Type::Object);
  if (!json->is_object()) return;
  Builder a;
  Builder b;
  const NodeId ra = a.build_map(*json, ROOT_PATH);
  const NodeId rb = b.build_json_tree(tree->root(), ROOT_PATH);
  EXPECT_EQ(ra, rb);
  ASSERT_EQ(a.arena.size(), b.arena.size());
  for (NodeId id = 0; id < a.arena.size(); ++id) {
    EXPECT_EQ(a.arena.node(id), b.arena.node(id)) << "node " << id;
    EXPECT_EQ(a.arena.path(id), b.arena.path(id)) << "node " << id;
  }
  EXPECT_EQ(a.defects, b.defects);
  ASSERT_EQ(a.node_ids.size(), b.node_ids.size());
  for (std::size_t i = 0; i < a.node_ids.size(); ++i) {
    EXPECT_EQ(a.paths->render(a.node_ids.entries()[i].first), b.paths->render(b.node_ids.entries()[i].first));
    EXPECT_EQ(a.node_ids.entries()[i].second, b.node_ids.entries()[i].second);
  }
  EXPECT_EQ(a.spans.size(), b.spans.size());
  // One id per path text: every path is found again by its text (list item paths are
  // appended without a lookup, which must never make a second id for one text).
  for (tmod_path_id id = 0; id < b.paths->size(); ++id)
    ASSERT_EQ(b.paths->find(b.paths->render(id)), std::optional<tmod_path_id>(id)) << b.paths->render(id);
}

TEST(JsonTree, BuildsTheSameIrAsTheJsonValue) {
  const std::vector<std::string> texts = {
      // Scalars of every kind, including unsigned above the signed range and float forms.
      R"({"a": null, "b": true, "c": false, "d": -9223372036854775808, "e": 18446744073709551615,
          "f": 1.5, "g": 1e400, "h": -1e-400, "i": 2.0, "j": 1E2, "k": "", "l": [], "m": {}})",
      // Repeated keys: first position, last value, also past the linear-lookup size.
      R"({"b": 1, "a": [true, null, "x"], "b": {"z": 2}, "c": {"d": -5, "d": [1]}})",
      [] {
        std::string t = "{";
        for (int i = 0; i < 40; ++i) t += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
        return t + "\"k3\": \"again\", \"k39\": [\"again\"], \"k0\": {}}";
      }(),
      // Escapes in keys and values (decoded strings are kept by the tree).
      R"({"a\"b": "x\n\u00e9\ud83d\ude00", "\u0041": {"\\": "\/"}, "A": 1})",
      // Intrinsics: well formed, malformed (messages render values), condition functions.
      R"({"Conditions": {"C": {"Fn::Equals": [{"Ref": "P"}, [1.5, {"k": null}]]},
                         "D": {"Fn::And": [{"Condition": "C"}, 3, null, {"x": 1e21}]},
                         "E": {"Fn::Not": [[1, 2.25, "s"]]}},
          "Resources": {"R": {"Type": "T", "Properties": {
            "A": {"Fn::Join": [7, ["a", {"Ref": "B"}]]},
            "B": {"Fn::Select": ["x", [1]]},
            "C": {"Fn::Select": [" 3 ", [1]]},
            "D": {"Fn::GetAtt": "R.Arn"}, "E": {"Fn::GetAtt": [1, 2.5]},
            "F": {"Fn::Sub": ["${a}", {"a": 18446744073709551615}]},
            "G": {"Fn::If": ["C", 1, {"Fn::If": [{"Fn::Equals": [1, 1]}, 2, 3]}]},
            "H": {"Fn::Cidr": ["10.0.0.0/16", 300, 0]}, "I": {"Fn::Base64": [1, "x"]},
            "J": {"Fn::FindInMap": ["M", "a", "b", {"DefaultValue": -0.0}]},
            "K": {"Fn::GetStackOutput": {"StackName": 1, "Extra": [true]}},
            "L": {"Fn::Transform": {"Name": "N", "Parameters": {"p": [1]}}},
            "M": {"Fn::ForEach::x": ["I", ["a"], {"k": "v"}]}, "N": {"Fn::Lenght": [1]},
            "O": {"Fn::ForEach": ["L", "I", ["a", "b"], {"${I}": 1}]},
            "P": {"Fn::ValueOf": [1, "a"]}, "Q": {"Fn::Contains": [[1], 1]},
            "S": {"Fn::Split": [false, "a,b"]}, "T": {"Fn::ToJsonString": {"a": [1.0]}}}}}})",
      // Lists of lists, lists in members, and keys that spell list item paths.
      R"({"a": [[1, [2, [3]]], [], [[]]], "b": {"c": [[{"d": [4]}]]}, "a/0/1": [5], "e/0": 1, "e": [6]})",
      R"({"x": [[[["deep"]]]], "y": {"Fn::Join": ["", [[1], ["a/b"]]]}})",
      // Errors.
      R"({"a": [1, 2,]})", R"({"a": 1} x)", R"({"a": "\ud800"})", R"({"a": 01})", R"({"a": 1e999})",
      R"({"a" 1})", R"({"a": tru})", "{\"a\": \"x\ty\"}", R"([1, 2])", R"("text")",
      "{\"a\": " + std::string(126, '[') + std::string(126, ']') + "}",
      "{\"a\": " + std::string(125, '[') + std::string(125, ']') + "}",
  };
  for (const auto& t : texts) expect_same_ir(t);
}

TEST(JsonTree, StringsReadAlikeWhereverTheirSpecialBytesFall) {
  // Strings are scanned several bytes at a time: put an escape, a raw control byte, a
  // multi-byte character and the closing quote at every offset around the block size.
  const std::vector<std::string> specials = {"\\\"", "\\\\", "\\n", "\\u00e9", "\t", "\xc3\xa9", ""};
  for (const auto& special : specials) {
    for (std::size_t before = 0; before < 20; ++before) {
      const std::string body = std::string(before, 'a') + special + std::string(before % 9, 'b');
      expect_same_ir("{\"k" + body + "\": \"" + body + "\", \"l\": [\"" + body + "\"]}");
    }
  }
}

TEST(JsonTree, CorpusTemplatesBuildTheSameIr) {
  const auto dir = std::filesystem::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "corpus folder absent";
  std::size_t seen = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() != ".json") continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    if (utf8_error(text)) continue;
    SCOPED_TRACE(e.path().string());
    expect_same_ir(text);
    ++seen;
  }
  EXPECT_GT(seen, 0u);
}

TEST(JsonTree, ToJsonGivesTheReaderValue) {
  const std::string text = R"({"b": [1, -2, 18446744073709551615, 2.5, "s\n", null, true, {}],
                               "a": {"x": {"y": []}}, "b": {"k": 1, "k": 2}})";
  auto tree = read_json_tree(text);
  auto json = read_json(text);
  ASSERT_TRUE(tree.ok());
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(to_json(tree->root()).dump(), json->dump());
  EXPECT_EQ(describe_value(tree->root()), describe_value(*json));
}

}  // namespace
}  // namespace formwork::template_model::parser

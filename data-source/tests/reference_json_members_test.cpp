// The member index of an object document: names unescaped, values' exact texts in document
// order, and the structure errors that stop it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formwork/data_source/json_members.hpp"

namespace formwork::data_source {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

struct Scan {
  Members members;
  std::optional<std::string> error;
};

Scan scan(std::string_view text, std::size_t depth = 8) {
  Scan out;
  out.error = for_each_member(text, depth, [&out](std::string name, std::string_view value) {
    out.members.emplace_back(std::move(name), std::string(value));
  });
  return out;
}

TEST(JsonMembers, NamesAndValueTexts) {
  struct Case {
    const char* text;
    Members expected;
  };
  const Case cases[] = {
      {" { } ", {}},
      {R"({"a": 1, "b" : -2.5e3 ,"c":true,"d":null})", {{"a", "1"}, {"b", "-2.5e3"}, {"c", "true"}, {"d", "null"}}},
      {R"({"s": "x\"}]{[", "t": ""})", {{"s", R"("x\"}]{[")"}, {"t", R"("")"}}},
      {R"({"o": {"k": [1, {"z": "]"}]}, "e": [] })", {{"o", R"({"k": [1, {"z": "]"}]})"}, {"e", "[]"}}},
      {R"({"back\\slash\u0041": {"q": "\\"}})", {{"back\\slashA", R"({"q": "\\"})"}}},
      {R"({"a": 1, "a": 2})", {{"a", "1"}, {"a", "2"}}},  // every member, repeats too
  };
  for (const Case& c : cases) {
    const Scan s = scan(c.text);
    EXPECT_FALSE(s.error.has_value()) << c.text << ": " << s.error.value_or("");
    EXPECT_EQ(s.members, c.expected) << c.text;
  }
}

TEST(JsonMembers, DamagedStructureStopsWithItsPlace) {
  struct Case {
    const char* text;
    const char* error_start;
    std::size_t members_before;
  };
  const Case cases[] = {
      {"", "expected an object", 0},
      {"[1]", "expected an object", 0},
      {"{", "expected a member name", 0},
      {R"({"a" 1})", "expected ':'", 0},
      {R"({"a": })", "expected a value", 0},
      {R"({"a": 1 "b": 2})", "expected ',' or '}'", 1},
      {R"({"a": "open})", "unterminated string", 0},
      {R"({"a": {"b": "x\"})", "unterminated string", 0},
      {R"({"a": {"b": [1, 2})", "unexpected end of the document", 0},
      {R"({"a": 1} x)", "unexpected text after the document", 1},
      {R"({"a": [[[[[[[[[1]]]]]]]]]})", "nesting too deep", 0},
      {R"({"a": 1, "b)", "unreadable member name", 1},
  };
  for (const Case& c : cases) {
    const Scan s = scan(c.text);
    ASSERT_TRUE(s.error.has_value()) << c.text;
    EXPECT_TRUE(s.error->starts_with(c.error_start)) << c.text << ": " << *s.error;
    EXPECT_NE(s.error->find(" at byte "), std::string::npos) << *s.error;
    EXPECT_EQ(s.members.size(), c.members_before) << c.text;
  }
}

}  // namespace
}  // namespace formwork::data_source

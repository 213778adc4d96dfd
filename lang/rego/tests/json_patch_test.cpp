// json.patch: the operations of the JSON Patch standard on its own examples, paths written as
// pointers or arrays, sets and whole documents, and every way a patch fails.
#include <gtest/gtest.h>

#include <string>

#include "eval_support.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego {
namespace {

struct PatchCase {
  const char* what;
  const char* doc;
  const char* ops;
  const char* want;  // the patched value, or "undefined"
};

std::string patched(const PatchCase& c, bool strict = false) {
  return run("package t\n", std::string("x := json.patch(") + c.doc + ", " + c.ops + ")", strict);
}

TEST(JsonPatch, ExamplesOfTheStandard) {
  const PatchCase cases[] = {
      {"adding an object member", R"({"foo": "bar"})", R"([{"op": "add", "path": "/baz", "value": "qux"}])",
       R"(x={"baz": "qux", "foo": "bar"})"},
      {"adding an array element", R"({"foo": ["bar", "baz"]})", R"([{"op": "add", "path": "/foo/1", "value": "qux"}])",
       R"(x={"foo": ["bar", "qux", "baz"]})"},
      {"removing an object member", R"({"baz": "qux", "foo": "bar"})", R"([{"op": "remove", "path": "/baz"}])",
       R"(x={"foo": "bar"})"},
      {"removing an array element", R"({"foo": ["bar", "qux", "baz"]})", R"([{"op": "remove", "path": "/foo/1"}])",
       R"(x={"foo": ["bar", "baz"]})"},
      {"replacing a value", R"({"baz": "qux", "foo": "bar"})", R"([{"op": "replace", "path": "/baz", "value": "boo"}])",
       R"(x={"baz": "boo", "foo": "bar"})"},
      {"moving a value", R"({"foo": {"bar": "baz", "waldo": "fred"}, "qux": {"corge": "grault"}})",
       R"([{"op": "move", "from": "/foo/waldo", "path": "/qux/thud"}])",
       R"(x={"foo": {"bar": "baz"}, "qux": {"corge": "grault", "thud": "fred"}})"},
      {"moving an array element", R"({"foo": ["all", "grass", "cows", "eat"]})",
       R"([{"op": "move", "from": "/foo/1", "path": "/foo/3"}])", R"(x={"foo": ["all", "cows", "eat", "grass"]})"},
      {"tests that hold", R"({"baz": "qux", "foo": ["a", 2, "c"]})",
       R"([{"op": "test", "path": "/baz", "value": "qux"}, {"op": "test", "path": "/foo/1", "value": 2}])",
       R"(x={"baz": "qux", "foo": ["a", 2, "c"]})"},
      {"a test that fails", R"({"baz": "qux"})", R"([{"op": "test", "path": "/baz", "value": "bar"}])", "undefined"},
      {"adding a nested member", R"({"foo": "bar"})", R"([{"op": "add", "path": "/child", "value": {"grandchild": {}}}])",
       R"(x={"child": {"grandchild": {}}, "foo": "bar"})"},
      {"members the operation does not use", R"({"foo": "bar"})",
       R"([{"op": "add", "path": "/baz", "value": "qux", "xyz": 123}])", R"(x={"baz": "qux", "foo": "bar"})"},
      {"adding under a member that does not exist", R"({"foo": "bar"})",
       R"([{"op": "add", "path": "/baz/bat", "value": "qux"}])", "undefined"},
      {"escapes read in order", R"({"/": 9, "~1": 10})", R"([{"op": "test", "path": "/~01", "value": 10}])",
       R"(x={"/": 9, "~1": 10})"},
      {"a string is not the number it spells", R"({"/": 9, "~1": 10})",
       R"([{"op": "test", "path": "/~01", "value": "10"}])", "undefined"},
      {"adding an array after the last element", R"({"foo": ["bar"]})",
       R"([{"op": "add", "path": "/foo/-", "value": ["abc", "def"]}])", R"(x={"foo": ["bar", ["abc", "def"]]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(patched(c), c.want) << c.what;
  }
}

TEST(JsonPatch, RegoValuesAndPaths) {
  const PatchCase cases[] = {
      {"copying a value", R"({"a": {"b": 1}})", R"([{"op": "copy", "from": "/a", "path": "/c"}])",
       R"(x={"a": {"b": 1}, "c": {"b": 1}})"},
      {"operations apply in order", R"({"a": 1})",
       R"([{"op": "add", "path": "/b", "value": [1]}, {"op": "add", "path": "/b/0", "value": 0},
           {"op": "move", "from": "/a", "path": "/b/-"}, {"op": "test", "path": "/b", "value": [0, 1, 1]}])",
       R"(x={"b": [0, 1, 1]})"},
      {"a path as an array of members", R"({"a": [{"k": 1}]})", R"([{"op": "replace", "path": ["a", 0, "k"], "value": 2}])",
       R"(x={"a": [{"k": 2}]})"},
      {"a key holding a slash and a tilde", R"({"a/b": {"c~d": 1}})", R"([{"op": "remove", "path": "/a~1b/c~0d"}])",
       R"(x={"a/b": {}})"},
      {"an empty key", R"({"": 1})", R"([{"op": "replace", "path": "/", "value": 2}])", R"(x={"": 2})"},
      {"the whole document replaced", R"([1, 2])", R"([{"op": "replace", "path": "", "value": "new"}])", R"(x="new")"},
      {"set members added, removed and replaced", R"({"s": {1, 2}})",
       R"([{"op": "add", "path": ["s", 3], "value": 3}, {"op": "remove", "path": ["s", 1]},
           {"op": "replace", "path": ["s", 2], "value": 5}])",
       R"(x={"s": {3, 5}})"},
      {"a set member changed inside is a new member", R"({[0], "a"})", R"([{"op": "add", "path": [[0], 1], "value": 1}])",
       R"(x={"a", [0, 1]})"},
      {"a scalar document", "7", R"([{"op": "test", "path": "", "value": 7.0}])", "x=7"},
      {"no operations", R"({"a": 1})", "[]", R"(x={"a": 1})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(patched(c), c.want) << c.what;
  }
}

// Each failure makes the call undefined; with strict builtin errors it is the error shown.
TEST(JsonPatch, FailuresAreUndefinedOrTheStrictError) {
  const PatchCase cases[] = {
      {"an index past the end", R"({"a": [1]})", R"([{"op": "add", "path": "/a/2", "value": 0}])",
       "operation 1: array index \"2\" is out of range for 1 elements"},
      {"an index with a leading zero", R"({"a": [1, 2]})", R"([{"op": "remove", "path": "/a/01"}])",
       "operation 1: array index \"01\" is out of range for 2 elements"},
      {"after the last element is only for adding", R"({"a": [1]})", R"([{"op": "remove", "path": "/a/-"}])",
       "operation 1: array index \"-\" is out of range for 1 elements"},
      {"a negative index", R"([1])", R"([{"op": "replace", "path": [-1], "value": 0}])",
       "operation 1: array index -1 is out of range for 1 elements"},
      {"removing what is not there", R"({"a": 1})", R"([{"op": "remove", "path": "/b"}])",
       "operation 1: no member \"b\""},
      {"replacing what is not there", R"({"a": 1})", R"([{"op": "replace", "path": "/b", "value": 1}])",
       "operation 1: no member \"b\""},
      {"a path through a scalar", R"({"a": 1})", R"([{"op": "add", "path": "/a/b", "value": 1}])",
       "operation 1: cannot add a member to a number"},
      {"a set member added under another value", R"({1})", R"([{"op": "add", "path": [2], "value": 3}])",
       "operation 1: a set member is added under its own value, not 2"},
      {"a tilde that escapes nothing", R"({"a~b": 1})", R"([{"op": "remove", "path": "/a~b"}])",
       "operation 1: path \"/a~b\" has a '~' that is not \"~0\" or \"~1\""},
      {"moving a value into itself", R"({"a": {"b": 1}})", R"([{"op": "move", "from": "/a", "path": "/a/c"}])",
       "operation 1: no member \"a\""},
      {"removing the whole document", R"({"a": 1})", R"([{"op": "remove", "path": ""}])",
       "operation 1: cannot remove the whole document"},
      {"a failed test after a change", R"({"a": 1})",
       R"([{"op": "add", "path": "/b", "value": 2}, {"op": "test", "path": "/b", "value": 3}])",
       "operation 2: test of \"/b\" failed"},
      {"an operation without its value", R"({})", R"([{"op": "add", "path": "/a"}])",
       "operation 1 has no \"value\""},
      {"a move without its source", R"({"a": 1})", R"([{"op": "move", "path": "/b"}])",
       "operation 1 has no \"from\""},
      {"an unknown operation", R"({})", R"([{"op": "merge", "path": ""}])", "operation 1: unknown op \"merge\""},
      {"an operation that is no object", R"({})", R"(["add"])", "operation 1 is not an object"},
      {"a path that is no path", R"({})", R"([{"op": "remove", "path": 3}])",
       "operation 1: a path must be a string or an array, not number"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(patched(c), "undefined") << c.what;
    EXPECT_EQ(patched(c, true), std::string("error builtin error: 1:6: json.patch: ") + c.want) << c.what;
  }
  EXPECT_EQ(patched({"", R"({})", R"({"op": "add", "path": "", "value": 1})", ""}, true),
            "error type error: 1:6: json.patch: operand 2 must be array but got object");
}

}  // namespace
}  // namespace formwork::rego

// A partial rule's definition whose body first iterates a host answer known to be empty is
// passed over: the host functions it would call are not called, and the rule's value is the
// same as when every definition runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "eval_support.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego {
namespace {

// Host functions over a fixed world of kinds: `kinds.of(k)` lists the names of kind `k`
// (none for a kind the world lacks); `kinds.active` and `kinds.loud` answer true, but only
// `kinds.active` is declared quiet.
struct SkippedDefinitionsHost {
  std::vector<std::string> present;
  int of_calls = 0;
  int active_calls = 0;
  int loud_calls = 0;

  void install(Interpreter& in, bool tell_empty_answers) {
    ASSERT_TRUE(in.register_function("kinds.of", 1, [this](const std::vector<Value>& args) {
                    ++of_calls;
                    const std::string& kind = args[0].as_string();
                    if (std::find(present.begin(), present.end(), kind) == present.end()) {
                      return NativeResult::of(Value::array({}));
                    }
                    return NativeResult::of(Value::array({Value::string(kind + "1"), Value::string(kind + "2")}));
                  }).ok());
    ASSERT_TRUE(in.register_function("kinds.active", 1, [this](const std::vector<Value>&) {
                    ++active_calls;
                    return NativeResult::of(Value::boolean(true));
                  }).ok());
    ASSERT_TRUE(in.register_function("kinds.loud", 1, [this](const std::vector<Value>&) {
                    ++loud_calls;
                    return NativeResult::of(Value::boolean(true));
                  }).ok());
    in.set_quiet_functions({"kinds.active"});
    if (tell_empty_answers) {
      in.set_empty_answers("kinds.of", [this](std::string_view kind) {
        return std::find(present.begin(), present.end(), kind) != present.end();
      });
    }
  }
};

struct SkippedDefinitionCase {
  const char* what;
  const char* rules;  // after "package p\nimport rego.v1\n"
  const char* query;
  std::vector<std::string> present;
  bool tell_empty_answers;
  const char* want;
  int of_calls;
  int active_calls;
  int loud_calls;
};

const SkippedDefinitionCase kSkippedDefinitionCases[] = {
    {"iterating an absent kind first: passed over", "found contains x if { some x in kinds.of(\"A\") }",
     "x := data.p.found", {"B"}, true, "x=set()", 0, 0, 0},
    {"after a quiet host call with a constant: passed over",
     "found contains x if {\n kinds.active(\"r1\")\n some x in kinds.of(\"A\")\n}", "x := data.p.found", {"B"}, true,
     "x=set()", 0, 0, 0},
    {"a partial object rule is passed over as well",
     "found[x] := 1 if {\n kinds.active(\"r1\")\n some x in kinds.of(\"A\")\n}", "x := data.p.found", {"B"}, true,
     "x={}", 0, 0, 0},
    {"a present kind runs", "found contains x if {\n kinds.active(\"r1\")\n some x in kinds.of(\"A\")\n}",
     "x := data.p.found", {"A"}, true, "x={\"A1\", \"A2\"}", 1, 1, 0},
    {"only the definitions of absent kinds are passed over",
     "found contains x if { some x in kinds.of(\"A\") }\nfound contains x if { some x in kinds.of(\"B\") }",
     "x := data.p.found", {"B"}, true, "x={\"B1\", \"B2\"}", 1, 0, 0},
    {"a kind that is not a constant runs", "found contains x if {\n k := \"A\"\n some x in kinds.of(k)\n}",
     "x := data.p.found", {"B"}, true, "x=set()", 1, 0, 0},
    {"a host call not declared quiet before it runs",
     "found contains x if {\n kinds.loud(\"r1\")\n some x in kinds.of(\"A\")\n}", "x := data.p.found", {"B"}, true,
     "x=set()", 1, 0, 1},
    {"a quiet call with a variable argument before it runs",
     "found contains x if {\n r := \"r1\"\n kinds.active(r)\n some x in kinds.of(\"A\")\n}", "x := data.p.found",
     {"B"}, true, "x=set()", 1, 1, 0},
    {"with no empty answers told, every definition runs", "found contains x if { some x in kinds.of(\"A\") }",
     "x := data.p.found", {"B"}, false, "x=set()", 1, 0, 0},
    {"a function replaced by `with` answers for itself",
     "found contains x if { some x in kinds.of(\"A\") }\nwith_mock := v if { v := found with kinds.of as [\"m\"] }",
     "x := data.p.with_mock", {"B"}, true, "x={\"m\"}", 0, 0, 0},
    {"a complete rule is not concerned", "first := x if { some x in kinds.of(\"A\") }", "x := data.p.first", {"B"},
     true, "undefined", 1, 0, 0},
};

TEST(SkippedDefinitions, AbsentAnswersPassOverOnlyWhatCannotProduce) {
  for (const auto& c : kSkippedDefinitionCases) {
    SCOPED_TRACE(c.what);
    Interpreter in;
    in.set_strict_builtin_errors(false);
    SkippedDefinitionsHost host;
    host.present = c.present;
    host.install(in, c.tell_empty_answers);
    ASSERT_TRUE(in.add_module("p.rego", std::string("package p\nimport rego.v1\n") + c.rules).ok());
    EXPECT_EQ(answers(in, c.query), c.want);
    EXPECT_EQ(host.of_calls, c.of_calls);
    EXPECT_EQ(host.active_calls, c.active_calls);
    EXPECT_EQ(host.loud_calls, c.loud_calls);
  }
}

// A definition that first iterates a member of the input at constant keys, after a quiet call:
// passed over when the member is missing or an empty collection, run otherwise.
struct SkippedInputCase {
  const char* what;
  const char* iterated;  // the collection of `some k, v in <iterated>`
  const char* input;
  const char* query;
  const char* want;
  int active_calls;
};

const SkippedInputCase kSkippedInputCases[] = {
    {"an empty member", "input.params", R"({"params": {}})", "x := data.p.found", "x=set()", 0},
    {"a missing member", "input.params", R"({"other": 1})", "x := data.p.found", "x=set()", 0},
    {"a missing object on the way", "input.a.params", R"({"b": 1})", "x := data.p.found", "x=set()", 0},
    {"no input at all", "input.params", nullptr, "x := data.p.found", "x=set()", 0},
    {"a member with entries runs", "input.params", R"({"params": {"q": 1}})", "x := data.p.found",
     R"(x={"q"})", 1},
    {"a text member runs", "input.params", R"({"params": "abc"})", "x := data.p.found", "x=set()", 1},
    {"a text on the way runs", "input.a.params", R"({"a": "abc"})", "x := data.p.found", "x=set()", 1},
    {"object.get with an empty default and a missing member", R"(object.get(input, "params", {}))",
     R"({"other": 1})", "x := data.p.found", "x=set()", 0},
    {"object.get along a path to an empty member", R"(object.get(input, ["a", "params"], []))",
     R"({"a": {"params": []}})", "x := data.p.found", "x=set()", 0},
    {"object.get with a default that is not empty runs", R"(object.get(input, "params", {"d": 1}))",
     R"({"other": 1})", "x := data.p.found", R"(x={"d"})", 1},
    {"object.get over an input that is no object runs", R"(object.get(input, "params", {}))", "[1]",
     "x := data.p.found", "x=set()", 1},
    {"an input replaced by `with` is the one read",
     "input.params", R"({"other": 1})", R"(x := data.p.found with input as {"params": {"q": 1}})", R"(x={"q"})", 1},
    {"what the own input had is not taken for a replaced input", "input.params", R"({"other": 1})",
     R"(x := data.p.found; y := data.p.found with input as {"params": {"q": 1}})", R"(x=set() y={"q"})", 1},
    {"what a replaced input had is not taken for the own input", "input.params", R"({"params": {"q": 1}})",
     R"(x := data.p.found with input as {"params": {}}; y := data.p.found)", R"(x=set() y={"q"})", 1},
};

TEST(SkippedDefinitions, EmptyInputMembersPassOverOnlyWhatCannotProduce) {
  for (const auto& c : kSkippedInputCases) {
    SCOPED_TRACE(c.what);
    Interpreter in;
    in.set_strict_builtin_errors(false);
    SkippedDefinitionsHost host;
    host.install(in, false);
    const std::string rules = std::string("package p\nimport rego.v1\nfound contains k if {\n kinds.active(\"r1\")\n some k, _ in ") +
                              c.iterated + "\n}\n";
    ASSERT_TRUE(in.add_module("p.rego", rules).ok());
    if (c.input != nullptr) in.set_input(parse_value(c.input).value());
    EXPECT_EQ(answers(in, c.query), c.want);
    EXPECT_EQ(host.active_calls, c.active_calls);
  }
}

// A definition that first takes the values of an input reference whose other keys iterate
// (`x := input.rs[id].list[_]`, or `some x in` such a reference), after a quiet call: passed
// over when the reference reaches no value, run otherwise. An assignment of a member that is
// there runs even when the member is an empty collection.
struct SkippedReferenceCase {
  const char* what;
  std::vector<std::string> defs;  // bodies of `found` after the quiet call
  const char* input;
  const char* want;
  int active_calls;
};

const char* const kIterated = "some id\n x := input.rs[id].list[_]";

const SkippedReferenceCase kSkippedReferenceCases[] = {
    {"empty lists of every member", {kIterated}, R"({"rs": {"a": {"list": []}, "b": {}}})", "x=set()", 0},
    {"no members", {kIterated}, R"({"rs": {}})", "x=set()", 0},
    {"no input at all", {kIterated}, nullptr, "x=set()", 0},
    {"a text where a list is iterated", {kIterated}, R"({"rs": {"a": {"list": "abc"}}})", "x=set()", 0},
    {"one member's list with an item runs", {kIterated}, R"({"rs": {"a": {"list": []}, "b": {"list": ["v"]}}})",
     R"(x={"v"})", 1},
    {"members of an array", {kIterated}, R"({"rs": [{"list": []}, {"list": ["w"]}]})", R"(x={"w"})", 1},
    {"a text key on an array on the way runs", {kIterated}, R"({"rs": {"a": [1]}})", "x=set()", 1},
    {"some over the lists", {"some id\n some x in input.rs[id].list"}, R"({"rs": {"a": {"list": []}}})", "x=set()",
     0},
    {"some over a list with an item runs", {"some id\n some x in input.rs[id].list"},
     R"({"rs": {"a": {"list": [2]}}})", "x={2}", 1},
    {"an empty list assigned is a value", {"x := input.rs.list"}, R"({"rs": {"list": []}})", "x={[]}", 1},
    {"a missing member assigned is none", {"x := input.rs.list"}, R"({"rs": {}})", "x=set()", 0},
    {"one path assigned and iterated: each read its own way", {"x := input.rs.list", "some x in input.rs.list"},
     R"({"rs": {"list": []}})", "x={[]}", 1},
    {"one path iterated and assigned: each read its own way", {"some x in input.rs.list", "x := input.rs.list"},
     R"({"rs": {"list": []}})", "x={[]}", 1},
};

TEST(SkippedDefinitions, IteratedInputReferencesPassOverOnlyWhatReachesNothing) {
  for (const auto& c : kSkippedReferenceCases) {
    SCOPED_TRACE(c.what);
    Interpreter in;
    in.set_strict_builtin_errors(false);
    SkippedDefinitionsHost host;
    host.install(in, false);
    std::string rules = "package p\nimport rego.v1\n";
    for (const std::string& d : c.defs) rules += "found contains x if {\n kinds.active(\"r1\")\n " + d + "\n}\n";
    ASSERT_TRUE(in.add_module("p.rego", rules).ok()) << rules;
    if (c.input != nullptr) in.set_input(parse_value(c.input).value());
    EXPECT_EQ(answers(in, "x := data.p.found"), c.want);
    EXPECT_EQ(host.active_calls, c.active_calls);
  }
}

// Past the number of input paths an evaluation remembers, paths are looked up each time: every
// definition over an empty member is still passed over, and the one over a member with entries
// runs, wherever it falls.
TEST(SkippedDefinitions, ManyInputPathsPassOverAsFewDo) {
  constexpr int kPaths = 80;
  for (const int filled : {0, 63, 64, kPaths - 1}) {
    SCOPED_TRACE(filled);
    Interpreter in;
    in.set_strict_builtin_errors(false);
    SkippedDefinitionsHost host;
    host.install(in, false);
    std::string rules = "package p\nimport rego.v1\n";
    std::string input = "{";
    for (int i = 0; i < kPaths; ++i) {
      const std::string name = "m" + std::to_string(i);
      rules += "found contains k if {\n kinds.active(\"r1\")\n some k, _ in input." + name + "\n}\n";
      input += (i == 0 ? "\"" : ", \"") + name + (i == filled ? "\": {\"q\": 1}" : "\": {}");
    }
    input += "}";
    ASSERT_TRUE(in.add_module("p.rego", rules).ok());
    in.set_input(parse_value(input).value());
    EXPECT_EQ(answers(in, "x := data.p.found"), R"(x={"q"})");
    EXPECT_EQ(host.active_calls, 1);
  }
}

// A clone is told its own answers: what one clone is told changes neither the original nor
// another clone, and forgetting them makes every definition run again.
TEST(SkippedDefinitions, EachCloneKeepsWhatItWasTold) {
  Interpreter in;
  SkippedDefinitionsHost host;
  host.present = {"B"};
  host.install(in, false);
  ASSERT_TRUE(in.add_module("p.rego", "package p\nimport rego.v1\nfound contains x if { some x in kinds.of(\"A\") }\n").ok());
  ASSERT_TRUE(in.prepare().ok());

  Interpreter told = in.clone();
  told.set_empty_answers("kinds.of", [](std::string_view) { return false; });
  EXPECT_EQ(answers(told, "x := data.p.found"), "x=set()");
  EXPECT_EQ(host.of_calls, 0);

  Interpreter other = in.clone();
  EXPECT_EQ(answers(other, "x := data.p.found"), "x=set()");
  EXPECT_EQ(host.of_calls, 1);

  told.set_empty_answers("kinds.of", nullptr);
  EXPECT_EQ(answers(told, "x := data.p.found"), "x=set()");
  EXPECT_EQ(host.of_calls, 2);
}

}  // namespace
}  // namespace formwork::rego

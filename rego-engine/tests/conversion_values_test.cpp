// Conversions between JSON, interpreter values and resolved values.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "builtins_support.hpp"

namespace rego_builtins_test {
namespace {

namespace rv = formwork::template_model::resolver;
using re::builtins::contains_dynamic;
using re::builtins::json_to_value;
using re::builtins::rego_to_json;
using re::builtins::resolved_to_rego;
using re::builtins::result_to_json;
using re::builtins::value_to_json;
using rv::ResolvedValue;
using rv::ResolvedValuePtr;

rego::Value term(const char* text) {
  auto v = rego::parse_value(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : rego::Value();
}

TEST(ConversionJson, JsonToValue) {
  struct Case {
    const char* json;
    const char* rego;  // the value as Rego writes it
  };
  const Case cases[] = {
      {"18446744073709551615", "18446744073709551616.0"},  // above the signed range: a double
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "9223372036854775808.0"},
      {"-5", "-5"},
      {"1.5", "1.5"},
      {"2.0", "2.0"},
      {"null", "null"},
      {"[true, \"a\", [1]]", "[true, \"a\", [1]]"},
      // Members come out in key order whatever the document's order.
      {"{\"b\": 1, \"a\": {\"d\": [], \"c\": {}}}", "{\"a\": {\"c\": {}, \"d\": []}, \"b\": 1}"},
  };
  // A document kept by the caller is read; one given up is released as it is converted. Both
  // give the same value.
  for (const auto& c : cases) {
    const Json kept = Json::parse(c.json);
    EXPECT_EQ(rego::to_string(json_to_value(kept)), c.rego) << c.json;
    EXPECT_EQ(kept, Json::parse(c.json)) << c.json;
    EXPECT_EQ(rego::to_string(json_to_value(Json::parse(c.json))), c.rego) << c.json;
  }
  // Integers keep their integer kind; the large unsigned one does not.
  EXPECT_TRUE(json_to_value(Json::parse("-5")).is_int());
  EXPECT_FALSE(json_to_value(Json::parse("18446744073709551615")).is_int());
  EXPECT_EQ(json_to_value(Json::parse("18446744073709551615")).as_double(), 18446744073709551616.0);
}

TEST(ConversionJson, RepeatedTextsShareOnePayload) {
  // Member names and short texts met again in one document are one string each, so a
  // document of many alike resources costs one allocation per distinct text, and the
  // members still come out sorted and found by key.
  const rego::Value v = json_to_value(Json::parse(
      R"({"r2": {"type": "AWS::EC2::Instance", "props": {"z": 1, "a": 2}},
          "r1": {"type": "AWS::EC2::Instance", "props": {"a": 3, "z": 4}}})"));
  const rego::Value* r1 = v.find(rego::Value::string("r1"));
  const rego::Value* r2 = v.find(rego::Value::string("r2"));
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  const rego::Value* t1 = r1->find(rego::Value::string("type"));
  const rego::Value* t2 = r2->find(rego::Value::string("type"));
  ASSERT_NE(t1, nullptr);
  ASSERT_NE(t2, nullptr);
  EXPECT_TRUE(t1->shares_payload(*t2));
  const rego::Value& p1 = *r1->find(rego::Value::string("props"));
  const rego::Value& p2 = *r2->find(rego::Value::string("props"));
  EXPECT_TRUE(p1.entries()[0].first.shares_payload(p2.entries()[0].first));
  EXPECT_EQ(rego::to_string(p2), "{\"a\": 2, \"z\": 1}");
  // A long text is not pooled, and still converts whole.
  const std::string long_text(200, 'x');
  const rego::Value w = json_to_value(Json::array({long_text, long_text}));
  EXPECT_EQ(w.items()[0].as_string(), long_text);
  EXPECT_EQ(w.items()[0], w.items()[1]);
}

// A pool given room for its texts up front takes them without growing, and shares them as a
// pool that grew as it went; room is never taken back.
TEST(ConversionJson, APoolWithRoomTakesItsTextsWithoutGrowing) {
  struct Case {
    std::size_t reserved;
    std::size_t texts;
    std::size_t table;  // slots after the texts
  };
  const Case cases[] = {{0, 11, 16}, {0, 12, 32}, {11, 11, 16}, {12, 12, 32}, {100, 100, 256}, {100, 10, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reserved);
    re::builtins::TextPool reserved;
    re::builtins::TextPool grown;
    reserved.reserve(c.reserved);
    const std::size_t table = reserved.table_size();
    for (std::size_t i = 0; i < c.texts; ++i) {
      const std::string text = "text-" + std::to_string(i);
      const rego::Value first = reserved.get(text);
      EXPECT_TRUE(reserved.get(text).shares_payload(first));
      EXPECT_EQ(first, grown.get(text));
    }
    if (c.reserved >= c.texts) {
      EXPECT_EQ(reserved.table_size(), table);
    }
    EXPECT_EQ(reserved.table_size(), c.table);
    reserved.reserve(1);
    EXPECT_EQ(reserved.table_size(), c.table);
  }
}

// A pool that knows a set of texts gives each of them as the set's one value (the process's
// value of the text), whether it meets the text first or not; any other text, a prefix or an
// extension of a known one included, is its own.
TEST(ConversionJson, APoolGivesAKnownTextAsTheSetsValue) {
  const std::string_view names[] = {"path", "kind", "", "a", "conditionallyNullProps", "Type"};
  const re::builtins::KnownTexts known(names);
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_TRUE(known.value(i).shares_payload(rego::Value::interned(names[i]))) << names[i];
  }
  re::builtins::TextPool pool(&known);
  re::builtins::TextPool plain;
  struct Case {
    const char* text;
    int known;  // place among `names`, or -1
  };
  const Case cases[] = {{"path", 0},  {"kind", 1}, {"", 2},     {"a", 3}, {"conditionallyNullProps", 4}, {"Type", 5},
                        {"pat", -1},  {"paths", -1}, {"Kind", -1}, {"b", -1}, {"conditionallyNullProp", -1}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      const rego::Value got = pool.get(std::string_view(c.text));
      EXPECT_EQ(got.as_string(), c.text);
      if (c.known >= 0) {
        EXPECT_TRUE(got.shares_payload(known.value(static_cast<std::size_t>(c.known))));
      } else {
        EXPECT_FALSE(got.shares_payload(rego::Value::interned(c.text)));
        EXPECT_TRUE(got.shares_payload(pool.get(std::string_view(c.text))));
      }
      // A pool without the set pools the text as a value of its own.
      EXPECT_FALSE(plain.get(std::string_view(c.text)).shares_payload(rego::Value::interned(c.text)));
    }
  }
}

TEST(ConversionJson, ValueToJson) {
  struct Case {
    const char* rego;
    const char* json;
  };
  const Case cases[] = {
      {"{\"c\", \"a\", \"b\"}", "[\"a\",\"b\",\"c\"]"},  // a set: its members ascending
      {"{1: \"one\"}", "{\"1\":\"one\"}"},                // a number key: its JSON text
      {"{[1, \"a\"]: true, {\"k\"}: 1}", "{\"[1,\\\"a\\\"]\":true,\"[\\\"k\\\"]\":1}"},
      {"{{\"x\": 1}: null}", "{\"{\\\"x\\\":1}\":null}"},
      {"2.0", "2.0"},  // an integral double stays a float
      {"-7", "-7"},
      {"[set(), {}, []]", "[[],{},[]]"},
  };
  for (const auto& c : cases) {
    auto j = value_to_json(term(c.rego));
    ASSERT_TRUE(j) << c.rego;
    EXPECT_EQ(j->dump(), c.json) << c.rego;
  }
  EXPECT_TRUE(value_to_json(term("2.0"))->is_number_float());
  EXPECT_EQ(result_to_json(std::nullopt)->dump(), "\"<undefined>\"");

  // A number without a decimal form: an error for results, null for a general argument.
  const rego::Value nan = rego::Value::array(
      {rego::Value::integer(1), rego::Value::number(std::numeric_limits<double>::quiet_NaN())});
  EXPECT_FALSE(value_to_json(nan));
  EXPECT_TRUE(rego_to_json(nan).is_null());
  const rego::Value inf_key =
      rego::Value::object({{rego::Value::number(std::numeric_limits<double>::infinity()), rego::Value()}});
  EXPECT_TRUE(rego_to_json(inf_key).is_null());
}

// Structural equality with an explicit stack: the library's own comparison recurses once per level.
bool same_json(const Json& a, const Json& b) {
  std::vector<std::pair<const Json*, const Json*>> todo{{&a, &b}};
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (x->type() != y->type() || x->size() != y->size()) return false;
    if (x->is_array()) {
      for (std::size_t i = 0; i < x->size(); ++i) todo.emplace_back(&(*x)[i], &(*y)[i]);
    } else if (x->is_object()) {
      for (const auto& [key, value] : x->items()) {
        const auto it = y->find(key);
        if (it == y->end()) return false;
        todo.emplace_back(&value, &*it);
      }
    } else if (*x != *y) {
      return false;
    }
  }
  return true;
}

// Both directions walk with their own stack: a value nested far deeper than any template
// converts on a small thread stack.
TEST(ConversionJson, DeepValuesKeepTheStackFlat) {
  constexpr int kDepth = 20000;
  Json deep = Json::array();
  {
    Json* at = &deep;
    for (int i = 0; i < kDepth; ++i) {
      at->push_back(Json::object());
      at = &(*at)[0]["k"];
      *at = Json::array();
    }
  }
  rego::Value v;
  Json back;
  run_on_small_stack([&] {
    v = json_to_value(deep);
    auto j = value_to_json(v);
    ASSERT_TRUE(j);
    back = std::move(*j);
  });
  EXPECT_TRUE(same_json(back, deep));
}

ResolvedValuePtr concrete(const char* json) { return ResolvedValue::concrete(Json::parse(json)); }
ResolvedValuePtr ref(const char* target) { return ResolvedValue::reference(target, rv::RefKind::get_att("Arn")); }

std::string rego_text(const ResolvedValue& v, bool render) {
  auto r = resolved_to_rego(v, render);
  return r ? rego::to_string(*r) : "undefined";
}

TEST(ConversionResolved, ResolvedToRego) {
  struct Case {
    const char* what;
    ResolvedValuePtr value;
    const char* rendered;  // with the reference-rendering flag
    const char* plain;     // without it
  };
  const Case cases[] = {
      {"a concrete value", concrete("{\"b\": [1, 18446744073709551615]}"),
       "{\"b\": [1, 18446744073709551616.0]}", "{\"b\": [1, 18446744073709551616.0]}"},
      {"a reference: the target only, never the attribute", ref("Queue"), "\"Queue\"",
       "{\"__ref\": \"Queue\"}"},
      {"a conditional is never read as one branch: it is marked, both branches in the static form",
       ResolvedValue::conditional("C", ref("Queue"), ResolvedValue::dynamic("d")),
       "{\"__conditional\": \"C\", \"__if_false\": {\"__dynamic\": \"d\"}, \"__if_true\": {\"__ref\": \"Queue\"}}",
       "{\"__conditional\": \"C\", \"__if_false\": {\"__dynamic\": \"d\"}, \"__if_true\": {\"__ref\": \"Queue\"}}"},
      {"nested conditionals",
       ResolvedValue::conditional("C", ResolvedValue::conditional("D", concrete("1"), concrete("2")),
                                  concrete("3")),
       "{\"__conditional\": \"C\", \"__if_false\": 3, \"__if_true\": {\"__conditional\": \"D\", \"__if_false\": 2, "
       "\"__if_true\": 1}}",
       "{\"__conditional\": \"C\", \"__if_false\": 3, \"__if_true\": {\"__conditional\": \"D\", \"__if_false\": 2, "
       "\"__if_true\": 1}}"},
      {"a map entry's reference is always the marker object",
       ResolvedValue::map({{"Role", ref("Role")}, {"Name", concrete("\"n\"")}}),
       "{\"Name\": \"n\", \"Role\": {\"__ref\": \"Role\"}}", "{\"Name\": \"n\", \"Role\": {\"__ref\": \"Role\"}}"},
      {"deployment-only map entries are marker objects",
       ResolvedValue::map({{"A", ResolvedValue::dynamic("why")},
                           {"B", ResolvedValue::typed_dynamic("param", "Number")}}),
       "{\"A\": {\"__dynamic\": \"why\"}, \"B\": {\"__dynamic\": \"param\", \"__param_type\": \"Number\"}}",
       "{\"A\": {\"__dynamic\": \"why\"}, \"B\": {\"__dynamic\": \"param\", \"__param_type\": \"Number\"}}"},
      {"a later map entry of one key wins",
       ResolvedValue::map({{"K", concrete("1")}, {"K", concrete("2")}}), "{\"K\": 2}", "{\"K\": 2}"},
      {"an enum without a concrete candidate: undefined, but null inside a map",
       ResolvedValue::map({{"E", ResolvedValue::enumeration({ref("A"), ref("B")})}}), "{\"E\": null}",
       "{\"E\": null}"},
      {"an enum of references", ResolvedValue::enumeration({ref("A"), ref("B")}), "undefined", "undefined"},
      {"an enum is its first concrete candidate",
       ResolvedValue::enumeration({ref("A"), concrete("\"x\""), concrete("\"y\"")}), "\"x\"", "\"x\""},
      {"an empty list", ResolvedValue::list({}), "[]", "[]"},
      {"list members in order; one without a value is the undefined marker",
       ResolvedValue::list({concrete("\"a\""), ResolvedValue::dynamic("d"), ref("R")}),
       "[\"a\", \"<undefined>\", \"R\"]", "[\"a\", \"<undefined>\", {\"__ref\": \"R\"}]"},
      {"deployment-only values", ResolvedValue::typed_dynamic("p", "String"), "undefined", "undefined"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rego_text(*c.value, true), c.rendered) << c.what;
    EXPECT_EQ(rego_text(*c.value, false), c.plain) << c.what;
  }
}

// Given a chosen scenario, each Conditional it decides is the branch it chooses, wherever it
// stands (a list item, a map member, around another); one it leaves open is marked.
TEST(ConversionResolved, AChosenScenarioPicksItsBranches) {
  const ResolvedValuePtr value = ResolvedValue::list(
      {ResolvedValue::conditional("C", ref("Queue"), concrete("\"q\"")),
       ResolvedValue::map({{"K", ResolvedValue::conditional("D", concrete("1"), concrete("2"))}}),
       ResolvedValue::conditional("C", ResolvedValue::conditional("D", concrete("3"), concrete("4")), concrete("5"))});
  struct Case {
    formwork::template_model::resolved_value::ConditionScenario chosen;
    const char* rendered;
  };
  const Case cases[] = {
      {{{"C", true}, {"D", false}}, "[\"Queue\", {\"K\": 2}, 4]"},
      {{{"C", false}, {"D", true}}, "[\"q\", {\"K\": 1}, 5]"},
      {{{"D", true}},
       "[{\"__conditional\": \"C\", \"__if_false\": \"q\", \"__if_true\": {\"__ref\": \"Queue\"}}, {\"K\": 1}, "
       "{\"__conditional\": \"C\", \"__if_false\": 5, \"__if_true\": 3}]"},
  };
  for (const auto& c : cases) {
    const auto r = resolved_to_rego(*value, true, c.chosen);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(rego::to_string(*r), c.rendered);
    // The static and JSON forms read the same branches.
    EXPECT_EQ(rego::to_string(re::builtins::resolved_static_value(*value, c.chosen)),
              rego::to_string(json_to_value(re::builtins::resolved_value_to_json_static(*value, c.chosen))));
  }
}

// The static form built as a value is the value of its JSON form, whatever the nesting.
TEST(ConversionResolved, StaticValueIsItsJsonFormConverted) {
  struct Case {
    const char* what;
    ResolvedValuePtr value;
  };
  const std::string long_text(100, 'x');
  const Case cases[] = {
      {"a concrete object", concrete("{\"b\": [1, 18446744073709551615, \"t\"], \"a\": {}}")},
      {"a list of markers", ResolvedValue::list({ref("R"), ResolvedValue::dynamic("d"), ResolvedValue::list({})})},
      {"a map of every kind",
       ResolvedValue::map({{"L", ResolvedValue::list({concrete("1"), ResolvedValue::typed_dynamic("p", "Number")})},
                           {"C", ResolvedValue::conditional("C", ResolvedValue::map({}), concrete("2"))},
                           {"E", ResolvedValue::enumeration({ref("A"), concrete("[3]")})},
                           {"N", ResolvedValue::enumeration({})},
                           {"T", ResolvedValue::concrete(Json(long_text))},
                           {"L", concrete("\"later\"")}})},
      {"a conditional around a map", ResolvedValue::conditional("C", ResolvedValue::map({{"K", ref("Q")}}), ref("R"))},
  };
  for (const auto& c : cases) {
    const rego::Value want = json_to_value(re::builtins::resolved_value_to_json_static(*c.value));
    const rego::Value got = re::builtins::resolved_static_value(*c.value);
    EXPECT_EQ(rego::to_string(got), rego::to_string(want)) << c.what;
  }
}

TEST(ConversionResolved, ContainsDynamic) {
  struct Case {
    const char* what;
    ResolvedValuePtr value;
    bool dynamic;
  };
  const Case cases[] = {
      {"a plain string", concrete("\"text\""), false},
      {"a marker member deep inside concrete JSON", concrete("[{\"a\": {\"b\": [{\"__dynamic\": \"x\"}]}}]"), true},
      {"a marker key name as a string value", concrete("{\"a\": \"__ref\"}"), false},
      {"a reference", ref("R"), true},
      {"a list with a reference", ResolvedValue::list({concrete("1"), ref("R")}), true},
      {"a map of concrete values", ResolvedValue::map({{"k", concrete("1")}}), false},
      {"a map with a typed deployment-only value",
       ResolvedValue::map({{"k", ResolvedValue::typed_dynamic("p", "String")}}), true},
      {"an enum with one dynamic candidate", ResolvedValue::enumeration({concrete("1"), ResolvedValue::dynamic("d")}),
       true},
      {"a conditional whose if-false branch is dynamic",
       ResolvedValue::conditional("C", concrete("1"), ResolvedValue::dynamic("d")), true},
      {"a conditional of concrete branches", ResolvedValue::conditional("C", concrete("1"), concrete("2")), false},
  };
  for (const auto& c : cases) EXPECT_EQ(contains_dynamic(*c.value), c.dynamic) << c.what;
}

}  // namespace
}  // namespace rego_builtins_test

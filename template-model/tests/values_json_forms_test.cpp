/*
 * Checks how resolved values turn into JSON: the marker form writes unknown parts as objects with
 * "__" keys, the clean form drops them, and two searches read GetAtt references and keys from the
 * value itself. One test covers the separate conversion from Json to JsonValueEnum. The tables
 * build values with short helpers and compare dumped text, so key order and number format count as
 * part of the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "formwork/template_model/json_value/json_value_enum.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"
#include "values_builders.hpp"

namespace formwork::template_model {
namespace {

using namespace testing;
using resolver::RefKind;
using serialization::resolved_value_to_json;
using serialization::resolved_value_to_json_clean;

// Known JSON passes through as it is, so {"z":1,"a":2} keeps z first. An enumeration is written as
// an "__enum" object even when empty, while a list is a plain array whose items may be markers.
TEST(ValuesMarkerForm, EveryVariantWithExactKeyOrder) {
  const struct {
    ResolvedValuePtr value;
    const char* json;
  } cases[] = {
      {C("42"), "42"},
      {C("4.5"), "4.5"},
      {C("null"), "null"},
      {C("18446744073709551615"), "18446744073709551615"},
      {C(R"({"z":1,"a":2})"), R"({"z":1,"a":2})"},
      {GetAtt("MyRole", "Arn"), R"({"__ref":"MyRole","__kind":"getatt:Arn"})"},
      {Ref("Bucket"), R"({"__ref":"Bucket","__kind":"resource"})"},
      {ResolvedValue::reference("P", RefKind::sub("AWS::Region")), R"({"__ref":"P","__kind":"sub:AWS::Region"})"},
      {ResolvedValue::reference("Q", RefKind::depends_on()), R"({"__ref":"Q","__kind":"dependson"})"},
      {If("IsProd", S("a"), Dyn("x")),
       R"({"__conditional":"IsProd","__if_true":"a","__if_false":{"__dynamic":"x"}})"},
      {TDyn("r", "String"), R"({"__dynamic":"r","__param_type":"String"})"},
      {E({}), R"({"__enum":[]})"},
      {E({S("a"), If("C", C("1"), Ref("R"))}),
       R"({"__enum":["a",{"__conditional":"C","__if_true":1,"__if_false":{"__ref":"R","__kind":"resource"}}]})"},
      {L({C("1"), Ref("R")}), R"([1,{"__ref":"R","__kind":"resource"}])"},
      {L({C("1"), C("2")}), "[1,2]"},
      // A repeated map key keeps its first position and takes the later value.
      {M({{"b", C("1")}, {"a", Dyn("d")}, {"b", C("3")}}), R"({"b":3,"a":{"__dynamic":"d"}})"},
  };
  for (const auto& c : cases) {
    const Json got = resolved_value_to_json(*c.value);
    EXPECT_EQ(got.dump(), c.json);
  }
  // Numbers stay exactly as held.
  EXPECT_TRUE(resolved_value_to_json(*C("18446744073709551615")).is_number_unsigned());
  EXPECT_TRUE(resolved_value_to_json(*C("-3")).is_number_integer());
  EXPECT_TRUE(resolved_value_to_json(*C("2.0")).is_number_float());
}

// A conditional is cleaned by its true branch alone: If("C", Dyn("x"), S("concrete")) is absent
// although the false branch is known. An enumeration drops unknown variants, then gives an array
// for two or more left, the bare value for one and nothing for none. Lists and maps stay, as [] or
// {}, when nothing in them is known.
TEST(ValuesCleanForm, KeepsOnlyWhatIsKnown) {
  const struct {
    ResolvedValuePtr value;
    const char* json;  // nullptr: absent
  } cases[] = {
      {If("IsProd", S("a"), Dyn("x")), R"("a")"},
      {If("C", Dyn("x"), S("concrete")), nullptr},
      {If("C", If("D", C("1"), C("2")), C("3")), "1"},
      {E({S("a"), S("b")}), R"(["a","b"])"},
      {E({S("a"), Ref("R")}), R"("a")"},
      {E({Dyn("x"), Dyn("y")}), nullptr},
      {E({}), nullptr},
      {E({E({S("a"), S("b")})}), R"(["a","b"])"},
      {L({S("a"), Ref("R"), S("b")}), R"(["a","b"])"},
      {L({Ref("R")}), "[]"},
      {M({{"K", Dyn("d")}}), "{}"},
      {M({{"K", C("1")}, {"J", GetAtt("A", "B")}, {"K", C("2")}}), R"({"K":2})"},
      {Ref("R"), nullptr},
      {TDyn("r", "String"), nullptr},
  };
  for (const auto& c : cases) {
    const auto got = resolved_value_to_json_clean(*c.value);
    if (c.json == nullptr) {
      // The streamed message is evaluated only when the check fails, which is when got holds a
      // value to dereference.
      EXPECT_FALSE(got.has_value()) << got->dump();
    } else {
      ASSERT_TRUE(got.has_value()) << c.json;
      EXPECT_EQ(got->dump(), c.json);
    }
  }
}

// The collector follows both branches of a conditional, the true one first, which fixes the order
// A, then B. It doesn't enter lists or enumerations, and a plain Ref gives no entry.
TEST(ValuesGetAttRefs, OnlyWhereTheValueStands) {
  std::vector<serialization::GetAttRef> out;
  serialization::collect_getatt_refs_string_position(
      *If("C", GetAtt("A", "Arn"), If("D", GetAtt("B", "Name"), S("s"))), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].resource, "A");
  EXPECT_EQ(out[0].attribute, "Arn");
  EXPECT_EQ(out[1].resource, "B");
  EXPECT_EQ(out[1].attribute, "Name");

  out.clear();
  serialization::collect_getatt_refs_string_position(*L({GetAtt("A", "Arn")}), out);
  serialization::collect_getatt_refs_string_position(*E({GetAtt("A", "Arn")}), out);
  serialization::collect_getatt_refs_string_position(*Ref("A"), out);
  EXPECT_TRUE(out.empty());
}

TEST(ValuesHostBoundary, ConvertsEveryKindAtEveryDepth) {
  using json_value::JsonValueEnum;
  using json_value::to_json_value_enum;
  // 2^64 - 1 is too large for a signed 64-bit integer, so it becomes a Float. The nearest double
  // is 2^64, hence the expected 18446744073709551616.0.
  const auto u64max = to_json_value_enum(Json(std::numeric_limits<std::uint64_t>::max()));
  ASSERT_TRUE(std::holds_alternative<JsonValueEnum::Float>(u64max.v));
  EXPECT_EQ(std::get<JsonValueEnum::Float>(u64max.v).value, 18446744073709551616.0);

  // The choice goes by size, not by the unsigned JSON type: 2^63 - 1 still fits and becomes an
  // Int, while 2^63, one more, becomes a Float.
  const auto i64max = to_json_value_enum(Json(std::uint64_t{9223372036854775807u}));
  ASSERT_TRUE(std::holds_alternative<JsonValueEnum::Int>(i64max.v));
  EXPECT_EQ(std::get<JsonValueEnum::Int>(i64max.v).value, 9223372036854775807);
  const auto above = to_json_value_enum(Json(std::uint64_t{9223372036854775808u}));
  EXPECT_TRUE(std::holds_alternative<JsonValueEnum::Float>(above.v));

  const auto two = to_json_value_enum(Json(2.0));
  ASSERT_TRUE(std::holds_alternative<JsonValueEnum::Float>(two.v));
  EXPECT_EQ(std::get<JsonValueEnum::Float>(two.v).value, 2.0);

  const auto neg = to_json_value_enum(Json(-5));
  ASSERT_TRUE(std::holds_alternative<JsonValueEnum::Int>(neg.v));
  EXPECT_EQ(std::get<JsonValueEnum::Int>(neg.v).value, -5);

  const auto doc = to_json_value_enum(Json::parse(R"({"b":[null,true,[{"x":"s"}]],"a":{}})"));
  const auto& obj = std::get<JsonValueEnum::Object>(doc.v).entries;
  ASSERT_EQ(obj.size(), 2u);
  EXPECT_TRUE(std::get<JsonValueEnum::Object>(obj.at("a").v).entries.empty());
  const auto& b = std::get<JsonValueEnum::Array>(obj.at("b").v).items;
  ASSERT_EQ(b.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<JsonValueEnum::Null>(b[0].v));
  EXPECT_TRUE(std::get<JsonValueEnum::Bool>(b[1].v).value);
  const auto& inner = std::get<JsonValueEnum::Array>(b[2].v).items;
  const auto& x = std::get<JsonValueEnum::Object>(inner.at(0).v).entries.at("x");
  EXPECT_EQ(std::get<JsonValueEnum::String>(x.v).value, "s");
}

// Whether `key` is the key of an object member anywhere in the written JSON.
bool json_forms_key_written(const Json& j, std::string_view key) {
  // A member's own key is tested before its value is searched. Text inside string values doesn't
  // count, and scalars fall through to false, which ends the recursion.
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.key() == key || json_forms_key_written(*it, key)) return true;
    }
  } else if (j.is_array()) {
    for (const Json& item : j) {
      if (json_forms_key_written(item, key)) return true;
    }
  }
  return false;
}

// The key search reads the value itself and must see every key its written marker form has:
// rules skip writing a value whose form has none of the keys they look for.
TEST(ValuesMarkerForm, KeySearchSeesEveryKeyOfTheWrittenForm) {
  // Keys come both from markers and from the documents and maps inside them. In the last value "b"
  // is repeated: the later entry replaces the first in the written form, so its "__dynamic" and
  // "__param_type" keys must be found.
  const ResolvedValuePtr values[] = {
      C(R"({"a":[1,{"Password":"x"}]})"),
      C("[[{\"deep\":{}}]]"),
      M({{"Password", C("1")}}),
      M({{"a", L({C("1"), M({{"b", C(R"({"deep":1})")}})})}}),
      L({C("1"), If("C", S("a"), M({{"Password", Dyn("d")}}))}),
      If("C", Dyn("x"), C(R"({"deep":2})")),
      E({S("a"), E({Ref("R")})}),
      E({}),
      GetAtt("R", "Arn"),
      TDyn("r", "String"),
      M({{"b", C("1")}, {"Password", Dyn("d")}, {"b", TDyn("r", "String")}}),
  };
  const char* keys[] = {"Password", "deep", "a", "b", "__enum", "__conditional", "__if_true", "__if_false",
                        "__ref", "__kind", "__dynamic", "__param_type", "absent"};
  for (const auto& value : values) {
    const Json written = resolved_value_to_json(*value);
    for (const char* key : keys) {
      // The result is compared for equality, so a search that reports a key too many fails just
      // like one that misses a key.
      const bool found = serialization::marker_form_has_key(*value, [&](std::string_view k) { return k == key; });
      EXPECT_EQ(found, json_forms_key_written(written, key)) << written.dump() << " key " << key;
    }
  }
}

}  // namespace
}  // namespace formwork::template_model

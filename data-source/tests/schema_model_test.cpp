// The compiled model's operations: reference resolution, the two "states
// anything" predicates, the primary type, and the keyword merge beneath them.
#include <gtest/gtest.h>

#include <string>

#include "formwork/common/json.hpp"
#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/data_source/schema/schema_json.hpp"

namespace {

using formwork::Json;
namespace cs = formwork::data_source::compiled_schema;
namespace sj = formwork::data_source::schema_json;

cs::PropSchema prop(const char* text) {
  auto r = sj::read_prop_schema(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? r.value() : cs::PropSchema{};
}

cs::PropMap defs(const char* text) {
  cs::PropMap out;
  Json doc = Json::parse(text);
  for (auto& [k, v] : doc.items()) out[k] = prop(v.dump().c_str());
  return out;
}

std::string dump(const cs::PropSchema& s) { return sj::to_json(s).dump(); }
std::string model_canon(const char* text) { return Json::parse(text).dump(); }

TEST(SchemaResolve, ChainsCyclesAndLimits) {
  // Borrowed results point into the definitions (or at the start) without a copy.
  {
    cs::PropMap d = defs(R"({"A":{"ref_name":"B"},"B":{"type":"string"}})");
    cs::PropSchema start = prop(R"({"ref_name":"A"})");
    auto r = start.resolve(d);
    EXPECT_FALSE(r.is_owned());
    EXPECT_EQ(&r.get(), &d.at("B"));
  }
  {  // No reference: the schema itself, even with empty definitions.
    cs::PropSchema start = prop(R"({"type":"integer"})");
    auto r = start.resolve({});
    EXPECT_FALSE(r.is_owned());
    EXPECT_EQ(&r.get(), &start);
  }
  {  // A keyword beside the reference wins, in an owned copy without reference.
    cs::PropMap d = defs(R"({"A":{"type":"string","max_length":10,"pattern":"^a"}})");
    cs::PropSchema start = prop(R"({"ref_name":"A","max_length":5})");
    auto r = start.resolve(d);
    EXPECT_TRUE(r.is_owned());
    EXPECT_EQ(dump(r.get()), model_canon(R"({"type":"string","pattern":"^a","max_length":5})"));
    EXPECT_EQ(dump(d.at("A")), model_canon(R"({"type":"string","pattern":"^a","max_length":10})"));
  }
  {  // Every referrer with own keywords is laid over, the nearest to the start last.
    cs::PropMap d = defs(
        R"({"A":{"ref_name":"B","max_length":7,"min_length":2},"B":{"ref_name":"C"},"C":{"type":"string","max_length":10}})");
    cs::PropSchema start = prop(R"({"ref_name":"A","max_length":5})");
    auto r = start.resolve(d);
    EXPECT_TRUE(r.is_owned());
    EXPECT_EQ(dump(r.get()), model_canon(R"({"type":"string","min_length":2,"max_length":5})"));
  }
  {  // A <-> B: stops at the repeated name and returns B, still naming A.
    cs::PropMap d = defs(R"({"A":{"ref_name":"B"},"B":{"ref_name":"A"}})");
    cs::PropSchema start = prop(R"({"ref_name":"A"})");
    auto r = start.resolve(d);
    EXPECT_FALSE(r.is_owned());
    EXPECT_EQ(&r.get(), &d.at("B"));
    EXPECT_EQ(r->ref_name.value_or(""), "A");
  }
  {  // A name that is not defined: the start itself, with its reference.
    cs::PropMap d = defs(R"({"Other":{"type":"string"}})");
    cs::PropSchema start = prop(R"({"ref_name":"Missing"})");
    auto r = start.resolve(d);
    EXPECT_EQ(&r.get(), &start);
  }
  {  // 70 definitions in a chain: 64 lookups, ending at the 64th, which still
     // names the 65th.
    cs::PropMap d;
    for (int i = 1; i <= 70; ++i) {
      cs::PropSchema s;
      if (i < 70) s.ref_name = "D" + std::to_string(i + 1);
      else s.type = cs::PropType::single("string");
      d["D" + std::to_string(i)] = s;
    }
    cs::PropSchema start;
    start.ref_name = "D1";
    auto r = start.resolve(d);
    EXPECT_FALSE(r.is_owned());
    EXPECT_EQ(&r.get(), &d.at("D64"));
    EXPECT_EQ(r->ref_name.value_or(""), "D65");
    // With an own keyword at the start the copy is of the 64th definition.
    start.max_length = 3;
    auto owned = start.resolve(d);
    EXPECT_TRUE(owned.is_owned());
    EXPECT_EQ(dump(owned.get()), model_canon(R"({"max_length":3})"));
  }
  {  // A 64-long chain reaches its end.
    cs::PropMap d;
    for (int i = 1; i <= 64; ++i) {
      cs::PropSchema s;
      if (i < 64) s.ref_name = "D" + std::to_string(i + 1);
      else s.type = cs::PropType::single("integer");
      d["D" + std::to_string(i)] = s;
    }
    cs::PropSchema start;
    start.ref_name = "D1";
    EXPECT_EQ(start.resolve(d)->type->primary().value_or(""), "integer");
  }
}

TEST(SchemaPredicates, ConstrainsValueAndOwnConstraints) {
  struct Case {
    const char* schema;
    bool constrains;
    bool own;
  };
  const Case cases[] = {
      {R"({})", false, false},
      {R"({"ref_name":"A"})", true, false},
      {R"({"unique_items":false})", false, true},
      {R"({"unique_items":true})", true, true},
      {R"({"additional_properties":false})", true, true},
      {R"({"additional_properties":true})", true, true},
      {R"({"enum":[]})", false, false},
      {R"({"enum":["a"]})", true, true},
      {R"({"not_enum":[1]})", true, true},
      {R"({"const":1})", true, true},
      {R"({"format":"date-time"})", true, true},
      {R"({"multiple_of":2})", true, true},
      {R"({"max_properties":2})", true, true},
      {R"({"required_xor":["A"]})", true, true},
      {R"({"pattern_properties":{"x":{}}})", true, true},
      {R"({"dependent_excluded":{"a":[]}})", true, true},
      {R"({"items":{}})", true, true},
      {R"({"if_then_else":[{"condition":{}}]})", true, true},
      {R"({"one_of":[{}]})", true, true},
  };
  for (const auto& c : cases) {
    cs::PropSchema s = prop(c.schema);
    EXPECT_EQ(s.constrains_value(), c.constrains) << c.schema;
    EXPECT_EQ(s.has_own_constraints(), c.own) << c.schema;
  }
  cs::PropSchema marked;
  marked.required_stated = true;
  EXPECT_FALSE(marked.constrains_value());
  EXPECT_FALSE(marked.has_own_constraints());
}

TEST(SchemaPredicates, PrimaryType) {
  EXPECT_EQ(cs::PropType::list({"null", "string"}).primary().value_or("-"), "string");
  EXPECT_FALSE(cs::PropType::list({"null"}).primary());
  EXPECT_FALSE(cs::PropType::list({}).primary());
  EXPECT_EQ(cs::PropType::single("null").primary().value_or("-"), "null");
  EXPECT_EQ(cs::PropType::list({"integer", "string"}).primary().value_or("-"), "integer");
}

TEST(SchemaMerge, KeywordMergeTable) {
  struct Case {
    const char* name;
    const char* target;
    const char* overlay;
    bool overlay_required_stated;
    const char* expected;
  };
  const Case cases[] = {
      {"only max_length replaced", R"({"pattern":"^a","max_length":10})", R"({"max_length":5})",
       false, R"({"pattern":"^a","max_length":5})"},
      {"case-sensitive overlay over case-insensitive target", R"({"enum_case_insensitive":["A"]})",
       R"({"enum":["b"]})", false, R"({"enum_case_insensitive":["b"]})"},
      {"case-insensitive overlay clears case-sensitive list", R"({"enum":["a"]})",
       R"({"enum_case_insensitive":["B"]})", false, R"({"enum_case_insensitive":["B"]})"},
      {"required extended", R"({"required":["A"]})", R"({"required":["B","A"]})", false,
       R"({"required":["A","B"]})"},
      {"required replaced when stated", R"({"required":["A"]})", R"({"required":["B"]})", true,
       R"({"required":["B"]})"},
      {"dependencies grow", R"({"dependent_required":{"A":["B"]}})",
       R"({"dependent_required":{"A":["C"],"D":["E"]}})", false,
       R"({"dependent_required":{"A":["B","C"],"D":["E"]}})"},
      {"items taken whole", R"({"type":"array"})", R"({"items":{"type":"string"}})", false,
       R"({"type":"array","items":{"type":"string"}})"},
      {"items merged", R"({"items":{"type":"string","pattern":"x"}})", R"({"items":{"max_length":3}})",
       false, R"({"items":{"type":"string","pattern":"x","max_length":3}})"},
      {"empty any_of keeps target's", R"({"any_of":[{"required":["A"]}]})", R"({"any_of":[]})",
       false, R"({"any_of":[{"required":["A"]}]})"},
      {"non-empty any_of replaces", R"({"any_of":[{"required":["A"]}]})",
       R"({"any_of":[{"required":["B"]}]})", false, R"({"any_of":[{"required":["B"]}]})"},
      {"properties merge per name", R"({"properties":{"a":{"type":"string"},"b":{}}})",
       R"({"properties":{"a":{"max_length":1},"c":{"type":"integer"}}})", false,
       R"({"properties":{"a":{"type":"string","max_length":1},"b":{},"c":{"type":"integer"}}})"},
      {"overlay stating nothing", R"({"type":"string"})", R"({})", false, R"({"type":"string"})"},
      {"overlay stating only a reference", R"({"type":"string","ref_name":"X"})",
       R"({"ref_name":"Y"})", false, R"({"ref_name":"Y","type":"string"})"},
  };
  for (const auto& c : cases) {
    cs::PropSchema target = prop(c.target);
    cs::PropSchema overlay = prop(c.overlay);
    overlay.required_stated = c.overlay_required_stated;
    cs::merge_prop(target, std::move(overlay));
    EXPECT_EQ(dump(target), model_canon(c.expected)) << c.name;
  }
  cs::NameList target{"B"};
  cs::union_extend(target, {"A", "A", "B"});
  EXPECT_EQ(target, (cs::NameList{"B", "A"}));
}

TEST(SchemaModel, CopiesAreDeepAndKeepMarks) {
  cs::CompiledSchema s;
  s.properties["a"] = prop(R"({"items":{"type":"string"}})");
  s.properties["a"].required_stated = true;
  cs::IfThenElse c;
  c.full_enforcement = true;
  c.condition.not_schema.emplace(cs::ConditionSchema{});
  s.if_then_else.push_back(c);
  cs::CompiledSchema copy = s;
  copy.properties["a"].items->type = cs::PropType::single("integer");
  EXPECT_EQ(s.properties["a"].items->type->primary().value_or(""), "string");
  EXPECT_TRUE(copy.properties["a"].required_stated);
  EXPECT_TRUE(copy.if_then_else[0].full_enforcement);
  EXPECT_NE(copy.if_then_else[0].condition.not_schema.get(), s.if_then_else[0].condition.not_schema.get());
}

}  // namespace

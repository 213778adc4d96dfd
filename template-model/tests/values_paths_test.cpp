/*
 * Checks how dotted paths are followed through resolved values, and what can be asked of a value
 * without resolving it further. Lookups return a subtree, wildcard paths return the matches, and
 * the queries report null branches, unresolved parts, condition names and string lengths. The
 * source path tests go the other way: given a scenario that fixes conditions, they name the place
 * in the template a value came from, then strip the branch steps to get the plain path back.
 */
#include <gtest/gtest.h>

#include "formwork/template_model/scenarios/source_paths.hpp"
#include "formwork/template_model/scenarios/value_paths.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"
#include "values_builders.hpp"

namespace formwork::template_model::resolved_value {
namespace {

using namespace template_model::testing;

// Marker form of a lookup result, or "absent".
std::string at(const ResolvedValuePtr& v, std::string_view path) {
  // A failed lookup gives a null pointer, which is turned into text here so that hits and misses
  // fit in one table.
  const auto r = resolved_value_at_path(v, path);
  return r ? serialization::resolved_value_to_json(*r).dump() : "absent";
}

// Array indexes are decimal digits with an optional "+" and leading zeros, so "1", "+1" and "001"
// all reach 20 in [10,20]. A minus sign, a lone "+", trailing letters, an empty segment, an index
// past the end and 2^64, which no 64-bit index can hold, are misses.
TEST(ValuesAtPath, LookupTable) {
  const auto obj = C(R"({"A":{"B":1}})");
  const auto arr = C("[10,20]");
  const auto keyed = C(R"([{"K":1}])");
  // A conditional is looked up in both branches and keeps its condition. If one branch misses, a
  // dynamic note takes its place; if both miss, the whole result is absent. Wildcards and
  // enumerations drop the items that miss and stay an "__enum" even for a single match, so "{}.K"
  // on [{"K":1}] gives {"__enum":[1]}, while "{}.Z" is absent.
  const struct {
    ResolvedValuePtr value;
    const char* path;
    const char* expected;
  } cases[] = {
      {obj, "A.B", "1"},
      {obj, "A", R"({"B":1})"},
      {obj, "A.C", "absent"},
      {obj, "X", "absent"},
      {obj, "A.", "absent"},  // a Concrete walks every segment, the empty one too
      {arr, "1", "20"},
      {arr, "+1", "20"},
      {arr, "001", "20"},
      {arr, "2", "absent"},
      {arr, "-1", "absent"},
      {arr, "+", "absent"},
      {arr, "", "absent"},
      {arr, "01a", "absent"},
      {arr, "18446744073709551616", "absent"},
      {arr, "{}", R"({"__enum":[10,20]})"},
      {keyed, "{}.K", R"({"__enum":[1]})"},
      {keyed, "{}.Z", "absent"},
      {C(R"({"{}":5})"), "{}", R"({"__enum":[5]})"},  // wildcard path on an object key
      {L({If("C", C(R"({"K":1})"), C(R"({"J":2})"))}), "0.K",
       R"({"__conditional":"C","__if_true":1,"__if_false":{"__dynamic":"path not found in false branch"}})"},
      {If("C", C(R"({"A":1})"), C(R"({"A":2})")), "A", R"({"__conditional":"C","__if_true":1,"__if_false":2})"},
      {If("C", C(R"({"A":1})"), Dyn("d")), "A",
       R"({"__conditional":"C","__if_true":1,"__if_false":{"__dynamic":"path not found in false branch"}})"},
      {If("C", Dyn("d"), C(R"({"A":2})")), "A",
       R"({"__conditional":"C","__if_true":{"__dynamic":"path not found in true branch"},"__if_false":2})"},
      {If("C", Dyn("d"), Dyn("e")), "A", "absent"},
      {M({{"P", GetAtt("R", "Arn")}}), "P", R"({"__ref":"R","__kind":"getatt:Arn"})"},
      {M({{"P", GetAtt("R", "Arn")}}), "P.Arn", "absent"},
      {M({{"P", C("1")}, {"P", C("2")}}), "P", "1"},  // first entry with the key
      {M({{"P", C("1")}}), "P.", "1"},                // a trailing "." is no segment on a Map
      {L({M({{"K", C("1")}}), M({{"J", C("2")}}), M({{"K", Ref("R")}})}), "{}.K",
       R"({"__enum":[1,{"__ref":"R","__kind":"resource"}]})"},
      {L({C("1")}), "{}.K", "absent"},
      {E({C(R"({"K":1})"), C("3"), M({{"K", Dyn("x")}})}), "K", R"({"__enum":[1,{"__dynamic":"x"}]})"},
      {Dyn("d"), "A", "absent"},
  };
  for (const auto& c : cases) EXPECT_EQ(at(c.value, c.path), c.expected) << c.path;
}

TEST(ValuesAtPath, AnswersShareTheSubtrees) {
  const auto inner = L({Ref("R")});
  const auto v = M({{"P", inner}});
  EXPECT_EQ(resolved_value_at_path(v, "P").get(), inner.get());
  // A Concrete answer points into the shared JSON document instead of copying it.
  const auto doc = C(R"({"A":{"B":[1,2,3]}})");
  const auto sub = resolved_value_at_path(doc, "A.B");
  ASSERT_TRUE(sub);
  // Equal addresses prove the sharing; comparing contents would also pass for a copy.
  EXPECT_EQ(&sub->as<resolver::Concrete>()->value(), &doc->as<resolver::Concrete>()->value()["A"]["B"]);
}

// Matches come in document order, and each "{}" opens one level: on [[1,2],[3]], "A.{}" gives the
// two inner arrays and "A.{}.{}" gives 1, 2, 3. Items without the rest of the path are skipped,
// and no match at all is an empty list.
TEST(ValuesAtPath, JsonWildcardMatches) {
  const struct {
    const char* doc;
    const char* path;
    const char* expected;  // the matches as one JSON array
  } cases[] = {
      {R"({"{}":7})", "{}", "[7]"},
      {"[1,2]", "{}", "[1,2]"},
      {R"({"A":[[1,2],[3]]})", "A.{}.{}", "[1,2,3]"},
      {R"({"A":[[1,2],[3]]})", "A.{}", "[[1,2],[3]]"},
      {R"({"A":[{"B":1},{"C":2},{"B":3}]})", "A.{}.B", "[1,3]"},
      {R"({"A":[5,6]})", "A.+1", "[6]"},
      {R"({"":{"":1}})", ".", "[1]"},  // empty segments are keys like any other
      {R"({"A":1})", "A.B", "[]"},
      {"3", "{}", "[]"},
  };
  for (const auto& c : cases) {
    const auto matches = json_values_matching_wildcard_path(Json::parse(c.doc), c.path);
    EXPECT_EQ(Json(matches).dump(), c.expected) << c.path;
  }
}

TEST(ValuesQueries, ConditionalNulls) {
  // Writes each entry as path/condition/branch, with T or F for the branch that holds the null.
  const auto render = [](const ResolvedValuePtr& v, const std::string& path) {
    std::vector<ConditionalNullEntry> out;
    collect_conditional_nulls(*v, path, out);
    std::string s;
    for (const auto& e : out) s += e.path + "/" + e.condition + "/" + (e.null_in_true_branch ? "T" : "F") + ";";
    return s;
  };
  EXPECT_EQ(render(If("C", C("null"), S("a")), "P"), "P/C/T;");
  EXPECT_EQ(render(If("C", C("null"), C("null")), "P"), "P/C/T;P/C/F;");
  // An entry names the innermost conditional that chooses between null and something else, here D.
  // When both branches of D are null, as in the case with "P/C/T;" further down, D counts as null
  // as a whole and the outer C is reported instead. List items and map entries extend the path;
  // enumeration variants don't.
  EXPECT_EQ(render(If("C", If("D", C("null"), C("1")), C("2")), "P"), "P/D/T;");
  EXPECT_EQ(render(L({C("1"), If("C", C("2"), C("null"))}), "Tags"), "Tags.1/C/F;");
  EXPECT_EQ(render(M({{"K", If("C", C("null"), C("1"))}}), "Props"), "Props.K/C/T;");
  EXPECT_EQ(render(E({If("C", C("null"), C("1")), If("D", C("1"), C("null"))}), "P"), "P/C/T;P/D/F;");
  EXPECT_EQ(render(If("C", If("D", C("null"), C("null")), C("1")), "P"), "P/C/T;");
  EXPECT_EQ(render(If("C", E({}), Dyn("d")), "P"), "");
  // A conditional is null when both its branches are, at any nesting. An empty list and a dynamic
  // value whose text is "null" are not.
  EXPECT_TRUE(is_resolved_null(*If("C", C("null"), If("D", C("null"), C("null")))));
  EXPECT_FALSE(is_resolved_null(*L({})));
  EXPECT_FALSE(is_resolved_null(*Dyn("null")));
}

// Known JSON also counts as unresolved if an object at any depth has a "__ref" or "__intrinsic"
// key. The leading underscores alone are not enough, as "__refs" and "__other" show.
TEST(ValuesQueries, UnresolvedPartsAndConditionRefs) {
  const struct {
    ResolvedValuePtr value;
    bool dynamic;
  } cases[] = {
      {Ref("R"), true},
      {L({C("1"), Dyn("d"), C("2")}), true},
      {C(R"({"A":{"B":{"__ref":"X"}}})"), true},
      {C(R"([{"__intrinsic":"Fn::Sub"}])"), true},
      {C(R"({"__refs":1,"__other":2})"), false},
      {E({S("a"), S("b")}), false},
      {If("C", C("1"), TDyn("r", "String")), true},
      {M({{"K", C("1")}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains_dynamic_resolved(*c.value), c.dynamic) << serialization::resolved_value_to_json(*c.value);
  }
  std::vector<std::string> refs;
  // Names are listed as met, condition before branches and true before false, and repeats are
  // kept: A, then B inside the true branch, then A again in the false one. The second call adds Z
  // to the same vector.
  collect_condition_refs_from_resolved(*If("A", If("B", C("1"), C("2")), If("A", C("3"), C("4"))), refs);
  collect_condition_refs_from_resolved(*L({E({If("Z", C("1"), C("2"))})}), refs);
  EXPECT_EQ(refs, (std::vector<std::string>{"A", "B", "A", "Z"}));
}

// Alternatives combine to the smallest and largest length, so "ab", "abcd" and "a" give 1 to 4,
// but one alternative of unknown length makes the whole result absent. A dynamic text is measured
// after its "Join:" or "Sub:" prefix if it has no placeholder: "Join:abc-def" gives 7.
TEST(ValuesQueries, StringLengthBoundsCountCharacters) {
  using B = StringLengthBounds;
  const struct {
    ResolvedValuePtr value;
    std::optional<B> expected;
  } cases[] = {
      {E({S("ab"), S("abcd"), S("a")}), B{1, 4}},
      {If("C", S("ab"), C("5")), std::nullopt},
      {If("C", S("ab"), S("abcde")), B{2, 5}},
      {S("\xc3\xa9\xe2\x82\xac"), B{2, 2}},      // two non-ASCII characters, five bytes
      {S("\xf0\x9f\x98\x80x"), B{2, 2}},         // a character beyond the BMP counts once
      {E({}), std::nullopt},
      {Dyn("Join:abc-def"), B{7, 7}},
      {Dyn("Join:a{ref:X}b"), std::nullopt},
      {Dyn("Join:a{dynamic}b"), std::nullopt},
      {Dyn("Sub:x-${AWS::Region}"), std::nullopt},
      {Dyn("Sub:x}${y"), B{5, 5}},               // "${" with no "}" after it
      {Dyn("Sub:\xc3\xa9${"), B{3, 3}},
      {Dyn("other reason"), std::nullopt},
      {TDyn("Sub:abc", "String"), std::nullopt},
      {L({S("a")}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(estimate_resolved_string_length_bounds(*c.value), c.expected)
        << serialization::resolved_value_to_json(*c.value);
  }
}

// A branch taken adds "Fn::If.1" for true or "Fn::If.2" for false, so C true and D false give
// "Fn::If.1.Fn::If.2". A condition on the way that the scenario doesn't set makes the path absent.
// An enumeration adds no step of its own; a variant that has the rest of the path supplies it.
// Empty segments are dropped, while "+0" is kept as written.
TEST(ValuesSourcePaths, ScenarioSourcePaths) {
  const struct {
    ResolvedValuePtr value;
    const char* path;
    ConditionScenario scenario;
    const char* expected;  // nullptr: absent
  } cases[] = {
      {M({{"Name", If("C", S("a"), S("b"))}}), "Name", {{"C", false}}, "Properties.Name.Fn::If.2"},
      {M({{"Name", If("C", S("a"), S("b"))}}), "Name", {}, nullptr},
      {M({{"Name", If("C", S("a"), S("b"))}}), "Name", {{"D", true}}, nullptr},
      {M({{"Tags", C(R"([{"Key":"k"}])")}}), "Tags.0.Key", {}, "Properties.Tags.0.Key"},
      {M({{"Tags", C(R"([{"Key":"k"}])")}}), "Tags.+0.Key", {}, "Properties.Tags.+0.Key"},
      {M({{"Tags", C(R"([{"Key":"k"}])")}}), "Tags..0..Key", {}, "Properties.Tags.0.Key"},
      {M({{"Tags", C(R"([{"Key":"k"}])")}}), "Tags.1", {}, nullptr},
      {M({{"Tags", L({S("x")})}}), "Tags", {}, nullptr},
      {M({{"Tags", L({S("x")})}}), "Tags.0", {}, "Properties.Tags.0"},
      {M({{"Tags", L({Ref("R")})}}), "Tags.0", {}, "Properties.Tags.0"},
      {M({{"Tags", L({Dyn("d")})}}), "Tags.0", {}, "Properties.Tags.0"},
      {M({{"Tags", L({Dyn("d")})}}), "Tags.0.X", {}, nullptr},
      {M({{"P", If("C", If("D", C("1"), C("2")), C("3"))}}), "P", {{"C", true}, {"D", false}},
       "Properties.P.Fn::If.1.Fn::If.2"},
      {M({{"P", E({M({{"J", C("1")}}), M({{"K", C("2")}})})}}), "P.K", {}, "Properties.P.K"},
      {M({{"P", E({C(R"({"J":1})"), If("C", C(R"({"K":2})"), C("3"))})}}), "P.K", {{"C", true}},
       "Properties.P.Fn::If.1.K"},
      {M({}), "", {}, nullptr},
      // An object or list chosen by a branch at the end of the path, known only in part.
      {M({{"B", If("C", M({{"K", Ref("R")}}), C("{}"))}}), "B", {{"C", true}}, "Properties.B.Fn::If.1"},
      {M({{"B", If("C", C("1"), L({Ref("R")}))}}), "B", {{"C", false}}, "Properties.B.Fn::If.2"},
  };
  for (const auto& c : cases) {
    const auto got = scenario_source_path_at(*c.value, c.path, c.scenario, "Properties");
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.path << " gave " << *got;
    } else {
      EXPECT_EQ(got.value_or("absent"), c.expected) << c.path;
    }
  }
  EXPECT_EQ(append_source_path("", "A"), "A");
  EXPECT_EQ(append_source_path("A", "B"), "A.B");
}

// "Fn::If" must be followed by exactly "1" or "2", and the pair is removed. A missing or different
// index, such as "3" or "12", and an empty segment make the path malformed, but a wholly empty
// path is valid.
TEST(ValuesSourcePaths, EffectivePathsAndRoundTrip) {
  const struct {
    const char* source;
    const char* effective;  // nullptr: absent (malformed)
  } cases[] = {
      {"Properties.P.Fn::If.1.Fn::If.2.Key", "Properties.P.Key"},
      {"Fn::If.1", ""},
      {"", ""},
      {"Properties.Tags.+0", "Properties.Tags.+0"},
      {"A.Fn::If", nullptr},
      {"A.Fn::If.3.B", nullptr},
      {"A..B", nullptr},
      {"A.Fn::If.12", nullptr},
      {".A", nullptr},
      {"A.", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = effective_path_from_scenario_source_path(c.source);
    if (c.effective == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.source;
    } else {
      EXPECT_EQ(got.value_or("absent"), c.effective) << c.source;
    }
  }
  // Every source path maps back to the effective path it was made from.
  const auto value = M({{"Policies", L({If("C", M({{"Name", S("a")}}), M({{"Name", If("D", S("b"), S("c"))}}))})}});
  const ConditionScenario scenarios[] = {{{"C", true}}, {{"C", false}, {"D", true}}, {{"C", false}, {"D", false}}};
  // With C false and D true the source path is "Properties.Policies.0.Fn::If.2.Name.Fn::If.1",
  // with a branch step both before and after Name; both must go. The first scenario needs no D,
  // since its path never meets it.
  for (const auto& s : scenarios) {
    const auto source = scenario_source_path_at(*value, "Policies.0.Name", s, "Properties");
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(effective_path_from_scenario_source_path(*source), "Properties.Policies.0.Name") << *source;
  }
}

}  // namespace
}  // namespace formwork::template_model::resolved_value

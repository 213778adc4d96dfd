// Fn::Join: plain joins, the "Join:" reason of partly known lists, Enum and Conditional
// lists, the empty-join observation, and the join over enumerated elements with its caps.
#include <gtest/gtest.h>

#include "formwork/template_model/resolver/value_functions.hpp"
#include "resolver_support.hpp"

namespace {

using namespace resolver_test;

// Properties of R vary the delimiter, the list and the items one at a time. The conditions C and D
// are not defined in the template, so an Fn::If on them keeps both branches.
const char* const kJoinTemplate = R"({
  "Parameters": {
    "Env": {"Type": "String", "AllowedValues": ["dev", "prod"]},
    "VpcId": {"Type": "AWS::EC2::VPC::Id"}
  },
  "Resources": {
    "MyBucket": {"Type": "AWS::S3::Bucket"},
    "R": {"Type": "T", "Properties": {
      "AB": {"Fn::Join": ["-", ["a", "b"]]},
      "Empty": {"Fn::Join": ["-", []]},
      "NonString": {"Fn::Join": ["-", ["a", 1]]},
      "NumDelim": {"Fn::Join": [1, ["a"]]},
      "NotAList": {"Fn::Join": ["-", "ab"]},
      "Arn": {"Fn::Join": ["", ["arn:aws:s3:::", {"Ref": "MyBucket"}]]},
      "Mixed": {"Fn::Join": ["/", [{"Fn::GetAtt": ["MyBucket", "Arn"]}, {"Ref": "VpcId"}, 7, "z"]]},
      "Enum": {"Fn::Join": ["-", ["app", {"Ref": "Env"}, "1"]]},
      "EnumTwice": {"Fn::Join": ["-", [{"Ref": "Env"}, "app", {"Ref": "Env"}]]},
      "IfLists": {"Fn::Join": [",", {"Fn::If": ["C", ["a", "b"], ["c"]]}]},
      "IfMixed": {"Fn::Join": [",", {"Fn::If": ["C", ["a", {"Ref": "MyBucket"}], ["c", 1]]}]},
      "DelimRef": {"Fn::Join": [{"Ref": "MyBucket"}, ["a"]]},
      "EnumList": {"Fn::Join": ["+", {"Fn::Split": [",", {"Ref": "Env"}]}]},
      "IfDelimNum": {"Fn::Join": [1, {"Fn::If": ["C", ["a"], ["b"]]}]},
      "CondElement": {"Fn::Join": ["-", ["a", {"Fn::If": ["D", "x", "y"]}]]},
      "CondSame": {"Fn::Join": ["-", ["a", {"Fn::If": ["D", "x", "x"]}]]},
      "ListRef": {"Fn::Join": ["-", {"Ref": "MyBucket"}]},
      "EmptyNested": {"Fn::Join": ["", ["a", ["b"]]]},
      "EmptyNull": {"Fn::Join": ["", ["a", null]]},
      "EmptyHyphen": {"Fn::Join": ["-", ["a", {"Ref": "MyBucket"}]]},
      "EmptySubs": {"Fn::Join": ["", [true, 2.5, {"Fn::Sub": "${MyBucket}"}, {"Fn::GetAtt": ["MyBucket", "Arn"]}]]},
      "EmptyIf": {"Fn::Join": ["", ["a", {"Fn::If": ["D", "x", {"Ref": "AWS::NoValue"}]}]]},
      "EmptyIfMap": {"Fn::Join": ["", [{"Fn::If": ["D", "x", {"Fn::Sub": ["${A}", {"A": "y"}]}]}]]}
    }}
  },
  "Outputs": {"O": {"Value": {"Fn::Join": ["", ["a", "b"]]}}}
})";

TEST(FnJoin, ResolutionTable) {
  Fixture fx(kJoinTemplate);
  // A number is handled in two ways. In a list that is otherwise known it makes the whole join
  // unknown, as in NonString. In a partly known list it adds empty text to the reason, so the 7 in
  // Mixed shows as two slashes in a row. A conditional list is joined branch by branch: in IfMixed
  // one branch names its reference and the other reports its number. EnumList splits each
  // candidate first, giving ["dev"] and ["prod"], so "+" never appears.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"AB", R"("a-b")"},
      {"Empty", R"("")"},
      {"NonString", "Dyn(Join with non-string elements)"},
      {"NumDelim", "Dyn(Join with non-string elements)"},
      {"NotAList", "Dyn(Join with non-string elements)"},
      {"Arn", "Dyn(Join:arn:aws:s3:::{ref:MyBucket})"},
      {"Mixed", "Dyn(Join:{ref:MyBucket}/{dynamic}//z)"},
      {"Enum", R"(Enum["app-dev-1","app-prod-1"])"},
      // One parameter has one value: both its references take it together.
      {"EnumTwice", R"(Enum["dev-app-dev","prod-app-prod"])"},
      {"IfLists", R"(Cond(C?"a,b":"c"))"},
      {"IfMixed", "Cond(C?Dyn(Join:a,{ref:MyBucket}):Dyn(Join with non-string elements))"},
      {"DelimRef", "Dyn(Join with unresolvable arguments)"},
      {"EnumList", R"(Enum["dev","prod"])"},
      {"IfDelimNum", "Dyn(Join with non-string delimiter)"},
      {"CondElement", R"(Cond(D?"a-x":"a-y"))"},
      // Every choice gives the same text: the condition does not change it.
      {"CondSame", R"("a-x")"},
      {"ListRef", "Dyn(Join with unresolvable arguments)"},
      {"EmptyNested", "Dyn(Join with non-string elements)"},
      {"EmptyNull", "Dyn(Join with non-string elements)"},
      {"EmptyHyphen", "Dyn(Join:a-{ref:MyBucket})"},
      {"EmptySubs", "Dyn(Join:{dynamic}{ref:MyBucket})"},
      {"EmptyIf", R"(Cond(D?"ax":"a"))"},
      {"EmptyIfMap", R"(Cond(D?"x":"y"))"},
  };
  for (const auto& [prop, expected] : cases) {
    const std::string path = std::string("Properties.") + prop;
    auto v = fx.resolve_in("R", {"Resources", "R", "Properties", prop}, path);
    // at() throws when no source was recorded for this resource and path, so a missing entry fails
    // the test as well.
    EXPECT_EQ(show(*v), expected) << prop;
    // Refs in the arguments record their sources at the argument paths.
    EXPECT_EQ(fx.resolver->resolution_sources().at({"R", path}), "Intrinsic/Join") << prop;
  }
  const auto obs = fx.resolver->observations_for("R");
  // Only written arrays of scalars, Refs, GetAtts and map-less Subs count as simple, and items
  // Fn::If chooses among them.
  EXPECT_EQ(obs.empty_joins, (std::vector<std::string>{"Properties.Arn.Fn::Join",
                                                       "Properties.EmptySubs.Fn::Join",
                                                       "Properties.EmptyIf.Fn::Join"}));
  // Conditions seen only through a reason are noted; a Conditional answer keeps its own.
  EXPECT_EQ(obs.condition_refs, (std::vector<std::string>{"C"}));

  // Arguments resolve under ".Fn::Join.0" and ".Fn::Join.1".
  std::vector<std::string> paths;
  for (const auto& e : fx.resolver->edges()) {
    // The tag filter leaves out GetAtt edges, so Mixed does not appear in the list although it
    // names MyBucket.
    if (e.target == "MyBucket" && e.kind.tag() == rs::RefKind::Tag::Ref) paths.push_back(e.source_path);
  }
  // The last number is the item's index in the list. In IfMixed, ".Fn::If.1.1" is the then branch,
  // argument 1, and its second item. The EmptySubs entry comes from "${MyBucket}" in a Sub, which
  // is recorded with the same kind as a Ref.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "Properties.Arn.Fn::Join.1.1",
                       "Properties.IfMixed.Fn::Join.1.Fn::If.1.1",
                       "Properties.DelimRef.Fn::Join.0",
                       "Properties.ListRef.Fn::Join.1",
                       "Properties.EmptyHyphen.Fn::Join.1.1",
                       "Properties.EmptySubs.Fn::Join.1.2",
                   }));
  // The argument segments are gone again after the last case, leaving the path that resolve_in was
  // given.
  EXPECT_EQ(fx.resolver->current_path(), "Properties.EmptyIfMap");
}

TEST(FnJoin, EmptyJoinWithoutCurrentItemGoesUnderOutputsKey) {
  Fixture fx(kJoinTemplate);
  // Outputs are resolved with no current resource, so the observation needs a key of its own.
  fx.resolver->set_current_resource(std::nullopt);
  fx.resolver->set_current_path("Value");
  auto v = fx.resolver->resolve_node(fx.at({"Outputs", "O", "Value"}));
  EXPECT_EQ(show(*v), R"("ab")");
  EXPECT_EQ(fx.resolver->observations_for("__outputs__").empty_joins,
            (std::vector<std::string>{"Value.Fn::Join"}));
}

rs::ResolvedValuePtr str(const std::string& s) { return rs::ResolvedValue::concrete(Json(s)); }

// candidates("e", 2) gives e0 and e1. Each call makes a separate Enum, and the join treats
// separate Enums as independent choices even when their texts are equal. A test that wants one
// choice in several places must pass the same pointer again.
rs::ResolvedValuePtr candidates(const std::string& prefix, int n) {
  std::vector<rs::ResolvedValuePtr> v;
  for (int i = 0; i < n; ++i) v.push_back(str(prefix + std::to_string(i)));
  return rs::ResolvedValue::enumeration(std::move(v));
}

// Meant for a Concrete string or an Enum whose variants are all Concrete strings; other shapes
// give an empty vector, which the size checks then catch.
std::vector<std::string> strings_of(const rs::ResolvedValue& v) {
  std::vector<std::string> out;
  if (const auto* c = v.as<rs::Concrete>()) out.push_back(c->value().get<std::string>());
  if (const auto* e = v.as<rs::Enum>()) {
    for (const auto& x : e->variants) out.push_back(x->as<rs::Concrete>()->value().get<std::string>());
  }
  return out;
}

TEST(JoinWithEnumList, ShapesAndReasons) {
  using rs::ResolvedValue;
  const auto num = [](int i) { return ResolvedValue::concrete(Json(i)); };
  // One Enum value (a parameter's) used in several places.
  const rs::ResolvedValuePtr shared = candidates("e", 2);
  struct Case {
    const char* name;
    std::vector<rs::ResolvedValuePtr> elements;
    const char* expected;
  };
  // Candidates that are not strings are dropped before combining: with none left the join is
  // unknown, and with one left the answer is a plain value instead of an Enum. Outside an Enum a
  // number adds empty text but keeps its delimiters, hence "app--0". When `shared` appears twice
  // beside a two-way Enum there are 2 x 2 = 4 results, not 8, and the rightmost choice changes
  // fastest.
  const std::vector<Case> cases = {
      {"enum in the middle", {str("app"), candidates("e", 2), str("1")}, R"(Enum["app-e0-1","app-e1-1"])"},
      {"numbers are no candidates",
       {str("x"), ResolvedValue::enumeration({num(1), num(2)})},
       "Dyn(Join with non-concrete enum)"},
      {"number left out", {str("x"), ResolvedValue::enumeration({num(1), str("a")})}, R"("x-a")"},
      {"number element joins as empty", {str("app"), num(5), candidates("", 2)}, R"(Enum["app--0","app--1"])"},
      {"equal candidates kept", {ResolvedValue::enumeration({str("a"), str("a")})}, R"(Enum["a","a"])"},
      {"one value in three places", {shared, str("x"), shared, shared}, R"(Enum["e0-x-e0-e0","e1-x-e1-e1"])"},
      {"two values, one repeated",
       {shared, candidates("f", 2), shared},
       R"(Enum["e0-f0-e0","e0-f1-e0","e1-f0-e1","e1-f1-e1"])"},
      {"no elements", {}, R"("")"},
      {"conditional element",
       {candidates("e", 2), ResolvedValue::conditional("C", str("a"), str("b"))},
       "Dyn(Join with unresolvable list element)"},
      {"reference element",
       {candidates("e", 2), ResolvedValue::reference("B", rs::RefKind::ref())},
       "Dyn(Join with unresolvable list element)"},
  };
  for (const auto& c : cases) {
    auto [v, truncated] = rs::join_with_enum_list("-", c.elements);
    EXPECT_EQ(show(*v), c.expected) << c.name;
    // These cases stay far below the caps, so a set flag here would mean that dropping a candidate
    // had been taken for a cut.
    EXPECT_FALSE(truncated) << c.name;
  }
}

TEST(JoinWithEnumList, CombinationCap) {
  // 64 x 64 fills the cap exactly.
  auto [full, t1] = rs::join_with_enum_list("-", {candidates("a", 64), candidates("b", 64)});
  // Reaching the cap is not a cut; the flag is for combinations that were left out.
  EXPECT_FALSE(t1);
  auto s = strings_of(*full);
  ASSERT_EQ(s.size(), 4096u);
  EXPECT_EQ(s[0], "a0-b0");
  // The last index is 63 * 64 + 63 = 4095, so the order is that of nested loops with the left
  // element outermost.
  EXPECT_EQ(s[4095], "a63-b63");

  // A third enumerated element keeps the first 2048 pairs, each with both candidates.
  auto [three, t2] =
      rs::join_with_enum_list("-", {candidates("a", 64), candidates("b", 64), candidates("x", 2)});
  EXPECT_TRUE(t2);
  s = strings_of(*three);
  ASSERT_EQ(s.size(), 4096u);
  EXPECT_EQ(s[0], "a0-b0-x0");
  EXPECT_EQ(s[1], "a0-b0-x1");
  // Two candidates per pair leave room for 4096 / 2 = 2048 pairs. At 64 pairs for each `a`
  // candidate that is 2048 / 64 = 32 of them, so the last one is a31.
  EXPECT_EQ(s[4095], "a31-b63-x1");

  // 5000 candidates keep the first 4096; a following element expands from those kept.
  auto [big, t3] = rs::join_with_enum_list("-", {candidates("c", 5000)});
  EXPECT_TRUE(t3);
  s = strings_of(*big);
  ASSERT_EQ(s.size(), 4096u);
  EXPECT_EQ(s[4095], "c4095");
  auto [big2, t4] = rs::join_with_enum_list("-", {candidates("c", 5000), candidates("y", 2)});
  EXPECT_TRUE(t4);
  s = strings_of(*big2);
  ASSERT_EQ(s.size(), 4096u);
  // Here too 4096 / 2 = 2048 prefixes survive, c0 to c2047, and each appears with both y0 and y1.
  EXPECT_EQ(s[4095], "c2047-y1");

  // An unresolvable element after the cap still ends the join, without the flag.
  auto [dyn, t5] = rs::join_with_enum_list(
      "-", {candidates("c", 5000), rs::ResolvedValue::dynamic("x")});
  EXPECT_EQ(show(*dyn), "Dyn(Join with unresolvable list element)");
  EXPECT_FALSE(t5);
}

TEST(JoinWithEnumList, TextCap) {
  // 64 x 64 combinations of 16 KiB each would be 64 MiB; the text cap stops well before.
  std::vector<rs::ResolvedValuePtr> big;
  // The number at the end makes the 64 candidates distinct and adds one or two bytes to the 8192.
  for (int i = 0; i < 64; ++i) big.push_back(str(std::string(8192, 'x') + std::to_string(i)));
  // Two values (two parameters) with the same candidates: one value in two places would take
  // one candidate for both.
  auto e = rs::ResolvedValue::enumeration(big);
  auto f = rs::ResolvedValue::enumeration(big);
  auto [v, truncated] = rs::join_with_enum_list("", {e, f});
  EXPECT_TRUE(truncated);
  std::size_t bytes = 0;
  for (const auto& s : strings_of(*v)) bytes += s.size();
  EXPECT_LE(bytes, rs::MAX_ENUM_TEXT_BYTES);
  // The lower bound makes sure the join fills a good part of the budget before it stops, instead
  // of giving up once it sees that the full result would be too large.
  EXPECT_GT(bytes, rs::MAX_ENUM_TEXT_BYTES / 2);

  // A long concrete element after many combinations is cut the same way.
  auto [w, t2] = rs::join_with_enum_list("", {candidates("a", 4096), str(std::string(8192, 'z'))});
  EXPECT_TRUE(t2);
  bytes = 0;
  for (const auto& s : strings_of(*w)) bytes += s.size();
  EXPECT_LE(bytes, rs::MAX_ENUM_TEXT_BYTES);
}

// The tests above read the flag that the join returns. This one goes through parameters and a
// template, to see that the resolver takes the flag over.
TEST(FnJoin, EnumeratedElementsMarkTheResolverWhenCut) {
  Json t = Json::parse(R"({"Parameters": {}, "Resources": {"R": {"Type": "T", "Properties": {
      "Two": {"Fn::Join": ["-", [{"Ref": "A"}, {"Ref": "B"}]]},
      "Three": {"Fn::Join": ["-", [{"Ref": "A"}, {"Ref": "B"}, {"Ref": "C"}]]}}}}})");
  // A and B get 64 allowed values each, A0 to A63 and B0 to B63. As two parameters they vary
  // independently.
  for (const char* p : {"A", "B"}) {
    Json v = Json::array();
    for (int i = 0; i < 64; ++i) v.push_back(std::string(p) + std::to_string(i));
    t["Parameters"][p] = {{"Type", "String"}, {"AllowedValues", v}};
  }
  t["Parameters"]["C"] = {{"Type", "String"}, {"AllowedValues", {"x", "y"}}};
  Fixture fx(t.dump());
  // 64 x 64 = 4096 combinations meet the cap without passing it, so the resolver must not be
  // marked. Two has to run before Three, which does mark it.
  auto two = fx.resolve_in("R", {"Resources", "R", "Properties", "Two"}, "Properties.Two");
  EXPECT_EQ(strings_of(*two).size(), 4096u);
  EXPECT_FALSE(fx.resolver->enum_expansion_curtailed());
  // The two values of C raise the count to 8192, of which half are kept.
  auto three = fx.resolve_in("R", {"Resources", "R", "Properties", "Three"}, "Properties.Three");
  EXPECT_EQ(strings_of(*three).size(), 4096u);
  EXPECT_TRUE(fx.resolver->enum_expansion_curtailed());
}

}  // namespace

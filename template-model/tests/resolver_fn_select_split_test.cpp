// Fn::Select and Fn::Split: valid and invalid indexes, partly known lists, alternatives of
// Enum and Conditional values, and the pieces of a text at a delimiter.
#include <gtest/gtest.h>

#include <map>

#include "formwork/template_model/resolver/value_functions.hpp"
#include "resolver_support.hpp"

namespace {

using namespace resolver_test;

// Exercises Fn::Select and Fn::Split on a template with one property for each form of call. The
// table test resolves each listed property through a Fixture, compares the text of its value and
// then the source recorded at its path, while a second test reads the recorded indexes. Both build
// their own Fixture from this text, so what one records never reaches the other. The last two
// tests need no template: they pass hand-built values straight to select_resolved and
// split_pieces.
const char* const kSelectSplitTemplate = R"({
  "Parameters": {
    "Env": {"Type": "String", "AllowedValues": ["dev", "prod"]},
    "Region": {"Type": "String", "AllowedValues": ["us-east-1", "us-west-1"]},
    "Idx": {"Type": "Number"}
  },
  "Resources": {
    "MyBucket": {"Type": "AWS::S3::Bucket"},
    "R": {"Type": "T", "Properties": {
      "Sel1": {"Fn::Select": [1, ["a", "b", "c"]]},
      "Sel0": {"Fn::Select": [0, ["a", "b", "c"]]},
      "Sel3": {"Fn::Select": [3, ["a", "b", "c"]]},
      "SelNeg": {"Fn::Select": [-1, ["a", "b", "c"]]},
      "SelNegList": {"Fn::Select": [-1, [{"Ref": "MyBucket"}, "x"]]},
      "SelNegRef": {"Fn::Select": [-2, {"Ref": "MyBucket"}]},
      "SelNegFloat": {"Fn::Select": [-1.0, ["a", "b", "c"]]},
      "SelFloat": {"Fn::Select": [1.0, ["a", "b", "c"]]},
      "SelStr": {"Fn::Select": ["1", ["a", "b", "c"]]},
      "SelFromString": {"Fn::Select": [0, "abc"]},
      "SelRef0": {"Fn::Select": [0, [{"Ref": "MyBucket"}, "x"]]},
      "SelStrOnList": {"Fn::Select": ["0", [{"Ref": "MyBucket"}, "x"]]},
      "SelListOut": {"Fn::Select": [2, [{"Ref": "MyBucket"}, "x"]]},
      "SelAZs": {"Fn::Select": [2, {"Fn::GetAZs": {"Ref": "Region"}}]},
      "SelIdxUnknown": {"Fn::Select": [{"Ref": "Idx"}, ["a"]]},
      "SelIdxEnum": {"Fn::Select": [{"Ref": "Env"}, ["a"]]},
      "SelIf": {"Fn::Select": [0, {"Fn::If": ["C", ["a"], []]}]},
      "SelIfString": {"Fn::Select": [0, {"Fn::If": ["C", "a", [{"Ref": "MyBucket"}]]}]},
      "SelMap": {"Fn::Select": [0, {"k": {"Ref": "MyBucket"}}]},
      "SelRef": {"Fn::Select": [0, {"Ref": "MyBucket"}]},
      "SplitCommas": {"Fn::Split": [",", "a,b,,c"]},
      "SplitTrailing": {"Fn::Split": [",", "a,"]},
      "SplitLong": {"Fn::Split": ["::", "x::y::z"]},
      "SplitNoDelim": {"Fn::Split": [",", "abc"]},
      "SplitEmptyText": {"Fn::Split": [",", ""]},
      "SplitChars": {"Fn::Split": ["", "abc"]},
      "SplitCharsEmpty": {"Fn::Split": ["", ""]},
      "SplitUnicode": {"Fn::Split": ["", "\u00e9\u20ac\ud83d\ude00"]},
      "SplitNumber": {"Fn::Split": [",", 5]},
      "SplitNumDelim": {"Fn::Split": [1, "a"]},
      "SplitDelimRef": {"Fn::Split": [{"Ref": "MyBucket"}, "a"]},
      "SplitDelimEnum": {"Fn::Split": [{"Ref": "Env"}, "a"]},
      "SplitIfNumDelim": {"Fn::Split": [1, {"Fn::If": ["C", "a", "b"]}]},
      "SplitEnum": {"Fn::Split": ["e", {"Ref": "Env"}]},
      "SplitIf": {"Fn::Split": [",", {"Fn::If": ["C", "a,b", 1]}]},
      "SplitIfList": {"Fn::Split": [",", {"Fn::If": ["C", [{"Ref": "MyBucket"}], "x"]}]},
      "SplitList": {"Fn::Split": [",", ["a", {"Ref": "MyBucket"}]]}
    }}
  }
})";

// An Enum or Conditional list is worked through one alternative at a time, so a single bad
// alternative does not spoil the others. SelAZs asks for index 2: the zones of us-east-1 give
// "us-east-1c", those of us-west-1 are too few and give the out of bounds reason inside the same
// Enum. An Enum as the index or the delimiter is not worked through and counts as unresolvable.
TEST(FnSelectSplit, ResolutionTable) {
  Fixture fx(kSelectSplitTemplate);
  // The reason texts depend on both the index and the kind of list. The text "1" on a fully known
  // list gives "Select on non-list value", while "0" on a list that holds a Ref gives "Select with
  // non-integer index". The numbers 1.0 and -1.0 are not taken as integers. An empty delimiter
  // puts an empty piece at each end, so "abc" gives five pieces and an empty text gives two.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Sel1", R"("b")"},
      {"Sel0", R"("a")"},
      {"Sel3", "Dyn(Select index out of bounds)"},
      {"SelNeg", "Dyn(Select index out of bounds)"},
      {"SelNegList", "Dyn(Select index out of bounds)"},
      {"SelNegRef", "Dyn(Select with unresolvable arguments)"},
      {"SelNegFloat", "Dyn(Select on non-list value)"},
      {"SelFloat", "Dyn(Select on non-list value)"},
      {"SelStr", "Dyn(Select on non-list value)"},
      {"SelFromString", "Dyn(Select on non-list value)"},
      {"SelRef0", "Ref(MyBucket,Ref)"},
      {"SelStrOnList", "Dyn(Select with non-integer index)"},
      {"SelListOut", "Dyn(Select index out of bounds)"},
      {"SelAZs", R"(Enum["us-east-1c",Dyn(Select index out of bounds)])"},
      {"SelIdxUnknown", "Dyn(Select with unresolvable arguments)"},
      {"SelIdxEnum", "Dyn(Select with unresolvable arguments)"},
      {"SelIf", R"(Cond(C?"a":Dyn(Select index out of bounds)))"},
      {"SelIfString", "Cond(C?Dyn(Select index out of bounds):Ref(MyBucket,Ref))"},
      {"SelMap", "Dyn(Select with unresolvable arguments)"},
      {"SelRef", "Dyn(Select with unresolvable arguments)"},
      {"SplitCommas", R"(["a","b","","c"])"},
      {"SplitTrailing", R"(["a",""])"},
      {"SplitLong", R"(["x","y","z"])"},
      {"SplitNoDelim", R"(["abc"])"},
      {"SplitEmptyText", R"([""])"},
      {"SplitChars", R"(["","a","b","c",""])"},
      {"SplitCharsEmpty", R"(["",""])"},
      {"SplitUnicode", "[\"\",\"\u00e9\",\"\u20ac\",\"\U0001F600\",\"\"]"},
      {"SplitNumber", "Dyn(Split with non-string arguments)"},
      {"SplitNumDelim", "Dyn(Split with non-string arguments)"},
      {"SplitDelimRef", "Dyn(Split with unresolvable arguments)"},
      {"SplitDelimEnum", "Dyn(Split with unresolvable arguments)"},
      {"SplitIfNumDelim", "Dyn(Split with non-string delimiter)"},
      {"SplitEnum", R"(Enum[["d","v"],["prod"]])"},
      {"SplitIf", R"(Cond(C?["a","b"]:Dyn(Split with non-string argument)))"},
      {"SplitIfList", R"(Cond(C?Dyn(Split with unresolvable argument):["x"]))"},
      {"SplitList", "Dyn(Split with unresolvable arguments)"},
  };
  for (const auto& [prop, expected] : cases) {
    const std::string path = std::string("Properties.") + prop;
    // The path given here is also the key of the recorded source, so it has to be the same string
    // that is looked up below.
    auto v = fx.resolve_in("R", {"Resources", "R", "Properties", prop}, path);
    EXPECT_EQ(show(*v), expected) << prop;
    // Arguments resolve at the function's own path, so a parameter they name replaces
    // the function's source there.
    const std::map<std::string, std::string> parameter_sources = {
        {"SelAZs", "Parameters/Region/AllowedValues"}, {"SelIdxUnknown", "Parameters/Idx"},
        {"SelIdxEnum", "Parameters/Env/AllowedValues"}, {"SplitDelimEnum", "Parameters/Env/AllowedValues"},
        {"SplitEnum", "Parameters/Env/AllowedValues"}};
    const auto special = parameter_sources.find(prop);
    // With a start of 0, rfind can match only at the beginning, so this is a prefix test: "SelAZs"
    // gives "Select" and "SplitEnum" gives "Split".
    const std::string form = std::string(prop).rfind("Sel", 0) == 0 ? "Select" : "Split";
    // The lookup with at throws when no source was recorded, so each row also proves that its
    // function left one, even where the value is Dyn.
    EXPECT_EQ(fx.resolver->resolution_sources().at({"R", path}),
              special != parameter_sources.end() ? special->second : "Intrinsic/" + form)
        << prop;
  }
}

// The rules read the indexes that are negative integers or past the end of a known list, at the
// path of their Fn::Select, in resolution order.
TEST(FnSelectSplit, RecordsNegativeAndOutOfRangeIndexes) {
  // A new Fixture keeps the expected list limited to the properties resolved in this test.
  Fixture fx(kSelectSplitTemplate);
  // The order here is the order of the expected list, so moving a name means moving its entry.
  // Sel1 is in range, and SelFloat, SelStr and SelNegFloat have no integer index, so they leave
  // nothing. SelIf leaves nothing either, although its second branch is an empty list, because its
  // list is chosen by a condition.
  for (const char* prop : {"Sel1", "Sel3", "SelNeg", "SelFloat", "SelStr", "SelListOut", "SelNegList", "SelNegRef",
                           "SelNegFloat", "SelIf"}) {
    (void)fx.resolve_in("R", {"Resources", "R", "Properties", prop}, std::string("Properties.") + prop);
  }
  using formwork::template_model::model::SelectIndex;
  // A negative index is recorded whatever the list is, which is why SelNegRef appears with -2
  // although its list is only a Ref. A positive one needs a known length: SelListOut has two
  // items, one of them a Ref, and index 2 is just past them.
  EXPECT_EQ(fx.resolver->observations_for("R").select_indexes,
            (std::vector<SelectIndex>{{"Properties.Sel3.Fn::Select", 3},
                                      {"Properties.SelNeg.Fn::Select", -1},
                                      {"Properties.SelListOut.Fn::Select", 2},
                                      {"Properties.SelNegList.Fn::Select", -1},
                                      {"Properties.SelNegRef.Fn::Select", -2}}));
}

TEST(SelectResolved, AlternativesOfOneValue) {
  using rs::ResolvedValue;
  const auto idx = ResolvedValue::concrete(Json(1));
  // A text index gives the out of bounds reason when select_resolved is called directly, unlike
  // the same index written in Fn::Select, which gets a reason of its own in the table above.
  const auto bad_idx = ResolvedValue::concrete(Json("1"));
  const auto arr = ResolvedValue::concrete(Json::array({"a", "b"}));
  // The second item is unresolved with reason "d". Index 1 picks it, and the expected Dyn(d) shows
  // that the item comes back with its own reason instead of a new one from Select.
  const auto list = ResolvedValue::list({ResolvedValue::concrete(Json("a")), ResolvedValue::dynamic("d")});
  struct Case {
    rs::ResolvedValuePtr index, value;
    const char* expected;
  };
  // A concrete value that is no array, such as "ab", counts as out of bounds, while a map or a
  // reference counts as unresolvable. The Enum row applies index 1 to both lists and keeps their
  // order.
  const std::vector<Case> cases = {
      {idx, arr, R"("b")"},
      {bad_idx, arr, "Dyn(Select index out of bounds)"},
      {idx, ResolvedValue::concrete(Json("ab")), "Dyn(Select index out of bounds)"},
      {idx, list, "Dyn(d)"},
      {bad_idx, list, "Dyn(Select index out of bounds)"},
      {idx, ResolvedValue::enumeration({arr, list}), R"(Enum["b",Dyn(d)])"},
      {idx, ResolvedValue::map({}), "Dyn(Select with unresolvable arguments)"},
      {idx, ResolvedValue::reference("X", rs::RefKind::ref()), "Dyn(Select with unresolvable arguments)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(*rs::select_resolved(*c.index, *c.value)), c.expected);
  }
}

// The text is joined from two literals because in one literal the b would be read as another hex
// digit of the escape.
TEST(SplitPieces, InvalidUtf8StaysWhole) {
  // A malformed byte is one piece of its own; nothing is lost.
  const std::string text = std::string("a\xff") + "b";
  const auto pieces = rs::split_pieces(text, "");
  std::string joined;
  for (const auto& p : pieces) joined += p;
  // The five pieces are the empty one at the start, a, the byte 0xff, b and the empty one at the
  // end.
  EXPECT_EQ(pieces.size(), 5u);
  EXPECT_EQ(joined, text);
}

}  // namespace

// Fn::Sub: variable lookup, edges, the four Sub observations, substitution in one pass,
// enumerated values and the cap on their combinations.
#include <gtest/gtest.h>

#include "resolver_support.hpp"

namespace {

using namespace resolver_test;
using PV = formwork::template_model::model::PathValuePair;

// Resolves Fn::Sub texts and checks the value, the recorded sources, the edges and the
// observations. Known variables give a string, a parameter with allowed values gives an Enum of
// strings, and a variable nothing resolves leaves a Dyn that carries the remaining text. The
// resolver gathers edges and observations over all calls, so the table test reads them after its
// loop, in row order. Later tests build templates in code to reach the caps on combinations and
// text size, and to try very long texts.
const char* const kSubTemplate = R"({
  "Parameters": {
    "Env": {"Type": "String", "AllowedValues": ["dev", "prod"]},
    "Stage": {"Type": "String", "Default": "prod"}
  },
  "Resources": {
    "MyBucket": {"Type": "AWS::S3::Bucket"},
    "Bucket": {"Type": "AWS::S3::Bucket"},
    "R": {"Type": "T", "Properties": {
      "Plain": {"Fn::Sub": "hello"},
      "Escape": {"Fn::Sub": "${!Name}"},
      "Simple": {"Fn::Sub": "${Stage}"},
      "SimpleWithMap": {"Fn::Sub": ["${Stage}", {}]},
      "EnumBucket": {"Fn::Sub": "${Env}-bucket"},
      "GetAtt": {"Fn::Sub": "${MyBucket.Arn}"},
      "OtherArn": {"Fn::Sub": "${Other.Arn}"},
      "Partition": {"Fn::Sub": "arn:${AWS::Partition}:s3:::${Bucket}"},
      "HardArn": {"Fn::Sub": "arn:aws:s3:::x"},
      "Unused": {"Fn::Sub": ["${A}", {"A": "1", "B": "2"}]},
      "Blanks": {"Fn::Sub": "${ Stage }-${Stage}"},
      "Numbers": {"Fn::Sub": ["${N}-${F}-${T}", {"N": 5, "F": 2.5, "T": true}]},
      "EnumNonString": {"Fn::Sub": ["x${E}y", {"E": {"Fn::Split": ["-", {"Ref": "Env"}]}}]},
      "OnePass": {"Fn::Sub": ["${A}${B}", {"A": "${B}", "B": "b"}]},
      "InsertedEscape": {"Fn::Sub": ["${A}", {"A": "${!B}"}]},
      "InvalidInMap": {"Fn::Sub": ["${X}-${Unknown}", {"X": {"Ref": "Nope"}}]},
      "EnumLeftover": {"Fn::Sub": "${Env}-${MyBucket}"},
      "EnumEscape": {"Fn::Sub": "${Env}-${!Lit}"},
      "SymbolicEscape": {"Fn::Sub": "${MyBucket}-${!Lit}"},
      "Conditional": {"Fn::Sub": ["${A}", {"A": {"Fn::If": ["IsProd", "a", "b"]}}]},
      "EnumTwice": {"Fn::Sub": ["${Env}-${E}", {"E": {"Ref": "Env"}}]},
      "Import": {"Fn::ImportValue": {"Fn::Sub": "${MyBucket}-vpc"}},
      "Unclosed": {"Fn::Sub": "${Stage}-${"}
    }}
  },
  "Outputs": {"Out": {"Value": {"Fn::Sub": "${MyBucket.Arn}/${Ghost}"}}}
})";

// All rows share one Fixture, and the edge and observation lists further down follow the row
// order. A row that is added, moved or dropped can therefore change those lists too.
TEST(FnSub, ResolutionTable) {
  Fixture fx(kSubTemplate);
  // An escape such as ${!Lit} loses its mark only when the text is fully known: EnumEscape gives
  // "dev-${Lit}", but SymbolicEscape keeps ${!Lit} inside its Dyn text. Variables that can be
  // resolved are still filled in beside one that cannot, so Partition shows aws and keeps
  // ${Bucket}, and EnumLeftover has one Dyn for each allowed value.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Plain", R"("hello")"},
      {"Escape", R"("${Name}")"},
      {"Simple", R"("prod")"},
      {"SimpleWithMap", R"("prod")"},
      {"EnumBucket", R"(Enum["dev-bucket","prod-bucket"])"},
      {"GetAtt", "Dyn(Sub:${MyBucket.Arn})"},
      {"OtherArn", "Dyn(Sub:${Other.Arn})"},
      {"Partition", "Dyn(Sub:arn:aws:s3:::${Bucket})"},
      {"HardArn", R"("arn:aws:s3:::x")"},
      {"Unused", R"("1")"},
      // The lookup trims the name; the replacement looks for the placeholder as written.
      {"Blanks", R"("${ Stage }-prod")"},
      {"Numbers", R"("5-2.5-true")"},
      // Non-string alternatives of an Enum are substituted as the empty text.
      {"EnumNonString", R"(Enum["xy","xy"])"},
      // Inserted text is never scanned again.
      {"OnePass", R"("${B}b")"},
      {"InsertedEscape", R"("${!B}")"},
      {"InvalidInMap", "Dyn(Sub:${X}-${Unknown})"},
      {"EnumLeftover", "Enum[Dyn(Sub:dev-${MyBucket}),Dyn(Sub:prod-${MyBucket})]"},
      {"EnumEscape", R"(Enum["dev-${Lit}","prod-${Lit}"])"},
      {"SymbolicEscape", "Dyn(Sub:${MyBucket}-${!Lit})"},
      // A variable conditions choose gives the text of each branch.
      {"Conditional", R"(Cond(IsProd?"a":"b"))"},
      // One parameter has one value: a variable bound to it takes the same one.
      {"EnumTwice", R"(Enum["dev-dev","prod-prod"])"},
      {"Import", "TDyn(cross-stack import|String)"},
      {"Unclosed", R"("prod-${")"},
  };
  for (const auto& [prop, expected] : cases) {
    auto v = fx.resolve_in("R", {"Resources", "R", "Properties", prop}, std::string("Properties.") + prop);
    EXPECT_EQ(show(*v), expected) << prop;
    // A source is expected at the property's own path, without a ".Fn::Sub" ending, for each row,
    // also where the value stays a Dyn.
    EXPECT_EQ(fx.resolver->resolution_sources().count({"R", std::string("Properties.") + prop}), 1u)
        << prop;
  }
  // A pseudo parameter leaves the function's source in place; a parameter replaces it.
  const auto& sources = fx.resolver->resolution_sources();
  EXPECT_EQ(sources.at({"R", "Properties.Partition"}), "Intrinsic/Sub");
  EXPECT_EQ(sources.at({"R", "Properties.Simple"}), "Parameters/Stage/Default");
  EXPECT_EQ(sources.at({"R", "Properties.EnumBucket"}), "Parameters/Env/AllowedValues");
  // A resource attribute is no parameter, so the function stays the source.
  EXPECT_EQ(sources.at({"R", "Properties.GetAtt"}), "Intrinsic/Sub");
  // The enumerations so far have two alternatives each, far below the cap, so the flag must still
  // be unset.
  EXPECT_FALSE(fx.resolver->enum_expansion_curtailed());

  const auto obs = fx.resolver->observations_for("R");
  // Only a plain text that is exactly one placeholder counts as simple. SimpleWithMap resolves to
  // the same value as Simple but is written as a list with a variable map, and is left out. An
  // escape is no variable, so Escape is left out as well.
  EXPECT_EQ(obs.simple_subs, (std::vector<PV>{{"Properties.Simple", "Stage"},
                                              {"Properties.GetAtt", "MyBucket.Arn"},
                                              {"Properties.OtherArn", "Other.Arn"}}));
  // A text without variables is redundant, but Escape is not listed although it has none, since it
  // contains an escaped placeholder. These entries end in ".Fn::Sub", while those of simple_subs
  // and unused_sub_keys stop at the property.
  EXPECT_EQ(obs.redundant_subs,
            (std::vector<std::string>{"Properties.Plain.Fn::Sub", "Properties.HardArn.Fn::Sub"}));
  // Partition also builds an ARN, but takes its partition from the pseudo parameter and so is not
  // listed. HardArn has no variable either, which puts it in both this list and the one above.
  EXPECT_EQ(obs.hardcoded_partition_arns, (std::vector<std::string>{"Properties.HardArn.Fn::Sub"}));
  // B is in the variable map but not in the text "${A}". Keys that the text does name, such as A
  // and B in OnePass, are not listed.
  EXPECT_EQ(obs.unused_sub_keys, (std::vector<PV>{{"Properties.Unused", "B"}}));
  // A Conditional answer keeps its own condition.
  EXPECT_TRUE(obs.condition_refs.empty());
  // A variable's value stands at its place in the variable map.
  EXPECT_EQ(obs.invalid_refs, (std::vector<PV>{{"Properties.InvalidInMap.Fn::Sub.1.X", "Nope"}}));

  // Sub edges only for variables nothing resolves, and none when the variable map itself
  // named something unknown.
  std::vector<std::string> edges;
  // Each edge is flattened to one string, so the comparison covers path, target, kind and order at
  // once.
  for (const auto& e : fx.resolver->edges()) {
    edges.push_back(e.source_path + "->" + e.target + ":" + e.kind.debug_text());
  }
  // MyBucket.Arn becomes a GetAtt edge because MyBucket is a resource of the template; Other is
  // not, so the whole name becomes the target of a Sub edge. Blanks names Stage twice and gives
  // one edge. In EnumTwice the variable map comes first, with its longer path, and the text
  // follows. InvalidInMap gives no edge, not even for Unknown.
  EXPECT_EQ(edges, (std::vector<std::string>{
                       "Properties.Simple->Stage:Ref",
                       "Properties.SimpleWithMap->Stage:Ref",
                       "Properties.EnumBucket->Env:Ref",
                       R"(Properties.GetAtt->MyBucket:GetAtt { attr: "Arn" })",
                       R"(Properties.OtherArn->Other.Arn:Sub { var: "Other.Arn" })",
                       "Properties.Partition->Bucket:Ref",
                       "Properties.Blanks->Stage:Ref",
                       "Properties.EnumNonString.Fn::Sub.1.E->Env:Ref",
                       "Properties.EnumLeftover->Env:Ref",
                       "Properties.EnumLeftover->MyBucket:Ref",
                       "Properties.EnumEscape->Env:Ref",
                       "Properties.SymbolicEscape->MyBucket:Ref",
                       "Properties.EnumTwice.Fn::Sub.1.E->Env:Ref",
                       "Properties.EnumTwice->Env:Ref",
                       "Properties.Import->MyBucket:Ref",
                       "Properties.Unclosed->Stage:Ref",
                   }));
}

TEST(FnSub, OutputEdgesCarryTheSubSuffixAndNoObservations) {
  Fixture fx(kSubTemplate);
  // The current item and path are set by hand here, and both show up in the edges: this name is
  // their source, and "Value" is the start of their path.
  fx.resolver->set_current_resource(std::string("__output__Out"));
  fx.resolver->set_current_path("Value");
  auto v = fx.resolver->resolve_node(fx.at({"Outputs", "Out", "Value"}));
  EXPECT_EQ(show(*v), "Dyn(Sub:${MyBucket.Arn}/${Ghost})");
  std::vector<std::string> edges;
  for (const auto& e : fx.resolver->edges()) {
    edges.push_back(e.source + "|" + e.source_path + "->" + e.target + ":" + e.kind.debug_text());
  }
  // Here the edge path ends in ".Fn::Sub", unlike the edges of resource properties above, which
  // stop at the property.
  EXPECT_EQ(edges, (std::vector<std::string>{
                       R"(__output__Out|Value.Fn::Sub->MyBucket:GetAtt { attr: "Arn" })",
                       R"(__output__Out|Value.Fn::Sub->Ghost:Sub { var: "Ghost" })",
                   }));

  // Without a current item nothing is recorded, and the value is the same.
  fx.resolver->set_current_resource(std::nullopt);
  auto again = fx.resolver->resolve_node(fx.at({"Outputs", "Out", "Value"}));
  EXPECT_EQ(show(*again), show(*v));
  // Edges add up over calls on one resolver, so the two from the first pass are still there and
  // the second pass must add none.
  EXPECT_EQ(fx.resolver->edges().size(), 2u);
}

// A template whose parameters A and B have `a` and `b` allowed values, with one Fn::Sub
// over both.
std::string product_template(int a, int b) {
  // The text names both parameters once, so the number of combinations is a times b.
  Json t = Json::parse(R"({"Parameters": {}, "Resources": {"R": {"Type": "T", "Properties": {
      "P": {"Fn::Sub": "${A}/${B}"}}}}})");
  Json av = Json::array();
  Json bv = Json::array();
  // The values carry their position, a0, a1 and so on, which lets a test tell from a result which
  // pair of values made it.
  for (int i = 0; i < a; ++i) av.push_back("a" + std::to_string(i));
  for (int i = 0; i < b; ++i) bv.push_back("b" + std::to_string(i));
  t["Parameters"]["A"] = {{"Type", "String"}, {"AllowedValues", av}};
  t["Parameters"]["B"] = {{"Type", "String"}, {"AllowedValues", bv}};
  return t.dump();
}

// The cap is on the product, not on the values of one parameter. 64 x 64 gives 4096 combinations
// and is still expanded, 100 x 50 gives 5000 and is not, and 1 x 4097 goes past the limit by one.
TEST(FnSub, EnumeratedCombinationsAreCapped) {
  struct Case {
    int a, b;
    bool curtailed;
  };
  for (const Case c : {Case{64, 64, false}, Case{100, 50, true}, Case{1, 4097, true}}) {
    Fixture fx(product_template(c.a, c.b));
    auto v = fx.resolve_in("R", {"Resources", "R", "Properties", "P"}, "Properties.P");
    EXPECT_EQ(fx.resolver->enum_expansion_curtailed(), c.curtailed) << c.a << "x" << c.b;
    if (c.curtailed) {
      // Past the cap the answer is one Dyn with the text as written, not an Enum cut short. It has
      // no variants, so the checks below are skipped.
      EXPECT_EQ(show(*v), "Dyn(Sub:${A}/${B})");
      continue;
    }
    const auto* e = v->as<rs::Enum>();
    // The pointer is null when the value is no Enum, so the test has to stop here before the
    // variants are read.
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->variants.size(), 4096u);
    // The first variable varies slowest.
    EXPECT_EQ(show(*e->variants[0]), R"("a0/b0")");
    // Variant number n holds a at n / 64 and b at n % 64: 1 is a0/b1, 64 is a1/b0, and 4095 = 63 *
    // 64 + 63 is a63/b63. These numbers fit only the 64 x 64 case.
    EXPECT_EQ(show(*e->variants[1]), R"("a0/b1")");
    EXPECT_EQ(show(*e->variants[64]), R"("a1/b0")");
    EXPECT_EQ(show(*e->variants[4095]), R"("a63/b63")");
  }
}

TEST(FnSub, EnumeratedTextIsCappedByBytes) {
  // 64 x 64 combinations of 4 KiB values each would make 32 MiB of text.
  Json t = Json::parse(R"({"Parameters": {}, "Resources": {"R": {"Type": "T", "Properties": {
      "P": {"Fn::Sub": "${A}${B}"}}}}})");
  Json av = Json::array();
  // The letters repeat after 26 values, so the number at the end keeps the values distinct: 0 and
  // 26 both use the letter a but end in 0 and 26.
  for (int i = 0; i < 64; ++i) av.push_back(std::string(4096, static_cast<char>('a' + i % 26)) + std::to_string(i));
  t["Parameters"]["A"] = {{"Type", "String"}, {"AllowedValues", av}};
  t["Parameters"]["B"] = {{"Type", "String"}, {"AllowedValues", av}};
  Fixture fx(t.dump());
  auto v = fx.resolve_in("R", {"Resources", "R", "Properties", "P"}, "Properties.P");
  EXPECT_EQ(show(*v), "Dyn(Sub:${A}${B})");
  // The 4096 combinations alone are within the count cap, as the 64 x 64 case above shows, so only
  // the size of the text can set the flag here.
  EXPECT_TRUE(fx.resolver->enum_expansion_curtailed());
}

}  // namespace

namespace {

using namespace resolver_test;

TEST(FnSub, HostileTemplatesStayLinear) {
  // Many openings that share one closing brace, and many placeholders against
  // a large variable map: each would take quadratic time if rescanned.
  std::string openings;
  // The text is 300000 openings of two characters and one brace, 600001 characters in all.
  for (int i = 0; i < 300000; ++i) openings += "${";
  openings += "}";
  std::string placeholders;
  for (int i = 0; i < 300000; ++i) placeholders += "${A}";
  Json vars = {{"A", "a"}};
  // None of these keys is named by the text, so they must all be reported as unused, while A is
  // used by each placeholder.
  for (int i = 0; i < 2000; ++i) vars["K" + std::to_string(i)] = "v";
  Json t = Json::parse(R"({"Resources": {"R": {"Type": "T", "Properties": {}}}})");
  t["Resources"]["R"]["Properties"]["Open"] = {{"Fn::Sub", openings}};
  // The inner pair becomes the two-item list form of Fn::Sub, the text and then its variable map.
  t["Resources"]["R"]["Properties"]["Many"] = {{"Fn::Sub", {placeholders, vars}}};
  Fixture fx(t.dump());

  auto open = fx.resolve_in("R", {"Resources", "R", "Properties", "Open"}, "Properties.Open");
  ASSERT_TRUE(open->is<rs::Dynamic>());
  // The reason is the text unchanged after the four characters "Sub:", so its length shows that
  // nothing was dropped or added.
  EXPECT_EQ(open->as<rs::Dynamic>()->reason.size(), 4 + openings.size());
  auto many = fx.resolve_in("R", {"Resources", "R", "Properties", "Many"}, "Properties.Many");
  // The dumped form of the expected text is compared, so the quotes around it are the same on both
  // sides.
  EXPECT_EQ(concrete_dump(*many), Json(std::string(300000, 'a')).dump());
  EXPECT_EQ(fx.resolver->observations_for("R").unused_sub_keys.size(), 2000u);
}

}  // namespace

// Fn::ForEach left in a value: one Map entry per element, the loop observation, bindings
// seen by Ref and Fn::Sub, and the caps on loop outputs.
#include <gtest/gtest.h>

#include "resolver_support.hpp"

namespace {

using namespace resolver_test;
using Expansion = formwork::template_model::model::ForEachExpansion;

// Each property of R gives the loop another collection: a written list, a list parameter with and
// without a default, a Split result, mixed element types, repeated elements, no elements, and a
// nested loop that reuses the outer name.
const char* const kForEachTemplate = R"({
  "Parameters": {
    "Names": {"Type": "CommaDelimitedList", "Default": "x,y"},
    "Unknown": {"Type": "CommaDelimitedList"}
  },
  "Resources": {
    "MyBucket": {"Type": "AWS::S3::Bucket"},
    "R": {"Type": "T", "Properties": {
      "Topics": {"Fn::ForEach": ["Topic", "Name", ["A", "B"], {"TopicName": {"Ref": "Name"}, "Sub": {"Fn::Sub": "${Name}-t"}}]},
      "FromParam": {"Fn::ForEach": ["T", "N", {"Ref": "Names"}, {"Ref": "N"}]},
      "FromSplit": {"Fn::ForEach": ["S", "N", {"Fn::Split": [",", "p,q"]}, {"Ref": "N"}]},
      "NoDefault": {"Fn::ForEach": ["U", "N", {"Ref": "Unknown"}, {"Ref": "MyBucket"}]},
      "OddKeys": {"Fn::ForEach": ["P", "N", [1, {"Ref": "MyBucket"}, true, {"k": "v"}], "v"]},
      "Duplicates": {"Fn::ForEach": ["D", "N", ["A", "A"], "v"]},
      "Empty": {"Fn::ForEach": ["E", "N", [], "v"]},
      "Shadow": {"Fn::ForEach": ["O", "X", ["o"], [{"Fn::ForEach": ["I", "X", ["i"], {"Ref": "X"}]}, {"Ref": "X"}]]}
    }}
  }
})";

TEST(FnForEach, ResolutionTable) {
  Fixture fx(kForEachTemplate);
  // An entry's key is the loop's first argument followed by the element as text, so "Topic" and
  // "A" give TopicA. In OddKeys the Ref to a resource has no known text and becomes {dynamic},
  // while the object element is written as JSON. Entries are a sequence, not a keyed set, so
  // Duplicates keeps DA twice.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Topics", R"(Map{TopicA:{"TopicName":"A","Sub":"A-t"},TopicB:{"TopicName":"B","Sub":"B-t"}})"},
      {"FromParam", R"(Map{Tx:"x",Ty:"y"})"},
      {"FromSplit", R"(Map{Sp:"p",Sq:"q"})"},
      {"NoDefault", "Dyn(ForEach macro output)"},
      {"OddKeys", R"(Map{P1:"v",P{dynamic}:"v",Ptrue:"v",P{"k":"v"}:"v"})"},
      {"Duplicates", R"(Map{DA:"v",DA:"v"})"},
      {"Empty", "Map{}"},
      // The inner loop's unbinding also removes the outer binding of the same name.
      {"Shadow", R"(Map{Oo:List[Map{Ii:"i"},Dyn(unknown ref target: X)]})"},
  };
  // One resolver serves the whole table, so observations and edges pile up in table order. The
  // vectors compared below depend on that order.
  for (const auto& [prop, expected] : cases) {
    const std::string path = std::string("Properties.") + prop;
    auto v = fx.resolve_in("R", {"Resources", "R", "Properties", prop}, path);
    EXPECT_EQ(show(*v), expected) << prop;
  }
  EXPECT_FALSE(fx.resolver->enum_expansion_curtailed());

  const auto obs = fx.resolver->observations_for("R");
  // The last field describes the collection as written, not as resolved: a literal list gives its
  // length, a Ref its target, and FromSplit is "dynamic" although it gave two entries. A loop is
  // noted even when it has no elements or its collection is unknown. The inner Shadow loop appears
  // under ".0", its index in the outer body.
  EXPECT_EQ(obs.foreach_expansions, (std::vector<Expansion>{
                                        {"Properties.Topics", "Name", "[2 items]"},
                                        {"Properties.FromParam", "N", "Ref(Names)"},
                                        {"Properties.FromSplit", "N", "dynamic"},
                                        {"Properties.NoDefault", "N", "Ref(Unknown)"},
                                        {"Properties.OddKeys", "N", "[4 items]"},
                                        {"Properties.Duplicates", "N", "[2 items]"},
                                        {"Properties.Empty", "N", "[0 items]"},
                                        {"Properties.Shadow", "X", "[1 items]"},
                                        {"Properties.Shadow.0", "X", "[1 items]"},
                                    }));
  // Bound names record no edges; the output of a loop over an unknown collection is never
  // resolved, so its Ref records nothing either.
  std::vector<std::string> edges;
  for (const auto& e : fx.resolver->edges()) edges.push_back(e.source_path + "->" + e.target);
  // The path of the OddKeys edge ends in the element's index, 1, without a Fn::ForEach segment.
  // The second Ref to X in Shadow adds no edge either, as X is neither bound nor a known target by
  // then.
  EXPECT_EQ(edges, (std::vector<std::string>{"Properties.FromParam->Names",
                                             "Properties.NoDefault->Unknown",
                                             "Properties.OddKeys.1->MyBucket"}));
}

TEST(FnForEach, OutsideAResourceNothingIsObserved) {
  Fixture fx(kForEachTemplate);
  // With no current resource there is no owner to file the loop under. The value must still equal
  // the one found inside R.
  fx.resolver->set_current_resource(std::nullopt);
  fx.resolver->set_current_path("Value");
  auto v = fx.resolver->resolve_node(fx.at({"Resources", "R", "Properties", "Topics"}));
  EXPECT_EQ(show(*v), R"(Map{TopicA:{"TopicName":"A","Sub":"A-t"},TopicB:{"TopicName":"B","Sub":"B-t"}})");
  EXPECT_TRUE(fx.resolver->observations().empty());
}

// Zero for a value that is not a Map lets the nested sum below take in outer entries whose value
// holds no inner Map.
std::size_t entries(const rs::ResolvedValue& v) {
  const auto* m = v.as<rs::Map>();
  return m == nullptr ? 0 : m->entries.size();
}

TEST(FnForEach, OutputsAreCapped) {
  Json t = Json::parse(R"({"Resources": {"R": {"Type": "T", "Properties": {}}}})");
  Json many = Json::array();
  for (int i = 0; i < 5000; ++i) many.push_back("n" + std::to_string(i));
  Json hundred = Json::array();
  for (int i = 0; i < 100; ++i) hundred.push_back("h" + std::to_string(i));
  auto& props = t["Resources"]["R"]["Properties"];
  // Json turns a brace list of pairs that start with a string into an object, so {{"Ref", "N"}} is
  // an object while the four loop arguments stay an array.
  props["Many"] = {{"Fn::ForEach", {"M", "N", many, {{"Ref", "N"}}}}};
  props["Nested"] = {{"Fn::ForEach", {"O", "A", hundred, {{"Fn::ForEach", {"I", "B", hundred, "v"}}}}}};
  props["Big"] = {{"Fn::ForEach", {"B", "N", hundred, std::string(1 << 20, 'x')}}};
  props["Small"] = {{"Fn::ForEach", {"S", "N", hundred, "v"}}};
  Fixture fx(t.dump());

  // Small runs before the loops that are cut, so the unset flag can be read for it alone.
  auto small = fx.resolve_in("R", {"Resources", "R", "Properties", "Small"}, "Properties.Small");
  EXPECT_EQ(entries(*small), 100u);
  EXPECT_FALSE(fx.resolver->enum_expansion_curtailed());

  auto v = fx.resolve_in("R", {"Resources", "R", "Properties", "Many"}, "Properties.Many");
  // Of 5000 elements 4096 are kept and 904 dropped; the flag is how a caller learns of the cut.
  EXPECT_EQ(entries(*v), 4096u);
  EXPECT_TRUE(fx.resolver->enum_expansion_curtailed());

  // Nested loops share the cap of the outermost one.
  auto nested = fx.resolve_in("R", {"Resources", "R", "Properties", "Nested"}, "Properties.Nested");
  std::size_t inner = 0;
  for (const auto& e : nested->as<rs::Map>()->entries) inner += entries(*e.value);
  // Uncapped, this would be 100 outer entries and 10000 inner ones. Both kinds count toward one
  // cap: 40 full inner loops make 4000 + 40 = 4040 entries, and a 41st would pass 4096. The lower
  // bound on the inner entries catches a budget that runs out far too early.
  EXPECT_LE(entries(*nested) + inner, 4096u);
  EXPECT_GT(inner, 3000u);

  // 100 outputs of 1 MiB each pass the text cap after about sixteen.
  auto big = fx.resolve_in("R", {"Resources", "R", "Properties", "Big"}, "Properties.Big");
  // The range leaves open how the entry that crosses the text cap is treated.
  EXPECT_GE(entries(*big), 16u);
  EXPECT_LE(entries(*big), 18u);

  // Each outermost loop starts with the whole budget again.
  auto again = fx.resolve_in("R", {"Resources", "R", "Properties", "Small"}, "Properties.Small");
  // Many, Nested and Big have used up their budgets by now, so a remainder carried over would
  // leave Small short of 100.
  EXPECT_EQ(entries(*again), 100u);
}

}  // namespace

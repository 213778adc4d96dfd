// Fn::FindInMap argument handling, Fn::GetAZs with its zone table, and Fn::Cidr blocks.
#include <gtest/gtest.h>

#include "formwork/template_model/analyses/regions.hpp"
#include "formwork/template_model/resolver/value_functions.hpp"
#include "resolver_support.hpp"

namespace {

using namespace resolver_test;
using rs::ResolvedValue;

// The argument converts to Json on the way in, so cj(5), cj("5") and cj(nullptr) make a number, a
// string and a null.
rs::ResolvedValuePtr cj(const Json& j) { return ResolvedValue::concrete(j); }

TEST(AvailabilityZones, TableShape) {
  std::size_t total = 0;
  for (const auto region : formwork::template_model::regions::KNOWN_REGIONS) {
    const auto zones = rs::availability_zones(region);
    ASSERT_TRUE(zones.has_value()) << region;
    for (const auto& z : *zones) {
      // A zone is its region's name followed by exactly one character, so a longer suffix or a
      // zone listed under the wrong region fails here.
      EXPECT_EQ(z.substr(0, region.size()), region);
      EXPECT_EQ(z.size(), region.size() + 1);
    }
    total += zones->size();
  }
  // The sum over the known regions changes whenever a zone is added or removed, so an edit to the
  // table has to be repeated here.
  EXPECT_EQ(total, 144u);
  // The lookup wants an exact region name: a zone name or a name in capitals finds nothing.
  EXPECT_FALSE(rs::availability_zones("us-east-1a").has_value());
  EXPECT_FALSE(rs::availability_zones("US-EAST-1").has_value());
}

TEST(GetAZsValue, RegionsOverridesAndAlternatives) {
  formwork::template_model::model::PseudoParameterOverrides none;
  formwork::template_model::model::PseudoParameterOverrides eu;
  eu.region = "eu-west-1";
  formwork::template_model::model::PseudoParameterOverrides mars;
  mars.region = "mars-1";
  const std::string us_east =
      R"(["us-east-1a","us-east-1b","us-east-1c","us-east-1d","us-east-1e","us-east-1f"])";
  // `overrides` points at the locals above, which must outlive the table.
  struct Case {
    rs::ResolvedValuePtr value;
    const formwork::template_model::model::PseudoParameterOverrides* overrides;
    std::string expected;
  };
  // A region that is written out wins over the override, as us-west-1 does with `eu`. A number or
  // a null names no region and gives the us-east-1 zones when no override is set. Enum and
  // Conditional values are answered one alternative at a time, so an unknown branch leaves the
  // other intact. The zones of us-west-1 are a and c, so zone letters cannot be worked out from a
  // count.
  const std::vector<Case> cases = {
      {cj(""), &none, us_east},
      {cj(""), &eu, R"(["eu-west-1a","eu-west-1b","eu-west-1c"])"},
      {cj("us-west-1"), &eu, R"(["us-west-1a","us-west-1c"])"},
      {cj("us-west-2"), &none, R"(["us-west-2a","us-west-2b","us-west-2c","us-west-2d"])"},
      {cj("us-isob-west-1"), &none, R"(["us-isob-west-1a","us-isob-west-1b","us-isob-west-1c"])"},
      {cj(5), &none, us_east},
      {cj(nullptr), &none, us_east},
      {cj("mars-1"), &none, "Dyn(GetAZs unknown region mars-1)"},
      {cj(""), &mars, "Dyn(GetAZs unknown region mars-1)"},
      {ResolvedValue::enumeration({cj("us-west-1"), cj("ca-central-1")}), &none,
       R"(Enum[["us-west-1a","us-west-1c"],["ca-central-1a","ca-central-1b","ca-central-1c","ca-central-1d"]])"},
      {ResolvedValue::conditional("C", cj("us-west-1"), ResolvedValue::dynamic("x")), &none,
       R"(Cond(C?["us-west-1a","us-west-1c"]:Dyn(GetAZs runtime value)))"},
      {ResolvedValue::reference("X", rs::RefKind::ref()), &none, "Dyn(GetAZs runtime value)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(*rs::resolve_getazs_value(*c.value, *c.overrides)), c.expected);
  }
}

// "none" stands for a failed calculation, while an empty text means a successful one that gave no
// blocks. The two must stay apart, because a count of 0 succeeds.
std::string blocks_text(const std::optional<std::vector<std::string>>& b) {
  if (!b) return "none";
  std::string s;
  for (const auto& x : *b) s += (s.empty() ? "" : " ") + x;
  return s;
}

TEST(CidrBlocks, ComputationAndFailures) {
  struct Case {
    const char* block;
    std::uint64_t count, bits;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"10.0.0.0/16", 3, 8, "10.0.0.0/24 10.0.1.0/24 10.0.2.0/24"},
      {"10.0.0.0/16", 0, 8, ""},
      {"10.0.0.0/24", 3, 0, "10.0.0.0/32 10.0.0.1/32 10.0.0.2/32"},
      {"10.0.0.5/16", 1, 8, "10.0.0.0/24"},
      {"0.0.0.0/0", 2, 31, "0.0.0.0/1 128.0.0.0/1"},
      {"+10.0.0.0/+16", 1, 8, "10.0.0.0/24"},
      {"10.0.0.0/24", 16, 4, nullptr},  // checked below: the block's sixteen /28s
      // The new prefix must be longer than the block's.
      {"10.0.0.0/24", 1, 8, "none"},
      {"10.0.0.0/24", 1, 33, "none"},
      {"10.0.0.0/33", 1, 1, "none"},
      // Blocks never run past the given block.
      {"10.0.0.0/24", 20, 4, "none"},
      {"10.0.0.0/16", 300, 8, "none"},
      {"255.255.255.0/24", 257, 0, "none"},
      // Malformed blocks.
      {"10.0.0.0", 1, 8, "none"},
      {"10.0.0.0/", 1, 8, "none"},
      {"10..0.0/16", 1, 8, "none"},
      {"10.0.0/16", 1, 8, "none"},
      {"10.0.0.0.0/16", 1, 8, "none"},
      {"10.0.0.256/16", 1, 8, "none"},
      {"10.0.0.-1/16", 1, 8, "none"},
      {" 10.0.0.0/16", 1, 8, "none"},
      {"10.0.0.0/16 ", 1, 8, "none"},
      {"10.0.0.99999999999/16", 1, 8, "none"},
      {"", 1, 8, "none"},
  };
  for (const auto& c : cases) {
    const auto got = rs::calculate_cidr_blocks(c.block, c.count, c.bits);
    // A null `expected` marks a case that is checked on its own after the loop.
    if (c.expected == nullptr) continue;
    EXPECT_EQ(blocks_text(got), c.expected) << c.block << " " << c.count << " " << c.bits;
  }
  const auto sixteen = rs::calculate_cidr_blocks("10.0.0.0/24", 16, 4);
  ASSERT_TRUE(sixteen.has_value());
  ASSERT_EQ(sixteen->size(), 16u);
  // The sixteenth block starts at 15 * 16 = 240 and ends with the /24 itself.
  EXPECT_EQ(sixteen->back(), "10.0.0.240/28");

  // At most 256 blocks, even when the block holds more.
  const auto many = rs::calculate_cidr_blocks("10.0.0.0/8", 300, 8);
  ASSERT_TRUE(many.has_value());
  ASSERT_EQ(many->size(), 256u);
  EXPECT_EQ(many->back(), "10.0.255.0/24");
  // The last address of the space is reached but never passed.
  const auto top = rs::calculate_cidr_blocks("255.255.255.0/24", 256, 0);
  ASSERT_TRUE(top.has_value());
  // One more step from here would be 2^32, which no longer fits in an IPv4 address.
  EXPECT_EQ(top->back(), "255.255.255.255/32");
}

TEST(CidrValue, ArgumentReading) {
  const auto block = cj("10.0.0.0/16");
  struct Case {
    rs::ResolvedValuePtr block, count, bits;
    const char* expected;
  };
  // Count and bits may be integers or decimal text. Unreadable ones, such as 3.0, "3x" or true,
  // and negative ones count as 0, which as a count gives an empty list and as bits gives /32
  // blocks. A number beyond 64 bits is a failure instead, and the range is judged by value: 23
  // digits that are mostly leading zeros still read as 1. An Enum block is a runtime value at this
  // level; the CidrEnum case below shows the resolver giving one answer per candidate.
  const std::vector<Case> cases = {
      {block, cj(3), cj(8), R"(["10.0.0.0/24","10.0.1.0/24","10.0.2.0/24"])"},
      {block, cj("3"), cj("8"), R"(["10.0.0.0/24","10.0.1.0/24","10.0.2.0/24"])"},
      {block, cj("+1"), cj(8), R"(["10.0.0.0/24"])"},
      {block, cj(3.0), cj(8), "[]"},
      {block, cj(-1), cj(8), "[]"},
      {block, cj(" 3"), cj(8), "[]"},
      {block, cj("3x"), cj(8), "[]"},
      // Integers beyond the 64-bit range cannot give any block.
      {block, cj("99999999999999999999999"), cj(8), "Dyn(Cidr calculation failed)"},
      {block, cj(1), cj("18446744073709551616"), "Dyn(Cidr calculation failed)"},
      {block, cj(1e30), cj(8), "Dyn(Cidr calculation failed)"},
      {block, cj(1), cj(-1e30), "Dyn(Cidr calculation failed)"},
      {block, cj("18446744073709551615"), cj(8), "Dyn(Cidr calculation failed)"},  // in range, too many
      {block, cj("+00000000000000000000001"), cj(8), R"(["10.0.0.0/24"])"},
      {block, cj(true), cj(8), "[]"},
      {block, cj(1), cj(-8), R"(["10.0.0.0/32"])"},  // negative bits read as 0
      {cj(5), cj(1), cj(8), "Dyn(Cidr calculation failed)"},
      {block, ResolvedValue::dynamic("x"), cj(8), "Dyn(Cidr runtime value)"},
      {ResolvedValue::enumeration({block}), cj(1), cj(8), "Dyn(Cidr runtime value)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(*rs::resolve_cidr_value(*c.block, *c.count, *c.bits)), c.expected);
  }
}

// The parameters cover the states an argument can be in: MapName and Block have several
// candidates, Count is unknown and Region has a default. MyBucket is a resource, so a Ref to it
// never gives a map name.
const char* const kMapCidrAzsTemplate = R"({
  "Parameters": {
    "MapName": {"Type": "String", "AllowedValues": ["a", "b"]},
    "Block": {"Type": "String", "AllowedValues": ["10.0.0.0/16", "10.1.0.0/24"]},
    "Count": {"Type": "Number"},
    "Region": {"Type": "String", "Default": "us-west-1"}
  },
  "Mappings": {
    "a": {"k": {"v": "from-a"}},
    "b": {"k": {"v": "from-b"}},
    "": {"k": {"v": "from-empty"}},
    "Images": {"us-east-1": {"Ami": "ami-1"}}
  },
  "Resources": {
    "MyBucket": {"Type": "AWS::S3::Bucket"},
    "R": {"Type": "T", "Properties": {
      "MapEnum": {"Fn::FindInMap": [{"Ref": "MapName"}, "k", "v"]},
      "MapNumber": {"Fn::FindInMap": [1, "k", "v"]},
      "MapRefDefault": {"Fn::FindInMap": [{"Ref": "MyBucket"}, "k", "v", {"DefaultValue": {"Ref": "Region"}}]},
      "MapRefNoDefault": {"Fn::FindInMap": [{"Ref": "MyBucket"}, "k", "v"]},
      "ImageId": {"Fn::FindInMap": ["Images", {"Ref": "AWS::Region"}, "Ami"]},
      "ImageKeyRef": {"Fn::FindInMap": ["Images", {"Ref": "Region"}, "Ami"]},
      "MapIf": {"Fn::If": ["C", "x", {"Fn::If": ["D", {"Fn::FindInMap": ["a", "k", "v"]}, "y"]}]},
      "CidrIf": {"Fn::Cidr": [{"Fn::If": ["C", "10.0.0.0/16", "10.1.0.0/16"]}, 2, 8]},
      "CidrEnum": {"Fn::Cidr": [{"Ref": "Block"}, 2, 8]},
      "CidrCount": {"Fn::Cidr": ["10.0.0.0/16", {"Ref": "Count"}, 8]},
      "AZs": {"Fn::GetAZs": {"Ref": "Region"}},
      "SelAZs": {"Fn::Select": [0, {"Fn::GetAZs": ""}]}
    }}
  }
})";

TEST(FindInMapCidrGetAZs, ArgumentHandling) {
  Fixture fx(kMapCidrAzsTemplate);
  // A DefaultValue is used when the map name is unknown, and it may be an intrinsic itself:
  // MapRefDefault answers with the default of Region. In CidrEnum the second block is a /24, and 8
  // bits ask for /24 blocks again, so that candidate alone fails. The number in MapNumber is not
  // read as the text "1".
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"MapEnum", R"(Enum["from-a","from-b"])"},
      {"MapNumber", R"("from-empty")"},
      {"MapRefDefault", R"("us-west-1")"},
      {"MapRefNoDefault", "Dyn(FindInMap with dynamic map name)"},
      {"ImageId", R"("ami-1")"},
      {"ImageKeyRef", "Dyn(no mapping entry for Images/us-west-1/Ami)"},
      {"MapIf", R"(Cond(C?"x":Cond(D?"from-a":"y")))"},
      {"CidrIf", R"(Cond(C?["10.0.0.0/24","10.0.1.0/24"]:["10.1.0.0/24","10.1.1.0/24"]))"},
      {"CidrEnum", R"(Enum[["10.0.0.0/24","10.0.1.0/24"],Dyn(Cidr calculation failed)])"},
      {"CidrCount", "Dyn(Cidr runtime value)"},
      {"AZs", R"(["us-west-1a","us-west-1c"])"},
      {"SelAZs", R"("us-east-1a")"},
  };
  for (const auto& [prop, expected] : cases) {
    auto v = fx.resolve_in("R", {"Resources", "R", "Properties", prop}, std::string("Properties.") + prop);
    EXPECT_EQ(show(*v), expected) << prop;
  }
  const auto obs = fx.resolver->observations_for("R");
  // Lookups are listed in order with repeats, and MapEnum adds both of its candidates. Images is
  // listed for ImageKeyRef too, although that lookup finds no entry. The two cases with an unknown
  // map name add nothing.
  EXPECT_EQ(obs.find_in_map_refs, (std::vector<std::string>{"a", "b", "", "Images", "Images", "a"}));
  // Each use where it is written, with the branches around it.
  using Use = formwork::template_model::model::MappingUse;
  // The third field lists the conditions around the use, outermost first. MapIf reaches the lookup
  // through argument 2 of the outer If, the else branch, hence "!C", and then through argument 1
  // of the inner one, hence "D".
  EXPECT_EQ(obs.find_in_map_uses, (std::vector<Use>{{"a", "Properties.MapEnum", ""},
                                                    {"b", "Properties.MapEnum", ""},
                                                    {"", "Properties.MapNumber", ""},
                                                    {"Images", "Properties.ImageId", ""},
                                                    {"Images", "Properties.ImageKeyRef", ""},
                                                    {"a", "Properties.MapIf.Fn::If.2.Fn::If.1", "!C,D"}}));

  // Keys resolve under ".Fn::FindInMap.<n>"; the default at the function's own path.
  std::vector<std::string> edges;
  for (const auto& e : fx.resolver->edges()) edges.push_back(e.source_path + "->" + e.target);
  // Arguments of Cidr and GetAZs resolve at the function's own path, unlike the keys of FindInMap.
  // AWS::Region in ImageId is a pseudo parameter and adds no edge.
  EXPECT_EQ(edges, (std::vector<std::string>{
                       "Properties.MapEnum.Fn::FindInMap.0->MapName",
                       "Properties.MapRefDefault.Fn::FindInMap.0->MyBucket",
                       "Properties.MapRefDefault->Region",
                       "Properties.MapRefNoDefault.Fn::FindInMap.0->MyBucket",
                       "Properties.ImageKeyRef.Fn::FindInMap.1->Region",
                       "Properties.CidrEnum->Block",
                       "Properties.CidrCount->Count",
                       "Properties.AZs->Region",
                   }));

  const auto& sources = fx.resolver->resolution_sources();
  // The Ref to MapName resolves under ".Fn::FindInMap.0", so its own source cannot overwrite the
  // one recorded here.
  EXPECT_EQ(sources.at({"R", "Properties.MapEnum"}), "Intrinsic/FindInMap");
  EXPECT_EQ(sources.at({"R", "Properties.CidrIf"}), "Intrinsic/Cidr");
  // GetAZs replaces a source recorded before it at the same path; a parameter named by its
  // argument then replaces it in turn.
  EXPECT_EQ(sources.at({"R", "Properties.SelAZs"}), "Intrinsic/Fn::GetAZs");
  EXPECT_EQ(sources.at({"R", "Properties.AZs"}), "Parameters/Region/Default");
}

}  // namespace

namespace {

using namespace resolver_test;

TEST(FindInMapCidrGetAZs, EnumeratedMapNamesShareOneBudget) {
  Json t = Json::parse(R"({"Parameters": {}, "Mappings": {"m0": {"k": {"v": "x"}}},
      "Resources": {"R": {"Type": "T", "Properties": {
        "P": {"Fn::FindInMap": [{"Ref": "Names"}, "k", "v"]},
        "Q": {"Fn::FindInMap": [{"Ref": "Names"}, "k", {"Ref": "Keys"}]}}}}})");
  // 5000 names exceed the cap of 4096, and just the first of them, m0, exists as a mapping.
  Json names = Json::array();
  for (int i = 0; i < 5000; ++i) names.push_back("m" + std::to_string(i));
  t["Parameters"]["Names"] = {{"Type", "String"}, {"AllowedValues", names}};
  t["Parameters"]["Keys"] = {{"Type", "String"}, {"AllowedValues", {"v", "w", "z"}}};
  Fixture fx(t.dump());
  auto p = fx.resolve_in("R", {"Resources", "R", "Properties", "P"}, "Properties.P");
  // The pointer taken below is valid only for an Enum, so the test has to stop here on another
  // shape.
  ASSERT_TRUE(p->is<rs::Enum>());
  const auto& alts = p->as<rs::Enum>()->variants;
  EXPECT_EQ(alts.size(), 4096u);
  EXPECT_EQ(show(*alts[0]), R"("x")");
  // A name without a mapping keeps its place in the Enum with its own reason, so it counts toward
  // the cap like a found value.
  EXPECT_EQ(show(*alts[1]), "Dyn(mapping 'm1' not found)");
  EXPECT_TRUE(fx.resolver->enum_expansion_curtailed());

  // Enumerated keys under enumerated names: the nested Enums count toward the same cap.
  auto q = fx.resolve_in("R", {"Resources", "R", "Properties", "Q"}, "Properties.Q");
  std::size_t total = 0;
  for (const auto& a : q->as<rs::Enum>()->variants) {
    // A nested Enum counts by its variants and another answer counts as one. The 3 added to the
    // bound leaves room for the three keys of one more name.
    total += a->is<rs::Enum>() ? a->as<rs::Enum>()->variants.size() : 1;
  }
  EXPECT_LE(total, 4096u + 3u);
  // The mapping has just the key v, so w and z give reasons inside the nested Enum. All three keys
  // are there although P has already reached the cap, so Q started with a budget of its own.
  EXPECT_EQ(show(*q->as<rs::Enum>()->variants[0]), R"x(Enum["x",Dyn(no mapping entry for m0/k/w),Dyn(no mapping entry for m0/k/z)])x");
}

}  // namespace

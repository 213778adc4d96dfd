// Region-scoped allowed values: the allowed sets of flat and conditional region documents, the
// branch reported for a value no branch allows, the walk over regions when none is given, the
// finding texts, and the template-wide test for written-out values.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "analyses_model_support.hpp"
#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/known_regions.hpp"
#include "formwork/template_model/analyses/region_values.hpp"

namespace {

namespace re = formwork::template_model::region_enums;
namespace rv = formwork::template_model::resolver;
using formwork::Json;
using rv::ResolvedValue;

TEST(AnalysesRegionValues, FlatAllowedSets) {
  // In the us-east-1 list the number 5 is dropped and the repeated a.1 counts once. Two entries
  // show what is not a list of values: an enum that is a string, and a member with no enum.
  const Json doc = Json::parse(R"({
    "description": "instance types",
    "all": {"enum": ["z.all"]},
    "xx-fake-1": {"enum": ["fake"]},
    "us-east-1": {"enum": ["b.1", "a.1", 5, "a.1"]},
    "eu-west-1": {"enum": []},
    "us-west-2": {"enum": "a.1"},
    "ap-south-1": {"values": ["a.1"]},
    "af-south-1": {"enum": ["c.1"]}
  })");
  using Set = std::optional<std::set<std::string_view>>;
  // An absent answer and an empty set differ: no usable list gives nullopt, so nothing can be said
  // about a value, while an empty list rejects it. Naming a region reads that member even when it
  // is no known region, as with "all", yet the union without a region leaves out z.all and fake.
  const std::vector<std::pair<std::optional<std::string_view>, Set>> cases = {
      {"us-east-1", std::set<std::string_view>{"a.1", "b.1"}},
      {"eu-west-1", std::set<std::string_view>{}},  // present and empty: every value is reported
      {"us-west-2", std::nullopt},
      {"ap-south-1", std::nullopt},
      {"cn-north-1", std::nullopt},
      {"all", std::set<std::string_view>{"z.all"}},
      // Without a region: the known regions only.
      {std::nullopt, std::set<std::string_view>{"a.1", "b.1", "c.1"}},
  };
  for (const auto& [region, expected] : cases)
    EXPECT_EQ(re::flat_allowed_value_set(doc, region), expected) << region.value_or("<no region>");
  // With no known region in the document the union is nullopt and not an empty set, which would
  // reject each value.
  EXPECT_EQ(re::flat_allowed_value_set(Json::parse(R"({"all": {"enum": ["a"]}, "description": "d"})"), std::nullopt),
            std::nullopt);
  EXPECT_EQ(re::flat_invalid_message("t9.huge", "us-east-1"), "'t9.huge' is not valid for region 'us-east-1'");
  EXPECT_EQ(re::flat_invalid_message("t9.huge", std::nullopt), "'t9.huge' is not valid in any region");
}

// Branches keyed on the engine and the licence model, as the RDS documents write them.
const Json& conditional_region() {
  // The first four branches can apply and the last four are there to be dropped. The third has no
  // const to compare, so it applies whatever the engine is, and the fourth still works with a
  // number among its required names. The rest are dropped for having no required list, for
  // requiring Edition without a schema for it, for a const that is a number, and for an enum that
  // is not a list. A false schema, as for LicenseModel in the first, means the property has to be
  // absent.
  static const Json doc = Json::parse(R"({"allOf": [
    {"if": {"properties": {"DBInstanceClass": {"type": "string"}, "Engine": {"const": "mysql"}, "LicenseModel": false},
            "required": ["Engine", "DBInstanceClass"]},
     "then": {"properties": {"DBInstanceClass": {"enum": ["db.b", "db.a"]}}}},
    {"if": {"properties": {"Engine": {"const": "mysql"}, "LicenseModel": {"const": "license-included"}},
            "required": ["LicenseModel", "Engine", "DBInstanceClass"]},
     "then": {"properties": {"DBInstanceClass": {"enum": ["db.x", "db.y", 7]}}}},
    {"if": {"properties": {"DBInstanceClass": {"type": "string"}}, "required": ["DBInstanceClass"]},
     "then": {"properties": {"DBInstanceClass": {"enum": ["db.any"]}}}},
    {"if": {"properties": {"Engine": {"const": "postgres"}}, "required": [5, "Engine"]},
     "then": {"properties": {"DBInstanceClass": {"enum": ["db.pg"]}}}},
    {"if": {"properties": {"Engine": {"const": "mysql"}}},
     "then": {"properties": {"DBInstanceClass": {"enum": ["db.no-required"]}}}},
    {"if": {"properties": {"Engine": {"const": "mysql"}}, "required": ["Engine", "Edition"]},
     "then": {"properties": {"DBInstanceClass": {"enum": ["db.no-schema"]}}}},
    {"if": {"properties": {"Engine": {"const": 5}}, "required": ["Engine"]},
     "then": {"properties": {"DBInstanceClass": {"enum": ["db.const-number"]}}}},
    {"if": {"properties": {"Engine": {"const": "mysql"}}, "required": ["Engine"]},
     "then": {"properties": {"DBInstanceClass": {"enum": "db.not-a-list"}}}}
  ]})");
  return doc;
}

using Conditions = std::vector<std::pair<std::string, std::string>>;
using Allowed = std::set<std::string>;

TEST(AnalysesRegionValues, BranchesThatApply) {
  // Each expected branch pairs the property values it hangs on with the strings it allows. The
  // number 7 in the licensed list is gone here, and the type check on DBInstanceClass leaves no
  // condition behind.
  const re::ConditionalBranchEnum mysql{{{"Engine", "mysql"}}, {"db.a", "db.b"}};
  const re::ConditionalBranchEnum licensed{{{"Engine", "mysql"}, {"LicenseModel", "license-included"}}, {"db.x", "db.y"}};
  const re::ConditionalBranchEnum any{{}, {"db.any"}};
  const re::ConditionalBranchEnum postgres{{{"Engine", "postgres"}}, {"db.pg"}};
  struct Case {
    const char* properties;
    bool case_insensitive;
    std::vector<re::ConditionalBranchEnum> expected;
  };
  // Ignoring case works for Engine but not for LicenseModel: with the flag set, MYSQL matches
  // while LICENSE-INCLUDED does not. A Ref counts as present but equals no const, so as a licence
  // model it fails the mysql branch and the licensed one alike; a null counts as absent. No case
  // sets DBInstanceClass, and the branches that require it still apply.
  const std::vector<Case> cases = {
      {R"({"Engine": "mysql"})", false, {mysql, any}},
      {R"({"Engine": "MySQL"})", false, {any}},
      {R"({"Engine": "MySQL"})", true, {mysql, any}},
      {R"({"Engine": "postgres"})", false, {any, postgres}},
      // A licence model present rules out the branch that maps it to false.
      {R"({"Engine": "mysql", "LicenseModel": "license-included"})", false, {licensed, any}},
      {R"({"Engine": "MYSQL", "LicenseModel": "license-included"})", true, {licensed, any}},
      {R"({"Engine": "mysql", "LicenseModel": "LICENSE-INCLUDED"})", true, {any}},
      {R"({"Engine": "mysql", "LicenseModel": {"Ref": "Licence"}})", false, {any}},
      {R"({"Engine": "mysql", "LicenseModel": null})", false, {mysql, any}},
      {R"({"Engine": {"Ref": "Engine"}})", false, {any}},
      {R"({})", false, {any}},
  };
  for (const auto& c : cases) {
    const Json properties = Json::parse(c.properties);
    // Branches are compared in document order, which the tie rule in invalid_branch_mismatch
    // depends on.
    EXPECT_EQ(re::conditional_branch_enums(conditional_region(), "DBInstanceClass", c.case_insensitive,
                                           re::json_object_lookup(properties)),
              c.expected)
        << c.properties << (c.case_insensitive ? " (any case)" : "");
  }
  const Json empty = Json::object();
  // Without a usable allOf list, or with members that lack a proper if or then, the result is
  // empty and nothing fails.
  for (const char* doc : {R"({})", R"({"allOf": {}})", R"({"allOf": [1, {"if": 2}, {"then": {}}]})"}) {
    EXPECT_TRUE(re::conditional_branch_enums(Json::parse(doc), "DBInstanceClass", false, re::json_object_lookup(empty))
                    .empty())
        << doc;
  }
}

TEST(AnalysesRegionValues, MismatchChoice) {
  const re::ConditionalBranchEnum small_a{{{"Engine", "a"}}, {"x", "y"}};
  const re::ConditionalBranchEnum small_b{{{"Engine", "b"}}, {"v", "w"}};
  const re::ConditionalBranchEnum large{{}, {"p", "q", "r"}};
  const re::ConditionalBranchEnum allows_z{{}, {"z"}};
  const re::ConditionalBranchEnum nothing{{{"Engine", "n"}}, {}};
  struct Case {
    const char* name;
    std::vector<re::ConditionalBranchEnum> branches;
    std::optional<re::ConditionalEnumMismatch> expected;
  };
  // The value z fails a branch whose set lacks it, and the failing branch with the largest set is
  // the one reported. With small_a, small_b and allows_z, two sets of size 2 fail and the later
  // one, small_b, wins; the set of 3 beats both from the middle of the list. An empty set also
  // fails, so a size of 0 must not be mistaken for no mismatch.
  const std::vector<Case> cases = {
      {"no branches", {}, std::nullopt},
      {"every branch allows", {allows_z, allows_z}, std::nullopt},
      {"equal sizes: the later branch", {small_a, small_b, allows_z}, re::ConditionalEnumMismatch{{"v", "w"}, {{"Engine", "b"}}}},
      {"the largest failing branch", {small_a, large, small_b}, re::ConditionalEnumMismatch{{"p", "q", "r"}, {}}},
      {"an empty set allows nothing", {allows_z, nothing}, re::ConditionalEnumMismatch{{}, {{"Engine", "n"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(re::invalid_branch_mismatch(c.branches, "z"), c.expected) << c.name;
}

TEST(AnalysesRegionValues, ConditionalMessages) {
  const re::ConditionalEnumMismatch both{{"db.a", "db.b"}, {{"Engine", "mysql"}, {"LicenseModel", "license-included"}}};
  const re::ConditionalEnumMismatch bare{{"a", "b"}, {}};
  // The conditions are joined with "and" in the order the mismatch holds them. A region is quoted
  // at the end, and its absence gives the unquoted words "any region".
  EXPECT_EQ(re::conditional_mismatch_message("db.x1", both, "us-east-1"),
            "'db.x1' is not one of ['db.a', 'db.b'] when Engine is 'mysql' and LicenseModel is 'license-included' in "
            "'us-east-1'");
  EXPECT_EQ(re::conditional_mismatch_message("db.x1", both, std::nullopt),
            "'db.x1' is not one of ['db.a', 'db.b'] when Engine is 'mysql' and LicenseModel is 'license-included' in "
            "any region");
  EXPECT_EQ(re::conditional_mismatch_message("x", bare, "us-east-1"), "'x' is not one of ['a', 'b'] in 'us-east-1'");
  // A branch without conditions loses the whole "when" part, so both message functions must agree
  // on the text.
  EXPECT_EQ(re::conditional_mismatch_message("x", bare, "us-east-1"),
            re::conditional_invalid_message("x", bare.allowed, "us-east-1"));
  EXPECT_EQ(re::conditional_invalid_message("x", {}, std::nullopt), "'x' is not one of [] in any region");
}

// One mysql branch per region, with the given allowed values.
Json regions_doc(const std::vector<std::pair<const char*, std::vector<const char*>>>& regions) {
  Json doc = Json::object();
  for (const auto& [region, values] : regions) {
    Json allowed = Json::array();
    for (const char* v : values) allowed.push_back(v);
    Json branch = Json::object();
    branch["if"]["properties"]["Engine"]["const"] = "mysql";
    branch["if"]["required"] = Json::array({"Engine"});
    branch["then"]["properties"]["DBInstanceClass"]["enum"] = allowed;
    doc[region]["allOf"] = Json::array({branch});
  }
  return doc;
}

TEST(AnalysesRegionValues, WholeDocumentWithAndWithoutRegion) {
  // us-east-1 is written first but af-south-1 comes first among the known regions.
  const Json tie = regions_doc({{"us-east-1", {"a", "b"}}, {"af-south-1", {"c", "d"}}});
  // The third region has the longest list, 3 values against 2 and 2, so it wins by size and not by
  // its place.
  const Json larger = regions_doc({{"us-east-1", {"a", "b"}}, {"af-south-1", {"c", "d"}}, {"us-west-2", {"e", "f", "g"}}});
  const Json mysql = Json{{"Engine", "mysql"}};
  const Json postgres = Json{{"Engine", "postgres"}};
  using M = std::optional<re::ConditionalEnumMismatch>;
  const Conditions engine{{"Engine", "mysql"}};
  struct Case {
    const char* name;
    const Json& doc;
    const Json& properties;
    const char* value;
    std::optional<std::string_view> region;
    M expected;
  };
  // Without a region the mismatches of the known regions compete by size, and the earliest region
  // wins a tie, unlike branches within one region, where the later wins. One region that accepts
  // the value clears it: "a" is fine in us-east-1, so the failures elsewhere are not reported. A
  // result of nullopt covers acceptance as well as a document with no branch or no region to judge
  // by.
  const std::vector<Case> cases = {
      {"tie: the earliest known region", tie, mysql, "x", std::nullopt, re::ConditionalEnumMismatch{{"c", "d"}, engine}},
      {"the largest mismatch", larger, mysql, "x", std::nullopt, re::ConditionalEnumMismatch{{"e", "f", "g"}, engine}},
      {"one region allows the value", larger, mysql, "a", std::nullopt, std::nullopt},
      {"no branch applies anywhere", larger, postgres, "x", std::nullopt, std::nullopt},
      {"the given region", larger, mysql, "c", "us-east-1", re::ConditionalEnumMismatch{{"a", "b"}, engine}},
      {"the given region allows it", larger, mysql, "a", "us-east-1", std::nullopt},
      {"a region the document lacks", larger, mysql, "x", "cn-north-1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(re::conditional_document_mismatch(c.doc, "DBInstanceClass", false, re::json_object_lookup(c.properties),
                                                c.value, c.region),
              c.expected)
        << c.name;
  }
}

// A document that keeps one entry for the regions sharing it: a region's member names the
// region whose entry it shares, and every reader answers as for the written-out document.
TEST(AnalysesRegionValues, SharedRegionEntries) {
  // The union still gets a.1 and b.1 from af-south-1 and c.1 from ca-central-1; the three
  // references that lead to no entry add nothing and do not spoil it.
  const Json flat = Json::parse(R"({
    "description": "instance types",
    "af-south-1": {"enum": ["a.1", "b.1"]},
    "us-east-1": "af-south-1",
    "us-west-2": "us-east-1",
    "eu-west-1": "xx-nowhere",
    "ap-south-1": "description",
    "ca-central-1": {"enum": ["c.1"]}
  })");
  using Set = std::optional<std::set<std::string_view>>;
  const std::vector<std::pair<std::optional<std::string_view>, Set>> flat_cases = {
      {"us-east-1", std::set<std::string_view>{"a.1", "b.1"}},
      {"af-south-1", std::set<std::string_view>{"a.1", "b.1"}},
      {"us-west-2", std::nullopt},   // one step only: a region naming a shared region is no entry
      {"eu-west-1", std::nullopt},   // names no region of the document
      {"ap-south-1", std::nullopt},  // names a member that is not an entry
      {std::nullopt, std::set<std::string_view>{"a.1", "b.1", "c.1"}},
  };
  for (const auto& [region, expected] : flat_cases) {
    EXPECT_EQ(re::flat_allowed_value_set(flat, region), expected) << region.value_or("<no region>");
    const re::FlatAllowedSets sets;
    EXPECT_EQ(sets.get(flat, region), expected) << region.value_or("<no region>");
  }
  EXPECT_EQ(re::region_entry(flat, "us-east-1"), re::region_entry(flat, "af-south-1"));

  // The shared document holds two entries for four regions, and the written one spells out all
  // four, so a reader that mishandles a reference gives a different answer for us-east-1 or
  // eu-west-1.
  Json shared = regions_doc({{"af-south-1", {"c", "d"}}, {"us-west-2", {"e", "f", "g"}}});
  shared["us-east-1"] = "af-south-1";
  shared["eu-west-1"] = "us-west-2";
  const Json written = regions_doc(
      {{"af-south-1", {"c", "d"}}, {"us-east-1", {"c", "d"}}, {"us-west-2", {"e", "f", "g"}}, {"eu-west-1", {"e", "f", "g"}}});
  const Json mysql = Json{{"Engine", "mysql"}};
  // The values cover both outcomes: "c" is on the list of af-south-1 and us-east-1, "e" on the
  // list of the other two, and "x" on neither.
  for (const char* value : {"c", "e", "x"}) {
    for (const std::optional<std::string_view> region :
         {std::optional<std::string_view>("us-east-1"), std::optional<std::string_view>("eu-west-1"),
          std::optional<std::string_view>("af-south-1"), std::optional<std::string_view>()}) {
      const auto lookup = re::json_object_lookup(mysql);
      EXPECT_EQ(re::conditional_document_mismatch(shared, "DBInstanceClass", false, lookup, value, region),
                re::conditional_document_mismatch(written, "DBInstanceClass", false, lookup, value, region))
          << value << " " << region.value_or("<no region>");
    }
  }
  // Agreement alone would also hold if both documents were misread in the same way, so these two
  // checks fix the answers: us-east-1 takes the list of "c" and "d", which allows "c" and rejects
  // "e".
  EXPECT_EQ(re::conditional_document_mismatch(shared, "DBInstanceClass", false, re::json_object_lookup(mysql), "c",
                                              "us-east-1"),
            std::nullopt);
  EXPECT_TRUE(re::conditional_document_mismatch(shared, "DBInstanceClass", false, re::json_object_lookup(mysql), "e",
                                                "us-east-1"));
}

// A conditional schema that keeps a list its branches share once, under "$defs": a branch names
// it with {"$ref": "#/$defs/<name>"}, and every reader answers as for the written-out schema.
TEST(AnalysesRegionValues, SharedBranchLists) {
  const Json& written = conditional_region();
  // This has to be a copy, because the loop rewrites the branches in place while the written
  // schema stays the yardstick.
  Json shared = written;
  Json defs = Json::object();
  for (std::size_t i = 0; i < shared["allOf"].size(); ++i) {
    Json& target = shared["allOf"][i]["then"]["properties"]["DBInstanceClass"];
    const std::string name = "Classes" + std::to_string(i);
    // The list is copied to the definitions before the reference overwrites it, since target
    // refers into the branch itself. For the first branch, Classes0 receives the enum of db.b and
    // db.a, and the branch keeps just a $ref to it. The last branch moves its enum that is not a
    // list as well, so a reference must not make it usable.
    defs[name] = target;
    target = Json{{"$ref", "#/$defs/" + name}};
  }
  shared["$defs"] = defs;
  for (const char* properties : {R"({"Engine": "mysql"})", R"({"Engine": "postgres"})",
                                 R"({"Engine": "mysql", "LicenseModel": "license-included"})", R"({})"}) {
    const Json p = Json::parse(properties);
    const auto lookup = re::json_object_lookup(p);
    EXPECT_EQ(re::conditional_branch_enums(shared, "DBInstanceClass", false, lookup),
              re::conditional_branch_enums(written, "DBInstanceClass", false, lookup))
        << properties;
    // The same schema as a region's entry that other regions name.
    Json shared_regions = Json::object();
    // The $defs member now sits inside the region's entry, so a reference has to be resolved
    // against that entry and not against the whole document of regions.
    shared_regions["af-south-1"] = shared;
    // Here a reader follows two steps: from us-east-1 to the entry of af-south-1, then from a
    // branch to its list under $defs.
    shared_regions["us-east-1"] = "af-south-1";
    Json written_regions = Json::object();
    written_regions["af-south-1"] = written;
    written_regions["us-east-1"] = written;
    for (const char* value : {"db.a", "db.x", "db.zz"}) {
      for (const std::optional<std::string_view> region :
           {std::optional<std::string_view>("us-east-1"), std::optional<std::string_view>()}) {
        EXPECT_EQ(re::conditional_document_mismatch(shared_regions, "DBInstanceClass", false, lookup, value, region),
                  re::conditional_document_mismatch(written_regions, "DBInstanceClass", false, lookup, value, region))
            << properties << " " << value << " " << region.value_or("<no region>");
      }
    }
  }

  // Which list a branch allows; a reference of another form, to a name "$defs" lacks or to an
  // entry without a list is a branch without a list.
  const Json schema = Json::parse(R"({"$defs": {"Classes": {"enum": ["db.a"]}, "Loose": {"enum": "db.a"}},
                                      "Other": {"Classes": {"enum": ["db.b"]}}})");
  const Json* classes = &schema["$defs"]["Classes"]["enum"];
  // The target is pasted in as JSON text, so a case can give the property whatever shape it needs;
  // the closing braces end the three objects opened before it.
  const auto branch = [](const char* target) {
    return Json::parse(std::string(R"({"then": {"properties": {"DBInstanceClass": )") + target + "}}}");
  };
  const Json own = branch(R"({"enum": ["db.c"]})");
  // A reference next to an enum wins over it, as the case with db.c beside the $ref shows. The
  // list under Other exists, yet a path outside $defs does not reach it.
  const std::vector<std::pair<Json, const Json*>> cases = {
      {own, &own["then"]["properties"]["DBInstanceClass"]["enum"]},
      {branch(R"({"$ref": "#/$defs/Classes"})"), classes},
      {branch(R"({"$ref": "#/$defs/Missing"})"), nullptr},
      {branch(R"({"$ref": "#/$defs/Loose"})"), nullptr},
      {branch(R"({"$ref": "#/Other/Classes"})"), nullptr},
      {branch(R"({"$ref": "Classes"})"), nullptr},
      {branch(R"({"$ref": "#/$defs/Classes", "enum": ["db.c"]})"), classes},
      {branch(R"({"enum": "db.c"})"), nullptr},
      {Json::parse(R"({"then": {}})"), nullptr},
  };
  for (const auto& [b, expected] : cases) {
    const Json* got = re::branch_allowed_list(schema, b, "DBInstanceClass");
    if (expected == nullptr || expected == classes) {
      EXPECT_EQ(got, expected) << b;  // a shared list is the schema's own, not a copy
    } else {
      ASSERT_NE(got, nullptr) << b;  // the branch's own list (the case holds a copy of it)
      EXPECT_EQ(*got, *expected) << b;
    }
  }
}

// Without a region, regions that share an entry are read once: the resource's properties are
// looked up as often for a document whose every known region names one entry as for a
// document of that one entry.
TEST(AnalysesRegionValues, SharedEntriesAreReadOnceWithoutRegion) {
  const auto lookups = [](const Json& document, const char* value) {
    std::size_t calls = 0;
    const Json properties{{"Engine", "mysql"}};
    const auto inner = re::json_object_lookup(properties);
    const re::PropertyLookup counting = [&](std::string_view name) {
      ++calls;
      return inner(name);
    };
    (void)re::conditional_document_mismatch(document, "DBInstanceClass", false, counting, value, std::nullopt);
    return calls;
  };
  Json one = Json::object();
  one["af-south-1"] = conditional_region();
  Json all = one;
  // Each other known region becomes a name for the same entry, so reading it again per region
  // would multiply the count.
  for (std::string_view region : formwork::template_model::regions::KNOWN_REGIONS) {
    if (region != "af-south-1") all[std::string(region)] = "af-south-1";
  }
  // This guards the comparison: with few regions the equal counts below would prove little.
  ASSERT_GE(all.size(), 40U);
  for (const char* value : {"db.a", "db.zz"}) {
    // Two counts of 0 would also be equal, so the search has to have asked at least once.
    EXPECT_GT(lookups(one, value), 0U) << value;
    EXPECT_EQ(lookups(all, value), lookups(one, value)) << value;
  }
}

// Without a region, a list that every known region shares is read once for the union, as
// for a document that holds it in one region alone; regions with lists of their own are each
// read.
TEST(AnalysesRegionValues, SharedFlatListsAreReadOnceForTheUnion) {
  Json types = Json::array();
  // The zero padding makes 300 distinct names from t000.large to t299.large, so the size of the
  // union shows that none was lost.
  for (int i = 0; i < 300; ++i) types.push_back(fmt::format("t{:03}.large", i));
  Json one = Json::object();
  one["af-south-1"] = Json{{"enum", types}};
  Json shared = one;
  for (std::string_view region : formwork::template_model::regions::KNOWN_REGIONS) {
    if (region != "af-south-1") shared[std::string(region)] = "af-south-1";
  }
  ASSERT_GE(shared.size(), 40U);
  Json two = shared;
  two["us-east-1"] = Json{{"enum", Json::array({"z.1", "t001.large"})}};
  const auto members_read = [](const Json& document) {
    // The counter keeps running across calls, so the difference is what belongs to this one.
    const std::size_t before = re::detail::flat_list_members_read();
    const auto set = re::flat_allowed_value_set(document, std::nullopt);
    return std::make_pair(re::detail::flat_list_members_read() - before, set ? set->size() : 0U);
  };
  // Each case gives the members read and then the size of the union. Sharing costs nothing beyond
  // the 300 reads; the separate list of us-east-1 adds 2 reads, 300 + 2 = 302, but one new value,
  // 300 + 1 = 301, as t001.large was there already.
  const std::vector<std::pair<const Json*, std::pair<std::size_t, std::size_t>>> cases = {
      {&one, {300, 300}},
      {&shared, {300, 300}},
      {&two, {302, 301}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(members_read(*cases[i].first), cases[i].second) << "case " << i;
}

TEST(AnalysesRegionValues, AnyConcreteString) {
  const auto s = ResolvedValue::concrete(Json("t3.micro"));
  const auto ref = ResolvedValue::reference("X", rv::RefKind::ref());
  const auto dyn = ResolvedValue::dynamic("deployment");
  // Lists and enumerations count if one member does, and conditionals count on either side, so the
  // text under D is found two levels down. A map is not searched, and a concrete value has to be a
  // string itself: a concrete array that holds one does not count, although a resolved list does.
  const std::vector<std::pair<rv::ResolvedValuePtr, bool>> cases = {
      {s, true},
      {ResolvedValue::concrete(Json(5)), false},
      {ResolvedValue::concrete(Json::array({"t3.micro"})), false},
      {ResolvedValue::list({ref, s}), true},
      {ResolvedValue::list({ref, dyn}), false},
      {ResolvedValue::enumeration({dyn, s}), true},
      {ResolvedValue::enumeration({}), false},
      {ResolvedValue::conditional("C", dyn, ResolvedValue::conditional("D", ref, s)), true},
      {ResolvedValue::conditional("C", dyn, ref), false},
      {ResolvedValue::map({{"InstanceType", s}}), false},
      {ref, false},
      {dyn, false},
      {ResolvedValue::typed_dynamic("param", "String"), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(re::any_concrete_string(*cases[i].first), cases[i].second) << "case " << i;
}

TEST(AnalysesRegionValues, TemplateHasRegionScopedValue) {
  // Size has no default, so its text is not known from the template, and C lets an If mix a
  // written value with it. The head ends with the Resources line, so the snippets must keep their
  // two-space indent.
  const std::string head =
      "Parameters:\n  Size: {Type: String}\nConditions:\n  C: !Equals [!Ref AWS::Region, us-east-1]\nResources:\n";
  // Both the resource type and the property path decide: InstanceType counts on an Instance but
  // not on a Host or a Queue, and in a Domain it is found under ClusterConfig. For the Cluster,
  // the items are searched beyond the first, and RestrictedInstanceGroups is a second list that
  // counts on its own.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"  I:\n    Type: AWS::EC2::Instance\n    Properties: {InstanceType: t3.micro}\n", true},
      {"  I:\n    Type: AWS::EC2::Instance\n    Properties: {InstanceType: !Ref Size}\n", false},
      {"  I:\n    Type: AWS::EC2::Instance\n    Properties: {InstanceType: !GetAtt Other.Type}\n", false},
      {"  I:\n    Type: AWS::EC2::Instance\n    Properties: {InstanceType: !If [C, t3.micro, !Ref Size]}\n", true},
      {"  I:\n    Type: AWS::EC2::Host\n    Properties: {InstanceType: t3.micro}\n", false},
      {"  D:\n    Type: AWS::OpenSearchService::Domain\n    Properties: {ClusterConfig: {InstanceType: r6g.large}}\n",
       true},
      {"  D:\n    Type: AWS::OpenSearchService::Domain\n    Properties: {ClusterConfig: {Other: r6g.large}}\n", false},
      {"  K:\n    Type: AWS::SageMaker::Cluster\n    Properties: {InstanceGroups: [{InstanceType: ml.t3.medium}]}\n",
       true},
      {"  K:\n    Type: AWS::SageMaker::Cluster\n    Properties: {InstanceGroups: []}\n", false},
      {"  K:\n    Type: AWS::SageMaker::Cluster\n    Properties: {InstanceGroups: [{InstanceCount: 1},"
       " {InstanceType: ml.c5.xlarge}]}\n",
       true},
      {"  Q:\n    Type: AWS::SQS::Queue\n    Properties: {InstanceType: x}\n", false},
      {"  K:\n    Type: AWS::SageMaker::Cluster\n    Properties: {InstanceGroups: [{InstanceType: !Ref Size}],"
       " RestrictedInstanceGroups: [{InstanceType: ml.p5.48xlarge}]}\n",
       true},
  };
  for (const auto& [resources, expected] : cases) {
    const auto m = analyses_test::build(head + resources);
    ASSERT_TRUE(m);
    EXPECT_EQ(re::template_has_region_scoped_value(*m), expected) << resources;
  }
}

TEST(AnalysesRegionValues, ResolveEnumStringAndModelLookup) {
  const auto m = analyses_test::build(R"(
Parameters:
  Size: {Type: String}
Conditions:
  C: !Equals [!Ref "AWS::Region", us-east-1]
Resources:
  R:
    Type: AWS::RDS::DBInstance
    Properties:
      Engine: mysql
      DBInstanceClass: !If [C, db.t3.micro, db.m5.large]
      LicenseModel: !Ref Size
      Port: 3306
      Nested: {Inner: text}
      Listed: [a, b]
      Empty: null
)");
  ASSERT_TRUE(m);
  using formwork::template_model::resolved_value::ConditionScenario;
  const ConditionScenario unchosen;
  const ConditionScenario chose_true = ConditionScenario{}.with("C", true);
  const ConditionScenario chose_false = ConditionScenario{}.with("C", false);
  struct Case {
    const char* path;
    const ConditionScenario& chosen;
    std::optional<std::string> expected;
  };
  // The path starts at the resource and can pass through a map, as in Nested.Inner, but has to end
  // on a string: a number, a map and a list give no text, like a path that leads nowhere.
  const std::vector<Case> cases = {
      {"Properties.Engine", unchosen, "mysql"},
      // A condition is read on the side the scenario sets; left open, neither side is the text.
      {"Properties.DBInstanceClass", unchosen, std::nullopt},
      {"Properties.DBInstanceClass", chose_true, "db.t3.micro"},
      {"Properties.DBInstanceClass", chose_false, "db.m5.large"},
      {"Properties.Engine", chose_false, "mysql"},
      {"Properties.LicenseModel", unchosen, std::nullopt},  // only deployment knows it
      {"Properties.Port", unchosen, std::nullopt},
      {"Properties.Nested.Inner", unchosen, "text"},
      {"Properties.Nested", unchosen, std::nullopt},
      {"Properties.Listed", unchosen, std::nullopt},
      {"Properties.Missing", unchosen, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(re::resolve_enum_string(*m, "R", c.path, c.chosen), c.expected) << c.path << " " << c.chosen.size();
  EXPECT_EQ(re::resolve_enum_string(*m, "Nobody", "Properties.Engine"), std::nullopt);
  // The lookup takes bare property names, without the Properties prefix that resolve_enum_string
  // is given, and carries the scenario it was made with.
  EXPECT_EQ(re::model_property_lookup(*m, "R", chose_false)("DBInstanceClass").text, "db.m5.large");
  EXPECT_EQ(re::model_property_lookup(*m, "R")("DBInstanceClass").text, std::nullopt);
  // An open condition still leaves the property present, since both sides give it a value.
  EXPECT_TRUE(re::model_property_lookup(*m, "R")("DBInstanceClass").present);

  const re::PropertyLookup lookup = re::model_property_lookup(*m, "R");
  const auto engine = lookup("Engine");
  EXPECT_TRUE(engine.present);
  EXPECT_EQ(engine.text, "mysql");
  const auto licence = lookup("LicenseModel");
  EXPECT_TRUE(licence.present);  // present, though no text: a branch mapping it to false does not apply
  EXPECT_EQ(licence.text, std::nullopt);
  EXPECT_FALSE(lookup("Missing").present);
  EXPECT_EQ(lookup("Engine").text, "mysql");  // asked again
}

}  // namespace

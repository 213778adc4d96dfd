// Merging an overlay into the stored schema of its type, and the warnings a stated
// `required` list gives for the names it drops.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formwork/common/log.hpp"
#include "overlay_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::apply_text;
using testing::fixture_store;
using data_source::compiled_schema::NameList;

// Checks what the stored schema looks like once an overlay has been laid over it. The first test
// walks a table: for each entry it applies BASE and then the overlay to a new store, so no entry
// sees another's changes, and compares both the merged schema and the warnings. The table pins
// three behaviours: a stated required or allOf replaces the stored one, read-only and dependency
// name lists grow by union, and keywords the overlay leaves out keep their stored values. The
// other tests cover which conditionals get full enforcement and how two overlays of one type
// combine.
constexpr const char* MERGE_T = "Org::Test::Thing";

// The two allOf entries end up in different lists of the compiled schema, the plain one in all_of
// and the conditional in if_then_else, so a case can tell whether both are replaced together.
constexpr const char* BASE = R"({
  "properties": {
    "Name": {"type": "string", "pattern": "^[a-z]+$"},
    "Mode": {"type": "string", "enumCaseInsensitive": ["fast", "slow"]},
    "Outer": {"type": "object", "required": ["X", "Y"],
              "properties": {"X": {"type": "string"}, "Y": {"type": "string"}}},
    "Tags": {"type": "array"}
  },
  "required": ["Name", "Mode"],
  "readOnlyProperties": ["/properties/Arn", "/properties/Id"],
  "dependentRequired": {"Name": ["Mode"]},
  "allOf": [
    {"required": ["Name"]},
    {"if": {"required": ["Mode"]}, "then": {"required": ["Tags"]}}
  ]
})";

// The check runs on the schema after the merge, and the warnings are compared as a whole list, so
// an empty list demands that the overlay gives none.
struct MergeCase {
  const char* label;
  const char* overlay;
  std::function<void(const CompiledSchema&)> check;
  std::vector<std::string> warnings;  // removed-required warnings, in order
};

// The names arrive already quoted and joined, as in "'Name', 'Mode'", and the place is either "the
// resource" or a quoted property such as "'Outer'". The type name is written out in the text and
// must stay equal to MERGE_T.
std::string removed(std::string_view names, std::string_view where) {
  return fmt::format(
      "Additional schema for 'Org::Test::Thing': the stated 'required' list removes {} from {}. "
      "An overlay that states 'required' replaces the previous list; omit the keyword to keep it.",
      names, where);
}

std::vector<MergeCase> cases() {
  return {
      {"stated required replaces", R"({"required": ["Tags"]})",
       [](const CompiledSchema& s) { EXPECT_EQ(s.required, (NameList{"Tags"})); },
       {removed("'Name', 'Mode'", "the resource")}},
      {"empty required empties", R"({"required": []})",
       [](const CompiledSchema& s) { EXPECT_TRUE(s.required.empty()); },
       {removed("'Name', 'Mode'", "the resource")}},
      {"unstated required keeps every list", R"({"properties": {"Outer": {"properties": {"X": {"maxLength": 3}}}}})",
       [](const CompiledSchema& s) {
         // The overlay passes through Outer down to X without stating required at either level, so
         // neither list may change; an absent keyword differs from the empty list of the case
         // before.
         EXPECT_EQ(s.required, (NameList{"Name", "Mode"}));
         EXPECT_EQ(s.properties.at("Outer").required, (NameList{"X", "Y"}));
         EXPECT_EQ(s.properties.at("Outer").properties.at("X").max_length, 3u);
       },
       {}},
      {"nested stated required", R"({"properties": {"Outer": {"required": ["Y"]}}})",
       [](const CompiledSchema& s) { EXPECT_EQ(s.properties.at("Outer").required, (NameList{"Y"})); },
       {removed("'X'", "'Outer'")}},
      {"keyword laid over keeps the rest", R"({"properties": {"Name": {"maxLength": 5}}})",
       [](const CompiledSchema& s) {
         const auto& p = s.properties.at("Name");
         EXPECT_EQ(p.pattern, "^[a-z]+$");
         EXPECT_EQ(p.max_length, 5u);
       },
       {}},
      {"case-sensitive values over case-insensitive ones", R"({"properties": {"Mode": {"enum": ["turbo"]}}})",
       [](const CompiledSchema& s) {
         const auto& p = s.properties.at("Mode");
         // The overlay states plain enum, but the stored property matches without regard to case.
         // The new values replace fast and slow in the case-insensitive list, so the property
         // never carries both kinds of list at once.
         EXPECT_TRUE(p.enum_values.empty());
         EXPECT_EQ(p.enum_case_insensitive, (std::vector<Json>{"turbo"}));
       },
       {}},
      {"read-only pointers appended once",
       R"({"readOnlyProperties": ["/properties/Id", "/properties/Url", "/properties/Url"]})",
       [](const CompiledSchema& s) {
         // Stored Arn and Id plus Id, Url, Url gives three names: the stored ones keep their
         // places and the repeated Url counts once.
         EXPECT_EQ(s.read_only_properties, (NameList{"Arn", "Id", "Url"}));
       },
       {}},
      {"dependencies merge per name", R"({"dependentRequired": {"Name": ["Tags", "Mode"], "Tags": ["Name"]}})",
       [](const CompiledSchema& s) {
         EXPECT_EQ(s.dependent_required.at("Name"), (NameList{"Mode", "Tags"}));
         EXPECT_EQ(s.dependent_required.at("Tags"), (NameList{"Name"}));
       },
       {}},
      {"plain allOf replaces the conditionals too", R"({"allOf": [{"required": ["Tags"]}]})",
       [](const CompiledSchema& s) {
         ASSERT_EQ(s.all_of.size(), 1u);
         EXPECT_EQ(s.all_of[0].required, (NameList{"Tags"}));
         // BASE's conditional goes as well, although the overlay states only a plain branch,
         // because both came from the one allOf keyword.
         EXPECT_TRUE(s.if_then_else.empty());
       },
       {}},
      {"conditional allOf replaces the plain branches too",
       R"({"allOf": [{"if": {"required": ["Tags"]}, "then": {"required": ["Outer"]}}]})",
       [](const CompiledSchema& s) {
         EXPECT_TRUE(s.all_of.empty());
         ASSERT_EQ(s.if_then_else.size(), 1u);
         EXPECT_EQ(s.if_then_else[0].condition.required, (NameList{"Tags"}));
       },
       {}},
      {"no allOf keeps both lists", R"({"properties": {"Tags": {"maxItems": 3}}})",
       [](const CompiledSchema& s) {
         EXPECT_EQ(s.all_of.size(), 1u);
         EXPECT_EQ(s.if_then_else.size(), 1u);
       },
       {}},
  };
}

TEST(OverlayMerge, FieldRules) {
  for (const auto& c : cases()) {
    auto store = fixture_store();
    ASSERT_EQ(apply_text(store, MERGE_T, BASE), "");
    // Opened only after BASE is in place, so the sink holds just what the overlay under test logs.
    log::CapturingSink sink(log::Level::Warn);
    auto merged = apply_overlay(store, MERGE_T, Json::parse(c.overlay));
    ASSERT_TRUE(merged) << c.label << ": " << merged.error().message();
    // False means the overlay was merged into a type the store already held; true would mean the
    // type was new.
    EXPECT_FALSE(*merged) << c.label;
    c.check(store.schemas.at(MERGE_T).get());
    std::vector<std::string> warnings;
    for (const auto& r : sink.records_for("schema_validator::overlay")) warnings.push_back(r.message);
    EXPECT_EQ(warnings, c.warnings) << c.label;
  }
}

// Only conditionals an overlay states are enforced in full; stored ones that the
// overlay leaves in place keep their narrower enforcement.
TEST(OverlayMerge, FullEnforcementOnlyOnOverlayConditionals) {
  auto store = fixture_store();
  CompiledSchema stored;
  stored.type_name = MERGE_T;
  stored.properties["Name"].type = data_source::compiled_schema::PropType::single("string");
  stored.if_then_else.emplace_back();
  stored.properties["Name"].if_then_else.emplace_back();
  store.schemas.emplace(MERGE_T, stored);

  ASSERT_EQ(apply_text(store, MERGE_T, R"({"properties": {"Other": {"type": "string",
      "allOf": [{"if": {"required": ["A"]}, "then": {"required": ["B"]}}]}}})"), "");
  const auto& s = store.schemas.at(MERGE_T).get();
  EXPECT_FALSE(s.if_then_else.at(0).full_enforcement);
  EXPECT_FALSE(s.properties.at("Name").if_then_else.at(0).full_enforcement);

  ASSERT_EQ(apply_text(store, MERGE_T, R"({"allOf": [{"if": {"required": ["Name"]},
      "then": {"properties": {"Name": {"if": {"required": ["C"]}, "then": {"required": ["D"]}}}}}]})"), "");
  // Looked up again after the second merge. The overlay's allOf has replaced the root list, so
  // index 0 is now its own conditional, and the flag must also reach the conditional nested inside
  // its then branch.
  const auto& replaced = store.schemas.at(MERGE_T).get().if_then_else.at(0);
  EXPECT_TRUE(replaced.full_enforcement);
  ASSERT_TRUE(replaced.then_schema);
  EXPECT_TRUE(replaced.then_schema->properties.at("Name").if_then_else.at(0).full_enforcement);
}

TEST(OverlayMerge, SecondOverlayMergesIntoFirst) {
  auto store = fixture_store();
  auto first = apply_overlay(store, MERGE_T, Json::parse(R"({"properties": {"A": {"type": "string"}}})"));
  auto second = apply_overlay(store, MERGE_T, Json::parse(R"({"properties": {"B": {"type": "string"}}})"));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*second);
  EXPECT_EQ(store.schemas.at(MERGE_T).get().properties.size(), 2u);
}

}  // namespace
}  // namespace formwork::schema_validator

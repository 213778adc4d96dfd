// Intrinsic keys and case-insensitive allowed values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/schema_validator/validate/value_keywords.hpp"

namespace formwork::schema_validator {
namespace {

TEST(ValueKeywords, IntrinsicKeysAndObjects) {
  struct Row {
    const char* key;
    bool intrinsic;
  };
  // Keys match exactly and with their case. Fn::ForEach also accepts a name after a second "::",
  // but a single trailing colon is not enough, and Fn::Unknown shows that the "Fn::" prefix alone
  // does not make a key intrinsic.
  const std::vector<Row> rows = {{"Ref", true},          {"Condition", true},          {"Fn::EachMemberEquals", true},
                                 {"Fn::ForEach", true},  {"Fn::ForEach::Buckets", true}, {"Fn::ForEach:", false},
                                 {"ref", false},         {"Fn::if", false},            {"", false},
                                 {"Fn::Unknown", false}};
  for (const auto& row : rows) EXPECT_EQ(is_intrinsic_key(row.key), row.intrinsic) << row.key;
  // One intrinsic key makes the object intrinsic; a second key beside it does not, even when both
  // are intrinsic, and an array holding such a name is no object.
  EXPECT_TRUE(is_intrinsic_object(Json::parse(R"({"Fn::Sub": "x"})")));
  EXPECT_FALSE(is_intrinsic_object(Json::parse(R"({"Fn::Sub": "x", "Ref": "y"})")));
  EXPECT_FALSE(is_intrinsic_object(Json::parse(R"(["Ref"])")));
}

TEST(ValueKeywords, CaseInsensitiveAllowedValues) {
  struct Row {
    Json value;
    std::vector<Json> members;
    bool matches;
  };
  // Numbers and strings compare by their text in both directions, a match may stand at a later
  // member, trailing spaces are kept, and an empty member list matches nothing.
  const std::vector<Row> rows = {
      {Json("GP2"), {Json("gp2")}, true},
      {Json("gp2"), {Json("gp3"), Json("GP2")}, true},
      {Json("É"), {Json("é")}, false},  // only ASCII letters fold
      {Json("gp2 "), {Json("gp2")}, false},
      {Json(5), {Json("5")}, true},
      {Json("5"), {Json(5)}, true},
      {Json("x"), {}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(enum_matches_case_insensitive(row.value, row.members), row.matches) << row.value.dump();
}

}  // namespace
}  // namespace formwork::schema_validator

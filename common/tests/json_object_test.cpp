// The JSON value's objects: members keep insertion order through every operation, and a key
// is found through the hash index, not by comparing it with the members in turn.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formwork/common/json.hpp"
#include "formwork/common/keyed_hash.hpp"

namespace {

using formwork::Json;

TEST(JsonObject, MembersKeepInsertionOrder) {
  struct Case {
    const char* name;
    Json (*build)();
    const char* dump;
  };
  const Case cases[] = {
      {"parsed", [] { return Json::parse(R"({"z":1,"a":2,"m":3})"); }, R"({"z":1,"a":2,"m":3})"},
      {"a repeated key keeps its first place and its last value",
       [] { return Json::parse(R"({"b":1,"a":2,"b":3})"); }, R"({"b":3,"a":2})"},
      {"built member by member",
       [] {
         Json j = Json::object();
         j["y"] = 1;
         j["x"] = 2;
         j.emplace("w", 3);
         j["y"] = 4;
         return j;
       },
       R"({"y":4,"x":2,"w":3})"},
      {"erasing keeps the order of the rest",
       [] {
         Json j = Json::parse(R"({"a":1,"b":2,"c":3,"d":4})");
         j.erase("b");
         j.erase(j.find("d"));
         j["b"] = 5;
         return j;
       },
       R"({"a":1,"c":3,"b":5})"},
      {"copied and updated",
       [] {
         Json j = Json::parse(R"({"a":1,"b":2})");
         Json k = j;
         k.update(Json::parse(R"({"c":3,"a":0})"));
         return k;
       },
       R"({"a":0,"b":2,"c":3})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.build().dump(), c.dump) << c.name;
}

TEST(JsonObject, EqualityFollowsOrderAndLookupsTakeViews) {
  const Json ab = Json::parse(R"({"a":1,"b":2})");
  EXPECT_EQ(ab, Json::parse(R"({"a":1,"b":2})"));
  EXPECT_NE(ab, Json::parse(R"({"b":2,"a":1})"));
  const std::string_view key = "b";
  EXPECT_TRUE(ab.contains(key));
  EXPECT_EQ(ab.at(key), 2);
  EXPECT_EQ(ab.find(std::string_view("c")), ab.end());
}

// Key comparisons for looking every member of an n-member object up once.
std::uint64_t comparisons_for_lookups(std::size_t n) {
  Json j = Json::object();
  for (std::size_t i = 0; i < n; ++i) j["key" + std::to_string(i)] = i;
  const std::uint64_t before = formwork::detail::json_key_comparisons;
  for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(j.contains("key" + std::to_string(i)));
  return formwork::detail::json_key_comparisons - before;
}

TEST(JsonObject, LookupsCompareAboutOneKeyWhateverTheSize) {
  const std::uint64_t small = comparisons_for_lookups(2000);
  const std::uint64_t large = comparisons_for_lookups(8000);
  EXPECT_GE(small, 2000u);
  EXPECT_LE(large, 8000u * 2) << "a lookup compared many keys";
}

TEST(KeyedHash, SameBytesSameHashDifferentBytesApart) {
  EXPECT_EQ(formwork::keyed_hash("Resources"), formwork::keyed_hash(std::string("Resources")));
  EXPECT_NE(formwork::keyed_hash("Resources"), formwork::keyed_hash("Resourcez"));
  EXPECT_NE(formwork::keyed_hash(""), formwork::keyed_hash(std::string_view("\0", 1)));
}

}  // namespace

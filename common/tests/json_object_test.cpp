// The JSON value's objects: members keep insertion order through every operation; a small
// object compares a key with its few members, a large one finds it through its hash index.
#include <gtest/gtest.h>
#include <cstdint>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/key_index.hpp"
#include "formwork/common/keyed_hash.hpp"

namespace {

using formwork::Json;
using Object = Json::object_t;
constexpr std::size_t kLimit = Object::kIndexAbove;

// Every object value of a document pays for this much beside its members.
static_assert(sizeof(Object) == sizeof(std::vector<std::pair<std::string, Json>>) + sizeof(void*));

// Keys sharing a long prefix: a scan would compare the prefix again and again.
std::string key_of(std::size_t i) { return std::string(40, 'k') + std::to_string(i); }

Object numbered(std::size_t n) {
  Object o;
  for (std::size_t i = 0; i < n; ++i) o.emplace(key_of(i), i);
  return o;
}

// Checks that `o` holds exactly `expected` keys in that order, each found at its place.
void expect_members(const Object& o, const std::vector<std::string>& expected, const std::string& what) {
  ASSERT_EQ(o.size(), expected.size()) << what;
  EXPECT_EQ(o.indexed(), expected.size() > kLimit) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((o.begin() + static_cast<std::ptrdiff_t>(i))->first, expected[i]) << what;
    const auto it = o.find(expected[i]);
    ASSERT_NE(it, o.end()) << what << ": " << expected[i];
    EXPECT_EQ(it - o.begin(), static_cast<std::ptrdiff_t>(i)) << what << ": " << expected[i];
    EXPECT_TRUE(o.contains(std::string_view(expected[i])));
    EXPECT_EQ(o.count(expected[i].c_str()), 1u);
  }
  EXPECT_EQ(o.find(std::string_view("absent")), o.end()) << what;
  EXPECT_FALSE(o.contains("absent")) << what;
}

std::vector<std::string> keys_of(std::initializer_list<std::size_t> positions) {
  std::vector<std::string> out;
  for (std::size_t p : positions) out.push_back(key_of(p));
  return out;
}

std::vector<std::string> key_range(std::size_t from, std::size_t to) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < to; ++i) out.push_back(key_of(i));
  return out;
}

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

TEST(JsonObject, ObjectsKeepOrderAndLookupsAcrossTheIndexThreshold) {
  struct Case {
    const char* name;
    Object (*build)();
    std::vector<std::string> expected;
  };
  const std::size_t big = kLimit + 4;
  const Case cases[] = {
      {"at the threshold", [] { return numbered(kLimit); }, key_range(0, kLimit)},
      {"grown one past the threshold", [] { return numbered(kLimit + 1); }, key_range(0, kLimit + 1)},
      {"erased below the threshold from the middle",
       [] {
         Object o = numbered(kLimit + 1);
         o.erase(key_of(1));
         return o;
       },
       [] {
         auto k = key_range(0, kLimit + 1);
         k.erase(k.begin() + 1);
         return k;
       }()},
      {"erased from the middle, still indexed",
       [] {
         Object o = numbered(kLimit + 4);
         o.erase(key_of(2));
         o.erase(o.find(key_of(5)), o.find(key_of(7)));
         return o;
       },
       [] {
         auto k = key_range(0, kLimit + 4);
         k.erase(k.begin() + 5, k.begin() + 7);
         k.erase(k.begin() + 2);
         return k;
       }()},
      {"erased from the end, still indexed",
       [] {
         Object o = numbered(kLimit + 4);
         o.erase(std::prev(o.end()));
         o.erase(o.find(key_of(kLimit + 1)), o.end());
         return o;
       },
       key_range(0, kLimit + 1)},
      {"erased below, then grown past again",
       [] {
         Object o = numbered(kLimit + 2);
         o.erase(o.begin(), o.begin() + 4);
         for (std::size_t i = kLimit + 2; i < kLimit + 6; ++i) o.emplace(key_of(i), i);
         return o;
       },
       key_range(4, kLimit + 6)},
      {"repeated keys refused, first value kept",
       [] {
         Object o = numbered(big);
         EXPECT_FALSE(o.emplace(key_of(3), 99).second);
         EXPECT_FALSE(o.insert({key_of(0), 99}).second);
         EXPECT_EQ(o.at(key_of(3)), 3);
         Object small = numbered(2);
         EXPECT_FALSE(small.emplace(key_of(1), 99).second);
         EXPECT_EQ(small.at(key_of(1)), 1);
         return o;
       },
       key_range(0, big)},
      {"built from a list with a repeated key",
       [] {
         std::vector<std::pair<std::string, Json>> list;
         for (std::size_t i = 0; i < big; ++i) list.emplace_back(key_of(i), i);
         list.emplace_back(key_of(0), 99);
         Object o(list.begin(), list.end());
         EXPECT_EQ(o.at(key_of(0)), 0);
         return o;
       },
       key_range(0, big)},
      {"copied, then the original changed",
       [] {
         Object o = numbered(big);
         Object copy = o;
         o.erase(key_of(0));
         o.emplace("extra", 1);
         return copy;
       },
       key_range(0, big)},
      {"moved",
       [] {
         Object o = numbered(big);
         Object moved = std::move(o);
         o = numbered(1);  // a moved-from object is usable again
         EXPECT_EQ(o.size(), 1u);
         return moved;
       },
       key_range(0, big)},
      {"assigned over a larger object",
       [] {
         Object o = numbered(big * 3);
         const Object small = numbered(3);
         o = small;
         return o;
       },
       key_range(0, 3)},
      {"cleared and refilled",
       [] {
         Object o = numbered(big);
         o.clear();
         o.emplace(key_of(7), 7);
         return o;
       },
       keys_of({7})},
  };
  for (const auto& c : cases) expect_members(c.build(), c.expected, c.name);
}

TEST(JsonObject, EqualityAndOrderingFollowMembersInOrder) {
  const std::size_t big = kLimit + 3;
  EXPECT_EQ(numbered(big), numbered(big));
  EXPECT_NE(numbered(big), numbered(big - 1));
  Object swapped;
  for (std::size_t i = big; i-- > 0;) swapped.emplace(key_of(i), i);
  EXPECT_NE(numbered(big), swapped);
  Object changed = numbered(big);
  changed.at(key_of(4)) = "x";
  EXPECT_NE(numbered(big), changed);
  EXPECT_TRUE(numbered(big - 1) < numbered(big));
  EXPECT_FALSE(numbered(big) < numbered(big));
  EXPECT_EQ(numbered(2) <=> numbered(2), std::partial_ordering::equivalent);
  // An object indexed once and erased back compares equal to one never indexed.
  Object shrunk = numbered(big);
  shrunk.erase(shrunk.begin() + 3, shrunk.end());
  EXPECT_EQ(shrunk, numbered(3));
}

TEST(JsonObject, LookupsInALargeObjectCompareFewKeys) {
  // 100,000 keys sharing a 40-byte prefix: each lookup, hit or miss, compares a bounded number
  // of keys (only keys whose hash matches are compared at all).
  const std::size_t n = 100000;
  Object o = numbered(n);
  ASSERT_TRUE(o.indexed());
  std::uint64_t before = formwork::detail::json_key_comparisons;
  for (std::size_t i = 0; i < n; ++i) ASSERT_NE(o.find(key_of(i)), o.end());
  EXPECT_LE(formwork::detail::json_key_comparisons - before, n + n / 100);
  before = formwork::detail::json_key_comparisons;
  for (std::size_t i = n; i < 2 * n; ++i) ASSERT_EQ(o.find(key_of(i)), o.end());
  EXPECT_LE(formwork::detail::json_key_comparisons - before, n / 100);
  // Erasing from the middle keeps every remaining member reachable at its new place.
  o.erase(o.begin() + 10, o.begin() + 20);
  o.erase(key_of(n - 1));
  ASSERT_EQ(o.size(), n - 11);
  for (std::size_t i : {0, 9, 20, 50000, 99998}) {
    const auto it = o.find(key_of(i));
    ASSERT_NE(it, o.end()) << i;
    EXPECT_EQ(it->second, i);
  }
  EXPECT_EQ(o.find(key_of(15)), o.end());
}

TEST(JsonObject, SmallObjectsCompareAtMostTheirMembers) {
  const Object o = numbered(kLimit);
  const std::uint64_t before = formwork::detail::json_key_comparisons;
  EXPECT_FALSE(o.contains("absent"));
  EXPECT_EQ(formwork::detail::json_key_comparisons - before, kLimit);
}

TEST(KeyIndex, RemovalsKeepEveryOtherKeyReachable) {
  // Many removals from one table, in an order that breaks probe runs, then the rest checked.
  formwork::KeyIndex index;
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < 5000; ++i) {
    keys.push_back("k" + std::to_string(i));
    index.insert(keys.back(), i);
  }
  auto key_at = [&](std::size_t i) { return std::string_view(keys[i]); };
  for (std::size_t i = 0; i < keys.size(); i += 3) index.remove(keys[i], i);
  EXPECT_EQ(index.size(), 5000u - 1667u);
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(index.find(keys[i], key_at), i % 3 == 0 ? formwork::KeyIndex::npos : i) << i;
  // Renumbering after a range leaves the list: positions 1..2 gone, later ones two lower.
  keys.erase(keys.begin() + 1, keys.begin() + 3);
  index.remove_range(1, 2);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::size_t original = i == 0 ? 0 : i + 2;
    EXPECT_EQ(index.find(keys[i], key_at), original % 3 == 0 ? formwork::KeyIndex::npos : i) << i;
  }
}

TEST(KeyedHash, SameBytesSameHashDifferentBytesApart) {
  EXPECT_EQ(formwork::keyed_hash("Resources"), formwork::keyed_hash(std::string("Resources")));
  EXPECT_NE(formwork::keyed_hash("Resources"), formwork::keyed_hash("Resourcez"));
  EXPECT_NE(formwork::keyed_hash(""), formwork::keyed_hash(std::string_view("\0", 1)));
}

// SipHash-1-3 written out byte by byte from its definition, under the process key.
std::uint64_t reference_siphash13(std::string_view bytes) {
  const formwork::HashKey& k = formwork::process_hash_key();
  std::uint64_t v0 = k.k0 ^ 0x736f6d6570736575ULL, v1 = k.k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k.k0 ^ 0x6c7967656e657261ULL, v3 = k.k1 ^ 0x7465646279746573ULL;
  const auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  const auto round = [&] {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  };
  const auto absorb = [&](std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  };
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i % 8));
    if (i % 8 == 7) {
      absorb(word);
      word = 0;
    }
  }
  absorb(word | (static_cast<std::uint64_t>(bytes.size()) << 56));
  v2 ^= 0xff;
  round(), round(), round();
  return v0 ^ v1 ^ v2 ^ v3;
}

TEST(KeyedHash, MatchesSipHashAtEveryTailLengthAndOffset) {
  // Every tail length with and without whole words before it, read from unaligned starts,
  // with bytes of all values (the high bit included) around the run that must not leak in.
  std::string buffer(64 + 16, '\0');
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>(0x9d * i + 0x41);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t length = 0; length <= 40; ++length) {
      const std::string_view run(buffer.data() + 8 + offset, length);
      EXPECT_EQ(formwork::keyed_hash(run), reference_siphash13(run)) << offset << " " << length;
    }
  }
}

}  // namespace

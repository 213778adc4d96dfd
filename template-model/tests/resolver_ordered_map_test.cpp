// The insertion-ordered map of the resolved records: order, replacement in place, lookups on
// both sides of the size where it starts keeping an index, copies, and what a key costs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "formwork/template_model/resolver/ordered_map.hpp"

namespace {

using formwork::template_model::resolver::OrderedMap;

std::string key(std::size_t i) { return "K" + std::to_string(i); }

TEST(OrderedMapTest, KeepsFirstOrderAndFindsEveryKeyAtEachSize) {
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 17u, 300u}) {
    for (bool reserved : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << " keys, reserved " << reserved);
      OrderedMap<std::size_t> map;
      if (reserved) map.reserve(n);
      for (std::size_t i = 0; i < n; ++i) map.insert_or_assign(key(i), i);
      // Replacing every other key keeps its position and takes the new value.
      for (std::size_t i = 0; i < n; i += 2) EXPECT_EQ(map.insert_or_assign(key(i), i + 1000), i + 1000);
      ASSERT_EQ(map.size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(map.entries()[i].first, key(i));
        const std::size_t* found = map.find(key(i));
        ASSERT_NE(found, nullptr) << key(i);
        EXPECT_EQ(*found, i % 2 == 0 ? i + 1000 : i);
      }
      for (const std::string& absent : {std::string(), key(n), std::string("K"), key(0) + "x"})
        EXPECT_FALSE(map.contains(absent)) << absent;

      const OrderedMap<std::size_t> copy = map;
      map.insert_or_assign("later", 1);
      EXPECT_EQ(copy.size(), n);
      EXPECT_FALSE(copy.contains("later"));
      for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(copy.contains(key(i))) << key(i);
    }
  }
}

TEST(OrderedMapTest, KeysCostNoAllocationOfTheirOwn) {
  // Short keys and values stored inline: the map's own allocations grow with the log of the
  // key count (the vectors doubling), not with the count.
  constexpr std::size_t kKeys = 4096;
  OrderedMap<int> map;
  const long long before = fw_test_alloc::allocation_count();
  for (std::size_t i = 0; i < kKeys; ++i) map.insert_or_assign(key(i), 1);
  EXPECT_LT(fw_test_alloc::allocation_count() - before, 64);
  EXPECT_EQ(map.size(), kKeys);
}

}  // namespace

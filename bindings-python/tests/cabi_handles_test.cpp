// The registry of live handles on its own: counts that saturate instead of wrapping, and
// handles that are refused once their object is gone or when their kind is wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "handles.hpp"

namespace {

using formwork::bindings_python::cabi::Boxed;
using formwork::bindings_python::cabi::ObjectKind;
using formwork::bindings_python::cabi::Registry;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(CabiHandles, CountsSaturateAndASaturatedObjectIsNeverDestroyed) {
  auto* block = new Boxed<int>(ObjectKind::SemanticModel, 7, kMax - 1);
  const std::uint64_t h = Registry::publish(block);
  EXPECT_TRUE(Registry::acquire(h, ObjectKind::SemanticModel));
  EXPECT_EQ(block->count(), kMax);
  EXPECT_TRUE(Registry::acquire(h, ObjectKind::SemanticModel));
  EXPECT_EQ(block->count(), kMax);
  Registry::release(block);
  EXPECT_EQ(block->count(), kMax);
  EXPECT_EQ(Registry::find(h, ObjectKind::SemanticModel), block);
  // The block is leaked on purpose: a saturated count has lost track of its holders.
}

TEST(CabiHandles, TheLastReleaseRemovesTheHandleAndKindsAreChecked) {
  auto* block = new Boxed<int>(ObjectKind::CelEngine, 7);
  const std::uint64_t h = Registry::publish(block);
  EXPECT_EQ(Registry::find(h, ObjectKind::RegoEngine), nullptr);
  EXPECT_FALSE(Registry::acquire(h, ObjectKind::RegoEngine));
  EXPECT_EQ(block->count(), 1);
  ASSERT_TRUE(Registry::acquire(h, ObjectKind::CelEngine));
  Registry::release(block);
  EXPECT_EQ(Registry::find(h, ObjectKind::CelEngine), block);
  Registry::release(block);  // destroys it
  EXPECT_EQ(Registry::find(h, ObjectKind::CelEngine), nullptr);
  EXPECT_FALSE(Registry::acquire(h, ObjectKind::CelEngine));
  EXPECT_EQ(Registry::find(0, ObjectKind::CelEngine), nullptr);
}

}  // namespace

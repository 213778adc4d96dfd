// The registry of live handles on its own: counts that saturate instead of wrapping, and
// handles that are refused once their object is gone or when their kind is wrong, and calls
// that keep their object alive.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "handles.hpp"

namespace {

using formwork::bindings_python::cabi::Boxed;
using formwork::bindings_python::cabi::HandleBlock;
using formwork::bindings_python::cabi::ObjectKind;
using formwork::bindings_python::cabi::Registry;

constexpr std::int64_t kHandlesMax = std::numeric_limits<std::int64_t>::max();

TEST(CabiHandles, CountsSaturateAndASaturatedObjectIsNeverDestroyed) {
  auto* block = new Boxed<int>(ObjectKind::SemanticModel, 7, kHandlesMax - 1);
  const std::uint64_t h = Registry::publish(block);
  EXPECT_TRUE(Registry::acquire(h, ObjectKind::SemanticModel));
  EXPECT_EQ(block->count(), kHandlesMax);
  EXPECT_TRUE(Registry::acquire(h, ObjectKind::SemanticModel));
  EXPECT_EQ(block->count(), kHandlesMax);
  EXPECT_TRUE(Registry::release(h, ObjectKind::SemanticModel));
  EXPECT_EQ(block->count(), kHandlesMax);
  EXPECT_EQ(Registry::enter(h, ObjectKind::SemanticModel), block);
  Registry::leave(block);
  EXPECT_EQ(block->count(), kHandlesMax);
  // The block is leaked on purpose: a saturated count has lost track of its holders.
}

TEST(CabiHandles, TheLastReleaseRemovesTheHandleAndKindsAreChecked) {
  auto* block = new Boxed<int>(ObjectKind::CelEngine, 7);
  const std::uint64_t h = Registry::publish(block);
  EXPECT_EQ(Registry::enter(h, ObjectKind::RegoEngine), nullptr);
  EXPECT_FALSE(Registry::acquire(h, ObjectKind::RegoEngine));
  EXPECT_FALSE(Registry::release(h, ObjectKind::RegoEngine));
  EXPECT_EQ(block->count(), 1);
  ASSERT_TRUE(Registry::acquire(h, ObjectKind::CelEngine));
  EXPECT_TRUE(Registry::release(h, ObjectKind::CelEngine));
  EXPECT_EQ(block->count(), 1);
  EXPECT_TRUE(Registry::release(h, ObjectKind::CelEngine));  // destroys it
  EXPECT_FALSE(Registry::release(h, ObjectKind::CelEngine));
  EXPECT_FALSE(Registry::acquire(h, ObjectKind::CelEngine));
  EXPECT_EQ(Registry::enter(h, ObjectKind::CelEngine), nullptr);
  EXPECT_FALSE(Registry::release(0, ObjectKind::CelEngine));
}

// A call takes over the handle's reference and keeps the object until it leaves: the host's
// last reference is gone at once (a free or clone now fails), the object only when the call
// ends.
TEST(CabiHandles, ACallKeepsItsObjectUntilItLeaves) {
  struct Counted {
    int* destroyed;
    explicit Counted(int* d) : destroyed(d) {}
    Counted(Counted&& o) noexcept : destroyed(std::exchange(o.destroyed, nullptr)) {}
    ~Counted() {
      if (destroyed != nullptr) ++*destroyed;
    }
  };
  int destroyed = 0;
  auto* block = new Boxed<Counted>(ObjectKind::SchemaValidator, Counted(&destroyed));
  const std::uint64_t h = Registry::publish(block);
  HandleBlock* held = Registry::enter(h, ObjectKind::SchemaValidator);
  ASSERT_EQ(held, block);
  EXPECT_FALSE(Registry::release(h, ObjectKind::SchemaValidator));
  EXPECT_FALSE(Registry::acquire(h, ObjectKind::SchemaValidator));
  EXPECT_EQ(destroyed, 0);
  Registry::leave(held);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(Registry::enter(h, ObjectKind::SchemaValidator), nullptr);
}

}  // namespace

#pragma once
// Object handles of the C-level interface. A handle is the address of a heap block that holds
// one exported object and its reference count. Every live block is entered in a registry, and
// every handle the host passes in is looked up there (with its object kind) before it is used,
// so a stale, foreign or mistyped handle is refused instead of dereferenced.
#include <atomic>
#include <cstdint>
#include <utility>

namespace formwork::bindings_python::cabi {

enum class ObjectKind : std::uint8_t { CelEngine, RegoEngine, CompositeEngine, SchemaValidator, SemanticModel };

class HandleBlock {
 public:
  // A new block holds the constructor's one reference (`count` other than 1 only in tests).
  explicit HandleBlock(ObjectKind kind, std::int64_t count = 1) noexcept : refs_(count), kind_(kind) {}
  HandleBlock(const HandleBlock&) = delete;
  HandleBlock& operator=(const HandleBlock&) = delete;
  virtual ~HandleBlock() = default;

  ObjectKind kind() const noexcept { return kind_; }
  std::int64_t count() const noexcept { return refs_.load(std::memory_order_acquire); }

 private:
  friend class Registry;
  std::atomic<std::int64_t> refs_;
  ObjectKind kind_;
};

template <class T>
class Boxed final : public HandleBlock {
 public:
  Boxed(ObjectKind kind, T object, std::int64_t count = 1) : HandleBlock(kind, count), object_(std::move(object)) {}
  const T& object() const noexcept { return object_; }

 private:
  T object_;
};

// The registry of live handles. Counts saturate at the largest signed 64-bit value: a
// saturated object is never destroyed, which leaks it rather than freeing it under a holder.
class Registry {
 public:
  // Enters a new block (count 1) and returns its handle. The registry owns the block.
  static std::uint64_t publish(HandleBlock* block);
  // The live block of `kind` behind `handle`, or null. Leaves the count alone.
  static HandleBlock* find(std::uint64_t handle, ObjectKind kind) noexcept;
  // Adds one reference to the live block of `kind` behind `handle`; false when there is none.
  static bool acquire(std::uint64_t handle, ObjectKind kind) noexcept;
  // Gives up one reference; the call that brings the count to 0 destroys the block.
  static void release(HandleBlock* block) noexcept;
};

}  // namespace formwork::bindings_python::cabi

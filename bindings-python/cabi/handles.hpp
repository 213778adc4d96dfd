#pragma once
// Object handles of the C-level interface. A handle is a number the registry gives a heap
// block that holds one exported object and its reference count; numbers count up and are
// never given out twice, so a stale copy the host kept names no object at all instead of
// whatever was made after it. Every handle the host passes in is looked up (with its object
// kind) before it is used, so a stale, foreign or mistyped handle is refused.
//
// All counting happens under the registry's lock, in the same step as the lookup: a call
// that has found its object also holds it until the call ends, whatever other threads do.
#include <cstdint>
#include <utility>

namespace formwork::bindings_python::cabi {

struct RegistryAccess;

enum class ObjectKind : std::uint8_t { CelEngine, RegoEngine, CompositeEngine, SchemaValidator, SemanticModel };

class HandleBlock {
 public:
  // A new block holds the constructor's one reference (`count` other than 1 only in tests).
  explicit HandleBlock(ObjectKind kind, std::int64_t count = 1) noexcept : refs_(count), kind_(kind) {}
  HandleBlock(const HandleBlock&) = delete;
  HandleBlock& operator=(const HandleBlock&) = delete;
  virtual ~HandleBlock() = default;

  ObjectKind kind() const noexcept { return kind_; }
  // The host's references (read under the registry's lock, or when no other thread runs).
  std::int64_t count() const noexcept;

 private:
  friend class Registry;
  friend struct RegistryAccess;
  std::int64_t refs_;      // references the host holds
  std::int64_t calls_ = 0;  // calls running on the object
  std::uint64_t handle_ = 0;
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

// The registry of live handles. A block is destroyed when the host holds no reference and no
// call runs on it. Counts saturate at the largest signed 64-bit value: a saturated object is
// never destroyed, which leaks it rather than freeing it under a holder.
class Registry {
 public:
  // Enters a new block and returns its handle (never 0). The registry owns the block.
  static std::uint64_t publish(HandleBlock* block);
  // Clone: adds one reference to the live block of `kind` behind `handle`; false when none.
  static bool acquire(std::uint64_t handle, ObjectKind kind) noexcept;
  // Free: gives up one reference; false when `handle` names no live block of `kind`.
  static bool release(std::uint64_t handle, ObjectKind kind) noexcept;
  // A call on the object: takes over the reference the handle carries and keeps the block
  // until `leave`. Null (and nothing taken) when `handle` names no live block of `kind`.
  static HandleBlock* enter(std::uint64_t handle, ObjectKind kind) noexcept;
  static void leave(HandleBlock* block) noexcept;
};

}  // namespace formwork::bindings_python::cabi

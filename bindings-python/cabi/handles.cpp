#include "handles.hpp"

#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace formwork::bindings_python::cabi {

namespace {

constexpr std::int64_t SATURATED = std::numeric_limits<std::int64_t>::max();

struct Live {
  std::shared_mutex mutex;
  std::unordered_set<const HandleBlock*> blocks;
};

// Never destroyed, so a call made while the process exits still finds it.
Live& live_blocks() {
  static Live* live = new Live;
  return *live;
}

HandleBlock* lookup(Live& live, std::uint64_t handle, ObjectKind kind) noexcept {
  auto* block = reinterpret_cast<HandleBlock*>(static_cast<std::uintptr_t>(handle));
  if (handle == 0 || live.blocks.find(block) == live.blocks.end()) return nullptr;
  return block->kind() == kind ? block : nullptr;
}

}  // namespace

std::uint64_t Registry::publish(HandleBlock* block) {
  Live& live = live_blocks();
  std::unique_lock lock(live.mutex);
  try {
    live.blocks.insert(block);
  } catch (...) {
    delete block;
    throw;
  }
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
}

HandleBlock* Registry::find(std::uint64_t handle, ObjectKind kind) noexcept {
  Live& live = live_blocks();
  std::shared_lock lock(live.mutex);
  HandleBlock* block = lookup(live, handle, kind);
  return block != nullptr && block->count() > 0 ? block : nullptr;
}

bool Registry::acquire(std::uint64_t handle, ObjectKind kind) noexcept {
  Live& live = live_blocks();
  std::shared_lock lock(live.mutex);
  HandleBlock* block = lookup(live, handle, kind);
  if (block == nullptr) return false;
  std::int64_t c = block->refs_.load(std::memory_order_relaxed);
  do {
    if (c <= 0) return false;  // being destroyed: no reference can be had any more
    if (c == SATURATED) return true;
  } while (!block->refs_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
  return true;
}

void Registry::release(HandleBlock* block) noexcept {
  std::int64_t c = block->refs_.load(std::memory_order_relaxed);
  do {
    if (c == SATURATED || c <= 0) return;
  } while (!block->refs_.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel, std::memory_order_relaxed));
  if (c != 1) return;
  {
    Live& live = live_blocks();
    std::unique_lock lock(live.mutex);
    live.blocks.erase(block);
  }
  delete block;
}

}  // namespace formwork::bindings_python::cabi

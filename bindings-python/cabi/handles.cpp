/*
 * Keeps a process-wide table from numeric handles to heap blocks, guarded by one mutex. Each block
 * carries two counts: references the host holds and calls running on it. A call trades one
 * reference for a running call through enter and gives it back through leave. Whichever of release
 * or leave finds both counts at zero unlinks the block under the lock and deletes it afterwards.
 */
#include "handles.hpp"

#include <limits>
#include <mutex>
#include <unordered_map>

namespace formwork::bindings_python::cabi {

namespace {

constexpr std::int64_t SATURATED = std::numeric_limits<std::int64_t>::max();

struct Live {
  std::mutex mutex;
  std::uint64_t last = 0;  // the last handle given out
  std::unordered_map<std::uint64_t, HandleBlock*> blocks;
};

// Never destroyed, so a call made while the process exits still finds it.
Live& live_blocks() {
  static Live* live = new Live;
  return *live;
}

}  // namespace

std::int64_t HandleBlock::count() const noexcept {
  std::lock_guard lock(live_blocks().mutex);
  return refs_;
}

// The helpers below run under the lock.
struct RegistryAccess {
  static HandleBlock* lookup(Live& live, std::uint64_t handle, ObjectKind kind) noexcept {
    auto it = live.blocks.find(handle);
    // A block whose references are used up can still be in the map while a call runs on it; the
    // count test keeps new callers from reviving it.
    if (it == live.blocks.end() || it->second->kind_ != kind || it->second->refs_ <= 0) return nullptr;
    return it->second;
  }
  // Unlinks a block nobody holds; the caller destroys it after unlocking.
  static HandleBlock* unlink_if_unheld(Live& live, HandleBlock* block) noexcept {
    if (block->refs_ > 0 || block->calls_ > 0) return nullptr;
    live.blocks.erase(block->handle_);
    return block;
  }
  static void drop_reference(HandleBlock* block) noexcept {
    // A saturated count has lost track of the real number, so it must not move down again.
    if (block->refs_ != SATURATED) --block->refs_;
  }
};

std::uint64_t Registry::publish(HandleBlock* block) {
  Live& live = live_blocks();
  std::lock_guard lock(live.mutex);
  try {
    // Incrementing first makes the first handle 1, which keeps 0 free.
    block->handle_ = ++live.last;
    live.blocks.emplace(block->handle_, block);
  } catch (...) {
    // Ownership passed in with the call, so a failed insertion must destroy the block here.
    delete block;
    throw;
  }
  return block->handle_;
}

bool Registry::acquire(std::uint64_t handle, ObjectKind kind) noexcept {
  Live& live = live_blocks();
  std::lock_guard lock(live.mutex);
  HandleBlock* block = RegistryAccess::lookup(live, handle, kind);
  if (block == nullptr) return false;
  if (block->refs_ != SATURATED) ++block->refs_;
  return true;
}

bool Registry::release(std::uint64_t handle, ObjectKind kind) noexcept {
  Live& live = live_blocks();
  HandleBlock* gone = nullptr;
  {
    std::lock_guard lock(live.mutex);
    HandleBlock* block = RegistryAccess::lookup(live, handle, kind);
    if (block == nullptr) return false;
    RegistryAccess::drop_reference(block);
    gone = RegistryAccess::unlink_if_unheld(live, block);
  }
  // Runs after the lock is gone, because the object's destructor may be slow and count() would
  // lock the same mutex again. Deleting null does nothing.
  delete gone;
  return true;
}

HandleBlock* Registry::enter(std::uint64_t handle, ObjectKind kind) noexcept {
  Live& live = live_blocks();
  std::lock_guard lock(live.mutex);
  HandleBlock* block = RegistryAccess::lookup(live, handle, kind);
  if (block == nullptr) return nullptr;
  // No unlink check between these two steps: with one reference and no calls the block goes to 0
  // and 1, and leave then brings it to 0 and 0 and destroys it.
  RegistryAccess::drop_reference(block);
  ++block->calls_;
  return block;
}

void Registry::leave(HandleBlock* block) noexcept {
  Live& live = live_blocks();
  HandleBlock* gone = nullptr;
  {
    std::lock_guard lock(live.mutex);
    // Expects a block that enter returned, once per enter; the running call is what has kept the
    // pointer valid.
    --block->calls_;
    gone = RegistryAccess::unlink_if_unheld(live, block);
  }
  delete gone;
}

}  // namespace formwork::bindings_python::cabi

/*
 * Replaces the global new and delete operators so that heap use is counted in four shared atomic
 * counters, which the query functions read. An allocation adds the block's usable size to the live
 * total and then raises the peak to match, while a deletion subtracts the same size. Both sides
 * ask malloc_usable_size, so no size has to be stored with the block.
 */
#include "alloc_counter.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};
std::atomic<long long> g_count{0};
std::atomic<long long> g_allocated{0};

void* counted_alloc(std::size_t n) {
  // A request for 0 bytes asks for 1, because malloc(0) may return null and that would be taken
  // for a failure.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  g_count.fetch_add(1, std::memory_order_relaxed);
  const auto size = static_cast<long long>(malloc_usable_size(p));
  g_allocated.fetch_add(size, std::memory_order_relaxed);
  const long long live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
  long long peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this value is stored or a higher one is
  // found.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}

void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  // The size must be read before free, while the block still exists.
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

namespace fw_test_alloc {
long long live_bytes() { return g_live.load(); }
void reset_peak() { g_peak.store(g_live.load()); }
long long peak_bytes() { return g_peak.load(); }
long long allocation_count() { return g_count.load(); }
long long allocated_bytes() { return g_allocated.load(); }
}  // namespace fw_test_alloc

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

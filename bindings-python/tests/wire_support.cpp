/*
 * Replaces the global operator new and delete so that tests can measure and cap heap use, and
 * converts between bytes and hex text. The replaced forms of new lead to `limited_alloc` and those
 * of delete to `counted_free`, which together keep a running total of live bytes. The scope
 * classes hold no state of their own; they only set and clear shared atomics. Scopes of one kind
 * must therefore not overlap, since the first to close ends the other too, and allocations by
 * other threads count as well.
 */
#include "wire_support.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};
std::atomic<std::size_t> g_count{0};
// Heap bytes live through operator new, and the most that may be live while a HeapLimit is
// open (no limit when 0).
std::atomic<long long> g_live{0};
std::atomic<long long> g_live_limit{0};

void note(std::size_t n) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  g_count.fetch_add(1, std::memory_order_relaxed);
  std::size_t seen = g_largest.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop ends as soon as another thread has stored a
  // value at least as large.
  while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
  }
}

// Null when the allocation would pass the open limit, or when the system refuses it.
void* limited_alloc(std::size_t n) noexcept {
  // Recorded before the limit is checked, so a refused request counts too.
  note(n);
  const long long limit = g_live_limit.load(std::memory_order_relaxed);
  if (limit != 0 && g_live.load(std::memory_order_relaxed) + static_cast<long long>(n) > limit) return nullptr;
  // malloc(0) may return null, which would look like a refusal.
  void* p = std::malloc(n == 0 ? 1 : n);
  // Adds the allocator's own figure, which can exceed `n`, because `counted_free` gets no size and
  // must subtract the same number.
  if (p != nullptr) g_live.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  // The size has to be asked for before the block is released.
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = limited_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
// The nothrow forms too: memory from them is freed by the replaced delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return limited_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
// The sized forms ignore the size given and use the allocator's figure, to match what was added.
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace wire_test {

std::string unhex(std::string_view hex) {
  std::string out;
  // Holds the first digit of a pair, or -1 when none is waiting. Skipped characters do not reset
  // it, so "0 1" gives one byte, and a lone last digit is dropped.
  int high = -1;
  for (char c : hex) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // Room for a space, two digits and the terminating zero.
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += buf;
  }
  return out;
}

LargestAllocation::LargestAllocation() {
  g_largest = 0;
  g_count = 0;
  // Switched on last, after both figures are cleared.
  g_watching = true;
}
LargestAllocation::~LargestAllocation() { g_watching = false; }
std::size_t LargestAllocation::bytes() const { return g_largest.load(); }
std::size_t LargestAllocation::count() const { return g_count.load(); }

// Turns the allowance into an absolute ceiling: with 1000 bytes live and 500 allowed, the limit is
// 1500.
HeapLimit::HeapLimit(std::size_t bytes) { g_live_limit = g_live.load() + static_cast<long long>(bytes); }
HeapLimit::~HeapLimit() { g_live_limit = 0; }

}  // namespace wire_test

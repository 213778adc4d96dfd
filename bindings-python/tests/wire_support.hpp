#pragma once
// Helpers of the codec tests: hex text for byte sequences, the largest single heap allocation
// made while a scope was open (and their number), and a limit on the heap a scope may take (both kept by the
// replaced global operator new).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wire_test {

// "00 00 00 01" -> bytes; spaces are ignored.
std::string unhex(std::string_view hex);
std::string hex(const std::vector<std::uint8_t>& bytes);

class LargestAllocation {
 public:
  LargestAllocation();
  ~LargestAllocation();
  std::size_t bytes() const;
  // How many allocations were made while the scope was open.
  std::size_t count() const;
};

// While open, an allocation through operator new that would leave more than `bytes` more heap
// live than when the scope opened fails as the system's refusal does (std::bad_alloc, or null
// from the nothrow forms). Memory freed while it is open counts again, so an unwound failure
// leaves room for the small allocations that report it, as after a real refusal.
class HeapLimit {
 public:
  explicit HeapLimit(std::size_t bytes);
  ~HeapLimit();
  HeapLimit(const HeapLimit&) = delete;
  HeapLimit& operator=(const HeapLimit&) = delete;
};

}  // namespace wire_test

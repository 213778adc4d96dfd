#pragma once
// Helpers of the codec tests: hex text for byte sequences, and the largest single heap
// allocation made while a scope was open (counted by the replaced global operator new).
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
};

}  // namespace wire_test

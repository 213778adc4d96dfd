#pragma once
// InternalFault: the one exception type of the library. Raised for faults of the
// library itself (a damaged embedded document, an unregistered rule id), never for
// problems in a caller's template; caught only at the API boundary.
#include <stdexcept>
#include <string>

namespace formwork {

class InternalFault : public std::runtime_error {
 public:
  explicit InternalFault(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

}  // namespace formwork

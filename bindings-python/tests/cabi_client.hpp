#pragma once
// A thin client of the C-level interface for tests: statuses, argument buffers made through
// the library's own buffer functions, and results read back and freed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/bindings_python/wire.hpp"
#include "formwork_cabi.h"

namespace cabi_test {

// A status set up as the host sets it before every call; frees a failure buffer it holds.
struct Status {
  FwCallStatus raw{0, {0, 0, nullptr}};
  Status() = default;
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  ~Status();
  FwCallStatus* get() { return &raw; }
  int code() const { return raw.code; }
  // The failure buffer's bytes (code 2: the message).
  std::string text() const;
  // The message of an encoded error (code 1); empty when the bytes are not one.
  std::string error_message() const;
};

// A buffer holding `bytes`, made through the from-bytes function.
FwForeignBuffer buffer(std::string_view bytes);
inline FwForeignBuffer buffer(const std::vector<std::uint8_t>& bytes) {
  return buffer(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// An encoded value of `Tag`, in a buffer.
template <class Tag, class V>
FwForeignBuffer encoded(const V& value) {
  return buffer(formwork::bindings_python::wire::encode<Tag>(value));
}
// The bytes of a result buffer, which is freed.
std::string take(FwForeignBuffer result);

}  // namespace cabi_test

/*
 * Moves bytes between the tests and the C interface: arguments are copied into library buffers,
 * results are copied out and freed, and a status releases the failure buffer it received when it
 * goes away.
 */
#include "cabi_client.hpp"

#include <cstdlib>

namespace cabi_test {

Status::~Status() {
  // Capacity 0 means that the buffer owns nothing and needs no free.
  if (raw.failure_buffer.capacity != 0) {
    FwCallStatus ignored{0, {0, 0, nullptr}};
    ffi_bindings_python_buffer_free(raw.failure_buffer, &ignored);
  }
}

std::string Status::text() const {
  const auto& b = raw.failure_buffer;
  return b.len == 0 ? std::string() : std::string(reinterpret_cast<const char*>(b.data), b.len);
}

std::string Status::error_message() const {
  std::string bytes = text();
  formwork::bindings_python::wire::Reader r(bytes);
  std::int32_t variant = 0;
  std::string msg;
  // Only variant 1 with one string and no leftover bytes counts as an error; anything else gives
  // an empty text.
  if (!r.i32(variant) || variant != 1 || !r.string(msg) || r.remaining() != 0) return {};
  return msg;
}

FwForeignBuffer buffer(std::string_view bytes) {
  FwCallStatus status{0, {0, 0, nullptr}};
  FwForeignBuffer b = ffi_bindings_python_buffer_from_bytes(
      FwHostBytes{static_cast<std::int32_t>(bytes.size()), reinterpret_cast<const std::uint8_t*>(bytes.data())},
      &status);
  if (status.code != 0) std::abort();
  return b;
}

std::string take(FwForeignBuffer result) {
  std::string bytes = result.len == 0 ? std::string()
                                      : std::string(reinterpret_cast<const char*>(result.data), result.len);
  FwCallStatus status{0, {0, 0, nullptr}};
  ffi_bindings_python_buffer_free(result, &status);
  if (status.code != 0) std::abort();
  return bytes;
}

}  // namespace cabi_test

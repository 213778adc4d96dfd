#pragma once
// ReadOnce<T>: a value read from its source the first time it is asked for, once, whichever
// thread asks first (the others wait), and kept unchanged afterwards. A read that fails is
// remembered: that call and every later one raise InternalFault with the same message, and
// the source is never read again. Running out of memory is no fault of the source: that call
// raises std::bad_alloc and the next one reads again.
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "formwork/common/fault.hpp"

namespace formwork {

template <typename T>
class ReadOnce {
 public:
  ReadOnce() = default;
  // A value given whole: read already.
  explicit ReadOnce(T value) : value_(std::move(value)) {
    std::call_once(once_, [] {});
    read_.store(true, std::memory_order_release);
  }

  ReadOnce(const ReadOnce&) = delete;
  ReadOnce& operator=(const ReadOnce&) = delete;

  // The value. The first call runs `read(T& out)`, which fills `out` and returns the fault
  // text (std::optional<std::string>) or nothing; an exception it throws is a fault too.
  template <typename Read>
  const T& get(Read&& read) const {
    std::call_once(once_, [&] {
      try {
        fault_ = read(value_);
      } catch (const std::bad_alloc&) {
        // Left unread: call_once lets the next caller run the read again.
        value_ = T{};
        throw;
      } catch (const std::exception& e) {
        fault_ = std::string(e.what());
      }
      if (fault_) value_ = T{};
      read_.store(true, std::memory_order_release);
    });
    if (fault_) throw InternalFault(*fault_);
    return value_;
  }

  // The value for changing; only for a value read already (or given whole) that no other
  // thread reads.
  T& edit() noexcept { return value_; }

  // Whether the source has been read (or the value was given whole), fault or not.
  bool is_read() const noexcept { return read_.load(std::memory_order_acquire); }

 private:
  mutable std::once_flag once_;
  mutable std::atomic<bool> read_{false};
  mutable T value_{};
  mutable std::optional<std::string> fault_;
};

}  // namespace formwork

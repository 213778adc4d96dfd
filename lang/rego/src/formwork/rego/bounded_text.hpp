#pragma once
// Text built up to a bound. An append that would pass the bound is refused, and so is every
// later one: a value that is small to hold but huge to write out (its parts shared, a list
// doubled again and again) is written only as far as the bound, and the writer learns it from
// `full()` before anything past the bound is allocated.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace formwork::rego {

class BoundedText {
 public:
  explicit BoundedText(std::size_t bound) : bound_(bound) {}
  bool append(std::string_view s) {
    if (full_ || s.size() > bound_ - text_.size()) {
      full_ = true;
      return false;
    }
    text_.append(s);
    return true;
  }
  bool append(const char* data, std::size_t n) { return append(std::string_view(data, n)); }
  bool push_back(char c) { return append(std::string_view(&c, 1)); }
  // True once an append was refused: the text stops short of what was asked.
  bool full() const { return full_; }
  std::size_t bound() const { return bound_; }
  std::size_t size() const { return text_.size(); }
  const std::string& str() const { return text_; }
  std::string take() && { return std::move(text_); }

 private:
  std::string text_;
  std::size_t bound_;
  bool full_ = false;
};

}  // namespace formwork::rego

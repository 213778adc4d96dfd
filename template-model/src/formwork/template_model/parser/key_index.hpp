#pragma once
// Positions of the distinct keys of one large mapping, found by key text, for the readers'
// repeated-key checks. Slots hold a position and the key's hash only; the caller keeps the
// keys and gives a key's text back from its position, so the caller's list may move or grow
// without invalidating the index. Open addressing under the process's keyed hash: one probe
// run per lookup, at most half the slots full, and no text can line its keys up on purpose.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formwork/common/keyed_hash.hpp"

namespace formwork::template_model::parser {

class KeyIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The position recorded for `key`, or npos; `key_at(position)` is the text of a recorded key.
  template <class KeyAt>
  std::size_t find(std::string_view key, const KeyAt& key_at) const {
    if (slots_.empty()) return npos;
    const std::uint64_t h = keyed_hash(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask; slots_[i].position != npos; i = (i + 1) & mask) {
      if (slots_[i].hash == h && key_at(slots_[i].position) == key) return slots_[i].position;
    }
    return npos;
  }

  // Records `position` for `key`, a key not recorded yet.
  void insert(std::string_view key, std::size_t position) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    place(Slot{keyed_hash(key), position});
    ++size_;
  }

  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::uint64_t hash;
    std::size_t position;
  };

  void place(const Slot& s) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(s.hash) & mask;
    while (slots_[i].position != npos) i = (i + 1) & mask;
    slots_[i] = s;
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{0, npos});
    for (const Slot& s : old)
      if (s.position != npos) place(s);
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace formwork::template_model::parser

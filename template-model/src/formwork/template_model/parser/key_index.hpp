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

#include "formwork/common/fault.hpp"
#include "formwork/common/keyed_hash.hpp"

namespace formwork::template_model::parser {

class KeyIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The position recorded for `key`, or npos; `key_at(position)` is the text of a recorded key.
  template <class KeyAt>
  std::size_t find(std::string_view key, const KeyAt& key_at) const {
    if (slots_.empty()) return npos;
    const std::uint32_t h = hash_of(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask; slots_[i].position != kEmpty; i = (i + 1) & mask) {
      if (slots_[i].hash == h && key_at(slots_[i].position) == key) return slots_[i].position;
    }
    return npos;
  }

  // Records `position` for `key`, a key not recorded yet.
  void insert(std::string_view key, std::size_t position) {
    if (position >= kEmpty) throw InternalFault("KeyIndex: position out of range");
    if ((size_ + 1) * 2 > slots_.size()) grow();
    place(Slot{hash_of(key), static_cast<std::uint32_t>(position)});
    ++size_;
  }

  std::size_t size() const { return size_; }

 private:
  // Eight bytes a slot: a mapping's positions stay below 2^32 (the readers refuse texts of
  // 4 GiB), and 32 bits of an unknown keyed hash leave no key set to aim at.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  struct Slot {
    std::uint32_t hash;
    std::uint32_t position;
  };

  static std::uint32_t hash_of(std::string_view key) { return static_cast<std::uint32_t>(keyed_hash(key)); }

  void place(const Slot& s) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = s.hash & mask;
    while (slots_[i].position != kEmpty) i = (i + 1) & mask;
    slots_[i] = s;
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{0, kEmpty});
    for (const Slot& s : old)
      if (s.position != kEmpty) place(s);
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace formwork::template_model::parser

#pragma once
// Positions of the distinct keys of one large key list, found by key text: the readers'
// repeated-key checks and the index of large JSON objects. Slots hold a position and the key's
// hash only; the caller keeps the keys and gives a key's text back from its position, so the
// caller's list may move or grow without invalidating the index. Open addressing under the
// process's keyed hash: one probe run per lookup, at most half the slots full, and no text can
// line its keys up on purpose.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/common/keyed_hash.hpp"

namespace formwork {

class KeyIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The position recorded for `key`, or npos; `key_at(position)` is the text of a recorded key.
  template <class KeyAt>
  std::size_t find(std::string_view key, const KeyAt& key_at) const {
    return find_if(key, [&](std::size_t position) { return key_at(position) == key; });
  }

  // The recorded position whose hash is that of `key` and for which `matches(position)` holds,
  // or npos. `matches` is asked only about positions whose 32-bit hash equals the key's.
  template <class Matches>
  std::size_t find_if(std::string_view key, const Matches& matches) const {
    if (slots_.empty()) return npos;
    return find_hashed_if(hash_of(key), matches);
  }

  // The hash under which `key` is recorded and looked up. A caller that looks a key up and
  // then records it works the hash out once and hands it to `find_hashed` and `insert_hashed`.
  static std::uint32_t hash_of(std::string_view key) { return static_cast<std::uint32_t>(keyed_hash(key)); }

  // `find` for a key whose `hash_of` is `h`.
  template <class KeyAt>
  std::size_t find_hashed(std::uint32_t h, std::string_view key, const KeyAt& key_at) const {
    return find_hashed_if(h, [&](std::size_t position) { return key_at(position) == key; });
  }

  // `find_if` for a key whose `hash_of` is `h`.
  template <class Matches>
  std::size_t find_hashed_if(std::uint32_t h, const Matches& matches) const {
    if (slots_.empty()) return npos;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask; slots_[i].position != kEmpty; i = (i + 1) & mask) {
      if (slots_[i].hash == h && matches(slots_[i].position)) return slots_[i].position;
    }
    return npos;
  }

  // Records `position` for `key`, a key not recorded yet.
  void insert(std::string_view key, std::size_t position) { insert_hashed(hash_of(key), position); }

  // `insert` for a key whose `hash_of` is `h`.
  void insert_hashed(std::uint32_t h, std::size_t position) {
    if (position >= kEmpty) throw InternalFault("KeyIndex: position out of range");
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? kMinSlots : slots_.size() * 2);
    place(Slot{h, static_cast<std::uint32_t>(position)});
    ++size_;
  }

  // Makes room for `n` keys in all, so that recording them does not grow the table again.
  void reserve(std::size_t n) {
    std::size_t want = slots_.empty() ? kMinSlots : slots_.size();
    while (want < n * 2) want *= 2;
    if (want != slots_.size()) rehash(want);
  }

  // Forgets `position`, recorded for `key`; the other positions keep their numbers.
  void remove(std::string_view key, std::size_t position) {
    if (slots_.empty()) return;
    const std::uint32_t h = hash_of(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask; slots_[i].position != kEmpty; i = (i + 1) & mask) {
      if (slots_[i].position == position) {
        close_gap(i);
        --size_;
        return;
      }
    }
  }

  // Forgets the positions in [first, first + count) and numbers the later ones `count` lower,
  // as after erasing those entries from the caller's list. One pass over the slots.
  void remove_range(std::size_t first, std::size_t count) {
    if (count == 0 || slots_.empty()) return;
    std::vector<Slot> old(slots_.size(), Slot{0, kEmpty});
    old.swap(slots_);
    size_ = 0;
    for (Slot s : old) {
      if (s.position == kEmpty || (s.position >= first && s.position - first < count)) continue;
      if (s.position >= first) s.position -= static_cast<std::uint32_t>(count);
      place(s);
      ++size_;
    }
  }

  std::size_t size() const { return size_; }

 private:
  // Eight bytes a slot: positions stay below 2^32 (the readers refuse texts of 4 GiB), and 32
  // bits of an unknown keyed hash leave no key set to aim at.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::size_t kMinSlots = 32;
  struct Slot {
    std::uint32_t hash;
    std::uint32_t position;
  };

  void place(const Slot& s) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = s.hash & mask;
    while (slots_[i].position != kEmpty) i = (i + 1) & mask;
    slots_[i] = s;
  }

  void rehash(std::size_t slots) {
    std::vector<Slot> old(slots, Slot{0, kEmpty});
    old.swap(slots_);
    for (const Slot& s : old)
      if (s.position != kEmpty) place(s);
  }

  // Empties slot `gap`, moving later slots of the probe run back so every key stays reachable
  // from its home slot without a run of empties in between.
  void close_gap(std::size_t gap) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t j = (gap + 1) & mask; slots_[j].position != kEmpty; j = (j + 1) & mask) {
      const std::size_t home = slots_[j].hash & mask;
      // The slot may move back to the gap unless its home lies cyclically in (gap, j].
      const bool home_after_gap = gap <= j ? (home > gap && home <= j) : (home > gap || home <= j);
      if (!home_after_gap) {
        slots_[gap] = slots_[j];
        gap = j;
      }
    }
    slots_[gap] = Slot{0, kEmpty};
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace formwork

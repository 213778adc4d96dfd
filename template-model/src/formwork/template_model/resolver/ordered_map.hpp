#pragma once
// A string-keyed map that keeps first-insertion order and looks keys up by hash.
// Assigning to a key already present replaces its value in the key's first position.
//
// The entries are one vector; a map of a few keys is searched along it, and a larger one
// keeps a flat open-addressing index of entry positions beside it (no node per key and no
// second copy of any key), hashed with the per-process keyed hash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/keyed_hash.hpp"

namespace formwork::template_model::resolver {

template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;

  const V* find(std::string_view key) const {
    const std::size_t pos = position(key);
    return pos == NONE ? nullptr : &entries_[pos].second;
  }
  V* find(std::string_view key) {
    const std::size_t pos = position(key);
    return pos == NONE ? nullptr : &entries_[pos].second;
  }
  bool contains(std::string_view key) const { return position(key) != NONE; }

  V& insert_or_assign(std::string key, V value) {
    const std::size_t pos = position(key);
    if (pos != NONE) {
      entries_[pos].second = std::move(value);
      return entries_[pos].second;
    }
    if (entries_.size() >= NONE) throw std::length_error("OrderedMap: too many keys");
    entries_.emplace_back(std::move(key), std::move(value));
    index_last();
    return entries_.back().second;
  }

  // Room for `n` keys in all, where the count is known before the keys are added.
  void reserve(std::size_t n) {
    entries_.reserve(n);
    if (n > SCAN_LIMIT && slots_.size() < 2 * n) rebuild(n);
  }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }
  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  // Up to this many keys a lookup compares along the entries and no index is kept.
  static constexpr std::size_t SCAN_LIMIT = 8;
  static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
  struct Slot {
    std::uint32_t pos;  // entry position, or NONE for an empty slot
    std::uint32_t tag;  // high bits of the key's hash
  };

  static std::uint64_t hash_of(std::string_view s) noexcept { return keyed_hash(s); }
  static std::uint32_t tag_of(std::uint64_t h) noexcept { return static_cast<std::uint32_t>(h >> 32) | 1u; }

  std::size_t position(std::string_view key) const {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key) return i;
      return NONE;
    }
    const std::uint64_t h = hash_of(key);
    const std::uint32_t tag = tag_of(h);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask; slots_[i].pos != NONE; i = (i + 1) & mask) {
      if (slots_[i].tag == tag && entries_[slots_[i].pos].first == key) return slots_[i].pos;
    }
    return NONE;
  }

  void place(std::uint32_t pos) {
    const std::uint64_t h = hash_of(entries_[pos].first);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].pos != NONE) i = (i + 1) & mask;
    slots_[i] = Slot{pos, tag_of(h)};
  }

  // Makes an index for at least `n` keys at half load and places every entry in it.
  void rebuild(std::size_t n) {
    std::size_t size = 16;
    while (size < 2 * n) size *= 2;
    slots_.assign(size, Slot{NONE, 0});
    for (std::size_t i = 0; i < entries_.size(); ++i) place(static_cast<std::uint32_t>(i));
  }

  // Indexes the entry just appended, making the index once the map outgrows a scan.
  void index_last() {
    const std::size_t n = entries_.size();
    if (slots_.empty()) {
      if (n > SCAN_LIMIT) rebuild(n);
      return;
    }
    if (2 * n > slots_.size()) {
      rebuild(n);
      return;
    }
    place(static_cast<std::uint32_t>(n - 1));
  }

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // empty while the map is small
};

}  // namespace formwork::template_model::resolver

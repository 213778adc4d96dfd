#pragma once
// A string-keyed map that keeps first-insertion order and looks keys up by hash.
// Assigning to a key already present replaces its value in the key's first position.
//
// The entries are one vector; a map of a few keys is searched along it, and a larger one
// keeps a `KeyIndex` of entry positions beside it (no node per key and no second copy of any
// key).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/key_index.hpp"

namespace formwork::template_model::resolver {

template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;

  const V* find(std::string_view key) const {
    const std::size_t pos = position(key);
    return pos == KeyIndex::npos ? nullptr : &entries_[pos].second;
  }
  V* find(std::string_view key) {
    const std::size_t pos = position(key);
    return pos == KeyIndex::npos ? nullptr : &entries_[pos].second;
  }
  bool contains(std::string_view key) const { return position(key) != KeyIndex::npos; }

  V& insert_or_assign(std::string key, V value) {
    // An indexed map hashes the key once, for the lookup and the new entry's slot.
    const bool indexed = entries_.size() > SCAN_LIMIT;
    const std::uint32_t h = indexed ? KeyIndex::hash_of(key) : 0;
    const std::size_t pos = indexed ? index_.find_hashed(h, key, KeyAt{this}) : position(key);
    if (pos != KeyIndex::npos) {
      entries_[pos].second = std::move(value);
      return entries_[pos].second;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    try {
      if (indexed)
        index_.insert_hashed(h, entries_.size() - 1);
      else
        index_last();
    } catch (...) {
      entries_.pop_back();
      if (entries_.size() == SCAN_LIMIT) index_ = KeyIndex();  // drop a half-made index
      throw;
    }
    return entries_.back().second;
  }

  // Room for `n` keys in all, where the count is known before the keys are added.
  void reserve(std::size_t n) {
    entries_.reserve(n);
    if (n > SCAN_LIMIT) index_.reserve(n);
  }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }
  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  // Up to this many keys a lookup compares along the entries; past it the index holds every
  // entry's position.
  static constexpr std::size_t SCAN_LIMIT = 8;

  struct KeyAt {
    const OrderedMap* self;
    std::string_view operator()(std::size_t i) const { return self->entries_[i].first; }
  };

  std::size_t position(std::string_view key) const {
    if (entries_.size() > SCAN_LIMIT) return index_.find(key, KeyAt{this});
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == key) return i;
    return KeyIndex::npos;
  }

  // Indexes the entry just appended; the map that just outgrew a scan indexes all its entries.
  void index_last() {
    const std::size_t n = entries_.size();
    if (n <= SCAN_LIMIT) return;
    if (n == SCAN_LIMIT + 1) {
      index_.reserve(n);
      for (std::size_t i = 0; i + 1 < n; ++i) index_.insert(entries_[i].first, i);
    }
    index_.insert(entries_.back().first, n - 1);
  }

  std::vector<Entry> entries_;
  KeyIndex index_;  // used once the map has more than SCAN_LIMIT entries
};

}  // namespace formwork::template_model::resolver

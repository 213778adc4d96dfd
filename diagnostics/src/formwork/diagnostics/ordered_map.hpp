#pragma once
// A string-keyed map that remembers insertion order. Findings carry small maps
// (condition scenarios, extra context values) that reach output, and output must
// not depend on hash order; keys stay unique like in any map.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace formwork::diagnostics {

template <typename V>
class OrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> init) {
    for (const auto& e : init) insert_or_assign(e.first, e.second);
  }
  OrderedMap(const OrderedMap& other) : entries_(other.entries_) { rebuild_index(); }
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) {
      entries_ = other.entries_;
      rebuild_index();
    }
    return *this;
  }
  OrderedMap& operator=(OrderedMap&&) noexcept = default;
  ~OrderedMap() = default;

  // A new key goes to the end; an existing key keeps its place and takes the new value.
  void insert_or_assign(std::string key, V value) {
    if (auto pos = position(key); pos != NPOS) {
      entries_[pos].second = std::move(value);
      return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (index_) {
      index_->emplace(entries_.back().first, entries_.size() - 1);
    } else if (entries_.size() > INDEX_THRESHOLD) {
      rebuild_index();
    }
  }

  const V* find(std::string_view key) const {
    auto pos = position(key);
    return pos == NPOS ? nullptr : &entries_[pos].second;
  }
  bool contains(std::string_view key) const { return position(key) != NPOS; }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  const std::vector<value_type>& entries() const noexcept { return entries_; }

  // Two maps are equal when they hold the same pairs, in whatever order.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a.entries_) {
      const V* other = b.find(k);
      if (other == nullptr || !(*other == v)) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t NPOS = static_cast<std::size_t>(-1);
  // Small maps are searched linearly; larger ones get a hash index so that
  // building or comparing a map stays linear in its size.
  static constexpr std::size_t INDEX_THRESHOLD = 16;

  std::size_t position(std::string_view key) const {
    if (index_) {
      auto it = index_->find(std::string(key));
      return it == index_->end() ? NPOS : it->second;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) return i;
    }
    return NPOS;
  }

  void rebuild_index() {
    if (entries_.size() <= INDEX_THRESHOLD) {
      index_.reset();
      return;
    }
    index_ = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    index_->reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
  }

  std::vector<value_type> entries_;
  std::unique_ptr<std::unordered_map<std::string, std::size_t>> index_;
};

}  // namespace formwork::diagnostics

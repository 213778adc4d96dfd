#pragma once
// The order-keeping JSON value used where documents are read or written.
//
// Objects keep their members in insertion order and find a key through a hash index, so
// building an object member by member and looking members up both cost O(1) per member
// (the JSON library's own order-keeping object scans its members on every lookup). The
// index hashes keys with the per-process keyed hash, so no document can line its keys up in
// one bucket.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tsl/ordered_map.h>

#include "formwork/common/json_fwd.hpp"
#include "formwork/common/keyed_hash.hpp"

namespace formwork {
namespace detail {

// Key comparisons made by object lookups on this thread (a work measure for tests: a lookup
// that scanned members would compare many keys).
inline thread_local std::uint64_t json_key_comparisons = 0;

// Equality of keys that also accepts views and literals without building a string.
struct KeyEqual {
  using is_transparent = void;
  template <class A, class B>
    requires std::is_convertible_v<const A&, std::string_view> && std::is_convertible_v<const B&, std::string_view>
  bool operator()(const A& a, const B& b) const {
    ++json_key_comparisons;
    return std::string_view(a) == std::string_view(b);
  }
};

// The JSON library's object type: an insertion-ordered hash map. It presents the interface the
// library expects of its object type (that of std::map), with members stored as mutable
// (key, value) pairs; keys must not be changed through an iterator.
template <class Key, class T, class IgnoredCompare, class IgnoredAllocator>
class HashedObject {
  // Members in a vector: an empty object allocates nothing, and growing moves the members
  // (keys and values move without copying).
  using Map = tsl::ordered_map<Key, T, KeyedStringHash, KeyEqual, std::allocator<std::pair<Key, T>>,
                               std::vector<std::pair<Key, T>>>;

  template <bool Const>
  class Iter {
    using Base = std::conditional_t<Const, typename Map::const_iterator, typename Map::iterator>;

   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::pair<Key, T>;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;

    Iter() = default;
    explicit Iter(Base it) : it_(it) {}
    template <bool C = Const, class = std::enable_if_t<C>>
    Iter(const Iter<false>& other) : it_(other.base()) {}  // NOLINT(google-explicit-constructor)

    // Members live in a non-const container, so handing out a mutable pair is sound.
    reference operator*() const { return const_cast<reference>(*it_); }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }
    Iter& operator++() {
      ++it_;
      return *this;
    }
    Iter operator++(int) {
      Iter t = *this;
      ++it_;
      return t;
    }
    Iter& operator--() {
      --it_;
      return *this;
    }
    Iter operator--(int) {
      Iter t = *this;
      --it_;
      return t;
    }
    Iter& operator+=(difference_type n) {
      it_ += n;
      return *this;
    }
    Iter& operator-=(difference_type n) {
      it_ -= n;
      return *this;
    }
    friend Iter operator+(Iter a, difference_type n) { return a += n; }
    friend Iter operator+(difference_type n, Iter a) { return a += n; }
    friend Iter operator-(Iter a, difference_type n) { return a -= n; }
    friend difference_type operator-(const Iter& a, const Iter& b) { return a.it_ - b.it_; }
    friend bool operator==(const Iter& a, const Iter& b) { return a.it_ == b.it_; }
    friend bool operator!=(const Iter& a, const Iter& b) { return a.it_ != b.it_; }
    friend bool operator<(const Iter& a, const Iter& b) { return a.it_ < b.it_; }
    friend bool operator>(const Iter& a, const Iter& b) { return a.it_ > b.it_; }
    friend bool operator<=(const Iter& a, const Iter& b) { return a.it_ <= b.it_; }
    friend bool operator>=(const Iter& a, const Iter& b) { return a.it_ >= b.it_; }

    const Base& base() const { return it_; }

   private:
    Base it_{};
  };

 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<Key, T>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using key_compare = KeyEqual;
  using allocator_type = std::allocator<value_type>;
  using reference = value_type&;
  using const_reference = const value_type&;
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  HashedObject() = default;
  explicit HashedObject(const allocator_type&) {}
  template <class It>
  HashedObject(It first, It last, const allocator_type& = allocator_type()) {
    insert(first, last);
  }
  HashedObject(std::initializer_list<value_type> init, const allocator_type& = allocator_type()) {
    insert(init.begin(), init.end());
  }

  iterator begin() noexcept { return iterator(map_.begin()); }
  iterator end() noexcept { return iterator(map_.end()); }
  const_iterator begin() const noexcept { return const_iterator(map_.cbegin()); }
  const_iterator end() const noexcept { return const_iterator(map_.cend()); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }

  bool empty() const noexcept { return map_.empty(); }
  size_type size() const noexcept { return map_.size(); }
  size_type max_size() const noexcept { return map_.max_size(); }
  void clear() noexcept { map_.clear(); }
  void reserve(size_type n) { map_.reserve(n); }

  template <class K>
  iterator find(const K& key) {
    return iterator(map_.find(key));
  }
  template <class K>
  const_iterator find(const K& key) const {
    return const_iterator(map_.find(key));
  }
  template <class K>
  size_type count(const K& key) const {
    return map_.count(key);
  }
  template <class K>
  bool contains(const K& key) const {
    return map_.find(key) != map_.end();
  }

  template <class K>
  T& at(const K& key) {
    return map_.at(key);
  }
  template <class K>
  const T& at(const K& key) const {
    return map_.at(key);
  }
  T& operator[](const Key& key) { return map_[key]; }
  T& operator[](Key&& key) { return map_[std::move(key)]; }

  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    auto r = map_.try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
    return {iterator(r.first), r.second};
  }
  std::pair<iterator, bool> insert(const value_type& v) {
    auto r = map_.insert(v);
    return {iterator(r.first), r.second};
  }
  std::pair<iterator, bool> insert(value_type&& v) {
    auto r = map_.insert(std::move(v));
    return {iterator(r.first), r.second};
  }
  iterator insert(const_iterator /*hint*/, const value_type& v) { return insert(v).first; }
  template <class It>
  void insert(It first, It last) {
    if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                    typename std::iterator_traits<It>::iterator_category>)
      map_.reserve(map_.size() + static_cast<size_type>(std::distance(first, last)));
    for (; first != last; ++first) map_.insert(value_type(first->first, first->second));
  }

  // Erasing keeps the order of the members that remain (linear in the members after it).
  iterator erase(iterator pos) { return iterator(map_.erase(pos.base())); }
  iterator erase(const_iterator pos) { return iterator(map_.erase(pos.base())); }
  iterator erase(iterator first, iterator last) { return iterator(map_.erase(first.base(), last.base())); }
  iterator erase(const_iterator first, const_iterator last) {
    return iterator(map_.erase(first.base(), last.base()));
  }
  template <class K, class = std::enable_if_t<!std::is_convertible_v<const K&, const_iterator>>>
  size_type erase(const K& key) {
    return map_.erase(key);
  }

  friend bool operator==(const HashedObject& a, const HashedObject& b) { return a.map_ == b.map_; }
  friend bool operator!=(const HashedObject& a, const HashedObject& b) { return a.map_ != b.map_; }
  friend bool operator<(const HashedObject& a, const HashedObject& b) { return a.map_ < b.map_; }
  friend auto operator<=>(const HashedObject& a, const HashedObject& b) {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  Map map_;
};

}  // namespace detail

}  // namespace formwork

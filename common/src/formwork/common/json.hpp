#pragma once
// The order-keeping JSON value used where documents are read or written.
//
// Objects keep their members in insertion order in one list. A small object finds a key by
// comparing it with its few members; a larger one keeps a flat index of member positions under
// the per-process keyed hash, so building an object member by member and looking members up
// both cost O(1) per member whatever its size (the JSON library's own order-keeping object
// scans its members on every lookup), and no document can line its keys up in one probe run.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "formwork/common/json_fwd.hpp"
#include "formwork/common/key_index.hpp"

namespace formwork {
namespace detail {

// Key comparisons made by object lookups on this thread (a work measure for tests: a lookup
// that scanned the members of a large object would compare many keys).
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

// The JSON library's object type: members in insertion order, (key, value) pairs in a vector,
// indexed once there are more than kIndexAbove of them. It presents the interface the library
// expects of its object type (that of std::map); keys must not be changed through an iterator.
template <class Key, class T, class IgnoredCompare, class IgnoredAllocator>
class HashedObject {
  using Members = std::vector<std::pair<Key, T>>;

 public:
  // Objects with at most this many members have no index: comparing a key with each of them
  // costs about what hashing it does, and the records of the rule-input document (up to 24
  // fixed keys each, one per resource) then carry no index of their own.
  static constexpr std::size_t kIndexAbove = 24;

  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<Key, T>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using key_compare = KeyEqual;
  using allocator_type = std::allocator<value_type>;
  using reference = value_type&;
  using const_reference = const value_type&;
  using iterator = typename Members::iterator;
  using const_iterator = typename Members::const_iterator;

  HashedObject() = default;
  explicit HashedObject(const allocator_type&) {}
  template <class It>
  HashedObject(It first, It last, const allocator_type& = allocator_type()) {
    insert(first, last);
  }
  HashedObject(std::initializer_list<value_type> init, const allocator_type& = allocator_type()) {
    insert(init.begin(), init.end());
  }
  HashedObject(const HashedObject& other)
      : members_(other.members_), index_(other.index_ ? std::make_unique<KeyIndex>(*other.index_) : nullptr) {}
  HashedObject(HashedObject&&) noexcept = default;
  HashedObject& operator=(const HashedObject& other) {
    if (this != &other) {
      HashedObject copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  HashedObject& operator=(HashedObject&&) noexcept = default;
  ~HashedObject() = default;

  iterator begin() noexcept { return members_.begin(); }
  iterator end() noexcept { return members_.end(); }
  const_iterator begin() const noexcept { return members_.cbegin(); }
  const_iterator end() const noexcept { return members_.cend(); }
  const_iterator cbegin() const noexcept { return members_.cbegin(); }
  const_iterator cend() const noexcept { return members_.cend(); }

  bool empty() const noexcept { return members_.empty(); }
  size_type size() const noexcept { return members_.size(); }
  size_type max_size() const noexcept { return members_.max_size(); }
  void clear() noexcept {
    members_.clear();
    index_.reset();
  }
  void reserve(size_type n) { members_.reserve(n); }

  // Whether the object keeps an index (for tests).
  bool indexed() const noexcept { return index_ != nullptr; }

  template <class K>
  iterator find(const K& key) {
    return begin() + static_cast<difference_type>(position_of(key));
  }
  template <class K>
  const_iterator find(const K& key) const {
    return begin() + static_cast<difference_type>(position_of(key));
  }
  template <class K>
  size_type count(const K& key) const {
    return position_of(key) == size() ? 0 : 1;
  }
  template <class K>
  bool contains(const K& key) const {
    return position_of(key) != size();
  }

  template <class K>
  T& at(const K& key) {
    const size_type at = position_of(key);
    if (at == size()) throw std::out_of_range("key not found");
    return members_[at].second;
  }
  template <class K>
  const T& at(const K& key) const {
    const size_type at = position_of(key);
    if (at == size()) throw std::out_of_range("key not found");
    return members_[at].second;
  }
  T& operator[](const Key& key) { return emplace(key).first->second; }
  T& operator[](Key&& key) { return emplace(std::move(key)).first->second; }

  // Adds the member unless the key is present; the arguments are used only when it is added.
  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    // An indexed object hashes the key once, for the lookup and the new member's slot.
    const std::uint32_t h = index_ ? KeyIndex::hash_of(std::string_view(key)) : 0;
    const size_type at = index_ ? indexed_position(h, std::string_view(key)) : position_of(key);
    if (at != size()) return {begin() + static_cast<difference_type>(at), false};
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    try {
      if (index_) {
        index_->insert_hashed(h, members_.size() - 1);
      } else if (members_.size() > kIndexAbove) {
        build_index();
      }
    } catch (...) {
      members_.pop_back();
      throw;
    }
    return {std::prev(end()), true};
  }
  std::pair<iterator, bool> insert(const value_type& v) { return emplace(v.first, v.second); }
  std::pair<iterator, bool> insert(value_type&& v) { return emplace(std::move(v.first), std::move(v.second)); }
  iterator insert(const_iterator /*hint*/, const value_type& v) { return insert(v).first; }
  template <class It>
  void insert(It first, It last) {
    if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                    typename std::iterator_traits<It>::iterator_category>)
      members_.reserve(members_.size() + static_cast<size_type>(std::distance(first, last)));
    for (; first != last; ++first) emplace(first->first, first->second);
  }

  // Erasing keeps the order of the members that remain (linear in the members after it).
  iterator erase(const_iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator pos) { return erase(const_iterator(pos)); }
  iterator erase(const_iterator first, const_iterator last) {
    const auto from = static_cast<size_type>(first - cbegin());
    const auto count = static_cast<size_type>(last - first);
    if (count == 0) return begin() + static_cast<difference_type>(from);
    if (index_) {
      if (size() - count <= kIndexAbove) {
        index_.reset();
      } else if (from + count == size()) {
        for (size_type i = from; i < size(); ++i) index_->remove(members_[i].first, i);
      } else {
        index_->remove_range(from, count);
      }
    }
    return members_.erase(first, last);
  }
  iterator erase(iterator first, iterator last) { return erase(const_iterator(first), const_iterator(last)); }
  template <class K, class = std::enable_if_t<!std::is_convertible_v<const K&, const_iterator>>>
  size_type erase(const K& key) {
    const size_type at = position_of(key);
    if (at == size()) return 0;
    erase(cbegin() + static_cast<difference_type>(at));
    return 1;
  }

  // Members compare in order: objects with the same members in another order differ.
  friend bool operator==(const HashedObject& a, const HashedObject& b) { return a.members_ == b.members_; }
  friend bool operator!=(const HashedObject& a, const HashedObject& b) { return a.members_ != b.members_; }
  friend bool operator<(const HashedObject& a, const HashedObject& b) { return a.members_ < b.members_; }
  friend auto operator<=>(const HashedObject& a, const HashedObject& b) {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // The position of `key`, or size() when absent.
  template <class K>
  size_type position_of(const K& key) const {
    const std::string_view k(key);
    if (!index_) {
      for (size_type i = 0; i < members_.size(); ++i) {
        ++json_key_comparisons;
        if (std::string_view(members_[i].first) == k) return i;
      }
      return members_.size();
    }
    return indexed_position(KeyIndex::hash_of(k), k);
  }

  // The position of `k`, whose hash is `h`, in an indexed object; size() when absent.
  size_type indexed_position(std::uint32_t h, std::string_view k) const {
    const std::size_t at = index_->find_hashed_if(h, [&](std::size_t i) {
      ++json_key_comparisons;
      return std::string_view(members_[i].first) == k;
    });
    return at == KeyIndex::npos ? members_.size() : at;
  }

  void build_index() {
    auto index = std::make_unique<KeyIndex>();
    index->reserve(std::max(members_.size(), members_.capacity()));
    for (size_type i = 0; i < members_.size(); ++i) index->insert(members_[i].first, i);
    index_ = std::move(index);
  }

  Members members_;
  std::unique_ptr<KeyIndex> index_;  // present once the object has more than kIndexAbove members
};

}  // namespace detail

}  // namespace formwork

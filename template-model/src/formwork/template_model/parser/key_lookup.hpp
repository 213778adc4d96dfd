#pragma once
// The readers' lookup of a key among the keys of one mapping read so far: a linear search while
// the mapping is small, a hash index once it outgrows that.
#include <cstddef>
#include <memory>
#include <string_view>

#include "formwork/common/key_index.hpp"

namespace formwork::template_model::parser {

// Keys are numbered in document order from 0; `key_at(number)` gives a key's text back, so the
// caller's list may move or grow.
class KeyLookup {
 public:
  static constexpr std::size_t npos = KeyIndex::npos;
  // Mappings with more keys than this get the hash index.
  static constexpr std::size_t kLinearLimit = 16;

  // The number of `key` among the first `count` keys, or npos.
  template <class KeyAt>
  std::size_t find(std::string_view key, std::size_t count, const KeyAt& key_at) const {
    if (index_) return index_->find(key, key_at);
    for (std::size_t i = 0; i < count; ++i)
      if (key_at(i) == key) return i;
    return npos;
  }

  // Records key number `count - 1`, a new key just added.
  template <class KeyAt>
  void added(std::size_t count, const KeyAt& key_at) {
    if (index_) {
      index_->insert(key_at(count - 1), count - 1);
    } else if (count > kLinearLimit) {
      index_ = std::make_unique<KeyIndex>();
      for (std::size_t i = 0; i < count; ++i) index_->insert(key_at(i), i);
    }
  }

  // Forgets every key.
  void clear() { index_.reset(); }

 private:
  std::unique_ptr<KeyIndex> index_;
};

}  // namespace formwork::template_model::parser

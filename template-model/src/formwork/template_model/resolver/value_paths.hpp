#pragma once
// The resolver's property paths ("Properties.Tags.0.Value") stored as (parent, segment) pairs
// and rendered on demand.
//
// A path is the text split at every '.': each entry adds one segment to its parent entry, so
// the path of a node deep under long keys costs one segment, not a copy of every key above
// it. Because a text splits at '.' in exactly one way, two paths have the same id exactly
// when their texts are equal, and a lookup by text finds the path whose rendering equals it.
//
// `ValueNodeTable` keys the value node of each (item, path) by those ids.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/resolver/ordered_map.hpp"

namespace formwork::template_model::resolver {

using ValuePathId = std::uint32_t;

class ValuePathTable {
 public:
  // The empty text.
  static constexpr ValuePathId EMPTY = 0;

  ValuePathTable();
  ValuePathTable(const ValuePathTable&) = delete;
  ValuePathTable& operator=(const ValuePathTable&) = delete;

  // The path of a whole text, created when absent.
  ValuePathId intern(std::string_view text);
  // The path whose text is the text of `path` followed by `suffix`, created when absent.
  ValuePathId extend(ValuePathId path, std::string_view suffix);
  // The path of a text, or none when no such path was made.
  std::optional<ValuePathId> find(std::string_view text) const;

  std::string render(ValuePathId id) const;
  std::size_t size() const { return entries_.size(); }

 private:
  static constexpr ValuePathId NONE = 0xFFFFFFFFu;
  struct Entry {
    std::uint64_t hash;
    std::size_t offset;  // of the segment in `bytes_`
    std::uint32_t length;
    ValuePathId parent;  // NONE for the first segment
  };

  std::uint64_t hash_of(ValuePathId parent, std::string_view segment) const;
  std::string_view segment_of(const Entry& e) const { return std::string_view(bytes_).substr(e.offset, e.length); }
  std::optional<ValuePathId> find_segment(ValuePathId parent, std::string_view segment, std::uint64_t hash) const;
  ValuePathId segment(ValuePathId parent, std::string_view segment);
  void grow();

  std::uint64_t seed_;
  std::vector<Entry> entries_;
  std::string bytes_;
  std::vector<ValuePathId> slots_;  // open addressing, NONE when empty
};

// The node that produced the value at each (item logical ID, path) the resolver recorded.
class ValueNodeTable {
 public:
  explicit ValueNodeTable(std::shared_ptr<ValuePathTable> paths = std::make_shared<ValuePathTable>())
      : paths_(std::move(paths)) {}

  void insert_or_assign(std::string_view item, ValuePathId path, NodeId node);
  const NodeId* find(std::string_view item, std::string_view path) const;

  // Map-like reads by (item, path text).
  std::size_t count(const std::pair<std::string, std::string>& key) const {
    return find(key.first, key.second) != nullptr ? 1 : 0;
  }
  NodeId at(const std::pair<std::string, std::string>& key) const;
  std::size_t size() const { return node_count_; }
  bool empty() const { return node_count_ == 0; }

 private:
  static std::uint64_t key(std::uint32_t item, ValuePathId path) {
    return (static_cast<std::uint64_t>(item) << 32) | path;
  }
  // (item, path) key to node, open addressing over the mixed key; EMPTY_KEY marks a free slot
  // (no path id is all ones).
  static constexpr std::uint64_t EMPTY_KEY = ~std::uint64_t{0};
  struct Slot {
    std::uint64_t key;
    NodeId node;
  };
  static std::size_t slot_of(std::uint64_t key, std::size_t mask) {
    key ^= key >> 31;
    key *= 0x9e3779b97f4a7c15ULL;
    key ^= key >> 29;
    return static_cast<std::size_t>(key) & mask;
  }
  void grow();

  std::shared_ptr<ValuePathTable> paths_;
  OrderedMap<std::uint32_t> items_;  // item logical ID to its number
  std::vector<Slot> nodes_;
  std::size_t node_count_ = 0;
};

}  // namespace formwork::template_model::resolver

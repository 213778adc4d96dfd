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
  std::size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }

 private:
  static std::uint64_t key(std::uint32_t item, ValuePathId path) {
    return (static_cast<std::uint64_t>(item) << 32) | path;
  }
  std::shared_ptr<ValuePathTable> paths_;
  std::unordered_map<std::string, std::uint32_t> items_;
  std::unordered_map<std::uint64_t, NodeId> nodes_;
};

}  // namespace formwork::template_model::resolver

#pragma once
// Template paths stored as (parent, segment) pairs and rendered on demand.
//
// A template path is the '/'-joined list of keys and list indexes from the template root
// ("Resources/Bucket/Properties/Tags/0"). Storing every node's path as full text costs
// O(depth x key length) per node, which a deep template with long keys turns into gigabytes,
// so paths live in one shared `PathTable` instead: each entry names its parent entry and
// adds one segment. Entries are interned by their rendered text, so two `PathId`s are equal
// exactly when their texts are equal (a key holding "/" renders like two segments and gets
// the same id as them). Maps keyed by path text (`PathMap`) are therefore keyed by `PathId`
// and still answer exact lookups by text.
//
// Readers that record spans by path should build their paths with `member`/`child`/`index`
// as they go down the tree; interning whole texts with `intern` is linear in the text given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace formwork::template_model {

using PathId = std::uint32_t;
// The empty path (the template root).
inline constexpr PathId ROOT_PATH = 0;
inline constexpr PathId NO_PATH = 0xFFFFFFFFu;

class PathTable {
 public:
  PathTable();
  PathTable(const PathTable&) = delete;
  PathTable& operator=(const PathTable&) = delete;

  // The path of a mapping member: "parent/key", or the key alone when the parent is empty.
  PathId member(PathId parent, std::string_view key);
  // The same, trying `hint` first: a caller that expects the path to exist with a known id
  // (the member after one it just met) is answered without hashing when the hint is right.
  PathId member(PathId parent, std::string_view key, PathId hint);
  // "parent/segment", with the slash written even when the parent is empty.
  PathId child(PathId parent, std::string_view segment);
  // "parent/<i>" with the decimal index, slash always written.
  PathId index(PathId parent, std::uint64_t i);
  // "parent/<i>" appended without looking for it first and indexed later (by the next lookup
  // or `flush_index`). The caller vouches that `parent` had no child when it began and that
  // nothing but its own calls, each with a new index, adds children to `parent` meanwhile.
  // Falls back to `index` once any segment holds a '/', since another split of the same text
  // could then already exist.
  PathId fresh_index(PathId parent, std::uint64_t i);
  // Indexes the paths that `fresh_index` appended.
  void flush_index();
  // The id of a path given as whole text, created when absent.
  PathId intern(std::string_view text);
  // The id of a path given as text, or none when no such path was ever created.
  std::optional<PathId> find(std::string_view text) const;

  std::string render(PathId id) const;
  void append_to(PathId id, std::string& out) const;
  // Byte length of the rendered text.
  std::size_t length(PathId id) const;
  bool equals(PathId id, std::string_view text) const;
  bool empty_path(PathId id) const { return length(id) == 0; }
  // The text after the last '/' of the rendered path (the whole text when it has none).
  std::string last_component(PathId id) const;

  // True when the rendered text begins with the prefix (reads only the first bytes).
  bool starts_with(PathId id, std::string_view prefix) const;
  // The rendered text split at every '/', as views into the table's storage.
  std::vector<std::string_view> components(PathId id) const;
  // The same into `out` (cleared first), so that a caller asking for many paths reuses one list.
  void components(PathId id, std::vector<std::string_view>& out) const;

  PathId parent(PathId id) const;
  std::size_t size() const { return entries_.size(); }
  // Makes room for `n` paths in all, so that a reader that knows its size grows nothing.
  void reserve(std::size_t n);
  bool valid(PathId id) const { return id < entries_.size(); }
  // Bytes held by the table (entries, index and segment storage).
  std::size_t memory_bytes() const;

 private:
  struct Entry {
    std::uint64_t hash;   // hash of the rendered text
    const char* seg;      // segment bytes (not NUL-terminated)
    std::uint32_t seg_len;
    PathId parent;
    std::uint32_t text_len;  // rendered length
    std::uint8_t sep;        // 1 when a '/' stands between parent text and segment
    std::uint8_t has_slash;  // 1 when the segment itself holds a '/'
  };

  PathId make(PathId parent, bool sep, std::string_view seg);
  const char* store(std::string_view seg);
  bool same_text(PathId a, PathId parent, bool sep, std::string_view seg) const;
  void grow_index();
  PathId append(PathId parent, bool sep, std::string_view seg, std::uint64_t hash, std::uint64_t len);
  void index_insert(PathId id);

  std::vector<Entry> entries_;
  // Open addressing over entry hashes; each slot keeps 32 more bits of the mixed hash, so
  // probes past other paths rarely touch their entries.
  struct Slot {
    PathId id;
    std::uint32_t tag;
  };
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<char[]>> chunks_;  // fill chunks for short segments
  std::vector<std::unique_ptr<char[]>> big_;     // one block per large segment
  std::size_t big_bytes_ = 0;
  std::size_t chunk_used_ = 0;
  std::size_t chunk_cap_ = 0;
  std::size_t chunk_bytes_ = 0;  // bytes of all fill chunks
  std::size_t stored_bytes_ = 0;
  std::size_t indexed_ = 0;  // entries below this id are in `slots_`
  std::size_t slashed_ = 0;  // entries whose segment holds a '/'
};

// A map from template path to V, keyed by `PathId` of one shared `PathTable`, iterated in
// the order in which paths were first inserted. Lookups by text find the path whose
// rendering equals the text exactly.
template <class V>
class PathMap {
 public:
  explicit PathMap(std::shared_ptr<PathTable> table) : table_(std::move(table)) {}

  // Sets the value of the path, replacing an earlier one (the first position is kept).
  void insert_or_assign(PathId path, V value) {
    if (auto* v = find_mut(path)) {
      *v = std::move(value);
      return;
    }
    append(path, std::move(value));
  }
  void insert_or_assign(std::string_view path, V value) {
    insert_or_assign(table_->intern(path), std::move(value));
  }
  // Sets the value only when the path has none; true when it was inserted.
  bool insert_if_absent(PathId path, V value) {
    if (find(path) != nullptr) return false;
    append(path, std::move(value));
    return true;
  }
  bool insert_if_absent(std::string_view path, V value) {
    return insert_if_absent(table_->intern(path), std::move(value));
  }

  const V* find(PathId path) const {
    if (path >= pos_.size() || pos_[path] == ABSENT) return nullptr;
    return &entries_[pos_[path]].second;
  }
  V* find_mut(PathId path) {
    if (path >= pos_.size() || pos_[path] == ABSENT) return nullptr;
    return &entries_[pos_[path]].second;
  }
  const V* find(std::string_view path) const {
    auto id = table_->find(path);
    return id ? find(*id) : nullptr;
  }
  std::optional<V> get(std::string_view path) const {
    const V* v = find(path);
    return v ? std::optional<V>(*v) : std::nullopt;
  }
  bool contains(PathId path) const { return find(path) != nullptr; }
  // Makes room for `n` entries in all and for every path the table holds now.
  void reserve(std::size_t n) {
    entries_.reserve(n);
    if (pos_.size() < table_->size()) pos_.resize(table_->size(), ABSENT);
  }
  bool contains(std::string_view path) const { return find(path) != nullptr; }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // (path, value) in first-insertion order.
  const std::vector<std::pair<PathId, V>>& entries() const { return entries_; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  std::string path_text(PathId path) const { return table_->render(path); }
  const PathTable& table() const { return *table_; }
  PathTable& table() { return *table_; }
  const std::shared_ptr<PathTable>& table_ptr() const { return table_; }

 private:
  static constexpr std::uint32_t ABSENT = 0xFFFFFFFFu;
  void append(PathId path, V value) {
    if (path >= pos_.size()) pos_.resize(std::max<std::size_t>(path + 1, pos_.size() * 2), ABSENT);
    pos_[path] = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back(path, std::move(value));
  }

  std::shared_ptr<PathTable> table_;
  std::vector<std::uint32_t> pos_;
  std::vector<std::pair<PathId, V>> entries_;
};

}  // namespace formwork::template_model

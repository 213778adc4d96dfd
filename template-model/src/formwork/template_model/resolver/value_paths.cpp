/*
 * Interns dotted property paths as small ids and maps (item, path) pairs to nodes. A path is a
 * chain of entries, each holding one segment and its parent's id; segment bytes sit back to back
 * in one string, and a linear-probing slot array finds an entry by hash. Making a path walks its
 * segments left to right and adds missing entries, while lookups by text follow the same chain and
 * add nothing. The node table packs an item number and a path id into one key, so the ids it is
 * given must come from the path table it shares.
 */
#include "formwork/template_model/resolver/value_paths.hpp"

#include <cstring>
#include <random>
#include <stdexcept>

namespace formwork::template_model::resolver {

namespace {

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  return x;
}

// Seeded once per process, so that no fixed set of keys collides in every run.
std::uint64_t process_seed() {
  static const std::uint64_t seed = [] {
    std::random_device rd;
    // Two draws fill the 64 bits, as each gives an unsigned int. The seed affects only slot
    // positions; ids follow insertion order.
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }();
  return seed;
}

}  // namespace

ValuePathTable::ValuePathTable() : seed_(process_seed()) {
  // The slots must exist before the first insertion, since probing masks with the slot count minus
  // one, which must stay a power of two minus one.
  slots_.assign(64, NONE);
  segment(NONE, std::string_view());  // EMPTY: the one empty segment
}

std::uint64_t ValuePathTable::hash_of(ValuePathId parent, std::string_view segment) const {
  std::uint64_t h = mix(seed_ ^ (static_cast<std::uint64_t>(parent) * 0x9E3779B97F4A7C15ULL));
  std::size_t i = 0;
  for (; i + 8 <= segment.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, segment.data() + i, 8);
    h = mix(h ^ w) + seed_;
  }
  std::uint64_t tail = 0;
  if (i < segment.size()) std::memcpy(&tail, segment.data() + i, segment.size() - i);
  // The tail is zero-padded, so "a" and "a" plus a zero byte give the same tail; mixing in the
  // length tells them apart.
  return mix(h ^ tail ^ (static_cast<std::uint64_t>(segment.size()) << 56));
}

std::optional<ValuePathId> ValuePathTable::find_segment(ValuePathId parent, std::string_view segment,
                                                        std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  // Ends because at least half the slots stay free and entries are never removed.
  for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
    const ValuePathId id = slots_[s];
    if (id == NONE) return std::nullopt;
    const Entry& e = entries_[id];
    if (e.hash == hash && e.parent == parent && segment_of(e) == segment) return id;
  }
}

void ValuePathTable::grow() {
  std::vector<ValuePathId> slots(slots_.size() * 2, NONE);
  const std::size_t mask = slots.size() - 1;
  for (ValuePathId id = 0; id < entries_.size(); ++id) {
    // Entries are distinct and keep their full hash, so rehashing needs no segment comparison.
    std::size_t s = entries_[id].hash & mask;
    while (slots[s] != NONE) s = (s + 1) & mask;
    slots[s] = id;
  }
  slots_ = std::move(slots);
}

ValuePathId ValuePathTable::segment(ValuePathId parent, std::string_view seg) {
  const std::uint64_t hash = hash_of(parent, seg);
  if (auto found = find_segment(parent, seg, hash)) return *found;
  // Keeps the table at most half full: 64 slots take 32 entries, and the 33rd doubles them to 128.
  // It must precede the probe below, whose mask depends on the slot count.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const auto id = static_cast<ValuePathId>(entries_.size());
  entries_.push_back(Entry{hash, bytes_.size(), static_cast<std::uint32_t>(seg.size()), parent});
  bytes_.append(seg);
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = hash & mask;
  while (slots_[s] != NONE) s = (s + 1) & mask;
  slots_[s] = id;
  return id;
}

ValuePathId ValuePathTable::intern(std::string_view text) { return extend(EMPTY, text); }

ValuePathId ValuePathTable::extend(ValuePathId path, std::string_view suffix) {
  if (suffix.empty()) return path;
  // The suffix's text before its first '.' lengthens the last segment of `path`.
  std::size_t dot = suffix.find('.');
  std::string_view first = suffix.substr(0, dot);
  if (!first.empty()) {
    const Entry& last = entries_[path];
    // A copy, because adding a segment may reallocate the bytes this view points into. Extending
    // "a.b" with "c.d" makes "bc" under "a", then "d" under that: "a.bc.d". The entry for "a.b"
    // stays as it was.
    std::string joined(segment_of(last));
    joined.append(first);
    path = segment(last.parent, joined);
  }
  while (dot != std::string_view::npos) {
    const std::size_t next = suffix.find('.', dot + 1);
    // Empty segments count: "a." gives "a" with an empty child.
    path = segment(path, suffix.substr(dot + 1, next == std::string_view::npos ? std::string_view::npos
                                                                               : next - dot - 1));
    dot = next;
  }
  return path;
}

std::optional<ValuePathId> ValuePathTable::find(std::string_view text) const {
  ValuePathId path = NONE;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view seg =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    auto id = find_segment(path, seg, hash_of(path, seg));
    if (!id) return std::nullopt;
    path = *id;
    if (dot == std::string_view::npos) return path;
    start = dot + 1;
  }
}

std::string ValuePathTable::render(ValuePathId id) const {
  std::vector<ValuePathId> chain;
  std::size_t length = 0;
  for (ValuePathId at = id; at != NONE; at = entries_[at].parent) {
    chain.push_back(at);
    // Counts one dot per segment, one more than is written.
    length += entries_[at].length + 1;
  }
  std::string out;
  out.reserve(length);
  for (std::size_t i = chain.size(); i-- > 0;) {
    if (i + 1 != chain.size()) out.push_back('.');
    out.append(segment_of(entries_[chain[i]]));
  }
  return out;
}

void ValueNodeTable::grow() {
  std::vector<Slot> old = std::move(nodes_);
  // The first insertion allocates 16 slots; the ninth distinct key doubles them. Growth moves the
  // slots, so pointers returned by find do not survive it.
  nodes_.assign(old.empty() ? 16 : old.size() * 2, Slot{EMPTY_KEY, 0});
  const std::size_t mask = nodes_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.key == EMPTY_KEY) continue;
    std::size_t i = slot_of(slot.key, mask);
    while (nodes_[i].key != EMPTY_KEY) i = (i + 1) & mask;
    nodes_[i] = slot;
  }
}

void ValueNodeTable::insert_or_assign(std::string_view item, ValuePathId path, NodeId node) {
  // Items are numbered from 0 in order of first appearance.
  const std::uint32_t* number = items_.find(item);
  if (number == nullptr)
    number = &items_.insert_or_assign(std::string(item), static_cast<std::uint32_t>(items_.size()));
  const std::uint64_t k = key(*number, path);
  if (2 * (node_count_ + 1) > nodes_.size()) grow();
  const std::size_t mask = nodes_.size() - 1;
  std::size_t i = slot_of(k, mask);
  for (; nodes_[i].key != EMPTY_KEY; i = (i + 1) & mask) {
    if (nodes_[i].key == k) {
      nodes_[i].node = node;
      return;
    }
  }
  nodes_[i] = Slot{k, node};
  ++node_count_;
}

const NodeId* ValueNodeTable::find(std::string_view item, std::string_view path) const {
  const std::uint32_t* number = items_.find(item);
  // Probing an empty table would wrap the mask and read out of bounds.
  if (number == nullptr || nodes_.empty()) return nullptr;
  auto id = paths_->find(path);
  if (!id) return nullptr;
  const std::uint64_t k = key(*number, *id);
  const std::size_t mask = nodes_.size() - 1;
  for (std::size_t i = slot_of(k, mask); nodes_[i].key != EMPTY_KEY; i = (i + 1) & mask)
    if (nodes_[i].key == k) return &nodes_[i].node;
  return nullptr;
}

NodeId ValueNodeTable::at(const std::pair<std::string, std::string>& key) const {
  const NodeId* n = find(key.first, key.second);
  if (n == nullptr) throw std::out_of_range("no value node at " + key.first + " " + key.second);
  return *n;
}

}  // namespace formwork::template_model::resolver

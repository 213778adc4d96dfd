#include "formwork/template_model/parser/path_table.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "formwork/common/fault.hpp"
#include "formwork/common/keyed_hash.hpp"
#include "formwork/template_model/parser/work_counters.hpp"

namespace formwork::template_model {

namespace work_counters {
thread_local std::uint64_t path_text_comparisons = 0;
}  // namespace work_counters

namespace {

// Polynomial hash of the rendered text modulo the Mersenne prime 2^61-1. Hashes of a parent
// and a segment compose into the hash of the joined text, so a path's hash is computed from
// its parent's in O(segment length), and a whole text hashes to the same value. The base is
// drawn once per process: two texts of length L collide for at most L of the ~2^61 bases, so
// no input can be prepared whose keys share one hash.
constexpr std::uint64_t MOD = (std::uint64_t{1} << 61) - 1;

__extension__ typedef unsigned __int128 U128;

constexpr std::uint64_t mulmod(std::uint64_t a, std::uint64_t b) {
  U128 p = static_cast<U128>(a) * b;
  std::uint64_t lo = static_cast<std::uint64_t>(p & MOD);
  std::uint64_t hi = static_cast<std::uint64_t>(p >> 61);
  std::uint64_t r = lo + hi;
  if (r >= MOD) r -= MOD;
  return r;
}

std::uint64_t addmod(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = a + b;
  if (r >= MOD) r -= MOD;
  return r;
}

// The base and its first powers.
constexpr std::size_t kPowTable = 256;
struct HashBase {
  std::uint64_t base;
  std::array<std::uint64_t, kPowTable> pow;
};

HashBase draw_base() {
  HashBase b{};
  // Far from 0 and 1, whose powers would not mix the bytes.
  b.base = (1u << 20) + formwork::process_hash_key().k0 % (MOD - (std::uint64_t{1} << 21));
  b.pow[0] = 1;
  for (std::size_t i = 1; i < kPowTable; ++i) b.pow[i] = mulmod(b.pow[i - 1], b.base);
  return b;
}

const HashBase& hash_base() {
  static const HashBase b = draw_base();
  return b;
}

// x mod 2^61-1 for any 128-bit x.
std::uint64_t reduce128(U128 x) {
  std::uint64_t r = static_cast<std::uint64_t>(x & MOD) + static_cast<std::uint64_t>((x >> 61) & MOD) +
                    static_cast<std::uint64_t>(x >> 122);
  r = (r & MOD) + (r >> 61);
  if (r >= MOD) r -= MOD;
  return r;
}

// Hash of a byte run, extending `h` (the hash of the text before it). Eight bytes at a time
// are folded in with one reduction: h*B^8 + c0*B^7 + ... + c7 stays far below 2^128; the
// shorter tail is folded in the same way with one more.
std::uint64_t extend_hash(const HashBase& hb, std::uint64_t h, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  const std::uint64_t* pw = hb.pow.data();
  while (n >= 8) {
    U128 acc = static_cast<U128>(h) * pw[8];
    for (std::size_t k = 0; k < 8; ++k) acc += static_cast<U128>(p[k] + 1u) * pw[7 - k];
    h = reduce128(acc);
    p += 8;
    n -= 8;
  }
  if (n != 0) {
    U128 acc = static_cast<U128>(h) * pw[n];
    for (std::size_t k = 0; k < n; ++k) acc += static_cast<U128>(p[k] + 1u) * pw[n - 1 - k];
    h = reduce128(acc);
  }
  return h;
}

// The hash of the parent's text followed by '/' (when `sep`) and `seg`: the parent's hash
// extended by the run, the same value as the hash of the whole text.
std::uint64_t joined_hash(const HashBase& hb, std::uint64_t parent_hash, bool sep, std::string_view seg) {
  std::uint64_t h = parent_hash;
  if (sep) h = addmod(mulmod(h, hb.base), static_cast<std::uint64_t>('/') + 1);
  return extend_hash(hb, h, seg);
}

std::uint64_t text_hash(std::string_view s) { return extend_hash(hash_base(), 0, s); }

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 31;
  h *= 0x9E3779B97F4A7C15ULL;
  h ^= h >> 29;
  return h;
}

constexpr std::size_t CHUNK = 64 * 1024;
// The first fill chunk; each next one doubles up to CHUNK. Most templates' segments fit in a
// few kilobytes, and a block of CHUNK taken and given back for each of them costs the
// allocator a sweep of its small free blocks.
constexpr std::size_t FIRST_CHUNK = 4 * 1024;

// The index is kept at most 70% full: probes stay short (each slot's tag spares reading the
// entries of other paths), and a table of millions of paths does not hold three empty slots
// for each.
bool index_too_full(std::size_t entries, std::size_t slots) { return entries * 10 > slots * 7; }

}  // namespace

PathTable::PathTable() {
  entries_.push_back(Entry{0, "", 0, NO_PATH, 0, 0, 0});
  slots_.assign(64, Slot{NO_PATH, 0});
  index_insert(ROOT_PATH);
  indexed_ = 1;
}

const char* PathTable::store(std::string_view seg) {
  if (seg.empty()) return "";
  stored_bytes_ += seg.size();
  if (seg.size() > CHUNK / 4) {
    // A large segment gets its own block; the fill chunk stays current.
    big_.emplace_back(new char[seg.size()]);
    big_bytes_ += seg.size();
    std::memcpy(big_.back().get(), seg.data(), seg.size());
    return big_.back().get();
  }
  if (chunk_cap_ - chunk_used_ < seg.size()) {
    std::size_t cap = chunks_.empty() ? FIRST_CHUNK : std::min(CHUNK, chunk_cap_ * 2);
    if (cap < seg.size()) cap = CHUNK;  // seg.size() <= CHUNK / 4 here
    chunks_.emplace_back(new char[cap]);
    chunk_used_ = 0;
    chunk_cap_ = cap;
    chunk_bytes_ += cap;
  }
  char* p = chunks_.back().get() + chunk_used_;
  std::memcpy(p, seg.data(), seg.size());
  chunk_used_ += seg.size();
  return p;
}

bool PathTable::same_text(PathId a, PathId parent, bool sep, std::string_view seg) const {
  ++work_counters::path_text_comparisons;
  const Entry& e = entries_[a];
  if (e.parent == parent && (e.sep != 0) == sep && e.seg_len == seg.size() &&
      std::memcmp(e.seg, seg.data(), seg.size()) == 0)
    return true;
  // Without a '/' inside any segment, each text has one split only, and entries are unique by
  // text: a different (parent, segment) is a different text.
  if (slashed_ == 0 && seg.find('/') == std::string_view::npos) return false;
  // Different splits of the same text (a key holding '/'): compare byte by byte from the end.
  // Candidate side: walk entry a; query side: seg, then '/', then the parent's entries.
  struct Side {
    const PathTable* t;
    PathId id;
    std::string_view cur;  // remaining bytes of the current unit, read from the back
    bool pending_sep;
    bool done;
  };
  auto load = [this](Side& s) {
    // Moves to the next non-empty unit.
    while (s.cur.empty() && !s.pending_sep) {
      if (s.id == NO_PATH || s.id == ROOT_PATH) {
        s.done = true;
        return;
      }
      const Entry& x = entries_[s.id];
      s.cur = std::string_view(x.seg, x.seg_len);
      s.pending_sep = x.sep != 0;
      s.id = x.parent;
    }
  };
  auto next = [&load](Side& s, char& c) -> bool {
    load(s);
    if (s.done) return false;
    if (!s.cur.empty()) {
      c = s.cur.back();
      s.cur.remove_suffix(1);
    } else {
      c = '/';
      s.pending_sep = false;
    }
    return true;
  };
  Side x{this, a, {}, false, false};
  Side y{this, parent, seg, sep, false};
  while (true) {
    char cx = 0, cy = 0;
    bool hx = next(x, cx);
    bool hy = next(y, cy);
    if (hx != hy) return false;
    if (!hx) return true;
    if (cx != cy) return false;
  }
}

void PathTable::grow_index() {
  // Rebuilt from the entries in order: sequential reads, and no second table alive.
  // Paths appended without indexing may be many: at least double, and room for all of them.
  std::size_t size = slots_.size() * 2;
  while (index_too_full(entries_.size(), size)) size *= 2;
  slots_.clear();
  slots_.shrink_to_fit();
  slots_.assign(size, Slot{NO_PATH, 0});
  for (PathId id = 0; id < entries_.size(); ++id) index_insert(id);
  indexed_ = entries_.size();
}

void PathTable::flush_index() {
  if (indexed_ == entries_.size()) return;
  if (index_too_full(entries_.size(), slots_.size())) {
    grow_index();
    return;
  }
  for (std::size_t id = indexed_; id < entries_.size(); ++id) index_insert(static_cast<PathId>(id));
  indexed_ = entries_.size();
}

void PathTable::index_insert(PathId id) {
  std::size_t mask = slots_.size() - 1;
  const std::uint64_t m = mix(entries_[id].hash);
  std::size_t i = m & mask;
  while (slots_[i].id != NO_PATH) i = (i + 1) & mask;
  slots_[i] = Slot{id, static_cast<std::uint32_t>(m >> 32)};
}

PathId PathTable::make(PathId parent, bool sep, std::string_view seg) {
  if (parent >= entries_.size()) throw InternalFault("PathTable: unknown parent path id");
  const Entry& p = entries_[parent];
  const std::uint64_t h = joined_hash(hash_base(), p.hash, sep, seg);
  std::uint64_t len = std::uint64_t{p.text_len} + (sep ? 1 : 0) + seg.size();
  if (len > 0xFFFFFFF0ULL) throw InternalFault("PathTable: path text too long");

  if (indexed_ != entries_.size()) flush_index();
  std::size_t mask = slots_.size() - 1;
  const std::uint64_t m = mix(h);
  const auto tag = static_cast<std::uint32_t>(m >> 32);
  for (std::size_t i = m & mask; slots_[i].id != NO_PATH; i = (i + 1) & mask) {
    if (slots_[i].tag != tag) continue;
    PathId c = slots_[i].id;
    const Entry& e = entries_[c];
    if (e.hash == h && e.text_len == len && same_text(c, parent, sep, seg)) return c;
  }
  const PathId id = append(parent, sep, seg, h, len);
  if (index_too_full(entries_.size(), slots_.size())) {
    grow_index();
  } else {
    index_insert(id);
    indexed_ = entries_.size();
  }
  return id;
}

PathId PathTable::append(PathId parent, bool sep, std::string_view seg, std::uint64_t hash,
                         std::uint64_t len) {
  if (entries_.size() >= 0xFFFFFFF0u) throw InternalFault("PathTable: too many paths");
  const bool slash = seg.find('/') != std::string_view::npos;
  const char* stored = store(seg);
  entries_.push_back(Entry{hash, stored, static_cast<std::uint32_t>(seg.size()), parent,
                           static_cast<std::uint32_t>(len), static_cast<std::uint8_t>(sep),
                           static_cast<std::uint8_t>(slash)});
  if (slash) ++slashed_;
  return static_cast<PathId>(entries_.size() - 1);
}

PathId PathTable::fresh_index(PathId parent, std::uint64_t i) {
  if (slashed_ != 0 || parent >= entries_.size()) return index(parent, i);
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, i);
  const std::string_view seg(buf, static_cast<std::size_t>(res.ptr - buf));
  const Entry& p = entries_[parent];
  const std::uint64_t h = joined_hash(hash_base(), p.hash, true, seg);
  const std::uint64_t len = std::uint64_t{p.text_len} + 1 + seg.size();
  if (len > 0xFFFFFFF0ULL) throw InternalFault("PathTable: path text too long");
  return append(parent, true, seg, h, len);
}

void PathTable::reserve(std::size_t n) {
  if (n <= entries_.size()) return;
  entries_.reserve(n);
  std::size_t slots = slots_.size();
  while (index_too_full(n, slots)) slots *= 2;
  if (slots != slots_.size()) {
    slots_.clear();
    slots_.shrink_to_fit();
    slots_.assign(slots, Slot{NO_PATH, 0});
    for (PathId id = 0; id < entries_.size(); ++id) index_insert(id);
    indexed_ = entries_.size();
  }
}

PathId PathTable::member(PathId parent, std::string_view key) {
  return make(parent, parent < entries_.size() && entries_[parent].text_len != 0, key);
}

PathId PathTable::member(PathId parent, std::string_view key, PathId hint) {
  if (hint < entries_.size()) {
    // Entries are unique by text, so the entry made of exactly this parent and segment is the
    // path's only id.
    const Entry& e = entries_[hint];
    const bool sep = length(parent) != 0;
    if (e.parent == parent && e.seg_len == key.size() && (e.sep != 0) == sep &&
        (key.empty() || std::memcmp(e.seg, key.data(), key.size()) == 0))
      return hint;
  }
  return member(parent, key);
}

PathId PathTable::child(PathId parent, std::string_view segment) { return make(parent, true, segment); }

PathId PathTable::index(PathId parent, std::uint64_t i) {
  char buf[24];
  std::size_t n = 0;
  char tmp[24];
  do {
    tmp[n++] = static_cast<char>('0' + i % 10);
    i /= 10;
  } while (i != 0);
  for (std::size_t k = 0; k < n; ++k) buf[k] = tmp[n - 1 - k];
  return make(parent, true, std::string_view(buf, n));
}

PathId PathTable::intern(std::string_view text) {
  if (text.empty()) return ROOT_PATH;
  if (auto f = find(text)) return *f;
  return make(ROOT_PATH, false, text);
}

std::optional<PathId> PathTable::find(std::string_view text) const {
  if (text.empty()) return ROOT_PATH;
  std::uint64_t h = text_hash(text);
  std::size_t mask = slots_.size() - 1;
  const std::uint64_t m = mix(h);
  const auto tag = static_cast<std::uint32_t>(m >> 32);
  for (std::size_t i = m & mask; slots_[i].id != NO_PATH; i = (i + 1) & mask) {
    if (slots_[i].tag != tag) continue;
    PathId c = slots_[i].id;
    const Entry& e = entries_[c];
    if (e.hash == h && e.text_len == text.size() && equals(c, text)) return c;
  }
  // Paths appended since the last lookup are not indexed yet.
  for (std::size_t id = indexed_; id < entries_.size(); ++id)
    if (entries_[id].hash == h && entries_[id].text_len == text.size() && equals(static_cast<PathId>(id), text))
      return static_cast<PathId>(id);
  return std::nullopt;
}

std::size_t PathTable::length(PathId id) const {
  return id < entries_.size() ? entries_[id].text_len : 0;
}

bool PathTable::equals(PathId id, std::string_view text) const {
  if (id >= entries_.size() || entries_[id].text_len != text.size()) return false;
  std::size_t end = text.size();
  while (id != ROOT_PATH && id != NO_PATH) {
    const Entry& e = entries_[id];
    if (e.seg_len > end) return false;
    end -= e.seg_len;
    if (e.seg_len != 0 && std::memcmp(text.data() + end, e.seg, e.seg_len) != 0) return false;
    if (e.sep != 0) {
      if (end == 0 || text[end - 1] != '/') return false;
      --end;
    }
    id = e.parent;
  }
  return end == 0;
}

void PathTable::append_to(PathId id, std::string& out) const {
  if (id >= entries_.size()) return;
  std::size_t base = out.size();
  std::size_t len = entries_[id].text_len;
  out.resize(base + len);
  std::size_t end = base + len;
  while (id != ROOT_PATH && id != NO_PATH) {
    const Entry& e = entries_[id];
    end -= e.seg_len;
    if (e.seg_len != 0) std::memcpy(out.data() + end, e.seg, e.seg_len);
    if (e.sep != 0) out[--end] = '/';
    id = e.parent;
  }
}

std::string PathTable::render(PathId id) const {
  std::string out;
  append_to(id, out);
  return out;
}

std::string PathTable::last_component(PathId id) const {
  // Only the segments after the last '/' are read: a deep path is never rendered whole.
  std::size_t len = 0;
  PathId first = id;
  std::size_t first_from = 0;  // where the component begins in the segment of `first`
  for (PathId at = id; at != ROOT_PATH && at < entries_.size(); at = entries_[at].parent) {
    const Entry& e = entries_[at];
    first = at;
    if (e.has_slash != 0) {
      const std::string_view seg(e.seg, e.seg_len);
      first_from = seg.rfind('/') + 1;
      len += e.seg_len - first_from;
      break;
    }
    len += e.seg_len;
    if (e.sep != 0) break;
  }
  if (id == ROOT_PATH || id >= entries_.size()) return std::string();
  std::string out(len, '\0');
  std::size_t end = len;
  for (PathId at = id;; at = entries_[at].parent) {
    const Entry& e = entries_[at];
    const std::size_t from = at == first ? first_from : 0;
    end -= e.seg_len - from;
    if (e.seg_len > from) std::memcpy(out.data() + end, e.seg + from, e.seg_len - from);
    if (at == first) break;
  }
  return out;
}

namespace {
// The chain of entries from the root's child down to the path (root excluded), nearest the
// path first. Paths of ordinary depth fit the inline buffer, so a query allocates nothing.
class PathChain {
 public:
  template <class Entries>
  PathChain(const Entries& entries, PathId id) {
    while (id != ROOT_PATH && id != NO_PATH && id < entries.size()) {
      if (size_ < kInline) {
        inline_[size_] = id;
      } else {
        if (size_ == kInline) spill_.assign(inline_, inline_ + kInline);
        spill_.push_back(id);
      }
      ++size_;
      id = entries[id].parent;
    }
  }
  std::size_t size() const { return size_; }
  // The i-th entry counted from the root's side.
  PathId from_root(std::size_t i) const {
    const std::size_t at = size_ - 1 - i;
    return size_ <= kInline ? inline_[at] : spill_[at];
  }

 private:
  static constexpr std::size_t kInline = 48;
  PathId inline_[kInline];
  std::size_t size_ = 0;
  std::vector<PathId> spill_;
};
}  // namespace

bool PathTable::starts_with(PathId id, std::string_view prefix) const {
  if (id >= entries_.size() || entries_[id].text_len < prefix.size()) return false;
  const PathChain chain(entries_, id);
  std::size_t matched = 0;
  for (std::size_t i = 0; i < chain.size() && matched < prefix.size(); ++i) {
    const Entry& e = entries_[chain.from_root(i)];
    if (e.sep != 0) {
      if (prefix[matched] != '/') return false;
      ++matched;
    }
    std::size_t n = std::min<std::size_t>(e.seg_len, prefix.size() - matched);
    if (n != 0 && std::memcmp(e.seg, prefix.data() + matched, n) != 0) return false;
    matched += n;
  }
  return matched == prefix.size();
}

std::vector<std::string_view> PathTable::components(PathId id) const {
  std::vector<std::string_view> out;
  components(id, out);
  return out;
}

void PathTable::components(PathId id, std::vector<std::string_view>& out) const {
  out.clear();
  if (id >= entries_.size() || entries_[id].text_len == 0) {
    out.emplace_back();
    return;
  }
  const PathChain chain(entries_, id);
  std::size_t count = 1;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const Entry& e = entries_[chain.from_root(i)];
    count += e.sep;
    if (e.has_slash != 0) count += static_cast<std::size_t>(std::count(e.seg, e.seg + e.seg_len, '/'));
  }
  out.reserve(count);
  // `open` is the component being assembled. It never spans two segments: an entry without a
  // separator only follows a parent whose text is empty, so it is a view into one segment.
  std::string_view open;
  for (std::size_t level = 0; level < chain.size(); ++level) {
    const Entry& e = entries_[chain.from_root(level)];
    if (e.sep != 0) {
      out.push_back(open);
      open = {};
    }
    std::string_view seg(e.seg, e.seg_len);
    if (e.has_slash != 0) {
      std::size_t start = 0;
      for (std::size_t i = 0; i < seg.size(); ++i) {
        if (seg[i] != '/') continue;
        out.push_back(seg.substr(start, i - start));
        start = i + 1;
      }
      open = seg.substr(start);
    } else if (!seg.empty()) {
      open = seg;
    }
  }
  out.push_back(open);
}

PathId PathTable::parent(PathId id) const {
  return id < entries_.size() ? entries_[id].parent : NO_PATH;
}

std::size_t PathTable::memory_bytes() const {
  return entries_.capacity() * sizeof(Entry) + slots_.capacity() * sizeof(Slot) +
         chunk_bytes_ + big_bytes_;
}

}  // namespace formwork::template_model

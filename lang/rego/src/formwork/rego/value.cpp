#include "formwork/rego/value.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_set>

#include "formwork/rego/bignum.hpp"
#include "formwork/rego/bounded_text.hpp"

namespace formwork::rego {

// Object members are pairs of values: every byte here is paid twice per member of every record.
static_assert(sizeof(Value) == 16, "a value is a word of kind and flags and a word of content");

namespace detail {
constinit thread_local std::uint64_t compare_work = 0;
constinit thread_local std::uint64_t compare_allowance = UINT64_MAX;
const std::string kEmptyText;
}

namespace {

constexpr std::uint8_t kind_byte(Value::Kind k) { return static_cast<std::uint8_t>(k); }

// The shared parts of values (a text's, a collection's, a wide number's) are made and let go by
// the hundred thousand in one validation: the input document is built and released whole. A
// part's block goes back to a list its thread keeps for blocks of its size, and the thread's
// next part of that size takes it from there instead of from the general allocator. A block
// freed on another thread joins that thread's list; past kMaxKeptParts blocks of a size, and
// once the thread is ending, blocks go back to the general allocator.
constexpr std::size_t kPartSizes[] = {48, 64};
constexpr std::size_t kPartClasses = std::size(kPartSizes);
constexpr std::uint32_t kMaxKeptParts = 16384;
// Under AddressSanitizer each part takes and gives back its own allocation, so that a part used
// after its last holder let it go is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepParts = false;
#else
constexpr bool kKeepParts = true;
#endif
struct FreeBlock {
  FreeBlock* next;
};
struct KeptParts {
  FreeBlock* first[kPartClasses];
  std::uint32_t count[kPartClasses];
  bool closed;
  bool reaper_set;
};
constinit thread_local KeptParts tl_parts{};

// Frees the blocks its thread kept, when the thread ends; later blocks are freed at once.
struct PartsReaper {
  ~PartsReaper() { release_kept_parts(); tl_parts.closed = true; }
};

template <std::size_t C>
void* take_part_block() {
  if (!kKeepParts) return ::operator new(kPartSizes[C]);
  if (FreeBlock* b = tl_parts.first[C]; b != nullptr) {
    tl_parts.first[C] = b->next;
    --tl_parts.count[C];
    return b;
  }
  return ::operator new(kPartSizes[C]);
}

template <std::size_t C>
void give_part_block(void* block) noexcept {
  if (!kKeepParts || tl_parts.closed || tl_parts.count[C] >= kMaxKeptParts) {
    ::operator delete(block);
    return;
  }
  if (!tl_parts.reaper_set) [[unlikely]] {
    static thread_local PartsReaper reaper;
    (void)&reaper;
    tl_parts.reaper_set = true;
  }
  auto* b = static_cast<FreeBlock*>(block);
  b->next = tl_parts.first[C];
  tl_parts.first[C] = b;
  ++tl_parts.count[C];
}

template <class P>
constexpr std::size_t part_class() {
  static_assert(sizeof(P) <= kPartSizes[kPartClasses - 1] && alignof(P) <= alignof(std::max_align_t),
                "a part fits a block");
  return sizeof(P) <= kPartSizes[0] ? 0 : 1;
}

// A part made in a block its thread kept.
template <class P, class... A>
P* make_part(A&&... args) {
  constexpr std::size_t c = part_class<P>();
  void* block = take_part_block<c>();
  try {
    return new (block) P(std::forward<A>(args)...);
  } catch (...) {
    give_part_block<c>(block);
    throw;
  }
}

template <class P>
void free_part(const P* part) noexcept {
  auto* p = const_cast<P*>(part);
  p->~P();
  give_part_block<part_class<P>()>(static_cast<void*>(p));
}

using detail::TextPayload;
static_assert(kind_byte(Value::Kind::String) == 3, "a text part is made with the kind byte of a string");
struct BigPayload : detail::Shared {
  BigPayload(BigNumber&& n, double a) : Shared(kind_byte(Value::Kind::Number)), number(std::move(n)), approx(a) {}
  BigNumber number;
  double approx;
};
// An array or a set of texts asked again and again whether it holds a text (`x in list` over a
// long list, the sets modules write as constants), and an object with text keys asked again and
// again for a member (the data document), get an index of their texts by their hashes, made by the search that finds
// it worth making and then shared by every later search, in any thread: open addressing over
// a power of two of places, each the upper half of a text's hash and the text's place in the
// collection plus one (0 for a free place).
struct MemberIndex {
  std::vector<std::uint64_t> places;
};
// The index of a collection with a member or key that is not a text, or too large to number:
// it is never indexed.
const MemberIndex kNoMemberIndex;

// An object's members; a deferred object reads them on first use.
struct EntriesPayload : detail::Shared {
  explicit EntriesPayload(std::vector<Entry> d) : Shared(kind_byte(Value::Kind::Object)), members(std::move(d)) {}
  explicit EntriesPayload(std::function<Value()> read)
      : Shared(kind_byte(Value::Kind::Object)), reader(std::make_unique<Reader>(std::move(read))) {}

  struct Reader {
    explicit Reader(std::function<Value()> f) : read(std::move(f)) {}
    std::function<Value()> read;
    std::once_flag once;
    std::atomic<bool> done{false};
  };

  // Once read, the members are answered without entering the once-only call again.
  const std::vector<Entry>& data() const {
    if (reader && !reader->done.load(std::memory_order_acquire)) {
      std::call_once(reader->once, [this] {
        Value v = reader->read();
        if (v.is_object()) members = v.entries();
        reader->done.store(true, std::memory_order_release);
      });
    }
    return members;
  }

  ~EntriesPayload() {
    const MemberIndex* i = index.load(std::memory_order_acquire);
    if (i != &kNoMemberIndex) delete i;
  }

  mutable std::vector<Entry> members;  // also emptied by the release of their last holder
  std::unique_ptr<Reader> reader;
  mutable std::atomic<std::uint32_t> searches{0};
  mutable std::atomic<const MemberIndex*> index{nullptr};
};

// The items of an array or set.
struct ItemsPayload : detail::Shared {
  ItemsPayload(Value::Kind kind, std::vector<Value> d) : Shared(kind_byte(kind)), data(std::move(d)) {}
  ~ItemsPayload();
  // Given up only by its last holder (Value::take_items, and its release).
  mutable std::vector<Value> data;
  mutable std::atomic<std::uint32_t> searches{0};
  mutable std::atomic<const MemberIndex*> members{nullptr};
};
// Shorter arrays are searched member by member; longer ones are indexed at their this many-th
// search.
constexpr std::size_t kIndexedFrom = 16;
constexpr std::uint32_t kIndexAtSearch = 4;
// An object is read mostly at keys its hints place at once (Value::find with a hint), and most
// are made and let go in one validation: one is indexed later, once searched this often.
constexpr std::uint32_t kKeyIndexAtSearch = 16;
ItemsPayload::~ItemsPayload() {
  const MemberIndex* m = members.load(std::memory_order_acquire);
  if (m != &kNoMemberIndex) delete m;
}

// The hash Value::hash gives a text, worked out without charging comparison work.
std::size_t text_hash(const std::string& text) {
  std::size_t h = static_cast<std::size_t>(Value::Kind::String) * 0x9e3779b97f4a7c15ULL;
  h ^= std::hash<std::string>()(text) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h == 0 ? 1 : h;
}

// The index of the texts `text_at(0..n-1)`, or kNoMemberIndex when one of them is no text.
template <class At>
const MemberIndex* index_texts(std::size_t n, At text_at) {
  if (n >= (std::size_t{1} << 30)) return &kNoMemberIndex;
  for (std::size_t i = 0; i < n; ++i) {
    if (!text_at(i).is_string()) return &kNoMemberIndex;
  }
  auto* index = new MemberIndex();
  std::size_t size = 16;
  while (size < n * 2) size *= 2;
  index->places.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t h = text_hash(text_at(i).as_string());
    std::size_t at = h & mask;
    while (index->places[at] != 0) at = (at + 1) & mask;
    index->places[at] = (static_cast<std::uint64_t>(h >> 32) << 32) | static_cast<std::uint64_t>(i + 1);
  }
  return index;
}

// The index `slot` holds, made and placed there when it holds none; another thread's index,
// when it came first.
const MemberIndex* placed_index(std::atomic<const MemberIndex*>& slot, const MemberIndex* made) {
  const MemberIndex* expected = nullptr;
  if (slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
  if (made != &kNoMemberIndex) delete made;
  return expected;
}

// A text's hash as Value::hash keeps it; a text shorter than kIndexedText costs no work.
std::size_t cached_text_hash(const Value& text) {
  const auto* part = static_cast<const detail::Shared*>(text.identity());
  std::size_t h = part->hash.load(std::memory_order_relaxed);
  if (h == 0) {
    h = text_hash(text.as_string());
    part->hash.store(h, std::memory_order_relaxed);
  }
  return h;
}

// Texts shorter than this are compared without comparison work, so the index finds them at the
// same charge as a search.
constexpr std::size_t kIndexedText = 64;

// The place of the text `key` among the texts `text_at` gives, through their index; npos when
// none is equal.
template <class At>
std::size_t indexed_place(const MemberIndex& index, const Value& key, At text_at) {
  const std::size_t h = cached_text_hash(key);
  const std::size_t mask = index.places.size() - 1;
  const auto upper = static_cast<std::uint32_t>(h >> 32);
  for (std::size_t at = h & mask;; at = (at + 1) & mask) {
    const std::uint64_t place = index.places[at];
    if (place == 0) return std::string::npos;
    if (static_cast<std::uint32_t>(place >> 32) != upper) continue;
    const std::size_t i = static_cast<std::size_t>(place & 0xffffffffU) - 1;
    const Value& there = text_at(i);
    if (there.shares_payload(key) || there.as_string() == key.as_string()) return i;
  }
}

const MemberIndex* make_member_index(const ItemsPayload& p) {
  return placed_index(p.members, index_texts(p.data.size(), [&p](std::size_t i) -> const Value& { return p.data[i]; }));
}

const MemberIndex* make_key_index(const EntriesPayload& p, const std::vector<Entry>& es) {
  return placed_index(p.index, index_texts(es.size(), [&es](std::size_t i) -> const Value& { return es[i].first; }));
}

const std::vector<Value> kEmptyItems;
const std::vector<Entry> kEmptyEntries;

bool entry_less(const Entry& a, const Entry& b) { return compare(a.first, b.first) < 0; }

// The order of two texts, as std::string::compare gives it (bytes unsigned, then length): texts
// that differ in their first byte, most keys a binary search passes, are ordered without a
// call of memcmp.
inline int text_order(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n != 0 && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]) ? -1 : 1;
  const int c = n != 0 ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The place of the text `key` among `text_at(0..n-1)`, the keys of an object or the members of
// a set in the total order (values of other kinds before or after the texts): one binary search
// on the text, ending at the first equal one, charged for the texts it compares; npos when none
// is equal.
template <class At>
std::size_t text_place(std::size_t n, const Value& key, At text_at) {
  const std::string& text = key.as_string();
  std::size_t lo = 0;
  std::size_t hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const Value& at = text_at(mid);
    int c;
    if (at.kind() != Value::Kind::String) {
      c = at.kind() < Value::Kind::String ? -1 : 1;
    } else if (at.shares_payload(key)) {
      return mid;
    } else {
      const std::string& other = at.as_string();
      detail::compare_work += std::min(other.size(), text.size()) / 64;
      c = text_order(other, text);
    }
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid;
    } else {
      return mid;
    }
  }
  return std::string::npos;
}

int compare_numbers(const Value& a, const Value& b) {
  if (a.is_big() || b.is_big()) {
    // Exact: a double stands for its shortest decimal form.
    BigNumber x;
    BigNumber y;
    if (big::of(a, x) && big::of(b, y)) {
      detail::compare_work += (x.limbs.size() + y.limbs.size()) / 8;
      return big::compare(x, y);
    }
  }
  if (a.is_int() && b.is_int()) {
    return a.as_int() < b.as_int() ? -1 : (a.as_int() > b.as_int() ? 1 : 0);
  }
  double x = a.as_double();
  double y = b.as_double();
  if (x < y) return -1;
  if (x > y) return 1;
  return 0;
}
}  // namespace

Value Value::number(double d) {
  Value v;
  v.kind_ = Kind::Number;
  v.u_.d = d;
  return v;
}

Value Value::big(BigNumber&& n, double approx) {
  Value v;
  v.kind_ = Kind::Number;
  v.u_.p = make_part<BigPayload>(std::move(n), approx);
  v.counted_ = true;
  return v;
}

const BigNumber& Value::big_number() const { return static_cast<const BigPayload*>(u_.p)->number; }

double Value::big_approx() const { return static_cast<const BigPayload*>(u_.p)->approx; }

Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.u_.p = make_part<TextPayload>(std::move(s));
  v.counted_ = true;
  return v;
}

Value Value::interned(std::string_view text) {
  // Texts this short add no comparison work, so finding two of them equal by their shared
  // part instead of their bytes charges the same.
  constexpr std::size_t kMaxText = 63;
  constexpr std::size_t kMaxKept = std::size_t{1} << 16;
  if (text.size() > kMaxText) return string(std::string(text));
  // Never freed, nor its lock: values made from it may outlive every other static, and a text
  // may be asked for while statics are being destroyed.
  // Ordered rather than hashed: caller modules write these texts, and a fixed hash would let
  // one be written whose texts all share a bucket.
  static auto* mu = new std::mutex();
  static auto* kept = new std::map<std::string_view, Value, std::less<>>();
  const std::lock_guard<std::mutex> lock(*mu);
  if (const auto it = kept->find(text); it != kept->end()) return it->second;
  Value v = string(std::string(text));
  if (kept->size() < kMaxKept) kept->emplace(std::string_view(v.as_string()), v);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.u_.p = make_part<ItemsPayload>(Kind::Array, std::move(items));
  v.counted_ = true;
  return v;
}

Value Value::set(std::vector<Value> members) {
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  return sorted_set(std::move(members));
}

Value Value::sorted_set(std::vector<Value> members) {
  Value v;
  v.kind_ = Kind::Set;
  v.u_.p = make_part<ItemsPayload>(Kind::Set, std::move(members));
  v.counted_ = true;
  return v;
}

Value Value::object(std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(), entry_less);
  // Keep the last of equal keys.
  std::vector<Entry> out;
  out.reserve(entries.size());
  for (auto& e : entries) {
    if (!out.empty() && out.back().first == e.first) {
      out.back().second = std::move(e.second);
    } else {
      out.push_back(std::move(e));
    }
  }
  return sorted_object(std::move(out));
}

Value Value::sorted_object(std::vector<Entry> entries) {
  Value v;
  v.kind_ = Kind::Object;
  v.u_.p = make_part<EntriesPayload>(std::move(entries));
  v.counted_ = true;
  return v;
}

Value Value::deferred_object(std::function<Value()> read) {
  Value v;
  v.kind_ = Kind::Object;
  v.u_.p = make_part<EntriesPayload>(std::move(read));
  v.counted_ = true;
  return v;
}

bool Value::is_unread() const {
  if (kind_ != Kind::Object) return false;
  const auto* payload = static_cast<const EntriesPayload*>(u_.p);
  return payload->reader != nullptr && !payload->reader->done.load(std::memory_order_acquire);
}

bool Value::integral(std::int64_t* out) const {
  if (kind_ != Kind::Number || counted_) return false;
  if (int_) {
    *out = u_.i;
    return true;
  }
  const double d = u_.d;
  if (std::isfinite(d) && std::floor(d) == d && d >= -9.2e18 && d <= 9.2e18) {
    *out = static_cast<std::int64_t>(d);
    return true;
  }
  return false;
}


const std::vector<Value>& Value::items() const {
  return (kind_ == Kind::Array || kind_ == Kind::Set)
             ? static_cast<const ItemsPayload*>(u_.p)->data
             : kEmptyItems;
}

const std::vector<Entry>& Value::entries() const {
  return kind_ == Kind::Object ? static_cast<const EntriesPayload*>(u_.p)->data()
                               : kEmptyEntries;
}

std::vector<Value> Value::take_items() && {
  std::vector<Value> out;
  if (kind_ == Kind::Array || kind_ == Kind::Set) {
    const auto* payload = static_cast<const ItemsPayload*>(u_.p);
    if (sole_owner()) {
      out = std::move(payload->data);
    } else {
      out = payload->data;
    }
  }
  *this = Value();
  return out;
}

// Called when the last value holding a shared part lets it go. A collection's own collections
// are let go before it is freed, and those that were held only by it wait in a chain (linked
// through their hash, which nothing reads any more) to be freed the same way: freeing never
// descends, however deeply collections nest, and needs no memory of its own.
void Value::free_shared(const detail::Shared* part) noexcept {
  const detail::Shared* pending = part;
  pending->hash.store(0, std::memory_order_relaxed);
  const auto let_go = [&pending](Value& child) {
    if (!child.counted_ || child.kind_ == Kind::String || child.kind_ == Kind::Number) return;
    const detail::Shared* nested = child.u_.p;
    child.counted_ = false;
    child.kind_ = Kind::Null;
    if (nested->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      nested->hash.store(reinterpret_cast<std::size_t>(pending), std::memory_order_relaxed);
      pending = nested;
    }
  };
  while (pending != nullptr) {
    const detail::Shared* p = pending;
    pending = reinterpret_cast<const detail::Shared*>(p->hash.load(std::memory_order_relaxed));
    switch (static_cast<Kind>(p->kind)) {
      case Kind::String:
        free_part(static_cast<const TextPayload*>(p));
        break;
      case Kind::Number:
        free_part(static_cast<const BigPayload*>(p));
        break;
      case Kind::Object: {
        const auto* object = static_cast<const EntriesPayload*>(p);
        for (Entry& e : object->members) {
          let_go(e.first);
          let_go(e.second);
        }
        free_part(object);
        break;
      }
      default: {
        const auto* items = static_cast<const ItemsPayload*>(p);
        for (Value& item : items->data) let_go(item);
        free_part(items);
        break;
      }
    }
  }
}

std::size_t Value::size() const {
  switch (kind_) {
    case Kind::Array:
    case Kind::Set:
      return items().size();
    case Kind::Object:
      return entries().size();
    case Kind::String:
      return as_string().size();
    default:
      return 0;
  }
}

const Value* Value::find(const Value& key) const {
  if (kind_ != Kind::Object) return nullptr;
  // The payloads are read in place: a lookup runs for most steps of an evaluation.
  const auto* payload = static_cast<const EntriesPayload*>(u_.p);
  const auto& es = payload->data();
  if (key.kind_ == Kind::String) {
    const std::string& text = static_cast<const TextPayload*>(key.u_.p)->data;
    if (es.size() >= kIndexedFrom && text.size() < kIndexedText) {
      const MemberIndex* index = payload->index.load(std::memory_order_acquire);
      if (index == nullptr && payload->searches.fetch_add(1, std::memory_order_relaxed) + 1 >= kKeyIndexAtSearch) {
        index = make_key_index(*payload, es);
      }
      if (index != nullptr && index != &kNoMemberIndex) {
        const std::size_t at = indexed_place(*index, key, [&es](std::size_t i) -> const Value& { return es[i].first; });
        return at == std::string::npos ? nullptr : &es[at].second;
      }
    }
    // The usual member name: one binary search on the text.
    const std::size_t at = text_place(es.size(), key, [&es](std::size_t i) -> const Value& { return es[i].first; });
    return at == std::string::npos ? nullptr : &es[at].second;
  }
  auto it = std::lower_bound(es.begin(), es.end(), key,
                             [](const Entry& e, const Value& k) { return compare(e.first, k) < 0; });
  if (it != es.end() && it->first == key) return &it->second;
  return nullptr;
}

const Value* Value::find(const Value& key, std::atomic<std::uint32_t>& hint) const {
  // Only a short text: comparing it adds no comparison work, wherever the search starts.
  if (kind_ != Kind::Object || key.kind_ != Kind::String || key.as_string().size() >= kIndexedText) return find(key);
  const auto& es = static_cast<const EntriesPayload*>(u_.p)->data();
  const std::size_t at = hint.load(std::memory_order_relaxed);
  if (at < es.size()) {
    const Value& there = es[at].first;
    if (there.kind_ == Kind::String && (there.shares_payload(key) || there.as_string() == key.as_string())) {
      return &es[at].second;
    }
  }
  const Value* got = find(key);
  if (got != nullptr) {
    const auto offset = reinterpret_cast<const char*>(got) - reinterpret_cast<const char*>(&es.front().second);
    hint.store(static_cast<std::uint32_t>(static_cast<std::size_t>(offset) / sizeof(Entry)), std::memory_order_relaxed);
  }
  return got;
}

bool Value::array_contains(const Value& x) const {
  if (kind_ != Kind::Array) return false;
  const auto& p = *static_cast<const ItemsPayload*>(u_.p);
  if (p.data.size() >= kIndexedFrom) {
    const MemberIndex* index = p.members.load(std::memory_order_acquire);
    if (index == nullptr && p.searches.fetch_add(1, std::memory_order_relaxed) + 1 >= kIndexAtSearch) {
      index = make_member_index(p);
    }
    if (index != nullptr && index != &kNoMemberIndex) {
      // Every member is a text: nothing else equals one of them.
      return x.kind_ == Kind::String &&
             indexed_place(*index, x, [&p](std::size_t i) -> const Value& { return p.data[i]; }) != std::string::npos;
    }
  }
  for (const Value& e : p.data) {
    if (e == x) return true;
    if (compare_spent()) return false;
  }
  return false;
}

bool Value::has(const Value& member) const {
  if (kind_ != Kind::Set) return false;
  const auto& p = *static_cast<const ItemsPayload*>(u_.p);
  if (p.data.size() >= kIndexedFrom && member.kind_ == Kind::String && member.as_string().size() < kIndexedText) {
    const MemberIndex* index = p.members.load(std::memory_order_acquire);
    if (index == nullptr && p.searches.fetch_add(1, std::memory_order_relaxed) + 1 >= kIndexAtSearch) {
      index = make_member_index(p);
    }
    if (index != nullptr && index != &kNoMemberIndex) {
      return indexed_place(*index, member, [&p](std::size_t i) -> const Value& { return p.data[i]; }) !=
             std::string::npos;
    }
  }
  if (member.kind_ == Kind::String && member.as_string().size() < kIndexedText) {
    // One binary search on the text, as `find` searches keys.
    return text_place(p.data.size(), member, [&p](std::size_t i) -> const Value& { return p.data[i]; }) !=
           std::string::npos;
  }
  return std::binary_search(p.data.begin(), p.data.end(), member);
}

std::size_t Value::hash() const {
  std::size_t h = static_cast<std::size_t>(kind_) * 0x9e3779b97f4a7c15ULL;
  auto mix = [&h](std::size_t x) { h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  // The hash of a shared part is computed once, and that first computation is charged like a
  // comparison: one unit per member and per 64 bytes of text.
  const auto cached = [this](auto compute) -> std::size_t {
    std::atomic<std::size_t>& slot = u_.p->hash;
    std::size_t known = slot.load(std::memory_order_relaxed);
    if (known != 0) return known;
    std::size_t fresh = compute();
    if (fresh == 0) fresh = 1;
    // A walk stopped part way has no true hash to keep.
    if (!compare_spent()) slot.store(fresh, std::memory_order_relaxed);
    return fresh;
  };
  switch (kind_) {
    case Kind::Null:
      break;
    case Kind::Bool:
      mix(b_ ? 1 : 0);
      break;
    case Kind::Number: {
      std::int64_t i;
      if (integral(&i)) {
        mix(std::hash<std::int64_t>()(i));
      } else {
        mix(std::hash<double>()(as_double()));
      }
      break;
    }
    case Kind::String:
      return cached([&] {
        detail::compare_work += as_string().size() / 64;
        return text_hash(as_string());
      });
    case Kind::Array:
    case Kind::Set:
      return cached([&] {
        detail::compare_work += items().size();
        for (const auto& x : items()) {
          if (compare_spent()) break;
          mix(x.hash());
        }
        return h;
      });
    case Kind::Object:
      return cached([&] {
        detail::compare_work += entries().size();
        for (const auto& e : entries()) {
          if (compare_spent()) break;
          mix(e.first.hash());
          mix(e.second.hash());
        }
        return h;
      });
  }
  return h;
}


namespace {
// Pairs of collections found equal by the comparison in progress on this thread, kept once it
// has walked far: a value whose parts are shared (a list built by doubling another) is then
// compared once per pair of parts rather than once per path to them. The pairs name parts that
// the outermost comparison's operands keep alive, so they are let go when it returns.
struct EqualParts {
  struct Hash {
    std::size_t operator()(const std::pair<const void*, const void*>& p) const {
      return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
  };
  int depth = 0;
  std::uint64_t start = 0;  // compare_work when the outermost comparison began
  std::unordered_set<std::pair<const void*, const void*>, Hash> pairs;
};
thread_local EqualParts t_equal_parts;
// Work after which a comparison starts keeping the pairs it found equal.
constexpr std::uint64_t kKeepEqualPartsAfter = 4096;

struct Deeper {
  EqualParts& parts;
  explicit Deeper(EqualParts& p) : parts(p) { ++parts.depth; }
  ~Deeper() {
    if (--parts.depth == 0 && !parts.pairs.empty()) parts.pairs.clear();
  }
  Deeper(const Deeper&) = delete;
  Deeper& operator=(const Deeper&) = delete;
};

int walk_members(const Value& a, const Value& b) {
  switch (a.kind()) {
    case Value::Kind::Array:
    case Value::Kind::Set: {
      const auto& x = a.items();
      const auto& y = b.items();
      for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        // A walk past its allowance stops here, at every level it is in.
        if (++detail::compare_work > detail::compare_allowance) return 0;
        int c = compare(x[i], y[i]);
        if (c != 0) return c;
      }
      return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    }
    case Value::Kind::Object: {
      const auto& x = a.entries();
      const auto& y = b.entries();
      for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (++detail::compare_work > detail::compare_allowance) return 0;
        int c = compare(x[i].first, y[i].first);
        if (c != 0) return c;
        c = compare(x[i].second, y[i].second);
        if (c != 0) return c;
      }
      return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    }
    default:
      return 0;
  }
}

int compare_collections(const Value& a, const Value& b) {
  EqualParts& parts = t_equal_parts;
  if (parts.depth == 0) parts.start = detail::compare_work;
  const std::pair<const void*, const void*> key{a.identity(), b.identity()};
  if (!parts.pairs.empty() && parts.pairs.count(key) != 0) return 0;
  int c;
  {
    Deeper deeper(parts);
    c = walk_members(a, b);
    // Kept once the walk has gone far (checked as each pair is done, so the parts met first,
    // deepest, are kept as soon as the walk passes the mark).
    if (c == 0 && detail::compare_work - parts.start > kKeepEqualPartsAfter && !compare_spent())
      parts.pairs.insert(key);
  }
  return c;
}
}  // namespace

int compare(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return a.kind() < b.kind() ? -1 : 1;
  if (a.shares_payload(b)) return 0;
  switch (a.kind()) {
    case Value::Kind::Null:
      return 0;
    case Value::Kind::Bool:
      return a.as_bool() == b.as_bool() ? 0 : (a.as_bool() ? 1 : -1);
    case Value::Kind::Number:
      return compare_numbers(a, b);
    case Value::Kind::String: {
      detail::compare_work += std::min(a.as_string().size(), b.as_string().size()) / 64;
      int c = text_order(a.as_string(), b.as_string());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Value::Kind::Array:
    case Value::Kind::Set:
    case Value::Kind::Object:
      return compare_collections(a, b);
  }
  return 0;
}


const char* kind_name(Value::Kind k) {
  switch (k) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return "boolean";
    case Value::Kind::Number:
      return "number";
    case Value::Kind::String:
      return "string";
    case Value::Kind::Array:
      return "array";
    case Value::Kind::Object:
      return "object";
    case Value::Kind::Set:
      return "set";
  }
  return "null";
}

namespace {
template <class Out>
bool write_number(const Value& v, Out& out) {
  if (v.is_big()) {
    out.append(std::string_view(big::text(v.big_number())));
    return true;
  }
  char buf[64];
  if (v.is_int()) {
    auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
    out.append(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    return true;
  }
  double d = v.as_double();
  if (!std::isfinite(d)) return false;
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  out.append(s);
  if (s.find_first_of(".eE") == std::string_view::npos) out.append(".0");
  return true;
}
}  // namespace

bool format_number(const Value& v, std::string& out) { return write_number(v, out); }

namespace {
// Whether a bounded text refused an append; a plain string never does.
inline bool stopped(const std::string&) { return false; }
inline bool stopped(const BoundedText& out) { return out.full(); }

template <class Out>
void quote_json(std::string_view s, Out& out) {
  static const char* kHex = "0123456789abcdef";
  out.push_back('"');
  // Characters written as they are go out in runs, one append per run.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

template <class Out>
bool write(const Value& v, Out& out, bool rego) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out.append("null");
      return true;
    case Value::Kind::Bool:
      out.append(v.as_bool() ? "true" : "false");
      return true;
    case Value::Kind::Number:
      return write_number(v, out);
    case Value::Kind::String:
      quote_json(v.as_string(), out);
      return true;
    case Value::Kind::Array:
    case Value::Kind::Set: {
      if (rego && v.is_set() && v.items().empty()) {
        out.append("set()");
        return true;
      }
      bool braces = rego && v.is_set();
      out.push_back(braces ? '{' : '[');
      bool first = true;
      for (const auto& x : v.items()) {
        if (!first) out.append(rego ? ", " : ",");
        first = false;
        if (!write(x, out, rego) || stopped(out)) return false;
      }
      out.push_back(braces ? '}' : ']');
      return true;
    }
    case Value::Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& e : v.entries()) {
        if (!first) out.append(rego ? ", " : ",");
        first = false;
        if (rego || e.first.is_string()) {
          if (!write(e.first, out, rego)) return false;
        } else {
          std::string key;
          if (!write(e.first, key, false)) return false;
          quote_json(key, out);
        }
        out.append(rego ? ": " : ":");
        if (!write(e.second, out, rego) || stopped(out)) return false;
      }
      out.push_back('}');
      return true;
    }
  }
  return true;
}
}  // namespace

bool to_json(const Value& v, std::string& out) { return write(v, out, false); }
bool to_json(const Value& v, BoundedText& out) { return write(v, out, false) && !out.full(); }
bool to_string(const Value& v, BoundedText& out) { return write(v, out, true) && !out.full(); }

std::string to_string(const Value& v) {
  std::string out;
  if (!write(v, out, true)) out = "<number>";
  return out;
}

void release_kept_parts() noexcept {
  for (std::size_t c = 0; c < kPartClasses; ++c) {
    while (FreeBlock* b = tl_parts.first[c]) {
      tl_parts.first[c] = b->next;
      ::operator delete(static_cast<void*>(b));
    }
    tl_parts.count[c] = 0;
  }
}

}  // namespace formwork::rego

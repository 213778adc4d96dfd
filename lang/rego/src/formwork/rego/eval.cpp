#include "formwork/rego/eval.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formwork/rego/builtins/builtins.hpp"
#include "formwork/rego/limits.hpp"

namespace formwork::rego::eval {

using ast::Body;
using ast::Expr;
using ast::ExprKind;
using ast::Rule;
using ast::RuleKind;
using ast::Term;
using ast::TermKind;
using compile::Node;
using compile::RuleSet;

namespace {

// A non-owning reference to a callable, for the continuations of the evaluator.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FnRef>>>
  FnRef(F&& f)  // NOLINT: implicit on purpose
      : obj_(const_cast<void*>(static_cast<const void*>(&f))),
        cb_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return cb_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*cb_)(void*, A...);
};

using Cont = FnRef<bool()>;                 // true: stop the search
using VCont = FnRef<bool(const Value&)>;   // true: stop the search

struct Failure {
  Error error;
};

// The slots of the frames of one evaluation, in blocks that never move: a frame takes the next
// slots of the current block (or of the next, when they do not fit) and gives them back when it
// ends. Frames live on the native stack, so they end in the reverse order of their start. The
// blocks are kept for the next frames, and by the thread for its next evaluations.
struct SlotStack {
  static constexpr std::size_t kBlock = 1024;
  struct Block {
    std::unique_ptr<const Value*[]> slots;
    std::size_t size = 0;
  };
  std::vector<Block> blocks;
  std::size_t block = 0;  // the current block, when there is one
  std::size_t top = 0;    // slots of the current block taken
};

// A slot names the value its binding was made with: every binding lasts only while the
// continuation of the unification that made it runs, and the value it was made with outlives
// that continuation (it is held further out on the native stack), so no count is taken. An
// unbound slot is null.
struct Frame {
  const Value** vals;
  const std::string* module;
  SlotStack& stack;
  std::size_t block;  // where the stack stood before this frame
  std::size_t top;
  Frame(int count, const std::string* m, SlotStack& s) : module(m), stack(s), block(s.block), top(s.top) {
    const auto n = static_cast<std::size_t>(count);
    if (s.blocks.empty() || s.top + n > s.blocks[s.block].size) [[unlikely]] next_block(n);
    vals = s.blocks[s.block].slots.get() + s.top;
    s.top += n;
    std::fill_n(vals, n, nullptr);
  }
  ~Frame() {
    stack.block = block;
    stack.top = top;
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  // Moves the stack to a block with room for n slots: the next kept block, or a new one.
  [[gnu::noinline]] void next_block(std::size_t n) {
    std::size_t b = stack.blocks.empty() ? 0 : stack.block + 1;
    if (b < stack.blocks.size() && stack.blocks[b].size < n) stack.blocks.resize(b);  // too small: made again
    if (b == stack.blocks.size()) {
      const std::size_t size = std::max(n, SlotStack::kBlock);
      stack.blocks.push_back(SlotStack::Block{std::make_unique<const Value*[]>(size), size});
    }
    stack.block = b;
    stack.top = 0;
  }
};

const std::string kNoModule;

thread_local const std::string* tl_calling_module = nullptr;

// What a host function running on this thread has charged, and what its evaluation may still
// take; null outside a host call.
struct HostCharge {
  std::uint64_t charged = 0;
  std::uint64_t allowed = 0;
};
thread_local HostCharge* tl_host_charge = nullptr;

// Runs a host function with the caller's module visible to it through `calling_module`; what it
// charges (charge_host_work) is added to `charged`.
NativeResult call_host(const compile::NativeDef& nd, const std::vector<Value>& args, const std::string& module,
                       std::uint64_t allowed, std::uint64_t& charged) {
  HostCharge charge{0, allowed};
  struct Restore {
    const std::string* previous = tl_calling_module;
    HostCharge* previous_charge = tl_host_charge;
    ~Restore() {
      tl_calling_module = previous;
      tl_host_charge = previous_charge;
    }
  } restore;
  tl_calling_module = &module;
  tl_host_charge = &charge;
  NativeResult r = nd.fn(args);
  charged = charge.charged;
  return r;
}

// What building a value costs, in steps: a step per byte of the value handles it takes (its
// own, and one for each element it holds, two for an object member), and the text of the
// strings it holds itself at the rate of built text. What its members hold in turn was paid
// for when they were built, so this looks one level deep.
std::uint64_t bytes_taken(const Value& v) {
  const auto text = [](const Value& x) -> std::uint64_t { return x.is_string() ? x.as_string().size() : 0; };
  std::uint64_t handles = 1;
  std::uint64_t chars = text(v);
  if (v.is_array() || v.is_set()) {
    handles += v.items().size();
    for (const auto& m : v.items()) chars += text(m);
  } else if (v.is_object()) {
    handles += 2 * v.entries().size();
    for (const auto& [key, val] : v.entries()) chars += text(key) + text(val);
  }
  return handles * limits::kBuiltElementBytes + chars / limits::kBytesPerStep;
}

// Equal values that are also written alike: 1 and 1.0 are equal, but a function body can tell
// them apart (sprintf prints "1" and "1.0"), so a result computed for one must not answer a call
// with the other. Iterative, so deep arguments need no deep native stack; a part both hold is
// written alike throughout, and a pair of scalars is answered without the list of pending pairs.
bool same_representation(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  if (a.shares_payload(b)) return true;
  switch (a.kind()) {
    case Value::Kind::Number:
      return a.is_int() == b.is_int() && a.is_big() == b.is_big() && a == b;
    case Value::Kind::Array:
    case Value::Kind::Set:
    case Value::Kind::Object:
      break;
    default:
      return a == b;
  }
  std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->kind() != y->kind()) return false;
    if (x->shares_payload(*y)) continue;
    switch (x->kind()) {
      case Value::Kind::Number:
        if (x->is_int() != y->is_int() || x->is_big() != y->is_big() || *x != *y) return false;
        break;
      case Value::Kind::Array:
      case Value::Kind::Set:
        if (x->items().size() != y->items().size()) return false;
        for (std::size_t i = 0; i < x->items().size(); ++i) pending.emplace_back(&x->items()[i], &y->items()[i]);
        break;
      case Value::Kind::Object:
        if (x->entries().size() != y->entries().size()) return false;
        for (std::size_t i = 0; i < x->entries().size(); ++i) {
          pending.emplace_back(&x->entries()[i].first, &y->entries()[i].first);
          pending.emplace_back(&x->entries()[i].second, &y->entries()[i].second);
        }
        break;
      default:
        if (*x != *y) return false;
        break;
    }
  }
  return true;
}

// A function call is known by the function and its arguments exactly as passed.
inline bool same_call(int id, const std::vector<Value>& args, int other_id, const std::vector<Value>& other) {
  if (id != other_id || args.size() != other.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!same_representation(args[i], other[i])) return false;
  }
  return true;
}
inline std::size_t call_hash(int id, const std::vector<Value>& args) {
  std::size_t h = static_cast<std::size_t>(id);
  for (const auto& a : args) h = h * 31 + a.hash();
  return h;
}

// What a thread keeps between its evaluations (vectors given back empty), or null once the
// thread's own objects are being destroyed: an evaluation run then, from another object's
// destructor, keeps nothing.
template <class T>
constinit thread_local bool tl_spare_gone = false;
template <class T>
T* thread_spare() {
  if (tl_spare_gone<T>) return nullptr;
  struct Kept {
    T value{};
    ~Kept() { tl_spare_gone<T> = true; }
  };
  thread_local Kept kept;
  return &kept.value;
}

// The results of the function calls of one evaluation. Entries sit in one vector and their
// arguments one after another in another, found through an open-addressed index of entry
// numbers: remembering a call appends to these instead of allocating a node and an argument
// vector of its own.
class FnMemo {
 public:
  // Its vectors are those an earlier memo on the thread gave back, when there are some: each
  // evaluation remembers its calls without growing its tables again from nothing.
  FnMemo() {
    std::vector<Spare>* spare = thread_spare<std::vector<Spare>>();
    if (spare == nullptr || spare->empty()) return;
    entries_ = std::move(spare->back().entries);
    index_ = std::move(spare->back().index);
    args_ = std::move(spare->back().args);
    spare->pop_back();
  }
  ~FnMemo() {
    if (index_.empty() || index_.size() > kMaxKeptIndex) return;
    std::vector<Spare>* spare = thread_spare<std::vector<Spare>>();
    if (spare == nullptr || spare->size() >= kMaxKept) return;
    clear_index();
    entries_.clear();
    args_.clear();
    spare->push_back(Spare{std::move(entries_), std::move(index_), std::move(args_)});
  }
  FnMemo(const FnMemo&) = delete;
  FnMemo& operator=(const FnMemo&) = delete;

  // The result remembered for the call, or null when the call was not made yet.
  const std::optional<Value>* find(int id, const std::vector<Value>& args, std::size_t hash) const {
    if (index_.empty()) return nullptr;
    const std::size_t mask = index_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint32_t e = index_[at];
      if (e == 0) return nullptr;
      const Entry& en = entries_[e - 1];
      if (en.hash == hash && matches(en, id, args)) return &en.value;
    }
  }
  // Remembers the call's result unless the call is remembered already.
  void insert(int id, const std::vector<Value>& args, std::size_t hash, const std::optional<Value>& value) {
    if ((entries_.size() + 1) * 2 > index_.size()) grow();
    const std::size_t mask = index_.size() - 1;
    std::size_t at = hash & mask;
    for (;; at = (at + 1) & mask) {
      const std::uint32_t e = index_[at];
      if (e == 0) break;
      const Entry& en = entries_[e - 1];
      if (en.hash == hash && matches(en, id, args)) return;
    }
    const auto first = static_cast<std::uint32_t>(args_.size());
    args_.insert(args_.end(), args.begin(), args.end());
    entries_.push_back(Entry{hash, id, first, static_cast<std::uint32_t>(args.size()), value});
    index_[at] = static_cast<std::uint32_t>(entries_.size());
  }
  void swap(FnMemo& other) noexcept {
    entries_.swap(other.entries_);
    index_.swap(other.index_);
    args_.swap(other.args_);
  }

 private:
  struct Entry {
    std::size_t hash;
    int id;
    std::uint32_t first;  // of its arguments in args_
    std::uint32_t count;
    std::optional<Value> value;
  };
  bool matches(const Entry& en, int id, const std::vector<Value>& args) const {
    if (en.id != id || en.count != args.size()) return false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!same_representation(args_[en.first + i], args[i])) return false;
    }
    return true;
  }
  // Frees every place of the index. An index that an earlier evaluation grew large and this one
  // used little of is cleared at the places its entries took, not written through.
  void clear_index() {
    if (entries_.size() * 8 >= index_.size()) {
      std::fill(index_.begin(), index_.end(), 0);
      return;
    }
    const std::size_t mask = index_.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      // The entry sits at its hash's place or after it, past places taken or already freed.
      std::size_t at = entries_[i].hash & mask;
      while (index_[at] != static_cast<std::uint32_t>(i + 1)) at = (at + 1) & mask;
      index_[at] = 0;
    }
  }
  void grow() {
    std::vector<std::uint32_t> index(index_.empty() ? 16 : index_.size() * 2, 0);
    const std::size_t mask = index.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      std::size_t at = entries_[i].hash & mask;
      while (index[at] != 0) at = (at + 1) & mask;
      index[at] = static_cast<std::uint32_t>(i + 1);
    }
    index_.swap(index);
  }

  // Tables given back empty, for the next memos of the thread; one whose index grew past
  // kMaxKeptIndex places is let go instead of cleared.
  struct Spare {
    std::vector<Entry> entries;
    std::vector<std::uint32_t> index;
    std::vector<Value> args;
  };
  static constexpr std::size_t kMaxKept = 8;
  static constexpr std::size_t kMaxKeptIndex = std::size_t{1} << 16;

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> index_;  // entry number + 1; 0 for a free place
  std::vector<Value> args_;
};

struct RuleMemo {
  bool used = false;  // listed in its table's used slots
  bool in_progress = false;
  bool done = false;
  std::optional<Value> value;
};

// The rule memo of one evaluation, a slot per rule set. Its vectors come from those earlier
// evaluations on the thread gave back, and only the slots an evaluation used are cleared when
// it ends: an evaluation that reads a few of the program's many rules pays for those few.
class RuleMemos {
 public:
  explicit RuleMemos(std::size_t n) {
    Spare* spare = thread_spare<Spare>();
    if (spare != nullptr && !spare->slots.empty()) {
      slots_ = std::move(spare->slots.back());
      spare->slots.pop_back();
      used_ = std::move(spare->used.back());
      spare->used.pop_back();
    }
    slots_.resize(n);
  }
  ~RuleMemos() {
    for (std::size_t id : used_) slots_[id] = RuleMemo{};
    used_.clear();
    Spare* spare = thread_spare<Spare>();
    if (spare == nullptr || spare->slots.size() >= kMaxKept || slots_.capacity() == 0) return;
    spare->slots.push_back(std::move(slots_));
    spare->used.push_back(std::move(used_));
  }
  RuleMemos(const RuleMemos&) = delete;
  RuleMemos& operator=(const RuleMemos&) = delete;
  // Swapped in and out while an expression with `with` runs.
  RuleMemos(RuleMemos&& other) noexcept { swap(other); }
  RuleMemos& operator=(RuleMemos&& other) noexcept {
    swap(other);
    return *this;
  }
  void swap(RuleMemos& other) noexcept {
    slots_.swap(other.slots_);
    used_.swap(other.used_);
  }

  std::size_t size() const { return slots_.size(); }
  RuleMemo& operator[](std::size_t id) {
    RuleMemo& m = slots_[id];
    if (!m.used) {
      m.used = true;
      used_.push_back(id);
    }
    return m;
  }

 private:
  static constexpr std::size_t kMaxKept = 8;
  struct Spare {
    std::vector<std::vector<RuleMemo>> slots;  // every slot cleared
    std::vector<std::vector<std::size_t>> used;  // empty
  };

  std::vector<RuleMemo> slots_;
  std::vector<std::size_t> used_;
};

class Evaluator final : public builtins::Budget {
 public:
  Evaluator(const compile::Program& p, const Value& data, const std::optional<Value>& input,
            const Options& o)
      : prog_(p), base_data_(&data), base_input_(&input), data_(&data), input_(&input), opts_(o),
        memo_(p.rulesets.size()) {
    take_compare_work();  // work of earlier evaluations on this thread is theirs
    outer_allowance_ = set_compare_allowance(o.step_limit);
    // The frame slots and argument vectors an earlier evaluation on the thread gave back, when
    // there are some: a package's evaluation does not grow them again from nothing.
    std::vector<Scratch>* spare = thread_spare<std::vector<Scratch>>();
    if (spare != nullptr && !spare->empty()) {
      frames_ = std::move(spare->back().frames);
      arg_vectors_ = std::move(spare->back().arg_vectors);
      spare->pop_back();
    }
  }
  // Every frame and call has ended here, so the slots are given back and the argument vectors
  // are empty.
  ~Evaluator() override {
    set_compare_allowance(outer_allowance_);
    std::vector<Scratch>* spare = thread_spare<std::vector<Scratch>>();
    if (spare == nullptr || spare->size() >= kMaxSpareScratch || arg_vectors_.size() > kMaxKeptArgVectors) return;
    spare->push_back(Scratch{std::move(frames_), std::move(arg_vectors_)});
  }
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  std::uint64_t steps = 0;
  bool missing = false;  // the path left the rule tree and the base document
  std::uint64_t outer_allowance_ = UINT64_MAX;  // the allowance of comparisons before this evaluation

  // Runs for nearly every step: the stop is out of line, and the evaluator's own charges are
  // made inline (`step`), builtins' through this.
  void charge(std::uint64_t n) override { step(n); }

  [[gnu::always_inline]] void step(std::uint64_t n) {
    steps += n + take_compare_work();
    if (steps > opts_.step_limit) [[unlikely]] stop_at_limit();
    detail::compare_allowance = opts_.step_limit - steps;
  }

  [[noreturn]] [[gnu::noinline, gnu::cold]] void stop_at_limit() {
    fail(ErrorCode::Limit,
         "evaluation stopped after " + std::to_string(opts_.step_limit) + " steps in package " + opts_.package,
         nullptr, nullptr);
  }

  [[noreturn]] void too_large(const std::string& what) override {
    fail(ErrorCode::Limit,
         what + " would hold more than " + std::to_string(limits::kMaxBuiltElements) +
             " elements in package " + opts_.package,
         nullptr, nullptr);
  }

  [[noreturn]] void exhausted(const std::string& what) override {
    fail(ErrorCode::Limit, what + " in package " + opts_.package, nullptr, nullptr);
  }

  void grow(std::size_t size, const char* what) {
    if (size >= limits::kMaxBuiltElements) too_large(what);
  }

  // A value the body built, or a member joining a collection the evaluation builds: a step per
  // byte it takes.
  void charge_built(const Value& v) { step(bytes_taken(v)); }

  std::int64_t now_ns() override {
    if (!now_) {
      now_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    }
    return *now_;
  }

  std::optional<Value> path(const std::vector<Value>& path) {
    std::optional<Value> out;
    walk_path(&prog_.root, data_, path, 0, [&](const Value& v) {
      out = v;
      return true;
    });
    return out;
  }

  std::vector<Bindings> run(const compile::Query& q) {
    Frame f(q.nslots, &kNoModule, frames_);
    std::vector<Bindings> rows;
    body(*q.body, 0, f, [&]() {
      Bindings row;
      for (const auto& [name, slot] : q.outputs) {
        if (f.vals[static_cast<std::size_t>(slot)] != nullptr) {
          row.emplace_back(name, *f.vals[static_cast<std::size_t>(slot)]);
        }
      }
      grow(rows.size(), "the answers of a query");
      rows.push_back(std::move(row));
      return false;
    });
    return rows;
  }

 private:
  [[noreturn]] void fail(ErrorCode c, std::string text, const Frame* f, const Term* at) {
    Error e;
    e.code = c;
    e.text = std::move(text);
    if (f != nullptr) e.module = *f->module;
    if (at != nullptr) {
      e.line = at->loc.line;
      e.column = at->loc.column;
    }
    throw Failure{std::move(e)};
  }

  [[noreturn]] [[gnu::noinline, gnu::cold]] void too_deep(const Frame& f, const Term* at) {
    fail(ErrorCode::Limit, "evaluation nested too deeply", &f, at);
  }

  struct Depth {
    Evaluator& ev;
    Depth(Evaluator& e, const Frame& f, const Term* at) : ev(e) {
      if (++ev.depth_ > limits::kMaxEvalDepth) [[unlikely]] ev.too_deep(f, at);
    }
    ~Depth() { --ev.depth_; }
  };

  // Levels entered one at a time in a loop (each where a nested evaluation of a term would
  // have entered its own), all left together.
  struct Levels {
    Evaluator& ev;
    int n = 0;
    explicit Levels(Evaluator& e) : ev(e) {}
    void enter(const Frame& f, const Term* at) {
      ++n;
      if (++ev.depth_ > limits::kMaxEvalDepth) [[unlikely]] ev.too_deep(f, at);
    }
    ~Levels() { ev.depth_ -= n; }
    Levels(const Levels&) = delete;
    Levels& operator=(const Levels&) = delete;
  };

  // A term whose value is at hand without evaluating it: a constant, or a local variable
  // already bound; null otherwise.
  static const Value* at_hand(const Term& t, const Frame& f) {
    if (t.kind == TermKind::Scalar) return &t.value;
    if (t.kind == TermKind::Var && t.slot >= 0) return f.vals[static_cast<std::size_t>(t.slot)];
    return nullptr;
  }

  // ---- bindings
  struct Bind {
    Frame& f;
    std::size_t slot;
    Bind(Frame& fr, int s, const Value& v) : f(fr), slot(static_cast<std::size_t>(s)) {
      f.vals[slot] = &v;
    }
    ~Bind() {
      f.vals[slot] = nullptr;
    }
  };

  [[gnu::always_inline]] static bool unbound(const Term& t, const Frame& f) {
    // Variables and constants, the usual terms, are answered here; collections look inside.
    if (t.kind == TermKind::Var) return t.slot >= 0 && f.vals[static_cast<std::size_t>(t.slot)] == nullptr;
    if (t.kind != TermKind::Array && t.kind != TermKind::Object) return false;
    return unbound_inside(t, f);
  }

  [[gnu::noinline]] static bool unbound_inside(const Term& t, const Frame& f) {
    switch (t.kind) {
      case TermKind::Array:
        for (const auto& x : t.items) {
          if (unbound(*x, f)) return true;
        }
        return false;
      case TermKind::Object:
        for (std::size_t i = 1; i < t.items.size(); i += 2) {
          if (unbound(*t.items[i], f)) return true;
        }
        return false;
      default:
        return false;
    }
  }

  // ---- bodies and expressions
  bool body(const Body& b, std::size_t i, Frame& f, Cont k) {
    if (i == b.exprs.size()) return k();
    return expr(b.exprs[i], f, [&]() { return body(b, i + 1, f, k); });
  }

  bool expr(const Expr& e, Frame& f, Cont k) {
    step(1);
    Depth d(*this, f, e.a.get());
    if (!e.withs.empty()) return with_expr(e, f, k);
    return plain_expr(e, f, k);
  }

  bool plain_expr(const Expr& e, Frame& f, Cont k) {
    if (e.negated) {
      bool found = positive(e, f, []() { return true; });
      return found ? false : k();
    }
    return positive(e, f, k);
  }

  bool positive(const Expr& e, Frame& f, Cont k) {
    switch (e.kind) {
      case ExprKind::SomeDecl:
        return k();
      case ExprKind::Term: {
        const Term& t = *e.a;
        if (t.kind == TermKind::Call && t.has_output) {
          return call(t, f, [&](const Value& v) { return unify_val(*t.items.back(), v, f, k); });
        }
        const auto holds = [&](const Value& v) {
          if (v.is_bool() && !v.as_bool()) return false;
          return k();
        };
        // A call, the usual expression, is made at the depth its evaluation as a term reached.
        if (t.kind == TermKind::Call) {
          Depth d(*this, f, &t);
          if (const Comparison cmp = comparison_of(t, f); cmp != Comparison::None) return compare_args(t, cmp, f, k);
          return call(t, f, holds);
        }
        return eval(t, f, holds);
      }
      case ExprKind::Unify:
      case ExprKind::Assign:
        return unify(*e.a, *e.b, f, k);
      case ExprKind::SomeIn:
        return eval(*e.c, f, [&](const Value& coll) {
          return each(coll, [&](const Value& key, const Value& val) {
            if (e.a) {
              return unify_local(*e.a, key, f, [&]() { return unify_local(*e.b, val, f, k); });
            }
            return unify_local(*e.b, val, f, k);
          });
        });
      case ExprKind::Every:
        return eval(*e.c, f, [&](const Value& coll) {
          // Only a collection has members to check: over anything else `every` is undefined.
          if (!coll.is_array() && !coll.is_set() && !coll.is_object()) return false;
          bool all = true;
          each(coll, [&](const Value& key, const Value& val) {
            std::optional<Bind> bk;
            if (e.a) bk.emplace(f, e.a->slot, key);
            Bind bv(f, e.b->slot, val);
            bool ok = body(*e.body, 0, f, []() { return true; });
            if (!ok) all = false;
            return !ok;
          });
          return all ? k() : false;
        });
    }
    return false;
  }

  // A function or builtin replaced while an expression runs: by another function, or by a
  // value every call answers.
  struct Mock {
    const ast::With* with;
    Value value;
  };

  // What one `with` scope replaces: the documents, the functions, and every memo computed
  // from them.
  struct Documents {
    const Value* data;
    const std::optional<Value>* input;
    RuleMemos memo;
    FnMemo fn_memo;
    std::vector<Mock> mocks;
  };

  void swap_documents(Documents& d) {
    std::swap(data_, d.data);
    std::swap(input_, d.input);
    memo_.swap(d.memo);
    fn_memo_.swap(d.fn_memo);
    std::swap(mocks_, d.mocks);
  }

  // The expression runs with the input or base documents and functions replaced and fresh
  // memos; what follows it (the continuation) runs with the documents, functions and memos of
  // before.
  bool with_expr(const Expr& e, Frame& f, Cont k) {
    std::optional<Value> input = *input_;
    Value data = *data_;
    std::vector<Mock> mocks = mocks_;
    for (const auto& w : e.withs) {
      std::optional<Value> v;
      if (w.function && w.by != ast::CallKind::Unresolved) {
        mocks.push_back({&w, Value()});
        continue;
      }
      eval(*w.value, f, [&](const Value& x) {
        v = x;
        return true;
      });
      if (!v) return false;
      if (w.function) {
        mocks.push_back({&w, std::move(*v)});
      } else if (w.data) {
        data = replaced(data, w.path, std::move(*v));
      } else {
        input = replaced(input ? *input : Value::object({}), w.path, std::move(*v));
      }
    }
    step(memo_.size());
    Documents other{&data, &input, RuleMemos(memo_.size()), {}, std::move(mocks)};
    swap_documents(other);
    struct Restore {
      Evaluator& ev;
      Documents& d;
      ~Restore() { ev.swap_documents(d); }
    } restore{*this, other};
    return plain_expr(e, f, [&]() {
      swap_documents(other);
      Restore again{*this, other};
      return k();
    });
  }

  // `doc` with the value at `path` (object keys, made where missing) set to `v`.
  Value replaced(const Value& doc, const std::vector<std::string>& path, Value v) {
    std::vector<Value> chain{doc};
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      const Value* next = chain.back().is_object() ? chain.back().find(Value::string(path[i])) : nullptr;
      chain.push_back(next != nullptr ? *next : Value::object({}));
    }
    for (std::size_t i = path.size(); i-- > 0;) {
      const Value& parent = chain[i];
      std::vector<Entry> es = parent.is_object() ? parent.entries() : std::vector<Entry>{};
      charge_elements(es.size() + 1);
      es.emplace_back(Value::string(path[i]), std::move(v));
      v = Value::object(std::move(es));  // the new member wins over an old one
    }
    return v;
  }

  // Calls `k(key, value)` for each member of a collection; true when `k` stopped.
  template <class K>
  bool each(const Value& coll, K&& k) {
    switch (coll.kind()) {
      case Value::Kind::Array: {
        const auto& items = coll.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
          step(1);
          if (k(Value::integer(static_cast<std::int64_t>(i)), items[i])) return true;
        }
        return false;
      }
      case Value::Kind::Set:
        for (const auto& m : coll.items()) {
          step(1);
          if (k(m, m)) return true;
        }
        return false;
      case Value::Kind::Object:
        for (const auto& en : coll.entries()) {
          step(1);
          if (k(en.first, en.second)) return true;
        }
        return false;
      default:
        return false;
    }
  }

  // ---- unification
  bool unify(const Term& a, const Term& b, Frame& f, Cont k) {
    if (!unbound(a, f)) {
      return eval(a, f, [&](const Value& v) { return unify_val(b, v, f, k); });
    }
    if (!unbound(b, f)) {
      return eval(b, f, [&](const Value& v) { return unify_val(a, v, f, k); });
    }
    if (a.kind == b.kind && (a.kind == TermKind::Array || a.kind == TermKind::Object) &&
        a.items.size() != b.items.size()) {
      return false;
    }
    std::vector<std::pair<const Term*, const Term*>> pairs;
    if (!compile::structural_pairs(a, b, pairs)) {
      fail(ErrorCode::Eval, "cannot unify two unbound terms", &f, &a);
    }
    return unify_pairs(pairs, 0, f, k);
  }

  bool unify_pairs(const std::vector<std::pair<const Term*, const Term*>>& pairs, std::size_t i,
                   Frame& f, Cont k) {
    if (i == pairs.size()) return k();
    return unify(*pairs[i].first, *pairs[i].second, f,
                 [&]() { return unify_pairs(pairs, i + 1, f, k); });
  }

  bool unify_val(const Term& p, const Value& v, Frame& f, Cont k) {
    Depth d(*this, f, &p);
    switch (p.kind) {
      case TermKind::Var: {
        if (p.slot >= 0) {
          auto s = static_cast<std::size_t>(p.slot);
          if (f.vals[s] != nullptr) return *f.vals[s] == v ? k() : false;
          Bind b(f, p.slot, v);
          return k();
        }
        break;
      }
      case TermKind::Array:
        if (!v.is_array() || v.items().size() != p.items.size()) return false;
        return unify_elems(p, v, 0, f, k);
      case TermKind::Object:
        if (!v.is_object() || v.entries().size() * 2 != p.items.size()) return false;
        return unify_members(p, v, 0, f, k);
      default:
        break;
    }
    return eval(p, f, [&](const Value& pv) { return pv == v ? k() : false; });
  }

  // unify_val for the usual pattern, a local variable, with the continuation called directly.
  template <class K>
  bool unify_local(const Term& p, const Value& v, Frame& f, K&& k) {
    if (p.kind != TermKind::Var || p.slot < 0) return unify_val(p, v, f, k);
    Depth d(*this, f, &p);
    const auto s = static_cast<std::size_t>(p.slot);
    if (f.vals[s] != nullptr) return *f.vals[s] == v ? k() : false;
    Bind b(f, p.slot, v);
    return k();
  }

  bool unify_elems(const Term& p, const Value& v, std::size_t i, Frame& f, Cont k) {
    if (i == p.items.size()) return k();
    return unify_val(*p.items[i], v.items()[i], f,
                     [&]() { return unify_elems(p, v, i + 1, f, k); });
  }

  bool unify_members(const Term& p, const Value& v, std::size_t i, Frame& f, Cont k) {
    if (i >= p.items.size()) return k();
    return eval(*p.items[i], f, [&](const Value& key) {
      const Value* got = v.find(key);
      if (got == nullptr) return false;
      return unify_val(*p.items[i + 1], *got, f, [&]() { return unify_members(p, v, i + 2, f, k); });
    });
  }

  // ---- terms
  // The usual terms (constants, variables, references, calls) are evaluated here; the
  // collections and comprehensions, with their locals, out of line.
  bool eval(const Term& t, Frame& f, VCont k) {
    Depth d(*this, f, &t);
    switch (t.kind) {
      case TermKind::Scalar:
        return k(t.value);
      case TermKind::Var: {
        if (t.slot < 0) return root(t, f, k);
        const Value* v = f.vals[static_cast<std::size_t>(t.slot)];
        if (v == nullptr) [[unlikely]] unbound_var(t, f);
        // The slot keeps its value while the continuation runs: only its own binding, made
        // further out, clears it.
        return k(*v);
      }
      case TermKind::Ref:
        return ref(t, f, k);
      case TermKind::Call:
        return call(t, f, k);
      case TermKind::Array:
      case TermKind::Set:
      case TermKind::Object:
      case TermKind::ArrayCompr:
      case TermKind::SetCompr:
      case TermKind::ObjectCompr:
        return composite(t, f, k);
    }
    return false;
  }

  [[noreturn]] [[gnu::noinline, gnu::cold]] void unbound_var(const Term& t, const Frame& f) {
    fail(ErrorCode::Eval, "var " + t.name + " is unbound", &f, &t);
  }

  // `data` or `input`.
  [[gnu::noinline]] bool root(const Term& t, Frame& f, VCont k) {
    if (t.slot == compile::kSlotData) {
      auto v = node_value(&prog_.root, data_);
      return v ? k(*v) : false;
    }
    if (t.slot == compile::kSlotInput) return *input_ ? k(**input_) : false;
    unbound_var(t, f);  // no other root: a variable without a slot is never bound
  }

  // An array, set or object term, or a comprehension.
  [[gnu::noinline]] bool composite(const Term& t, Frame& f, VCont k) {
    switch (t.kind) {
      case TermKind::Array:
      case TermKind::Set: {
        std::vector<Value> acc;
        acc.reserve(t.items.size());
        return items(t, 0, acc, f, [&]() {
          charge_elements(acc.size());
          Value built = t.kind == TermKind::Array ? Value::array(acc) : Value::set(acc);
          charge_built(built);
          return k(built);
        });
      }
      case TermKind::Object: {
        std::vector<Value> acc;
        acc.reserve(t.items.size());
        return items(t, 0, acc, f, [&]() {
          charge_elements(acc.size() / 2);
          std::vector<Entry> es;
          es.reserve(acc.size() / 2);
          for (std::size_t i = 0; i + 1 < acc.size(); i += 2) es.emplace_back(acc[i], acc[i + 1]);
          Value built = Value::object(std::move(es));
          charge_built(built);
          return k(built);
        });
      }
      case TermKind::ArrayCompr:
      case TermKind::SetCompr: {
        std::vector<Value> out;
        body(*t.body, 0, f, [&]() {
          return eval(*t.head, f, [&](const Value& v) {
            charge_elements(1);
            charge_built(v);
            grow(out.size(), "a comprehension");
            out.push_back(v);
            return false;
          });
        });
        return k(t.kind == TermKind::ArrayCompr ? Value::array(std::move(out))
                                                : Value::set(std::move(out)));
      }
      case TermKind::ObjectCompr: {
        std::unordered_map<Value, Value, ValueHash> seen;
        body(*t.body, 0, f, [&]() {
          return eval(*t.head, f, [&](const Value& key) {
            return eval(*t.head2, f, [&](const Value& val) {
              charge_elements(1);
              charge_built(key);
              charge_built(val);
              grow(seen.size(), "a comprehension");
              auto [it, fresh] = seen.emplace(key, val);
              if (!fresh && it->second != val) {
                fail(ErrorCode::Conflict, "object keys must be unique", &f, &t);
              }
              return false;
            });
          });
        });
        std::vector<Entry> es(seen.begin(), seen.end());
        return k(Value::object(std::move(es)));
      }
      case TermKind::Scalar:
      case TermKind::Var:
      case TermKind::Ref:
      case TermKind::Call:
        break;  // evaluated by `eval`
    }
    return false;
  }

  bool items(const Term& t, std::size_t i, std::vector<Value>& acc, Frame& f, Cont k) {
    if (i == t.items.size()) return k();
    return eval(*t.items[i], f, [&](const Value& v) {
      acc.push_back(v);
      bool stop = items(t, i + 1, acc, f, k);
      acc.pop_back();
      return stop;
    });
  }

  // ---- comparisons
  // An operator comparing two bound values (`a == b`, `x < 3`), the most frequent call of
  // policies, is answered without the argument list and call of the builtin it names: the
  // same values are compared, at the same depths, for the same step.
  using Comparison = builtins::Comparison;

  // The comparison a builtin slot names, from a table made once from the builtin table.
  static Comparison comparison_at(int slot) {
    static const std::vector<Comparison> by_slot = [] {
      std::vector<Comparison> out;
      for (const builtins::Builtin& b : builtins::table()) out.push_back(builtins::comparison_named(b.name));
      return out;
    }();
    const auto at = static_cast<std::size_t>(slot);
    return slot >= 0 && at < by_slot.size() ? by_slot[at] : Comparison::None;
  }

  // The comparison an expression's call term makes, None unless it is an operator of two bound
  // arguments, with no `with` in force that could replace the builtin.
  Comparison comparison_of(const Term& t, const Frame& f) const {
    if (!t.op || t.call != ast::CallKind::Builtin || t.has_output || t.items.size() != 2 || !mocks_.empty()) {
      return Comparison::None;
    }
    const Comparison cmp = comparison_at(t.slot);
    if (cmp == Comparison::None) return cmp;
    return unbound(*t.items[0], f) || unbound(*t.items[1], f) ? Comparison::None : cmp;
  }

  // The arguments placed as `call_args` places them: one at hand is entered as a level, one
  // that is not is evaluated; then the values are compared as the builtin compares them.
  bool compare_args(const Term& t, Comparison cmp, Frame& f, Cont k) {
    Levels levels(*this);
    const Term& x = *t.items[0];
    if (const Value* a = at_hand(x, f)) {
      levels.enter(f, &x);
      return compare_with(t, cmp, *a, f, k);
    }
    return eval(x, f, [&](const Value& a) { return compare_with(t, cmp, a, f, k); });
  }

  bool compare_with(const Term& t, Comparison cmp, const Value& a, Frame& f, Cont k) {
    Levels levels(*this);
    const Term& y = *t.items[1];
    if (const Value* b = at_hand(y, f)) {
      levels.enter(f, &y);
      return compared(cmp, a, *b, k);
    }
    return eval(y, f, [&](const Value& b) { return compared(cmp, a, b, k); });
  }

  bool compared(Comparison cmp, const Value& a, const Value& b, Cont k) {
    step(1);
    return builtins::comparison_holds(cmp, a, b) ? k() : false;
  }

  // ---- calls
  // Arguments are evaluated left to right, except that a bare variable not yet bound waits
  // until the others (whose references may bind it) are evaluated.
  bool call(const Term& t, Frame& f, VCont k) {
    const std::size_t n = t.items.size() - (t.has_output ? 1 : 0);
    // The argument order lives on the stack for the usual few arguments; the bound ones are
    // placed first, in one pass, and the others looked for only when there are some.
    constexpr std::size_t kInline = 8;
    std::size_t inline_order[kInline];
    std::vector<std::size_t> spilled;
    std::size_t* order = inline_order;
    if (n > kInline) [[unlikely]] {
      spilled.resize(n);
      order = spilled.data();
    }
    std::size_t placed = 0;
    std::uint64_t waiting = 0;  // arguments 0..63 not bound yet
    bool waiting_beyond = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!unbound(*t.items[i], f)) {
        order[placed++] = i;
      } else if (i < 64) {
        waiting |= std::uint64_t{1} << i;
      } else {
        waiting_beyond = true;
      }
    }
    if (placed < n) {
      for (std::size_t i = 0; i < n && i < 64; ++i) {
        if ((waiting >> i & 1U) != 0) order[placed++] = i;
      }
      if (waiting_beyond) {
        for (std::size_t i = 64; i < n; ++i) {
          if (unbound(*t.items[i], f)) order[placed++] = i;
        }
      }
    }
    // Each call in progress has its argument vector, kept for the next call at its nesting,
    // so a call allocates nothing for its arguments once a few have run. The arguments are
    // borrowed (Value::borrowed): each is a constant, a bound variable or the value a
    // continuation was handed, all held further out until the call has ended, and the
    // functions called see them only as constants; a copy a function keeps holds its own.
    if (calls_in_progress_ == arg_vectors_.size()) arg_vectors_.push_back(std::make_unique<std::vector<Value>>());
    std::vector<Value>& args = *arg_vectors_[calls_in_progress_];
    // Given back empty: the arguments start null, placed one by one rather than through
    // resize's out-of-line growth.
    if (args.capacity() < n) args.reserve(n);
    for (std::size_t i = 0; i < n; ++i) args.emplace_back();
    struct Release {
      Evaluator& ev;
      std::vector<Value>& args;
      ~Release() {
        for (Value& a : args) a.forget();
        args.clear();
        --ev.calls_in_progress_;
      }
    } release{*this, args};
    ++calls_in_progress_;
    return call_args(t, order, 0, args, f, k);
  }

  bool call_args(const Term& t, const std::size_t* order, std::size_t i, std::vector<Value>& args, Frame& f,
                 VCont k) {
    // Constants and bound variables are placed without a continuation each, at the depth
    // their evaluation would have reached.
    Levels levels(*this);
    for (; i < args.size(); ++i) {
      const Term& arg = *t.items[order[i]];
      const Value* v = at_hand(arg, f);
      if (v == nullptr) break;
      levels.enter(f, &arg);
      lend(args[order[i]], *v);
    }
    if (i == args.size()) return invoke(t, args, f, k);
    return eval(*t.items[order[i]], f, [&](const Value& v) {
      lend(args[order[i]], v);
      return call_args(t, order, i + 1, args, f, k);
    });
  }

  // Places a borrowed argument where another borrowed one (or null) was.
  static void lend(Value& place, const Value& v) {
    place.forget();
    place = Value::borrowed(v);
  }

  bool invoke(const Term& t, const std::vector<Value>& args, Frame& f, VCont k) {
    step(1);
    // The latest `with` in force that replaces this function.
    for (auto it = mocks_.rbegin(); it != mocks_.rend(); ++it) {
      const ast::With& w = *it->with;
      if (w.kind != t.call || w.slot != t.slot) continue;
      if (w.by == ast::CallKind::Unresolved) return k(it->value);
      return invoke_as(w.by, w.by_slot, t, args, f, k);
    }
    return invoke_as(t.call, t.slot, t, args, f, k);
  }

  // Calls the function `call`/`slot` for the call term `t` (which names it in messages).
  bool invoke_as(ast::CallKind call, int slot, const Term& t, const std::vector<Value>& args, Frame& f, VCont k) {
    switch (call) {
      case ast::CallKind::Builtin: {
        const builtins::Builtin& b = builtin_table_[static_cast<std::size_t>(slot)];
        if (b.each != nullptr) return relation(b, t, args, f, k);
        builtins::Call c{args, *this, Value(), std::string()};
        const builtins::Status st = b.fn(c);
        if (st == builtins::Status::Ok) return k(c.out);
        if (st == builtins::Status::Undefined) return false;
        builtin_failed(st, c, f, t);
        return false;
      }
      case ast::CallKind::Native: {
        const auto& natives = opts_.natives != nullptr ? *opts_.natives : prog_.native_index;
        const compile::NativeDef* nd = natives[static_cast<std::size_t>(slot)];
        if (t.wrong_arity && slot == t.slot) [[unlikely]] wrong_arity(*nd, t, args, f);
        std::uint64_t charged = 0;
        NativeResult r = call_host(*nd, args, *f.module, steps_left(), charged);
        // The work the host function charged.
        if (charged != 0) step(charged);
        if (r.error) [[unlikely]] host_failed(*r.error, f, t);
        return r.value ? k(*r.value) : false;
      }
      case ast::CallKind::Function: {
        auto v = function(*prog_.rulesets[static_cast<std::size_t>(slot)], args, f, t);
        return v ? k(*v) : false;
      }
      case ast::CallKind::Unresolved:
        break;
    }
    fail(ErrorCode::Eval, "unresolved function " + t.name, &f, &t);
  }

  // A builtin with many answers (see builtins::Each), each handed to `k`.
  [[gnu::noinline]] bool relation(const builtins::Builtin& b, const Term& t, const std::vector<Value>& args,
                                  Frame& f, VCont k) {
    builtins::Call c{args, *this, Value(), std::string()};
    bool stopped = false;
    struct ToCont : builtins::Answers {
      VCont k;
      explicit ToCont(VCont kk) : k(kk) {}
      bool take(const Value& answer) override { return k(answer); }
    } to(k);
    const builtins::Status st = b.each(c, to, stopped);
    if (st == builtins::Status::Ok) return stopped;
    if (st == builtins::Status::Undefined) return false;
    builtin_failed(st, c, f, t);
    return false;
  }

  // A builtin that neither answered nor was undefined: an error, or in non-strict evaluation
  // (other than an unsupported call) undefined, which returns here.
  [[gnu::noinline, gnu::cold]] void builtin_failed(builtins::Status st, const builtins::Call& c, const Frame& f,
                                                   const Term& t) {
    if (st == builtins::Status::Unsupported) {
      fail(ErrorCode::Unsupported, c.error, &f, &t);
    }
    if (opts_.strict) {
      fail(st == builtins::Status::TypeError ? ErrorCode::Type : ErrorCode::Builtin,
           t.name + ": " + c.error, &f, &t);
    }
  }

  [[noreturn]] [[gnu::noinline, gnu::cold]] void wrong_arity(const compile::NativeDef& nd, const Term& t,
                                                             const std::vector<Value>& args, const Frame& f) {
    fail(ErrorCode::Eval,
         "host function " + t.name + " takes " + std::to_string(nd.arity) + " arguments, called with " +
             std::to_string(args.size()),
         &f, &t);
  }

  [[noreturn]] [[gnu::noinline, gnu::cold]] void host_failed(const std::string& error, const Frame& f, const Term& t) {
    fail(ErrorCode::Native, t.name + ": " + error, &f, &t);
  }

  std::optional<Value> function(const RuleSet& rs, const std::vector<Value>& args, Frame& caller,
                                const Term& at) {
    const std::size_t key_hash = call_hash(rs.id, args);
    if (const std::optional<Value>* known = fn_memo_.find(rs.id, args, key_hash)) return *known;
    compile::PureMemo* shared = shareable_call(args) ? shared_memo(rs.id) : nullptr;
    if (shared != nullptr) {
      std::optional<std::pair<std::optional<Value>, std::uint64_t>> kept;
      {
        const std::lock_guard<std::mutex> lock(shared->mu);
        const auto [from, to] = shared->calls.equal_range(key_hash);
        for (auto c = from; c != to; ++c) {
          if (same_call(rs.id, args, c->second.id, c->second.args)) {
            kept.emplace(c->second.value, c->second.steps);
            break;
          }
        }
      }
      if (kept) {
        step(kept->second);
        fn_memo_.insert(rs.id, args, key_hash, kept->first);
        return std::move(kept->first);
      }
    }
    const std::uint64_t steps_before = shared != nullptr ? steps_now() : 0;
    std::optional<Value> result = function_value(rs, args, key_hash, caller, at);
    if (shared != nullptr) {
      const std::uint64_t took = steps_now() - steps_before;
      const std::lock_guard<std::mutex> lock(shared->mu);
      if (shared->calls.size() < compile::PureMemo::kMaxCalls) {
        shared->calls.emplace(key_hash, compile::PureMemo::Call{rs.id, args, result, took});
      }
    }
    return result;
  }

  std::optional<Value> function_value(const RuleSet& rs, const std::vector<Value>& args, std::size_t key_hash,
                                      Frame& caller, const Term& at) {
    Depth d(*this, caller, &at);
    std::optional<Value> result;
    for (std::size_t di = 0; di < rs.defs.size(); ++di) {
      const Rule* def = rs.defs[di];
      Frame nf(def->nslots, &rs.modules[di], frames_);
      for (const Rule* cur = def; cur != nullptr; cur = cur->else_rule.get()) {
        bool produced = false;
        args_unify(*def, args, 0, nf, [&]() {
          return body(cur->body, 0, nf, [&]() {
            auto take = [&](const Value& v) {
              produced = true;
              if (result && *result != v) {
                fail(ErrorCode::Conflict,
                     "functions must not produce multiple outputs for same inputs", &caller, &at);
              }
              result = v;
              return false;
            };
            if (cur->value) return eval(*cur->value, nf, take);
            return take(Value::boolean(true));
          });
        });
        if (produced) break;
      }
    }
    if (!result && rs.default_rule != nullptr && rs.default_rule->value) {
      Frame nf(rs.default_rule->nslots, &rs.default_module, frames_);
      eval(*rs.default_rule->value, nf, [&](const Value& v) {
        result = v;
        return true;
      });
    }
    fn_memo_.insert(rs.id, args, key_hash, result);
    return result;
  }

  bool args_unify(const Rule& def, const std::vector<Value>& args, std::size_t i, Frame& f,
                  Cont k) {
    if (i == args.size()) return k();
    return unify_val(*def.args[i], args[i], f, [&]() { return args_unify(def, args, i + 1, f, k); });
  }

  // ---- what evaluations over the same data share
  // The shared memo when the rule set is pure and this evaluation sees the data, functions and
  // builtin strictness the memo was made with; null otherwise.
  compile::PureMemo* shared_memo(int id) {
    if (prog_.pure.empty() || prog_.pure[static_cast<std::size_t>(id)] == 0) return nullptr;
    if (!mocks_.empty() || data_ != base_data_) return nullptr;
    // The memo's data and strictness are those of the first evaluation that used it and never
    // change after: one evaluation asks once.
    if (shared_known_) return shared_;
    shared_ = bound_shared_memo();
    shared_known_ = true;
    return shared_;
  }

  compile::PureMemo* bound_shared_memo() {
    compile::PureMemo& pm = *prog_.pure_memo;
    const std::lock_guard<std::mutex> lock(pm.mu);
    if (!pm.bound) {
      pm.bound = true;
      pm.data = *base_data_;
      pm.strict = opts_.strict;
      pm.rules.resize(prog_.rulesets.size());
    }
    const bool same_data = pm.data.shares_payload(*base_data_) || (pm.data.kind() == base_data_->kind() && pm.data.size() == 0 && base_data_->size() == 0);
    return same_data && pm.strict == opts_.strict ? &pm : nullptr;
  }

  // Only calls with small arguments are shared: a few short texts, numbers or lists of them
  // (a resource type, a name, a path split in parts), never a piece of a template's content.
  static bool shareable_call(const std::vector<Value>& args) {
    constexpr std::size_t kMaxText = 128;
    constexpr std::size_t kMaxItems = 16;
    const auto scalar = [](const Value& v) {
      return v.is_null() || v.is_bool() || (v.is_number() && !v.is_big()) ||
             (v.is_string() && v.as_string().size() <= kMaxText);
    };
    for (const Value& a : args) {
      if (scalar(a)) continue;
      if (!a.is_array() || a.items().size() > kMaxItems) return false;
      for (const Value& x : a.items()) {
        if (!scalar(x)) return false;
      }
    }
    return true;
  }

  // Steps the evaluation may still take.
  std::uint64_t steps_left() {
    step(0);
    return opts_.step_limit - steps;
  }

  // Steps charged so far, with the comparison work not yet charged.
  std::uint64_t steps_now() {
    step(0);
    return steps;
  }

  // ---- rules and the data tree
  std::optional<Value> ruleset(const RuleSet& rs) {
    RuleMemo& m = memo_[static_cast<std::size_t>(rs.id)];
    if (m.done) return m.value;
    if (rs.kind == RuleKind::Function) return std::nullopt;
    if (m.in_progress) {
      fail(ErrorCode::Compile, "recursion found: data." + ast::join_path(rs.path), nullptr, nullptr);
    }
    compile::PureMemo* shared = shared_memo(rs.id);
    if (shared != nullptr) {
      std::optional<compile::PureMemo::Rule> kept;
      {
        const std::lock_guard<std::mutex> lock(shared->mu);
        const auto& r = shared->rules[static_cast<std::size_t>(rs.id)];
        if (r.known) kept = r;
      }
      if (kept) {
        step(kept->steps);
        m.done = true;
        m.value = std::move(kept->value);
        return m.value;
      }
    }
    const std::uint64_t steps_before = shared != nullptr ? steps_now() : 0;
    std::optional<Value> out = ruleset_value(rs, m);
    if (shared != nullptr) {
      const std::uint64_t took = steps_now() - steps_before;
      const std::lock_guard<std::mutex> lock(shared->mu);
      auto& r = shared->rules[static_cast<std::size_t>(rs.id)];
      if (!r.known) r = {true, out, took};
    }
    return out;
  }

  // The rule set's value where its memo keeps it, null when it has none (or is a function).
  // The memo keeps it until the evaluation, or the `with` scope it was worked out in, ends:
  // longer than the reference that reads it runs.
  const Value* kept_ruleset(const RuleSet& rs) {
    const auto id = static_cast<std::size_t>(rs.id);
    if (!memo_[id].done) {
      if (rs.kind == RuleKind::Function) return nullptr;
      ruleset(rs);  // remembered by the memo
    }
    const std::optional<Value>& v = memo_[id].value;
    return v ? &*v : nullptr;
  }

  std::optional<Value> ruleset_value(const RuleSet& rs, RuleMemo& m) {
    m.in_progress = true;
    std::optional<Value> out;
    switch (rs.keyed ? RuleKind::Function : rs.kind) {
      case RuleKind::Function:  // here: a rule with keys below its path
        out = keyed(rs);
        break;
      case RuleKind::Complete:
        out = complete(rs);
        break;
      case RuleKind::PartialSet: {
        std::vector<Value> members;
        for (std::size_t di = 0; di < rs.defs.size(); ++di) {
          if (passed_over(rs, di)) continue;
          const Rule* def = rs.defs[di];
          Frame nf(def->nslots, &rs.modules[di], frames_);
          Depth d(*this, nf, def->key.get());
          opened_body(rs, di, nf, [&]() {
            return eval(*def->key, nf, [&](const Value& v) {
              charge_elements(1);
              charge_built(v);
              grow(members.size(), "a partial set rule");
              members.push_back(v);
              return false;
            });
          });
        }
        out = Value::set(std::move(members));
        break;
      }
      case RuleKind::PartialObject: {
        std::unordered_map<Value, Value, ValueHash> seen;
        for (std::size_t di = 0; di < rs.defs.size(); ++di) {
          if (passed_over(rs, di)) continue;
          const Rule* def = rs.defs[di];
          Frame nf(def->nslots, &rs.modules[di], frames_);
          Depth d(*this, nf, def->key.get());
          opened_body(rs, di, nf, [&]() {
            return eval(*def->key, nf, [&](const Value& key) {
              auto put = [&](const Value& val) {
                charge_elements(1);
                charge_built(key);
                charge_built(val);
                grow(seen.size(), "a partial object rule");
                auto [it, fresh] = seen.emplace(key, val);
                if (!fresh && it->second != val) {
                  // A key written as a constant names one value of its own, like a
                  // complete rule; a computed key is one key of the rule's object.
                  if (def->key->kind == TermKind::Scalar) {
                    fail(ErrorCode::Conflict, conflict_text(rs.path, {key}), &nf, def->key.get());
                  }
                  fail(ErrorCode::Conflict, "object keys must be unique", &nf, def->key.get());
                }
                return false;
              };
              if (def->value) return eval(*def->value, nf, put);
              return put(Value::boolean(true));
            });
          });
        }
        std::vector<Entry> es(seen.begin(), seen.end());
        out = Value::object(std::move(es));
        break;
      }
    }
    if (rs.merges) out = with_rules_below(rs, std::move(out));
    RuleMemo& m2 = memo_[static_cast<std::size_t>(rs.id)];
    m2.in_progress = false;
    m2.done = true;
    m2.value = out;
    return out;
  }

  // True when a partial rule's definition cannot produce anything: its body first iterates a
  // host answer the host knows to be empty, after host calls that neither fail nor change
  // anything. Not while a `with` replaces functions, nor where the body would reach the depth
  // bound, so that skipping it changes nothing but the steps taken.
  bool passed_over(const RuleSet& rs, std::size_t di) const {
    if (opts_.known == nullptr || !mocks_.empty() || di >= rs.first_iterations.size()) return false;
    const compile::FirstIteration& first = rs.first_iterations[di];
    const KnownAnswers& known = *opts_.known;
    if (first.slot < 0 && !first.reads_input) return false;
    if (static_cast<std::size_t>(depth_) + first.depth > static_cast<std::size_t>(limits::kMaxEvalDepth)) return false;
    for (int before : first.calls_before) {
      const auto b = static_cast<std::size_t>(before);
      if (b >= known.quiet.size() || known.quiet[b] == 0) return false;
    }
    if (first.reads_input) return input_path_empty(first);
    const auto slot = static_cast<std::size_t>(first.slot);
    if (slot >= known.may_answer.size() || known.may_answer[slot] == nullptr) return false;
    return !(*known.may_answer[slot])(first.text);
  }

  // A partial rule's definition's body. One that opens with a call of a quiet host function
  // whose answer to the call's text the host told is answered from that, without the call:
  // the same steps are taken and the same depth is reached as the call would take and reach
  // (the expression, its term and the argument), so a limit stops it where it stopped the call.
  bool opened_body(const RuleSet& rs, std::size_t di, Frame& f, Cont k) {
    const Body& b = rs.defs[di]->body;
    const KnownAnswers* known = opts_.known;
    if (known == nullptr || !mocks_.empty() || di >= rs.first_iterations.size()) return body(b, 0, f, k);
    const compile::FirstIteration& first = rs.first_iterations[di];
    if (first.opening_slot < 0) return body(b, 0, f, k);
    const auto slot = static_cast<std::size_t>(first.opening_slot);
    if (slot >= known->truth.size() || known->truth[slot] == nullptr || known->quiet[slot] == 0) {
      return body(b, 0, f, k);
    }
    const Term& call = *b.exprs.front().a;
    step(1);
    const Depth in_expr(*this, f, &call);
    const Depth in_term(*this, f, &call);
    const Depth in_argument(*this, f, call.items.front().get());
    step(1);
    if (!(*known->truth[slot])(first.opening_text)) return false;
    return body(b, 1, f, k);
  }

  // input_member_empty for a first iteration's path, remembered by the path's number while the
  // evaluation's own input is in force (a `with` may replace it).
  bool input_path_empty(const compile::FirstIteration& first) const {
    const auto id = static_cast<std::size_t>(first.input_path_id);
    const auto empty = [&]() {
      if (!first.walks_input) return input_member_empty(first.input_path);
      return !*input_ || reaches_nothing(**input_, first.input_path, 0);
    };
    if (input_ != base_input_ || first.input_path_id < 0 || id >= compile::kNumberedInputPaths) return empty();
    std::uint8_t& known = input_paths_known_[id];
    if (known == 0) known = empty() ? 1 : 2;
    return known == 1;
  }

  // True when the walk of `path` from `at` reaches no value: a text key leads to an object's
  // member, a null key to every member of a collection (a scalar has none). False as soon as a
  // value is reached, or where the walk cannot tell (a text key on anything but an object).
  // Nested only as deep as the path has null keys, which the compiler keeps few.
  static bool reaches_nothing(const Value& at, const std::vector<Value>& path, std::size_t i) {
    const Value* v = &at;
    for (; i < path.size(); ++i) {
      const Value& key = path[i];
      if (key.is_null()) {
        if (v->is_object()) {
          for (const auto& en : v->entries()) {
            if (!reaches_nothing(en.second, path, i + 1)) return false;
          }
          return true;
        }
        if (v->is_array() || v->is_set()) {
          for (const Value& m : v->items()) {
            if (!reaches_nothing(m, path, i + 1)) return false;
          }
          return true;
        }
        return true;
      }
      if (!v->is_object()) return false;
      v = v->find(key);
      if (v == nullptr) return true;
    }
    return false;
  }

  // True when the input has nothing at `path`, objects all the way, or an empty collection.
  bool input_member_empty(const std::vector<Value>& path) const {
    if (!*input_) return true;
    const Value* at = &**input_;
    for (const Value& key : path) {
      if (!at->is_object()) return false;
      at = at->find(key);
      if (at == nullptr) return true;
    }
    if (at->is_array() || at->is_set()) return at->items().empty();
    return at->is_object() && at->entries().empty();
  }

  std::optional<Value> complete(const RuleSet& rs) {
    std::optional<Value> result;
    for (std::size_t di = 0; di < rs.defs.size(); ++di) {
      const Rule* def = rs.defs[di];
      Frame nf(def->nslots, &rs.modules[di], frames_);
      Depth d(*this, nf, def->value.get());
      for (const Rule* cur = def; cur != nullptr; cur = cur->else_rule.get()) {
        bool produced = false;
        body(cur->body, 0, nf, [&]() {
          auto take = [&](const Value& v) {
            produced = true;
            if (result && *result != v) {
              fail(ErrorCode::Conflict, conflict_text(rs.path, {}), &nf,
                   cur->value ? cur->value.get() : nullptr);
            }
            result = v;
            return false;
          };
          if (cur->value) return eval(*cur->value, nf, take);
          return take(Value::boolean(true));
        });
        if (produced) break;
      }
    }
    if (!result && rs.default_rule != nullptr) {
      Frame nf(rs.default_rule->nslots, &rs.default_module, frames_);
      eval(*rs.default_rule->value, nf, [&](const Value& v) {
        result = v;
        return true;
      });
    }
    return result;
  }

  // The conflict of a rule with one value: its data path, with the keys below the rule when
  // the value is one key of an object.
  static std::string conflict_text(const std::vector<std::string>& path, const std::vector<Value>& keys) {
    std::string where = "data." + ast::join_path(path);
    for (const Value& key : keys) {
      bool plain = key.is_string() && !key.as_string().empty();
      if (plain) {
        for (char c : key.as_string()) {
          if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) plain = false;
        }
        if (std::isdigit(static_cast<unsigned char>(key.as_string()[0]))) plain = false;
      }
      where += plain ? "." + key.as_string() : "[" + to_string(key) + "]";
    }
    return "complete rules must not produce multiple outputs: rule " + where +
           " produced conflicting values";
  }

  // The object a rule with keys below its path makes: each definition's keys lead to its
  // value (or, for a set rule, to the set its member joins).
  struct KeyTree {
    std::optional<Value> leaf;
    bool set = false;
    std::vector<Value> members;
    std::unordered_map<Value, std::unique_ptr<KeyTree>, ValueHash> children;
    Value build() const {
      if (leaf) return *leaf;
      if (set) return Value::set(members);
      std::vector<Entry> es;
      es.reserve(children.size());
      for (const auto& [k, c] : children) es.emplace_back(k, c->build());
      return Value::object(std::move(es));
    }
  };

  Value keyed(const RuleSet& rs) {
    KeyTree root;
    std::size_t count = 0;
    bool is_set = rs.kind == RuleKind::PartialSet;
    for (std::size_t di = 0; di < rs.defs.size(); ++di) {
      const Rule* def = rs.defs[di];
      Frame nf(def->nslots, &rs.modules[di], frames_);
      Depth d(*this, nf, def->key.get());
      std::vector<Value> keys;
      auto put = [&](const Value& v) {
        charge_elements(1);
        charge_built(v);
        for (const auto& key : keys) charge_built(key);
        grow(count++, is_set ? "a partial set rule" : "a partial object rule");
        KeyTree* t = &root;
        for (std::size_t i = 0; i < keys.size(); ++i) {
          bool last = i + 1 == keys.size();
          if (t->leaf || t->set) fail(ErrorCode::Conflict, conflict_text(rs.path, keys), &nf, def->key.get());
          auto& c = t->children[keys[i]];
          if (!c) c = std::make_unique<KeyTree>();
          t = c.get();
          if (!last) continue;
          if (is_set) {
            if (t->leaf || !t->children.empty()) fail(ErrorCode::Conflict, conflict_text(rs.path, keys), &nf, def->key.get());
            t->set = true;
            t->members.push_back(v);
          } else {
            if (t->set || !t->children.empty() || (t->leaf && *t->leaf != v)) {
              fail(ErrorCode::Conflict, conflict_text(rs.path, keys), &nf, def->key.get());
            }
            t->leaf = v;
          }
        }
        return false;
      };
      // Each key below the path in turn, then the member or the value.
      std::function<bool(std::size_t)> next_key = [&](std::size_t i) -> bool {
        if (i < def->prefix.size()) {
          return eval(*def->prefix[i], nf, [&](const Value& kv) {
            keys.push_back(kv);
            bool stop = next_key(i + 1);
            keys.pop_back();
            return stop;
          });
        }
        if (is_set) return eval(*def->key, nf, put);
        return eval(*def->key, nf, [&](const Value& kv) {
          keys.push_back(kv);
          bool stop = def->value ? eval(*def->value, nf, put) : put(Value::boolean(true));
          keys.pop_back();
          return stop;
        });
      };
      body(def->body, 0, nf, [&]() { return next_key(0); });
    }
    return root.build();
  }

  // A rule's object with the documents of the rules further down its path added.
  std::optional<Value> with_rules_below(const RuleSet& rs, std::optional<Value> own) {
    const Node* n = prog_.node(rs.path);
    std::vector<Entry> es;
    if (own && own->is_object()) es = own->entries();
    for (const auto& name : n->order) {
      const Node* c = n->children.at(name).get();
      if (!c->from_rule) continue;
      auto v = node_value(c, nullptr);
      if (!v) continue;
      Value key = Value::string(name);
      for (const auto& [k, old] : es) {
        if (k == key && old != *v) fail(ErrorCode::Conflict, conflict_text(rs.path, {key}), nullptr, nullptr);
      }
      es.emplace_back(std::move(key), std::move(*v));
    }
    charge_elements(es.size());
    return Value::object(std::move(es));
  }


  // The whole document at a node: base data merged with the values of the rules below.
  std::optional<Value> node_value(const Node* n, const Value* base) {
    if (n == nullptr || (n->rules != nullptr && base != nullptr)) {
      return base != nullptr ? std::optional<Value>(*base) : std::nullopt;
    }
    if (n->rules != nullptr) return ruleset(*n->rules);
    std::vector<Entry> es;
    if (base != nullptr && base->is_object()) es = base->entries();
    for (const auto& name : n->order) {
      const Node* c = n->children.at(name).get();
      Value key = Value::string(name);
      const Value* cb = base != nullptr ? base->find(key) : nullptr;
      auto v = node_value(c, cb);
      if (v) es.emplace_back(std::move(key), std::move(*v));
    }
    if (base != nullptr && !base->is_object() && n->order.empty()) return *base;
    charge_elements(es.size());
    return Value::object(std::move(es));
  }

  bool ref(const Term& t, Frame& f, VCont k) {
    const Term& head = *t.items[0];
    if (head.kind == TermKind::Var && head.slot == compile::kSlotData) {
      return data_walk(&prog_.root, data_, t, 1, f, k);
    }
    if (head.kind == TermKind::Var && head.slot >= 0) {
      Depth d(*this, f, &head);
      const Value* v = f.vals[static_cast<std::size_t>(head.slot)];
      if (v == nullptr) [[unlikely]] unbound_var(head, f);
      return index_walk(*v, t, 1, f, k);
    }
    return eval(head, f, [&](const Value& v) { return index_walk(v, t, 1, f, k); });
  }

  bool data_walk(const Node* n, const Value* base, const Term& t, std::size_t i, Frame& f,
                 VCont k) {
    // Constant text keys, the usual ones below data, lead on in this loop, each at the depth
    // its evaluation reached; any other key leads on below.
    Levels levels(*this);
    for (;; ++i) {
      if (n == nullptr || (n->rules != nullptr && base != nullptr)) {
        return base != nullptr ? index_walk(*base, t, i, f, k, true) : false;
      }
      if (n->rules != nullptr) {
        const Value* v = kept_ruleset(*n->rules);
        return v != nullptr ? index_walk(*v, t, i, f, k) : false;
      }
      if (i == t.items.size()) {
        auto v = node_value(n, base);
        return v ? k(*v) : false;
      }
      const Term& key = *t.items[i];
      if (key.kind != TermKind::Scalar || !key.value.is_string()) break;
      levels.enter(f, &key);
      const Value* cb =
          base == nullptr ? nullptr : (base == base_data_ ? base_member(key) : base->find(key.value, key.place.at));
      const Node* cn = child_node(*n, key);
      if (cn == nullptr && cb == nullptr) return false;
      n = cn;
      base = cb;
    }
    const Term& key = *t.items[i];
    auto child = [&](const Value& kv, const Node*& cn, const Value*& cb) {
      cn = nullptr;
      std::int64_t num;
      Value name = kv.is_number() && kv.integral(&num) ? Value::string(std::to_string(num)) : kv;
      cb = base != nullptr ? base->find(name, key.place.at) : nullptr;
      if (name.is_string()) {
        auto it = n->children.find(name.as_string());
        if (it != n->children.end()) cn = it->second.get();
      }
    };
    if (unbound(key, f)) {
      // Every key: the rule tree's names and the base document's keys.
      std::vector<Value> keys;
      for (const auto& name : n->order) keys.push_back(Value::string(name));
      if (base != nullptr && base->is_object()) {
        for (const auto& en : base->entries()) keys.push_back(en.first);
      }
      Value ks = Value::set(std::move(keys));
      for (const auto& kv : ks.items()) {
        step(1);
        const Node* cn;
        const Value* cb;
        child(kv, cn, cb);
        if (cn != nullptr && cn->rules != nullptr && cn->rules->kind == RuleKind::Function) continue;
        if (unify_val(key, kv, f, [&]() { return data_walk(cn, cb, t, i + 1, f, k); })) return true;
      }
      return false;
    }
    const auto next = [&](const Value& kv) {
      const Node* cn;
      const Value* cb;
      child(kv, cn, cb);
      if (cn == nullptr && cb == nullptr) return false;
      return data_walk(cn, cb, t, i + 1, f, k);
    };
    // A constant key other than a text leads on at the depth its evaluation reached.
    if (key.kind == TermKind::Scalar) {
      Depth d(*this, f, &key);
      return next(key.value);
    }
    return eval(key, f, next);
  }

  // The member of the base document the constant text key `key` names, or null. The base
  // document stays the same through an evaluation, so what a key found there is remembered
  // for the key's next use; only short keys, whose lookup adds no comparison work.
  const Value* base_member(const Term& key) {
    constexpr std::size_t kShortText = 64;
    if (key.value.as_string().size() >= kShortText) return base_data_->find(key.value);
    BaseMember& known = base_members_[(reinterpret_cast<std::uintptr_t>(&key) / alignof(Term)) % kBaseMembers];
    if (known.key != &key) {
      known.key = &key;
      known.found = base_data_->find(key.value, key.place.at);
    }
    return known.found;
  }

  // The child of `n` that the constant text key `key` names, or null. The term remembers the
  // node it led to: a term below a fixed path leads to the same node every time, found again
  // without hashing its text.
  static const Node* child_node(const Node& n, const Term& key) {
    const auto* known = static_cast<const Node*>(key.place.node.load(std::memory_order_relaxed));
    if (known != nullptr && known->parent == &n) return known;
    const auto it = n.children.find(key.value.as_string());
    if (it == n.children.end()) return nullptr;
    key.place.node.store(it->second.get(), std::memory_order_relaxed);
    return it->second.get();
  }

  // `data_doc`: `v` is part of the base document, whose object keys are strings, so an
  // integer key also finds the member named by its decimal text.
  bool index_walk(const Value& from, const Term& t, std::size_t i, Frame& f, VCont k,
                  bool data_doc = false) {
    // Constant keys lead on without a continuation each, at the depth their evaluation would
    // have reached.
    const Value* at = &from;
    Levels levels(*this);
    for (; i < t.items.size() && t.items[i]->kind == TermKind::Scalar; ++i) {
      const Term& key = *t.items[i];
      levels.enter(f, &key);
      at = member(*at, key, key.value, data_doc);
      if (at == nullptr) return false;
    }
    const Value& v = *at;
    if (i == t.items.size()) return k(v);
    const Term& key = *t.items[i];
    if (unbound(key, f)) {
      return each(v, [&](const Value& kv, const Value& elem) {
        return unify_local(key, kv, f, [&]() { return index_walk(elem, t, i + 1, f, k, data_doc); });
      });
    }
    return eval(key, f, [&](const Value& kv) {
      bool in_data = data_doc;
      const Value* got = member(v, key, kv, in_data);
      return got != nullptr ? index_walk(*got, t, i + 1, f, k, in_data) : false;
    });
  }

  // The member of `v` that the key term `key` with the value `kv` leads to, or null. A set's
  // member is the key itself, which is not part of the base document.
  static const Value* member(const Value& v, const Term& key, const Value& kv, bool& data_doc) {
    switch (v.kind()) {
      case Value::Kind::Array: {
        std::int64_t idx;
        if (!kv.integral(&idx) || idx < 0 || static_cast<std::size_t>(idx) >= v.items().size()) return nullptr;
        return &v.items()[static_cast<std::size_t>(idx)];
      }
      case Value::Kind::Object: {
        const Value* got = key.kind == TermKind::Scalar ? v.find(kv, key.place.at) : v.find(kv);
        std::int64_t num;
        if (got == nullptr && data_doc && kv.is_number() && kv.integral(&num)) {
          got = v.find(Value::string(std::to_string(num)));
        }
        return got;
      }
      case Value::Kind::Set:
        data_doc = false;
        return v.has(kv) ? &kv : nullptr;
      default:
        return nullptr;
    }
  }

  bool walk_path(const Node* n, const Value* base, const std::vector<Value>& path, std::size_t i,
                 VCont k) {
    if (n != nullptr && n->rules != nullptr) {
      auto v = ruleset(*n->rules);
      if (!v) return false;
      return value_path(*v, path, i, k);
    }
    if (i == path.size()) {
      auto v = node_value(n, base);
      return v ? k(*v) : false;
    }
    const Value& kv = path[i];
    const Node* cn = nullptr;
    if (n != nullptr && kv.is_string()) {
      auto it = n->children.find(kv.as_string());
      if (it != n->children.end()) cn = it->second.get();
    }
    const Value* cb = base != nullptr ? base->find(kv) : nullptr;
    if (cn == nullptr && cb == nullptr) {
      missing = true;
      return false;
    }
    if (cn == nullptr) return value_path(*cb, path, i + 1, k);
    return walk_path(cn, cb, path, i + 1, k);
  }

  bool value_path(const Value& v, const std::vector<Value>& path, std::size_t i, VCont k) {
    const Value* cur = &v;
    for (; i < path.size(); ++i) {
      if (cur->is_object()) {
        cur = cur->find(path[i]);
      } else if (cur->is_array()) {
        std::int64_t idx;
        if (!path[i].integral(&idx) || idx < 0 ||
            static_cast<std::size_t>(idx) >= cur->items().size()) {
          return false;
        }
        cur = &cur->items()[static_cast<std::size_t>(idx)];
      } else if (cur->is_set()) {
        if (!cur->has(path[i])) return false;
        cur = &path[i];
      } else {
        return false;
      }
      if (cur == nullptr) return false;
    }
    return k(*cur);
  }

  std::optional<std::int64_t> now_;  // read from the clock once, at the first time.now_ns
  const builtins::Builtin* builtin_table_ = builtins::table().data();
  // The program's shared memo, when this evaluation may use it (see shared_memo).
  compile::PureMemo* shared_ = nullptr;
  bool shared_known_ = false;
  const compile::Program& prog_;
  const Value* base_data_;  // the data document the evaluation began with
  const std::optional<Value>* base_input_;  // the input the evaluation began with
  // The documents in force: replaced while an expression with `with` runs.
  const Value* data_;
  const std::optional<Value>* input_;
  const Options& opts_;
  RuleMemos memo_;
  FnMemo fn_memo_;
  std::vector<Mock> mocks_;
  SlotStack frames_;
  // The argument vectors of the calls in progress, by nesting, and of the calls before them.
  std::vector<std::unique_ptr<std::vector<Value>>> arg_vectors_;
  std::size_t calls_in_progress_ = 0;
  // The two above, kept by the thread between evaluations.
  struct Scratch {
    SlotStack frames;
    std::vector<std::unique_ptr<std::vector<Value>>> arg_vectors;
  };
  static constexpr std::size_t kMaxSpareScratch = 4;
  static constexpr std::size_t kMaxKeptArgVectors = 256;
  int depth_ = 0;
  // What constant keys found at the top of the base document (see base_member).
  struct BaseMember {
    const Term* key = nullptr;
    const Value* found = nullptr;
  };
  static constexpr std::size_t kBaseMembers = 64;
  BaseMember base_members_[kBaseMembers];
  // Whether the evaluation's own input has nothing at a first iteration's path, by the path's
  // number: 0 not looked up yet, 1 nothing there, 2 something.
  mutable std::uint8_t input_paths_known_[compile::kNumberedInputPaths] = {};
};

}  // namespace

Result<std::optional<Value>> rule_path(const compile::Program& p, const Value& data,
                                       const std::optional<Value>& input,
                                       const std::vector<Value>& path, const Options& o,
                                       std::uint64_t& steps) {
  Evaluator ev(p, data, input, o);
  try {
    auto v = ev.path(path);
    ev.step(0);  // comparisons made since the last step are charged
    steps = ev.steps;
    if (ev.missing) {
      std::string text = "data";
      for (const auto& seg : path) text += "." + (seg.is_string() ? seg.as_string() : to_string(seg));
      Error e;
      e.code = ErrorCode::Eval;
      e.text = text + " names no rule or document";
      return e;
    }
    return v;
  } catch (const Failure& f) {
    steps = ev.steps;
    return f.error;
  }
}

Result<std::vector<Bindings>> query(const compile::Program& p, const Value& data,
                                    const std::optional<Value>& input, const compile::Query& q,
                                    const Options& o, std::uint64_t& steps) {
  Evaluator ev(p, data, input, o);
  try {
    auto rows = ev.run(q);
    ev.step(0);
    steps = ev.steps;
    return rows;
  } catch (const Failure& f) {
    steps = ev.steps;
    return f.error;
  }
}

}  // namespace formwork::rego::eval

namespace formwork::rego {

bool charge_host_work(std::uint64_t steps) noexcept {
  eval::HostCharge* c = eval::tl_host_charge;
  if (c == nullptr) return true;
  c->charged = steps > UINT64_MAX - c->charged ? UINT64_MAX : c->charged + steps;
  return c->charged < c->allowed;
}

std::string_view calling_module() noexcept {
  return eval::tl_calling_module != nullptr ? std::string_view(*eval::tl_calling_module) : std::string_view();
}

}  // namespace formwork::rego

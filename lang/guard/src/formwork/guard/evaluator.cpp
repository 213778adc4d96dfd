// Evaluation: queries select values from the document, clauses compare them, rules combine the
// clause statuses. Work and depth are charged here against limits.hpp.
#include <re2/re2.h>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <optional>

#include "formwork/guard/ast.hpp"
#include "formwork/guard/builtins.hpp"
#include "formwork/guard/limits.hpp"
#include "formwork/patterns/pattern_cache.hpp"

namespace formwork::guard {

namespace {

// Thrown by fail() at whatever depth the evaluation has reached and caught in evaluate(), which
// returns the error it carries. Nothing on the way restores in_progress_, so an evaluator that has
// thrown must not be run again.
struct EvalFailure {
  Error error;
};

// One selected value, or a place where a query found nothing.
struct QR {
  // With `v` set, `stop`, `q` and `part` carry no meaning. With `v` null, `q` must be set, because
  // note_failure() dereferences it. The pointers are borrowed from the document, the rule file or
  // made_.
  const Value* v = nullptr;       // nullptr when unresolved
  const Literal* lit = nullptr;   // the rule literal `v` comes from, when it may hold patterns
  const Value* stop = nullptr;    // unresolved: the value where the query found nothing
  const Query* q = nullptr;       // unresolved: the query and the part that found nothing
  uint32_t part = 0;
};
using QRs = std::vector<QR>;

// One failure decides the result, and Skip counts for neither side: Pass with Skip gives Pass,
// Pass with Fail gives Fail, and nothing but skips, or no members at all, gives Skip.
Status all_of(bool any_fail, bool any_pass) {
  return any_fail ? Status::Fail : any_pass ? Status::Pass : Status::Skip;
}

// Skip stays Skip, so negating a clause that did not apply does not turn it into a pass or a
// failure.
Status flip(Status s) { return s == Status::Pass ? Status::Fail : s == Status::Fail ? Status::Pass : s; }

// One level of variable lookup. Scopes live on the stack of the method that evaluates the body and
// are linked through `parent`, which ends at file_; a query's variable says by `hops` how many
// parents to climb.
struct Scope {
  const Scope* parent = nullptr;
  const std::vector<Let>* lets = nullptr;
  QR self;                                      // `this` for the scope's assignments
  const std::vector<QRs>* args = nullptr;       // parameters of a called rule
  // One slot per entry of `lets`, filled by variable() on first use, so an assignment nobody reads
  // costs no steps and cannot fail. It is mutable because scopes are passed down as const.
  mutable std::vector<std::optional<QRs>> cache;
};

class Evaluator {
 public:
  // The evaluator borrows the rule file and the document: both must outlive it and stay
  // unmodified, since results hold pointers into them and parents_ is keyed by the addresses of
  // document values.
  Evaluator(const RuleFile& f, const Value& doc, uint64_t step_limit)
      : f_(f), doc_(doc), step_limit_(step_limit) {
    rule_status_.assign(f.rules.size(), std::nullopt);
    in_progress_.assign(f.rules.size(), false);
    rule_records_.resize(f.rules.size());
    recorded_.assign(f.rules.size(), false);
    // Must come before file_.self is copied from it, or file-level assignments would start their
    // queries from a null value.
    root_.v = &doc_;
    file_.lets = &f_.lets;
    file_.self = root_;
    file_.cache.resize(f_.lets.size());
  }

  // evaluate() hands this to the build budget, so steps counted there and steps counted by
  // charge() land in the same total.
  uint64_t* step_counter() { return &steps_; }

  // Evaluates the rules in file order and then the clauses that stand outside them. A rule already
  // evaluated silently for a reference is evaluated again here with a record, because rule()
  // reuses a result for a recording caller only once a recorded run has happened.
  Report run() {
    Report rep;
    bool any_fail = false, any_pass = false;
    for (size_t i = 0; i < f_.rules.size(); ++i) {
      // A rule with parameters has no meaning without arguments, so it is evaluated only through a
      // RuleCall clause and gets no entry of its own in the report.
      if (!f_.rules[i].params.empty()) continue;
      Record rec;
      Status s = rule(i, &rec);
      rep.rules.push_back({f_.rules[i].name, s});
      rep.tree.push_back(std::move(rec));
      any_fail |= s == Status::Fail;
      any_pass |= s == Status::Pass;
    }
    // These clauses form an extra rule named "default". It has no index in f_.rules, so neither
    // the status cache nor the cycle check applies to it.
    if (!f_.defaults.clauses.empty()) {
      Record rec;
      rec.kind = Record::Kind::Rule;
      rec.text = "default";
      Scope scope = body_scope(&file_, f_.defaults, root_);
      rec.status = conj(f_.defaults.clauses, scope, root_, &rec);
      rep.rules.push_back({"default", rec.status});
      any_fail |= rec.status == Status::Fail;
      any_pass |= rec.status == Status::Pass;
      rep.tree.push_back(std::move(rec));
    }
    rep.status = all_of(any_fail, any_pass);
    rep.steps = steps_;
    return rep;
  }

 private:
  const RuleFile& f_;
  const Value& doc_;
  QR root_;
  Scope file_;
  // Parent of every document value, built on the first failure that needs a path.
  std::unordered_map<const Value*, std::pair<const Value*, size_t>> parents_;
  bool parents_built_ = false;
  // Has to be a container whose push_back leaves existing elements in place: QRs point straight at
  // these values, and a vector would move them as it grew.
  std::deque<Value> made_;  // values built by functions, alive for the whole evaluation
  // Set once a rule without arguments has finished. Results of rule calls are not stored, since
  // they depend on the arguments.
  std::vector<std::optional<Status>> rule_status_;
  // True while a rule's body is being evaluated, whether entered by reference or by call; meeting
  // a true entry again means a cycle.
  std::vector<bool> in_progress_;
  std::vector<std::optional<std::pair<Record, size_t>>> rule_records_;  // tree and its record count
  std::vector<bool> recorded_;  // evaluated once with recording (its tree kept if it fitted)
  uint64_t step_limit_;
  uint64_t steps_ = 0;
  uint32_t depth_ = 0;
  // Counts the weight of records ever made, copies included. Clearing a record's children does not
  // lower it, so kMaxRecords bounds the work of recording and not just the size of the final tree.
  size_t records_ = 0;

  [[noreturn]] static void fail(Position p, std::string msg) { throw EvalFailure{Error{std::move(msg), p}}; }

  // The addition saturates, so a huge `n` cannot wrap the counter back below the limit. Landing
  // exactly on the limit is allowed: with a limit of 1000, step 1000 succeeds and step 1001
  // throws.
  void charge(uint64_t n = 1) {
    steps_ = n > UINT64_MAX - steps_ ? UINT64_MAX : steps_ + n;
    if (steps_ > step_limit_) fail({}, "evaluation exceeded " + std::to_string(step_limit_) + " steps");
  }

  struct Deeper {
    Evaluator& e;
    // Clauses, rules and assignments each hold one of these while they run, which bounds the
    // recursion. A clause that refers to a rule therefore takes two levels before the first clause
    // of that rule is reached. If the constructor throws, the destructor does not run and depth_
    // stays raised.
    Deeper(Evaluator& ev, Position at) : e(ev) {
      if (++e.depth_ > limits::kMaxEvalDepth)
        fail(at, "evaluation nested deeper than " + std::to_string(limits::kMaxEvalDepth) + " levels");
    }
    ~Deeper() { --e.depth_; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;
  };

  // Records: kept under a global cap; past it evaluation continues without details.
  Record* child(Record* parent, Record::Kind kind, const Clause* c) {
    // A record weighs one unit plus a share for the clause text and message it copies, so a few
    // very long clauses cannot fill memory while counting as only a few records.
    size_t weight = 1;
    if (c != nullptr) weight += ((c->end > c->begin ? c->end - c->begin : 0) + c->message.size()) / limits::kRecordBytesPerUnit;
    // A null parent means recording is off, and returning null hands that on to the whole subtree.
    // A record that does not fit leaves records_ unchanged, so a lighter one may still be accepted
    // later.
    if (parent == nullptr || records_ + weight > limits::kMaxRecords) return nullptr;
    records_ += weight;
    Record& r = parent->children.emplace_back();
    r.kind = kind;
    if (c != nullptr) {
      r.text = text_of(c->begin, c->end);
      r.message = c->message;
    }
    // Callers finish with this pointer before they add another child to the same parent, in case
    // growing the list moves its elements.
    return &r;
  }

  std::string text_of(uint32_t b, uint32_t e) const {
    std::string_view s(f_.source);
    // Offsets that are reversed or run past the source give an empty text, where substr could
    // throw or return the wrong stretch.
    if (b > e || e > s.size()) return {};
    return std::string(s.substr(b, e - b));
  }

  // Walks the document with an explicit stack, so deep nesting does not use up the call stack. The
  // root gets no entry; render_path() stops when it reaches it.
  void build_parents() {
    parents_built_ = true;
    std::vector<const Value*> stack{&doc_};
    while (!stack.empty()) {
      const Value* v = stack.back();
      stack.pop_back();
      if (!v->is_list() && !v->is_map()) continue;
      for (size_t i = 0; i < v->size(); ++i) {
        const Value* c = v->is_map() ? &v->value_at(i) : &v->items()[i];
        parents_.emplace(c, std::make_pair(v, i));
        stack.push_back(c);
      }
    }
  }

  // "/Resources/Bucket/Properties" for a document value; empty for a value a function built.
  std::string render_path(const Value* v) {
    if (v == nullptr) return {};
    if (!parents_built_) build_parents();
    std::vector<std::string> segs;
    // Climbs from the value to the root and collects segments in reverse. The first item of a list
    // `Tags` under `Bucket` collects "0", "Tags", "Bucket" and comes out as "/Bucket/Tags/0". The
    // root itself collects nothing and is shown as "/".
    while (v != &doc_) {
      auto it = parents_.find(v);
      if (it == parents_.end()) return {};  // built by a function: no place in the document
      const Value* parent = it->second.first;
      segs.push_back(parent->is_map() ? parent->keys()[it->second.second] : std::to_string(it->second.second));
      v = parent;
    }
    std::string out;
    for (auto it = segs.rbegin(); it != segs.rend(); ++it) out += '/' + *it;
    return out.empty() ? "/" : out;
  }

  // A filter's clauses as written, in brackets.
  std::string filter_text(const std::vector<Clause>& clauses) const {
    if (clauses.empty()) return "[]";
    return "[ " + text_of(clauses.front().begin, clauses.back().end) + " ]";
  }
  std::string filter_text(const Conjunction& c) const {
    if (c.empty() || c.front().empty() || c.back().empty()) return "[]";
    return "[ " + text_of(c.front().front().begin, c.back().back().end) + " ]";
  }

  // Writes the part of a query that was not satisfied, starting at `from`. For
  // `Resources.*.Properties.Name` that stopped at part 2 it gives "Properties.Name"; the dot is
  // left out before the first key because nothing precedes it.
  std::string render_rest(const Query& q, uint32_t from) const {
    std::string out;
    for (size_t i = from; i < q.parts.size(); ++i) {
      const QueryPart& p = q.parts[i];
      switch (p.kind) {
        case QueryPart::Kind::Key: if (!out.empty()) out += '.'; out += p.name; break;
        case QueryPart::Kind::Variable: out += '%' + p.name; break;
        case QueryPart::Kind::This: out += "this"; break;
        case QueryPart::Kind::AllValues: if (!out.empty()) out += '.'; out += '*'; break;
        case QueryPart::Kind::AllIndices: out += "[*]"; break;
        case QueryPart::Kind::Index: out += '[' + std::to_string(p.index) + ']'; break;
        case QueryPart::Kind::Filter: out += filter_text(p.filter); break;
        case QueryPart::Kind::KeyFilter: out += filter_text(p.key_clause); break;
      }
    }
    return out;
  }

  // Adds one Value record for a left-hand value that failed. A resolved value shows its own path
  // and content; an unresolved one shows the path of the last value reached and the rest of the
  // query. Does nothing when recording is off or the cap is reached.
  void note_failure(Record* rec, const QR& r) {
    Record* d = child(rec, Record::Kind::Value, nullptr);
    if (d == nullptr) return;
    d->status = Status::Fail;
    d->path = render_path(r.v != nullptr ? r.v : r.stop);
    if (r.v == nullptr) {
      d->unresolved = render_rest(*r.q, r.part);
    } else {
      std::string shown = to_json(*r.v);
      // The cut leaves 253 bytes plus three dots, so the text stays within 256 bytes.
      if (shown.size() > 256) shown = shown.substr(0, 253) + "...";
      d->text = shown;
    }
  }

  // The scope only points at `parent` and at the body's assignments, so it must not outlive
  // either. The cache gets its full size here and is never resized, which lets variable() return
  // references into it.
  Scope body_scope(const Scope* parent, const Body& b, const QR& self) const {
    Scope s;
    s.parent = parent;
    s.lets = &b.lets;
    s.self = self;
    s.cache.resize(b.lets.size());
    return s;
  }

  // ---- rules ----------------------------------------------------------------------------------

  Status rule(size_t i, Record* rec) {
    const Rule& r = f_.rules[i];
    if (rec != nullptr) {
      rec->kind = Record::Kind::Rule;
      rec->text = r.name;
    }
    // A caller that wants no record is served by any earlier evaluation. One that does goes on,
    // since the earlier run may have been silent; the rule then runs once more, and recorded_
    // prevents a third run.
    if (rule_status_[i] && rec == nullptr) return *rule_status_[i];
    if (rec != nullptr && recorded_[i]) {
      // Recorded once; later references get a copy of that account while the record cap
      // allows (copies count against it like new records), else the status alone.
      if (rule_records_[i] && records_ + rule_records_[i]->second <= limits::kMaxRecords) {
        *rec = rule_records_[i]->first;
        records_ += rule_records_[i]->second;
      }
      rec->status = *rule_status_[i];
      return *rule_status_[i];
    }
    const size_t records_before = records_;
    // Checked after the cached returns, so a finished rule can be referred to any number of times.
    // Only a rule that reaches itself again before it has a status ends up here.
    if (in_progress_[i]) fail(r.position, "rule cycle through '" + r.name + "'");
    in_progress_[i] = true;
    Deeper d(*this, r.position);
    // The parent is file_ and not the scope of the reference, and `this` is the document root. The
    // status therefore does not depend on who refers to the rule, which is what allows it to be
    // cached.
    Scope scope = body_scope(&file_, r.body, root_);
    Status s = rule_body(r, scope, rec);
    in_progress_[i] = false;
    rule_status_[i] = s;
    if (rec != nullptr) {
      rec->status = s;
      recorded_[i] = true;
      // What this run added to the count, nested rules included. Keeping a copy for later
      // references costs the same again: a tree of 40 units takes 40 when evaluated, 40 when
      // stored and 40 for each later copy. If the stored copy does not fit, later references get
      // the status alone.
      const size_t n = records_ - records_before;
      if (records_ + n <= limits::kMaxRecords) {
        rule_records_[i].emplace(*rec, n);
        records_ += n;
      }
    }
    return s;
  }

  Status rule_body(const Rule& r, Scope& scope, Record* rec) {
    // Conditions run in the rule's own scope and so can use its assignments. Anything but Pass, a
    // Skip included, skips the rule. They are evaluated without a record, so a condition that does
    // not hold is not reported as a failure.
    if (!r.conditions.empty() && conj(r.conditions, scope, scope.self, nullptr) != Status::Pass) return Status::Skip;
    return conj(r.body.clauses, scope, scope.self, rec);
  }

  // ---- clauses --------------------------------------------------------------------------------

  Status conj(const Conjunction& c, const Scope& s, const QR& self, Record* rec) {
    // There is no early exit: every member is evaluated even after a failure, so that the report
    // can list all failures and not just the first.
    bool any_fail = false, any_pass = false;
    for (const auto& d : c) {
      Status st = disj(d, s, self, rec);
      any_fail |= st == Status::Fail;
      any_pass |= st == Status::Pass;
    }
    return all_of(any_fail, any_pass);
  }

  Status disj(const Disjunction& d, const Scope& s, const QR& self, Record* rec) {
    // A single alternative needs no wrapper, so its record goes directly under the parent.
    if (d.size() == 1) return clause(d.front(), s, self, rec);
    Record* r = child(rec, Record::Kind::Disjunction, nullptr);
    bool any_fail = false;
    Status out = Status::Skip;
    for (const auto& c : d) {
      Status st = clause(c, s, self, r);
      if (st == Status::Pass) {
        out = Status::Pass;
        // Alternatives after the first pass are not evaluated and cost no steps. Without a pass,
        // one failure is enough to fail, and the result is Skip only if every alternative skipped.
        break;
      }
      any_fail |= st == Status::Fail;
    }
    if (out != Status::Pass) out = any_fail ? Status::Fail : Status::Skip;
    if (r != nullptr) {
      r->status = out;
      // Once one alternative holds, the failures of those tried before it explain nothing.
      if (out == Status::Pass) r->children.clear();
      r->text = "or";
    }
    return out;
  }

  Status clause(const Clause& c, const Scope& s, const QR& self, Record* rec) {
    Deeper d(*this, c.position);
    charge();
    Status st = Status::Skip;
    Record* r = nullptr;
    switch (c.kind) {
      case Clause::Kind::Access:
        r = child(rec, Record::Kind::Clause, &c);
        st = access(c, s, self, r);
        break;
      case Clause::Kind::Block:
        r = child(rec, Record::Kind::Block, &c);
        st = block(c, s, self, r);
        break;
      case Clause::Kind::TypeBlock:
        r = child(rec, Record::Kind::TypeBlock, &c);
        st = type_block(c, s, r);
        break;
      case Clause::Kind::When: {
        r = child(rec, Record::Kind::When, &c);
        // The conditions are evaluated in the outer scope, before the body's scope exists, so they
        // cannot see assignments made inside the block. `this` stays what it was outside.
        if (conj(c.conditions, s, self, nullptr) == Status::Pass) {
          Scope inner = body_scope(&s, c.body, self);
          st = conj(c.body.clauses, inner, self, r);
        }
        break;
      }
      case Clause::Kind::RuleRef: {
        r = child(rec, Record::Kind::RuleCall, &c);
        // Asks for the status alone first, which is usually cached, and requests the recorded tree
        // only for a failure that will be shown. A negated reference fails because the rule
        // passed, so that rule's tree would hold no explanation.
        st = rule(static_cast<size_t>(c.rule), nullptr);
        if (c.negated) st = flip(st);
        if (r != nullptr && st == Status::Fail && !c.negated) {
          // The referenced rule's own tree explains the failure.
          Record nested;
          rule(static_cast<size_t>(c.rule), &nested);
          r->children.push_back(std::move(nested));
        }
        break;
      }
      case Clause::Kind::RuleCall: {
        r = child(rec, Record::Kind::RuleCall, &c);
        const Rule& callee = f_.rules[static_cast<size_t>(c.rule)];
        // A call does not go through rule(), so it has to test and set in_progress_ itself;
        // sharing the flags also finds cycles that mix calls and references.
        if (in_progress_[static_cast<size_t>(c.rule)]) fail(c.position, "rule cycle through '" + callee.name + "'");
        std::vector<QRs> args;
        // Arguments are evaluated in the caller's scope with the caller's `this`, before the
        // callee is marked as running. `args` must live until rule_body() returns, since the scope
        // only points at it.
        for (const auto& a : c.args) args.push_back(arg_values(a, s, self));
        in_progress_[static_cast<size_t>(c.rule)] = true;
        Scope scope = body_scope(&file_, callee.body, root_);
        scope.args = &args;
        st = rule_body(callee, scope, r);
        in_progress_[static_cast<size_t>(c.rule)] = false;
        if (c.negated) st = flip(st);
        break;
      }
    }
    if (r != nullptr) {
      r->status = st;
      // Details are kept for failures only, except that a rule call keeps the records of its
      // clauses whatever its status.
      if (st != Status::Fail && c.kind != Clause::Kind::RuleCall) r->children.clear();
    }
    return st;
  }

  // With `some`, one passing value is enough: results of Fail, Pass and Fail give Pass, where the
  // plain form gives Fail. No outcome at all is Skip in both forms.
  Status combine(bool some, bool any_fail, bool any_pass) const {
    if (some) return any_pass ? Status::Pass : any_fail ? Status::Fail : Status::Skip;
    return all_of(any_fail, any_pass);
  }

  // Runs the body once for each selected value, with that value as `this` and a fresh scope, so
  // assignments in the block are computed anew per value. A query that found nothing at some place
  // counts as a failure, while an empty selection leaves the block at Skip.
  Status block(const Clause& c, const Scope& s, const QR& self, Record* rec) {
    QRs found = query(c.query, s, self);
    bool any_fail = false, any_pass = false;
    for (const QR& r : found) {
      if (r.v == nullptr) {
        any_fail = true;
        note_failure(rec, r);
        continue;
      }
      Scope inner = body_scope(&s, c.body, r);
      Status st = conj(c.body.clauses, inner, r, rec);
      any_fail |= st == Status::Fail;
      any_pass |= st == Status::Pass;
    }
    return combine(c.some, any_fail, any_pass);
  }

  Status type_block(const Clause& c, const Scope& s, Record* rec) {
    const Value* resources = doc_.find("Resources");
    if (resources == nullptr || !resources->is_map()) return Status::Skip;
    bool any_fail = false, any_pass = false;
    for (size_t i = 0; i < resources->size(); ++i) {
      charge();
      const Value& res = resources->value_at(i);
      const Value* type = res.find("Type");
      if (type == nullptr || !type->is_string() || type->as_string() != c.name) continue;
      QR self;
      self.v = &res;
      Scope inner = body_scope(&s, c.body, self);
      // The conditions see the resource as `this` and can use the block's assignments. A resource
      // that does not meet them adds no outcome, so if none does, the block is skipped.
      if (!c.conditions.empty() && conj(c.conditions, inner, self, nullptr) != Status::Pass) continue;
      Status st = conj(c.body.clauses, inner, self, rec);
      any_fail |= st == Status::Fail;
      any_pass |= st == Status::Pass;
    }
    return all_of(any_fail, any_pass);
  }

  // ---- comparisons ----------------------------------------------------------------------------

  static bool unary_holds(CmpOp op, const Value& v) {
    switch (op) {
      // Called only with a value that was found, so existence is already settled; access() handles
      // unresolved results itself.
      case CmpOp::Exists: return true;
      case CmpOp::Empty:
        // Numbers, booleans and null are never empty.
        return (v.is_list() || v.is_map()) ? v.size() == 0 : v.is_string() ? v.as_string().empty() : false;
      case CmpOp::IsString: return v.is_string();
      case CmpOp::IsList: return v.is_list();
      case CmpOp::IsStruct: return v.is_map();
      case CmpOp::IsBool: return v.kind() == Value::Kind::Bool;
      case CmpOp::IsInt: return v.kind() == Value::Kind::Int;
      case CmpOp::IsFloat: return v.kind() == Value::Kind::Float;
      case CmpOp::IsNull: return v.is_null();
      default: return false;
    }
  }

  // Does `v` equal the right-hand side, honouring patterns and ranges in rule literals?
  bool matches(const Value& v, const Value& rv, const Literal* lit) {
    charge();
    if (lit == nullptr || !lit->has_pattern) return charged_equal(v, rv);
    switch (lit->kind) {
      case Literal::Kind::Regex:
        if (!v.is_string()) return false;
        // Charged before it runs, as RE2's slowest automaton would cost.
        charge(patterns::match_work(static_cast<size_t>(lit->re->ProgramSize()), v.as_string().size()) /
               limits::kInstructionBytesPerStep);
        return RE2::PartialMatch(v.as_string(), *lit->re);
      case Literal::Kind::Range: return in_range(v, *lit);
      case Literal::Kind::List:
        // Lists match in order and with equal length; each item is matched with its own literal,
        // so patterns nested inside lists and maps still apply.
        if (!v.is_list() || v.size() != lit->items.size()) return false;
        for (size_t i = 0; i < v.size(); ++i)
          if (!matches(v.items()[i], lit->items[i].value, &lit->items[i])) return false;
        return true;
      case Literal::Kind::Map:
        if (!v.is_map() || v.size() != lit->items.size()) return false;
        for (size_t i = 0; i < lit->keys.size(); ++i) {
          const Value* x = v.find(lit->keys[i]);
          if (x == nullptr || !matches(*x, lit->items[i].value, &lit->items[i])) return false;
        }
        return true;
      default: return charged_equal(v, rv);
    }
  }

  // Equality charged by the size of what it compares.
  bool charged_equal(const Value& a, const Value& b) {
    // equal() reports its effort through `work`, and it is charged once the comparison is done,
    // unlike a regular expression, which is paid for before it runs.
    uint64_t work = 0;
    const bool same = equal(a, b, work);
    if (work > 0) charge(work);
    return same;
  }

  static bool in_range(const Value& v, const Literal& r) {
    // A number written as a string is not in any range. Each bound is tested on its own: with 1
    // inclusive and 5 exclusive, 1 is inside and 5 is not.
    if (!v.is_number()) return false;
    double x = v.as_float(), lo = r.lo.as_float(), hi = r.hi.as_float();
    bool lo_ok = r.lo_inclusive ? x >= lo : x > lo;
    bool hi_ok = r.hi_inclusive ? x <= hi : x < hi;
    return lo_ok && hi_ok;
  }

  static std::optional<int> order(const Value& a, const Value& b) {
    if (a.is_number() && b.is_number()) {
      // Two integers are compared as integers, because above 2^53 neighbouring values can become
      // the same double. A mixed pair is compared as doubles, and NaN has no order.
      if (a.kind() == Value::Kind::Int && b.kind() == Value::Kind::Int)
        return a.as_int() < b.as_int() ? -1 : a.as_int() > b.as_int() ? 1 : 0;
      double x = a.as_float(), y = b.as_float();
      if (x != x || y != y) return std::nullopt;
      return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.is_string() && b.is_string()) {
      int c = a.as_string().compare(b.as_string());
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    return std::nullopt;
  }

  static bool ordered(CmpOp op, const Value& a, const Value& b) {
    auto o = order(a, b);
    if (!o) return false;
    switch (op) {
      case CmpOp::Lt: return *o < 0;
      case CmpOp::Gt: return *o > 0;
      case CmpOp::Le: return *o <= 0;
      case CmpOp::Ge: return *o >= 0;
      default: return false;
    }
  }

  // A right-hand list is searched item by item and is not itself compared with `v`. A list in the
  // rule is read through its literal so that patterns among its items apply. Each `r.v` must be
  // non-null, so callers drop unresolved results first.
  bool member(const Value& v, const QRs& rhs) {
    for (const QR& r : rhs) {
      if (r.lit != nullptr && r.lit->kind == Literal::Kind::List) {
        for (const auto& item : r.lit->items)
          if (matches(v, item.value, &item)) return true;
      } else if (r.v->is_list()) {
        for (const auto& item : r.v->items())
          if (matches(v, item, nullptr)) return true;
      } else if (matches(v, *r.v, r.lit)) {
        return true;
      }
    }
    return false;
  }

  static bool rhs_is_list(const QRs& rhs) {
    return rhs.size() == 1 && (rhs[0].v->is_list() || (rhs[0].lit && rhs[0].lit->kind == Literal::Kind::List));
  }

  // A map and a scalar cannot be compared for equality: `==` and `!=` both fail (a map is not
  // "different from" a string). Membership is a plain question: a map is not IN a list of
  // strings, so NOT IN holds.
  static bool comparable(const Value& x, const QRs& rhs) {
    if (!x.is_map()) return true;
    for (const QR& r : rhs) {
      const Value& v = *r.v;
      if (v.is_map()) return true;
      if (v.is_list())
        for (const auto& item : v.items())
          if (item.is_map()) return true;
    }
    return false;
  }

  // Outcomes of one left value against the right side: a list on the left compared with a
  // scalar is compared element by element, each element an outcome of its own.
  // emit(1) holds, emit(0) does not hold, emit(-1) cannot be compared.
  template <class F>
  void compare(const Clause& c, const Value& v, const QRs& rhs, F&& emit) {
    switch (c.op) {
      case CmpOp::Eq: {
        auto eq = [&](const Value& x) {
          // -1 makes the clause fail under both `==` and `!=`; returning 0 would let `!=` pass for
          // a map against a string.
          if (!comparable(x, rhs)) return -1;
          for (const QR& r : rhs)
            if (matches(x, *r.v, r.lit)) return 1;
          return 0;
        };
        // The list [1, 2] compared with 1 gives two outcomes, 1 and 0: the clause fails as it
        // stands and passes with `some`. Against a single list on the right, the two lists are
        // compared whole.
        if (v.is_list() && !rhs_is_list(rhs)) {
          // An empty list has no elements to report on; without this outcome the value would
          // vanish from the clause, which could then end as Skip.
          if (v.size() == 0) emit(0);
          for (const auto& x : v.items()) emit(eq(x));
        } else {
          emit(eq(v));
        }
        return;
      }
      case CmpOp::In: {
        auto in = [&](const Value& x) { return member(x, rhs) ? 1 : 0; };
        // The whole list is looked up first, so [1, 2] is found in [[1, 2], [3]]. Otherwise each
        // element is asked about separately: [1, 2] against [1, 2, 3] gives two outcomes, both
        // holding.
        if (v.is_list() && !member(v, rhs)) {
          if (v.size() == 0) emit(0);
          for (const auto& x : v.items()) emit(in(x));
        } else {
          emit(in(v));
        }
        return;
      }
      default: {
        auto ok = [&](const Value& x) {
          // The value has to stand in the given order to every right-hand value, whereas for
          // equality one match is enough.
          for (const QR& r : rhs) {
            if (x.is_string() && r.v->is_string())
              charge(std::min(x.as_string().size(), r.v->as_string().size()) / 64);
            if (!ordered(c.op, x, *r.v)) return -1;
          }
          return 1;
        };
        if (v.is_list()) {
          if (v.size() == 0) emit(0);
          for (const auto& x : v.items()) emit(ok(x));
        } else {
          emit(ok(v));
        }
        return;
      }
    }
  }

  // Decides what Empty asks about: the number of results, for a query ending in a filter or a bare
  // variable, or the value itself otherwise. A variable assigned a single literal is the
  // exception, so its literal is tested for being empty.
  static bool counts_results(const Clause& c, const QRs& found) {
    const auto& parts = c.query.parts;
    auto last = parts.back().kind;
    if (last == QueryPart::Kind::Filter || last == QueryPart::Kind::KeyFilter) return true;
    if (parts.size() == 1 && last == QueryPart::Kind::Variable)
      return !(found.size() == 1 && found[0].lit != nullptr);
    return false;
  }

  Status access(const Clause& c, const Scope& s, const QR& self, Record* rec) {
    QRs found = query(c.query, s, self);
    Status st;
    if (c.op == CmpOp::Empty && (found.empty() || counts_results(c, found))) {
      bool none = true;
      // Unresolved results do not count as selected, so a selection made up only of them is as
      // empty as one with no results.
      for (const QR& r : found) none &= r.v == nullptr;
      st = (none != c.op_not) ? Status::Pass : Status::Fail;
      if (st == Status::Fail && !c.op_not)
        for (const QR& r : found)
          if (r.v != nullptr) note_failure(rec, r);  // what should not have been selected
    } else if (found.empty()) {
      st = Status::Skip;
    } else {
      bool any_fail = false, any_pass = false;
      auto outcome = [&](bool ok, const QR& r) {
        any_pass |= ok;
        any_fail |= !ok;
        if (!ok) note_failure(rec, r);
      };
      if (is_unary(c.op)) {
        for (const QR& r : found) {
          charge();
          // An unresolved result satisfies Empty and no other unary test. op_not then inverts
          // that, so a negated Exists holds for a missing key.
          bool holds = r.v == nullptr ? c.op == CmpOp::Empty : unary_holds(c.op, *r.v);
          outcome(holds != c.op_not, r);
        }
      } else {
        QRs rhs = arg_values(c.rhs, s, self);
        // Right-hand results that were not found are dropped. If none remain, or the left value is
        // missing, the outcome is a failure even under op_not, since nothing was compared.
        QRs resolved;
        for (const QR& r : rhs)
          if (r.v != nullptr) resolved.push_back(r);
        for (const QR& r : found) {
          charge();
          if (r.v == nullptr || resolved.empty()) {
            outcome(false, r);
            continue;
          }
          compare(c, *r.v, resolved, [&](int ok) { outcome(ok >= 0 && (ok == 1) != c.op_not, r); });
        }
      }
      st = combine(c.some, any_fail, any_pass);
    }
    return c.negated ? flip(st) : st;
  }

  // ---- queries --------------------------------------------------------------------------------

  QRs arg_values(const Arg& a, const Scope& s, const QR& self) {
    switch (a.kind) {
      case Arg::Kind::Literal: {
        QR r;
        r.v = &a.literal.value;
        r.lit = &a.literal;
        return {r};
      }
      case Arg::Kind::Query: return query(a.query, s, self);
      case Arg::Kind::Call: return call(a.call.front(), s, self);
    }
    return {};
  }

  QRs call(const Call& c, const Scope& s, const QR& self) {
    std::vector<ArgValues> args;
    for (const auto& a : c.args) {
      ArgValues vals;
      if (a.kind == Arg::Kind::Literal && a.literal.kind == Literal::Kind::List) {
        // A list written in the rule stands for its items, like the results of a query.
        for (const auto& item : a.literal.items) vals.push_back(&item.value);
      } else {
        // Builtins receive resolved values only, so an argument whose query found nothing arrives
        // as an empty list.
        for (const QR& r : arg_values(a, s, self))
          if (r.v != nullptr) vals.push_back(r.v);
      }
      charge(vals.size());
      args.push_back(std::move(vals));
    }
    std::vector<Value> out;
    std::string err = builtins()[static_cast<size_t>(c.builtin)].fn(args, out);
    if (err.empty()) err = charge_elements(out.size());
    if (!err.empty()) fail(c.position, c.name + ": " + err);
    QRs res;
    for (auto& v : out) {
      // Larger results cost more: a list of ten integers is eleven nodes of 8, or 88, and 88 / 64
      // + 1 charges 2 steps.
      charge(1 + built_size(v) / 64);
      made_.push_back(std::move(v));
      QR r;
      r.v = &made_.back();
      res.push_back(r);
    }
    return res;
  }

  const QRs& variable(const QueryPart& p, const Scope& s) {
    const Scope* sc = &s;
    for (uint32_t i = 0; i < p.hops && sc != nullptr; ++i) sc = sc->parent;
    if (sc == nullptr) fail({}, "variable '%" + p.name + "' out of scope");
    if (p.param) {
      if (sc->args == nullptr) fail({}, "parameter '%" + p.name + "' outside a rule call");
      return (*sc->args)[p.slot];
    }
    // The reference stays valid during the nested evaluation because the cache is never resized.
    // The slot is filled only afterwards, so an assignment that depends on itself recurses until
    // Deeper stops it.
    auto& slot = sc->cache[p.slot];
    if (!slot) {
      const Let& l = (*sc->lets)[p.slot];
      Deeper d(*this, l.position);
      // Evaluated in the scope that declares the assignment and with that scope's `this`, not
      // those of the place of use, so every use sees the same value.
      slot = arg_values(l.value, *sc, sc->self);
    }
    return *slot;
  }

  QR unresolved(const QR& at, const Query& q, size_t part) {
    QR r;
    r.stop = at.v;
    r.q = &q;
    r.part = static_cast<uint32_t>(part);
    return r;
  }

  // A rough size of a built value, so that what builtins make is paid for like what queries visit.
  static size_t built_size(const Value& v) {
    size_t n = v.is_string() ? v.as_string().size() : 0;
    std::vector<const Value*> stack{&v};
    while (!stack.empty()) {
      const Value* x = stack.back();
      stack.pop_back();
      n += 8 + (x->is_string() ? x->as_string().size() : 0);
      if (x->is_list() || x->is_map())
        for (size_t i = 0; i < x->size(); ++i) stack.push_back(x->is_map() ? &x->value_at(i) : &x->items()[i]);
    }
    return n;
  }

  static QR at(const Value& v) {
    QR r;
    r.v = &v;
    return r;
  }

  // Applies the parts one after another, each turning the current results into the next set. A
  // query that starts with neither a variable nor `this` starts from `self`, and its first part is
  // then a step like the rest. `q.parts` must not be empty.
  QRs query(const Query& q, const Scope& s, const QR& self) {
    QRs cur;
    size_t start = 0;
    const QueryPart& head = q.parts.front();
    if (head.kind == QueryPart::Kind::Variable) {
      cur = variable(head, s);
      charge(cur.size());
      start = 1;
    } else if (head.kind == QueryPart::Kind::This) {
      cur.push_back(self);
      start = 1;
    } else {
      cur.push_back(self);
    }
    for (size_t i = start; i < q.parts.size(); ++i) {
      const QueryPart& p = q.parts[i];
      QRs next;
      for (const QR& r : cur) {
        charge();
        if (r.v == nullptr) {
          // Passed on unchanged, so the final result still names the first place where the query
          // stopped.
          next.push_back(r);
          continue;
        }
        step(q, i, p, r, s, next);
      }
      cur = std::move(next);
    }
    return cur;
  }

  void step(const Query& q, size_t i, const QueryPart& p, const QR& r, const Scope& s, QRs& next) {
    const Value& v = *r.v;
    switch (p.kind) {
      case QueryPart::Kind::Key: {
        const Value* x = v.find(p.name);
        if (x == nullptr) next.push_back(unresolved(r, q, i));
        else next.push_back(at(*x));
        return;
      }
      case QueryPart::Kind::AllValues:
      case QueryPart::Kind::AllIndices:
        if (v.is_map()) {
          // An empty container gives one unresolved result and not none, so a clause on its
          // elements has something to fail on where it would otherwise skip.
          if (v.size() == 0) next.push_back(unresolved(r, q, i));
          for (size_t k = 0; k < v.size(); ++k) next.push_back(at(v.value_at(k)));
        } else if (v.is_list()) {
          if (v.size() == 0) next.push_back(unresolved(r, q, i));
          for (size_t k = 0; k < v.size(); ++k) next.push_back(at(v.items()[k]));
        } else if (p.kind == QueryPart::Kind::AllIndices) {
          // `[*]` on a value that is not a container selects the value itself, so one query serves
          // both a single value and a list of them; `.*` does not do this.
          next.push_back(r);
        } else {
          next.push_back(unresolved(r, q, i));
        }
        charge(v.size());
        return;
      case QueryPart::Kind::Index: {
        int64_t n = p.index;
        // Negative indices count from the end: in a list of three, -1 becomes 2, while -4 becomes
        // -1 and is unresolved.
        if (v.is_list() && n < 0) n += static_cast<int64_t>(v.size());
        if (!v.is_list() || n < 0 || static_cast<uint64_t>(n) >= v.size()) next.push_back(unresolved(r, q, i));
        else next.push_back(at(v.items()[static_cast<size_t>(n)]));
        return;
      }
      case QueryPart::Kind::Filter: {
        auto keep_if = [&](const QR& x) {
          // The candidate becomes `this`, while variables still come from the enclosing scope. A
          // rejected candidate leaves no trace, not even an unresolved result, so a filter that
          // keeps nothing leads to Skip rather than Fail.
          if (conj(p.filter, s, x, nullptr) == Status::Pass) next.push_back(x);
        };
        if (v.is_list()) {
          for (size_t k = 0; k < v.size(); ++k) keep_if(at(v.items()[k]));
        } else {
          keep_if(r);
        }
        return;
      }
      case QueryPart::Kind::KeyFilter: {
        if (!v.is_map()) return;
        const Clause& kc = p.key_clause.front();
        QRs rhs;
        // The right side does not depend on the key, so it is evaluated once for the whole map.
        if (kc.has_rhs)
          for (const QR& x : arg_values(kc.rhs, s, r))
            if (x.v != nullptr) rhs.push_back(x);
        for (size_t k = 0; k < v.size(); ++k) {
          charge();
          // A temporary for the comparison only; what gets selected is the map's value under that
          // key, so no result points at it.
          Value key = Value::string(v.keys()[k]);
          bool ok;
          if (is_unary(kc.op)) {
            ok = unary_holds(kc.op, key);
          } else {
            ok = false;
            if (!rhs.empty()) {
              bool all = true;
              compare(kc, key, rhs, [&](int b) { all &= b == 1; });
              ok = all;
            }
          }
          if (ok != kc.op_not) next.push_back(at(v.value_at(k)));
        }
        return;
      }
      case QueryPart::Kind::Variable: {
        // A key taken from a variable: every string it holds selects that key.
        const QRs& names = variable(p, s);
        // Separates a variable that names no key at all, which gives one unresolved result, from
        // names the map lacks, which give one each. With the names "a" and "b" on a map holding
        // only "a", the results are the value of "a" and one unresolved entry.
        bool any = false;
        auto pick = [&](const Value& name) {
          if (!name.is_string()) return;
          any = true;
          const Value* x = v.find(name.as_string());
          if (x == nullptr) next.push_back(unresolved(r, q, i));
          else next.push_back(at(*x));
        };
        for (const QR& n : names) {
          if (n.v == nullptr) continue;
          charge();
          if (n.v->is_list()) {
            for (const auto& item : n.v->items()) pick(item);
          } else {
            pick(*n.v);
          }
        }
        if (!any) next.push_back(unresolved(r, q, i));
        return;
      }
      case QueryPart::Kind::This:
        // Only at the head of a query (the parser puts it nowhere else).
        next.push_back(unresolved(r, q, i));
        return;
    }
  }
};

}  // namespace

Result<Report> evaluate(const RuleSet& rules, const Value& document, uint64_t step_limit) {
  // The caller can lower the limit but not raise it above kMaxSteps.
  step_limit = std::min(step_limit, limits::kMaxSteps);
  try {
    Evaluator e(rules.file(), document, step_limit);
    BuildBudget budget;
    // The budget shares the evaluator's counter and limit. `e` is declared before the budget and
    // its scope, so it is destroyed after them and the pointer stays valid throughout.
    budget.steps = e.step_counter();
    budget.step_limit = step_limit;
    BudgetScope scope(budget);
    return e.run();
  } catch (const EvalFailure& f) {
    // A failure discards the partial report, so the caller gets either a complete report or an
    // error.
    return f.error;
  }
}

}  // namespace formwork::guard

/*
 * Decides whether a set of conditions can hold together by trying candidate values for the
 * parameters they read. Intake numbers the conditions reachable from some names, then the
 * parameters with candidates, and `size_state` must run before anything is evaluated or required.
 * `extend_point` then drives the search: at each depth it pushes the required values and
 * implications down through the requirement machine, which asks the evaluation machine what is
 * already decided, and it moves to the next parameter only if no contradiction turned up. The two
 * machines share the memo, the required marks and the epoch counter, so the order in which these
 * are cleared matters.
 */
#include "formwork/template_model/conditions/query.hpp"

#include <algorithm>

namespace formwork::template_model::conditions {

// The size check covers calls made before the first intake, when the table is still empty. A name
// the model doesn't know and a condition that was not taken in both give nullopt.
std::optional<std::uint32_t> SatisfiabilityQuery::dependency_of(std::string_view name) const {
  auto c = model.conditions().index_of(name);
  if (!c || *c >= dependency_of_condition_.size() || dependency_of_condition_[*c] == NOT_DEPENDENCY) return std::nullopt;
  return dependency_of_condition_[*c];
}

std::optional<std::uint32_t> SatisfiabilityQuery::parameter_of(std::string_view name) const {
  auto it = parameter_index.find(name);
  if (it == parameter_index.end()) return std::nullopt;
  return it->second;
}

// ---- Taking in conditions and parameters ---------------------------------------------------

void SatisfiabilityQuery::add_dependencies_reachable_from(const std::vector<std::string_view>& names) {
  const ConditionIndex& index = model.condition_index();
  constexpr std::uint32_t NONE = ConditionIndex::NO_CONDITION;
  // Later intakes find the size already right and keep the table, so conditions numbered earlier
  // keep their index.
  if (dependency_of_condition_.size() != index.size()) {
    charge(1 + index.size() / BULK_STEP);
    dependency_of_condition_.assign(index.size(), NOT_DEPENDENCY);
  }
  std::vector<std::uint32_t>& work = intake_work_;
  work.clear();
  for (std::string_view name : names) work.push_back(model.conditions().index_of(name).value_or(NONE));
  while (!work.empty()) {
    charge();
    const std::uint32_t c = work.back();
    work.pop_back();
    // Names without a condition were queued as NONE and are dropped here. Skipping conditions that
    // already have a number is what ends the walk on reference cycles and duplicates.
    if (c == NONE || dependency_of_condition_[c] != NOT_DEPENDENCY) continue;
    const auto& entry = model.conditions().at(c);
    // The number is read before the push, so it equals the position the condition gets in both
    // `dependencies` and `dependency_exprs`, which must grow together.
    dependency_of_condition_[c] = static_cast<std::uint32_t>(dependencies.size());
    dependencies.push_back(entry.first);
    dependency_exprs.push_back(&entry.second);
    // The references of c are the slice from `ref_start[c]` up to, not including, `ref_start[c +
    // 1]`: starts of 3 and 5 queue refs 3 and 4.
    work.insert(work.end(), index.refs.begin() + index.ref_start[c], index.refs.begin() + index.ref_start[c + 1]);
  }
}

void SatisfiabilityQuery::add_parameters_of_dependencies(const ParamOverrides& overrides) {
  // Parameters of dependencies already looked at are either in the query or have no
  // candidates; only the dependencies taken in since the last call can add names.
  std::vector<std::string_view> names;
  for (std::size_t i = scanned_dependencies_; i < dependency_exprs.size(); ++i) {
    const std::size_t before = names.size();
    if (dependency_exprs[i] != nullptr) parameter_names(*dependency_exprs[i], names);
    // Pays one step per name found, plus one at i = 0, 64, 128 and so on, so that conditions
    // without parameters are not scanned for nothing.
    charge((names.size() - before) + (i % BULK_STEP == 0 ? 1 : 0));
  }
  scanned_dependencies_ = dependency_exprs.size();
  // `std::unique` removes only adjacent duplicates, hence the sort. It also fixes the search
  // order, since a parameter's index is the depth at which it gets its value.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (std::string_view name : names) {
    if (parameter_index.contains(name)) continue;
    const std::vector<std::string>* candidates = nullptr;
    // An override replaces the model's candidates even when its list is empty; the parameter is
    // then left out of the query and comparisons that need its value stay Undecided.
    if (auto o = overrides.find(name); o != overrides.end()) {
      candidates = &o->second;
    } else {
      const CandidateMap& cache = model.candidate_values();
      if (auto c = cache.find(name); c != cache.end()) candidates = &c->second;
    }
    if (candidates == nullptr || candidates->empty()) continue;
    parameter_index.emplace(name, static_cast<std::uint32_t>(parameters.size()));
    // Only a pointer to the candidate list is kept, so `overrides` must outlive the query and stay
    // unchanged.
    parameters.push_back(Parameter{name, candidates});
    charge();
  }
}

void SatisfiabilityQuery::size_state() {
  selected.assign(parameters.size(), 0);
  value_memo.assign(dependencies.size(), Memo::NotComputed);
  required.assign(dependencies.size(), Mark::Unset);
  evaluating.assign(dependencies.size(), 0);
  // Epoch 0 means nothing kept: `mark_epoch_` starts at 1 and only grows, so a zero entry does not
  // match the current epoch.
  epoch_of_.assign(dependencies.size(), 0);
  epoch_value_.assign(dependencies.size(), Tri::Undecided);
  next_mark_epoch();
}

// ---- Values at the current point -------------------------------------------------------------

std::optional<std::string_view> SatisfiabilityQuery::selected_parameter_value(std::string_view name) const {
  auto it = parameter_index.find(name);
  // Only parameters below `depth` have a value: at depth 2, parameters 0 and 1 are readable, and
  // whatever `selected` still holds for later ones is ignored.
  if (it == parameter_index.end() || it->second >= depth) return std::nullopt;
  const Parameter& p = parameters[it->second];
  return std::string_view((*p.candidates)[selected[it->second]]);
}

std::optional<std::string_view> SatisfiabilityQuery::value_at_current_point(const ValueExpr& value) const {
  if (const auto* p = value.get_if<ValueExpr::Param>()) return selected_parameter_value(p->name);
  if (const auto* l = value.get_if<ValueExpr::Literal>()) return std::string_view(l->text);
  if (const auto* pp = value.get_if<ValueExpr::PseudoParam>()) {
    // A candidate chosen by the search wins over the model's fixed value for the same pseudo
    // parameter.
    if (auto v = selected_parameter_value(pp->name)) return v;
    if (const std::string* fixed = model.fixed_pseudo_value(pp->name)) return std::string_view(*fixed);
    return std::nullopt;
  }
  if (const auto* f = value.get_if<ValueExpr::FindInMap>()) {
    auto top = value_at_current_point(*f->top_key);
    if (!top) return std::nullopt;
    auto second = value_at_current_point(*f->second_key);
    if (!second) return std::nullopt;
    // A missing map entry gives nullopt, which makes the comparison Undecided rather than false.
    if (const std::string* text = model.mapping_text(f->map_name, *top, *second)) return std::string_view(*text);
    return std::nullopt;
  }
  return std::nullopt;
}

Tri SatisfiabilityQuery::eval_equals(const ConditionExpr::Equals& eq) const {
  auto left = value_at_current_point(eq.left);
  if (!left) return Tri::Undecided;
  auto right = value_at_current_point(eq.right);
  if (!right) return Tri::Undecided;
  // The unknown candidate stands for "some value other than the literals compared with this
  // parameter": equal to none of those literals, but it may or may not equal the value of
  // another parameter, a pseudo parameter or a mapping leaf.
  auto is_unknown = [](const ValueExpr& v, std::string_view text) {
    return (v.is<ValueExpr::Param>() || v.is<ValueExpr::PseudoParam>()) && text == UNKNOWN_CANDIDATE;
  };
  // Unknown against a literal falls through to the plain text comparison, while unknown against
  // another parameter stays Undecided, even if both sides are unknown.
  if ((is_unknown(eq.left, *left) && !eq.right.is<ValueExpr::Literal>()) ||
      (is_unknown(eq.right, *right) && !eq.left.is<ValueExpr::Literal>())) {
    return Tri::Undecided;
  }
  return to_tri(*left == *right);
}

// ---- Evaluation --------------------------------------------------------------------------------

namespace {

const std::vector<ConditionExpr>* children_of(const ConditionExpr& e) {
  if (const auto* a = e.get_if<ConditionExpr::And>()) return &a->children;
  if (const auto* o = e.get_if<ConditionExpr::Or>()) return &o->children;
  return nullptr;
}

}  // namespace

// Alternates two phases: descend until some expression yields a value, then ascend, letting the
// stacked frames combine that value until one needs its next child. `dep` matters only while a
// dependency is wanted.
Tri SatisfiabilityQuery::run_evaluate(const ConditionExpr* expr, std::uint32_t dep) {
  std::vector<EvalFrame>& stack = eval_stack_;
  stack.clear();
  bool want_dependency = expr == nullptr;  // next action: a dependency's value, or evaluate `expr`
  Tri result = Tri::Undecided;

  for (;;) {
    // Descend until a value is produced.
    for (;;) {
      if (want_dependency) {
        // A read that ends here costs a step; a body to evaluate is charged as an expression.
        Memo memo = value_memo[dep];
        if (memo != Memo::NotComputed) {
          charge();
          result = memo == Memo::True ? Tri::True : memo == Memo::False ? Tri::False : Tri::Undecided;
          break;
        }
        // Undecided here depends on where the walk entered the cycle, so both counters move and no
        // body still being evaluated around this read stores its result.
        if (evaluating[dep] != 0) {  // a reference cycle
          charge();
          ++uncacheable_reads;
          ++cycle_reads_;
          result = Tri::Undecided;
          break;
        }
        if (epoch_of_[dep] == mark_epoch_) {  // read from marks earlier in this epoch
          charge();
          // The value rests on marks, so the read is counted again; otherwise an enclosing body
          // would put it in the longer-lived `value_memo`.
          ++uncacheable_reads;
          result = epoch_value_[dep];
          break;
        }
        const ConditionExpr* body = dependency_exprs[dep];
        if (body == nullptr) {
          charge();
          value_memo[dep] = Memo::Undecided;
          result = Tri::Undecided;
          break;
        }
        // The flag marks this body as in progress, and its frame clears it on the way up. The
        // frame also records both counters, so that the ascent can tell what kind of reads
        // happened beneath it.
        evaluating[dep] = 1;
        stack.push_back(
            EvalFrame{EvalFrame::Kind::DependencyBody, false, nullptr, 0, dep, uncacheable_reads, cycle_reads_});
        want_dependency = false;
        expr = body;
        continue;
      }
      charge();
      if (const auto* eq = expr->get_if<ConditionExpr::Equals>()) {
        result = eval_equals(*eq);
        break;
      }
      if (const auto* kids = children_of(*expr)) {
        // An empty And is true and an empty Or is false, the neutral value of each.
        if (kids->empty()) {
          result = expr->is<ConditionExpr::And>() ? Tri::True : Tri::False;
          break;
        }
        stack.push_back(EvalFrame{EvalFrame::Kind::Children, false, expr, 0, 0, 0});
        expr = &kids->front();
        continue;
      }
      if (const auto* n = expr->get_if<ConditionExpr::Not>()) {
        stack.push_back(EvalFrame{EvalFrame::Kind::Not, false, nullptr, 0, 0, 0});
        expr = &n->child.get();
        continue;
      }
      if (const auto* c = expr->get_if<ConditionExpr::Condition>()) {
        auto idx = dependency_of(c->name);
        if (!idx) {
          result = Tri::Undecided;
          break;
        }
        // This frame lies under the body's frame, so the body's own result is stored first and a
        // required mark is substituted only for the reader of the reference.
        stack.push_back(EvalFrame{EvalFrame::Kind::ConditionRef, false, nullptr, 0, *idx, 0});
        want_dependency = true;
        dep = *idx;
        continue;
      }
      result = Tri::Undecided;  // Invalid
      break;
    }

    // Ascend, handing the value to the waiting frames, until one needs another child.
    bool descend_again = false;
    while (!stack.empty() && !descend_again) {
      EvalFrame& f = stack.back();
      switch (f.kind) {
        case EvalFrame::Kind::Children: {
          const bool is_and = f.expr->is<ConditionExpr::And>();
          const Tri stop = is_and ? Tri::False : Tri::True;
          // A deciding child ends the walk even after undecided ones: And(Undecided, False) is
          // False. `result` already holds the answer for the parent.
          if (result == stop) {
            stack.pop_back();
            break;
          }
          if (result == Tri::Undecided) f.saw_undecided = true;
          const auto& kids = *children_of(*f.expr);
          if (++f.next < kids.size()) {
            expr = &kids[f.next];
            want_dependency = false;
            descend_again = true;
            break;
          }
          // Reached when no child was decisive. And(True, Undecided, True) ends with
          // `saw_undecided` set and gives Undecided.
          result = f.saw_undecided ? Tri::Undecided : (is_and ? Tri::True : Tri::False);
          stack.pop_back();
          break;
        }
        case EvalFrame::Kind::Not:
          if (result != Tri::Undecided) result = result == Tri::True ? Tri::False : Tri::True;
          stack.pop_back();
          break;
        case EvalFrame::Kind::DependencyBody:
          evaluating[f.dep] = 0;
          // Unchanged counters mean the value rests on parameters alone and can be memoised. If
          // only marks were read it is kept for this epoch, and after a cycle read it is not kept
          // at all.
          if (uncacheable_reads == f.noted_reads) {
            value_memo[f.dep] = result == Tri::True ? Memo::True : result == Tri::False ? Memo::False : Memo::Undecided;
          } else if (cycle_reads_ == f.noted_cycle_reads) {
            epoch_of_[f.dep] = mark_epoch_;
            epoch_value_[f.dep] = result;
          }
          stack.pop_back();
          break;
        case EvalFrame::Kind::ConditionRef:
          // A computed value takes precedence; the mark only fills in for Undecided, and counts as
          // an uncacheable read because marks are cleared at the next point.
          if (result == Tri::Undecided && required[f.dep] != Mark::Unset) {
            ++uncacheable_reads;
            result = required[f.dep] == Mark::True ? Tri::True : Tri::False;
          }
          stack.pop_back();
          break;
      }
    }
    if (!descend_again) return result;
  }
}

std::optional<bool> SatisfiabilityQuery::evaluate(const ConditionExpr& expr) {
  return to_optional(run_evaluate(&expr, 0));
}

// The mark on `index` itself is not applied, only marks on conditions it refers to. Callers that
// want it must look at `required` as well.
std::optional<bool> SatisfiabilityQuery::dependency_value(std::uint32_t index) {
  return to_optional(run_evaluate(nullptr, index));
}

// ---- Requirements ------------------------------------------------------------------------------

bool SatisfiabilityQuery::run_require(const ConditionExpr* expr, std::uint32_t dep, bool value) {
  // False means a contradiction was found; true means only that none was, not that the expression
  // has the value. Frames are needed just where all children are required; other cases replace
  // `expr` and go on.
  std::vector<RequireFrame>& stack = require_stack_;
  stack.clear();
  bool want_dependency = expr == nullptr;
  bool result = true;

  for (;;) {
    for (;;) {
      charge();
      if (want_dependency) {
        Tri current = run_evaluate(nullptr, dep);
        if (current != Tri::Undecided) {
          result = (current == Tri::True) == value;
          break;
        }
        // A mark with the same value ends the walk, which also stops reference cycles, and the
        // opposite value is a contradiction.
        if (required[dep] != Mark::Unset) {
          result = (required[dep] == Mark::True) == value;
          break;
        }
        // The mark is set before the body is walked, so a reference back to this condition finds
        // it. The epoch must move because values kept so far did not see this mark.
        required[dep] = value ? Mark::True : Mark::False;
        ++requirements_made;
        next_mark_epoch();
        const ConditionExpr* body = dependency_exprs[dep];
        if (body == nullptr) {
          result = true;
          break;
        }
        want_dependency = false;
        expr = body;
        continue;
      }
      if (expr->is<ConditionExpr::Equals>() || expr->is<ConditionExpr::Invalid>()) {
        result = true;
        break;
      }
      if (const auto* n = expr->get_if<ConditionExpr::Not>()) {
        expr = &n->child.get();
        // Requiring Not(A) to be true becomes requiring A to be false.
        value = !value;
        continue;
      }
      if (const auto* c = expr->get_if<ConditionExpr::Condition>()) {
        auto idx = dependency_of(c->name);
        if (!idx) {
          result = true;
          break;
        }
        want_dependency = true;
        dep = *idx;
        continue;
      }
      const bool is_and = expr->is<ConditionExpr::And>();
      const auto& kids = *children_of(*expr);
      if (is_and == value) {
        // And required true, Or required false: require every child with the same value.
        if (kids.empty()) {
          result = true;
          break;
        }
        stack.push_back(RequireFrame{&kids, 0, value});
        expr = &kids.front();
        continue;
      }
      // And required false, Or required true: one child must take the value.
      if (kids.empty()) {
        // An empty Or cannot be true and an empty And cannot be false.
        result = false;
        break;
      }
      const Tri decisive = value ? Tri::True : Tri::False;
      const ConditionExpr* only_undecided = nullptr;
      std::size_t undecided = 0;
      bool settled = false;
      for (const ConditionExpr& child : kids) {
        // Evaluation uses its own stack, so the frames waiting in `require_stack_` are untouched.
        Tri t = run_evaluate(&child, 0);
        if (t == decisive) {
          settled = true;
          break;
        }
        if (t == Tri::Undecided) {
          ++undecided;
          only_undecided = &child;
        }
      }
      // With two or more children open there is no telling which must give way, so nothing is
      // marked. Or(A, B, C) required true with A and B false forces C; with only A false it forces
      // nothing yet.
      if (settled || undecided >= 2) {
        result = true;
        break;
      }
      if (undecided == 0) {
        result = false;
        break;
      }
      expr = only_undecided;
      continue;
    }

    bool descend_again = false;
    while (!stack.empty()) {
      RequireFrame& f = stack.back();
      // One failed child fails the whole requirement, so all waiting frames are dropped.
      if (!result) {
        stack.pop_back();
        continue;
      }
      if (++f.next < f.children->size()) {
        expr = &(*f.children)[f.next];
        // Restores the value from the frame, since a Not below the previous child may have flipped
        // it.
        value = f.value;
        want_dependency = false;
        descend_again = true;
        break;
      }
      stack.pop_back();
    }
    if (!descend_again) return result;
  }
}

bool SatisfiabilityQuery::require_dependency(std::uint32_t index, bool value) {
  return run_require(nullptr, index, value);
}

bool SatisfiabilityQuery::require(const ConditionExpr& expr, bool value) {
  return run_require(&expr, 0, value);
}

// ---- Search ------------------------------------------------------------------------------------

bool SatisfiabilityQuery::extend_point(const SearchContext& ctx) {
  charge(1 + required.size() / BULK_STEP);
  // Marks are derived afresh at every point; those left by a deeper or abandoned candidate may not
  // follow from the current selection.
  std::fill(required.begin(), required.end(), Mark::Unset);
  next_mark_epoch();

  // Reads a condition's value, falling back to its required mark.
  auto value_or_mark = [&](std::uint32_t i) -> std::optional<bool> {
    auto v = dependency_value(i);
    if (v) return v;
    if (required[i] != Mark::Unset) {
      ++uncacheable_reads;
      return required[i] == Mark::True;
    }
    return std::nullopt;
  };

  // Propagation rounds run until no requirement is added; every read and requirement of a
  // round is charged, so a round that only re-reads memoised values still pays for itself.
  for (;;) {
    // A dependency is marked at most once per point, so the rounds end. A new mark can decide an
    // implication read earlier in the round, hence another pass.
    const std::uint64_t noted = requirements_made;
    for (const auto& [i, v] : ctx.required_values) {
      if (!require_dependency(i, v)) return false;
    }
    for (const auto& [a, c] : implications) {
      charge();
      auto av = value_or_mark(a);
      // Each pair means a implies c: a true forces c true, and below, c false forces a false.
      if (av && *av) {
        if (!require_dependency(c, true)) return false;
      }
      auto cv = value_or_mark(c);
      if (cv && !*cv) {
        if (!require_dependency(a, false)) return false;
      }
    }
    if (requirements_made == noted) break;
  }

  // Every parameter has a value and no contradiction remains, though some conditions may still be
  // Undecided. `selected` keeps the choice while `depth` unwinds to its value at entry.
  if (depth == parameters.size()) return true;
  const std::size_t pos = static_cast<std::size_t>(depth);
  const std::uint64_t reset = ctx.reset_masks[pos];
  const std::size_t count = parameters[pos].candidates->size();
  for (std::size_t k = 0; k < count; ++k) {
    selected[pos] = static_cast<std::uint32_t>(k);
    next_mark_epoch();
    // Clears memos before the new candidate becomes readable, including Undecided ones stored
    // before this parameter had a value. The reset mask also covers later parameters, whose memos
    // survive from deeper points. A condition with mask 01 keeps its memo under reset mask 10, as
    // it reads only parameter 0.
    if (pos < ctx.reset_lists.size()) {
      charge(1 + ctx.reset_lists[pos].size() / BULK_STEP);
      for (std::uint32_t d : ctx.reset_lists[pos]) value_memo[d] = Memo::NotComputed;
    } else {
      charge(1 + value_memo.size() / BULK_STEP);
      for (std::size_t d = 0; d < value_memo.size(); ++d) {
        if ((ctx.dependency_masks[d] & reset) != 0) value_memo[d] = Memo::NotComputed;
      }
    }
    ++depth;
    const bool found = extend_point(ctx);
    --depth;
    if (found) return true;
  }
  return false;
}

}  // namespace formwork::template_model::conditions

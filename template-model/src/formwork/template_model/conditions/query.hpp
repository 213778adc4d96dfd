#pragma once
// The working state of one satisfiability question: the conditions it depends on, the
// parameters that decide them with their candidate values, the absorbed rule implications,
// and a depth-first search over candidate values in which conditions are evaluated in
// three-valued logic and required truth values are pushed through the expressions.
//
// Walks that follow condition references (evaluation, requirement) keep their own stacks, so
// a long chain of conditions referring to each other never deepens the call stack. The only
// native recursion is `extend_point`, one level per searched parameter, which the
// combination budget keeps to a handful of levels.
//
// Every walk of a question (taking in conditions and rule implications, ordering, masks,
// evaluation, requirements, propagation, the search itself) pays for its work through
// `charge`, the question's one budget exit: the first charge past MAX_QUERY_STEPS throws
// `QueryStepsExhausted`, which the question turns into Unknown.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formwork/template_model/conditions/model.hpp"

namespace formwork::template_model::conditions {

// A three-valued truth value.
enum class Tri : std::uint8_t { False = 0, True = 1, Undecided = 2 };
inline Tri to_tri(bool b) { return b ? Tri::True : Tri::False; }
inline std::optional<bool> to_optional(Tri t) {
  if (t == Tri::Undecided) return std::nullopt;
  return t == Tri::True;
}

// Loops that only set or clear one flag per condition are charged one step per this many.
inline constexpr std::size_t BULK_STEP = 64;

// The question has spent its step budget; thrown by `SatisfiabilityQuery::charge` only.
struct QueryStepsExhausted {};

struct SearchContext {
  // (dependency index, required value), ascending.
  std::vector<std::pair<std::uint32_t, bool>> required_values;
  // Per dependent condition: the bits of the parameters it reads, directly or through refs.
  std::vector<std::uint64_t> dependency_masks;
  // Per depth (one more than the parameters): the bits of the parameters at that depth onward.
  std::vector<std::uint64_t> reset_masks;
  // Optional, per depth: the dependencies whose mask shares a bit with that depth's reset
  // mask (the driver fills it so that moving to another candidate touches only those).
  std::vector<std::vector<std::uint32_t>> reset_lists;
};

class SatisfiabilityQuery {
 public:
  explicit SatisfiabilityQuery(const ConditionModel& model) : model(model) {}

  // Adds `n` steps of work; throws QueryStepsExhausted once the total passes MAX_QUERY_STEPS.
  void charge(std::uint64_t n = 1) {
    steps += n;
    if (steps > MAX_QUERY_STEPS) throw QueryStepsExhausted{};
  }

  void add_dependencies_reachable_from(const std::vector<std::string_view>& names);
  void add_parameters_of_dependencies(const ParamOverrides& overrides);
  // Sizes the per-point state once dependencies and parameters are final.
  void size_state();

  bool extend_point(const SearchContext& ctx);
  bool require_dependency(std::uint32_t index, bool value);
  bool require(const ConditionExpr& expr, bool value);
  std::optional<bool> dependency_value(std::uint32_t index);
  std::optional<bool> evaluate(const ConditionExpr& expr);
  std::optional<std::string_view> value_at_current_point(const ValueExpr& value) const;
  std::optional<std::string_view> selected_parameter_value(std::string_view name) const;

  std::optional<std::uint32_t> dependency_of(std::string_view name) const;
  std::optional<std::uint32_t> parameter_of(std::string_view name) const;

  struct Parameter {
    std::string_view name;
    const std::vector<std::string>* candidates;
  };
  // Memo states of a dependent condition's value at the current point.
  enum class Memo : std::uint8_t { NotComputed, True, False, Undecided };
  // Required marks.
  enum class Mark : std::uint8_t { Unset, True, False };

  const ConditionModel& model;
  std::vector<std::string_view> dependencies;           // names owned by the model
  std::vector<const ConditionExpr*> dependency_exprs;   // the expression of each dependency
  std::vector<Parameter> parameters;
  std::unordered_map<std::string_view, std::uint32_t> parameter_index;
  std::vector<std::uint32_t> selected;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> implications;
  std::vector<Memo> value_memo;
  std::vector<Mark> required;
  std::vector<std::uint8_t> evaluating;
  std::uint64_t depth = 0;
  std::uint64_t requirements_made = 0;
  std::uint64_t uncacheable_reads = 0;
  std::uint64_t steps = 0;

 private:
  struct EvalFrame {
    enum class Kind : std::uint8_t { Children, Not, DependencyBody, ConditionRef };
    Kind kind;
    bool saw_undecided = false;
    const ConditionExpr* expr = nullptr;  // the And/Or being walked
    std::uint32_t next = 0;               // next child of an And/Or
    std::uint32_t dep = 0;                // the dependency of a body or reference frame
    std::uint64_t noted_reads = 0;        // uncacheable reads before a body evaluation
    std::uint64_t noted_cycle_reads = 0;  // reads inside a reference cycle before it
  };
  // An And required true, or an Or required false: every child is required in turn.
  struct RequireFrame {
    const std::vector<ConditionExpr>* children;
    std::uint32_t next;
    bool value;
  };

  Tri eval_equals(const ConditionExpr::Equals& eq) const;
  // Runs the evaluation machine from an expression, or from a dependency's value when
  // `expr` is null.
  Tri run_evaluate(const ConditionExpr* expr, std::uint32_t dep);
  // Runs the requirement machine from an expression, or from a dependency when `expr` is null.
  bool run_require(const ConditionExpr* expr, std::uint32_t dep, bool value);

  // Values read from required marks cannot go into `value_memo`, which outlives the marks;
  // they are kept per mark epoch instead. The epoch moves on whenever a mark is set, the marks
  // are cleared or a parameter takes another value, so a kept value is exactly what a fresh
  // evaluation would give, and a condition reached along many paths is evaluated once per
  // epoch instead of once per path.
  void next_mark_epoch() { ++mark_epoch_; }
  std::uint64_t mark_epoch_ = 1;
  std::vector<std::uint64_t> epoch_of_;
  std::vector<Tri> epoch_value_;
  std::uint64_t cycle_reads_ = 0;

  std::size_t scanned_dependencies_ = 0;
  // Per condition number of the model: its dependency index, or NOT_DEPENDENCY (sized on the
  // first intake, so a question never hashes a name while it follows references).
  static constexpr std::uint32_t NOT_DEPENDENCY = 0xFFFFFFFFu;
  std::vector<std::uint32_t> dependency_of_condition_;
  std::vector<std::uint32_t> intake_work_;
  // Scratch stacks of the two machines (neither machine re-enters itself).
  std::vector<EvalFrame> eval_stack_;
  std::vector<RequireFrame> require_stack_;
};

}  // namespace formwork::template_model::conditions

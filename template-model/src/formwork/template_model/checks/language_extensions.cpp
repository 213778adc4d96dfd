/*
 * Reports Fn::Length and Fn::ToJsonString calls, and CreationPolicy Fn::If branches that are not
 * objects, with two separate walks that each keep pending work in a vector used as a stack. In the
 * first walk, drain pops a node and expand_call reports it and pushes its arguments, each with two
 * flags that say whether either function is reported there. In the second, check_branches carries
 * a condition scenario down through nested Fn::If nodes and drops branches that cannot be reached.
 * Both append findings to the caller's list in visiting order, so the order of pushes decides the
 * order of defects.
 */
#include "formwork/template_model/checks/language_extensions.hpp"

#include <fmt/format.h>

#include <type_traits>

#include "formwork/template_model/conditions/assumptions.hpp"
#include "formwork/template_model/conditions/model.hpp"

namespace formwork::template_model::language_extensions {
namespace {

using F = IntrinsicFn;

// One pending argument of the walk with the flags it is visited with.
struct Pending {
  NodeId id;
  // While true, an Fn::Length met at this node is reported; while false it is skipped together
  // with its argument.
  bool length;
  // The same switch for Fn::ToJsonString. The two are independent: the argument of a reported
  // Fn::Length is visited with this one on and the other off.
  bool to_json;
};

// Pushes the arguments of one call in reverse, so that popping visits them in order.
class Frontier {
 public:
  // Remembers the stack height, so the destructor reorders only what was added since and leaves
  // older pending entries alone. Nothing else may push to the stack while this object lives.
  explicit Frontier(std::vector<Pending>& stack) : stack_(stack), mark_(stack.size()) {}
  void add(NodeId id, bool length, bool to_json) { stack_.push_back({id, length, to_json}); }
  ~Frontier() {
    // Reverse what this call added so the first argument is on top.
    std::size_t lo = mark_;
    // Swaps from both ends inwards. With mark 2 and entries a, b, c at 2, 3 and 4, lo = 2 and hi =
    // 5 swap a and c, then lo = 3 and hi = 4 end the loop. With no entry or one added, the loop is
    // not entered.
    std::size_t hi = stack_.size();
    while (hi > lo + 1) {
      std::swap(stack_[lo], stack_[hi - 1]);
      ++lo;
      --hi;
    }
  }
  // A copy would reverse the same entries a second time in its own destructor and undo the order.
  Frontier(const Frontier&) = delete;
  Frontier& operator=(const Frontier&) = delete;

 private:
  std::vector<Pending>& stack_;
  std::size_t mark_;
};

// The report of one intrinsic node and the arguments it hands on.
void expand_call(const Arena& arena, NodeId id, const IntrinsicFn& fn, bool length, bool to_json,
                 std::vector<Pending>& stack, std::vector<ParseDefect>& defects) {
  // An early return below leaves only the lambda; the destructor still runs at the end of this
  // function and then finds nothing to reverse.
  Frontier next(stack);
  std::visit(
      [&](const auto& call) {
        using T = std::decay_t<decltype(call)>;
        if constexpr (std::is_same_v<T, F::Length>) {
          if (!length) return;
          defects.push_back(make_transform_required(arena, id, "Fn::Length", "F1030"));
          // Only Fn::ToJsonString stays reportable directly inside, so Fn::Length of Fn::Length
          // gives a single F1030, for the outer call.
          next.add(call.value, false, true);
        } else if constexpr (std::is_same_v<T, F::ToJsonString>) {
          if (!to_json) return;
          defects.push_back(make_transform_required(arena, id, "Fn::ToJsonString", "F1031"));
          next.add(call.value, true, true);
        } else if constexpr (std::is_same_v<T, F::Base64>) {
          // Both flags are switched on whatever they were on arrival, so an Fn::Base64 inside an
          // Fn::Join list makes its argument reportable again.
          next.add(call.value, true, true);
        } else if constexpr (std::is_same_v<T, F::Equals>) {
          next.add(call.left, true, true);
          next.add(call.right, true, true);
        } else if constexpr (std::is_same_v<T, F::If> || std::is_same_v<T, F::IfInline>) {
          // A branch takes the place of the Fn::If itself, so it inherits the flags unchanged.
          // Only the two branches are pushed.
          next.add(call.if_true, length, to_json);
          next.add(call.if_false, length, to_json);
        } else if constexpr (std::is_same_v<T, F::Sub>) {
          if (call.variables)
            for (const NamedArg& v : *call.variables) next.add(v.value, false, true);
        } else if constexpr (std::is_same_v<T, F::Not>) {
          // Pushed with both flags off rather than left out, because calls further down can turn
          // them on: in Fn::Not of Fn::Equals, an Fn::Length operand is still reported.
          next.add(call.condition, false, false);
        } else if constexpr (std::is_same_v<T, F::And> || std::is_same_v<T, F::Or>) {
          for (NodeId c : call.conditions) next.add(c, false, false);
        } else if constexpr (std::is_same_v<T, F::Join>) {
          next.add(call.delimiter, false, false);
          next.add(call.list, false, false);
        } else if constexpr (std::is_same_v<T, F::Select>) {
          next.add(call.index, false, false);
          next.add(call.list, false, false);
        } else if constexpr (std::is_same_v<T, F::Split>) {
          next.add(call.delimiter, false, false);
          next.add(call.source, false, false);
        } else if constexpr (std::is_same_v<T, F::FindInMap>) {
          // The default value goes first, so its findings precede those in the map name and the
          // keys.
          if (call.default_value) next.add(*call.default_value, false, false);
          next.add(call.map_name, false, false);
          next.add(call.top_level_key, false, false);
          next.add(call.second_level_key, false, false);
        } else if constexpr (std::is_same_v<T, F::Cidr>) {
          next.add(call.ip_block, false, false);
          next.add(call.count, false, false);
          next.add(call.cidr_bits, false, false);
        } else if constexpr (std::is_same_v<T, F::GetAZs> || std::is_same_v<T, F::ImportValue>) {
          next.add(call.value, false, false);
        } else if constexpr (std::is_same_v<T, F::GetStackOutput>) {
          for (const NamedArg& a : call.args) next.add(a.value, false, false);
        } else if constexpr (std::is_same_v<T, F::Transform>) {
          for (const NamedArg& a : call.parameters) next.add(a.value, false, false);
        } else if constexpr (std::is_same_v<T, F::Contains> || std::is_same_v<T, F::EachMemberEquals> ||
                             std::is_same_v<T, F::EachMemberIn>) {
          next.add(call.left, false, false);
          next.add(call.right, false, false);
        }
        // Ref, GetAtt, ForEach, ValueOf, ValueOfAll and RefAll are not descended.
      },
      fn.value);
}

// Pops pending arguments until none are left; the order is a pre-order walk.
void drain(const Arena& arena, std::vector<Pending>& stack, std::vector<ParseDefect>& defects) {
  while (!stack.empty()) {
    // Copied before the pop, since expanding the node pushes to the same vector and may overwrite
    // or move the entry.
    Pending p = stack.back();
    stack.pop_back();
    // Arguments are pushed without a test, so this is where ids outside the arena drop out.
    if (!arena.contains(p.id)) continue;
    const Node& node = arena.node(p.id);
    if (const auto* arr = node.as_array()) {
      // Its scope ends with this arm, so the items are already reversed when the next entry is
      // popped.
      Frontier next(stack);
      for (NodeId item : arr->items) next.add(item, p.length, p.to_json);
    } else if (const auto* obj = node.as_object()) {
      Frontier next(stack);
      for (const auto& m : obj->members) next.add(m.value, p.length, p.to_json);
    } else if (const auto* fn = node.as_intrinsic()) {
      expand_call(arena, p.id, *fn, p.length, p.to_json, stack, defects);
    }
  }
}

// Words what stands in a branch for the F1101 message: the function name for a call, otherwise the
// kind of value, with Int and Float both given as a number. Objects have already passed when
// check_branches calls this.
std::string branch_description(const Node& node) {
  if (const auto* fn = node.as_intrinsic()) return std::string(cfn_function_name(*fn));
  switch (node.kind()) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return "a boolean";
    case Node::Kind::Int:
    case Node::Kind::Float: return "a number";
    case Node::Kind::String: return "a string";
    case Node::Kind::Array: return "a list";
    default: return std::string(node_kind_name(node));
  }
}

}  // namespace

// Expands the given node at once and drains only its arguments. The id and fn must belong
// together, since a defect takes its span and path from the id while the arguments come from fn.
void visit_value(const Arena& arena, NodeId id, const IntrinsicFn& fn, bool report_length,
                 bool report_to_json_string, std::vector<ParseDefect>& defects) {
  std::vector<Pending> stack;
  expand_call(arena, id, fn, report_length, report_to_json_string, stack, defects);
  drain(arena, stack, defects);
}

void visit_child(const Arena& arena, NodeId id, bool report_length, bool report_to_json_string,
                 std::vector<ParseDefect>& defects) {
  std::vector<Pending> stack{{id, report_length, report_to_json_string}};
  drain(arena, stack, defects);
}

ParseDefect make_transform_required(const Arena& arena, NodeId id, std::string_view function_name,
                                    std::string_view rule_id) {
  return make_parse_defect_at(
      rule_id,
      fmt::format("{} requires the AWS::LanguageExtensions transform, but it is not declared. Add "
                  "'Transform: AWS::LanguageExtensions' to use it",
                  function_name),
      arena.span(id), arena.path(id));
}

namespace {

// One branch still to check: the scenario it starts from and the pair it adds.
struct BranchItem {
  NodeId branch;
  // Held by value, so one pending branch can gain assumptions without changing its sibling's
  // scenario.
  resolved_value::ConditionScenario scenario;
  // Points into an Fn::If node of the arena or at the caller's string, so both must outlive the
  // walk.
  const std::string* condition;  // null: the branch adds nothing to the scenario
  // The truth value the condition has in this branch; not used when the condition is null.
  bool value;
};

// Checks branches depth-first, true branch before false branch, with an explicit work list
// so that nested Fn::If chains cost no native stack.
void check_branches(const Arena& arena, const conditions::ConditionModel& conditions, std::vector<BranchItem> work,
                    std::vector<ParseDefect>& defects) {
  while (!work.empty()) {
    BranchItem item = std::move(work.back());
    work.pop_back();
    // Extended in place below and then copied to nested branches, so assumptions pile up with
    // depth. In an Fn::If on A whose true branch is again an Fn::If on A, the inner false branch
    // needs A both true and false and is dropped.
    resolved_value::ConditionScenario& scenario = item.scenario;
    // A branch whose condition the branches around it set the other way is never taken.
    if (item.condition != nullptr && !conditions::add_assumption(conditions, scenario, *item.condition, item.value))
      continue;
    // Only a definite Unsatisfiable drops the branch; with any other answer its form is still
    // checked.
    if (conditions.satisfiability_with_param_overrides(scenario, {}) == conditions::SatisfiabilityResult::Unsatisfiable)
      continue;
    const Node& node = arena.node(item.branch);
    if (node.as_object() != nullptr) continue;
    if (const auto* fn = node.as_intrinsic()) {
      if (const auto* named = fn->get_if<IntrinsicFn::If>()) {
        // The false branch is pushed first because the last entry is popped first.
        work.push_back({named->if_false, scenario, &named->condition, false});
        work.push_back({named->if_true, scenario, &named->condition, true});
        continue;
      }
      if (const auto* inl = fn->get_if<IntrinsicFn::IfInline>()) {
        // An inline condition has no name to assume, so both branches keep the scenario as it
        // stands.
        work.push_back({inl->if_false, scenario, nullptr, false});
        work.push_back({inl->if_true, scenario, nullptr, true});
        continue;
      }
    }
    // Scalars, lists and calls other than Fn::If arrive here. The loop goes on afterwards, so one
    // policy can yield several findings.
    defects.push_back(make_parse_defect_at(
        "F1101",
        fmt::format("{} branch in {} must be an object, got {}", "Fn::If", "CreationPolicy", branch_description(node)),
        arena.span(item.branch), arena.path(item.branch)));
  }
}

}  // namespace

void validate_creation_policy_if(const Arena& arena, const conditions::ConditionModel& conditions,
                                 const std::string* condition_name, NodeId if_true, NodeId if_false,
                                 const resolved_value::ConditionScenario& scenario,
                                 std::vector<ParseDefect>& defects) {
  // Listed false first because the work list is popped from the back; the true branch and all that
  // is nested in it are finished before the false one starts.
  check_branches(arena, conditions,
                 {{if_false, scenario, condition_name, false}, {if_true, scenario, condition_name, true}}, defects);
}

void validate_creation_policy_branch(const Arena& arena, const conditions::ConditionModel& conditions,
                                     NodeId branch, const resolved_value::ConditionScenario& scenario,
                                     std::vector<ParseDefect>& defects) {
  // With a null condition the final false is ignored, and the branch is judged under the scenario
  // as given.
  check_branches(arena, conditions, {{branch, scenario, nullptr, false}}, defects);
}

}  // namespace formwork::template_model::language_extensions

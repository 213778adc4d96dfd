/*
 * Keeps a stack of evaluation contexts and a rendering flag for each thread, and answers builtins
 * from the top context. A scope object pushes a context, the functions in `eval_context` read or
 * fill that entry, and the scope's destructor removes it, so a nested evaluation hides the outer
 * one until it ends. Lists, search results, listing budgets and stopped questions gathered on the
 * way live in the entry. With no entry, each function falls back to a neutral answer instead of
 * failing.
 */
#include "formwork/rego_engine/evaluation_context.hpp"

#include <utility>
#include <vector>

#include "formwork/rego/rego.hpp"

namespace formwork::rego_engine {

namespace {

struct ThreadState {
  std::vector<EvaluationContext> stack;
  bool reference_rendering = false;
};

ThreadState& state() {
  // A context pushed on one thread is invisible to others, so work handed to another thread needs
  // its own scope there.
  thread_local ThreadState s;
  return s;
}

}  // namespace

EvaluationScope::EvaluationScope(EvaluationContext context) { state().stack.push_back(std::move(context)); }

EvaluationScope::~EvaluationScope() {
  auto& stack = state().stack;
  if (stack.empty()) return;
  // Taken off the stack before it is destroyed, so nothing the context's destruction does can
  // see a half-removed entry.
  EvaluationContext popped = std::move(stack.back());
  stack.pop_back();
}

// The old flag is saved before the body overwrites it, so nested scopes unwind in order: on, then
// off inside, returns to on.
ReferenceRenderingScope::ReferenceRenderingScope(bool on) : previous_(state().reference_rendering) {
  state().reference_rendering = on;
}

ReferenceRenderingScope::~ReferenceRenderingScope() { state().reference_rendering = previous_; }

namespace eval_context {

std::size_t depth() noexcept { return state().stack.size(); }

const template_model::model::SemanticModel* model_in_use() noexcept {
  const auto& stack = state().stack;
  return stack.empty() ? nullptr : stack.back().model.get();
}

std::optional<std::string> current_region() {
  const auto& stack = state().stack;
  if (stack.empty()) return std::nullopt;
  return stack.back().region;
}

std::optional<bool> is_suppressed(std::string_view rule_id) {
  const auto& stack = state().stack;
  if (stack.empty()) return std::nullopt;
  const auto& set = stack.back().suppressed;
  // With a context present, a null or empty set answers false, not nullopt.
  return set != nullptr && !set->empty() && set->find(rule_id) != set->end();
}

rego::Value ids_of_type(std::string_view type, const std::function<rego::Value()>& make) {
  auto& stack = state().stack;
  if (stack.empty()) return make();
  auto& kept = stack.back().ids_of_type;
  if (auto it = kept.find(type); it != kept.end()) return it->second;
  // `kept` refers into the top entry, so `make` must not push or pop a scope on this thread. If it
  // throws, nothing is kept and the next question runs it again.
  rego::Value ids = make();
  kept.emplace(std::string(type), ids);
  return ids;
}

SearchedParts* clean_parts(std::string_view search) {
  auto& stack = state().stack;
  if (stack.empty()) return nullptr;
  auto& kept = stack.back().clean_parts;
  if (auto it = kept.find(search); it != kept.end()) return &it->second;
  // Adding other searches does not move this map's values, so the pointer holds until the entry is
  // popped.
  return &kept.emplace(std::string(search), SearchedParts{}).first->second;
}

namespace {

validation_engine::ListingBudget* listing_budget(std::string_view rule_id) {
  auto& stack = state().stack;
  if (stack.empty() || stack.back().listing == nullptr) return nullptr;
  ListingBudgets& budgets = *stack.back().listing;
  auto it = budgets.find(rule_id);
  if (it == budgets.end()) {
    std::string id(rule_id);
    // The budget keeps a view of the rule identifier: the map's key outlives it.
    it = budgets.try_emplace(std::move(id), std::string_view(), "rego_engine::builtins").first;
    // Assigned after insertion because only then does the key have its lasting address; a view of
    // `rule_id` could outlive the caller's text.
    it->second = validation_engine::ListingBudget(it->first, "rego_engine::builtins");
  }
  return &it->second;
}

}  // namespace

bool charge_listing(std::string_view rule_id, std::size_t bytes) {
  auto* budget = listing_budget(rule_id);
  // No budget means no limit.
  return budget == nullptr || budget->charge(bytes);
}

bool listing_exhausted(std::string_view rule_id) {
  // Asking also creates the rule's budget if it has none yet.
  auto* budget = listing_budget(rule_id);
  return budget != nullptr && budget->exhausted();
}

bool reference_rendering() noexcept { return state().reference_rendering; }

void note_stopped_question(std::string_view resource) {
  auto& stack = state().stack;
  if (stack.empty()) return;
  EvaluationContext& top = stack.back();
  const std::string_view policy = rego::calling_module();
  std::string key;
  key.reserve(policy.size() + 1 + resource.size());
  // The NUL keeps pairs apart: "ab" with "c" and "a" with "bc" would otherwise share the key
  // "abc".
  key.append(policy).push_back('\0');
  key.append(resource);
  if (!top.stopped_keys.insert(std::move(key)).second) return;
  top.stopped.push_back(StoppedQuestion{std::string(policy), std::string(resource)});
}

std::vector<StoppedQuestion> take_stopped_questions() {
  auto& stack = state().stack;
  if (stack.empty()) return {};
  // Cleared along with the list, so a pair already taken can be recorded again.
  stack.back().stopped_keys.clear();
  return std::exchange(stack.back().stopped, {});
}

}  // namespace eval_context

}  // namespace formwork::rego_engine

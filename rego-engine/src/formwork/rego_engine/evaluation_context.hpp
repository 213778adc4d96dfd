#pragma once
// What one evaluation exposes to the native builtins: a per-thread stack of evaluation
// contexts (region, model, suppressed rule identifiers, listing budgets) and the per-thread
// reference-rendering flag.
//
// `EvaluationScope` pushes a context on the calling thread's stack when it is made and pops it
// when it is destroyed, on every way out of the evaluation. Builtins only read the top entry,
// and only long enough to copy what they need (the model's address, which the entry keeps
// alive for the whole evaluation, a copy of the region, one set lookup), so no reference into
// the stack outlives the read.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formwork/rego/value.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/listing_budget.hpp"

namespace formwork::rego_engine {

using ModelPtr = std::shared_ptr<const template_model::model::SemanticModel>;
// Hashes texts of any string type, so a set of them is searched without making a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using SuppressedSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
using SuppressedPtr = std::shared_ptr<const SuppressedSet>;
// The listing budget of each rule that has charged one, for one validation.
using ListingBudgets = std::unordered_map<std::string, validation_engine::ListingBudget, TextHash, std::equal_to<>>;

// A policy question that a scenario bound stopped for one resource: the policy module that
// asked it and the resource it concerned.
struct StoppedQuestion {
  std::string policy;
  std::string resource;
};

// Parts of values (their shared payloads, kept alive here so no address is reused) in which
// one search found nothing, by the search: a part the input holds in many places (a serverless
// global that every function takes) is searched once per evaluation.
using SearchedParts = std::unordered_map<const void*, rego::Value>;
using CleanParts = std::unordered_map<std::string, SearchedParts, TextHash, std::equal_to<>>;

struct EvaluationContext {
  std::optional<std::string> region;  // absent when the call names none
  ModelPtr model;
  SuppressedPtr suppressed;  // built-in rule identifiers the call's filters suppress everywhere
  std::shared_ptr<ListingBudgets> listing = std::make_shared<ListingBudgets>();
  std::vector<StoppedQuestion> stopped;  // in the order they were first stopped, each once
  SuppressedSet stopped_keys;            // policy, a NUL, resource: the pairs already in `stopped`
  // The logical ids of each resource type asked for, as the policies receive them: one list
  // per type for the whole evaluation instead of one per question.
  std::unordered_map<std::string, rego::Value, TextHash, std::equal_to<>> ids_of_type;
  CleanParts clean_parts;
};

// Pushes `context` on the calling thread's stack; pops it when destroyed. Neither copied nor
// moved, so pushes and pops pair up on one thread.
class EvaluationScope {
 public:
  explicit EvaluationScope(EvaluationContext context);
  ~EvaluationScope();
  EvaluationScope(const EvaluationScope&) = delete;
  EvaluationScope& operator=(const EvaluationScope&) = delete;
  EvaluationScope(EvaluationScope&&) = delete;
  EvaluationScope& operator=(EvaluationScope&&) = delete;
};

// Sets the calling thread's reference-rendering flag for its lifetime and puts the previous
// value back when destroyed.
class ReferenceRenderingScope {
 public:
  explicit ReferenceRenderingScope(bool on);
  ~ReferenceRenderingScope();
  ReferenceRenderingScope(const ReferenceRenderingScope&) = delete;
  ReferenceRenderingScope& operator=(const ReferenceRenderingScope&) = delete;
  ReferenceRenderingScope(ReferenceRenderingScope&&) = delete;
  ReferenceRenderingScope& operator=(ReferenceRenderingScope&&) = delete;

 private:
  bool previous_;
};

namespace eval_context {

// Entries on the calling thread's stack.
std::size_t depth() noexcept;
// The top entry's model, for a builtin to read during its call (the entry keeps it for the
// whole evaluation); null when the stack is empty.
const template_model::model::SemanticModel* model_in_use() noexcept;
// A copy of the top entry's region; none when the stack is empty or the entry has no region.
std::optional<std::string> current_region();
// Whether the top entry suppresses the rule identifier; none when the stack is empty.
std::optional<bool> is_suppressed(std::string_view rule_id);
// Charges `bytes` of a listing message to the rule's budget of the top entry: false once that
// budget is spent (and for every later charge); true when the stack is empty.
bool charge_listing(std::string_view rule_id, std::size_t bytes);
// Whether the rule's listing budget of the top entry is spent; false when the stack is empty.
bool listing_exhausted(std::string_view rule_id);
// The calling thread's reference-rendering flag (false on a new thread): caller packages see
// references as logical IDs while it is on.
bool reference_rendering() noexcept;
// Records on the top entry that a scenario bound stopped the calling policy's question for the
// resource (the policy is the module making the current host call); kept once per pair.
void note_stopped_question(std::string_view resource);
// The top entry's list of the logical ids of a resource type, made by `make` on the first
// question for the type; made on every question when the stack is empty.
rego::Value ids_of_type(std::string_view type, const std::function<rego::Value()>& make);
// The top entry's parts in which the search named `search` found nothing, for the search to
// skip and add to; null when the stack is empty.
SearchedParts* clean_parts(std::string_view search);
// Takes the top entry's stopped questions, leaving it none.
std::vector<StoppedQuestion> take_stopped_questions();

}  // namespace eval_context

}  // namespace formwork::rego_engine

#pragma once
// Conversions between the three value worlds of the Rego engine: JSON (the rule-input
// document, the data document, finding objects), the interpreter's values, and the model's
// resolved values.
//
// None of them recurses on the depth of a JSON or Rego value: both directions between JSON
// and Rego values walk with an explicit stack, so a deeply nested input costs heap, not
// stack. Resolved values are walked recursively; their depth is bounded by the template
// readers' nesting limits.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/result.hpp"
#include "formwork/rego/value.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::rego_engine::builtins {

using template_model::resolved_value::ConditionScenario;
using template_model::resolver::ResolvedValue;

// What stands for an undefined value where a value must be written: an array member of a
// converted list that has no Rego value, or an undefined result.
inline constexpr std::string_view UNDEFINED_MARKER = "<undefined>";

// The longest text a conversion shares between equal members. Comparing texts shorter than 64
// bytes charges no work, so only texts of exactly this length compare differently shared or not.
inline constexpr std::size_t MAX_SHARED_TEXT = 64;

// A fixed set of short texts, each with the one value a pool that knows the set gives for it:
// the process's value of the text (rego::Value::interned). A writer puts these values as its
// records' member names straight away, and an equal text of the document, pooled, is the same
// value; the names need not be pooled one by one in each conversion. Made once, and kept as long
// as any pool that knows it.
class KnownTexts {
 public:
  // Distinct texts of at most MAX_SHARED_TEXT bytes each.
  explicit KnownTexts(std::span<const std::string_view> texts);
  // The value of the `i`th text.
  const rego::Value& value(std::size_t i) const { return values_[i]; }
  // The value of `text`, whose hash (TextPool's) is `hash`; null when it is none of the set.
  const rego::Value* find(std::string_view text, std::uint64_t hash) const;

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t index = 0;  // one more than the text's place; 0 in an empty slot
  };
  std::vector<rego::Value> values_;
  std::vector<Slot> slots_;  // a power of two, at most half full
};

// Texts met more than once in one conversion (member names above all, and short texts such as
// a resource type) share one payload: fewer allocations, and equal members compare equal by
// their shared part without looking at the text. Each pooled value holds its own copy of its
// text, since a consuming conversion frees the document's texts as it goes.
class TextPool {
 public:
  TextPool() = default;
  // A pool that gives the value of a known text for each text of the set, as if it had pooled
  // that value first.
  explicit TextPool(const KnownTexts* known) : known_(known) {}
  rego::Value get(std::string_view text);
  rego::Value get(std::string&& text);
  // Every empty array, and every empty object, of one conversion is one shared value: a large
  // template has many empty lists and maps.
  rego::Value empty_array();
  rego::Value empty_object();
  // Room for `texts` texts before the table grows again, for a conversion that knows about how
  // many it meets: the table is not grown and rehashed step by step. Never shrinks it.
  void reserve(std::size_t texts);
  // The slots of the pool's table (0 before the first text), for tests.
  std::size_t table_size() const { return slots_.size(); }
  // The pool only shares storage, so a lookup gives up and hands the text out unshared after
  // comparing it with a few pooled texts of its hash, or after a long run of occupied slots.
  // Texts a template makes to share one hash, or one slot, then cost a bounded search each,
  // not one growing with their number. Texts of a real template never reach either bound.
  static constexpr std::size_t MAX_COMPARED = 8;
  static constexpr std::size_t MAX_PROBES = 1024;
  // How many pooled texts were compared with a text looked up, for tests that bound the work.
  std::size_t texts_compared() const { return compared_; }

 private:
  // An open-addressed table of the pooled texts with their hashes, its size a power of two
  // and at most three quarters full: a text is found by its hash and one comparison, and the
  // pool keeps no second copy of it. An empty slot holds no string.
  struct Slot {
    std::uint64_t hash = 0;
    rego::Value value;
  };
  friend class KnownTexts;
  static std::uint64_t hash_text(std::string_view text) noexcept;
  void grow();
  // Rehashes the table into `slots` slots (a power of two).
  void rehash(std::size_t slots);
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::size_t compared_ = 0;
  const KnownTexts* known_ = nullptr;
  rego::Value empty_array_;
  rego::Value empty_object_;
};

// JSON to a Rego value. Integers that fit a signed 64-bit integer stay integers; a larger
// unsigned integer becomes the nearest double. Object members become string keys (the Rego
// object keeps them in key order; a later duplicate member wins). Never fails.
rego::Value json_to_value(const Json& json);
// The same, releasing each container of `json` as soon as it is converted, so the two forms
// are not held whole at once.
rego::Value json_to_value(Json&& json);
// The same, as a part of a larger value whose texts `pool` shares.
rego::Value json_to_value(Json&& json, TextPool& pool);
// The same, leaving `json` as it is.
rego::Value json_to_value(const Json& json, TextPool& pool);

// A Rego value to JSON, as the result conversion writes it: a set becomes an array in its
// (ascending) order, an object key that is not a string becomes its JSON text. Fails only for
// a number without a decimal form (NaN or an infinity), with the writer's message.
Result<Json, std::string> value_to_json(const rego::Value& value);
// About the size of the value's JSON text, counted no further than `bound` (a value past it
// counts bound + 1): the walk stops there, so a value whose parts are shared, small to hold but
// huge to write out, costs no more than the bound to measure.
std::size_t json_size_upto(const rego::Value& value, std::size_t bound);
// The same for a result that may be undefined: undefined becomes the string UNDEFINED_MARKER.
Result<Json, std::string> result_to_json(const std::optional<rego::Value>& value);

// A general argument of a builtin as JSON: the result conversion, or null when the value has
// no JSON form. Never fails.
Json rego_to_json(const rego::Value& value);

// The JSON form of a resolved value that reads no per-thread state: a Reference is
// {"__ref": target}; a deployment-only value is {"__dynamic": reason} (with "__param_type" when
// typed); an Enum is its first Concrete candidate's JSON, or null when it has none. A Conditional
// is the branch `chosen` sets its condition to; one whose condition `chosen` leaves open is never
// read as one of its branches: it is marked as the rule input marks it, {"__conditional":
// condition, "__if_true": ..., "__if_false": ...}, so a policy that meets it asks the per-path
// readers (value_alternatives, combined_alternatives) for each branch with its scenario.
Json resolved_value_to_json_static(const ResolvedValue& value, const ConditionScenario& chosen = {});

// The same form as a Rego value, built without the JSON.
rego::Value resolved_static_value(const ResolvedValue& value, const ConditionScenario& chosen = {});
// The same, as a part of a larger answer whose texts `pool` shares.
rego::Value resolved_static_value(const ResolvedValue& value, TextPool& pool, const ConditionScenario& chosen = {});

// A resolved value as a Rego value; none (undefined) for a deployment-only value or an Enum
// without a Concrete candidate. With `render_references` a Reference is its target's logical
// ID, otherwise the object {"__ref": target}. A Conditional is as in the static form (the branch
// `chosen` sets, or the marker object whose branches are converted alike). Inside a Map the
// static JSON form applies whatever the flag. A List member without a Rego value becomes
// UNDEFINED_MARKER.
std::optional<rego::Value> resolved_to_rego(const ResolvedValue& value, bool render_references,
                                            const ConditionScenario& chosen = {});

// Whether any part of the value is known only once the stack is deployed (references count).
bool contains_dynamic(const ResolvedValue& value);

}  // namespace formwork::rego_engine::builtins

#pragma once
// Helpers shared by the structure steps' sources (not part of the component's interface):
// lenient reading of the rule-input document, and the one way these steps make a finding.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/common/json.hpp"
#include "formwork/common/keyed_hash.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::structure::detail {

// A set of names taken from the template, hashed with the per-process key.
using NameSet = std::unordered_set<std::string_view, KeyedStringHash, std::equal_to<>>;

// The member `key` of `obj` when `obj` is an object that has it; else null.
inline const Json* member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// The member as an object / array / string; null when absent or of another kind.
inline const Json* object_member(const Json& obj, std::string_view key) {
  const Json* m = member(obj, key);
  return m != nullptr && m->is_object() ? m : nullptr;
}
inline const Json* array_member(const Json& obj, std::string_view key) {
  const Json* m = member(obj, key);
  return m != nullptr && m->is_array() ? m : nullptr;
}
inline std::string_view string_member(const Json& obj, std::string_view key) {
  const Json* m = member(obj, key);
  return m != nullptr && m->is_string() ? std::string_view(m->get_ref<const std::string&>()) : std::string_view();
}
inline bool has_string_member(const Json& obj, std::string_view key) {
  const Json* m = member(obj, key);
  return m != nullptr && m->is_string();
}

// Adds every string element of the array member `key` of `obj` to `set`.
inline void add_strings(const Json& obj, std::string_view key, NameSet& set) {
  if (const Json* arr = array_member(obj, key)) {
    for (const Json& e : *arr) {
      if (e.is_string()) set.insert(e.get_ref<const std::string&>());
    }
  }
}

// A finding that names no resource, at the template path `path`.
inline void report(std::vector<diagnostics::Diagnostic>& out, const EvalContext& ctx, std::string_view rule_id,
                   const std::string& message, std::string_view path) {
  out.push_back(validation_engine::make_resource_diagnostic(rule_id, message, *ctx.model, "", path));
}

}  // namespace formwork::cel_engine::rules::structure::detail

#pragma once
// Shared by the files of the structure family that make up `eval_structure`: lenient readers
// of the rule-input document and the steps on logical IDs and lifecycle policies.
#include <string_view>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/common/json.hpp"
#include "formwork/diagnostics/diagnostic.hpp"

namespace formwork::cel_engine::rules::structure {

// The member `key` of `object`, or null when `object` is not an object or lacks the member.
inline const Json* doc_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The member `key` of `object` when it is of the JSON kind `kind`; null otherwise (a member
// of the wrong kind reads as absent).
inline const Json* doc_member_of_kind(const Json& object, std::string_view key, Json::value_t kind) {
  const Json* m = doc_member(object, key);
  if (m == nullptr) return nullptr;
  return m->type() == kind ? m : nullptr;
}

// The number of members of the object `key` of the input document (zero when absent or not
// an object).
inline std::size_t doc_object_size(const Json& input, std::string_view key) {
  const Json* m = doc_member_of_kind(input, key, Json::value_t::object);
  return m == nullptr ? 0 : m->size();
}

// A name used both for a parameter and for a resource.
void check_parameter_resource_name_clash(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Logical IDs that are not alphanumeric.
void check_logical_id_format(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// DeletionPolicy and UpdateReplacePolicy values, per condition scenario.
void check_lifecycle_policies(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Serverless resource types in a template without the serverless transform.
void check_serverless_without_transform(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Logical IDs approaching the length limit.
void check_logical_id_length(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);

}  // namespace formwork::cel_engine::rules::structure

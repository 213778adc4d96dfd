#pragma once
// Best-practice rules: lifecycle policies of stateful resources, IAM NotAction, literal AMI
// and account IDs, hard-coded partitions, password and secret properties, missing tags, the
// SnapStart recommendation and RDS encryption and exposure. Thirteen groups run in a fixed
// order and append to one list.
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/common/json.hpp"
#include "formwork/diagnostics/diagnostic.hpp"

namespace formwork::cel_engine::rules::best_practices {

// Never fails; only the model's memo caches change.
std::vector<diagnostics::Diagnostic> eval_best_practices(const EvalContext& ctx);

// Appends to `out` the path of every object member of `value` whose key is one of `names` and
// whose value is not a plain list or map (those hold no password text themselves; matches
// inside them are listed on their own), depth first, a member before the members nested in
// it: array elements by decimal index,
// segments joined with '.', each path starting with `prefix` when it is not empty. The walk
// keeps its own stack; once `max_bytes` of paths are collected it stops and answers false.
bool find_password_property_paths(const Json& value, const std::vector<std::string>& names, std::string prefix,
                                  std::vector<std::string>& out, std::size_t max_bytes = 16u * 1024u * 1024u);

}  // namespace formwork::cel_engine::rules::best_practices

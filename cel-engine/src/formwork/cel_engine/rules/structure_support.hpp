#pragma once
// Helpers shared by the structure steps' sources (not part of the component's interface):
// lenient reading of JSON values, and the one way these steps make a finding.
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/cel_engine/rules/input_reading.hpp"
#include "formwork/common/json.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::structure::detail {

using input::add_strings;
using input::array_member;
using input::has_string_member;
using input::member;
using input::NameSet;
using input::object_member;
using input::string_member;

// A finding that names no resource, at the template path `path`.
inline void report(std::vector<diagnostics::Diagnostic>& out, const EvalContext& ctx, std::string_view rule_id,
                   const std::string& message, std::string_view path) {
  out.push_back(validation_engine::make_resource_diagnostic(rule_id, message, *ctx.model, "", path));
}

}  // namespace formwork::cel_engine::rules::structure::detail

#pragma once
// The functions a Rules section may use, and the walk that reports every other one ("F8611").
#include <array>
#include <string_view>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::model::rules {

// In the order the message lists them.
inline constexpr std::array<std::string_view, 13> ALLOWED_RULE_FUNCTIONS = {
    "Ref",        "Fn::ValueOf", "Fn::ValueOfAll", "Fn::RefAll", "Fn::Contains",
    "Fn::EachMemberEquals",      "Fn::EachMemberIn", "Fn::Equals", "Fn::And",
    "Fn::Or",     "Fn::Not",     "Fn::If",         "Fn::Select",
};

// Walks the node and everything under it, depth first, and appends one "F8611" defect for
// each intrinsic function that is not allowed (its own finding before its arguments'). The
// defects carry `path` as property path (none when empty), no resource, no location, phase
// Parse. Ids outside the arena are skipped silently.
void walk_for_disallowed_functions(const Arena& arena, NodeId id, std::string_view path,
                                   std::vector<ParseDefect>& defects);

}  // namespace formwork::template_model::model::rules

#pragma once
// The template as its author wrote it, as one JSON document whatever the input format: every
// intrinsic function stays a one-key object in its long form ("Fn::If": [...]); nothing is
// resolved.
#include <vector>

#include "formwork/template_model/parser/ir.hpp"
#include "formwork/common/json_fwd.hpp"

namespace formwork::template_model::authored_template {

// Renders a node and everything below it. NO_NODE and ids outside the arena render as null
// (the latter after the arena's warning). Never fails.
Json render_authored_json(const Arena& arena, NodeId id);
// A JSON array of the rendered nodes, in order.
Json render_list(const Arena& arena, const std::vector<NodeId>& ids);

}  // namespace formwork::template_model::authored_template

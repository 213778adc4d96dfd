#pragma once
// Canonical identity texts: two template values count as the same value when their texts are
// equal. Object keys are written sorted, so key order does not matter; a few intrinsic forms
// that always give the value of a simpler form are written as that simpler form. Node texts
// tag numbers "int:"/"float:", JSON texts "number:", so the two kinds are never compared.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/parser/ir.hpp"
#include "formwork/common/json_fwd.hpp"

namespace formwork::template_model::value_identity {

// Deepest depth the node writer writes: depths 0..64, so a value may nest 65 levels.
inline constexpr std::uint32_t MAX_IDENTITY_DEPTH = 64;

// Appends the identity text of a node as written. False when some part cannot be written (an
// absent node, or the depth limit, which also sets `depth_exceeded`); the unfinished text is
// then the caller's to discard. Callers start at depth 0.
bool write_node(const TemplateIR& ir, NodeId id, std::uint32_t depth, std::string& out,
                bool& depth_exceeded);
bool write_node(const Arena& arena, NodeId id, std::uint32_t depth, std::string& out,
                bool& depth_exceeded);

// Appends entries (object members or named arguments) sorted by key, stable among equal keys,
// as "quoted key=value" separated by ","; the entry keyed `excluded` (if given) is dropped.
bool write_keyed(const Arena& arena, const std::vector<Node::Member>& entries, std::uint32_t depth,
                 std::string& out, std::optional<std::string_view> excluded, bool& depth_exceeded);
bool write_keyed(const Arena& arena, const std::vector<NamedArg>& entries, std::uint32_t depth,
                 std::string& out, std::optional<std::string_view> excluded, bool& depth_exceeded);

// Appends the text in double quotes, backslashes and double quotes escaped by a backslash.
void write_literal(std::string_view text, std::string& out);

// Appends the identity text of a JSON value. Never fails.
void write_json_value(const Json& value, std::string& out);

// The identity text of a float: the shortest decimal that reads back as the same double,
// without exponent, whole numbers without a fraction; NaN, inf, -inf.
std::string float_identity_text(double value);

}  // namespace formwork::template_model::value_identity

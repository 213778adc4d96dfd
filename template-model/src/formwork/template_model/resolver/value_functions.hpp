#pragma once
// The pure halves of the intrinsic functions: each applies one function to values that are
// already resolved, records nothing, and answers a ResolvedValue. The Resolver's handlers
// resolve the arguments, record edges and observations, then call these.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json_canonical.hpp"
#include "formwork/template_model/model/pseudo_params.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::resolver {

// ---- The text cap ----------------------------------------------------------------------
// The most text one resolved value may hold: a string made by Fn::Sub, Fn::Join, Fn::Base64
// or Fn::ToJsonString (nested forms included), or the text of the Dynamic reason that shows
// such a string. A value that would pass it is the Dynamic value `text_cap_value()` instead,
// and the function that made it sets `*text_capped` when it is given, so that the resolver
// can record the budget. No text past the cap is ever built.
inline constexpr std::size_t MAX_RESOLVED_TEXT_BYTES = std::size_t{16} << 20;
inline constexpr std::string_view TEXT_CAP_REASON = "resolved text longer than 16 MiB";
ResolvedValuePtr text_cap_value();
// The compact JSON text of a value (malformed UTF-8 replaced), or nothing when it would be
// longer than `limit` bytes; counted before it is written, so nothing past the limit is written.
std::optional<std::string> compact_json_text(const Json& value, std::size_t limit = MAX_RESOLVED_TEXT_BYTES);

// ---- Fn::Join ------------------------------------------------------------------------
// A join of one alternative (inside an Enum or a Conditional), its text over all alternatives
// at most `room` bytes (the text-making functions below take the same room).
ResolvedValuePtr join_resolved(std::string_view delimiter, const ResolvedValue& value,
                               bool* text_capped = nullptr, std::size_t room = MAX_RESOLVED_TEXT_BYTES);

// Every combination of the candidates of the enumerated elements, joined. At most
// MAX_ENUM_COMBINATIONS combinations and MAX_ENUM_TEXT_BYTES of joined text (or `room`
// bytes, when given) are kept; `second` is true when the caps cut combinations off, and
// `first` is null when not even one combination fits (nothing past the room is built).
std::pair<ResolvedValuePtr, bool> join_with_enum_list(std::string_view delimiter,
                                                      const std::vector<ResolvedValuePtr>& elements);
std::pair<ResolvedValuePtr, bool> join_with_enum_list(std::string_view delimiter,
                                                      const std::vector<ResolvedValuePtr>& elements,
                                                      std::size_t room);

// ---- Fn::Select / Fn::Split ----------------------------------------------------------
ResolvedValuePtr select_resolved(const ResolvedValue& index, const ResolvedValue& value);
ResolvedValuePtr split_resolved(std::string_view delimiter, const ResolvedValue& value);
// The pieces of `text` at `delimiter`, empty pieces included. The empty delimiter splits
// between characters (Unicode scalar values) and gives an empty piece at both ends.
std::vector<std::string> split_pieces(std::string_view text, std::string_view delimiter);

// ---- Fn::Length / Fn::Base64 / Fn::ToJsonString --------------------------------------
ResolvedValuePtr length_resolved(const ResolvedValue& value);
ResolvedValuePtr base64_resolved(const ResolvedValue& value, bool* text_capped = nullptr,
                                 std::size_t room = MAX_RESOLVED_TEXT_BYTES);
ResolvedValuePtr to_json_string_resolved(const ResolvedValue& value, bool* text_capped = nullptr,
                                         std::size_t room = MAX_RESOLVED_TEXT_BYTES);
// Standard Base64 (A-Z a-z 0-9 + /, padded with '=') of the bytes of `bytes`.
std::string base64_encode(std::string_view bytes);

// ---- Fn::Equals ----------------------------------------------------------------------
// JSON equality without coercion: 1 and 1.0 differ, 1 and "1" differ; object keys in any
// order.
inline bool json_equal(const Json& a, const Json& b) {
  return formwork::json_equal(a, b, NumberEquality::WithinKind);
}

// ---- Fn::GetAZs / Fn::Cidr -----------------------------------------------------------
// The zone names of a region in table order, or nothing for a region the table lacks.
std::optional<std::vector<std::string>> availability_zones(std::string_view region);
ResolvedValuePtr resolve_getazs_value(const ResolvedValue& value,
                                      const model::PseudoParameterOverrides& overrides);
ResolvedValuePtr resolve_cidr_value(const ResolvedValue& block, const ResolvedValue& count,
                                    const ResolvedValue& cidr_bits);
// The block texts carved out of `block` ("a.b.c.d/p"), or nothing when the arguments make
// no blocks: a malformed block, sub-blocks not smaller than the block, or a count above
// the number of sub-blocks the block holds (blocks never run past the given block). At
// most 256 blocks are made.
std::optional<std::vector<std::string>> calculate_cidr_blocks(std::string_view block,
                                                              std::uint64_t count,
                                                              std::uint64_t cidr_bits);

}  // namespace formwork::template_model::resolver

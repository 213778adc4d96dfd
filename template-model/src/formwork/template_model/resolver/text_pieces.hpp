#pragma once
// A text joined (Fn::Join) or substituted (Fn::Sub) from pieces that conditions choose. Up to
// LISTED_TEXT_CHOICES choices the resolver gives one text per choice (a Conditional, see
// BranchChoices); past that it keeps the pieces, and the readers that judge a text work from
// them instead of from every combination: the least and greatest length come from each piece's
// own, and the texts one by one are listed only where a check reads the whole text, within the
// limit every choice walk keeps (MAX_BRANCH_CHOICES).
//
// Pieces are kept only where every value a choice can give is a known scalar, so that each
// choice's text is the plain concatenation of its parts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::resolver {

// The most choices a text is listed for, one text each; past it the text is kept as pieces.
inline constexpr std::size_t LISTED_TEXT_CHOICES = budget::LISTED_ALTERNATIVES_LIMIT;

struct TextPieces {
  static constexpr std::size_t FIXED = static_cast<std::size_t>(-1);
  // One part of the text, in order: fixed text, or the text the value at `slot` takes.
  struct Part {
    std::string text;
    std::size_t slot = FIXED;
  };
  std::vector<Part> parts;
  // The values conditions choose, each used by one part or more.
  std::vector<ResolvedValuePtr> slots;
  // The conditions already decided where the text stands (the enclosing branches).
  std::vector<std::pair<std::string, bool>> decided;
};

// The text a value a choice gives stands for in a text: a string itself, a number or a boolean
// as its compact JSON text (`strings_only` refuses them, as Fn::Join does); none for anything
// else.
std::optional<std::string> piece_text(const ResolvedValue& value, bool strings_only);

// Whether every value the conditions can give `value` (each branch, down to the values no
// condition chooses) is a piece_text.
bool every_choice_is_text(const ResolvedValue& value, bool strings_only);

// How many choices the values give together, each condition decided once on every way down
// and those in `decided` already; counting stops past `cap` (the answer is then cap + 1).
std::size_t text_choice_count(std::span<const ResolvedValuePtr> slots,
                              const std::vector<std::pair<std::string, bool>>& decided, std::size_t cap);

struct TextLengthBounds {
  std::uint64_t shortest = 0;
  std::uint64_t longest = 0;
};

// The least and greatest length, in characters, over every choice of the pieces. Pieces that
// test a condition in common are taken together (only the choices that agree are made); the
// others each on their own, so the work grows with the pieces, not with their combinations.
// None when the choices of pieces taken together pass MAX_BRANCH_CHOICES.
std::optional<TextLengthBounds> text_length_bounds(const TextPieces& pieces);

// The text of each choice as the resolver gives it for few choices (a Conditional over the
// conditions with one text per choice), or null when the choices pass `limit`.
ResolvedValuePtr texts_per_choice(const TextPieces& pieces, std::size_t limit);

// A text kept as its pieces: a Dynamic value (every reader that does not judge texts from
// their pieces reads it as a text only deployment knows) that carries the pieces with it.
ResolvedValuePtr pieced_text(std::string reason, std::shared_ptr<const TextPieces> pieces);

// The pieces of a value, when it is a text kept as pieces.
const TextPieces* text_pieces_of(const ResolvedValuePtr& value) noexcept;

}  // namespace formwork::template_model::resolver

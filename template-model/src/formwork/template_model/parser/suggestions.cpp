/*
 * Suggests the known function name closest to a misspelled one, and words the error for a
 * condition element that is not a condition function. The suggestion path rejects names of
 * hopeless length, asks a per-thread memo, then measures the edit distance to every candidate and
 * stores the outcome, including "no match". The element check is separate and shares one template
 * across the source trees.
 */
#include "formwork/template_model/parser/suggestions.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "formwork/common/json.hpp"
#include "formwork/template_model/parser/json_tree.hpp"

namespace formwork::template_model::parser {

namespace {

// Results and memo entries are views of these literals, so they stay valid after the memo is
// cleared. Order matters on ties: "Fn::Of" is one edit from both "Fn::If" and "Fn::Or", and the
// earlier one wins.
constexpr std::array<std::string_view, 26> CANDIDATES = {
    "Fn::GetAtt",   "Fn::Sub",        "Fn::Join",         "Fn::Select",      "Fn::If",
    "Fn::FindInMap", "Fn::Split",     "Fn::Base64",       "Fn::Cidr",        "Fn::GetAZs",
    "Fn::GetStackOutput", "Fn::ImportValue", "Fn::Transform", "Fn::And",     "Fn::Or",
    "Fn::Not",      "Fn::Equals",     "Fn::ToJsonString", "Fn::Length",      "Fn::ForEach",
    "Fn::ValueOf",  "Fn::ValueOfAll", "Fn::RefAll",       "Fn::Contains",    "Fn::EachMemberEquals",
    "Fn::EachMemberIn",
};
constexpr std::size_t LONGEST_CANDIDATE = 20;
constexpr std::size_t SHORTEST_CANDIDATE = 6;
// The length shortcut and the row size below rely on these bounds, so a new candidate outside them
// must fail to compile.
static_assert(std::all_of(CANDIDATES.begin(), CANDIDATES.end(), [](std::string_view c) {
  return c.size() >= SHORTEST_CANDIDATE && c.size() <= LONGEST_CANDIDATE;
}));
// One above the largest accepted distance, 2.
constexpr std::size_t NO_MATCH = 3;

constexpr std::array<std::string_view, 8> CONDITION_FUNCTIONS = {
    "Fn::And", "Fn::Or", "Fn::Not", "Fn::Equals", "Condition", "Fn::Contains",
    "Fn::EachMemberEquals", "Fn::EachMemberIn",
};

// Folds ASCII letters only; other bytes compare as they are.
unsigned char fold(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

using Memo = std::unordered_map<std::string, std::optional<std::string_view>>;
// Being thread-local, it needs no lock.
Memo& memo() {
  thread_local Memo m;
  return m;
}

// Only the key is checked, with exact case; the function's arguments are not. The string abc gives
// "'abc' is not of type 'boolean'".
template <class V>
std::optional<std::string> element_error(const V& v) {
  if (value_kind(v) == ValueKind::NullLike) return std::string("null is not of type 'boolean'");
  if (auto one = single_key(v)) {
    for (auto f : CONDITION_FUNCTIONS)
      if (one->key == f) return std::nullopt;
  }
  return describe_value(v) + " is not of type 'boolean'";
}

}  // namespace

std::pair<std::string_view, std::size_t> nearest_function_name(std::string_view name,
                                                               std::string_view candidate) {
  std::size_t n = name.size();
  std::size_t m = candidate.size();
  // The length difference is a lower bound of the distance.
  if ((n > m ? n - m : m - n) > 2) return {candidate, NO_MATCH};
  // Here n <= LONGEST_CANDIDATE + 2, so the rows fit on the stack.
  std::array<std::size_t, LONGEST_CANDIDATE + 3> prev{};
  std::array<std::size_t, LONGEST_CANDIDATE + 3> cur{};
  if (m + 1 > prev.size()) return {candidate, NO_MATCH};
  for (std::size_t j = 0; j <= m; ++j) prev[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    std::size_t row_min = cur[0];
    for (std::size_t j = 1; j <= m; ++j) {
      std::size_t cost = fold(name[i - 1]) == fold(candidate[j - 1]) ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      row_min = std::min(row_min, cur[j]);
    }
    // Later rows can't fall below this minimum, so the result is already out of reach.
    if (row_min > 2) return {candidate, NO_MATCH};
    // The finished row is now in prev, where the return reads it.
    std::swap(prev, cur);
  }
  return {candidate, std::min(prev[m], NO_MATCH)};
}

std::optional<std::string_view> closest_function_name(std::string_view name) {
  // A name more than two edits longer or shorter than every candidate matches none; it is
  // answered at once and never held by the memo (hostile keys can be megabytes long).
  if (name.size() > LONGEST_CANDIDATE + 2 || name.size() + 2 < SHORTEST_CANDIDATE) return std::nullopt;
  Memo& m = memo();
  if (auto it = m.find(std::string(name)); it != m.end()) return it->second;
  std::optional<std::string_view> best;
  std::size_t best_d = NO_MATCH;
  for (auto c : CANDIDATES) {
    auto [cand, d] = nearest_function_name(name, c);
    if (d <= 2 && d < best_d) {
      best = cand;
      best_d = d;
    }
  }
  // Clearing everything bounds the memory at the cost of recomputing.
  if (m.size() >= SUGGESTION_MEMO_LIMIT) m.clear();
  m.emplace(std::string(name), best);
  return best;
}

std::size_t suggestion_memo_size() { return memo().size(); }

std::optional<std::string> condition_element_error(const Json& v) { return element_error(v); }
std::optional<std::string> condition_element_error(const YamlValue& v) { return element_error(v); }
std::optional<std::string> condition_element_error(const JsonNode& v) { return element_error(v); }

}  // namespace formwork::template_model::parser

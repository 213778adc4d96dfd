/*
 * Decides whether one JSON value satisfies a short predicate text without a general expression
 * parser: the text is compared with fixed strings and prefixes, and what remains is read as a key
 * or a whole number. eval_val_check drives this, trying the exact texts, the key forms, then the
 * number, length, size and duplicate forms, and answers false when none fits. The marker tests
 * keep parts known only at deployment out of the duplicate comparison. The key stub turns a
 * resolved value into JSON that the key forms can test.
 */
#include "formwork/cel_engine/generated_predicates.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "formwork/common/text.hpp"
#include "formwork/template_model/coercion/coercion.hpp"

namespace formwork::cel_engine {

namespace {

namespace coercion = template_model::coercion;
namespace rv = template_model::resolver;

constexpr std::string_view CLOSE = "\")";
constexpr std::string_view AND = " && ";

// Every predicate that carries this guard is false for null.
constexpr std::string_view NULL_GUARD = "!is_null(val)";

enum class TypeTest { Array, String, Number, Object, Boolean, StringOrNumber };

struct ExactPredicate {
  std::string_view text;
  TypeTest excluded;
};

// Each text is compared whole, so an extra space or another order of terms misses the table and
// falls through to the later forms.
constexpr std::array<ExactPredicate, 6> EXACT{{
    {"!is_array(val) && !is_null(val)", TypeTest::Array},
    {"!is_string(val) && !is_null(val)", TypeTest::String},
    {"!is_number(val) && !is_null(val)", TypeTest::Number},
    {"!is_object(val) && !is_null(val)", TypeTest::Object},
    {"!is_boolean(val) && !is_null(val)", TypeTest::Boolean},
    {"!is_string(val) && !is_number(val) && !is_null(val)", TypeTest::StringOrNumber},
}};

bool is_of(const Json& v, TypeTest t) {
  switch (t) {
    case TypeTest::Array: return v.is_array();
    case TypeTest::String: return v.is_string();
    case TypeTest::Number: return v.is_number();
    case TypeTest::Object: return v.is_object();
    case TypeTest::Boolean: return v.is_boolean();
    case TypeTest::StringOrNumber: return v.is_string() || v.is_number();
  }
  return false;
}

constexpr std::string_view ABSENT_KEY = "is_object(val) && !has_key(val, \"";
constexpr std::string_view PRESENT_KEY = "is_object(val) && has_key(val, \"";
constexpr std::string_view NOT_HAS_KEY_ANYWHERE = "&& !has_key(val, \"";
// This text also occurs inside NOT_HAS_KEY_TERM, so counting it counts negated terms too;
// key_predicate therefore handles the negated form first.
constexpr std::string_view HAS_KEY_TERM = "has_key(val, \"";
constexpr std::string_view NOT_HAS_KEY_TERM = "!has_key(val, \"";

constexpr std::string_view NUMBER_GT = "coerce_to_number(val) > ";
constexpr std::string_view NUMBER_LT = "coerce_to_number(val) < ";
constexpr std::string_view LENGTH_GT = "size(coerce_to_string(val)) > ";
constexpr std::string_view LENGTH_LT = "size(coerce_to_string(val)) < ";
constexpr std::string_view SIZE_GT = "is_array(val) && size(val) > ";
constexpr std::string_view SIZE_LT = "is_array(val) && size(val) < ";
constexpr std::string_view DUPLICATES = "is_array(val) && has_duplicates(val)";

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// The key of a term `<lead>KEY")`, when the term has that form and at least `lead` + 2 bytes.
std::optional<std::string_view> key_of_term(std::string_view term, std::string_view lead) {
  // The length test is needed because lead and CLOSE share a quote: has_key(val, ") starts with
  // the 14-byte lead and ends with CLOSE at 15 bytes, and 15 - 14 - 2 would wrap below zero.
  if (term.size() < lead.size() + CLOSE.size() || !term.starts_with(lead) || !term.ends_with(CLOSE)) {
    return std::nullopt;
  }
  return term.substr(lead.size(), term.size() - lead.size() - CLOSE.size());
}

bool has_key(const Json& v, std::string_view key) { return v.is_object() && v.contains(key); }

// Decimal digits only, after the optional sign characters the caller has taken.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An optional "+" or "-" and decimal digits, within a signed 64-bit integer.
std::optional<std::int64_t> signed_operand(std::string_view s) {
  // The sign is taken off first because from_chars accepts neither sign for an unsigned type. A
  // lone "-" leaves no digits and is refused, so s.front() below never reads an empty text.
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (!all_digits(digits)) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (s.front() == '-') {
    // The negative range reaches one further than the positive: -9223372036854775808 has magnitude
    // max + 1, which cannot be negated as a signed value, so the minimum is returned directly.
    if (magnitude > max + 1) return std::nullopt;
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// An optional "+" and decimal digits, within an unsigned 64-bit integer.
std::optional<std::uint64_t> unsigned_operand(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Bytes that are not valid UTF-8 are written as a replacement character; the default handler would
// throw, and eval_val_check must not fail.
std::string compact_text(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Two items are equal when their texts are, and neither holds a part only deployment knows
// (two such parts may differ once deployed).
bool has_duplicates(const Json& v) {
  // A failed insertion means a repeat. For [1, "1", 1] the texts are 1, then "1" with its quotes,
  // then 1 again, so the third item answers true.
  std::unordered_set<std::string> seen;
  seen.reserve(v.size());
  for (const Json& item : v) {
    if (holds_unknown_marker(item)) continue;
    if (!seen.insert(compact_text(item)).second) return true;
  }
  return false;
}

// The key predicates of an object (absent key, then the two-key forms). Empty when `c` is
// none of them and later forms are to be tried.
std::optional<bool> key_predicate(std::string_view c, const Json& v) {
  if (c.size() >= ABSENT_KEY.size() + CLOSE.size() && c.starts_with(ABSENT_KEY) && c.ends_with(CLOSE)) {
    const std::string_view key = c.substr(ABSENT_KEY.size(), c.size() - ABSENT_KEY.size() - CLOSE.size());
    return v.is_object() && !has_key(v, key);
  }
  if (!c.starts_with(PRESENT_KEY)) return std::nullopt;
  if (c.find(NOT_HAS_KEY_ANYWHERE) != std::string_view::npos) {
    const auto parts = split_all(c, AND);
    // A malformed text is settled here: false stops eval_val_check, where nullopt would let it try
    // the later forms.
    if (parts.size() != 3) return false;
    const auto a = key_of_term(parts[1], HAS_KEY_TERM);
    const auto b = key_of_term(parts[2], NOT_HAS_KEY_TERM);
    if (!a || !b) return false;
    return v.is_object() && has_key(v, *a) && !has_key(v, *b);
  }
  // The negated form was handled above, so two occurrences mean two positive terms. A single
  // has_key term is not a supported form and gives nullopt.
  if (count_occurrences(c, HAS_KEY_TERM) == 2) {
    const auto parts = split_all(c, AND);
    if (parts.size() != 3) return false;
    const auto a = key_of_term(parts[1], HAS_KEY_TERM);
    const auto b = key_of_term(parts[2], HAS_KEY_TERM);
    if (!a || !b) return false;
    return v.is_object() && has_key(v, *a) && has_key(v, *b);
  }
  return std::nullopt;
}

}  // namespace

bool is_unknown_marker(const Json& value) {
  // The size test matters: {"Ref":"X"} is a marker, but {"Ref":"X","Y":1} is an ordinary object
  // that happens to have such a key.
  return value.is_object() && value.size() == 1 && (value.contains("Ref") || value.contains("__dynamic"));
}

bool holds_unknown_marker(const Json& root) {
  // An explicit stack replaces recursion, so deep nesting uses heap memory and not call frames. It
  // holds pointers into root, which the walk does not change.
  std::vector<const Json*> pending{&root};
  while (!pending.empty()) {
    const Json* v = pending.back();
    pending.pop_back();
    if (is_unknown_marker(*v)) return true;
    if (v->is_structured())
      for (const Json& child : *v) pending.push_back(&child);
  }
  return false;
}

bool eval_val_check(std::string_view c, const Json& v) {
  if (v.is_null() && c.find(NULL_GUARD) != std::string_view::npos) return false;
  for (const ExactPredicate& p : EXACT) {
    if (c == p.text) return !v.is_null() && !is_of(v, p.excluded);
  }
  // This tests whether an answer is present, not whether it is true: a definite false is returned
  // here too.
  if (auto answer = key_predicate(c, v)) return *answer;

  for (const std::string_view lead : {NUMBER_GT, NUMBER_LT}) {
    if (!c.starts_with(lead)) continue;
    // An operand that does not parse, such as 1.5, gives no answer here and ends in the final
    // false. Both comparisons are strict: with N = 5 the value 5 satisfies neither.
    if (const auto n = signed_operand(c.substr(lead.size()))) {
      const auto value = coercion::coerce_to_number(v);
      if (!value) return false;
      const auto bound = static_cast<double>(*n);
      return lead == NUMBER_GT ? *value > bound : *value < bound;
    }
  }
  for (const std::string_view lead : {LENGTH_GT, LENGTH_LT}) {
    if (!c.starts_with(lead)) continue;
    if (const auto n = unsigned_operand(c.substr(lead.size()))) {
      const auto text = coercion::coerce_to_string(v);
      if (!text) return false;
      // Bytes are counted, not characters: "é" in UTF-8 has length 2.
      const std::uint64_t length = text->size();
      return lead == LENGTH_GT ? length > *n : length < *n;
    }
  }
  for (const std::string_view lead : {SIZE_GT, SIZE_LT}) {
    if (!c.starts_with(lead)) continue;
    if (const auto n = unsigned_operand(c.substr(lead.size()))) {
      if (!v.is_array()) return false;
      const std::uint64_t size = v.size();
      return lead == SIZE_GT ? size > *n : size < *n;
    }
  }
  if (c == DUPLICATES) return v.is_array() && has_duplicates(v);
  return false;
}

// Only the keys of a map survive; true is a filler, so the stub can answer is_object and has_key
// tests but says nothing about the entries' values. The null given for other kinds fails every
// is_object check.
Json resolved_value_to_key_stub(const rv::ResolvedValue& value) {
  if (const auto* concrete = value.as<rv::Concrete>()) return concrete->value();
  if (const auto* map = value.as<rv::Map>()) {
    Json stub = Json::object();
    for (const rv::MapEntry& entry : map->entries) stub[entry.key] = true;
    return stub;
  }
  return Json(nullptr);
}

}  // namespace formwork::cel_engine

/*
 * Recognises intrinsic function keys and objects by exact name or by the loop prefix, and compares
 * enum members without regard to ASCII case.
 */
#include "formwork/schema_validator/validate/value_keywords.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "formwork/template_model/coercion/coercion.hpp"

namespace formwork::schema_validator {

namespace {

constexpr std::string_view INTRINSIC_KEYS[] = {
    "Ref",          "Condition",       "Fn::If",           "Fn::Or",           "Fn::And",
    "Fn::Not",      "Fn::Sub",         "Fn::Join",         "Fn::Cidr",         "Fn::Split",
    "Fn::GetAtt",   "Fn::Select",      "Fn::Base64",       "Fn::GetAZs",       "Fn::Equals",
    "Fn::Length",   "Fn::RefAll",      "Fn::ForEach",      "Fn::ValueOf",      "Fn::Contains",
    "Fn::FindInMap", "Fn::Transform",  "Fn::ValueOfAll",   "Fn::ImportValue",  "Fn::ToJsonString",
    "Fn::EachMemberIn", "Fn::GetStackOutput", "Fn::EachMemberEquals"};
// Fixes the table's length, so adding or removing a name fails to compile until the count is
// changed too.
static_assert(std::size(INTRINSIC_KEYS) == 28);

// Shifts only A to Z, so bytes of multi-byte characters stay as they are and the result does not
// depend on the locale.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace

bool is_intrinsic_key(std::string_view key) {
  if (key.starts_with("Fn::ForEach::")) return true;
  return std::find(std::begin(INTRINSIC_KEYS), std::end(INTRINSIC_KEYS), key) != std::end(INTRINSIC_KEYS);
}

bool is_intrinsic_object(const Json& value) {
  // The size test comes before begin().key(), which needs a member to read; an empty object stops
  // there.
  return value.is_object() && value.size() == 1 && is_intrinsic_key(value.begin().key());
}

bool enum_matches_case_insensitive(const Json& value, const std::vector<Json>& members) {
  for (const Json& member : members) {
    // Two strings are settled by the folded comparison alone; a mixed pair, such as a number and a
    // string, goes to scalar_eq.
    if (value.is_string() && member.is_string()) {
      if (equal_folded(value.get_ref<const std::string&>(), member.get_ref<const std::string&>())) return true;
    } else if (template_model::coercion::scalar_eq(member, value)) {
      return true;
    }
  }
  return false;
}

}  // namespace formwork::schema_validator

/*
 * Gives the resolved-value factories names of a few letters, so that a test can write a nested
 * value as one expression. Concrete, reference and dynamic leaves are made first and passed as
 * pointers to If, E, L and M, which wrap them, so a tree is built from the inside out. The
 * builders check nothing themselves and keep no state.
 */
#pragma once
// Short builders for resolved values in tests: C("json text"), If(c, x, y), E{...},
// L{...}, M{{key, value}, ...}, Ref/GetAtt/Dyn/TDyn.
#include <initializer_list>
#include <string>
#include <utility>

#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::testing {

using resolver::ResolvedValue;
using resolver::ResolvedValuePtr;

inline ResolvedValuePtr C(const char* json_text) { return ResolvedValue::concrete(Json::parse(json_text)); }
inline ResolvedValuePtr CJ(Json j) { return ResolvedValue::concrete(std::move(j)); }
// The text is taken as it stands, not parsed: S("5") holds the string "5", while C("5") holds the
// number 5.
inline ResolvedValuePtr S(std::string s) { return ResolvedValue::concrete(Json(std::move(s))); }
inline ResolvedValuePtr If(std::string c, ResolvedValuePtr t, ResolvedValuePtr f) {
  return ResolvedValue::conditional(std::move(c), std::move(t), std::move(f));
}
inline ResolvedValuePtr E(std::initializer_list<ResolvedValuePtr> vs) { return ResolvedValue::enumeration(vs); }
inline ResolvedValuePtr L(std::initializer_list<ResolvedValuePtr> vs) { return ResolvedValue::list(vs); }
// Elements of an initializer_list are const, so keys and pointers are copied, not moved. Entries
// go on in the order written, repeated keys included.
inline ResolvedValuePtr M(std::initializer_list<std::pair<std::string, ResolvedValuePtr>> es) {
  std::vector<resolver::MapEntry> entries;
  for (const auto& [k, v] : es) entries.push_back({k, v});
  return ResolvedValue::map(std::move(entries));
}
inline ResolvedValuePtr Ref(std::string t) { return ResolvedValue::reference(std::move(t), resolver::RefKind::ref()); }
inline ResolvedValuePtr GetAtt(std::string t, std::string a) {
  return ResolvedValue::reference(std::move(t), resolver::RefKind::get_att(std::move(a)));
}
inline ResolvedValuePtr Dyn(std::string r) { return ResolvedValue::dynamic(std::move(r)); }
inline ResolvedValuePtr TDyn(std::string r, std::string t) {
  return ResolvedValue::typed_dynamic(std::move(r), std::move(t));
}

}  // namespace formwork::template_model::testing

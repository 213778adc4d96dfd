// Fn::Length, Fn::Base64 and Fn::ToJsonString: one-argument functions that map a known
// argument to a known result, spread over Enum alternatives and Conditional branches, and
// answer a fixed Dynamic reason for anything only deployment determines.
#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/resolver/value_functions.hpp"

namespace formwork::template_model::resolver {

namespace {

constexpr std::string_view LENGTH_UNRESOLVABLE = "Length with unresolvable argument";
constexpr std::string_view BASE64_NON_STRING = "Base64 with non-string argument";
constexpr std::string_view BASE64_UNRESOLVABLE = "Base64 with unresolvable argument";
constexpr std::string_view TO_JSON_UNRESOLVABLE = "ToJsonString with unresolvable argument";

ResolvedValuePtr dyn(std::string_view reason) { return ResolvedValue::dynamic(std::string(reason)); }

ResolvedValuePtr count(std::size_t n) {
  return ResolvedValue::concrete(Json(static_cast<std::uint64_t>(n)));
}

// Applies `f` to every alternative of an Enum or both branches of a Conditional; null for
// any other value.
template <class F>
ResolvedValuePtr spread(const ResolvedValue& v, F&& f) {
  if (const auto* e = v.as<Enum>()) {
    std::vector<ResolvedValuePtr> out;
    out.reserve(e->variants.size());
    for (const auto& alt : e->variants) out.push_back(f(*alt));
    return ResolvedValue::enumeration(std::move(out));
  }
  if (const auto* c = v.as<Conditional>()) {
    return ResolvedValue::conditional(c->condition, f(*c->if_true), f(*c->if_false));
  }
  return nullptr;
}

// The compact JSON text; malformed UTF-8 in a string is replaced rather than thrown on.
std::string compact_text(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(ALPHABET[(n >> 18) & 63]);
    out.push_back(ALPHABET[(n >> 12) & 63]);
    out.push_back(ALPHABET[(n >> 6) & 63]);
    out.push_back(ALPHABET[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = at(i) << 16;
    out.push_back(ALPHABET[(n >> 18) & 63]);
    out.push_back(ALPHABET[(n >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
    out.push_back(ALPHABET[(n >> 18) & 63]);
    out.push_back(ALPHABET[(n >> 12) & 63]);
    out.push_back(ALPHABET[(n >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

// One alternative: like the top-level Length except that a List or Map is not counted.
ResolvedValuePtr length_resolved(const ResolvedValue& v) {
  if (const auto* c = v.as<Concrete>()) {
    if (c->value().is_array() || c->value().is_object()) return count(c->value().size());
    return dyn(LENGTH_UNRESOLVABLE);
  }
  if (auto s = spread(v, [](const ResolvedValue& a) { return length_resolved(a); })) return s;
  return dyn(LENGTH_UNRESOLVABLE);
}

ResolvedValuePtr base64_resolved(const ResolvedValue& v) {
  if (const auto* c = v.as<Concrete>()) {
    if (!c->value().is_string()) return dyn(BASE64_NON_STRING);
    return ResolvedValue::concrete(Json(base64_encode(c->value().get_ref<const std::string&>())));
  }
  if (auto s = spread(v, [](const ResolvedValue& a) { return base64_resolved(a); })) return s;
  return dyn(BASE64_UNRESOLVABLE);
}

ResolvedValuePtr to_json_string_resolved(const ResolvedValue& v) {
  if (const auto* c = v.as<Concrete>()) return ResolvedValue::concrete(Json(compact_text(c->value())));
  if (auto s = spread(v, [](const ResolvedValue& a) { return to_json_string_resolved(a); })) return s;
  return dyn(TO_JSON_UNRESOLVABLE);
}

ResolvedValuePtr Resolver::resolve_length(const IntrinsicFn::Length& f, const SourceSpan&) {
  const ResolvedValuePtr v = resolve_node(f.value);
  // Only the argument itself counts the items of a partly known list or map.
  if (const auto* l = v->as<List>()) return count(l->items.size());
  if (const auto* m = v->as<Map>()) return count(m->entries.size());
  return length_resolved(*v);
}

ResolvedValuePtr Resolver::resolve_base64(const IntrinsicFn::Base64& f, const SourceSpan&) {
  ResolvedValuePtr v;
  {
    PathScope scope(*this, ".Fn::Base64");
    v = resolve_node(f.value);
  }
  return base64_resolved(*v);
}

ResolvedValuePtr Resolver::resolve_to_json_string(const IntrinsicFn::ToJsonString& f,
                                                  const SourceSpan&) {
  return to_json_string_resolved(*resolve_node(f.value));
}

}  // namespace formwork::template_model::resolver

#include "formwork/template_model/scenarios/value_queries.hpp"

#include <algorithm>
#include <array>

#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/utf8.hpp"

namespace formwork::template_model::resolved_value {
namespace {

using resolver::Conditional;
using resolver::Enum;
using resolver::List;
using resolver::Map;
using resolver::ValueKind;

std::optional<StringLengthBounds> widen(std::optional<StringLengthBounds> acc,
                                        const StringLengthBounds& b) {
  if (!acc) return b;
  return StringLengthBounds{std::min(acc->shortest, b.shortest), std::max(acc->longest, b.longest)};
}

// Whether a value may hold a conditional one: a list, a map, an enumeration or a conditional.
// The path of any other value is not worth building.
bool may_hold_conditional(const ResolvedValue& value) {
  const ValueKind kind = value.kind();
  return kind == ValueKind::List || kind == ValueKind::Map || kind == ValueKind::Enum ||
         kind == ValueKind::Conditional;
}

}  // namespace

bool is_resolved_null(const ResolvedValue& value) {
  if (const auto* c = value.as<resolver::Concrete>()) return c->value().is_null();
  if (const auto* c = value.as<Conditional>()) return is_resolved_null(*c->if_true) && is_resolved_null(*c->if_false);
  return false;
}

namespace {

// The walk of collect_conditional_nulls over one growing path: each level appends its
// segment and cuts it back on the way out, so a deep value with long keys holds its path
// once, not once per level.
void conditional_nulls_under(const ResolvedValue& value, std::string& path, std::vector<ConditionalNullEntry>& out) {
  const std::size_t length = path.size();
  switch (value.kind()) {
    case ValueKind::List: {
      const auto& items = value.as<List>()->items;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!may_hold_conditional(*items[i])) continue;
        path.append(".").append(std::to_string(i));
        conditional_nulls_under(*items[i], path, out);
        path.resize(length);
      }
      return;
    }
    case ValueKind::Map:
      for (const auto& e : value.as<Map>()->entries) {
        if (!may_hold_conditional(*e.value)) continue;
        path.append(".").append(e.key);
        conditional_nulls_under(*e.value, path, out);
        path.resize(length);
      }
      return;
    case ValueKind::Enum:
      for (const auto& v : value.as<Enum>()->variants) conditional_nulls_under(*v, path, out);
      return;
    case ValueKind::Conditional: {
      const auto& c = *value.as<Conditional>();
      const bool t_null = is_resolved_null(*c.if_true);
      const bool f_null = is_resolved_null(*c.if_false);
      if (t_null) out.push_back(ConditionalNullEntry{path, c.condition, true});
      if (f_null) out.push_back(ConditionalNullEntry{path, c.condition, false});
      if (!t_null) conditional_nulls_under(*c.if_true, path, out);
      if (!f_null) conditional_nulls_under(*c.if_false, path, out);
      return;
    }
    default:
      return;
  }
}

}  // namespace

void collect_conditional_nulls(const ResolvedValue& value, const std::string& path,
                               std::vector<ConditionalNullEntry>& out) {
  std::string walk = path;
  conditional_nulls_under(value, walk, out);
}

bool json_contains_markers(const Json& value) {
  static constexpr std::array<std::string_view, 5> MARKERS = {"__dynamic", "__ref", "__intrinsic",
                                                              "__conditional", "__enum"};
  if (value.is_object()) {
    for (const auto& [k, v] : value.items()) {
      if (std::find(MARKERS.begin(), MARKERS.end(), k) != MARKERS.end()) return true;
    }
    for (const auto& [k, v] : value.items()) {
      if (json_contains_markers(v)) return true;
    }
    return false;
  }
  if (value.is_array()) {
    return std::any_of(value.begin(), value.end(), [](const Json& j) { return json_contains_markers(j); });
  }
  return false;
}

bool contains_dynamic_resolved(const ResolvedValue& value) {
  switch (value.kind()) {
    case ValueKind::Reference:
    case ValueKind::Dynamic:
    case ValueKind::TypedDynamic:
      return true;
    case ValueKind::Concrete:
      return json_contains_markers(value.as<resolver::Concrete>()->value());
    case ValueKind::List: {
      const auto& items = value.as<List>()->items;
      return std::any_of(items.begin(), items.end(), [](const auto& v) { return contains_dynamic_resolved(*v); });
    }
    case ValueKind::Map: {
      const auto& entries = value.as<Map>()->entries;
      return std::any_of(entries.begin(), entries.end(),
                         [](const auto& e) { return contains_dynamic_resolved(*e.value); });
    }
    case ValueKind::Enum: {
      const auto& vs = value.as<Enum>()->variants;
      return std::any_of(vs.begin(), vs.end(), [](const auto& v) { return contains_dynamic_resolved(*v); });
    }
    case ValueKind::Conditional: {
      const auto& c = *value.as<Conditional>();
      return contains_dynamic_resolved(*c.if_true) || contains_dynamic_resolved(*c.if_false);
    }
  }
  return false;
}

void collect_condition_refs_from_resolved(const ResolvedValue& value, std::vector<std::string>& out) {
  switch (value.kind()) {
    case ValueKind::Conditional: {
      const auto& c = *value.as<Conditional>();
      out.push_back(c.condition);
      collect_condition_refs_from_resolved(*c.if_true, out);
      collect_condition_refs_from_resolved(*c.if_false, out);
      return;
    }
    case ValueKind::List:
      for (const auto& v : value.as<List>()->items) collect_condition_refs_from_resolved(*v, out);
      return;
    case ValueKind::Map:
      for (const auto& e : value.as<Map>()->entries) collect_condition_refs_from_resolved(*e.value, out);
      return;
    case ValueKind::Enum:
      for (const auto& v : value.as<Enum>()->variants) collect_condition_refs_from_resolved(*v, out);
      return;
    default:
      return;
  }
}

std::optional<StringLengthBounds> estimate_resolved_string_length_bounds(const ResolvedValue& value) {
  switch (value.kind()) {
    case ValueKind::Concrete: {
      const Json& j = value.as<resolver::Concrete>()->value();
      if (!j.is_string()) return std::nullopt;
      const std::uint64_t n = resolver::utf8::count_chars(j.get_ref<const std::string&>());
      return StringLengthBounds{n, n};
    }
    case ValueKind::Enum: {
      std::optional<StringLengthBounds> acc;
      for (const auto& v : value.as<Enum>()->variants) {
        const auto b = estimate_resolved_string_length_bounds(*v);
        if (!b) return std::nullopt;
        acc = widen(acc, *b);
      }
      return acc;  // none for an Enum without variants
    }
    case ValueKind::Conditional: {
      const auto& c = *value.as<Conditional>();
      const auto t = estimate_resolved_string_length_bounds(*c.if_true);
      if (!t) return std::nullopt;
      const auto f = estimate_resolved_string_length_bounds(*c.if_false);
      if (!f) return std::nullopt;
      return widen(t, *f);
    }
    case ValueKind::Dynamic: {
      const std::string_view reason = value.as<resolver::Dynamic>()->reason;
      if (reason.substr(0, 4) == "Sub:") return partial_length_bounds(reason.substr(4));
      if (reason.substr(0, 5) == "Join:") return partial_length_bounds(reason.substr(5));
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::optional<StringLengthBounds> partial_length_bounds(std::string_view text) {
  // Any "${" with a "}" somewhere after it is a placeholder; only the first "${"
  // needs looking at, since a "}" after a later one is also after the first.
  if (const auto open = text.find("${"); open != std::string_view::npos &&
                                         text.find('}', open + 2) != std::string_view::npos) {
    return std::nullopt;
  }
  if (text.find("{ref:") != std::string_view::npos || text.find("{dynamic}") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::uint64_t n = resolver::utf8::count_chars(text);
  return StringLengthBounds{n, n};
}

}  // namespace formwork::template_model::resolved_value

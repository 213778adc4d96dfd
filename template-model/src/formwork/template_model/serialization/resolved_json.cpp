#include "formwork/template_model/serialization/resolved_json.hpp"

#include "formwork/common/json.hpp"

namespace formwork::template_model::serialization {

using namespace resolver;

namespace {

// An empty JSON array or object with room for `n` elements or members.
Json array_with_room(std::size_t n) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(n);
  return out;
}
Json object_with_room(std::size_t n) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(n);
  return out;
}

}  // namespace

std::string ref_kind_marker_text(const RefKind& kind) {
  switch (kind.tag()) {
    case RefKind::Tag::Ref: return "resource";
    case RefKind::Tag::GetAtt: return "getatt:" + kind.attr();
    case RefKind::Tag::Sub: return "sub:" + kind.var();
    case RefKind::Tag::DependsOn: return "dependson";
  }
  return {};
}

Json resolved_value_to_json(const ResolvedValue& value) {
  switch (value.kind()) {
    case ValueKind::Concrete:
      return value.as<Concrete>()->value();
    case ValueKind::List: {
      const auto& items = value.as<List>()->items;
      Json arr = array_with_room(items.size());
      for (const auto& item : items) arr.push_back(resolved_value_to_json(*item));
      return arr;
    }
    case ValueKind::Map: {
      // A repeated key keeps its first position and takes the later value.
      const auto& entries = value.as<Map>()->entries;
      Json obj = object_with_room(entries.size());
      for (const auto& e : entries) obj[e.key] = resolved_value_to_json(*e.value);
      return obj;
    }
    case ValueKind::Enum: {
      const auto& variants = value.as<Enum>()->variants;
      Json arr = array_with_room(variants.size());
      for (const auto& v : variants) arr.push_back(resolved_value_to_json(*v));
      Json obj = object_with_room(1);
      obj["__enum"] = std::move(arr);
      return obj;
    }
    case ValueKind::Conditional: {
      const auto& c = *value.as<Conditional>();
      Json obj = object_with_room(3);
      obj["__conditional"] = c.condition;
      obj["__if_true"] = resolved_value_to_json(*c.if_true);
      obj["__if_false"] = resolved_value_to_json(*c.if_false);
      return obj;
    }
    case ValueKind::Reference: {
      const auto& r = *value.as<Reference>();
      Json obj = object_with_room(2);
      obj["__ref"] = r.target;
      obj["__kind"] = ref_kind_marker_text(r.kind);
      return obj;
    }
    case ValueKind::Dynamic: {
      Json obj = object_with_room(1);
      obj["__dynamic"] = value.as<Dynamic>()->reason;
      return obj;
    }
    case ValueKind::TypedDynamic: {
      const auto& d = *value.as<TypedDynamic>();
      Json obj = object_with_room(2);
      obj["__dynamic"] = d.reason;
      obj["__param_type"] = d.param_type;
      return obj;
    }
  }
  return nullptr;
}

std::optional<Json> resolved_value_to_json_clean(const ResolvedValue& value) {
  const ResolvedValue* v = &value;
  while (const auto* c = v->as<Conditional>()) v = c->if_true.get();
  switch (v->kind()) {
    case ValueKind::Concrete:
      return v->as<Concrete>()->value();
    case ValueKind::List: {
      const auto& items = v->as<List>()->items;
      Json arr = array_with_room(items.size());
      for (const auto& item : items) {
        if (auto j = resolved_value_to_json_clean(*item)) arr.push_back(std::move(*j));
      }
      return arr;
    }
    case ValueKind::Map: {
      const auto& entries = v->as<Map>()->entries;
      Json obj = object_with_room(entries.size());
      for (const auto& e : entries) {
        if (auto j = resolved_value_to_json_clean(*e.value)) obj[e.key] = std::move(*j);
      }
      return obj;
    }
    case ValueKind::Enum: {
      std::vector<Json> kept;
      for (const auto& item : v->as<Enum>()->variants) {
        if (auto j = resolved_value_to_json_clean(*item)) kept.push_back(std::move(*j));
      }
      if (kept.empty()) return std::nullopt;
      if (kept.size() == 1) return std::move(kept.front());
      Json arr = array_with_room(kept.size());
      for (auto& j : kept) arr.push_back(std::move(j));
      return arr;
    }
    case ValueKind::Conditional:  // unreachable: unwrapped above
    case ValueKind::Reference:
    case ValueKind::Dynamic:
    case ValueKind::TypedDynamic:
      return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// The next entry of a work list, or null when it is empty.
template <class T>
const T* take_last(std::vector<const T*>& work) {
  if (work.empty()) return nullptr;
  const T* last = work.back();
  work.pop_back();
  return last;
}

// Whether a value may hold a key: a scalar concrete value holds none.
bool may_hold_key(const ResolvedValue& v) {
  const auto* c = v.as<Concrete>();
  return c == nullptr || c->value().is_structured();
}

}  // namespace

bool marker_form_has_key(const ResolvedValue& value, const std::function<bool(std::string_view)>& is_key) {
  // A scalar holds no key, and the work lists take only what may hold one: most property
  // values are answered without either list growing.
  if (!may_hold_key(value)) return false;
  const auto any_of = [&](auto... keys) { return (is_key(keys) || ...); };
  std::vector<const ResolvedValue*> values;
  std::vector<const Json*> documents;
  for (const ResolvedValue* next = &value; next != nullptr; next = take_last(values)) {
    const ResolvedValue& v = *next;
    const Json* document = nullptr;
    switch (v.kind()) {
      case ValueKind::Concrete: document = &v.as<Concrete>()->value(); break;
      case ValueKind::List:
        for (const auto& item : v.as<List>()->items)
          if (may_hold_key(*item)) values.push_back(item.get());
        break;
      case ValueKind::Map:
        for (const auto& e : v.as<Map>()->entries) {
          if (is_key(e.key)) return true;
          if (may_hold_key(*e.value)) values.push_back(e.value.get());
        }
        break;
      case ValueKind::Enum:
        if (any_of(std::string_view("__enum"))) return true;
        for (const auto& item : v.as<Enum>()->variants)
          if (may_hold_key(*item)) values.push_back(item.get());
        break;
      case ValueKind::Conditional: {
        if (any_of(std::string_view("__conditional"), std::string_view("__if_true"), std::string_view("__if_false")))
          return true;
        const auto& c = *v.as<Conditional>();
        if (may_hold_key(*c.if_true)) values.push_back(c.if_true.get());
        if (may_hold_key(*c.if_false)) values.push_back(c.if_false.get());
        break;
      }
      case ValueKind::Reference:
        if (any_of(std::string_view("__ref"), std::string_view("__kind"))) return true;
        break;
      case ValueKind::Dynamic:
        if (any_of(std::string_view("__dynamic"))) return true;
        break;
      case ValueKind::TypedDynamic:
        if (any_of(std::string_view("__dynamic"), std::string_view("__param_type"))) return true;
        break;
    }
    for (const Json* j = document; j != nullptr; j = take_last(documents)) {
      if (j->is_object()) {
        for (auto it = j->begin(); it != j->end(); ++it) {
          if (is_key(it.key())) return true;
          if (it->is_structured()) documents.push_back(&*it);
        }
      } else if (j->is_array()) {
        for (const Json& item : *j) {
          if (item.is_structured()) documents.push_back(&item);
        }
      }
    }
  }
  return false;
}

void collect_getatt_refs_string_position(const ResolvedValue& value, std::vector<GetAttRef>& out) {
  const ResolvedValue* v = &value;
  while (const auto* c = v->as<Conditional>()) {
    collect_getatt_refs_string_position(*c->if_true, out);
    v = c->if_false.get();
  }
  if (const auto* r = v->as<Reference>(); r && r->kind.tag() == RefKind::Tag::GetAtt) {
    out.push_back(GetAttRef{r->target, r->kind.attr()});
  }
}

}  // namespace formwork::template_model::serialization

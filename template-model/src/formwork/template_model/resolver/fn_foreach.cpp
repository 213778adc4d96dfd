// Fn::ForEach left in a value: the output is resolved once per element of the collection
// with the identifier bound to that element, and the results form a Map keyed by the
// loop's prefix and the element.
//
// Loop outputs count toward the enumeration caps: the outermost loop in progress and every
// loop nested in it together produce at most MAX_ENUM_COMBINATIONS outputs and about
// MAX_ENUM_TEXT_BYTES of resolved values; past either cap the loop stops with the entries
// made so far and the enumeration budget is marked.
#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::resolver {

namespace {

// Bytes a resolved value stands for: string bytes plus a small amount per node, counted
// without recursion and given up once `limit` is passed (the answer is then above limit).
std::size_t value_bytes(const ResolvedValue& root, std::size_t limit) {
  constexpr std::size_t NODE = 16;
  std::size_t total = 0;
  std::vector<const ResolvedValue*> values{&root};
  std::vector<const Json*> jsons;
  while ((!values.empty() || !jsons.empty()) && total <= limit) {
    if (!jsons.empty()) {
      const Json* j = jsons.back();
      jsons.pop_back();
      total += NODE;
      if (j->is_string()) {
        total += j->get_ref<const std::string&>().size();
      } else if (j->is_object()) {
        for (const auto& [key, value] : j->items()) {
          total += key.size();
          jsons.push_back(&value);
        }
      } else if (j->is_array()) {
        for (const auto& e : *j) jsons.push_back(&e);
      }
      continue;
    }
    const ResolvedValue* v = values.back();
    values.pop_back();
    total += NODE;
    switch (v->kind()) {
      case ValueKind::Concrete: jsons.push_back(&v->as<Concrete>()->value()); break;
      case ValueKind::List:
        for (const auto& i : v->as<List>()->items) values.push_back(i.get());
        break;
      case ValueKind::Map:
        for (const auto& e : v->as<Map>()->entries) {
          total += e.key.size();
          values.push_back(e.value.get());
        }
        break;
      case ValueKind::Enum:
        for (const auto& i : v->as<Enum>()->variants) values.push_back(i.get());
        break;
      case ValueKind::Conditional: {
        const auto* c = v->as<Conditional>();
        total += c->condition.size();
        values.push_back(c->if_true.get());
        values.push_back(c->if_false.get());
        break;
      }
      case ValueKind::Reference: total += v->as<Reference>()->target.size(); break;
      case ValueKind::Dynamic: total += v->as<Dynamic>()->reason.size(); break;
      case ValueKind::TypedDynamic: total += v->as<TypedDynamic>()->reason.size(); break;
    }
  }
  return total;
}

// How the collection is written, for the loop observation.
std::string collection_source(const Arena& arena, NodeId id) {
  if (id == NO_NODE || !arena.contains(id)) return "dynamic";
  const Node& n = arena.node(id);
  if (const auto* array = n.as_array()) return "[" + std::to_string(array->items.size()) + " items]";
  if (const IntrinsicFn* fn = n.as_intrinsic()) {
    if (const auto* ref = fn->get_if<IntrinsicFn::Ref>()) return "Ref(" + ref->target + ")";
  }
  return "dynamic";
}

}  // namespace

ResolvedValuePtr Resolver::resolve_for_each(const IntrinsicFn::ForEach& f, const SourceSpan&) {
  if (model::ResourceDiagnostics* obs = current_observations()) {
    obs->foreach_expansions.push_back(
        {current_path_, f.identifier, collection_source(in_.ir, f.collection)});
  }
  const ResolvedValuePtr collection = resolve_node(f.collection);
  std::vector<ResolvedValuePtr> items;
  if (const auto* list = collection->as<List>()) {
    items = list->items;
  } else if (const auto* c = collection->as<Concrete>(); c != nullptr && c->value().is_array()) {
    items = concrete_elements(c->value());
  } else {
    return ResolvedValue::dynamic("ForEach macro output");
  }

  if (loop_.nesting == 0) {
    loop_.produced = 0;
    loop_.text_bytes = 0;
  }
  ++loop_.nesting;
  std::vector<MapEntry> entries;
  entries.reserve(std::min(items.size(), MAX_ENUM_COMBINATIONS));
  for (const auto& item : items) {
    if (loop_.produced >= MAX_ENUM_COMBINATIONS || loop_.text_bytes > MAX_ENUM_TEXT_BYTES) {
      mark_enum_expansion_curtailed();
      break;
    }
    ++loop_.produced;
    bind_loop_variable(f.identifier, item);
    ResolvedValuePtr v = resolve_node(f.output);
    unbind_loop_variable(f.identifier);

    std::string key = f.loop_name;
    if (const auto* c = item->as<Concrete>()) {
      if (c->value().is_string()) {
        key += c->value().get_ref<const std::string&>();
      } else {
        key += c->value().dump(-1, ' ', false, Json::error_handler_t::replace);
      }
    } else {
      key += "{dynamic}";
    }
    const std::size_t room = MAX_ENUM_TEXT_BYTES - std::min(loop_.text_bytes, MAX_ENUM_TEXT_BYTES);
    loop_.text_bytes += key.size() + value_bytes(*v, room);
    entries.push_back(MapEntry{std::move(key), std::move(v)});
  }
  --loop_.nesting;
  return ResolvedValue::map(std::move(entries));
}

}  // namespace formwork::template_model::resolver

/*
 * Answers questions about resource types from the schema catalog and the GetAtt data, and
 * estimates string lengths from the model. Schema lookups start from the type's catalog entry; a
 * missing one ends as an empty list or object, false or undefined, depending on the builtin. Three
 * answers about a whole type are built once and kept in a store shared between threads, while
 * those about one property are worked out on each call. The store is keyed by the entry's address,
 * so entries must stay in place while it is in use.
 */
#include "formwork/rego_engine/builtins/schema.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formwork/template_model/model/queries.hpp"

namespace formwork::rego_engine::builtins {

namespace {

using data_source::SchemaMetadataEntry;

// An entry's maps are keyed by std::string: one buffer per thread holds the text looked up,
// so a lookup allocates nothing once the buffer is long enough.
const std::string& lookup_key(std::string_view text) {
  // The next call on the same thread overwrites this buffer, so the reference is good for one
  // lookup only and must not be stored.
  thread_local std::string key;
  key.assign(text);
  return key;
}

const SchemaMetadataEntry* entry_of(const Captured& captured, std::string_view type) {
  // No catalog at all looks the same to callers as a type the catalog does not have.
  if (captured.schema_metadata == nullptr) return nullptr;
  return captured.schema_metadata->find(type);
}

// Null stands for an unknown type and gives an empty array, the same as a type with no names.
rego::Value string_list_value(const std::vector<std::string>* names) {
  std::vector<rego::Value> out;
  if (names != nullptr) {
    out.reserve(names->size());
    for (const std::string& n : *names) out.push_back(rego::Value::string(n));
  }
  return rego::Value::array(std::move(out));
}

NativeResult string_list(const std::vector<std::string>* names) { return NativeResult::of(string_list_value(names)); }

// {"minLength", "maxLength"} of a property as far as the schema bounds its length: a length
// bound, or for a string property a number bound; empty when it has neither.
Json string_length_of(const SchemaMetadataEntry& e, const std::string& property) {
  Json out = Json::object();
  auto c = e.property_constraints.find(property);
  if (c == e.property_constraints.end()) return out;
  auto type = e.property_types.find(property);
  // A property whose type is not listed does not count as a string, so its number bounds are not
  // read as lengths.
  const bool is_string = type != e.property_types.end() && type->second == "string";
  const auto& k = c->second;
  // Each end is settled on its own, and a length bound wins over a number bound. A string property
  // with minimum 1, maximum 10 and max_length 64 gives {"minLength": 1, "maxLength": 64}; an
  // integer property with only minimum and maximum gives {}.
  if (k.min_length) {
    out["minLength"] = *k.min_length;
  } else if (is_string && k.minimum) {
    out["minLength"] = *k.minimum;
  }
  if (k.max_length) {
    out["maxLength"] = *k.max_length;
  } else if (is_string && k.maximum) {
    out["maxLength"] = *k.maximum;
  }
  return out;
}

rego::Value string_lengths_value(const SchemaMetadataEntry* e) {
  Json out = Json::object();
  if (e != nullptr) {
    // The walk follows the type's property list, so a constraint kept under a name outside that
    // list does not show up here.
    for (const std::string& p : e->properties) {
      Json bounds = string_length_of(*e, p);
      // A property without bounds is left out, which matches schema_string_length being undefined
      // for it.
      if (!bounds.empty()) out[p] = std::move(bounds);
    }
  }
  return json_to_value(out);
}

}  // namespace

// The answers about one type that depend on the catalog alone, each made on its first use and
// shared by every later call: policies ask them once per resource.
struct SchemaAnswers {
  // An empty optional means not made yet; an answer that is itself an empty list or object still
  // counts as kept.
  struct OfType {
    std::optional<rego::Value> properties;
    std::optional<rego::Value> required;
    std::optional<rego::Value> string_lengths;
  };
  // Guards the map and the slots inside it, so both are read and written only with this held.
  std::mutex mu;
  std::unordered_map<const SchemaMetadataEntry*, OfType> by_entry;
};

// SchemaAnswers is complete only here, so the store has to be created here; other code can still
// hold and release the shared pointer.
std::shared_ptr<SchemaAnswers> make_schema_answers() { return std::make_shared<SchemaAnswers>(); }

namespace {

// The answer kept in `slot` for the entry, made by `make(e)` on first use (without a store of
// answers, made every time).
template <class Make>
NativeResult kept(const Captured& captured, const SchemaMetadataEntry* e,
                  std::optional<rego::Value> SchemaAnswers::OfType::*slot, Make make) {
  SchemaAnswers* store = captured.schema_answers.get();
  // A type without an entry has no address to keep an answer under, so its answer is made each
  // time and make must accept null.
  if (store == nullptr || e == nullptr) return NativeResult::of(make(e));
  {
    // The lock covers the lookup alone and is released before make runs, so a slow first answer
    // does not hold up threads asking about other types.
    const std::lock_guard<std::mutex> lock(store->mu);
    const auto it = store->by_entry.find(e);
    if (it != store->by_entry.end() && it->second.*slot) return NativeResult::of(*(it->second.*slot));
  }
  // Two threads may both get here for the same slot and build the same answer; that costs time but
  // does no harm, since the answer depends on the entry alone.
  rego::Value made = make(e);
  const std::lock_guard<std::mutex> lock(store->mu);
  // Looked up afresh, as another thread may have changed the map since the first lock. The first
  // answer stored stays and a later one is dropped, so both threads return the kept value.
  auto& kept_value = store->by_entry[e].*slot;
  if (!kept_value) kept_value = std::move(made);
  return NativeResult::of(*kept_value);
}

// Serves both schema_type and attribute_type, which therefore give the same answer for the same
// name.
NativeResult property_type(const TextCall<2>& call) {
  const SchemaMetadataEntry* e = entry_of(call.captured, call.text[0]);
  if (e == nullptr) return NativeResult::undefined();
  auto it = e->property_types.find(std::string(call.text[1]));
  if (it == e->property_types.end()) return NativeResult::undefined();
  return NativeResult::of(rego::Value::string(it->second));
}

}  // namespace

NativeResult schema_properties(const TextCall<1>& call) {
  return kept(call.captured, entry_of(call.captured, call.text[0]), &SchemaAnswers::OfType::properties,
              [](const SchemaMetadataEntry* e) { return string_list_value(e != nullptr ? &e->properties : nullptr); });
}

NativeResult schema_required(const TextCall<1>& call) {
  return kept(call.captured, entry_of(call.captured, call.text[0]), &SchemaAnswers::OfType::required,
              [](const SchemaMetadataEntry* e) { return string_list_value(e != nullptr ? &e->required : nullptr); });
}

NativeResult schema_type(const TextCall<2>& call) { return property_type(call); }

NativeResult attribute_type(const TextCall<2>& call) { return property_type(call); }

NativeResult schema_enum(const TextCall<2>& call) {
  std::vector<rego::Value> out;
  if (const SchemaMetadataEntry* e = entry_of(call.captured, call.text[0])) {
    if (auto it = e->property_enums.find(std::string(call.text[1])); it != e->property_enums.end()) {
      out.reserve(it->second.size());
      // Allowed values are JSON and not always text, so each is converted with its own kind: a
      // number stays a number.
      for (const Json& v : it->second) out.push_back(json_to_value(v));
    }
  }
  return NativeResult::of(rego::Value::array(std::move(out)));
}

NativeResult getatt_attribute_names(const TextCall<1>& call) {
  if (call.captured.getatt == nullptr) return NativeResult::undefined();
  const auto& names = call.captured.getatt->getatt_attributes;
  const auto it = names.find(std::string(call.text[0]));
  // An unknown type is undefined, while a known type without attributes gives an empty list, so a
  // policy can tell the two apart.
  return it == names.end() ? NativeResult::undefined() : string_list(&it->second);
}

NativeResult getatt_return_type(const TextCall<2>& call) {
  if (call.captured.getatt != nullptr) {
    const auto& types = call.captured.getatt->getatt_attribute_types;
    if (auto type = types.find(std::string(call.text[0])); type != types.end()) {
      if (auto attr = type->second.find(std::string(call.text[1])); attr != type->second.end()) {
        return NativeResult::of(rego::Value::string(attr->second));
      }
    }
  }
  // Missing GetAtt data, an unknown type and an unknown attribute all end here, so the answer is
  // never undefined.
  return NativeResult::of(rego::Value::string("string"));
}

NativeResult schema_string_length(const TextCall<2>& call) {
  const SchemaMetadataEntry* e = entry_of(call.captured, call.text[0]);
  if (e == nullptr) return NativeResult::undefined();
  // The looked-up key is used only inside this call, before anything else can refill the thread's
  // buffer.
  const Json out = string_length_of(*e, lookup_key(call.text[1]));
  if (out.empty()) return NativeResult::undefined();
  return answer(out);
}

// string_lengths_value takes a null entry itself, so it can be passed to kept without a wrapper.
NativeResult schema_string_lengths(const TextCall<1>& call) {
  return kept(call.captured, entry_of(call.captured, call.text[0]), &SchemaAnswers::OfType::string_lengths, string_lengths_value);
}

NativeResult schema_requires_unique_items(const TextCall<2>& call) {
  bool unique = false;
  if (const SchemaMetadataEntry* e = entry_of(call.captured, call.text[0])) {
    auto c = e->property_constraints.find(lookup_key(call.text[1]));
    // Both a property without constraints and one whose constraints say nothing about unique items
    // give false.
    unique = c != e->property_constraints.end() && c->second.unique_items.value_or(false);
  }
  return NativeResult::of(rego::Value::boolean(unique));
}

NativeResult schema_never_replaced(const TextCall<1>& call) {
  const SchemaMetadataEntry* e = entry_of(call.captured, call.text[0]);
  return NativeResult::of(rego::Value::boolean(e != nullptr && e->never_replaced));
}

NativeResult estimated_string_length_bounds(const ModelCall<2>& call) {
  const auto bounds = template_model::model::estimated_string_length_bounds(call.model, call.text[0], call.text[1]);
  // The two ends come together or not at all, so a policy that finds "shortest" can rely on
  // "longest" too.
  if (!bounds) return NativeResult::undefined();
  Json out = Json::object();
  out["shortest"] = bounds->shortest;
  out["longest"] = bounds->longest;
  return answer(out);
}

}  // namespace formwork::rego_engine::builtins

/*
 * Folds one compiled schema into another and follows references between named definitions.
 * Resolving a schema walks its chain of references, then lends out the end of the chain or builds
 * a merged copy by applying the nearer schemas to that end. The merge recurses through property
 * maps and `items`, consuming the overlay by value while changing the target in place. Lent
 * results and string views point into their source, so that source must outlive them unchanged.
 */
#include "formwork/data_source/schema/compiled_schema.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace formwork::data_source::compiled_schema {

// The view points into `names`, so it is valid only while this object lives and its names stay as
// they are. A list of "null" and "string" gives "string".
std::optional<std::string_view> PropType::primary() const {
  if (kind == Kind::Single) {
    if (names.empty()) return std::nullopt;
    return std::string_view(names.front());
  }
  for (const auto& n : names) {
    if (n != "null") return std::string_view(n);
  }
  return std::nullopt;
}

namespace {

// The keywords both predicates count the same way.
bool states_common_keywords(const PropSchema& s) {
  // Presence is what counts, not the value: a minimum of 0, `additional_properties` false or a
  // `const` of JSON null is still a stated keyword.
  return s.type || s.const_value || s.pattern || s.format || s.minimum || s.maximum ||
         s.exclusive_minimum || s.exclusive_maximum || s.multiple_of || s.min_length ||
         s.max_length || s.min_items || s.max_items || s.min_properties || s.max_properties ||
         s.additional_properties || !s.enum_values.empty() || !s.enum_case_insensitive.empty() ||
         !s.not_enum.empty() || !s.required.empty() || !s.required_or.empty() ||
         !s.required_xor.empty() || !s.properties.empty() || !s.pattern_properties.empty() ||
         !s.dependent_required.empty() || !s.dependent_excluded.empty() || !s.all_of.empty() ||
         !s.any_of.empty() || !s.one_of.empty() || !s.if_then_else.empty() || s.items;
}

}  // namespace

bool PropSchema::constrains_value() const {
  return ref_name.has_value() || (unique_items && *unique_items) || states_common_keywords(*this);
}

bool PropSchema::has_own_constraints() const {
  // A stated false must count here, because `resolve` skips schemas without constraints of their
  // own and the false would then fail to replace a definition's true.
  return unique_items.has_value() || states_common_keywords(*this);
}

// Example: this schema states `min_length` 3 and refers to B, B only refers to C, and C states
// type "string" and `min_length` 1. The chain is this, B, C, and the result is an owned copy of C
// with `min_length` 3. Had this schema stated only the reference, C itself would be borrowed.
ResolvedSchema PropSchema::resolve(const PropMap& definitions) const {
  if (!ref_name || definitions.empty()) return ResolvedSchema(this);

  // The chain of schemas from this one to the last definition reached. The
  // followed names are few (at most RESOLVE_LOOKUP_LIMIT), so a linear scan does.
  std::vector<const PropSchema*> chain{this};
  std::vector<const std::string*> followed;
  while (true) {
    const PropSchema* current = chain.back();
    if (!current->ref_name) break;
    const std::string& name = *current->ref_name;
    bool repeated = std::any_of(followed.begin(), followed.end(),
                                [&](const std::string* f) { return *f == name; });
    // A name seen before means a cycle; the chain then ends at the schema that repeats it.
    if (repeated) break;
    followed.push_back(&name);
    auto it = definitions.find(name);
    // With an unknown name, the schema holding the reference becomes the end of the chain. If it
    // is borrowed, its `ref_name` is still set.
    if (it == definitions.end()) break;
    chain.push_back(&it->second);
    // The check follows the push, so the chain holds at most 65 schemas: this one and 64
    // definitions.
    if (followed.size() >= RESOLVE_LOOKUP_LIMIT) break;
  }

  const PropSchema* end = chain.back();
  bool any_own = false;
  // The end is left out of this test, since its own keywords need no merging.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    if (chain[i]->has_own_constraints()) {
      any_own = true;
      break;
    }
  }
  if (!any_own) return ResolvedSchema(end);

  // The definitions are shared and const, so the merge works on a copy of the end.
  auto result = std::make_unique<PropSchema>(*end);
  result->ref_name.reset();
  // From the schema just before the end back to this one: nearer keywords win.
  for (std::size_t i = chain.size() - 1; i-- > 0;) {
    const PropSchema* s = chain[i];
    if (!s->has_own_constraints()) continue;
    PropSchema copy = *s;
    // Without this reset the merge would copy the reference into the result, which already has its
    // target folded in.
    copy.ref_name.reset();
    merge_prop(*result, std::move(copy));
  }
  return ResolvedSchema(std::move(result));
}

// Merging b, c, c into a, b gives a, b, c. Repeats already in the target stay.
void union_extend(NameList& target, NameList overlay) {
  if (overlay.empty()) return;
  // Membership is hashed, so caller lists of any length merge in linear time. The
  // capacity is reserved first: the set views the target's strings in place.
  target.reserve(target.size() + overlay.size());
  std::unordered_set<std::string_view> present(target.begin(), target.end());
  for (auto& name : overlay) {
    if (present.contains(name)) continue;
    target.push_back(std::move(name));
    // The view must come from the stored string, as `name` has been moved from. Inserting it also
    // catches repeats within the overlay.
    present.insert(target.back());
  }
}

void merge_dependency_map(DependencyMap& target, DependencyMap overlay) {
  // Indexing creates the key even when the overlay's list is empty, so the target then holds an
  // empty list.
  for (auto& [name, names] : overlay) union_extend(target[name], std::move(names));
}

void merge_prop_map(PropMap& target, PropMap overlay) {
  for (auto& [name, schema] : overlay) {
    auto it = target.find(name);
    if (it == target.end()) {
      target.emplace(name, std::move(schema));
    } else {
      merge_prop(it->second, std::move(schema));
    }
  }
}

namespace {

template <typename T>
void take_if_stated(std::optional<T>& target, std::optional<T>& overlay) {
  if (overlay) target = std::move(overlay);
}

template <typename T>
void take_if_nonempty(std::vector<T>& target, std::vector<T>& overlay) {
  if (!overlay.empty()) target = std::move(overlay);
}

}  // namespace

// A keyword absent from the overlay leaves the target's as it is. For lists, empty means absent,
// so an overlay cannot clear one that way; `required` with its mark set is the exception.
void merge_prop(PropSchema& target, PropSchema overlay) {
  take_if_stated(target.ref_name, overlay.ref_name);
  take_if_stated(target.type, overlay.type);

  // Allowed values: a case-insensitive overlay list wins outright; a
  // case-sensitive overlay list keeps a case-insensitive target case-insensitive.
  if (!overlay.enum_case_insensitive.empty()) {
    target.enum_case_insensitive = std::move(overlay.enum_case_insensitive);
    // Clearing the other list keeps a single set of allowed values in force after the overlay
    // states one.
    target.enum_values.clear();
  } else if (!overlay.enum_values.empty()) {
    if (!target.enum_case_insensitive.empty()) {
      target.enum_case_insensitive = std::move(overlay.enum_values);
      target.enum_values.clear();
    } else {
      target.enum_values = std::move(overlay.enum_values);
    }
  }
  take_if_nonempty(target.not_enum, overlay.not_enum);
  // The test is for a held value, so a `const` of JSON null also replaces the target's.
  if (overlay.const_value) target.const_value = std::move(overlay.const_value);
  take_if_stated(target.pattern, overlay.pattern);

  take_if_stated(target.minimum, overlay.minimum);
  take_if_stated(target.maximum, overlay.maximum);
  take_if_stated(target.exclusive_minimum, overlay.exclusive_minimum);
  take_if_stated(target.exclusive_maximum, overlay.exclusive_maximum);
  take_if_stated(target.multiple_of, overlay.multiple_of);
  take_if_stated(target.min_length, overlay.min_length);
  take_if_stated(target.max_length, overlay.max_length);
  take_if_stated(target.min_items, overlay.min_items);
  take_if_stated(target.max_items, overlay.max_items);
  take_if_stated(target.unique_items, overlay.unique_items);
  take_if_stated(target.min_properties, overlay.min_properties);
  take_if_stated(target.max_properties, overlay.max_properties);
  take_if_stated(target.format, overlay.format);
  take_if_stated(target.additional_properties, overlay.additional_properties);

  merge_prop_map(target.properties, std::move(overlay.properties));
  merge_prop_map(target.pattern_properties, std::move(overlay.pattern_properties));

  // With the mark set, even an empty overlay list replaces the target's and so lifts its
  // requirements. Without it, names can only be added.
  if (overlay.required_stated) {
    target.required = std::move(overlay.required);
  } else {
    union_extend(target.required, std::move(overlay.required));
  }

  if (overlay.items) {
    if (!target.items) {
      target.items = std::move(overlay.items);
    } else {
      // Both sides state `items`, so they merge keyword by keyword and the element keywords the
      // overlay omits survive.
      merge_prop(*target.items, std::move(*overlay.items));
    }
  }

  // Members of these lists have no name to match them by, so a stated list replaces the target's
  // whole list.
  take_if_nonempty(target.all_of, overlay.all_of);
  take_if_nonempty(target.any_of, overlay.any_of);
  take_if_nonempty(target.one_of, overlay.one_of);
  take_if_nonempty(target.if_then_else, overlay.if_then_else);

  // Dependencies only grow: an overlay can add names under a key but not take them away.
  merge_dependency_map(target.dependent_required, std::move(overlay.dependent_required));
  merge_dependency_map(target.dependent_excluded, std::move(overlay.dependent_excluded));

  take_if_nonempty(target.required_or, overlay.required_or);
  take_if_nonempty(target.required_xor, overlay.required_xor);
}

}  // namespace formwork::data_source::compiled_schema

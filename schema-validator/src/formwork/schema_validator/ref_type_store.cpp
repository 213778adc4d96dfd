/*
 * Answers which JSON type a Ref or Fn::GetAtt yields for a resource type. A store is filled by
 * load and can then be corrected one type at a time by update_from_schema. Ref types live in the
 * store's own map, while the GetAtt data sits behind a shared pointer that other holders may use
 * too, so writes to it go through private_getatt_data, which clones it when needed. Lookups return
 * views into these maps, so an update of a type can end the life of views handed out for it.
 */
#include "formwork/schema_validator/ref_type_store.hpp"

#include <utility>

#include "formwork/common/fault.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/schema_validator/document_reading.hpp"

namespace formwork::schema_validator {

namespace {

namespace sj = data_source::strict_json;
using detail::is_array;
using detail::is_object;
using detail::is_string;
using detail::member;
using detail::Node;

// Fails on the first value that is not a string, leaving the entries read so far in `out`; load
// then throws, so the half-filled store is dropped. If a key occurs twice in the node, the later
// entry wins.
bool read_text_map(const Node* node, TextMap<std::string>& out) {
  if (!is_object(node)) return false;
  for (const Node& entry : node->items) {
    if (entry.kind != Node::Kind::String) return false;
    out.insert_or_assign(entry.key, entry.text);
  }
  return true;
}

bool read_list_map(const Node* node, TextMap<std::vector<std::string>>& out) {
  if (!is_object(node)) return false;
  for (const Node& entry : node->items) {
    if (!is_array(&entry)) return false;
    std::vector<std::string> names;
    names.reserve(entry.items.size());
    for (const Node& name : entry.items) {
      if (!is_string(&name)) return false;
      names.push_back(name.text);
    }
    out.insert_or_assign(entry.key, std::move(names));
  }
  return true;
}

}  // namespace

const data_source::derived::GetattOverrides& shared_getatt_return_type_overrides() {
  // If the initializer throws, the static stays unset and the next call runs it again. The object
  // is allocated and never deleted, so the reference stays valid even while other statics are
  // being destroyed at exit.
  static const auto* overrides = [] {
    auto read = data_source::derived::parse_getatt_return_type_overrides(
        data_source::embedded::GETATT_RETURN_TYPE_OVERRIDES_BYTES.bytes());
    if (!read) throw InternalFault(read.error());
    return new data_source::derived::GetattOverrides(std::move(read).value());
  }();
  return *overrides;
}

RefTypeStore RefTypeStore::load(std::string_view ref_types_text) {
  RefTypeStore store = load(ref_types_text, nullptr);
  return store;
}

RefTypeStore RefTypeStore::load(std::string_view ref_types_text,
                                std::shared_ptr<const GetattData> getatt) {
  auto doc = sj::parse(ref_types_text);
  if (!doc) throw InternalFault(detail::with_detail("Embedded ref_types must be valid JSON", doc.error()));
  RefTypeStore store;
  if (!read_text_map(member(*doc, "ref_returns"), store.ref_returns_)) {
    throw InternalFault("Embedded ref_types must contain ref_returns");
  }
  if (!read_list_map(member(*doc, "format_compatible_types"), store.format_compatible_types_)) {
    throw InternalFault("Embedded ref_types must contain format_compatible_types");
  }
  // A null `getatt` selects the process-wide data, which is how the one-argument overload works.
  // The pointer is shared here, not cloned; the first update does the cloning.
  if (!getatt) {
    auto shared = data_source::shared_base_getatt_data();
    if (!shared) {
      throw InternalFault(detail::with_detail("Embedded getatt_attributes must be valid and populated",
                                              shared.error().message()));
    }
    getatt = std::move(shared).value();
  }
  store.getatt_data_ = std::move(getatt);
  if (store.ref_returns_.empty()) throw InternalFault("Embedded ref_returns must not be empty");
  if (store.format_compatible_types_.empty()) {
    throw InternalFault("Embedded format_compatible_types must not be empty");
  }
  return store;
}

std::optional<std::string_view> RefTypeStore::ref_type_for(std::string_view resource_type) const {
  auto it = ref_returns_.find(resource_type);
  if (it == ref_returns_.end()) return std::nullopt;
  // The view points into the map's string, so it must not be kept past an update of this type or
  // the end of the store.
  return std::string_view(it->second);
}

std::optional<std::string_view> RefTypeStore::getatt_type_for(std::string_view resource_type,
                                                              std::string_view attribute) const {
  if (!getatt_data_) return std::nullopt;
  // GetattData's maps are keyed by std::string without view lookup; a per-thread
  // buffer keeps the query free of allocation once it has grown to the longest key.
  thread_local std::string key;
  key.assign(resource_type);
  const auto& types = getatt_data_->getatt_attribute_types;
  auto type_it = types.find(key);
  if (type_it == types.end()) return std::nullopt;
  key.assign(attribute);
  auto attr_it = type_it->second.find(key);
  if (attr_it == type_it->second.end()) return std::nullopt;
  // The view refers to the map's value and not to the buffer, so the next query on this thread may
  // reuse `key` without harming it.
  return std::string_view(attr_it->second);
}

GetattData& RefTypeStore::private_getatt_data() {
  // A store copied from another shares its copy; it takes a copy of its own too.
  if (!getatt_copied_ || getatt_data_.use_count() != 1) {
    auto copy = getatt_data_ ? std::make_shared<GetattData>(*getatt_data_)
                             : std::make_shared<GetattData>();
    // The clone is stored as pointer to const but returned through the mutable pointer still at
    // hand. Later calls find the flag set and a use count of 1 and write to the same clone, so a
    // run of updates pays for one copy. The count is not a lock: no other thread may copy the
    // store during an update.
    getatt_data_ = copy;
    getatt_copied_ = true;
    return *copy;
  }
  // Only copies made just above reach this point: the object was created mutable.
  return const_cast<GetattData&>(*getatt_data_);
}

void RefTypeStore::update_from_schema(const CompiledSchema& schema) {
  update_from_schema(schema, shared_getatt_return_type_overrides());
}

void RefTypeStore::update_from_schema(const CompiledSchema& schema,
                                      const data_source::derived::GetattOverrides& overrides) {
  namespace dv = data_source::derived;
  const std::string& type = schema.type_name;
  const dv::ReadOnlySet read_only = dv::read_only_set(schema);
  // The old Ref type goes first, so a schema from which none can be derived leaves no stale answer
  // behind.
  if (auto it = ref_returns_.find(type); it != ref_returns_.end()) ref_returns_.erase(it);
  if (auto ref_type = dv::derive_ref_return_type(schema, read_only)) {
    ref_returns_.insert_or_assign(type, std::move(*ref_type));
  }
  dv::AttributeTypes derived = dv::derive_getatt_attribute_types(schema, overrides);
  GetattData& data = private_getatt_data();
  // With no attributes left, the type is removed from both maps, so a lookup finds no type instead
  // of an empty table.
  if (derived.empty()) {
    data.getatt_attributes.erase(type);
    data.getatt_attribute_types.erase(type);
    return;
  }
  std::vector<std::string> names;
  names.reserve(derived.size());
  for (const auto& entry : derived) names.push_back(entry.first);  // byte order: an ordered map
  // Names and types come from the same derived map and are replaced together, which keeps the two
  // maps in step. Whole values are replaced, so an attribute the new schema lacks disappears.
  data.getatt_attributes.insert_or_assign(type, std::move(names));
  data.getatt_attribute_types.insert_or_assign(
      type, std::unordered_map<std::string, std::string>(derived.begin(), derived.end()));
}

}  // namespace formwork::schema_validator

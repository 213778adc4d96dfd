/*
 * Loads extra schema fragments per resource type and hands them out by exact type name. load
 * checks that the document is a non-empty object of non-empty arrays and takes over their
 * elements; remap_keys_to then moves lists filed under another letter case to the schema's own
 * spelling. The remapping has to run before get, which does no case folding.
 */
#include "formwork/schema_validator/extension_store.hpp"

#include <string>
#include <utility>

#include "formwork/common/fault.hpp"
#include "formwork/schema_validator/document_reading.hpp"

namespace formwork::schema_validator {

namespace {

// Changes A to Z only and ignores the locale; other bytes stay as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

ExtensionStore ExtensionStore::load(std::string_view extensions_text) {
  Json doc;
  try {
    doc = Json::parse(extensions_text);
  } catch (const Json::exception& e) {
    throw InternalFault(detail::with_detail("Embedded extensions must be valid JSON", e.what()));
  }
  if (!doc.is_object()) {
    throw InternalFault(detail::with_detail("Embedded extensions must be valid JSON",
                                            std::string("expected a map, found ") + doc.type_name()));
  }
  if (doc.empty()) throw InternalFault("Embedded extensions must not be empty");
  ExtensionStore store;
  store.entries_.reserve(doc.size());
  for (auto& [key, value] : doc.items()) {
    if (!value.is_array()) throw InternalFault("Embedded extension entries must be arrays");
    if (value.empty()) throw InternalFault("Embedded extension arrays must not be empty");
    Fragments fragments;
    fragments.reserve(value.size());
    for (auto& fragment : value) fragments.push_back(std::move(fragment));
    store.entries_.insert_or_assign(key, std::move(fragments));
  }
  return store;
}

void ExtensionStore::remap_keys_to(const std::vector<std::string_view>& schema_type_names) {
  TextMap<std::string_view> lower_to_canonical;
  lower_to_canonical.reserve(schema_type_names.size());
  TextSet canonical;
  canonical.reserve(schema_type_names.size());
  for (std::string_view name : schema_type_names) {
    // Schema names that are equal in lower case share one entry here, and the later one wins.
    lower_to_canonical.insert_or_assign(ascii_lower(name), name);
    canonical.emplace(name);
  }
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  // The keys are copied first because the loop below removes and inserts entries while it runs.
  for (const auto& entry : entries_) keys.push_back(entry.first);
  for (const std::string& key : keys) {
    if (canonical.find(key) != canonical.end()) continue;
    auto target = lower_to_canonical.find(ascii_lower(key));
    if (target == lower_to_canonical.end()) continue;
    // Extracting keeps the fragment list alive while its old key goes away, so
    // "Aws::Ec2::Instance" can end up under "AWS::EC2::Instance" without copying the fragments.
    auto node = entries_.extract(key);
    entries_.insert_or_assign(std::string(target->second), std::move(node.mapped()));
  }
}

const ExtensionStore::Fragments* ExtensionStore::get(std::string_view resource_type) const {
  auto it = entries_.find(resource_type);
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace formwork::schema_validator

/*
 * Loads three kinds of embedded facts: allowed property values by region, resource types by
 * region, and lifecycle records. The two region documents are only indexed at load; their inner
 * lists and tables stay as views into the text and are parsed once, on first use, through
 * ReadOnce. An owning pointer to the text travels with those views when a copy was asked for.
 * RegionEnumStore also remembers its answers per key and region under a mutex. Lifecycle data is
 * small in structure and is parsed in full at load, throwing InternalFault on a wrong shape.
 */
#include "formwork/schema_validator/region_data.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "formwork/common/fault.hpp"
#include "formwork/common/read_once.hpp"
#include "formwork/data_source/json_members.hpp"
#include "formwork/schema_validator/document_reading.hpp"
#include "formwork/template_model/analyses/regions.hpp"

namespace formwork::schema_validator {

namespace {

namespace sj = data_source::strict_json;
using detail::is_array;
using detail::is_object;
using detail::is_string;
using detail::member;
using detail::Node;

// Reads one key's region -> list of strings; an error text describes the first value of the
// wrong shape, or an empty list. A region whose value is a text shares the list of the region
// it names (one step), which the document keeps once.
std::optional<std::string> read_region_lists(std::string_view text, RegionEnumStore::RegionLists& out) {
  auto doc = sj::parse(text);
  if (!doc) return fmt::format("region_enums must be valid JSON: {}", doc.error());
  const Node& key = *doc;
  if (key.kind != Node::Kind::Object) {
    return fmt::format("region_enums must be valid JSON: {}", sj::invalid_type(key, "a map"));
  }
  // Regions that name another are set aside until the lists are in, since the region they name may
  // come later in the document.
  std::vector<std::pair<std::string, std::string>> sharing;  // region, the region it names
  for (const Node& region : key.items) {
    if (region.kind == Node::Kind::String) {
      sharing.emplace_back(region.key, region.text);
      continue;
    }
    if (region.kind != Node::Kind::Array) {
      return fmt::format("region_enums must be valid JSON: {}", sj::invalid_type(region, "a sequence"));
    }
    auto values = std::make_shared<std::vector<std::string>>();
    values->reserve(region.items.size());
    for (const Node& value : region.items) {
      if (value.kind != Node::Kind::String) {
        return fmt::format("region_enums must be valid JSON: {}", sj::invalid_type(value, "a string"));
      }
      values->push_back(value.text);
    }
    if (values->empty()) return std::string("region_enums entries must not be empty");
    out.insert_or_assign(region.key, std::move(values));
  }
  for (const auto& [region, named] : sharing) {
    // The lookup goes to the document and not to `out`, so that only a region with a list of its
    // own can be named. With a: ["x"], b: "a" and c: "b", b shares a's list but c is refused.
    // Finding an array here also means the first pass stored that list, so the find below cannot
    // miss.
    const Node* holder = member(key, named);
    if (holder == nullptr || holder->kind != Node::Kind::Array) {
      return fmt::format("region_enums entry '{}' must be a list or name a region holding one", region);
    }
    out.insert_or_assign(region, out.find(named)->second);
  }
  if (out.empty()) return std::string("region_enums entries must not be empty");
  return std::nullopt;
}

// A missing list is an error but an empty one is accepted; the caller checks that the lists are
// not all empty together.
std::vector<std::string> read_runtime_list(const Node& runtimes, std::string_view name) {
  const Node* list = member(runtimes, name);
  if (!is_array(list)) {
    throw InternalFault(fmt::format("Embedded lambda_runtimes must contain a '{}' array", name));
  }
  std::vector<std::string> out;
  out.reserve(list->items.size());
  for (const Node& item : list->items) {
    if (!is_string(&item)) {
      throw InternalFault(fmt::format("Embedded lambda_runtimes '{}' entries must be strings", name));
    }
    out.push_back(item.text);
  }
  return out;
}

std::string read_runtime_date(const Node& record, std::string_view name) {
  const Node* value = member(record, name);
  if (!is_string(value)) {
    throw InternalFault(fmt::format("Embedded runtime lifecycle must contain a '{}' string", name));
  }
  return value->text;
}

}  // namespace

// One key's slice of the document and what has been worked out from it. `keep` owns the copied
// text that `text` points into and is null when the caller keeps the text alive. `answers_mu`
// guards `answers` only, because `lists` does its own once-only reading. In `answers`, an absent
// region is the key for the union over the known regions.
struct RegionEnumStore::Entry {
  std::string_view text;
  std::shared_ptr<const std::string> keep;
  ReadOnce<RegionLists> lists;
  std::mutex answers_mu;
  std::map<std::optional<std::string>, AllowedValues> answers;

  const RegionLists& get() const {
    return lists.get([this](RegionLists& out) { return read_region_lists(text, out); });
  }
};

Result<RegionEnumStore, std::string> RegionEnumStore::load(std::string_view region_enums_text, bool copy_text) {
  // The lists point into the text, or into one copy of it shared by the entries.
  std::shared_ptr<const std::string> kept;
  if (copy_text) {
    kept = std::make_shared<const std::string>(region_enums_text);
    // The view is moved onto the copy before indexing, so the slices cut from it below point into
    // the copy and not into the caller's text.
    region_enums_text = *kept;
  }
  RegionEnumStore store;
  store.entries_.reserve(256);
  // Only the outer object is split here; a damaged list inside a key goes unnoticed until that key
  // is asked for. A repeated key keeps its last slice.
  auto indexed = data_source::for_each_member(region_enums_text, 512, [&](std::string key, std::string_view lists) {
    auto entry = std::make_shared<Entry>();
    entry->text = lists;
    entry->keep = kept;
    store.entries_.insert_or_assign(std::move(key), std::move(entry));
  });
  if (indexed) return make_err(fmt::format("region_enums must be valid JSON: {}", *indexed));
  if (store.entries_.empty()) return make_err(std::string("region_enums must not be empty"));
  return store;
}

std::size_t RegionEnumStore::read_key_count() const {
  std::size_t n = 0;
  // Asks about the state without reading anything, so counting does not change the count.
  for (const auto& [key, entry] : entries_) n += entry->lists.is_read() ? 1 : 0;
  return n;
}

namespace {

// The views in the result point into the strings held by `regions`, so they last as long as the
// entry that holds both. A named region is looked up as given, even if it is not a known one; the
// known regions matter only for the union.
RegionEnumStore::AllowedValues region_allowed_values(const RegionEnumStore::RegionLists& regions,
                                                     std::optional<std::string_view> region) {
  if (region) {
    auto list = regions.find(*region);
    if (list == regions.end()) return std::nullopt;
    return std::vector<std::string_view>(list->second->begin(), list->second->end());
  }
  // Regions sharing a list add it once.
  std::set<std::string_view> united;
  std::vector<const std::vector<std::string>*> added;
  for (std::string_view known : template_model::regions::KNOWN_REGIONS) {
    auto list = regions.find(known);
    if (list == regions.end()) continue;
    // Compares list addresses, not contents. The set would drop the repeated values anyway, so
    // this only saves inserting a shared list again; two separate lists with equal values are both
    // inserted.
    if (std::find(added.begin(), added.end(), list->second.get()) != added.end()) continue;
    added.push_back(list->second.get());
    united.insert(list->second->begin(), list->second->end());
  }
  if (united.empty()) return std::nullopt;
  return std::vector<std::string_view>(united.begin(), united.end());
}

}  // namespace

const RegionEnumStore::AllowedValues& RegionEnumStore::allowed_values(std::string_view resource_type,
                                                                      std::string_view property_path,
                                                                      std::optional<std::string_view> region) const {
  // A miss must return a reference too, so the misses share this one empty answer.
  static const AllowedValues none;
  std::string key;
  key.reserve(resource_type.size() + 2 + property_path.size());
  // Builds the key as the document writes it: type "AWS::A::B" and path "C.D" give
  // "AWS::A::B::C.D".
  key.append(resource_type).append("::").append(property_path);
  auto entry = entries_.find(key);
  if (entry == entries_.end()) return none;
  Entry& e = *entry->second;
  // The lists are read before the lock is taken, so the mutex covers just the remembered answers.
  // Damaged lists raise InternalFault here, before anything is remembered.
  const RegionLists& regions = e.get();
  // Only the document's own regions are kept, whatever regions callers name.
  if (region && regions.find(*region) == regions.end()) return none;
  std::optional<std::string> asked;
  if (region) asked.emplace(*region);
  const std::lock_guard<std::mutex> lock(e.answers_mu);
  auto it = e.answers.find(asked);
  // The answer is worked out under the lock, so two threads asking the same thing do the work
  // once. The reference stays good after the lock is released because std::map does not move its
  // nodes and no answer is erased.
  if (it == e.answers.end()) it = e.answers.emplace(std::move(asked), region_allowed_values(regions, region)).first;
  return it->second;
}

// State shared by copies of a RegionTypeSet, so a read through one copy serves the others. `keep`
// may be null, in which case the caller's text must outlive the cell.
struct RegionTypeSet::Cell {
  std::string_view table;
  std::shared_ptr<const std::string> keep;
  ReadOnce<TextSet> types;
};

RegionTypeSet::RegionTypeSet(std::string_view table, std::shared_ptr<const std::string> keep)
    : cell_(std::make_shared<Cell>()) {
  cell_->table = table;
  cell_->keep = std::move(keep);
}

const TextSet& RegionTypeSet::get() const {
  const Cell& cell = *cell_;
  return cell.types.get([&cell](TextSet& types) -> std::optional<std::string> {
    types.reserve(2048);
    // Only the member names are kept; their values are ignored. A name that occurs twice ends up
    // in the set once.
    auto error = data_source::for_each_member(cell.table, 512, [&types](std::string name, std::string_view) {
      types.insert(std::move(name));
    });
    if (error) return fmt::format("region_resource_types must be valid JSON: {}", *error);
    return std::nullopt;
  });
}

bool RegionTypeSet::is_read() const noexcept { return cell_->types.is_read(); }

std::optional<std::string> load_region_resource_types(std::string_view text, RegionResourceTypes& out,
                                                      bool copy_text) {
  std::shared_ptr<const std::string> kept;
  if (copy_text) {
    kept = std::make_shared<const std::string>(text);
    text = *kept;
  }
  std::optional<std::string_view> table;
  // The first pass finds the outer member and the second splits it by region, both yielding slices
  // of the text. Other outer members are skipped, and a repeated one replaces the earlier slice.
  if (auto error = data_source::for_each_member(text, 512, [&table](const std::string& name, std::string_view value) {
        if (name == "region_resource_types") table = value;
      })) {
    return fmt::format("region_resource_types must be valid JSON: {}", *error);
  }
  if (!table || table->front() != '{') {
    return std::string("region_resource_types must contain a region_resource_types object");
  }
  std::vector<std::pair<std::string, std::string_view>> regions;
  if (auto error = data_source::for_each_member(*table, 512, [&regions](std::string name, std::string_view value) {
        regions.emplace_back(std::move(name), value);
      })) {
    return fmt::format("region_resource_types must be valid JSON: {}", *error);
  }
  if (regions.empty()) return std::string("region_resource_types must not be empty");
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  RegionResourceTypes loaded;
  loaded.reserve(regions.size());
  // A region whose value is a text shares the table of the region it names (one step), which
  // the document keeps once: the two share one set, read once.
  std::vector<std::pair<std::string, std::string>> sharing;
  for (auto& [region, types] : regions) {
    // The first character tells the kind of value, so a region's table need not be parsed to
    // classify it. A quoted name does go through the parser, which resolves any escapes in it.
    if (types.front() == '"') {
      auto named = sj::parse(types);
      if (!named || named->kind != Node::Kind::String) {
        return fmt::format("region_resource_types entry '{}' must be an object", region);
      }
      sharing.emplace_back(std::move(region), std::move(named->text));
      continue;
    }
    if (types.front() != '{') return fmt::format("region_resource_types entry '{}' must be an object", region);
    // Looks past the opening brace for the first non-blank character to spot an empty object
    // without parsing it. For "{  }" the index goes from 1 to 3 and lands on the closing brace, so
    // the region is refused.
    std::size_t inner = 1;
    while (inner < types.size() && blank(types[inner])) ++inner;
    if (types[inner] == '}') return fmt::format("region_resource_types entry '{}' must not be empty", region);
    loaded.insert_or_assign(std::move(region), RegionTypeSet(types, kept));
  }
  // Resolved against the regions holding a table only, before any sharing one joins them.
  std::vector<std::pair<std::string, RegionTypeSet>> shared;
  shared.reserve(sharing.size());
  for (auto& [region, named] : sharing) {
    const auto holder = loaded.find(named);
    if (holder == loaded.end()) {
      return fmt::format("region_resource_types entry '{}' must be an object or name a region holding one", region);
    }
    // Copying the holder copies its pointer to the cell, not the table. Because the results wait
    // in `shared`, a region that names another sharing region finds no holder and is refused,
    // whatever the document order.
    shared.emplace_back(std::move(region), holder->second);
  }
  for (auto& [region, types] : shared) loaded.insert_or_assign(std::move(region), std::move(types));
  // The last failing return is behind, so `out` may change now. A region's set is replaced, not
  // merged, and regions in `out` that this text does not name keep theirs.
  for (auto& [region, types] : loaded) out.insert_or_assign(region, std::move(types));
  return std::nullopt;
}

LifecycleStore LifecycleStore::load(std::string_view resource_lifecycle_text,
                                    std::string_view lambda_runtimes_text) {
  LifecycleStore store;
  {
    // The block ends the life of this parsed tree before the second document is parsed, so the two
    // are not held in memory together.
    auto doc = sj::parse(resource_lifecycle_text);
    if (!doc) {
      throw InternalFault(detail::with_detail("Embedded resource_lifecycle must be valid JSON", doc.error()));
    }
    const Node* table = member(*doc, "resource_lifecycle");
    if (!is_object(table)) {
      throw InternalFault("Embedded resource_lifecycle must contain a resource_lifecycle object");
    }
    if (table->items.empty()) throw InternalFault("Embedded resource_lifecycle must not be empty");
    store.resources.reserve(table->items.size());
    for (const Node& entry : table->items) {
      const Node* status = member(entry, "status");
      if (!is_string(status)) throw InternalFault("Embedded resource lifecycle entries must contain a status");
      if (status->text.empty()) throw InternalFault("Embedded resource lifecycle status must not be empty");
      LifecycleEntry record{status->text, std::nullopt};
      // The date is optional: if it is missing or not a string, the entry is stored without one,
      // whereas a bad status is fatal.
      if (const Node* date = member(entry, "date"); is_string(date)) record.date = date->text;
      store.resources.insert_or_assign(entry.key, std::move(record));
    }
  }
  auto doc = sj::parse(lambda_runtimes_text);
  if (!doc) {
    throw InternalFault(detail::with_detail("Embedded lambda_runtimes must be valid JSON", doc.error()));
  }
  const Node* runtimes = member(*doc, "lambda_runtimes");
  if (!is_object(runtimes)) {
    throw InternalFault("Embedded lambda_runtimes must contain a lambda_runtimes object");
  }
  // Read to check its shape and for the emptiness test below; the store does not keep it.
  const std::vector<std::string> current = read_runtime_list(*runtimes, "current");
  store.deprecated = read_runtime_list(*runtimes, "deprecated");
  store.create_blocked = read_runtime_list(*runtimes, "create_blocked");
  store.eol = read_runtime_list(*runtimes, "eol");
  if (current.empty() && store.deprecated.empty() && store.create_blocked.empty() && store.eol.empty()) {
    throw InternalFault("Embedded lambda_runtimes lists must not all be empty");
  }
  const Node* lifecycle = member(*runtimes, "lifecycle");
  if (!is_object(lifecycle)) {
    throw InternalFault("Embedded lambda_runtimes must contain a lifecycle object");
  }
  if (lifecycle->items.empty()) throw InternalFault("Embedded lambda runtime lifecycle must not be empty");
  store.runtimes.reserve(lifecycle->items.size());
  for (const Node& record : lifecycle->items) {
    RuntimeLifecycle runtime;
    // The three dates are required strings, kept as written with no check of their format. The
    // successor is optional and is left unset when it is not a string.
    runtime.deprecated = read_runtime_date(record, "deprecated");
    runtime.create_block = read_runtime_date(record, "create_block");
    runtime.update_block = read_runtime_date(record, "update_block");
    if (const Node* successor = member(record, "successor"); is_string(successor)) {
      runtime.successor = successor->text;
    }
    store.runtimes.insert_or_assign(record.key, std::move(runtime));
  }
  return store;
}

}  // namespace formwork::schema_validator

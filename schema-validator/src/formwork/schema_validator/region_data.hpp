#pragma once
// Region-scoped allowed values, region availability of resource types, and the
// lifecycle of resource types and function runtimes.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/result.hpp"
#include "formwork/schema_validator/string_map.hpp"

namespace formwork::schema_validator {

// Key "<resource type>::<property path>" -> region name -> allowed values, each list
// in document order; a region whose value names another region of the key shares that
// region's list (one step), so the document keeps a list once. The document is indexed by key when loaded; a key's lists are read
// the first time they are asked for (once, whichever thread asks first).
class RegionEnumStore {
 public:
  // Region -> its list; regions that share a list hold the same one.
  using RegionLists = TextMap<std::shared_ptr<const std::vector<std::string>>>;

  // Indexes the REGION_ENUMS document text; an error text for damaged structure or an
  // empty document. A key whose lists are damaged (not lists of strings, or empty) raises
  // InternalFault when it is first asked for. The store reads from a copy of the text, or,
  // with `copy_text` false, from the text itself, which must then outlive the store (the
  // embedded documents live as long as the process).
  static Result<RegionEnumStore, std::string> load(std::string_view region_enums_text, bool copy_text = true);

  // The values allowed for the property at `property_path` ("." between segments,
  // no leading "Properties.") of `resource_type`. With a region: that region's
  // list as stored. Without: the union over the known regions, sorted by byte
  // order, each value once; region keys that are not known regions never count.
  // Nothing when the key (or the given region, or every known region) has no list.
  // Worked out once per key and region and kept: the schema walk asks for every value of
  // such a property.
  using AllowedValues = std::optional<std::vector<std::string_view>>;
  const AllowedValues& allowed_values(std::string_view resource_type, std::string_view property_path,
                                      std::optional<std::string_view> region) const;

  // How many keys the document has, and how many of them have been read.
  std::size_t key_count() const noexcept { return entries_.size(); }
  std::size_t read_key_count() const;

 private:
  struct Entry;
  TextMap<std::shared_ptr<Entry>> entries_;
};

// The resource types one region offers: the text of the region's table, read into a set the
// first time the region is asked about (once, whichever thread asks first). Copies share it.
class RegionTypeSet {
 public:
  RegionTypeSet(std::string_view table, std::shared_ptr<const std::string> keep);
  // The set; a table whose names cannot be read raises InternalFault.
  const TextSet& get() const;
  bool is_read() const noexcept;

 private:
  struct Cell;
  std::shared_ptr<Cell> cell_;
};

// Region name -> the resource types the region offers.
using RegionResourceTypes = TextMap<RegionTypeSet>;

// Reads the REGION_RESOURCE_TYPES document text into `out`, replacing the set of
// every region it names; `out` changes only when the whole document is sound (every
// region a non-empty object, or the name of a region holding one, whose set it then shares;
// each region's names are read on first use).
// Returns an error text for damaged data. The sets read from a copy of the text, or, with
// `copy_text` false, from the text itself, which must then outlive them.
std::optional<std::string> load_region_resource_types(std::string_view text, RegionResourceTypes& out,
                                                      bool copy_text = true);

struct LifecycleEntry {
  std::string status;               // never empty
  std::optional<std::string> date;  // present, possibly empty, when the document gives a string
};

struct RuntimeLifecycle {
  std::string deprecated;
  std::string create_block;
  std::string update_block;
  std::optional<std::string> successor;
};

struct LifecycleStore {
  TextMap<LifecycleEntry> resources;
  std::vector<std::string> deprecated;
  std::vector<std::string> create_blocked;
  std::vector<std::string> eol;
  TextMap<RuntimeLifecycle> runtimes;

  // Reads the RESOURCE_LIFECYCLE and LAMBDA_RUNTIMES document texts. Damaged data
  // raises InternalFault.
  static LifecycleStore load(std::string_view resource_lifecycle_text,
                             std::string_view lambda_runtimes_text);
};

}  // namespace formwork::schema_validator

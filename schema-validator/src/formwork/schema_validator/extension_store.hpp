#pragma once
// ExtensionStore: extra schema fragments for some resource types, applied by the
// schema walk after a resource's own schema. The document names types in its own
// casing ("Aws::Ec2::Instance"); `remap_keys` files each list under the schema type
// name it stands for, once, so that every later lookup is by exact text.
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/schema_validator/string_map.hpp"

namespace formwork::schema_validator {

class ExtensionStore {
 public:
  using Fragments = std::vector<Json>;

  // Reads the EXTENSIONS document text: an object from type name to a non-empty
  // list of fragments. Damaged data raises InternalFault.
  static ExtensionStore load(std::string_view extensions_text);

  // Re-keys every entry whose key is not a schema type name but equals one when
  // both are lower-cased; an entry already under that name is replaced. Entries
  // that match no schema type name stay under their own key.
  template <typename SchemaMap>
  void remap_keys(const SchemaMap& schemas) {
    std::vector<std::string_view> names;
    names.reserve(schemas.size());
    for (const auto& entry : schemas) names.emplace_back(entry.first);
    remap_keys_to(names);
  }

  // The fragments of `resource_type` (exact text), in document order, or nullptr.
  const Fragments* get(std::string_view resource_type) const;

  const TextMap<Fragments>& entries() const noexcept { return entries_; }

 private:
  void remap_keys_to(const std::vector<std::string_view>& schema_type_names);

  TextMap<Fragments> entries_;
};

}  // namespace formwork::schema_validator

#pragma once
// RefTypeStore: the JSON type that `Ref` to a resource of a given type returns and
// the JSON type each `Fn::GetAtt` attribute returns, as the schema walk compares
// them with the type a property expects.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/data_source/getatt_data.hpp"
#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/data_source/schema/derivations.hpp"
#include "formwork/schema_validator/string_map.hpp"

namespace formwork::schema_validator {

using data_source::GetattData;
using data_source::compiled_schema::CompiledSchema;

// The GetAtt return-type overrides of the embedded data, read once per process.
// A damaged document raises InternalFault at every call.
const data_source::derived::GetattOverrides& shared_getatt_return_type_overrides();

class RefTypeStore {
 public:
  // Reads the REF_TYPES document text and takes a reference to `getatt` (the
  // process-wide GetAtt data in production). Damaged data raises InternalFault.
  static RefTypeStore load(std::string_view ref_types_text,
                           std::shared_ptr<const GetattData> getatt);
  // The same over the process-wide GetAtt data.
  static RefTypeStore load(std::string_view ref_types_text);

  // The JSON type name `Ref` to a resource of `resource_type` returns.
  std::optional<std::string_view> ref_type_for(std::string_view resource_type) const;
  // The JSON type name `Fn::GetAtt` of `attribute` returns for `resource_type`.
  std::optional<std::string_view> getatt_type_for(std::string_view resource_type,
                                                  std::string_view attribute) const;

  // Replaces the facts of the schema's type with those derived from `schema` (its
  // final form after an overlay): the Ref type and the GetAtt attribute names and
  // types; a fact that cannot be derived is removed. The GetAtt data is copied
  // before its first change, so no other holder ever sees the change.
  void update_from_schema(const CompiledSchema& schema);
  void update_from_schema(const CompiledSchema& schema,
                          const data_source::derived::GetattOverrides& overrides);

  const TextMap<std::string>& ref_returns() const noexcept { return ref_returns_; }
  const std::shared_ptr<const GetattData>& getatt_data() const noexcept { return getatt_data_; }
  const TextMap<std::vector<std::string>>& format_compatible_types() const noexcept {
    return format_compatible_types_;
  }

 private:
  GetattData& private_getatt_data();

  TextMap<std::string> ref_returns_;
  std::shared_ptr<const GetattData> getatt_data_;
  TextMap<std::vector<std::string>> format_compatible_types_;
  // Set once `getatt_data_` points at a copy this store made (never a const object).
  bool getatt_copied_ = false;
};

}  // namespace formwork::schema_validator

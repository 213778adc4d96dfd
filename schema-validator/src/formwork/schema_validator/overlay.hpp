#pragma once
// Caller overlay schemas: the checks that refuse an overlay the compiled form could
// not enforce in full, and its application to a store (registration of a new type,
// or a merge into the stored schema of an existing one). A rejected overlay leaves
// the store exactly as it was.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/result.hpp"
#include "formwork/data_source/schema/compiled_schema.hpp"

namespace formwork::schema_validator {

class CompiledSchemaStore;

// The rejection of one overlay schema.
struct SchemaOverlayError {
  // In this order; the order is part of the contract.
  enum class Kind : std::uint8_t {
    MissingTypeName = 0,
    NotAnObject,
    TooDeep,
    Unsupported,
    StatesNothing,
    DefinitionCycle,
    RefChainTooLong,
    EnumConflict,
    DanglingReference,
  };

  Kind kind = Kind::MissingTypeName;
  std::string type_name;
  // Unsupported: the node path; EnumConflict and DanglingReference: the property's
  // location in the compiled schema.
  std::string path;
  std::string what;                   // Unsupported: what cannot be represented
  std::string definition;             // RefChainTooLong: the start; DanglingReference: the target
  std::vector<std::string> chain;     // DefinitionCycle: the names, the repeated one last
  std::uint32_t count = 0;            // TooDeep: the limit; RefChainTooLong: the hops

  std::string message() const;
  friend bool operator==(const SchemaOverlayError&, const SchemaOverlayError&) = default;
};

// Deepest nesting of JSON values an overlay may have (the root is level 1).
inline constexpr std::uint32_t OVERLAY_DEPTH_LIMIT = 128;
// Most `$ref` links between definitions that can be followed.
inline constexpr std::uint32_t OVERLAY_REF_CHAIN_LIMIT = 63;

// Checks `schema`, compiles it and registers it under `type_name` (true) or merges
// it into the stored schema of that exact name (false). On error the store is
// unchanged.
Result<bool, SchemaOverlayError> apply_overlay(CompiledSchemaStore& store,
                                               std::string_view type_name, const Json& schema);

}  // namespace formwork::schema_validator

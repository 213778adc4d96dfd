#pragma once
// Caller overlay schemas: the checks that refuse an overlay the compiled form could
// not enforce in full, and its application to a store (registration of a new type,
// or a merge into the stored schema of an existing one). A rejected overlay leaves
// the store exactly as it was.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Applies the overlays of one validator build in turn. Each is checked and applied as
// `apply_overlay` does, but a type merged again is merged in place and only what the merge
// changes is checked again, so many overlays of one type cost time linear in their total size.
// A rejected overlay may leave the store changed: the build discards it. `finish` brings the
// Ref and GetAtt types of every type it touched up to date.
class OverlayBatch {
 public:
  OverlayBatch();
  ~OverlayBatch();
  OverlayBatch(const OverlayBatch&) = delete;
  OverlayBatch& operator=(const OverlayBatch&) = delete;

  Result<bool, SchemaOverlayError> apply(CompiledSchemaStore& store, std::string_view type_name, const Json& schema);
  void finish(CompiledSchemaStore& store);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

namespace overlay {

using data_source::compiled_schema::CompiledSchema;

// The first value nested deeper than the limit gives `TooDeep`; an explicit stack.
std::optional<SchemaOverlayError> check_depth(std::string_view type_name, const Json& schema);
// Whether every keyword and shape of the raw schema has a faithful compiled form;
// the first fault met in walk order gives `Unsupported`.
std::optional<SchemaOverlayError> check_supported(std::string_view type_name, const Json& schema);
// True when the compiled overlay states no property, definition or constraint.
bool states_nothing(const CompiledSchema& schema);
// Definition reference cycles and over-long chains, then properties carrying both
// kinds of allowed-values list. For a merged schema, `before` is the stored schema it was
// merged from: a reference fault that one already had from the same definition is not
// the overlay's and passes.
std::optional<SchemaOverlayError> validate_schema(const CompiledSchema& schema,
                                                  const CompiledSchema* before = nullptr);
// (location, missing definition name) of every reference to an undefined
// definition, sorted by location, then name.
std::vector<std::pair<std::string, std::string>> find_dangling_refs(const CompiledSchema& schema);
// `DanglingReference` for the first entry of `find_dangling_refs`, if any.
std::optional<SchemaOverlayError> first_dangling_ref(const CompiledSchema& schema);
// Folds a compiled overlay into a copy of the stored schema of its type.
void merge_schema(CompiledSchema& target, CompiledSchema overlay);

}  // namespace overlay

}  // namespace formwork::schema_validator

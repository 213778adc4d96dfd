#pragma once
// The provider-schema compiler: turns one resource-provider schema (registry JSON
// schema format, already parsed) into the compiled form. It is lenient: it never
// fails, reads only the keywords it knows and leaves out members of an unexpected
// JSON type. Rejecting malformed caller schemas is the overlay checks' job.
//
// With `ref_only` on, a property schema naming a local definition through `$ref`
// compiles to that reference alone (the form of the built-in schema document).
#include <optional>
#include <string>

#include "formwork/data_source/schema/compiled_schema.hpp"

namespace formwork::data_source::compiled_schema {

// Deepest JSON nesting the compiler descends into. Caller schemas are refused
// far earlier (128 levels); this only guards against values built in code.
inline constexpr std::size_t COMPILE_DEPTH_LIMIT = 512;

CompiledSchema compile_schema(const std::string& type_name, const Json& schema);
CompiledSchema compile_schema_with(const std::string& type_name, const Json& schema,
                                   bool ref_only);
PropSchema compile_prop_with(const Json& schema, bool ref_only);
PropType compile_prop_type(const Json& value);
std::optional<IfThenElse> compile_if_then_else(const Json& schema, bool ref_only);
ConditionSchema compile_condition_schema(const Json& value, bool ref_only);
NameList convert_property_paths(const Json& value);
NameList str_arr(const Json* value);
DependencyMap str_map(const Json* value);

}  // namespace formwork::data_source::compiled_schema

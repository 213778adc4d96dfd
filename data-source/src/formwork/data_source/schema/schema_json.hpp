#pragma once
// The JSON form of the compiled records: the writer that produces the embedded
// compiled-schema document, and the readers that load it back.
//
// Writing: `type_name`, `properties`, `definitions`, `required`,
// `additional_properties` and `read_only_properties` of a schema always appear;
// every other member only when non-empty or present. The overlay-only marks are
// never written.
//
// Reading: members are matched exactly; unknown ones are skipped; a member given
// twice in one record fails (a key repeated inside a map keeps its last value);
// null in an optional member means absent; `condition` of a conditional is
// required; the marks always start false.
#include <map>
#include <string>
#include <string_view>

#include "formwork/common/result.hpp"
#include "formwork/data_source/schema/compiled_schema.hpp"

namespace formwork::data_source::schema_json {

using compiled_schema::CompiledSchema;
using compiled_schema::ConditionSchema;
using compiled_schema::IfThenElse;
using compiled_schema::PropSchema;
using compiled_schema::PropType;

using CompiledSchemaMap = std::map<std::string, CompiledSchema>;

Json to_json(const CompiledSchema& schema);
Json to_json(const PropSchema& schema);
Json to_json(const IfThenElse& conditional);
Json to_json(const ConditionSchema& condition);
Json to_json(const PropType& type);
// The whole document: type name -> schema, in key order.
Json to_json(const CompiledSchemaMap& schemas);

// Most nested arrays and objects the readers accept in a document.
inline constexpr std::size_t DOCUMENT_DEPTH_LIMIT = 512;

struct SchemaReadError {
  std::string message;
};

// The compiled-schema document: one JSON object, type name -> schema.
Result<CompiledSchemaMap, SchemaReadError> read_compiled_schemas(std::string_view text);
Result<CompiledSchema, SchemaReadError> read_compiled_schema(std::string_view text);
// The same for a record of the document embedded in this library, which is strict JSON by
// construction (written by its generator, and every record is read by the checked reader
// above in the tests): the whole-text syntax check, which costs as much as the reading
// itself, and the search for repeated members are left out. Never for text from outside
// the library.
Result<CompiledSchema, SchemaReadError> read_embedded_compiled_schema(std::string_view text);
Result<PropSchema, SchemaReadError> read_prop_schema(std::string_view text);
Result<IfThenElse, SchemaReadError> read_if_then_else(std::string_view text);
Result<ConditionSchema, SchemaReadError> read_condition_schema(std::string_view text);

}  // namespace formwork::data_source::schema_json

#pragma once
// Facts derived from one compiled schema: the JSON type of a property path, the
// type `Ref` returns, the types of the GetAtt attributes, the primary identifier
// the rules use, the schema-metadata entry the engines read, and the value kinds
// of each top-level property. The built-in reference documents are produced by
// exactly these functions, so run-time derivations for caller schemas agree with
// them by construction.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "formwork/common/result.hpp"
#include "formwork/data_source/schema/compiled_schema.hpp"

namespace formwork::data_source::derived {

using compiled_schema::CompiledSchema;
using compiled_schema::NameList;
using compiled_schema::PropMap;
using compiled_schema::PropSchema;

// resource type -> attribute -> JSON type name
using GetattOverrides = std::map<std::string, std::map<std::string, std::string>>;
using AttributeTypes = std::map<std::string, std::string>;
using ReadOnlySet = std::unordered_set<std::string>;

// Reads the GetAtt return-type override document; errors are the fixed fault texts.
Result<GetattOverrides, std::string> parse_getatt_return_type_overrides(std::string_view text);

// The type name of a property schema after following its references: the single
// name, or the first non-"null" name of a list.
std::optional<std::string> primary_type(const PropSchema& prop, const PropMap& definitions);

// The JSON type of the property at a "."-separated path below the top level.
std::optional<std::string> resolve_property_type(const CompiledSchema& schema,
                                                 std::string_view path);
// The step of `resolve_property_type` over the remaining segments; `visited`
// holds the reference names passed on this path. Runs in a loop, so a path of
// any length uses constant stack.
std::optional<std::string> resolve_nested_property_type(const CompiledSchema& schema,
                                                        const std::vector<std::string>& segments,
                                                        const PropMap& properties,
                                                        std::set<std::string>& visited);

std::optional<std::string> derive_ref_return_type(const CompiledSchema& schema,
                                                  const ReadOnlySet& read_only);
AttributeTypes derive_getatt_attribute_types(const CompiledSchema& schema,
                                             const GetattOverrides& overrides);

ReadOnlySet read_only_set(const CompiledSchema& schema);

// GetAtt attribute names: the read-only paths, sorted, without repeats.
NameList getatt_attribute_names(const CompiledSchema& schema);

// The primary identifier the rules use: the fixed override where there is one,
// else the schema's own when it is non-empty, holds no read-only name and no
// nested path.
std::optional<NameList> primary_identifier_entry(const CompiledSchema& schema);

// Whether CloudFormation never replaces a resource of the type on update: its schema names
// no create-only and no conditionally create-only property. A serverless type is never
// counted: its schema comes from the SAM specification, which does not say, and the
// resources the transform makes of it have schemas of their own.
bool never_replaced(const CompiledSchema& schema);

// The schema-metadata entry of one type (members omitted when empty).
Json schema_metadata_entry(const CompiledSchema& schema);

// A numeric bound as the metadata writes it: a whole number within 2^63 becomes a
// (saturated) signed integer, another finite value stays a float, a non-finite
// value gives nothing.
std::optional<Json> bound_json(double value);

// The format names whose values a `Ref` to one of the listed types yields.
Json format_compatible_types();

// ---- value kinds of top-level properties ----

enum class PropertyValueType { Other = 0, Array, Object, Boolean, Integer, Number, String };

std::string_view to_string(PropertyValueType t);

struct ResourceSchemaMetadata {
  std::string type_name;
  std::map<std::string, std::set<PropertyValueType>> property_value_types;
  std::set<std::string> required;
  std::set<std::string> read_only_properties;
  std::set<std::string> primary_identifier;
};

// Composition members are examined to depth 63; deeper counts as `Other`.
inline constexpr std::size_t VALUE_TYPE_DEPTH_LIMIT = 63;

void collect_value_types(const PropSchema& prop, const PropMap& definitions, std::size_t depth,
                         std::set<PropertyValueType>& out);
ResourceSchemaMetadata resource_schema_metadata(const CompiledSchema& schema);

}  // namespace formwork::data_source::derived

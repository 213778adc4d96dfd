#include "formwork/schema_validator/overlay.hpp"

#include <fmt/format.h>

#include "formwork/schema_validator/compiled_schema_store.hpp"

namespace formwork::schema_validator {

std::string SchemaOverlayError::message() const {
  switch (kind) {
    case Kind::MissingTypeName:
      return "Additional schema is missing a resource type name (no explicit type name and none "
             "in the schema)";
    case Kind::NotAnObject:
      return fmt::format(
          "Invalid additional schema for '{}': expected a JSON object describing a "
          "CloudFormation resource provider schema",
          type_name);
    case Kind::TooDeep:
      return fmt::format(
          "Invalid additional schema for '{}': nested deeper than the supported limit of {} "
          "levels",
          type_name, count);
    case Kind::Unsupported:
      return fmt::format(
          "Invalid additional schema for '{}': {} at '{}'. Applying it would validate less "
          "than the schema states",
          type_name, what, path);
    case Kind::StatesNothing:
      return fmt::format(
          "Invalid additional schema for '{}': the schema states no properties, definitions or "
          "constraints, so applying it would have no effect",
          type_name);
    case Kind::DefinitionCycle:
      return fmt::format(
          "Invalid additional schema for '{}': definitions reference each other in a cycle ({})",
          type_name, fmt::join(chain, " -> "));
    case Kind::RefChainTooLong:
      return fmt::format(
          "Invalid additional schema for '{}': the '$ref' chain starting at definition '{}' is "
          "{} hops long, more than the {} that can be resolved, so the constraints at the end "
          "of it would not be enforced",
          type_name, definition, count, OVERLAY_REF_CHAIN_LIMIT);
    case Kind::EnumConflict:
      return fmt::format(
          "Invalid additional schema for '{}': property '{}' would carry both a case-sensitive "
          "and a case-insensitive list of allowed values",
          type_name, path);
    case Kind::DanglingReference:
      return fmt::format(
          "Invalid additional schema for '{}': after every overlay was applied, '{}' still "
          "references '#/definitions/{}', which no overlay defines, so nothing would constrain "
          "it",
          type_name, path, definition);
  }
  return {};
}

Result<bool, SchemaOverlayError> apply_overlay(CompiledSchemaStore& /*store*/,
                                               std::string_view type_name,
                                               const Json& /*schema*/) {
  return make_err(SchemaOverlayError{.kind = SchemaOverlayError::Kind::StatesNothing,
                                     .type_name = std::string(type_name)});
}

}  // namespace formwork::schema_validator

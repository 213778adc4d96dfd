#pragma once
// Classification of one AWS CLI command: the kind of API operation it performs and the
// CloudFormation resource type it concerns, read from the command record, the operation
// catalog and the set of types with a schema. No template is read and nothing is kept.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/result.hpp"
#include "formwork/validation_engine/cli/adapter_registry.hpp"
#include "formwork/validation_engine/cli/command.hpp"
#include "formwork/validation_engine/cli/schema_facts.hpp"

namespace formwork::validation_engine::cli {

struct Classification {
  AwsCliOperationKind kind = AwsCliOperationKind::UnmappedMutation;
  std::vector<std::string> resource_types;  // empty or one type
  friend bool operator==(const Classification&, const Classification&) = default;
};

// The words of an UpperCamelCase operation name: a word starts where a digit meets a
// non-digit, where a lower-case letter is followed by an upper-case one, and before the
// last capital of a run of capitals that a lower-case letter follows ("DBCluster" gives
// "DB", "Cluster"). Only ASCII letters and digits count; the empty name has no words.
std::vector<std::string_view> operation_words(std::string_view operation_name);

// The verb of an operation name: its first word, or its second after a qualifier
// ("Batch", "Transact", "Admin", "Bulk"); empty for the empty name.
std::string_view operation_verb(std::string_view operation_name);

// The request's "TypeName" when it is a string naming a type with a schema.
std::optional<std::string> explicit_valid_type_name(const AwsCliCommandContext& command,
                                                    const SchemaFacts& schemas);

// Classifies the command; the only error is the catalog's load error.
Result<Classification, CatalogLoadError> classify_command(const AwsCliCommandContext& command,
                                                          const SchemaFacts& schemas,
                                                          const AdapterRegistry& catalog);

// ASCII letters folded to lower case, every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace formwork::validation_engine::cli

#pragma once
// Turns a request's parameters into the top-level properties of the one resource its
// catalog adapter names, or says why the request has no faithful CloudFormation form.
// Checks the adapter against the type's schema on the way: a mapping that repeats a
// source or target, or targets a property the type lacks or that a caller cannot set,
// is a defect of the catalog and an error.
#include <string>
#include <unordered_map>
#include <variant>

#include "formwork/common/json.hpp"
#include "formwork/common/result.hpp"
#include "formwork/validation_engine/cli/catalog.hpp"
#include "formwork/validation_engine/cli/command.hpp"
#include "formwork/validation_engine/cli/schema_facts.hpp"

namespace formwork::validation_engine::cli {

struct AdapterMappingOutcome {
  // The properties, a JSON object with its members in ascending byte order of the names
  // (possibly empty).
  struct Mapped {
    Json properties;
  };
  // Why the request cannot be stated as the resource's properties.
  struct Rejected {
    std::string reason;
  };
  std::variant<Mapped, Rejected> value;
};

// The error is a catalog defect naming the adapter ("adapter {service}:{operation} ...").
Result<AdapterMappingOutcome, std::string> map_adapter_properties(
    const std::unordered_map<std::string, AwsCliValue>& parameters,
    const ResourceSchemaMetadata& metadata, const OperationAdapter& adapter);

}  // namespace formwork::validation_engine::cli

#pragma once
// The three engine objects the host validates with. Each pairs one rule engine with the
// schema validator built from the same construction record; both live as long as the object
// and never change. Every fallible operation turns an unexpected fault inside it into an
// ordinary error ("Internal validation error: ..."), so the object stays usable.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "formwork/bindings_python/records.hpp"
#include "formwork/common/result.hpp"
#include "formwork/diagnostics/output.hpp"
#include "formwork/rules/registry.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/cli/command.hpp"
#include "formwork/validation_engine/engine/engine.hpp"
#include "formwork/validation_engine/engine/engine_config.hpp"

namespace formwork::bindings_python {

namespace ve = validation_engine::engine;

// The pipeline's configuration for one call; absent fields take Detailed, Info, not strict
// and built-in rules on. The pseudo-parameter overrides are copied as given: an absent region
// stays absent.
ve::ValidateConfig to_core(const ValidateConfig& config);

// Why the call's configuration cannot be meant as given, naming the field: a service filter
// that is no service prefix ("ec2" for "AWS::EC2") or a region override that names no known
// region would silently match nothing. None when it can.
std::optional<std::string> config_error(const ValidateConfig& config);

// The error of a region argument or field that names no known region, or none.
std::optional<std::string> region_error(std::string_view field, const std::optional<std::string>& region);

// The bytes to reserve before encoding a report: a finding takes a few hundred bytes, so the
// encoding grows its buffer once rather than a dozen times.
std::size_t encoded_size_hint(const diagnostics::output::ValidationReport& report);

// The error of a fault caught at an operation boundary.
ValidationError internal_fault_error(const std::exception_ptr& fault);

// Runs `body` (returning a Result<T, ValidationError>) and turns any exception escaping it
// into the internal-fault error. Only a failure to build that error escapes.
template <class Body>
auto capture_faults(Body&& body) -> std::invoke_result_t<Body> {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return make_err(internal_fault_error(std::current_exception()));
  }
}

template <class T>
using Fallible = Result<T, ValidationError>;

// What the three engine objects share: the engine, its validator and the four operations.
class EngineObject {
 public:
  EngineObject(std::unique_ptr<const ve::ValidationEngine> engine,
               std::unique_ptr<const schema_validator::SchemaValidator> validator)
      : validator_(std::move(validator)), engine_(std::move(engine)) {}

  // One template end to end; the report projected at the configuration's detail level. A
  // template that cannot be read is a report with status Error, not an error.
  Fallible<diagnostics::output::ValidationReport> validate_template(std::string_view template_bytes,
                                                                   ValidateConfig config,
                                                                   std::string file_path) const;
  Fallible<validation_engine::cli::AwsCliCommandValidation> validate_aws_cli_command(
      validation_engine::cli::AwsCliCommandContext request) const;
  Fallible<std::vector<rules::RuleInfo>> list_rules() const;
  std::string_view engine_name() const { return engine_->engine_name(); }

  const ve::ValidationEngine& engine() const { return *engine_; }
  const schema_validator::SchemaValidator& validator() const { return *validator_; }

 private:
  // The validator is declared first so it outlives the engine built over it.
  std::unique_ptr<const schema_validator::SchemaValidator> validator_;
  std::unique_ptr<const ve::ValidationEngine> engine_;
};

// The built-in rules and the caller's CEL and Guard rules in a CEL engine ("cel").
class PyCelEngine final : public EngineObject {
 public:
  static Fallible<PyCelEngine> create(validation_engine::EngineConfig config);
  using EngineObject::EngineObject;
};

// The built-in policies and the caller's Rego and Guard rules in a Rego engine ("rego").
class PyRegoEngine final : public EngineObject {
 public:
  static Fallible<PyRegoEngine> create(validation_engine::EngineConfig config);
  using EngineObject::EngineObject;
};

// The composite engine ("composite").
class PyCompositeEngine final : public EngineObject {
 public:
  static Fallible<PyCompositeEngine> create(validation_engine::CompositeEngineConfig config);
  using EngineObject::EngineObject;
};

}  // namespace formwork::bindings_python

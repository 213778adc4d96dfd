#pragma once
// The records through which the host describes one AWS CLI command and receives the
// outcome of its validation, and the typed value that carries each request parameter.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/diagnostics/output.hpp"

namespace formwork::validation_engine::cli {

// A value from an AWS CLI command. Unlike JSON it keeps byte strings apart from text,
// and `Unsupported` marks a run-time value the host cannot represent.
struct AwsCliValue {
  struct Null {
    friend bool operator==(const Null&, const Null&) = default;
  };
  struct Bytes {
    std::vector<std::uint8_t> value;
    friend bool operator==(const Bytes&, const Bytes&) = default;
  };
  struct Unsupported {
    std::string type_name;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  using Array = std::vector<AwsCliValue>;
  // Entries of a map value; the host's map has no order and keys are unique.
  using Object = std::vector<std::pair<std::string, AwsCliValue>>;

  // Alternatives in wire order (index + 1 is the wire variant index).
  using Variant = std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string,
                               Bytes, Array, Object, Unsupported>;
  Variant value;

  // The special members are defined out of line: the alternatives hold the type itself,
  // which some standard libraries can only destroy once the class is complete.
  AwsCliValue();
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, AwsCliValue>)
  AwsCliValue(T&& v) : value(std::forward<T>(v)) {}  // NOLINT(implicit): a value of any alternative
  AwsCliValue(const AwsCliValue&);
  AwsCliValue(AwsCliValue&&) noexcept;
  AwsCliValue& operator=(const AwsCliValue&);
  AwsCliValue& operator=(AwsCliValue&&) noexcept;
  ~AwsCliValue();

  // Nesting deeper than this converts to no JSON value, like a value JSON cannot hold.
  static constexpr std::size_t MAX_JSON_DEPTH = 512;

  // The value as JSON, or nothing when it (or any item or entry, at any depth) has no
  // JSON form: bytes, unsupported values, NaN and the infinities.
  std::optional<Json> json_value() const;

  friend bool operator==(const AwsCliValue& a, const AwsCliValue& b);
};

// One command as the host describes it.
struct AwsCliCommandContext {
  std::string service_name;    // compared without regard to ASCII case
  std::string operation_name;  // UpperCamelCase API name, compared exactly
  std::unordered_map<std::string, AwsCliValue> parameters;
  std::optional<std::string> service_prefix;  // carried for the host only
  std::optional<std::string> http_method;
  std::optional<bool> is_read_only;
};

enum class AwsCliOperationKind : std::uint8_t {
  ReadOnly,
  CloudFormationCreate,
  CloudFormationUpdate,
  CloudFormationDelete,
  DataPlaneMutation,
  UnmappedMutation,
};

enum class AwsCliTemplateSource : std::uint8_t {
  TemplateBody,
  CloudControlDesiredState,
  SynthesizedCreate,
  SynthesizedUpdate,
};

enum class AwsCliCommandValidationStatus : std::uint8_t { Validated, Skipped };

// The outcome of one command. `template_source`, `report` and `template_bytes` are
// present exactly when `status` is Validated.
struct AwsCliCommandValidation {
  AwsCliOperationKind operation_kind = AwsCliOperationKind::ReadOnly;
  AwsCliCommandValidationStatus status = AwsCliCommandValidationStatus::Skipped;
  std::optional<AwsCliTemplateSource> template_source;
  std::vector<std::string> resource_types;  // empty or one type
  std::string reason;
  std::optional<diagnostics::output::ValidationReport> report;
  std::optional<std::vector<std::uint8_t>> template_bytes;
};

}  // namespace formwork::validation_engine::cli

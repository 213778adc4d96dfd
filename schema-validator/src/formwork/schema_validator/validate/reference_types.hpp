#pragma once
// Types of values only deployment determines (parameter references, Ref and GetAtt of other
// resources) compared with a property's expected type, and the process-wide tables of named
// format patterns.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/schema_validator/ref_type_store.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "formwork/patterns/ecma_pattern.hpp"

namespace formwork::schema_validator {

// One format's pattern text, compiled the first time the format is looked up (once,
// whichever thread asks first).
class FormatPattern {
 public:
  explicit FormatPattern(std::string_view text);
  // The compiled pattern, or null when the text does not compile.
  const formwork::patterns::ecma::CompiledPattern* get() const;
  bool is_compiled() const noexcept;

 private:
  struct Cell;
  std::shared_ptr<Cell> cell_;
};

// Format name to its pattern.
using FormatPatternTable = std::unordered_map<std::string, FormatPattern>;

// The formats property validation checks, built once per process on first use; each
// pattern is compiled when its format is first looked up.
const FormatPatternTable& format_patterns();
// The further formats only the composition matcher consults, built once per process.
const FormatPatternTable& branch_format_patterns();
// The (name, pattern text) rows the two tables are built from, in table order.
const std::vector<std::pair<std::string_view, std::string_view>>& format_pattern_rows();
const std::vector<std::pair<std::string_view, std::string_view>>& branch_format_pattern_rows();
// The compiled pattern of a format in one table (compiled now on its first lookup), or null
// for a format the table lacks or whose pattern does not compile.
const formwork::patterns::ecma::CompiledPattern* find_format_pattern(const FormatPatternTable& table,
                                                                     std::string_view name);

// The JSON type a template parameter of the declared type yields.
std::string_view parameter_json_type(std::string_view parameter_type);
// Whether a value of the actual type can stand where the expected type is asked for.
bool single_type_compatible(std::string_view actual, std::string_view expected);

// Appends at most one finding when the property's value is a parameter or a resource
// reference whose type cannot agree with the schema's type.
void validate_reference_type(std::vector<diagnostics::Diagnostic>& findings, const RefTypeStore& ref_types,
                             const SemanticModel& model, std::string_view logical_id,
                             std::string_view property_path,
                             const data_source::compiled_schema::PropSchema& schema);
// Where conditions rule out a parameter's Default, the parameter's value is unknown there, as
// for a parameter without one. The Default read at `source_path` (the property's own path, or
// the branch of an Fn::If that `scenario` chooses) is judged by the parameter's declared type
// under each condition's truth, added to `scenario`, that rules the Default out.
void validate_type_where_default_ruled_out(std::vector<diagnostics::Diagnostic>& findings,
                                           const SemanticModel& model, std::string_view logical_id,
                                           std::string_view property_path, std::string_view source_path,
                                           const ConditionScenario& scenario,
                                           const data_source::compiled_schema::PropSchema& schema);
// The same judgement for each alternative that conditions choose at the path (an Fn::If around
// the value or above it), each finding under its alternative's scenario: a parameter or
// reference in a branch is judged as it is written directly. Alternatives without a scenario
// are the direct form's and left to `validate_reference_type`.
void validate_reference_type_in_branches(std::vector<diagnostics::Diagnostic>& findings,
                                         const RefTypeStore& ref_types, const SemanticModel& model,
                                         std::string_view logical_id, std::string_view property_path,
                                         const data_source::compiled_schema::PropSchema& schema);

}  // namespace formwork::schema_validator

#pragma once
// Why a value fails a schema: the value-level matcher of schema validation (every reason,
// recursing into items, members, nested compositions and fully enforced conditionals, to a
// fixed depth), the matcher of a conditional's condition, and the finding made from a failed
// anyOf or oneOf.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/data_source/schema/compiled_schema.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "formwork/template_model/model/budget.hpp"

namespace formwork::schema_validator {

using data_source::compiled_schema::ConditionSchema;
using data_source::compiled_schema::PropMap;
using data_source::compiled_schema::PropSchema;

// Deepest nesting the matchers descend to; one level deeper records "schemaMatchDepth" and
// answers on the side that reports nothing.
inline constexpr std::size_t MAX_SCHEMA_MATCH_DEPTH = template_model::budget::SCHEMA_MATCH_DEPTH_LIMIT;
// Matcher calls one outermost match may make (nested calls included); past it the matchers
// record "schemaMatchDepth" and answer on the side that reports nothing.
inline constexpr std::uint64_t MAX_SCHEMA_MATCH_WORK = 65'536;
// Composition branches the check of one value may explore, nested ones included; past it the
// check records "schemaCompositionBranches" for the resource and reports nothing for the value.
inline constexpr std::uint64_t MAX_COMPOSITION_BRANCHES_PER_VALUE = template_model::budget::SCHEMA_COMPOSITION_BRANCHES_LIMIT;
// Distinct required-property combinations a composition finding lists.
inline constexpr std::size_t MAX_LISTED_COMBINATIONS = template_model::budget::REQUIRED_PROPERTY_COMBINATIONS_LIMIT;

// One reason why a value fails a branch, about the value at `location` (dotted; may be empty).
struct CompositionFailureReason {
  std::string reason;
  std::string location;
  friend bool operator==(const CompositionFailureReason&, const CompositionFailureReason&) = default;
  friend auto operator<=>(const CompositionFailureReason&, const CompositionFailureReason&) = default;
};

// The alternative sets of required property names of one branch.
struct RequiredPropertyCombinations {
  std::vector<std::vector<std::string>> combinations;
  bool curtailed = false;
};

// The result of testing one composition branch.
struct CompositionBranchEvaluation {
  std::vector<std::vector<std::string>> required_combinations;  // sorted, distinct, none empty
  std::vector<CompositionFailureReason> reasons;                // sorted, distinct
  std::size_t index = 0;                                        // 1-based branch number
  bool matched = false;
  bool combinations_curtailed = false;

  // Normalises the combinations (names sorted and distinct, empty sets dropped, the sets
  // sorted and distinct) and the reasons (deduplicate_composition_reasons).
  static CompositionBranchEvaluation make(std::size_t index, bool matched, RequiredPropertyCombinations combinations,
                                          std::vector<CompositionFailureReason> reasons);
};

enum class CompositionKind { AnyOf, OneOf };

// Every reason why the value fails the schema, sorted and distinct; empty for null, and at a
// depth past the limit (then "schemaMatchDepth" is recorded on the calling thread).
std::vector<CompositionFailureReason> schema_value_failure_reasons(const Json& value, const PropSchema& schema,
                                                                   const PropMap& definitions, std::size_t depth,
                                                                   std::string_view location);
bool schema_value_matches(const Json& value, const PropSchema& schema, const PropMap& definitions,
                          std::size_t depth);
// Calls of the value matcher made on the calling thread since it started (a work count for
// tests that bound the matcher's work).
std::uint64_t schema_match_work();
// The budget of one value's composition check, held while it runs. The outermost scope on a
// thread gives the value its branch allowance and one matcher allowance that every match made
// inside it shares (nested compositions included); inner scopes share the outermost one's.
class CompositionBudgetScope {
 public:
  CompositionBudgetScope();
  ~CompositionBudgetScope();
  CompositionBudgetScope(const CompositionBudgetScope&) = delete;
  CompositionBudgetScope& operator=(const CompositionBudgetScope&) = delete;
  // Whether the value's branch or matcher allowance ran out: its results are then incomplete
  // and nothing is reported for it.
  bool exhausted() const;
  // When exhausted: records the budget that ran out, for the resource, and returns true.
  bool record_if_exhausted(const SemanticModel& model, std::string_view logical_id) const;

 private:
  bool outermost_;
};
// Takes one branch from the allowance of the value being checked; false once it is spent.
// Outside any scope every branch is allowed.
bool charge_composition_branch();
// Whether a conditional's condition holds for an object value; only `any_of`, `type`,
// `required` and `properties` take part.
bool condition_schema_value_matches(const ConditionSchema& condition, const Json& value,
                                    const std::vector<std::string>& present_names, const PropMap& definitions,
                                    std::size_t depth);

// Sorted by (reason, location) bytewise, repeats dropped.
std::vector<CompositionFailureReason> deduplicate_composition_reasons(std::vector<CompositionFailureReason> reasons);
// A number in a message: the shortest decimal form that reads back to the same double, no
// fraction part when whole, never an exponent.
std::string plain_number(double x);
// Each reason's text, prefixed "at '<location>': " unless it is about the base location.
std::string render_composition_reasons(const std::vector<CompositionFailureReason>& reasons,
                                       std::string_view base_location);
std::string render_branch_numbers(const std::vector<std::size_t>& numbers);

// The anyOf or oneOf finding of a failed composition, with its violation context.
diagnostics::Diagnostic build_composition_diagnostic(std::string_view rule_id, CompositionKind kind,
                                                     const std::vector<CompositionBranchEvaluation>& evaluations,
                                                     const SemanticModel& model, std::string_view logical_id,
                                                     std::string_view property_path,
                                                     const std::optional<std::string>& subject,
                                                     const std::optional<Json>& value,
                                                     const std::optional<ConditionScenario>& scenario);

}  // namespace formwork::schema_validator

#pragma once
// Generated rules: built-in rules written as data. Each names a registered rule id, the
// resource type it applies to (empty: every resource), a message and an expression in the
// small fixed grammar of generated_rule_eval.hpp. They travel in one embedded document
// (`{"rules": [...]}`) that every CEL engine reads once, at construction, into a
// GeneratedRuleRegistry grouped by resource type.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formwork/common/result.hpp"

namespace formwork::cel_engine {

// One generated rule of the document.
struct RuleDescriptor {
  std::string rule_id;        // a catalogue id; severity, category, description come from it
  std::string resource_type;  // "" applies to every resource, whatever its type
  std::string expression;     // when the rule fires (generated_rule_eval.hpp)
  std::string message;        // used as written; some shapes replace it
  std::optional<std::string> prop_path;      // dotted, relative to the resource
  std::optional<std::string> suggested_fix;
  friend bool operator==(const RuleDescriptor&, const RuleDescriptor&) = default;
};
using GeneratedRule = RuleDescriptor;

// The whole document.
struct RuleFile {
  std::vector<RuleDescriptor> rules;
};

// Reads the generated-rules document. Each record is an object (keys in any order, unknown
// keys skipped, a repeated key an error) or an array of its values in declared order
// (RuleDescriptor: four to six values). The error is the reader's message followed by
// " at line L column C".
Result<RuleFile, std::string> read_rule_file(std::string_view text);

// A generated-rules document that could not be read.
struct GeneratedRulesError {
  std::string reader_error;  // read_rule_file's message
  // "Failed to parse generated rules: <reader error>"
  std::string message() const;
};

// The generated rules of one engine; immutable once built.
class GeneratedRuleRegistry {
 public:
  // The rules of one resource type, in document order.
  struct TypeRules {
    std::string resource_type;
    std::vector<RuleDescriptor> rules;
  };

  // From the embedded generated-rules document.
  static Result<GeneratedRuleRegistry, GeneratedRulesError> create();
  // From a document text (the embedded one, or another for tests).
  static Result<GeneratedRuleRegistry, GeneratedRulesError> from_text(std::string_view text);

  // One entry per distinct non-empty resource type, in the order types first appear in the
  // document (exact, case-sensitive comparison).
  const std::vector<TypeRules>& rules_by_type() const noexcept { return by_type_; }
  // The rules of `resource_type`, or nullptr when it has none.
  const std::vector<RuleDescriptor>* rules_for_type(std::string_view resource_type) const;
  // Rules whose resource type is "", in document order.
  const std::vector<RuleDescriptor>& global_rules() const noexcept { return global_; }
  // Every rule of the document.
  std::size_t rule_count() const noexcept { return count_; }

 private:
  std::vector<TypeRules> by_type_;
  std::unordered_map<std::string, std::size_t> type_index_;  // resource type -> by_type_ slot
  std::vector<RuleDescriptor> global_;
  std::size_t count_ = 0;
};

}  // namespace formwork::cel_engine

#pragma once
// The rule-input document as the interpreter's value, written straight from the model: the
// same value as converting the JSON rule-input document, without that document being built.
#include <array>
#include <bitset>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "formwork/common/result.hpp"
#include "formwork/rego/value.hpp"

namespace formwork::template_model::model {
class SemanticModel;
}  // namespace formwork::template_model::model

namespace formwork::rego_engine {

// The members of the rule-input document that a reader may go without: those of the document
// first, then those of each resource record. The built-in policies read none of them.
inline constexpr std::array<std::string_view, 11> OPTIONAL_INPUT_MEMBERS = {
    "conditionImplications", "conditionMutexGroups", "conditionExclusions", "resourceConditionMap",
    "cycles",                "isCdk",                "parsedRules",         "resolutionSources",
    "conditionallyNullProps", "forEachExpansions",   "incomingRefs"};

// Which of OPTIONAL_INPUT_MEMBERS a conversion writes (by default all of them).
class InputShape {
 public:
  // Every member.
  static InputShape whole() { return InputShape(); }
  // Only the optional members that one of `texts` names. The built-in modules read the input
  // by member name only, so they never ask for a member they do not spell; a module that walks
  // a whole record or reads it with computed keys could, which is why an engine with caller
  // modules takes the whole document (a test compares the built-in findings both ways).
  static InputShape named_in(std::span<const std::string_view> texts);
  // Whether the optional member of that name is written (any other name always is).
  bool writes(std::string_view member) const;
  // Whether the optional member OPTIONAL_INPUT_MEMBERS[i] is written.
  bool writes_optional(std::size_t i) const { return !left_out_.test(i); }
  std::size_t left_out() const { return left_out_.count(); }

 private:
  std::bitset<OPTIONAL_INPUT_MEMBERS.size()> left_out_;
};

// Equal to json_to_value(semantic_model_to_input_json(model)), texts shared alike: every
// member name and every text of at most 64 bytes is one payload however often it occurs. A
// failure carries the full message the JSON document's writer gives. With a shape that leaves
// members out, the same value without them.
Result<rego::Value, std::string> semantic_model_to_input_value(const template_model::model::SemanticModel& model,
                                                               const InputShape& shape = InputShape::whole());

}  // namespace formwork::rego_engine

#pragma once
// The template's Parameters section: one ParameterInfo per declared parameter, the E2001
// defects of malformed declarations, the type test of declaration values and the reading
// of a parameter value text as the JSON value its type implies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/resolver/ordered_map.hpp"
#include "formwork/common/json_fwd.hpp"

namespace formwork::template_model {
struct Node;
struct TemplateIR;
}  // namespace formwork::template_model

namespace formwork::template_model::resolver {

struct ParameterInfo {
  std::string param_type = "String";
  std::optional<std::string> default_value;  // the Default property's scalar text
  std::optional<std::vector<std::string>> allowed_values;
  std::optional<std::string> allowed_pattern;
  std::optional<std::uint64_t> min_length;
  std::optional<std::uint64_t> max_length;
  std::optional<std::int64_t> min_value;
  std::optional<std::int64_t> max_value;
  std::optional<std::string> description;
  bool no_echo = false;
  std::optional<bool> allowed_pattern_valid;
  std::optional<bool> default_matches_allowed_pattern;

  friend bool operator==(const ParameterInfo&, const ParameterInfo&) = default;
};

// Parameter name to record, in declaration order; a name declared twice keeps its first
// position and the later record.
using ParameterTable = OrderedMap<ParameterInfo>;

struct ExtractedParameters {
  ParameterTable parameters;
  std::vector<ParseDefect> defects;  // E2001, in the order found
};

// Reads the Parameters section. Never fails; every malformed declaration is a defect.
ExtractedParameters extract_parameters(const TemplateIR& ir);

// Whether a declaration value node has (or, as a string, reads as) the JSON type.
bool node_matches_param_type(const Node& node, std::string_view json_type);

// A parameter value text as the JSON value its declared type implies: an array of
// trimmed strings for list types, a number for "Number" when the text reads as one,
// otherwise the text itself.
Json param_string_to_json(std::string_view text, std::string_view param_type);

// The text of a scalar node (Bool, Int, Float, String); none for other nodes.
std::optional<std::string> scalar_text(const Node& node);

// Shortest positional text of a float that reads back as the same value ("3", "0.5",
// "1000000000000000000000"); "NaN", "inf", "-inf" for the non-finite values.
std::string float_scalar_text(double value);

// Whether a parameter type holds a list ("CommaDelimitedList" or "List<...>").
bool is_list_param_type(std::string_view param_type) noexcept;

}  // namespace formwork::template_model::resolver

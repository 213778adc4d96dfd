#pragma once
// Problems found while reading a template: defects (the template could still be read)
// and parse errors (it could not).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formwork/diagnostics/span.hpp"

namespace formwork::template_model {

enum class DefectPhase : std::uint8_t { Parse = 0, Lint = 1 };

struct ParseDefect {
  std::string rule_id;
  std::string message;
  std::optional<std::string> resource;
  std::optional<std::string> property_path;
  SourceSpan span;
  std::optional<DefectPhase> phase;

  // Replace the field; an empty text leaves it as it was.
  ParseDefect with_resource(std::string_view r) &&;
  ParseDefect with_property_path(std::string_view p) &&;
  // True for a non-empty rule id beginning with 'F': the model is incomplete.
  bool is_fatal() const { return !rule_id.empty() && rule_id[0] == 'F'; }

  friend bool operator==(const ParseDefect&, const ParseDefect&) = default;
};

// A defect of the given fields (phase Parse unless said otherwise).
ParseDefect make_defect(std::string_view rule_id, std::string message, SourceSpan span,
                        std::optional<std::string> resource = std::nullopt,
                        std::optional<std::string> property_path = std::nullopt,
                        DefectPhase phase = DefectPhase::Parse);

// A defect with phase Parse, resource and property path derived from the template path.
ParseDefect make_parse_defect_at(std::string_view rule_id, std::string message, SourceSpan span,
                                 std::string_view path);

struct ParseError {
  std::string message;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;

  // "line:column: message" when both are known, the message alone otherwise.
  std::string display() const;
};

}  // namespace formwork::template_model

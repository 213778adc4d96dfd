#pragma once
// Source positions and node identifiers shared by the template model and findings.
#include <cstdint>
#include <optional>
#include <string_view>

namespace formwork::template_model {

// Index into the template arena; NO_NODE means "no node".
using NodeId = std::uint32_t;
inline constexpr NodeId NO_NODE = 0xFFFFFFFFu;

// 1-based lines and columns. JSON columns count bytes, YAML columns count characters.
// All four at the largest value is the no-location span.
struct SourceSpan {
  static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
  std::uint32_t start_line = NONE;
  std::uint32_t start_column = NONE;
  std::uint32_t end_line = NONE;
  std::uint32_t end_column = NONE;

  static constexpr SourceSpan none() { return SourceSpan{}; }
  constexpr bool is_none() const {
    return start_line == NONE && start_column == NONE && end_line == NONE && end_column == NONE;
  }
  friend constexpr bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

// Answers the recorded span of exactly one template path, or none.
class SpanProvider {
 public:
  virtual ~SpanProvider() = default;
  virtual std::optional<SourceSpan> source_location(std::string_view path) const = 0;
};

}  // namespace formwork::template_model

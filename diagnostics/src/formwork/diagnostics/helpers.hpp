#pragma once
// Locations for findings that arrive without one.
#include <string_view>

#include "formwork/diagnostics/span.hpp"

namespace formwork::diagnostics {
namespace helpers {

// The span the provider records for the template section the rule concerns
// (for example "Parameters" for W2001); the no-location span when the rule has no
// section or the provider knows no span for it.
template_model::SourceSpan resolve_section_span(std::string_view rule_id,
                                                const template_model::SpanProvider& provider);

}  // namespace helpers

using helpers::resolve_section_span;

}  // namespace formwork::diagnostics

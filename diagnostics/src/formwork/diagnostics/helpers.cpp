#include "formwork/diagnostics/helpers.hpp"

#include "formwork/rules/helpers.hpp"

namespace formwork::diagnostics::helpers {

template_model::SourceSpan resolve_section_span(std::string_view rule_id,
                                                const template_model::SpanProvider& provider) {
  auto section = rules::section_for_rule_id(rule_id);
  if (!section) return template_model::SourceSpan::none();
  auto span = provider.source_location(*section);
  return span ? *span : template_model::SourceSpan::none();
}

}  // namespace formwork::diagnostics::helpers

// Fn::Select and Fn::Split.
//
// PENDING: the handlers answer the Dynamic of unresolvable arguments; the full
// resolution replaces these bodies.
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::resolver {

ResolvedValuePtr Resolver::resolve_select(const IntrinsicFn::Select&, const SourceSpan&) {
  return ResolvedValue::dynamic("Select with unresolvable arguments");  // PENDING: Fn::Select
}

ResolvedValuePtr Resolver::resolve_split(const IntrinsicFn::Split&, const SourceSpan&) {
  return ResolvedValue::dynamic("Split with unresolvable arguments");  // PENDING: Fn::Split
}

}  // namespace formwork::template_model::resolver

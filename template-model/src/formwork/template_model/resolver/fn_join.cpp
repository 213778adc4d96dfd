// Fn::Join.
//
// PENDING: the handler answers the Dynamic of a join whose arguments cannot be resolved;
// the full join (and the join over enumerated elements) replaces this body.
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::resolver {

ResolvedValuePtr Resolver::resolve_join(const IntrinsicFn::Join&, const SourceSpan&) {
  return ResolvedValue::dynamic("Join with unresolvable arguments");  // PENDING: Fn::Join
}

}  // namespace formwork::template_model::resolver

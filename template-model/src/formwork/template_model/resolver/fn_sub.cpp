// Fn::Sub.
//
// PENDING: the handler answers the symbolic result with nothing substituted; variable
// lookup, edges, the Sub observations and substitution replace this body.
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::resolver {

ResolvedValuePtr Resolver::resolve_sub(const IntrinsicFn::Sub& f, const SourceSpan&) {
  return ResolvedValue::dynamic("Sub:" + f.template_text);  // PENDING: Fn::Sub
}

}  // namespace formwork::template_model::resolver

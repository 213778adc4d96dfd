// Fn::ForEach left in a value.
//
// PENDING: the handler answers the Dynamic of a collection that is not a list; the loop
// (observation, bindings, one entry per element) replaces this body.
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::resolver {

ResolvedValuePtr Resolver::resolve_for_each(const IntrinsicFn::ForEach&, const SourceSpan&) {
  return ResolvedValue::dynamic("ForEach macro output");  // PENDING: Fn::ForEach
}

}  // namespace formwork::template_model::resolver

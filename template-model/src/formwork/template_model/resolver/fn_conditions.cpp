// Condition functions inside values: Fn::If (named or with an expression), Fn::Equals,
// Fn::And, Fn::Or, Fn::Not.
//
// PENDING: each handler below answers the Dynamic that the function gives when its
// arguments cannot be decided; the full resolution (Conditional values, folding of known
// booleans, inline conditions) replaces these bodies.
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::resolver {

ResolvedValuePtr Resolver::resolve_if(const IntrinsicFn::If&, const SourceSpan&) {
  return ResolvedValue::dynamic("condition expression");  // PENDING: Fn::If
}

ResolvedValuePtr Resolver::resolve_if_expr(const IntrinsicFn::IfInline&, const SourceSpan&) {
  return ResolvedValue::dynamic("condition expression");  // PENDING: Fn::If with an expression
}

ResolvedValuePtr Resolver::resolve_equals(const IntrinsicFn::Equals&, const SourceSpan&) {
  return ResolvedValue::dynamic("condition expression");  // PENDING: Fn::Equals
}

ResolvedValuePtr Resolver::resolve_and(const IntrinsicFn::And&, const SourceSpan&) {
  return ResolvedValue::dynamic("condition expression");  // PENDING: Fn::And
}

ResolvedValuePtr Resolver::resolve_or(const IntrinsicFn::Or&, const SourceSpan&) {
  return ResolvedValue::dynamic("condition expression");  // PENDING: Fn::Or
}

ResolvedValuePtr Resolver::resolve_not(const IntrinsicFn::Not&, const SourceSpan&) {
  return ResolvedValue::dynamic("condition expression");  // PENDING: Fn::Not
}

}  // namespace formwork::template_model::resolver

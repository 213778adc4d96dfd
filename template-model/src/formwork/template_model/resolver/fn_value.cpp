// Fn::Length, Fn::Base64 and Fn::ToJsonString.
//
// PENDING: the handlers answer the Dynamic of an unresolvable argument; the full
// resolution replaces these bodies.
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::resolver {

ResolvedValuePtr Resolver::resolve_length(const IntrinsicFn::Length&, const SourceSpan&) {
  return ResolvedValue::dynamic("Length with unresolvable argument");  // PENDING: Fn::Length
}

ResolvedValuePtr Resolver::resolve_base64(const IntrinsicFn::Base64&, const SourceSpan&) {
  return ResolvedValue::dynamic("Base64 with unresolvable argument");  // PENDING: Fn::Base64
}

ResolvedValuePtr Resolver::resolve_to_json_string(const IntrinsicFn::ToJsonString&,
                                                  const SourceSpan&) {
  // PENDING: Fn::ToJsonString
  return ResolvedValue::dynamic("ToJsonString with unresolvable argument");
}

}  // namespace formwork::template_model::resolver

// Fn::FindInMap, Fn::Cidr and Fn::GetAZs argument handling.
//
// PENDING: the handlers answer the Dynamic of arguments only deployment determines; the
// argument handling (which then calls lookup_mapping for Fn::FindInMap) and the zone and
// block computations replace these bodies.
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::resolver {

ResolvedValuePtr Resolver::resolve_find_in_map(const IntrinsicFn::FindInMap&, const SourceSpan&) {
  return ResolvedValue::dynamic("FindInMap with dynamic map name");  // PENDING: Fn::FindInMap
}

ResolvedValuePtr Resolver::resolve_cidr(const IntrinsicFn::Cidr&, const SourceSpan&) {
  return ResolvedValue::dynamic("Cidr runtime value");  // PENDING: Fn::Cidr
}

ResolvedValuePtr Resolver::resolve_get_azs(const IntrinsicFn::GetAZs&, const SourceSpan&) {
  record_resolution_source("Intrinsic/Fn::GetAZs", /*replace=*/true);
  return ResolvedValue::dynamic("GetAZs runtime value");  // PENDING: Fn::GetAZs
}

}  // namespace formwork::template_model::resolver

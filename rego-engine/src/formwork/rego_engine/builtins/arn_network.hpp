#pragma once
// ARN comparisons, CIDR comparisons and the VPC network analyses of the whole template.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// arn_matches(arn, pattern): six or more ":"-parts each, compared pairwise ("*" in the
// pattern matches any part).
NativeResult arn_matches(const Captured& captured, const Args& args);
// arn_matches_format(arn, format): the ARN against a documented ARN format with the
// ${Partition}, ${Region} and ${Account} placeholders.
NativeResult arn_matches_format(const Captured& captured, const Args& args);
// ip_overlaps(a, b), ip_subnet_of(a, b): comparisons of two CIDR blocks; undefined when
// either does not parse (the blocks usually come from the template).
NativeResult ip_overlaps(const Captured& captured, const Args& args);
NativeResult ip_subnet_of(const Captured& captured, const Args& args);
// is_valid_cidr_strict(text): a network with its prefix, IPv4 without host bits.
NativeResult is_valid_cidr_strict(const Captured& captured, const Args& args);
// The VPC analyses as finding records; the empty list without a context.
NativeResult overlapping_subnet_findings(const Captured& captured, const Args& args);
NativeResult subnets_outside_vpc_findings(const Captured& captured, const Args& args);
// The texts functions make from values Fn::If chooses, of every resource:
// [{"id", "path", "text", "conditions"}].
NativeResult made_texts_in_branches(const Captured& captured, const Args& args);
NativeResult duplicate_subnet_route_table_associations(const Captured& captured, const Args& args);

}  // namespace formwork::rego_engine::builtins

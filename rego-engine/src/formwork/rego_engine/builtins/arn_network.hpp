#pragma once
// ARN comparisons, CIDR comparisons and the VPC network analyses of the whole template.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// arn_matches(arn, pattern): six or more ":"-parts each, compared pairwise ("*" in the
// pattern matches any part).
NativeResult arn_matches(const TextCall<2>& call);
// arn_matches_format(arn, format): the ARN against a documented ARN format with the
// ${Partition}, ${Region} and ${Account} placeholders.
NativeResult arn_matches_format(const TextCall<2>& call);
// ip_overlaps(a, b), ip_subnet_of(a, b): comparisons of two CIDR blocks; undefined when
// either does not parse (the blocks usually come from the template).
NativeResult ip_overlaps(const TextCall<2>& call);
NativeResult ip_subnet_of(const TextCall<2>& call);
// is_valid_cidr_strict(text): a network with its prefix, IPv4 without host bits.
NativeResult is_valid_cidr_strict(const TextCall<1>& call);
// The VPC analyses as finding records; the empty list without a context.
NativeResult overlapping_subnet_findings(const ModelCall<0>& call);
NativeResult subnets_outside_vpc_findings(const ModelCall<0>& call);
// The texts functions make from values Fn::If chooses, of every resource:
// [{"id", "path", "text", "conditions"}].
NativeResult made_texts_in_branches(const ModelCall<0>& call);
NativeResult duplicate_subnet_route_table_associations(const ModelCall<0>& call);

}  // namespace formwork::rego_engine::builtins

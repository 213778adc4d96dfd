#pragma once
// Bounds on the analyses that compare resources pairwise (overlapping subnets, subnets
// outside their VPC, route-table associations). Their answers can grow with the square of
// the resources compared: a template of a few hundred kilobytes whose thousands of subnets
// all share one block asks for millions of findings. Past either bound a search stops with
// the findings it has made, in their usual order, and logs one warning with the counts
// (target "template_model::analyses"). Templates within the service's resource limit stay
// far below both.
#include <cstddef>
#include <string_view>

namespace formwork::template_model::analyses {

inline constexpr std::string_view ANALYSES_LOG_TARGET = "template_model::analyses";

struct PairSearchLimits {
  // Comparisons of two values (two scenarios of two subnets, two associations' values, a
  // subnet scenario against one VPC network).
  std::size_t max_comparisons = 16'777'216;
  // Items written into findings: findings made, or names and networks listed in messages.
  std::size_t max_listed = 262'144;
};

}  // namespace formwork::template_model::analyses

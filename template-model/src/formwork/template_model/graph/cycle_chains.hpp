#pragma once
// The reference cycle defects together with the chain of resources each one names, for the
// readers that judge under which conditions a circle holds.
#include <string>
#include <vector>

#include "formwork/template_model/graph/reference_graph.hpp"

namespace formwork::template_model::graph {

struct CycleFinding {
  ParseDefect defect;
  // The resources of the circle in reference order, the defect's resource first and last; only
  // the defect's resource and the one it refers to where the message elides the chain.
  std::vector<std::string> chain;
};

// The defects `cycle_diagnostics(spans)` gives, in the same order, each with its chain.
std::vector<CycleFinding> cycle_findings_with_chains(const ReferenceGraph& graph, const SpanMap& spans);

}  // namespace formwork::template_model::graph

#pragma once
// The IPv4 address plan of a template's VPCs: subnets whose CidrBlock lies outside every
// network of their VPC, and subnets of one VPC whose blocks overlap in condition scenarios
// that can hold together. Only IPv4 is read; values that come from a parameter or are known
// only at deployment are never judged. Pure queries over the model: they never fail.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/template_model/analyses/cidr.hpp"
#include "formwork/template_model/analyses/pair_search_limits.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::vpc_cidr {

// One IPv4 value of a resource's CidrBlock with the scenario under which it holds.
struct CidrScenario {
  cidr::Network network;
  resolved_value::ConditionScenario scenario;
};

struct SubnetOverlapFinding {
  std::string subnet_id;               // the later subnet
  std::string message;                 // "'<later>' overlaps with '<earlier>'"
  std::string earlier_subnet_id;       // the earlier subnet
  std::string earlier_subnet_message;  // "Overlapping subnet CIDR <earlier>"
  // The conditions under which both blocks are those; empty where they are in every scenario.
  resolved_value::ConditionScenario scenario;
  friend bool operator==(const SubnetOverlapFinding&, const SubnetOverlapFinding&) = default;
};

// A subnet whose block lies outside its VPC, with the message.
struct SubnetOutsideFinding {
  std::string subnet_id;
  std::string message;
  // The conditions under which the block is that one; empty where it is in every scenario.
  resolved_value::ConditionScenario scenario;
  friend bool operator==(const SubnetOutsideFinding&, const SubnetOutsideFinding&) = default;
};

// The IPv4 values of the resource's CidrBlock, in scenario order, each under a scenario that
// can hold together with the resource's own Condition. Values that are no IPv4 network are
// dropped.
std::vector<CidrScenario> cidr_scenarios(const model::SemanticModel& m, std::string_view logical_id);

// The resource's IPv4 networks when all are known before deployment: none when it draws
// from an address pool, lacks CidrBlock, takes it from a parameter or from a value only
// deployment determines, or has no IPv4 value at all. Duplicates are kept.
std::optional<std::vector<cidr::Network>> static_ipv4_networks(const model::SemanticModel& m,
                                                               std::string_view logical_id);

// Subnets, in model order, whose block in some scenario lies in none of the networks of the
// VPC they reference (its own CidrBlock and those of its VPCCidrBlock attachments). Each
// network listed in a message counts against `limits.max_listed`.
std::vector<SubnetOutsideFinding> subnets_outside_vpc(const model::SemanticModel& m,
                                                      const analyses::PairSearchLimits& limits = {});

// Pairs of subnets of one VPC whose blocks overlap in scenarios that can hold together,
// reported on the later subnet, in the order found.
std::vector<SubnetOverlapFinding> overlapping_subnets(const model::SemanticModel& m,
                                                      const analyses::PairSearchLimits& limits = {});

}  // namespace formwork::template_model::vpc_cidr

/*
 * Finds subnets whose IPv4 block lies outside their VPC, and subnets of one VPC whose blocks
 * overlap. Both searches read blocks through `cidr_scenarios`, which pairs each literal network
 * with the conditions it needs. The containment search holds these against a list of allowed
 * networks built per VPC, while the overlap search compares pairs grouped by VPC key. Findings
 * collect in `JoinedFindings`, so one problem seen in several scenarios is reported with its
 * scenarios joined. A search that exceeds its limits logs a warning and still returns what it has
 * found.
 */
#include "formwork/template_model/analyses/vpc_cidr.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "formwork/common/json.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/lifecycle.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::template_model::vpc_cidr {

namespace {

using resolved_value::ConditionScenario;

constexpr std::string_view SUBNET_TYPE = "AWS::EC2::Subnet";
constexpr std::string_view VPC_TYPE = "AWS::EC2::VPC";
constexpr std::string_view VPC_CIDR_BLOCK_TYPE = "AWS::EC2::VPCCidrBlock";
constexpr std::string_view CIDR_BLOCK = "Properties.CidrBlock";
constexpr std::string_view VPC_ID = "Properties.VpcId";
constexpr std::string_view IPAM_POOL = "Properties.Ipv4IpamPoolId";

// Returns a reference, so an unknown ID needs an object that outlives the call: the static empty
// optional.
const std::optional<std::string>& condition_of(const model::SemanticModel& m, std::string_view id) {
  static const std::optional<std::string> none;
  const model::ResolvedResource* r = model::resource(m, id);
  return r == nullptr ? none : r->condition;
}

// Whether the scenario can hold together with the own Conditions of the given resources:
// only a proof of the contrary makes it incompatible.
bool compatible(const model::SemanticModel& m, const ConditionScenario& scenario,
                std::initializer_list<std::string_view> ids) {
  // Works on a copy that gains each resource's own Condition as true. Scenario {A: true} for a
  // resource with Condition B is tested as {A: true, B: true}.
  ConditionScenario assumptions = scenario;
  for (std::string_view id : ids) {
    const auto& condition = condition_of(m, id);
    if (!condition) continue;
    const std::optional<bool> assigned = scenario.get(*condition);
    // The resource does not exist in a scenario that makes its Condition false, so the condition
    // model need not be asked.
    if (assigned == false) return false;
    if (!assigned) assumptions.set(*condition, true);
  }
  // With no scenario and no Conditions there is nothing that could contradict.
  if (assumptions.empty()) return true;
  return m.condition_model().satisfiability_with_param_overrides(assumptions, conditions::ParamOverrides{}) !=
         conditions::SatisfiabilityResult::Unsatisfiable;
}

bool cidr_from_parameter(const model::SemanticModel& m, std::string_view id) {
  return model::parameter_name_at(m, id, CIDR_BLOCK).has_value();
}

// The VPC a resource's VpcId references, when it is a VPC of the template.
std::optional<std::string_view> referenced_vpc(const model::SemanticModel& m, std::string_view id) {
  auto target = model::follow_ref(m, id, VPC_ID);
  if (!target) return std::nullopt;
  const model::ResolvedResource* vpc = model::resource(m, *target);
  // VpcId may lead to a resource of another type, which has no networks to hold a subnet against.
  if (vpc == nullptr || vpc->resource_type != VPC_TYPE) return std::nullopt;
  return target;
}

// The networks a VPC allows (its own block, then its attachments' blocks in model order), or
// none when some of them is not known before deployment.
std::optional<std::vector<cidr::Network>> allowed_networks(const model::SemanticModel& m, std::string_view vpc) {
  // An unknown own block makes the whole answer unknown, even if the attachments are known: a
  // subnet might lie in that block.
  auto allowed = static_ipv4_networks(m, vpc);
  if (!allowed) return std::nullopt;
  for (const std::string& attachment : model::resources_of_type(m, VPC_CIDR_BLOCK_TYPE)) {
    auto target = model::follow_ref(m, attachment, VPC_ID);
    if (!target || *target != vpc) continue;
    // A pool hands out the block at deployment, so the list could not be complete.
    if (model::has_property(m, attachment, IPAM_POOL)) return std::nullopt;
    // Must come before `static_ipv4_networks`, which answers none for a missing CidrBlock and
    // would make the whole VPC unknown. An attachment without the property just adds no IPv4
    // network.
    if (!model::has_property(m, attachment, CIDR_BLOCK)) continue;
    auto more = static_ipv4_networks(m, attachment);
    if (!more) return std::nullopt;
    // Networks are pooled without their scenarios, so a subnet counts as inside when it fits a
    // block the VPC has under some condition only.
    allowed->insert(allowed->end(), more->begin(), more->end());
  }
  return allowed;
}

std::string outside_message(const cidr::Network& subnet, const std::vector<cidr::Network>& allowed) {
  if (allowed.size() == 1) {
    return fmt::format("Subnet CIDR '{}' is not within VPC CIDR '{}'", cidr::to_string(subnet),
                       cidr::to_string(allowed.front()));
  }
  std::string list;
  for (const cidr::Network& n : allowed) {
    if (!list.empty()) list += ", ";
    list += fmt::format("'{}'", cidr::to_string(n));
  }
  return fmt::format("Subnet CIDR '{}' is not within any VPC CIDR [{}]", cidr::to_string(subnet), list);
}

// A key that tells texts apart however they are split: each text's length, then the text.
template <typename... Texts>
std::string dedup_key(const Texts&... texts) {
  // ("ab", "c") gives "2:ab1:c" and ("a", "bc") gives "1:a2:bc", where plain joining would give
  // "abc" for both.
  std::string key;
  ((key += std::to_string(std::string_view(texts).size()), key += ':', key += texts), ...);
  return key;
}

// The VPC a subnet belongs to: "resource:" and the referenced logical ID, else the identity
// of its VpcId value, else none.
std::optional<std::string> vpc_key(const model::SemanticModel& m, std::string_view subnet) {
  // Unlike `referenced_vpc`, this does not check the target's type: for grouping it is enough that
  // two subnets lead to the same logical ID.
  if (auto target = model::follow_ref(m, subnet, VPC_ID)) return fmt::format("resource:{}", *target);
  return model::value_identity(m, subnet, VPC_ID);
}

// Findings found once per scenario, each kept once under the scenarios it was found in, joined
// (see `add_joined`), in the order first found.
template <typename Finding>
class JoinedFindings {
 public:
  // The scenario is moved out first, so the stored finding no longer carries a meaningful one;
  // `take` fills it in again.
  void add(std::string key, Finding finding) {
    ConditionScenario scenario = std::move(finding.scenario);
    // `found_.size()` is the index a new entry is about to get. For a known key `try_emplace`
    // changes nothing and `at` leads to the existing entry.
    const auto [at, fresh] = seen_.try_emplace(std::move(key), found_.size());
    if (fresh) found_.emplace_back(std::move(finding), std::vector<ConditionScenario>{});
    resolved_value::add_joined(found_[at->second].second, std::move(scenario));
  }
  bool contains(const std::string& key) const { return seen_.contains(key); }
  // Counts distinct findings; `take` can return more, one for each scenario left after joining.
  std::size_t size() const { return found_.size(); }

  // Moves the scenarios out, so it is meant to be called once, at the end. A finding with two
  // scenarios left comes out as two adjacent copies.
  std::vector<Finding> take() {
    std::vector<Finding> out;
    for (auto& [finding, scenarios] : found_) {
      for (ConditionScenario& scenario : scenarios) {
        out.push_back(finding);
        out.back().scenario = std::move(scenario);
      }
    }
    return out;
  }

 private:
  std::unordered_map<std::string, std::size_t> seen_;  // to `found_`
  std::vector<std::pair<Finding, std::vector<ConditionScenario>>> found_;
};

}  // namespace

std::vector<CidrScenario> cidr_scenarios(const model::SemanticModel& m, std::string_view logical_id) {
  std::vector<CidrScenario> out;
  for (const auto& [json, scenario] : model::known_json_alternatives(m, logical_id, CIDR_BLOCK)) {
    // `get_ref` below is valid only for a string, so this test has to come first.
    if (!json.is_string()) continue;
    auto network = cidr::parse_ipv4(json.get_ref<const std::string&>());
    if (!network) continue;
    if (!compatible(m, scenario, {logical_id})) continue;
    out.push_back({*network, scenario});
  }
  return out;
}

std::optional<std::vector<cidr::Network>> static_ipv4_networks(const model::SemanticModel& m,
                                                               std::string_view logical_id) {
  if (model::has_property(m, logical_id, IPAM_POOL)) return std::nullopt;
  if (!model::has_property(m, logical_id, CIDR_BLOCK)) return std::nullopt;
  if (cidr_from_parameter(m, logical_id)) return std::nullopt;
  // One unknown alternative is enough to give up: a partial list could make a subnet look outside
  // a block that is merely not known yet.
  if (model::has_unresolved_scenario(m, logical_id, CIDR_BLOCK)) return std::nullopt;
  std::vector<cidr::Network> out;
  for (const CidrScenario& s : cidr_scenarios(m, logical_id)) out.push_back(s.network);
  // Callers can rely on a returned list holding at least one network.
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<SubnetOutsideFinding> subnets_outside_vpc(const model::SemanticModel& m,
                                                      const analyses::PairSearchLimits& limits) {
  JoinedFindings<SubnetOutsideFinding> found;
  // Every subnet of one VPC is held against the same networks: find them once per VPC.
  std::unordered_map<std::string, std::optional<std::vector<cidr::Network>>> allowed_by_vpc;
  std::size_t comparisons = 0;
  // Sum of the networks named in messages, since each message repeats the VPC's whole list: 20
  // findings against 50 networks count as 1000.
  std::size_t listed = 0;
  // A lambda, so that one `return false` leaves all the nested loops while `found` and the
  // counters outside keep their state.
  auto search = [&] {
    for (const std::string& subnet : model::resources_of_type(m, SUBNET_TYPE)) {
      if (cidr_from_parameter(m, subnet)) continue;
      auto vpc = referenced_vpc(m, subnet);
      if (!vpc) continue;
      auto it = allowed_by_vpc.find(std::string(*vpc));
      // An unknown result is stored too, so such a VPC is not worked out again for its next
      // subnet.
      if (it == allowed_by_vpc.end()) it = allowed_by_vpc.emplace(std::string(*vpc), allowed_networks(m, *vpc)).first;
      const auto& allowed = it->second;
      if (!allowed) continue;
      for (const CidrScenario& s : cidr_scenarios(m, subnet)) {
        bool inside = false;
        for (const cidr::Network& n : *allowed) {
          // Counted before the test: with a limit of 100, the 101st comparison stops the search
          // without being made, and the warning reports 101.
          if (++comparisons > limits.max_comparisons) return false;
          if (cidr::subnet_of(s.network, n)) {
            inside = true;
            break;
          }
        }
        if (inside) continue;
        SubnetOutsideFinding finding{subnet, outside_message(s.network, *allowed), s.scenario};
        std::string key = dedup_key(finding.subnet_id, finding.message);
        // Only a new finding is charged to the limit; a repeat adds its scenario without another
        // message.
        if (!found.contains(key)) {
          listed += allowed->size();
          if (listed > limits.max_listed) return false;
        }
        found.add(std::move(key), std::move(finding));
      }
    }
    return true;
  };
  if (!search()) {
    log::warn(analyses::ANALYSES_LOG_TARGET,
              "subnet containment search stopped after {} comparisons with {} findings", comparisons, found.size());
  }
  return found.take();
}

std::vector<SubnetOverlapFinding> overlapping_subnets(const model::SemanticModel& m,
                                                      const analyses::PairSearchLimits& limits) {
  struct Subnet {
    // A view into the strings of `ids`, which must outlive this list.
    std::string_view id;
    std::optional<std::string> key;
    bool from_parameter = false;
    std::vector<CidrScenario> scenarios;
  };
  const std::vector<std::string>& ids = model::resources_of_type(m, SUBNET_TYPE);
  std::vector<Subnet> subnets;
  subnets.reserve(ids.size());
  // Subnets by VPC key, each list in model order: the earlier subnets a later one is
  // compared with are exactly those under its own key.
  std::unordered_map<std::string, std::vector<std::size_t>> by_key;
  for (const std::string& id : ids) {
    Subnet s{id, vpc_key(m, id), cidr_from_parameter(m, id), {}};
    // Read once per subnet here, not once per pair in the loops below. Subnets left without
    // scenarios for lack of a key or a fixed block are skipped there as well.
    if (!s.from_parameter && s.key) s.scenarios = cidr_scenarios(m, id);
    subnets.push_back(std::move(s));
  }

  JoinedFindings<SubnetOverlapFinding> found;
  std::size_t comparisons = 0;
  auto search = [&] {
    for (std::size_t i = 0; i < subnets.size(); ++i) {
      const Subnet& later = subnets[i];
      if (later.from_parameter || !later.key) continue;
      // The first subnet of a VPC creates an empty list here. The reference stays valid because
      // the map gains no entry before the next iteration.
      std::vector<std::size_t>& same_vpc = by_key[*later.key];
      for (std::size_t j : same_vpc) {
        const Subnet& earlier = subnets[j];
        for (const CidrScenario& s : later.scenarios) {
          for (const CidrScenario& e : earlier.scenarios) {
            // Counts pairs of values, not of subnets: two subnets with 2 and 3 scenarios cost 6
            // comparisons.
            if (++comparisons > limits.max_comparisons) return false;
            if (!cidr::overlaps(s.network, e.network)) continue;
            ConditionScenario combined = e.scenario;
            if (!combined.merge(s.scenario)) continue;
            // Merging looks only at the two scenarios. If the subnets carry Conditions A and B,
            // with B defined as not A, both scenarios may be empty and merge, yet the subnets
            // cannot exist together.
            if (!compatible(m, combined, {earlier.id, later.id})) continue;
            SubnetOverlapFinding finding{
                std::string(later.id),
                fmt::format("'{}' overlaps with '{}'", cidr::to_string(s.network), cidr::to_string(e.network)),
                std::string(earlier.id), fmt::format("Overlapping subnet CIDR {}", cidr::to_string(e.network)),
                combined};
            // The scenario is left out of the key, so the same overlap under other conditions
            // joins the existing finding.
            std::string key = dedup_key(finding.subnet_id, finding.message, finding.earlier_subnet_id,
                                        finding.earlier_subnet_message);
            // Here the limit counts distinct findings. Once it is reached, a known overlap can
            // still gain scenarios, and the first new one ends the search.
            if (!found.contains(key) && found.size() >= limits.max_listed) return false;
            found.add(std::move(key), std::move(finding));
          }
        }
      }
      // Added only after its comparisons, so a subnet is not compared with itself and each pair is
      // met once: three subnets of one VPC make 0 + 1 + 2 pairs.
      same_vpc.push_back(i);
    }
    return true;
  };
  if (!search()) {
    log::warn(analyses::ANALYSES_LOG_TARGET, "subnet overlap search stopped after {} comparisons with {} findings",
              comparisons, found.size());
  }
  return found.take();
}

}  // namespace formwork::template_model::vpc_cidr

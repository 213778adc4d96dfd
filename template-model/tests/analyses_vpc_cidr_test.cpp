// VPC address plans: subnets outside their VPC's networks and overlapping subnets, per
// condition scenario, silent wherever a block is known only at deployment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "analyses_model_support.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/analyses/vpc_cidr.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "scaling.hpp"

namespace {

namespace vpc = formwork::template_model::vpc_cidr;
using vpc::SubnetOutsideFinding;
using vpc::SubnetOverlapFinding;
using Scenario = formwork::template_model::resolved_value::ConditionScenario;

struct CidrCase {
  const char* name;
  std::string resources;  // the Resources section's entries, indented by two spaces
  std::vector<SubnetOutsideFinding> outside;
  std::vector<SubnetOverlapFinding> overlaps;
  std::string head = "Conditions:\n  C: !Equals [!Ref AWS::Region, us-east-1]\n"
                     "  NotC: !Not [!Condition C]\n"
                     "  D: !Equals [!Ref AWS::Region, eu-west-1]\n"
                     "Parameters:\n  Block: {Type: String, Default: 10.0.0.0/16}\n";
};

std::string vpc_res(const char* id, const char* cidr_block) {
  return std::string("  ") + id + ":\n    Type: AWS::EC2::VPC\n    Properties: {CidrBlock: " + cidr_block + "}\n";
}

std::string subnet(const char* id, const char* vpc_id, const char* cidr_block, const char* extra = "") {
  return std::string("  ") + id + ":\n    Type: AWS::EC2::Subnet\n" + extra +
         "    Properties: {VpcId: " + vpc_id + ", CidrBlock: " + cidr_block + "}\n";
}

// Each finding holds under the scenario given (none: in every scenario).
SubnetOutsideFinding outside_one(const char* id, const char* block, const char* vpc_block, Scenario scenario = {}) {
  return {id, std::string("Subnet CIDR '") + block + "' is not within VPC CIDR '" + vpc_block + "'",
          std::move(scenario)};
}

SubnetOutsideFinding outside_any(const char* id, const char* block, const char* list, Scenario scenario = {}) {
  return {id, std::string("Subnet CIDR '") + block + "' is not within any VPC CIDR [" + list + "]",
          std::move(scenario)};
}

SubnetOverlapFinding overlap(const char* later, const char* later_block, const char* earlier,
                             const char* earlier_block, Scenario scenario = {}) {
  return {later, std::string("'") + later_block + "' overlaps with '" + earlier_block + "'", earlier,
          std::string("Overlapping subnet CIDR ") + earlier_block, std::move(scenario)};
}

void run(const std::vector<CidrCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = analyses_test::build(c.head + "Resources:\n" + c.resources);
    ASSERT_TRUE(m);
    EXPECT_EQ(vpc::subnets_outside_vpc(*m), c.outside);
    EXPECT_EQ(vpc::overlapping_subnets(*m), c.overlaps);
  }
}

TEST(AnalysesVpcCidr, SubnetsOutsideTheirVpc) {
  const std::string attach = "  Extra:\n    Type: AWS::EC2::VPCCidrBlock\n    Properties: {VpcId: !Ref V, ";
  run({
      {"no subnets", vpc_res("V", "10.0.0.0/16"), {}, {}},
      {"inside and outside one network",
       vpc_res("V", "10.0.0.0/16") + subnet("In", "!Ref V", "10.0.1.0/24") + subnet("Out", "!Ref V", "10.1.0.0/24"),
       {outside_one("Out", "10.1.0.0/24", "10.0.0.0/16")},
       {}},
      {"an attached block adds a network",
       vpc_res("V", "10.0.0.0/16") + attach + "CidrBlock: 10.2.0.0/16}\n" + subnet("Out", "!Ref V", "10.1.0.0/24"),
       {outside_any("Out", "10.1.0.0/24", "'10.0.0.0/16', '10.2.0.0/16'")},
       {}},
      {"the attached block holds the subnet",
       vpc_res("V", "10.0.0.0/16") + attach + "CidrBlock: 10.1.0.0/16}\n" + subnet("S", "!Ref V", "10.1.0.0/24"),
       {},
       {}},
      {"an attachment from an address pool silences the VPC",
       vpc_res("V", "10.0.0.0/16") + attach + "Ipv4IpamPoolId: ipam-pool-1}\n" +
           subnet("Out", "!Ref V", "10.1.0.0/24"),
       {},
       {}},
      {"an attachment from a parameter silences the VPC",
       vpc_res("V", "10.0.0.0/16") + attach + "CidrBlock: !Ref Block}\n" + subnet("Out", "!Ref V", "10.1.0.0/24"),
       {},
       {}},
      {"an IPv6-only attachment is ignored",
       vpc_res("V", "10.0.0.0/16") + attach + "AmazonProvidedIpv6CidrBlock: true}\n" +
           subnet("Out", "!Ref V", "10.1.0.0/24"),
       {outside_one("Out", "10.1.0.0/24", "10.0.0.0/16")},
       {}},
      {"a VPC from an address pool",
       "  V:\n    Type: AWS::EC2::VPC\n    Properties: {Ipv4IpamPoolId: p, Ipv4NetmaskLength: 16}\n" +
           subnet("Out", "!Ref V", "10.1.0.0/24"),
       {},
       {}},
      {"a VPC block from a parameter", vpc_res("V", "!Ref Block") + subnet("Out", "!Ref V", "10.1.0.0/24"), {}, {}},
      {"a VPC block imported", vpc_res("V", "!ImportValue Net") + subnet("Out", "!Ref V", "10.1.0.0/24"), {}, {}},
      {"a subnet block from a parameter", vpc_res("V", "10.5.0.0/16") + subnet("P", "!Ref V", "!Ref Block"), {}, {}},
      {"a VPC given by a literal ID is not held against anything",
       vpc_res("V", "10.0.0.0/16") + subnet("Out", "vpc-123", "10.1.0.0/24"),
       {},
       {}},
      {"both alternatives of a VPC block count for every subnet",
       vpc_res("V", "!If [C, 10.0.0.0/16, 10.1.0.0/16]") + subnet("A", "!Ref V", "10.1.2.0/24") +
           subnet("B", "!Ref V", "!If [NotC, 10.0.2.0/24, 10.2.0.0/24]"),
       {outside_any("B", "10.2.0.0/24", "'10.0.0.0/16', '10.1.0.0/16'", Scenario{{"NotC", false}})},
       {}},
      {"one block in two nested branches holds under those two, not under the third",
       vpc_res("V", "10.0.0.0/16") +
           subnet("S", "!Ref V", "!If [C, 10.1.0.0/24, !If [D, 10.1.0.0/24, 10.0.0.0/24]]"),
       {outside_one("S", "10.1.0.0/24", "10.0.0.0/16", Scenario{{"C", true}}),
        outside_one("S", "10.1.0.0/24", "10.0.0.0/16", Scenario{{"C", false}, {"D", true}})},
       {}},
      {"one block in both branches of the inner condition holds under the outer one",
       vpc_res("V", "10.0.0.0/16") +
           subnet("S", "!Ref V", "!If [C, 10.0.0.0/24, !If [D, 10.1.0.0/24, 10.1.0.0/24]]"),
       {outside_one("S", "10.1.0.0/24", "10.0.0.0/16", Scenario{{"C", false}})},
       {}},
      {"only the alternative outside is reported",
       vpc_res("V", "10.0.0.0/16") + subnet("S", "!Ref V", "!If [C, 10.0.1.0/24, 10.5.0.0/24]"),
       {outside_one("S", "10.5.0.0/24", "10.0.0.0/16", Scenario{{"C", false}})},
       {}},
      {"the subnet's own condition rules its other alternative out",
       vpc_res("V", "10.0.0.0/16") + subnet("S", "!Ref V", "!If [C, 10.0.1.0/24, 10.5.0.0/24]", "    Condition: C\n"),
       {},
       {}},
      {"the same message in two scenarios is reported once",
       vpc_res("V", "10.0.0.0/16") + subnet("S", "!Ref V", "!If [C, 10.5.0.0/24, 10.5.0.0/24]"),
       {outside_one("S", "10.5.0.0/24", "10.0.0.0/16")},
       {}},
      {"a bare address and a netmask print as networks",
       vpc_res("V", "10.1.0.0/255.255.0.0") + subnet("S", "!Ref V", "10.0.0.5"),
       {outside_one("S", "10.0.0.5/32", "10.1.0.0/16")},
       {}},
      {"containment compares addresses as written",
       vpc_res("V", "10.0.0.5/16") + subnet("S", "!Ref V", "10.0.0.0/24"),
       {outside_one("S", "10.0.0.0/24", "10.0.0.5/16")},
       {}},
      {"IPv6 values are not read",
       vpc_res("V", "10.0.0.0/16") + subnet("S", "!Ref V", "'2001:db8::/64'"),
       {},
       {}},
  });
}

TEST(AnalysesVpcCidr, OverlappingSubnets) {
  run({
      {"a block inside an earlier one",
       vpc_res("V", "10.0.0.0/16") + subnet("A", "!Ref V", "10.0.0.0/24") + subnet("B", "!Ref V", "10.0.0.128/25"),
       {},
       {overlap("B", "10.0.0.128/25", "A", "10.0.0.0/24")}},
      {"neighbouring blocks",
       vpc_res("V", "10.0.0.0/16") + subnet("A", "!Ref V", "10.0.0.0/24") + subnet("B", "!Ref V", "10.0.1.0/24"),
       {},
       {}},
      {"three equal blocks, in pair order",
       vpc_res("V", "10.0.0.0/16") + subnet("A", "!Ref V", "10.0.0.0/24") + subnet("B", "!Ref V", "10.0.0.0/24") +
           subnet("C3", "!Ref V", "10.0.0.0/24"),
       {},
       {overlap("B", "10.0.0.0/24", "A", "10.0.0.0/24"), overlap("C3", "10.0.0.0/24", "A", "10.0.0.0/24"),
        overlap("C3", "10.0.0.0/24", "B", "10.0.0.0/24")}},
      {"different VPCs never overlap",
       vpc_res("V", "10.0.0.0/16") + vpc_res("W", "10.0.0.0/16") + subnet("A", "!Ref V", "10.0.0.0/24") +
           subnet("B", "!Ref W", "10.0.0.0/24"),
       {},
       {}},
      {"the same literal VPC ID is one VPC",
       subnet("A", "vpc-1", "10.0.0.0/24") + subnet("B", "vpc-2", "10.0.0.0/24") + subnet("C3", "vpc-1", "10.0.0.0/25"),
       {},
       {overlap("C3", "10.0.0.0/25", "A", "10.0.0.0/24")}},
      {"overlap compares under the masks",
       vpc_res("V", "10.0.0.0/8") + subnet("A", "!Ref V", "10.0.0.5/16") + subnet("B", "!Ref V", "10.0.200.0/24"),
       {},
       {overlap("B", "10.0.200.0/24", "A", "10.0.0.5/16")}},
      {"a subnet block from a parameter takes part in nothing",
       vpc_res("V", "10.0.0.0/16") + subnet("A", "!Ref V", "!Ref Block") + subnet("B", "!Ref V", "10.0.0.0/24"),
       {},
       {}},
      {"alternatives that need opposite truth values",
       vpc_res("V", "10.0.0.0/16") + subnet("A", "!Ref V", "!If [C, 10.0.0.0/24, 10.0.9.0/24]") +
           subnet("B", "!Ref V", "!If [C, 10.0.9.0/24, 10.0.0.0/24]"),
       {},
       {}},
      {"subnets under mutually exclusive conditions",
       vpc_res("V", "10.0.0.0/16") + subnet("A", "!Ref V", "10.0.0.0/24", "    Condition: C\n") +
           subnet("B", "!Ref V", "10.0.0.0/24", "    Condition: NotC\n"),
       {},
       {}},
      {"one alternative overlaps, found in two scenarios, reported once",
       vpc_res("V", "10.0.0.0/16") + subnet("A", "!Ref V", "10.0.0.0/24") +
           subnet("B", "!Ref V", "!If [C, 10.0.0.0/24, 10.0.0.0/24]"),
       {},
       {overlap("B", "10.0.0.0/24", "A", "10.0.0.0/24")}},
      {"each overlapping alternative is its own finding",
       vpc_res("V", "10.0.0.0/16") + subnet("A", "!Ref V", "10.0.0.0/16") +
           subnet("B", "!Ref V", "!If [C, 10.0.1.0/24, 10.0.2.0/24]"),
       {},
       {overlap("B", "10.0.1.0/24", "A", "10.0.0.0/16", Scenario{{"C", true}}),
        overlap("B", "10.0.2.0/24", "A", "10.0.0.0/16", Scenario{{"C", false}})}},
  });
}

TEST(AnalysesVpcCidr, AnUndecidedConditionStillOverlaps) {
  const std::string text = analyses_test::undecidable_condition_sections() + "Resources:\n" +
                           vpc_res("V", "10.0.0.0/16") + subnet("A", "!Ref V", "10.0.0.0/24", "    Condition: Wide\n") +
                           subnet("B", "!Ref V", "10.0.0.0/24", "    Condition: Wide\n");
  const auto m = analyses_test::build(text);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->condition_model().satisfiability({{"Wide", true}}),
            formwork::template_model::conditions::SatisfiabilityResult::Unknown);
  EXPECT_EQ(vpc::overlapping_subnets(*m),
            (std::vector<SubnetOverlapFinding>{overlap("B", "10.0.0.0/24", "A", "10.0.0.0/24")}));
}

TEST(AnalysesVpcCidr, StaticNetworksAndScenarios) {
  const auto m = analyses_test::build(
      "Conditions:\n  C: !Equals [!Ref AWS::Region, us-east-1]\n"
      "Resources:\n" +
      vpc_res("Two", "!If [C, 10.0.0.0/16, 10.0.0.0/16]") + vpc_res("Word", "not-a-block") +
      vpc_res("Mixed", "!If [C, 10.0.0.0/16, !GetAtt Other.CidrBlock]"));
  ASSERT_TRUE(m);
  const auto two = vpc::static_ipv4_networks(*m, "Two");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);  // duplicates are kept
  const auto scenarios = vpc::cidr_scenarios(*m, "Two");
  ASSERT_EQ(scenarios.size(), 2u);
  EXPECT_EQ(scenarios[0].scenario.get("C"), std::optional<bool>(true));
  EXPECT_EQ(scenarios[1].scenario.get("C"), std::optional<bool>(false));
  EXPECT_FALSE(vpc::static_ipv4_networks(*m, "Word"));
  EXPECT_FALSE(vpc::static_ipv4_networks(*m, "Mixed"));
  EXPECT_FALSE(vpc::static_ipv4_networks(*m, "Missing"));
}

// A template whose subnets all overlap asks for a number of findings that grows with the
// square of its subnets: the searches stop at their bounds, keeping the findings made so far
// in their order, and say so in the log.
TEST(AnalysesVpcCidr, PairSearchesStopAtTheirBounds) {
  const auto m = analyses_test::build(
      "Resources:\n" + vpc_res("V", "10.0.0.0/16") +
      "  Extra:\n    Type: AWS::EC2::VPCCidrBlock\n    Properties: {VpcId: !Ref V, CidrBlock: 10.2.0.0/16}\n" +
      subnet("A", "!Ref V", "10.9.0.0/24") + subnet("B", "!Ref V", "10.9.0.0/24") + subnet("C3", "!Ref V", "10.9.0.0/24"));
  ASSERT_TRUE(m);
  const auto outside = [](const char* id) {
    return outside_any(id, "10.9.0.0/24", "'10.0.0.0/16', '10.2.0.0/16'");
  };
  const auto all_overlaps = std::vector<SubnetOverlapFinding>{overlap("B", "10.9.0.0/24", "A", "10.9.0.0/24"),
                                                              overlap("C3", "10.9.0.0/24", "A", "10.9.0.0/24"),
                                                              overlap("C3", "10.9.0.0/24", "B", "10.9.0.0/24")};
  struct CidrCase {
    const char* name;
    formwork::template_model::analyses::PairSearchLimits limits;
    std::vector<SubnetOutsideFinding> outside;
    std::vector<SubnetOverlapFinding> overlaps;
    std::size_t warnings;
  };
  const std::vector<CidrCase> cases = {
      {"within both bounds", {6, 6}, {outside("A"), outside("B"), outside("C3")}, all_overlaps, 0},
      {"listed items", {100, 4}, {outside("A"), outside("B")}, {all_overlaps[0], all_overlaps[1], all_overlaps[2]}, 1},
      {"findings", {100, 2}, {outside("A")}, {all_overlaps[0], all_overlaps[1]}, 2},
      {"comparisons", {2, 100}, {outside("A")}, {all_overlaps[0], all_overlaps[1]}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    formwork::log::CapturingSink sink(formwork::log::Level::Warn);
    EXPECT_EQ(vpc::subnets_outside_vpc(*m, c.limits), c.outside);
    EXPECT_EQ(vpc::overlapping_subnets(*m, c.limits), c.overlaps);
    EXPECT_EQ(sink.records_for("template_model::analyses").size(), c.warnings);
  }
}

// Per-subnet and per-VPC facts are found once, not once per pair of subnets or per subnet.
TEST(AnalysesVpcCidr, WorkGrowsWithTheResources) {
  // Allocations made by the analysis alone, the model built beforehand.
  auto measured = [](const std::string& resources, auto analysis) {
    const auto m = analyses_test::build("Resources:\n" + resources);
    if (!m) return 0LL;
    const long long before = fw_test_alloc::allocation_count();
    analysis(*m);
    return fw_test_alloc::allocation_count() - before;
  };
  fw_test_scaling::expect_linear({
      {"overlapping blocks, each subnet in a VPC of its own", 100,
       [&](std::size_t n) {
         std::string r;
         for (std::size_t i = 0; i < n; ++i) {
           const std::string id = "S" + std::to_string(i);
           r += subnet(id.c_str(), ("vpc-" + std::to_string(i)).c_str(), "10.0.0.0/24");
         }
         return measured(r, [](const auto& m) { EXPECT_TRUE(vpc::overlapping_subnets(m).empty()); });
       }},
      {"one VPC with many attached blocks and many subnets", 100,
       [&](std::size_t n) {
         std::string r = vpc_res("V", "10.0.0.0/8");
         for (std::size_t i = 0; i < n; ++i) {
           const std::string block = "11." + std::to_string(i % 256) + "." + std::to_string(i / 256) + ".0/24";
           r += "  A" + std::to_string(i) + ":\n    Type: AWS::EC2::VPCCidrBlock\n    Properties: {VpcId: !Ref V, CidrBlock: " +
                block + "}\n";
           const std::string id = "S" + std::to_string(i);
           r += subnet(id.c_str(), "!Ref V", ("10.0." + std::to_string(i % 256) + ".0/24").c_str());
         }
         return measured(r, [](const auto& m) { EXPECT_TRUE(vpc::subnets_outside_vpc(m).empty()); });
       }},
  });
}

}  // namespace

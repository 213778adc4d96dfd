// The whole validation at Detailed (schema walk, rules of each engine, context of the findings)
// of a resource whose conditional list items sit inside an item of another list, whose list
// finding lies on a list that conditions choose, whose container a condition chooses, whose
// object members are each present under a condition, whose many actions use one parameter, or
// whose texts are made of chosen pieces, costs in proportion to the items: at 4N conditions
// the allocations stay within 5x those at N. The allocation counter is the work measure; no
// clock is read. At every size the findings are those of the template's concrete expansions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "../../bench/common/conditional_shapes.hpp"
#include "alloc_counter.hpp"
#include "engine_agreement_support.hpp"

namespace {

namespace ve = formwork::validation_engine::engine;
namespace ea = formwork::engine_agreement;

struct ConditionalListShape {
  const char* name;
  std::string (*build)(std::size_t);
};

struct ConditionalListRun {
  long long allocations = 0;
  std::size_t findings = 0;
  // "rule path {scenario}" per finding, informational findings left out.
  std::vector<std::string> described;
};

std::string describe(const formwork::diagnostics::Diagnostic& d) {
  std::string out = d.rule_id + " " + d.property_path.value_or("");
  if (d.condition_scenario) {
    std::map<std::string, bool> sorted;
    for (const auto& [name, value] : *d.condition_scenario) sorted.emplace(name, value);
    out += " {";
    for (const auto& [name, value] : sorted) out += name + (value ? "" : "=false") + ";";
    out += "}";
  }
  return out;
}

ConditionalListRun run_conditional_list_shape(const ve::ValidationEngine& engine, const std::string& text) {
  ve::ValidateConfig config;
  config.detail_level = formwork::diagnostics::DetailLevel::Detailed;
  const long long before = fw_test_alloc::allocation_count();
  auto report = ve::validate_bytes_with_path(engine, ea::shared_validator(), text, std::move(config), "shape.yaml");
  ConditionalListRun out;
  out.allocations = fw_test_alloc::allocation_count() - before;
  if (!report.ok()) {
    ADD_FAILURE() << report.error().text();
    return out;
  }
  out.findings = report->diagnostics.size();
  for (const auto& d : report->diagnostics)
    if (!d.rule_id.starts_with("I")) out.described.push_back(describe(d));
  std::sort(out.described.begin(), out.described.end());
  return out;
}

TEST(ConditionalListScaling, FourTimesTheConditionsAtMostFiveTimesTheWork) {
  const ConditionalListShape shapes[] = {
      {"fargate task, conditional environment entries", fw_shapes::fargate_task},
      {"lifecycle rule, conditional transitions", fw_shapes::lifecycle_transitions},
      {"repeated tags beside conditional tags", fw_shapes::repeated_tags},
      {"container chosen by a condition, conditional entries", fw_shapes::conditional_container},
      {"objects with conditional members", fw_shapes::conditional_members},
      {"one parameter in many actions", fw_shapes::shared_parameter_references},
      {"policy statement with conditional actions", fw_shapes::conditional_policy_actions},
  };
  const ve::ValidationEngine* engines[] = {&ea::shared_cel_engine(), &ea::shared_rego_engine()};
  for (const auto* engine : engines) {
    // A first validation builds what engines build lazily, outside the counted runs.
    run_conditional_list_shape(*engine, fw_shapes::repeated_tags(1));
    for (const auto& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + " with " + std::string(engine->engine_name()));
      const ConditionalListRun small = run_conditional_list_shape(*engine, shape.build(6));
      const ConditionalListRun large = run_conditional_list_shape(*engine, shape.build(24));
      ASSERT_GT(small.allocations, 0);
      EXPECT_LE(large.allocations, 5 * small.allocations);
      // The findings are the same few at every size: none comes from a combination of items.
      EXPECT_EQ(large.findings, small.findings);
    }
  }
}

// Texts joined and substituted from N pieces, each chosen by a condition of its own: past the
// choices listed one by one the texts are judged from their pieces, so 40 pieces cost at most
// five times what 10 do (listing every choice would cost 2^30 times as much).
TEST(ConditionalListScaling, TextsOfFourTimesThePiecesAtMostFiveTimesTheWork) {
  const ve::ValidationEngine* engines[] = {&ea::shared_cel_engine(), &ea::shared_rego_engine()};
  for (const auto* engine : engines) {
    SCOPED_TRACE(std::string(engine->engine_name()));
    run_conditional_list_shape(*engine, fw_shapes::conditional_text_pieces(1));
    const ConditionalListRun small = run_conditional_list_shape(*engine, fw_shapes::conditional_text_pieces(10));
    const ConditionalListRun large = run_conditional_list_shape(*engine, fw_shapes::conditional_text_pieces(40));
    ASSERT_GT(small.allocations, 0);
    EXPECT_LE(large.allocations, 5 * small.allocations);
    EXPECT_EQ(large.findings, small.findings);
  }
}

// What the concrete expansions of each shape give, at a size past every enumeration bound: a
// finding a conditional container's repeated entries make is one finding under the container's
// own condition (never one per choice of the other entries), and objects with conditional
// members, one parameter's many uses, texts of chosen pieces and a statement's conditional actions
// give nothing at all (no finding of an incomplete analysis either).
TEST(ConditionalListScaling, FindingsAreThoseOfTheConcreteExpansions) {
  struct Row {
    const char* name;
    std::string (*build)(std::size_t);
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"container chosen by a condition", fw_shapes::conditional_container,
       {"F3037 Properties.ContainerDefinitions.0.Environment {HasUse0;}"}},
      {"objects with conditional members", fw_shapes::conditional_members, {}},
      {"one parameter in many actions", fw_shapes::shared_parameter_references, {}},
      {"texts made of conditional pieces", fw_shapes::conditional_text_pieces, {}},
      {"policy statement with conditional actions", fw_shapes::conditional_policy_actions, {}},
  };
  const ve::ValidationEngine* engines[] = {&ea::shared_cel_engine(), &ea::shared_rego_engine()};
  for (const auto* engine : engines) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " with " + std::string(engine->engine_name()));
      EXPECT_EQ(run_conditional_list_shape(*engine, row.build(40)).described, row.expected);
    }
  }
}

}  // namespace

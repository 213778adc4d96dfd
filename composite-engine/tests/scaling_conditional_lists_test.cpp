// The whole validation at Detailed (schema walk, rules of each engine, context of the findings)
// of a resource whose conditional list items sit inside an item of another list, or whose list
// finding lies on a list that conditions choose, costs in proportion to the items: at 4N
// conditions the allocations stay within 5x those at N. The allocation counter is the work
// measure; no clock is read.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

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
};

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
  return out;
}

TEST(ConditionalListScaling, FourTimesTheConditionsAtMostFiveTimesTheWork) {
  const ConditionalListShape shapes[] = {
      {"fargate task, conditional environment entries", fw_shapes::fargate_task},
      {"lifecycle rule, conditional transitions", fw_shapes::lifecycle_transitions},
      {"repeated tags beside conditional tags", fw_shapes::repeated_tags},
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

}  // namespace

// The native rules on resources with many independent conditions read the alternatives of the
// paths they ask about, so twice the conditions never costs more than three times the work
// (allocations of one rule evaluation). Allocations are counted by the template-model test
// helper, which replaces the global allocation functions of this test program only.
#include <gtest/gtest.h>

#include <string>

#include "../../bench/common/conditional_shapes.hpp"
#include "../../template-model/tests/alloc_counter.cpp"  // NOLINT(bugprone-suspicious-include)
#include "engine_support.hpp"

namespace {

using namespace engine_test;

TEST(EngineScaling, ConditionalShapesCostLinearWork) {
  const ce::CelEngine engine = build();
  struct Row {
    const char* shape;
    std::string (*build)(std::size_t);
    std::size_t n;
  };
  const Row rows[] = {
      {"fargate task definition", fw_shapes::fargate_task, 9},
      {"fargate task sized by parameters", fw_shapes::fargate_service, 9},
      {"ec2 instances", fw_shapes::ec2_instances, 500},
      {"route53 record set", [](std::size_t n) { return fw_shapes::route53_record_sets(n); }, 9},
      {"three route53 record sets", [](std::size_t n) { return fw_shapes::route53_record_sets(n, 3); }, 9},
  };
  const auto work = [&engine](const std::string& text) {
    const auto model = model_of(text);
    if (model == nullptr) return -1LL;
    const long long before = fw_test_alloc::allocation_count();
    const auto findings = engine.evaluate_rules(model, {});
    EXPECT_TRUE(findings.ok());
    return fw_test_alloc::allocation_count() - before;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shape);
    const long long small = work(row.build(row.n));
    const long long large = work(row.build(2 * row.n));
    ASSERT_GT(small, 0);
    EXPECT_LE(large, 3 * small) << "work " << small << " at n=" << row.n << ", " << large << " at n=" << 2 * row.n;
  }
}

}  // namespace

// Store queries other than the allowed-value lists allocate nothing: a lookup never
// builds a key string. (The first lookup reads what the store reads on first use; later ones
// only look up.) Counted by the test program's replaced global operator new.
#include <gtest/gtest.h>

#include <string>

#include "alloc_counter.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"

namespace formwork::schema_validator {
namespace {

TEST(SchemaStoreAllocation, QueriesAllocateNothing) {
  auto store = CompiledSchemaStore::embedded();
  // Long names, beyond any small-string buffer.
  const std::string type = "AWS::ElasticLoadBalancingV2::TargetGroup";
  const std::string attribute = "LoadBalancerArnsWithAVeryLongSuffix";
  const std::string region = "ap-southeast-4";
  const auto ask = [&] {
    std::size_t answers = 0;
    answers += store->schema(type) != nullptr;
    answers += store->ref_types.ref_type_for(type).has_value();
    answers += store->ref_types.getatt_type_for(type, attribute).has_value();
    answers += store->ref_types.getatt_type_for(type, "TargetGroupArn").has_value();
    answers += store->extensions.get(type) != nullptr;
    answers += store->is_available_in_region(type, region);
    answers += store->is_known_in_any_region(type);
    answers += store->lifecycle.resources.find(type) != store->lifecycle.resources.end();
    return answers;
  };
  // The first round reads what the store reads on first use (the type's schema, the region
  // tables) and grows the per-thread key buffer; later rounds only look up.
  (void)ask();

  const long long before = fw_test_alloc::allocation_count();
  const std::size_t answers = ask();
  EXPECT_EQ(fw_test_alloc::allocation_count() - before, 0);
  EXPECT_GT(answers, 0u);
}

}  // namespace
}  // namespace formwork::schema_validator

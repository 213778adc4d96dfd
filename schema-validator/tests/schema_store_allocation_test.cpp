// Store queries other than the allowed-value lists allocate nothing: a lookup never
// builds a key string. Counted with a replaced global operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "formwork/schema_validator/compiled_schema_store.hpp"

namespace {
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Every form that frees with the replaced delete is replaced too: the standard library takes
// temporary buffers (std::stable_sort) through the nothrow form.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace formwork::schema_validator {
namespace {

TEST(SchemaStoreAllocation, QueriesAllocateNothing) {
  auto store = CompiledSchemaStore::embedded();
  // Long names, beyond any small-string buffer.
  const std::string type = "AWS::ElasticLoadBalancingV2::TargetGroup";
  const std::string attribute = "LoadBalancerArnsWithAVeryLongSuffix";
  const std::string region = "ap-southeast-4";
  (void)store->ref_types.getatt_type_for(type, attribute);  // the per-thread key buffer grows once

  counting = true;
  allocations = 0;
  std::size_t answers = 0;
  answers += store->schema(type) != nullptr;
  answers += store->ref_types.ref_type_for(type).has_value();
  answers += store->ref_types.getatt_type_for(type, attribute).has_value();
  answers += store->ref_types.getatt_type_for(type, "TargetGroupArn").has_value();
  answers += store->extensions.get(type) != nullptr;
  answers += store->is_available_in_region(type, region);
  answers += store->is_known_in_any_region(type);
  answers += store->lifecycle.resources.find(type) != store->lifecycle.resources.end();
  counting = false;
  EXPECT_EQ(allocations, 0u);
  EXPECT_GT(answers, 0u);
}

}  // namespace
}  // namespace formwork::schema_validator

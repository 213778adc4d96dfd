// A validation pays for a clone of the prepared interpreter and its input, never for the
// data document (tens of megabytes of reference data) again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "rego_support.hpp"

namespace {
std::atomic<long long> g_allocations{0};

void* counted(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace rego_test {
namespace {

TEST(EngineMemory, AValidationDoesNotCopyOrReparseTheDataDocument) {
  auto engine = external_engine(caller_config(
      {{"org/types.rego", "package org.types\nimport rego.v1\n"
                          "violation contains {\"rule_id\": \"ORG_T\", \"message\": id, \"severity\": \"warn\"} if {\n"
                          "  some id, r in input.resources\n  not r.resourceType in data.known_resource_types\n}\n"}}));
  ASSERT_NE(engine, nullptr);
  const auto model = model_of("Resources:\n  Queue:\n    Type: AWS::SQS::Queue\n  Odd:\n    Type: Org::Odd::Thing\n");
  ASSERT_TRUE(engine->evaluate_rules(model, {}).ok());

  const long long before = g_allocations.load();
  auto findings = engine->evaluate_rules(model, {});
  const long long used = g_allocations.load() - before;
  ASSERT_TRUE(findings.ok()) << findings.error().text();
  EXPECT_EQ(rule_ids(*findings), std::vector<std::string>{"ORG_T"});
  // The data document holds hundreds of thousands of values; one validation of a two-resource
  // template allocates a few hundred times.
  EXPECT_LT(used, 5'000) << used;
}

}  // namespace
}  // namespace rego_test

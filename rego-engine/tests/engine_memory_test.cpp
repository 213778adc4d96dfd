// A validation pays for a clone of the prepared interpreter and its input, never for the
// data document (tens of megabytes of reference data) again, and its input holds each part once.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "../../bench/common/conditional_shapes.hpp"
#include "../../template-model/tests/hostile_shapes.hpp"
#include "formwork/rego_engine/conversion.hpp"
#include "formwork/rego_engine/input_value.hpp"
#include "rego_support.hpp"

namespace {
std::atomic<long long> g_allocations{0};
// Bytes held by live allocations, as the allocator sizes them.
std::atomic<long long> g_live_bytes{0};

void* counted(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_live_bytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void released(void* p) noexcept {
  if (p != nullptr) g_live_bytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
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
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }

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

// The built-in policies on resources with many independent conditions: a policy question
// reads only the conditions of the properties it asks about, and one that would take more
// scenarios than a question may is stopped for its resource, so twice the conditions never
// costs more than three times the work (allocations of one rule evaluation).
TEST(EngineMemory, ConditionalShapesCostLinearWork) {
  auto built = re::RegoEngine::new_with_schema_validator({}, validator());
  ASSERT_TRUE(built.ok()) << built.error();
  const re::RegoEngine& engine = **built;
  struct Row {
    const char* shape;
    std::string (*build)(std::size_t);
    std::size_t n;
  };
  const Row rows[] = {
      {"route53 record set", [](std::size_t n) { return fw_shapes::route53_record_sets(n); }, 9},
      {"three route53 record sets", [](std::size_t n) { return fw_shapes::route53_record_sets(n, 3); }, 9},
      {"fargate task definition", fw_shapes::fargate_task, 9},
      {"fargate task sized by parameters", fw_shapes::fargate_service, 9},
      {"ec2 instances", fw_shapes::ec2_instances, 500},
  };
  const auto work = [&engine](const std::string& text) {
    const auto model = model_of(text);
    if (model == nullptr) return -1LL;
    const long long before = g_allocations.load();
    const auto findings = engine.evaluate_rules(model, {});
    EXPECT_TRUE(findings.ok()) << (findings.ok() ? std::string() : findings.error().text());
    return g_allocations.load() - before;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shape);
    const long long small = work(row.build(row.n));
    const long long large = work(row.build(2 * row.n));
    ASSERT_GT(small, 0);
    EXPECT_LE(large, 3 * small) << "work " << small << " at n=" << row.n << ", " << large << " at n=" << 2 * row.n;
  }
}

// Templates of many plain resources: the rule-input value holds each record once, in members of
// 32 bytes, with one shared value for every empty list and map, however many there are.
std::string memory_test_topics(std::size_t n) {
  std::string text = "Resources:\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = "Topic" + std::to_string(i);
    text += "  " + id + ":\n    Type: AWS::SNS::Topic\n";
  }
  return text;
}

TEST(EngineMemory, TheInputValueHoldsNoCopyOfAnEmptyListOrMap) {
  constexpr std::size_t kTopics = 400;
  const auto model = model_of(memory_test_topics(kTopics));
  ASSERT_NE(model, nullptr);
  // Every part is counted, none taken from blocks earlier values left.
  formwork::rego::release_kept_parts();
  const long long before = g_live_bytes.load();
  auto input = re::semantic_model_to_input_value(*model);
  ASSERT_TRUE(input.ok());
  const long long per_resource = (g_live_bytes.load() - before) / static_cast<long long>(kTopics);
  // A record of 24 members is a little under 1 KB; members of 64 bytes would make it 1.7 KB,
  // and a list or map of its own for each empty member would add more than a kilobyte.
  EXPECT_LT(per_resource, 1'200) << per_resource << " bytes per resource";
}

// A value the model holds in many places is converted once and shared by all of them: n
// serverless globals taken by n functions, and one long parameter text that n resources name,
// cost work and memory linear in the template, not n * n.
TEST(EngineMemory, TheInputValueConvertsAValueHeldInManyPlacesOnce) {
  struct SharedRow {
    const char* shape;
    std::string (*build)(std::size_t);
    std::size_t n;
  };
  const SharedRow rows[] = {
      {"n global environment variables taken by n functions", fw_hostile::sam_globals_product, 100},
      {"a parameter of 100 n bytes named by n topics",
       [](std::size_t n) {
         std::string text = "Parameters:\n  P:\n    Type: String\n    Default: '" + std::string(100 * n, 'p') +
                            "'\nResources:\n";
         for (std::size_t i = 0; i < n; ++i)
           text += "  T" + std::to_string(i) + ":\n    Type: AWS::SNS::Topic\n    Properties:\n      TopicName: !Ref P\n";
         return text;
       },
       100},
  };
  // Allocations and the heap the value holds, as one count of work.
  const auto work = [](const std::string& text) {
    const auto model = model_of(text);
    if (model == nullptr) return -1LL;
    formwork::rego::release_kept_parts();
    const long long allocations = g_allocations.load();
    const long long live = g_live_bytes.load();
    auto input = re::semantic_model_to_input_value(*model);
    EXPECT_TRUE(input.ok());
    return (g_allocations.load() - allocations) + (g_live_bytes.load() - live) / 64;
  };
  for (const SharedRow& row : rows) {
    SCOPED_TRACE(row.shape);
    const long long small = work(row.build(row.n));
    const long long large = work(row.build(4 * row.n));
    ASSERT_GT(small, 0);
    EXPECT_LE(large, 5 * small) << "work " << small << " at n=" << row.n << ", " << large << " at n=" << 4 * row.n;
  }
}

// A conversion's pool holds each distinct text once: in the value it hands out, with no copy
// of its own for finding it again.
TEST(EngineMemory, ThePoolHoldsEachTextOnce) {
  constexpr std::size_t kTexts = 2'000;
  re::builtins::TextPool pool;
  std::vector<formwork::rego::Value> held;
  held.reserve(2 * kTexts);
  formwork::rego::release_kept_parts();
  const long long before = g_live_bytes.load();
  for (std::size_t i = 0; i < kTexts; ++i) {
    // Longer than a string holds without the heap.
    const std::string text = "Outputs/Output" + std::to_string(100'000 + i) + "/Value";
    held.push_back(pool.get(std::string_view(text)));
    held.push_back(pool.get(std::string(text)));
  }
  const long long per_text = (g_live_bytes.load() - before) / static_cast<long long>(kTexts);
  EXPECT_TRUE(held[0].shares_payload(held[1]));
  // The value's part and its text take about 100 bytes, the pool's entry about 60; a second
  // copy of the text with its own entry would take some 90 more.
  EXPECT_LT(per_text, 190) << per_text << " bytes per pooled text";
}

// Texts made to share one hash (the pool's hash has no secret, so a template can be written
// that way) are each compared with a bounded number of pooled texts, not with all of them.
TEST(EngineMemory, TextsOfOneHashAreComparedABoundedNumberOfTimes) {
  // Sixteen-byte texts: the first word varies, the second undoes its effect on the hash.
  const auto colliding = [](std::uint64_t first) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ 16u;
    h = (h ^ first) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    const std::uint64_t second = h ^ 0x5DEECE66Dull;
    std::string text(16, '\0');
    std::memcpy(text.data(), &first, 8);
    std::memcpy(text.data() + 8, &second, 8);
    return text;
  };
  constexpr std::size_t kTexts = 4'000;
  re::builtins::TextPool pool;
  std::vector<formwork::rego::Value> held;
  held.reserve(kTexts);
  for (std::size_t i = 0; i < kTexts; ++i) held.push_back(pool.get(std::string_view(colliding(i + 1))));
  // The texts do share a hash: some were compared with each other.
  ASSERT_GT(pool.texts_compared(), 0u);
  EXPECT_LE(pool.texts_compared(), re::builtins::TextPool::MAX_COMPARED * kTexts);
  // Each text is still handed out whole, shared or not.
  for (std::size_t i = 0; i < kTexts; i += 397) EXPECT_EQ(held[i].as_string(), colliding(i + 1));
}

// The parts of released values are made again from the blocks they leave, not allocated anew: a
// second round of the same values (short texts, lists and records of them) allocates only the
// vectors that hold them.
TEST(EngineMemory, ReleasedValuePartsAreReusedByTheNextValues) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "with AddressSanitizer every part is allocated and freed on its own";
#endif
  constexpr int kValues = 1'000;
  const auto round = [] {
    std::vector<formwork::rego::Value> held;
    held.reserve(3 * kValues);
    const long long before = g_allocations.load();
    for (int i = 0; i < kValues; ++i) {
      formwork::rego::Value text = formwork::rego::Value::string("t" + std::to_string(i));
      held.push_back(formwork::rego::Value::array({text}));
      held.push_back(formwork::rego::Value::sorted_object({{text, formwork::rego::Value::integer(i)}}));
      held.push_back(std::move(text));
    }
    return g_allocations.load() - before;
  };
  formwork::rego::release_kept_parts();
  const long long first = round();
  const long long second = round();
  // Each round allocates its holding vector and the two member vectors of each list and
  // record; the first also allocates the three parts of each, the second takes them back.
  EXPECT_GE(first, 5 * kValues) << first;
  EXPECT_LE(second, 2 * kValues + 1) << second;
}

// What a thread keeps of the parts it lets go is bounded: releasing a hundred thousand values
// at once gives nearly all of their parts back to the general allocator.
TEST(EngineMemory, TheKeptPartsOfAThreadAreBounded) {
  constexpr std::size_t kValues = 100'000;
  formwork::rego::release_kept_parts();
  std::vector<formwork::rego::Value> held;
  held.reserve(kValues);
  const long long before = g_live_bytes.load();
  for (std::size_t i = 0; i < kValues; ++i) held.push_back(formwork::rego::Value::string(std::to_string(i)));
  const long long made = g_live_bytes.load() - before;
  held.clear();
  const long long kept = g_live_bytes.load() - before;
  EXPECT_GE(made, static_cast<long long>(kValues * 48)) << made;
  // At most sixteen thousand blocks of a size, of at most 64 bytes each as the allocator sizes them.
  EXPECT_LE(kept, 16'384LL * 72) << kept;
  formwork::rego::release_kept_parts();
  EXPECT_LE(g_live_bytes.load() - before, 0) << "the thread's blocks are all given back";
}

// Engines with the built-in policies and no caller module share one compiled form of the
// policies: building another costs a small part of building one that has to compile them (one
// with a caller module), and it finds what the first finds.
TEST(EngineMemory, AnotherEngineWithTheBuiltInPoliciesDoesNotCompileThemAgain) {
  const auto construction = [](const EngineConfig& config) {
    const long long before = g_allocations.load();
    auto built = re::RegoEngine::new_with_schema_validator(config, validator());
    EXPECT_TRUE(built.ok()) << (built.ok() ? std::string() : built.error());
    return std::make_pair(built.ok() ? std::move(built).value() : nullptr, g_allocations.load() - before);
  };
  auto [first, first_cost] = construction({});
  ASSERT_NE(first, nullptr);
  auto [second, second_cost] = construction({});
  ASSERT_NE(second, nullptr);
  auto [compiling, compiling_cost] = construction(
      caller_config({{"org/empty.rego", "package org.empty\nimport rego.v1\nviolation contains 1 if false\n"}}));
  ASSERT_NE(compiling, nullptr);
  // An engine that compiled the policies again would cost about as much as the compiling one;
  // sharing them leaves about an eighth (the builtins, the data document, the engine's own parts,
  // which grow with each builtin and policy), so a quarter is far below a second compile.
  EXPECT_LT(second_cost * 4, compiling_cost) << second_cost << " allocations against " << compiling_cost;
  EXPECT_EQ(second->builtin_query_paths(), first->builtin_query_paths());

  const auto model = model_of(
      "Resources:\n  Queue:\n    Type: AWS::SQS::Queue\n    Properties:\n      DelaySeconds: 901\n"
      "  Bucket:\n    Type: AWS::S3::Bucket\n    Properties:\n      Tags: [{Key: k, Value: v}, {Key: k, Value: v}]\n");
  auto want = first->evaluate_rules(model, {});
  auto got = second->evaluate_rules(model, {});
  ASSERT_TRUE(want.ok() && got.ok());
  EXPECT_FALSE(rule_ids(*want).empty());
  EXPECT_EQ(rule_ids(*got), rule_ids(*want));
}

}  // namespace
}  // namespace rego_test

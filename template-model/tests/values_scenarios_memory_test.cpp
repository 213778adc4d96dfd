// Peak heap use of scenario enumeration.
#include <gtest/gtest.h>


#include "formwork/template_model/scenarios/value_scenarios.hpp"
#include "alloc_counter.hpp"
#include "values_builders.hpp"


namespace formwork::template_model::resolved_value {
namespace {

using namespace template_model::testing;

constexpr long long MIB = 1024 * 1024;

// A policy-like document of about 4 MiB that every alternative holds.
ResolvedValuePtr large_subtree() {
  Json statements = Json::array();
  for (int i = 0; i < 20000; ++i) {
    statements.push_back(Json{{"Sid", "S" + std::to_string(i)}, {"Effect", "Allow"}, {"Action", "s3:GetObject"}});
  }
  return CJ(Json{{"Statement", std::move(statements)}});
}

// Live bytes are sampled before f runs, so what the caller has already built, such as the large
// subtree, does not count towards the growth. The peak is a high-water mark, so memory that f
// frees before returning still counts.
long long peak_growth_of(const std::function<void()>& f) {
  const long long before = fw_test_alloc::live_bytes();
  fw_test_alloc::reset_peak();
  f();
  return fw_test_alloc::peak_bytes() - before;
}

TEST(ValuesScenarioMemory, EnumProductOverSharedSubtree) {
  const auto big = large_subtree();
  std::vector<ResolvedValuePtr> names, ports;
  for (int i = 0; i < 512; ++i) {
    names.push_back(S("name-" + std::to_string(i)));
    ports.push_back(CJ(Json(1000 + i)));
  }
  const auto value = L({big, ResolvedValue::enumeration(names), ResolvedValue::enumeration(ports)});
  std::size_t count = 0;
  bool curtailed = true;
  const long long growth = peak_growth_of([&] {
    std::vector<ValueScenario> out;
    // The limit equals the full product, 512 names times 512 ports = 262144, so enumeration
    // finishes exactly at it and must not report being curtailed.
    curtailed = collect_scenarios(value, {}, 262144, out);
    count = out.size();
    // Compares addresses, not contents: the alternative must hold the very subtree built above,
    // and an equal copy would fail.
    EXPECT_EQ(out.back().value->as<resolver::List>()->items.at(0).get(), big.get());
  });
  EXPECT_EQ(count, 262144u);
  EXPECT_FALSE(curtailed);
  // 64 MiB over 262144 alternatives leaves 256 bytes for each, while copying the 4 MiB subtree for
  // about sixteen of them would already use it up.
  EXPECT_LT(growth, 64 * MIB) << "peak growth " << growth / MIB << " MiB";

  std::vector<ValueScenario> out;
  // One below the product: the output stops at the limit and the curtailment is reported.
  EXPECT_TRUE(collect_scenarios(value, {}, 262143, out));
  EXPECT_EQ(out.size(), 262143u);
}

TEST(ValuesScenarioMemory, ConditionTreeOverSharedSubtree) {
  // If(C0, X1, X1) with X1 = If(C1, X2, X2) ... over one large leaf: 2^18 alternatives,
  // each the shared leaf under its own scenario of 18 conditions.
  ResolvedValuePtr v = large_subtree();
  const auto* leaf = v.get();
  // Counting down leaves Condition0 outermost. Both branches take the same pointer, so 18 If nodes
  // stand for 2^18 paths.
  for (int i = 17; i >= 0; --i) v = If("Condition" + std::to_string(i), v, v);
  std::size_t count = 0;
  bool curtailed = true;
  const long long growth = peak_growth_of([&] {
    std::vector<ValueScenario> out;
    curtailed = collect_scenarios(v, {}, 262144, out);
    count = out.size();
    EXPECT_EQ(out.back().value.get(), leaf);
    EXPECT_EQ(out.back().scenario.size(), 18u);
  });
  EXPECT_EQ(count, 262144u);
  EXPECT_FALSE(curtailed);
  EXPECT_LT(growth, 64 * MIB) << "peak growth " << growth / MIB << " MiB";
}

}  // namespace
}  // namespace formwork::template_model::resolved_value

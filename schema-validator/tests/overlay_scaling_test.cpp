// Caller overlay schemas a hostile caller can grow: the work of checking a template against
// an anyOf of n branches, of merging n overlays of one type and of applying one overlay of n
// members grows at most linearly with n.
#include <gtest/gtest.h>

#include <string>

#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/schema_validator/validate/composition_explain.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "hostile_shapes.hpp"
#include "overlay_support.hpp"
#include "scaling.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using fw_test_scaling::ScalingRow;
using testing::fixture_store;

TEST(OverlayScaling, WorkGrowsLinearlyWithEveryHostileOverlayShape) {
  const auto model = testing::build_model(fw_hostile::any_of_branches_template());
  ASSERT_TRUE(model);
  const std::vector<ScalingRow> rows = {
      {"anyOf of n branches, each leading on to the next level (matcher calls)", 8,
       [&](std::size_t n) -> long long {
         auto v = SchemaValidator::create(
             SchemaValidatorConfig{{AdditionalSchemaSource{std::nullopt, fw_hostile::overlay_any_of_branches(n)}}});
         if (!v) return 0;
         const auto before = schema_match_work();
         (void)v->validate(*model, std::nullopt);
         return static_cast<long long>(schema_match_work() - before);
       }},
      {"n overlays of one type (allocations)", 250,
       [](std::size_t n) -> long long {
         const Json overlays = Json::parse(fw_hostile::overlays_of_one_type(n));
         auto store = fixture_store();
         const long long before = fw_test_alloc::allocation_count();
         OverlayBatch batch;
         for (const Json& o : overlays)
           if (!batch.apply(store, "My::Merged::Type", o)) return 0;
         batch.finish(store);
         return fw_test_alloc::allocation_count() - before;
       }},
      {"one overlay of n members (peak heap)", 2000,
       [](std::size_t n) -> long long {
         const std::string text = fw_hostile::overlay_schema_members(n);
         auto store = fixture_store();
         fw_test_alloc::reset_peak();
         const long long base = fw_test_alloc::live_bytes();
         if (!apply_overlay(store, "My::Wide::Type", Json::parse(text))) return 0;
         return fw_test_alloc::peak_bytes() - base;
       }},
  };
  fw_test_scaling::expect_linear(rows);
}

// The check of one value stops when its branches run out: nothing is reported for that value,
// values deeper down keep their own allowance, and the budget is recorded naming each resource.
TEST(OverlayScaling, BranchBudgetIsReportedPerResource) {
  const auto model = testing::build_model(fw_hostile::any_of_branches_template());
  ASSERT_TRUE(model);
  auto v = SchemaValidator::create(
      SchemaValidatorConfig{{AdditionalSchemaSource{std::nullopt, fw_hostile::overlay_any_of_branches(16)}}});
  ASSERT_TRUE(v) << v.error().message();
  const auto outcome = v->validate(*model, std::nullopt);
  // The outer levels run out; the innermost ones, with fewer paths below them, are judged.
  bool outer = false;
  bool inner = false;
  for (const auto& d : outcome.diagnostics) {
    const std::string path = d.property_path.value_or("");
    outer = outer || path == "Properties.Root";
    inner = inner || (d.rule_id == "F3017" && path.ends_with(".Next.Next.Next.Next.Next.Next.Next.Next.Next.Next.Next.Next"));
  }
  EXPECT_FALSE(outer);
  EXPECT_TRUE(inner);
  EXPECT_TRUE(testing::budget_recorded(*model, "schemaCompositionBranches"));
  const auto named = model->budget_tracker->recorded_resources();
  EXPECT_EQ(named.size(), 40u);
  EXPECT_EQ(named.front(), std::make_pair(template_model::budget::BudgetKind::SchemaCompositionBranches, std::string("B0")));
}

}  // namespace
}  // namespace formwork::schema_validator

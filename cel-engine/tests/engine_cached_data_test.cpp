#include <gtest/gtest.h>

#include "formwork/cel_engine/cached_data.hpp"
#include "native_rule_support.hpp"

namespace {

namespace ce = formwork::cel_engine;

TEST(SupportedChoiceFix, RendersZeroToThreeChoices) {
  struct Case {
    std::vector<std::string> choices;
    std::string expected;  // the fix, or the error text when there are no choices
  };
  const Case cases[] = {
      {{}, "Embedded Fargate supported log drivers must not be empty"},
      {{"x"}, "Use 'x'"},
      {{"x", "y"}, "Use 'x' or 'y'"},
      {{"x", "y", "z"}, "Use 'x', 'y', or 'z'"},
  };
  for (const auto& c : cases) {
    auto r = ce::render_supported_choice_fix(c.choices);
    EXPECT_EQ(r.ok() ? r.value() : r.error(), c.expected) << c.choices.size() << " choices";
    EXPECT_EQ(r.ok(), !c.choices.empty());
  }
}

TEST(CachedDataLoad, EmbeddedDataLoads) {
  const auto& d = native_rule_test::real_cached_data();
  EXPECT_EQ(d.fargate_log_driver_fix, "Use 'awslogs', 'splunk', or 'awsfirelens'");
  EXPECT_EQ(d.enum_data.size(), 20U);
  EXPECT_TRUE(d.enum_data.contains("data/aws_ec2_instance_instancetype_enum"));
  EXPECT_TRUE(d.schema_metadata && d.schema_metadata->empty());
  ASSERT_TRUE(d.previous_generation_instance_regex);
  EXPECT_TRUE(re2::RE2::PartialMatch("m1.large", *d.previous_generation_instance_regex));
  EXPECT_FALSE(re2::RE2::PartialMatch("m5.large", *d.previous_generation_instance_regex));
}

}  // namespace

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include "model_fixture.hpp"

namespace formwork::validation_engine {
namespace {

using validation_engine_test::build_model;
using validation_engine_test::span_at;

constexpr const char* BUILDERS_TEMPLATE = R"({
  "Parameters": {
    "Env": {"Type": "String"}
  },
  "Resources": {
    "Bucket": {
      "Type": "AWS::S3::Bucket",
      "Properties": {
        "BucketName": "logs",
        "Tags": [{"Key": "k", "Value": {"Fn::If": ["IsProd", "a", "b"]}}]
      }
    }
  },
  "Conditions": {"IsProd": {"Fn::Equals": [{"Ref": "Env"}, "prod"]}}
})";

struct BuilderCase {
  const char* name;
  const char* rule;
  const char* logical_id;
  const char* property_path;
  std::optional<const char*> source_path;  // none: make_resource_diagnostic
  std::optional<const char*> span_path;    // template path whose span is the location; none: no location
  std::optional<const char*> resource_type;
  bool has_entity;
};

TEST(ResourceFindingBuilders, EntityPathAndLocation) {
  const auto model = build_model(BUILDERS_TEMPLATE);
  ASSERT_TRUE(model);
  const std::vector<BuilderCase> cases = {
      {"declared resource and property", "E3012", "Bucket", "Properties.BucketName", std::nullopt,
       "Resources/Bucket/Properties/BucketName", "AWS::S3::Bucket", true},
      {"list item with dotted index", "E3012", "Bucket", "Properties.Tags.0.Key", std::nullopt,
       "Resources/Bucket/Properties/Tags/0/Key", "AWS::S3::Bucket", true},
      {"source path into an Fn::If", "E3012", "Bucket", "Properties.Tags.0.Value",
       "Properties/Tags/0/Value/Fn::If/1", "Resources/Bucket/Properties/Tags/0/Value/Fn::If/1", "AWS::S3::Bucket",
       true},
      {"omitted property walks up to Properties", "E3012", "Bucket", "Properties.VersioningConfiguration.Status",
       std::nullopt, "Resources/Bucket/Properties", "AWS::S3::Bucket", true},
      {"empty property path locates the resource", "E3012", "Bucket", "", std::nullopt, "Resources/Bucket",
       "AWS::S3::Bucket", true},
      {"undeclared resource lands on the Resources section", "E3012", "Missing", "Properties.X", std::nullopt,
       "Resources", std::nullopt, true},
      {"no resource: template path", "W2001", "", "", "Parameters/Env", "Parameters/Env", std::nullopt, false},
      {"no resource, no path: the rule's section", "W2001", "", "", "", "Parameters", std::nullopt, false},
      {"no resource, no path, rule without section", "E3012", "", "", "", std::nullopt, std::nullopt, false},
      {"no resource, path naming nothing: the rule's section", "W2001", "", "", "Nowhere/At/All", "Parameters",
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = c.source_path
                       ? make_resource_diagnostic_at_source(c.rule, "msg", *model, c.logical_id, c.property_path,
                                                            *c.source_path)
                       : make_resource_diagnostic(c.rule, "msg", *model, c.logical_id, c.property_path);
    EXPECT_EQ(d.rule_id, c.rule);
    EXPECT_EQ(d.message, "msg");
    EXPECT_EQ(d.entity.has_value(), c.has_entity);
    if (d.entity) {
      EXPECT_EQ(d.entity->logical_id, c.logical_id);
      EXPECT_EQ(d.entity->entity_type, diagnostics::EntityType::Resource);
      EXPECT_EQ(d.entity->resource_type, c.resource_type ? std::optional<std::string>(*c.resource_type) : std::nullopt);
    }
    if (std::string_view(c.property_path).empty()) {
      EXPECT_FALSE(d.property_path);
    } else {
      EXPECT_EQ(d.property_path, std::optional<std::string>(c.property_path));
    }
    if (c.span_path) {
      EXPECT_EQ(d.location, span_at(*model, *c.span_path));
    } else {
      EXPECT_FALSE(d.location);
    }
    EXPECT_FALSE(d.suggested_fix);
    EXPECT_FALSE(d.documentation_url);
    EXPECT_FALSE(d.condition_scenario);
    EXPECT_FALSE(d.related_resources);
    EXPECT_FALSE(d.phase);
    EXPECT_FALSE(d.context);
  }
}

TEST(ResourceFindingBuilders, RegistryFieldsAndFix) {
  const auto model = build_model(BUILDERS_TEMPLATE);
  ASSERT_TRUE(model);
  const auto d = make_resource_diagnostic("W2001", "unused", *model, "Bucket", "Properties.BucketName", "");
  EXPECT_EQ(d.severity, rules::Severity::Warn);
  EXPECT_EQ(d.source, rules::RuleOrigin::Tollard);
  EXPECT_TRUE(d.category);
  EXPECT_EQ(d.rule_description, std::optional<std::string>("Parameters should be referenced"));
  // An empty fix is still a fix.
  EXPECT_EQ(d.suggested_fix, std::optional<std::string>(""));
  EXPECT_EQ(d, make_resource_diagnostic("W2001", "unused", *model, "Bucket", "Properties.BucketName", ""));
}

TEST(ResourceFindingBuilders, TemplateWithoutSpansGivesNoLocation) {
  // A template without a Resources section: an undeclared resource has nowhere to land.
  const auto model = build_model(R"({"Parameters": {"P": {"Type": "String"}}})");
  ASSERT_TRUE(model);
  const auto d = make_resource_diagnostic("E3012", "m", *model, "Ghost", "Properties.X");
  EXPECT_FALSE(d.location);
  ASSERT_TRUE(d.entity);
  EXPECT_FALSE(d.entity->resource_type);
}

TEST(ResourceFindingBuilders, UnregisteredRuleIsAnInternalFault) {
  const auto model = build_model(BUILDERS_TEMPLATE);
  ASSERT_TRUE(model);
  try {
    (void)make_resource_diagnostic("X0000", "m", *model, "Bucket", "");
    FAIL() << "no fault";
  } catch (const InternalFault& f) {
    EXPECT_EQ(f.message(), "Rule 'X0000' not found in RULE_REGISTRY");
  }
}

}  // namespace
}  // namespace formwork::validation_engine

// The rule set: metadata (first declaration wins) and the finding mapping.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "formwork/guard_translator/rule_set.hpp"

namespace formwork::guard_translator {
namespace {

using diagnostics::EntityType;

// A template with one bucket, an Env parameter, and spans for a few paths.
class FakeView : public TemplateView {
 public:
  std::optional<std::pair<EntityType, std::string>> entity_identity(std::string_view path) const override {
    static const std::map<std::string, EntityType, std::less<>> kSections = {
        {"Resources", EntityType::Resource}, {"Parameters", EntityType::Parameter}, {"Outputs", EntityType::Output}};
    size_t slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto it = kSections.find(path.substr(0, slash));
    std::string_view rest = path.substr(slash + 1);
    std::string id(rest.substr(0, rest.find('/')));
    if (it == kSections.end() || id.empty()) return std::nullopt;
    return std::make_pair(it->second, id);
  }
  std::optional<std::string> resource_type(std::string_view id) const override {
    if (id == "MyBucket") return "AWS::S3::Bucket";
    return std::nullopt;
  }
  std::optional<diagnostics::SourceSpan> span(std::string_view path) const override {
    if (path == "Resources/MyBucket/Properties") return diagnostics::SourceSpan{4, 5, 9, 1};
    if (path == "Custom/Thing") return diagnostics::SourceSpan{20, 1, 20, 9};
    if (path == "Resources/Gone") return diagnostics::SourceSpan::none();
    return std::nullopt;
  }
};

GuardRuleSet compiled(const std::vector<ExternalRuleSource>& sources) {
  auto set = compile(sources);
  EXPECT_TRUE(set.has_value());
  EXPECT_TRUE(std::holds_alternative<GuardRuleSet>(*set)) << std::get<std::string>(*set);
  return std::get<GuardRuleSet>(*set);
}

TEST(RuleSet, AnEmptyListIsNoRuleSet) { EXPECT_FALSE(compile({}).has_value()); }

TEST(RuleSet, TheFirstUnreadableFileFailsTheSet) {
  auto set = compile({{"ok.guard", "rule a { A exists }"}, {"b/broken.guard", "rule"}, {"bad2.guard", "%"}});
  ASSERT_TRUE(set.has_value());
  ASSERT_TRUE(std::holds_alternative<std::string>(*set));
  EXPECT_EQ(std::get<std::string>(*set), "Failed to parse Guard file 'b/broken.guard': line 1, column 5: expected a rule name after 'rule', found end of file");
}

TEST(RuleSet, TheFirstDeclarationOfANameDescribesIt) {
  GuardRuleSet set = compiled({{"one/team-a.guard", "rule shared { A exists <<\n  from a\n>> }\nrule only_a { B exists }"},
                               {"two/team_b.guard.ruleset", "rule shared { C exists <<from b>> }\nrule only_b { D exists }"}});
  ASSERT_EQ(set.metadata().size(), 3u);
  EXPECT_EQ(set.metadata()[0].first, "shared");
  EXPECT_EQ(set.metadata()[1].first, "only_a");
  EXPECT_EQ(set.metadata()[2].first, "only_b");
  const rules::RuleMetadataEntry* shared = set.metadata_for("shared");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->description, "\n  from a\n");  // not trimmed
  EXPECT_EQ(shared->category, "guard:team_a");
  EXPECT_EQ(shared->severity, rules::Severity::Error);
  EXPECT_EQ(shared->origin, rules::RuleOrigin::Guard);
  EXPECT_EQ(set.metadata_for("only_b")->description, "Rule only_b failed");
  EXPECT_EQ(set.metadata_for("only_b")->category, "guard:team_b_guard");
}

TEST(RuleSet, FindingsOfBothFilesCarryTheirOwnFilesCategory) {
  GuardRuleSet set = compiled({{"a.guard", "rule shared { Nope exists }"}, {"b.guard", "rule shared { Nada exists }"}});
  FakeView view;
  auto out = evaluate(set, "{}", view);
  ASSERT_TRUE((std::holds_alternative<std::vector<diagnostics::Diagnostic>>(out)));
  const auto& ds = std::get<std::vector<diagnostics::Diagnostic>>(out);
  ASSERT_EQ(ds.size(), 2u);
  EXPECT_EQ(ds[0].rule_id, "shared");
  EXPECT_EQ(ds[0].category, "guard:a");
  EXPECT_EQ(ds[1].category, "guard:b");
}

TEST(RuleSet, AFileErrorFailsTheWholeEvaluation) {
  GuardRuleSet set = compiled({{"a.guard", "rule r { Nope exists }"},
                               {"b.guard", "let n = parse_int(X)\nrule r { %n exists }"}});
  FakeView view;
  auto out = evaluate(set, R"({"X":"q"})", view);
  ASSERT_TRUE(std::holds_alternative<std::string>(out));
  EXPECT_EQ(std::get<std::string>(out), "Guard file 'b.guard' failed to evaluate: line 1, column 9: parse_int: 'q' is not an integer");
}

// A finding as written in a case: its clause text as a literal.
struct FindingSpec {
  const char* rule_name;
  const char* clause_text;
  std::optional<std::string> path;
  std::optional<std::string> missing_property;
  std::optional<std::string> custom_message;

  GuardFinding finding() const {
    return GuardFinding{rule_name, std::make_shared<const std::string>(clause_text), path, missing_property,
                        custom_message};
  }
};

struct MappingCase {
  const char* what;
  FindingSpec finding;
  const char* message;
  std::optional<diagnostics::Entity> entity;
  std::optional<std::string> property_path;
  std::optional<diagnostics::SourceSpan> location;
};

diagnostics::Entity entity(EntityType t, const char* id, std::optional<std::string> type = std::nullopt) {
  diagnostics::Entity e;
  e.entity_type = t;
  e.logical_id = id;
  e.resource_type = std::move(type);
  return e;
}

TEST(FindingMapping, Table) {
  const MappingCase kCases[] = {
      {"a missing property under a resource's properties",
       {"r", "Properties.BucketName exists", "Resources/MyBucket/Properties", "BucketName", std::nullopt},
       "Guard check `Properties.BucketName exists` failed: property `Properties.BucketName` is missing",
       entity(EntityType::Resource, "MyBucket", "AWS::S3::Bucket"), "Properties", diagnostics::SourceSpan{4, 5, 9, 1}},
      {"a path that ends at the logical ID has no property path",
       {"r", "Type == 'x'", "Resources/MyBucket", std::nullopt, std::nullopt}, "Guard check `Type == 'x'` failed",
       entity(EntityType::Resource, "MyBucket", "AWS::S3::Bucket"), std::nullopt, std::nullopt},
      {"a missing property without a property path is named alone",
       {"r", "X exists", "Resources/MyBucket", "X", std::nullopt}, "Guard check `X exists` failed: property `X` is missing",
       entity(EntityType::Resource, "MyBucket", "AWS::S3::Bucket"), std::nullopt, std::nullopt},
      {"a resource the model does not have: no resource type; the no-location span is no location",
       {"r", "A exists", "Resources/Gone", std::nullopt, "custom text"}, "custom text",
       entity(EntityType::Resource, "Gone"), std::nullopt, std::nullopt},
      {"a parameter", {"r", "Type == 'String'", "Parameters/Env/Type", std::nullopt, std::nullopt},
       "Guard check `Type == 'String'` failed", entity(EntityType::Parameter, "Env"), std::nullopt, std::nullopt},
      {"an unknown section: no entity, but its span", {"r", "c", "Custom/Thing", std::nullopt, std::nullopt},
       "Guard check `c` failed", std::nullopt, std::nullopt, diagnostics::SourceSpan{20, 1, 20, 9}},
      {"no path: nothing located", {"r", "c", std::nullopt, std::nullopt, std::nullopt}, "Guard check `c` failed",
       std::nullopt, std::nullopt, std::nullopt},
      {"list indexes become property path segments",
       {"r", "Key exists", "Resources/MyBucket/Properties/Tags/0", "Key", std::nullopt},
       "Guard check `Key exists` failed: property `Properties.Tags.0.Key` is missing",
       entity(EntityType::Resource, "MyBucket", "AWS::S3::Bucket"), "Properties.Tags.0", std::nullopt},
  };
  FakeView view;
  for (const auto& c : kCases) {
    diagnostics::Diagnostic d = to_diagnostic(c.finding.finding(), "pack", view);
    EXPECT_EQ(d.rule_id, "r") << c.what;
    EXPECT_EQ(d.message, c.message) << c.what;
    EXPECT_EQ(d.entity, c.entity) << c.what;
    EXPECT_EQ(d.property_path, c.property_path) << c.what;
    EXPECT_EQ(d.location, c.location) << c.what;
    EXPECT_EQ(d.severity, rules::Severity::Error) << c.what;
    EXPECT_EQ(d.source, rules::RuleOrigin::Guard) << c.what;
    EXPECT_EQ(d.category, "guard:pack") << c.what;
    EXPECT_FALSE(d.suggested_fix || d.documentation_url || d.related_resources || d.condition_scenario ||
                 d.rule_description || d.phase || d.context)
        << c.what;
  }
}

}  // namespace
}  // namespace formwork::guard_translator

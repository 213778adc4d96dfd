// The finding builder, parse-defect conversion and section spans.
#include "formwork/diagnostics/builder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/diagnostics/helpers.hpp"
#include "formwork/rules/registry.hpp"

namespace formwork::diagnostics {
namespace {

using rules::RuleOrigin;
using rules::Severity;
using template_model::DefectPhase;
using template_model::ParseDefect;
using template_model::SourceSpan;

// One rule id with the metadata a finding built from it must carry. The expectations are literals,
// so a changed registry entry shows up here, while the test over the whole registry would follow
// the change.
struct RegistryCase {
  const char* id;
  Severity severity;
  const char* category;
  RuleOrigin origin;
  const char* description;
};

TEST(RegisteredDiagnosticTest, TakesSeverityCategoryDescriptionAndOriginFromRegistry) {
  const RegistryCase cases[] = {
      {"W1100", Severity::Warn, "Structure", RuleOrigin::Tollard,
       "YAML merge key '<<' is not supported by CloudFormation"},
      {"F1101", Severity::Fatal, "Structure", RuleOrigin::Schema, "Invalid YAML/JSON syntax"},
      {"E3601", Severity::Error, "Resource", RuleOrigin::Tollard,
       "Validate the structure of a StateMachine definition"},
      {"I9003", Severity::Info, "Best Practice", RuleOrigin::Engine,
       "Region-scoped values validated against all regions because no region was supplied"},
      {"F3004", Severity::Fatal, "Reference", RuleOrigin::Schema, "Circular dependency detected"},
      {"E1028", Severity::Error, "Intrinsic Function", RuleOrigin::Schema,
       "Fn::If condition must exist in Conditions section"},
  };
  // The id and a location are the sole inputs besides the message; severity, category, origin and
  // description must all come from the lookup by id.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto d = RegisteredDiagnostic(c.id, "some message").location(SourceSpan{2, 1, 2, 9}).build();
    EXPECT_EQ(d.rule_id, c.id);
    EXPECT_EQ(d.message, "some message");
    EXPECT_EQ(d.severity, c.severity);
    EXPECT_EQ(d.category, c.category);
    EXPECT_EQ(d.source, c.origin);
    EXPECT_EQ(d.rule_description, c.description);
    EXPECT_EQ(d.location, (SourceSpan{2, 1, 2, 9}));
    // The builder never sets a documentation link or a violation context.
    EXPECT_FALSE(d.documentation_url.has_value());
    EXPECT_FALSE(d.context.has_value());
  }
}

// Compares each built finding with the registry as it stands, so it catches a field that is
// dropped or mixed up for some rule, but not a registry entry whose own content has changed.
TEST(RegisteredDiagnosticTest, EveryRegisteredRuleBuildsWithItsOwnMetadata) {
  auto metadata = rules::build_rule_metadata_map();
  // An empty map would let the loop below pass without checking a single rule.
  ASSERT_FALSE(metadata.empty());
  for (const auto& [id, entry] : metadata) {
    SCOPED_TRACE(id);
    // Built without any setter call, which also shows that no optional part is required for a
    // build.
    auto d = RegisteredDiagnostic(id, "m").build();
    EXPECT_EQ(d.severity, entry.severity);
    EXPECT_EQ(d.category, entry.category);
    EXPECT_EQ(d.rule_description, entry.description);
    EXPECT_EQ(d.source, entry.origin);
  }
}

TEST(RegisteredDiagnosticTest, OptionalPartsMoveOverAndUnsetStaysUnset) {
  // With only the id and message given, each optional part has to come out absent rather than as
  // an empty value.
  auto bare = RegisteredDiagnostic("E3012", "bad type").build();
  EXPECT_FALSE(bare.entity || bare.property_path || bare.suggested_fix || bare.location ||
               bare.related_resources || bare.condition_scenario || bare.phase);

  Entity bucket{"Bucket", EntityType::Resource, "AWS::S3::Bucket"};
  std::vector<RelatedResource> related{
      {ResourceRef{"Queue", "AWS::SQS::Queue"}, SourceSpan{9, 3, 9, 8}, "referenced here"}};
  // The insertion order here, IsProd before HasVpc, is the reverse of alphabetical order, so a
  // scenario that got sorted on the way would be noticed.
  ScenarioMap scenario{{"IsProd", true}, {"HasVpc", false}};
  auto full = RegisteredDiagnostic("E3012", "bad type")
                  .entity(bucket)
                  .property_path("Properties.BucketName")
                  .suggested_fix("use a string")
                  .related_resources(related)
                  .condition_scenario(scenario)
                  .location(SourceSpan{4, 7, 4, 20})
                  .phase(Phase::Schema)
                  .build();
  EXPECT_EQ(full.entity, bucket);
  EXPECT_EQ(full.property_path, "Properties.BucketName");
  EXPECT_EQ(full.suggested_fix, "use a string");
  EXPECT_EQ(full.related_resources, related);
  // Stops the test before the dereference below when the scenario is absent. The entry vectors are
  // compared because equality of two ScenarioMaps ignores order.
  ASSERT_TRUE(full.condition_scenario.has_value());
  EXPECT_EQ(full.condition_scenario->entries(), scenario.entries());  // order kept too
  EXPECT_EQ(full.location, (SourceSpan{4, 7, 4, 20}));
  EXPECT_EQ(full.phase, Phase::Schema);
}

// Works on a named builder across several statements, so the setters must change the builder
// itself and not just a returned copy. For each field the last call decides.
TEST(RegisteredDiagnosticTest, LaterSetterCallsReplaceEarlierOnes) {
  RegisteredDiagnostic b("W1100", "merge");
  b.property_path("Properties.A").phase(Phase::Lint);
  b.property_path("Properties.B");
  b.condition_scenario(ScenarioMap{{"C", true}});
  b.condition_scenario(std::nullopt);  // an absent scenario clears the earlier one
  b.location(SourceSpan{1, 1, 1, 2}).location(SourceSpan{5, 5, 5, 6});
  // The builder is a named object, so it is cast to an rvalue for build, as the chained
  // temporaries already are. It must not be read after this.
  auto d = std::move(b).build();
  EXPECT_EQ(d.property_path, "Properties.B");
  // The phase was set once, before the later calls, and has to survive them: replacing one field
  // leaves the others alone.
  EXPECT_EQ(d.phase, Phase::Lint);
  EXPECT_FALSE(d.condition_scenario.has_value());
  EXPECT_EQ(d.location, (SourceSpan{5, 5, 5, 6}));
}

TEST(RegisteredDiagnosticTest, UnregisteredIdIsInternalFault) {
  // Lookups are byte-exact: another letter case, a trailing blank or an extra
  // digit are not the registered rule.
  for (const char* id : {"X9999", "e3601", "E3601 ", "E36010", "E", "", "CustomRule"}) {
    SCOPED_TRACE(id);
    // The whole chain is inside the try, so the test holds whether the id is looked up on
    // construction, in a setter or in build. A fault of another type is not caught here and fails
    // the test.
    try {
      (void)RegisteredDiagnostic(id, "m")
          .entity(Entity{"Bucket", EntityType::Resource, std::nullopt})
          .location(SourceSpan{1, 1, 1, 1})
          .build();
      // Reached only when nothing was thrown; without it a missing fault would pass unnoticed.
      ADD_FAILURE() << "expected an internal fault";
    } catch (const InternalFault& f) {
      // The id is quoted exactly as given: "E3601 " yields "Rule 'E3601 ' not found in
      // RULE_REGISTRY" with the blank kept, and the empty id yields a pair of quotes with nothing
      // between them.
      EXPECT_EQ(f.message(), std::string("Rule '") + id + "' not found in RULE_REGISTRY");
    }
  }
}

// --- parse defects -------------------------------------------------------------

TEST(DiagnosticFromParseDefectTest, ResourceAndPropertyPathBecomeEntityAndPath) {
  // Four segments with "Properties" third, so the factory splits this path into resource "Bucket"
  // and property path "Properties.Tags", and sets phase Parse.
  auto defect = template_model::make_parse_defect_at(
      "F0000", "Duplicate key 'Tags'", SourceSpan{3, 5, 3, 12}, "Resources/Bucket/Properties/Tags");
  auto d = diagnostic_from_parse_defect(defect);
  EXPECT_EQ(d.rule_id, "F0000");
  EXPECT_EQ(d.message, "Duplicate key 'Tags'");
  EXPECT_EQ(d.severity, Severity::Fatal);
  EXPECT_EQ(d.category, "Structure");
  EXPECT_EQ(d.rule_description, "Duplicate key in template");
  // A defect carries only the resource's name, so the entity's resource type stays unset.
  EXPECT_EQ(d.entity, (Entity{"Bucket", EntityType::Resource, std::nullopt}));
  EXPECT_EQ(d.resource_logical_id(), "Bucket");
  EXPECT_EQ(d.property_path, "Properties.Tags");
  EXPECT_EQ(d.location, (SourceSpan{3, 5, 3, 12}));
  EXPECT_EQ(d.phase, Phase::Parse);
  // The defect is read, not consumed.
  EXPECT_EQ(defect.resource, "Bucket");
  EXPECT_EQ(defect.message, "Duplicate key 'Tags'");
}

TEST(DiagnosticFromParseDefectTest, SpansPhasesAndEmptyTexts) {
  constexpr auto MAX = SourceSpan::NONE;
  // A defect's variable parts and what the finding must make of them. For the entity only its
  // presence is stated, since the cases differ in whether a resource name yields one at all.
  struct Case {
    const char* name;
    SourceSpan span;
    std::optional<DefectPhase> phase;
    std::optional<std::string> resource;
    std::optional<std::string> path;
    std::optional<SourceSpan> want_location;
    std::optional<Phase> want_phase;
    bool want_entity;
    std::optional<std::string> want_path;
  };
  const Case cases[] = {
      {"no-location span", SourceSpan::none(), DefectPhase::Parse, "B", "Properties.X",
       std::nullopt, Phase::Parse, true, "Properties.X"},
      {"one known coordinate keeps the span", SourceSpan{7, MAX, MAX, MAX}, DefectPhase::Parse,
       std::nullopt, std::nullopt, SourceSpan{7, MAX, MAX, MAX}, Phase::Parse, false, std::nullopt},
      {"zeros are a location", SourceSpan{0, 0, 0, 0}, DefectPhase::Lint, std::nullopt,
       "Resources/A", SourceSpan{0, 0, 0, 0}, Phase::Lint, false, "Resources/A"},
      {"unset phase", SourceSpan{1, 2, 3, 4}, std::nullopt, "A", std::nullopt,
       SourceSpan{1, 2, 3, 4}, std::nullopt, true, std::nullopt},
      {"empty resource and path", SourceSpan::none(), DefectPhase::Parse, "", "", std::nullopt,
       Phase::Parse, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The initialiser follows the field order of ParseDefect, with resource and path before the
    // span, whereas make_defect takes the span third. Filling the fields directly also allows an
    // unset phase, which make_defect cannot produce because it sets one on each call.
    ParseDefect defect{"E0001", "Error transforming template: x", c.resource, c.path, c.span,
                       c.phase};
    auto d = diagnostic_from_parse_defect(defect);
    EXPECT_EQ(d.location, c.want_location);
    EXPECT_EQ(d.phase, c.want_phase);
    // An empty resource name must count as no resource, or the finding would carry an entity with
    // an empty logical id.
    EXPECT_EQ(d.entity.has_value(), c.want_entity);
    EXPECT_EQ(d.property_path, c.want_path);
    EXPECT_EQ(d.source, RuleOrigin::Tollard);
  }
}

TEST(DiagnosticFromParseDefectTest, CycleDefectKeepsLintPhase) {
  // Filled in by hand because make_parse_defect_at would set phase Parse and, for the two-segment
  // path "Resources/A", leave the resource unset.
  ParseDefect defect{"F3004",
                     "Circular Dependencies for resource A. Circular dependency with [A -> B -> A]",
                     "A",
                     "Resources/A",
                     SourceSpan{4, 3, 4, 4},
                     DefectPhase::Lint};
  auto d = diagnostic_from_parse_defect(defect);
  EXPECT_EQ(d.phase, Phase::Lint);
  EXPECT_EQ(d.category, "Reference");
  // The path is taken over as it stands, with its slashes; conversion does not split or join it
  // again.
  EXPECT_EQ(d.property_path, "Resources/A");
}

// A defect's rule id gets the same registry check as one given to the builder, and the fault has
// the same wording.
TEST(DiagnosticFromParseDefectTest, UnregisteredDefectRuleIsInternalFault) {
  ParseDefect defect{"Z0000", "m", std::nullopt, std::nullopt, SourceSpan::none(), std::nullopt};
  try {
    (void)diagnostic_from_parse_defect(defect);
    ADD_FAILURE() << "expected an internal fault";
  } catch (const InternalFault& f) {
    EXPECT_EQ(f.message(), "Rule 'Z0000' not found in RULE_REGISTRY");
  }
}

// --- section spans -------------------------------------------------------------

// A span provider that answers exact paths from a table and remembers what it was asked.
class TableSpans : public template_model::SpanProvider {
 public:
  explicit TableSpans(std::map<std::string, SourceSpan> spans) : spans_(std::move(spans)) {}
  std::optional<SourceSpan> source_location(std::string_view path) const override {
    // Recorded before the lookup, so paths the table does not know are remembered as well.
    asked.emplace_back(path);
    // The map is keyed by std::string with the default comparison, so the view has to be copied
    // into a string for the lookup.
    auto it = spans_.find(std::string(path));
    if (it == spans_.end()) return std::nullopt;
    return it->second;
  }
  // Mutable because source_location is const in the interface yet has to record its calls. It
  // keeps growing until a test clears it.
  mutable std::vector<std::string> asked;

 private:
  std::map<std::string, SourceSpan> spans_;
};

TEST(ResolveSectionSpanTest, GivesTheSpanOfTheRulesSection) {
  const SourceSpan params{2, 1, 9, 2};
  const SourceSpan version{1, 1, 1, 38};
  // No case expects either of the two Resources spans, so a rule without a section that fell back
  // to one of them would fail.
  const TableSpans full({{"Parameters", params},
                         {"AWSTemplateFormatVersion", version},
                         {"Resources", SourceSpan{10, 1, 40, 2}},
                         {"Resources/Machine", SourceSpan{11, 3, 20, 4}}});
  const TableSpans bare({{"Resources", SourceSpan{1, 1, 5, 2}}});
  // Here the provider does answer, but with the no-location span. The result equals that for an
  // unknown path, so a caller cannot tell the two apart.
  const TableSpans recorded_none({{"Parameters", SourceSpan::none()}});
  // Holds a pointer so that several cases can share one provider; the tables are locals declared
  // earlier and outlive the cases.
  struct Case {
    const char* rule;
    const TableSpans* provider;
    SourceSpan want;
  };
  const Case cases[] = {
      {"W2001", &full, params},
      {"W2506", &full, params},
      {"F0002", &full, version},
      {"W2001", &bare, SourceSpan::none()},  // no Parameters section
      {"E3601", &full, SourceSpan::none()},  // a rule without a section
      {"W2502", &full, SourceSpan::none()},
      {"W2001", &recorded_none, SourceSpan::none()},  // the recorded span is the no-location one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(resolve_section_span(c.rule, *c.provider), c.want);
  }
  // The section name is looked up as an exact path, nothing else.
  TableSpans probe({});
  (void)helpers::resolve_section_span("F8611", probe);
  // Comparing the whole list also rules out a second lookup or a try at some other path, although
  // the empty table gave no answer.
  EXPECT_EQ(probe.asked, std::vector<std::string>{"Rules"});
  // Forgets the lookup for F8611, so the next check sees only what E3601 asks for.
  probe.asked.clear();
  (void)helpers::resolve_section_span("E3601", probe);
  // A rule without a section must not query the provider at all, not even with an empty path.
  EXPECT_TRUE(probe.asked.empty());
}

}  // namespace
}  // namespace formwork::diagnostics

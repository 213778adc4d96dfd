// Detail added to schema findings from the compiled schema of their resource.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/schema_validator/validate/context_enrichment.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::build_model;

// Checks what enrich_context adds to a finding: a documentation link, an expected constraint, a
// lifecycle label, the source of the property's value and further schema facts. The schema below
// is registered for a made-up type by validator(), and ENRICHMENT_TEMPLATE sets its properties in
// different ways. Each test builds findings by hand on that template, passes them to
// enrich_context, which changes them in place, and compares them as one line of text from render.
// The rule code decides which facts are added, so the same property appears under several rules.
constexpr const char* THING_SCHEMA = R"({
  "documentationUrl": "https://example.com/thing",
  "sourceUrl": "https://example.com/thing-source",
  "replacementStrategy": "delete_then_create",
  "properties": {
    "Name": {"type": "string", "pattern": "^[a-z]+$", "minLength": 1, "maxLength": 8},
    "Size": {"type": ["null", "integer"], "minimum": 1, "maximum": 10},
    "Nothing": {"type": ["null"]},
    "Mode": {"enumCaseInsensitive": ["On", "Off"]},
    "Kind": {"const": "k"},
    "Zone": {"type": "string"},
    "Config": {"type": "object", "properties": {"Level": {"$ref": "#/definitions/Level"}}},
    "Tags": {"type": "array", "minItems": 1, "items": {"type": "object",
             "properties": {"Key": {"type": "string", "maxLength": 3}}}}
  },
  "patternProperties": {},
  "definitions": {"Level": {"type": "integer", "exclusiveMaximum": 5}},
  "createOnlyProperties": ["/properties/Name"],
  "conditionalCreateOnlyProperties": ["/properties/Zone"]
})";

const SchemaValidator& validator() {
  // Built once on first use and then shared, since the tests need the same schema set and reach
  // the validator only through a const reference.
  static const SchemaValidator v = [] {
    auto r = SchemaValidator::create(SchemaValidatorConfig{{AdditionalSchemaSource{"Org::Test::Thing", THING_SCHEMA}}});
    if (!r) ADD_FAILURE() << r.error().message();
    return std::move(r).value();
  }();
  return v;
}

// The values cover the sources a finding can name: a parameter with and without AllowedValues, an
// Fn::If and a GetAtt. Other sets its whole Config by Ref, so Config.Level has no value of its own
// there and its source must come from the enclosing property.
constexpr const char* ENRICHMENT_TEMPLATE =
    "Parameters:\n"
    "  Plain:\n    Type: String\n"
    "  Choice:\n    Type: String\n    AllowedValues: [a, b]\n"
    "Conditions:\n  IsA: !Equals [!Ref Choice, a]\n"
    "Resources:\n"
    "  Thing:\n    Type: Org::Test::Thing\n    Properties:\n"
    "      Name: !Ref Plain\n      Size: !Ref Choice\n      Mode: !If [IsA, on, off]\n      Kind: j\n"
    "      Zone: !GetAtt Other.Zone\n      Config: {Level: 9}\n      Tags: [{Key: long}]\n"
    "  Other:\n    Type: Org::Test::Thing\n    Properties:\n      Config: !Ref Plain\n"
    "  Bucket:\n    Type: AWS::S3::Bucket\n";

// doc | expected | lifecycle | resolution | extra, or "no context" after the doc link.
std::string render(const diagnostics::Diagnostic& d) {
  const std::string doc = d.documentation_url.value_or("-");
  // A missing context and one with no fields filled are different results, so the first gets its
  // own text and the second shows as dashes.
  if (!d.context) return doc + " | no context";
  const auto& c = *d.context;
  std::string extra = "-";
  if (c.extra) {
    Json object = Json::object();
    for (const auto& [k, v] : *c.extra) object[k] = v;
    extra = object.dump();
  }
  return fmt::format("{} | {} | {} | {} | {}", doc, c.expected_constraint.value_or("-"), c.lifecycle.value_or("-"),
                     c.resolution_source.value_or("-"), extra);
}

TEST(ContextEnrichment, AddsWhatTheSchemaKnowsAboutTheProperty) {
  auto model = build_model(ENRICHMENT_TEMPLATE);
  ASSERT_TRUE(model);
  struct Case {
    const char* rule;
    const char* id;
    const char* path;
    std::string expected;
  };
  const std::string doc = "https://example.com/thing";
  // Null is dropped from the type list, so Size expects integer while Nothing, with only null,
  // gives unknown. Level's limit is found through its $ref. The F3002 list holds the names beside
  // Config, not those inside it. Deprecated and write-only follow from the rule code, as the
  // schema declares neither, but I9001 looks the path up and tells create-only Name from
  // conditional Zone. Kind has only a const, so F3030 has no list to add and leaves the context
  // out, whereas F3034 still gives an empty one.
  const std::vector<Case> cases = {
      {"F3012", "Thing", "Properties.Size", doc + " | integer | - | parameter with AllowedValues | -"},
      {"F3012", "Thing", "Properties.Nothing", doc + " | unknown | - | - | -"},
      {"W3030", "Thing", "Properties.Mode", doc + R"( | - | - | Fn::If on condition 'IsA' | {"allowed_values":["On","Off"]})"},
      {"F3030", "Thing", "Properties.Kind", doc + " | no context"},
      {"F3031", "Thing", "Properties.Name", doc + " | ^[a-z]+$ | - | parameter 'Plain' (type String) | -"},
      {"F3033", "Thing", "Properties.Name",
       doc + R"( | - | - | parameter 'Plain' (type String) | {"min_length":1,"max_length":8})"},
      {"F3034", "Thing", "Properties.Zone", doc + " | - | - | GetAtt Other.Zone | -"},
      {"F3034", "Thing", "Properties.Kind", doc + " | - | - | - | -"},
      {"F3034", "Thing", "Properties.Config.Level", doc + R"( | - | - | - | {"exclusive_maximum":5.0})"},
      {"F3034", "Other", "Properties.Config.Level",
       doc + R"( | - | - | parameter 'Plain' (type String) | {"exclusive_maximum":5.0})"},
      {"F3032", "Thing", "Properties.Tags", doc + R"( | - | - | - | {"min_items":1})"},
      {"F3033", "Thing", "Properties.Tags.0.Key", doc + " | no context"},
      {"F3002", "Thing", "Properties.Config",
       doc + R"( | - | - | - | {"allowed_properties":["Config","Kind","Mode","Name","Nothing","Size","Tags","Zone"]})"},
      {"W9009", "Thing", "Properties.Kind", doc + " | - | deprecated | - | -"},
      {"W9054", "Thing", "Properties.Kind", doc + " | - | write-only | - | -"},
      {"I9001", "Thing", "Properties.Name",
       doc + R"( | - | create-only | parameter 'Plain' (type String) | {"replacement_strategy":"delete_then_create"})"},
      {"I9001", "Thing", "Properties.Zone",
       doc + R"( | - | conditional-create-only | GetAtt Other.Zone | {"replacement_strategy":"delete_then_create"})"},
      {"F3003", "Bucket", "Properties", "-"},
      {"F3014", "Thing", "Properties.Kind", doc + " | no context"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.rule, c.id, c.path));
    std::vector<diagnostics::Diagnostic> findings{
        build_diagnostic_conditional(c.rule, "m", *model, c.id, c.path, std::nullopt, std::nullopt)};
    validator().enrich_context(findings, *model);
    ASSERT_EQ(findings.size(), 1u);
    const std::string rendered = render(findings.front());
    // The built-in bucket schema may name its documentation; only the context matters there.
    if (std::string_view(c.id) == "Bucket") {
      EXPECT_FALSE(findings.front().context.has_value());
    } else {
      EXPECT_EQ(rendered, c.expected);
    }
  }
}

TEST(ContextEnrichment, KeepsWhatTheFindingAlreadyHasAndLeavesOthersAlone) {
  auto model = build_model(ENRICHMENT_TEMPLATE);
  ASSERT_TRUE(model);
  auto make = [&](const char* rule, const char* path) {
    return build_diagnostic_conditional(rule, "m", *model, "Thing", path, std::nullopt, std::nullopt);
  };
  std::vector<diagnostics::Diagnostic> findings;
  findings.push_back(make("I9001", "Properties.Size"));
  findings.back().documentation_url = "https://own";
  findings.back().context.emplace();
  findings.back().context->resolution_source = "own source";
  // Size is in neither create-only list, so I9001 clears this preset label; the result shows a
  // dash there, while the link, source and expected constraint set here survive.
  findings.back().context->lifecycle = "create-only";
  findings.back().context->expected_constraint = "own";
  findings.push_back(make("F3012", "Properties.Size"));
  findings.back().context.emplace();
  // F3012 replaces this preset with the type from the schema, unlike I9001 above, which leaves the
  // expected constraint as it was.
  findings.back().context->expected_constraint = "own";
  findings.push_back(make("F3012", "Properties.Size"));
  // From here on each finding misses something enrichment needs: this one is in the Lint phase,
  // the next has no resource id, and the last names a resource the template does not contain.
  findings.back().phase = diagnostics::Phase::Lint;
  findings.push_back(build_diagnostic_conditional("F3012", "m", *model, "", "Properties.Size", std::nullopt,
                                                  std::nullopt));
  findings.push_back(build_diagnostic_conditional("F3012", "m", *model, "Ghost", "Properties.Size", std::nullopt,
                                                  std::nullopt));
  const auto before = findings;
  validator().enrich_context(findings, *model);
  ASSERT_EQ(findings.size(), before.size());
  EXPECT_EQ(render(findings[0]),
            R"(https://own | own | - | own source | {"replacement_strategy":"delete_then_create"})");
  EXPECT_EQ(render(findings[1]), "https://example.com/thing | integer | - | parameter with AllowedValues | -");
  // Whole findings are compared, so even a documentation link added to one of these three would
  // fail.
  for (std::size_t i = 2; i < findings.size(); ++i) EXPECT_EQ(findings[i], before[i]) << i;
}

}  // namespace
}  // namespace formwork::schema_validator

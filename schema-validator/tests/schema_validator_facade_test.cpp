// The façade: construction from a configuration, its log lines and errors, the
// rule list, the schema count and the once-built metadata catalog.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "formwork/common/log.hpp"
#include "formwork/data_source/getatt_data.hpp"
#include "formwork/schema_validator/schema_validator.hpp"

namespace formwork::schema_validator {
namespace {

AdditionalSchemaSource source(std::string name, std::string schema) {
  return AdditionalSchemaSource{std::move(name), std::move(schema)};
}

// Records a rejected configuration as a test failure together with its error message. Tests that
// expect a rejection call SchemaValidator::create themselves.
SchemaValidator build(std::vector<AdditionalSchemaSource> sources) {
  auto v = SchemaValidator::create(SchemaValidatorConfig{std::move(sources)});
  if (!v) ADD_FAILURE() << v.error().message();
  return std::move(v).value();
}

// Keeps the order in which the sink returns its records, so a comparison checks the sequence of
// the lines as well as their text.
std::vector<std::string> messages(const log::CapturingSink& sink, std::string_view target) {
  std::vector<std::string> out;
  for (const auto& r : sink.records_for(target)) out.push_back(r.message);
  return out;
}

TEST(SchemaValidatorFacade, ListsTheSchemaRulesInTableOrder) {
  std::vector<std::string> ids;
  for (const auto& rule : SchemaValidator::list_rules()) ids.push_back(rule.id);
  // Compares whole vectors, so order counts as well as content. The fixed first id, last id and
  // size below also catch a change made to the table and the list together, which this comparison
  // alone would let through.
  EXPECT_EQ(ids, std::vector<std::string>(std::begin(SCHEMA_RULE_IDS), std::end(SCHEMA_RULE_IDS)));
  EXPECT_EQ(ids.front(), "F3002");
  EXPECT_EQ(ids.back(), "E3719");
  EXPECT_EQ(ids.size(), 38u);
}

TEST(SchemaValidatorFacade, WithoutOverlaysIsTheDefaultValidator) {
  // Has to exist before build, because the initialization line is logged during construction.
  log::CapturingSink sink(log::Level::Info);
  auto plain = build({});
  auto base = SchemaValidator::new_default();
  EXPECT_EQ(plain.schema_count(), base.schema_count());
  EXPECT_GT(plain.schema_count(), 0u);
  // Takes the front line because plain is built first; new_default also runs while the sink is
  // listening.
  EXPECT_EQ(messages(sink, "schema_validator").front(),
            fmt::format("SchemaValidator initialized: {} schemas loaded", base.schema_count()));
  EXPECT_TRUE(plain.overlay_catalog().overlay_types.empty());
  // The process-wide base catalog itself, shared rather than copied.
  auto shared = data_source::shared_base_schema_metadata();
  ASSERT_TRUE(shared);
  EXPECT_EQ(plain.schema_metadata_catalog().value().get(), shared.value().get());
}

TEST(SchemaValidatorFacade, CountsOnlyNewTypes) {
  // Taken before the sink exists, so that building the default validator cannot add a line to the
  // exact list compared below.
  const auto base = SchemaValidator::new_default().schema_count();
  log::CapturingSink sink(log::Level::Info);
  // Four sources name three types. The bucket type is already in the base and the two
  // Org::Test::Thing sources share one type, so the count rises by 2 while the log line still
  // reports 4 overlays.
  auto v = build({source("AWS::S3::Bucket", R"({"properties": {"BucketName": {"maxLength": 10}}})"),
                  source("Org::Test::Thing", R"({"properties": {"A": {"type": "string"}}})"),
                  source("Org::Test::Thing", R"({"properties": {"B": {"type": "string"}}})"),
                  source("AWS::Made::Up", R"({"properties": {"A": {"type": "string"}}})")});
  EXPECT_EQ(v.schema_count(), base + 2);
  EXPECT_TRUE(v.has_resource_type("Org::Test::Thing"));
  // Type names are matched with their case.
  EXPECT_FALSE(v.has_resource_type("org::test::thing"));
  // The overlay types come out sorted and without duplicates: AWS::Made::Up is the last source but
  // the first entry.
  EXPECT_EQ(v.overlay_catalog().overlay_types,
            (std::vector<std::string>{"AWS::Made::Up", "AWS::S3::Bucket", "Org::Test::Thing"}));
  // A new type is announced once, so the second Org::Test::Thing source adds no line, and neither
  // does the bucket, which extends a known type. A new name under AWS:: gets the longer text,
  // since it may be a misspelling.
  EXPECT_EQ(messages(sink, "schema_validator"),
            (std::vector<std::string>{
                "Additional schema for 'Org::Test::Thing' registered as a new type (private/custom provider).",
                "Additional schema for 'AWS::Made::Up' matches no bundled resource type; registering it as a "
                "new type. Check the type name if this was meant to extend an existing type.",
                fmt::format("SchemaValidator initialized: {} schemas loaded, 4 overlay schema(s) applied",
                            base + 2)}));
  auto meta = v.resource_schema_metadata("Org::Test::Thing");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->type_name, "Org::Test::Thing");
  // A and B come from separate sources, so a size of 2 shows that the later overlay is merged into
  // the earlier one and does not replace it.
  EXPECT_EQ(meta->property_value_types.size(), 2u);
  EXPECT_FALSE(v.resource_schema_metadata("org::test::thing"));
}

TEST(SchemaValidatorFacade, ConstructionErrors) {
  struct Case {
    const char* label;
    std::vector<AdditionalSchemaSource> sources;
    // Left empty when the expected message is computed from the source itself.
    std::string expected;
  };
  // In the last case B is written before A, yet the error names A and its missing definition.
  const std::vector<Case> cases = {
      {"overlay rejection is wrapped",
       {source("Org::Test::Thing", R"({"description": "nothing"})")},
       "Failed to apply an additional schema: Invalid additional schema for 'Org::Test::Thing': the "
       "schema states no properties, definitions or constraints, so applying it would have no effect"},
      {"the first failing source ends construction",
       {source("Org::Test::A", R"({"properties": {"A": {}}})"), source("Org::Test::B", "[1"),
        source("Org::Test::C", "[2")},
       ""},
      {"a reference no later overlay defines",
       {source("Org::Test::Thing", R"({"properties": {"B": {"$ref": "#/definitions/Missing"},
                                                      "A": {"$ref": "#/definitions/Gone"}}})")},
       "Failed to apply an additional schema: Invalid additional schema for 'Org::Test::Thing': after "
       "every overlay was applied, 'A' still references '#/definitions/Gone', which no overlay "
       "defines, so nothing would constrain it"},
  };
  for (const auto& c : cases) {
    auto v = SchemaValidator::create(SchemaValidatorConfig{c.sources});
    // Stops the test here on an unexpected success, since the checks below read the error.
    ASSERT_FALSE(v) << c.label;
    if (c.expected.empty()) {
      ASSERT_TRUE(v.error().is_source()) << c.label;
      // Source 1 is the first of the two with broken JSON. Resolving it alone yields the message
      // that create must pass on as it is, without the "Failed to apply" prefix of the other
      // cases.
      auto expected = c.sources[1].resolve();
      ASSERT_FALSE(expected);
      EXPECT_EQ(v.error().message(), expected.error().message) << c.label;
    } else {
      EXPECT_EQ(v.error().message(), c.expected) << c.label;
    }
  }
}

TEST(SchemaValidatorFacade, DanglingReferenceClearedByLaterOverlay) {
  log::CapturingSink sink(log::Level::Warn);
  // The order matters: the reference comes first and its definition second, so the gap is reported
  // while the first overlay is applied but is closed by the time the final check runs.
  auto v = build({source("Org::Test::Thing", R"({"properties": {"A": {"$ref": "#/definitions/Later"}}})"),
                  source("Org::Test::Thing", R"({"definitions": {"Later": {"type": "string"}}})")});
  EXPECT_TRUE(v.has_resource_type("Org::Test::Thing"));
  EXPECT_EQ(messages(sink, "schema_validator::overlay"),
            (std::vector<std::string>{
                "Additional schema for 'Org::Test::Thing': 'A' references '#/definitions/Later', which "
                "the schema does not define, so nothing constrains it (a later overlay may still "
                "supply the definition)."}));
}

TEST(SchemaValidatorFacade, MetadataCatalogIsOneCatalogAcrossThreads) {
  auto v = build({source("Org::Test::Thing", R"({"properties": {"A": {"type": "string", "maxLength": 4}}})")});
  // One slot per thread, sized before the threads start, so they write to different elements and
  // need no lock. The raw pointers own nothing, so v must stay alive while they are used.
  std::vector<const data_source::SchemaMetadataCatalog*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing its own copy while the
    // thread runs.
    threads.emplace_back([&, i] { seen[i] = v.schema_metadata_catalog().value().get(); });
  }
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen.front());
  // A later call from the main thread must return the same catalog too.
  EXPECT_EQ(v.schema_metadata_catalog().value().get(), seen.front());
  const auto* entry = seen.front()->find("Org::Test::Thing");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->property_types.at("A"), "string");
  EXPECT_EQ(entry->property_constraints.at("A").max_length, 4u);
}

}  // namespace
}  // namespace formwork::schema_validator

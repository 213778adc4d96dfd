// Building a CEL engine: the construction record, the order in which failures surface, the
// overlay facts folded into the reference data, the rule metadata maps, and the reference data a
// validation reads.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "engine_support.hpp"
#include "formwork/common/log.hpp"
#include "formwork/data_source/data_files.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/schema_validator/overlay_catalog.hpp"

namespace {

using namespace engine_test;
namespace log = formwork::log;
namespace rules = formwork::rules;

// The log target the engine writes its construction record under. `init_records` finds nothing if
// this text and the engine's target differ, and the tests that expect one record then fail.
constexpr std::string_view kTarget = "cel_engine::engine";

// Takes the sink's records for the engine's target and keeps the messages with the construction
// prefix, so other records under the same target don't disturb the counts. An empty result means
// that construction stopped before it logged the record; the failure test relies on this to tell
// early failures from late ones.
std::vector<std::string> init_records(const log::CapturingSink& sink) {
  std::vector<std::string> out;
  for (const auto& r : sink.records_for(kTarget)) {
    if (r.message.starts_with("CelEngine initialized")) out.push_back(r.message);
  }
  return out;
}

// Shares its identifier with the next rule but differs in message, severity and category. The
// metadata test can therefore tell which of the two definitions ended up in the map.
const std::string kQueueRule =
    R"({"rule_id":"QUEUE_DELAY","resource_type":"AWS::SQS::Queue","expression":"true",
        "message":"first","severity":"WARN"})";
// Carries a category, which the first definition lacks. A map that merged the two, or let the
// later one win, would show "Other", "second" or Error where the test expects none, "first" and
// Warn.
const std::string kQueueRuleAgain =
    R"({"rule_id":"QUEUE_DELAY","expression":"false","message":"second","severity":"ERROR","category":"Other"})";
// Its identifier is also the name of a Guard rule in `kGuardFile`, so the two rule kinds compete
// for one metadata entry.
const std::string kSharedNameRule =
    R"({"rule_id":"shared_name","expression":"true","message":"from CEL","severity":"INFO"})";
// The file name determines the category: the metadata test expects `guard:team_rules` from
// `team-rules.guard`, with the hyphen turned into an underscore. `guard_only` has no message of
// its own, which makes the map fall back to "Rule guard_only failed".
const ExternalRuleSource kGuardFile{"checks/team-rules.guard",
                                    "rule shared_name { Resources exists <<from Guard>> }\n"
                                    "rule guard_only { Resources exists }\n"};

TEST(NativeRegistry, FunctionsKeepTheFixedSlotOrder) {
  // The position in this array is the rule being tested. A new native function needs its name at
  // the matching position here, or the walk below reports it as out of order or unknown.
  constexpr std::string_view kSlots[] = {
      "eval_structure",          "eval_template_size_and_transforms", "eval_intrinsics",
      "eval_intrinsic_params",   "eval_unused_sub_keys",              "eval_raw_pseudo_params",
      "eval_secretsmanager_arn", "eval_references",                   "eval_best_practices",
      "eval_retention_period_rules", "eval_deprecated_resource_types", "eval_sensitive_port_rules",
      "eval_resources",          "eval_extra_resources",              "eval_condition_dependencies",
      "eval_unreachable_if_branches"};
  const auto registry = ce::NativeRuleRegistry::create();
  // Families land one by one: the registered functions are the fixed slots in order, each once.
  std::size_t next = 0;
  // `next` moves forward only, so a slot that isn't registered is passed over, while a name that
  // comes too late or twice runs `next` to the end. If `eval_intrinsics` follows `eval_structure`,
  // `next` goes from 1 to 2, matches and becomes 3; a second `eval_structure` would then find no
  // match and stop at 16.
  for (const auto& slot : registry.functions()) {
    while (next < std::size(kSlots) && kSlots[next] != slot.name) ++next;
    ASSERT_LT(next, std::size(kSlots)) << slot.name << " is out of order or unknown";
    EXPECT_NE(slot.fn, nullptr) << slot.name;
    // Steps past the matched slot. Without this a repeated function would match the same slot
    // again and go unnoticed.
    ++next;
  }
}

TEST(EngineConstruction, RecordCountsRulesOfEachKind) {
  // Taken from the registry instead of being written as a number, so the expected record stays
  // right when native functions are added.
  const std::size_t native = ce::NativeRuleRegistry::create().size();
  struct Case {
    const char* what;
    RuleFiles files;
    std::string counts;  // after the native count
  };
  // In the second case three CEL rules share two identifiers, `QUEUE_DELAY` and `shared_name`,
  // which gives 3 custom rules but 2 external entries. `guard_only` is not part of that figure,
  // although the metadata map tested further down does list it.
  const Case cases[] = {
      {"no caller rules", {}, "0 custom rules, 0 Guard rules, 308 registry + 0 external metadata entries"},
      {"a repeated CEL id in two files and two Guard rules",
       {{cel_file("a.json", {kQueueRule, kSharedNameRule}), cel_file("b.json", {kQueueRuleAgain})}, {kGuardFile}},
       "3 custom rules, 2 Guard rules, 308 registry + 2 external metadata entries"},
  };
  for (const auto& c : cases) {
    // The sink is not passed to the builder, so it must exist before `try_build` runs. A new one
    // for each case keeps the previous case's record out of the comparison.
    log::CapturingSink sink(log::Level::Info);
    auto engine = try_build(c.files);
    ASSERT_TRUE(engine.ok()) << c.what << ": " << engine.error();
    // Comparing the whole vector checks the wording and also that the record is written exactly
    // once.
    EXPECT_EQ(init_records(sink),
              std::vector<std::string>{fmt::format("CelEngine initialized: {} native rule fns, {}", native, c.counts)})
        << c.what;
  }
}

// Construction loads the caller's rules, writes the record, and then checks the reference data.
// The number of records captured, zero or one, shows on which side of the record a failure lies.
TEST(EngineConstruction, CallerRuleFailureComesBeforeTheRecordAndDataFailureAfter) {
  {
    log::CapturingSink sink(log::Level::Info);
    auto engine = try_build({{ExternalRuleSource{"bad.json", "{"}}, {}});
    ASSERT_FALSE(engine.ok());
    // Only the prefix with the file name is compared; what follows it is the parser's own wording.
    EXPECT_TRUE(engine.error().starts_with("Failed to load rules from bad.json: ")) << engine.error();
    EXPECT_TRUE(init_records(sink).empty());
  }
  {
    log::CapturingSink sink(log::Level::Info);
    // Starts from the complete embedded set and replaces a single document, so the failure can
    // come from that document alone. The list is valid JSON but empty, which construction refuses.
    auto sources = ce::CachedDataSources::embedded();
    sources.sensitive_ports = R"({"sensitive_ports":[]})";
    // The override holds the address of `sources`, which therefore has to stay alive while the
    // engine is built.
    auto engine = try_build({}, {.cached_data = &sources});
    ASSERT_FALSE(engine.ok());
    EXPECT_EQ(engine.error(), "Embedded sensitive_ports data must not be empty");
    EXPECT_EQ(init_records(sink).size(), 1U);
  }
  {
    // The comparison `A ==` has no right-hand side. This shows that Guard files are parsed during
    // construction and don't wait for the first evaluation.
    auto engine = try_build({{}, {ExternalRuleSource{"broken.guard", "rule r {\n  A ==\n"}}});
    ASSERT_FALSE(engine.ok());
    EXPECT_TRUE(engine.error().starts_with("Failed to parse Guard file 'broken.guard': ")) << engine.error();
  }
}

TEST(EngineConstruction, OverlayFactsFoldIntoTheReferenceData) {
  auto catalog = default_validator().schema_metadata_catalog();
  ASSERT_TRUE(catalog.ok());
  const auto metadata = catalog.value();
  // The table as it stands without overlays, kept as the reference for the first half of the test.
  const auto base_getatt = formwork::data_source::shared_base_getatt_data().value();

  // Without overlay types only the schema metadata changes.
  {
    auto engine = ce::CelEngine::new_from_parts({}, sv::OverlayCatalog{}, metadata, std::chrono::steady_clock::now());
    ASSERT_TRUE(engine.ok()) << engine.error();
    const auto& cached = engine->cached_data();
    EXPECT_EQ(cached.schema_metadata, metadata);
    EXPECT_EQ(cached.getatt_data, base_getatt);
    // Proves that the type is absent from the embedded data, so its presence in the second half
    // can come only from the overlay.
    EXPECT_FALSE(cached.known_resource_types.contains("Acme::Widget::Thing"));
    ASSERT_TRUE(cached.primary_identifiers.contains("AWS::S3::Bucket"));
    EXPECT_EQ(cached.primary_identifiers.at("AWS::S3::Bucket"), std::vector<std::string>{"BucketName"});
  }
  // An overlay for a type with embedded identifiers replaces them; a new type becomes known.
  sv::OverlayCatalog overlays;
  overlays.overlay_types = {"AWS::S3::Bucket", "Acme::Widget::Thing"};
  // The bucket's list goes from `BucketName` to `Arn` and `DomainName`. If the overlay were
  // appended instead, the result would have three names and the comparison below would fail.
  overlays.primary_identifiers = {{"AWS::S3::Bucket", {"Arn", "DomainName"}}, {"Acme::Widget::Thing", {"Id"}}};
  overlays.getatt_attributes = {{"Acme::Widget::Thing", {"Id"}}};
  auto engine = ce::CelEngine::new_from_parts({}, overlays, metadata, std::chrono::steady_clock::now());
  ASSERT_TRUE(engine.ok()) << engine.error();
  const auto& cached = engine->cached_data();
  EXPECT_TRUE(cached.known_resource_types.contains("Acme::Widget::Thing"));
  EXPECT_EQ(cached.primary_identifiers.at("AWS::S3::Bucket"), (std::vector<std::string>{"Arn", "DomainName"}));
  EXPECT_EQ(cached.primary_identifiers.at("Acme::Widget::Thing"), std::vector<std::string>{"Id"});
  ASSERT_TRUE(cached.getatt_data->getatt_attributes.contains("Acme::Widget::Thing"));
  // The overlay facts go into the other tables; the catalog that was passed in remains the one the
  // engine exposes.
  EXPECT_EQ(cached.schema_metadata, metadata);
}

// Covers the route on which the engine takes overlay facts from a validator instead of receiving
// them as separate parts. The schemas give identifiers as paths such as `/properties/Alias`, and
// the engine's table holds the bare name `Alias`.
TEST(EngineConstruction, OverlaySchemaOfTheValidatorReplacesEmbeddedIdentifiers) {
  auto validator = sv::SchemaValidator::create(sv::SchemaValidatorConfig{
      {{"AWS::S3::Bucket", R"({"properties":{"Alias":{"type":"string"}},"primaryIdentifier":["/properties/Alias"]})"},
       {"Org::Test::Thing", R"({"properties":{"Id":{"type":"string"}},"primaryIdentifier":["/properties/Id"]})"}}});
  ASSERT_TRUE(validator.ok()) << validator.error().message();
  auto engine = ce::CelEngine::new_with_schema_validator({}, validator.value());
  ASSERT_TRUE(engine.ok()) << engine.error();
  const auto& cached = engine->cached_data();
  EXPECT_EQ(cached.primary_identifiers.at("AWS::S3::Bucket"), std::vector<std::string>{"Alias"});
  EXPECT_EQ(cached.primary_identifiers.at("Org::Test::Thing"), std::vector<std::string>{"Id"});
  EXPECT_TRUE(cached.known_resource_types.contains("Org::Test::Thing"));
  EXPECT_EQ(cached.schema_metadata, validator->schema_metadata_catalog().value());
  // Here the catalog comes from a validator created with overlays, so it contains the overlay type
  // too.
  EXPECT_TRUE(cached.schema_metadata->contains("Org::Test::Thing"));
}

TEST(EngineConstruction, MetadataMapsAndRuleList) {
  // Uses a built-in rule's identifier. The caller's entry must appear beside the built-in one and
  // must not replace it.
  const ExternalRuleSource builtin_clash = cel_file(
      "clash.json", {R"({"rule_id":"E3001","expression":"false","message":"mine","severity":"INFO"})"});
  const auto engine =
      build({{cel_file("a.json", {kSharedNameRule, kQueueRule}), cel_file("b.json", {kQueueRuleAgain}), builtin_clash},
             {kGuardFile}});
  EXPECT_EQ(engine.engine_name(), "cel");
  EXPECT_EQ(engine.rule_metadata().size(), rules::RULE_COUNT);
  // Two rules from `a.json`, one from `b.json` and one from `clash.json`.
  EXPECT_EQ(engine.custom_rules().size(), 4U);  // a repeated identifier keeps both rules

  const auto external = engine.external_rule_metadata();
  using Entry = rules::RuleMetadataEntry;
  using Entries = std::vector<std::pair<std::string, Entry>>;
  // For a shared identifier the first definition wins, and CEL rules come before Guard rules:
  // `QUEUE_DELAY` keeps "first" and Warn, and `shared_name` keeps its CEL message. The entries are
  // written in byte order, with capitals before small letters, because the comparison below
  // follows the map's own iteration order.
  const Entries expected = {
      {"E3001", Entry{"mine", std::nullopt, rules::Severity::Info, rules::RuleOrigin::Custom}},
      {"QUEUE_DELAY", Entry{"first", std::nullopt, rules::Severity::Warn, rules::RuleOrigin::Custom}},
      {"guard_only", Entry{"Rule guard_only failed", "guard:team_rules", rules::Severity::Error, rules::RuleOrigin::Guard}},
      {"shared_name", Entry{"from CEL", std::nullopt, rules::Severity::Info, rules::RuleOrigin::Custom}},
  };
  EXPECT_EQ(Entries(external.begin(), external.end()), expected);

  // A caller identifier equal to a built-in one is listed twice, the built-in entry first.
  std::vector<rules::RuleOrigin> e3001;
  for (const auto& info : engine.list_rules()) {
    if (info.id == "E3001") e3001.push_back(info.origin);
  }
  ASSERT_EQ(e3001.size(), 2U);
  EXPECT_NE(e3001[0], rules::RuleOrigin::Custom);
  EXPECT_EQ(e3001[1], rules::RuleOrigin::Custom);
  // The clash leaves the built-in map untouched: it still gives the origin of the first listed
  // entry.
  EXPECT_EQ(engine.rule_metadata().at("E3001").origin, e3001[0]);
}

// A catalog of its own over the built-in metadata document: building an engine reads no entry,
// and a validation reads those of the template's resource types only.
TEST(EngineConstruction, ValidationReadsTheMetadataOfTheTemplatesTypesOnly) {
  namespace ds = formwork::data_source;
  auto indexed = ds::SchemaMetadataCatalog::index(ds::embedded::SCHEMA_METADATA_BYTES.bytes());
  ASSERT_TRUE(indexed.ok()) << indexed.error().message();
  const auto catalog = std::make_shared<const ds::SchemaMetadataCatalog>(std::move(indexed).value());
  auto engine = ce::CelEngine::new_from_parts({}, sv::OverlayCatalog{}, catalog, std::chrono::steady_clock::now());
  ASSERT_TRUE(engine.ok()) << engine.error();
  // This zero is also the starting point for the counts below, so whatever they show was read by
  // the validation.
  EXPECT_EQ(catalog->read_count(), 0u);

  const auto model = model_of(R"({"Resources":{
    "Queue":{"Type":"AWS::SQS::Queue","Properties":{"DelaySeconds":5}},
    "Other":{"Type":"AWS::SQS::Queue"},
    "Bucket":{"Type":"AWS::S3::Bucket","Properties":{"Tags":[{"Key":"k","Value":"v"}]}}}})");
  ASSERT_NE(model, nullptr);
  auto findings = engine->evaluate_rules(model, {});
  ASSERT_TRUE(findings.ok()) << findings.error().text();
  // The template has three resources but two types, hence at most 2 reads; a count per resource
  // would give 3. The lower bound makes sure that the metadata was consulted at all.
  EXPECT_GE(catalog->read_count(), 1u);
  EXPECT_LE(catalog->read_count(), 2u) << "of " << catalog->size() << " types";
}

// A template with no resource an enumeration document describes, and one whose resource needs
// the RDS instance-class documents.
constexpr std::string_view kQueueTemplate = R"({"Resources":{"Queue":{"Type":"AWS::SQS::Queue"}}})";
// The only template here with a policy document, which is what makes a validation need the IAM
// action table.
constexpr std::string_view kPolicyTemplate = R"({"Resources":{"Policy":{"Type":"AWS::IAM::Policy","Properties":{
  "PolicyName":"p","Roles":["r"],"PolicyDocument":{"Version":"2012-10-17","Statement":[
  {"Effect":"Allow","Action":"s3:GetObject","Resource":"arn:aws:s3:::bucket/*"}]}}}}})";
constexpr std::string_view kDbInstanceTemplate = R"({"Resources":{"Db":{"Type":"AWS::RDS::DBInstance","Properties":{
  "DBInstanceClass":"db.m5.large","Engine":"mysql","EngineVersion":"8.0.35"}}}})";

// The large enumeration documents are read by a validation whose template has a resource of
// the type they describe, not by every validation.
TEST(EngineConstruction, ValidationReadsTheEnumerationDocumentsOfItsTypesOnly) {
  const auto sources = ce::CachedDataSources::embedded();
  ce::EngineDataOverrides overrides;
  overrides.cached_data = &sources;  // data of its own, so that no other engine read any
  auto engine = try_build({}, overrides);
  ASSERT_TRUE(engine.ok()) << engine.error();
  // Sorted so that the result doesn't depend on the iteration order of `enum_data`.
  const auto read_documents = [&engine] {
    std::vector<std::string> names;
    for (const auto& [name, document] : engine->cached_data().enum_data) {
      if (document.is_read()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // The queue template has to go first, because the documents stay marked as read for the life of
  // this data and a later empty result would be impossible.
  ASSERT_TRUE(engine->evaluate_rules(model_of(kQueueTemplate), {}).ok());
  EXPECT_EQ(read_documents(), std::vector<std::string>{});

  ASSERT_TRUE(engine->evaluate_rules(model_of(kDbInstanceTemplate), {}).ok());
  const auto read = read_documents();
  for (const char* name : {"data/aws_rds_dbinstance_db_instance_class", "data/aws_rds_dbinstance_dbinstanceclass_enum"}) {
    EXPECT_NE(std::find(read.begin(), read.end(), name), read.end()) << name;
  }
  // The cluster document belongs to the same service but to another resource type, so reading is
  // decided by type and not by service.
  EXPECT_EQ(std::find(read.begin(), read.end(), "data/aws_rds_dbcluster_dbclusterinstanceclass_enum"), read.end());
}

// Its own suite, so its own process: no other test has decoded a built-in document yet. The
// large enumeration documents are decoded when a validation first reads one, not when an
// engine is built.
TEST(EmbeddedEnumerations, AreDecodedOnFirstReadNotWhenAnEngineIsBuilt) {
  namespace ds = formwork::data_source;
  // Lists the built-in documents decoded so far in this process and checks on each call that none
  // was decoded twice. These counters belong to the shared documents, not to one engine, so they
  // only grow and the order of the steps below matters.
  const auto decoded = [] {
    std::vector<std::string> names;
    for (const auto& named : ds::CEL_ENUM_DATA_FILES) {
      EXPECT_LE(named.document->decode_count(), 1U) << named.name;
      if (named.document->decode_count() != 0) names.emplace_back(named.name);
    }
    return names;
  };
  // The IAM action table (about 2 MB of text) likewise waits for a template with a policy.
  const ds::EmbeddedDocument& iam = ds::embedded::IAM_ACTION_RESOURCE_PATTERNS_BYTES;
  auto engine = try_build();
  ASSERT_TRUE(engine.ok()) << engine.error();
  ASSERT_TRUE(engine->evaluate_rules(model_of(kQueueTemplate), {}).ok());
  EXPECT_EQ(decoded(), std::vector<std::string>{});
  EXPECT_EQ(iam.decode_count(), 0U);

  ASSERT_TRUE(engine->evaluate_rules(model_of(kDbInstanceTemplate), {}).ok());
  const auto read = decoded();
  EXPECT_NE(std::find(read.begin(), read.end(), "data/aws_rds_dbinstance_dbinstanceclass_enum"), read.end());
  EXPECT_EQ(std::find(read.begin(), read.end(), "data/aws_ec2_instance_instancetype_enum"), read.end());
  // Decoding the instance-class documents must not bring in the IAM table; the policy template
  // then raises this count from 0 to exactly 1.
  EXPECT_EQ(iam.decode_count(), 0U);

  ASSERT_TRUE(engine->evaluate_rules(model_of(kPolicyTemplate), {}).ok());
  EXPECT_EQ(iam.decode_count(), 1U);
}

}  // namespace

// Region-scoped allowed values, region availability and lifecycle data.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "formwork/schema_validator/region_data.hpp"
#include "schema_store_fixtures.hpp"

namespace formwork::schema_validator {
namespace {

using testing::fault_text;
using Values = std::optional<std::vector<std::string_view>>;

TEST(SchemaStoreRegionEnums, AllowedValuesPerRegionAndUnion) {
  auto loaded = RegionEnumStore::load(testing::FIXTURE_REGION_ENUMS);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const RegionEnumStore& store = loaded.value();
  using V = std::vector<std::string_view>;
  struct Case {
    const char* type;
    const char* path;
    std::optional<std::string_view> region;
    Values expected;
  };
  const Case cases[] = {
      {"AWS::GameLift::Fleet", "EC2InstanceType", "all", V{"c3.large"}},
      // union over known regions only: neither "all" nor an unknown region counts
      {"AWS::GameLift::Fleet", "EC2InstanceType", std::nullopt, V{"a1.medium", "c5.large", "m5.large"}},
      {"AWS::GameLift::Fleet", "EC2InstanceType", "us-east-1", V{"m5.large", "c5.large"}},  // document order
      {"AWS::EC2::Instance", "InstanceType", "us-iso-east-1", std::nullopt},
      {"AWS::EC2::Instance", "InstanceType", "us-east-1", V{"t3.micro", "m5.large"}},
      {"AWS::EC2::Instance", "InstanceType", std::nullopt, V{"m5.large", "t3.micro"}},
      {"AWS::EC2::Instance", "ImageId", std::nullopt, std::nullopt},
      {"AWS::EC2::Instance", "ImageId", "us-east-1", std::nullopt},
      {"aws::ec2::instance", "InstanceType", "us-east-1", std::nullopt},
      {"AWS::EC2::Instance", "Properties.InstanceType", "us-east-1", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto& first = store.allowed_values(c.type, c.path, c.region);
    EXPECT_EQ(first, c.expected) << c.type << " " << c.path << " " << c.region.value_or("(none)");
    // Asked again, the answer kept the first time is given, not worked out anew.
    EXPECT_EQ(&store.allowed_values(c.type, c.path, c.region), &first);
  }
}

TEST(SchemaStoreRegionEnums, UnionWithOnlyUnknownRegionsIsNothing) {
  auto loaded = RegionEnumStore::load(R"({"T::P": {"all": ["x"], "mars-1": ["y"]}})");
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded->allowed_values("T", "P", std::nullopt).has_value());
  EXPECT_EQ(loaded->allowed_values("T", "P", "mars-1"), (Values{{"y"}}));
}

TEST(SchemaStoreRegionEnums, DamagedDocumentsGiveErrorTexts) {
  struct Case {
    const char* doc;
    const char* error;  // a prefix when it ends in a blank
  };
  const Case cases[] = {
      {"{", "region_enums must be valid JSON: "},
      {"[]", "region_enums must be valid JSON: "},
      {R"({"T::P": {"r": ["a"]}} x)", "region_enums must be valid JSON: "},
      {"{}", "region_enums must not be empty"},
  };
  for (const Case& c : cases) {
    auto loaded = RegionEnumStore::load(c.doc);
    ASSERT_FALSE(loaded.ok()) << c.doc;
    const std::string expected = c.error;
    EXPECT_EQ(loaded.error().substr(0, expected.size()), expected) << c.doc;
    if (expected.back() != ' ') {
      EXPECT_EQ(loaded.error(), expected);
    }
  }
}

// A key's lists are read when first asked for: loading reads none, and a damaged key faults
// when asked for (every time) without stopping the others.
TEST(SchemaStoreRegionEnums, KeysAreReadOnFirstUse) {
  struct Case {
    const char* lists;
    const char* fault;  // a prefix when it ends in a blank; empty for sound lists
  };
  const Case cases[] = {
      {R"({"r": ["a"]})", ""},
      {R"({"r": [1]})", "region_enums must be valid JSON: "},
      {R"({})", "region_enums entries must not be empty"},
      {R"({"r": ["a"], "s": []})", "region_enums entries must not be empty"},
      {R"(["a"])", "region_enums must be valid JSON: "},
  };
  for (const Case& c : cases) {
    const std::string doc = std::string(R"({"T::Other": {"r": ["z"]}, "T::P": )") + c.lists + "}";
    auto loaded = RegionEnumStore::load(doc);
    ASSERT_TRUE(loaded.ok()) << doc << ": " << loaded.error();
    EXPECT_EQ(loaded->key_count(), 2U);
    EXPECT_EQ(loaded->read_key_count(), 0U);
    EXPECT_EQ(loaded->allowed_values("T", "Other", "r"), (Values{{"z"}}));
    EXPECT_EQ(loaded->read_key_count(), 1U);
    const std::string expected = c.fault;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const std::string text = fault_text([&] { (void)loaded->allowed_values("T", "P", "r"); });
      if (expected.empty()) {
        EXPECT_EQ(text, "") << doc;
      } else {
        EXPECT_EQ(text.substr(0, expected.size()), expected) << doc;
        if (expected.back() != ' ') {
          EXPECT_EQ(text, expected) << doc;
        }
      }
    }
    EXPECT_EQ(loaded->read_key_count(), 2U);
  }
}

// A key keeps a list its regions share once: a region naming another region of the key gets
// that region's list (the very same one), and the union counts it once. A name that leads to
// no list, or to a region that itself names one, is a fault of the key.
TEST(SchemaStoreRegionEnums, RegionsNamingAnotherShareItsList) {
  auto loaded = RegionEnumStore::load(R"({
    "T::P": {"us-east-1": ["b", "a"], "us-west-2": "us-east-1", "eu-west-1": ["c"]},
    "T::Chain": {"us-east-1": ["a"], "us-west-2": "us-east-1", "eu-west-1": "us-west-2"},
    "T::Nowhere": {"us-east-1": ["a"], "us-west-2": "mars-1"}})");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  using V = std::vector<std::string_view>;
  EXPECT_EQ(loaded->allowed_values("T", "P", "us-west-2"), (Values{V{"b", "a"}}));
  EXPECT_EQ(loaded->allowed_values("T", "P", "us-west-2")->front().data(),
            loaded->allowed_values("T", "P", "us-east-1")->front().data());
  EXPECT_EQ(loaded->allowed_values("T", "P", std::nullopt), (Values{V{"a", "b", "c"}}));
  EXPECT_EQ(fault_text([&] { (void)loaded->allowed_values("T", "Chain", "us-east-1"); }),
            "region_enums entry 'eu-west-1' must be a list or name a region holding one");
  EXPECT_EQ(fault_text([&] { (void)loaded->allowed_values("T", "Nowhere", std::nullopt); }),
            "region_enums entry 'us-west-2' must be a list or name a region holding one");
}

TEST(SchemaStoreAvailability, AnswersFromTheTable) {
  const CompiledSchemaStore store = testing::fixture_store();
  struct Case {
    const char* type;
    const char* region;
    bool available;
  };
  const Case cases[] = {
      {"AWS::S3::Bucket", "us-east-1", true},
      {"AWS::AIOps::InvestigationGroup", "us-east-1", true},   // the flag's value is not consulted
      {"AWS::AIOps::InvestigationGroup", "ap-east-2", false},  // known elsewhere, not here
      {"AWS::Serverless::Function", "us-east-1", false},
      {"AWS::Serverless::Function", "me-south-1", true},  // a region the table does not know
      {"AWS::S3::Bucket", "US-EAST-1", true},             // region names are exact text too
      {"aws::s3::bucket", "us-east-1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.is_available_in_region(c.type, c.region), c.available) << c.type << " " << c.region;
  }
  EXPECT_TRUE(store.is_known_in_any_region("AWS::AIOps::InvestigationGroup"));
  EXPECT_FALSE(store.is_known_in_any_region("AWS::Serverless::Function"));

  const CompiledSchemaStore empty{};
  EXPECT_TRUE(empty.is_available_in_region("AWS::S3::Bucket", "us-east-1"));
  EXPECT_FALSE(empty.is_known_in_any_region("AWS::S3::Bucket"));
}

TEST(SchemaStoreAvailability, EmbeddedTable) {
  auto store = CompiledSchemaStore::embedded();
  EXPECT_FALSE(store->is_available_in_region("AWS::Serverless::Function", "us-east-1"));
  EXPECT_FALSE(store->is_known_in_any_region("AWS::Serverless::Function"));
  EXPECT_TRUE(store->is_available_in_region("AWS::S3::Bucket", "us-east-1"));
  EXPECT_TRUE(store->is_available_in_region("AWS::Serverless::Function", "nowhere-1"));
}

TEST(SchemaStoreAvailability, LoaderChangesNothingUnlessTheWholeDocumentIsSound) {
  struct Case {
    const char* doc;
    const char* error;  // a prefix when it ends in a blank
  };
  const Case cases[] = {
      {"{", "region_resource_types must be valid JSON: "},
      {R"({"other": 1})", "region_resource_types must contain a region_resource_types object"},
      {R"({"region_resource_types": []})", "region_resource_types must contain a region_resource_types object"},
      {R"({"region_resource_types": {}})", "region_resource_types must not be empty"},
      {R"({"region_resource_types": {"us-east-1": {"X": true}, "eu-west-1": true}})",
       "region_resource_types entry 'eu-west-1' must be an object"},
      {R"({"region_resource_types": {"us-east-1": {"X": true}, "eu-west-1": {}}})",
       "region_resource_types entry 'eu-west-1' must not be empty"},
      {R"({"region_resource_types": {"us-east-1": {"X": true}, "eu-west-1": "mars-1"}})",
       "region_resource_types entry 'eu-west-1' must be an object or name a region holding one"},
      // One step only: a region naming a region that names another holds nothing.
      {R"({"region_resource_types": {"us-east-1": {"X": true}, "eu-west-1": "us-east-1", "eu-west-2": "eu-west-1"}})",
       "region_resource_types entry 'eu-west-2' must be an object or name a region holding one"},
  };
  for (const Case& c : cases) {
    CompiledSchemaStore store = testing::fixture_store();
    auto error = store.load_region_data(c.doc);
    ASSERT_TRUE(error.has_value()) << c.doc;
    const std::string expected = c.error;
    EXPECT_EQ(error->substr(0, expected.size()), expected) << c.doc;
    if (expected.back() != ' ') {
      EXPECT_EQ(*error, expected);
    }
    // us-east-1 keeps its loaded set: the document's sound first region was not applied.
    EXPECT_TRUE(store.is_available_in_region("AWS::S3::Bucket", "us-east-1")) << c.doc;
    EXPECT_TRUE(store.is_available_in_region("X", "eu-west-1")) << c.doc;
  }
  CompiledSchemaStore store = testing::fixture_store();
  ASSERT_FALSE(store.load_region_data(R"({"region_resource_types": {"us-east-1": {"X": 0}}})"));
  EXPECT_FALSE(store.is_available_in_region("AWS::S3::Bucket", "us-east-1")) << "the region's set is replaced";
  EXPECT_TRUE(store.is_available_in_region("X", "us-east-1"));
  EXPECT_TRUE(store.is_available_in_region("AWS::S3::Bucket", "ap-east-2"));
}

// Regions whose value names another region share that region's table: the answers are the
// written-out table's, and the two hold one set, read once.
TEST(SchemaStoreAvailability, RegionsNamingAnotherShareItsTable) {
  CompiledSchemaStore store = testing::fixture_store();
  ASSERT_FALSE(store.load_region_data(
      R"({"region_resource_types": {"us-east-1": {"X": true, "Y": true}, "eu-west-1": "us-east-1", "eu-west-2": {"Z": true}}})"));
  const std::vector<std::pair<const char*, const char*>> available = {
      {"X", "eu-west-1"}, {"Y", "eu-west-1"}, {"X", "us-east-1"}, {"Z", "eu-west-2"}};
  for (const auto& [type, region] : available) EXPECT_TRUE(store.is_available_in_region(type, region)) << type << region;
  EXPECT_FALSE(store.is_available_in_region("Z", "eu-west-1"));
  EXPECT_FALSE(store.is_available_in_region("X", "eu-west-2"));
  EXPECT_EQ(&store.region_resource_types.at("eu-west-1").get(), &store.region_resource_types.at("us-east-1").get());
}

TEST(SchemaStoreLifecycle, LoadsEntriesAndRuntimes) {
  const LifecycleStore store =
      LifecycleStore::load(testing::FIXTURE_RESOURCE_LIFECYCLE, testing::FIXTURE_LAMBDA_RUNTIMES);
  ASSERT_EQ(store.resources.size(), 3u);
  EXPECT_EQ(store.resources.at("AWS::Old::Thing").status, "shutdown");
  EXPECT_EQ(store.resources.at("AWS::Old::Thing").date, "2024-07-31");
  EXPECT_FALSE(store.resources.at("AWS::Null::Date").date.has_value());
  EXPECT_EQ(store.resources.at("AWS::Empty::Date").date, "");
  EXPECT_EQ(store.deprecated, std::vector<std::string>{"python3.9"});
  EXPECT_EQ(store.create_blocked, std::vector<std::string>{"go1.x"});
  EXPECT_EQ(store.eol, std::vector<std::string>{"python2.7"});
  const RuntimeLifecycle& dotnet9 = store.runtimes.at("dotnet9");
  EXPECT_EQ(dotnet9.create_block, "");
  EXPECT_EQ(dotnet9.update_block, "");
  EXPECT_FALSE(dotnet9.successor.has_value());
  EXPECT_EQ(store.runtimes.at("python3.9").successor, "python3.13");
}

std::string runtimes_doc(const std::string& lists, const std::string& lifecycle) {
  return R"({"lambda_runtimes": {)" + lists + R"(, "lifecycle": )" + lifecycle + "}}";
}

TEST(SchemaStoreLifecycle, DamagedDocumentsFault) {
  const std::string full_lists = R"("current": ["a"], "deprecated": ["b"], "create_blocked": [], "eol": [])";
  const std::string empty_lists = R"("current": [], "deprecated": [], "create_blocked": [], "eol": [])";
  const std::string record = R"({"r": {"deprecated": "", "create_block": "", "update_block": ""}})";
  const std::string ok_resources = testing::FIXTURE_RESOURCE_LIFECYCLE;
  struct Case {
    std::string resources;
    std::string runtimes;
    std::string fault;  // "" for a successful load
  };
  const Case cases[] = {
      {ok_resources, runtimes_doc(full_lists, record), ""},
      {ok_resources, runtimes_doc(R"("current": ["a"], "deprecated": [], "create_blocked": [], "eol": [])", record), ""},
      {ok_resources, runtimes_doc(empty_lists, record), "Embedded lambda_runtimes lists must not all be empty"},
      {ok_resources, runtimes_doc(full_lists, R"({"r": {"deprecated": "", "update_block": ""}})"),
       "Embedded runtime lifecycle must contain a 'create_block' string"},
      {ok_resources, runtimes_doc(full_lists, R"({"r": {"deprecated": "", "create_block": null, "update_block": ""}})"),
       "Embedded runtime lifecycle must contain a 'create_block' string"},
      {ok_resources, runtimes_doc(full_lists, R"({"r": 1})"), "Embedded runtime lifecycle must contain a 'deprecated' string"},
      {ok_resources, runtimes_doc(full_lists, "{}"), "Embedded lambda runtime lifecycle must not be empty"},
      {ok_resources, runtimes_doc(full_lists, "[]"), "Embedded lambda_runtimes must contain a lifecycle object"},
      {ok_resources, runtimes_doc(R"("current": [], "deprecated": [], "create_blocked": [])", record),
       "Embedded lambda_runtimes must contain a 'eol' array"},
      {ok_resources, runtimes_doc(R"("current": [], "deprecated": [1], "create_blocked": [], "eol": [])", record),
       "Embedded lambda_runtimes 'deprecated' entries must be strings"},
      {ok_resources, R"({"runtimes": {}})", "Embedded lambda_runtimes must contain a lambda_runtimes object"},
      {ok_resources, "{", "Embedded lambda_runtimes must be valid JSON: "},
      {"{", runtimes_doc(full_lists, record), "Embedded resource_lifecycle must be valid JSON: "},
      {R"({"resource_lifecycle": []})", runtimes_doc(full_lists, record),
       "Embedded resource_lifecycle must contain a resource_lifecycle object"},
      {R"({"resource_lifecycle": {}})", runtimes_doc(full_lists, record), "Embedded resource_lifecycle must not be empty"},
      {R"({"resource_lifecycle": {"T": {"date": "2024-01-01"}}})", runtimes_doc(full_lists, record),
       "Embedded resource lifecycle entries must contain a status"},
      {R"({"resource_lifecycle": {"T": {"status": ""}}})", runtimes_doc(full_lists, record),
       "Embedded resource lifecycle status must not be empty"},
  };
  for (const Case& c : cases) {
    const std::string text = fault_text([&] { (void)LifecycleStore::load(c.resources, c.runtimes); });
    if (!c.fault.empty() && c.fault.back() == ' ') {
      EXPECT_EQ(text.substr(0, c.fault.size()), c.fault) << c.runtimes;
    } else {
      EXPECT_EQ(text, c.fault) << c.resources << "\n" << c.runtimes;
    }
  }
}

TEST(SchemaStoreLifecycle, OnlyCurrentRuntimesLeaveThreeEmptyLists) {
  const LifecycleStore store = LifecycleStore::load(
      testing::FIXTURE_RESOURCE_LIFECYCLE,
      runtimes_doc(R"("current": ["a"], "deprecated": [], "create_blocked": [], "eol": [])",
                   R"({"r": {"deprecated": "", "create_block": "", "update_block": ""}})"));
  EXPECT_TRUE(store.deprecated.empty());
  EXPECT_TRUE(store.create_blocked.empty());
  EXPECT_TRUE(store.eol.empty());
  EXPECT_EQ(store.runtimes.size(), 1u);
}

}  // namespace
}  // namespace formwork::schema_validator

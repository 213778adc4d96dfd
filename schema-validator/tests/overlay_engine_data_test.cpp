// The GetAtt data and schema metadata the engines receive, with and without
// overlay facts laid over the shared values.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "formwork/schema_validator/overlay_data.hpp"

namespace formwork::schema_validator {
namespace {

using Names = std::vector<std::string>;

// Attribute C appears only in this base and A also in the overlay used below, so a merge can be
// told from a replacement. Each call builds a separate object, which means pointer checks must
// reuse the same result.
std::shared_ptr<const GetattData> base_getatt() {
  GetattData data;
  data.getatt_attributes["T"] = {"A", "C"};
  data.getatt_attributes["Other"] = {"X"};
  data.getatt_attribute_types["T"] = {{"A", "string"}, {"C", "integer"}};
  return std::make_shared<const GetattData>(std::move(data));
}

TEST(OverlayEngineData, NoOverlayFactsGiveTheBaseItself) {
  const auto base = base_getatt();
  // Empty overlay data must return the very same object, not an equal copy, so engines without
  // overlays go on sharing one value.
  EXPECT_EQ(lay_getatt_overlays(base, GetattData{}).get(), base.get());

  auto shared = getatt_data_with_overlays(GetattData{});
  auto again = getatt_data_with_overlays(GetattData{});
  ASSERT_TRUE(shared.ok() && again.ok());
  // Two separate calls give one pointer, which shows that the base is loaded once and shared
  // between callers.
  EXPECT_EQ(shared.value().get(), again.value().get());
  auto metadata = schema_metadata_catalog_with_overlays(SchemaMetadataMap{});
  auto metadata_again = schema_metadata_catalog_with_overlays(SchemaMetadataMap{});
  ASSERT_TRUE(metadata.ok() && metadata_again.ok());
  EXPECT_EQ(metadata.value().get(), metadata_again.value().get());
}

TEST(OverlayEngineData, OverlayNamesMergeAndTypesReplacePerAttribute) {
  const auto base = base_getatt();
  GetattData overlay;
  // The names are out of order here and the next type repeats one, so the merged lists below show
  // both sorting and removal of duplicates.
  overlay.getatt_attributes["T"] = {"B", "A"};
  overlay.getatt_attributes["New"] = {"Z", "Y", "Z"};
  overlay.getatt_attribute_types["T"] = {{"A", "object"}, {"B", "number"}};
  overlay.getatt_attribute_types["New"] = {{"Y", "string"}};

  const auto merged = lay_getatt_overlays(base, overlay);
  ASSERT_NE(merged.get(), base.get());
  // The union of A, C from the base and B, A from the overlay, sorted, with A listed once.
  EXPECT_EQ(merged->getatt_attributes.at("T"), (Names{"A", "B", "C"}));
  EXPECT_EQ(merged->getatt_attributes.at("New"), (Names{"Y", "Z"}));
  EXPECT_EQ(merged->getatt_attributes.at("Other"), (Names{"X"}));
  const auto& types = merged->getatt_attribute_types.at("T");
  // Types are replaced attribute by attribute: A changes from string to object, B is new, and C
  // keeps its type from the base because the overlay does not mention it.
  EXPECT_EQ(types.at("A"), "object");
  EXPECT_EQ(types.at("B"), "number");
  EXPECT_EQ(types.at("C"), "integer");
  EXPECT_EQ(merged->getatt_attribute_types.at("New").at("Y"), "string");

  EXPECT_EQ(base->getatt_attributes.at("T"), (Names{"A", "C"})) << "the base is unchanged";
  EXPECT_EQ(base->getatt_attribute_types.at("T").at("A"), "string");
  EXPECT_EQ(base->getatt_attribute_types.count("New"), 0u);
}

// Unlike attribute names, metadata entries are not merged. The overlay's T states no required
// list, so a base value showing up there would mean the two entries had been mixed.
TEST(OverlayEngineData, OverlayMetadataEntryReplacesTheWholeBaseEntry) {
  SchemaMetadataMap base_map;
  base_map["T"].properties = {"Kept", "Dropped"};
  base_map["T"].required = {"Kept"};
  base_map["Other"].properties = {"P"};
  // The map is moved into the catalog, so later checks on the base have to go through the catalog
  // and not through the map.
  const auto base = std::make_shared<const SchemaMetadataCatalog>(std::move(base_map));
  SchemaMetadataMap overlay;
  overlay["T"].properties = {"Kept"};
  overlay["New"].properties = {"N"};

  const auto merged = lay_schema_metadata_overlays(base, overlay);
  EXPECT_EQ(merged->find("T")->properties, (Names{"Kept"}));
  EXPECT_TRUE(merged->find("T")->required.empty());
  EXPECT_EQ(merged->find("Other")->properties, (Names{"P"}));
  EXPECT_EQ(merged->find("New")->properties, (Names{"N"}));
  // A type in neither layer gives a null pointer, so callers must test the result before using it.
  EXPECT_EQ(merged->find("Missing"), nullptr);
  EXPECT_EQ(merged->size(), 3u) << "a replaced type counts once";
  EXPECT_EQ(base->find("T")->properties, (Names{"Kept", "Dropped"}));
  EXPECT_FALSE(base->contains("New"));
  // As with attribute data, an empty overlay map returns the base object itself.
  EXPECT_EQ(lay_schema_metadata_overlays(base, SchemaMetadataMap{}).get(), base.get());
}

TEST(OverlayEngineData, SharedBaseIsNotChangedByOverlays) {
  GetattData overlay;
  overlay.getatt_attributes["AWS::S3::Bucket"] = {"OverlayOnly"};
  // The overlay is laid first and the plain data fetched afterwards, so a merge that wrote into
  // the shared base would show up in the second result.
  auto with = getatt_data_with_overlays(overlay);
  auto without = getatt_data_with_overlays(GetattData{});
  ASSERT_TRUE(with.ok() && without.ok());
  const auto& names_with = with.value()->getatt_attributes.at("AWS::S3::Bucket");
  const auto& names_without = without.value()->getatt_attributes.at("AWS::S3::Bucket");
  // The name must be found with the overlay and be absent without it; the first half keeps the
  // second from passing just because the overlay was ignored.
  EXPECT_NE(std::find(names_with.begin(), names_with.end(), "OverlayOnly"), names_with.end());
  EXPECT_EQ(std::find(names_without.begin(), names_without.end(), "OverlayOnly"), names_without.end());
}

}  // namespace
}  // namespace formwork::schema_validator

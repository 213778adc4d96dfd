// Large and deeply nested caller overlays are accepted or refused without deep
// recursion: every case runs on a thread with a small stack.
#include <gtest/gtest.h>

#include <string>

#include "../../template-model/tests/small_stack.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "overlay_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::apply_json;
using testing::apply_text;
using testing::fixture_store;
using testing::invalid;

constexpr const char* T = "Org::Test::Thing";
constexpr std::size_t MIB = std::size_t{1} << 20;

// 10,000 definitions padded with descriptions to over 1 MiB of text; the first holds
// properties nested as deep as the reader allows, the others two levels deep.
std::string wide_overlay() {
  std::string defs;
  for (int i = 0; i < 10000; ++i) {
    std::string body = R"({"type": "string", "description": "padding padding padding padding padding"})";
    const int depth = i == 0 ? 61 : 2;
    for (int d = 0; d < depth; ++d) body = R"({"type": "object", "properties": {"N": )" + body + "}}";
    if (i) defs += ",";
    defs += fmt::format(R"("D{}": {})", i, body);
  }
  return R"({"properties": {"P": {"$ref": "#/definitions/D0"}}, "definitions": {)" + defs + "}}";
}

// Definitions nested inside one another 10,000 times, built without the reader.
Json nested_definitions(int count) {
  Json inner = {{"type", "string"}};
  for (int i = 0; i < count; ++i) {
    Json outer = Json::object();
    outer["definitions"]["D"] = std::move(inner);
    inner = std::move(outer);
  }
  return inner;
}

TEST(OverlayHostile, WideOverlayOfOneMebibyteIsAccepted) {
  const std::string text = wide_overlay();
  ASSERT_GE(text.size(), MIB);
  fw_test_stack::run_on_small_stack([&] {
    auto store = fixture_store();
    EXPECT_EQ(apply_text(store, T, text), "");
    EXPECT_EQ(store.schemas.at(T).definitions.size(), 10000u);
  });
}

TEST(OverlayHostile, DeepOverlaysAreRefused) {
  fw_test_stack::run_on_small_stack([&] {
    auto store = fixture_store();
    EXPECT_EQ(apply_json(store, T, nested_definitions(10000)),
              invalid(T, "nested deeper than the supported limit of 128 levels"));
    // Through the façade the reader refuses the text before any overlay work.
    std::string text;
    for (int i = 0; i < 10000; ++i) text += R"({"definitions": {"D": )";
    text += "{}";
    for (int i = 0; i < 10000; ++i) text += "}}";
    auto v = SchemaValidator::create(SchemaValidatorConfig{{AdditionalSchemaSource{T, text}}});
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().is_source());
  });
}

// Long name lists merge by union in linear time; the result keeps the stored order,
// then the new names in overlay order, each once.
TEST(OverlayHostile, LongNameListsMergeByUnion) {
  constexpr int N = 60000;
  auto overlay = [](int from, int to, int repeat_every) {
    Json names = Json::array();
    for (int i = from; i < to; ++i) names.push_back(fmt::format("/properties/P{}", i));
    for (int i = from; repeat_every > 0 && i < to; i += repeat_every) names.push_back(fmt::format("/properties/P{}", i));
    Json o = Json::object();
    o["properties"]["A"] = Json::object();
    o["readOnlyProperties"] = std::move(names);
    return o;
  };
  auto store = fixture_store();
  ASSERT_EQ(apply_json(store, T, overlay(0, N, 0)), "");
  ASSERT_EQ(apply_json(store, T, overlay(N / 2, N + N / 2, 7)), "");
  const auto& merged = store.schemas.at(T).read_only_properties;
  ASSERT_EQ(merged.size(), std::size_t{N + N / 2});
  for (int i = 0; i < N + N / 2; ++i) ASSERT_EQ(merged[i], fmt::format("P{}", i));
}

}  // namespace
}  // namespace formwork::schema_validator

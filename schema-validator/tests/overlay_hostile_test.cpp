// Large and deeply nested caller overlays are accepted or refused without deep
// recursion: every case runs on a thread with a small stack.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "../../template-model/tests/small_stack.hpp"
#include "formwork/schema_validator/overlay_catalog.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "overlay_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::apply_json;
using testing::apply_text;
using testing::fixture_store;
using testing::invalid;

constexpr const char* HOSTILE_T = "Org::Test::Thing";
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
    EXPECT_EQ(apply_text(store, HOSTILE_T, text), "");
    // The second application merges every definition into the stored one.
    EXPECT_EQ(apply_text(store, HOSTILE_T, text), "");
    EXPECT_EQ(store.schemas.at(HOSTILE_T).get().definitions.size(), 10000u);
    auto v = SchemaValidator::create(SchemaValidatorConfig{{AdditionalSchemaSource{HOSTILE_T, text}}});
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_TRUE(v->has_resource_type(HOSTILE_T));
  });
}

TEST(OverlayHostile, DeepOverlaysAreRefused) {
  fw_test_stack::run_on_small_stack([&] {
    auto store = fixture_store();
    EXPECT_EQ(apply_json(store, HOSTILE_T, nested_definitions(10000)),
              invalid(HOSTILE_T, "nested deeper than the supported limit of 128 levels"));
    // Through the façade the reader refuses the text before any overlay work.
    std::string text;
    for (int i = 0; i < 10000; ++i) text += R"({"definitions": {"D": )";
    text += "{}";
    for (int i = 0; i < 10000; ++i) text += "}}";
    auto v = SchemaValidator::create(SchemaValidatorConfig{{AdditionalSchemaSource{HOSTILE_T, text}}});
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
  ASSERT_EQ(apply_json(store, HOSTILE_T, overlay(0, N, 0)), "");
  ASSERT_EQ(apply_json(store, HOSTILE_T, overlay(N / 2, N + N / 2, 7)), "");
  const auto& merged = store.schemas.at(HOSTILE_T).get().read_only_properties;
  ASSERT_EQ(merged.size(), std::size_t{N + N / 2});
  for (int i = 0; i < N + N / 2; ++i) ASSERT_EQ(merged[i], fmt::format("P{}", i));
}

// Address space of this process in bytes.
std::size_t address_space_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Locations are rendered only when reported: 2,000 references to a missing
// definition below one 256 KiB property name would need 512 MiB as full paths; the
// checks and the final dangling-reference check run in a child process held to
// 96 MiB more address space than it starts with.
TEST(OverlayHostile, LongNamesAreNotCopiedIntoEveryLocation) {
  const std::string key(256 << 10, 'K');
  Json children = Json::object();
  for (int i = 0; i < 2000; ++i) children[fmt::format("C{}", i)] = {{"$ref", "#/definitions/Missing"}};
  Json overlay = Json::object();
  overlay["properties"][key]["properties"] = std::move(children);
  const std::string expected = "after every overlay was applied, '" + key + ".C0' still references";

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = address_space_bytes() + (std::size_t{96} << 20);
    setrlimit(RLIMIT_AS, &limit);
    bool ok = false;
    try {
      auto store = fixture_store();
      if (apply_json(store, HOSTILE_T, overlay).empty()) {
        auto catalog = build_validated_overlay_catalog(store, {HOSTILE_T});
        ok = !catalog && catalog.error().message().find(expected) != std::string::npos;
      }
    } catch (...) {
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace formwork::schema_validator

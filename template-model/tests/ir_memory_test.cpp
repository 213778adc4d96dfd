// Peak memory of building a large template with long keys nested deep, measured as growth
// of live heap bytes over the build.
#include <gtest/gtest.h>

#include <cstdio>


#include "formwork/template_model/parser/sections.hpp"
#include "alloc_counter.hpp"
#include "ir_test_support.hpp"


namespace ir_test {
namespace {

// Root members each holding a chain of `depth` mappings with `key_len`-byte keys.
std::string deep_long_key_template(std::size_t target_bytes, std::size_t depth, std::size_t key_len) {
  std::string out = "{";
  std::size_t chain = 0;
  while (out.size() < target_bytes) {
    if (chain > 0) out += ",";
    for (std::size_t level = 0; level < depth; ++level) {
      std::string key = "c" + std::to_string(chain) + "l" + std::to_string(level) + "_";
      key.resize(key_len, 'k');
      out += "\"" + key + "\":" + (level + 1 < depth ? "{" : "\"leaf\"");
    }
    out.append(depth - 1, '}');
    ++chain;
  }
  out += "}";
  return out;
}

TEST(IrMemory, DeepLongKeysStayWithinASmallMultipleOfTheText) {
  const std::string text = deep_long_key_template(10u * 1024 * 1024, 100, 200);
  ASSERT_GE(text.size(), 10u * 1024 * 1024);

  const long long before = fw_test_alloc::live_bytes();
  fw_test_alloc::reset_peak();
  std::size_t nodes = 0;
  std::size_t spans = 0;
  {
    Json doc = Json::parse(text);
    tp::Builder b;
    tmod::NodeId root = b.build_map(doc);
    auto sections = tp::TemplateSections::extract(b.arena, root);
    tmod::TemplateIR ir = tp::TemplateSections::into_ir(std::move(sections), std::move(b));
    nodes = ir.arena.size();
    spans = ir.spans.size();
    // Exact lookups by path text still work for the deepest paths.
    const auto& chain = ir.arena.node(ir.root).as_object()->members.front();
    tmod::NodeId at = chain.value;
    while (const auto* o = ir.arena.node(at).as_object()) at = o->members.front().value;
    std::string deepest = ir.arena.path(at);
    EXPECT_GT(deepest.size(), 100u * 200u);
    const tmod::NodeId* found = ir.node_ids.find(deepest);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, at);
    EXPECT_TRUE(ir.spans.contains(deepest));
  }
  const long long peak = fw_test_alloc::peak_bytes() - before;
  const double ratio = static_cast<double>(peak) / static_cast<double>(text.size());
  RecordProperty("peak_ratio", std::to_string(ratio));
  EXPECT_GT(nodes, 50000u);
  EXPECT_EQ(spans, nodes - 1);
  EXPECT_LT(ratio, 20.0) << "peak " << peak << " bytes for a " << text.size() << " byte template";
  std::printf("peak allocation %.2fx the template size (%zu nodes)\n", ratio, nodes);
}

}  // namespace
}  // namespace ir_test

// Peak memory of building a large template with long keys nested deep. Allocations are
// counted by replacing the global operator new/delete for this test executable; counting is
// only switched on inside the measured region.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "formwork/template_model/parser/sections.hpp"
#include "ir_test_support.hpp"

namespace {
// Both the allocating and the freeing side test this switch, so g_live is exact only for blocks
// that are allocated and freed on the same side of it.
std::atomic<bool> g_counting{false};
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void* counted_alloc(std::size_t n) {
  // malloc(0) may return null, which the next check would take for exhaustion, so an empty request
  // asks for one byte.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  if (g_counting.load(std::memory_order_relaxed)) {
    // The tally uses the block's usable size rather than n, because counted_free can only ask the
    // block itself and both sides must move g_live by the same amount. fetch_add returns the old
    // total, so the size is added once more to get the new one.
    long long now = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                    static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends when now is stored or when another thread
    // has already stored a higher value.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}

void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  // The size has to be read before the block is freed.
  if (g_counting.load(std::memory_order_relaxed)) g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
// This form reports exhaustion as null, so the bad_alloc thrown by counted_alloc must not leave
// it.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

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
      // The chain number keeps the root keys distinct, so key_len must be large enough that resize
      // pads the prefix and does not cut it.
      key.resize(key_len, 'k');
      out += "\"" + key + "\":" + (level + 1 < depth ? "{" : "\"leaf\"");
    }
    // The innermost member holds a string and opens no brace, so depth levels need depth - 1
    // closing braces; depth must be at least 1.
    out.append(depth - 1, '}');
    ++chain;
  }
  out += "}";
  return out;
}

TEST(IrMemory, DeepLongKeysStayWithinASmallMultipleOfTheText) {
  // A chain takes 20504 bytes plus a comma, so 512 chains pass 10 MiB. At 100 values each that is
  // 51200, above the 50000 nodes demanded below.
  const std::string text = deep_long_key_template(10u * 1024 * 1024, 100, 200);
  ASSERT_GE(text.size(), 10u * 1024 * 1024);

  // The counters start at zero after the text is built, so the text itself is not part of the
  // peak.
  g_live = 0;
  g_peak = 0;
  g_counting = true;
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
    // A hundred 200-byte keys are 20000 bytes, and the separators between them push the path above
    // that.
    EXPECT_GT(deepest.size(), 100u * 200u);
    const tmod::NodeId* found = ir.node_ids.find(deepest);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, at);
    EXPECT_TRUE(ir.spans.contains(deepest));
  }
  // The block above has ended, so the frees of the document and the IR were still counted, while
  // the reporting strings below are not.
  g_counting = false;
  const double ratio = static_cast<double>(g_peak.load()) / static_cast<double>(text.size());
  RecordProperty("peak_ratio", std::to_string(ratio));
  EXPECT_GT(nodes, 50000u);
  // The root is the one node without a span entry.
  EXPECT_EQ(spans, nodes - 1);
  EXPECT_LT(ratio, 20.0) << "peak " << g_peak.load() << " bytes for a " << text.size() << " byte template";
  std::printf("peak allocation %.2fx the template size (%zu nodes)\n", ratio, nodes);
}

}  // namespace
}  // namespace ir_test

// The path table, path-keyed maps, the arena with its sentinel, and the IR helpers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formwork/common/log.hpp"
#include "formwork/template_model/parser/ir.hpp"

#include "alloc_counter.hpp"

namespace {

namespace tmod = formwork::template_model;
using formwork::template_model::PathTable;

TEST(PathTable, RendersInternsAndFindsByText) {
  PathTable t;
  auto res = t.member(tmod::ROOT_PATH, "Resources");
  auto tags = t.child(t.member(t.member(res, "B"), "Properties"), "Tags");
  auto item = t.index(tags, 12);
  EXPECT_EQ(t.render(item), "Resources/B/Properties/Tags/12");
  EXPECT_EQ(t.render(t.child(tmod::ROOT_PATH, "Fn::If")), "/Fn::If") << "child always writes the slash";
  EXPECT_EQ(t.member(tmod::ROOT_PATH, "Resources"), res) << "same text, same id";
  EXPECT_EQ(t.intern("Resources/B/Properties/Tags/12"), item);
  EXPECT_EQ(t.find("Resources/B/Properties/Tags/12"), item);
  EXPECT_EQ(t.find("Resources/B/Properties/Tags/1"), std::nullopt);
  EXPECT_EQ(t.find(""), tmod::ROOT_PATH);
  // A key holding '/' renders like two segments and is the same path.
  auto slash = t.member(tmod::ROOT_PATH, "Resources/B");
  EXPECT_EQ(slash, t.parent(t.member(t.member(res, "B"), "Properties")));
  EXPECT_TRUE(t.equals(item, "Resources/B/Properties/Tags/12"));
  EXPECT_FALSE(t.equals(item, "Resources/B/Properties/Tags/13"));
  EXPECT_TRUE(t.starts_with(item, "Resources/B/Prop"));
  EXPECT_FALSE(t.starts_with(item, "Resources/C"));
  EXPECT_EQ(t.last_component(item), "12");
  // The last component ends at the last '/', whether it stands between segments or in one.
  EXPECT_EQ(t.last_component(slash), "B");
  EXPECT_EQ(t.last_component(res), "Resources");
  EXPECT_EQ(t.last_component(t.child(t.member(tmod::ROOT_PATH, "a/b"), "c/d")), "d");
  EXPECT_EQ(t.last_component(t.member(t.member(tmod::ROOT_PATH, "a/b"), "cd")), "cd");
  EXPECT_EQ(t.last_component(t.child(tmod::ROOT_PATH, "x")), "x");
  EXPECT_EQ(t.last_component(t.child(res, "")), "");
  EXPECT_EQ(t.last_component(tmod::ROOT_PATH), "");
  auto odd = t.child(t.member(tmod::ROOT_PATH, "a/b"), "c/d");
  EXPECT_EQ(t.components(odd), (std::vector<std::string_view>{"a", "b", "c", "d"}));
  EXPECT_EQ(t.components(tmod::ROOT_PATH), (std::vector<std::string_view>{""}));
  EXPECT_EQ(t.components(t.child(tmod::ROOT_PATH, "x")), (std::vector<std::string_view>{"", "x"}));
  // An empty key at the root has the empty text: it is the root path.
  EXPECT_EQ(t.member(tmod::ROOT_PATH, ""), tmod::ROOT_PATH);
}

TEST(PathTable, ComponentsAndPrefixesOfShallowAndDeepPaths) {
  PathTable t;
  struct ComponentsCase {
    std::size_t depth;
    bool slash_segment;
  };
  // Depths on both sides of what a query walks without a heap buffer of its own.
  const ComponentsCase cases[] = {{1, false}, {3, true}, {47, false}, {48, true}, {49, false}, {200, true}};
  for (const auto& c : cases) {
    tmod::PathId p = tmod::ROOT_PATH;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.depth; ++i) {
      if (c.slash_segment && i == 1) {
        p = t.member(p, "x/y");
        expected.push_back("x");
        expected.push_back("y");
      } else {
        p = t.member(p, "k" + std::to_string(i));
        expected.push_back("k" + std::to_string(i));
      }
    }
    const std::string text = t.render(p);
    const std::string prefix_text = text.substr(0, text.size() - 1);
    const std::string other_text = prefix_text + "?";
    const long long before = fw_test_alloc::allocation_count();
    const std::vector<std::string_view> parts = t.components(p);
    const bool prefix = t.starts_with(p, prefix_text);
    const bool other = t.starts_with(p, other_text);
    const long long allocations = fw_test_alloc::allocation_count() - before;
    EXPECT_EQ(std::vector<std::string>(parts.begin(), parts.end()), expected) << c.depth;
    EXPECT_TRUE(prefix) << c.depth;
    EXPECT_FALSE(other) << c.depth;
    // The result list alone; very deep paths add a few buffers of the walk, never one per level.
    EXPECT_LE(allocations, c.depth <= 48 ? 1 : 16) << c.depth;
  }
}

TEST(PathTable, LongSegmentsAndManyPaths) {
  PathTable t;
  std::string big(100000, 'k');
  auto p = t.member(tmod::ROOT_PATH, big);
  auto q = t.member(p, "x");
  EXPECT_EQ(t.length(q), big.size() + 2);
  EXPECT_EQ(t.render(q), big + "/x");
  std::vector<tmod::PathId> ids;
  for (int i = 0; i < 20000; ++i) ids.push_back(t.index(q, static_cast<std::uint64_t>(i)));
  for (int i = 0; i < 20000; i += 997) EXPECT_EQ(t.find(big + "/x/" + std::to_string(i)), ids[static_cast<std::size_t>(i)]);
}

TEST(PathTable, EverySplitOfOneTextIsOnePath) {
  // Texts of many lengths (hashing folds several bytes at a time) split at every slash in
  // every way: each way of building the text must give the one id of the text.
  const std::vector<std::string> texts = {"a/b", "Resources/LongLogicalName/Properties/x",
                                          "0123456/89abcdef/0123456789abcdefg/h", "ab/cdefghijklmnopq",
                                          "abcdefg/hijklmn/o/pqrstu/vwxyz01/23456789abcdef",
                                          "x/yz/ABCDEFGH/IJKLMNOPQRSTUVW/0123456789012345"};
  for (const auto& text : texts) {
    PathTable t;
    const tmod::PathId whole = t.member(tmod::ROOT_PATH, text);
    EXPECT_EQ(t.find(text), whole) << text;
    for (std::size_t cut = text.find('/'); cut != std::string::npos; cut = text.find('/', cut + 1)) {
      const auto head = t.member(tmod::ROOT_PATH, text.substr(0, cut));
      EXPECT_EQ(t.child(head, text.substr(cut + 1)), whole) << text << " cut at " << cut;
      EXPECT_EQ(t.member(head, text.substr(cut + 1)), whole) << text << " cut at " << cut;
    }
    EXPECT_EQ(t.render(whole), text);
  }
}

TEST(PathTable, HintedMemberChecksTheHint) {
  PathTable t;
  const auto res = t.member(tmod::ROOT_PATH, "Resources");
  const auto a = t.member(res, "A");
  const auto b = t.member(res, "B");
  const auto other = t.member(a, "B");
  const std::size_t before = t.size();
  struct Case {
    tmod::PathId parent;
    const char* key;
    tmod::PathId hint;
    tmod::PathId expected;
  };
  const Case cases[] = {
      {res, "B", b, b},                     // right hint
      {res, "B", a, b},                     // same parent, other key
      {res, "B", other, b},                 // same key, other parent
      {res, "B", tmod::NO_PATH, b},         // no hint
      {res, "B", 123456, b},                // hint past the table
      {tmod::ROOT_PATH, "Resources", res, res},
  };
  for (const auto& c : cases) EXPECT_EQ(t.member(c.parent, c.key, c.hint), c.expected) << c.key << " " << c.hint;
  EXPECT_EQ(t.size(), before);
  // A miss still creates the path.
  const auto fresh = t.member(res, "C", b);
  EXPECT_EQ(t.render(fresh), "Resources/C");
}

TEST(PathTable, FreshIndexesAreFoundBeforeAndAfterIndexing) {
  struct Case {
    const char* name;
    bool slash_first;  // a key holding '/' turns the unindexed appends off
    int count;         // far more than the table's first index holds
  };
  for (const Case c : {Case{"plain", false, 1000}, Case{"after a slashed key", true, 1000}}) {
    PathTable t;
    if (c.slash_first) t.member(tmod::ROOT_PATH, "x/y");
    const auto list = t.member(tmod::ROOT_PATH, "L");
    std::vector<tmod::PathId> ids;
    for (int i = 0; i < c.count; ++i) ids.push_back(t.fresh_index(list, static_cast<std::uint64_t>(i)));
    // Found by text while not indexed yet, and by every other route afterwards.
    EXPECT_EQ(t.find("L/999"), ids[999]) << c.name;
    EXPECT_EQ(t.find("L/1000"), std::nullopt) << c.name;
    EXPECT_EQ(t.index(list, 500), ids[500]) << c.name;
    t.flush_index();
    for (int i = 0; i < c.count; i += 111) {
      EXPECT_EQ(t.find("L/" + std::to_string(i)), ids[static_cast<std::size_t>(i)]) << c.name;
      EXPECT_EQ(t.intern("L/" + std::to_string(i)), ids[static_cast<std::size_t>(i)]) << c.name;
      EXPECT_EQ(t.render(ids[static_cast<std::size_t>(i)]), "L/" + std::to_string(i)) << c.name;
    }
    EXPECT_EQ(t.size(), static_cast<std::size_t>(c.count) + (c.slash_first ? 3u : 2u)) << c.name;
  }
  // With a slashed key present, a fresh index whose text already exists is found, not doubled.
  PathTable t;
  const auto spelled = t.member(tmod::ROOT_PATH, "M/0");
  const auto m = t.member(tmod::ROOT_PATH, "M");
  EXPECT_EQ(t.fresh_index(m, 0), spelled);
}

TEST(PathTable, AnIndexOfManyPathsHoldsFewEmptySlots) {
  // Past half of a power of two: an index kept at most half full would take twice the slots.
  constexpr std::size_t kManyPaths = 600'000;
  struct ManyPathsCase {
    const char* name;
    bool fresh;
  };
  const ManyPathsCase cases[] = {{"members looked up one by one", false}, {"list items indexed afterwards", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PathTable t;
    t.reserve(kManyPaths + 2);
    const auto list = t.member(tmod::ROOT_PATH, "a");
    std::vector<tmod::PathId> ids;
    ids.reserve(kManyPaths);
    for (std::size_t i = 0; i < kManyPaths; ++i)
      ids.push_back(c.fresh ? t.fresh_index(list, i) : t.member(list, "k" + std::to_string(i)));
    t.flush_index();
    // Entries of 32 bytes, a few bytes of segment text, and the index.
    EXPECT_LT(t.memory_bytes(), kManyPaths * 60) << t.memory_bytes() / kManyPaths << " bytes a path";
    for (std::size_t i = 0; i < kManyPaths; i += 997) {
      const std::string text = c.fresh ? "a/" + std::to_string(i) : "a/k" + std::to_string(i);
      EXPECT_EQ(t.find(text), ids[i]) << text;
    }
  }
}

TEST(PathTable, SegmentStorageGrowsWithTheTexts) {
  // A few short paths take a few kilobytes, not a whole block of segment storage.
  PathTable small;
  for (int i = 0; i < 20; ++i) small.member(tmod::ROOT_PATH, "Key" + std::to_string(i));
  EXPECT_LT(small.memory_bytes(), std::size_t{8} << 10);
  // Segments of every size, across the growing fill chunks and the blocks of long segments,
  // keep their text.
  PathTable t;
  std::vector<std::pair<tmod::PathId, std::string>> made;
  tmod::PathId parent = tmod::ROOT_PATH;
  for (std::size_t n = 1; n <= 40'000; n = n * 3 / 2 + 1) {
    const std::string seg(n, static_cast<char>('a' + n % 26));
    const tmod::PathId id = t.member(parent, seg);
    made.emplace_back(id, seg);
    if (n < 100) parent = id;
  }
  for (const auto& [id, seg] : made) EXPECT_EQ(t.last_component(id), seg) << seg.size();
}

TEST(PathMap, InsertionOrderReplaceAndInsertIfAbsent) {
  auto table = std::make_shared<PathTable>();
  tmod::PathMap<int> m(table);
  m.insert_or_assign("b", 1);
  m.insert_or_assign("a", 2);
  m.insert_or_assign(table->member(tmod::ROOT_PATH, "b"), 3);
  EXPECT_FALSE(m.insert_if_absent("a", 9));
  EXPECT_TRUE(m.insert_if_absent("c/d", 4));
  EXPECT_EQ(*m.find("b"), 3);
  EXPECT_EQ(*m.find(table->child(table->member(tmod::ROOT_PATH, "c"), "d")), 4);
  EXPECT_EQ(m.find("zzz"), nullptr);
  std::vector<std::string> order;
  for (const auto& [p, v] : m) order.push_back(m.path_text(p) + "=" + std::to_string(v));
  EXPECT_EQ(order, (std::vector<std::string>{"b=3", "a=2", "c/d=4"}));
}

TEST(Arena, OutOfRangeReadsTheSentinelAndWarns) {
  formwork::log::CapturingSink sink;
  tmod::Arena arena;
  tmod::NodeId s = arena.alloc({arena.paths().intern("A/B"), tmod::Node::String{"x"}, tmod::SourceSpan::none()});
  tmod::NodeId i = arena.alloc({arena.paths().intern("A/C"), tmod::Node::Int{3}, tmod::SourceSpan{1, 1, 1, 2}});
  EXPECT_EQ(arena.as_str(s), std::optional<std::string_view>("x"));
  EXPECT_EQ(arena.as_str(i), std::nullopt);
  EXPECT_EQ(arena.path(i), "A/C");
  EXPECT_TRUE(arena.span(s).is_none());
  EXPECT_TRUE(sink.records().empty());

  EXPECT_EQ(arena.as_str(tmod::NO_NODE), std::nullopt);
  EXPECT_TRUE(arena.node(7).is_null());
  EXPECT_TRUE(arena.span(7).is_none());
  EXPECT_EQ(arena.path(7), "");
  EXPECT_EQ(&arena.get(7), &tmod::sentinel_node());
  auto recs = sink.records_for("template_model::ir");
  ASSERT_EQ(recs.size(), 5u) << "one warning per lookup";
  EXPECT_EQ(recs[0].message, "NodeRef 4294967295 out of bounds (arena size 2), returning sentinel");
  EXPECT_EQ(recs[0].level, formwork::log::Level::Warn);
}

TEST(Arena, CopiesAreDeep) {
  tmod::Node a(tmod::IntrinsicFn(tmod::IntrinsicFn::Sub{"t", std::vector<tmod::NamedArg>{{"v", 3}}}));
  tmod::Node b = a;
  EXPECT_EQ(a, b);
  EXPECT_NE(a.get_if<tmod::Node::Intrinsic>()->fn.get(), b.get_if<tmod::Node::Intrinsic>()->fn.get());
  tmod::SpannedNode slot{tmod::ROOT_PATH, a, tmod::SourceSpan{1, 2, 3, 4}};
  tmod::SpannedNode copy = slot;
  EXPECT_EQ(copy.node, slot.node);
  EXPECT_EQ(copy.span, slot.span);
}

TEST(IrHelpers, FunctionNamesAndCustomTypes) {
  using F = tmod::IntrinsicFn;
  EXPECT_EQ(tmod::cfn_function_name(F::Ref{"Condition:IsProd"}), "Condition");
  EXPECT_EQ(tmod::cfn_function_name(F::Ref{"Condition:"}), "Condition");
  EXPECT_EQ(tmod::cfn_function_name(F::Ref{"Condition"}), "Ref");
  EXPECT_EQ(tmod::cfn_function_name(F::IfInline{1, 2, 3}), "Fn::If");
  EXPECT_EQ(tmod::cfn_function_name(F::If{"C", 1, 2}), "Fn::If");
  EXPECT_EQ(tmod::cfn_function_name(F::EachMemberIn{1, 2}), "Fn::EachMemberIn");
  EXPECT_EQ(tmod::cfn_function_name(F::GetStackOutput{}), "Fn::GetStackOutput");
  EXPECT_EQ(tmod::cfn_function_name(F::RefAll{"T"}), "Fn::RefAll");

  struct C { const char* type; bool want; };
  const C cases[] = {{"Custom::", true},          {"Custom::Thing", true}, {"custom::Thing", false},
                     {"Custom:", false},          {"AWS::CloudFormation::CustomResource", true},
                     {"AWS::CloudFormation::CustomResourceX", false}, {"AWS::S3::Bucket", false}};
  for (const auto& c : cases) EXPECT_EQ(tmod::is_custom_resource_type(c.type), c.want) << c.type;

  EXPECT_EQ(tmod::node_kind_name(tmod::Node::Float{1}), "a number");
  EXPECT_EQ(tmod::node_kind_name(tmod::Node::Array{}), "a list");
  EXPECT_EQ(tmod::node_kind_name(tmod::Node(tmod::IntrinsicFn(F::Ref{"x"}))), "an intrinsic function");
}

}  // namespace

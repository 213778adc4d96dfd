// The IR builder over whole templates: node order, paths, the node_ids and spans maps,
// scalar kinds of both trees, and templates nested as deep as the readers allow.
#include <gtest/gtest.h>

#include <cmath>
#include <pthread.h>

#include "formwork/template_model/parser/sections.hpp"
#include "ir_test_support.hpp"

namespace ir_test {
namespace {

// Eleven mapping members lie in this template: Resources, Bucket, Type, Properties, Tags, Key,
// Value, Name, Outputs, Out and the last Value. The keys Fn::Sub and Ref turn their mappings into
// function nodes, so they are not counted. The size check at the end of the next test depends on
// this number, so adding a key here changes it.
const char* kTemplate = R"({
  "Resources": {
    "Bucket": {"Type": "AWS::S3::Bucket",
               "Properties": {"Tags": [{"Key": "k", "Value": {"Fn::Sub": "x"}}], "Name": {"Ref": "P"}}}
  },
  "Outputs": {"Out": {"Value": ["a", "b"]}}
})";

TEST(Builder, PostOrderIdsMemberPathsAndMaps) {
  tp::Builder b;
  tmod::NodeId root = b.build_map(Json::parse(kTemplate));
  // Children are allocated before the mapping that holds them, so the root takes the last id in
  // the arena.
  ASSERT_EQ(root, b.arena.size() - 1);
  // Every node's id is greater than the ids of all nodes below it.
  for (tmod::NodeId id = 0; id < b.arena.size(); ++id) {
    const tmod::Node& n = b.arena.node(id);
    std::vector<tmod::NodeId> kids;
    // At most one of these three lookups gives a result, as a node has a single kind; a scalar
    // leaves the list empty and passes without a comparison.
    if (auto* a = n.as_array()) kids = a->items;
    if (auto* o = n.as_object())
      for (auto& m : o->members) kids.push_back(m.value);
    if (auto* f = n.as_intrinsic()) kids = fn_children(*f);
    for (auto k : kids) EXPECT_LT(k, id);
    EXPECT_TRUE(b.arena.span(id).is_none()) << "the builder gives no node a location";
  }
  EXPECT_EQ(b.arena.path(root), "");
  struct Want { const char* path; tmod::Node::Kind kind; bool in_node_ids; };
  const Want wants[] = {
      {"Resources", tmod::Node::Kind::Object, true},
      {"Resources/Bucket/Properties", tmod::Node::Kind::Object, true},
      {"Resources/Bucket/Properties/Tags", tmod::Node::Kind::Array, true},
      {"Resources/Bucket/Properties/Tags/0", tmod::Node::Kind::Object, false},
      {"Resources/Bucket/Properties/Tags/0/Value", tmod::Node::Kind::Intrinsic, true},
      {"Resources/Bucket/Properties/Name", tmod::Node::Kind::Intrinsic, true},
      {"Outputs/Out/Value/1", tmod::Node::Kind::String, false},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.path);
    const tmod::NodeId* id = b.node_ids.find(w.path);
    EXPECT_EQ(id != nullptr, w.in_node_ids);
    EXPECT_EQ(b.spans.contains(w.path), w.in_node_ids) << "member paths get a (no-location) span entry";
    // The node carrying the path exists with the kind expected.
    bool found = false;
    // The arena is scanned because list items have paths but no entry in node_ids. Kind is
    // compared along with the path, so a node of another kind at the same path does not count.
    for (tmod::NodeId n = 0; n < b.arena.size(); ++n)
      if (b.arena.path(n) == w.path && b.arena.node(n).kind() == w.kind) found = true;
    EXPECT_TRUE(found);
    if (id != nullptr) {
      EXPECT_EQ(b.arena.path(*id), w.path);
      EXPECT_EQ(b.arena.node(*id).kind(), w.kind);
    }
  }
  // Arguments of functions and list items are not mapping members.
  EXPECT_EQ(b.node_ids.find("Resources/Bucket/Properties/Name/Ref"), nullptr);
  EXPECT_EQ(b.node_ids.find("Outputs/Out/Value/0"), nullptr);
  // The root node has the empty path, yet it is the value of no member, so it is not entered.
  EXPECT_EQ(b.node_ids.find(""), nullptr);
  EXPECT_EQ(b.node_ids.size(), 11u);
}

TEST(Builder, SpansKeepReaderEntriesAndNodeIdsTakeTheLaterEqualPath) {
  tp::Builder b;
  tmod::SourceSpan known{3, 4, 3, 9};
  // Seeded before the build, since this is the state a reader leaves behind: the builder may add a
  // missing span entry but must keep this one.
  b.spans.insert_or_assign("Resources", known);
  // "a/b" at the root and "b" inside "a" render to the same path text.
  tmod::NodeId root = b.build_map(Json::parse(R"({"Resources": {}, "a/b": 1, "a": {"b": "later"}})"));
  EXPECT_EQ(*b.spans.find("Resources"), known);
  // Both spellings share one path id and therefore one map entry. The value 1 is built first and
  // "later" second, so the entry ends up pointing at the second node.
  const tmod::NodeId* ab = b.node_ids.find("a/b");
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(b.arena.as_str(*ab), std::optional<std::string_view>("later"));
  // Only the map entry is shared; the object itself keeps "a/b" and "a" as separate members beside
  // "Resources".
  EXPECT_EQ(b.arena.node(root).as_object()->members.size(), 3u);
}

TEST(Builder, ScalarKindsOfBothTrees) {
  tp::Builder b;
  // The first number is 2^64 - 1, too large for a signed 64-bit integer, so it becomes a Float.
  // The third is the largest signed 64-bit value and still stays an Int.
  auto j = Json::parse(R"([18446744073709551615, -5, 9223372036854775807, 1.5, true, null, "s"])");
  tmod::NodeId id = b.build(j, b.paths->intern("L"));
  const auto& items = b.arena.node(id).as_array()->items;
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(b.arena.node(items[0]).kind(), tmod::Node::Kind::Float);
  // Exact comparison works here because the number and the literal both round to the same double,
  // 2^64.
  EXPECT_EQ(b.arena.node(items[0]).get_if<tmod::Node::Float>()->value, 18446744073709551615.0);
  EXPECT_EQ(b.arena.node(items[1]).get_if<tmod::Node::Int>()->value, -5);
  EXPECT_EQ(b.arena.node(items[2]).get_if<tmod::Node::Int>()->value, 9223372036854775807LL);
  EXPECT_EQ(b.arena.node(items[3]).get_if<tmod::Node::Float>()->value, 1.5);
  EXPECT_EQ(b.arena.node(items[4]).get_if<tmod::Node::Bool>()->value, true);
  EXPECT_TRUE(b.arena.node(items[5]).is_null());
  EXPECT_EQ(*b.arena.node(items[6]).as_string(), "s");
  EXPECT_EQ(b.arena.path(items[6]), "L/6");

  struct F { const char* text; double want; };
  // A YAML float arrives as text and is converted by the builder. Overflow gives infinity, as with
  // 1e999, and underflow gives zero, as with 1e-999.
  const F floats[] = {{".inf", INFINITY}, {"+.Inf", INFINITY}, {"-.INF", -INFINITY}, {"1e3", 1000.0},
                      {"-2.5", -2.5},     {"1e999", INFINITY}, {"1e-999", 0.0}};
  for (const auto& f : floats) {
    tmod::NodeId fid = b.build(tp::YamlValue::floating(f.text), tmod::ROOT_PATH);
    EXPECT_EQ(b.arena.node(fid).get_if<tmod::Node::Float>()->value, f.want) << f.text;
  }
  // Text that is not a number as a whole becomes NaN; "1.2.3" does not pass as 1.2 on the strength
  // of its prefix. NaN never equals itself, hence isnan instead of a comparison.
  for (const char* nan_text : {".nan", ".NaN", "abc", "1.2.3"}) {
    tmod::NodeId fid = b.build(tp::YamlValue::floating(nan_text), tmod::ROOT_PATH);
    EXPECT_TRUE(std::isnan(b.arena.node(fid).get_if<tmod::Node::Float>()->value)) << nan_text;
  }
  for (auto v : {tp::YamlValue::invalid(), tp::YamlValue::merge_marker(3), tp::YamlValue::null()})
    EXPECT_TRUE(b.arena.node(b.build(v, tmod::ROOT_PATH)).is_null());
}

TEST(Builder, YamlKeysRenderedAndUnrenderableKeysSkipped) {
  tp::YamlMapping m;
  m.insert(tp::YamlValue::integer(1), tp::YamlValue::string("int"));
  m.insert(tp::YamlValue::sequence({tp::YamlValue::integer(1)}), tp::YamlValue::string("skipped"));
  m.insert(tp::YamlValue::boolean(true), tp::YamlValue::string("bool"));
  // This key renders to the same text as the integer key 1. The later value replaces the earlier
  // one but keeps its position, so the four entries yield two members, "1" and then "true".
  m.insert(tp::YamlValue::string("1"), tp::YamlValue::string("string one"));
  tp::Builder b;
  tmod::NodeId root = b.build_map(tp::YamlValue::mapping(std::move(m)));
  const auto& members = b.arena.node(root).as_object()->members;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].key, "1");
  EXPECT_EQ(b.arena.as_str(members[0].value), std::optional<std::string_view>("string one"));
  EXPECT_EQ(members[1].key, "true");
}

TEST(Builder, RootLevelFunctionArgumentsKeepTheLeadingSlash) {
  tp::Builder b;
  tmod::NodeId root = b.build_map(Json::parse(R"({"Fn::Join": [",", ["a"]]})"));
  const auto* fn = b.arena.node(root).as_intrinsic();
  ASSERT_NE(fn, nullptr);
  // Function arguments are joined with a slash even below the empty root path, which gives
  // "/Fn::Join/0" for the first argument.
  EXPECT_EQ(b.arena.path(fn->get_if<tmod::IntrinsicFn::Join>()->delimiter), "/Fn::Join/0");
  tp::Builder b2;
  b2.build_map(Json::parse(R"({"Fn::Sub": ["t", 1]})"));
  ASSERT_EQ(b2.defects.size(), 1u);
  // The path reported in a defect lacks that leading slash, unlike the path of the argument's
  // node.
  EXPECT_EQ(b2.defects[0].property_path, std::optional<std::string>("Fn::Sub/1"));
}

// Builds `depth` nested levels alternating mappings, lists and functions.
Json deep_value(int depth) {
  // The value grows from the inside out: each pass wraps the previous result, so the leaf ends up
  // deepest.
  Json v = "leaf";
  for (int i = 0; i < depth; ++i) {
    switch (i % 4) {
      case 0: v = Json::array({v}); break;
      case 1: v = Json::object({{"Fn::If", Json::array({Json::object({{"Fn::Not", Json::array({Json::object({{"Condition", "C"}})})}}), v, "x"})}}); ++i; break;
      case 2: v = Json::object({{"k", v}}); break;
      default: v = Json::object({{"Fn::Join", Json::array({",", v})}}); break;
    }
  }
  return Json::object({{"Resources", v}});
}

struct DeepArgs {
  const tp::YamlValue* yaml;
  std::size_t nodes = 0;
};

// The builder is created and destroyed inside the thread, so freeing the finished tree must also
// fit on the small stack. Only the node count leaves the thread.
void* build_deep(void* p) {
  auto* a = static_cast<DeepArgs*>(p);
  tp::Builder b;
  b.build_map(*a->yaml);
  a->nodes = b.arena.size();
  return nullptr;
}

TEST(Builder, DeepTemplateBuildsOnASmallThreadStack) {
  // 512 levels of YAML nesting on a 512 KiB stack: the walk keeps its own stack.
  tp::YamlValue yaml = to_yaml(deep_value(512));
  DeepArgs args{&yaml};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t t;
  // A failed creation ends the test here, before the join could use an unset thread handle.
  ASSERT_EQ(pthread_create(&t, &attr, build_deep, &args), 0);
  // The join has to precede the read of the node count, and it keeps the YAML tree and the
  // arguments, both locals of this test, alive while the thread uses them.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_GT(args.nodes, 400u);
}

TEST(Builder, DefectsFromAReaderComeFirst) {
  tmod::ParseDefect first = tmod::make_parse_defect_at("F0000", "Duplicate key 'a'", tmod::SourceSpan{1, 2, 1, 4}, "a");
  tp::Builder b({first});
  b.build_map(Json::parse(R"({"a": {"Fn::Sub": 5}})"));
  ASSERT_EQ(b.defects.size(), 2u);
  // Defects passed to the constructor keep their place at the front, and those found during the
  // build are appended.
  EXPECT_EQ(b.defects[0], first);
  EXPECT_EQ(b.defects[1].rule_id, "F1101");
}

TEST(Builder, GetStackOutputValidationPosition) {
  struct C { const char* path; bool want; };
  // The accepted paths lie at or below Properties or Metadata of a resource. A Ref or Condition
  // segment further down rules a path out, whereas an Fn::If branch does not.
  const C cases[] = {
      {"Resources/S/Properties/V", true},        {"Resources/S/Metadata", true},
      {"Resources/S/Properties", true},          {"Resources/S", false},
      {"Outputs/O/Value", false},                {"Resources/S/Properties/V/Fn::If/1", true},
      {"Resources/S/Properties/Ref", false},     {"Resources/S/Properties/Condition/x", false},
      {"Resources/S/DependsOn/V", false},        {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tp::is_get_stack_output_validation_position(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace ir_test

// The YAML loader: spans, duplicate and merge keys, short-form tags, aliases and every error.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formwork/template_model/parser/parse.hpp"
#include "formwork/template_model/parser/source_value.hpp"
#include "formwork/template_model/parser/yaml_loader.hpp"

namespace formwork::template_model::parser {
namespace {

TemplateIR must_parse(const std::string& text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display()) << "\n" << text;
  if (!r.ok()) return TemplateIR();
  return std::move(r).value();
}

SourceSpan span_at(const TemplateIR& ir, std::string_view path) {
  auto s = ir.spans.get(path);
  return s ? *s : SourceSpan{0, 0, 0, 0};
}

const Node& member(const TemplateIR& ir, NodeId obj, std::string_view key) {
  const auto* o = ir.arena.node(obj).as_object();
  if (o) {
    if (auto id = o->find(key)) return ir.arena.node(*id);
  }
  return ir.arena.node(NO_NODE);
}

std::vector<std::string> keys_of(const TemplateIR& ir, NodeId obj) {
  std::vector<std::string> out;
  if (const auto* o = ir.arena.node(obj).as_object())
    for (const auto& m : o->members) out.push_back(m.key);
  return out;
}

TEST(YamlSpans, KeysAndSequenceItems) {
  auto ir = must_parse("x: 1\n\na: 2\nL:\n    - foo\n    - [1]\n    - {k: v}\n    - 7\n");
  EXPECT_EQ(span_at(ir, "a"), (SourceSpan{3, 1, 3, 2}));
  // The end adds the length of the index digit, not of the item.
  EXPECT_EQ(span_at(ir, "L/0"), (SourceSpan{5, 7, 5, 8}));
  EXPECT_EQ(span_at(ir, "L/1"), (SourceSpan{6, 7, 6, 8}));
  EXPECT_EQ(span_at(ir, "L/1/0"), (SourceSpan{6, 8, 6, 9}));
  EXPECT_EQ(span_at(ir, "L/2/k"), (SourceSpan{7, 8, 7, 9}));
  EXPECT_EQ(span_at(ir, "L/3"), (SourceSpan{8, 7, 8, 8}));
  // Columns count characters: kk starts at character 12 (byte 14); widths count bytes.
  auto wide = must_parse("m: {\xC3\xA9\xC3\xA9: 1, kk: 2}\n");
  EXPECT_EQ(span_at(wide, "m/kk"), (SourceSpan{1, 12, 1, 14}));
  EXPECT_EQ(span_at(wide, "m/\xC3\xA9\xC3\xA9"), (SourceSpan{1, 5, 1, 9}));
}

TEST(YamlDuplicateKeys, ReportFirstOnceAndEveryRepeatKeepingLastValueAtEnd) {
  auto ir = must_parse("a: 1\nb: 2\na: 3\na: 4\nm:\n  n: {z: 1, z: 2}\n");
  EXPECT_EQ(keys_of(ir, ir.root), (std::vector<std::string>{"b", "a", "m"}));
  EXPECT_EQ(member(ir, ir.root, "a"), Node(Node::Int{4}));
  ASSERT_EQ(ir.defects.size(), 5u);
  // Inner mappings release their defects first.
  EXPECT_EQ(ir.defects[0].message, "Duplicate key 'z'");
  EXPECT_EQ(ir.defects[0].property_path, "m/n/z");
  EXPECT_EQ(ir.defects[0].span, (SourceSpan{6, 7, 6, 8}));
  EXPECT_EQ(ir.defects[1].span, (SourceSpan{6, 13, 6, 14}));
  const SourceSpan a_spans[] = {{1, 1, 1, 2}, {3, 1, 3, 2}, {4, 1, 4, 2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ir.defects[2 + i].rule_id, "F0000");
    EXPECT_EQ(ir.defects[2 + i].message, "Duplicate key 'a'");
    EXPECT_EQ(ir.defects[2 + i].span, a_spans[i]);
  }
  // The last occurrence's position is the key's span.
  EXPECT_EQ(span_at(ir, "a"), (SourceSpan{4, 1, 4, 2}));
  // The integer 1 and the string "1" are different keys; 1.0 and 1.00 too.
  auto distinct = must_parse("m: {1: a, '1': b, 1.0: c, 1.00: d}\n");
  for (const auto& d : distinct.defects) EXPECT_NE(d.rule_id, "F0000") << d.message;
}

TEST(YamlDuplicateKeys, SmallAndLargeMappingsFindTheSameRepeats) {
  struct DuplicateCase {
    std::size_t filler;  // distinct keys before the ones under test
    std::size_t flow;    // 1: the mapping is written in flow style
  };
  // Small mappings compare keys one by one; large ones index them.
  const DuplicateCase cases[] = {{0, 0}, {3, 1}, {15, 0}, {16, 1}, {40, 0}};
  for (const auto& c : cases) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < c.filler; ++i) entries.push_back("f" + std::to_string(i) + ": 0");
    for (const char* e : {"a: 1", "1: x", "'1': y", "true: t", "1.0: f", "a: 2", "1: z", "'true': s", "1.0: g"})
      entries.push_back(e);
    std::string body;
    for (std::size_t i = 0; i < entries.size(); ++i)
      body += c.flow ? (i ? ", " : "") + entries[i] : "  " + entries[i] + "\n";
    auto ir = must_parse(c.flow ? "m: {" + body + "}\n" : "m:\n" + body);
    std::vector<std::string> messages;
    for (const auto& d : ir.defects)
      if (d.rule_id == "F0000") messages.push_back(d.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"Duplicate key 'a'", "Duplicate key 'a'", "Duplicate key '1'",
                                                  "Duplicate key '1'", "Duplicate key '1.0'", "Duplicate key '1.0'"}))
        << c.filler;
    const NodeId m = *ir.node_ids.find("m");
    std::vector<std::string> keys = keys_of(ir, m);
    ASSERT_EQ(keys.size(), c.filler + 4) << c.filler;
    // Keys of equal text are one member of the node (the last written wins).
    EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
              (std::vector<std::string>{"1", "true", "a", "1.0"}))
        << c.filler;
    EXPECT_EQ(member(ir, m, "a"), Node(Node::Int{2})) << c.filler;
  }
}

TEST(YamlMergeKeys, PrecedenceAndWarnings) {
  const std::string text =
      "base: &b {k: 1, j: 2}\n"
      "other: &o {k: 3, z: 4}\n"
      "m:\n"
      "  <<: [*b, *o]\n"
      "  j: 9\n"
      "  j: 10\n"
      "two:\n"
      "  <<: *o\n"
      "  <<: *b\n"
      "quoted: {'<<': 1}\n";
  auto ir = must_parse(text);
  NodeId m = ir.node_ids.find("m") ? *ir.node_ids.find("m") : NO_NODE;
  EXPECT_EQ(keys_of(ir, m), (std::vector<std::string>{"j", "k", "z"}));
  EXPECT_EQ(member(ir, m, "j"), Node(Node::Int{10}));  // explicit beats merged
  EXPECT_EQ(member(ir, m, "k"), Node(Node::Int{1}));   // earlier source wins
  NodeId two = *ir.node_ids.find("two");
  EXPECT_EQ(keys_of(ir, two), (std::vector<std::string>{"k", "z", "j"}));
  EXPECT_EQ(member(ir, two, "k"), Node(Node::Int{3}));
  NodeId quoted = *ir.node_ids.find("quoted");
  EXPECT_EQ(keys_of(ir, quoted), (std::vector<std::string>{"<<"}));
  // A mapping with a merge key reports no duplicates of its own; one W1100 per "<<" key.
  std::vector<SourceSpan> merge_spans;
  for (const auto& d : ir.defects) {
    EXPECT_NE(d.rule_id, "F0000");
    if (d.rule_id == "W1100") {
      EXPECT_EQ(d.message,
                "YAML merge key '<<' is not supported by CloudFormation - use 'aws cloudformation "
                "package' to pre-process");
      EXPECT_FALSE(d.resource.has_value());
      EXPECT_FALSE(d.property_path.has_value());
      merge_spans.push_back(d.span);
    }
  }
  EXPECT_EQ(merge_spans, (std::vector<SourceSpan>{{4, 3, 4, 5}, {8, 3, 8, 5}, {9, 3, 9, 5}}));
}

TEST(YamlTags, ShortFormsBecomeIntrinsicKeys) {
  const std::string text =
      "R: !Ref Foo\n"
      "G: !GetAtt a.b\n"
      "B: !Bogus x\n"
      "T: !GetAtr x\n"
      "L:\n"
      "  - !Join\n"
      "    - ','\n"
      "    - [!Ref A, b]\n";
  auto ir = must_parse(text);
  const auto& r = member(ir, ir.root, "R");
  ASSERT_NE(r.as_intrinsic(), nullptr);
  EXPECT_EQ(*r.as_intrinsic(), IntrinsicFn(IntrinsicFn::Ref{"Foo"}));
  const auto& g = member(ir, ir.root, "G");
  ASSERT_NE(g.as_intrinsic(), nullptr);
  EXPECT_EQ(*g.as_intrinsic(), IntrinsicFn(IntrinsicFn::GetAtt{"a", "b"}));
  // Unknown tags: no near name gives W1103 from the loader; a near one is left to the builder.
  std::vector<std::string> w1103;
  for (const auto& d : ir.defects)
    if (d.rule_id == "W1103") w1103.push_back(d.message);
  EXPECT_EQ(w1103, (std::vector<std::string>{
                       "'!Bogus' is not a supported function",
                       "'Fn::GetAtr' is not a supported function - did you mean 'Fn::GetAtt'?"}));
  EXPECT_EQ(keys_of(ir, *ir.node_ids.find("B")), (std::vector<std::string>{"Fn::Bogus"}));
  // The wrapped node's paths find positions: P/K takes P's position, contents are recorded
  // under P/K from the start.
  EXPECT_EQ(span_at(ir, "R/Ref"), (SourceSpan{1, 1, 1, 4}));
  EXPECT_EQ(span_at(ir, "L/0/Fn::Join"), (SourceSpan{6, 5, 6, 13}));
  EXPECT_EQ(span_at(ir, "L/0/Fn::Join/1/0/Ref"), (SourceSpan{8, 8, 8, 11}));
  EXPECT_FALSE(ir.spans.contains("L/0/1"));
}

TEST(YamlTags, NestedTagsStayLinear) {
  // Each tag level adds one wrapper; recording must not copy what lies beneath.
  std::string text = "a: ";
  for (int i = 0; i < 400; ++i) text += "!Not [";
  text += "!Equals [a, b]";
  for (int i = 0; i < 400; ++i) text += "]";
  text += "\n";
  auto ir = must_parse(text);
  EXPECT_LT(ir.spans.size(), 2000u);
}

TEST(YamlAliases, CopiesAndInvalidSelfReference) {
  auto ir = must_parse("a: &x [1, {k: v}]\nb: *x\nc: &y [*y]\n");
  NodeId b = *ir.node_ids.find("b");
  const auto* arr = ir.arena.node(b).as_array();
  ASSERT_NE(arr, nullptr);
  ASSERT_EQ(arr->items.size(), 2u);
  EXPECT_EQ(ir.arena.path(arr->items[1]), "b/1");
  // An alias inside its own anchor's collection is a null.
  NodeId c = *ir.node_ids.find("c");
  const auto* carr = ir.arena.node(c).as_array();
  ASSERT_NE(carr, nullptr);
  EXPECT_TRUE(ir.arena.node(carr->items[0]).is_null());
}

struct ErrorCase {
  std::string name;
  std::string text;
  std::string message;  // exact, or a prefix when `prefix` is set
  std::optional<std::uint32_t> line, column;
  bool prefix = false;
};

std::string nested_flow(int depth) {
  return "a: " + std::string(static_cast<std::size_t>(depth - 1), '[') +
         std::string(static_cast<std::size_t>(depth - 1), ']') + "\n";
}

TEST(YamlErrors, EveryRow) {
  const std::vector<ErrorCase> cases = {
      {"bad utf8", "a: \xFF\n", "Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 3", {}, {}},
      {"syntax", "a: [1\n", "YAML parse error: while parsing a flow sequence, did not find expected ',' or ']' at byte 6 line 2 column 1", 2u, 1u},
      {"undefined alias", "a: *nope\n", "YAML parse error: found undefined alias at byte 3 line 1 column 4", 1u, 4u},
      {"nesting 513", nested_flow(513), "Template exceeds the maximum structural nesting depth of 512 at line 1", 1u, 515u},
      {"complex key", "? [a]\n: 1\n", "Complex key not supported (line 1)", 1u, 5u},
      {"tagged key", "!Ref a: 1\n", "Complex key not supported (line 1)", 1u, 1u},
      {"tilde key", "ok: 1\n~: 1\n", "Null key not supported (line 2)", 2u, 1u},
      {"null key", "null: 1\n", "Null key not supported (line 1)", 1u, 1u},
      {"core tag", "a: !!int x\n", "YAML parse error: 'x' is not a valid value for !!int", 1u, 4u},
      {"core bool", "a: !!bool 1\n", "YAML parse error: '1' is not a valid value for !!bool", 1u, 4u},
      {"two docs", "a: 1\n---\nb: 2\n", "expected a single document in the stream but found another document", 2u, 1u},
      {"empty second doc", "a: 1\n---\n", "expected a single document in the stream but found another document", 2u, 1u},
      {"empty", "", "Empty YAML document", 1u, 1u},
      {"blanks", " \n\n  \n", "Empty YAML document", 1u, 1u},
      {"comments", "# only\n# comments\n", "Empty YAML document", 1u, 1u},
      {"scalar root", "5\n", "Template root must be a YAML mapping", 1u, 1u},
      {"list root", "[a: 1]\n", "Template root must be a YAML mapping", 1u, 1u},
      // The parser's own error outranks a loader error found earlier.
      {"parser wins", "~: 1\nb: [\n", "YAML parse error:", {}, {}, true},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r.ok()) << c.name;
    if (c.prefix) {
      EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u) << c.name << ": " << r.error().message;
      continue;
    }
    EXPECT_EQ(r.error().message, c.message) << c.name;
    EXPECT_EQ(r.error().line, c.line) << c.name;
    EXPECT_EQ(r.error().column, c.column) << c.name;
  }
}

TEST(YamlLimits, NestingAndDocumentEnd) {
  // 512 collections, the root mapping included, load.
  auto deep = parse(nested_flow(512));
  EXPECT_TRUE(deep.ok()) << (deep.ok() ? "" : deep.error().display());
  // A single document with an explicit end marker loads.
  EXPECT_TRUE(parse("a: 1\n...\n").ok());
  // A YAML date stays a string.
  auto ir = must_parse("AWSTemplateFormatVersion: 2010-09-09\n");
  EXPECT_EQ(ir.format_version, "2010-09-09");
}

TEST(YamlLimits, AliasExpansionIsBounded) {
  // Ten levels of ten aliases each: 10^10 nodes if expanded.
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 10; ++i) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
    bomb += "]\n";
  }
  auto r = parse(bomb);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind("YAML parse error: aliases expand to more than", 0), 0u)
      << r.error().message;

  // Aliases may not build a tree deeper than the nesting limit.
  std::string deep = "a: &d " + std::string(300, '[') + std::string(300, ']') + "\nc: [*d]\nb: " +
                     std::string(220, '[') + "*d" + std::string(220, ']') + "\n";
  auto d = parse(deep);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message,
            "YAML parse error: alias expansion exceeds the maximum structural nesting depth of 512 "
            "at line 3 column 224");

  // Few events but many copies: more than ten times the events.
  std::string wide = "a: &w [";
  for (int i = 0; i < 200; ++i) wide += i ? ", x" : "x";
  wide += "]\nb: [";
  for (int i = 0; i < 20; ++i) wide += i ? ", *w" : "*w";
  wide += "]\n";
  auto w = parse(wide);
  ASSERT_FALSE(w.ok());
  EXPECT_NE(w.error().message.find("times the"), std::string::npos) << w.error().message;

  // Ordinary reuse of an anchor stays well inside the bounds.
  std::string reuse = "t: &tags [{Key: a, Value: b}, {Key: c, Value: d}]\n";
  for (int i = 0; i < 20; ++i) reuse += "r" + std::to_string(i) + ": {Tags: *tags, Name: n}\n";
  EXPECT_TRUE(parse(reuse).ok());
}

// The loaded tree counts its values, and the IR arena is sized from that count: building it
// never regrows the arena (which would hold two copies of it while moving).
TEST(YamlReader, ArenaIsSizedFromTheLoadedTree) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t values;  // the root included
  };
  std::string flow = "a: [0";
  for (int i = 1; i < 1100; ++i) flow += ",0";
  flow += "]\n";
  std::string block;
  for (int i = 0; i < 1100; ++i) block += "k" + std::to_string(i) + ": v\n";
  std::string nested = "a:\n";
  for (int i = 0; i < 600; ++i) nested += "  - [0, 0]\n";
  const Case cases[] = {
      {"flow list", flow, 1 + 1 + 1100},
      {"block mapping", block, 1 + 1100},
      {"nested lists", nested, 1 + 1 + 600 + 1200},
  };
  for (const auto& c : cases) {
    auto paths = std::make_shared<PathTable>();
    auto loaded = load_yaml(c.text, paths);
    ASSERT_TRUE(loaded.ok()) << c.name;
    EXPECT_EQ(loaded->value_count, c.values) << c.name;
    const TemplateIR ir = must_parse(c.text);
    EXPECT_EQ(ir.arena.size(), c.values) << c.name;
    EXPECT_EQ(ir.arena.slots().capacity(), ir.arena.size()) << c.name;
  }
}

}  // namespace
}  // namespace formwork::template_model::parser

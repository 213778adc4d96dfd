// The parser entry: format detection, the JSON path end to end, the corpus, and hostile input
// within fixed time, memory and stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/common/log.hpp"
#include "formwork/template_model/parser/finding_bound.hpp"
#include "formwork/template_model/parser/parse.hpp"
#include "alloc_counter.hpp"
#include "hostile_shapes.hpp"
#include "test_files.hpp"

namespace formwork::template_model::parser {
namespace {

struct EntryCase {
  std::string name;
  std::string text;
  std::string message;
  std::optional<std::uint32_t> line, column;
};

TEST(ParseEntry, RoutesByFirstNonBlankByteAndReportsErrors) {
  const std::string nested128 = "{\"a\": " + std::string(127, '[') + std::string(127, ']') + "}";
  const std::vector<EntryCase> cases = {
      // Only blanks, or a first byte other than "{", go to the YAML loader.
      {"blanks", " \t\r\n\f", "YAML parse error:", {}, {}},
      {"list", "[1, 2]", "Template root must be a YAML mapping", 1u, 1u},
      // "{" is JSON first; the JSON error stands when YAML refuses the text too, and for
      // nesting past the JSON limit.
      {"neither", "{a: 1", "JSON parse error: key must be a string at line 1 column 2", 1u, 2u},
      {"json root", "{\"a\": 1} [", "JSON parse error: trailing characters at line 1 column 10", 1u, 10u},
      {"nesting", nested128, "JSON parse error: recursion limit exceeded at line 1 column 133", 1u, 133u},
      {"utf8", "{\"a\": \"\xC3\"}", "Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 7", {}, {}},
      {"truncated utf8", "{\"a\": 1}\xE2\x82", "Invalid UTF-8: incomplete utf-8 byte sequence from index 8", {}, {}},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r.ok()) << c.name;
    if (c.message.back() == ':') {
      EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u) << c.name << ": " << r.error().message;
      continue;
    }
    EXPECT_EQ(r.error().message, c.message) << c.name;
    EXPECT_EQ(r.error().line, c.line) << c.name;
    EXPECT_EQ(r.error().column, c.column) << c.name;
  }
  // A form feed before "{" still selects JSON.
  EXPECT_EQ(parse("\f{\"a\": 1}").error().message, "JSON parse error: expected value at line 1 column 1");
}

// A text that opens with "{" but is not JSON is read as YAML, as CloudFormation reads it: an
// unquoted key is a flow mapping's key, and the spans are YAML's.
TEST(ParseEntry, BraceTextThatIsNotJsonIsReadAsYaml) {
  const std::string text =
      "{\n"
      "  \"Resources\": {\n"
      "    \"Topic\": {\n"
      "      \"Type\": \"AWS::SNS::Topic\",\n"
      "      \"Metadata\": {\"notes\": { reason: \"unquoted key\" }}\n"
      "    }\n"
      "  }\n"
      "}\n";
  auto r = parse(text);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_TRUE(r->resources != NO_NODE);
  EXPECT_EQ(r->spans.get("Resources/Topic/Type"), (SourceSpan{4, 7, 4, 11}));
  EXPECT_EQ(r->spans.get("Resources/Topic/Metadata/notes/reason"), (SourceSpan{5, 31, 5, 37}));
  EXPECT_TRUE(parse("{a: 1}").ok());
}

TEST(ParseEntry, ByteOrderMarkSendsJsonToTheYamlLoader) {
  auto r = parse("\xEF\xBB\xBF{\"Resources\": {\"B\": {\"Type\": \"T\"}}}");
  ASSERT_TRUE(r.ok()) << r.error().display();
  // YAML columns: the mark is not counted.
  EXPECT_EQ(r->spans.get("Resources"), (SourceSpan{1, 2, 1, 11}));
  EXPECT_TRUE(r->resources != NO_NODE);
}

TEST(ParseEntry, JsonPathBuildsIrWithSpansAndDuplicateDefects) {
  const std::string text =
      "{\n"
      "  \"Resources\": {\n"
      "    \"B\": {\"Type\": \"AWS::S3::Bucket\", \"Properties\": {\"Tags\": [{\"Key\": \"k\"}, \"x\"]}},\n"
      "    \"B\": {\"Type\": \"AWS::SNS::Topic\"},\n"
      "    \"B\": {\"Type\": \"AWS::SQS::Queue\"}\n"
      "  },\n"
      "  \"Outputs\": {\"O\": {\"Value\": {\"Ref\": \"B\"}}, \"P\\u0031\": {\"Value\": 1}}\n"
      "}\n";
  auto r = parse(text);
  ASSERT_TRUE(r.ok()) << r.error().display();
  const TemplateIR& ir = *r;
  // The third value, at the first key's position.
  const auto* res = ir.arena.node(ir.resources).as_object();
  ASSERT_NE(res, nullptr);
  ASSERT_EQ(res->members.size(), 1u);
  EXPECT_EQ(ir.arena.path(res->members[0].value), "Resources/B");
  std::vector<SourceSpan> dup;
  for (const auto& d : ir.defects) {
    if (d.rule_id != "F0000") continue;
    EXPECT_EQ(d.message, "Duplicate key 'B'");
    EXPECT_EQ(d.property_path, "Resources/B");
    dup.push_back(d.span);
  }
  EXPECT_EQ(dup, (std::vector<SourceSpan>{{3, 5, 3, 7}, {4, 5, 4, 7}, {5, 5, 5, 7}}));
  EXPECT_EQ(ir.spans.get("Resources/B"), (SourceSpan{5, 5, 5, 7}));
  EXPECT_EQ(ir.spans.get("Outputs/O/Value"), (SourceSpan{7, 21, 7, 27}));
  // A key written with an escape keeps its location under the decoded name, and so do the
  // members below it.
  EXPECT_EQ(ir.spans.get("Outputs/P1"), (SourceSpan{7, 45, 7, 53}));
  EXPECT_FALSE(ir.spans.get("Outputs/P\\u0031").has_value());
  EXPECT_EQ(ir.spans.get("Outputs/P1/Value"), (SourceSpan{7, 57, 7, 63}));
  // The scan records keys as written, also those of a replaced value.
  EXPECT_EQ(ir.spans.get("Resources/B/Properties/Tags"), (SourceSpan{3, 53, 3, 58}));
  EXPECT_EQ(ir.spans.get("Resources/B/Type"), (SourceSpan{5, 11, 5, 16}));
}

TEST(ParseEntry, LogsTheOutcome) {
  log::CapturingSink sink;
  ASSERT_TRUE(parse("{\"Description\": \"d\", \"Resources\": {}}").ok());
  EXPECT_TRUE(sink.contains(log::Level::Info, "template_model::parser",
                            "Parsed JSON template (37 bytes): 3 arena nodes, 2 global index paths, 0 diagnostics"));
  EXPECT_TRUE(sink.contains(log::Level::Debug, "template_model::parser",
                            "Template sections: format=None transforms=[] description=Some(\"d\")"));
  EXPECT_TRUE(sink.contains(log::Level::Info, "template_model::parser::json",
                            "JSON span assignment complete: 2 entries"));
  ASSERT_FALSE(parse("a: [").ok());
  bool failed = false;
  for (const auto& rec : sink.records_for("template_model::parser"))
    if (rec.level == log::Level::Error && rec.message.rfind("Parse failed on 4 byte input: 2:1: YAML parse error:", 0) == 0)
      failed = true;
  EXPECT_TRUE(failed);
}

using fw_test_files::read_file;

TEST(ParseCorpus, EverySampleParsesWithoutReaderFatalDefects) {
  const std::filesystem::path dir = std::filesystem::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  int parsed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    auto ext = entry.path().extension().string();
    if (ext != ".json" && ext != ".yaml" && ext != ".yml" && ext != ".template") continue;
    auto r = parse(read_file(entry.path()));
    ASSERT_TRUE(r.ok()) << entry.path() << ": " << r.error().display();
    for (const auto& d : r->defects) EXPECT_NE(d.rule_id, "F0000") << entry.path() << ": " << d.message;
    ++parsed;
  }
  EXPECT_GT(parsed, 0);
}

// Runs `fn` on a thread with a 512 KiB stack.
void on_small_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(ParseHostile, DeepestAcceptedDocumentsOnASmallStack) {
  const std::string yaml = "a: " + std::string(511, '[') + "!Ref x" + std::string(511, ']') + "\n";
  // The root, 125 lists and the innermost mapping: 127 containers.
  std::string json = "{\"a\": " + std::string(125, '[') + "{\"Ref\": \"x\"}" + std::string(125, ']') + "}";
  std::string anchored = "a: &d " + std::string(200, '[') + std::string(200, ']') + "\nb: " +
                         std::string(300, '[') + "*d" + std::string(300, ']') + "\n";
  bool ok_yaml = false, ok_json = false, ok_alias = false;
  on_small_stack([&] {
    ok_yaml = parse(yaml).ok();
    ok_json = parse(json).ok();
    ok_alias = parse(anchored).ok();
  });
  EXPECT_TRUE(ok_yaml);
  EXPECT_TRUE(ok_json);
  EXPECT_TRUE(ok_alias);
}

// Sanitizer and unoptimized builds run the same shapes at a tenth of the size. The time each
// takes is printed by bench/hostile_bench.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
constexpr std::size_t kHostileSize = 1u << 20;
#else
constexpr std::size_t kHostileSize = 10u << 20;
#endif

TEST(ParseHostile, LargeInputsStayWithinTheHeapBound) {
  using namespace fw_hostile;
  struct Case {
    const char* name;
    std::string (*make)(std::size_t);
    bool ok;
  };
  const Case cases[] = {{"long keys", long_yaml_keys, true},
                        {"arrays", nested_json_arrays, true},
                        {"json too deep", json_too_deep, false},
                        {"yaml too deep", yaml_too_deep, false}};
  for (const auto& c : cases) {
    const std::string text = c.make(count_for_bytes(c.make, kHostileSize));
    const long long before = fw_test_alloc::live_bytes();
    fw_test_alloc::reset_peak();
    auto r = parse(text);
    const long long peak = fw_test_alloc::peak_bytes() - before;
    EXPECT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.error().message.substr(0, 200));
    // At most 1 GiB of heap for 10 MiB of text (the same multiple at the reduced size).
    EXPECT_LT(peak, static_cast<long long>(kHostileSize) * 100) << c.name << ": peak heap " << peak;
  }
}

// A key repeated past the bound on one rule's findings: the readers keep the first findings,
// stop there, and say so; the text the kept findings hold is bounded too.
TEST(ParseHostile, DuplicateKeyFindingsStopAtTheBound) {
  const std::size_t repeats = MAX_FINDINGS_PER_RULE + 10;
  const std::string long_key(1u << 20, 'k');
  std::string json_long_keys = "{";
  for (int i = 0; i < 20; ++i) json_long_keys += (i ? ", \"" : "\"") + long_key + "\": 0";
  struct Case {
    const char* name;
    std::string text;
    std::size_t findings;  // 0: fewer than the repeats, bounded by the text they hold
    bool reached;
  };
  const Case cases[] = {
      {"YAML, within the bound", "Resources: {}\nMetadata:\n  a: 0\n  a: 0\n  a: 0\n", 3, false},
      {"JSON, within the bound", R"({"Resources": {}, "Metadata": {"a": 0, "a": 0, "a": 0}})", 3, false},
      {"YAML, past the bound", fw_hostile::duplicate_keys(repeats), MAX_FINDINGS_PER_RULE, true},
      {"JSON, past the bound", fw_hostile::duplicate_json_keys(repeats), MAX_FINDINGS_PER_RULE, true},
      {"JSON, long keys past the text bound", json_long_keys + "}", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse(c.text);
    ASSERT_TRUE(r.ok()) << r.error().display();
    std::size_t findings = 0, text = 0;
    for (const auto& d : r->defects) {
      if (d.rule_id != "F0000") continue;
      ++findings;
      text += d.message.size() + d.property_path.value_or("").size();
    }
    if (c.findings != 0) EXPECT_EQ(findings, c.findings);
    else EXPECT_GT(findings, 0u);
    EXPECT_LE(text, formwork::diagnostics::kMaxFindingTextPerRule);
    EXPECT_EQ(r->finding_bound_reached, c.reached);
  }
}

}  // namespace
}  // namespace formwork::template_model::parser

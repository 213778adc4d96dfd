// The JSON reader and the raw-byte span scan.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/parser/json_reader.hpp"
#include "formwork/template_model/parser/json_span_scan.hpp"
#include "formwork/template_model/parser/json_tree.hpp"
#include "formwork/template_model/parser/utf8.hpp"

namespace formwork::template_model::parser {
namespace {

// Short JSON texts go to the value reader, the syntax check, the tree reader and the span scan,
// and byte strings to the UTF-8 check; the tests pin the exact values, errors, spans and defects
// that come back. Error and span positions count lines and columns from 1. The value reader folds
// repeated keys into one member, while the scan works on the raw text and reports the repeats as
// defects. Scan tests go through one helper that turns path ids into text, so expectations can be
// written as paths. No state passes from one test to another.
TEST(JsonReader, KeepsOrderNumbersAndLaterDuplicateAtEarlierPosition) {
  auto r = read_json(R"({"b": 1, "a": [true, null, "x"], "b": 2, "c": {"d": -5}})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const Json& v = *r;
  ASSERT_EQ(v.size(), 3u);
  auto it = v.begin();
  EXPECT_EQ(it.key(), "b");
  // The text writes "b" as 1 first and as 2 after "a". The repeat overwrites the value but does
  // not move the key, so four written members leave three, with "b" still in front.
  EXPECT_EQ(it.value(), 2);
  ++it;
  EXPECT_EQ(it.key(), "a");
  ++it;
  EXPECT_EQ(it.key(), "c");
  EXPECT_EQ(v["a"], Json::parse(R"([true, null, "x"])"));
}

// With a hundred distinct keys, a repeat has to find its earlier member far back in the object and
// overwrite it there, rather than append a member 101.
TEST(JsonReader, ManyMembersUseTheIndexAndStillReplaceInPlace) {
  std::string text = "{";
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  // The loop leaves a comma after k99, so these two repeats continue the same object and also
  // close it without a trailing comma.
  text += "\"k3\": \"again\", \"k70\": \"again\"}";
  auto r = read_json(text);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 100u);
  auto it = r->begin();
  std::advance(it, 3);
  EXPECT_EQ(it.key(), "k3");
  EXPECT_EQ(it.value(), "again");
  // The iterator already stands on member 3, so 67 more steps reach member 70, the original place
  // of k70.
  std::advance(it, 67);
  EXPECT_EQ(it.key(), "k70");
  EXPECT_EQ(it.value(), "again");
}

// Integers take the signed kind while they fit, then the unsigned kind, then floating point.
// 9223372036854775808 is one past the signed 64-bit maximum and becomes unsigned;
// 18446744073709551616 is one past the unsigned maximum and becomes a float. A fraction or
// exponent makes a float even for whole values, so 1e2 prints as 100.0. A magnitude too small,
// such as 1E-400, reads as zero, whereas one too large is an error.
TEST(JsonReader, NumbersKeepTheirKindAndPrintShortest) {
  struct Case {
    const char* text;
    Json::value_t kind;
    const char* dumped;
  };
  const std::vector<Case> cases = {
      {"5", Json::value_t::number_integer, "5"},
      {"-9223372036854775808", Json::value_t::number_integer, "-9223372036854775808"},
      {"9223372036854775808", Json::value_t::number_unsigned, "9223372036854775808"},
      {"18446744073709551615", Json::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", Json::value_t::number_float, "1.8446744073709552e+19"},
      {"-9223372036854775809", Json::value_t::number_float, "-9.223372036854776e+18"},
      {"1.0", Json::value_t::number_float, "1.0"},
      {"0.1", Json::value_t::number_float, "0.1"},
      {"2.50", Json::value_t::number_float, "2.5"},
      {"1e2", Json::value_t::number_float, "100.0"},
      {"1E-400", Json::value_t::number_float, "0.0"},
      {"-0.0", Json::value_t::number_float, "-0.0"},
  };
  for (const auto& c : cases) {
    auto r = read_json(std::string("{\"n\": ") + c.text + "}");
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
    EXPECT_EQ((*r)["n"].type(), c.kind) << c.text;
    EXPECT_EQ((*r)["n"].dump(), c.dumped) << c.text;
  }
}

TEST(JsonReader, DecodesEscapes) {
  auto r = read_json(R"({"s": "a\"b\\c\/\n\t\u00e9\ud83d\ude00\u0000"})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The explicit length keeps the final NUL, which a plain C string would drop: eight single-byte
  // characters, two bytes for the accented letter, four for the surrogate pair joined into one
  // character, and the NUL make 15.
  EXPECT_EQ((*r)["s"].get<std::string>(), std::string("a\"b\\c/\n\t\xC3\xA9\xF0\x9F\x98\x80\0", 15));
}

// The outer object counts as one level, so depth 127 gives one brace and 126 brackets. The
// innermost list is empty; a depth below 2 would leave the member without a value and the text
// invalid.
std::string nested(int depth) {
  std::string s = "{\"a\": ";
  for (int i = 1; i < depth; ++i) s += "[";
  for (int i = 1; i < depth; ++i) s += "]";
  return s + "}";
}

TEST(JsonReader, ErrorsNameLineAndColumn) {
  struct Case {
    std::string text;
    std::string message;
    std::uint32_t line, column;
  };
  // The column points at the byte where reading stopped, which differs by error. A bad escape
  // names the letter after the backslash (9), a lone surrogate the backslash itself (8), an
  // overflowing number its first digit (7), and an early end of text one column past the last
  // byte. For nested(128) the brackets start at column 7, so the 127th, which opens level 128,
  // stands at column 133.
  const std::vector<Case> cases = {
      {"{\"a\": }", "expected value at line 1 column 7", 1, 7},
      {"{\"a\": 1,\n \"b\" 2}", "expected `:` at line 2 column 6", 2, 6},
      {"{\"a\": 1} x", "trailing characters at line 1 column 10", 1, 10},
      {"{\"a\": 1}\n\n  }", "trailing characters at line 3 column 3", 3, 3},
      {"{\"a\": 1,}", "trailing comma at line 1 column 9", 1, 9},
      {"{\"a\": [1,]}", "trailing comma at line 1 column 10", 1, 10},
      {"{a: 1}", "key must be a string at line 1 column 2", 1, 2},
      {"{\"a\": 01}", "invalid number at line 1 column 8", 1, 8},
      {"{\"a\": 1.}", "invalid number at line 1 column 9", 1, 9},
      {"{\"a\": 1e400}", "number out of range at line 1 column 7", 1, 7},
      {"{\"a\": \"x", "EOF while parsing a string at line 1 column 9", 1, 9},
      {"{\"a\": \"\\q\"}", "invalid escape at line 1 column 9", 1, 9},
      {"{\"a\": \"\\ud800\"}", "lone leading surrogate in hex escape at line 1 column 8", 1, 8},
      {"{\"a\": \"\t\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8", 1, 8},
      {"{\"a\": tru}", "expected ident at line 1 column 10", 1, 10},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 8", 1, 8},
      {"{\"a\": [1", "EOF while parsing a list at line 1 column 9", 1, 9},
      {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9", 1, 9},
      {"\f{}", "expected value at line 1 column 1", 1, 1},
      {nested(128), "recursion limit exceeded at line 1 column 133", 1, 133},
  };
  for (const auto& c : cases) {
    auto r = read_json(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_EQ(r.error().line, c.line) << c.text;
    EXPECT_EQ(r.error().column, c.column) << c.text;
    // The syntax check must refuse the same texts as the reader; only the refusal is compared
    // here, not its message or position.
    EXPECT_FALSE(check_json_syntax(c.text).ok()) << c.text;
  }
}

TEST(JsonReader, ReadsNestingUpToTheLimit) {
  // One level less than the refused nested(128) in the error cases, so the two tests together fix
  // the limit at exactly 127.
  auto r = read_json(nested(127));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(check_json_syntax(nested(127)).ok());
  // Blanks of every accepted kind may follow the value.
  EXPECT_TRUE(read_json("{} \t\r\n").ok());
}

// A sequence is "incomplete" when the text ends before it is finished, and "invalid" when a
// following byte cannot continue it. The byte count covers the part that was still well formed: E2
// 82 followed by x gives 2. ED A0 would encode a surrogate and C0 can never start a character, so
// both give 1. Indexes count bytes from 0.
TEST(Utf8, DescribesTheFirstBadSequence) {
  EXPECT_EQ(utf8_error("plain ascii text that is long enough"), std::nullopt);
  EXPECT_EQ(utf8_error("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), std::nullopt);
  EXPECT_EQ(utf8_error("ab\xFF"), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(utf8_error("ab\xC3"), "incomplete utf-8 byte sequence from index 2");
  EXPECT_EQ(utf8_error("\xE2\x82x"), "invalid utf-8 sequence of 2 bytes from index 0");
  EXPECT_EQ(utf8_error("\xF0\x9F\x98x"), "invalid utf-8 sequence of 3 bytes from index 0");
  EXPECT_EQ(utf8_error("\xED\xA0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(utf8_error("\xC0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(utf8_error("0123456789\xF0\x9F"), "incomplete utf-8 byte sequence from index 10");
  // A bad byte anywhere in a long ASCII run, whichever stride of the scan reaches it.
  for (std::size_t at = 0; at < 100; ++at) {
    std::string text(100, 'a');
    text[at] = '\xFF';
    EXPECT_EQ(utf8_error(text), "invalid utf-8 sequence of 1 bytes from index " + std::to_string(at)) << at;
    text[at] = '\xC3';
    // Cutting the text right after the lead byte C3 makes the sequence incomplete; with an 'a'
    // still behind it, the error would be an invalid sequence instead.
    text.resize(at + 1);
    EXPECT_EQ(utf8_error(text), "incomplete utf-8 byte sequence from index " + std::to_string(at)) << at;
  }
}

// Runs the scan and renders its spans by path text.
struct ScanResult {
  std::map<std::string, SourceSpan> spans;
  std::vector<ParseDefect> defects;
};
ScanResult scan(std::string_view text) {
  // The scan stores spans under path ids, which mean something only together with this table, so
  // they are rendered to text before the map goes out of scope.
  SpanMap spans(std::make_shared<PathTable>());
  ScanResult out;
  scan_json_spans(text, spans, out.defects);
  for (const auto& [path, span] : spans) out.spans[spans.path_text(path)] = span;
  return out;
}

// Start line, start column, end line, end column. The end is inclusive: a key written "L" with its
// quote at column 5 ends at column 7, its closing quote.
SourceSpan sp(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) { return {a, b, c, d}; }

TEST(JsonSpanScan, KeysListItemsAndByteColumns) {
  const std::string text =
      "{\n"
      "  \"Resources\": {\n"
      "    \"L\": [\"a\", {\"k\": 1}, 7, [\"z\"]],\n"
      "    \"\xC3\xA9\": 1, \"n\": 2\n"
      "  }\n"
      "}\n";
  ScanResult t = scan(text);
  EXPECT_TRUE(t.defects.empty());
  // A string item's span covers its quotes, and a container in a list gets its opening bracket and
  // the column after it, as in 16 to 17 for the mapping. The number 7 gets no span, so
  // Resources/L/2 is absent, yet it still counts as an item and the next list is L/3.
  std::map<std::string, SourceSpan> expected = {
      {"Resources", sp(2, 3, 2, 13)},
      {"Resources/L", sp(3, 5, 3, 7)},
      {"Resources/L/0", sp(3, 11, 3, 13)},
      {"Resources/L/1", sp(3, 16, 3, 17)},
      {"Resources/L/1/k", sp(3, 17, 3, 19)},
      {"Resources/L/3", sp(3, 29, 3, 30)},
      {"Resources/L/3/0", sp(3, 30, 3, 32)},
      // The two-byte character counts two columns, so "n" starts at column 14 although
      // only 12 characters stand before it.
      {"Resources/\xC3\xA9", sp(4, 5, 4, 8)},
      {"Resources/n", sp(4, 14, 4, 16)},
  };
  EXPECT_EQ(t.spans, expected);
}

TEST(JsonSpanScan, OneCharacterListItemOnLineTwo) {
  ScanResult t = scan("{\"L\":\n   [\"x\"]}");
  EXPECT_EQ(t.spans.at("L/0"), sp(2, 5, 2, 7));
}

TEST(JsonSpanScan, DuplicateKeysReportFirstOnceAndEveryRepeat) {
  const std::string text = "{\"m\": {\"a\": 1,\n \"a\": 2, \"a\": 3}, \"o\": {\"a\": 4}}";
  ScanResult t = scan(text);
  // Three occurrences in "m" give three defects in text order, the first occurrence included. The
  // "a" in "o" belongs to another mapping and adds none.
  ASSERT_EQ(t.defects.size(), 3u);
  const SourceSpan spans[] = {sp(1, 8, 1, 10), sp(2, 2, 2, 4), sp(2, 10, 2, 12)};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.defects[i].rule_id, "F0000");
    EXPECT_EQ(t.defects[i].message, "Duplicate key 'a'");
    EXPECT_EQ(t.defects[i].span, spans[i]);
    EXPECT_EQ(t.defects[i].property_path, "m/a");
    EXPECT_EQ(t.defects[i].resource, std::nullopt);
  }
  // The last occurrence's key span wins.
  EXPECT_EQ(t.spans.at("m/a"), sp(2, 10, 2, 12));
  EXPECT_EQ(t.spans.at("o/a"), sp(2, 25, 2, 27));
}

// Past sixteen members a mapping's repeated keys are found through an index: the reader, the
// tree reader and the span scan agree with the expected members and defects wherever the
// repeats fall, including keys written with escapes.
TEST(JsonSpanScan, RepeatedKeysOfLargeMappingsAgreeAcrossTheReaders) {
  struct Case {
    const char* name;
    std::size_t keys;
    std::vector<std::string> repeats;  // keys written again after the distinct ones, with value "again"
  };
  const Case cases[] = {
      {"at the index threshold", 17, {"k16", "k0"}},
      {"first, middle and last", 1000, {"k0", "k500", "k999", "k500"}},
      {"escaped spelling", 40, {"\\u006b7"}},
      {"none", 300, {}},
  };
  for (const auto& c : cases) {
    std::string text = "{";
    for (std::size_t i = 0; i < c.keys; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    for (const auto& r : c.repeats) text += "\"" + r + "\": \"again\",";
    // Both loops end each member with a comma, so the last one is turned into the closing brace.
    text.back() = '}';
    auto value = read_json(text);
    ASSERT_TRUE(value.ok()) << c.name;
    // Repeats replace values and add no members, so the size stays at the number of distinct keys.
    EXPECT_EQ(value->size(), c.keys) << c.name;
    auto tree = read_json_tree(text);
    ASSERT_TRUE(tree.ok()) << c.name;
    EXPECT_EQ(to_json(tree->root()), *value) << c.name;
    for (const auto& r : c.repeats) {
      const std::string key = r.rfind("\\u006b", 0) == 0 ? "k" + r.substr(6) : r;
      EXPECT_EQ((*value)[key], "again") << c.name << " " << key;
    }
    const ScanResult t = scan(text);
    // Each repeat is one defect, and each distinct repeated key adds one for its first occurrence:
    // k0, k500, k999, k500 give 4 + 3 = 7. The set compares raw spellings, so a case that repeats
    // one key in two spellings would expect one defect too many.
    EXPECT_EQ(t.defects.size(), c.repeats.size() + std::set<std::string>(c.repeats.begin(), c.repeats.end()).size())
        << c.name;
  }
}

TEST(JsonSpanScan, EscapesBracesInStringsAndEmptyKeys) {
  // An escaped quote keeps the key whole, braces inside strings do not open containers, keys are
  // recorded decoded (as the reader's paths hold them), and an empty key adds no segment.
  const std::string text = R"({"a\"b": "{[", "\u0041": ["}]"], "": 1, "x": {"\u0041": 1, "A": 2}})";
  ScanResult t = scan(text);
  EXPECT_TRUE(t.spans.count("a\"b"));
  EXPECT_TRUE(t.spans.count("A"));
  EXPECT_TRUE(t.spans.count("A/0"));
  EXPECT_FALSE(t.spans.count("\\u0041"));
  EXPECT_TRUE(t.spans.count("x"));
  // The escaped and plain spellings of one key are duplicates once decoded.
  ASSERT_EQ(t.defects.size(), 2u);
  EXPECT_EQ(t.defects[0].message, "Duplicate key 'A'");
  EXPECT_EQ(t.defects[0].property_path, "x/A");
  // The empty key's span lands on the enclosing mapping's path (the root: the empty path is
  // never recorded for list items, but keys are).
  EXPECT_EQ(t.spans.at(""), sp(1, 34, 1, 35));
}

}  // namespace
}  // namespace formwork::template_model::parser

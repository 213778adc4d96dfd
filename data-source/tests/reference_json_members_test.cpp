// The member index of an object document: names unescaped, values' exact texts in document
// order, and the structure errors that stop it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formwork/data_source/json_members.hpp"

namespace formwork::data_source {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

struct Scan {
  Members members;
  std::optional<std::string> error;
};

Scan scan_with(std::string_view text, std::size_t depth, MemberScan how) {
  Scan out;
  out.error = for_each_member(
      text, depth,
      [&out](std::string name, std::string_view value) { out.members.emplace_back(std::move(name), std::string(value)); },
      how);
  return out;
}

// Every case is read both ways, the portable scan and the widest this processor has, which must
// agree on every member and error.
Scan scan(std::string_view text, std::size_t depth = 8) {
  const Scan widest = scan_with(text, depth, MemberScan::Widest);
  const Scan portable = scan_with(text, depth, MemberScan::Portable);
  EXPECT_EQ(widest.members, portable.members) << text;
  EXPECT_EQ(widest.error, portable.error) << text;
  Scan plain;
  plain.error = for_each_member(text, depth, [&plain](std::string name, std::string_view value) {
    plain.members.emplace_back(std::move(name), std::string(value));
  });
  EXPECT_EQ(plain.members, widest.members) << text;
  EXPECT_EQ(plain.error, widest.error) << text;
  return portable;
}

TEST(JsonMembers, NamesAndValueTexts) {
  struct Case {
    const char* text;
    Members expected;
  };
  const Case cases[] = {
      {" { } ", {}},
      {R"({"a": 1, "b" : -2.5e3 ,"c":true,"d":null})", {{"a", "1"}, {"b", "-2.5e3"}, {"c", "true"}, {"d", "null"}}},
      {R"({"s": "x\"}]{[", "t": ""})", {{"s", R"("x\"}]{[")"}, {"t", R"("")"}}},
      {R"({"o": {"k": [1, {"z": "]"}]}, "e": [] })", {{"o", R"({"k": [1, {"z": "]"}]})"}, {"e", "[]"}}},
      {R"({"back\\slash\u0041": {"q": "\\"}})", {{"back\\slashA", R"({"q": "\\"})"}}},
      {R"({"a": 1, "a": 2})", {{"a", "1"}, {"a", "2"}}},  // every member, repeats too
  };
  for (const Case& c : cases) {
    const Scan s = scan(c.text);
    EXPECT_FALSE(s.error.has_value()) << c.text << ": " << s.error.value_or("");
    EXPECT_EQ(s.members, c.expected) << c.text;
  }
}

TEST(JsonMembers, DamagedStructureStopsWithItsPlace) {
  struct Case {
    const char* text;
    const char* error_start;
    std::size_t members_before;
  };
  const Case cases[] = {
      {"", "expected an object", 0},
      {"[1]", "expected an object", 0},
      {"{", "expected a member name", 0},
      {R"({"a" 1})", "expected ':'", 0},
      {R"({"a": })", "expected a value", 0},
      {R"({"a": 1 "b": 2})", "expected ',' or '}'", 1},
      {R"({"a": "open})", "unterminated string", 0},
      {R"({"a": {"b": "x\"})", "unterminated string", 0},
      {R"({"a": {"b": [1, 2})", "unexpected end of the document", 0},
      {R"({"a": 1} x)", "unexpected text after the document", 1},
      {R"({"a": [[[[[[[[[1]]]]]]]]]})", "nesting too deep", 0},
      {R"({"a": 1, "b)", "unreadable member name", 1},
  };
  for (const Case& c : cases) {
    const Scan s = scan(c.text);
    ASSERT_TRUE(s.error.has_value()) << c.text;
    EXPECT_TRUE(s.error->starts_with(c.error_start)) << c.text << ": " << *s.error;
    EXPECT_NE(s.error->find(" at byte "), std::string::npos) << *s.error;
    EXPECT_EQ(s.members.size(), c.members_before) << c.text;
  }
}

// Quotes, escapes and brackets are found wherever they fall in a run of plain text, long or
// short (the scan reads sixteen bytes at a time where it can).
TEST(JsonMembers, StructureFoundAtEveryOffsetOfLongText) {
  for (std::size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const std::string pad(n, 'a');
    // An escaped quote and brackets inside a string, then a bracket right after the text.
    const std::string value = "[\"" + pad + "\\\"]}{\",[" + pad + "],{\"" + pad + "\\\\\":{}}]";
    const Scan ok = scan("{\"k\":" + value + ",\"" + pad + "\":1}");
    ASSERT_EQ(ok.error, std::nullopt);
    EXPECT_EQ(ok.members, (Members{{"k", value}, {pad, "1"}}));

    const std::string open = "{\"k\":[\"" + pad + "\\\"]}";
    const Scan unterminated = scan(open);
    EXPECT_EQ(unterminated.error, "unterminated string at byte " + std::to_string(open.size()));
    const std::string unbalanced = "{\"k\":[[\"" + pad + "\"]" + pad;
    EXPECT_EQ(scan(unbalanced).error, "unexpected end of the document at byte " + std::to_string(unbalanced.size()));
  }
}

// The same without escapes, over lengths that put brackets and quotes on either side of every
// 64-byte boundary, and nesting that passes the bound far into the text.
TEST(JsonMembers, StructureFoundAcrossLongRunsWithoutEscapes) {
  for (std::size_t n = 0; n <= 140; n += 3) {
    SCOPED_TRACE(n);
    const std::string pad(n, 'a');
    const std::string value = "[\"" + pad + "]}{[\",{\"" + pad + "\":[" + pad + ",[{}]]},\"" + pad + "\"]";
    const Scan ok = scan("{\"k\":" + value + ",\"z\":{\"" + pad + "\":\"]\"}}");
    ASSERT_EQ(ok.error, std::nullopt);
    EXPECT_EQ(ok.members, (Members{{"k", value}, {"z", "{\"" + pad + "\":\"]\"}"}}));

    // Eight levels open are allowed, the ninth is refused where it opens.
    const std::string deep = "{\"k\":[\"" + pad + "\"," + std::string(7, '[') + "\"" + pad + "\"" + std::string(8, ']') + "}";
    EXPECT_EQ(scan(deep).error, std::nullopt);
    const std::string prefix = "{\"k\":[\"" + pad + "\"," + std::string(8, '[');
    EXPECT_EQ(scan(prefix + "1" + std::string(9, ']') + "}").error,
              "nesting too deep at byte " + std::to_string(prefix.size()));
    const std::string open_string = "{\"k\":[\"" + pad + "\",\"" + pad + "]]]";
    EXPECT_EQ(scan(open_string).error, "unterminated string at byte " + std::to_string(open_string.size()));
  }
}

// Text that ends right where readable memory ends: neither scan reads a byte past the text, at
// any length, in blocks without an escape (read whole) or with one (read a byte at a time).
TEST(JsonMembers, NoByteIsReadPastTheEndOfTheText) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* const base = static_cast<char*>(mapped);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  const auto at_end = [&](const std::string& text) {
    char* const start = base + page - text.size();
    std::memcpy(start, text.data(), text.size());
    return std::string_view(start, text.size());
  };
  for (std::size_t n = 0; n <= 200; ++n) {
    SCOPED_TRACE(n);
    const std::string pad(n, 'a');
    // Without a backslash, and with an escaped one (the block that holds it is read bytewise).
    for (const std::string& tail : {std::string(), std::string("\\\\")}) {
      const std::string value = "[\"" + pad + tail + "\",{\"" + pad + "\":[]}]";
      const std::string whole = "{\"k\":" + value + "}";
      const Scan ok = scan(at_end(whole));
      EXPECT_EQ(ok.error, std::nullopt);
      EXPECT_EQ(ok.members, (Members{{"k", value}}));
      // Cut short inside the value: between brackets, in a string, and at a lone backslash.
      const std::string open = "{\"k\":[[" + pad + tail;
      EXPECT_EQ(scan(at_end(open)).error, "unexpected end of the document at byte " + std::to_string(open.size()));
      const std::string in_string = "{\"k\":[\"" + pad + tail;
      EXPECT_EQ(scan(at_end(in_string)).error, "unterminated string at byte " + std::to_string(in_string.size()));
      const std::string backslash = "{\"k\":[\"" + pad + tail + "\\";
      EXPECT_EQ(scan(at_end(backslash)).error, "unterminated string at byte " + std::to_string(backslash.size()));
    }
  }
  munmap(mapped, 2 * page);
}

// Both scans are run on this processor: the portable one always, the widest when it has its
// compares (most x86-64 processors do).
TEST(JsonMembers, TheWidestScanIsChosenWhereTheProcessorHasIt) {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  const bool has = __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("pclmul") != 0 &&
                   __builtin_cpu_supports("popcnt") != 0;
  EXPECT_EQ(wide_member_scan_available(), has);
#else
  EXPECT_FALSE(wide_member_scan_available());
#endif
}

}  // namespace
}  // namespace formwork::data_source

// The one UTF-8 decoder and the white space read through it: well-formed sequences decode
// whole, every malformed form is refused, and trimming stops at the first character that is
// not white space or not well formed.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formwork/unicode/utf8.hpp"

namespace {

namespace u = formwork::unicode;

TEST(Utf8, DecodesWellFormedSequencesAndRefusesTheRest) {
  const struct {
    std::string_view text;
    char32_t code_point;
    std::size_t length;  // 0: refused
  } cases[] = {
      {"a", U'a', 1},
      {"\xC2\x85", 0x85, 2},
      {"\xE2\x80\xA8", 0x2028, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"", 0, 0},
      {"\x80", 0, 0},                  // a continuation byte starts nothing
      {"\xC0\xA0", 0, 0},              // an over-long space
      {"\xE0\x80\xA0", 0, 0},          // over-long in three bytes
      {"\xED\xA0\x80", 0, 0},          // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},      // past U+10FFFF
      {"\xE2\x80", 0, 0},              // cut off by the end
      {"\xE2\x28\xA1", 0, 0},          // cut off by a byte that does not continue it
      {"\xF8\x88\x80\x80\x80", 0, 0},  // no five-byte forms
  };
  for (const auto& c : cases) {
    const auto seq = u::decode_utf8(c.text);
    EXPECT_EQ(seq.length, c.length) << testing::PrintToString(std::string(c.text));
    if (c.length != 0) {
      EXPECT_EQ(seq.code_point, c.code_point);
    }
    EXPECT_EQ(u::valid_utf8(c.text), c.length == c.text.size()) << testing::PrintToString(std::string(c.text));
  }
}

TEST(Utf8, StepsOverMalformedBytesOneAtATime) {
  const std::string text = "a\xC0\xA0\xE2\x80\xA8";
  std::size_t i = 0;
  std::u32string read;
  while (i < text.size()) read.push_back(u::decode_utf8_at(text, i));
  EXPECT_EQ(read, (std::u32string{U'a', 0xFFFD, 0xFFFD, 0x2028}));
}

TEST(Utf8, EncodesWhatItDecodes) {
  for (const char32_t cp : {char32_t{0x24}, char32_t{0xA2}, char32_t{0x20AC}, char32_t{0x10348}, char32_t{0x10FFFF}}) {
    std::string out;
    u::append_utf8(out, cp);
    const auto seq = u::decode_utf8(out);
    EXPECT_EQ(seq.length, out.size());
    EXPECT_EQ(seq.code_point, cp);
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  const struct {
    std::string_view text, trimmed;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},        // no-break space, ideographic space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},    // zero width space is not white space
      {"x\xC0\xA0", "x\xC0\xA0"},            // an over-long space is no space
      {"\t\n\v\f\r", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(u::trim_white_space(c.text), c.trimmed);
}

}  // namespace

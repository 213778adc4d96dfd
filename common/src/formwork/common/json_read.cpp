#include "formwork/common/json_read.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/text.hpp"

namespace formwork {
namespace {

// Raised inside the quick reader for anything it leaves to the JSON library.
struct LeaveToLibrary {};

// Nesting the quick reader takes on itself; deeper texts go to the library, which keeps its
// own stack on the heap.
constexpr int kQuickNesting = 128;

// Integers of at most this many digits fit both 64-bit integer types.
constexpr std::size_t kQuickDigits = 18;

// Bytes that end a plain run inside a string: the quote, the backslash, control characters
// and the bytes of multi-byte sequences.
constexpr bool ends_run(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

struct RunTable {
  bool ends[256];
  constexpr RunTable() : ends() {
    for (int c = 0; c < 256; ++c) ends[c] = ends_run(static_cast<unsigned char>(c));
  }
};
constexpr RunTable kRuns;

class QuickReader {
 public:
  // Every level's scratch list exists from the start: a list that grew would move the lists
  // of the levels being read.
  explicit QuickReader(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()), scratch_(kQuickNesting + 2) {}

  Json document() {
    Json out;
    skip_space();
    value(out, 0);
    skip_space();
    if (p_ != end_) leave();
    return out;
  }

 private:
  [[noreturn]] static void leave() { throw LeaveToLibrary{}; }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  void expect_word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) leave();
    p_ += word.size();
  }

  void value(Json& out, int depth) {
    if (p_ == end_) leave();
    switch (*p_) {
      case '{':
        object(out, depth + 1);
        return;
      case '[':
        array(out, depth + 1);
        return;
      case '"': {
        std::string s;
        string(s);
        out = Json(std::move(s));
        return;
      }
      case 't':
        expect_word("true");
        out = true;
        return;
      case 'f':
        expect_word("false");
        out = false;
        return;
      case 'n':
        expect_word("null");
        out = nullptr;
        return;
      default:
        number(out);
        return;
    }
  }

  void object(Json& out, int depth) {
    if (depth > kQuickNesting) leave();
    ++p_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return;
    }
    std::string key;
    for (;;) {
      skip_space();
      if (p_ == end_ || *p_ != '"') leave();
      key.clear();
      string(key);
      skip_space();
      if (p_ == end_ || *p_ != ':') leave();
      ++p_;
      skip_space();
      // As the library does: a repeated key keeps its first place and takes the later value.
      value(members[key], depth);
      if (!more_before('}')) return;
    }
  }

  // After a member or item: true past a comma, false past the closing bracket.
  bool more_before(char close) {
    skip_space();
    if (p_ == end_) leave();
    if (*p_ == ',') {
      ++p_;
      return true;
    }
    if (*p_ != close) leave();
    ++p_;
    return false;
  }

  void array(Json& out, int depth) {
    if (depth > kQuickNesting) leave();
    ++p_;
    out = Json::array();
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return;
    }
    // Items gather in this level's scratch list, which later arrays at the level reuse, and
    // move into a list of their exact number.
    std::vector<Json>& gathered = scratch_[static_cast<std::size_t>(depth)];
    gathered.clear();
    for (;;) {
      skip_space();
      gathered.emplace_back();
      value(gathered.back(), depth);
      if (!more_before(']')) break;
    }
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(gathered.size());
    for (Json& item : gathered) items.push_back(std::move(item));
    gathered.clear();
  }

  // At the opening quote; appends the decoded text to `out`.
  void string(std::string& out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      while (p_ != end_ && !kRuns.ends[static_cast<unsigned char>(*p_)]) ++p_;
      out.append(run, p_);
      if (p_ == end_) leave();
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return;
      }
      if (c < 0x20) leave();
      if (c >= 0x80) {
        utf8_sequence(out);
      } else {
        escape(out);
      }
    }
  }

  // One well-formed UTF-8 sequence, copied as it stands.
  void utf8_sequence(std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const auto left = static_cast<std::size_t>(end_ - p_);
    const unsigned char lead = s[0];
    std::size_t n = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      n = 2;
    } else if (lead == 0xE0) {
      n = 3;
      low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      n = 3;
    } else if (lead == 0xED) {
      n = 3;
      high = 0x9F;
    } else if (lead == 0xF0) {
      n = 4;
      low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      n = 4;
    } else if (lead == 0xF4) {
      n = 4;
      high = 0x8F;
    } else {
      leave();
    }
    if (left < n || s[1] < low || s[1] > high) leave();
    for (std::size_t i = 2; i < n; ++i)
      if (s[i] < 0x80 || s[i] > 0xBF) leave();
    out.append(p_, n);
    p_ += n;
  }

  unsigned hex4() {
    if (end_ - p_ < 4) leave();
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        leave();
      }
    }
    return v;
  }

  // At the backslash.
  void escape(std::string& out) {
    ++p_;
    if (p_ == end_) leave();
    switch (*p_++) {
      case '"':
        out += '"';
        return;
      case '\\':
        out += '\\';
        return;
      case '/':
        out += '/';
        return;
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'u': {
        unsigned cp = hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') leave();
          p_ += 2;
          const unsigned low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) leave();
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          leave();
        }
        unicode::append_utf8(out, static_cast<char32_t>(cp));
        return;
      }
      default:
        leave();
    }
  }

  // Short integers are read here; any other number is left to the library.
  void number(Json& out) {
    const bool negative = *p_ == '-';
    const char* digits = negative ? p_ + 1 : p_;
    const char* q = digits;
    while (q != end_ && *q >= '0' && *q <= '9') ++q;
    const auto count = static_cast<std::size_t>(q - digits);
    if (count == 0 || count > kQuickDigits || (*digits == '0' && count > 1)) leave();
    if (q != end_ && (*q == '.' || *q == 'e' || *q == 'E')) leave();
    std::uint64_t v = 0;
    for (const char* d = digits; d != q; ++d) v = v * 10 + static_cast<std::uint64_t>(*d - '0');
    if (negative) {
      out = Json(-static_cast<std::int64_t>(v));
    } else {
      out = Json(v);
    }
    p_ = q;
  }

  const char* p_;
  const char* end_;
  std::vector<std::vector<Json>> scratch_;
};

}  // namespace

Json parse_json_text(std::string_view text) {
  try {
    return QuickReader(text).document();
  } catch (const LeaveToLibrary&) {
  }
  return Json::parse(text);
}

}  // namespace formwork

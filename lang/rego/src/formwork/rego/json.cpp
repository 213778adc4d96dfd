// JSON text to values, depth-bounded; and Rego terms without variables to values.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "formwork/rego/ast.hpp"
#include "formwork/rego/bignum.hpp"
#include "formwork/unicode/utf8.hpp"
#include "formwork/rego/limits.hpp"
#include "formwork/rego/parser.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego {

namespace {

// Recursive-descent reader over a text it does not own. The position `i_` is shared by all methods
// and moves only forward; a method that returns false has left the reason in `error`, except lit()
// and hex4(), whose callers decide what a miss means.
class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}

  bool read(Value& out) {
    if (!value(out, 0)) return false;
    space();
    if (i_ != s_.size()) return fail("unexpected text after the JSON value");
    return true;
  }
  std::string error;
  std::size_t at = 0;

 private:
  // Keeps only the first error, as that is the most exact. When a member name is unterminated,
  // string() reports it first and the "expected a member name" of its caller is then ignored.
  bool fail(const char* msg) {
    if (error.empty()) {
      error = msg;
      at = i_;
    }
    return false;
  }
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // Near the end substr gives a shorter piece, which cannot be equal. What follows the word is not
  // looked at: in "[truex]" the array loop stops at the x.
  bool lit(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  // Reads one value with the white space before it. The outermost value has depth 0, and one at
  // depth 513 is refused before it is read, which bounds the native recursion. The message spells
  // out the limit, so it has to change along with kMaxJsonDepth.
  bool value(Value& out, int depth) {
    if (depth > limits::kMaxJsonDepth) return fail("JSON nested deeper than 512 levels");
    space();
    if (i_ >= s_.size()) return fail("unexpected end of JSON");
    char c = s_[i_];
    if (c == '{') {
      ++i_;
      std::vector<Entry> es;
      space();
      // The empty object is settled here, so that inside the loop a name is required: in {"a":1,}
      // the brace after the comma is an error.
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        out = Value::object({});
        return true;
      }
      for (;;) {
        space();
        std::string key;
        // string() expects to stand on the opening quote, so the quote is tested before the call.
        if (i_ >= s_.size() || s_[i_] != '"' || !string(key)) return fail("expected a member name");
        space();
        if (i_ >= s_.size() || s_[i_] != ':') return fail("expected ':'");
        ++i_;
        Value v;
        if (!value(v, depth + 1)) return false;
        es.emplace_back(Value::string(std::move(key)), std::move(v));
        space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == '}') {
          ++i_;
          break;
        }
        return fail("expected ',' or '}'");
      }
      out = Value::object(std::move(es));
      return true;
    }
    if (c == '[') {
      ++i_;
      std::vector<Value> items;
      space();
      // As with objects, only an empty array may close here; in [1,] the value after the comma is
      // missing and number() reports it.
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        out = Value::array({});
        return true;
      }
      for (;;) {
        Value v;
        if (!value(v, depth + 1)) return false;
        items.push_back(std::move(v));
        space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') {
          ++i_;
          break;
        }
        return fail("expected ',' or ']'");
      }
      out = Value::array(std::move(items));
      return true;
    }
    if (c == '"') {
      std::string s;
      if (!string(s)) return false;
      out = Value::string(std::move(s));
      return true;
    }
    if (lit("true")) {
      out = Value::boolean(true);
      return true;
    }
    if (lit("false")) {
      out = Value::boolean(false);
      return true;
    }
    if (lit("null")) {
      out = Value::null();
      return true;
    }
    // Whatever is left must be a number, so a stray character also ends up as "invalid JSON
    // value".
    return number(out);
  }

  // Finds where the number ends and then converts that piece. The scan takes a fraction or
  // exponent without digits too, and leaves the verdict on it to big::literal.
  bool number(Value& out) {
    std::size_t b = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    std::size_t digits = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    if (i_ == digits) return fail("invalid JSON value");
    bool is_float = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      is_float = true;
      ++i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    std::string_view text = s_.substr(b, i_ - b);
    if (!is_float) {
      std::int64_t v = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      // An integer that fits 64 bits is done here. 9223372036854775807 still fits;
      // 9223372036854775808 is out of range and goes on to big::literal, as do all texts with a
      // fraction or exponent.
      if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
        out = Value::integer(v);
        return true;
      }
    }
    switch (big::literal(text, out)) {
      case big::Parsed::Ok:
        return true;
      case big::Parsed::TooLong:
        return fail("number with more than 10000 digits");
      case big::Parsed::Malformed:
        break;
    }
    return fail("invalid JSON value");
  }

  // Reads four hex digits, so "00e9" gives 233. Returns -1 when fewer than four characters are
  // left or one is no hex digit, and then does not move `i_`.
  int hex4() {
    if (i_ + 4 > s_.size()) return -1;
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      char h = s_[i_ + static_cast<std::size_t>(k)];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= h - '0';
      else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
      else return -1;
    }
    i_ += 4;
    return v;
  }

  // Appends the decoded text to `out`, starting on the opening quote and ending just past the
  // closing one.
  bool string(std::string& out) {
    ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return true;
      // The cast matters: where char is signed, bytes from 0x80 up would be negative and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a JSON string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) break;
      char e = s_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          int v = hex4();
          if (v < 0) return fail("invalid \\u escape");
          auto cp = static_cast<std::uint32_t>(v);
          // Characters above U+FFFF come as two escapes. For D83D and DE00 the sum is 0x10000 +
          // (0x3D << 10) + 0x200 = 0x1F600. A second escape that is malformed or no low half is an
          // error, while a high half with no escape after it goes on as it is.
          if (cp >= 0xD800 && cp < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
            i_ += 2;
            int lo = hex4();
            if (lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(lo) - 0xDC00);
            } else {
              return fail("invalid surrogate pair");
            }
          }
          unicode::append_utf8(out, cp);
          break;
        }
        default:
          return fail("invalid escape in a JSON string");
      }
    }
    return fail("unterminated JSON string");
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// A term of constants only (scalars, arrays, sets, objects) to its value.
bool constant(const ast::Term& t, Value& out) {
  switch (t.kind) {
    case ast::TermKind::Scalar:
      out = t.value;
      return true;
    case ast::TermKind::Array:
    case ast::TermKind::Set: {
      std::vector<Value> items;
      for (const auto& x : t.items) {
        Value v;
        if (!constant(*x, v)) return false;
        items.push_back(std::move(v));
      }
      out = t.kind == ast::TermKind::Array ? Value::array(std::move(items)) : Value::set(std::move(items));
      return true;
    }
    case ast::TermKind::Object: {
      std::vector<Entry> es;
      // Keys and values alternate in `items`, so the loop takes them in pairs.
      for (std::size_t i = 0; i + 1 < t.items.size(); i += 2) {
        Value k;
        Value v;
        if (!constant(*t.items[i], k) || !constant(*t.items[i + 1], v)) return false;
        es.emplace_back(std::move(k), std::move(v));
      }
      out = Value::object(std::move(es));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// The offset in the message counts bytes and is where the reader stood at its first error, which
// may be past the start of the faulty value.
Result<Value> parse_json(std::string_view text) {
  JsonReader r(text);
  Value v;
  if (r.read(v)) return v;
  Error e;
  e.code = ErrorCode::Parse;
  e.text = "invalid JSON at offset " + std::to_string(r.at) + ": " + r.error;
  return e;
}

// Takes Rego syntax instead of JSON, so sets can be written too. A term that parses but is not
// constant gets an error without a position.
Result<Value> parse_value(std::string_view text) {
  auto t = parse::term(text);
  if (!t.ok()) return t.error();
  Value v;
  if (constant(*t.value(), v)) return v;
  Error e;
  e.code = ErrorCode::Parse;
  e.text = "the term is not a constant value";
  return e;
}

}  // namespace formwork::rego

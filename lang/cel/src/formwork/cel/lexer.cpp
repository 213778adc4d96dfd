/*
 * Splits expression text into tokens, one per call of next(), which skips blanks and comments and
 * then chooses by the first character. Numbers go to number() and string or bytes literals to
 * quoted(). All of them share pos_, the byte index of the next unread character, and leave it just
 * past the token they return. Failures are tokens too: they carry the message as text, and the
 * rest of the input is dropped. Token offsets are byte positions in the source, which compile()
 * turns into line and column.
 */
#include "formwork/cel/lexer.hpp"

#include <cerrno>
#include <cstdlib>
#include <unordered_set>

#include "formwork/cel/text.hpp"

namespace formwork::cel {

namespace {
bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that is_hex accepts; anything else would give a meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool is_reserved(std::string_view w) {
  static const std::unordered_set<std::string_view> kReserved = {
      "as", "break", "const", "continue", "else", "for", "function", "if", "import",
      "let", "loop", "package", "namespace", "return", "var", "void", "while"};
  return kReserved.count(w) != 0;
}

// A source character as an error message shows it: printable ASCII as itself, any other byte
// as \xHH, so that messages stay printable and valid UTF-8 whatever the expression holds.
std::string shown_char(char c) {
  // char may be signed, so the byte is made unsigned before it is shifted and used as an index.
  // Byte 0xC3 gives digits 12 and 3, shown as \xc3.
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x20 && b < 0x7F) return std::string(1, c);
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string{'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
}
}  // namespace

Token Lexer::error(std::uint32_t at, std::string msg) {
  Token t;
  t.kind = Tok::Error;
  t.offset = at;
  t.text = std::move(msg);
  // Jumping to the end makes every later next() call report the end of input, so lexing cannot
  // resume in the middle of a bad token.
  pos_ = src_.size();
  return t;
}

void Lexer::skip_space() {
  // Loops because blanks and comments can alternate. A comment stops in front of its newline,
  // which the next round skips as a blank.
  while (pos_ < src_.size()) {
    char c = src_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++pos_;
    } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/') {
      while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
    } else {
      break;
    }
  }
}

Token Lexer::next() {
  skip_space();
  Token t;
  // Set before the end check, so the end token also has a position. The cast fits because
  // compile() refuses longer expressions before parsing.
  t.offset = static_cast<std::uint32_t>(pos_);
  if (pos_ >= src_.size()) return t;
  const auto start = t.offset;
  char c = src_[pos_];
  // Reads past the end give a zero byte, which matches none of the characters tested below.
  auto peek = [&](std::size_t k) { return pos_ + k < src_.size() ? src_[pos_ + k] : '\0'; };

  if (c == '"' || c == '\'') return quoted(start, false, false);
  if (is_ident_start(c)) {
    // String prefixes: r, b, rb, br in any case.
    char c1 = peek(1), c2 = peek(2);
    auto is_r = [](char x) { return x == 'r' || x == 'R'; };
    auto is_b = [](char x) { return x == 'b' || x == 'B'; };
    auto is_q = [](char x) { return x == '"' || x == '\''; };
    // Prefixes are tested before identifiers, or r"x" would be read as a name followed by a
    // string. pos_ moves on to the quote that quoted() expects, while start stays on the prefix.
    if (is_r(c) && is_q(c1)) { pos_ += 1; return quoted(start, true, false); }
    if (is_b(c) && is_q(c1)) { pos_ += 1; return quoted(start, false, true); }
    if (((is_r(c) && is_b(c1)) || (is_b(c) && is_r(c1))) && is_q(c2)) {
      pos_ += 2;
      return quoted(start, true, true);
    }
    std::size_t end = pos_;
    while (end < src_.size() && (is_ident_start(src_[end]) || is_digit(src_[end]))) ++end;
    std::string_view word = src_.substr(pos_, end - pos_);
    pos_ = end;
    if (word == "true") { t.kind = Tok::True; return t; }
    if (word == "false") { t.kind = Tok::False; return t; }
    if (word == "null") { t.kind = Tok::Null; return t; }
    if (word == "in") { t.kind = Tok::In; return t; }
    t.kind = Tok::Ident;
    // A reserved word still comes out as an identifier and is only flagged.
    t.reserved = is_reserved(word);
    t.text = std::string(word);
    return t;
  }
  // A name in backquotes may contain dots, dashes, slashes and spaces. It is not compared with the
  // keywords, so `in` is an identifier here.
  if (c == '`') {
    std::size_t end = pos_ + 1;
    while (end < src_.size() && src_[end] != '`') {
      char x = src_[end];
      if (!(is_ident_start(x) || is_digit(x) || x == '.' || x == '-' || x == '/' || x == ' '))
        return error(static_cast<std::uint32_t>(end), "invalid character in quoted identifier");
      ++end;
    }
    // An empty pair of backquotes is refused with the same message.
    if (end >= src_.size() || end == pos_ + 1) return error(start, "unterminated quoted identifier");
    t.kind = Tok::Ident;
    t.quoted_ident = true;
    t.text = std::string(src_.substr(pos_ + 1, end - pos_ - 1));
    pos_ = end + 1;
    return t;
  }
  // Has to come before the switch, so that .5 is a number while a dot without a digit after it is
  // a Dot token.
  if (is_digit(c) || (c == '.' && is_digit(peek(1)))) return number(start);

  auto single = [&](Tok k, std::size_t len) {
    pos_ += len;
    t.kind = k;
    return t;
  };
  switch (c) {
    case '(': return single(Tok::LParen, 1);
    case ')': return single(Tok::RParen, 1);
    case '[': return single(Tok::LBracket, 1);
    case ']': return single(Tok::RBracket, 1);
    case '{': return single(Tok::LBrace, 1);
    case '}': return single(Tok::RBrace, 1);
    case '.': return single(Tok::Dot, 1);
    case ',': return single(Tok::Comma, 1);
    case ':': return single(Tok::Colon, 1);
    case '?': return single(Tok::Question, 1);
    case '+': return single(Tok::Plus, 1);
    case '-': return single(Tok::Minus, 1);
    case '*': return single(Tok::Star, 1);
    case '/': return single(Tok::Slash, 1);
    case '%': return single(Tok::Percent, 1);
    case '!': return peek(1) == '=' ? single(Tok::NotEq, 2) : single(Tok::Not, 1);
    case '<': return peek(1) == '=' ? single(Tok::LessEq, 2) : single(Tok::Less, 1);
    case '>': return peek(1) == '=' ? single(Tok::GreaterEq, 2) : single(Tok::Greater, 1);
    // A single '=', '&' or '|' is no token and falls through to the error below.
    case '=':
      if (peek(1) == '=') return single(Tok::EqEq, 2);
      break;
    case '&':
      if (peek(1) == '&') return single(Tok::AndAnd, 2);
      break;
    case '|':
      if (peek(1) == '|') return single(Tok::OrOr, 2);
      break;
    default: break;
  }
  return error(start, "unexpected character '" + shown_char(c) + "'");
}

// A minus sign is a separate token, so integers are read as unsigned 64-bit magnitudes and are not
// checked against the signed range here.
Token Lexer::number(std::uint32_t start) {
  Token t;
  t.offset = start;
  auto at = [&](std::size_t i) { return i < src_.size() ? src_[i] : '\0'; };
  std::size_t p = pos_;
  if (at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X')) {
    p += 2;
    std::size_t digits = p;
    std::uint64_t v = 0;
    bool overflow = false;
    while (is_hex(at(p))) {
      // Tested before the shift, which would push the top four bits out. Sixteen F digits still
      // fit, and a seventeenth sets the flag.
      if (v > (UINT64_MAX >> 4)) overflow = true;
      v = (v << 4) | static_cast<std::uint64_t>(hex_value(at(p)));
      ++p;
    }
    if (p == digits) return error(start, "invalid hex literal");
    pos_ = p;
    t.uint = v;
    if (at(p) == 'u' || at(p) == 'U') {
      ++pos_;
      t.kind = Tok::Uint;
    } else {
      t.kind = Tok::Int;
    }
    if (overflow) return error(start, "integer literal out of range");
    // Without this check 0x1g would split into a number and a name.
    if (is_ident_start(at(pos_)) || is_digit(at(pos_))) return error(start, "invalid number literal");
    return t;
  }
  bool is_float = false;
  while (is_digit(at(p))) ++p;
  // The dot belongs to the number only when a digit follows, so 1.size is read as an integer, a
  // dot and a name.
  if (at(p) == '.' && is_digit(at(p + 1))) {
    is_float = true;
    ++p;
    while (is_digit(at(p))) ++p;
  }
  if (at(p) == 'e' || at(p) == 'E') {
    // The exponent is taken only if it has a digit. In 1e the scan stays before the e, and the
    // check at the end rejects the literal.
    std::size_t q = p + 1;
    if (at(q) == '+' || at(q) == '-') ++q;
    if (is_digit(at(q))) {
      is_float = true;
      p = q;
      while (is_digit(at(p))) ++p;
    }
  }
  std::string text(src_.substr(pos_, p - pos_));
  pos_ = p;
  if (is_float) {
    t.kind = Tok::Double;
    t.dbl = std::strtod(text.c_str(), nullptr);
  } else {
    // strtoull sets errno only on failure, so a value left from an earlier call would make a good
    // literal look out of range.
    errno = 0;
    char* end = nullptr;
    t.uint = std::strtoull(text.c_str(), &end, 10);
    if (errno == ERANGE) return error(start, "integer literal out of range");
    t.kind = Tok::Int;
    if (at(pos_) == 'u' || at(pos_) == 'U') {
      ++pos_;
      t.kind = Tok::Uint;
    }
  }
  // A number must not run into a name, a digit or a fraction: 12ab and 1u.5 are refused instead of
  // being split into two tokens.
  if (is_ident_start(at(pos_)) || is_digit(at(pos_)) ||
      (t.kind != Tok::Double && at(pos_) == '.' && is_digit(at(pos_ + 1))))
    return error(start, "invalid number literal");
  return t;
}

// pos_ must be on the opening quote; start may lie earlier, on a prefix. Escapes are decoded on
// the way, so the token's text is the final content and not the source spelling.
Token Lexer::quoted(std::uint32_t start, bool raw, bool bytes) {
  Token t;
  t.offset = start;
  t.kind = bytes ? Tok::Bytes : Tok::String;
  const char q = src_[pos_];
  const bool triple = pos_ + 2 < src_.size() && src_[pos_ + 1] == q && src_[pos_ + 2] == q;
  pos_ += triple ? 3 : 1;
  std::string out;
  for (;;) {
    if (pos_ >= src_.size()) return error(start, "unterminated string literal");
    char c = src_[pos_];
    if (c == q) {
      if (!triple) {
        ++pos_;
        break;
      }
      // In a triple-quoted literal only three quotes in a row close it; fewer fall through and are
      // copied as text.
      if (pos_ + 2 < src_.size() && src_[pos_ + 1] == q && src_[pos_ + 2] == q) {
        pos_ += 3;
        break;
      }
    }
    // Only triple-quoted literals may span lines, and the raw prefix does not change that.
    if (!triple && (c == '\n' || c == '\r')) return error(start, "unterminated string literal");
    // In a raw literal the backslash is ordinary text and cannot protect a quote, so r"\" is
    // complete.
    if (c != '\\' || raw) {
      out += c;
      ++pos_;
      continue;
    }
    // Escapes.
    const auto esc_at = static_cast<std::uint32_t>(pos_);
    if (pos_ + 1 >= src_.size()) return error(esc_at, "unterminated string literal");
    char e = src_[pos_ + 1];
    pos_ += 2;
    // These continue statements go on with the outer loop; only numeric escapes leave the switch.
    switch (e) {
      case 'a': out += '\a'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'v': out += '\v'; continue;
      case '\\': out += '\\'; continue;
      case '\'': out += '\''; continue;
      case '"': out += '"'; continue;
      case '`': out += '`'; continue;
      case '?': out += '?'; continue;
      default: break;
    }
    std::uint32_t cp = 0;
    int digits = 0;
    bool unicode = false;
    if (e == 'x' || e == 'X') {
      digits = 2;
    } else if (e == 'u') {
      digits = 4;
      unicode = true;
    } else if (e == 'U') {
      digits = 8;
      unicode = true;
    } else if (e >= '0' && e <= '3') {
      if (pos_ + 1 >= src_.size() || src_[pos_] < '0' || src_[pos_] > '7' || src_[pos_ + 1] < '0' ||
          src_[pos_ + 1] > '7')
        return error(esc_at, "invalid octal escape");
      // A first digit of at most 3 keeps the value within one byte. \101 gives 1 * 64 + 0 * 8 + 1
      // = 65, the letter A.
      cp = static_cast<std::uint32_t>((e - '0') * 64 + (src_[pos_] - '0') * 8 + (src_[pos_ + 1] - '0'));
      pos_ += 2;
    } else {
      return error(esc_at, "invalid escape sequence '\\" + shown_char(e) + "'");
    }
    if (digits) {
      // Exactly this many digits are required. Eight hex digits just fill the 32 bits of cp, so it
      // cannot overflow.
      for (int i = 0; i < digits; ++i) {
        if (pos_ >= src_.size() || !is_hex(src_[pos_])) return error(esc_at, "invalid hex escape");
        cp = cp * 16 + static_cast<std::uint32_t>(hex_value(src_[pos_]));
        ++pos_;
      }
    }
    if (bytes && !unicode) {
      out += static_cast<char>(cp);
    } else {
      // Surrogates and values above 0x10FFFF are not characters and have no valid UTF-8 form.
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return error(esc_at, "invalid unicode code point in escape");
      append_utf8(out, cp);
    }
  }
  // Source bytes are copied unchecked above, so the finished string is tested as a whole. Bytes
  // literals may hold anything.
  if (!bytes && !valid_utf8(out)) return error(start, "string literal is not valid UTF-8");
  t.text = std::move(out);
  return t;
}

}  // namespace formwork::cel

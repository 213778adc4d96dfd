/*
 * Turns module or query text into a token list in one pass, without looking at grammar. The loop
 * in run() skips space and comments, notes the place, and lets next() read one token or fail with
 * a message. The methods share the position `i_` and the line counters, which must be kept up
 * wherever a line break is consumed, or later tokens get wrong places. The list always ends in an
 * End or an Error token, so a reader can rely on a last token being there.
 */
#include "formwork/rego/lexer.hpp"
#include "formwork/unicode/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace formwork::rego::lex {

namespace {

// Compares ASCII ranges directly, so the result does not depend on the locale and a letter outside
// ASCII cannot start a name.
bool ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    // Policies run about one token to every six bytes: room for most, so the list is seldom
    // moved while it grows. Capped: a long module of comments or texts has few tokens.
    constexpr std::size_t kMostReserved = std::size_t{1} << 16;
    // A text of 6000 bytes reserves 1016 tokens; the cap is 65536, beyond which the list grows as
    // usual.
    out.reserve(std::min(s_.size() / 6 + 16, kMostReserved));
    // The first token counts as standing on a new line, though no line break comes before it.
    bool nl = true;
    for (;;) {
      nl = skip_space(nl);
      Token t;
      // Taken before next() moves on, so a token, or an error inside one, is placed at its first
      // character. For a raw string over several lines that is the opening backquote.
      t.loc = {line_, col()};
      t.newline_before = nl;
      nl = false;
      if (i_ >= s_.size()) {
        t.kind = Tok::End;
        out.push_back(std::move(t));
        return out;
      }
      if (!next(t)) {
        t.kind = Tok::Error;
        out.push_back(std::move(t));
        return out;
      }
      out.push_back(std::move(t));
    }
  }

 private:
  // Counts bytes from 1: a tab is one column, and a UTF-8 character takes as many as it has bytes.
  int col() const { return static_cast<int>(i_ - line_start_) + 1; }

  // Returns true if `nl` was true or a line break was passed. A comment stops before its line
  // break, which the next turn then counts.
  bool skip_space(bool nl) {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        nl = true;
        ++i_;
        ++line_;
        line_start_ = i_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else {
        break;
      }
    }
    return nl;
  }

  bool fail(Token& t, std::string msg) {
    t.text = std::move(msg);
    return false;
  }

  // Reads one token at `i_`, which must be inside the text. On false the token holds the error
  // message, and run() sets its kind and stops.
  bool next(Token& t) {
    char c = s_[i_];
    // Keywords come out as Ident as well, since Tok has no kinds for them.
    if (ident_start(c)) {
      std::size_t b = i_;
      while (i_ < s_.size() && ident_char(s_[i_])) ++i_;
      t.kind = Tok::Ident;
      t.text = std::string(s_.substr(b, i_ - b));
      return true;
    }
    if (digit(c)) return number(t);
    if (c == '"') return string(t);
    if (c == '`') {
      std::size_t b = ++i_;
      // A raw string has no escapes and may hold line breaks, so the line counters are moved on
      // here as skip_space() does.
      while (i_ < s_.size() && s_[i_] != '`') {
        if (s_[i_] == '\n') {
          ++line_;
          line_start_ = i_ + 1;
        }
        ++i_;
      }
      if (i_ >= s_.size()) return fail(t, "unterminated raw string");
      t.kind = Tok::String;
      t.text = std::string(s_.substr(b, i_ - b));
      ++i_;
      return true;
    }
    // Looks one character ahead, so that ":=" is one token and not a colon and an equals sign.
    auto two = [&](char n) { return i_ + 1 < s_.size() && s_[i_ + 1] == n; };
    Tok k;
    std::size_t len = 1;
    switch (c) {
      case '{': k = Tok::LBrace; break;
      case '}': k = Tok::RBrace; break;
      case '[': k = Tok::LBrack; break;
      case ']': k = Tok::RBrack; break;
      case '(': k = Tok::LParen; break;
      case ')': k = Tok::RParen; break;
      case '.': k = Tok::Dot; break;
      case ',': k = Tok::Comma; break;
      case ';': k = Tok::Semi; break;
      case ':':
        if (two('=')) { k = Tok::Assign; len = 2; } else { k = Tok::Colon; }
        break;
      case '=':
        if (two('=')) { k = Tok::Eq; len = 2; } else { k = Tok::Unify; }
        break;
      case '!':
        if (!two('=')) return fail(t, "unexpected character '!'");
        k = Tok::Neq;
        len = 2;
        break;
      case '<':
        if (two('=')) { k = Tok::Lte; len = 2; } else { k = Tok::Lt; }
        break;
      case '>':
        if (two('=')) { k = Tok::Gte; len = 2; } else { k = Tok::Gt; }
        break;
      case '+': k = Tok::Plus; break;
      case '-': k = Tok::Minus; break;
      case '*': k = Tok::Star; break;
      case '/': k = Tok::Slash; break;
      case '%': k = Tok::Percent; break;
      case '|': k = Tok::Bar; break;
      case '&': k = Tok::Amp; break;
      default: {
        std::string m = "unexpected character '";
        // Control and non-ASCII bytes are shown as '?', since a single byte of a UTF-8 character
        // would make the message invalid text.
        m.push_back(static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f
                        ? '?'
                        : c);
        m.push_back('\'');
        return fail(t, m);
      }
    }
    t.kind = k;
    t.text = std::string(s_.substr(i_, len));
    i_ += len;
    return true;
  }

  // Keeps the number as text and converts nothing. A sign is not part of it: "-1" gives Minus and
  // then Number.
  bool number(Token& t) {
    std::size_t b = i_;
    while (i_ < s_.size() && digit(s_[i_])) ++i_;
    // The dot belongs to the number only with a digit after it; "1.a" gives Number, Dot and Ident.
    if (i_ + 1 < s_.size() && s_[i_] == '.' && digit(s_[i_ + 1])) {
      ++i_;
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      std::size_t save = i_++;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ < s_.size() && digit(s_[i_])) {
        while (i_ < s_.size() && digit(s_[i_])) ++i_;
      } else {
        // Back on the 'e', which the test below then takes for a letter stuck to the number: "2e+"
        // is malformed, like "12abc".
        i_ = save;
      }
    }
    if (i_ < s_.size() && ident_start(s_[i_])) return fail(t, "malformed number");
    t.kind = Tok::Number;
    t.text = std::string(s_.substr(b, i_ - b));
    return true;
  }

  // Only looks, without moving `i_`; the caller steps over the digits once it accepts them.
  // Returns -1 for too few characters or one that is no hex digit.
  int hex4(std::size_t at) const {
    if (at + 4 > s_.size()) return -1;
    int v = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      char h = s_[k];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= h - '0';
      else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
      else return -1;
    }
    return v;
  }

  // Decodes a quoted string, so the token holds the text without quotes and escapes. A line break
  // inside is an error, also right after a backslash, so the line counters need no care here.
  bool string(Token& t) {
    ++i_;
    std::string out;
    while (true) {
      if (i_ >= s_.size() || s_[i_] == '\n') return fail(t, "unterminated string");
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        break;
      }
      if (c != '\\') {
        out.push_back(c);
        ++i_;
        continue;
      }
      if (i_ + 1 >= s_.size()) return fail(t, "unterminated string");
      char e = s_[i_ + 1];
      i_ += 2;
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
          int v = hex4(i_);
          if (v < 0) return fail(t, "invalid escape in string");
          i_ += 4;
          std::uint32_t cp = static_cast<std::uint32_t>(v);
          if (cp >= 0xD800 && cp < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' &&
              s_[i_ + 1] == 'u') {
            // `i_` stands on the backslash of the second escape, hence 2 to reach its digits and 6
            // to pass it whole. If it is no low half it is not consumed, and the next turn reads
            // it as an escape of its own.
            int lo = hex4(i_ + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(lo) - 0xDC00);
              i_ += 6;
            }
          }
          unicode::append_utf8(out, cp);
          break;
        }
        default:
          return fail(t, "invalid escape in string");
      }
    }
    t.kind = Tok::String;
    t.text = std::move(out);
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t line_start_ = 0;
  int line_ = 1;
};

}  // namespace

// The tokens own their text, so `src` need not outlive the call.
std::vector<Token> tokenize(std::string_view src) { return Lexer(src).run(); }

// The table is indexed by the enum value and must keep the order and length of Tok; a kind added
// there needs its name at the same place here.
const char* tok_name(Tok t) {
  static const char* const kNames[] = {
      "end of text", "identifier", "number", "string", "'{'", "'}'", "'['", "']'", "'('",
      "')'", "'.'", "','", "';'", "':'", "':='", "'='", "'=='", "'!='", "'<'", "'<='", "'>'",
      "'>='", "'+'", "'-'", "'*'", "'/'", "'%'", "'|'", "'&'", "error"};
  return kNames[static_cast<int>(t)];
}

}  // namespace formwork::rego::lex

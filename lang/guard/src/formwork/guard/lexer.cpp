/*
 * Turns rule text into a flat token list in one left-to-right pass. lex() turns away oversized
 * input, then the Lexer loops: skip blanks and comments, note where the token starts, let next()
 * pick a scanner from the first character, note where it stopped. The scanners share the cursor i_
 * and the line and column in pos_, which move together through advance(). The first error ends the
 * run; otherwise the list closes with an End token, which the parser relies on to stop.
 */
#include "formwork/guard/lexer.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "formwork/guard/limits.hpp"

namespace formwork::guard {

// Recounts from the start of the source, so the cost grows with the offset; an offset past the end
// gives the position of the end. UTF-8 continuation bytes (10xxxxxx) add no column: "é" is 0xC3
// 0xA9, and only 0xC3 counts.
Position position_of(std::string_view source, uint32_t offset) {
  Position p{1, 1};
  for (uint32_t i = 0; i < offset && i < source.size(); ++i) {
    if (source[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

namespace {

bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
 public:
  explicit Lexer(std::string_view src) : s_(src) {}

  Result<std::vector<Token>> run() {
    std::vector<Token> out;
    while (true) {
      skip_space();
      Token t;
      // The cast cannot truncate, since lex() has already capped the source at kMaxSourceBytes, 4
      // MiB.
      t.begin = static_cast<uint32_t>(i_);
      t.pos = pos_;
      if (i_ >= s_.size()) {
        t.kind = Tok::End;
        t.end = t.begin;
        out.push_back(std::move(t));
        return out;
      }
      if (auto err = next(t)) return *err;
      t.end = static_cast<uint32_t>(i_);
      out.push_back(std::move(t));
    }
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  Position pos_{1, 1};

  // Past the end this yields NUL, which belongs to no character class here, so loops such as
  // `while (digit(peek()))` stop without their own bounds check.
  char peek(size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  // Must count columns the same way as position_of(). It stops at the end of the source, so asking
  // for too many bytes is harmless.
  void advance(size_t n = 1) {
    for (size_t k = 0; k < n && i_ < s_.size(); ++k, ++i_) {
      if (s_[i_] == '\n') {
        ++pos_.line;
        pos_.column = 1;
      } else if ((static_cast<unsigned char>(s_[i_]) & 0xC0) != 0x80) {
        ++pos_.column;
      }
    }
  }
  std::optional<Error> fail(const Token& t, std::string msg) const { return Error{std::move(msg), t.pos}; }

  void skip_space() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        advance();
      } else if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') advance();
      } else {
        return;
      }
    }
  }

  // Fills in the token's kind and text and moves past it; an engaged result means failure, an
  // empty one success.
  std::optional<Error> next(Token& t) {
    const char c = peek();
    auto single = [&](Tok k, size_t n = 1) {
      t.kind = k;
      advance(n);
      return std::optional<Error>{};
    };
    if (ident_start(c)) return ident(t);
    // A minus sign belongs to the number only when a digit follows directly; any other '-' ends up
    // as an unexpected character.
    if (digit(c) || (c == '-' && digit(peek(1)))) return number(t);
    switch (c) {
      case '%': {
        advance();
        if (!ident_start(peek())) return fail(t, "expected a variable name after '%'");
        size_t b = i_;
        while (ident_char(peek())) advance();
        t.kind = Tok::Variable;
        t.text.assign(s_.substr(b, i_ - b));
        return std::nullopt;
      }
      case '"':
      case '\'': return string(t, c);
      case '/': return regex(t);
      case '{': return single(Tok::LBrace);
      case '}': return single(Tok::RBrace);
      case '[': return single(Tok::LBracket);
      case ']': return single(Tok::RBracket);
      case '(': return single(Tok::LParen);
      case ')': return single(Tok::RParen);
      case ',': return single(Tok::Comma);
      case '.': return single(Tok::Dot);
      case '*': return single(Tok::Star);
      case ':': return peek(1) == '=' ? single(Tok::Assign, 2) : single(Tok::Colon);
      case '=': return peek(1) == '=' ? single(Tok::Eq, 2) : single(Tok::Assign);
      case '!': return peek(1) == '=' ? single(Tok::Ne, 2) : single(Tok::Bang);
      case '>': return peek(1) == '=' ? single(Tok::Ge, 2) : single(Tok::Gt);
      case '<':
        // Tested before `<=` and `<`, or a message would be read as two Lt tokens.
        if (peek(1) == '<') return message(t);
        return peek(1) == '=' ? single(Tok::Le, 2) : single(Tok::Lt);
      case '|':
        if (s_.substr(i_, 4) == "|OR|") return single(Tok::OrBar, 4);
        return single(Tok::Pipe);
      default: break;
    }
    return fail(t, "unexpected character '" + std::string(1, c) + "'");
  }

  std::optional<Error> ident(Token& t) {
    size_t b = i_;
    while (true) {
      while (ident_char(peek())) advance();
      // Type names: AWS::S3::Bucket is one token.
      if (peek() == ':' && peek(1) == ':' && ident_start(peek(2))) {
        // Only "::" followed by a name start is joined, so the single colon in a map entry such as
        // `a: 1` stays a separate token.
        advance(2);
        continue;
      }
      break;
    }
    t.kind = Tok::Ident;
    t.text.assign(s_.substr(b, i_ - b));
    return std::nullopt;
  }

  std::optional<Error> number(Token& t) {
    size_t b = i_;
    if (peek() == '-') advance();
    while (digit(peek())) advance();
    bool is_float = false;
    // The dot needs a digit after it: "1.5" is one Float, while "1.x" becomes Int, Dot, Ident.
    if (peek() == '.' && digit(peek(1))) {
      is_float = true;
      advance();
      while (digit(peek())) advance();
    }
    if ((peek() == 'e' || peek() == 'E') && (digit(peek(1)) || ((peek(1) == '-' || peek(1) == '+') && digit(peek(2))))) {
      is_float = true;
      // Two characters cover the 'e' and either the first exponent digit or the sign; the loop
      // takes the remaining digits.
      advance(2);
      while (digit(peek())) advance();
    }
    std::string text(s_.substr(b, i_ - b));
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be mistaken for a new one.
    errno = 0;
    if (is_float) {
      t.kind = Tok::Float;
      t.float_value = std::strtod(text.c_str(), nullptr);
      if (!std::isfinite(t.float_value)) return fail(t, "number out of range: " + text);
    } else {
      t.kind = Tok::Int;
      t.int_value = std::strtoll(text.c_str(), nullptr, 10);
      if (errno == ERANGE) return fail(t, "integer out of range: " + text);
    }
    t.text = std::move(text);
    return std::nullopt;
  }

  std::optional<Error> string(Token& t, char quote) {
    advance();
    std::string out;
    while (true) {
      if (i_ >= s_.size()) return fail(t, "unterminated string");
      char c = peek();
      if (c == quote) {
        advance();
        break;
      }
      if (c == '\\' && i_ + 1 < s_.size()) {
        char e = peek(1);
        advance(2);
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case '\\': out += '\\'; break;
          case '"': out += '"'; break;
          case '\'': out += '\''; break;
          // An unknown escape keeps its backslash, so "\d" stays two characters.
          default: out += '\\'; out += e; break;
        }
        continue;
      }
      out += c;
      advance();
    }
    t.kind = Tok::String;
    t.text = std::move(out);
    return std::nullopt;
  }

  std::optional<Error> regex(Token& t) {
    advance();
    std::string out;
    while (true) {
      if (i_ >= s_.size() || peek() == '\n') return fail(t, "unterminated regular expression");
      char c = peek();
      if (c == '/') {
        advance();
        break;
      }
      // An escaped slash loses its backslash, since the slash only needed escaping to avoid ending
      // the token.
      if (c == '\\' && peek(1) == '/') {
        out += '/';
        advance(2);
        continue;
      }
      // Other escapes are copied as a pair. In `/a\\/` the two backslashes go together, so the
      // last slash closes the pattern instead of counting as escaped.
      if (c == '\\' && i_ + 1 < s_.size()) {
        out += c;
        out += peek(1);
        advance(2);
        continue;
      }
      out += c;
      advance();
    }
    t.kind = Tok::Regex;
    t.text = std::move(out);
    return std::nullopt;
  }

  std::optional<Error> message(Token& t) {
    advance(2);
    size_t b = i_;
    size_t close = s_.find(">>", i_);
    if (close == std::string_view::npos) return fail(t, "unterminated message: '<<' without '>>'");
    // Walks over the text rather than jumping, so that line breaks inside the message keep pos_
    // correct.
    advance(close - i_);
    advance(2);
    t.kind = Tok::Message;
    t.text.assign(s_.substr(b, close - b));  // as written; readers trim when they show it
    return std::nullopt;
  }
};

}  // namespace

Result<std::vector<Token>> lex(std::string_view source) {
  if (source.size() > limits::kMaxSourceBytes)
    return Error{"rule file larger than " + std::to_string(limits::kMaxSourceBytes) + " bytes", {}};
  return Lexer(source).run();
}

}  // namespace formwork::guard

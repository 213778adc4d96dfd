#include "formwork/data_source/json_members.hpp"

#include <fmt/format.h>

#include <exception>

#include "formwork/common/json.hpp"

namespace formwork::data_source {

namespace {

class MemberScanner {
 public:
  MemberScanner(std::string_view text, std::size_t max_depth) : s_(text), max_depth_(max_depth) {}

  std::optional<std::string> run(const std::function<void(std::string, std::string_view)>& member) {
    if (peek() != '{') return error("expected an object");
    ++pos_;
    if (peek() == '}') {
      ++pos_;
    } else {
      while (true) {
        if (peek() != '"') return error("expected a member name");
        std::string name;
        if (!read_name(name)) return error("unreadable member name");
        if (peek() != ':') return error("expected ':'");
        ++pos_;
        peek();
        const std::size_t start = pos_;
        if (auto e = skip_value()) return e;
        member(std::move(name), s_.substr(start, pos_ - start));
        const char c = peek();
        ++pos_;
        if (c == '}') break;
        if (c != ',') return error("expected ',' or '}'");
      }
    }
    if (peek() != '\0') return error("unexpected text after the document");
    return std::nullopt;
  }

 private:
  std::optional<std::string> error(std::string_view what) const { return fmt::format("{} at byte {}", what, pos_); }

  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  char peek() {
    while (pos_ < s_.size() && space(s_[pos_])) ++pos_;
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }

  // Past the closing quote of the string that starts at `pos_`; false when it has none.
  bool skip_string() {
    ++pos_;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return true;
      if (c == '\\') ++pos_;
    }
    return false;
  }

  bool read_name(std::string& out) {
    const std::size_t start = pos_;
    if (!skip_string()) return false;
    const std::string_view quoted = s_.substr(start, pos_ - start);
    if (quoted.find('\\') == std::string_view::npos) {
      out.assign(quoted.substr(1, quoted.size() - 2));
      return true;
    }
    try {
      out = Json::parse(quoted).get<std::string>();
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  // Past one value: strings and brackets are matched; scalars are skipped to their end.
  std::optional<std::string> skip_value() {
    const char first = peek();
    if (first == '\0') return error("unexpected end of the document");
    if (first == '"') {
      if (!skip_string()) return error("unterminated string");
      return std::nullopt;
    }
    if (first == '}' || first == ']' || first == ',' || first == ':') return error("expected a value");
    if (first != '{' && first != '[') {
      while (pos_ < s_.size()) {
        const char d = s_[pos_];
        if (space(d) || d == ',' || d == ':' || d == '"' || d == '{' || d == '}' || d == '[' || d == ']') break;
        ++pos_;
      }
      return std::nullopt;
    }
    // A nested value: only quotes, escapes and brackets matter until the brackets balance.
    const char* p = s_.data() + pos_;
    const char* const end = s_.data() + s_.size();
    std::size_t depth = 0;
    while (p < end) {
      switch (*p++) {
        case '"':
          while (p < end && *p != '"') {
            if (*p == '\\' && end - p < 2) break;
            p += (*p == '\\') ? 2 : 1;
          }
          if (p >= end || *p != '"') {
            pos_ = s_.size();
            return error("unterminated string");
          }
          ++p;
          break;
        case '{':
        case '[':
          if (++depth > max_depth_) {
            pos_ = static_cast<std::size_t>(p - s_.data());
            return error("nesting too deep");
          }
          break;
        case '}':
        case ']':
          if (--depth == 0) {
            pos_ = static_cast<std::size_t>(p - s_.data());
            return std::nullopt;
          }
          break;
        default:
          break;
      }
    }
    pos_ = s_.size();
    return error("unexpected end of the document");
  }

  std::string_view s_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> for_each_member(std::string_view text, std::size_t max_depth,
                                           const std::function<void(std::string, std::string_view)>& member) {
  return MemberScanner(text, max_depth).run(member);
}

}  // namespace formwork::data_source

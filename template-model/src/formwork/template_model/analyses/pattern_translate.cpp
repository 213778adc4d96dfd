// Text rewriting for patterns: the translation of ECMAScript-style texts, and the
// adaptation of a text to the syntax of each regular-expression engine.
#include <fmt/format.h>
#include <re2/re2.h>

#include "formwork/common/fault.hpp"
#include "formwork/template_model/analyses/pattern.hpp"

namespace formwork::template_model::pattern::detail {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A UTF-16 escape \uHHHH at `i`: its code unit, or nothing.
std::optional<unsigned> unicode_escape_at(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const char c = s[k];
    if (!is_hex(c)) return std::nullopt;
    const unsigned digit = c <= '9' ? unsigned(c - '0') : (c <= 'F' ? unsigned(c - 'A' + 10) : unsigned(c - 'a' + 10));
    value = value * 16 + digit;
  }
  return value;
}

bool is_surrogate_escape_at(std::string_view s, std::size_t i) {
  auto u = unicode_escape_at(s, i);
  return u && *u >= 0xD800 && *u <= 0xDFFF;
}

bool in_range_escape_at(std::string_view s, std::size_t i, unsigned lo, unsigned hi) {
  auto u = unicode_escape_at(s, i);
  return u && *u >= lo && *u <= hi;
}

// Length of a class at `i` ("[" ... "]", not negated) whose members are only
// surrogate escapes in [lo, hi], single or as ranges; 0 when the text is anything else.
std::size_t surrogate_class_len(std::string_view s, std::size_t i, unsigned lo, unsigned hi) {
  if (i >= s.size() || s[i] != '[') return 0;
  std::size_t k = i + 1;
  if (!in_range_escape_at(s, k, lo, hi)) return 0;
  while (in_range_escape_at(s, k, lo, hi)) {
    k += 6;
    if (k < s.size() && s[k] == '-' && in_range_escape_at(s, k + 1, lo, hi)) k += 7;
  }
  return k < s.size() && s[k] == ']' ? k + 1 - i : 0;
}

// Pass 1: every unescaped "\Z" becomes "\z"; other escaped pairs are kept as they are.
std::string pass_end_anchor(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out.push_back('\\');
      out.push_back(s[i + 1] == 'Z' ? 'z' : s[i + 1]);
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Pass 2: UTF-16 escapes become code-point escapes; surrogates, which no engine can
// match in UTF-8 text, become the supplementary range inside a class and the nearest
// scalar values outside one.
std::string pass_utf16_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_class = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\') {
      if (i + 1 >= s.size()) {
        out.push_back(c);
        break;
      }
      if (auto u = unicode_escape_at(s, i)) {
        // Outside a class, a high surrogate followed by a low one is one supplementary
        // code point, written as such.
        if (!in_class && *u >= 0xD800 && *u <= 0xDBFF && in_range_escape_at(s, i + 6, 0xDC00, 0xDFFF)) {
          const unsigned low = *unicode_escape_at(s, i + 6);
          const unsigned cp = 0x10000 + ((*u - 0xD800) << 10) + (low - 0xDC00);
          out.append(fmt::format("\\u{{{:04X}}}", cp));
          i += 12;
          continue;
        }
        i += 6;
        if (*u >= 0xD800 && *u <= 0xDFFF) {
          if (in_class) {
            out.append("\\u{10000}-\\u{10FFFF}");
            while (true) {
              if (is_surrogate_escape_at(s, i)) {
                i += 6;
              } else if (i < s.size() && s[i] == '-' && is_surrogate_escape_at(s, i + 1)) {
                i += 1;
              } else {
                break;
              }
            }
          } else {
            out.append(*u <= 0xDBFF ? "\\u{D7FF}" : "\\u{E000}");
          }
        } else {
          out.append(fmt::format("\\u{{{:04X}}}", *u));
        }
        continue;
      }
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (c == '[' && !in_class) {
      // A class of high surrogates directly followed by a class of low surrogates
      // describes one supplementary code point, not two.
      if (std::size_t high = surrogate_class_len(s, i, 0xD800, 0xDBFF)) {
        if (std::size_t low = surrogate_class_len(s, i + high, 0xDC00, 0xDFFF)) {
          out.append("[\\u{10000}-\\u{10FFFF}]");
          i += high + low;
          continue;
        }
      }
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    out.push_back(c);
    ++i;
  }
  return out;
}

// Pass 3: the named classes Graph and Print as general categories.
std::string posix_expansion(std::string_view s) {
  constexpr std::string_view graph = "\\p{Graph}";
  constexpr std::string_view print = "\\p{Print}";
  constexpr std::string_view graph_members = "\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}\\p{Cf}\\p{Co}";
  constexpr std::string_view print_members = "\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}\\p{Cf}\\p{Co}\\p{Zs}\\x20";
  std::string out;
  out.reserve(s.size());
  bool in_class = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::string_view rest = s.substr(i);
    const bool is_graph = rest.starts_with(graph);
    if (is_graph || rest.starts_with(print)) {
      const std::string_view members = is_graph ? graph_members : print_members;
      if (in_class) {
        out.append(members);
      } else {
        out.push_back('[');
        out.append(members);
        out.push_back(']');
      }
      i += graph.size();  // both names have nine characters
      continue;
    }
    const char c = s[i];
    if (c == '\\') {
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    out.push_back(c);
    ++i;
  }
  return out;
}

// Pass 4: outside a class, "[^\p{C}]" becomes "any character that is not in C".
std::string pass_not_other(std::string_view s) {
  constexpr std::string_view from = "[^\\p{C}]";
  constexpr std::string_view to = "(?:(?!\\p{C})(?s:.))";
  std::string out;
  out.reserve(s.size());
  bool in_class = false;
  std::size_t i = 0;
  while (i < s.size()) {
    if (!in_class && s.substr(i).starts_with(from)) {
      out.append(to);
      i += from.size();
      continue;
    }
    const char c = s[i];
    if (c == '\\') {
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    out.push_back(c);
    ++i;
  }
  return out;
}

bool is_class_shorthand(char c) {
  return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W';
}

// Length of a property escape \p{...} or \P{...} at `i` (through its closing brace),
// or 0.
std::size_t property_escape_len(std::string_view s, std::size_t i) {
  if (i + 2 >= s.size() || s[i] != '\\' || (s[i + 1] != 'p' && s[i + 1] != 'P') || s[i + 2] != '{') return 0;
  const auto close = s.find('}', i + 3);
  return close == std::string_view::npos ? 0 : close - i + 1;
}

// Pass 5: class normalisation. Inside a class a "[" and a "-" after a class escape
// become literal members.
std::string pass_classes(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  bool in_class = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (!in_class) {
      if (c == '\\') {
        out.append(s.substr(i, 2));
        i += 2;
        continue;
      }
      out.push_back(c);
      ++i;
      if (c == '[') {
        in_class = true;
        if (i < s.size() && s[i] == '^') out.push_back(s[i++]);
        if (i < s.size() && s[i] == ']') out.push_back(s[i++]);
      }
      continue;
    }
    if (c == '\\') {
      if (std::size_t len = property_escape_len(s, i)) {
        out.append(s.substr(i, len));
        i += len;
      } else {
        const bool shorthand = i + 1 < s.size() && is_class_shorthand(s[i + 1]);
        out.append(s.substr(i, 2));
        i += 2;
        if (!shorthand) continue;
      }
      if (i < s.size() && s[i] == '-') {
        out.append("\\-");
        ++i;
      }
      continue;
    }
    if (c == '[') {
      out.append("\\[");
    } else {
      if (c == ']') in_class = false;
      out.push_back(c);
    }
    ++i;
  }
  return out;
}

const re2::RE2& quantified_lookaround() {
  static const re2::RE2* const re = [] {
    re2::RE2::Options options;
    options.set_log_errors(false);
    auto* compiled = new re2::RE2("(\\(\\?[=!][^)]*\\))[+*]", options);
    if (!compiled->ok()) throw InternalFault("QUANTIFIED_LOOKAROUND is a valid regex");
    return compiled;
  }();
  return *re;
}

// Pass 6: a quantifier directly after a look-ahead is dropped.
std::string pass_quantified_lookaround(std::string s) {
  re2::RE2::GlobalReplace(&s, quantified_lookaround(), "\\1");
  return s;
}

// ---- Adaptation to the engines ----

// The Unicode word characters: letters, marks, decimal digits, letter numbers,
// connector punctuation, the joiners, and the alphabetic symbols (circled and
// squared letters) that general categories leave out.
constexpr std::string_view WORD_MEMBERS =
    "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}\\x{1F130}-\\x{1F149}"
    "\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}";
// The Unicode White_Space characters, and their complement as ranges.
constexpr std::string_view SPACE_MEMBERS =
    "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}";
constexpr std::string_view NOT_SPACE_MEMBERS =
    "\\x{0}-\\x{8}\\x{E}-\\x{1F}\\x{21}-\\x{84}\\x{86}-\\x{9F}\\x{A1}-\\x{167F}\\x{1681}-\\x{1FFF}"
    "\\x{200B}-\\x{2027}\\x{202A}-\\x{202E}\\x{2030}-\\x{205E}\\x{2060}-\\x{2FFF}\\x{3001}-\\x{10FFFF}";

enum class Target { Linear, Backtracking };

std::string word_class() { return fmt::format("[{}]", WORD_MEMBERS); }

// One character class being rewritten: its members (already adapted) and whether it
// held \W, whose complement of a union has no single-member form.
struct ClassBuffer {
  bool negated = false;
  bool has_not_word = false;
  std::string members;
};

std::optional<std::string> adapt(std::string_view s, Target target) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  std::optional<ClassBuffer> cls;
  std::size_t i = 0;
  auto too_long = [&] { return out.size() > ENGINE_MAX_PATTERN_BYTES; };
  while (i < s.size()) {
    if (too_long()) return std::nullopt;
    const char c = s[i];
    std::string& dst = cls ? cls->members : out;
    if (c == '\\') {
      if (i + 1 >= s.size()) {
        dst.push_back(c);
        ++i;
        continue;
      }
      const char e = s[i + 1];
      // Code-point escapes with braces: both engines write them \x{...}.
      if (e == 'u' && i + 2 < s.size() && s[i + 2] == '{') {
        const auto close = s.find('}', i + 3);
        if (close == std::string_view::npos) return std::nullopt;
        dst.append("\\x");
        dst.append(s.substr(i + 2, close - (i + 2) + 1));
        i = close + 1;
        continue;
      }
      if (std::size_t len = property_escape_len(s, i)) {
        dst.append(s.substr(i, len));
        i += len;
        continue;
      }
      if (is_class_shorthand(e)) {
        i += 2;
        if (cls) {
          // A "-" right after a class escape: the linear engine refuses it as it
          // would the original text; the backtracking engine reads it literally.
          if (i < s.size() && s[i] == '-' && i + 1 < s.size() && s[i + 1] != ']') {
            if (target == Target::Linear) return std::nullopt;
          }
          switch (e) {
            case 'd': dst.append("\\p{Nd}"); break;
            case 'D': dst.append("\\P{Nd}"); break;
            case 's': dst.append(SPACE_MEMBERS); break;
            case 'S': dst.append(NOT_SPACE_MEMBERS); break;
            case 'w': dst.append(WORD_MEMBERS); break;
            default: cls->has_not_word = true; break;
          }
          if (i < s.size() && s[i] == '-') {
            dst.append("\\-");
            ++i;
          }
        } else {
          switch (e) {
            case 'd': dst.append("\\p{Nd}"); break;
            case 'D': dst.append("\\P{Nd}"); break;
            case 's': dst.append(fmt::format("[{}]", SPACE_MEMBERS)); break;
            case 'S': dst.append(fmt::format("[{}]", NOT_SPACE_MEMBERS)); break;
            case 'w': dst.append(word_class()); break;
            default: dst.append(fmt::format("[^{}]", WORD_MEMBERS)); break;
          }
        }
        continue;
      }
      if (!cls && (e == 'b' || e == 'B')) {
        // Unicode word boundaries: the linear engine knows only ASCII ones.
        if (target == Target::Linear) return std::nullopt;
        const std::string w = word_class();
        if (e == 'b') {
          dst.append(fmt::format("(?:(?<={0})(?!{0})|(?<!{0})(?={0}))", w));
        } else {
          dst.append(fmt::format("(?:(?<={0})(?={0})|(?<!{0})(?!{0}))", w));
        }
        i += 2;
        continue;
      }
      if (e == 'Z' && target == Target::Backtracking) {
        dst.append("\\z");
        i += 2;
        continue;
      }
      dst.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (!cls) {
      if (c == '[') {
        cls.emplace();
        ++i;
        if (i < s.size() && s[i] == '^') {
          cls->negated = true;
          ++i;
        }
        if (i < s.size() && s[i] == ']') {
          cls->members.push_back(']');
          ++i;
        }
        continue;
      }
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '[' && i + 1 < s.size() && s[i + 1] == ':') {
      // A POSIX class such as [:alpha:] is one member; copy it through ":]".
      const auto close = s.find(":]", i + 2);
      if (close != std::string_view::npos) {
        cls->members.append(s.substr(i, close + 2 - i));
        i = close + 2;
        continue;
      }
    }
    if (c == ']') {
      ++i;
      const ClassBuffer b = std::move(*cls);
      cls.reset();
      const std::string w = std::string(WORD_MEMBERS);
      if (!b.has_not_word) {
        out.append(b.negated ? "[^" : "[");
        out.append(b.members);
        out.push_back(']');
      } else if (!b.negated) {
        // [X\W] is X or a non-word character.
        if (b.members.empty()) {
          out.append(fmt::format("[^{}]", w));
        } else {
          out.append(fmt::format("(?:[{}]|[^{}])", b.members, w));
        }
      } else if (b.members.empty()) {
        out.append(fmt::format("[{}]", w));  // [^\W] is a word character
      } else {
        // [^X\W] is a word character that is not in X: only look-ahead says that.
        if (target == Target::Linear) return std::nullopt;
        out.append(fmt::format("(?:(?![{}])[{}])", b.members, w));
      }
      continue;
    }
    cls->members.push_back(c);
    ++i;
  }
  if (cls) return std::nullopt;  // an unclosed class is no pattern for either engine
  if (too_long()) return std::nullopt;
  return out;
}

}  // namespace

std::string translate(std::string_view text) {
  std::string t = pass_end_anchor(text);
  t = pass_utf16_escapes(t);
  t = posix_expansion(t);
  t = pass_not_other(t);
  t = pass_classes(t);
  return pass_quantified_lookaround(std::move(t));
}

std::optional<std::string> adapt_for_linear(std::string_view text) { return adapt(text, Target::Linear); }

std::optional<std::string> adapt_for_backtracking(std::string_view text) {
  return adapt(text, Target::Backtracking);
}

}  // namespace formwork::template_model::pattern::detail

// Text rewriting for patterns: the translation of ECMAScript-style texts, and the
// adaptation of a text to the syntax of each regular-expression engine.
#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cctype>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "formwork/patterns/ecma_pattern.hpp"

namespace formwork::patterns::ecma::detail {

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

// The class-aware scan the rewriting passes share. It copies `s`: an escape (a backslash and
// the character after it) as a pair, every other character alone, and tracks whether the
// position is inside a character class ("[" opens one, "]" closes it). Before each copy it
// offers the position to `rewrite(i, in_class, out)`, which either appends a replacement and
// answers how many characters of `s` it stands for, or answers 0 to let the character be copied.
template <class Rewrite>
std::string rewrite_scan(std::string_view s, Rewrite&& rewrite) {
  std::string out;
  out.reserve(s.size());
  bool in_class = false;
  std::size_t i = 0;
  while (i < s.size()) {
    if (const std::size_t consumed = rewrite(i, in_class, out)) {
      i += consumed;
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

// Pass 1: every unescaped "\Z" becomes "\z"; other escaped pairs are kept as they are.
std::string pass_end_anchor(std::string_view s) {
  return rewrite_scan(s, [s](std::size_t i, bool, std::string& out) -> std::size_t {
    if (s[i] != '\\' || i + 1 >= s.size() || s[i + 1] != 'Z') return 0;
    out.append("\\z");
    return 2;
  });
}

// Pass 2: UTF-16 escapes become code-point escapes; surrogates, which no engine can
// match in UTF-8 text, become the supplementary range inside a class and the nearest
// scalar values outside one.
std::string pass_utf16_escapes(std::string_view s) {
  return rewrite_scan(s, [s](std::size_t i, bool in_class, std::string& out) -> std::size_t {
    if (s[i] == '\\') {
      const auto u = unicode_escape_at(s, i);
      if (!u) return 0;
      // Outside a class, a high surrogate followed by a low one is one supplementary
      // code point, written as such.
      if (!in_class && *u >= 0xD800 && *u <= 0xDBFF && in_range_escape_at(s, i + 6, 0xDC00, 0xDFFF)) {
        const unsigned low = *unicode_escape_at(s, i + 6);
        const unsigned cp = 0x10000 + ((*u - 0xD800) << 10) + (low - 0xDC00);
        out.append(fmt::format("\\u{{{:04X}}}", cp));
        return 12;
      }
      std::size_t j = i + 6;
      if (*u >= 0xD800 && *u <= 0xDFFF) {
        if (in_class) {
          out.append("\\u{10000}-\\u{10FFFF}");
          while (true) {
            if (is_surrogate_escape_at(s, j)) {
              j += 6;
            } else if (j < s.size() && s[j] == '-' && is_surrogate_escape_at(s, j + 1)) {
              j += 1;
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
      return j - i;
    }
    if (s[i] == '[' && !in_class) {
      // A class of high surrogates directly followed by a class of low surrogates
      // describes one supplementary code point, not two.
      if (std::size_t high = surrogate_class_len(s, i, 0xD800, 0xDBFF)) {
        if (std::size_t low = surrogate_class_len(s, i + high, 0xDC00, 0xDFFF)) {
          out.append("[\\u{10000}-\\u{10FFFF}]");
          return high + low;
        }
      }
    }
    return 0;
  });
}

// Pass 3: the named classes Graph and Print as general categories.
std::string posix_expansion(std::string_view s) {
  static constexpr std::string_view graph = "\\p{Graph}";
  static constexpr std::string_view print = "\\p{Print}";
  static constexpr std::string_view graph_members = "\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}\\p{Cf}\\p{Co}";
  static constexpr std::string_view print_members = "\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}\\p{Cf}\\p{Co}\\p{Zs}\\x20";
  return rewrite_scan(s, [s](std::size_t i, bool in_class, std::string& out) -> std::size_t {
    const std::string_view rest = s.substr(i);
    const bool is_graph = rest.starts_with(graph);
    if (!is_graph && !rest.starts_with(print)) return 0;
    const std::string_view members = is_graph ? graph_members : print_members;
    if (in_class) {
      out.append(members);
    } else {
      out.push_back('[');
      out.append(members);
      out.push_back(']');
    }
    return graph.size();  // both names have nine characters
  });
}

// Pass 4: outside a class, "[^\p{C}]" becomes "any character that is not in C".
std::string pass_not_other(std::string_view s) {
  static constexpr std::string_view from = "[^\\p{C}]";
  static constexpr std::string_view to = "(?:(?!\\p{C})(?s:.))";
  return rewrite_scan(s, [s](std::size_t i, bool in_class, std::string& out) -> std::size_t {
    if (in_class || !s.substr(i).starts_with(from)) return 0;
    out.append(to);
    return from.size();
  });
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
    if (!compiled->ok()) throw std::logic_error("QUANTIFIED_LOOKAROUND is a valid regex");
    return compiled;
  }();
  return *re;
}

// Pass 6: a quantifier directly after a look-ahead is dropped.
std::string pass_quantified_lookaround(std::string s) {
  re2::RE2::GlobalReplace(&s, quantified_lookaround(), "\\1");
  return s;
}


// ---- Single-character choices and large counted repeats ----

std::size_t utf8_len_at(std::string_view s, std::size_t i) {
  std::size_t k = i + 1;
  while (k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) ++k;
  return k - i;
}

// Length of the escape at `i` (a backslash): braced forms through their closing brace,
// "\k<name>" through ">", "\cX" three bytes, every other escape the backslash and one
// character.
std::size_t escape_len(std::string_view s, std::size_t i) {
  if (i + 1 >= s.size()) return 1;
  const char e = s[i + 1];
  if ((e == 'p' || e == 'P' || e == 'x' || e == 'u') && i + 2 < s.size() && s[i + 2] == '{') {
    const auto close = s.find('}', i + 3);
    if (close != std::string_view::npos) return close + 1 - i;
  }
  if (e == 'k' && i + 2 < s.size() && s[i + 2] == '<') {
    const auto close = s.find('>', i + 3);
    if (close != std::string_view::npos) return close + 1 - i;
  }
  if (e == 'c' && i + 2 < s.size()) return 3;
  return 1 + utf8_len_at(s, i + 1);
}

// Length of the class at `i` ("[" through its closing "]"), or 0 when it never closes.
std::size_t class_len(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '^') ++j;
  if (j < s.size() && s[j] == ']') ++j;
  while (j < s.size()) {
    if (s[j] == '\\') {
      j += escape_len(s, j);
      continue;
    }
    if (s[j] == '[' && j + 1 < s.size() && s[j + 1] == ':') {
      const auto close = s.find(":]", j + 2);
      if (close != std::string_view::npos) {
        j = close + 2;
        continue;
      }
    }
    if (s[j] == ']') return j + 1 - i;
    ++j;
  }
  return 0;
}

// A counted repeat "{n}", "{n,}" or "{n,m}" at `i`; counts saturate at 10^9.
struct CountedRepeat {
  std::uint64_t min = 0;
  std::optional<std::uint64_t> max;  // nothing: unbounded
  std::size_t len = 0;
};

std::optional<CountedRepeat> counted_repeat_at(std::string_view s, std::size_t i) {
  constexpr std::uint64_t cap = 1'000'000'000;
  auto number = [&](std::size_t& j) -> std::optional<std::uint64_t> {
    const std::size_t start = j;
    std::uint64_t v = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      v = std::min(cap, v * 10 + std::uint64_t(s[j] - '0'));
      ++j;
    }
    if (j == start) return std::nullopt;
    return v;
  };
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  std::size_t j = i + 1;
  CountedRepeat r;
  auto lo = number(j);
  if (!lo) return std::nullopt;
  r.min = *lo;
  r.max = *lo;
  if (j < s.size() && s[j] == ',') {
    ++j;
    r.max = number(j);
  }
  if (j >= s.size() || s[j] != '}') return std::nullopt;
  r.len = j + 1 - i;
  return r;
}

// Whether the text refers back to a group (\1 to \9, \k<name>).
bool has_back_reference(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) continue;
    const char e = s[i + 1];
    if ((e >= '1' && e <= '9') || (e == 'k' && i + 2 < s.size() && s[i + 2] == '<')) return true;
    ++i;
  }
  return false;
}

// The atom at `i` as a class member when it stands for exactly one character: a
// literal character, an escaped punctuation character, a control escape, a code-point
// escape, a class escape (\d, \w, \s and their negations) or a property escape.
std::optional<std::string> single_char_member(std::string_view s, std::size_t i, std::size_t& len) {
  const char c = s[i];
  if (c == '\\') {
    len = escape_len(s, i);
    if (len < 2) return std::nullopt;
    const char e = s[i + 1];
    const bool braced = len > 2 && (e == 'p' || e == 'P' || e == 'x' || e == 'u');
    const bool punct = static_cast<unsigned char>(e) < 0x80 && !std::isalnum(static_cast<unsigned char>(e));
    const bool single = is_class_shorthand(e) || e == 't' || e == 'n' || e == 'r' || e == 'f' || e == 'v';
    if (braced || punct || single) return std::string(s.substr(i, len));
    return std::nullopt;
  }
  if (std::string_view(".^$*+?()[]{}|").find(c) != std::string_view::npos) return std::nullopt;
  len = utf8_len_at(s, i);
  if (c == '-') return std::string("\\-");
  return std::string(s.substr(i, len));
}

// Pass 7: a group whose alternatives are each one single character, "(a|\/|\w)",
// becomes the class "[a\/\w]": one class instead of an alternation, which matters
// once the group is repeated many times. Only when no back-reference could name it.
std::string pass_single_char_choices(std::string_view s) {
  if (has_back_reference(s)) return std::string(s);
  struct Frame {
    std::size_t out_start;
    bool eligible;
    std::size_t alternatives = 1;
    std::size_t atoms_in_alternative = 0;
    std::string members;
  };
  std::string out;
  out.reserve(s.size());
  std::vector<Frame> groups;
  auto not_single = [&] {
    if (!groups.empty()) groups.back().eligible = false;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '(') {
      not_single();
      std::size_t prefix = 1;
      bool eligible = true;
      if (i + 1 < s.size() && s[i + 1] == '?') {
        eligible = i + 2 < s.size() && s[i + 2] == ':';
        prefix = eligible ? 3 : 2;
      }
      groups.push_back(Frame{out.size(), eligible});
      out.append(s.substr(i, prefix));
      i += prefix;
      continue;
    }
    if (c == ')') {
      out.push_back(c);
      ++i;
      if (groups.empty()) continue;
      Frame f = std::move(groups.back());
      groups.pop_back();
      if (f.eligible && f.alternatives >= 2 && f.atoms_in_alternative == 1) {
        out.resize(f.out_start);
        out.push_back('[');
        out.append(f.members);
        out.push_back(']');
      }
      continue;
    }
    if (c == '|') {
      if (!groups.empty()) {
        Frame& f = groups.back();
        if (f.atoms_in_alternative != 1) f.eligible = false;
        ++f.alternatives;
        f.atoms_in_alternative = 0;
      }
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '[') {
      not_single();
      const std::size_t len = class_len(s, i);
      if (len == 0) {
        out.append(s.substr(i));
        break;
      }
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    std::size_t len = 1;
    if (auto member = single_char_member(s, i, len); member && !groups.empty()) {
      Frame& f = groups.back();
      if (++f.atoms_in_alternative > 1) f.eligible = false;
      f.members.append(*member);
    } else {
      if (!member && c == '\\') len = escape_len(s, i);
      not_single();
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// The atom with its capturing and named groups made non-capturing, for the copies a
// split repeat adds (group numbers stay those of the original text).
std::string without_captures(std::string_view atom) {
  std::string out;
  out.reserve(atom.size() + 8);
  std::size_t i = 0;
  while (i < atom.size()) {
    const char c = atom[i];
    if (c == '\\') {
      const std::size_t len = escape_len(atom, i);
      out.append(atom.substr(i, len));
      i += len;
      continue;
    }
    if (c == '[') {
      const std::size_t len = class_len(atom, i);
      if (len == 0) {
        out.append(atom.substr(i));
        break;
      }
      out.append(atom.substr(i, len));
      i += len;
      continue;
    }
    if (c == '(') {
      const std::string_view rest = atom.substr(i);
      if (!rest.starts_with("(?")) {
        out.append("(?:");
        ++i;
        continue;
      }
      const bool named = (rest.starts_with("(?<") && !rest.starts_with("(?<=") && !rest.starts_with("(?<!")) ||
                         rest.starts_with("(?P<");
      if (named) {
        const auto close = rest.find('>');
        if (close != std::string_view::npos) {
          out.append("(?:");
          i += close + 1;
          continue;
        }
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// The repeat of `atom` by `r` as consecutive repeats of at most LINEAR_MAX_REPEAT;
// nothing when the result would be longer than either engine takes.
std::optional<std::string> split_repeat(std::string_view atom, const CountedRepeat& r) {
  const std::uint64_t cap = LINEAR_MAX_REPEAT;
  const std::uint64_t chunks = (r.min + cap - 1) / cap + (r.max ? (*r.max - r.min + cap - 1) / cap : 1);
  if (chunks * (atom.size() + 16) > ENGINE_MAX_PATTERN_BYTES) return std::nullopt;
  // A group is repeated as it stands; a class, an escape or a character needs no group
  // (a backtracking engine repeats one of those without copying it).
  const bool group = atom.starts_with("(");
  const std::string first = std::string(atom);
  const std::string copy = group ? without_captures(atom) : std::string(atom);
  bool used_first = false;
  std::string out;
  auto next = [&]() -> const std::string& {
    if (used_first) return copy;
    used_first = true;
    return first;
  };
  std::uint64_t required = r.min;
  while (required > cap) {
    out.append(next()).append(fmt::format("{{{}}}", cap));
    required -= cap;
  }
  if (required > 0) out.append(next()).append(fmt::format("{{{}}}", required));
  if (!r.max) {
    out.append(next()).push_back('*');
  } else {
    std::uint64_t optional = *r.max - r.min;
    while (optional > 0) {
      const std::uint64_t k = std::min(optional, cap);
      out.append(next()).append(fmt::format("{{0,{}}}", k));
      optional -= k;
    }
  }
  return out;
}

// Pass 8: a counted repeat above LINEAR_MAX_REPEAT is split into consecutive repeats
// of the same atom, which every engine reads with the same meaning. A counted repeat
// written right after another quantifier ("[a-z]*{1,1000}", which the engines refuse)
// repeats the quantified atom: "(?:[a-z]*){1,1000}".
std::string pass_split_repeats(std::string_view s) {
  constexpr std::size_t none = std::string::npos;
  std::string out;
  out.reserve(s.size());
  std::vector<std::size_t> groups;
  std::size_t atom = none;       // where the last atom starts in `out`
  std::size_t quantified = none;  // where the atom of the last quantifier starts
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c != '{' && c != '*' && c != '+' && c != '?') quantified = none;
    if (c == '\\') {
      const std::size_t len = escape_len(s, i);
      atom = out.size();
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    if (c == '[') {
      const std::size_t len = class_len(s, i);
      if (len == 0) {
        out.append(s.substr(i));
        break;
      }
      atom = out.size();
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    if (c == '(') {
      groups.push_back(out.size());
      out.push_back(c);
      ++i;
      atom = none;
      continue;
    }
    if (c == ')') {
      atom = groups.empty() ? none : groups.back();
      if (!groups.empty()) groups.pop_back();
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '{') {
      if (auto r = counted_repeat_at(s, i)) {
        if (atom == none && quantified != none) {
          out.insert(quantified, "(?:");
          out.push_back(')');
          atom = quantified;
        }
        quantified = none;
        const bool large = r->min > LINEAR_MAX_REPEAT || (r->max && *r->max > LINEAR_MAX_REPEAT);
        const bool ordered = !r->max || r->min <= *r->max;
        if (large && ordered && atom != none) {
          if (auto split = split_repeat(std::string_view(out).substr(atom), *r)) {
            out.resize(atom);
            out.append(*split);
            i += r->len;
            if (i < s.size() && s[i] == '?') ++i;  // laziness does not change what matches
            atom = none;
            continue;
          }
        }
        out.append(s.substr(i, r->len));
        i += r->len;
        atom = none;
        continue;
      }
    }
    if (c == '*' || c == '+' || c == '?') {
      // "?" after a quantifier makes it lazy; the quantified atom stays the same.
      if (atom != none) quantified = atom;
      out.push_back(c);
      ++i;
      atom = none;
      continue;
    }
    if (c == '|' || c == '^' || c == '$') {
      out.push_back(c);
      ++i;
      atom = none;
      continue;
    }
    const std::size_t len = utf8_len_at(s, i);
    atom = out.size();
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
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


// ---- Program size of the linear-time engine ----

// What the linear-time engine makes of one atom that may stand for many byte sequences
// (a class, a property escape, "."), compiled alone: its program size in instructions,
// and the ASCII characters it matches.
struct AtomFacts {
  std::size_t size = 1;
  bool ok = false;  // the engine reads the atom alone
  std::bitset<128> ascii;
};

// Atoms are measured once per process (bounded); each estimate measures at most
// MAX_MEASURED_PER_ESTIMATE new atoms and takes the largest one-character cost for the
// rest, so a text of many distinct classes cannot make the estimate itself slow.
constexpr std::size_t MAX_MEASURED_PER_ESTIMATE = 64;
constexpr std::size_t MAX_MEASURED_ATOMS = 4096;
// The program of the widest one-character atom (any letter, or its complement).
constexpr std::size_t WIDEST_ATOM = 1500;

std::atomic<std::size_t> atoms_measured{0};

// The engine's program for `atom` alone, and the ASCII characters it matches.
AtomFacts measure_atom(std::string_view atom) {
  re2::RE2::Options options;
  options.set_max_mem(LINEAR_MAX_MEM);
  options.set_log_errors(false);
  atoms_measured.fetch_add(1, std::memory_order_relaxed);
  const re2::RE2 re("(?:" + std::string(atom) + ")", options);
  AtomFacts facts;
  facts.ok = re.ok();
  if (facts.ok) {
    // The empty program has three instructions.
    facts.size = static_cast<std::size_t>(std::max(1, re.ProgramSize() - 3));
    for (std::size_t c = 0; c < facts.ascii.size(); ++c) {
      const char ch = static_cast<char>(c);
      if (re2::RE2::FullMatch(re2::StringPiece(&ch, 1), re)) facts.ascii.set(c);
    }
  }
  return facts;
}

std::optional<AtomFacts> atom_facts(std::string_view atom, std::size_t& budget);

// One end of a class member at `i`: the ASCII character below DEL it writes (plainly, as
// an escaped punctuation or control character, or as \x{..}), with `len` the bytes it
// spans. Otherwise nothing, with `len` the bytes of a wide member (a property, a class
// shorthand, a character beyond ASCII, a code point past DEL) or 0 for an escape read
// no further here (octal, \x without braces, \Q, ...): the class is then not taken apart.
std::optional<unsigned char> ascii_class_end(std::string_view body, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(body[i]);
  if (c != '\\') {
    len = c < 0x80 ? 1 : utf8_len_at(body, i);
    if (c >= 0x7F) return std::nullopt;
    return c;
  }
  len = 0;
  if (i + 1 >= body.size()) return std::nullopt;
  const char e = body[i + 1];
  switch (e) {
    case 'a': len = 2; return '\a';
    case 'f': len = 2; return '\f';
    case 'n': len = 2; return '\n';
    case 'r': len = 2; return '\r';
    case 't': len = 2; return '\t';
    case 'v': len = 2; return '\v';
    default: break;
  }
  if (is_class_shorthand(e)) {
    len = 2;
    return std::nullopt;
  }
  if (e == 'p' || e == 'P') {
    if (i + 2 >= body.size()) return std::nullopt;
    if (body[i + 2] != '{') {
      len = 3;  // a one-letter name
      return std::nullopt;
    }
    const auto close = body.find('}', i + 3);
    if (close != std::string_view::npos) len = close + 1 - i;
    return std::nullopt;
  }
  if (e == 'x') {
    if (i + 2 >= body.size() || body[i + 2] != '{') return std::nullopt;
    const auto close = body.find('}', i + 3);
    if (close == std::string_view::npos || close == i + 3 || close - i > 12) return std::nullopt;
    unsigned long value = 0;
    for (std::size_t k = i + 3; k < close; ++k) {
      const char h = body[k];
      const int digit = h >= '0' && h <= '9'   ? h - '0'
                        : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned long>(digit);
    }
    len = close + 1 - i;
    if (value >= 0x7F) return std::nullopt;
    return static_cast<unsigned char>(value);
  }
  const auto u = static_cast<unsigned char>(e);
  if (u < 0x7F && !std::isalnum(u)) {
    len = 2;
    return u;
  }
  return std::nullopt;
}

// Calls `range(first, last)` for each maximal range of characters in `members`, in order.
template <typename F>
void for_each_ascii_range(const std::bitset<128>& members, F&& range) {
  std::size_t c = 0;
  while (c < members.size()) {
    if (!members.test(c)) {
      ++c;
      continue;
    }
    std::size_t last = c;
    while (last + 1 < members.size() && members.test(last + 1)) ++last;
    range(c, last);
    c = last + 1;
  }
}

// The instructions the engine gives the ASCII characters `members` of a class: one per
// maximal range, except that a range wholly within A-Z is left out when the class matches
// A-Z as it matches a-z (the a-z range then stands for both).
std::size_t ascii_range_instructions(const std::bitset<128>& members) {
  bool folds = true;
  for (std::size_t c = 'A'; c <= 'Z'; ++c) folds = folds && members.test(c) == members.test(c + 32);
  std::size_t n = 0;
  for_each_ascii_range(members, [&](std::size_t first, std::size_t last) {
    if (!(folds && first >= 'A' && last <= 'Z')) ++n;
  });
  return n;
}

// A class of wide members (properties, characters beyond ASCII) and plain ASCII members:
// its facts from those of the wide members alone, which classes differing only in their
// ASCII members share (\w translated, with a few punctuation characters added, is the
// common case), so that the wide part is measured once. The engine compiles the ASCII
// characters of a class apart from the rest, as `ascii_range_instructions` counts them, so
// the program is the wide members' program with their ASCII instructions replaced by the
// whole class's. Nothing when the class is not of that form (negated, nested, without ASCII
// members or without wide ones, or matching DEL, past which a range may run beyond ASCII):
// such a class is measured whole.
std::optional<AtomFacts> composed_class_facts(std::string_view atom, std::size_t& budget) {
  if (atom.size() < 3 || atom.front() != '[' || atom.back() != ']') return std::nullopt;
  const std::string_view body = atom.substr(1, atom.size() - 2);
  if (body.front() == '^' || body.front() == ']') return std::nullopt;
  std::string wide = "[";
  std::bitset<128> added;
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] == '[' || body[i] == ']') return std::nullopt;
    std::size_t len = 0;
    const auto lo = ascii_class_end(body, i, len);
    if (len == 0) return std::nullopt;
    std::size_t end = i + len;
    auto hi = lo;
    // A "-" between two members makes a range; a last "-" is a member of its own.
    if (end + 1 < body.size() && body[end] == '-') {
      if (body[end + 1] == '[' || body[end + 1] == ']') return std::nullopt;
      std::size_t len2 = 0;
      hi = ascii_class_end(body, end + 1, len2);
      if (len2 == 0) return std::nullopt;
      end += 1 + len2;
    }
    if (lo && hi && *lo <= *hi) {
      for (std::size_t c = *lo; c <= *hi; ++c) added.set(c);
    } else {
      wide.append(body.substr(i, end - i));
    }
    i = end;
  }
  if (added.none() || wide.size() == 1) return std::nullopt;
  wide.push_back(']');
  const auto members = atom_facts(wide, budget);
  if (!members || !members->ok) return std::nullopt;
  AtomFacts facts;
  facts.ok = true;
  facts.ascii = members->ascii | added;
  if (facts.ascii.test(0x7F)) return std::nullopt;
  const std::size_t own = ascii_range_instructions(members->ascii);
  if (members->size < own) return std::nullopt;
  facts.size = members->size - own + ascii_range_instructions(facts.ascii);
  return facts;
}

// The ASCII members of the class at the start of `text` (not negated, every member an ASCII
// character as `ascii_class_end` reads it), and the length of the class through its "]".
std::optional<std::pair<std::bitset<128>, std::size_t>> ascii_class_at_start(std::string_view text) {
  if (text.size() < 3 || text[0] != '[' || text[1] == '^' || text[1] == ']') return std::nullopt;
  std::bitset<128> members;
  std::size_t i = 1;
  while (i < text.size() && text[i] != ']') {
    if (text[i] == '[') return std::nullopt;
    std::size_t len = 0;
    const auto lo = ascii_class_end(text, i, len);
    if (len == 0) return std::nullopt;
    std::size_t end = i + len;
    auto hi = lo;
    if (end + 1 < text.size() && text[end] == '-' && text[end + 1] != ']') {
      if (text[end + 1] == '[') return std::nullopt;
      std::size_t len2 = 0;
      hi = ascii_class_end(text, end + 1, len2);
      if (len2 == 0) return std::nullopt;
      end += 1 + len2;
    }
    if (!lo || !hi || *lo > *hi) return std::nullopt;
    for (std::size_t c = *lo; c <= *hi; ++c) members.set(c);
    i = end;
  }
  if (i >= text.size() || members.none()) return std::nullopt;
  return std::make_pair(members, i + 1);
}

// The facts of `atom`, or nothing when `budget` allows no further measurement.
std::optional<AtomFacts> atom_facts(std::string_view atom, std::size_t& budget) {
  static std::mutex lock;
  static auto* known = new std::unordered_map<std::string, AtomFacts>();
  {
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = known->find(std::string(atom)); it != known->end()) return it->second;
  }
  std::optional<AtomFacts> facts = composed_class_facts(atom, budget);
  if (!facts) {
    if (budget == 0) return std::nullopt;
    --budget;
    facts = measure_atom(atom);
  }
  std::lock_guard<std::mutex> guard(lock);
  if (known->size() < MAX_MEASURED_ATOMS) known->emplace(std::string(atom), *facts);
  return facts;
}

std::size_t measured_atom(std::string_view atom, std::size_t& budget) {
  const auto facts = atom_facts(atom, budget);
  return facts ? facts->size : WIDEST_ATOM;
}

// Whether a class can be costed by counting: only ASCII members, not negated, no
// property or code-point escapes.
bool is_plain_ascii_class(std::string_view cls) {
  if (cls.size() >= 2 && cls[1] == '^') return false;
  for (std::size_t i = 0; i < cls.size(); ++i) {
    const auto b = static_cast<unsigned char>(cls[i]);
    if (b >= 0x80) return false;
    if (b == '\\' && i + 1 < cls.size()) {
      const char e = cls[i + 1];
      if (e == 'p' || e == 'P' || e == 'x' || e == 'u' || is_class_shorthand(e)) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

std::size_t measured_atom_count() { return atoms_measured.load(std::memory_order_relaxed); }

std::optional<RunOfOneClass> run_of_one_class(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with("^")) {
    rest.remove_prefix(1);
  } else if (rest.starts_with("\\A")) {
    rest.remove_prefix(2);
  } else {
    return std::nullopt;
  }
  const auto cls = ascii_class_at_start(rest);
  if (!cls) return std::nullopt;
  rest.remove_prefix(cls->second);
  RunOfOneClass run{cls->first, 0, 0};
  const auto number = [&rest](std::size_t& out) {
    std::size_t digits = 0;
    out = 0;
    while (digits < rest.size() && digits < 5 && rest[digits] >= '0' && rest[digits] <= '9') {
      out = out * 10 + static_cast<std::size_t>(rest[digits] - '0');
      ++digits;
    }
    rest.remove_prefix(digits);
    return digits > 0;
  };
  if (rest.starts_with("+") || rest.starts_with("*")) {
    run.min = rest[0] == '+' ? 1 : 0;
    run.max = RunOfOneClass::UNBOUNDED;
    rest.remove_prefix(1);
  } else if (rest.starts_with("{")) {
    rest.remove_prefix(1);
    if (!number(run.min)) return std::nullopt;
    if (rest.starts_with("}")) {
      run.max = run.min;
    } else if (rest.starts_with(",}")) {
      run.max = RunOfOneClass::UNBOUNDED;
      rest.remove_prefix(1);
    } else if (rest.starts_with(",")) {
      rest.remove_prefix(1);
      if (!number(run.max)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (!rest.starts_with("}")) return std::nullopt;
    rest.remove_prefix(1);
    // Past the engine's largest count the text is refused (and built by the other engine).
    if (run.min > MAX_REPEAT_COUNT || (run.max != RunOfOneClass::UNBOUNDED && (run.max > MAX_REPEAT_COUNT || run.max < run.min))) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (rest != "$" && rest != "\\z") return std::nullopt;
  return run;
}

AtomCost atom_cost(std::string_view atom) {
  std::size_t budget = MAX_MEASURED_PER_ESTIMATE;
  const auto facts = atom_facts(atom, budget);
  if (!facts) return AtomCost{WIDEST_ATOM, false, {}};
  return AtomCost{facts->size, facts->ok, facts->ascii};
}

AtomCost measured_atom_cost(std::string_view atom) {
  const AtomFacts facts = measure_atom(atom);
  return AtomCost{facts.size, facts.ok, facts.ascii};
}

std::size_t estimate_linear_program(std::string_view s) {
  struct Frame {
    double alternatives = 0;  // finished alternatives
    double sequence = 0;      // the alternative being read
  };
  constexpr double saturated = 1e18;
  std::vector<Frame> frames(1);
  std::size_t budget = MAX_MEASURED_PER_ESTIMATE;
  double last = 0;  // cost of the last atom, which a quantifier repeats
  auto add_atom = [&](double w) {
    frames.back().sequence += w;
    last = w;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    if (frames.back().sequence > saturated) return std::numeric_limits<std::size_t>::max();
    const char c = s[i];
    if (c == '\\') {
      const std::size_t len = escape_len(s, i);
      const char e = i + 1 < s.size() ? s[i + 1] : '\\';
      if (e == 'p' || e == 'P' || is_class_shorthand(e)) {
        add_atom(double(measured_atom(s.substr(i, len), budget)));
      } else if (e == 'x' || e == 'u') {
        add_atom(4);
      } else {
        add_atom(1);
      }
      i += len;
      continue;
    }
    if (c == '[') {
      const std::size_t len = class_len(s, i);
      if (len == 0) return std::numeric_limits<std::size_t>::max();
      const std::string_view cls = s.substr(i, len);
      add_atom(is_plain_ascii_class(cls) ? double(len) : double(measured_atom(cls, budget)));
      i += len;
      continue;
    }
    if (c == '.') {
      add_atom(double(measured_atom(".", budget)));
      ++i;
      continue;
    }
    if (c == '(') {
      std::size_t j = i + 1;
      if (j < s.size() && s[j] == '?') {
        ++j;
        if (j < s.size() && s[j] == 'P') ++j;
        if (j < s.size() && s[j] == '<' && j + 1 < s.size() && s[j + 1] != '=' && s[j + 1] != '!') {
          const auto close = s.find('>', j);
          j = close == std::string_view::npos ? s.size() : close + 1;
        } else {
          while (j < s.size() && (std::isalpha(static_cast<unsigned char>(s[j])) || s[j] == '-')) ++j;
          if (j < s.size() && s[j] == ')') {  // flags only: no group
            i = j + 1;
            continue;
          }
          if (j < s.size()) ++j;
        }
      }
      frames.emplace_back();
      last = 0;
      i = j;
      continue;
    }
    if (c == ')') {
      if (frames.size() > 1) {
        const Frame f = frames.back();
        frames.pop_back();
        add_atom(f.alternatives + f.sequence + 1);
      }
      ++i;
      continue;
    }
    if (c == '|') {
      Frame& f = frames.back();
      f.alternatives += f.sequence + 1;
      f.sequence = 0;
      last = 0;
      ++i;
      continue;
    }
    if (c == '*' || c == '+' || c == '?') {
      frames.back().sequence += 1;
      last = 0;
      ++i;
      continue;
    }
    if (c == '{') {
      if (auto r = counted_repeat_at(s, i)) {
        const double copies = r->max ? double(std::max<std::uint64_t>(*r->max, 1)) : double(r->min + 1);
        frames.back().sequence += last * (copies - 1) + copies;
        last = 0;
        i += r->len;
        continue;
      }
    }
    const std::size_t len = utf8_len_at(s, i);
    add_atom(double(len));
    i += len;
  }
  double total = 0;
  for (const Frame& f : frames) total += f.alternatives + f.sequence;
  return total >= saturated ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(total) + 3;
}

namespace {

// A class of exactly the given ASCII characters; a class that matches nothing when
// there are none.
std::string ascii_class(const std::bitset<128>& members) {
  if (members.none()) return "[^\\x{0}-\\x{10FFFF}]";
  std::string out = "[";
  for_each_ascii_range(members, [&out](std::size_t first, std::size_t last) {
    out.append(fmt::format("\\x{{{:X}}}", first));
    if (last > first) out.append(fmt::format("-\\x{{{:X}}}", last));
  });
  out.push_back(']');
  return out;
}

}  // namespace

std::optional<std::string> ascii_restricted(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t budget = MAX_MEASURED_PER_ESTIMATE;
  bool narrowed = false;
  auto restrict_atom = [&](std::string_view atom) {
    const auto facts = atom_facts(atom, budget);
    if (!facts || !facts->ok) return false;
    out.append(ascii_class(facts->ascii));
    narrowed = true;
    return true;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size()) {
      const char e = s[i + 1];
      // Inside \Q...\E every character is literal: too costly to follow.
      if (e == 'Q') return std::nullopt;
      const std::size_t len = escape_len(s, i);
      // A one-letter property such as \pL: the program size estimate reads it as "\p"
      // and a letter, far below its size, so the whole build is not one to defer.
      if ((e == 'p' || e == 'P') && len == 2) return std::nullopt;
      if (e == 'p' || e == 'P' || is_class_shorthand(e)) {
        if (!restrict_atom(s.substr(i, len))) return std::nullopt;
      } else {
        out.append(s.substr(i, len));
      }
      i += len;
      continue;
    }
    if (c == '[') {
      const std::size_t len = class_len(s, i);
      if (len == 0) return std::nullopt;
      const std::string_view cls = s.substr(i, len);
      if (is_plain_ascii_class(cls)) {
        out.append(cls);
      } else if (!restrict_atom(cls)) {
        return std::nullopt;
      }
      i += len;
      continue;
    }
    if (c == '.') {
      if (!restrict_atom(".")) return std::nullopt;
      ++i;
      continue;
    }
    if (c == '(' && i + 2 < s.size() && s[i + 1] == '?') {
      // Flags: case folding and "." matching a newline change what an atom matches.
      std::size_t j = i + 2;
      while (j < s.size() && std::string_view("imsU-").find(s[j]) != std::string_view::npos) {
        if (s[j] == 'i' || s[j] == 's') return std::nullopt;
        ++j;
      }
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  if (!narrowed) return std::nullopt;
  return out;
}

std::string translate(std::string_view text) {
  std::string t = pass_end_anchor(text);
  t = pass_utf16_escapes(t);
  t = posix_expansion(t);
  t = pass_not_other(t);
  t = pass_classes(t);
  t = pass_quantified_lookaround(std::move(t));
  t = pass_single_char_choices(t);
  return pass_split_repeats(t);
}

std::optional<std::string> adapt_for_linear(std::string_view text) { return adapt(text, Target::Linear); }

std::optional<std::string> adapt_for_backtracking(std::string_view text) {
  return adapt(text, Target::Backtracking);
}

}  // namespace formwork::patterns::ecma::detail

// regex.match, find, regex_split and regex_replace over RE2, with the process cache of compiled patterns;
// compiling is charged to the evaluation that asks.
#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/patterns/pattern_cache.hpp"
#include "formwork/rego/builtins/builtins.hpp"
#include "formwork/rego/limits.hpp"

namespace formwork::rego::builtins {

namespace {

// The compiled form of a pattern, held for the length of the call.
std::shared_ptr<const patterns::Compiled> compiled(Call& c, const std::string& pattern) {
  auto found = patterns::compile(pattern);
  if (found.compiled_now) c.budget.charge_compile(found.pattern->cost);
  return found.pattern;
}

// Charges one search of `p` through `bytes` of text, as its slowest automaton would cost.
void charge_search(Call& c, const patterns::Compiled& p, std::size_t bytes) {
  c.budget.charge(1 + std::min<std::uint64_t>(patterns::match_work(p, bytes) / limits::kInstructionBytesPerStep,
                                              std::uint64_t{1} << 62));
}

// One search of a loop through `s` from `from`, charged for what it may read
// (patterns::search_reach): before it runs when the pattern's matches have no bound, else as
// soon as it returns. False when nothing was found.
bool charged_search(Call& c, const patterns::Compiled& p, std::string_view s, std::size_t from,
                    re2::StringPiece* m, int groups) {
  const bool unbounded = p.max_match_bytes == patterns::kUnbounded;
  if (unbounded) charge_search(c, p, s.size() - from);
  const bool found = p.re->Match(s, from, s.size(), RE2::UNANCHORED, m, groups);
  if (!unbounded) {
    const std::size_t start = found ? static_cast<std::size_t>(m[0].data() - s.data()) : patterns::kUnbounded;
    charge_search(c, p, patterns::search_reach(p, from, s.size(), start));
  }
  return found;
}

Status match(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  if (!c.args[1].is_string()) return c.type_error(1, "string");
  auto p = compiled(c, c.args[0].as_string());
  if (!p->ok()) return c.fail("error parsing regexp: " + p->error);
  const std::string& text = c.args[1].as_string();
  charge_search(c, *p, text.size());
  return c.ok(Value::boolean(RE2::PartialMatch(text, *p->re)));
}

// A pattern argument compiled, or the error text of a pattern that does not compile.
std::shared_ptr<const patterns::Compiled> pattern_arg(Call& c, std::size_t i, Status& st) {
  st = Status::Ok;
  if (!c.args[i].is_string()) {
    st = c.type_error(i, "string");
    return nullptr;
  }
  auto p = compiled(c, c.args[i].as_string());
  if (!p->ok()) {
    st = c.fail("error parsing regexp: " + p->error);
    return nullptr;
  }
  return p;
}

std::size_t rune_width(std::string_view s, std::size_t at) {
  std::size_t i = at + 1;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i - at;
}

// Each match in order, at most `limit` (all when negative), as the matched text and its groups
// (an unmatched group is empty); an empty match right after the previous match is skipped and
// the search always moves on by at least one character. `k` returns false to stop. Each search
// is charged for the text it may read (charged_search).
template <class K>
void each_match(const patterns::Compiled& p, std::string_view s, std::int64_t limit, Call& c, K&& k) {
  const RE2& re = *p.re;
  const int groups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> m(static_cast<std::size_t>(groups));
  std::size_t pos = 0;
  std::ptrdiff_t prev_end = -1;
  std::int64_t found = 0;
  while ((limit < 0 || found < limit) && pos <= s.size()) {
    if (!charged_search(c, p, s, pos, m.data(), groups)) break;
    std::size_t b = static_cast<std::size_t>(m[0].data() - s.data());
    std::size_t e = b + m[0].size();
    bool accept = true;
    if (e == pos) {
      if (static_cast<std::ptrdiff_t>(b) == prev_end) accept = false;
      pos += pos < s.size() ? rune_width(s, pos) : 1;
    } else {
      pos = e;
    }
    prev_end = static_cast<std::ptrdiff_t>(e);
    if (!accept) continue;
    ++found;
    if (!k(b, e, m)) break;
  }
}

Status is_valid(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  return c.ok(Value::boolean(compiled(c, c.args[0].as_string())->ok()));
}

// (pattern, text, n): the first n matches (all when n is negative), each as `one` makes it.
template <class One>
Status matches_n(Call& c, const char* what, One&& one) {
  Status st;
  auto held = pattern_arg(c, 0, st);
  const RE2* re = held ? held->re.get() : nullptr;
  if (re == nullptr) return st;
  if (!c.args[1].is_string()) return c.type_error(1, "string");
  std::int64_t n;
  if (!c.args[2].is_number() || !c.args[2].integral(&n)) return c.type_error(2, "integer number");
  std::vector<Value> out;
  each_match(*held, c.args[1].as_string(), n, c, [&](std::size_t, std::size_t, const auto& m) {
    c.grow(out.size(), what);
    out.push_back(one(m));
    return true;
  });
  return c.ok_array(std::move(out));
}

Status find_n(Call& c) {
  return matches_n(c, "regex.find_n", [](const auto& m) { return Value::string(std::string(m[0])); });
}

Status find_all_submatch_n(Call& c) {
  return matches_n(c, "regex.find_all_string_submatch_n", [](const auto& m) {
    std::vector<Value> row;
    for (const auto& g : m) row.push_back(Value::string(g.data() == nullptr ? std::string() : std::string(g)));
    return Value::array(std::move(row));
  });
}

Status regex_split(Call& c) {
  Status st;
  auto held = pattern_arg(c, 0, st);
  const RE2* re = held ? held->re.get() : nullptr;
  if (re == nullptr) return st;
  if (!c.args[1].is_string()) return c.type_error(1, "string");
  std::string_view s = c.args[1].as_string();
  std::vector<Value> out;
  if (s.empty()) {
    out.push_back(Value::string(""));
    return c.ok_array(std::move(out));
  }
  std::size_t beg = 0;
  std::size_t end = 0;
  each_match(*held, s, -1, c, [&](std::size_t b, std::size_t e, const auto&) {
    c.grow(out.size(), "regex.split");
    end = b;
    if (e != 0) out.push_back(Value::string(std::string(s.substr(beg, end - beg))));
    beg = e;
    return true;
  });
  if (end != s.size()) out.push_back(Value::string(std::string(s.substr(beg))));
  return c.ok_array(std::move(out));
}

bool name_char(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// The replacement with `$1`, `${1}`, `$name`, `${name}` and `$$` expanded; a `$` that starts
// no reference stays as it is.
void expand(std::string& out, std::string_view repl, const RE2& re, const std::vector<re2::StringPiece>& m) {
  for (std::size_t i = 0; i < repl.size(); ++i) {
    if (repl[i] != '$' || i + 1 >= repl.size()) {
      out.push_back(repl[i]);
      continue;
    }
    if (repl[i + 1] == '$') {
      out.push_back('$');
      ++i;
      continue;
    }
    std::string_view name;
    std::size_t next;
    if (repl[i + 1] == '{') {
      std::size_t close = repl.find('}', i + 2);
      name = close == std::string_view::npos ? std::string_view() : repl.substr(i + 2, close - i - 2);
      next = close;
      bool ok = !name.empty() && std::all_of(name.begin(), name.end(), name_char);
      if (!ok) {
        out.push_back('$');
        continue;
      }
    } else {
      std::size_t j = i + 1;
      while (j < repl.size() && name_char(repl[j])) ++j;
      if (j == i + 1) {
        out.push_back('$');
        continue;
      }
      name = repl.substr(i + 1, j - i - 1);
      next = j - 1;
    }
    int group = -1;
    if (std::all_of(name.begin(), name.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
      group = name.size() < 6 ? std::stoi(std::string(name)) : -1;
    } else {
      auto it = re.NamedCapturingGroups().find(std::string(name));
      if (it != re.NamedCapturingGroups().end()) group = it->second;
    }
    if (group >= 0 && static_cast<std::size_t>(group) < m.size() && m[static_cast<std::size_t>(group)].data() != nullptr) {
      out += m[static_cast<std::size_t>(group)];
    }
    i = next;
  }
}

Status regex_replace(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  Status st;
  auto held = pattern_arg(c, 1, st);
  const RE2* re = held ? held->re.get() : nullptr;
  if (re == nullptr) return st;
  if (!c.args[2].is_string()) return c.type_error(2, "string");
  std::string_view s = c.args[0].as_string();
  std::string_view repl = c.args[2].as_string();
  const int groups = re->NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> m(static_cast<std::size_t>(groups));
  std::string out;
  std::size_t search = 0;
  std::size_t last_end = 0;
  while (search <= s.size()) {
    if (!charged_search(c, *held, s, search, m.data(), groups)) break;
    std::size_t b = static_cast<std::size_t>(m[0].data() - s.data());
    std::size_t e = b + m[0].size();
    out += s.substr(last_end, b - last_end);
    // No replacement for an empty match right after another match.
    if (e > last_end || b == 0) expand(out, repl, *re, m);
    c.grow(out.size(), "regex.replace");
    last_end = e;
    std::size_t width = search < s.size() ? rune_width(s, search) : 1;
    search = search + width > e ? search + width : e;
  }
  out += s.substr(std::min(last_end, s.size()));
  return c.ok_text(std::move(out));
}

// A glob as a regular expression: `*` any run of characters other than the delimiters, `**`
// any run at all, `?` one character other than a delimiter, `[...]` and `[!...]` classes,
// `{a,b}` alternatives, `\x` the character x.
bool glob_regex(std::string_view g, const std::string& delims, std::string& out) {
  std::string not_delim = delims.empty() ? "." : "[^" + delims + "]";
  int braces = 0;
  for (std::size_t i = 0; i < g.size(); ++i) {
    char ch = g[i];
    if (ch == '*') {
      if (i + 1 < g.size() && g[i + 1] == '*') {
        out += ".*";
        ++i;
      } else {
        out += not_delim + "*";
      }
    } else if (ch == '?') {
      out += not_delim;
    } else if (ch == '[') {
      std::size_t close = g.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      std::string_view body = g.substr(i + 1, close - i - 1);
      out += "[";
      if (!body.empty() && body[0] == '!') {
        out += "^";
        body.remove_prefix(1);
      }
      for (char b : body) {
        if (b == '\\' || b == '[' || b == ']' || b == '^') out.push_back('\\');
        out.push_back(b);
      }
      out += "]";
      i = close;
    } else if (ch == '{') {
      out += "(?:";
      ++braces;
    } else if (ch == '}' && braces > 0) {
      out += ")";
      --braces;
    } else if (ch == ',' && braces > 0) {
      out += "|";
    } else if (ch == '\\' && i + 1 < g.size()) {
      out += RE2::QuoteMeta(std::string(1, g[++i]));
    } else {
      out += RE2::QuoteMeta(std::string(1, ch));
    }
  }
  return braces == 0;
}

Status glob_match(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  if (!c.args[2].is_string()) return c.type_error(2, "string");
  std::string delims;
  const Value& d = c.args[1];
  if (d.is_array()) {
    for (const auto& x : d.items()) {
      if (!x.is_string()) return c.type_error(1, "array of strings");
      for (char ch : x.as_string()) {
        if (ch == '\\' || ch == ']' || ch == '^' || ch == '-' || ch == '[') delims.push_back('\\');
        delims.push_back(ch);
      }
    }
    if (d.items().empty()) delims = "\\.";  // no delimiters given: "." separates
  } else if (!d.is_null()) {
    return c.type_error(1, "array of strings or null");
  }
  std::string re = "(?s)^(?:";
  if (!glob_regex(c.args[0].as_string(), delims, re)) {
    return c.fail("glob.match: unexpected end of input in pattern " + c.args[0].as_string());
  }
  re += ")$";
  auto p = compiled(c, re);
  if (!p->ok()) return c.fail("glob.match: invalid pattern " + c.args[0].as_string());
  charge_search(c, *p, c.args[2].as_string().size());
  return c.ok(Value::boolean(RE2::PartialMatch(c.args[2].as_string(), *p->re)));
}

}  // namespace

void add_regex(std::vector<Builtin>& t) {
  t.push_back({"glob.match", 3, glob_match});
  t.push_back({"regex.match", 2, match});
  t.push_back({"regex.is_valid", 1, is_valid});
  t.push_back({"regex.find_n", 3, find_n});
  t.push_back({"regex.find_all_string_submatch_n", 3, find_all_submatch_n});
  t.push_back({"regex.split", 2, regex_split});
  t.push_back({"regex.replace", 3, regex_replace});
}

}  // namespace formwork::rego::builtins

// to_upper, to_lower, substring, regex_replace, url_decode: each maps every string argument to
// one result; values that are not strings are passed over.
#include <re2/re2.h>

#include <algorithm>
#include <cctype>

#include "formwork/guard/builtins.hpp"
#include "formwork/guard/limits.hpp"
#include "formwork/patterns/pattern_cache.hpp"

namespace formwork::guard::builtin_fns {

namespace {
template <class F>
void each_string(const ArgValues& vals, F&& f) {
  for (const Value* v : vals)
    if (v->is_string()) f(v->as_string());
}

// Like each_string, with the string's size charged to the evaluation before `f` builds its
// result from it; the first charge refused ends the loop with its error in `err`.
template <class F>
void each_charged(const ArgValues& vals, std::string& err, F&& f) {
  for (const Value* v : vals) {
    if (!v->is_string()) continue;
    err = charge_bytes(v->as_string().size());
    if (!err.empty()) return;
    f(v->as_string());
  }
}

bool one_int(const ArgValues& a, int64_t& out) {
  if (a.size() != 1 || a[0]->kind() != Value::Kind::Int) return false;
  out = a[0]->as_int();
  return true;
}
}  // namespace

std::string to_upper(std::span<const ArgValues> args, std::vector<Value>& out) {
  std::string err;
  each_charged(args[0], err, [&](const std::string& s) {
    std::string r = s;
    for (char& c : r)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(Value::string(std::move(r)));
  });
  return err;
}

std::string to_lower(std::span<const ArgValues> args, std::vector<Value>& out) {
  std::string err;
  each_charged(args[0], err, [&](const std::string& s) {
    std::string r = s;
    for (char& c : r)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.push_back(Value::string(std::move(r)));
  });
  return err;
}

// substring(text, from, to): bytes [from, to); a string too short for the range is passed over.
std::string substring(std::span<const ArgValues> args, std::vector<Value>& out) {
  int64_t from = 0, to = 0;
  if (!one_int(args[1], from) || !one_int(args[2], to)) return "the bounds must be integers";
  std::string err;
  each_string(args[0], [&](const std::string& s) {
    if (!err.empty() || from < 0 || to < from || static_cast<uint64_t>(to) > s.size()) return;
    err = charge_bytes(static_cast<uint64_t>(to - from));
    if (!err.empty()) return;
    out.push_back(Value::string(s.substr(static_cast<size_t>(from), static_cast<size_t>(to - from))));
  });
  return err;
}

namespace {
// `${1}` or `${name}` at `i` of a replacement: the group's number (0 to 9), or -1.
int braced_group(const std::string& rep, size_t i, const RE2& re) {
  if (rep.compare(i, 2, "${") != 0) return -1;
  size_t close = rep.find('}', i + 2);
  if (close == std::string::npos || close == i + 2) return -1;
  std::string name = rep.substr(i + 2, close - i - 2);
  int group = -1;
  if (name.find_first_not_of("0123456789") == std::string::npos) {
    group = name.size() <= 2 ? std::stoi(name) : -1;
  } else {
    auto it = re.NamedCapturingGroups().find(name);
    if (it != re.NamedCapturingGroups().end()) group = it->second;
  }
  return group >= 0 && group <= 9 ? group : -1;
}

// Whether a `${...}` reference starts at `i` (a group that does not exist reads as nothing).
bool braced_reference(const std::string& rep, size_t i) {
  if (rep.compare(i, 2, "${") != 0) return false;
  size_t close = rep.find('}', i + 2);
  if (close == std::string::npos || close == i + 2) return false;
  for (size_t k = i + 2; k < close; ++k) {
    char c = rep[k];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}
}  // namespace

std::string charge_search(const patterns::Compiled& p, size_t bytes) {
  return charge_steps(1 + patterns::match_work(p, bytes) / limits::kInstructionBytesPerStep);
}

// Every match of `p` in `s` replaced by `rewrite` (RE2's \\1 form), as RE2::GlobalReplace does it
// (an empty match right after a match is skipped, and the search moves on by one character),
// with each search charged for the text it may read. False with
// `err` set when the budget is spent or the result grows too long.
bool replace_all(const std::string& s, const patterns::Compiled& p, const std::string& rewrite, std::string& r,
                 std::string& err) {
  const RE2& re = *p.re;
  const int groups = std::min(re.NumberOfCapturingGroups(), RE2::MaxSubmatch(rewrite)) + 1;
  std::vector<re2::StringPiece> m(static_cast<size_t>(groups));
  size_t pos = 0;
  const char* last_end = nullptr;
  bool any = false;
  while (pos <= s.size()) {
    // Charged for what the search may read (patterns::search_reach): before it runs when the
    // pattern's matches have no bound, else as soon as it returns.
    const bool unbounded = p.max_match_bytes == patterns::kUnbounded;
    if (unbounded) err = charge_search(p, s.size() - pos);
    if (!err.empty()) return false;
    const bool found = re.Match(s, pos, s.size(), RE2::UNANCHORED, m.data(), groups);
    if (!unbounded) {
      const size_t start = found ? static_cast<size_t>(m[0].data() - s.data()) : patterns::kUnbounded;
      err = charge_search(p, patterns::search_reach(p, pos, s.size(), start));
      if (!err.empty()) return false;
    }
    if (!found) break;
    const size_t b = static_cast<size_t>(m[0].data() - s.data());
    r.append(s, pos, b - pos);
    if (m[0].data() == last_end && m[0].empty()) {
      // No empty match where the last one ended: the next character is kept and passed.
      size_t width = 1;
      while (pos + width < s.size() && (static_cast<unsigned char>(s[pos + width]) & 0xC0) == 0x80) ++width;
      if (pos < s.size()) r.append(s, pos, std::min(width, s.size() - pos));
      pos += width;
      continue;
    }
    re.Rewrite(&r, rewrite, m.data(), groups);
    if (r.size() > limits::kMaxBuiltText) {
      err = "result longer than " + std::to_string(limits::kMaxBuiltText) + " bytes";
      return false;
    }
    pos = b + m[0].size();
    last_end = m[0].data() + m[0].size();
    any = true;
  }
  if (!any) {
    r = s;
    return true;
  }
  if (pos < s.size()) r.append(s, pos, s.size() - pos);
  return true;
}

// regex_replace(text, pattern, replacement): every match replaced; $1..$9, ${1}..${9} and
// ${name} name groups.
std::string regex_replace(std::span<const ArgValues> args, std::vector<Value>& out) {
  if (args[1].size() != 1 || !args[1][0]->is_string()) return "the pattern must be one string";
  if (args[2].size() != 1 || !args[2][0]->is_string()) return "the replacement must be one string";
  auto found = patterns::compile(args[1][0]->as_string());
  if (found.compiled_now) {
    std::string over = charge_compile(found.pattern->cost);
    if (!over.empty()) return over;
  }
  if (!found.pattern->ok()) return "invalid regular expression: " + found.pattern->error;
  const RE2& re = *found.pattern->re;
  // RE2 writes groups as \1; the rule language writes them as $1.
  std::string rewrite;
  const std::string& rep = args[2][0]->as_string();
  for (size_t i = 0; i < rep.size(); ++i) {
    if (rep[i] == '$' && i + 1 < rep.size() && rep[i + 1] >= '0' && rep[i + 1] <= '9') {
      rewrite += '\\';
      rewrite += rep[++i];
    } else if (braced_reference(rep, i)) {
      int group = braced_group(rep, i, re);
      if (group >= 0 && group <= re.NumberOfCapturingGroups()) {
        rewrite += '\\';
        rewrite += static_cast<char>('0' + group);
      }
      i = rep.find('}', i);
    } else if (rep[i] == '\\') {
      rewrite += "\\\\";
    } else {
      rewrite += rep[i];
    }
  }
  std::string error;
  if (!re.CheckRewriteString(rewrite, &error)) return "invalid replacement: " + error;
  std::string err;
  each_charged(args[0], err, [&](const std::string& s) {
    if (!err.empty()) return;
    std::string r;
    if (!replace_all(s, *found.pattern, rewrite, r, err)) return;
    if (r.size() > limits::kMaxBuiltText) {
      err = "result longer than " + std::to_string(limits::kMaxBuiltText) + " bytes";
      return;
    }
    // What the replacement added beyond the text it started from.
    err = charge_bytes(r.size() - std::min(r.size(), s.size()));
    if (!err.empty()) return;
    out.push_back(Value::string(std::move(r)));
  });
  return err;
}

std::string url_decode(std::span<const ArgValues> args, std::vector<Value>& out) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string err;
  each_charged(args[0], err, [&](const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
        r += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
        i += 2;
      } else if (s[i] == '+') {
        r += ' ';
      } else {
        r += s[i];
      }
    }
    out.push_back(Value::string(std::move(r)));
  });
  return err;
}

}  // namespace formwork::guard::builtin_fns

// String builtins; lengths and offsets count code points.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "formwork/rego/builtins/builtins.hpp"
#include "formwork/rego/limits.hpp"

namespace formwork::rego::builtins {

namespace {

// Byte offsets of each code point start, plus the end.
std::vector<std::size_t> starts(std::string_view s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  }
  out.push_back(s.size());
  return out;
}

#define STR_ARG(i)                                                  \
  if (!c.args[i].is_string()) return c.type_error(i, "string");    \
  const std::string& a##i = c.args[i].as_string()

Status concat(Call& c) {
  STR_ARG(0);
  const Value& coll = c.args[1];
  if (!coll.is_array() && !coll.is_set()) return c.type_error(1, "one of {array, set}");
  std::uint64_t size = 0;
  for (const auto& x : coll.items()) {
    if (!x.is_string()) return c.type_error(1, "one of {array, set} of strings");
    size += x.as_string().size() + a0.size();
  }
  c.budget.charge_bytes(size);
  std::string out;
  out.reserve(size);
  bool first = true;
  for (const auto& x : coll.items()) {
    if (!first) out += a0;
    first = false;
    out += x.as_string();
  }
  return c.ok(Value::string(std::move(out)));
}

Status contains(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  return c.ok(Value::boolean(a0.find(a1) != std::string::npos));
}

Status startswith(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  return c.ok(Value::boolean(a0.compare(0, a1.size(), a1) == 0 && a0.size() >= a1.size()));
}

Status endswith(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  return c.ok(Value::boolean(a0.size() >= a1.size() &&
                             a0.compare(a0.size() - a1.size(), a1.size(), a1) == 0));
}

Status indexof(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  std::size_t at = a0.find(a1);
  if (at == std::string::npos) return c.ok(Value::integer(-1));
  return c.ok(Value::integer(static_cast<std::int64_t>(utf8_length(std::string_view(a0).substr(0, at)))));
}

// Simple case mapping of one code point over the alphabets with one-to-one case pairs: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic. Other code points stay as they are.
std::uint32_t to_case(std::uint32_t cp, bool up) {
  auto in = [cp](std::uint32_t lo, std::uint32_t hi) { return cp >= lo && cp <= hi; };
  if (up) {
    if (in('a', 'z') || (in(0xE0, 0xFE) && cp != 0xF7) || (in(0x3B1, 0x3C9) && cp != 0x3C2) ||
        in(0x430, 0x44F)) {
      return cp - 0x20;
    }
    if (in(0x450, 0x45F)) return cp - 0x50;
    if (in(0x100, 0x17F) && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 &&
        cp != 0x17F) {
      bool odd_lower = !(in(0x139, 0x148) || in(0x179, 0x17E));
      if ((cp % 2 == 1) == odd_lower) return cp - 1;
    }
    return cp;
  }
  if (in('A', 'Z') || (in(0xC0, 0xDE) && cp != 0xD7) || (in(0x391, 0x3A9) && cp != 0x3A2) ||
      in(0x410, 0x42F)) {
    return cp + 0x20;
  }
  if (in(0x400, 0x40F)) return cp + 0x50;
  if (in(0x100, 0x17F) && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 &&
      cp != 0x17F) {
    bool even_upper = !(in(0x139, 0x148) || in(0x179, 0x17E));
    if ((cp % 2 == 0) == even_upper) return cp + 1;
  }
  return cp;
}

std::string map_case(const std::string& s, bool up) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 1;
    if (i + len > s.size()) len = 1;
    std::uint32_t cp = len == 1 ? b0 : (b0 & (0x7F >> len));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    std::uint32_t m = (len == 1 && b0 >= 0x80) || len > 2 ? cp : to_case(cp, up);
    if (m == cp) {
      out.append(s, i, len);
    } else if (m < 0x80) {
      out.push_back(static_cast<char>(m));
    } else {
      out.push_back(static_cast<char>(0xC0 | (m >> 6)));
      out.push_back(static_cast<char>(0x80 | (m & 0x3F)));
    }
    i += len;
  }
  return out;
}

Status lower(Call& c) {
  STR_ARG(0);
  c.budget.charge_bytes(a0.size());
  return c.ok(Value::string(map_case(a0, false)));
}

Status upper(Call& c) {
  STR_ARG(0);
  c.budget.charge_bytes(a0.size());
  return c.ok(Value::string(map_case(a0, true)));
}

Status replace(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  STR_ARG(2);
  std::string out;
  if (a1.empty()) {
    auto st = starts(a0);
    c.budget.charge_bytes(a0.size() + st.size() * a2.size());
    out += a2;
    for (std::size_t i = 0; i + 1 < st.size(); ++i) {
      out.append(a0, st[i], st[i + 1] - st[i]);
      out += a2;
    }
    return c.ok(Value::string(std::move(out)));
  }
  // Count the matches first, so that the result's size is charged before it is built.
  std::uint64_t matches = 0;
  for (std::size_t at = a0.find(a1); at != std::string::npos; at = a0.find(a1, at + a1.size())) {
    ++matches;
  }
  c.budget.charge_bytes(a0.size() + matches * a2.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t at = a0.find(a1, pos);
    if (at == std::string::npos) break;
    out.append(a0, pos, at - pos);
    out += a2;
    pos = at + a1.size();
  }
  out.append(a0, pos, std::string::npos);
  return c.ok(Value::string(std::move(out)));
}

Status split(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  std::vector<Value> out;
  c.budget.charge_bytes(a0.size());
  if (a1.empty()) {
    auto st = starts(a0);
    c.budget.charge_elements(st.size());
    for (std::size_t i = 0; i + 1 < st.size(); ++i) {
      out.push_back(Value::string(a0.substr(st[i], st[i + 1] - st[i])));
    }
    return c.ok(Value::array(std::move(out)));
  }
  std::size_t pos = 0;
  for (;;) {
    std::size_t at = a0.find(a1, pos);
    c.budget.charge_elements(1);
    if (at == std::string::npos) {
      out.push_back(Value::string(a0.substr(pos)));
      break;
    }
    out.push_back(Value::string(a0.substr(pos, at - pos)));
    pos = at + a1.size();
  }
  return c.ok(Value::array(std::move(out)));
}

Status substring(Call& c) {
  STR_ARG(0);
  std::int64_t start;
  std::int64_t len;
  if (!c.args[1].is_number()) return c.type_error(1, "number");
  if (!c.args[2].is_number()) return c.type_error(2, "number");
  if (!c.args[1].integral(&start)) return c.fail("operand 2 must be integer number but got floating-point number");
  if (!c.args[2].integral(&len)) return c.fail("operand 3 must be integer number but got floating-point number");
  if (start < 0) return c.fail("negative offset");
  auto st = starts(a0);
  std::size_t n = st.size() - 1;
  if (static_cast<std::size_t>(start) >= n) return c.ok(Value::string(""));
  std::size_t end = len < 0 ? n : std::min(n, static_cast<std::size_t>(start) + static_cast<std::size_t>(len));
  std::size_t b = st[static_cast<std::size_t>(start)];
  c.budget.charge_bytes(st[end] - b);
  return c.ok(Value::string(a0.substr(b, st[end] - b)));
}

bool in_cutset(std::string_view cut, std::string_view s, std::size_t b, std::size_t e) {
  std::string_view ch = s.substr(b, e - b);
  auto cs = starts(cut);
  for (std::size_t i = 0; i + 1 < cs.size(); ++i) {
    if (cut.substr(cs[i], cs[i + 1] - cs[i]) == ch) return true;
  }
  return false;
}

std::string trim_with(const std::string& s, const std::string& cut, bool left, bool right) {
  auto st = starts(s);
  std::size_t lo = 0;
  std::size_t hi = st.size() - 1;
  while (left && lo < hi && in_cutset(cut, s, st[lo], st[lo + 1])) ++lo;
  while (right && hi > lo && in_cutset(cut, s, st[hi - 1], st[hi])) --hi;
  return s.substr(st[lo], st[hi] - st[lo]);
}

Status trim(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  c.budget.charge_bytes(a0.size());
  return c.ok(Value::string(trim_with(a0, a1, true, true)));
}
Status trim_left(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  c.budget.charge_bytes(a0.size());
  return c.ok(Value::string(trim_with(a0, a1, true, false)));
}
Status trim_right(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  c.budget.charge_bytes(a0.size());
  return c.ok(Value::string(trim_with(a0, a1, false, true)));
}
Status trim_space(Call& c) {
  STR_ARG(0);
  // ASCII white space and the Unicode space characters.
  static const std::string kSpace =
      " \t\n\r\v\f\u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007"
      "\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000";
  c.budget.charge_bytes(a0.size());
  return c.ok(Value::string(trim_with(a0, kSpace, true, true)));
}
Status trim_prefix(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  if (a0.compare(0, a1.size(), a1) == 0 && a0.size() >= a1.size()) {
    c.budget.charge_bytes(a0.size() - a1.size());
    return c.ok(Value::string(a0.substr(a1.size())));
  }
  return c.ok(c.args[0]);
}
Status trim_suffix(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  if (a0.size() >= a1.size() && a0.compare(a0.size() - a1.size(), a1.size(), a1) == 0) {
    c.budget.charge_bytes(a0.size() - a1.size());
    return c.ok(Value::string(a0.substr(0, a0.size() - a1.size())));
  }
  return c.ok(c.args[0]);
}

Status format_int(Call& c) {
  if (!c.args[0].is_number()) return c.type_error(0, "number");
  if (!c.args[1].is_number()) return c.type_error(1, "number");
  std::int64_t base;
  if (!c.args[1].integral(&base) || (base != 2 && base != 8 && base != 10 && base != 16)) {
    return c.fail("operand 2 must be one of {2, 8, 10, 16}");
  }
  double d = c.args[0].as_double();
  std::int64_t n = c.args[0].is_int() ? c.args[0].as_int() : static_cast<std::int64_t>(std::trunc(d));
  bool neg = n < 0;
  std::uint64_t u = neg ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  std::string digits;
  do {
    digits.push_back("0123456789abcdef"[u % static_cast<std::uint64_t>(base)]);
    u /= static_cast<std::uint64_t>(base);
  } while (u != 0);
  if (neg) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return c.ok(Value::string(std::move(digits)));
}

// Go-style quoting for %q.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto u = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", u);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out += "\"";
  return out;
}

// The text %v and %s give a value: strings bare, everything else as Rego writes it.
std::string plain(const Value& v) {
  if (v.is_string()) return v.as_string();
  return to_string(v);
}

Status sprintf_(Call& c) {
  STR_ARG(0);
  if (!c.args[1].is_array()) return c.type_error(1, "array");
  const auto& vals = c.args[1].items();
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < a0.size(); ++i) {
    char ch = a0[i];
    if (ch != '%') {
      // Literal text up to the next verb, charged as one piece.
      std::size_t end = a0.find('%', i);
      if (end == std::string::npos) end = a0.size();
      c.budget.charge_bytes(end - i);
      out.append(a0, i, end - i);
      i = end - 1;
      continue;
    }
    std::size_t b = i++;
    while (i < a0.size() && std::string_view("+-# 0").find(a0[i]) != std::string_view::npos) ++i;
    while (i < a0.size() && std::isdigit(static_cast<unsigned char>(a0[i]))) ++i;
    if (i < a0.size() && a0[i] == '.') {
      ++i;
      while (i < a0.size() && std::isdigit(static_cast<unsigned char>(a0[i]))) ++i;
    }
    if (i >= a0.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = a0[i];
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    std::string spec = a0.substr(b, i - b);
    if (spec.size() > 6) {
      out += "%!(BADWIDTH)";
      ++next;
      continue;
    }
    if (next >= vals.size()) {
      out += "%!";
      out.push_back(verb);
      out += "(MISSING)";
      continue;
    }
    const Value& v = vals[next++];
    char buf[512];
    std::string text;
    switch (verb) {
      case 's':
      case 'v':
        text = plain(v);
        if (spec.size() > 1) {
          std::snprintf(buf, sizeof buf, (spec + "s").c_str(), text.c_str());
          text = buf;
        }
        break;
      case 'q':
        text = v.is_string() ? quote(v.as_string()) : plain(v);
        break;
      case 'd': {
        std::int64_t n;
        if (v.is_number() && v.integral(&n)) {
          std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), static_cast<long long>(n));
          text = buf;
        } else {
          text = "%!d(" + plain(v) + ")";
        }
        break;
      }
      case 'x':
      case 'X':
      case 'o':
      case 'b': {
        std::int64_t n;
        if (v.is_number() && v.integral(&n) && verb != 'b') {
          std::snprintf(buf, sizeof buf, (spec + "ll" + verb).c_str(), static_cast<long long>(n));
          text = buf;
        } else if (v.is_string() && (verb == 'x' || verb == 'X')) {
          for (unsigned char u : v.as_string()) {
            std::snprintf(buf, sizeof buf, verb == 'x' ? "%02x" : "%02X", u);
            text += buf;
          }
        } else {
          text = std::string("%!") + verb + "(" + plain(v) + ")";
        }
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        if (v.is_number()) {
          std::snprintf(buf, sizeof buf, (spec + verb).c_str(), v.as_double());
          text = buf;
        } else {
          text = std::string("%!") + verb + "(" + plain(v) + ")";
        }
        break;
      case 't':
        text = v.is_bool() ? (v.as_bool() ? "true" : "false") : "%!t(" + plain(v) + ")";
        break;
      default:
        text = std::string("%!") + verb + "(" + plain(v) + ")";
    }
    c.budget.charge_bytes(text.size());
    out += text;
  }
  if (next < vals.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < vals.size(); ++k) {
      if (k > next) out += ", ";
      std::string text = plain(vals[k]);
      c.budget.charge_bytes(text.size());
      out += text;
    }
    out += ")";
  }
  return c.ok(Value::string(std::move(out)));
}

#undef STR_ARG

}  // namespace

void add_strings(std::vector<Builtin>& t) {
  t.push_back({"concat", 2, concat});
  t.push_back({"contains", 2, contains});
  t.push_back({"startswith", 2, startswith});
  t.push_back({"endswith", 2, endswith});
  t.push_back({"indexof", 2, indexof});
  t.push_back({"lower", 1, lower});
  t.push_back({"upper", 1, upper});
  t.push_back({"replace", 3, replace});
  t.push_back({"split", 2, split});
  t.push_back({"substring", 3, substring});
  t.push_back({"trim", 2, trim});
  t.push_back({"trim_left", 2, trim_left});
  t.push_back({"trim_right", 2, trim_right});
  t.push_back({"trim_prefix", 2, trim_prefix});
  t.push_back({"trim_suffix", 2, trim_suffix});
  t.push_back({"trim_space", 1, trim_space});
  t.push_back({"format_int", 2, format_int});
  t.push_back({"sprintf", 2, sprintf_});
}

}  // namespace formwork::rego::builtins

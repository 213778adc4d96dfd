// String builtins; lengths and offsets count code points.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "formwork/rego/bignum.hpp"
#include "formwork/rego/bounded_text.hpp"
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
  // memmem's search is linear in the text whatever it holds; the string's own find tries each
  // place where the first byte occurs, so a long run of that byte costs a comparison per byte.
  return c.ok(Value::boolean(a1.empty() || memmem(a0.data(), a0.size(), a1.data(), a1.size()) != nullptr));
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

// The characters of a cutset, indexed once per call: each character's bytes (at most four)
// as one number.
class Cutset {
 public:
  explicit Cutset(std::string_view cut) {
    auto cs = starts(cut);
    for (std::size_t i = 0; i + 1 < cs.size(); ++i) chars_.insert(key(cut.substr(cs[i], cs[i + 1] - cs[i])));
  }
  bool has(std::string_view ch) const { return chars_.count(key(ch)) != 0; }

 private:
  // A character of more than four bytes (not UTF-8) is kept by its first four and its length.
  static std::uint64_t key(std::string_view ch) {
    std::uint64_t k = ch.size();
    for (std::size_t i = 0; i < ch.size() && i < 4; ++i) k = (k << 8) | static_cast<unsigned char>(ch[i]);
    return k;
  }
  std::unordered_set<std::uint64_t> chars_;
};

std::string trim_with(const std::string& s, const std::string& cut, bool left, bool right) {
  auto st = starts(s);
  const Cutset set(cut);
  const auto in_cutset = [&](std::size_t b, std::size_t e) { return set.has(std::string_view(s).substr(b, e - b)); };
  std::size_t lo = 0;
  std::size_t hi = st.size() - 1;
  while (left && lo < hi && in_cutset(st[lo], st[lo + 1])) ++lo;
  while (right && hi > lo && in_cutset(st[hi - 1], st[hi])) --hi;
  return s.substr(st[lo], st[hi] - st[lo]);
}

Status trim(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  c.budget.charge_bytes(a0.size() + a1.size());
  return c.ok(Value::string(trim_with(a0, a1, true, true)));
}
Status trim_left(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  c.budget.charge_bytes(a0.size() + a1.size());
  return c.ok(Value::string(trim_with(a0, a1, true, false)));
}
Status trim_right(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  c.budget.charge_bytes(a0.size() + a1.size());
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

// The digits of `u` in `base` (2 to 16), most significant first; `width` pads with zeros.
void append_digits(std::string& out, std::uint64_t u, std::uint64_t base, std::size_t width) {
  std::string digits;
  do {
    digits.push_back("0123456789abcdef"[u % base]);
    u /= base;
  } while (u != 0);
  if (digits.size() < width) digits.append(width - digits.size(), '0');
  out.append(digits.rbegin(), digits.rend());
}

// The integer part of a number no 64-bit integer holds, in `base`, by wide arithmetic charged
// to the evaluation: divided by the largest power of the base below 10^9, a limb's worth of
// digits at a time.
Status format_wide(Call& c, const Value& v, std::uint64_t base) {
  BigNumber n;
  if (!big::of(v, n)) return c.fail("operand 1 must be a finite number");
  const bool negative = n.negative;
  n.negative = false;
  std::uint64_t work = 0;
  if (n.exp < 0) {
    // Drop the fraction: divide the coefficient by 10^-exp, toward zero.
    if (static_cast<std::size_t>(-static_cast<std::int64_t>(n.exp)) >= big::digits(n)) return c.ok_text("0");
    BigNumber scale;
    big::parse("1" + std::string(static_cast<std::size_t>(-static_cast<std::int64_t>(n.exp)), '0'), scale);
    n.exp = 0;
    BigNumber q;
    BigNumber r;
    big::divmod(n, scale, q, r, work);
    n = std::move(q);
  }
  std::string out;
  if (base == 10) {
    out = big::text(n);
  } else {
    std::uint64_t chunk = base;
    std::size_t width = 1;
    while (chunk * base < 1000000000) {
      chunk *= base;
      ++width;
    }
    BigNumber divisor;
    big::of(Value::integer(static_cast<std::int64_t>(chunk)), divisor);
    std::vector<std::uint64_t> parts;  // least significant first
    while (!n.limbs.empty()) {
      c.budget.charge(1 + n.limbs.size());
      BigNumber q;
      BigNumber r;
      big::divmod(n, divisor, q, r, work);
      parts.push_back(r.limbs.empty() ? 0 : r.limbs[0]);
      n = std::move(q);
    }
    if (parts.empty()) parts.push_back(0);
    for (std::size_t i = parts.size(); i-- > 0;) append_digits(out, parts[i], base, i + 1 == parts.size() ? 0 : width);
  }
  c.budget.charge(work);
  if (negative && out != "0") out.insert(out.begin(), '-');
  return c.ok_text(std::move(out));
}

Status format_int(Call& c) {
  if (!c.args[0].is_number()) return c.type_error(0, "number");
  if (!c.args[1].is_number()) return c.type_error(1, "number");
  std::int64_t base;
  if (!c.args[1].integral(&base) || (base != 2 && base != 8 && base != 10 && base != 16)) {
    return c.fail("operand 2 must be one of {2, 8, 10, 16}");
  }
  std::int64_t n;
  if (c.args[0].is_int()) {
    n = c.args[0].as_int();
  } else {
    // Truncated toward zero; past the 64-bit range (a wide integer, or a double that large)
    // the digits come from wide arithmetic instead of a conversion that would overflow.
    const double d = std::trunc(c.args[0].as_double());
    if (c.args[0].is_big() || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
      return format_wide(c, c.args[0], static_cast<std::uint64_t>(base));
    }
    n = static_cast<std::int64_t>(d);
  }
  bool neg = n < 0;
  std::uint64_t u = neg ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  std::string digits;
  if (neg) digits.push_back('-');
  append_digits(digits, u, static_cast<std::uint64_t>(base), 0);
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
// Written no further than the evaluation may still build.
std::string plain(Call& c, const Value& v) {
  if (v.is_string()) return v.as_string();
  BoundedText text = c.budget.text_builder();
  if (!to_string(v, text)) {
    if (text.full()) (void)c.ok_built(std::move(text));  // ends the evaluation
    return "<number>";
  }
  return std::move(text).take();
}

// One conversion's flags, width and precision (-1 when not written).
struct Spec {
  bool left = false;
  bool zero = false;
  std::string flags;
  int width = -1;
  int precision = -1;
};

Spec read_spec(std::string_view s) {
  Spec sp;
  std::size_t i = 1;  // after '%'
  for (; i < s.size() && std::string_view("+-# 0").find(s[i]) != std::string_view::npos; ++i) {
    if (s[i] == '-') sp.left = true;
    if (s[i] == '0') sp.zero = true;
    sp.flags.push_back(s[i]);
  }
  auto digits = [&](int& out) {
    out = 0;
    // Saturates well below the int range: a longer number of digits is charged, never wrapped.
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
      if (out < 100000000) out = out * 10 + (s[i] - '0');
  };
  if (i < s.size() && s[i] != '.') digits(sp.width);
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits(sp.precision);
  }
  return sp;
}

// The first `n` characters of a UTF-8 text (all of it when it is shorter).
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; i < s.size() && k < n; ++k) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

// `text` padded with blanks to the spec's width, counted in characters.
void pad_into(std::string& out, std::string_view text, const Spec& sp) {
  std::size_t len = utf8_length(text);
  std::size_t fill = sp.width > 0 && len < static_cast<std::size_t>(sp.width)
                         ? static_cast<std::size_t>(sp.width) - len
                         : 0;
  if (!sp.left) out.append(fill, sp.zero ? '0' : ' ');
  out += text;
  if (sp.left) out.append(fill, ' ');
}

// A number through the C formatter, with the flags, width and precision as written.
template <class T>
std::string c_format(const Spec& sp, const char* conv, T v) {
  std::string f = "%" + sp.flags;
  if (sp.width >= 0) f += std::to_string(sp.width);
  if (sp.precision >= 0) f += "." + std::to_string(sp.precision);
  f += conv;
  int n = std::snprintf(nullptr, 0, f.c_str(), v);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), f.c_str(), v);
  out.resize(static_cast<std::size_t>(n));
  return out;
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
    std::string_view spec = std::string_view(a0).substr(b, i - b);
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
    Spec sp = read_spec(spec);
    // Padding and precision are charged before anything is formatted with them.
    c.budget.charge_bytes(static_cast<std::uint64_t>(std::max(sp.width, 0)) +
                          static_cast<std::uint64_t>(std::max(sp.precision, 0)));
    std::string text;
    bool padded = false;  // numbers come padded from the C formatter
    switch (verb) {
      case 's':
      case 'v':
        text = plain(c, v);
        if (sp.precision >= 0) text = std::string(first_chars(text, static_cast<std::size_t>(sp.precision)));
        break;
      case 'q':
        text = v.is_string() ? quote(v.as_string()) : plain(c, v);
        break;
      case 'd': {
        std::int64_t n;
        if (v.is_number() && v.integral(&n)) {
          text = c_format(sp, "lld", static_cast<long long>(n));
          padded = true;
        } else if (v.is_big() && big::is_integer(v.big_number())) {
          text = plain(c, v);
        } else {
          text = "%!d(" + plain(c, v) + ")";
        }
        break;
      }
      case 'x':
      case 'X':
      case 'o':
      case 'b': {
        std::int64_t n;
        if (v.is_number() && v.integral(&n) && verb != 'b') {
          const char* conv = verb == 'x' ? "llx" : (verb == 'X' ? "llX" : "llo");
          text = c_format(sp, conv, static_cast<long long>(n));
          padded = true;
        } else if (v.is_string() && (verb == 'x' || verb == 'X')) {
          // The precision counts the bytes of the text that are written out.
          std::string_view bytes = v.as_string();
          if (sp.precision >= 0) bytes = bytes.substr(0, static_cast<std::size_t>(sp.precision));
          const char* hex = verb == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
          for (unsigned char u : bytes) {
            text.push_back(hex[u >> 4]);
            text.push_back(hex[u & 15]);
          }
        } else {
          text = std::string("%!") + verb + "(" + plain(c, v) + ")";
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
          const char conv[2] = {verb, '\0'};
          text = c_format(sp, conv, v.as_double());
          padded = true;
        } else {
          text = std::string("%!") + verb + "(" + plain(c, v) + ")";
        }
        break;
      case 't':
        text = v.is_bool() ? (v.as_bool() ? "true" : "false") : "%!t(" + plain(c, v) + ")";
        break;
      default:
        text = std::string("%!") + verb + "(" + plain(c, v) + ")";
    }
    c.budget.charge_bytes(text.size());
    if (padded) {
      out += text;
    } else {
      pad_into(out, text, sp);
    }
  }
  if (next < vals.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < vals.size(); ++k) {
      if (k > next) out += ", ";
      std::string text = plain(c, vals[k]);
      c.budget.charge_bytes(text.size());
      out += text;
    }
    out += ")";
  }
  return c.ok(Value::string(std::move(out)));
}

// Each pattern key replaced by its value, left to right; where several keys match at one
// place, the first in key order wins.
// At each place the first pattern (in key order) found there is replaced. Patterns are tried
// only where their first byte stands, and each place is charged for the patterns it may try.
Status replace_n(Call& c) {
  if (!c.args[0].is_object()) return c.type_error(0, "object");
  STR_ARG(1);
  for (const auto& [k, v] : c.args[0].entries()) {
    if (!k.is_string() || !v.is_string()) return c.type_error(0, "object of strings");
  }
  const auto& pats = c.args[0].entries();
  c.budget.charge(pats.size());
  std::vector<std::vector<std::size_t>> by_first(256);
  std::vector<std::uint64_t> bytes_of(256, 0);  // the key bytes of each first byte's patterns
  for (std::size_t p = 0; p < pats.size(); ++p) {
    const std::string& key = pats[p].first.as_string();
    if (key.empty()) continue;
    by_first[static_cast<unsigned char>(key[0])].push_back(p);
    bytes_of[static_cast<unsigned char>(key[0])] += key.size();
  }
  std::string out;
  for (std::size_t i = 0; i < a1.size();) {
    const auto first = static_cast<unsigned char>(a1[i]);
    const auto& tried = by_first[first];
    // Every pattern that may be tried here (a few steps each: its text is read from wherever
    // it lives), and the bytes it may compare, before trying.
    c.budget.charge(1 + 4 * tried.size() + bytes_of[first] / limits::kBytesPerStep);
    bool hit = false;
    for (std::size_t p : tried) {
      const std::string& key = pats[p].first.as_string();
      if (a1.compare(i, key.size(), key) == 0) {
        out += pats[p].second.as_string();
        c.grow(out.size(), "strings.replace_n");
        i += key.size();
        hit = true;
        break;
      }
    }
    if (!hit) out.push_back(a1[i++]);
  }
  return c.ok_text(std::move(out));
}

// A string, or the strings of an array or set.
bool strings_of(const Value& v, std::vector<std::string_view>& out) {
  if (v.is_string()) {
    out.push_back(v.as_string());
    return true;
  }
  if (!v.is_array() && !v.is_set()) return false;
  for (const auto& x : v.items()) {
    if (!x.is_string()) return false;
    out.push_back(x.as_string());
  }
  return true;
}

Status any_match(Call& c, bool prefix) {
  std::vector<std::string_view> search;
  std::vector<std::string_view> base;
  if (!strings_of(c.args[0], search)) return c.type_error(0, "one of {string, array, set} of strings");
  if (!strings_of(c.args[1], base)) return c.type_error(1, "one of {string, array, set} of strings");
  for (auto s : search) {
    for (auto b : base) {
      c.budget.charge(1);
      if (s.size() >= b.size() && (prefix ? s.substr(0, b.size()) : s.substr(s.size() - b.size())) == b) {
        return c.ok(Value::boolean(true));
      }
    }
  }
  return c.ok(Value::boolean(false));
}
Status any_prefix_match(Call& c) { return any_match(c, true); }
Status any_suffix_match(Call& c) { return any_match(c, false); }

Status count_(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  if (a1.empty()) return c.ok(Value::integer(static_cast<std::int64_t>(utf8_length(a0) + 1)));
  std::int64_t n = 0;
  for (std::size_t at = a0.find(a1); at != std::string::npos; at = a0.find(a1, at + a1.size())) ++n;
  return c.ok(Value::integer(n));
}

Status reverse(Call& c) {
  STR_ARG(0);
  std::vector<std::size_t> at = starts(a0);
  std::string out;
  out.reserve(a0.size());
  for (std::size_t k = at.size() - 1; k > 0; --k) out.append(a0, at[k - 1], at[k] - at[k - 1]);
  return c.ok_text(std::move(out));
}

// Every place the text occurs, overlapping ones included, in code points.
Status indexof_n(Call& c) {
  STR_ARG(0);
  STR_ARG(1);
  std::vector<Value> out;
  if (a1.empty()) return c.ok_array(std::move(out));
  std::size_t chars = 0;
  std::size_t counted = 0;
  for (std::size_t at = a0.find(a1); at != std::string::npos; at = a0.find(a1, at + 1)) {
    c.grow(out.size(), "indexof_n");
    chars += utf8_length(std::string_view(a0).substr(counted, at - counted));
    counted = at;
    out.push_back(Value::integer(static_cast<std::int64_t>(chars)));
  }
  return c.ok_array(std::move(out));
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
  t.push_back({"strings.replace_n", 2, replace_n});
  t.push_back({"strings.any_prefix_match", 2, any_prefix_match});
  t.push_back({"strings.any_suffix_match", 2, any_suffix_match});
  t.push_back({"strings.count", 2, count_});
  t.push_back({"strings.reverse", 1, reverse});
  t.push_back({"indexof_n", 2, indexof_n});
}

}  // namespace formwork::rego::builtins

// Encodings: base64, base64url, hex, URL queries and JSON text.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/rego/bounded_text.hpp"
#include "formwork/rego/builtins/builtins.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego::builtins {

namespace {

constexpr std::string_view kStd = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string b64_encode(std::string_view in, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(n >> s) & 63]);
  }
  std::size_t rest = in.size() - i;
  if (rest > 0) {
    unsigned n = static_cast<unsigned char>(in[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    if (rest == 2) out.push_back(alphabet[(n >> 6) & 63]);
    if (pad) out.append(rest == 1 ? 2 : 1, '=');
  }
  return out;
}

// Strict decoding; `bad` receives the offset of the first byte that does not fit, or npos.
std::string b64_decode(std::string_view in, std::string_view alphabet, std::size_t& bad) {
  bad = std::string::npos;
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  std::size_t end = in.size();
  while (end > 0 && in[end - 1] == '=') --end;
  if (in.size() - end > 2 || in.size() % 4 != 0) {
    bad = in.size() % 4 != 0 ? in.size() / 4 * 4 : end;
    return out;
  }
  for (std::size_t i = 0; i < end; ++i) {
    std::size_t v = alphabet.find(in[i]);
    if (v == std::string_view::npos) {
      bad = i;
      return out;
    }
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

Status base64_encode(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  return c.ok_text(b64_encode(c.args[0].as_string(), kStd, true));
}

Status base64_decode(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  std::size_t bad;
  std::string out = b64_decode(c.args[0].as_string(), kStd, bad);
  if (bad != std::string::npos) return c.fail("illegal base64 data at input byte " + std::to_string(bad));
  return c.ok_text(std::move(out));
}

Status base64_is_valid(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  std::size_t bad;
  b64_decode(c.args[0].as_string(), kStd, bad);
  return c.ok(Value::boolean(bad == std::string::npos));
}

Status base64url_encode(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  return c.ok_text(b64_encode(c.args[0].as_string(), kUrl, true));
}

Status base64url_encode_no_pad(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  return c.ok_text(b64_encode(c.args[0].as_string(), kUrl, false));
}

// Padding is optional in base64url.
Status base64url_decode(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  std::string in = c.args[0].as_string();
  if (in.find('=') == std::string::npos && in.size() % 4 != 0) in.append(4 - in.size() % 4, '=');
  std::size_t bad;
  std::string out = b64_decode(in, kUrl, bad);
  if (bad != std::string::npos) return c.fail("illegal base64 data at input byte " + std::to_string(bad));
  return c.ok_text(std::move(out));
}

Status hex_encode(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  std::string out;
  for (unsigned char u : c.args[0].as_string()) {
    out.push_back("0123456789abcdef"[u >> 4]);
    out.push_back("0123456789abcdef"[u & 15]);
  }
  return c.ok_text(std::move(out));
}

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

Status hex_decode(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  const std::string& in = c.args[0].as_string();
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 2) {
    int hi = hex_digit(in[i]);
    if (hi < 0) return c.fail(std::string("encoding/hex: invalid byte: '") + in[i] + "'");
    if (i + 1 >= in.size()) return c.fail("encoding/hex: odd length hex string");
    int lo = hex_digit(in[i + 1]);
    if (lo < 0) return c.fail(std::string("encoding/hex: invalid byte: '") + in[i + 1] + "'");
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return c.ok_text(std::move(out));
}

// Query escaping: letters, digits and "-_.~" stay, a blank becomes "+", the rest "%XX".
std::string query_escape(std::string_view s) {
  std::string out;
  for (unsigned char u : s) {
    if (std::isalnum(u) || u == '-' || u == '_' || u == '.' || u == '~') {
      out.push_back(static_cast<char>(u));
    } else if (u == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back("0123456789ABCDEF"[u >> 4]);
      out.push_back("0123456789ABCDEF"[u & 15]);
    }
  }
  return out;
}

bool query_unescape(std::string_view s, std::string& out, std::string& err) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%') {
      int hi = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? hex_digit(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        err = "invalid URL escape \"" + std::string(s.substr(i, 3)) + "\"";
        return false;
      }
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return true;
}

Status urlquery_encode(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  return c.ok_text(query_escape(c.args[0].as_string()));
}

Status urlquery_decode(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  std::string out;
  std::string err;
  if (!query_unescape(c.args[0].as_string(), out, err)) return c.fail(err);
  return c.ok_text(std::move(out));
}

// Keys in order, each value (a string, or every string of an array or set) as key=value.
Status urlquery_encode_object(Call& c) {
  if (!c.args[0].is_object()) return c.type_error(0, "object");
  BoundedText out = c.budget.text_builder();
  auto add = [&](const std::string& k, const Value& v) {
    if (out.full()) return;
    if (out.size() != 0) out.push_back('&');
    out.append(query_escape(k));
    out.push_back('=');
    out.append(query_escape(v.as_string()));
  };
  for (const auto& [k, v] : c.args[0].entries()) {
    if (!k.is_string()) return c.type_error(0, "object with string keys");
    if (v.is_string()) {
      add(k.as_string(), v);
      continue;
    }
    if (!v.is_array() && !v.is_set()) return c.type_error(0, "object of strings, arrays or sets of strings");
    for (const auto& x : v.items()) {
      if (!x.is_string()) return c.type_error(0, "object of strings, arrays or sets of strings");
      add(k.as_string(), x);
      if (out.full()) return c.ok_built(std::move(out));
    }
  }
  return c.ok_built(std::move(out));
}

Status urlquery_decode_object(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  const std::string& s = c.args[0].as_string();
  std::vector<std::pair<std::string, std::vector<Value>>> groups;
  std::size_t b = 0;
  while (b <= s.size()) {
    std::size_t e = s.find('&', b);
    if (e == std::string::npos) e = s.size();
    std::string_view part(s.data() + b, e - b);
    if (!part.empty()) {
      std::size_t eq = part.find('=');
      std::string key;
      std::string val;
      std::string err;
      if (!query_unescape(part.substr(0, eq), key, err) ||
          (eq != std::string_view::npos && !query_unescape(part.substr(eq + 1), val, err))) {
        return c.fail(err);
      }
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
      if (it == groups.end()) {
        groups.emplace_back(key, std::vector<Value>{});
        it = groups.end() - 1;
      }
      c.grow(it->second.size(), "urlquery.decode_object");
      it->second.push_back(Value::string(std::move(val)));
    }
    b = e + 1;
  }
  std::vector<Entry> out;
  for (auto& [k, vs] : groups) out.emplace_back(Value::string(k), Value::array(std::move(vs)));
  return c.ok_object(std::move(out));
}

Status json_marshal(Call& c) {
  BoundedText out = c.budget.text_builder();
  if (!to_json(c.args[0], out)) {
    if (out.full()) return c.ok_built(std::move(out));
    return c.fail("json: unsupported value");
  }
  return c.ok_built(std::move(out));
}

Status json_unmarshal(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  auto v = parse_json(c.args[0].as_string());
  if (!v.ok()) return c.fail(v.error().text);
  return c.ok(v.value());
}

Status json_is_valid(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  return c.ok(Value::boolean(parse_json(c.args[0].as_string()).ok()));
}

}  // namespace

void add_encoding(std::vector<Builtin>& t) {
  t.push_back({"base64.encode", 1, base64_encode});
  t.push_back({"base64.decode", 1, base64_decode});
  t.push_back({"base64.is_valid", 1, base64_is_valid});
  t.push_back({"base64url.encode", 1, base64url_encode});
  t.push_back({"base64url.encode_no_pad", 1, base64url_encode_no_pad});
  t.push_back({"base64url.decode", 1, base64url_decode});
  t.push_back({"hex.encode", 1, hex_encode});
  t.push_back({"hex.decode", 1, hex_decode});
  t.push_back({"urlquery.encode", 1, urlquery_encode});
  t.push_back({"urlquery.decode", 1, urlquery_decode});
  t.push_back({"urlquery.encode_object", 1, urlquery_encode_object});
  t.push_back({"urlquery.decode_object", 1, urlquery_decode_object});
  t.push_back({"json.marshal", 1, json_marshal});
  t.push_back({"json.unmarshal", 1, json_unmarshal});
  t.push_back({"json.is_valid", 1, json_is_valid});
}

}  // namespace formwork::rego::builtins

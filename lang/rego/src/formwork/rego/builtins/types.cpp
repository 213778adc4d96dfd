// Type tests, type_name and to_number.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "formwork/rego/bignum.hpp"
#include "formwork/rego/builtins/builtins.hpp"

namespace formwork::rego::builtins {

namespace {

// One instantiation per kind, so each table row in add_types can hold a plain function taking only
// the call. The answer is a boolean for a value of any kind, never an error.
template <Value::Kind K>
Status is_kind(Call& c) {
  return c.ok(Value::boolean(c.args[0].kind() == K));
}

Status type_name(Call& c) { return c.ok(Value::string(kind_name(c.args[0].kind()))); }

Status to_number(Call& c) {
  const Value& v = c.args[0];
  switch (v.kind()) {
    case Value::Kind::Null:
      return c.ok(Value::integer(0));
    case Value::Kind::Bool:
      return c.ok(Value::integer(v.as_bool() ? 1 : 0));
    case Value::Kind::Number:
      return c.ok(v);
    case Value::Kind::String: {
      const std::string& s = v.as_string();
      // Decimal numbers only: no hex, inf or nan spellings, no surrounding space.
      std::size_t i = 0;
      // One optional sign, at the very front. strtoll accepts a leading plus as well, so "+5"
      // becomes 5.
      if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
      std::size_t digits = 0;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        ++i;
        ++digits;
      }
      bool is_float = false;
      if (i < s.size() && s[i] == '.') {
        is_float = true;
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
          ++i;
          // Digits on both sides of the point go into one count, so "1." and ".5" have the digit
          // that is needed, while "." and "-" end with zero and fail below.
          ++digits;
        }
      }
      if (digits > 0 && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        is_float = true;
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        std::size_t ed = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
          ++i;
          ++ed;
        }
        // An exponent without digits spoils the whole text: "1e" and "1e+" reuse the zero digit
        // count to fail at the next test.
        if (ed == 0) digits = 0;
      }
      // Stopping short of the end means a foreign character, so "12a" and "0x10" fail here.
      if (digits == 0 || i != s.size()) return c.fail("invalid syntax");
      if (!is_float) {
        // strtoll reports overflow through errno and does not clear it on success, so it has to be
        // reset first. "9223372036854775808" is one past the largest 64-bit value: errno is set
        // and the text goes on to big::literal instead.
        errno = 0;
        long long n = std::strtoll(s.c_str(), nullptr, 10);
        if (errno == 0) return c.ok(Value::integer(n));
      }
      Value out;
      switch (big::literal(s, out)) {
        case big::Parsed::Ok:
          return c.ok(std::move(out));
        case big::Parsed::TooLong:
          c.budget.exhausted(too_many_digits());
        case big::Parsed::Malformed:
          break;
      }
      return c.fail("invalid syntax");
    }
    default:
      return c.type_error(0, "one of {null, boolean, number, string}");
  }
}

}  // namespace

void add_types(std::vector<Builtin>& t) {
  t.push_back({"is_null", 1, is_kind<Value::Kind::Null>});
  t.push_back({"is_boolean", 1, is_kind<Value::Kind::Bool>});
  t.push_back({"is_number", 1, is_kind<Value::Kind::Number>});
  t.push_back({"is_string", 1, is_kind<Value::Kind::String>});
  t.push_back({"is_array", 1, is_kind<Value::Kind::Array>});
  t.push_back({"is_object", 1, is_kind<Value::Kind::Object>});
  t.push_back({"type_name", 1, type_name});
  t.push_back({"to_number", 1, to_number});
}

}  // namespace formwork::rego::builtins

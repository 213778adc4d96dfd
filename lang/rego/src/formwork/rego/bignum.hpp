#pragma once
// Numbers beyond what a 64-bit integer or a double holds exactly: integers wider than 64 bits
// (exact under +, -, *, / and %) and decimals whose digits or exponent no double keeps (exact
// under comparison only; arithmetic on them goes through the nearest double). At most
// limits::kMaxNumberDigits digits, so no hostile number costs unbounded time or memory.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/rego/value.hpp"

namespace formwork::rego {

struct BigNumber {
  bool negative = false;
  // The coefficient's magnitude in base 10^9, least significant limb first, no zero limb on
  // top (empty for zero).
  std::vector<std::uint32_t> limbs;
  // The value is the coefficient times 10^exp: 0 for an integer; below 0, with no trailing
  // zero digit in the coefficient, for a number with a fraction.
  std::int32_t exp = 0;
};

namespace big {

enum class Parsed { Ok, Malformed, TooLong };
// A decimal number as Rego and JSON write it (sign, digits, fraction, exponent).
Parsed parse(std::string_view text, BigNumber& out);
// The number as a value: a 64-bit integer when it fits, a double when the double's shortest
// form denotes exactly this number, else a big number.
Value value(BigNumber n);
// A number literal or JSON number: parsed, then as `value`, except that a number with a
// fraction or exponent stays a double while the double holds it as written and, when it is
// whole, exactly. Malformed and TooLong as from `parse`.
Parsed literal(std::string_view text, Value& out);
// Any number value as a big number (a double by its shortest decimal form); false for NaN and
// infinities.
bool of(const Value& v, BigNumber& out);
bool is_integer(const BigNumber& n);
std::size_t digits(const BigNumber& n);  // decimal digits of the coefficient
std::string text(const BigNumber& n);
int compare(const BigNumber& a, const BigNumber& b);
// Integer arithmetic (both operands integers). False when the result would have more than
// the allowed digits; `work` gains the limb operations done.
bool add(const BigNumber& a, const BigNumber& b, BigNumber& out, std::uint64_t& work);
bool sub(const BigNumber& a, const BigNumber& b, BigNumber& out, std::uint64_t& work);
bool mul(const BigNumber& a, const BigNumber& b, BigNumber& out, std::uint64_t& work);
// Truncated division: the quotient rounds toward zero and the remainder takes the dividend's
// sign. `b` is not zero.
void divmod(const BigNumber& a, const BigNumber& b, BigNumber& q, BigNumber& r, std::uint64_t& work);

}  // namespace big

}  // namespace formwork::rego

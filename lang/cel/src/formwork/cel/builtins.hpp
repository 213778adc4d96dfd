#pragma once
// Standard functions: each family contributes rows to one registry table.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel/limits.hpp"
#include "formwork/cel/value.hpp"

namespace formwork::cel {

// 128-bit integers for exact nanosecond arithmetic on durations and timestamps.
__extension__ typedef __int128 Int128;

struct CallArgs {
  std::span<const Value> args;  // receiver first for a member call
  Budget& budget;
};

using BuiltinFn = Value (*)(CallArgs& call);

enum class Style : std::uint8_t { Global, Member, Both };

struct Builtin {
  std::string_view name;
  Style style;
  int min_args;  // counting the receiver
  int max_args;
  BuiltinFn fn;
};

// Each family's rows.
std::vector<Builtin> operator_builtins();
std::vector<Builtin> string_builtins();
std::vector<Builtin> conversion_builtins();
std::vector<Builtin> time_builtins();
std::vector<Builtin> container_builtins();

// The registry: every row of every family, looked up by name.
const std::vector<const Builtin*>* find_builtins(std::string_view name);

// Shared helpers.
Value no_overload(std::string_view fn, std::span<const Value> args);
bool is_number(const Value& v);
// Orders two values of comparable kinds: -1, 0, 1; 2 when they cannot be ordered
// (different kinds, NaN).
int compare(const Value& a, const Value& b);

// Time helpers shared by conversions and accessors.
bool parse_timestamp(std::string_view text, Instant& out);
bool parse_duration(std::string_view text, Instant& out);
std::string format_timestamp(Instant t);
std::string format_duration(Instant d);
bool valid_timestamp(Instant t);
bool valid_duration(Instant d);
std::string format_double(double d);

}  // namespace formwork::cel

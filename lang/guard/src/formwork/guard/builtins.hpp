#pragma once
// Built-in functions usable on the right of `let`. Each family lives in its own file and
// contributes rows to the one table in builtins.cpp.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/guard/value.hpp"

namespace formwork::guard {

// The values of one argument: the resolved results of a query, or one literal.
using ArgValues = std::vector<const Value*>;

// A builtin either fills `out` and returns an empty string, or returns an error text.
using BuiltinFn = std::string (*)(std::span<const ArgValues> args, std::vector<Value>& out);

struct Builtin {
  const char* name;
  size_t min_args;
  size_t max_args;
  BuiltinFn fn;
};

// The table, and a hashed lookup by name (nullptr when unknown).
std::span<const Builtin> builtins();
const Builtin* find_builtin(std::string_view name, int* index);

namespace builtin_fns {
// collections
std::string count(std::span<const ArgValues> args, std::vector<Value>& out);
std::string join(std::span<const ArgValues> args, std::vector<Value>& out);
// strings
std::string to_upper(std::span<const ArgValues> args, std::vector<Value>& out);
std::string to_lower(std::span<const ArgValues> args, std::vector<Value>& out);
std::string substring(std::span<const ArgValues> args, std::vector<Value>& out);
std::string regex_replace(std::span<const ArgValues> args, std::vector<Value>& out);
std::string url_decode(std::span<const ArgValues> args, std::vector<Value>& out);
// conversions
std::string json_parse(std::span<const ArgValues> args, std::vector<Value>& out);
std::string parse_int(std::span<const ArgValues> args, std::vector<Value>& out);
std::string parse_float(std::span<const ArgValues> args, std::vector<Value>& out);
std::string parse_string(std::span<const ArgValues> args, std::vector<Value>& out);
std::string parse_boolean(std::span<const ArgValues> args, std::vector<Value>& out);
std::string parse_char(std::span<const ArgValues> args, std::vector<Value>& out);
// time
std::string now(std::span<const ArgValues> args, std::vector<Value>& out);
std::string parse_epoch(std::span<const ArgValues> args, std::vector<Value>& out);
}  // namespace builtin_fns

}  // namespace formwork::guard

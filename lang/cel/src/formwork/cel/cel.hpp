#pragma once
// Our CEL interpreter: compile an expression once, evaluate it against a context of
// variables and host functions.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "formwork/cel/value.hpp"

namespace formwork::cel {

// A compile or evaluation failure. Compile errors carry the 1-based line and column
// of the offending text; evaluation errors carry the position of the failing part.
struct Error {
  std::string message;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // "message" or "line L, column C: message".
  std::string text() const;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}          // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}      // NOLINT(google-explicit-constructor)
  bool ok() const { return v_.index() == 0; }
  const T& value() const { return std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

struct CompileOptions {
  bool macros = true;     // expand has/all/exists/exists_one/map/filter
  std::string container;  // namespace tried before the root when resolving names
};

class Program {
 public:
  // The functions the expression calls, each once, in the order they first appear.
  // Operators are listed by names that are not identifiers ("_+_", "_[_]", "@in").
  const std::vector<std::string>& functions() const;

  struct Impl;
  explicit Program(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  const Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

Result<Program> compile(std::string_view expression, const CompileOptions& options = {});

// A host function receives its evaluated arguments (the receiver first for a method
// call) and returns a value or an error message.
using HostResult = std::variant<Value, std::string>;
using HostFunction = std::function<HostResult(std::span<const Value> args)>;

class Context {
 public:
  // A name given again replaces the earlier variable or function.
  void set_variable(std::string name, Value value);
  void set_function(std::string name, HostFunction fn);
  // The variable's value is unknown: results that depend on it are unknown.
  void set_unknown(std::string name);

  const Value* variable(std::string_view name) const;
  const HostFunction* function(std::string_view name) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Value, Hash, std::equal_to<>> vars_;
  std::unordered_map<std::string, HostFunction, Hash, std::equal_to<>> fns_;
};

// Evaluates to a value (possibly Kind::Unknown) or an error naming what failed. `cost`, when
// given, receives the steps the evaluation was charged (also when it failed). `step_limit`
// bounds the cost (Limits::kMaxCost when not given; a larger one is taken as that).
Result<Value> evaluate(const Program& program, const Context& context, std::uint64_t* cost = nullptr,
                       std::uint64_t step_limit = UINT64_MAX);

// Limits on hostile expressions; each is reported as an error.
struct Limits {
  static constexpr std::size_t kMaxExpressionBytes = 64 * 1024;
  static constexpr int kMaxNesting = 256;
  static constexpr std::uint64_t kMaxCost = 10'000'000;
  static constexpr std::size_t kMaxOutputBytes = 16 * 1024 * 1024;
};

}  // namespace formwork::cel

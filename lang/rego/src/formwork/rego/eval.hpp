#pragma once
// Top-down evaluation of a compiled program: one evaluator per rule path or query, with its
// own memo of rule values and function results, step budget and depth bound.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formwork/rego/compiler.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego::eval {

struct Options {
  bool strict = true;
  std::uint64_t step_limit = 0;
  std::string package;  // named in the step-limit error
  // The host functions by call slot; the program's own when null.
  const std::vector<const compile::NativeDef*>* natives = nullptr;
};

struct Outcome {
  std::optional<Error> error;
  std::uint64_t steps = 0;
};

// The value at a path under `data` (path without the leading "data").
Result<std::optional<Value>> rule_path(const compile::Program& p, const Value& data,
                                       const std::optional<Value>& input,
                                       const std::vector<Value>& path, const Options& o,
                                       std::uint64_t& steps);

Result<std::vector<Bindings>> query(const compile::Program& p, const Value& data,
                                    const std::optional<Value>& input, const compile::Query& q,
                                    const Options& o, std::uint64_t& steps);

}  // namespace formwork::rego::eval

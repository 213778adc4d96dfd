#pragma once
// Top-down evaluation of a compiled program: one evaluator per rule path or query, with its
// own memo of rule values and function results, step budget and depth bound.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/rego/compiler.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego::eval {

// What the host tells of its functions for one evaluation, by call slot.
struct KnownAnswers {
  // The function neither fails nor changes anything when called with constant arguments.
  std::vector<char> quiet;
  // False for a text the function answers with an empty collection; null when not known.
  std::vector<const std::function<bool(std::string_view)>*> may_answer;
  // A quiet function of one argument that answers true to a text when this is true and false
  // otherwise; null when not known.
  std::vector<const std::function<bool(std::string_view)>*> truth;
};

struct Options {
  bool strict = true;
  std::uint64_t step_limit = 0;
  std::string package;  // named in the step-limit error
  // The host functions by call slot; the program's own when null.
  const std::vector<const compile::NativeDef*>* natives = nullptr;
  // A partial rule's definition whose first iteration (see compile::FirstIteration) is over an
  // answer known to be empty is passed over; null: every definition is evaluated.
  const KnownAnswers* known = nullptr;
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

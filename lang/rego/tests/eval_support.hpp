#pragma once
// Queries evaluated to text, for the tables of the evaluation tests.
#include <string>

#include "formwork/rego/rego.hpp"

namespace formwork::rego {

// One row of a table of queries: what it shows, the query, and the answers as `answers`
// writes them.
struct QueryCase {
  const char* what;
  const char* query;
  const char* want;
};

// The answers of a query as text: "x=1 y=2; x=3" or "undefined", or "error <code>: <message>".
inline std::string answers(Interpreter& in, const std::string& query) {
  auto r = in.eval_query(query);
  if (!r.ok()) return std::string("error ") + code_name(r.error().code) + ": " + r.error().message();
  if (r.value().empty()) return "undefined";
  std::string out;
  for (const auto& row : r.value()) {
    if (!out.empty()) out += "; ";
    std::string line;
    for (const auto& [name, v] : row) line += (line.empty() ? "" : " ") + name + "=" + to_string(v);
    out += line;
  }
  return out;
}

inline std::string run(const std::string& module, const std::string& query, bool strict = false,
                       const char* input = nullptr) {
  Interpreter in;
  in.set_strict_builtin_errors(strict);
  auto st = in.add_module("t.rego", module);
  if (!st.ok()) return "error " + st.error().message();
  if (input != nullptr) in.set_input(parse_value(input).value());
  return answers(in, query);
}

}  // namespace formwork::rego

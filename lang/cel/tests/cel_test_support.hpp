#pragma once
// Helpers for the CEL tests: run an expression and render its outcome as text.
#include <cstdio>
#include <string>

#include "formwork/cel/cel.hpp"

namespace formwork::cel::testing {

inline std::string render(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.as_bool() ? "true" : "false";
    case Kind::Int: return std::to_string(v.as_int());
    case Kind::Uint: return std::to_string(v.as_uint()) + "u";
    case Kind::Double: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", v.as_double());
      std::string s = buf;
      if (s.find_first_of(".eni") == std::string::npos) s += ".0";
      return s;
    }
    case Kind::String: return "'" + v.as_string() + "'";
    case Kind::Bytes: return "b'" + v.as_string() + "'";
    case Kind::Type: return "type(" + v.as_string() + ")";
    case Kind::List: {
      std::string s = "[";
      for (std::size_t i = 0; i < v.as_list().size(); ++i) s += (i ? ", " : "") + render(v.as_list()[i]);
      return s + "]";
    }
    case Kind::Map: {
      std::string s = "{";
      bool first = true;
      for (const auto& [k, x] : v.as_map().entries()) {
        s += (first ? "" : ", ") + render(k) + ": " + render(x);
        first = false;
      }
      return s + "}";
    }
    case Kind::Duration:
      return "duration(" + std::to_string(v.as_instant().seconds) + "s " + std::to_string(v.as_instant().nanos) + "ns)";
    case Kind::Timestamp:
      return "timestamp(" + std::to_string(v.as_instant().seconds) + "s " + std::to_string(v.as_instant().nanos) + "ns)";
    case Kind::Unknown: return "unknown";
    case Kind::Error: return "error(" + v.as_string() + ")";
  }
  return "?";
}

// "value" rendered, or "compile error: ..." / "error: ..." with the message.
inline std::string run(const std::string& expr, const Context& ctx = Context(), CompileOptions opts = {}) {
  auto program = compile(expr, opts);
  if (!program.ok()) return "compile error: " + program.error().text();
  auto result = evaluate(program.value(), ctx);
  if (!result.ok()) return "error: " + result.error().text();
  return render(result.value());
}

}  // namespace formwork::cel::testing

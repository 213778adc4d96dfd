// count, join
#include "formwork/guard/builtins.hpp"
#include "formwork/guard/limits.hpp"

namespace formwork::guard::builtin_fns {

std::string count(std::span<const ArgValues> args, std::vector<Value>& out) {
  out.push_back(Value::integer(static_cast<int64_t>(args[0].size())));
  return {};
}

std::string join(std::span<const ArgValues> args, std::vector<Value>& out) {
  if (args[1].size() != 1 || !args[1][0]->is_string()) return "the delimiter must be one string";
  const std::string& delim = args[1][0]->as_string();
  uint64_t size = 0;
  for (const Value* v : args[0]) {
    if (v->is_list()) {
      for (const auto& x : v->items()) size += (x.is_string() ? x.as_string().size() : 0) + delim.size();
    } else if (v->is_string()) {
      size += v->as_string().size() + delim.size();
    }
  }
  if (std::string over = charge_bytes(size); !over.empty()) return over;
  std::string s;
  bool first = true;
  auto add = [&](const Value& v) {
    if (!v.is_string()) return;
    if (!first) s += delim;
    s += v.as_string();
    first = false;
  };
  for (const Value* v : args[0]) {
    if (v->is_list()) {
      for (const auto& x : v->items()) add(x);
    } else {
      add(*v);
    }
    if (s.size() > limits::kMaxBuiltText) return "result longer than " + std::to_string(limits::kMaxBuiltText) + " bytes";
  }
  out.push_back(Value::string(std::move(s)));
  return {};
}

}  // namespace formwork::guard::builtin_fns

// now: seconds since the Unix epoch.
#include <chrono>

#include "formwork/guard/builtins.hpp"

namespace formwork::guard::builtin_fns {

std::string now(std::span<const ArgValues>, std::vector<Value>& out) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  out.push_back(Value::integer(static_cast<int64_t>(secs.count())));
  return {};
}

}  // namespace formwork::guard::builtin_fns

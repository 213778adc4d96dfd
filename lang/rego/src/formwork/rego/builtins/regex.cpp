// regex.match over RE2, with the process cache of compiled patterns; compiling is charged to
// the evaluation that asks.
#include <re2/re2.h>

#include <string>

#include "formwork/patterns/pattern_cache.hpp"
#include "formwork/rego/builtins/builtins.hpp"
#include "formwork/rego/limits.hpp"

namespace formwork::rego::builtins {

namespace {

Status match(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  if (!c.args[1].is_string()) return c.type_error(1, "string");
  const std::string& pattern = c.args[0].as_string();
  auto found = patterns::compile(pattern);
  if (found.compiled_now) c.budget.charge_compile(found.pattern->cost);
  if (!found.pattern->ok()) return c.fail("error parsing regexp: " + found.pattern->error);
  const std::string& text = c.args[1].as_string();
  c.budget.charge(text.size() / limits::kBytesPerStep);
  return c.ok(Value::boolean(RE2::PartialMatch(text, *found.pattern->re)));
}

}  // namespace

void add_regex(std::vector<Builtin>& t) { t.push_back({"regex.match", 2, match}); }

}  // namespace formwork::rego::builtins

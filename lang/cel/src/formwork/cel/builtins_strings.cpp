// String functions: size, contains, startsWith, endsWith, matches.
#include <re2/re2.h>

#include <memory>
#include <unordered_map>

#include "formwork/cel/builtins.hpp"
#include "formwork/patterns/pattern_cache.hpp"
#include "formwork/cel/text.hpp"

namespace formwork::cel {

namespace {

bool strings(const CallArgs& c) {
  return c.args.size() == 2 && c.args[0].kind() == Kind::String && c.args[1].kind() == Kind::String;
}

Value contains(CallArgs& c) {
  if (!strings(c)) return no_overload("contains", c.args);
  if (!c.budget.charge(c.args[0].as_string().size())) return Value::error(c.budget.failure());
  return Value::boolean(c.args[0].as_string().find(c.args[1].as_string()) != std::string::npos);
}

Value starts_with(CallArgs& c) {
  if (!strings(c)) return no_overload("startsWith", c.args);
  return Value::boolean(c.args[0].as_string().starts_with(c.args[1].as_string()));
}

Value ends_with(CallArgs& c) {
  if (!strings(c)) return no_overload("endsWith", c.args);
  return Value::boolean(c.args[0].as_string().ends_with(c.args[1].as_string()));
}

// Patterns are RE2 syntax and match anywhere in the text.
Value matches(CallArgs& c) {
  if (!strings(c)) return no_overload("matches", c.args);
  const std::string& text = c.args[0].as_string();
  const std::string& pattern = c.args[1].as_string();
  // Finding the pattern in the cache reads its text.
  if (!c.budget.charge(1 + pattern.size() / 16)) return Value::error(c.budget.failure());
  // Compiled once per process (failures too); a compile is charged by its program's size.
  auto found = patterns::compile(pattern);
  if (found.compiled_now && !c.budget.charge(found.pattern->cost)) return Value::error(c.budget.failure());
  if (!found.pattern->ok())
    return Value::error("invalid regular expression '" + pattern + "': " + found.pattern->error);
  // The search is charged before it runs, as its slowest automaton would cost.
  if (!c.budget.charge(patterns::match_work(*found.pattern, text.size()) / kInstructionBytesPerStep))
    return Value::error(c.budget.failure());
  return Value::boolean(RE2::PartialMatch(text, *found.pattern->re));
}

}  // namespace

std::vector<Builtin> string_builtins() {
  return {
      {"contains", Style::Member, 2, 2, contains},
      {"startsWith", Style::Member, 2, 2, starts_with},
      {"endsWith", Style::Member, 2, 2, ends_with},
      {"matches", Style::Both, 2, 2, matches},
  };
}

}  // namespace formwork::cel

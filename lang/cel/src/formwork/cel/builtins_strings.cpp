// String functions: size, contains, startsWith, endsWith, matches.
#include <re2/re2.h>

#include <memory>
#include <unordered_map>

#include "formwork/cel/builtins.hpp"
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

// Compiled patterns, per thread: a rule that tests one pattern over many resources
// compiles it once. Each pattern may use at most 1 MiB and the cache holds 64, so a
// thread keeps at most 64 MiB of them; patterns over 8 KiB are not cached.
const RE2* compiled(const std::string& pattern) {
  static constexpr std::size_t kMaxEntries = 64;
  static constexpr std::size_t kMaxCachedPattern = 8 * 1024;
  thread_local std::unordered_map<std::string, std::unique_ptr<RE2>> cache;
  thread_local std::unique_ptr<RE2> uncached;
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(1 << 20);
  if (pattern.size() > kMaxCachedPattern) {
    uncached = std::make_unique<RE2>(pattern, opts);
    return uncached.get();
  }
  auto it = cache.find(pattern);
  if (it != cache.end()) return it->second.get();
  if (cache.size() >= kMaxEntries) cache.clear();
  return cache.emplace(pattern, std::make_unique<RE2>(pattern, opts)).first->second.get();
}

// Patterns are RE2 syntax and match anywhere in the text.
Value matches(CallArgs& c) {
  if (!strings(c)) return no_overload("matches", c.args);
  const std::string& text = c.args[0].as_string();
  const std::string& pattern = c.args[1].as_string();
  if (!c.budget.charge(text.size() + pattern.size())) return Value::error(c.budget.failure());
  const RE2* re = compiled(pattern);
  if (!re->ok()) return Value::error("invalid regular expression '" + pattern + "': " + re->error());
  return Value::boolean(RE2::PartialMatch(text, *re));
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

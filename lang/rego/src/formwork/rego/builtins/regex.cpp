// regex.match over RE2, with a small per-thread cache of compiled patterns.
#include <re2/re2.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "formwork/rego/builtins/builtins.hpp"

namespace formwork::rego::builtins {

namespace {

constexpr std::size_t kCacheSize = 256;

const RE2* compiled(const std::string& pattern) {
  thread_local std::unordered_map<std::string, std::unique_ptr<RE2>> cache;
  auto it = cache.find(pattern);
  if (it != cache.end()) return it->second.get();
  if (cache.size() >= kCacheSize) cache.clear();
  RE2::Options o;
  o.set_log_errors(false);
  auto re = std::make_unique<RE2>(pattern, o);
  const RE2* p = re.get();
  cache.emplace(pattern, std::move(re));
  return p;
}

Status match(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  if (!c.args[1].is_string()) return c.type_error(1, "string");
  const RE2* re = compiled(c.args[0].as_string());
  if (!re->ok()) return c.fail("error parsing regexp: " + re->error());
  return c.ok(Value::boolean(RE2::PartialMatch(c.args[1].as_string(), *re)));
}

}  // namespace

void add_regex(std::vector<Builtin>& t) { t.push_back({"regex.match", 2, match}); }

}  // namespace formwork::rego::builtins

#include "formwork/patterns/pattern_cache.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace formwork::patterns {

namespace {

struct Cache {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<const Compiled>> map;
  std::deque<std::string> order;  // keys, oldest first
  std::size_t bytes = 0;
  std::uint64_t compiles = 0;
};

Cache& cache() {
  static Cache* c = new Cache();  // never freed: other threads may still use it at exit
  return *c;
}

std::string key_of(std::string_view pattern, Flavor f) {
  std::string k;
  k.reserve(pattern.size() + 1);
  k.push_back(static_cast<char>('0' + (f.case_insensitive ? 1 : 0) + (f.longest_match ? 2 : 0)));
  k.append(pattern);
  return k;
}

// An upper bound on the bytes one match of `pattern` spans: four per character written (a
// character class or escape matches at most one character of up to four bytes), times every
// counted repetition's most; kUnbounded with `*`, `+`, `{n,}`, or a product past a million.
// Read from the text alone, so a `*` or `+` inside a class or after a backslash also counts
// as unbounded: the bound only errs on the side of charging more.
std::size_t longest_match(std::string_view pattern) {
  std::uint64_t factor = 1;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*' || c == '+') return kUnbounded;
    if (c != '{') continue;
    std::size_t j = i + 1;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool digits = false;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && low < 100000) {
      low = low * 10 + static_cast<std::uint64_t>(pattern[j++] - '0');
      digits = true;
    }
    if (!digits) continue;  // a literal brace
    high = low;
    if (j < pattern.size() && pattern[j] == ',') {
      ++j;
      if (j < pattern.size() && pattern[j] == '}') return kUnbounded;
      high = 0;
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && high < 100000)
        high = high * 10 + static_cast<std::uint64_t>(pattern[j++] - '0');
    }
    if (j >= pattern.size() || pattern[j] != '}') continue;
    factor *= std::max<std::uint64_t>(high, 1);
    if (factor > 1000000) return kUnbounded;
  }
  return static_cast<std::size_t>(4 * static_cast<std::uint64_t>(pattern.size()) * factor);
}

std::shared_ptr<const Compiled> build(std::string_view pattern, Flavor f) {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_max_mem(kMaxProgramMemory);
  o.set_case_sensitive(!f.case_insensitive);
  o.set_longest_match(f.longest_match);
  auto re = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), o);
  auto c = std::make_shared<Compiled>();
  c->cost = pattern.size();
  if (re->ok()) {
    // Instructions of the forward program; the matcher's caches live within max_mem.
    c->program_size = static_cast<std::size_t>(re->ProgramSize());
    c->max_match_bytes = longest_match(pattern);
    c->cost += c->program_size * 16;
    c->re = std::move(re);
  } else {
    c->error = re->error();
    c->cost += c->error.size();
  }
  return c;
}

}  // namespace

Lookup compile(std::string_view pattern, Flavor flavor) {
  Cache& c = cache();
  std::string key = key_of(pattern, flavor);
  {
    std::lock_guard<std::mutex> lock(c.mu);
    auto it = c.map.find(key);
    if (it != c.map.end()) return {it->second, false};
  }
  auto compiled = build(pattern, flavor);
  std::lock_guard<std::mutex> lock(c.mu);
  ++c.compiles;
  std::size_t cost = compiled->cost + key.size();
  if (cost > kMaxCachedCost) return {compiled, true};
  auto [it, fresh] = c.map.emplace(key, compiled);
  if (!fresh) return {it->second, true};
  c.order.push_back(std::move(key));
  c.bytes += cost;
  while (c.bytes > kMaxCacheBytes || c.map.size() > kMaxCacheEntries) {
    auto old = c.map.find(c.order.front());
    c.bytes -= old->second->cost + old->first.size();
    c.map.erase(old);
    c.order.pop_front();
  }
  return {compiled, true};
}

std::uint64_t match_work(const Compiled& pattern, std::size_t text_bytes) {
  return match_work(pattern.program_size, text_bytes);
}

std::uint64_t match_work(std::size_t program_size, std::size_t text_bytes) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(text_bytes) + 1;
  const std::uint64_t program = std::max<std::uint64_t>(program_size, 1);
  if (bytes > UINT64_MAX / program) return UINT64_MAX;
  return bytes * program;
}

std::size_t search_reach(const Compiled& pattern, std::size_t from, std::size_t size, std::size_t match_start) {
  const std::size_t rest = size - std::min(from, size);
  if (match_start == kUnbounded || pattern.max_match_bytes == kUnbounded) return rest;
  const std::size_t before = match_start - std::min(from, match_start);
  return std::min(rest, before + std::min(pattern.max_match_bytes, rest));
}

Stats stats() {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mu);
  return {c.map.size(), c.bytes, c.compiles};
}

}  // namespace formwork::patterns

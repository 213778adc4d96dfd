#include "formwork/patterns/pattern_cache.hpp"

#include <re2/re2.h>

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
    c->cost += static_cast<std::size_t>(re->ProgramSize()) * 16;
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

Stats stats() {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mu);
  return {c.map.size(), c.bytes, c.compiles};
}

}  // namespace formwork::patterns

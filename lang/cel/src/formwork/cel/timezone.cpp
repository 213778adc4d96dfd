#include "formwork/cel/timezone.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace formwork::cel {

namespace {

struct Zone {
  std::vector<std::int64_t> transitions;  // UTC seconds, ascending
  std::vector<std::uint8_t> type_of;      // local time type after each transition
  std::vector<std::int32_t> offsets;      // per local time type
  std::int32_t initial = 0;               // offset before the first transition
};

std::int64_t read_be(const std::string& d, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
  if (n == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return static_cast<std::int64_t>(v);
}

// Reads the 64-bit body of a zone file (version 2 or later); the footer rule is not
// used, so instants after the last transition keep its offset.
std::unique_ptr<Zone> load_zone(const std::string& name) {
  std::ifstream in("/usr/share/zoneinfo/" + name, std::ios::binary);
  if (!in) return nullptr;
  std::string d;
  char buf[4096];
  while (in && d.size() <= 1 << 20) {
    in.read(buf, sizeof buf);
    d.append(buf, static_cast<std::size_t>(in.gcount()));
  }
  auto header = [&](std::size_t at, std::int64_t* counts) {
    if (d.size() < at + 44 || d.compare(at, 4, "TZif") != 0) return false;
    for (int i = 0; i < 6; ++i) counts[i] = read_be(d, at + 20 + static_cast<std::size_t>(i) * 4, 4);
    for (int i = 0; i < 6; ++i)
      if (counts[i] < 0 || counts[i] > 100000) return false;
    return true;
  };
  std::int64_t c[6];  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  if (!header(0, c) || d[4] < '2') return nullptr;
  std::size_t skip = 44 + static_cast<std::size_t>(c[3] * 5 + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0]);
  if (!header(skip, c)) return nullptr;
  std::size_t p = skip + 44;
  const auto timecnt = static_cast<std::size_t>(c[3]), typecnt = static_cast<std::size_t>(c[4]);
  if (d.size() < p + timecnt * 9 + typecnt * 6 || typecnt == 0) return nullptr;
  auto z = std::make_unique<Zone>();
  for (std::size_t i = 0; i < timecnt; ++i) z->transitions.push_back(read_be(d, p + i * 8, 8));
  p += timecnt * 8;
  for (std::size_t i = 0; i < timecnt; ++i) {
    auto t = static_cast<std::uint8_t>(d[p + i]);
    if (t >= typecnt) return nullptr;
    z->type_of.push_back(t);
  }
  p += timecnt;
  for (std::size_t i = 0; i < typecnt; ++i) z->offsets.push_back(static_cast<std::int32_t>(read_be(d, p + i * 6, 4)));
  z->initial = z->offsets[0];
  return z;
}

// Zone names come from expressions: only names of the database's shape are looked up,
// never a path that leaves the zone folder.
bool plausible_zone_name(std::string_view n) {
  if (n.empty() || n.size() > 64 || n.front() == '/' || n.back() == '/') return false;
  char prev = '/';
  for (char ch : n) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
              ch == '-' || ch == '+' || ch == '/';
    if (!ok) return false;
    if (prev == '/' && !((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
    prev = ch;
  }
  return true;
}

// Zones that were found are kept for the process (the database holds some 600); a name that
// was not found is looked up again by the next caller, so one rule's misses never make a
// zone unknown to another. Past the cap a zone is loaded for the caller alone.
std::shared_ptr<const Zone> find_zone(std::string_view name, bool& read_database) {
  static constexpr std::size_t kMaxCachedZones = 1024;
  static std::mutex mu;
  static auto* cache = new std::map<std::string, std::shared_ptr<const Zone>, std::less<>>();
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = cache->find(name);
    if (it != cache->end()) return it->second;
  }
  read_database = true;
  std::shared_ptr<const Zone> z = load_zone(std::string(name));
  if (!z) return nullptr;
  std::lock_guard<std::mutex> lock(mu);
  if (cache->size() < kMaxCachedZones) cache->emplace(std::string(name), z);
  return z;
}

bool fixed_offset(std::string_view z, std::int64_t& offset) {
  int sign = 1;
  if (!z.empty() && (z[0] == '+' || z[0] == '-')) {
    sign = z[0] == '-' ? -1 : 1;
    z.remove_prefix(1);
  }
  if (z.size() != 5 || z[2] != ':') return false;
  auto dig = [](char ch) { return ch >= '0' && ch <= '9'; };
  if (!dig(z[0]) || !dig(z[1]) || !dig(z[3]) || !dig(z[4])) return false;
  int h = (z[0] - '0') * 10 + (z[1] - '0');
  int m = (z[3] - '0') * 10 + (z[4] - '0');
  if (h > 23 || m > 59) return false;
  offset = sign * (h * 3600 + m * 60);
  return true;
}

}  // namespace

bool zone_offset(std::string_view zone, std::int64_t utc_seconds, std::int64_t& offset, bool& read_database) {
  read_database = false;
  if (zone == "UTC" || zone == "Z" || zone == "GMT") {
    offset = 0;
    return true;
  }
  if (fixed_offset(zone, offset)) return true;
  if (!plausible_zone_name(zone)) return false;
  std::shared_ptr<const Zone> z = find_zone(zone, read_database);
  if (!z) return false;
  std::size_t lo = 0, hi = z->transitions.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (z->transitions[mid] <= utc_seconds) lo = mid + 1;
    else hi = mid;
  }
  offset = lo == 0 ? z->initial : z->offsets[z->type_of[lo - 1]];
  return true;
}

}  // namespace formwork::cel

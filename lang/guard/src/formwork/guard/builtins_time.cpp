// now: seconds since the Unix epoch. parse_epoch: an RFC 3339 date-time to those seconds.
#include <chrono>

#include "formwork/calendar/civil.hpp"
#include "formwork/guard/builtins.hpp"

namespace formwork::guard::builtin_fns {

namespace {

using calendar::days_from_civil;

bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// "YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)"; 't', 'z' and a blank for 'T' are accepted.
bool rfc3339(std::string_view s, int64_t& out) {
  int y, mo, d, h, mi, se;
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return false;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || se > 60) return false;
  if (mo == 2 && d == 29 && !calendar::is_leap_year(y)) return false;
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t b = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == b) return false;
  }
  int64_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om) || oh > 23 ||
        om > 59)
      return false;
    offset = (s[i] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
    i += 6;
  } else {
    return false;
  }
  if (i != s.size()) return false;
  out = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + se -
        offset;
  return true;
}

}  // namespace

std::string now(std::span<const ArgValues>, std::vector<Value>& out) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  out.push_back(Value::integer(static_cast<int64_t>(secs.count())));
  return {};
}

std::string parse_epoch(std::span<const ArgValues> args, std::vector<Value>& out) {
  for (const Value* v : args[0]) {
    int64_t secs = 0;
    if (!v->is_string() || !rfc3339(v->as_string(), secs))
      return "cannot read " + to_json(*v) + " as an RFC 3339 date-time";
    out.push_back(Value::integer(secs));
  }
  return {};
}

}  // namespace formwork::guard::builtin_fns

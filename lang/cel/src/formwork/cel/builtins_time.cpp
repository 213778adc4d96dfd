// Timestamps and durations: parsing, formatting and the accessors.
#include <cstdio>

#include "formwork/calendar/civil.hpp"
#include "formwork/cel/builtins.hpp"
#include "formwork/cel/timezone.hpp"

namespace formwork::cel {

namespace {

constexpr std::int64_t kMinTimestamp = -62135596800;  // 0001-01-01T00:00:00Z
constexpr std::int64_t kMaxTimestamp = 253402300799;  // 9999-12-31T23:59:59Z
constexpr std::int64_t kMaxDurationSeconds = 9223372037;

using calendar::Civil;
using calendar::civil_from_days;
using calendar::days_from_civil;
using calendar::floor_div;

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

bool valid_timestamp(Instant t) { return t.seconds >= kMinTimestamp && t.seconds <= kMaxTimestamp; }
// Durations are held to a signed 64-bit count of nanoseconds (about 292 years).
bool valid_duration(Instant d) {
  const Int128 n = static_cast<Int128>(d.seconds) * 1000000000 + d.nanos;
  return n >= INT64_MIN && n <= INT64_MAX;
}

// RFC 3339: YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM).
bool parse_timestamp(std::string_view s, Instant& out) {
  int y, mo, d, h, mi, se;
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || se > 60) return false;
  if (mo == 2 && d == 29 && !calendar::is_leap_year(y)) return false;
  std::size_t p = 19;
  std::int32_t nanos = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    int n = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      if (n < 9) nanos = nanos * 10 + (s[p] - '0');
      ++n;
      ++p;
    }
    if (n == 0) return false;
    for (int k = n; k < 9; ++k) nanos *= 10;
  }
  std::int64_t offset = 0;
  if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
    ++p;
  } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    int oh, om;
    if (!digits(s, p + 1, 2, oh) || p + 3 >= s.size() || s[p + 3] != ':' || !digits(s, p + 4, 2, om) || oh > 23 ||
        om > 59)
      return false;
    offset = (oh * 3600 + om * 60) * (s[p] == '-' ? -1 : 1);
    p += 6;
  } else {
    return false;
  }
  if (p != s.size()) return false;
  if (se == 60) se = 59;
  out.seconds = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
                mi * 60 + se - offset;
  out.nanos = nanos;
  return true;
}

std::string format_timestamp(Instant t) {
  const std::int64_t days = floor_div(t.seconds, 86400);
  const std::int64_t rem = t.seconds - days * 86400;
  const Civil c = civil_from_days(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(c.year), c.month,
                c.day, static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                static_cast<long long>(rem % 60));
  std::string out = buf;
  if (t.nanos) {
    std::snprintf(buf, sizeof buf, ".%09d", t.nanos);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  return out + "Z";
}

std::string format_duration(Instant d) {
  const bool neg = d.seconds < 0 || d.nanos < 0;
  const std::uint64_t s = static_cast<std::uint64_t>(neg ? -d.seconds : d.seconds);
  const int n = neg ? -d.nanos : d.nanos;
  std::string out = (neg ? "-" : "") + std::to_string(s);
  if (n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%09d", n);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  return out + "s";
}

// A sequence of decimal numbers with units: "1h30m", "-1.5s", "300ms", "2us", "10ns".
bool parse_duration(std::string_view s, Instant& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") {
    out = {};
    return true;
  }
  if (s.empty()) return false;
  Int128 total = 0;
  const Int128 cap = static_cast<Int128>(kMaxDurationSeconds + 1) * 1000000000;
  while (!s.empty()) {
    Int128 whole = 0;
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      whole = whole * 10 + (s[i] - '0');
      if (whole > cap) return false;
      ++i;
    }
    Int128 frac = 0, scale = 1;
    bool any = i > 0;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (scale < 1000000000000000000) {
          frac = frac * 10 + (s[i] - '0');
          scale *= 10;
        }
        any = true;
        ++i;
      }
    }
    if (!any) return false;
    s.remove_prefix(i);
    Int128 unit;
    if (s.starts_with("ns")) unit = 1, s.remove_prefix(2);
    else if (s.starts_with("us")) unit = 1000, s.remove_prefix(2);
    else if (s.starts_with("\xc2\xb5s")) unit = 1000, s.remove_prefix(3);
    else if (s.starts_with("ms")) unit = 1000000, s.remove_prefix(2);
    else if (s.starts_with("s")) unit = 1000000000, s.remove_prefix(1);
    else if (s.starts_with("m")) unit = 60LL * 1000000000, s.remove_prefix(1);
    else if (s.starts_with("h")) unit = 3600LL * 1000000000, s.remove_prefix(1);
    else return false;
    total += whole * unit + frac * unit / scale;
    if (total > cap) return false;
  }
  if (neg) total = -total;
  out.seconds = static_cast<std::int64_t>(total / 1000000000);
  out.nanos = static_cast<std::int32_t>(total % 1000000000);
  return true;
}

namespace {

enum class Field { FullYear, Month, DayOfYear, DayOfMonth, Date, DayOfWeek, Hours, Minutes, Seconds, Millis };

template <Field F>
Value accessor(CallArgs& c) {
  static constexpr std::string_view kNames[] = {"getFullYear", "getMonth",   "getDayOfYear", "getDayOfMonth",
                                                "getDate",     "getDayOfWeek", "getHours",   "getMinutes",
                                                "getSeconds",  "getMilliseconds"};
  const std::string_view name = kNames[static_cast<int>(F)];
  const Value& a = c.args[0];
  if (a.kind() == Kind::Duration && c.args.size() == 1) {
    const Instant d = a.as_instant();
    switch (F) {
      case Field::Hours: return Value::integer(d.seconds / 3600);
      case Field::Minutes: return Value::integer(d.seconds / 60);
      case Field::Seconds: return Value::integer(d.seconds);
      case Field::Millis: return Value::integer(d.nanos / 1000000);
      default: return no_overload(name, c.args);
    }
  }
  if (a.kind() != Kind::Timestamp) return no_overload(name, c.args);
  std::int64_t offset = 0;
  if (c.args.size() == 2) {
    if (c.args[1].kind() != Kind::String) return no_overload(name, c.args);
    bool read_database = false;
    const bool known = zone_offset(c.args[1].as_string(), a.as_instant().seconds, offset, read_database);
    if (read_database && !c.budget.charge(kZoneReadCost)) return Value::error(c.budget.failure());
    if (!known) return Value::error("unknown time zone '" + c.args[1].as_string() + "'");
  }
  const std::int64_t local = a.as_instant().seconds + offset;
  const std::int64_t days = floor_div(local, 86400);
  const std::int64_t rem = local - days * 86400;
  const Civil civil = civil_from_days(days);
  switch (F) {
    case Field::FullYear: return Value::integer(civil.year);
    case Field::Month: return Value::integer(civil.month - 1);
    case Field::DayOfYear: return Value::integer(days - days_from_civil(civil.year, 1, 1));
    case Field::DayOfMonth: return Value::integer(civil.day - 1);
    case Field::Date: return Value::integer(civil.day);
    case Field::DayOfWeek: return Value::integer(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    case Field::Hours: return Value::integer(rem / 3600);
    case Field::Minutes: return Value::integer(rem / 60 % 60);
    case Field::Seconds: return Value::integer(rem % 60);
    case Field::Millis: return Value::integer(a.as_instant().nanos / 1000000);
  }
  return no_overload(name, c.args);
}

}  // namespace

std::vector<Builtin> time_builtins() {
  return {
      {"getFullYear", Style::Member, 1, 2, accessor<Field::FullYear>},
      {"getMonth", Style::Member, 1, 2, accessor<Field::Month>},
      {"getDayOfYear", Style::Member, 1, 2, accessor<Field::DayOfYear>},
      {"getDayOfMonth", Style::Member, 1, 2, accessor<Field::DayOfMonth>},
      {"getDate", Style::Member, 1, 2, accessor<Field::Date>},
      {"getDayOfWeek", Style::Member, 1, 2, accessor<Field::DayOfWeek>},
      {"getHours", Style::Member, 1, 2, accessor<Field::Hours>},
      {"getMinutes", Style::Member, 1, 2, accessor<Field::Minutes>},
      {"getSeconds", Style::Member, 1, 2, accessor<Field::Seconds>},
      {"getMilliseconds", Style::Member, 1, 2, accessor<Field::Millis>},
  };
}

}  // namespace formwork::cel

// Time in nanoseconds since the epoch, in UTC: the evaluation's fixed now, RFC 3339 and layout
// parsing and formatting, calendar parts, date arithmetic and durations.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/calendar/civil.hpp"
#include "formwork/rego/builtins/builtins.hpp"

namespace formwork::rego::builtins {

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kDay = 86'400;

using calendar::Civil;
using calendar::civil_from_days;
using calendar::days_from_civil;

// One instant split into its UTC parts.
struct Parts {
  Civil date;
  int hour;
  int minute;
  int second;
  std::int64_t nanos;
  int weekday;  // 0 is Sunday
  int yday;     // 1-based
};

Parts split(std::int64_t ns) {
  std::int64_t secs = ns / kSecond;
  std::int64_t frac = ns % kSecond;
  if (frac < 0) {
    frac += kSecond;
    --secs;
  }
  std::int64_t days = secs / kDay;
  std::int64_t rest = secs % kDay;
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  Parts p;
  p.date = civil_from_days(days);
  p.hour = static_cast<int>(rest / 3600);
  p.minute = static_cast<int>(rest / 60 % 60);
  p.second = static_cast<int>(rest % 60);
  p.nanos = frac;
  p.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  p.yday = static_cast<int>(days - days_from_civil(p.date.year, 1, 1)) + 1;
  return p;
}

// Nanoseconds of a date and time; false when outside the range of 64-bit nanoseconds.
bool join(std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h, std::int64_t mi, std::int64_t s,
          std::int64_t nanos, std::int64_t& out) {
  // Months and days out of range carry over, as in Go's time.Date.
  y += (mo - 1) / 12;
  mo = (mo - 1) % 12;
  if (mo < 0) {
    mo += 12;
    --y;
  }
  if (y < 1678 || y > 2262) return false;
  std::int64_t days = days_from_civil(y, static_cast<unsigned>(mo + 1), 1) + d - 1;
  long double total = (static_cast<long double>(days) * kDay + h * 3600 + mi * 60 + s) * kSecond + nanos;
  if (total < -9.2233720368547758e18L || total >= 9.2233720368547758e18L) return false;
  out = ((days * kDay + h * 3600 + mi * 60 + s) * kSecond) + nanos;
  return true;
}

const std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
const std::array<const char*, 7> kDays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// An instant argument: nanoseconds, or [nanoseconds, zone] (and [.., .., layout] for format);
// only UTC is known.
Status instant_arg(Call& c, std::size_t i, std::int64_t& ns, std::string* layout) {
  const Value& v = c.args[i];
  const Value* n = &v;
  if (v.is_array()) {
    if (v.items().empty() || v.items().size() > (layout != nullptr ? 3u : 2u)) {
      return c.type_error(i, "number or array of number and time zone");
    }
    n = &v.items()[0];
    if (v.items().size() >= 2) {
      const Value& tz = v.items()[1];
      if (!tz.is_string()) return c.type_error(i, "array of number and time zone text");
      if (!tz.as_string().empty() && tz.as_string() != "UTC") {
        return c.fail("time zone '" + tz.as_string() + "' is not supported: rules read time in UTC");
      }
    }
    if (layout != nullptr && v.items().size() == 3) {
      if (!v.items()[2].is_string()) return c.type_error(i, "array of number, time zone and layout text");
      *layout = v.items()[2].as_string();
    }
  }
  if (!n->is_number()) return c.type_error(i, "number or array of number and time zone");
  if (!n->integral(&ns)) {
    double d = n->as_double();
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return c.fail("time out of range");
    ns = static_cast<std::int64_t>(d);
  }
  return Status::Ok;
}

std::string pad(std::int64_t v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
  return buf;
}

// A fraction token at `i` (".000", ".999", ",000"...): its length, 0 when there is none.
std::size_t fraction_token(std::string_view l, std::size_t i, bool& trim) {
  if (i >= l.size() || (l[i] != '.' && l[i] != ',') || i + 1 >= l.size() || (l[i + 1] != '0' && l[i + 1] != '9')) {
    return 0;
  }
  char digit = l[i + 1];
  std::size_t j = i + 1;
  while (j < l.size() && l[j] == digit) ++j;
  if (j < l.size() && std::isdigit(static_cast<unsigned char>(l[j]))) return 0;
  trim = digit == '9';
  return j - i;
}

// The layout tokens, longest first where one begins another.
const std::array<std::string_view, 30> kTokens = {
    "January", "Jan",    "Monday", "Mon",   "MST",    "2006",   "002",    "01",  "02",  "03",
    "04",      "05",     "06",     "_2",    "15",     "1",      "2",      "3",   "4",   "5",
    "PM",      "pm",     "Z07:00", "Z0700", "Z07",    "-07:00", "-0700",  "-07", "__2", "Z"};

std::string_view token_at(std::string_view l, std::size_t i) {
  for (std::string_view t : kTokens) {
    if (t == "Z") continue;
    if (l.substr(i, t.size()) == t) {
      // "Jan" inside "January" is taken whole above; "Mon" of "Monday" likewise.
      return t;
    }
  }
  return {};
}

std::string format(std::int64_t ns, std::string_view layout) {
  Parts p = split(ns);
  std::string out;
  for (std::size_t i = 0; i < layout.size();) {
    bool trim = false;
    if (std::size_t n = fraction_token(layout, i, trim)) {
      std::string digits = pad(p.nanos, 9).substr(0, n - 1);
      if (trim) {
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        if (!digits.empty()) out += layout[i] + digits;
      } else {
        out += layout[i] + digits;
      }
      i += n;
      continue;
    }
    std::string_view t = token_at(layout, i);
    if (t.empty()) {
      out.push_back(layout[i++]);
      continue;
    }
    i += t.size();
    int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    if (t == "January") out += kMonths[p.date.month - 1];
    else if (t == "Jan") out += std::string(kMonths[p.date.month - 1]).substr(0, 3);
    else if (t == "Monday") out += kDays[static_cast<std::size_t>(p.weekday)];
    else if (t == "Mon") out += std::string(kDays[static_cast<std::size_t>(p.weekday)]).substr(0, 3);
    else if (t == "MST") out += "UTC";
    else if (t == "2006") out += pad(p.date.year, 4);
    else if (t == "06") out += pad(p.date.year % 100, 2);
    else if (t == "002") out += pad(p.yday, 3);
    else if (t == "01") out += pad(p.date.month, 2);
    else if (t == "1") out += std::to_string(p.date.month);
    else if (t == "02") out += pad(p.date.day, 2);
    else if (t == "2") out += std::to_string(p.date.day);
    else if (t == "_2") out += (p.date.day < 10 ? " " : "") + std::to_string(p.date.day);
    else if (t == "__2") out += (p.yday < 100 ? (p.yday < 10 ? "  " : " ") : "") + std::to_string(p.yday);
    else if (t == "15") out += pad(p.hour, 2);
    else if (t == "03") out += pad(h12, 2);
    else if (t == "3") out += std::to_string(h12);
    else if (t == "04") out += pad(p.minute, 2);
    else if (t == "4") out += std::to_string(p.minute);
    else if (t == "05") out += pad(p.second, 2);
    else if (t == "5") out += std::to_string(p.second);
    else if (t == "PM") out += p.hour >= 12 ? "PM" : "AM";
    else if (t == "pm") out += p.hour >= 12 ? "pm" : "am";
    else if (t[0] == 'Z') out += "Z";
    else if (t == "-07:00") out += "+00:00";
    else if (t == "-0700") out += "+0000";
    else if (t == "-07") out += "+00";
  }
  return out;
}

constexpr std::string_view kRfc3339Nano = "2006-01-02T15:04:05.999999999Z07:00";

// Layout names the caller may give instead of a layout.
std::string_view named_layout(std::string_view l) {
  if (l == "RFC3339") return "2006-01-02T15:04:05Z07:00";
  if (l == "RFC3339Nano") return kRfc3339Nano;
  if (l == "RFC822") return "02 Jan 06 15:04 MST";
  if (l == "RFC822Z") return "02 Jan 06 15:04 -0700";
  if (l == "RFC1123") return "Mon, 02 Jan 2006 15:04:05 MST";
  if (l == "RFC1123Z") return "Mon, 02 Jan 2006 15:04:05 -0700";
  if (l == "ANSIC") return "Mon Jan _2 15:04:05 2006";
  if (l == "Kitchen") return "3:04PM";
  if (l == "DateTime") return "2006-01-02 15:04:05";
  if (l == "DateOnly") return "2006-01-02";
  if (l == "TimeOnly") return "15:04:05";
  return l;
}

// Reads text written in `layout`; false with `err` when it does not fit.
bool parse(std::string_view layout, std::string_view text, std::int64_t& out, std::string& err) {
  std::int64_t year = 1;
  std::int64_t month = 1;
  std::int64_t day = 1;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  std::int64_t nanos = 0;
  std::int64_t offset = 0;  // seconds east of UTC
  int pm = -1;
  std::size_t at = 0;
  auto digits = [&](std::size_t min, std::size_t max, std::int64_t& v) {
    std::size_t b = at;
    v = 0;
    while (at < text.size() && at - b < max && std::isdigit(static_cast<unsigned char>(text[at]))) {
      v = v * 10 + (text[at++] - '0');
    }
    return at - b >= min;
  };
  // The digits after a decimal point as nanoseconds (digits past the ninth are read and dropped).
  auto fraction_digits = [&]() {
    std::size_t b = at;
    std::int64_t v = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      if (at - b < 9) v = v * 10 + (text[at] - '0');
      ++at;
    }
    for (std::size_t k = std::min<std::size_t>(at - b, 9); k < 9; ++k) v *= 10;
    return v;
  };
  auto word = [&](const auto& names, std::size_t len, std::int64_t& v) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      std::string_view n = names[k];
      if (len != 0) n = n.substr(0, len);
      if (text.substr(at, n.size()) == n) {
        at += n.size();
        v = static_cast<std::int64_t>(k);
        return true;
      }
    }
    return false;
  };
  auto zone = [&](bool z_ok, bool colon, bool minutes) {
    if (z_ok && at < text.size() && text[at] == 'Z') {
      ++at;
      return true;
    }
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
    int sign = text[at++] == '-' ? -1 : 1;
    std::int64_t h = 0;
    std::int64_t m = 0;
    if (!digits(2, 2, h)) return false;
    if (minutes) {
      if (colon && (at >= text.size() || text[at++] != ':')) return false;
      if (!digits(2, 2, m)) return false;
    }
    offset = sign * (h * 3600 + m * 60);
    return true;
  };
  for (std::size_t i = 0; i < layout.size();) {
    bool trim = false;
    if (std::size_t n = fraction_token(layout, i, trim)) {
      i += n;
      if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        nanos = fraction_digits();
      } else if (!trim) {
        err = "cannot parse the fraction of a second";
        return false;
      }
      continue;
    }
    std::string_view t = token_at(layout, i);
    if (t.empty()) {
      if (at >= text.size() || text[at] != layout[i]) {
        err = "cannot parse \"" + std::string(text.substr(at)) + "\" as \"" + std::string(layout.substr(i)) + "\"";
        return false;
      }
      ++at;
      ++i;
      continue;
    }
    i += t.size();
    // Seconds written with a fraction the layout does not show are still read.
    bool ok = true;
    std::int64_t v = 0;
    if (t == "January") ok = word(kMonths, 0, v), month = v + 1;
    else if (t == "Jan") ok = word(kMonths, 3, v), month = v + 1;
    else if (t == "Monday") ok = word(kDays, 0, v);
    else if (t == "Mon") ok = word(kDays, 3, v);
    else if (t == "MST") ok = text.substr(at, 3) == "UTC" || text.substr(at, 3) == "GMT", at += 3;
    else if (t == "2006") ok = digits(4, 4, year);
    else if (t == "06") ok = digits(2, 2, year), year += year < 69 ? 2000 : 1900;
    else if (t == "002") ok = digits(3, 3, v), day = v;
    else if (t == "01") ok = digits(2, 2, month);
    else if (t == "1") ok = digits(1, 2, month);
    else if (t == "02") ok = digits(2, 2, day);
    else if (t == "2" || t == "_2") {
      if (t == "_2" && at < text.size() && text[at] == ' ') ++at;
      ok = digits(1, 2, day);
    } else if (t == "__2") {
      while (at < text.size() && text[at] == ' ') ++at;
      ok = digits(1, 3, day);
    } else if (t == "15") ok = digits(1, 2, hour);
    else if (t == "03") ok = digits(2, 2, hour);
    else if (t == "3") ok = digits(1, 2, hour);
    else if (t == "04") ok = digits(2, 2, minute);
    else if (t == "4") ok = digits(1, 2, minute);
    else if (t == "05" || t == "5") {
      ok = digits(t == "05" ? 2 : 1, 2, second);
      bool no_fraction_next = true;
      if (ok && at < text.size() && text[at] == '.' && i < layout.size()) {
        bool tr = false;
        no_fraction_next = fraction_token(layout, i, tr) == 0;
      }
      if (ok && no_fraction_next && at + 1 < text.size() && text[at] == '.' &&
          std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
        ++at;
        nanos = fraction_digits();
      }
    } else if (t == "PM" || t == "pm") {
      std::string_view w = text.substr(at, 2);
      pm = (w == "PM" || w == "pm") ? 1 : ((w == "AM" || w == "am") ? 0 : -2);
      ok = pm >= 0;
      at += 2;
    } else if (t == "Z07:00") ok = zone(true, true, true);
    else if (t == "Z0700") ok = zone(true, false, true);
    else if (t == "Z07") ok = zone(true, false, false);
    else if (t == "-07:00") ok = zone(false, true, true);
    else if (t == "-0700") ok = zone(false, false, true);
    else if (t == "-07") ok = zone(false, false, false);
    if (!ok) {
      err = "cannot parse \"" + std::string(text.substr(std::min(at, text.size()))) + "\" as \"" + std::string(t) + "\"";
      return false;
    }
  }
  if (at != text.size()) {
    err = "extra text: \"" + std::string(text.substr(at)) + "\"";
    return false;
  }
  if (pm == 1 && hour < 12) hour += 12;
  if (pm == 0 && hour == 12) hour = 0;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) {
    err = "value out of range";
    return false;
  }
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > kMonthDays[month - 1] + (month == 2 && calendar::is_leap_year(year) ? 1 : 0)) {
    err = "day out of range";
    return false;
  }
  if (!join(year, month, day, hour, minute, second - offset, nanos, out)) {
    err = "time outside the range of nanoseconds since the epoch";
    return false;
  }
  return true;
}

Status now_ns(Call& c) { return c.ok(Value::integer(c.budget.now_ns())); }

Status parse_rfc3339_ns(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  std::int64_t ns;
  std::string err;
  if (!parse("2006-01-02T15:04:05Z07:00", c.args[0].as_string(), ns, err)) {
    return c.fail("parsing time \"" + c.args[0].as_string() + "\": " + err);
  }
  return c.ok(Value::integer(ns));
}

Status parse_ns(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  if (!c.args[1].is_string()) return c.type_error(1, "string");
  std::int64_t ns;
  std::string err;
  if (!parse(named_layout(c.args[0].as_string()), c.args[1].as_string(), ns, err)) {
    return c.fail("parsing time \"" + c.args[1].as_string() + "\": " + err);
  }
  return c.ok(Value::integer(ns));
}

Status format_(Call& c) {
  std::int64_t ns;
  std::string layout(kRfc3339Nano);
  if (Status s = instant_arg(c, 0, ns, &layout); s != Status::Ok) return s;
  return c.ok_text(format(ns, named_layout(layout)));
}

Status date(Call& c) {
  std::int64_t ns;
  if (Status s = instant_arg(c, 0, ns, nullptr); s != Status::Ok) return s;
  Parts p = split(ns);
  return c.ok_array({Value::integer(p.date.year), Value::integer(p.date.month), Value::integer(p.date.day)});
}

Status clock(Call& c) {
  std::int64_t ns;
  if (Status s = instant_arg(c, 0, ns, nullptr); s != Status::Ok) return s;
  Parts p = split(ns);
  return c.ok_array({Value::integer(p.hour), Value::integer(p.minute), Value::integer(p.second)});
}

Status weekday(Call& c) {
  std::int64_t ns;
  if (Status s = instant_arg(c, 0, ns, nullptr); s != Status::Ok) return s;
  return c.ok_text(kDays[static_cast<std::size_t>(split(ns).weekday)]);
}

Status add_date(Call& c) {
  if (!c.args[0].is_number()) return c.type_error(0, "number");
  std::int64_t ns;
  if (!c.args[0].integral(&ns)) ns = static_cast<std::int64_t>(c.args[0].as_double());
  std::int64_t add[3];
  for (std::size_t k = 0; k < 3; ++k) {
    if (!c.args[k + 1].is_number() || !c.args[k + 1].integral(&add[k])) return c.type_error(k + 1, "integer number");
    if (add[k] > 1'000'000 || add[k] < -1'000'000) return c.fail("time outside of valid range");
  }
  Parts p = split(ns);
  std::int64_t out;
  if (!join(p.date.year + add[0], static_cast<std::int64_t>(p.date.month) + add[1],
            static_cast<std::int64_t>(p.date.day) + add[2], p.hour, p.minute, p.second, p.nanos, out)) {
    return c.fail("time outside of valid range");
  }
  return c.ok(Value::integer(out));
}

// The difference between two instants in years, months, days, hours, minutes and seconds,
// each part not negative (the later instant first or second alike).
Status diff(Call& c) {
  std::int64_t a;
  std::int64_t b;
  if (Status s = instant_arg(c, 0, a, nullptr); s != Status::Ok) return s;
  if (Status s = instant_arg(c, 1, b, nullptr); s != Status::Ok) return s;
  if (a > b) std::swap(a, b);
  Parts x = split(a);
  Parts y = split(b);
  std::int64_t years = y.date.year - x.date.year;
  std::int64_t months = static_cast<std::int64_t>(y.date.month) - x.date.month;
  std::int64_t days = static_cast<std::int64_t>(y.date.day) - x.date.day;
  std::int64_t hours = y.hour - x.hour;
  std::int64_t minutes = y.minute - x.minute;
  std::int64_t seconds = y.second - x.second;
  if (y.nanos < x.nanos) --seconds;
  if (seconds < 0) seconds += 60, --minutes;
  if (minutes < 0) minutes += 60, --hours;
  if (hours < 0) hours += 24, --days;
  if (days < 0) {
    // Borrow the length of the earlier date's month.
    static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    days += kMonthDays[x.date.month - 1] + (x.date.month == 2 && calendar::is_leap_year(x.date.year) ? 1 : 0);
    --months;
  }
  if (months < 0) months += 12, --years;
  return c.ok_array({Value::integer(years), Value::integer(months), Value::integer(days), Value::integer(hours),
                     Value::integer(minutes), Value::integer(seconds)});
}

// Go durations: "1h30m", "-1.5s", "300ms", "2h45m10.5s", units ns, us, µs, ms, s, m, h.
Status parse_duration_ns(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  const std::string& s = c.args[0].as_string();
  std::size_t i = 0;
  int sign = 1;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) sign = s[i++] == '-' ? -1 : 1;
  if (s == "0") return c.ok(Value::integer(0));
  long double total = 0;
  bool any = false;
  while (i < s.size()) {
    std::size_t b = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    if (i == b) return c.fail("time: invalid duration \"" + s + "\"");
    long double n = std::strtold(s.substr(b, i - b).c_str(), nullptr);
    std::size_t u = i;
    while (i < s.size() && !std::isdigit(static_cast<unsigned char>(s[i])) && s[i] != '.') ++i;
    std::string unit = s.substr(u, i - u);
    long double f = 0;
    if (unit == "ns") f = 1;
    else if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs") f = 1e3L;
    else if (unit == "ms") f = 1e6L;
    else if (unit == "s") f = 1e9L;
    else if (unit == "m") f = 60e9L;
    else if (unit == "h") f = 3600e9L;
    else return c.fail("time: " + std::string(unit.empty() ? "missing unit" : "unknown unit \"" + unit + "\"") +
                       " in duration \"" + s + "\"");
    total += n * f;
    any = true;
  }
  if (!any) return c.fail("time: invalid duration \"" + s + "\"");
  if (total >= 9.2233720368547758e18L) return c.fail("time: invalid duration \"" + s + "\"");
  return c.ok(Value::integer(sign * static_cast<std::int64_t>(total)));
}

}  // namespace

void add_time(std::vector<Builtin>& t) {
  t.push_back({"time.now_ns", 0, now_ns});
  t.push_back({"time.parse_rfc3339_ns", 1, parse_rfc3339_ns});
  t.push_back({"time.parse_ns", 2, parse_ns});
  t.push_back({"time.format", 1, format_});
  t.push_back({"time.date", 1, date});
  t.push_back({"time.clock", 1, clock});
  t.push_back({"time.weekday", 1, weekday});
  t.push_back({"time.add_date", 4, add_date});
  t.push_back({"time.diff", 2, diff});
  t.push_back({"time.parse_duration_ns", 1, parse_duration_ns});
}

}  // namespace formwork::rego::builtins

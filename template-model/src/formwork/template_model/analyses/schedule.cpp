/*
 * Checks the text of a schedule expression and collects every problem found as a finished message.
 * The entry point recognises the wrapper by its prefix and closing parenthesis, then passes the
 * body between the parentheses to the rate or the cron check. Both split the body at blanks and
 * append to the list the entry point returns. A check returns early once the body lacks the shape
 * that its later steps index into.
 */
#include "formwork/template_model/analyses/schedule.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>

namespace formwork::template_model::schedule {

namespace {

// Each blank separates, so doubled, leading or trailing blanks give empty parts: "5  minutes" with
// two blanks makes three parts. The result has at least one part, even for empty text, and the
// parts are views into `s`.
std::vector<std::string_view> split_blanks(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto blank = s.find(' ', start);
    if (blank == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, blank - start));
    start = blank + 1;
  }
}

// True for empty text, so the caller tests for that first.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void rate_errors(std::string_view body, std::vector<std::string>& out) {
  if (body.empty()) {
    out.emplace_back("'' is not of type 'string'");
    return;
  }
  const auto parts = split_blanks(body);
  if (parts.size() != 2) {
    out.push_back(fmt::format("'{}' has to be of format rate(Value Unit)", body));
    return;
  }
  const std::string_view value = parts[0];
  const std::string_view unit = parts[1];
  if (value.empty() || !all_digits(value)) {
    out.push_back(fmt::format("'{}' is not of type 'integer'", value));
    return;
  }
  std::uint64_t number = 0;
  // The text is all digits here, so a sign cannot reach the conversion, while leading zeros can:
  // "01" is read as 1 and takes a singular unit.
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  bool singular = false;
  if (ec == std::errc::result_out_of_range) {
    out.push_back(fmt::format("'{}' is greater than the maximum of 18446744073709551615", value));
    singular = true;  // checked on as for the value 1
  } else if (ec != std::errc() || ptr != value.data() + value.size()) {
    out.push_back(fmt::format("'{}' is not of type 'integer'", value));
    return;
  } else if (number == 0) {
    out.push_back(fmt::format("'{}' is less than the minimum of 1", value));
    // Zero does not end the check, so "0 minutes" gives two messages: one for the value and one
    // for the plural unit.
    singular = true;
  } else {
    singular = number == 1;
  }
  if (singular) {
    if (unit != "minute" && unit != "hour" && unit != "day") {
      out.push_back(fmt::format("'{}' is not one of [\"minute\", \"hour\", \"day\"]", unit));
    }
  } else if (unit != "minutes" && unit != "hours" && unit != "days") {
    out.push_back(fmt::format("'{}' is not one of [\"minutes\", \"hours\", \"days\"]", unit));
  }
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Six fields written with commas between them ("5, 0, 1, *, ?, *"): a field that ends in a
// comma, or a body that is not six fields at its blanks, which six non-empty parts at its
// commas would make. A comma inside a field lists values of that field and is valid.
bool fields_separated_by_commas(std::string_view body, const std::vector<std::string_view>& fields) {
  bool trailing_comma = false;
  // The last field is left out because a comma at its end separates nothing from a following
  // field.
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) trailing_comma = trailing_comma || fields[i].ends_with(',');
  // "0 12 1,15 * ? *" leaves here: six fields, and its comma only lists days.
  if (!trailing_comma && fields.size() == 6) return false;
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    const auto comma = body.find(',', start);
    const std::string_view part = trim_blanks(body.substr(start, comma == std::string_view::npos ? comma : comma - start));
    // A blank inside a part means blanks separate fields too, as in "0 12 1,15 * ?", which is then
    // reported for its field count instead.
    if (part.empty() || part.find(' ') != std::string_view::npos) return false;
    ++parts;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts == 6;
}

void cron_errors(std::string_view body, std::vector<std::string>& out) {
  if (body.empty()) {
    out.emplace_back("'' is not of type 'string'");
    return;
  }
  const auto fields = split_blanks(body);
  // This comes before the count because "5, 0, 1, *, ?, *" also splits into six fields at its
  // blanks. Its fifth field would be "?," and not "?", giving a misleading message about the two
  // day fields.
  if (fields_separated_by_commas(body, fields)) {
    out.push_back(fmt::format(
        "'{}' separates its fields with commas; the six fields of a cron expression are separated by spaces. "
        "(Minutes Hours Day-of-month Month Day-of-week Year)",
        body));
    return;
  }
  if (fields.size() != 6) {
    out.push_back(fmt::format(
        "'{}' is not of length 6. (Minutes Hours Day-of-month Month Day-of-week Year)", fields[0]));
    return;
  }
  // One "?" in either day field is enough. A "*" counts as specified, so "0 12 * * * *" is
  // reported.
  if (fields[2] != "?" && fields[4] != "?") {
    out.push_back(fmt::format(
        "'{}' specifies both Day-of-month and Day-of-week. (Minutes Hours Day-of-month Month Day-of-week "
        "Year)",
        body));
  }
}

}  // namespace

std::vector<std::string> schedule_expression_errors(std::string_view e) {
  std::vector<std::string> out;
  auto either = [&] { out.push_back(fmt::format("'{}' has to be either 'cron()' or 'rate()'", e)); };
  if (e.size() < 5) {
    either();
    return out;
  }
  // More than five characters keeps `e.size() - 6` below from wrapping around. "rate(5 minutes)"
  // has 15, so the body is the 9 from offset 5; "rate()" gives an empty body, which the rate check
  // reports.
  const bool closed = e.size() > 5 && e.back() == ')';
  if (closed && e.starts_with("rate(")) {
    rate_errors(e.substr(5, e.size() - 6), out);
  } else if (closed && e.starts_with("cron(")) {
    cron_errors(e.substr(5, e.size() - 6), out);
  } else {
    either();
  }
  return out;
}

}  // namespace formwork::template_model::schedule

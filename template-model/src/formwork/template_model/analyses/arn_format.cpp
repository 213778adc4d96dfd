/*
 * Decides whether an ARN can name a resource of a documented format. Both texts are cut into six
 * parts; the first five are compared pair by pair, and only when they agree is the sixth walked
 * piece by piece. The parts are views into the caller's texts, and no state is kept between calls.
 */
#include "formwork/template_model/analyses/arn_format.hpp"

#include <array>
#include <cstddef>

namespace formwork::template_model::arn_format {
namespace {

// Six parts, the sixth keeping further ":"; missing parts are "*".
std::array<std::string_view, 6> six_parts(std::string_view text) {
  std::array<std::string_view, 6> out;
  out.fill("*");
  std::size_t start = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    // The sixth round does not search for a colon, so a resource such as "log-group:x" stays
    // whole.
    const std::size_t at = i < 5 ? text.find(':', start) : std::string_view::npos;
    if (at == std::string_view::npos) {
      // Leaving here keeps the filled "*" in the later parts: "arn:aws" gives "arn", "aws" and
      // four times "*".
      out[i] = text.substr(start);
      break;
    }
    out[i] = text.substr(start, at - start);
    start = at + 1;
  }
  return out;
}

bool is_placeholder(std::string_view part) {
  return part == "${Partition}" || part == "${Region}" || part == "${Account}";
}

// The next piece of `text` from `pos` up to `sep`; `pos` moves past it (npos at the end).
std::string_view next_piece(std::string_view text, std::size_t& pos, char sep) {
  const std::size_t at = text.find(sep, pos);
  std::string_view piece;
  if (at == std::string_view::npos) {
    piece = text.substr(pos);
    pos = std::string_view::npos;
  } else {
    piece = text.substr(pos, at - pos);
    pos = at + 1;
  }
  return piece;
}

bool resource_matches(std::string_view arn, std::string_view format) {
  if (arn == "*" || format.empty()) return true;
  char sep = 0;
  if (format.find(':') != std::string_view::npos) {
    sep = ':';
  } else if (format.find('/') != std::string_view::npos) {
    sep = '/';
  } else {
    // A format with neither separator is not compared at all.
    return true;
  }
  std::size_t a_pos = 0;
  std::size_t f_pos = 0;
  while (a_pos != std::string_view::npos && f_pos != std::string_view::npos) {
    const std::string_view p = next_piece(arn, a_pos, sep);
    const std::string_view q = next_piece(format, f_pos, sep);
    if (p == q) continue;
    if (p.starts_with('*') || q.empty() || q == ".*") return true;
    // The first differing pair decides, so later pieces are not looked at. "table*" matches the
    // format piece "table" here, while "tables" does not because it holds no "*".
    return p.starts_with(q) && p.find('*') != std::string_view::npos;
  }
  return true;
}

}  // namespace

bool arn_matches_format(std::string_view arn, std::string_view format) {
  const auto a = six_parts(arn);
  const auto f = six_parts(format);
  for (std::size_t i = 0; i < 5; ++i) {
    if (!(a[i] == "*" || is_placeholder(f[i]) || a[i] == f[i])) return false;
  }
  return resource_matches(a[5], f[5]);
}

}  // namespace formwork::template_model::arn_format

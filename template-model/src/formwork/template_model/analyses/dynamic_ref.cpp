/*
 * Splits the body of a dynamic reference at its colons and checks the parts by position, with one
 * check for each form of reference. The checks count the parts before they read the later ones,
 * and stop at the first rule broken, whose message they return.
 */
#include "formwork/template_model/analyses/dynamic_ref.hpp"

#include <fmt/format.h>

namespace formwork::template_model::dynamic_ref {

namespace {

bool is_ssm_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_';
}

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::string> selector_error(std::string_view selector) {
  if (selector.empty() || selector == "SecretString") return std::nullopt;
  return fmt::format("'{}' is not one of ['SecretString', '']", selector);
}

}  // namespace

// There is at least one part, even for an empty body, and a trailing colon adds an empty one. The
// parts are views into `body`, so its text must outlive them.
std::vector<std::string_view> split_parts(std::string_view body) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto colon = body.find(':', start);
    if (colon == std::string_view::npos) {
      parts.push_back(body.substr(start));
      return parts;
    }
    parts.push_back(body.substr(start, colon - start));
    start = colon + 1;
  }
}

std::optional<std::string> ssm_error(const std::vector<std::string_view>& parts, std::string_view body) {
  if (parts.size() > 4) {
    // Doubled braces are fmt escapes, so the message shows the body between "{{" and "}}".
    return fmt::format("Dynamic reference '{{{{{}}}}}' has too many parts for '{}'", body, parts[1]);
  }
  // A missing name is read as empty and so fails the character check below.
  const std::string_view name = parts.size() >= 3 ? parts[2] : std::string_view();
  bool any_valid = false;
  for (char c : name) {
    if (is_ssm_name_char(c)) {
      any_valid = true;
      break;
    }
  }
  if (!any_valid) return fmt::format("'{}' does not contain a valid SSM parameter name character", name);
  // The fourth part is optional, but once its colon is written it needs at least one digit.
  if (parts.size() == 4 && !is_digits(parts[3])) return fmt::format("'{}' does not match '\\d+'", parts[3]);
  return std::nullopt;
}

std::optional<std::string> secretsmanager_error(const std::vector<std::string_view>& parts,
                                                std::string_view body) {
  if (parts.size() > 7) {
    return fmt::format("Dynamic reference '{{{{{}}}}}' has too many parts for 'secretsmanager'", body);
  }
  if (parts.size() >= 4) return selector_error(parts[3]);
  return std::nullopt;
}

std::optional<std::string> secretsmanager_arn_error(const std::vector<std::string_view>& parts,
                                                    std::string_view body) {
  // An ARN brings its own colons:
  // resolve:secretsmanager:arn:aws:secretsmanager:region:account:secret:name has 9 parts, with
  // "secret" at index 7 and an optional selector at index 9.
  if (parts.size() < 9) return fmt::format("Dynamic reference ARN '{{{{{}}}}}' must have at least 9 parts", body);
  if (parts.size() > 13) return fmt::format("Dynamic reference ARN '{{{{{}}}}}' has too many parts", body);
  if (parts[7] != "secret") return fmt::format("'{}' was expected to be 'secret'", parts[7]);
  if (parts.size() >= 10) return selector_error(parts[9]);
  return std::nullopt;
}

}  // namespace formwork::template_model::dynamic_ref

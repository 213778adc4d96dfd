/*
 * Converts between Severity and its text forms through one table, so reading and writing share the
 * same spellings. The output functions index the table by enum value; the text readers scan it and
 * return either the severity or an error text. from_str folds letter case first, while
 * severity_from_document demands the exact upper-case form and severity_from_json puts a type
 * check in front of it.
 */
#include "formwork/rules/severity.hpp"

#include <fmt/format.h>

#include <array>

#include "formwork/common/json.hpp"

namespace formwork::rules {
namespace {

struct SeverityForms {
  Severity severity;
  std::string_view name;
  std::string_view text;
  std::string_view document;
};

// Rows must stay in enum value order, because forms_of uses the value as the index:
// Severity::Error is 3 and so picks the fourth row.
constexpr std::array<SeverityForms, 5> FORMS = {{
    {Severity::Debug, "Debug", "debug", "DEBUG"},
    {Severity::Info, "Info", "info", "INFO"},
    {Severity::Warn, "Warn", "warn", "WARN"},
    {Severity::Error, "Error", "error", "ERROR"},
    {Severity::Fatal, "Fatal", "fatal", "FATAL"},
}};

const SeverityForms& forms_of(Severity severity) {
  const auto index = static_cast<std::size_t>(severity);
  // A value outside the enum falls back to the Debug row instead of reading past the array.
  return FORMS[index < FORMS.size() ? index : 0];
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    // dump() prints signed and unsigned integers alike, so neither has to be converted to one
    // fixed integer type first.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    default: return "value";
  }
}

}  // namespace

std::string_view severity_name(Severity severity) { return forms_of(severity).name; }
std::string_view severity_text(Severity severity) { return forms_of(severity).text; }
std::string_view severity_document_form(Severity severity) { return forms_of(severity).document; }

std::optional<Severity> severity_from_letter(char letter) {
  switch (ascii_upper(letter)) {
    case 'D': return Severity::Debug;
    case 'I': return Severity::Info;
    case 'W': return Severity::Warn;
    case 'E': return Severity::Error;
    case 'F': return Severity::Fatal;
    default: return std::nullopt;
  }
}

Result<Severity, std::string> from_str(std::string_view text) {
  // Folding happens on a copy so that the error can quote the caller's own spelling: "Warn"
  // becomes "WARN" and matches, while "Warning" fails and is quoted as "Warning".
  std::string upper(text);
  for (char& c : upper) c = ascii_upper(c);
  for (const auto& forms : FORMS) {
    if (upper == forms.document) return forms.severity;
  }
  return make_err(fmt::format(
      "Invalid severity '{}'; expected one of: fatal, error, warn, info, debug", text));
}

Result<Severity, std::string> severity_from_document(std::string_view text) {
  for (const auto& forms : FORMS) {
    if (text == forms.document) return forms.severity;
  }
  return make_err(fmt::format(
      "unknown variant `{}`, expected one of `DEBUG`, `INFO`, `WARN`, `ERROR`, `FATAL`", text));
}

Result<Severity, std::string> severity_from_json(const Json& value) {
  if (value.is_string()) return severity_from_document(value.get_ref<const std::string&>());
  return make_err(fmt::format("invalid type: {}, expected variant identifier", json_kind(value)));
}

}  // namespace formwork::rules

#pragma once
// Severity of a finding, and the ways a severity is read from and written as text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formwork/common/result.hpp"
#include "formwork/common/json_fwd.hpp"

namespace formwork::rules {

// Ordered by value: a higher value is more severe; severity floors compare with `<`.
enum class Severity : std::uint8_t {
  Debug = 0,
  Info = 1,
  Warn = 2,
  Error = 3,
  Fatal = 4,
};

// Variant name: "Debug", "Info", "Warn", "Error", "Fatal".
std::string_view severity_name(Severity severity);
// Lower-case text form: "debug", "info", "warn", "error", "fatal".
std::string_view severity_text(Severity severity);
// Form inside JSON documents: "DEBUG", "INFO", "WARN", "ERROR", "FATAL".
std::string_view severity_document_form(Severity severity);

// Severity of a rule identifier letter: D, I, W, E, F (lower-case letters accepted).
std::optional<Severity> severity_from_letter(char letter);

// Reads caller text or rule-engine output: the five text forms in any letter case.
// Fails with "Invalid severity '{}'; expected one of: fatal, error, warn, info, debug",
// quoting the text as given.
Result<Severity, std::string> from_str(std::string_view text);

// Reads the severity of a JSON document (for example a caller rule file): exactly one
// of "DEBUG", "INFO", "WARN", "ERROR", "FATAL". Any other string fails with
// "unknown variant `{}`, expected one of `DEBUG`, `INFO`, `WARN`, `ERROR`, `FATAL`".
Result<Severity, std::string> severity_from_document(std::string_view text);
// The same for a JSON value; a value that is not a string fails with
// "invalid type: {}, expected variant identifier".
Result<Severity, std::string> severity_from_json(const Json& value);

}  // namespace formwork::rules

namespace formwork::rules::severity {
using rules::from_str;
using rules::Severity;
}  // namespace formwork::rules::severity

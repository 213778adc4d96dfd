#pragma once
// Checks of one identity-based IAM policy document against the grammar of the policy
// language. The document is plain JSON for one condition scenario; values that only
// deployment determines reach it as marker objects and are never judged. Pure functions: no
// state, no failures, no logging.
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json_fwd.hpp"

namespace formwork::template_model::iam_policy {

// One problem: where it sits below the document (member names and decimal list indexes
// joined by dots; empty for the document itself) and its message.
struct PolicyDocumentFinding {
  std::string path;
  std::string message;
  friend bool operator==(const PolicyDocumentFinding&, const PolicyDocumentFinding&) = default;
};

// The pattern a Resource entry is reported against. It is message text only: the decision is
// `resource_arn_matches`, which no regular expression takes part in.
inline constexpr std::string_view RESOURCE_ARN_PATTERN =
    R"(^(arn:(aws[A-Za-z\-]*?|[A-Za-z?*\-]*[?*][A-Za-z?*\-]*):[^:*?]+:[^:]*(:(?:\d{12}|\*|aws)?:.+|)|\*)$)";

// Every problem of the document, in the order the checks run; duplicates are kept.
std::vector<PolicyDocumentFinding> validate_identity_policy(const Json& document);

// Whether the text is acceptable as a Resource entry: "*", or an ARN whose partition,
// service, account and resource fields have the allowed shapes. "${...}" placeholders are
// accepted in place of fields; IAM policy variables ("${aws:username}") only from the
// resource part on.
bool resource_arn_matches(std::string_view text);

// An object with one of the members "__dynamic", "__ref", "__intrinsic", "__conditional",
// "__enum": a value only deployment determines.
bool is_resolution_marker(const Json& value);

// A string in single quotes, unescaped; any other value as its compact JSON text.
std::string describe_value(const Json& value);

// Whether the text holds a placeholder whose inner text contains ":" and does not begin with
// "AWS::", or a "${" never closed.
bool field_has_iam_policy_variable(std::string_view text);

}  // namespace formwork::template_model::iam_policy

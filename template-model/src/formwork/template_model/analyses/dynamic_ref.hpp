#pragma once
// Syntax checks of dynamic references ("{{resolve:service:...}}") by service. Each
// check returns nothing for a well-formed reference, or the one message of the first
// rule it breaks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formwork::template_model::dynamic_ref {

// `parts` is `body` split at every ":" (part 1 is "resolve", part 2 the service);
// `body` is the text between "{{" and "}}".
std::optional<std::string> ssm_error(const std::vector<std::string_view>& parts, std::string_view body);
std::optional<std::string> secretsmanager_error(const std::vector<std::string_view>& parts,
                                                std::string_view body);
std::optional<std::string> secretsmanager_arn_error(const std::vector<std::string_view>& parts,
                                                    std::string_view body);

// The body split at every ":"; two colons in a row give an empty part.
std::vector<std::string_view> split_parts(std::string_view body);

}  // namespace formwork::template_model::dynamic_ref

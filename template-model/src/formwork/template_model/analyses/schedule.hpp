#pragma once
// Checks of schedule expressions: rate(Value Unit) and cron(six fields).
#include <string>
#include <string_view>
#include <vector>

namespace formwork::template_model::schedule {

// The problems of one schedule expression as finished message texts, in the order they
// are found; empty when the expression passes.
std::vector<std::string> schedule_expression_errors(std::string_view expression);

}  // namespace formwork::template_model::schedule

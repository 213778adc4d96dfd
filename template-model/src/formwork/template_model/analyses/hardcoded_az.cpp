#include "formwork/template_model/analyses/hardcoded_az.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include "formwork/common/fault.hpp"

namespace formwork::template_model::hardcoded_az {

namespace {

const re2::RE2& az_re() {
  static const re2::RE2* const re = [] {
    auto* compiled = new re2::RE2(AVAILABILITY_ZONE_PATTERN);
    if (!compiled->ok()) throw InternalFault("AVAILABILITY_ZONE_PATTERN is a valid regex");
    return compiled;
  }();
  return *re;
}

}  // namespace

bool is_zone_name(std::string_view text) {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), az_re());
}

std::string message(std::string_view zone) {
  return fmt::format("Avoid hardcoding availability zones '{}'", zone);
}

}  // namespace formwork::template_model::hardcoded_az

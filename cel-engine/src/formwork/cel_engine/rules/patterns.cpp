/*
 * Keeps the compiled image ID pattern in a function-local static, which C++ initializes
 * thread-safely; it is never freed, so returned references stay valid.
 */
#include "formwork/cel_engine/rules/patterns.hpp"

#include "formwork/common/fault.hpp"

namespace formwork::cel_engine::rules::patterns {

const re2::RE2& ami_id_re() {
  static const re2::RE2* const re = [] {
    auto* compiled = new re2::RE2("^ami-([0-9a-f]{8}|[0-9a-f]{17})$", re2::RE2::Quiet);
    if (!compiled->ok()) throw InternalFault("Invalid AMI_ID_RE pattern");
    return compiled;
  }();
  return *re;
}

}  // namespace formwork::cel_engine::rules::patterns

/*
 * Answers the text-format questions of the structure rules, running plain number and mapping key
 * patterns through RE2 objects shared by the whole process and testing letters and digits with a
 * bare byte loop.
 */
#include <re2/re2.h>

#include "formwork/cel_engine/rules/structure_steps.hpp"
#include "formwork/common/fault.hpp"

namespace formwork::cel_engine::rules::structure {
namespace {

const re2::RE2& compile_once(const char* pattern, const char* fault) {
  // Leaked on purpose: process-wide, never freed.
  auto* re = new re2::RE2(pattern);
  // A throw here leaves the caller's static uninitialised, so the next call compiles again.
  if (!re->ok()) throw InternalFault(fault);
  return *re;
}

}  // namespace

bool is_alphanumeric(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

const re2::RE2& num_re() {
  static const re2::RE2& re = compile_once("^-?[0-9]+(\\.[0-9]+)?$", "Invalid NUM_RE pattern");
  return re;
}

const re2::RE2& mapping_top_key_re() {
  static const re2::RE2& re = compile_once("^[a-zA-Z0-9.\\-]+$", "Invalid MAPPING_TOP_KEY_RE pattern");
  return re;
}

}  // namespace formwork::cel_engine::rules::structure

#pragma once
// Regular expressions that more than one native rule family reads. Each is compiled once per
// process on first use; a pattern that does not compile is an internal fault.
#include <re2/re2.h>

namespace formwork::cel_engine::rules::patterns {

// An EC2 image ID: "ami-" and 8 or 17 lower-case hex digits.
const re2::RE2& ami_id_re();

}  // namespace formwork::cel_engine::rules::patterns

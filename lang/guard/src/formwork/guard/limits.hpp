#pragma once
// Every bound the interpreter puts on hostile rule files and documents, in one place.
#include <cstddef>
#include <cstdint>

namespace formwork::guard::limits {

// Rule files larger than this are refused before lexing.
inline constexpr size_t kMaxSourceBytes = 4u << 20;
// Nesting of blocks, filters, when-blocks and literals in a rule file.
inline constexpr uint32_t kMaxNesting = 256;
// Depth of evaluation: nested blocks, filters and rule calls together.
inline constexpr uint32_t kMaxEvalDepth = 512;
// Work units (one per value a query step or comparison touches) in one evaluation.
inline constexpr uint64_t kMaxSteps = 20'000'000;
// Records kept in the evaluation tree; past it, statuses are still exact but details are dropped.
inline constexpr size_t kMaxRecords = 100'000;
// Size of one value a builtin may build (strings joined, replaced, decoded).
inline constexpr size_t kMaxBuiltText = 16u << 20;
// Nesting accepted by json_parse.
inline constexpr uint32_t kMaxJsonDepth = 256;
// Program size of a compiled regular expression (RE2's max_mem).
inline constexpr int64_t kMaxRegexMemory = 8 << 20;

}  // namespace formwork::guard::limits

#pragma once
// Every bound the interpreter puts on hostile rule files and documents, in one place.
#include <cstddef>
#include <cstdint>
#include <string>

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
// A record counts one, and one more per kRecordBytesPerUnit bytes of the clause text and message
// it copies, so the tree's text is bounded too (about 100 MB).
inline constexpr size_t kMaxRecords = 100'000;
inline constexpr size_t kRecordBytesPerUnit = 1024;
// Size of one value a builtin may build (strings joined, replaced, decoded).
inline constexpr size_t kMaxBuiltText = 16u << 20;
// Nesting accepted by json_parse.
inline constexpr uint32_t kMaxJsonDepth = 256;
// A search of a pattern costs one step per this many instruction visits (text bytes times program
// instructions, patterns::match_work): what RE2's slowest automaton does.
// RE2's slowest automaton makes about two such visits in the time an evaluation step takes in
// each of the three interpreters, so one allowance of steps prices a search alike in all.
inline constexpr uint64_t kInstructionBytesPerStep = 2;
// Program size of a compiled regular expression (RE2's max_mem).
inline constexpr int64_t kMaxRegexMemory = 8 << 20;
// What one evaluation's builtins may build in all (every built value is kept until the
// evaluation ends): bytes of text and elements of lists and maps.
inline constexpr uint64_t kMaxBuiltBytes = uint64_t{64} << 20;
inline constexpr uint64_t kMaxBuiltElements = uint64_t{4} << 20;

}  // namespace formwork::guard::limits

namespace formwork::guard {

// The budget of the evaluation running on this thread. Builtins charge what they are about to
// build before allocating it: each call returns an empty string, or the error that ends the
// evaluation. Outside an evaluation nothing is counted.
std::string charge_bytes(uint64_t n);
std::string charge_elements(uint64_t n);
// A pattern compiled for the evaluation: its cost in bytes, paid in steps.
std::string charge_compile(uint64_t cost);
// Work a builtin does (a search through text), in steps.
std::string charge_steps(uint64_t steps);

struct BuildBudget {
  uint64_t* steps = nullptr;  // the evaluation's step counter
  uint64_t step_limit = limits::kMaxSteps;
  uint64_t bytes = 0;
  uint64_t elements = 0;
};

// Makes `b` the budget of this thread's evaluation while it lives.
class BudgetScope {
 public:
  explicit BudgetScope(BuildBudget& b);
  ~BudgetScope();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  BuildBudget* saved_;
};

}  // namespace formwork::guard

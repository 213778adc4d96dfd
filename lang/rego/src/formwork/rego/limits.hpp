#pragma once
// Every limit the interpreter puts on hostile modules, data and queries, in one place.
#include <cstddef>
#include <cstdint>

namespace formwork::rego::limits {

// Nesting of terms, bodies and comprehensions in one module or query.
inline constexpr int kMaxNesting = 512;
// Nesting of arrays and objects in JSON data or input read by the interpreter.
inline constexpr int kMaxJsonDepth = 512;
// Work to order the literals of one rule's bodies (checks times variables in scope).
inline constexpr std::uint64_t kMaxOrderingWork = 50'000'000;
// Evaluation steps (literal evaluations, iterations, builtin element work) per evaluation of
// one rule path or query, which the engine makes once per package.
inline constexpr std::uint64_t kDefaultStepLimit = 100'000'000;
// Depth of nested evaluation (each literal of a body, term, unification and rule call adds to
// it); bounds the native stack to about 2 MB, so a body of some 400 chained literals is the
// longest that evaluates.
inline constexpr int kMaxEvalDepth = 2000;
// Elements of one collection built during evaluation (a comprehension, a partial rule, the
// result of numbers.range or walk); bounds memory where the step limit alone would not.
inline constexpr std::size_t kMaxBuiltElements = 1'000'000;
// What one evaluation may build in all, whatever it later frees: bytes of text and elements of
// arrays, sets and objects (charged through builtins::Budget before they are allocated). These
// bound an evaluation's memory where the per-collection bound alone would not (a value doubled
// again and again).
inline constexpr std::uint64_t kMaxBuiltBytes = std::uint64_t{128} << 20;
inline constexpr std::uint64_t kMaxBuiltTotalElements = std::uint64_t{8} << 20;
// Decimal digits of one number (a literal, a JSON number or an arithmetic result); the work
// of arithmetic on wide integers is charged to the step budget besides.
inline constexpr std::size_t kMaxNumberDigits = 10'000;
// A value a rule body builds (an array, set or object term, a comprehension's or a partial
// rule's member) costs a step per byte of the value handles it takes: its own and this many
// bytes for each element it holds (two for an object member); the text of the strings it holds
// costs what built text costs. A member that joins a comprehension or a partial rule is paid
// for again as it joins.
inline constexpr std::uint64_t kBuiltElementBytes = 16;
// Built or scanned text costs one evaluation step per this many bytes.
inline constexpr std::uint64_t kBytesPerStep = 64;
// A search of a pattern costs one step per this many instruction visits (text bytes times program
// instructions, as patterns::match_work counts them): what the slowest of RE2's automata does.
// RE2's slowest automaton makes about two such visits in the time an evaluation step takes in
// each of the three interpreters, so one allowance of steps prices a search alike in all.
inline constexpr std::uint64_t kInstructionBytesPerStep = 2;
// Compiling a pattern (the cache in lang/patterns bounds what is kept) costs this many steps
// plus one per byte of its text and program: compiling is far dearer than matching.
inline constexpr std::uint64_t kCompileBaseSteps = 1024;

}  // namespace formwork::rego::limits

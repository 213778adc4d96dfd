#pragma once
// Guard policy rules: compile a rule file once, evaluate it over any number of documents.
//
//   auto rules = formwork::guard::compile(text);          // Result<RuleSet>
//   auto report = formwork::guard::evaluate(*rules, doc); // Result<Report>
//
// Evaluation never throws on hostile input: every limit (see limits.hpp) is reported as an Error.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formwork/guard/value.hpp"

namespace formwork::guard {

// 1-based line and column of a byte in a rule file.
struct Position {
  uint32_t line = 0;
  uint32_t column = 0;
};

struct Error {
  std::string message;
  Position position;  // line 0 when the error has no place in the rule file
  // "line L, column C: message" (or just the message without a place).
  std::string text() const;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}        // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}    // NOLINT(google-explicit-constructor)
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

enum class Status : uint8_t { Pass, Fail, Skip };
const char* status_name(Status s);  // "PASS", "FAIL", "SKIP"

struct RuleFile;  // the parsed and checked rule file (ast.hpp)

// A compiled rule file; cheap to copy, immutable, shareable across threads.
class RuleSet {
 public:
  const RuleFile& file() const { return *file_; }
  // Names of the named rules in declaration order (parameterised rules are left out).
  std::vector<std::string> rule_names() const;

 private:
  friend Result<RuleSet> compile(std::string_view source);
  std::shared_ptr<const RuleFile> file_;
};

// Parses and checks a rule file: syntax, nesting, unknown rules and variables, rule cycles.
Result<RuleSet> compile(std::string_view source);

// One node of the evaluation tree: a rule, a clause, a disjunction, a block, a rule reference.
//
// A failing clause or block lists the values that failed it as Value children: `path` is where the
// value sits (or, for a query that found nothing, where it stopped, with the rest of the query in
// `unresolved`), `text` the value itself as JSON.
struct Record {
  enum class Kind : uint8_t { Rule, Clause, Disjunction, Block, TypeBlock, When, RuleCall, Value };
  Kind kind = Kind::Clause;
  Status status = Status::Skip;
  std::string text;         // the rule name, or the clause as written
  std::string message;      // the clause's custom message as written, when it has one
  std::string path;         // a failing value's path in the document ("/Resources/B/Properties")
  std::string unresolved;   // the rest of the query that found nothing at `path`
  std::vector<Record> children;
};

struct RuleOutcome {
  std::string name;
  Status status = Status::Skip;
};

struct Report {
  std::vector<RuleOutcome> rules;  // declaration order; "default" for clauses outside any rule
  Status status = Status::Skip;    // the file's status: FAIL if any rule fails, else PASS if any passes
  std::vector<Record> tree;        // one Record per rule, children as evaluated
  uint64_t steps = 0;              // work spent, in the units the step limit counts
};

// Evaluates every named rule (and the file's own clauses) over `document`, in at most
// `step_limit` steps (never more than limits::kMaxSteps).
Result<Report> evaluate(const RuleSet& rules, const Value& document, uint64_t step_limit = UINT64_MAX);

// A stable, indented rendering of the parse tree, for inspection and tests.
std::string dump_tree(const RuleSet& rules);

}  // namespace formwork::guard

#pragma once
// The parse tree of a Guard rule file. Built by the parser, checked by the checker, read by the
// evaluator; immutable once compiled.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formwork/guard/guard.hpp"

namespace re2 {
class RE2;
}

namespace formwork::guard {

struct Clause;
using Disjunction = std::vector<Clause>;   // clauses joined by `or`
using Conjunction = std::vector<Disjunction>;  // lines of a block, all must hold

// A literal in a rule: plain data, a regular expression, a range, or a list/map of literals.
struct Literal {
  enum class Kind : uint8_t { Plain, Regex, Range, List, Map };
  Kind kind = Kind::Plain;
  Value value;                           // Plain; for List/Map, the plain rendering (regex as text)
  std::string pattern;                   // Regex
  std::shared_ptr<const re2::RE2> re;    // Regex, compiled at parse time
  Value lo, hi;                          // Range bounds (numbers)
  bool lo_inclusive = false, hi_inclusive = false;
  std::vector<Literal> items;            // List items, Map values
  std::vector<std::string> keys;         // Map keys
  bool has_pattern = false;              // a Regex or Range somewhere inside
};

enum class CmpOp : uint8_t {
  Eq, In, Lt, Gt, Le, Ge,
  Exists, Empty, IsString, IsList, IsStruct, IsBool, IsInt, IsFloat, IsNull,
};
bool is_unary(CmpOp op);
const char* op_name(CmpOp op);

struct QueryPart {
  enum class Kind : uint8_t { Key, Variable, This, AllValues, AllIndices, Index, Filter, KeyFilter };
  Kind kind = Kind::Key;
  std::string name;      // Key, Variable
  int64_t index = 0;     // Index
  // Variable, set by the checker: how many block scopes up it lives, and its slot there
  // (a parameter when `param`, else an assignment of that scope).
  uint32_t hops = 0;
  uint32_t slot = 0;
  bool param = false;
  Conjunction filter;    // Filter: clauses each element must pass
  // KeyFilter: `[ keys OP rhs ]` selects map values whose key compares.
  std::vector<Clause> key_clause;  // one Access clause whose query is `keys`
};

struct Query {
  std::vector<QueryPart> parts;
  uint32_t begin = 0, end = 0;   // source range
};

// A function call on the right of `let`, or an argument of a parameterised rule call.
struct Call;
struct Arg {
  enum class Kind : uint8_t { Query, Literal, Call };
  Kind kind = Kind::Query;
  Query query;
  Literal literal;
  std::vector<Call> call;  // one element when Kind::Call
};
struct Call {
  std::string name;
  std::vector<Arg> args;
  Position position;
  int builtin = -1;  // index in the builtin table, set by the checker
};

struct Let {
  std::string name;
  Arg value;
  Position position;
};

struct Body {
  std::vector<Let> lets;
  Conjunction clauses;
};

struct Clause {
  enum class Kind : uint8_t { Access, Block, TypeBlock, When, RuleRef, RuleCall };
  Kind kind = Kind::Access;
  Position position;
  uint32_t begin = 0, end = 0;   // source range (the clause as written)
  bool some = false;             // `some`: one value suffices
  bool negated = false;          // `not`/`!` before a rule reference or the whole clause
  Query query;                   // Access, Block, and the `keys` query of a key filter
  CmpOp op = CmpOp::Eq;          // Access
  bool op_not = false;           // `!=`, `not in`, `!exists`, `not empty` ...
  bool has_rhs = false;
  Arg rhs;                       // Access with a binary operator: Literal or Query
  std::string name;              // TypeBlock type name; RuleRef / RuleCall rule name
  std::vector<Arg> args;         // RuleCall
  Conjunction conditions;        // When, and TypeBlock's optional `when`
  Body body;                     // Block, TypeBlock, When
  std::string message;           // `<< ... >>`
  int rule = -1;                 // RuleRef / RuleCall: index of the rule, set by the checker
};

struct Rule {
  std::string name;
  std::vector<std::string> params;  // a parameterised rule is only evaluated when called
  Conjunction conditions;           // `when`
  Body body;
  Position position;
  // Set by the checker: name -> parameter slot.
  std::unordered_map<std::string, uint32_t> param_slots;
};

struct RuleFile {
  std::string source;
  std::vector<Let> lets;     // file-level assignments
  std::vector<Rule> rules;   // named rules in declaration order
  Body defaults;             // clauses outside any rule, evaluated as the rule "default"
  std::unordered_map<std::string, uint32_t> rule_index;  // set by the checker
};

// Parses source into a tree (no name resolution).
Result<std::unique_ptr<RuleFile>> parse(std::string_view source);
// Resolves rule references, variables and builtins; rejects rule cycles.
std::optional<Error> check(RuleFile& file);

}  // namespace formwork::guard

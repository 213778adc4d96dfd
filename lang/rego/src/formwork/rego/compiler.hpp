#pragma once
// Joins parsed modules into one program: a tree of packages and rules indexed by path, names
// resolved (local slots, rules, imports, functions), body literals ordered so that every
// variable is bound before it is read, and recursion between rules rejected.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formwork/rego/ast.hpp"
#include "formwork/rego/builtins/builtins.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego::compile {

// Slots of the two roots in a Var term.
inline constexpr int kSlotData = -2;
inline constexpr int kSlotInput = -3;

struct NativeDef {
  std::size_t arity = 0;
  NativeFn fn;
  HostReach reach = HostReach::EveryModule;
};
using Natives = std::unordered_map<std::string, std::shared_ptr<const NativeDef>>;

// What a definition's body first iterates, reached through calls of host functions with
// constant arguments only: the answer of a host function to one constant text
// (`some x in f("t")`), or a member of the input at constant keys (`some x in input.a.b`, or
// `object.get(input, "a", {})` with an empty default), or the values of an input reference
// whose other keys iterate (`x := input.a[id].b[_]`, `some x in input.a[id].b`). When that is
// known to be empty or missing, or the reference reaches no value, the body produces nothing.
// How many distinct input paths of first iterations are numbered (and remembered by an
// evaluation); a program's further paths are looked up each time.
inline constexpr std::size_t kNumberedInputPaths = 64;

struct FirstIteration {
  int slot = -1;  // the host function's call slot; -1 when it is no host answer
  // The body opens with a host function's call of one constant text as a test of its answer
  // (`f("t")`): the call slot and the text; -1 when it opens otherwise.
  int opening_slot = -1;
  bool reads_input = false;
  // When reads_input: the path holds keys that iterate (a null key stands for every member
  // there), and the body ends with nothing when the path reaches no value at all, rather than
  // when the member at it is missing or an empty collection.
  bool walks_input = false;
  // When reads_input: the number of its input path among the program's distinct ones, so
  // that an evaluation looks each path up once; -1 past the first kNumberedInputPaths paths.
  int input_path_id = -1;
  // At least the evaluation depth the body reaches before it ends with nothing.
  std::size_t depth = 0;
  std::vector<int> calls_before;        // call slots of the host calls before it
  std::vector<Value> input_path;  // text keys (null: every member), when reads_input
  std::string text;          // the constant text of the call at `slot`
  std::string opening_text;  // the constant text of the call at `opening_slot`
};

// Every definition of one rule name in one package.
struct RuleSet {
  int id = 0;
  ast::RuleKind kind = ast::RuleKind::Complete;
  bool keyed = false;  // some definition has keys below the rule's path (`a[x].b contains y`)
  // The rule's value is an object that rules further down the path add keys to.
  bool merges = false;
  std::size_t arity = 0;
  std::vector<const ast::Rule*> defs;
  std::vector<std::string> modules;  // module name of each def (same order)
  std::vector<FirstIteration> first_iterations;  // by def; empty unless a partial rule
  const ast::Rule* default_rule = nullptr;
  std::vector<std::string> path;  // package path then the rule name
  std::string package;            // dotted, for messages
  std::string default_module;
};

struct Node {
  std::unordered_map<std::string, std::unique_ptr<Node>> children;
  std::vector<std::string> order;  // child names, sorted
  RuleSet* rules = nullptr;
  bool from_rule = false;  // on the path of a rule head (not only a package)
  const Node* parent = nullptr;  // null for the root
};

// What evaluations over the same data document share: the values of the rule sets marked pure
// (they read neither the input nor a host function nor the clock, and replace nothing with
// `with`) and the answers of such functions, each with the steps it took to work out, which
// an evaluation that takes it from here is charged again. Filled by the evaluator.
struct PureMemo {
  struct Rule {
    bool known = false;
    std::optional<Value> value;
    std::uint64_t steps = 0;
  };
  struct Call {
    int id = 0;
    std::vector<Value> args;
    std::optional<Value> value;
    std::uint64_t steps = 0;
  };
  // Answers kept for calls at most; later calls are worked out per evaluation.
  static constexpr std::size_t kMaxCalls = 4096;
  std::mutex mu;
  bool bound = false;  // `data` and `strict` are those of the first evaluation that used it
  Value data;
  bool strict = true;
  std::vector<Rule> rules;                            // by rule set id
  std::unordered_multimap<std::size_t, Call> calls;  // by the hash of function and arguments
};

struct Program {
  std::vector<std::shared_ptr<ast::Module>> modules;
  std::vector<std::unique_ptr<RuleSet>> rulesets;
  Node root;  // under `data`
  Natives natives;
  std::vector<const NativeDef*> native_index;  // Call slot -> host function
  std::vector<std::string> native_names;       // Call slot -> its name
  // By rule set id: the rule set is pure (see PureMemo).
  std::vector<char> pure;
  std::shared_ptr<PureMemo> pure_memo = std::make_shared<PureMemo>();

  const Node* node(const std::vector<std::string>& path) const;
  RuleSet* ruleset(const std::vector<std::string>& path) const;
};

// A module as it was parsed when added, for the first compile to take instead of parsing the
// text again; compiling changes a module, so a later compile parses its own.
class ParsedModule {
 public:
  explicit ParsedModule(std::shared_ptr<ast::Module> module) : module_(std::move(module)) {}
  std::shared_ptr<ast::Module> take() {
    const std::lock_guard<std::mutex> lock(mu_);
    return std::move(module_);
  }

 private:
  std::mutex mu_;
  std::shared_ptr<ast::Module> module_;
};

struct Source {
  std::string name;
  std::string text;
  std::shared_ptr<ParsedModule> parsed;  // null, or the module until a compile takes it
  ModuleOrigin origin = ModuleOrigin::Own;
};

// Two array terms of one length, or two object terms whose keys are the same constants, as
// the pairs of terms to unify one by one; false when they are not such a pair.
bool structural_pairs(const ast::Term& a, const ast::Term& b,
                      std::vector<std::pair<const ast::Term*, const ast::Term*>>& out);

Result<std::shared_ptr<Program>> program(const std::vector<Source>& sources, const Natives& natives);

// A query compiled against a program: its body and its named variables with their slots.
struct Query {
  std::shared_ptr<ast::Body> body;
  int nslots = 0;
  std::vector<std::pair<std::string, int>> outputs;  // sorted by name
};
Result<Query> query(const Program& p, std::string_view text);

}  // namespace formwork::rego::compile

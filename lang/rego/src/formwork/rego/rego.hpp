#pragma once
// The Rego interpreter: add modules, data and host functions, set an input, evaluate a rule
// path or a query. Modules are parsed when added and compiled together at the first
// evaluation (or by `prepare`); a clone shares everything prepared and keeps its own input.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formwork/rego/value.hpp"

namespace formwork::rego {

enum class ErrorCode {
  Parse,        // the text is not Rego
  Unsupported,  // valid Rego using a feature this interpreter does not offer
  Compile,      // unsafe variable, recursion, unknown function, wrong arity, ...
  Type,         // an operand or argument of the wrong kind
  Conflict,     // a complete rule, function or object with two values
  Builtin,      // a standard builtin failed (only with strict builtin errors)
  Native,       // a host function failed
  Limit,        // a limit on nesting, depth or evaluation steps was reached
  Eval,         // any other evaluation error
};

struct Error {
  ErrorCode code = ErrorCode::Eval;
  std::string text;
  std::string module;  // empty for queries and data
  int line = 0;
  int column = 0;
  // "module:line:column: text" (the parts that are known).
  std::string message() const;
};

const char* code_name(ErrorCode c);

template <class T>
class Result {
 public:
  Result(T v) : v_(std::move(v)) {}          // NOLINT: implicit on purpose
  Result(Error e) : v_(std::move(e)) {}      // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

struct Ok {};
using Status = Result<Ok>;

// What a host function answers: a value, undefined, or an error that ends the evaluation.
struct NativeResult {
  std::optional<Value> value;
  std::optional<std::string> error;
  static NativeResult of(Value v) { return {std::move(v), std::nullopt}; }
  static NativeResult undefined() { return {}; }
  static NativeResult fail(std::string msg) { return {std::nullopt, std::move(msg)}; }
};
using NativeFn = std::function<NativeResult(const std::vector<Value>& args)>;

// Which modules may call a host function: every module, or only the modules added as the host's
// own. A caller's module (ModuleOrigin::Caller) resolves a call of a host function it may not
// call as if no such function were registered: to the standard builtin of that name, or else
// to an unknown function, refused when the modules are compiled.
enum class HostReach { EveryModule, OwnModules };
enum class ModuleOrigin { Own, Caller };

// Charges `steps` of work a host function is doing to the evaluation that called it: false
// once the evaluation's step limit is passed, and the evaluation then stops with a limit error
// as soon as the host function returns (it should return at once). Outside a host call,
// nothing is counted and the answer is true.
bool charge_host_work(std::uint64_t steps) noexcept;

// The name of the module whose rule made the host call running on this thread (as given to
// `add_module`); empty outside a host call and for a call made by a query.
std::string_view calling_module() noexcept;

// One answer of a query: each named variable of the query with its value, in name order.
using Bindings = std::vector<std::pair<std::string, Value>>;

namespace compile {
struct Program;
struct Source;
}  // namespace compile

// Compiled modules that any number of interpreters may share instead of each compiling the
// same modules again: the modules, their rule tree and the names and arities of the host
// functions they call. Never changed once made.
class CompiledModules {
 public:
  CompiledModules() = default;
  // How many host functions the modules were compiled against.
  std::size_t host_function_count() const;

 private:
  friend class Interpreter;
  std::shared_ptr<const compile::Program> program_;
  std::shared_ptr<const std::vector<compile::Source>> sources_;
};

class Interpreter {
 public:
  Interpreter();
  ~Interpreter();
  Interpreter(Interpreter&&) noexcept;
  Interpreter& operator=(Interpreter&&) noexcept;
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // A standard builtin's error makes its expression undefined when off (the default is on).
  void set_strict_builtin_errors(bool on);
  void set_step_limit(std::uint64_t steps);
  std::uint64_t step_limit() const;

  // Parses the module now; compile errors come from `prepare` or the first evaluation. When
  // `package` is given, it receives the module's package path, dotted ("a.b").
  Status add_module(std::string name, std::string_view text, std::string* package = nullptr,
                    ModuleOrigin origin = ModuleOrigin::Own);
  // Merges an object into the base document under `data`.
  Status add_data(const Value& object);
  Status add_data_json(std::string_view json);
  // A host function callable from modules by `name` (dotted names allowed) with `arity`
  // arguments; it replaces a standard builtin of the same name. A second host function of
  // one name is refused.
  Status register_function(std::string name, std::size_t arity, NativeFn fn,
                           HostReach reach = HostReach::EveryModule);
  void set_input(Value input);
  void clear_input();
  // Host functions that neither fail nor change anything when called with constant arguments.
  // Once any quiet function or empty answer (below) is told, a partial rule's definition whose
  // body, after calls of quiet host functions with constant arguments, first iterates what is
  // known to be empty is passed over, as it cannot produce anything; it takes no steps. Known
  // empty: a member of the input at constant keys that is missing or an empty collection
  // (`some x in input.a.b`, `some x in object.get(input, "a", {})`), or an answer below.
  void set_quiet_functions(std::vector<std::string> names);
  // For the evaluations to come: the host function `name`, of one argument, answers an empty
  // collection to every text for which `may_answer` is false, so a definition that first
  // iterates `name("t")` for such a text is passed over. A null `may_answer` forgets what was
  // told of `name`.
  void set_empty_answers(const std::string& name, std::function<bool(std::string_view)> may_answer);
  // For the evaluations to come: the quiet host function `name`, of one argument, answers true
  // to a text for which `holds` is true and false to any other text. A partial rule's
  // definition whose body opens with the call `name("t")` goes on, or ends, without calling
  // it; it takes the steps the call would take. A null `holds` forgets what was told of `name`.
  void set_truths(const std::string& name, std::function<bool(std::string_view)> holds);

  // Compiles the modules: one namespace per package, safety, recursion, function resolution.
  Status prepare();
  // The compiled modules of this interpreter (compiling them now if need be), for others to
  // `use_compiled` them.
  Result<CompiledModules> compiled();
  // Takes compiled modules in place of the modules added so far: they are this interpreter's
  // modules from now on, and their host calls go to this interpreter's host functions of the
  // same names. The interpreter must have exactly the host functions the modules were
  // compiled against (the same names and arities); otherwise an error, and nothing changes.
  Status use_compiled(const CompiledModules& modules);
  // The value of a rule or document path such as "data.pkg.rule"; nullopt when the rule is
  // undefined, an error when no rule or base document lies at the path.
  Result<std::optional<Value>> eval_rule(std::string_view path);
  // Every answer of a query such as "data.pkg.p = x" (an empty list when undefined).
  Result<std::vector<Bindings>> eval_query(std::string_view query);

  // Steps used by the last evaluation.
  std::uint64_t last_steps() const;

  // Cheap: shares modules, data, functions and the prepared program; the input is its own.
  Interpreter clone() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// JSON text to a value; integers stay exact (64 bits, or wider up to 10000 digits).
Result<Value> parse_json(std::string_view text);
// A Rego term without variables (as in `{"a": {1, 2}}`) to a value.
Result<Value> parse_value(std::string_view text);
// The package a module declares, as its dotted path ("a.b" for `package a.b`), or the
// module's parse error.
Result<std::string> module_package(const std::string& name, std::string_view text);

}  // namespace formwork::rego

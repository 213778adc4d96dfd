/*
 * Keeps an interpreter's modules, data, input and host functions, compiles the modules when they
 * are first needed and hands the program to the evaluator. Adding a module or registering a host
 * function drops the program, and prepare() builds it again on the next use; data, input and
 * settings are read at evaluation and leave it alone. Clones share sources, host functions and
 * program, so these are replaced, not changed, while someone else holds them. What the host tells
 * of functions by name becomes a table by call slot, which must follow both the program and what
 * was told.
 */
#include <algorithm>
#include <utility>

#include "formwork/rego/compiler.hpp"
#include "formwork/rego/eval.hpp"
#include "formwork/rego/limits.hpp"
#include "formwork/rego/parser.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego {

const char* code_name(ErrorCode c) {
  switch (c) {
    case ErrorCode::Parse: return "parse error";
    case ErrorCode::Unsupported: return "unsupported";
    case ErrorCode::Compile: return "compile error";
    case ErrorCode::Type: return "type error";
    case ErrorCode::Conflict: return "conflict error";
    case ErrorCode::Builtin: return "builtin error";
    case ErrorCode::Native: return "host function error";
    case ErrorCode::Limit: return "limit reached";
    case ErrorCode::Eval: return "evaluation error";
  }
  // Reached for a code that has no case above.
  return "error";
}

// Puts the known parts of the place before the text: "m.rego:3:5: text" with a module and a line,
// "3:5: text" without the module, the bare text with neither. A line of 0 means that no position
// is known, and the column is then left out too.
std::string Error::message() const {
  std::string out;
  if (!module.empty()) out += module;
  if (line > 0) {
    if (!out.empty()) out += ":";
    out += std::to_string(line) + ":" + std::to_string(column);
  }
  if (!out.empty()) out += ": ";
  out += text;
  return out;
}

namespace {
// What the host told of some of its functions, by function name.
using HostTextTests = std::vector<std::pair<std::string, std::shared_ptr<const std::function<bool(std::string_view)>>>>;
}  // namespace

struct Interpreter::Impl {
  // Shared between clones; copied on write.
  // Never made const, so that a list no one else holds may grow in place.
  std::shared_ptr<const std::vector<compile::Source>> sources = std::make_shared<std::vector<compile::Source>>();
  // The map is never changed in place: register_function() swaps in a copy, so clones that hold
  // the old one are not affected.
  std::shared_ptr<const compile::Natives> natives = std::make_shared<const compile::Natives>();
  Value data = Value::object({});
  std::shared_ptr<const compile::Program> program;  // null until prepared
  // The host functions by call slot of a program taken with `use_compiled`; null when the
  // program was compiled here (it calls its own).
  std::shared_ptr<const std::vector<const compile::NativeDef*>> bound_natives;
  std::optional<Value> input;
  bool strict = true;
  std::uint64_t step_limit = limits::kDefaultStepLimit;
  std::uint64_t last_steps = 0;
  std::vector<std::string> quiet_functions;
  HostTextTests empty_answers;
  HostTextTests truths;
  // What the two above tell, by call slot of `known_for`; null until an evaluation needs it.
  std::shared_ptr<const eval::KnownAnswers> known;
  std::shared_ptr<const compile::Program> known_for;  // held, so a later program is never taken for it

  // Gives the evaluator its table of what was told, or null when nothing was told or there is no
  // program to number the slots by. The table is kept until the program changes or refresh_known()
  // drops it. A told name that the program does not list is passed over.
  const eval::KnownAnswers* known_answers() {
    if ((quiet_functions.empty() && empty_answers.empty() && truths.empty()) || program == nullptr) return nullptr;
    if (known == nullptr || known_for != program) {
      auto k = std::make_shared<eval::KnownAnswers>();
      const auto& names = program->native_names;
      k->quiet.assign(names.size(), 0);
      k->may_answer.assign(names.size(), nullptr);
      k->truth.assign(names.size(), nullptr);
      for (std::size_t slot = 0; slot < names.size(); ++slot) {
        for (const auto& q : quiet_functions) {
          if (q == names[slot]) k->quiet[slot] = 1;
        }
        for (const auto& [name, fn] : empty_answers) {
          // A bare pointer into `empty_answers`, as the one below is into `truths`: the table is
          // good only while those lists keep their functions, which is why a change to either must
          // go through refresh_known().
          if (name == names[slot]) k->may_answer[slot] = fn.get();
        }
        for (const auto& [name, fn] : truths) {
          if (name == names[slot]) k->truth[slot] = fn.get();
        }
      }
      known = std::move(k);
      known_for = program;
    }
    return known.get();
  }

  // Works the table out again for what was told; at once when the program is there, so that
  // clones share it instead of each working it out for its own evaluations.
  void refresh_known() {
    // Dropped first, because known_answers() compares only the program and would otherwise hand
    // back the table of the earlier lists.
    known.reset();
    (void)known_answers();
  }
};

Interpreter::Interpreter() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, as destroying it requires.
Interpreter::~Interpreter() = default;
Interpreter::Interpreter(Interpreter&&) noexcept = default;
Interpreter& Interpreter::operator=(Interpreter&&) noexcept = default;

void Interpreter::set_strict_builtin_errors(bool on) { impl_->strict = on; }
void Interpreter::set_step_limit(std::uint64_t steps) { impl_->step_limit = steps; }
std::uint64_t Interpreter::step_limit() const { return impl_->step_limit; }

// Parses before anything is changed, so a module with a syntax error leaves the interpreter as it
// was and `package` untouched. Errors across modules show only later, when prepare() compiles them
// together. On success `package` gets the dotted name, such as "a.b" for the parts a and b.
Status Interpreter::add_module(std::string name, std::string_view text, std::string* package, ModuleOrigin origin) {
  auto m = parse::module(name, text);
  if (!m.ok()) return m.error();
  if (package != nullptr) {
    package->clear();
    for (const auto& part : m.value()->package) {
      if (!package->empty()) *package += '.';
      *package += part;
    }
  }
  compile::Source source{std::move(name), std::string(text), std::make_shared<compile::ParsedModule>(std::move(m.value())),
                         origin};
  if (impl_->sources.use_count() == 1) {
    // No clone and no compiled form holds the list: it grows in place (it was made non-const).
    const_cast<std::vector<compile::Source>&>(*impl_->sources).push_back(std::move(source));
  } else {
    // A clone or a CompiledModules still reads this list, so the module goes into a copy that only
    // this interpreter sees.
    auto next = std::make_shared<std::vector<compile::Source>>(*impl_->sources);
    next->push_back(std::move(source));
    impl_->sources = std::move(next);
  }
  impl_->program.reset();
  // The bound functions are numbered by the slots of the program just dropped and mean nothing for
  // the next one.
  impl_->bound_natives.reset();
  return Ok{};
}

namespace {
// Merges object `b` into object `a`, member by member (objects merge, anything else replaces).
Value merge(const Value& a, const Value& b, int depth) {
  // Merging {"a":{"x":1}} with {"a":{"y":2}} gives {"a":{"x":1,"y":2}}, while {"a":5} would
  // replace the whole of a. Past the depth bound `b` replaces `a` too, which ends the recursion
  // without an error.
  if (!a.is_object() || !b.is_object() || depth > limits::kMaxJsonDepth) return b;
  std::vector<Entry> es = a.entries();
  for (const auto& e : b.entries()) {
    const Value* old = a.find(e.first);
    // A key present in both objects is now in the list twice, the merged value after the old one;
    // the result relies on Value::object keeping the later entry.
    es.emplace_back(e.first, old != nullptr ? merge(*old, e.second, depth + 1) : e.second);
  }
  return Value::object(std::move(es));
}
}  // namespace

// Later data wins over earlier data where both have a value at the same path. The compiled program
// stays, since data is passed in at each evaluation.
Status Interpreter::add_data(const Value& object) {
  if (!object.is_object()) {
    Error e;
    e.code = ErrorCode::Eval;
    e.text = "data must be an object";
    return e;
  }
  // Into an empty document the object goes as it is, so that interpreters given one shared
  // document keep sharing it (and what evaluations over it remember).
  impl_->data = impl_->data.size() == 0 ? object : merge(impl_->data, object, 0);
  return Ok{};
}

Status Interpreter::add_data_json(std::string_view json) {
  auto v = parse_json(json);
  if (!v.ok()) return v.error();
  return add_data(v.value());
}

// Refuses an empty name, a null callable and a name already taken, changing nothing in these
// cases. A registered function can therefore not be replaced by registering it again.
Status Interpreter::register_function(std::string name, std::size_t arity, NativeFn fn, HostReach reach) {
  if (name.empty() || !fn) {
    Error e;
    e.code = ErrorCode::Compile;
    e.text = "a host function needs a name and a callable";
    return e;
  }
  if (impl_->natives->count(name) != 0) {
    Error e;
    e.code = ErrorCode::Compile;
    e.text = "host function " + name + " is already registered";
    return e;
  }
  // Copies the map but not the definitions, which the old and the new map then share.
  auto next = std::make_shared<compile::Natives>(*impl_->natives);
  auto def = std::make_shared<compile::NativeDef>();
  def->arity = arity;
  def->fn = std::move(fn);
  def->reach = reach;
  (*next)[std::move(name)] = std::move(def);
  impl_->natives = std::move(next);
  // The program was compiled against the earlier set of functions, so it has to be compiled again
  // before the next evaluation.
  impl_->program.reset();
  impl_->bound_natives.reset();
  return Ok{};
}

void Interpreter::set_input(Value input) { impl_->input = std::move(input); }

// Replaces the whole list, unlike set_empty_answers() and set_truths(), which change what is told
// of one name.
void Interpreter::set_quiet_functions(std::vector<std::string> names) {
  impl_->quiet_functions = std::move(names);
  impl_->refresh_known();
}

namespace {

// Replaces what is told of `name` in `tests`; a null `fn` only forgets it.
void tell_text_test(HostTextTests& tests, const std::string& name, std::function<bool(std::string_view)> fn) {
  // Erasing first keeps at most one entry for a name, so the table never has to choose between
  // two.
  tests.erase(std::remove_if(tests.begin(), tests.end(), [&](const auto& t) { return t.first == name; }), tests.end());
  if (fn) tests.emplace_back(name, std::make_shared<const std::function<bool(std::string_view)>>(std::move(fn)));
}

}  // namespace

void Interpreter::set_empty_answers(const std::string& name, std::function<bool(std::string_view)> may_answer) {
  tell_text_test(impl_->empty_answers, name, std::move(may_answer));
  impl_->refresh_known();
}

void Interpreter::set_truths(const std::string& name, std::function<bool(std::string_view)> holds) {
  tell_text_test(impl_->truths, name, std::move(holds));
  impl_->refresh_known();
}

void Interpreter::clear_input() { impl_->input.reset(); }

// Does nothing when a program is there, whether compiled here or taken with use_compiled(). A
// failed compile leaves the program null, so the next call tries again and reports the error
// again.
Status Interpreter::prepare() {
  if (impl_->program) return Ok{};
  auto p = compile::program(*impl_->sources, *impl_->natives);
  if (!p.ok()) return p.error();
  impl_->program = std::move(p.value());
  // A program compiled here calls its own functions, which null tells the evaluator.
  impl_->bound_natives.reset();
  (void)impl_->known_answers();
  return Ok{};
}

std::size_t CompiledModules::host_function_count() const {
  return program_ ? program_->native_names.size() : 0;
}

// Hands out the program together with the sources it came from, both shared. A later add_module()
// here finds the list held elsewhere and copies it, so the handed-out form does not change.
Result<CompiledModules> Interpreter::compiled() {
  auto st = prepare();
  if (!st.ok()) return st.error();
  CompiledModules out;
  out.program_ = impl_->program;
  out.sources_ = impl_->sources;
  return out;
}

// Takes over another interpreter's program without compiling, provided this one has the same host
// functions by name and arity. All checks come before the first assignment, so a refusal leaves
// the interpreter as it was. On success the modules added here before are replaced by those of
// `modules`.
Status Interpreter::use_compiled(const CompiledModules& modules) {
  const auto refuse = [](std::string text) {
    Error e;
    e.code = ErrorCode::Compile;
    e.text = std::move(text);
    return Status(std::move(e));
  };
  if (!modules.program_) return refuse("no compiled modules to use");
  const compile::Program& program = *modules.program_;
  // With equal counts, finding each of the program's names below also shows that this interpreter
  // has no function the program was not compiled with.
  if (program.native_names.size() != impl_->natives->size()) {
    return refuse("the compiled modules were compiled against " + std::to_string(program.native_names.size()) +
                  " host functions, this interpreter has " + std::to_string(impl_->natives->size()));
  }
  // Filled in the program's slot order, so that a call by slot reaches this interpreter's function
  // and not the one compiled in. The pointers do not own: `natives` keeps the definitions alive.
  auto bound = std::make_shared<std::vector<const compile::NativeDef*>>();
  bound->reserve(program.native_names.size());
  for (std::size_t slot = 0; slot < program.native_names.size(); ++slot) {
    const std::string& name = program.native_names[slot];
    auto it = impl_->natives->find(name);
    if (it == impl_->natives->end() || it->second->arity != program.native_index[slot]->arity) {
      return refuse("host function " + name + " of the compiled modules is not registered with the same arity");
    }
    bound->push_back(it->second.get());
  }
  impl_->sources = modules.sources_;
  impl_->program = modules.program_;
  impl_->bound_natives = std::move(bound);
  (void)impl_->known_answers();
  return Ok{};
}

// Evaluates the rule at a dotted path, compiling first if needed. For "data.app.main.deny" the
// keys are app, main and deny, and the package named in a step-limit error is app.main.
Result<std::optional<Value>> Interpreter::eval_rule(std::string_view path) {
  auto st = prepare();
  if (!st.ok()) return st.error();
  // The path's dotted segments, read in place: a validation asks for a few rules by path, and
  // each question is answered without a list of segment texts.
  const std::size_t first_dot = path.find('.');
  // Without a dot `first_dot` is npos and this compares the whole path, so plain "data" is
  // accepted and asks for the whole document with no keys.
  if (path.substr(0, first_dot) != "data") {
    Error e;
    e.code = ErrorCode::Eval;
    e.text = "a rule path starts with data: " + std::string(path);
    return e;
  }
  std::vector<Value> keys;
  std::string pkg;
  if (first_dot != std::string_view::npos) {
    // One key follows each dot, so counting dots gives the exact size.
    keys.reserve(static_cast<std::size_t>(std::count(path.begin(), path.end(), '.')));
    std::size_t b = first_dot + 1;
    for (;;) {
      const std::size_t e = path.find('.', b);
      const std::string_view part = path.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
      keys.push_back(Value::string(std::string(part)));
      // Leaves before the last segment is added to `pkg`, since that one names the rule and not
      // its package.
      if (e == std::string_view::npos) break;
      if (!pkg.empty()) pkg += '.';
      pkg += part;
      b = e + 1;
    }
  }
  eval::Options o;
  o.strict = impl_->strict;
  o.step_limit = impl_->step_limit;
  o.package = pkg.empty() ? std::string("data") : std::move(pkg);
  o.natives = impl_->bound_natives.get();
  o.known = impl_->known_answers();
  return eval::rule_path(*impl_->program, impl_->data, impl_->input, keys, o, impl_->last_steps);
}

// Compiles the query text against the current program on every call; nothing of it is kept for the
// next one.
Result<std::vector<Bindings>> Interpreter::eval_query(std::string_view text) {
  auto st = prepare();
  if (!st.ok()) return st.error();
  auto q = compile::query(*impl_->program, text);
  if (!q.ok()) return q.error();
  eval::Options o;
  o.strict = impl_->strict;
  o.step_limit = impl_->step_limit;
  o.package = "query";
  o.natives = impl_->bound_natives.get();
  o.known = impl_->known_answers();
  return eval::query(*impl_->program, impl_->data, impl_->input, q.value(), o, impl_->last_steps);
}

// An evaluation that fails before it reaches the evaluator, for instance in compiling, leaves the
// count of the one before.
std::uint64_t Interpreter::last_steps() const { return impl_->last_steps; }

// Only parses the text: no interpreter is needed, and a module that would not compile still gives
// its package.
Result<std::string> module_package(const std::string& name, std::string_view text) {
  auto m = parse::module(name, text);
  if (!m.ok()) return m.error();
  std::string out;
  for (const auto& part : m.value()->package) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

// Copies the Impl member by member: large parts are shared through their pointers, while settings
// and input become the clone's own. Later changes on either side do not reach the other.
Interpreter Interpreter::clone() const {
  Interpreter c;
  *c.impl_ = *impl_;
  c.impl_->last_steps = 0;
  return c;
}

}  // namespace formwork::rego

// Compilation: size check, parse, name resolution candidates, the function list.
#include <algorithm>
#include <unordered_set>

#include "formwork/cel/builtins.hpp"
#include "formwork/cel/parser.hpp"
#include "formwork/cel/program.hpp"

namespace formwork::cel {

std::string Error::text() const {
  if (line == 0) return message;
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

void Program::Impl::position(std::uint32_t offset, std::uint32_t& line, std::uint32_t& column) const {
  auto it = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  line = static_cast<std::uint32_t>(it - line_starts.begin());
  column = offset - line_starts[line - 1] + 1;
}

const std::vector<std::string>& Program::functions() const { return impl_->functions; }

namespace {

// Names tried for a reference: with container "a.b", the name "x" is looked up as
// "a.b.x", then "a.x", then "x". A leading '.' names the root only.
void fill_candidates(Node& n, const std::string& container) {
  // An empty qualified name gets no candidates, so evaluation never looks such a node up as a
  // variable.
  if (n.qualified.empty()) return;
  if (!n.root) {
    std::string prefix = container;
    while (!prefix.empty()) {
      n.candidates.push_back(prefix + "." + n.qualified);
      auto dot = prefix.rfind('.');
      prefix = dot == std::string::npos ? std::string() : prefix.substr(0, dot);
    }
  }
  n.candidates.push_back(n.qualified);
}

const char* operator_name(const Node& n) {
  switch (n.kind) {
    case NodeKind::And: return "_&&_";
    case NodeKind::Or: return "_||_";
    case NodeKind::Cond: return "_?_:_";
    case NodeKind::Has: return "has";
    default: return nullptr;
  }
}

// Pre-order walk with an explicit stack (the tree is height-bounded, but the walk
// need not rely on it).
std::vector<std::string> list_functions(const Node* root) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  std::vector<const Node*> stack{root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    std::string name;
    if (n->kind == NodeKind::Call) name = n->name;
    else if (n->kind == NodeKind::Macro) name = n->qualified;
    else if (const char* op = operator_name(*n)) name = op;
    // The set keeps its own copy of the name, so moving it into the result afterwards is fine.
    if (!name.empty() && seen.insert(name).second) out.push_back(std::move(name));
    // Arguments are pushed last to first so that the first one is popped next, which keeps the
    // names in source order.
    for (auto it = n->args.rbegin(); it != n->args.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

}  // namespace

Result<Program> compile(std::string_view expression, const CompileOptions& options) {
  auto impl = std::make_shared<Program::Impl>();
  impl->line_starts.push_back(0);
  for (std::size_t i = 0; i < expression.size(); ++i)
    if (expression[i] == '\n') impl->line_starts.push_back(static_cast<std::uint32_t>(i + 1));
  if (expression.size() > Limits::kMaxExpressionBytes)
    return Error{"expression is longer than " + std::to_string(Limits::kMaxExpressionBytes) + " bytes", 1, 1};
  ParseError perr;
  if (!parse(expression, options.macros, impl->ast, perr)) {
    Error e{perr.message, 0, 0};
    impl->position(perr.offset, e.line, e.column);
    return e;
  }
  impl->container = options.container;
  // Names are expanded and builtins looked up once here, so evaluation only walks the stored
  // lists. A null builtins pointer is allowed and is reported as an unbound function when the call
  // is evaluated.
  for (Node& n : impl->ast.nodes) {
    if (n.kind == NodeKind::Ident || n.kind == NodeKind::Select) fill_candidates(n, options.container);
    if (n.kind == NodeKind::Call) n.builtins = find_builtins(n.name);
  }
  impl->functions = list_functions(impl->ast.root);
  return Program(std::move(impl));
}

void Context::set_variable(std::string name, Value value) { vars_[std::move(name)] = std::move(value); }
void Context::set_function(std::string name, HostFunction fn) { fns_[std::move(name)] = std::move(fn); }
// Unknowns share the map with ordinary variables, so whichever of set_unknown and set_variable is
// called last for a name decides.
void Context::set_unknown(std::string name) { vars_[std::move(name)] = Value::unknown(); }
const Value* Context::variable(std::string_view name) const {
  // The transparent hash and comparison let a string_view be looked up without building a string.
  auto it = vars_.find(name);
  return it == vars_.end() ? nullptr : &it->second;
}
const HostFunction* Context::function(std::string_view name) const {
  auto it = fns_.find(name);
  return it == fns_.end() ? nullptr : &it->second;
}

}  // namespace formwork::cel

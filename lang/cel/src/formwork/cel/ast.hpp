#pragma once
// The parsed expression: nodes in one arena, children by pointer.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "formwork/cel/value.hpp"

namespace formwork::cel {

enum class NodeKind : std::uint8_t {
  Literal,    // value
  Ident,      // name
  Select,     // args[0].name; `qualified` holds "a.b.c" when the chain is all names
  Has,        // has(args[0].name)
  Call,       // name(args...), receiver call when `receiver` (args[0] is the target)
  List,       // [args...]
  Map,        // {args[0]: args[1], ...}
  And,        // args[0] && args[1]
  Or,         // args[0] || args[1]
  Cond,       // args[0] ? args[1] : args[2]
  Macro,      // macro over args[0]; see MacroKind; `qualified` holds the macro's name
};

struct Builtin;

enum class MacroKind : std::uint8_t { All, Exists, ExistsOne, Map, MapFilter, Filter };

struct Node {
  NodeKind kind = NodeKind::Literal;
  MacroKind macro = MacroKind::All;
  bool receiver = false;
  bool root = false;       // a leading '.' on an identifier
  std::uint32_t offset = 0;
  Value value;
  std::string name;        // identifier, field, function or iteration variable
  std::string qualified;   // Select over a chain of names, or the Ident name
  std::vector<const Node*> args;
  // Names tried, in order, when resolving an Ident or a qualified Select (container
  // prefixes first, then the bare name).
  std::vector<std::string> candidates;
  // The standard functions of a Call's name, looked up once at compile time.
  const std::vector<const Builtin*>* builtins = nullptr;
};

struct Ast {
  std::deque<Node> nodes;
  const Node* root = nullptr;
  Node& make(NodeKind kind, std::uint32_t offset) {
    Node& n = nodes.emplace_back();
    n.kind = kind;
    n.offset = offset;
    return n;
  }
};

}  // namespace formwork::cel

// Canonical identity texts of IR nodes and JSON values.
#include "formwork/template_model/export/value_identity.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "formwork/common/json.hpp"

namespace formwork::template_model::value_identity {
namespace {

using F = IntrinsicFn;

// Writes one intrinsic call; separate from write_node so the per-level stack frame stays small.
bool write_intrinsic(const Arena& arena, const IntrinsicFn& fn, std::uint32_t depth,
                     std::string& out, bool& flag);

// "name(" ... ")" with node arguments at depth + 1. Stops after the first argument that fails,
// closing the parenthesis.
struct CallWriter {
  const Arena& arena;
  std::uint32_t depth;
  std::string& out;
  // Refers to the caller's depth_exceeded, so a limit hit in a nested argument is seen by the
  // outermost caller.
  bool& flag;
  // True until sep() has run once; it keeps a comma from being written before the first argument.
  bool first = true;
  // Turns false when a nested node fails and stays so. lit, node and keyed then do nothing, and
  // close() returns it.
  bool ok = true;

  CallWriter(const Arena& a, std::uint32_t d, std::string& o, bool& f, std::string_view name)
      : arena(a), depth(d), out(o), flag(f) {
    // Construction already writes to `out`, so close() has to follow on every path to balance the
    // parenthesis.
    out.append(name);
    out.push_back('(');
  }
  void sep() {
    if (!first) out.push_back(',');
    first = false;
  }
  // Writes a name or text held by the call itself, without the str: prefix that a string node
  // gets. The literal "X" and a string node with the value X therefore stay distinct.
  CallWriter& lit(std::string_view text) {
    if (!ok) return *this;
    sep();
    write_literal(text, out);
    return *this;
  }
  CallWriter& node(NodeId id) {
    if (!ok) return *this;
    sep();
    // The separator is out before the node is tried, so a failing argument can leave a trailing
    // comma. The text is complete only when the final result is true.
    ok = write_node(arena, id, depth + 1, out, flag);
    return *this;
  }
  template <class Entries>
  CallWriter& keyed(const Entries& entries, std::optional<std::string_view> excluded) {
    if (!ok) return *this;
    // An empty entry list writes nothing, and then no separator is due either.
    const bool any = std::any_of(entries.begin(), entries.end(), [&](const auto& e) {
      return !excluded || key_of(e) != *excluded;
    });
    // A transform N without parameters thus gives Fn::Transform("N"), with no comma after the
    // name.
    if (!any) return *this;
    sep();
    // Passes depth and not depth + 1, because write_keyed adds the level for the values itself.
    ok = write_keyed(arena, entries, depth, out, excluded, flag);
    return *this;
  }
  bool close() {
    out.push_back(')');
    return ok;
  }
  static std::string_view key_of(const Node::Member& m) { return m.key; }
  static std::string_view key_of(const NamedArg& a) { return a.name; }
};

// These overloads let write_keyed_impl treat object members and named arguments alike.
std::string_view key_text(const Node::Member& m) { return m.key; }
std::string_view key_text(const NamedArg& a) { return a.name; }
NodeId value_of(const Node::Member& m) { return m.value; }
NodeId value_of(const NamedArg& a) { return a.value; }

template <class Entry>
bool write_keyed_impl(const Arena& arena, const std::vector<Entry>& entries, std::uint32_t depth,
                      std::string& out, std::optional<std::string_view> excluded, bool& flag) {
  // Sorting pointers leaves the entries themselves untouched and copies no keys. The pointers hold
  // because `entries` does not change during the call.
  std::vector<const Entry*> order;
  order.reserve(entries.size());
  for (const auto& e : entries)
    if (!excluded || key_text(e) != *excluded) order.push_back(&e);
  // Sorting by key makes the text independent of member order: b: 1, a: 2 gives
  // "a"=int:2,"b"=int:1. The sort is stable, so entries with a repeated key are all written, in
  // their source order.
  std::stable_sort(order.begin(), order.end(),
                   [](const Entry* a, const Entry* b) { return key_text(*a) < key_text(*b); });
  bool first = true;
  for (const Entry* e : order) {
    if (!first) out.push_back(',');
    first = false;
    write_literal(key_text(*e), out);
    out.push_back('=');
    // The key and its "=" are already in `out` when a value fails, and the remaining entries are
    // skipped.
    if (!write_node(arena, value_of(*e), depth + 1, out, flag)) return false;
  }
  return true;
}

// The variable name X of a template that is exactly "${X}": X not empty, without "${" or "}",
// and not an escaped "${!...}".
std::optional<std::string_view> single_variable(std::string_view t) {
  // The shortest match is four characters, as in "${X}". The length test also keeps t.size() - 3
  // below from wrapping around.
  if (t.size() < 4 || t.substr(0, 2) != "${" || t.back() != '}') return std::nullopt;
  std::string_view x = t.substr(2, t.size() - 3);
  // "${A}-${B}" has the right start and end but leaves x as A}-${B, which the searches for "${"
  // and "}" reject.
  if (x.empty() || x.front() == '!' || x.find("${") != std::string_view::npos ||
      x.find('}') != std::string_view::npos)
    return std::nullopt;
  return x;
}

bool write_sub(const Arena& arena, const F::Sub& s, std::uint32_t depth, std::string& out,
               bool& flag) {
  // A substitution that consists of one variable gets the text of the direct form, so that both
  // spellings compare equal. Any other template text is written as Fn::Sub.
  if (auto x = single_variable(s.template_text)) {
    if (!s.variables) {
      // Only the first dot splits: "${Bucket.Arn}" gives Fn::GetAtt("Bucket","Arn"), and
      // "${A.B.C}" gives "A" and "B.C". Without a dot, "${X}" gives Ref("X").
      const auto dot = x->find('.');
      if (dot != std::string_view::npos) {
        CallWriter w(arena, depth, out, flag, "Fn::GetAtt");
        w.lit(x->substr(0, dot)).lit(x->substr(dot + 1));
        return w.close();
      }
      CallWriter w(arena, depth, out, flag, "Ref");
      w.lit(*x);
      return w.close();
    }
    // The resolver lets a later entry of a repeated name win; so does the identity.
    const NamedArg* hit = nullptr;
    for (const auto& v : *s.variables)
      if (v.name == *x) hit = &v;
    // The variable's value stands for the whole call: "${X}" with X set to a Ref of Y gives
    // Ref("Y"). A name that the map lacks falls through to the Fn::Sub form, even if it would read
    // as a Ref without a map.
    if (hit != nullptr) return write_node(arena, hit->value, depth + 1, out, flag);
  }
  CallWriter w(arena, depth, out, flag, "Fn::Sub");
  w.lit(s.template_text);
  // An absent map and an empty one stay distinct: Fn::Sub("a") against Fn::Sub("a",).
  if (s.variables) {
    if (w.ok) {
      // A present map is written even when empty: a separator and nothing after it.
      w.sep();
      w.ok = write_keyed(arena, *s.variables, depth, out, std::nullopt, flag);
    }
  }
  return w.close();
}

bool write_intrinsic(const Arena& arena, const IntrinsicFn& fn, std::uint32_t depth,
                     std::string& out, bool& flag) {
  // One half of the recursion: write_node comes here for an intrinsic, and the node arguments go
  // back to write_node one level deeper. The order of the chained calls is the argument order in
  // the text, so changing it changes the identity.
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, F::Ref>) {
          // 10 is the length of "Condition:". The prefix only selects the call name and stays in
          // the argument, as in Condition("Condition:IsProd").
          const bool cond = x.target.size() >= 10 && x.target.compare(0, 10, "Condition:") == 0;
          CallWriter w(arena, depth, out, flag, cond ? "Condition" : "Ref");
          w.lit(x.target);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::GetAtt>) {
          CallWriter w(arena, depth, out, flag, "Fn::GetAtt");
          w.lit(x.resource).lit(x.attribute);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::Sub>) {
          return write_sub(arena, x, depth, out, flag);
        } else if constexpr (std::is_same_v<T, F::Join>) {
          const Node& delim = arena.node(x.delimiter);
          const Node& list = arena.node(x.list);
          const auto* s = delim.get_if<Node::String>();
          const auto* a = list.as_array();
          // Joining a single item with an empty delimiter adds nothing, so the text is that of the
          // item: a join of just Ref X gives Ref("X"). With another delimiter, several items or a
          // list that is not a literal array, the call is written out.
          if (s != nullptr && s->value.empty() && a != nullptr && a->items.size() == 1)
            return write_node(arena, a->items.front(), depth + 1, out, flag);
          CallWriter w(arena, depth, out, flag, "Fn::Join");
          w.node(x.delimiter).node(x.list);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::Select>) {
          CallWriter w(arena, depth, out, flag, "Fn::Select");
          w.node(x.index).node(x.list);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::If>) {
          CallWriter w(arena, depth, out, flag, "Fn::If");
          // The condition is a name here and is written as a literal. In the inline form below it
          // is a node, so the two share the call name but differ in how the first argument is
          // written.
          w.lit(x.condition).node(x.if_true).node(x.if_false);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::IfInline>) {
          CallWriter w(arena, depth, out, flag, "Fn::If");
          w.node(x.condition).node(x.if_true).node(x.if_false);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::FindInMap>) {
          CallWriter w(arena, depth, out, flag, "Fn::FindInMap");
          w.node(x.map_name).node(x.top_level_key).node(x.second_level_key);
          // The default is written only when present, so a lookup with a default has four
          // arguments and never equals the same lookup without one.
          if (x.default_value) w.node(*x.default_value);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::Split>) {
          CallWriter w(arena, depth, out, flag, "Fn::Split");
          w.node(x.delimiter).node(x.source);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::Base64>) {
          CallWriter w(arena, depth, out, flag, "Fn::Base64");
          w.node(x.value);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::Cidr>) {
          CallWriter w(arena, depth, out, flag, "Fn::Cidr");
          w.node(x.ip_block).node(x.count).node(x.cidr_bits);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::GetAZs>) {
          CallWriter w(arena, depth, out, flag, "Fn::GetAZs");
          w.node(x.value);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::ImportValue>) {
          CallWriter w(arena, depth, out, flag, "Fn::ImportValue");
          w.node(x.value);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::GetStackOutput>) {
          CallWriter w(arena, depth, out, flag, "Fn::GetStackOutput");
          // RoleArn is left out, so two calls that differ only in that argument get the same
          // identity. The other arguments are sorted by name, and with none left the text is
          // Fn::GetStackOutput().
          w.keyed(x.args, std::string_view("RoleArn"));
          return w.close();
        } else if constexpr (std::is_same_v<T, F::Transform>) {
          CallWriter w(arena, depth, out, flag, "Fn::Transform");
          w.lit(x.name).keyed(x.parameters, std::nullopt);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::And> || std::is_same_v<T, F::Or>) {
          CallWriter w(arena, depth, out, flag, std::is_same_v<T, F::And> ? "Fn::And" : "Fn::Or");
          // Operands keep their source order: And of A, B and And of B, A have different texts.
          // After a failed operand the remaining calls do nothing.
          for (NodeId c : x.conditions) w.node(c);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::Not>) {
          CallWriter w(arena, depth, out, flag, "Fn::Not");
          w.node(x.condition);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::Equals>) {
          CallWriter w(arena, depth, out, flag, "Fn::Equals");
          w.node(x.left).node(x.right);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::ToJsonString>) {
          CallWriter w(arena, depth, out, flag, "Fn::ToJsonString");
          w.node(x.value);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::Length>) {
          CallWriter w(arena, depth, out, flag, "Fn::Length");
          w.node(x.value);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::ForEach>) {
          CallWriter w(arena, depth, out, flag, "Fn::ForEach");
          w.lit(x.loop_name).lit(x.identifier).node(x.collection).node(x.output);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::ValueOf>) {
          CallWriter w(arena, depth, out, flag, "Fn::ValueOf");
          w.lit(x.parameter).lit(x.attribute);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::ValueOfAll>) {
          CallWriter w(arena, depth, out, flag, "Fn::ValueOfAll");
          w.lit(x.parameter_type).lit(x.attribute);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::RefAll>) {
          CallWriter w(arena, depth, out, flag, "Fn::RefAll");
          w.lit(x.parameter_type);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::Contains>) {
          CallWriter w(arena, depth, out, flag, "Fn::Contains");
          w.node(x.left).node(x.right);
          return w.close();
        } else if constexpr (std::is_same_v<T, F::EachMemberEquals>) {
          CallWriter w(arena, depth, out, flag, "Fn::EachMemberEquals");
          w.node(x.left).node(x.right);
          return w.close();
        } else {
          // Makes a new alternative of the intrinsic variant fail to compile until it has a branch
          // of its own, instead of being written as Fn::EachMemberIn.
          static_assert(std::is_same_v<T, F::EachMemberIn>);
          CallWriter w(arena, depth, out, flag, "Fn::EachMemberIn");
          w.node(x.left).node(x.right);
          return w.close();
        }
      },
      fn.value);
}

bool write_array(const Arena& arena, const Node::Array& a, std::uint32_t depth, std::string& out,
                 bool& flag) {
  out.push_back('[');
  bool ok = true;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (i > 0) out.push_back(',');
    // Item order is part of the identity, unlike the member order of an object. After a failure
    // the bracket is still closed, but the false result marks the text as incomplete.
    if (!write_node(arena, a.items[i], depth + 1, out, flag)) {
      ok = false;
      break;
    }
  }
  out.push_back(']');
  return ok;
}

}  // namespace

std::string float_identity_text(double value) {
  // Handled before the conversion, so that every NaN has the same spelling whatever its sign or
  // payload.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation of a double needs at most 309 integer digits plus 767 fraction digits in
  // theory; the shortest round-trip form is far shorter, but leave room for the worst case.
  char buf[1100];
  // Without a precision, to_chars writes the fewest digits that read back as the same double: 0.1
  // gives "0.1", 1.0 gives "1", and 1e21 gives a 1 with 21 zeros, not an exponent.
  const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed);
  if (res.ec != std::errc()) return Json(value).dump();
  // to_chars adds no terminating zero, so the end has to come from res.ptr.
  std::string text(buf, res.ptr);
  return text;
}

void write_literal(std::string_view text, std::string& out) {
  out.push_back('"');
  for (char c : text) {
    // Escaping the quote and the backslash keeps the end of a literal unambiguous, so a comma or
    // parenthesis inside a text cannot pass for structure. Other bytes, line breaks included, are
    // copied unchanged.
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// `depth` is the level of the containing object or call; the values are written at depth + 1.
bool write_keyed(const Arena& arena, const std::vector<Node::Member>& entries, std::uint32_t depth,
                 std::string& out, std::optional<std::string_view> excluded, bool& depth_exceeded) {
  return write_keyed_impl(arena, entries, depth, out, excluded, depth_exceeded);
}

bool write_keyed(const Arena& arena, const std::vector<NamedArg>& entries, std::uint32_t depth,
                 std::string& out, std::optional<std::string_view> excluded, bool& depth_exceeded) {
  return write_keyed_impl(arena, entries, depth, out, excluded, depth_exceeded);
}

bool write_node(const TemplateIR& ir, NodeId id, std::uint32_t depth, std::string& out,
                bool& depth_exceeded) {
  return write_node(ir.arena, id, depth, out, depth_exceeded);
}

bool write_node(const Arena& arena, NodeId id, std::uint32_t depth, std::string& out,
                bool& depth_exceeded) {
  // Tested before the arena is read, since this id names no node. The depth flag stays as it was,
  // which lets a caller tell a missing node from one nested too deeply.
  if (id == NO_NODE) return false;
  // A node exactly at the limit is still written. The flag is only ever set here and not reset, so
  // the caller has to start with false.
  if (depth > MAX_IDENTITY_DEPTH) {
    depth_exceeded = true;
    return false;
  }
  const Node& node = arena.node(id);
  switch (node.kind()) {
    case Node::Kind::Null: out.append("null"); return true;
    case Node::Kind::Bool:
      out.append(node.get_if<Node::Bool>()->value ? "bool:true" : "bool:false");
      return true;
    case Node::Kind::Int:
      // The type prefix keeps equal-looking values apart: the integer 1 gives int:1, the float 1.0
      // gives float:1 and the string 1 gives str:"1".
      out.append("int:");
      out.append(std::to_string(node.get_if<Node::Int>()->value));
      return true;
    case Node::Kind::Float:
      out.append("float:");
      out.append(float_identity_text(node.get_if<Node::Float>()->value));
      return true;
    case Node::Kind::String:
      out.append("str:");
      write_literal(node.get_if<Node::String>()->value, out);
      return true;
    case Node::Kind::Array: return write_array(arena, *node.as_array(), depth, out, depth_exceeded);
    case Node::Kind::Object: {
      out.push_back('{');
      const bool ok =
          write_keyed(arena, node.as_object()->members, depth, out, std::nullopt, depth_exceeded);
      out.push_back('}');
      return ok;
    }
    case Node::Kind::Intrinsic:
      return write_intrinsic(arena, *node.as_intrinsic(), depth, out, depth_exceeded);
  }
  // Reached only for a kind that no case covers; it counts as a failure without the depth flag.
  return false;
}

// Null, booleans and strings get the same text as in write_node, but numbers do not, so a text
// from here should not be compared with one from write_node if numbers may occur.
void write_json_value(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::null: out.append("null"); return;
    case Json::value_t::boolean: out.append(value.get<bool>() ? "bool:true" : "bool:false"); return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // Integers and floats share one prefix, but dump() still separates them: 1 gives number:1
      // and 1.0 gives number:1.0.
      out.append("number:");
      out.append(value.dump());
      return;
    case Json::value_t::string:
      out.append("str:");
      write_literal(value.get_ref<const std::string&>(), out);
      return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : value) {
        if (!first) out.push_back(',');
        first = false;
        write_json_value(e, out);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      // Pairs of pointers avoid copying keys and nested values; they hold because `value` is not
      // changed here.
      std::vector<std::pair<const std::string*, const Json*>> entries;
      entries.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) entries.emplace_back(&it.key(), &it.value());
      // Sorted by key as in write_keyed_impl, so two objects with the same members in a different
      // order get the same text.
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& b) { return *a.first < *b.first; });
      out.push_back('{');
      bool first = true;
      for (const auto& [k, v] : entries) {
        if (!first) out.push_back(',');
        first = false;
        write_literal(*k, out);
        out.push_back('=');
        write_json_value(*v, out);
      }
      out.push_back('}');
      return;
    }
    default: out.append("null"); return;  // binary and discarded values do not occur
  }
}

}  // namespace formwork::template_model::value_identity

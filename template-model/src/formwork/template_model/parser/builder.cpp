/*
 * Turns parsed JSON and YAML values into nodes in an arena, recognising intrinsic function calls
 * and recording malformed ones as defects. The walk keeps its own stack of frames instead of
 * recursing, so nesting depth does not use the call stack. Scalars and functions without child
 * nodes become nodes at once; other values push a frame, whose children finish in order before its
 * own node is allocated. Each builder entry point runs the same walker template over its value
 * type, and all of them write to the builder's shared path table, arena and defect list.
 */
#include "formwork/template_model/parser/builder.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "formwork/common/fault.hpp"
#include "formwork/common/json.hpp"
#include "formwork/common/text.hpp"
#include "formwork/template_model/parser/json_tree.hpp"
#include "formwork/template_model/parser/suggestions.hpp"

namespace formwork::template_model::parser {

namespace {

using Fn = IntrinsicFn;

// The variant index of an intrinsic-function alternative: a function frame records which
// alternative it builds by this index, named by type.
template <class T, class Variant>
struct AlternativeIndex;
// Finds the position of T among the variant's types while compiling: in a variant of A, B and C,
// type B gives 1. The result can therefore serve as a case label, and reordering the variant needs
// no change here.
template <class T, class... Ts>
struct AlternativeIndex<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<T, Ts>...};
    std::size_t i = 0;
    while (i < sizeof...(Ts) && !same[i]) ++i;
    return i;
  }();
  // A type that is not in the variant runs the search to the end, and this turns that into a
  // compile error instead of an index that matches nothing.
  static_assert(value < sizeof...(Ts), "not an intrinsic-function alternative");
};
template <class T>
inline constexpr std::size_t fn_of = AlternativeIndex<T, IntrinsicFn::Variant>::value;

// ------------------------------------------------------------ small helpers

bool is_getstackoutput_position(const std::vector<std::string_view>& segs) {
  // The path needs a section, a resource name and a resource attribute before anything else is
  // looked at, which also makes the reads of segments 0 and 2 valid.
  if (segs.size() < 3 || segs[0] != "Resources") return false;
  if (segs[2] != "Properties" && segs[2] != "Metadata") return false;
  for (std::size_t i = 3; i < segs.size(); ++i) {
    const auto& s = segs[i];
    // A branch of an Fn::If stands where the Fn::If stands.
    if (s == "Fn::If" && i + 1 < segs.size() && (segs[i + 1] == "1" || segs[i + 1] == "2")) {
      // Skips the branch number as well, so "Resources/R/Properties/Fn::If/1/X" qualifies. With 0
      // in place of 1 the segment is the condition, the skip does not apply, and the test below
      // rejects the path.
      ++i;
      continue;
    }
    if (s == "Ref" || s == "Condition" || s.substr(0, 4) == "Fn::") return false;
  }
  return true;
}

// A Select index given as text: a signed 64-bit decimal, or an integral float whose
// magnitude is at most 2^63 (after trimming Unicode white space).
bool select_index_text_ok(std::string_view raw) {
  std::string_view s = unicode::trim_white_space(raw);
  if (s.empty()) return false;
  // `from_chars` accepts a leading minus but no plus, so a plus is taken off by hand. The next
  // line then rejects "+-5", which would otherwise be read as -5.
  std::string_view body = s[0] == '+' ? s.substr(1) : s;
  if (body.empty() || (s[0] == '+' && (body[0] == '+' || body[0] == '-'))) return false;
  std::int64_t iv = 0;
  auto [ip, iec] = std::from_chars(body.data(), body.data() + body.size(), iv);
  // Both tests are needed: `from_chars` succeeds on a numeric prefix, so "1e2" gives 1 here with
  // text left over. It is then read as the float 100 below, which is integral and accepted.
  if (iec == std::errc() && ip == body.data() + body.size()) return true;
  double d = 0;
  auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
  if (ec != std::errc() || p != body.data() + body.size()) return false;
  // The float reader also takes words such as "inf" and "nan", which are no index. A fraction such
  // as "1.5" differs from its truncated value and fails too.
  if (!std::isfinite(d) || std::trunc(d) != d) return false;
  // The constant is 2^63, which a double holds exactly. The text "9223372036854775808" overflows
  // the integer reading above and is accepted here.
  return std::fabs(d) <= 9223372036854775808.0;
}

// A YAML float's text as a 64-bit float: the .inf/.nan spellings, else a decimal reading;
// a text that gives no float is NaN.
double yaml_float_value(std::string_view t) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::string_view s = t;
  bool neg = false;
  // The sign is taken off and applied at the end, because `from_chars` does not accept a plus and
  // the .inf spellings are compared without a sign.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == ".inf" || s == ".Inf" || s == ".INF") return neg ? -inf : inf;
  if (t == ".nan" || t == ".NaN" || t == ".NAN") return nan;
  // Requiring a digit keeps `from_chars` from reading the bare words "inf" and "nan" as numbers;
  // in this format only the dotted spellings have that meaning.
  if (t.find_first_of("0123456789") == std::string_view::npos) return nan;
  double d = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
  if (p != s.data() + s.size()) return nan;
  // An out-of-range result leaves `d` unchanged, so it is set here. For example, "1e-400" gives 0
  // and "-1e400" gives negative infinity once the sign is applied.
  if (ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: zero for a negative exponent, infinity otherwise.
    auto e = s.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    d = tiny ? 0.0 : inf;
  } else if (ec != std::errc()) {
    return nan;
  }
  return neg ? -d : d;
}

std::int64_t int_of(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
  return v.get<std::int64_t>();
}
std::int64_t int_of(const YamlValue& v) { return v.int_value(); }
std::int64_t int_of(const JsonNode& v) {
  return v.type == JsonNode::Type::Uint ? static_cast<std::int64_t>(v.u) : v.i;
}

double float_of(const Json& v) { return v.get<double>(); }
double float_of(const YamlValue& v) { return yaml_float_value(v.text()); }
// A number of kind OtherNumber may still be stored as an integer, so the stored type picks the
// field to read, not the kind.
double float_of(const JsonNode& v) {
  switch (v.type) {
    case JsonNode::Type::Int: return static_cast<double>(v.i);
    case JsonNode::Type::Uint: return static_cast<double>(v.u);
    default: return v.d;
  }
}

std::string string_of(const Json& v) { return v.get<std::string>(); }
std::string string_of(const YamlValue& v) { return v.text(); }
std::string string_of(const JsonNode& v) { return std::string(v.text()); }

// The comparison is with an optional text, so a value without one gives false.
bool bool_of(const Json& v) { return as_coerced_str(v) == "true"; }
bool bool_of(const YamlValue& v) { return as_coerced_str(v) == "true"; }
bool bool_of(const JsonNode& v) { return v.b; }

// The node of a value that is neither a list nor a mapping, of kind `kind`.
template <class V>
Node scalar_node_of(const V& v, ValueKind kind) {
  switch (kind) {
    case ValueKind::Boolean: return Node::Bool{bool_of(v)};
    case ValueKind::Integer: return Node::Int{int_of(v)};
    case ValueKind::OtherNumber: return Node::Float{float_of(v)};
    case ValueKind::String: return Node::String{string_of(v)};
    default: return Node::Null{};
  }
}

// ------------------------------------------------------------ the walk

// Which node a frame allocates once all its children are built.
enum class Make : std::uint8_t { Array, Object, Function };

template <class V>
struct Task {
  const V* value;
  PathId path;
};

template <class V>
struct Frame {
  Make make;
  PathId path;                  // where the finished node is allocated
  const V* seq = nullptr;       // plain arrays: children are the items, built lazily
  // Tasks and finished ids match by position: the child of `tasks[i]` ends up in `ids[i]`, and its
  // name, if it has one, is `names[i]`.
  std::vector<Task<V>> tasks;   // otherwise: the children in build order
  std::size_t next = 0;         // next child to start
  std::vector<NodeId> ids;      // finished children
  std::vector<std::string> names;  // object keys or argument names, one per task
  std::size_t fn = 0;           // IntrinsicFn alternative for Make::Function
  std::string text1, text2;     // texts the function keeps
  bool with_names = false;      // Sub: a variable list was given
  bool with_default = false;    // FindInMap: the last task is the default value
  bool guard_first = false;     // IfInline: raise if_condition_depth around child 0
  bool fresh = false;           // plain arrays: the path had no child paths when the frame began

  std::size_t child_count() const { return seq != nullptr ? sequence_size(*seq) : tasks.size(); }
};

template <class V>
class Walker {
 public:
  // Keeps references to the builder and its path table, so the builder must outlive the walker and
  // must not be given another table meanwhile.
  explicit Walker(Builder& b) : b_(b), paths_(*b.paths) {}

  NodeId run(const V& value, PathId path, bool as_map) {
    NodeId result = NO_NODE;
    auto first = as_map && value_kind(value) == ValueKind::Mapping ? start_map(value, path)
                                                                  : start(value, path);
    // A scalar, or a function built without children, is complete already, and no frame was pushed
    // for the loop to work on.
    if (first) return *first;
    while (depth_ != 0) {
      Frame<V>& f = stack_[depth_ - 1];
      if (f.next < f.child_count()) {
        std::size_t i = f.next++;
        // Raised just before the condition expression starts and lowered in `child_done` when it
        // finishes, so only values inside that expression see the higher depth.
        if (i == 0 && f.guard_first) ++b_.if_condition_depth;
        const V* child;
        PathId cpath;
        if (f.seq != nullptr) {
          child = &sequence_at(*f.seq, i);
          // Only this frame adds children to its path, one per index: a path that had none
          // when the frame began cannot hold this one yet.
          cpath = f.fresh ? paths_.fresh_index(f.path, i) : paths_.index(f.path, i);
        } else {
          child = f.tasks[i].value;
          cpath = f.tasks[i].path;
        }
        // Starting a child may push a frame and make the stack grow, which moves all frames. That
        // is why the child and its path are copied to locals first and the loop fetches the frame
        // again.
        if (auto id = start(*child, cpath)) child_done(*id);  // `f` may be stale after start
        continue;
      }
      // The frame must be closed before its id is handed on, because `child_done` credits
      // whichever frame is then on top, and that has to be the parent.
      NodeId id = finish(f);
      --depth_;
      if (depth_ == 0) {
        result = id;
        break;
      }
      child_done(id);
    }
    paths_.flush_index();
    return result;
  }

 private:
  // ---- generic defects

  std::string text_of(PathId p) const { return paths_.render(p); }

  void defect(std::string_view rule, std::string message, PathId at) {
    b_.defects.push_back(make_parse_defect_at(rule, std::move(message), SourceSpan::none(), text_of(at)));
  }
  // P/key, or the key alone when P is empty.
  void structural_error(std::string_view key, std::string detail, PathId p) {
    defect("F1101", fmt::format("{}: {}", key, detail), paths_.member(p, key));
  }
  // True when `v` is an array of exactly `n` elements; otherwise reports why (F1101).
  bool exact_array(const V& v, std::string_view key, std::size_t n, PathId p) {
    if (value_kind(v) != ValueKind::Sequence) {
      structural_error(key, fmt::format("{} value must be an array", key), p);
      return false;
    }
    const std::size_t got = sequence_size(v);
    if (got != n) {
      structural_error(key, fmt::format("{} requires exactly {} elements, got {}", key, n, got), p);
      return false;
    }
    return true;
  }
  void type_warning(std::string_view key, std::string detail, PathId p) {
    defect("W1102", fmt::format("{}: {}", key, detail), paths_.member(p, key));
  }
  // The rule follows the function name; a name without its own entry, which includes Fn::Or, is
  // reported as E8006.
  void condition_fn_error(std::string_view key, std::string detail, PathId p) {
    std::string_view rule = key == "Fn::Equals" ? "E8003"
                            : key == "Fn::And"  ? "E8004"
                            : key == "Fn::Not"  ? "E8005"
                                                : "E8006";
    defect(rule, fmt::format("{}: {}", key, detail), paths_.child(p, key));
  }
  void fn_if_error(std::string detail, PathId p) {
    defect("F0013", fmt::format("Fn::If: {}", detail), paths_.child(p, "Fn::If"));
  }

  // A mapping gives no text and no defect, so {"Ref": {...}} quietly becomes a plain object. Any
  // other value without a text form is reported as F1101.
  std::optional<std::string> required_string(const V& v, std::string_view key, PathId p) {
    if (auto s = as_coerced_str(v)) return s;
    if (value_kind(v) != ValueKind::Mapping) structural_error(key, fmt::format("{} value must be a string", key), p);
    return std::nullopt;
  }

  // ---- starting a value: scalars finish at once, containers push a frame

  std::optional<NodeId> start(const V& v, PathId p) {
    switch (const ValueKind kind = value_kind(v)) {
      case ValueKind::Sequence: {
        Frame<V>& f = push_frame(Make::Array, p);
        f.seq = &v;
        // A child path is always newer than its parent: the newest path has none.
        f.fresh = paths_.size() == static_cast<std::size_t>(p) + 1;
        f.ids.reserve(sequence_size(v));
        return std::nullopt;
      }
      case ValueKind::Mapping: return start_map(v, p);
      default: return b_.alloc(scalar_node_of(v, kind), p);
    }
  }

  std::optional<NodeId> start_map(const V& v, PathId p) {
    // Only the JSON tree type has the layout that `start_tree_map` reads, and the discarded branch
    // keeps that method from being compiled for the others. The code after this line is still
    // compiled for every value type.
    if constexpr (std::is_same_v<V, JsonNode>) return start_tree_map(v, p);
    auto members = as_object(v);
    if (!members) return b_.alloc(Node::Object{}, p);
    if (members->size() == 1) {
      const std::string& key = (*members)[0].key;
      const V& arg = *(*members)[0].value;
      // Only a mapping with a single member can be a function call. If its argument does not fit,
      // the outcome is Nothing and the mapping goes on as a plain object, so its contents are
      // still walked and checked.
      Outcome o = intrinsic(key, arg, p);
      if (o == Outcome::Built) return last_;
      if (o == Outcome::Pushed) return std::nullopt;
      // Suggestions are limited to unknown names that start with "Fn::". Names that start with
      // "Fn::ForEach::" carry a suffix after the function name, so they are not treated as
      // misspellings.
      if (o == Outcome::Unknown && key.size() >= 4 && key.compare(0, 4, "Fn::") == 0 &&
          key.compare(0, 13, "Fn::ForEach::") != 0) {
        if (auto s = closest_function_name(key))
          defect("W1103", fmt::format("'{}' is not a supported function - did you mean '{}'?", key, *s),
                 paths_.child(p, key));
      }
    }
    Frame<V>& f = push_frame(Make::Object, p);
    f.tasks.reserve(members->size());
    f.names.reserve(members->size());
    for (auto& m : *members) {
      // The path is made before the key is moved into the names on the next line; in the other
      // order it would be built from a moved-from string.
      f.tasks.push_back(Task<V>{m.value, paths_.member(p, m.key)});
      f.names.push_back(std::move(m.key));
    }
    f.ids.reserve(members->size());
    return std::nullopt;
  }

  // `start_map` over the compact JSON tree, reading the members in place.
  std::optional<NodeId> start_tree_map(const JsonNode& v, PathId p) {
    // Members lie side by side in `kids`, the key of member i at 2i and its value at 2i+1, and
    // `size` counts the pairs, not the entries.
    if (v.type != JsonNode::Type::Object) return b_.alloc(Node::Object{}, p);
    // A single member may be a function call; most are plain data, whose key is not copied.
    if (v.size == 1 && may_name_function(v.kids[0].text())) {
      const std::string key(v.kids[0].text());
      Outcome o = intrinsic(key, v.kids[1], p);
      if (o == Outcome::Built) return last_;
      if (o == Outcome::Pushed) return std::nullopt;
      if (o == Outcome::Unknown && key.size() >= 4 && key.compare(0, 4, "Fn::") == 0 &&
          key.compare(0, 13, "Fn::ForEach::") != 0) {
        if (auto s = closest_function_name(key))
          defect("W1103", fmt::format("'{}' is not a supported function - did you mean '{}'?", key, *s),
                 paths_.child(p, key));
      }
    }
    Frame<V>& f = push_frame(Make::Object, p);
    f.tasks.reserve(v.size);
    f.names.reserve(v.size);
    for (std::size_t i = 0; i < v.size; ++i) {
      const std::string_view key = v.kids[2 * i].text();
      f.tasks.push_back(Task<V>{&v.kids[2 * i + 1], paths_.member(p, key)});
      f.names.emplace_back(key);
    }
    f.ids.reserve(v.size);
    return std::nullopt;
  }

  // The frame above the open ones, reset; frames keep their storage for reuse.
  Frame<V>& push_frame(Make make, PathId p) {
    // Closed frames lie beyond `depth_`, and a new one is made only when none is left. Clearing a
    // vector keeps its capacity, so siblings and later values reuse the memory. The returned
    // reference is valid only until the next push.
    if (depth_ == stack_.size()) stack_.emplace_back();
    Frame<V>& f = stack_[depth_++];
    f.make = make;
    f.path = p;
    f.seq = nullptr;
    f.tasks.clear();
    f.next = 0;
    f.ids.clear();
    f.names.clear();
    f.fn = 0;
    f.text1.clear();
    f.text2.clear();
    f.with_names = false;
    f.with_default = false;
    f.guard_first = false;
    f.fresh = false;
    return f;
  }

  void child_done(NodeId id) {
    Frame<V>& f = stack_[depth_ - 1];
    // Children finish in the order they were started, so the number of ids so far is this child's
    // index among the tasks.
    std::size_t i = f.ids.size();
    f.ids.push_back(id);
    if (i == 0 && f.guard_first) --b_.if_condition_depth;
    if (f.make == Make::Object) {
      PathId mp = f.tasks[i].path;
      // Only object members are entered here, so list items and function arguments are not found
      // through this map. If two members share a path, the later node replaces the earlier one,
      // while a span already known for the path is kept.
      b_.node_ids.insert_or_assign(mp, id);
      b_.spans.insert_if_absent(mp, SourceSpan::none());
    }
  }

  NodeId finish(Frame<V>& f) {
    switch (f.make) {
      // At the exact size: the buffer itself when it was reserved for this list (a long list is
      // then never held twice), else a copy and the frame keeps its buffer for the next list.
      case Make::Array:
        if (f.ids.capacity() == f.ids.size()) return b_.alloc(Node::Array{std::move(f.ids)}, f.path);
        return b_.alloc(Node::Array{std::vector<NodeId>(f.ids.begin(), f.ids.end())}, f.path);
      case Make::Object: {
        Node::Object obj;
        obj.members.reserve(f.ids.size());
        for (std::size_t i = 0; i < f.ids.size(); ++i)
          obj.members.push_back(Node::Member{std::move(f.names[i]), f.ids[i]});
        return b_.alloc(Node(std::move(obj)), f.path);
      }
      case Make::Function: return b_.alloc(Node(make_fn(f)), f.path);
    }
    return NO_NODE;
  }

  // The names are moved out of the frame, so this can be called only once for each finished frame.
  static std::vector<NamedArg> named(Frame<V>& f, std::size_t from = 0) {
    std::vector<NamedArg> out;
    out.reserve(f.ids.size() - std::min(from, f.ids.size()));
    for (std::size_t i = from; i < f.ids.size(); ++i) out.push_back(NamedArg{std::move(f.names[i]), f.ids[i]});
    return out;
  }

  static IntrinsicFn make_fn(Frame<V>& f) {
    const auto& id = f.ids;
    // The ids stand in the order the tasks were pushed, which need not be the order in the
    // template. A change to the tasks of a function must be matched here.
    switch (f.fn) {
      // The flag separates a missing variable list from an empty one: [text, {}] keeps an empty
      // list, while a plain text keeps none.
      case fn_of<Fn::Sub>: return Fn::Sub{std::move(f.text1), f.with_names ? std::optional(named(f)) : std::nullopt};
      case fn_of<Fn::Join>: return Fn::join(id[0], id[1]);
      case fn_of<Fn::Select>: return Fn::select(id[0], id[1]);
      case fn_of<Fn::If>: return Fn::If{std::move(f.text1), id[0], id[1]};
      case fn_of<Fn::IfInline>: return Fn::IfInline{id[0], id[1], id[2]};
      case fn_of<Fn::FindInMap>:
        // The fourth id exists only when a default was pushed as a task, so the flag must be
        // tested before it is read.
        return Fn::FindInMap{id[0], id[1], id[2],
                             f.with_default ? std::optional<NodeId>(id[3]) : std::nullopt};
      case fn_of<Fn::Split>: return Fn::Split{id[0], id[1]};
      case fn_of<Fn::Base64>: return Fn::Base64{id[0]};
      case fn_of<Fn::Cidr>: return Fn::Cidr{id[0], id[1], id[2]};
      case fn_of<Fn::GetAZs>: return Fn::GetAZs{id[0]};
      case fn_of<Fn::ImportValue>: return Fn::ImportValue{id[0]};
      case fn_of<Fn::GetStackOutput>: return Fn::GetStackOutput{named(f)};
      case fn_of<Fn::Transform>: return Fn::Transform{std::move(f.text1), named(f)};
      case fn_of<Fn::And>: return Fn::and_(std::move(f.ids));
      case fn_of<Fn::Or>: return Fn::or_(std::move(f.ids));
      case fn_of<Fn::Not>: return Fn::Not{id[0]};
      case fn_of<Fn::Equals>: return Fn::Equals{id[0], id[1]};
      case fn_of<Fn::ToJsonString>: return Fn::ToJsonString{id[0]};
      case fn_of<Fn::Length>: return Fn::Length{id[0]};
      case fn_of<Fn::ForEach>: return Fn::ForEach{std::move(f.text1), std::move(f.text2), id[0], id[1]};
      case fn_of<Fn::Contains>: return Fn::contains(id[0], id[1]);
      case fn_of<Fn::EachMemberEquals>: return Fn::each_member_equals(id[0], id[1]);
      case fn_of<Fn::EachMemberIn>: return Fn::each_member_in(id[0], id[1]);
      // GetAtt, RefAll, ValueOf and ValueOfAll have no child nodes and are allocated at once
      // through `built`, so they have no case here.
      default: break;
    }
    return Fn::Ref{};
  }

  // ---- intrinsic functions

  enum class Outcome { Unknown, Nothing, Built, Pushed };

  Outcome built(IntrinsicFn fn, PathId p) {
    // `last_` is valid only until the next function is built, so the caller reads it as soon as it
    // sees Built.
    last_ = b_.alloc(Node(std::move(fn)), p);
    return Outcome::Built;
  }

  // Pushes a function frame whose children are the given tasks.
  Outcome push_fn(std::size_t fn, PathId p, std::vector<Task<V>> tasks) {
    Frame<V>& f = push_frame(Make::Function, p);
    f.fn = fn;
    f.ids.reserve(tasks.size());
    f.tasks = std::move(tasks);
    return Outcome::Pushed;
  }
  Frame<V>& top() { return stack_[depth_ - 1]; }

  PathId arg(PathId p, std::string_view key, std::size_t i) { return paths_.index(paths_.child(p, key), i); }

  Outcome intrinsic(const std::string& key, const V& v, PathId p) {
    const std::string_view k = key;
    if (!may_name_function(k)) return Outcome::Unknown;
    if (k == "Ref" || key == "Fn::RefAll") {
      auto s = required_string(v, key, p);
      if (!s) return Outcome::Nothing;
      return k == "Ref" ? built(Fn::Ref{std::move(*s)}, p) : built(Fn::RefAll{std::move(*s)}, p);
    }
    if (k == "Condition") {
      auto s = required_string(v, key, p);
      if (!s) return Outcome::Nothing;
      // A condition reference is stored as a Ref with a prefix: {"Condition": "IsProd"} becomes a
      // Ref to "Condition:IsProd", which keeps it apart from a Ref to a parameter or resource
      // named IsProd.
      return built(Fn::Ref{fmt::format("{}{}", "Condition:", *s)}, p);
    }
    if (k == "Fn::GetAtt") return get_att(v, p);
    if (k == "Fn::Sub") return sub(v, p);
    if (k == "Fn::Join") return two_arg_pair(v, p, key, fn_of<Fn::Join>);
    if (k == "Fn::Select") return two_arg_pair(v, p, key, fn_of<Fn::Select>);
    if (k == "Fn::Split") return split(v, p);
    if (k == "Fn::FindInMap") return find_in_map(v, p);
    if (k == "Fn::Cidr") return cidr(v, p);
    if (k == "Fn::Base64") {
      // A list is reported, but the function node is still built, so the items in it are walked as
      // usual.
      if (value_kind(v) == ValueKind::Sequence)
        defect("E1021", fmt::format("{} is not of type 'string'", describe_value(v)), paths_.child(p, key));
      return push_fn(fn_of<Fn::Base64>, p, {Task<V>{&v, paths_.child(p, key)}});
    }
    if (k == "Fn::GetAZs") return push_fn(fn_of<Fn::GetAZs>, p, {Task<V>{&v, paths_.child(p, key)}});
    if (k == "Fn::ImportValue") return push_fn(fn_of<Fn::ImportValue>, p, {Task<V>{&v, paths_.child(p, key)}});
    if (k == "Fn::ToJsonString") return push_fn(fn_of<Fn::ToJsonString>, p, {Task<V>{&v, paths_.child(p, key)}});
    if (k == "Fn::Length") return push_fn(fn_of<Fn::Length>, p, {Task<V>{&v, paths_.child(p, key)}});
    if (k == "Fn::GetStackOutput") return get_stack_output(v, p);
    if (k == "Fn::Transform") return transform(v, p);
    if (k == "Fn::ForEach") return for_each(v, p);
    if (k == "Fn::ValueOf") return value_of(v, p, key, fn_of<Fn::ValueOf>);
    if (k == "Fn::ValueOfAll") return value_of(v, p, key, fn_of<Fn::ValueOfAll>);
    if (k == "Fn::If") return build_if(v, p);
    if (k == "Fn::Equals") return equals(v, p);
    if (k == "Fn::Not") return not_(v, p);
    if (k == "Fn::And") return bool_list(v, p, key, fn_of<Fn::And>);
    if (k == "Fn::Or") return bool_list(v, p, key, fn_of<Fn::Or>);
    if (k == "Fn::Contains") return strict_pair(v, p, key, fn_of<Fn::Contains>);
    if (k == "Fn::EachMemberEquals") return strict_pair(v, p, key, fn_of<Fn::EachMemberEquals>);
    if (k == "Fn::EachMemberIn") return strict_pair(v, p, key, fn_of<Fn::EachMemberIn>);
    return Outcome::Unknown;
  }

  Outcome get_att(const V& v, PathId p) {
    static constexpr std::string_view detail =
        "Fn::GetAtt value must be a two-element string array or a dotted string";
    ValueKind k = value_kind(v);
    if (k == ValueKind::String) {
      std::string s = string_of(v);
      auto dot = s.find('.');
      // Only the first dot separates the two parts: "Db.Endpoint.Port" gives "Db" and
      // "Endpoint.Port". A text without a dot falls through to the defect at the end.
      if (dot != std::string::npos) return built(Fn::GetAtt{s.substr(0, dot), s.substr(dot + 1)}, p);
    } else if (k == ValueKind::Sequence && sequence_size(v) == 2) {
      std::optional<std::string> texts[2];
      for (std::size_t i = 0; i < 2; ++i) {
        const V& e = sequence_at(v, i);
        // A mapping as an element returns without a defect and leaves the whole call a plain
        // object, so an expression in that place is still walked.
        if (value_kind(e) == ValueKind::Mapping) return Outcome::Nothing;
        texts[i] = as_coerced_str(e);
        if (!texts[i]) {
          structural_error("Fn::GetAtt", std::string(detail), p);
          return Outcome::Nothing;
        }
      }
      return built(Fn::GetAtt{std::move(*texts[0]), std::move(*texts[1])}, p);
    }
    structural_error("Fn::GetAtt", std::string(detail), p);
    return Outcome::Nothing;
  }

  Outcome sub(const V& v, PathId p) {
    ValueKind k = value_kind(v);
    if (k == ValueKind::String) return built(Fn::Sub{string_of(v), std::nullopt}, p);
    if (k == ValueKind::Mapping) return Outcome::Nothing;
    if (k == ValueKind::Sequence && sequence_size(v) > 0) {
      if (auto tmpl = as_coerced_str(sequence_at(v, 0))) {
        if (sequence_size(v) == 1) return built(Fn::Sub{std::move(*tmpl), std::nullopt}, p);
        const V& vars = sequence_at(v, 1);
        auto members = as_object(vars);
        // The text is still usable when the variables are not a mapping, so the defect is recorded
        // and the function is built without a list.
        if (!members) {
          PathId at = paths_.child(paths_.member(p, "Fn::Sub"), "1");
          defect("F0010", "Fn::Sub second argument must be a map with string keys", at);
          return built(Fn::Sub{std::move(*tmpl), std::nullopt}, p);
        }
        PathId base = paths_.child(paths_.child(p, "Fn::Sub"), "1");
        std::vector<Task<V>> tasks;
        std::vector<std::string> names;
        for (auto& m : *members) {
          tasks.push_back(Task<V>{m.value, paths_.child(base, m.key)});
          names.push_back(std::move(m.key));
        }
        // The frame exists only after this call, so the names and text wait in locals until they
        // can be stored in it. Each name must keep the position of its task.
        push_fn(fn_of<Fn::Sub>, p, std::move(tasks));
        top().names = std::move(names);
        top().text1 = std::move(*tmpl);
        top().with_names = true;
        return Outcome::Pushed;
      }
    }
    structural_error("Fn::Sub", "Fn::Sub value must be a string or a [string, object] array", p);
    return Outcome::Nothing;
  }

  Outcome two_arg_pair(const V& v, PathId p, const std::string& key, std::size_t fn) {
    ValueKind k = value_kind(v);
    bool is_join = fn == fn_of<Fn::Join>;
    if (k == ValueKind::Sequence && sequence_size(v) == 2) {
      const V& first = sequence_at(v, 0);
      if (is_join) {
        // These argument checks only record defects; the function is built in either case, so
        // later stages see its children.
        check_delimiter(first, key, p);
      } else {
        check_select_index(first, p);
      }
      return push_fn(fn, p, {Task<V>{&first, arg(p, key, 0)}, Task<V>{&sequence_at(v, 1), arg(p, key, 1)}});
    }
    // A mapping in place of the list stays a plain object without a defect.
    if (k == ValueKind::Mapping) return Outcome::Nothing;
    if (is_join) {
      if (k != ValueKind::Sequence) structural_error(key, fmt::format("{} value must be an array", key), p);
      return Outcome::Nothing;
    }
    PathId at = paths_.child(p, key);
    if (k == ValueKind::Sequence) {
      std::size_t n = sequence_size(v);
      // With one element the message asks for a minimum of 2, and with three for a maximum of 2.
      defect("E1017", fmt::format("expected {} item count: 2, found: {}", n < 2 ? "minimum" : "maximum", n), at);
    } else {
      defect("E1017", fmt::format("{} is not of type 'array'", describe_value(v)), at);
    }
    return Outcome::Nothing;
  }

  void check_delimiter(const V& d, std::string_view key, PathId p) {
    // Strings and mappings pass, the latter because they may be a function call that gives the
    // text. What the mapping holds is not looked at here.
    ValueKind k = value_kind(d);
    if (k == ValueKind::NullLike || k == ValueKind::Boolean || k == ValueKind::Integer ||
        k == ValueKind::OtherNumber || k == ValueKind::Sequence)
      type_warning(key, "delimiter (first argument) must be a string or an intrinsic function", p);
  }

  void check_select_index(const V& idx, PathId p) {
    ValueKind k = value_kind(idx);
    // Numbers are accepted without a range or fraction test, and a mapping may be a function whose
    // result is not known yet. Only text has to be parsed.
    if (k == ValueKind::Integer || k == ValueKind::OtherNumber || k == ValueKind::Mapping) return;
    if (k == ValueKind::String && select_index_text_ok(string_of(idx))) return;
    defect("E1017", fmt::format("{} is not of type 'integer'", describe_value(idx)), arg(p, "Fn::Select", 0));
  }

  Outcome split(const V& v, PathId p) {
    if (!exact_array(v, "Fn::Split", 2, p)) return Outcome::Nothing;
    check_delimiter(sequence_at(v, 0), "Fn::Split", p);
    return push_fn(fn_of<Fn::Split>, p, {Task<V>{&sequence_at(v, 0), arg(p, "Fn::Split", 0)},
                          Task<V>{&sequence_at(v, 1), arg(p, "Fn::Split", 1)}});
  }

  Outcome find_in_map(const V& v, PathId p) {
    if (value_kind(v) != ValueKind::Sequence) {
      structural_error("Fn::FindInMap", "Fn::FindInMap value must be an array", p);
      return Outcome::Nothing;
    }
    std::size_t n = sequence_size(v);
    // The count covers three keys and an optional fourth element, which is an object that holds
    // the default.
    if (n != 3 && n != 4) {
      structural_error("Fn::FindInMap", fmt::format("Fn::FindInMap requires 3 or 4 elements, got {}", n), p);
      return Outcome::Nothing;
    }
    std::vector<Task<V>> tasks;
    for (std::size_t i = 0; i < 3; ++i) tasks.push_back(Task<V>{&sequence_at(v, i), arg(p, "Fn::FindInMap", i)});
    bool with_default = false;
    if (n == 4) {
      if (auto members = as_object(sequence_at(v, 3))) {
        for (const auto& m : *members) {
          // Only the first DefaultValue of the fourth element becomes a child. Without one, the
          // function is built from its three keys as if that element were not there.
          if (m.key != "DefaultValue") continue;
          tasks.push_back(Task<V>{m.value, paths_.child(arg(p, "Fn::FindInMap", 3), "DefaultValue")});
          with_default = true;
          break;
        }
      }
    }
    push_fn(fn_of<Fn::FindInMap>, p, std::move(tasks));
    top().with_default = with_default;
    return Outcome::Pushed;
  }

  Outcome cidr(const V& v, PathId p) {
    if (!exact_array(v, "Fn::Cidr", 3, p)) return Outcome::Nothing;
    const V& count = sequence_at(v, 1);
    // Only a literal integer can be checked now; a reference or a numeric text passes. Both limits
    // are inclusive, so 1 and 256 are accepted, while 0 and 257 give a warning and still build the
    // node.
    if (value_kind(count) == ValueKind::Integer) {
      std::int64_t c = int_of(count);
      if (c < 1 || c > 256) type_warning("Fn::Cidr", "count (second argument) must be between 1 and 256", p);
    }
    const V& bits = sequence_at(v, 2);
    if (value_kind(bits) == ValueKind::Integer) {
      std::int64_t c = int_of(bits);
      if (c < 1 || c > 128) type_warning("Fn::Cidr", "cidrBits (third argument) must be between 1 and 128", p);
    }
    std::vector<Task<V>> tasks;
    for (std::size_t i = 0; i < 3; ++i) tasks.push_back(Task<V>{&sequence_at(v, i), arg(p, "Fn::Cidr", i)});
    return push_fn(fn_of<Fn::Cidr>, p, std::move(tasks));
  }

  Outcome get_stack_output(const V& v, PathId p) {
    // The position decides only whether the shape is reported. At any other place the same
    // arguments are built into a node without a defect.
    bool check = is_getstackoutput_position(paths_.components(p));
    PathId base = paths_.child(p, "Fn::GetStackOutput");
    auto members = as_object(v);
    if (!members) {
      if (check) defect("E1033", fmt::format("{} is not of type 'object'", describe_value(v)), base);
      return Outcome::Nothing;
    }
    if (check) {
      for (std::string_view required : {"StackName", "OutputName"}) {
        bool found = false;
        for (const auto& m : *members) found = found || m.key == required;
        if (!found) defect("E1033", fmt::format("'{}' is a required property", required), base);
      }
      // This loop must run before the tasks are made, because the keys it compares are moved out
      // of the members there.
      for (const auto& m : *members) {
        if (m.key == "StackName" || m.key == "OutputName" || m.key == "Region" || m.key == "RoleArn") continue;
        defect("E1033", fmt::format("Additional properties are not allowed ('{}' was unexpected)", m.key),
               paths_.child(base, m.key));
      }
    }
    std::vector<Task<V>> tasks;
    std::vector<std::string> names;
    for (auto& m : *members) {
      tasks.push_back(Task<V>{m.value, paths_.child(base, m.key)});
      names.push_back(std::move(m.key));
    }
    push_fn(fn_of<Fn::GetStackOutput>, p, std::move(tasks));
    top().names = std::move(names);
    return Outcome::Pushed;
  }

  Outcome transform(const V& v, PathId p) {
    auto members = as_object(v);
    if (!members) {
      structural_error("Fn::Transform", "Fn::Transform value must be an object", p);
      return Outcome::Nothing;
    }
    const V* name = nullptr;
    const V* params = nullptr;
    for (const auto& m : *members) {
      // The null tests make the first of several equal keys count.
      if (name == nullptr && m.key == "Name") name = m.value;
      if (params == nullptr && m.key == "Parameters") params = m.value;
    }
    if (name == nullptr) {
      structural_error("Fn::Transform", "Fn::Transform requires a 'Name' property", p);
      return Outcome::Nothing;
    }
    if (value_kind(*name) != ValueKind::String) {
      structural_error("Fn::Transform", "Fn::Transform 'Name' must be a string", p);
      return Outcome::Nothing;
    }
    std::vector<Task<V>> tasks;
    std::vector<std::string> names;
    if (params != nullptr) {
      // Parameters that are not an object are treated as absent, so the transform is built with an
      // empty argument list and no defect.
      if (auto pm = as_object(*params)) {
        PathId base = paths_.child(paths_.child(p, "Fn::Transform"), "Parameters");
        for (auto& m : *pm) {
          tasks.push_back(Task<V>{m.value, paths_.child(base, m.key)});
          names.push_back(std::move(m.key));
        }
      }
    }
    push_fn(fn_of<Fn::Transform>, p, std::move(tasks));
    top().names = std::move(names);
    // The name is kept as text and gets no node; only the parameters are children.
    top().text1 = string_of(*name);
    return Outcome::Pushed;
  }

  Outcome for_each(const V& v, PathId p) {
    if (!exact_array(v, "Fn::ForEach", 4, p)) return Outcome::Nothing;
    auto name = as_coerced_str(sequence_at(v, 0));
    if (!name) {
      structural_error("Fn::ForEach", "Fn::ForEach first element must be a string", p);
      return Outcome::Nothing;
    }
    auto ident = as_coerced_str(sequence_at(v, 1));
    if (!ident) {
      structural_error("Fn::ForEach", "Fn::ForEach second element must be a string", p);
      return Outcome::Nothing;
    }
    // The first two elements are kept as texts, so the finished ids 0 and 1 belong to elements 2
    // and 3. The paths keep the source positions 2 and 3, so defects point at the right element.
    push_fn(fn_of<Fn::ForEach>, p, {Task<V>{&sequence_at(v, 2), arg(p, "Fn::ForEach", 2)},
                    Task<V>{&sequence_at(v, 3), arg(p, "Fn::ForEach", 3)}});
    top().text1 = std::move(*name);
    top().text2 = std::move(*ident);
    return Outcome::Pushed;
  }

  Outcome value_of(const V& v, PathId p, const std::string& key, std::size_t fn) {
    if (!exact_array(v, key, 2, p)) return Outcome::Nothing;
    auto a = as_coerced_str(sequence_at(v, 0));
    if (!a) {
      structural_error(key, fmt::format("{} first element must be a string", key), p);
      return Outcome::Nothing;
    }
    auto b = as_coerced_str(sequence_at(v, 1));
    if (!b) {
      structural_error(key, fmt::format("{} second element must be a string", key), p);
      return Outcome::Nothing;
    }
    // Both parts are plain texts, so there is no child to wait for and the node is allocated at
    // once.
    return built(fn == fn_of<Fn::ValueOf> ? Fn::value_of(std::move(*a), std::move(*b)) : Fn::value_of_all(std::move(*a), std::move(*b)), p);
  }

  // ---- condition functions

  Outcome build_if(const V& v, PathId p) {
    ValueKind k = value_kind(v);
    if (k == ValueKind::Sequence) {
      std::size_t n = sequence_size(v);
      if (n != 3) {
        fn_if_error(fmt::format("must have exactly 3 elements, got {}", n), p);
        return Outcome::Nothing;
      }
      auto name = as_coerced_str(sequence_at(v, 0));
      if (name) {
        // With a condition name, only the two branches are children: id 0 is the true side and id
        // 1 the false side. Their paths end in 1 and 2, the branch numbers that
        // `is_getstackoutput_position` looks for.
        push_fn(fn_of<Fn::If>, p, {Task<V>{&sequence_at(v, 1), arg(p, "Fn::If", 1)},
                       Task<V>{&sequence_at(v, 2), arg(p, "Fn::If", 2)}});
        top().text1 = std::move(*name);
        return Outcome::Pushed;
      }
      // The defect is raised only for the outermost expression. An Fn::If inside the condition
      // part of another one sees a raised depth and adds no second report.
      if (b_.if_condition_depth == 0)
        defect("E1028", "Fn::If first element must be the name of a condition, not an expression",
               arg(p, "Fn::If", 0));
      push_fn(fn_of<Fn::IfInline>, p, {Task<V>{&sequence_at(v, 0), arg(p, "Fn::If", 0)},
                     Task<V>{&sequence_at(v, 1), arg(p, "Fn::If", 1)},
                     Task<V>{&sequence_at(v, 2), arg(p, "Fn::If", 2)}});
      // Makes the walk raise the depth around child 0 alone, so an inline condition within a
      // branch is still reported.
      top().guard_first = true;
      return Outcome::Pushed;
    }
    if (k == ValueKind::NullLike) {
      fn_if_error("null", p);
      return Outcome::Nothing;
    }
    fn_if_error(fmt::format("{} is not of type 'array'", describe_value(v)), p);
    return Outcome::Nothing;
  }

  Outcome equals(const V& v, PathId p) {
    static constexpr std::string_view key = "Fn::Equals";
    if (value_kind(v) != ValueKind::Sequence) {
      condition_fn_error(key, fmt::format("{} is not of type 'array'", describe_value(v)), p);
      return Outcome::Nothing;
    }
    std::size_t n = sequence_size(v);
    if (n != 2) {
      condition_fn_error(key, fmt::format("expected {} item count: 2, found: {}", n < 2 ? "minimum" : "maximum", n), p);
      return Outcome::Nothing;
    }
    // Operands are checked only in these two sections; elsewhere just the list and its length
    // matter.
    if (paths_.starts_with(p, "Conditions/") || paths_.starts_with(p, "Rules/")) {
      for (std::size_t j = 0; j < 2; ++j) {
        const V& op = sequence_at(v, j);
        std::optional<std::string> detail;
        switch (value_kind(op)) {
          case ValueKind::NullLike: detail = "null is not of type 'string'"; break;
          case ValueKind::Boolean:
          case ValueKind::Integer:
          case ValueKind::OtherNumber:
          case ValueKind::String: break;
          default: {
            static constexpr std::string_view ok[] = {"Ref", "Fn::Sub", "Fn::Join", "Fn::Split", "Fn::Select",
                                                      "Fn::Length", "Fn::FindInMap", "Fn::ToJsonString"};
            bool fine = false;
            // A container operand passes only as a mapping with exactly one key from the list. A
            // list, or a mapping such as {"Ref": "A", "X": 1}, is reported as not being a string.
            if (auto one = single_key(op))
              for (auto o : ok) fine = fine || one->key == o;
            if (!fine) detail = fmt::format("{} is not of type 'string'", describe_value(op));
          }
        }
        // Each operand is judged separately, so one call can give two defects, and the node is
        // built even then.
        if (detail) condition_fn_error(key, fmt::format("argument {}: {}", j, *detail), p);
      }
    }
    return push_fn(fn_of<Fn::Equals>, p, {Task<V>{&sequence_at(v, 0), arg(p, key, 0)}, Task<V>{&sequence_at(v, 1), arg(p, key, 1)}});
  }

  Outcome not_(const V& v, PathId p) {
    static constexpr std::string_view key = "Fn::Not";
    if (value_kind(v) != ValueKind::Sequence) {
      condition_fn_error(key, fmt::format("{} is not of type 'array'", describe_value(v)), p);
      return Outcome::Nothing;
    }
    std::size_t n = sequence_size(v);
    if (n != 1) {
      condition_fn_error(key, fmt::format("must have exactly 1 element, got {}", n), p);
      return Outcome::Nothing;
    }
    // A wrong element is recorded but does not stop the build, unlike a wrong number of elements,
    // which leaves a plain object.
    if (auto d = condition_element_error(sequence_at(v, 0)))
      condition_fn_error(key, fmt::format("element 0: {}", *d), p);
    return push_fn(fn_of<Fn::Not>, p, {Task<V>{&sequence_at(v, 0), arg(p, key, 0)}});
  }

  Outcome bool_list(const V& v, PathId p, const std::string& key, std::size_t fn) {
    if (value_kind(v) != ValueKind::Sequence) {
      condition_fn_error(key, fmt::format("{} is not of type 'array'", describe_value(v)), p);
      return Outcome::Nothing;
    }
    std::size_t n = sequence_size(v);
    // Two to ten elements are accepted: one gives the minimum message and eleven the maximum
    // message. Neither builds a function node.
    if (n < 2) {
      condition_fn_error(key, fmt::format("expected minimum item count: {}, found: {}", 2, n), p);
      return Outcome::Nothing;
    }
    if (n > 10) {
      condition_fn_error(key, fmt::format("expected maximum item count: {}, found: {}", 10, n), p);
      return Outcome::Nothing;
    }
    // Every element is checked, so several wrong ones are all reported with their indexes, and the
    // function is still built from all of them.
    for (std::size_t i = 0; i < n; ++i)
      if (auto d = condition_element_error(sequence_at(v, i)))
        condition_fn_error(key, fmt::format("element {}: {}", i, *d), p);
    std::vector<Task<V>> tasks;
    for (std::size_t i = 0; i < n; ++i) tasks.push_back(Task<V>{&sequence_at(v, i), arg(p, key, i)});
    return push_fn(fn, p, std::move(tasks));
  }

  Outcome strict_pair(const V& v, PathId p, const std::string& key, std::size_t fn) {
    // Unlike `two_arg_pair`, this reports every wrong shape, a mapping included, through
    // `exact_array`.
    if (!exact_array(v, key, 2, p)) return Outcome::Nothing;
    return push_fn(fn, p, {Task<V>{&sequence_at(v, 0), arg(p, key, 0)}, Task<V>{&sequence_at(v, 1), arg(p, key, 1)}});
  }

  Builder& b_;
  PathTable& paths_;
  // Open frames are the first `depth_`; the others wait for reuse.
  std::vector<Frame<V>> stack_;
  std::size_t depth_ = 0;
  NodeId last_ = NO_NODE;
};

}  // namespace

// A list or an object passed here would become Null, so it is meant for scalars only.
Node json_scalar_node(const JsonNode& value) { return scalar_node_of(value, value_kind(value)); }

// The arena and both path maps are built from the same path table, so an id from one is valid in
// the others. Members are initialised in declaration order, so `paths` must be declared before
// them.
Builder::Builder()
    : paths(std::make_shared<PathTable>()), arena(paths), node_ids(paths), spans(paths) {}

// Earlier defects go in first, so those the walk finds follow them in the list.
Builder::Builder(std::vector<ParseDefect> initial_defects) : Builder() {
  defects = std::move(initial_defects);
}

// Each call has its own walker and frames, while nodes, paths and defects add up in the builder
// across calls.
NodeId Builder::build_map(const Json& value, PathId path) { return Walker<Json>(*this).run(value, path, true); }
NodeId Builder::build_map(const YamlValue& value, PathId path) {
  return Walker<YamlValue>(*this).run(value, path, true);
}
// Makes a walk for this one tree. A caller with many trees can keep a `JsonTreeWalk` and reuse its
// frames.
NodeId Builder::build_json_tree(const JsonNode& value, PathId path) { return JsonTreeWalk(*this).build(value, path); }

// The walk's type is local to this file: the walk over trees reaches it through one virtual call
// per tree.
struct JsonTreeWalk::Impl {
  // The concrete walker is deleted through a pointer to this base, which needs a virtual
  // destructor.
  virtual ~Impl() = default;
  virtual NodeId build(const JsonNode& value, PathId path) = 0;
};

namespace {
class JsonTreeWalker final : public JsonTreeWalk::Impl {
 public:
  explicit JsonTreeWalker(Builder& builder) : walker_(builder) {}
  NodeId build(const JsonNode& value, PathId path) override { return walker_.run(value, path, true); }

 private:
  // Kept between trees: a finished walk leaves the stack at depth 0, and the next tree fills the
  // same frames again.
  Walker<JsonNode> walker_;
};
}  // namespace

JsonTreeWalk::JsonTreeWalk(Builder& builder) : impl_(std::make_unique<JsonTreeWalker>(builder)) {}
// Defined here and not in the header, because destroying the owned object needs the complete type
// of `Impl`.
JsonTreeWalk::~JsonTreeWalk() = default;

NodeId JsonTreeWalk::build(const JsonNode& value, PathId path) { return impl_->build(value, path); }

NodeId Builder::build(const Json& value, PathId path) { return Walker<Json>(*this).run(value, path, false); }
NodeId Builder::build(const YamlValue& value, PathId path) {
  return Walker<YamlValue>(*this).run(value, path, false);
}

NodeId Builder::alloc(Node node, PathId path) {
  // `NO_NODE` marks the absence of a node, so the arena must stop before a real node could receive
  // that id.
  if (arena.size() >= NO_NODE) throw InternalFault("IR arena is full");
  // Nodes start without a source span.
  return arena.alloc(SpannedNode{path, std::move(node), SourceSpan::none()});
}

bool is_get_stack_output_validation_position(std::string_view path) {
  // Takes the path as text with slashes and applies the rule the walk uses, so both agree on where
  // the function's shape is checked.
  return is_getstackoutput_position(split_all(path, '/'));
}

}  // namespace formwork::template_model::parser

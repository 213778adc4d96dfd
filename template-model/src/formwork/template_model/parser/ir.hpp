#pragma once
// The template intermediate form: an arena of nodes addressed by 32-bit ids, each node with
// its template path (stored in the shared `PathTable`, rendered on demand), a node value and a
// source span, plus the section table of the whole template (`TemplateIR`).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/path_table.hpp"
#include "formwork/diagnostics/span.hpp"

namespace formwork::template_model {

// A named argument of an intrinsic function (Sub variable, GetStackOutput member,
// Transform parameter).
struct NamedArg {
  std::string name;
  NodeId value = NO_NODE;
  friend bool operator==(const NamedArg&, const NamedArg&) = default;
};

// A typed intrinsic-function call. Alternatives are in the fixed variant order 0..27.
struct IntrinsicFn {
  struct Ref { std::string target; friend bool operator==(const Ref&, const Ref&) = default; };
  struct GetAtt {
    std::string resource;
    std::string attribute;
    friend bool operator==(const GetAtt&, const GetAtt&) = default;
  };
  struct Sub {
    std::string template_text;
    std::optional<std::vector<NamedArg>> variables;
    friend bool operator==(const Sub&, const Sub&) = default;
  };
  struct Join { NodeId delimiter; NodeId list; friend bool operator==(const Join&, const Join&) = default; };
  struct Select { NodeId index; NodeId list; friend bool operator==(const Select&, const Select&) = default; };
  struct If {
    std::string condition;
    NodeId if_true;
    NodeId if_false;
    friend bool operator==(const If&, const If&) = default;
  };
  struct IfInline {
    NodeId condition;
    NodeId if_true;
    NodeId if_false;
    friend bool operator==(const IfInline&, const IfInline&) = default;
  };
  struct FindInMap {
    NodeId map_name;
    NodeId top_level_key;
    NodeId second_level_key;
    std::optional<NodeId> default_value;
    friend bool operator==(const FindInMap&, const FindInMap&) = default;
  };
  struct Split { NodeId delimiter; NodeId source; friend bool operator==(const Split&, const Split&) = default; };
  struct Base64 { NodeId value; friend bool operator==(const Base64&, const Base64&) = default; };
  struct Cidr {
    NodeId ip_block;
    NodeId count;
    NodeId cidr_bits;
    friend bool operator==(const Cidr&, const Cidr&) = default;
  };
  struct GetAZs { NodeId value; friend bool operator==(const GetAZs&, const GetAZs&) = default; };
  struct ImportValue { NodeId value; friend bool operator==(const ImportValue&, const ImportValue&) = default; };
  struct GetStackOutput {
    std::vector<NamedArg> args;
    friend bool operator==(const GetStackOutput&, const GetStackOutput&) = default;
  };
  struct Transform {
    std::string name;
    std::vector<NamedArg> parameters;
    friend bool operator==(const Transform&, const Transform&) = default;
  };
  struct And { std::vector<NodeId> conditions; friend bool operator==(const And&, const And&) = default; };
  struct Or { std::vector<NodeId> conditions; friend bool operator==(const Or&, const Or&) = default; };
  struct Not { NodeId condition; friend bool operator==(const Not&, const Not&) = default; };
  struct Equals { NodeId left; NodeId right; friend bool operator==(const Equals&, const Equals&) = default; };
  struct ToJsonString { NodeId value; friend bool operator==(const ToJsonString&, const ToJsonString&) = default; };
  struct Length { NodeId value; friend bool operator==(const Length&, const Length&) = default; };
  struct ForEach {
    std::string loop_name;
    std::string identifier;
    NodeId collection;
    NodeId output;
    friend bool operator==(const ForEach&, const ForEach&) = default;
  };
  struct ValueOf {
    std::string parameter;
    std::string attribute;
    friend bool operator==(const ValueOf&, const ValueOf&) = default;
  };
  struct ValueOfAll {
    std::string parameter_type;
    std::string attribute;
    friend bool operator==(const ValueOfAll&, const ValueOfAll&) = default;
  };
  struct RefAll { std::string parameter_type; friend bool operator==(const RefAll&, const RefAll&) = default; };
  struct Contains { NodeId left; NodeId right; friend bool operator==(const Contains&, const Contains&) = default; };
  struct EachMemberEquals {
    NodeId left;
    NodeId right;
    friend bool operator==(const EachMemberEquals&, const EachMemberEquals&) = default;
  };
  struct EachMemberIn {
    NodeId left;
    NodeId right;
    friend bool operator==(const EachMemberIn&, const EachMemberIn&) = default;
  };

  using Variant = std::variant<Ref, GetAtt, Sub, Join, Select, If, IfInline, FindInMap, Split, Base64,
                               Cidr, GetAZs, ImportValue, GetStackOutput, Transform, And, Or, Not,
                               Equals, ToJsonString, Length, ForEach, ValueOf, ValueOfAll, RefAll,
                               Contains, EachMemberEquals, EachMemberIn>;
  Variant value;

  // The copy, move, destruction and comparison of the 28-way variant are defined once in
  // ir.cpp rather than in every source that includes this header.
  IntrinsicFn();
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, IntrinsicFn>>>
  IntrinsicFn(T&& v) : value(std::forward<T>(v)) {}  // NOLINT(implicit): a payload is a call
  IntrinsicFn(const IntrinsicFn&);
  IntrinsicFn(IntrinsicFn&&) noexcept;
  IntrinsicFn& operator=(const IntrinsicFn&);
  IntrinsicFn& operator=(IntrinsicFn&&) noexcept;
  ~IntrinsicFn();

  std::size_t index() const { return value.index(); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }

  // Constructors of the shapes one builder routine serves for several functions.
  static IntrinsicFn join(NodeId delimiter, NodeId list);
  static IntrinsicFn select(NodeId index, NodeId list);
  static IntrinsicFn and_(std::vector<NodeId> c);
  static IntrinsicFn or_(std::vector<NodeId> c);
  static IntrinsicFn value_of(std::string p, std::string a);
  static IntrinsicFn value_of_all(std::string t, std::string a);
  static IntrinsicFn contains(NodeId a, NodeId b);
  static IntrinsicFn each_member_equals(NodeId a, NodeId b);
  static IntrinsicFn each_member_in(NodeId a, NodeId b);

  friend bool operator==(const IntrinsicFn&, const IntrinsicFn&);
};

// The key text of a function as the template writes it; a condition reference (a Ref whose
// target begins with "Condition:") is named "Condition".
std::string_view cfn_function_name(const IntrinsicFn& fn);

// True for "Custom::..." (longer than 7 bytes) and for "AWS::CloudFormation::CustomResource".
bool is_custom_resource_type(std::string_view type);

// One node value. Alternatives in the fixed order Null, Bool, Int, Float, String, Array,
// Object, Intrinsic.
struct Node {
  enum class Kind : std::uint8_t { Null, Bool, Int, Float, String, Array, Object, Intrinsic };

  struct Null { friend bool operator==(const Null&, const Null&) = default; };
  struct Bool { bool value; friend bool operator==(const Bool&, const Bool&) = default; };
  struct Int { std::int64_t value; friend bool operator==(const Int&, const Int&) = default; };
  struct Float { double value; friend bool operator==(const Float&, const Float&) = default; };
  struct String { std::string value; friend bool operator==(const String&, const String&) = default; };
  struct Array { std::vector<NodeId> items; friend bool operator==(const Array&, const Array&) = default; };
  struct Member {
    std::string key;
    NodeId value;
    friend bool operator==(const Member&, const Member&) = default;
  };
  struct Object {
    std::vector<Member> members;
    // The value of the first member with that key.
    std::optional<NodeId> find(std::string_view key) const;
    friend bool operator==(const Object&, const Object&) = default;
  };
  // The call is held behind a pointer so that every node stays small; copies are deep.
  struct Intrinsic {
    std::unique_ptr<IntrinsicFn> fn;
    Intrinsic() : fn(std::make_unique<IntrinsicFn>()) {}
    explicit Intrinsic(IntrinsicFn f) : fn(std::make_unique<IntrinsicFn>(std::move(f))) {}
    Intrinsic(const Intrinsic& o) : fn(std::make_unique<IntrinsicFn>(*o.fn)) {}
    Intrinsic(Intrinsic&&) noexcept = default;
    Intrinsic& operator=(const Intrinsic& o) {
      if (this != &o) fn = std::make_unique<IntrinsicFn>(*o.fn);
      return *this;
    }
    Intrinsic& operator=(Intrinsic&&) noexcept = default;
    friend bool operator==(const Intrinsic& a, const Intrinsic& b) { return *a.fn == *b.fn; }
  };

  using Variant = std::variant<Null, Bool, Int, Float, String, Array, Object, Intrinsic>;
  Variant value;

  Node() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Node> &&
                                              !std::is_same_v<std::decay_t<T>, IntrinsicFn>>>
  Node(T&& v) : value(std::forward<T>(v)) {}  // NOLINT(implicit): a payload is a node
  Node(IntrinsicFn fn) : value(Intrinsic(std::move(fn))) {}  // NOLINT(implicit)

  Kind kind() const { return static_cast<Kind>(value.index()); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }

  bool is_null() const { return kind() == Kind::Null; }
  const std::string* as_string() const {
    const auto* s = get_if<String>();
    return s != nullptr ? &s->value : nullptr;
  }
  const Array* as_array() const { return get_if<Array>(); }
  const Object* as_object() const { return get_if<Object>(); }
  const IntrinsicFn* as_intrinsic() const {
    const auto* i = get_if<Intrinsic>();
    return i != nullptr ? i->fn.get() : nullptr;
  }

  friend bool operator==(const Node&, const Node&) = default;
};

// The kind as messages name it: "null", "a boolean", "a number", "a string", "a list",
// "an object", "an intrinsic function".
std::string_view node_kind_name(const Node& node);

// One arena slot. The path is an id into the arena's path table (`Arena::path` renders it).
struct SpannedNode {
  PathId path = ROOT_PATH;
  Node node;
  SourceSpan span = SourceSpan::none();
};

// The slot every miss answers with: empty path, Null, no location.
const SpannedNode& sentinel_node();
inline const SpannedNode& SENTINEL_NODE = sentinel_node();

// The append-only list of nodes; a NodeId is a position in it.
class Arena {
 public:
  Arena();
  explicit Arena(std::shared_ptr<PathTable> paths);

  NodeId alloc(SpannedNode slot);
  // The slot, node, span and String text of an id; ids at or past the end answer from the
  // sentinel and log one warning.
  const SpannedNode& get(NodeId id) const {
    if (id < slots_.size()) [[likely]]
      return slots_[id];
    return missing(id);
  }
  const Node& node(NodeId id) const { return get(id).node; }
  SourceSpan span(NodeId id) const { return get(id).span; }
  std::optional<std::string_view> as_str(NodeId id) const;
  // The node's template path, rendered.
  std::string path(NodeId id) const { return paths_->render(get(id).path); }
  PathId path_id(NodeId id) const { return get(id).path; }

  // Replaces a slot in place (the model re-points a section id at expanded content).
  void set(NodeId id, SpannedNode slot);
  bool contains(NodeId id) const { return id < slots_.size(); }
  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  const std::vector<SpannedNode>& slots() const { return slots_; }
  void reserve(std::size_t n) { slots_.reserve(n); }

  PathTable& paths() { return *paths_; }
  const PathTable& paths() const { return *paths_; }
  const std::shared_ptr<PathTable>& paths_ptr() const { return paths_; }

 private:
  // The sentinel, with the warning, for an id past the end.
  const SpannedNode& missing(NodeId id) const;

  std::shared_ptr<PathTable> paths_;
  std::vector<SpannedNode> slots_;
};

using NodeIdMap = PathMap<NodeId>;
using SpanMap = PathMap<SourceSpan>;

// The span recorded for a path, or the "no location" span.
inline SourceSpan span_at(const SpanMap& spans, std::string_view path) {
  const SourceSpan* s = spans.find(path);
  return s != nullptr ? *s : SourceSpan::none();
}

// The parsed template. The arena and both maps share one append-only path table; a copy of
// the IR shares it too, which is safe because existing path entries never change.
struct TemplateIR {
  Arena arena;
  std::vector<std::string> transforms;
  std::vector<std::string> top_level_keys;
  std::vector<ParseDefect> defects;
  // Whether a reader dropped findings past the bound on the findings of one rule.
  bool finding_bound_reached = false;
  std::optional<std::string> format_version;
  std::optional<std::string> description;
  NodeIdMap node_ids;  // one entry per member of every plain mapping
  SpanMap spans;       // source spans by path, filled by the readers
  NodeId root = NO_NODE;
  NodeId parameters = NO_NODE;
  NodeId mappings = NO_NODE;
  NodeId conditions = NO_NODE;
  NodeId resources = NO_NODE;
  NodeId outputs = NO_NODE;
  NodeId rules = NO_NODE;
  NodeId metadata = NO_NODE;
  NodeId globals = NO_NODE;

  TemplateIR();
  // The three share one path table.
  TemplateIR(Arena a, NodeIdMap ids, SpanMap sp);
};

}  // namespace formwork::template_model

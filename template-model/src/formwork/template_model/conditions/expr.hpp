#pragma once
// Condition expressions: the tree form of one entry of a template's Conditions section
// (`ConditionExpr`) over the operands of `Fn::Equals` (`ValueExpr`), their parsing from the
// intermediate form, a display text, a canonical text (equal for expressions that differ only
// in the order of And/Or children or of the two Equals operands) and the small walks that the
// condition model, its checks and the satisfiability search run over expressions.
//
// Parsing never fails: shapes outside the language become `Invalid` (condition position) or
// `Opaque` (operand position). Expressions are plain values: copyable, comparable, and they
// hold no references into the intermediate form.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "formwork/template_model/conditions/inputs.hpp"
#include "formwork/diagnostics/span.hpp"

namespace formwork::template_model {
struct TemplateIR;
class Arena;
}

namespace formwork::template_model::conditions {

// A heap-held value with value semantics (deep copy, structural comparison); used where a
// variant alternative holds its own type.
template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  Box(T v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT(implicit): boxing a value
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }
  const T& get() const { return *p_; }
  friend bool operator==(const Box& a, const Box& b) { return *a.p_ == *b.p_; }

 private:
  std::unique_ptr<T> p_;
};

// An operand of Fn::Equals. Alternatives in the fixed order Param, Literal, PseudoParam,
// FindInMap, Opaque.
struct ValueExpr {
  struct Param {
    std::string name;
    friend bool operator==(const Param&, const Param&) = default;
  };
  struct Literal {
    std::string text;
    friend bool operator==(const Literal&, const Literal&) = default;
  };
  struct PseudoParam {
    std::string name;
    friend bool operator==(const PseudoParam&, const PseudoParam&) = default;
  };
  struct FindInMap {
    std::string map_name;
    Box<ValueExpr> top_key;
    Box<ValueExpr> second_key;
    friend bool operator==(const FindInMap&, const FindInMap&) = default;
  };
  struct Opaque {
    friend bool operator==(const Opaque&, const Opaque&) = default;
  };

  using Variant = std::variant<Param, Literal, PseudoParam, FindInMap, Opaque>;
  Variant value = Opaque{};

  ValueExpr() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, ValueExpr>>>
  ValueExpr(T&& v) : value(std::forward<T>(v)) {}  // NOLINT(implicit): a payload is an operand

  template <class T>
  const T* get_if() const { return std::get_if<T>(&value); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }

  static ValueExpr param(std::string n) { return Param{std::move(n)}; }
  static ValueExpr literal(std::string t) { return Literal{std::move(t)}; }
  static ValueExpr pseudo(std::string n) { return PseudoParam{std::move(n)}; }
  static ValueExpr opaque() { return Opaque{}; }
  static ValueExpr find_in_map(std::string map, ValueExpr top, ValueExpr second) {
    return FindInMap{std::move(map), Box<ValueExpr>(std::move(top)), Box<ValueExpr>(std::move(second))};
  }

  friend bool operator==(const ValueExpr&, const ValueExpr&) = default;
};

// One condition. Alternatives in the fixed order Equals, And, Or, Not, Condition, Invalid.
struct ConditionExpr {
  struct Equals {
    ValueExpr left;
    ValueExpr right;
    friend bool operator==(const Equals&, const Equals&) = default;
  };
  struct And {
    std::vector<ConditionExpr> children;
    friend bool operator==(const And&, const And&) = default;
  };
  struct Or {
    std::vector<ConditionExpr> children;
    friend bool operator==(const Or&, const Or&) = default;
  };
  struct Not {
    Box<ConditionExpr> child;
    friend bool operator==(const Not&, const Not&) = default;
  };
  struct Condition {
    std::string name;
    friend bool operator==(const Condition&, const Condition&) = default;
  };
  struct Invalid {
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };

  using Variant = std::variant<Equals, And, Or, Not, Condition, Invalid>;
  Variant value = Invalid{};

  ConditionExpr() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, ConditionExpr>>>
  ConditionExpr(T&& v) : value(std::forward<T>(v)) {}  // NOLINT(implicit): a payload is an expr

  template <class T>
  const T* get_if() const { return std::get_if<T>(&value); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }

  static ConditionExpr equals(ValueExpr l, ValueExpr r) { return Equals{std::move(l), std::move(r)}; }
  static ConditionExpr and_(std::vector<ConditionExpr> c) { return And{std::move(c)}; }
  static ConditionExpr or_(std::vector<ConditionExpr> c) { return Or{std::move(c)}; }
  static ConditionExpr not_(ConditionExpr c) { return Not{Box<ConditionExpr>(std::move(c))}; }
  static ConditionExpr ref(std::string name) { return Condition{std::move(name)}; }
  static ConditionExpr invalid() { return Invalid{}; }

  friend bool operator==(const ConditionExpr&, const ConditionExpr&) = default;
};

// Deepest expression nesting that parsing follows; a deeper node becomes `Invalid` (or
// `Opaque` as an operand). The template readers already stop well before this depth, so only
// hand-made intermediate forms can reach it.
inline constexpr std::uint32_t MAX_EXPR_DEPTH = 512;

// --- Parsing -----------------------------------------------------------------------------
ConditionExpr parse_condition_expr(const TemplateIR& ir, NodeId id, const ParameterTable& params);
// The same over the node arena alone (the resolver holds only the arena).
ConditionExpr parse_condition_expr(const Arena& arena, NodeId id, const ParameterTable& params);
ValueExpr parse_value_expr(const TemplateIR& ir, NodeId id, const ParameterTable& params);

// --- Text forms ----------------------------------------------------------------------------
std::string format_condition_expr(const ConditionExpr& expr);
std::string format_value_expr(const ValueExpr& value);
std::string canonical_form(const ConditionExpr& expr);
std::string canonical_value(const ValueExpr& value);

// --- Walks -----------------------------------------------------------------------------------
// Names of every `Condition` node, depth first, repeats kept (views into the tree).
void condition_ref_names(const ConditionExpr& expr, std::vector<std::string_view>& out);
void collect_condition_refs(const ConditionExpr& expr, std::vector<std::string>& out);
// Param and PseudoParam names of every Equals operand, left then right.
void parameter_names(const ConditionExpr& expr, std::vector<std::string_view>& out);
void parameter_names_of_value(const ValueExpr& value, std::vector<std::string_view>& out);
// Param names only (pseudo parameters are not collected).
void collect_param_refs_from_expr(const ConditionExpr& expr, std::vector<std::string>& out);
void collect_param_refs_from_value(const ValueExpr& value, std::vector<std::string>& out);

// Parameter or pseudo-parameter name to the literal texts it is directly compared with.
using EqualsPairs = std::map<std::string, std::vector<std::string>, std::less<>>;
void collect_equals_pairs(const ConditionExpr& expr, EqualsPairs& out);
void collect_param_refs_from_value_into_pairs(const ValueExpr& value, EqualsPairs& out);

// An Equals of a Param and a Literal (either order), under any number of Not.
struct EqualsTest {
  std::string parameter;
  std::string literal;
  bool positive = true;
  friend bool operator==(const EqualsTest&, const EqualsTest&) = default;
};
std::optional<EqualsTest> extract_equals_test(const ConditionExpr& expr);

// Names of Condition children, descending into children of the same operator (And when
// `and_flag`, Or otherwise); every other child is skipped.
void collect_same_operator_refs(const std::vector<ConditionExpr>& children, bool and_flag,
                                std::vector<std::string>& out);

bool value_is_opaque(const ValueExpr& value);
bool expr_has_opaque_value(const ConditionExpr& expr);

}  // namespace formwork::template_model::conditions

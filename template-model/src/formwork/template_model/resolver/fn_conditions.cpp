// Condition functions inside values: Fn::If (named or with an expression), Fn::Equals,
// Fn::And, Fn::Or, Fn::Not. A condition function either folds to a known boolean or stays
// symbolic; an Fn::If keeps both branches as a Conditional and never picks one itself
// (except for an inline comparison of two literals, which is decided here).
#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/resolver/value_functions.hpp"

namespace formwork::template_model::resolver {

namespace {

constexpr std::string_view CONDITION_EXPRESSION = "condition expression";
constexpr std::string_view INLINE_PREFIX = "__inline_cond_";

ResolvedValuePtr undecided() { return ResolvedValue::dynamic(std::string(CONDITION_EXPRESSION)); }

std::optional<bool> as_bool(const ResolvedValue& v) {
  const auto* c = v.as<Concrete>();
  if (c == nullptr || !c->value().is_boolean()) return std::nullopt;
  return c->value().get<bool>();
}

}  // namespace

ResolvedValuePtr Resolver::resolve_if(const IntrinsicFn::If& f, const SourceSpan&) {
  ResolvedValuePtr t;
  ResolvedValuePtr e;
  push_condition(f.condition, true);
  {
    PathScope scope(*this, ".Fn::If.1");
    t = resolve_node(f.if_true);
  }
  pop_condition();
  push_condition(f.condition, false);
  {
    PathScope scope(*this, ".Fn::If.2");
    e = resolve_node(f.if_false);
  }
  pop_condition();
  return ResolvedValue::conditional(f.condition, std::move(t), std::move(e));
}

ResolvedValuePtr Resolver::resolve_if_expr(const IntrinsicFn::IfInline& f, const SourceSpan&) {
  ResolvedValuePtr t;
  ResolvedValuePtr e;
  {
    PathScope scope(*this, ".Fn::If.1");
    t = resolve_node(f.if_true);
  }
  {
    PathScope scope(*this, ".Fn::If.2");
    e = resolve_node(f.if_false);
  }
  (void)resolve_node(f.condition);  // only its edges and observations are kept

  conditions::ConditionExpr expr =
      conditions::parse_condition_expr(in_.ir, f.condition, in_.parameters);
  if (const auto* eq = expr.get_if<conditions::ConditionExpr::Equals>()) {
    const auto* l = eq->left.get_if<conditions::ValueExpr::Literal>();
    const auto* r = eq->right.get_if<conditions::ValueExpr::Literal>();
    if (l != nullptr && r != nullptr) return l->text == r->text ? t : e;
  }
  std::string name = std::string(INLINE_PREFIX) + std::to_string(f.condition);
  inline_conditions_.emplace_back(name, std::move(expr));
  return ResolvedValue::conditional(std::move(name), std::move(t), std::move(e));
}

ResolvedValuePtr Resolver::resolve_equals(const IntrinsicFn::Equals& f, const SourceSpan&) {
  const ResolvedValuePtr a = resolve_node(f.left);
  const ResolvedValuePtr b = resolve_node(f.right);
  collect_extra_condition_refs(*a);
  collect_extra_condition_refs(*b);
  const auto* ca = a->as<Concrete>();
  const auto* cb = b->as<Concrete>();
  if (ca != nullptr && cb != nullptr) {
    return ResolvedValue::concrete(Json(json_equal(ca->value(), cb->value())));
  }
  // One known side against the alternatives of the other.
  const Concrete* known = ca != nullptr ? ca : cb;
  const Enum* alternatives = ca != nullptr ? b->as<Enum>() : a->as<Enum>();
  if (known == nullptr || alternatives == nullptr) return undecided();
  std::vector<ResolvedValuePtr> out;
  out.reserve(alternatives->variants.size());
  for (const auto& alt : alternatives->variants) {
    const auto* c = alt->as<Concrete>();
    out.push_back(c == nullptr ? undecided()
                               : ResolvedValue::concrete(Json(json_equal(known->value(), c->value()))));
  }
  return ResolvedValue::enumeration_from(*alternatives, std::move(out));
}

namespace {

// Fn::And (all) or Fn::Or (any) over resolved operands: a known boolean only when every
// operand is a known boolean.
ResolvedValuePtr fold(const std::vector<ResolvedValuePtr>& values, bool is_and) {
  bool acc = is_and;
  for (const auto& v : values) {
    const auto b = as_bool(*v);
    if (!b) return undecided();
    acc = is_and ? (acc && *b) : (acc || *b);
  }
  return ResolvedValue::concrete(Json(acc));
}

}  // namespace

ResolvedValuePtr Resolver::resolve_and(const IntrinsicFn::And& f, const SourceSpan&) {
  std::vector<ResolvedValuePtr> values;
  values.reserve(f.conditions.size());
  for (NodeId id : f.conditions) values.push_back(resolve_node(id));
  for (const auto& v : values) collect_extra_condition_refs(*v);
  return fold(values, /*is_and=*/true);
}

ResolvedValuePtr Resolver::resolve_or(const IntrinsicFn::Or& f, const SourceSpan&) {
  std::vector<ResolvedValuePtr> values;
  values.reserve(f.conditions.size());
  for (NodeId id : f.conditions) values.push_back(resolve_node(id));
  for (const auto& v : values) collect_extra_condition_refs(*v);
  return fold(values, /*is_and=*/false);
}

ResolvedValuePtr Resolver::resolve_not(const IntrinsicFn::Not& f, const SourceSpan&) {
  const ResolvedValuePtr v = resolve_node(f.condition);
  collect_extra_condition_refs(*v);
  const auto b = as_bool(*v);
  if (!b) return undecided();
  return ResolvedValue::concrete(Json(!*b));
}

}  // namespace formwork::template_model::resolver

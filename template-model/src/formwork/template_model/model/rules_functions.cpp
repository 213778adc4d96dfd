#include "formwork/template_model/model/rules_functions.hpp"

#include <algorithm>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "formwork/template_model/analyses/message.hpp"

namespace formwork::template_model::model::rules {
namespace {

using F = IntrinsicFn;

const std::string& allowed_list_text() {
  static const std::string text = [] {
    std::vector<std::string> names(ALLOWED_RULE_FUNCTIONS.begin(), ALLOWED_RULE_FUNCTIONS.end());
    return message::render_str_list(names);
  }();
  return text;
}

bool is_allowed(std::string_view name) {
  return std::find(ALLOWED_RULE_FUNCTIONS.begin(), ALLOWED_RULE_FUNCTIONS.end(), name) !=
         ALLOWED_RULE_FUNCTIONS.end();
}

bool is_condition_ref(const F::Ref& r) {
  return r.target.size() >= 10 && r.target.compare(0, 10, "Condition:") == 0;
}

// Whether an operand of Fn::Equals is entered by the walk.
bool equals_operand_entered(const Arena& arena, NodeId id) {
  if (!arena.contains(id)) return true;  // skipped silently when reached
  const IntrinsicFn* fn = arena.node(id).as_intrinsic();
  if (fn == nullptr) return true;
  if (const auto* r = fn->get_if<F::Ref>()) return !is_condition_ref(*r);
  return fn->is<F::Sub>() || fn->is<F::Join>() || fn->is<F::Select>() || fn->is<F::FindInMap>() ||
         fn->is<F::Split>() || fn->is<F::ToJsonString>() || fn->is<F::Length>();
}

// The argument nodes the walk enters, in walking order.
void argument_nodes(const Arena& arena, const IntrinsicFn& fn, std::vector<NodeId>& out) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, F::Sub>) {
          if (x.variables)
            for (const auto& v : *x.variables) out.push_back(v.value);
        } else if constexpr (std::is_same_v<T, F::Join> || std::is_same_v<T, F::Select>) {
          if constexpr (std::is_same_v<T, F::Join>) {
            out.push_back(x.delimiter);
            out.push_back(x.list);
          } else {
            out.push_back(x.index);
            out.push_back(x.list);
          }
        } else if constexpr (std::is_same_v<T, F::Split>) {
          out.push_back(x.delimiter);
          out.push_back(x.source);
        } else if constexpr (std::is_same_v<T, F::Contains> || std::is_same_v<T, F::EachMemberEquals> ||
                             std::is_same_v<T, F::EachMemberIn>) {
          out.push_back(x.left);
          out.push_back(x.right);
        } else if constexpr (std::is_same_v<T, F::If>) {
          out.push_back(x.if_true);
          out.push_back(x.if_false);
        } else if constexpr (std::is_same_v<T, F::IfInline>) {
          out.push_back(x.condition);
          out.push_back(x.if_true);
          out.push_back(x.if_false);
        } else if constexpr (std::is_same_v<T, F::Cidr>) {
          out.push_back(x.ip_block);
          out.push_back(x.count);
          out.push_back(x.cidr_bits);
        } else if constexpr (std::is_same_v<T, F::FindInMap>) {
          out.push_back(x.map_name);
          out.push_back(x.top_level_key);
          out.push_back(x.second_level_key);
          if (x.default_value) out.push_back(*x.default_value);
        } else if constexpr (std::is_same_v<T, F::Base64> || std::is_same_v<T, F::GetAZs> ||
                             std::is_same_v<T, F::ImportValue> || std::is_same_v<T, F::ToJsonString> ||
                             std::is_same_v<T, F::Length>) {
          out.push_back(x.value);
        } else if constexpr (std::is_same_v<T, F::Not>) {
          out.push_back(x.condition);
        } else if constexpr (std::is_same_v<T, F::GetStackOutput>) {
          for (const auto& a : x.args) out.push_back(a.value);
        } else if constexpr (std::is_same_v<T, F::Transform>) {
          for (const auto& a : x.parameters) out.push_back(a.value);
        } else if constexpr (std::is_same_v<T, F::And> || std::is_same_v<T, F::Or>) {
          out.insert(out.end(), x.conditions.begin(), x.conditions.end());
        } else if constexpr (std::is_same_v<T, F::ForEach>) {
          out.push_back(x.collection);
          out.push_back(x.output);
        } else if constexpr (std::is_same_v<T, F::Equals>) {
          if (equals_operand_entered(arena, x.left)) out.push_back(x.left);
          if (equals_operand_entered(arena, x.right)) out.push_back(x.right);
        } else {
          // Ref, GetAtt, ValueOf, ValueOfAll, RefAll: no argument nodes.
        }
      },
      fn.value);
}

}  // namespace

void walk_for_disallowed_functions(const Arena& arena, NodeId id, std::string_view path,
                                   std::vector<ParseDefect>& defects) {
  // Pre-order walk on an explicit stack: children are pushed in reverse so they pop in order.
  std::vector<NodeId> stack{id};
  std::vector<NodeId> args;
  while (!stack.empty()) {
    const NodeId cur = stack.back();
    stack.pop_back();
    if (!arena.contains(cur)) continue;
    const Node& node = arena.node(cur);
    if (const auto* a = node.as_array()) {
      for (auto it = a->items.rbegin(); it != a->items.rend(); ++it) stack.push_back(*it);
    } else if (const auto* o = node.as_object()) {
      for (auto it = o->members.rbegin(); it != o->members.rend(); ++it) stack.push_back(it->value);
    } else if (const IntrinsicFn* fn = node.as_intrinsic()) {
      const std::string_view name = cfn_function_name(*fn);
      if (!is_allowed(name)) {
        ParseDefect d;
        d.rule_id = "F8611";
        d.message = fmt::format("'{}' is not supported in the Rules section - allowed: {}", name,
                                allowed_list_text());
        if (!path.empty()) d.property_path = std::string(path);
        d.span = SourceSpan::none();
        d.phase = DefectPhase::Parse;
        defects.push_back(std::move(d));
      }
      args.clear();
      argument_nodes(arena, *fn, args);
      for (auto it = args.rbegin(); it != args.rend(); ++it) stack.push_back(*it);
    }
  }
}

}  // namespace formwork::template_model::model::rules

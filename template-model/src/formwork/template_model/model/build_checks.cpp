/*
 * Inspects parsed nodes for the model build and derives a sort key from source positions. The two
 * tree walks keep pending nodes in a vector instead of recursing, so deep nesting costs heap
 * rather than call stack. The vector is taken from the back, so children are pushed in reverse to
 * be visited in order. Findings are added to the caller's containers, which are not cleared first.
 */
#include "formwork/template_model/model/build_checks.hpp"

#include <fmt/format.h>

namespace formwork::template_model::model {

void check_output_value_node(const Arena& arena, NodeId node, std::string_view output_name,
                             std::string_view path, std::vector<ParseDefect>& defects,
                             bool computed_references) {
  // Fn::If branches nest; walk them with an explicit stack, true branch first.
  std::vector<std::pair<NodeId, std::string>> stack;
  stack.emplace_back(node, std::string(path));
  while (!stack.empty()) {
    // Moved into locals before the pop, since the pop destroys the element and the pushes below
    // may reallocate the stack.
    auto [id, at] = std::move(stack.back());
    stack.pop_back();
    const Node& n = arena.node(id);
    const char* what = nullptr;
    if (const auto* arr = n.as_array()) {
      // An empty list, like an empty mapping below, leaves `what` null and yields no defect.
      if (!arr->items.empty()) what = "list";
    } else if (const auto* obj = n.as_object()) {
      const bool reference = computed_references && obj->members.size() == 1 &&
                             (obj->members[0].key == "Ref" || obj->members[0].key == "Fn::GetAtt");
      if (!obj->members.empty() && !reference) what = "object";
    } else if (const IntrinsicFn* fn = n.as_intrinsic()) {
      if (fn->is<IntrinsicFn::Split>() || fn->is<IntrinsicFn::Cidr>() || fn->is<IntrinsicFn::GetAZs>()) {
        what = "list";
      } else if (const auto* f = fn->get_if<IntrinsicFn::If>()) {
        // The false branch goes in first so that the true branch is popped first, and defects come
        // out in branch order. From path "P" the branches get "P/Fn::If/1" and "P/Fn::If/2", and a
        // further Fn::If inside extends those again.
        stack.emplace_back(f->if_false, at + "/Fn::If/2");
        stack.emplace_back(f->if_true, at + "/Fn::If/1");
      } else if (const auto* g = fn->get_if<IntrinsicFn::IfInline>()) {
        stack.emplace_back(g->if_false, at + "/Fn::If/2");
        stack.emplace_back(g->if_true, at + "/Fn::If/1");
      }
    }
    if (what != nullptr) {
      defects.push_back(make_parse_defect_at(
          "F6101", fmt::format("Output '{}' value must be a string, not {}", output_name,
                               what[0] == 'l' ? "a list" : "an object"),
          arena.span(id), at));
    }
  }
}

void collect_refs_in_subtree(const Arena& arena, NodeId node, const std::set<std::string, std::less<>>& names,
                             std::set<std::string>& found) {
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const Node& n = arena.node(id);
    if (const auto* arr = n.as_array()) {
      for (auto it = arr->items.rbegin(); it != arr->items.rend(); ++it) stack.push_back(*it);
    } else if (const auto* obj = n.as_object()) {
      for (auto it = obj->members.rbegin(); it != obj->members.rend(); ++it) stack.push_back(it->value);
    } else if (const IntrinsicFn* fn = n.as_intrinsic()) {
      if (const auto* ref = fn->get_if<IntrinsicFn::Ref>()) {
        // Targets outside `names` are dropped, and the set keeps a name once however often it is
        // targeted.
        if (auto hit = names.find(ref->target); hit != names.end()) found.insert(*hit);
      } else if (const auto* sub = fn->get_if<IntrinsicFn::Sub>()) {
        // An Fn::Sub may come without a variable map, so that is tested first; names written in
        // its text are not gathered here.
        if (sub->variables)
          for (auto it = sub->variables->rbegin(); it != sub->variables->rend(); ++it) stack.push_back(it->value);
      }
    }
  }
}

bool invalid_resource_condition_ref(const Arena& arena, NodeId definition) {
  // Tested before the node is fetched; a definition that is absent, is not a mapping or has no
  // "Condition" counts as not invalid.
  if (definition == NO_NODE || !arena.contains(definition)) return false;
  const auto* obj = arena.node(definition).as_object();
  if (obj == nullptr) return false;
  const auto cond = obj->find("Condition");
  if (!cond) return false;
  return arena.node(*cond).as_string() == nullptr;
}

std::pair<std::uint32_t, std::uint32_t> resource_position_key(const SpanMap& spans, std::string_view logical_id) {
  const SourceSpan* span = spans.find(fmt::format("Resources/{}", logical_id));
  if (span == nullptr) return {SourceSpan::NONE, SourceSpan::NONE};
  // Pairs compare by line first, so {12, 3} sorts before {12, 7} and both before {13, 1}; the
  // column separates resources that start on one line.
  return {span->start_line, span->start_column};
}

}  // namespace formwork::template_model::model

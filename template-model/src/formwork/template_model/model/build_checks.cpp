#include "formwork/template_model/model/build_checks.hpp"

#include <fmt/format.h>

namespace formwork::template_model::model {

void check_output_value_node(const Arena& arena, NodeId id, std::string_view output_name,
                             std::string_view path, std::vector<ParseDefect>& defects) {
  // Fn::If branches nest as deep as the template does; walk them with an explicit stack.
  struct Item {
    NodeId id;
    std::string path;
  };
  std::vector<Item> stack;
  stack.push_back(Item{id, std::string(path)});
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    const SpannedNode& slot = arena.get(item.id);
    const Node& node = slot.node;
    const char* what = nullptr;
    if (const auto* a = node.as_array()) {
      if (!a->items.empty()) what = "a list";
    } else if (const auto* o = node.as_object()) {
      if (!o->members.empty()) what = "an object";
    } else if (const IntrinsicFn* fn = node.as_intrinsic()) {
      if (fn->is<IntrinsicFn::Split>() || fn->is<IntrinsicFn::Cidr>() || fn->is<IntrinsicFn::GetAZs>()) {
        what = "a list";
      } else if (const auto* f = fn->get_if<IntrinsicFn::If>()) {
        // The true branch is reported first: push it last.
        stack.push_back(Item{f->if_false, item.path + "/Fn::If/2"});
        stack.push_back(Item{f->if_true, item.path + "/Fn::If/1"});
      } else if (const auto* g = fn->get_if<IntrinsicFn::IfInline>()) {
        stack.push_back(Item{g->if_false, item.path + "/Fn::If/2"});
        stack.push_back(Item{g->if_true, item.path + "/Fn::If/1"});
      }
    }
    if (what != nullptr) {
      defects.push_back(make_parse_defect_at(
          "F6101", fmt::format("Output '{}' value must be a string, not {}", output_name, what),
          slot.span, item.path));
    }
  }
}

void collect_refs_in_subtree(const Arena& arena, NodeId id, const NameSet& names, NameSet& found) {
  if (names.empty()) return;
  std::vector<NodeId> stack{id};
  while (!stack.empty()) {
    const NodeId cur = stack.back();
    stack.pop_back();
    if (cur == NO_NODE) continue;
    const Node& node = arena.node(cur);
    if (const auto* a = node.as_array()) {
      for (auto it = a->items.rbegin(); it != a->items.rend(); ++it) stack.push_back(*it);
    } else if (const auto* o = node.as_object()) {
      for (auto it = o->members.rbegin(); it != o->members.rend(); ++it) stack.push_back(it->value);
    } else if (const IntrinsicFn* fn = node.as_intrinsic()) {
      if (const auto* r = fn->get_if<IntrinsicFn::Ref>()) {
        if (names.find(r->target) != names.end()) found.insert(r->target);
      } else if (const auto* s = fn->get_if<IntrinsicFn::Sub>()) {
        if (s->variables)
          for (auto it = s->variables->rbegin(); it != s->variables->rend(); ++it)
            stack.push_back(it->value);
      }
    }
  }
}

bool invalid_resource_condition_ref(const Arena& arena, NodeId body) {
  if (body == NO_NODE || !arena.contains(body)) return false;
  const auto* obj = arena.node(body).as_object();
  if (obj == nullptr) return false;
  const auto cond = obj->find("Condition");
  if (!cond || *cond == NO_NODE) return false;
  return arena.node(*cond).as_string() == nullptr;
}

std::pair<std::uint32_t, std::uint32_t> resource_position_key(const SpanMap& spans,
                                                              std::string_view logical_id) {
  const std::string path = fmt::format("Resources/{}", logical_id);
  if (const SourceSpan* s = spans.find(std::string_view(path)))
    return {s->start_line, s->start_column};
  return {SourceSpan::NONE, SourceSpan::NONE};
}

}  // namespace formwork::template_model::model

namespace formwork::template_model::consts {

bool is_sam_transform_error_message(std::string_view message) noexcept {
  return message.size() >= SAM_TRANSFORM_ERROR_PREFIX.size() &&
         message.substr(0, SAM_TRANSFORM_ERROR_PREFIX.size()) == SAM_TRANSFORM_ERROR_PREFIX;
}

}  // namespace formwork::template_model::consts

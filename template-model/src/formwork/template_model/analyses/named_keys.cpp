/*
 * Walks nested JSON depth first with an explicit stack and one shared path buffer, handing
 * matching members to a callback that can stop the walk. A separate check tells plain containers
 * from objects with marker keys.
 */
#include "formwork/template_model/analyses/named_keys.hpp"

#include <utility>
#include <vector>

#include "formwork/common/json.hpp"

namespace formwork::template_model::named_keys {

bool find(const Json& value, std::string prefix, const IsName& is_name, const Visit& visit) {
  struct Frame {
    const Json* container;
    Json::const_iterator next;
    std::size_t index;     // position of `next` in the container
    std::size_t base_len;  // length of the container's own path
  };
  if (!value.is_array() && !value.is_object()) return true;
  std::string path = std::move(prefix);
  std::vector<Frame> stack;
  stack.push_back(Frame{&value, value.cbegin(), 0, path.size()});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.container->cend()) {
      stack.pop_back();
      continue;
    }
    // Both cursors advance before a child frame is pushed, because the push may invalidate `top`.
    const auto it = top.next++;
    const std::size_t index = top.index++;
    // Cuts off the previous sibling's segments: after "A.x.0", a frame based at "A" continues with
    // "A.y".
    path.resize(top.base_len);
    if (!path.empty()) path.push_back('.');
    const Json& child = *it;
    if (top.container->is_object()) {
      const std::string& key = it.key();
      path += key;
      if (is_name(key) && !visit(path, key, child)) return false;
    } else {
      path += std::to_string(index);
    }
    if (child.is_array() || child.is_object()) stack.push_back(Frame{&child, child.cbegin(), 0, path.size()});
  }
  return true;
}

bool is_plain_container(const Json& value) {
  if (value.is_array()) return true;
  if (!value.is_object()) return false;
  // Only this object's own keys are tested; markers nested deeper do not count.
  for (auto it = value.begin(); it != value.end(); ++it)
    if (it.key().starts_with("__")) return false;
  return true;
}

}  // namespace formwork::template_model::named_keys

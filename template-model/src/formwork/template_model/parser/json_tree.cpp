/*
 * Hands out the node and string storage of a JSON tree, and turns finished nodes into `Json`
 * values, scalar texts and member lists. Nodes come from a chain of blocks and decoded strings
 * from a deque; neither moves what it already holds, so nodes can point at each other and at text
 * by raw pointer. Those pointers hold until the tree is cleared or destroyed. The free functions
 * only read nodes, and all of them rely on an object's `kids` alternating key and value.
 */
#include "formwork/template_model/parser/json_tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "formwork/common/json.hpp"

namespace formwork::template_model::parser {

namespace {
constexpr std::size_t kBlockNodes = 4096;
// The first fill block; each next one doubles up to kBlockNodes. The template reader keeps
// only function calls in a tree, a few nodes each, and a full block made and freed for every
// template would cost more than the calls.
constexpr std::size_t kFirstBlockNodes = 64;
}  // namespace

JsonNode* JsonTree::alloc_nodes(std::size_t n) {
  if (n > kBlockNodes / 4) {
    // A large container gets its own block; the fill block stays current.
    blocks_.emplace_back(new JsonNode[n]);
    return blocks_.back().get();
  }
  // A switch of block abandons the tail of the old one, which is shorter than `n` and so under
  // 1024 nodes.
  if (block_cap_ - block_used_ < n) {
    // With a 64-node block current, a request for 1000 nodes starts at 128 and doubles to 1024.
    std::size_t cap = block_cap_ == 0 ? kFirstBlockNodes : std::min(kBlockNodes, block_cap_ * 2);
    while (cap < n) cap *= 2;  // n <= kBlockNodes / 4 here
    blocks_.emplace_back(new JsonNode[cap]);
    fill_ = blocks_.back().get();
    block_used_ = 0;
    block_cap_ = cap;
  }
  JsonNode* p = fill_ + block_used_;
  block_used_ += n;
  return p;
}

void JsonTree::clear() {
  std::unique_ptr<JsonNode[]> fill;
  // The fill block is moved out first, since clearing the list frees every block still in it.
  // `block_cap_` is kept with it, so the next tree starts at the size already reached. Reused
  // nodes still hold their old contents, so whoever takes them must set each one.
  for (auto& block : blocks_)
    if (block.get() == fill_) fill = std::move(block);
  blocks_.clear();
  if (fill) {
    blocks_.push_back(std::move(fill));
    block_used_ = 0;
  } else {
    fill_ = nullptr;
    block_used_ = 0;
    block_cap_ = 0;
  }
  decoded_.clear();
  values_ = 0;
  spanned_ = 0;
  root_ = JsonNode();
}

const char* JsonTree::keep(std::string_view decoded) {
  // A deque leaves its elements in place as it grows; in a vector, a short string's bytes would
  // move with it.
  decoded_.emplace_back(decoded);
  return decoded_.back().data();
}

namespace {
// Appends a member (the tree's keys are already unique).
void add_member(Json& object, std::string_view key, Json&& value) {
  object.get_ptr<Json::object_t*>()->emplace(std::string(key), std::move(value));
}
}  // namespace

Json to_json(const JsonNode& root) {
  // Iterative: the depth of the value never deepens the call stack.
  struct Frame {
    const JsonNode* node;
    // Index of the next child to convert, already advanced while that child is open on the stack.
    std::size_t next;
    Json value;
  };
  auto scalar = [](const JsonNode& n) -> Json {
    switch (n.type) {
      case JsonNode::Type::Bool: return Json(n.b);
      case JsonNode::Type::Int: return Json(n.i);
      case JsonNode::Type::Uint: return Json(n.u);
      case JsonNode::Type::Float: return Json(n.d);
      case JsonNode::Type::String: return Json(std::string(n.text()));
      // Only Null gets here, as containers are filtered out by the callers.
      default: return Json(nullptr);
    }
  };
  auto open = [](const JsonNode& n) {
    Frame f{&n, 0, n.type == JsonNode::Type::Object ? Json::object() : Json::array()};
    if (f.value.is_object()) f.value.get_ptr<Json::object_t*>()->reserve(n.size);
    else f.value.get_ptr<Json::array_t*>()->reserve(n.size);
    return f;
  };
  auto is_container = [](const JsonNode& n) {
    return n.type == JsonNode::Type::Array || n.type == JsonNode::Type::Object;
  };
  if (!is_container(root)) return scalar(root);
  std::vector<Frame> stack;
  stack.push_back(open(root));
  while (true) {
    Frame& f = stack.back();
    const bool obj = f.node->type == JsonNode::Type::Object;
    if (f.next < f.node->size) {
      const std::size_t i = f.next++;
      const JsonNode& child = obj ? f.node->kids[2 * i + 1] : f.node->kids[i];
      if (is_container(child)) {
        // The push may move the stack's storage and leave `f` dangling, so the loop restarts at
        // once.
        stack.push_back(open(child));
        continue;
      }
      if (obj) add_member(f.value, f.node->kids[2 * i].text(), scalar(child));
      else f.value.push_back(scalar(child));
      continue;
    }
    Json done = std::move(f.value);
    stack.pop_back();
    if (stack.empty()) return done;
    Frame& parent = stack.back();
    // The parent advanced `next` when it opened this child, so the child is one back. For
    // {"a":[1]}, the root has `next` 1 when the array closes, giving member 0 with its key at
    // `kids[0]`.
    const std::size_t i = parent.next - 1;
    if (parent.node->type == JsonNode::Type::Object)
      add_member(parent.value, parent.node->kids[2 * i].text(), std::move(done));
    else
      parent.value.push_back(std::move(done));
  }
}

namespace {
std::string number_text(const JsonNode& v) {
  switch (v.type) {
    case JsonNode::Type::Int: return std::to_string(v.i);
    case JsonNode::Type::Uint: return std::to_string(v.u);
    // Floats go through the `Json` dump so that their text matches the one `Json` gives.
    default: return Json(v.d).dump();
  }
}
bool is_number(const JsonNode& v) {
  return v.type == JsonNode::Type::Int || v.type == JsonNode::Type::Uint || v.type == JsonNode::Type::Float;
}
}  // namespace

std::optional<std::string> as_coerced_str(const JsonNode& v) {
  if (v.type == JsonNode::Type::String) return std::string(v.text());
  if (is_number(v)) return number_text(v);
  if (v.type == JsonNode::Type::Bool) return std::string(v.b ? "true" : "false");
  // Null, arrays and objects have no string form here.
  return std::nullopt;
}

std::string describe_scalar(const JsonNode& v) {
  switch (v.type) {
    case JsonNode::Type::Null: return "null";
    case JsonNode::Type::Bool: return v.b ? "true" : "false";
    case JsonNode::Type::Int:
    case JsonNode::Type::Uint:
    case JsonNode::Type::Float: return number_text(v);
    case JsonNode::Type::String: return fmt::format("'{}'", v.text());
    // Containers are converted and passed to the overload for `Json`, so this is no endless
    // recursion.
    default: return describe_scalar(to_json(v));
  }
}

// Keys are copied, but values are pointers into the tree and must not outlive it. An empty object
// gives an empty list, not nullopt.
std::optional<std::vector<SourceMember<JsonNode>>> as_object(const JsonNode& v) {
  if (v.type != JsonNode::Type::Object) return std::nullopt;
  std::vector<SourceMember<JsonNode>> out;
  out.reserve(v.size);
  for (std::size_t i = 0; i < v.size; ++i)
    out.push_back({std::string(v.kids[2 * i].text()), &v.kids[2 * i + 1]});
  return out;
}

std::optional<SourceMember<JsonNode>> single_key(const JsonNode& v) {
  if (v.type != JsonNode::Type::Object || v.size != 1) return std::nullopt;
  return SourceMember<JsonNode>{std::string(v.kids[0].text()), &v.kids[1]};
}

}  // namespace formwork::template_model::parser

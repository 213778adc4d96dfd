#pragma once
// A compact read-only JSON tree for the template path. Every value is one 16-byte node;
// strings without escapes are views into the template text (which must outlive the tree),
// decoded strings live in the tree. Objects keep their members in document order, a repeated
// key keeping its first position and taking its last value, exactly like `read_json`.
//
// The IR builder reads this tree through the same ParseValue operations as the other source
// trees, so a template read this way gives the same IR as one read through `read_json`.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/result.hpp"
#include "formwork/template_model/parser/json_reader.hpp"
#include "formwork/template_model/parser/source_value.hpp"

namespace formwork::template_model::parser {

struct JsonNode {
  enum class Type : std::uint8_t { Null, Bool, Int, Uint, Float, String, Array, Object };
  Type type = Type::Null;
  // String length, item count or member count.
  std::uint32_t size = 0;
  union {
    bool b;
    std::int64_t i;
    std::uint64_t u;
    double d;
    const char* str;
    // Array: `size` items. Object: `size` (key, value) pairs, the key a String node.
    const JsonNode* kids;
  };
  JsonNode() : i(0) {}

  std::string_view text() const { return {str, size}; }
};
static_assert(sizeof(JsonNode) == 16);

// Owns the nodes and decoded strings of one tree.
class JsonTree {
 public:
  JsonTree() = default;
  JsonTree(JsonTree&&) noexcept = default;
  JsonTree& operator=(JsonTree&&) noexcept = default;

  const JsonNode& root() const { return root_; }
  // How many values the tree holds (every key's value, item and the root).
  std::size_t value_count() const { return values_; }
  // How many keys, and strings or containers inside lists, the text holds: the places that
  // get a source span.
  std::size_t span_count() const { return spanned_; }

  // Forgets every node and string, keeping one block of storage for the next tree.
  void clear();

  // Reader side.
  JsonNode* alloc_nodes(std::size_t n);
  const char* keep(std::string_view decoded);
  void set_root(const JsonNode& n) { root_ = n; }
  void count_value() { ++values_; }
  void count_spanned() { ++spanned_; }

 private:
  JsonNode root_;
  std::vector<std::unique_ptr<JsonNode[]>> blocks_;
  JsonNode* fill_ = nullptr;
  std::size_t values_ = 0;
  std::size_t spanned_ = 0;
  std::size_t block_used_ = 0;
  std::size_t block_cap_ = 0;
  std::deque<std::string> decoded_;
};

// Reads one JSON value into a tree, with exactly the grammar, limits and error texts of
// `read_json`. Text longer than 4 GiB - 1 bytes is refused with "input too large".
Result<JsonTree, JsonReadError> read_json_tree(std::string_view text);

// The equivalent `Json` value (for message renderings that must match the `Json` tree's).
Json to_json(const JsonNode& node);

// ---- ParseValue operations over the tree ----
inline ValueKind value_kind(const JsonNode& v) {
  switch (v.type) {
    case JsonNode::Type::Bool: return ValueKind::Boolean;
    case JsonNode::Type::Int: return ValueKind::Integer;
    case JsonNode::Type::Uint:
      return v.u <= static_cast<std::uint64_t>(INT64_MAX) ? ValueKind::Integer : ValueKind::OtherNumber;
    case JsonNode::Type::Float: return ValueKind::OtherNumber;
    case JsonNode::Type::String: return ValueKind::String;
    case JsonNode::Type::Array: return ValueKind::Sequence;
    case JsonNode::Type::Object: return ValueKind::Mapping;
    default: return ValueKind::NullLike;
  }
}
std::optional<std::string> as_coerced_str(const JsonNode& v);
std::string describe_scalar(const JsonNode& v);
std::optional<std::vector<SourceMember<JsonNode>>> as_object(const JsonNode& v);
std::optional<SourceMember<JsonNode>> single_key(const JsonNode& v);
inline std::size_t sequence_size(const JsonNode& v) {
  return v.type == JsonNode::Type::Array ? v.size : 0;
}
inline const JsonNode& sequence_at(const JsonNode& v, std::size_t i) { return v.kids[i]; }
std::string describe_value(const JsonNode& v);
// As for the other trees (see suggestions.hpp).
std::optional<std::string> condition_element_error(const JsonNode& v);

}  // namespace formwork::template_model::parser

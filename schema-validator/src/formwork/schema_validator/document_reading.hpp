#pragma once
// Small helpers the store loaders share over the strict JSON tree of data-source.
#include <string>
#include <string_view>

#include "formwork/data_source/strict_json.hpp"

namespace formwork::schema_validator::detail {

using data_source::strict_json::Node;

// The value of member `key` of an object (the last one when the key repeats, as a
// JSON object keeps its last value), or nullptr when absent or `node` is no object.
inline const Node* member(const Node& node, std::string_view key) {
  if (node.kind != Node::Kind::Object) return nullptr;
  const Node* found = nullptr;
  for (const Node& m : node.items) {
    if (m.key == key) found = &m;
  }
  return found;
}

inline bool is_object(const Node* node) { return node && node->kind == Node::Kind::Object; }
inline bool is_array(const Node* node) { return node && node->kind == Node::Kind::Array; }
inline bool is_string(const Node* node) { return node && node->kind == Node::Kind::String; }

// "<text>: <detail>", the form of a fault that carries an inner error.
inline std::string with_detail(std::string_view text, std::string_view detail) {
  std::string out(text);
  out += ": ";
  out += detail;
  return out;
}

}  // namespace formwork::schema_validator::detail

#pragma once
// The IR builder: turns one source tree (JSON or YAML) into the node arena, recording every
// problem it meets as a parse defect. It never fails and never stops early.
//
// Node ids are assigned in post-order (every node after its whole subtree; the root gets the
// last id). The walk keeps its own explicit stack, so the depth of the source tree never
// deepens the call stack.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/parser/source_value.hpp"

namespace formwork::template_model::parser {

struct JsonNode;

class Builder {
 public:
  Builder();
  // Starts with the defects a reader recorded before building.
  explicit Builder(std::vector<ParseDefect> initial_defects);
  Builder(Builder&&) noexcept = default;
  Builder& operator=(Builder&&) noexcept = default;
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // Builds a mapping (or any value) at the given path and returns its node id.
  NodeId build_map(const Json& value, PathId path = ROOT_PATH);
  NodeId build_map(const YamlValue& value, PathId path = ROOT_PATH);
  // Builds the root mapping of a template read into a `JsonTree` (same result as the `Json`
  // overloads give for the same text).
  NodeId build_json_tree(const JsonNode& value, PathId path = ROOT_PATH);
  NodeId build(const Json& value, PathId path);
  NodeId build(const YamlValue& value, PathId path);
  NodeId build_map(const Json& value, std::string_view path) {
    return build_map(value, paths->intern(path));
  }
  NodeId build_map(const YamlValue& value, std::string_view path) {
    return build_map(value, paths->intern(path));
  }

  // Appends a node with the no-location span at the path.
  NodeId alloc(Node node, PathId path);

  // The path table shared by the arena and both maps (declared first: built first).
  std::shared_ptr<PathTable> paths;
  Arena arena;
  std::vector<ParseDefect> defects;
  // Whether a reader dropped findings past the bound on the findings of one rule.
  bool finding_bound_reached = false;
  // One entry per member of every plain mapping.
  NodeIdMap node_ids;
  // Every member path of a plain mapping gets an entry (the no-location span unless a
  // reader already stored one); readers store the real spans.
  SpanMap spans;
  // How many Fn::If first elements are being built as condition expressions right now.
  std::uint64_t if_condition_depth = 0;
};

// Builds values of `JsonTree`s one after another into one builder, each at its own path (the
// same nodes as `Builder::build_json_tree`), keeping the walk's storage from one to the next.
class JsonTreeWalk {
 public:
  explicit JsonTreeWalk(Builder& builder);
  ~JsonTreeWalk();
  JsonTreeWalk(const JsonTreeWalk&) = delete;
  JsonTreeWalk& operator=(const JsonTreeWalk&) = delete;

  NodeId build(const JsonNode& value, PathId path);

  // The builder's walk over trees, defined with the walk itself.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The node of a JSON value that is neither a list nor a mapping, as the builder makes it.
Node json_scalar_node(const JsonNode& value);

// Whether a mapping key may name an intrinsic function (the builder's walk knows which do).
// Views compare lengths before bytes; most keys are not function names at all.
inline bool may_name_function(std::string_view key) {
  return key == "Ref" || key == "Condition" || key.substr(0, 4) == "Fn::";
}

// True when Fn::GetStackOutput arguments are checked at this path: Resources/<id>/Properties
// or .../Metadata and below, not inside another function.
bool is_get_stack_output_validation_position(std::string_view path);

}  // namespace formwork::template_model::parser

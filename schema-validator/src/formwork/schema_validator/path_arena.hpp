#pragma once
// Locations inside a schema stored as (parent, piece) and rendered only when a
// message needs one, so a deep schema with long names never holds a full path per node.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace formwork::schema_validator::overlay {

class PathArena {
 public:
  static constexpr std::int32_t ROOT = -1;

  // A location below `parent` whose text adds `piece` to the parent's text.
  std::int32_t add(std::int32_t parent, std::string piece) {
    nodes_.push_back(Node{parent, std::move(piece)});
    return static_cast<std::int32_t>(nodes_.size() - 1);
  }
  std::string render(std::int32_t id) const;
  // Byte order of the rendered texts, without rendering them: the shared ancestors
  // are skipped, then the remaining pieces are compared as one stream.
  bool less(std::int32_t a, std::int32_t b) const;
  bool empty_path(std::int32_t id) const { return id == ROOT; }

 private:
  struct Node {
    std::int32_t parent;
    std::string piece;
  };
  void chain(std::int32_t id, std::vector<std::int32_t>& out) const;

  std::vector<Node> nodes_;
};

}  // namespace formwork::schema_validator::overlay

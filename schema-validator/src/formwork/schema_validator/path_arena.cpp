/*
 * Turns a location id back into text, or orders two locations, by following parent links up to
 * ROOT. Both operations start from chain, which collects the ids leaf first and reverses them.
 */
#include "formwork/schema_validator/path_arena.hpp"

#include <algorithm>

namespace formwork::schema_validator::overlay {

void PathArena::chain(std::int32_t id, std::vector<std::int32_t>& out) const {
  out.clear();
  for (; id != ROOT; id = nodes_[static_cast<std::size_t>(id)].parent) out.push_back(id);
  std::reverse(out.begin(), out.end());
}

std::string PathArena::render(std::int32_t id) const {
  std::vector<std::int32_t> ids;
  chain(id, ids);
  std::string out;
  for (auto n : ids) out += nodes_[static_cast<std::size_t>(n)].piece;
  return out;
}

bool PathArena::less(std::int32_t a, std::int32_t b) const {
  std::vector<std::int32_t> ca;
  std::vector<std::int32_t> cb;
  chain(a, ca);
  chain(b, cb);
  std::size_t shared = 0;
  while (shared < ca.size() && shared < cb.size() && ca[shared] == cb[shared]) ++shared;
  // Stream the remaining pieces of both sides.
  std::size_t ia = shared, ib = shared, pa = 0, pb = 0;
  for (;;) {
    // A loop rather than a single test, because a piece may be empty; pieces "ab", "c" and "a",
    // "bc" therefore compare as equal text.
    while (ia < ca.size() && pa == nodes_[static_cast<std::size_t>(ca[ia])].piece.size()) {
      ++ia;
      pa = 0;
    }
    while (ib < cb.size() && pb == nodes_[static_cast<std::size_t>(cb[ib])].piece.size()) {
      ++ib;
      pb = 0;
    }
    const bool end_a = ia == ca.size();
    const bool end_b = ib == cb.size();
    // A text that ends first sorts first, "a" before "ab"; equal texts give false both ways, as a
    // strict ordering requires.
    if (end_a || end_b) return end_a && !end_b;
    // Plain char may be signed, which would put bytes from 0x80 up before ASCII.
    const auto x = static_cast<unsigned char>(nodes_[static_cast<std::size_t>(ca[ia])].piece[pa]);
    const auto y = static_cast<unsigned char>(nodes_[static_cast<std::size_t>(cb[ib])].piece[pb]);
    if (x != y) return x < y;
    ++pa;
    ++pb;
  }
}

}  // namespace formwork::schema_validator::overlay

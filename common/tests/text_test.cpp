#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "formwork/common/text.hpp"

namespace {

using Pieces = std::vector<std::string_view>;

TEST(SplitAll, KeepsEveryPieceIncludingEmptyOnes) {
  struct Case {
    std::string_view text;
    Pieces pieces;
  };
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a/b/c", {"a", "b", "c"}},
      {"/a", {"", "a"}},
      {"a/", {"a", ""}},
      {"a//b", {"a", "", "b"}},
      {"/", {"", ""}},
      {"a.b/c", {"a.b", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(formwork::split_all(c.text, '/'), c.pieces) << c.text;
}

}  // namespace

/*
 * Builds a small nested JSON template and checks that the root gets the arena's highest node id,
 * after its descendants.
 */
#include <gtest/gtest.h>

#include "formwork/common/json.hpp"
#include "formwork/template_model/parser/sections.hpp"

namespace tmod = formwork::template_model;
namespace tp = formwork::template_model::parser;

TEST(IrSmoke, BuildsRootLast) {
  auto j = formwork::Json::parse(R"({"Resources":{"B":{"Type":"AWS::S3::Bucket"}}})");
  tp::Builder b;
  tmod::NodeId root = b.build_map(j);
  EXPECT_EQ(root, b.arena.size() - 1);
}

// The recursive renderers and the iterative walks over deeply nested values run on a small
// thread stack.
#include <gtest/gtest.h>

#include "small_stack.hpp"
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/export/authored_template.hpp"
#include "formwork/template_model/export/value_identity.hpp"
#include "formwork/template_model/model/build_checks.hpp"
#include "formwork/template_model/model/rules_functions.hpp"

namespace {

namespace tmod = formwork::template_model;
using formwork::Json;
using tmod::Arena;
using tmod::IntrinsicFn;
using tmod::NamedArg;
using tmod::Node;
using tmod::NodeId;

using fw_test_stack::kSmallStack;
using fw_test_stack::run_on_small_stack;

NodeId alloc(Arena& a, Node n) { return a.alloc(tmod::SpannedNode{tmod::ROOT_PATH, std::move(n)}); }

// 600 levels, each a different container or function form wrapping the level below.
NodeId deep_value(Arena& a, int levels) {
  NodeId cur = alloc(a, Node::String{"leaf"});
  for (int i = 0; i < levels; ++i) {
    const NodeId s = alloc(a, Node::String{"s"});
    switch (i % 8) {
      case 0: cur = alloc(a, Node::Array{{cur, s}}); break;
      case 1: cur = alloc(a, Node::Object{{Node::Member{"k", cur}}}); break;
      case 2: cur = alloc(a, Node(IntrinsicFn(IntrinsicFn::Not{cur}))); break;
      case 3: cur = alloc(a, Node(IntrinsicFn(IntrinsicFn::If{"C", cur, s}))); break;
      case 4: cur = alloc(a, Node(IntrinsicFn(IntrinsicFn::Sub{"${X}-", std::vector<NamedArg>{{"X", cur}}}))); break;
      case 5: cur = alloc(a, Node(IntrinsicFn(IntrinsicFn::FindInMap{s, s, s, cur}))); break;
      case 6: cur = alloc(a, Node(IntrinsicFn(IntrinsicFn::GetStackOutput{{{"StackName", cur}}}))); break;
      default: cur = alloc(a, Node(IntrinsicFn::join(s, cur))); break;
    }
  }
  return cur;
}

TEST(QueriesDepth, DeepValuesOnASmallStack) {
  Arena arena;
  const NodeId root = deep_value(arena, 600);
  Json rendered;
  bool identity_ok = true;
  bool identity_flag = false;
  std::size_t rule_findings = 0;
  std::size_t output_findings = 0;
  run_on_small_stack([&] {
    rendered = tmod::authored_template::render_authored_json(arena, root);
    std::string text;
    identity_ok = tmod::value_identity::write_node(arena, root, 0, text, identity_flag);
    std::vector<tmod::ParseDefect> defects;
    tmod::model::rules::walk_for_disallowed_functions(arena, root, "Rules/R", defects);
    rule_findings = defects.size();
    defects.clear();
    tmod::model::check_output_value_node(arena, root, "O", "Outputs/O/Value", defects);
    output_findings = defects.size();
  });
  // Every level is there: one leaf, and every function key once per level of its form.
  const std::string dump = rendered.dump();
  EXPECT_NE(dump.find(R"("leaf")"), std::string::npos);
  std::size_t nots = 0;
  for (auto pos = dump.find("Fn::Not"); pos != std::string::npos; pos = dump.find("Fn::Not", pos + 1)) ++nots;
  EXPECT_EQ(nots, 75u);
  EXPECT_FALSE(identity_ok);
  EXPECT_TRUE(identity_flag);
  // Sub, FindInMap, GetStackOutput and Join are not allowed in Rules: 4 of every 8 levels.
  EXPECT_EQ(rule_findings, 300u);
  EXPECT_EQ(output_findings, 0u);
}

}  // namespace

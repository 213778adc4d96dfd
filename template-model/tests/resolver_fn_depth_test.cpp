// Every intrinsic handler on the recursive path: a chain of 600 nested intrinsic calls
// (each form in turn) stops at the nesting limit on a small thread stack and leaves the
// resolver's state as it found it.
#include <gtest/gtest.h>

#include "small_stack.hpp"
#include <pthread.h>

#include <functional>

#include "resolver_support.hpp"

namespace {

using namespace resolver_test;
using formwork::template_model::Arena;
using formwork::template_model::IntrinsicFn;
using formwork::template_model::NamedArg;
using formwork::template_model::Node;
using formwork::template_model::NodeId;
using formwork::template_model::SpannedNode;

using fw_test_stack::kSmallStack;
using fw_test_stack::run_on_small_stack;

// Children must be allocated before the node that holds them, since a parent stores the NodeId
// returned here. The chain is therefore built from the inside out.
NodeId depth_alloc(Arena& a, Node n) {
  return a.alloc(SpannedNode{formwork::template_model::ROOT_PATH, std::move(n),
                             formwork::template_model::SourceSpan::none()});
}

NodeId str(Arena& a, const char* s) { return depth_alloc(a, Node(Node::String{s})); }

// One level of the chain around `in`, by form.
NodeId wrap(Arena& a, NodeId in, std::size_t level) {
  using F = IntrinsicFn;
  // Sixteen cases plus the default make 17 forms, so 17 successive levels use each form once. The
  // forms put `in` in different argument positions, such as the list of Join, the top-level key of
  // FindInMap or the else branch of IfInline.
  switch (level % 17) {
    case 0: return depth_alloc(a, Node(F(F::Sub{"${A}", std::vector<NamedArg>{NamedArg{"A", in}}})));
    case 1: return depth_alloc(a, Node(F(F::Join{str(a, "-"), in})));
    case 2: return depth_alloc(a, Node(F(F::Select{depth_alloc(a, Node(Node::Int{0})), in})));
    case 3: return depth_alloc(a, Node(F(F::If{"C", in, str(a, "x")})));
    case 4: return depth_alloc(a, Node(F(F::IfInline{str(a, "cond"), str(a, "x"), in})));
    case 5: return depth_alloc(a, Node(F(F::FindInMap{str(a, "M"), in, str(a, "k"), std::nullopt})));
    case 6: return depth_alloc(a, Node(F(F::Split{str(a, ","), in})));
    case 7: return depth_alloc(a, Node(F(F::Base64{in})));
    case 8: return depth_alloc(a, Node(F(F::Cidr{in, str(a, "1"), str(a, "8")})));
    case 9: return depth_alloc(a, Node(F(F::GetAZs{in})));
    case 10: return depth_alloc(a, Node(F(F::and_({in}))));
    case 11: return depth_alloc(a, Node(F(F::or_({in}))));
    case 12: return depth_alloc(a, Node(F(F::Not{in})));
    case 13: return depth_alloc(a, Node(F(F::Equals{in, str(a, "x")})));
    case 14: return depth_alloc(a, Node(F(F::ToJsonString{in})));
    case 15: return depth_alloc(a, Node(F(F::Length{in})));
    default: {
      // One element keeps the chain linear: the body is wanted for a single entry. Two elements
      // would double the work at each ForEach level.
      const NodeId collection = depth_alloc(a, Node(Node::Array{{str(a, "e")}}));
      return depth_alloc(a, Node(F(F::ForEach{"L", "X", collection, in})));
    }
  }
}

TEST(IntrinsicDepth, NestedFunctionsStopAtTheLimitOnASmallStack) {
  // The offset shifts which form sits at which depth. The outermost wrap is level 599, and 599 %
  // 17 is 4, so offset 0 puts IfInline outside, offset 4 puts Cidr there and offset 16 puts If
  // there.
  for (std::size_t offset = 0; offset < 17; offset += 4) {
    Arena arena;
    NodeId inner = str(arena, "leaf");
    // Starting at 1 gives 599 wraps, which with the leaf make a chain of 600 nodes.
    for (std::size_t level = 1; level < 600; ++level) inner = wrap(arena, inner, level + offset);
    bool flag = false;
    // The 99s are wrong on purpose: a zero seen later must have been read from the resolver.
    std::uint32_t depth_after = 99;
    std::size_t stack_after = 99;
    std::string path_after;
    run_on_small_stack([&] {
      rs::ParameterTable params;
      rs::MappingsTable maps;
      rs::ParameterOverrides ov;
      formwork::template_model::model::PseudoParameterOverrides pseudo;
      rs::Resolver resolver(rs::ResolverInputs{arena, params, maps, ov, pseudo, {"R"}, {}});
      resolver.set_current_resource(std::string("R"));
      resolver.set_current_path("Properties.Deep");
      (void)resolver.resolve_node(inner);
      // The resolver ends with the lambda, so its state is copied out here and checked outside.
      flag = resolver.depth_exceeded();
      depth_after = resolver.depth();
      stack_after = resolver.condition_stack().size();
      path_after = resolver.current_path();
    });
    EXPECT_TRUE(flag) << offset;
    EXPECT_EQ(depth_after, 0u) << offset;
    EXPECT_EQ(stack_after, 0u) << offset;
    // Handlers extend the path while they resolve arguments, so an early stop must still undo each
    // extension.
    EXPECT_EQ(path_after, "Properties.Deep") << offset;
  }
}

}  // namespace

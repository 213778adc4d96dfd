// The node walk: collapsing of known values, string scans, value nodes, the nesting limit
// (on a small thread stack), edge recording with condition context, node_to_json and the
// simple-join test.
#include <gtest/gtest.h>

#include "small_stack.hpp"
#include <pthread.h>

#include <functional>

#include "formwork/common/log.hpp"
#include "resolver_support.hpp"

namespace {

using namespace resolver_test;
using formwork::template_model::Arena;
using formwork::template_model::IntrinsicFn;
using formwork::template_model::NamedArg;
using formwork::template_model::Node;
using formwork::template_model::NodeId;
using formwork::template_model::SpannedNode;

// Each property of MyBucket feeds one case, so a changed value here changes an expected string
// further down. Env has two allowed values and no default. The names in Vars are a mix of declared
// resources, a parameter, a pseudo parameter and names the scan must pass over. Machine lists a
// substitution for Foo but none for Bar.
const char* const kTemplate = R"({
  "Parameters": {"Env": {"Type": "String", "AllowedValues": ["dev", "prod"]}},
  "Resources": {
    "MyBucket": {"Type": "AWS::S3::Bucket", "Properties": {
      "Plain": ["a", "b"],
      "Mixed": ["a", {"Fn::GetAtt": ["Role", "Arn"]}],
      "Obj": {"k": 1, "n": {"m": [true, null]}},
      "ObjMixed": {"k": 1, "r": {"Ref": "Role"}},
      "Ssm": "{{resolve:ssm:/app/name}}",
      "SsmSub": {"Fn::Sub": "{{resolve:ssm:/app/${Env}/name}}"},
      "Vars": "${MyBucket.Arn}-x ${!Literal} ${stageVariables.name} ${Missing} ${Env} ${ AWS::Region } ${bad-name} ${Role}",
      "TemplateBody": "${Env}",
      "Raw": "AWS::Region",
      "NotRaw": "AWS::Regions",
      "Password": "{{resolve:secretsmanager:MySecret}}",
      "EmptyJoin": {"Fn::Join": ["", ["a"]]}
    }},
    "Role": {"Type": "AWS::IAM::Role"},
    "Machine": {"Type": "AWS::StepFunctions::StateMachine", "Properties": {
      "DefinitionString": "${Foo} ${Bar}",
      "DefinitionSubstitutions": {"Foo": "x"}
    }}
  }})";

TEST(ResolverWalk, KnownMembersCollapseAndUnknownOnesStay) {
  Fixture fx(kTemplate);
  struct Case {
    const char* prop;
    const char* expected;
  };
  // A container whose members are all known becomes one JSON value, as with Plain and Obj. A
  // single reference inside keeps the List or Map form, and the known members stay beside it:
  // Mixed holds "a" next to the GetAtt reference. SsmSub shows that Env takes its first allowed
  // value, dev, when it is placed in the text.
  const std::vector<Case> cases = {
      {"Plain", R"(["a","b"])"},
      {"Mixed", R"(List["a",Ref(Role,GetAtt { attr: "Arn" })])"},
      {"Obj", R"({"k":1,"n":{"m":[true,null]}})"},
      {"ObjMixed", R"(Map{k:1,r:Ref(Role,Ref)})"},
      {"Ssm", "TDyn(dynamic reference: {{resolve:ssm:/app/name}}|String)"},
      // A dynamic reference is resolved at deployment, whatever function made its text.
      {"SsmSub", "TDyn(dynamic reference: {{resolve:ssm:/app/dev/name}}|String)"},
  };
  for (const auto& c : cases) {
    const std::string path = std::string("Properties.") + c.prop;
    // The node is found by its keys in the template, while the property path is handed over
    // separately. Edges, value nodes and observations are filed under that path, so the two must
    // name the same property.
    auto v = fx.resolve_in("MyBucket", {"Resources", "MyBucket", "Properties", c.prop}, path);
    EXPECT_EQ(show(*v), c.expected) << c.prop;
    // Resolving children extends the path and the depth. Both must be back at their starting
    // values afterwards, or the next property would be recorded under a wrong path.
    EXPECT_EQ(fx.resolver->current_path(), path) << c.prop;
    EXPECT_EQ(fx.resolver->depth(), 0u);
  }
  // Value nodes: every intrinsic node and every value that is not Concrete, by path.
  const auto& nodes = fx.resolver->value_nodes();
  // Entries are keyed by resource and dotted path, with array positions as plain numbers. Mixed.0
  // is the literal "a" and has no entry, while Mixed.1 is the GetAtt and has one.
  auto has = [&](const char* path) { return nodes.count({"MyBucket", path}) != 0; };
  EXPECT_TRUE(has("Properties.Mixed"));
  EXPECT_TRUE(has("Properties.Mixed.1"));
  EXPECT_FALSE(has("Properties.Mixed.0"));
  EXPECT_TRUE(has("Properties.ObjMixed.r"));
  EXPECT_TRUE(has("Properties.Ssm"));
  EXPECT_FALSE(has("Properties.Plain"));
  // The stored value is the id of the node that was resolved at that path, so a reader of the
  // table can get back to the template node.
  EXPECT_EQ(nodes.at({"MyBucket", "Properties.ObjMixed.r"}),
            fx.at({"Resources", "MyBucket", "Properties", "ObjMixed", "r"}));
}

TEST(ResolverWalk, StringScansRecordOnlyInsideAResource) {
  Fixture fx(kTemplate);
  // The properties share one fixture, so their observations gather under MyBucket and are checked
  // together below. TemplateBody and NotRaw are expected to add nothing.
  for (const char* prop : {"Vars", "TemplateBody", "Raw", "NotRaw", "Password"}) {
    fx.resolve_in("MyBucket", {"Resources", "MyBucket", "Properties", prop},
                  std::string("Properties.") + prop);
  }
  // The same secret string outside Properties is not recorded, but still becomes dynamic.
  auto outside = fx.resolve_in("MyBucket", {"Resources", "MyBucket", "Properties", "Password"},
                               "PropertiesExtra.Password");
  // Recording depends on the path and the dynamic result does not: the value matches what a secret
  // reference under Properties would give, and only the list of secret paths differs.
  EXPECT_EQ(show(*outside),
            "TDyn(dynamic reference: {{resolve:secretsmanager:MySecret}}|String)");
  fx.resolve_in("Machine", {"Resources", "Machine", "Properties", "DefinitionString"},
                "Properties.DefinitionString");

  const auto obs = fx.resolver->observations_for("MyBucket");
  using PV = formwork::template_model::model::PathValuePair;
  // Four of the eight variables in Vars are kept, in text order. Spaces inside the braces are
  // trimmed, so "${ AWS::Region }" is recorded as "${AWS::Region}". The escaped ${!Literal}, the
  // stageVariables name, the undeclared Missing and the malformed bad-name are passed over. The
  // "${Env}" in TemplateBody is left out although Env is declared.
  EXPECT_EQ(obs.unsubstituted_variables,
            (std::vector<PV>{{"Properties.Vars", "${MyBucket.Arn}"},
                             {"Properties.Vars", "${Env}"},
                             {"Properties.Vars", "${AWS::Region}"},
                             {"Properties.Vars", "${Role}"}}));
  // The whole string has to equal the pseudo parameter name. "AWS::Regions" only begins with it
  // and is not recorded.
  EXPECT_EQ(obs.raw_pseudo_params, (std::vector<PV>{{"Properties.Raw", "AWS::Region"}}));
  EXPECT_EQ(obs.secretsmanager_ref_paths, std::vector<std::string>{"Properties.Password"});
  // Foo is covered by DefinitionSubstitutions, so only Bar is left. Bar is not declared anywhere
  // in the template, yet it is recorded here, unlike ${Missing} in the Vars property.
  EXPECT_EQ(fx.resolver->observations_for("Machine").unsubstituted_variables,
            (std::vector<PV>{{"Properties.DefinitionString", "${Bar}"}}));

  // Without a current item nothing is recorded.
  Fixture bare(kTemplate);
  // The path is set on purpose, which shows that a path alone is not enough: without a current
  // resource there is no key to file an entry under.
  bare.resolver->set_current_path("Properties.Vars");
  bare.resolver->resolve_node(bare.at({"Resources", "MyBucket", "Properties", "Vars"}));
  EXPECT_TRUE(bare.resolver->observations().empty());
  EXPECT_TRUE(bare.resolver->value_nodes().empty());
}

TEST(ResolverWalk, NullReferenceAndOutOfArenaIds) {
  Fixture fx(kTemplate);
  formwork::log::CapturingSink sink;
  // The path is set first because the warning quotes it.
  fx.resolver->set_current_path("Properties.X");
  EXPECT_EQ(show(*fx.resolver->resolve_node(formwork::template_model::NO_NODE)),
            "Dyn(null reference)");
  EXPECT_TRUE(sink.contains(formwork::log::Level::Warn, "template_model::resolver",
                            "Attempted to resolve NULL_REF node at path 'Properties.X'"));
  // An id past the end of the arena resolves to a plain JSON null, while NO_NODE gives a dynamic
  // value and a warning. Neither may leave the depth counter raised.
  EXPECT_EQ(show(*fx.resolver->resolve_node(1000000)), "null");
  EXPECT_EQ(fx.resolver->depth(), 0u);
}

TEST(ResolverEdges, ConditionContextAndItemScope) {
  Fixture fx(kTemplate);
  const auto ref_role = fx.at({"Resources", "MyBucket", "Properties", "ObjMixed", "r"});
  fx.resolver->set_current_resource(std::string("MyBucket"));
  fx.resolver->set_current_path("Properties.P");
  // Conditions form a stack with the outermost pushed first. The second argument tells which
  // branch is being walked, and false is written with a leading "!" in the edge's context.
  fx.resolver->push_condition("IsProd", true);
  fx.resolver->push_condition("UseKms", false);
  // The same node is resolved three times under a shrinking stack, so the edges differ only in
  // their condition context: both conditions, then IsProd alone, then none.
  fx.resolver->resolve_node(ref_role);
  fx.resolver->pop_condition();
  fx.resolver->resolve_node(ref_role);
  fx.resolver->pop_condition();
  fx.resolver->resolve_node(ref_role);

  const auto& edges = fx.resolver->edges();
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[0].condition_context, "IsProd,!UseKms");
  EXPECT_EQ(edges[1].condition_context, "IsProd");
  // With an empty stack the context is absent, not an empty string, so readers must test for a
  // value before using it.
  EXPECT_FALSE(edges[2].condition_context.has_value());
  for (const auto& e : edges) {
    EXPECT_EQ(e.source, "MyBucket");
    EXPECT_EQ(e.source_path, "Properties.P");
    EXPECT_EQ(e.target, "Role");
    EXPECT_EQ(e.kind.tag(), rs::RefKind::Tag::Ref);
  }

  // With no current item the value is the same but nothing is recorded.
  fx.resolver->set_current_resource(std::nullopt);
  EXPECT_EQ(show(*fx.resolver->resolve_node(ref_role)), "Ref(Role,Ref)");
  EXPECT_EQ(fx.resolver->edges().size(), 3u);
  // Observations still need a key when no resource is current, and this fixed name takes the place
  // of the resource name.
  EXPECT_EQ(fx.resolver->observation_key(), "__outputs__");
}

TEST(ResolverWalk, ResolutionSourceOfAnIntrinsicIsKeptWhenAlreadySet) {
  Fixture fx(kTemplate);
  // First half: no source is known for this path beforehand, so the intrinsic names itself as the
  // source.
  fx.resolve_in("MyBucket", {"Resources", "MyBucket", "Properties", "EmptyJoin"},
                "Properties.EmptyJoin");
  EXPECT_EQ(fx.resolver->resolution_sources().at({"MyBucket", "Properties.EmptyJoin"}),
            "Intrinsic/Join");

  Fixture fx2(kTemplate);
  fx2.resolver->set_current_resource(std::string("MyBucket"));
  fx2.resolver->set_current_path("Properties.EmptyJoin");
  // A source is filed under the current resource and path, so both have to be set before this
  // call. The join that follows finds the entry already there and must leave it alone, which keeps
  // the more specific origin.
  fx2.resolver->record_resolution_source("Parameters/Env", false);
  fx2.resolver->resolve_node(fx2.at({"Resources", "MyBucket", "Properties", "EmptyJoin"}));
  EXPECT_EQ(fx2.resolver->resolution_sources().at({"MyBucket", "Properties.EmptyJoin"}),
            "Parameters/Env");
}

// ---- nesting limit -----------------------------------------------------------------------

// A chain of `depth` levels over a string leaf; `wrap(arena, inner, level)` makes one level.
Arena make_chain(std::size_t depth,
                 const std::function<NodeId(Arena&, NodeId, std::size_t)>& wrap) {
  Arena arena;
  // The leaf is allocated first and counts as one of the levels, so a depth of 600 means 599
  // wrappers around the string.
  NodeId inner = arena.alloc(SpannedNode{formwork::template_model::ROOT_PATH,
                                         Node(Node::String{"leaf"}),
                                         formwork::template_model::SourceSpan::none()});
  // Each wrapper must allocate exactly one node, after its inner one. The outermost node then has
  // the last id, and callers rely on this when they start at arena.size() - 1.
  for (std::size_t level = 1; level < depth; ++level) inner = wrap(arena, inner, level);
  return arena;
}

// Path and source span are placeholders shared by the built nodes, as the tests here look only at
// structure.
NodeId alloc(Arena& a, Node n) {
  return a.alloc(SpannedNode{formwork::template_model::ROOT_PATH, std::move(n),
                             formwork::template_model::SourceSpan::none()});
}

using fw_test_stack::kSmallStack;
using fw_test_stack::run_on_small_stack;

// Holds plain copies of what the checks need, so the resolver and its values can end on the small
// stack while the assertions run on the normal one.
struct ChainResult {
  std::string innermost;
  std::size_t wrappers = 0;
  bool flag = false;
  // Starts at a value other than zero, so a run that does not get as far as storing the depth
  // fails the check for 0.
  std::uint32_t depth_after = 99;
  bool warned = false;
};

ChainResult resolve_chain(const Arena& arena) {
  ChainResult r;
  rs::ParameterTable params;
  rs::MappingsTable maps;
  rs::ParameterOverrides ov;
  formwork::template_model::model::PseudoParameterOverrides pseudo;
  rs::Resolver resolver(rs::ResolverInputs{arena, params, maps, ov, pseudo, {"R"}, {}});
  resolver.set_current_resource(std::string("R"));
  resolver.set_current_path("Properties.Deep");
  formwork::log::CapturingSink sink(formwork::log::Level::Warn);
  // The walk starts at the outermost wrapper, which is the last node allocated.
  rs::ResolvedValuePtr v = resolver.resolve_node(static_cast<NodeId>(arena.size() - 1));
  // Unwrap List / Map levels.
  while (true) {
    // Only containers with exactly one member are peeled, because the chains put one node in each
    // level. Anything else ends the loop and counts as the innermost value. The peeling is
    // iterative and needs no extra stack for deep results.
    if (const auto* l = v->as<rs::List>(); l && l->items.size() == 1) {
      v = l->items[0];
    } else if (const auto* m = v->as<rs::Map>(); m && m->entries.size() == 1) {
      v = m->entries[0].value;
    } else {
      break;
    }
    ++r.wrappers;
  }
  r.innermost = show(*v);
  r.flag = resolver.depth_exceeded();
  r.depth_after = resolver.depth();
  for (const auto& rec : sink.records()) {
    // rfind with position 0 is a prefix test. The closing quote is left out because the path in
    // the message goes on with the levels walked so far.
    if (rec.message.rfind("Recursion depth limit (512) exceeded at path 'Properties.Deep", 0) == 0)
      r.warned = true;
  }
  return r;
}

TEST(ResolverDepth, NestingBeyondTheLimitOnA512KiBStack) {
  struct Case {
    const char* label;
    std::function<NodeId(Arena&, NodeId, std::size_t)> wrap;
    std::size_t expected_wrappers;  // containers kept above the cut
    std::string expected_innermost;
  };
  // Of 600 nodes the first 512 are resolved as containers, and the node below them is replaced by
  // the dynamic value. That gives 512 wrappers for arrays and objects alike.
  const std::vector<Case> cases = {
      {"arrays", [](Arena& a, NodeId in, std::size_t) { return alloc(a, Node(Node::Array{{in}})); },
       512, "Dyn(recursion limit exceeded)"},
      {"objects",
       [](Arena& a, NodeId in, std::size_t) {
         return alloc(a, Node(Node::Object{{Node::Member{"k", in}}}));
       },
       512, "Dyn(recursion limit exceeded)"},
      // Intrinsic levels: the cut value is swallowed by the function's own answer.
      {"import values",
       [](Arena& a, NodeId in, std::size_t) {
         // The outermost import answers the same whatever its argument became, so no containers
         // remain to peel and the cut shows only in the flag and the warning.
         return alloc(a, Node(IntrinsicFn(IntrinsicFn::ImportValue{in})));
       },
       0, "TDyn(cross-stack import|String)"},
      {"mixed",
       [](Arena& a, NodeId in, std::size_t level) {
         // Levels start at 1, so the chain runs object, Transform, GetStackOutput, array, and
         // repeats. The outermost level is 599, and 599 % 4 is 3, which makes it a GetStackOutput.
         switch (level % 4) {
           case 0: return alloc(a, Node(Node::Array{{in}}));
           case 1: return alloc(a, Node(Node::Object{{Node::Member{"key", in}}}));
           case 2:
             return alloc(a, Node(IntrinsicFn(IntrinsicFn::Transform{"M", {NamedArg{"p", in}}})));
           default:
             return alloc(a, Node(IntrinsicFn(IntrinsicFn::GetStackOutput{{NamedArg{"StackName", in}}})));
         }
       },
       0, ""},
  };
  for (const auto& c : cases) {
    // 600 is past the limit of 512 by enough that the cut falls well inside the chain, not at its
    // leaf.
    const Arena arena = make_chain(600, c.wrap);
    ChainResult r;
    // Only the resolving runs on the small stack. The arena is built before and outlives the call,
    // and the result is copied out through the captured reference.
    run_on_small_stack([&] { r = resolve_chain(arena); });
    EXPECT_TRUE(r.flag) << c.label;
    EXPECT_TRUE(r.warned) << c.label;
    EXPECT_EQ(r.depth_after, 0u) << c.label;
    // An empty expected string marks a case whose final shape is not checked. The flag, the
    // warning and the returned depth are still required of it.
    if (!c.expected_innermost.empty()) {
      EXPECT_EQ(r.wrappers, c.expected_wrappers) << c.label;
      EXPECT_EQ(r.innermost, c.expected_innermost) << c.label;
    }
  }
}

TEST(ResolverDepth, ExactlyTheLimitResolvesFully) {
  const Arena arena = make_chain(
      512, [](Arena& a, NodeId in, std::size_t) { return alloc(a, Node(Node::Array{{in}})); });
  ChainResult r;
  run_on_small_stack([&] { r = resolve_chain(arena); });
  // 512 nodes are 511 arrays plus the leaf, so the leaf sits on the last permitted level. One more
  // level would cut it off, so this pins the limit from the other side.
  EXPECT_FALSE(r.flag);
  EXPECT_FALSE(r.warned);
  // With nothing cut, each member is known and the whole chain collapses into a single JSON value.
  // It prints as nested brackets, not as List levels.
  EXPECT_EQ(r.innermost, std::string(511, '[') + "\"leaf\"" + std::string(511, ']'));
}

// ---- node_to_json and is_simple_join ------------------------------------------------------

TEST(NodeToJson, RendersAsWrittenWithIntrinsicMarkers) {
  const auto ir = build_ir(R"({"V": {"a": [1, 2.5, {"Fn::Join": ["-", ["x"]]}, null],
                                      "b": {"Ref": "X"}, "c": {"d": {"e": "f"}}, "g": []}})");
  const auto id = node_at(ir.arena, ir.root, {"V"});
  // An intrinsic becomes an object with one marker key and its arguments are dropped, so the "x"
  // inside the Join does not appear. Ordinary values keep their types and order.
  EXPECT_EQ(rs::node_to_json(ir.arena, id).dump(),
            R"({"a":[1,2.5,{"__intrinsic":"Join"},null],"b":{"__intrinsic":"Ref"},)"
            R"("c":{"d":{"e":"f"}},"g":[]})");
  EXPECT_EQ(rs::node_to_json(ir.arena, formwork::template_model::NO_NODE), Json(nullptr));

  Arena a;
  // JSON has no notation for NaN, so the float has to come out as null. The second element checks
  // that an absent child is also rendered as null, and that it keeps its position in the array.
  const NodeId nan = alloc(a, Node(Node::Float{std::nan("")}));
  const NodeId arr = alloc(a, Node(Node::Array{{nan, formwork::template_model::NO_NODE}}));
  EXPECT_EQ(rs::node_to_json(a, arr).dump(), "[null,null]");
  // A deep chain renders without deepening the call stack.
  const Arena deep = make_chain(
      5000, [](Arena& ar, NodeId in, std::size_t) { return alloc(ar, Node(Node::Array{{in}})); });
  Json j;
  // 5000 levels is far beyond the resolver's limit of 512, which does not apply to this function:
  // the full depth has to come back.
  run_on_small_stack([&] { j = rs::node_to_json(deep, static_cast<NodeId>(deep.size() - 1)); });
  std::size_t levels = 0;
  const Json* p = &j;
  // Follows the first element down through pointers, without copying the nested value at each
  // step. The string leaf is not an array and ends the loop, which leaves 4999 levels.
  while (p->is_array()) {
    p = &(*p)[0];
    ++levels;
  }
  EXPECT_EQ(levels, 4999u);
}

TEST(SimpleJoin, ElementKinds) {
  const auto ir = build_ir(R"({"Cases": {
      "scalars": ["a", 1, 2.5, true],
      "refs": [{"Ref": "A"}, {"Fn::GetAtt": ["B", "Arn"]}, {"Fn::Sub": "x"}],
      "empty": [],
      "sub_with_map": [{"Fn::Sub": ["${x}", {"x": "y"}]}],
      "null": ["a", null],
      "nested": [["a"]],
      "object": [{"k": "v"}],
      "other_fn": [{"Fn::Join": ["", []]}],
      "not_array": "a"
  }})");
  // Scalars, Ref, GetAtt and a Fn::Sub with only a string are accepted. One element of another
  // kind makes the whole list fail, as null does beside "a". An empty list passes because it holds
  // nothing to refuse.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"scalars", true},       {"refs", true},   {"empty", true},
      {"sub_with_map", false}, {"null", false},  {"nested", false},
      {"object", false},       {"other_fn", false}, {"not_array", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(rs::Resolver::is_simple_join(ir.arena, node_at(ir.arena, ir.root, {"Cases", name})),
              expected)
        << name;
  }
  // Ids without a node, whether NO_NODE or past the arena's end, answer false like any other node
  // that is not an array.
  EXPECT_FALSE(rs::Resolver::is_simple_join(ir.arena, formwork::template_model::NO_NODE));
  EXPECT_FALSE(rs::Resolver::is_simple_join(ir.arena, 99999999));
}

}  // namespace

// Canonical identity texts of IR nodes and JSON values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "formwork/common/json.hpp"
#include "formwork/template_model/export/value_identity.hpp"
#include "queries_support.hpp"

namespace {

namespace tmod = formwork::template_model;
namespace vi = formwork::template_model::value_identity;
using formwork::Json;
using queries_test::node_at;
using queries_test::parse_ir;

// Holds both results of write_node, the return value and the flag it sets, because a failure can
// come with or without the flag. The text is kept on failure too, so a test can see what had been
// written by then.
struct NodeText {
  bool ok;
  bool flag;
  std::string text;
};

// Starts the writer at depth 0, so the nesting limit counts from the node asked for and not from
// the template root. The flag begins as false, so a true value was set by this call.
NodeText text_of(const tmod::Arena& arena, tmod::NodeId id) {
  NodeText r{false, false, {}};
  r.ok = vi::write_node(arena, id, 0, r.text, r.flag);
  return r;
}

// The identity text of Resources/R/Properties/<name> in a template whose single resource R
// holds the given properties (JSON text).
std::string prop_text(const std::string& properties_json, const std::string& name) {
  const auto ir = parse_ir(R"({"Resources": {"R": {"Type": "T", "Properties": )" + properties_json + "}}}");
  const auto r = text_of(ir.arena, node_at(ir, "Resources/R/Properties/" + name));
  EXPECT_TRUE(r.ok) << name;
  EXPECT_FALSE(r.flag) << name;
  return r.text;
}

// Pins the exact text per kind of node. Scalars carry their kind as a prefix, which keeps 1.5 and
// "1.5" apart, and object keys come out sorted.
TEST(IdentityText, NodeKindsAndEscaping) {
  struct Case {
    const char* value;  // JSON text of property P
    const char* expected;
  };
  // A float with no fraction drops it but keeps its prefix: -2.0 gives float:-2, which can't be
  // mistaken for an integer. In Fn::If the condition name is written as a bare quoted text, while
  // an argument that is a value, such as a map name in Fn::FindInMap, carries str: in front.
  const Case cases[] = {
      {R"([1, true, null])", "[int:1,bool:true,null]"},
      {R"("a\\b\"c")", R"(str:"a\\b\"c")"},
      {R"(1.5)", "float:1.5"},
      {R"(-2.0)", "float:-2"},
      {R"(1e21)", "float:1000000000000000000000"},
      {R"(0.1)", "float:0.1"},
      {R"([])", "[]"},
      {R"({})", "{}"},
      {R"({"b": 1, "a": "x", "c": {"z": false, "y": []}})", R"({"a"=str:"x","b"=int:1,"c"={"y"=[],"z"=bool:false}})"},
      {R"("héllo")", R"(str:"héllo")"},
      {R"({"Ref": "Bucket"})", R"(Ref("Bucket"))"},
      {R"({"Fn::GetAtt": ["Bucket", "Arn"]})", R"(Fn::GetAtt("Bucket","Arn"))"},
      {R"({"Fn::If": ["C", 1, {"Ref": "AWS::NoValue"}]})", R"(Fn::If("C",int:1,Ref("AWS::NoValue")))"},
      {R"({"Fn::FindInMap": ["M", "K", "L"]})", R"(Fn::FindInMap(str:"M",str:"K",str:"L"))"},
      {R"({"Fn::Base64": "x"})", R"(Fn::Base64(str:"x"))"},
      {R"({"Fn::Transform": {"Name": "Mac", "Parameters": {"b": 2, "a": 1}}})",
       R"(Fn::Transform("Mac","a"=int:1,"b"=int:2))"},
      {R"({"Fn::Transform": {"Name": "Mac"}})", R"(Fn::Transform("Mac"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prop_text(std::string(R"({"P": )") + c.value + "}", "P"), c.expected) << c.value;
  }
}

// Compares two forms by their texts alone. The unequal pairs matter as much as the equal ones:
// they stop a shortcut for one form from spreading to a near neighbour, such as an escaped
// variable or a join with a real delimiter.
TEST(IdentityText, EqualTextsForEquivalentForms) {
  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  };
  const Pair pairs[] = {
      // key order never matters
      {R"({"a": 1, "b": [2]})", R"({"b": [2], "a": 1})", true},
      {R"({"Fn::Sub": ["${A}-${B}", {"A": 1, "B": 2}]})", R"({"Fn::Sub": ["${A}-${B}", {"B": 2, "A": 1}]})", true},
      // the string 1 and the number 1 differ
      {R"("1")", R"(1)", false},
      {R"(1)", R"(1.0)", false},
      // a Sub of one whole variable is the Ref or GetAtt it stands for
      {R"({"Fn::Sub": "${MyBucket}"})", R"({"Ref": "MyBucket"})", true},
      {R"({"Fn::Sub": "${AWS::Region}"})", R"({"Ref": "AWS::Region"})", true},
      {R"({"Fn::Sub": "${MyBucket.Arn}"})", R"({"Fn::GetAtt": ["MyBucket", "Arn"]})", true},
      {R"({"Fn::Sub": "${A.B.C}"})", R"({"Fn::GetAtt": ["A", "B.C"]})", true},
      {R"({"Fn::Sub": "${!MyBucket}"})", R"({"Ref": "MyBucket"})", false},
      {R"({"Fn::Sub": "x-${MyBucket}"})", R"({"Ref": "MyBucket"})", false},
      {R"({"Fn::Sub": "${A}${B}"})", R"({"Ref": "A}${B"})", false},
      // with a map: the mapped value itself, or the general form when X is not mapped
      {R"({"Fn::Sub": ["${X}", {"X": {"Ref": "P"}}]})", R"({"Ref": "P"})", true},
      {R"({"Fn::Sub": ["${X}", {"Y": "v"}]})", R"({"Ref": "X"})", false},
      // an empty-delimiter join of one element is that element
      {R"({"Fn::Join": ["", [{"Ref": "P"}]]})", R"({"Ref": "P"})", true},
      {R"({"Fn::Join": ["-", [{"Ref": "P"}]]})", R"({"Ref": "P"})", false},
      {R"({"Fn::Join": ["", [{"Ref": "P"}, "x"]]})", R"({"Ref": "P"})", false},
      // GetStackOutput ignores RoleArn
      {R"({"Fn::GetStackOutput": {"StackName": "s", "OutputName": "o", "RoleArn": "r1"}})",
       R"({"Fn::GetStackOutput": {"OutputName": "o", "StackName": "s", "RoleArn": "r2"}})", true},
      {R"({"Fn::GetStackOutput": {"StackName": "s", "OutputName": "o"}})",
       R"({"Fn::GetStackOutput": {"StackName": "t", "OutputName": "o"}})", false},
  };
  for (const auto& p : pairs) {
    const std::string a = prop_text(std::string(R"({"P": )") + p.a + "}", "P");
    const std::string b = prop_text(std::string(R"({"P": )") + p.b + "}", "P");
    // Comparing the bool covers both kinds of pair in one check. The two texts are added to the
    // message because a failed bool alone would not show them.
    EXPECT_EQ(a == b, p.equal) << p.a << " vs " << p.b << "\n" << a << "\n" << b;
  }
  // The pairs above would still pass if both sides were wrong in the same way, so these fix the
  // exact text. The name splits at its first dot, giving resource A and attribute B.C. A Sub with
  // an empty map keeps a trailing comma, so it differs from the short form without a map.
  EXPECT_EQ(prop_text(R"({"P": {"Fn::Sub": "${A.B.C}"}})", "P"), R"(Fn::GetAtt("A","B.C"))");
  EXPECT_EQ(prop_text(R"({"P": {"Fn::Sub": ["x", {}]}})", "P"), R"(Fn::Sub("x",))");
  EXPECT_EQ(prop_text(R"({"P": {"Fn::Sub": "x"}})", "P"), R"(Fn::Sub("x"))");
}

// Covers the ways write_node can stop early. The flag separates them: it is set when nesting goes
// past the limit and stays false when a node is absent.
TEST(IdentityText, DepthLimitAndMissingNodes) {
  // Wraps the number 1 in the given count of lists, so nested(2) is [[1]].
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "[";
    s += "1";
    for (int i = 0; i < levels; ++i) s += "]";
    return s;
  };
  {
    // 64 lists around a scalar: the scalar is written at depth 64.
    const auto ir = parse_ir(R"({"Resources": {"R": {"Properties": {"P": )" + nested(64) + "}}}}");
    const auto r = text_of(ir.arena, node_at(ir, "Resources/R/Properties/P"));
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.flag);
  }
  {
    // One more list puts the scalar at depth 65, the first depth that fails.
    const auto ir = parse_ir(R"({"Resources": {"R": {"Properties": {"P": )" + nested(65) + "}}}}");
    const auto r = text_of(ir.arena, node_at(ir, "Resources/R/Properties/P"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.flag);
  }
  // An absent node inside an argument fails without the flag; an id past the arena is null.
  tmod::Arena arena;
  // Built by hand so that the join can hold an absent delimiter. The arena has only these two
  // nodes, which puts the id 1000 used below well past its end.
  const tmod::NodeId str = arena.alloc(tmod::SpannedNode{tmod::ROOT_PATH, tmod::Node::String{"x"}});
  const tmod::NodeId join = arena.alloc(
      tmod::SpannedNode{tmod::ROOT_PATH, tmod::Node(tmod::IntrinsicFn::join(tmod::NO_NODE, str))});
  auto r = text_of(arena, join);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.flag);
  // The failed call still leaves a text with its closing parenthesis, so a caller must look at the
  // return value before using the text.
  EXPECT_EQ(r.text, "Fn::Join()");
  r = text_of(arena, tmod::NO_NODE);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.flag);
  // Unlike NO_NODE, an id beyond the arena succeeds and reads as null.
  r = text_of(arena, 1000);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "null");
}

// A Ref whose name starts with "Condition:" is written as a Condition and keeps the prefix inside
// the quotes. The bare name "Condition", without the colon, stays an ordinary Ref.
TEST(IdentityText, ConditionReferenceAndFloats) {
  tmod::Arena arena;
  const auto cond = arena.alloc(
      tmod::SpannedNode{tmod::ROOT_PATH, tmod::Node(tmod::IntrinsicFn(tmod::IntrinsicFn::Ref{"Condition:IsProd"}))});
  EXPECT_EQ(text_of(arena, cond).text, R"(Condition("Condition:IsProd"))");
  const auto shortref = arena.alloc(
      tmod::SpannedNode{tmod::ROOT_PATH, tmod::Node(tmod::IntrinsicFn(tmod::IntrinsicFn::Ref{"Condition"}))});
  EXPECT_EQ(text_of(arena, shortref).text, R"(Ref("Condition"))");

  // Values that are not finite have fixed texts. Finite ones are written without an exponent, so
  // 1e-7 is spelled out in full, and 1.0 gives just 1; the float: prefix seen in node texts is not
  // part of this result.
  EXPECT_EQ(vi::float_identity_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(vi::float_identity_text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(vi::float_identity_text(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(vi::float_identity_text(1.0), "1");
  EXPECT_EQ(vi::float_identity_text(1e-7), "0.0000001");
}

// Here integers and floats share the prefix number:, where node texts use int: and float:. The
// same number therefore gets different texts from the two writers, while strings, booleans and
// null look alike in both.
TEST(IdentityText, JsonValues) {
  struct Case {
    Json value;
    const char* expected;
  };
  const Case cases[] = {
      {Json(5), "number:5"},
      {Json(1.5), "number:1.5"},
      {Json("1"), R"(str:"1")"},
      {Json(nullptr), "null"},
      {Json::parse(R"([1, "a", true, null])"), R"([number:1,str:"a",bool:true,null])"},
      {Json::parse(R"({"b": {"y": 1, "x": 2}, "a": "q\"")"
                   R"(})"),
       R"({"a"=str:"q\"","b"={"x"=number:2,"y"=number:1}})"},
  };
  for (const auto& c : cases) {
    std::string out;
    vi::write_json_value(c.value, out);
    EXPECT_EQ(out, c.expected) << c.value.dump();
  }
  // Only the order of the keys differs between the two inputs, and it must not reach the text.
  std::string a, b;
  vi::write_json_value(Json::parse(R"({"a": 1, "b": 2})"), a);
  vi::write_json_value(Json::parse(R"({"b": 2, "a": 1})"), b);
  EXPECT_EQ(a, b);
}

}  // namespace

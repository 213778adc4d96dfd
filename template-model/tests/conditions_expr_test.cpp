// Condition expressions: parsing of both written forms, display and canonical texts, walks.
#include <gtest/gtest.h>

#include "conditions_fixture.hpp"
#include "formwork/template_model/conditions/expr.hpp"

namespace formwork::template_model::conditions {
namespace {

using testing::IrFixture;

// Checks how condition expressions are read from JSON, how they are written back as text, and what
// the tree walks collect from them. In most cases JSON text becomes arena nodes through IrFixture,
// parse_condition_expr turns a node id into an expression tree, and the tree goes to a formatter,
// the canonical text or a walk. Parsing also needs the table from params(), because a Ref counts
// as a parameter only when it is declared there. Most tests are tables of input and expected
// result, so a new shape is usually one more row.
struct ParseCase {
  const char* name;
  const char* json;
  const char* display;  // format_condition_expr of the parsed expression
};

// Built on first use and never freed, so one table serves all the tests and no destructor runs at
// exit. Only Env and Stage are declared: a Ref to Nope or X therefore parses as opaque and prints
// as "?".
const ParameterTable& params() {
  static const ParameterTable* p = new ParameterTable(testing::params_of({{"Env", {}}, {"Stage", {}}}));
  return *p;
}

// A new fixture per call keeps the arena of one case out of the next. The flag decides whether the
// condition functions are stored as intrinsic nodes or left as plain objects; Ref, Fn::FindInMap
// and Fn::GetAtt are intrinsic nodes either way.
std::string parse_display(const char* json, bool intrinsics) {
  IrFixture f(intrinsics);
  NodeId id = f.add(Json::parse(json));
  return format_condition_expr(parse_condition_expr(f.ir, id, params()));
}

TEST(ConditionExprParse, BothWrittenFormsGiveTheSameTree) {
  const ParseCase cases[] = {
      {"equals param and pseudo", R"({"Fn::Equals":[{"Ref":"Env"},{"Ref":"AWS::Region"}]})",
       "Equals(Param(Env), AWS::Region)"},
      {"undeclared ref is opaque", R"({"Fn::Equals":[{"Ref":"Nope"},"x"]})", R"(Equals(?, "x"))"},
      {"unknown AWS:: name is still pseudo", R"({"Fn::Equals":[{"Ref":"AWS::Nothing"},"x"]})",
       R"(Equals(AWS::Nothing, "x"))"},
      {"float operand is opaque", R"({"Fn::Equals":[{"Ref":"Env"},1.5]})", "Equals(Param(Env), ?)"},
      {"int and bool literals", R"({"Fn::Equals":[5,true]})", R"(Equals("5", "true"))"},
      {"null, list, object and GetAtt operands are opaque",
       R"({"Fn::And":[{"Fn::Equals":[null,[1]]},{"Fn::Equals":[{"a":1,"b":2},{"Fn::GetAtt":["R","A"]}]}]})",
       "And(Equals(?, ?), Equals(?, ?))"},
      {"nested and/or/not", R"({"Fn::Or":[{"Fn::Not":[{"Condition":"A"}]},{"Fn::And":[]}]})",
       "Or(Not(Condition(A)), And())"},
      {"find in map with intrinsic map name",
       R"({"Fn::Equals":[{"Fn::FindInMap":[{"Ref":"Env"},{"Ref":"AWS::Region"},"k"]},"v"]})",
       R"(Equals(FindInMap(?, AWS::Region, "k"), "v"))"},
      {"literal with a quote is not escaped", R"({"Fn::Equals":["a\"b","c"]})", R"(Equals("a"b", "c"))"},
      {"string at condition position", R"("IsProd")", "Invalid"},
      {"unknown function", R"({"Fn::Foo":[1]})", "Invalid"},
      {"plain Ref at condition position", R"({"Ref":"Env"})", "Invalid"},
  };
  // Each row is parsed twice against one expected text, so a difference between the two branches
  // of the parser fails under the name of the form that caused it.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_display(c.json, true), c.display) << c.name << " (intrinsic form)";
    EXPECT_EQ(parse_display(c.json, false), c.display) << c.name << " (object form)";
  }
}

// The fixture makes an intrinsic node only from a well-shaped call, such as Fn::Equals with two
// operands or Fn::Not with one. The outer node of every row here stays a plain object, so the
// operand checks under test are those of the object form.
TEST(ConditionExprParse, ObjectFormShapesOutsideTheLanguage) {
  const ParseCase cases[] = {
      {"three-operand equals", R"({"Fn::Equals":["a","b","c"]})", "Invalid"},
      {"one-operand equals", R"({"Fn::Equals":["a"]})", "Invalid"},
      {"not keeps only its first operand", R"({"Fn::Not":[{"Condition":"A"},{"Condition":"B"}]})",
       "Not(Condition(A))"},
      {"not of an empty list", R"({"Fn::Not":[]})", "Invalid"},
      {"second key beside Fn::And", R"({"Fn::And":[{"Condition":"A"}],"Extra":1})", "Invalid"},
      {"and over a non-list", R"({"Fn::And":{"Condition":"A"}})", "Invalid"},
      {"condition name not a string", R"({"Condition":["A"]})", "Invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_display(c.json, false), c.display) << c.name;
}

TEST(ConditionExprParse, ConditionRefAndOutOfArenaIds) {
  IrFixture f;
  // A Ref target of exactly "Condition:" is a reference with an empty name.
  NodeId empty_ref = f.add(Json{{"Ref", "Condition:"}});
  // Dropping the "Condition:" prefix leaves "", which must still give a reference and not an
  // Invalid node or a parameter lookup.
  EXPECT_EQ(parse_condition_expr(f.ir, empty_ref, params()), ConditionExpr::ref(""));
  // The arena holds a single node here, so this id points past its end. An unreadable id gives
  // Invalid at condition position, while at value position, on the next line, it gives an opaque
  // value.
  EXPECT_EQ(parse_condition_expr(f.ir, 999999, params()), ConditionExpr::invalid());
  EXPECT_EQ(parse_value_expr(f.ir, NO_NODE, params()), ValueExpr::opaque());

  // An object-form Fn::And whose list id lies outside the arena.
  IrFixture g(false);
  // The empty object is added only to obtain an id. Its content is then overwritten through the
  // arena, since add() always creates the children it links to and so cannot produce a dangling
  // id.
  NodeId obj = g.add(Json::object());
  g.ir.arena.set(obj, SpannedNode{ROOT_PATH, Node::Object{{Node::Member{"Fn::And", 123456}}}, SourceSpan::none()});
  EXPECT_EQ(parse_condition_expr(g.ir, obj, params()), ConditionExpr::invalid());
}

TEST(ConditionExprText, CanonicalTextIgnoresOperandAndChildOrder) {
  struct Pair {
    const char* a;
    const char* b;
    bool same;
  };
  // The third pair needs ordering at two levels: the operands inside Fn::Equals and the children
  // of Fn::Or. The last two show that an operator stays in the text even around a single child.
  const Pair pairs[] = {
      {R"({"Fn::And":[{"Condition":"A"},{"Condition":"B"}]})", R"({"Fn::And":[{"Condition":"B"},{"Condition":"A"}]})",
       true},
      {R"({"Fn::Equals":[{"Ref":"Env"},"prod"]})", R"({"Fn::Equals":["prod",{"Ref":"Env"}]})", true},
      {R"({"Fn::Or":[{"Fn::Equals":["a",{"Ref":"Env"}]},{"Condition":"X"}]})",
       R"({"Fn::Or":[{"Condition":"X"},{"Fn::Equals":[{"Ref":"Env"},"a"]}]})", true},
      // Duplicates are kept.
      {R"({"Fn::And":[{"Condition":"A"},{"Condition":"A"}]})", R"({"Fn::And":[{"Condition":"A"}]})", false},
      {R"({"Fn::And":[{"Condition":"A"}]})", R"({"Fn::Or":[{"Condition":"A"}]})", false},
      {R"({"Fn::Not":[{"Condition":"A"}]})", R"({"Condition":"A"})", false},
  };
  IrFixture f;
  for (const auto& p : pairs) {
    auto ea = parse_condition_expr(f.ir, f.add(Json::parse(p.a)), params());
    auto eb = parse_condition_expr(f.ir, f.add(Json::parse(p.b)), params());
    EXPECT_EQ(canonical_form(ea) == canonical_form(eb), p.same) << p.a << " vs " << p.b;
  }

  // The expected order agrees with the byte order of the operand texts: "?" comes before "L(",
  // which comes before "MAP(". So Equals(FindInMap(...), "v") puts L(v) first, and Or(B, A)
  // becomes OR(CREF(A),CREF(B)).
  const std::pair<const char*, const char*> texts[] = {
      {R"({"Fn::Equals":[{"Ref":"Env"},{"Ref":"AWS::Region"}]})", "EQ(P(Env),PP(AWS::Region))"},
      {R"({"Fn::Equals":[{"Fn::FindInMap":[{"Ref":"X"},"a",{"Ref":"Env"}]},"v"]})", "EQ(L(v),MAP(?,L(a),P(Env)))"},
      {R"({"Fn::Not":[{"Fn::Or":[{"Condition":"B"},{"Condition":"A"}]}]})", "NOT(OR(CREF(A),CREF(B)))"},
      {R"({"Fn::Equals":[1.5,"x"]})", "EQ(?,L(x))"},
      {R"({"Fn::Foo":1})", "INVALID"},
  };
  for (const auto& [json, text] : texts) {
    EXPECT_EQ(canonical_form(parse_condition_expr(f.ir, f.add(Json::parse(json)), params())), text) << json;
  }
}

// The nodes go into the caller's fixture, so one test can parse several expressions into the same
// arena.
ConditionExpr parse(IrFixture& f, const char* json) {
  return parse_condition_expr(f.ir, f.add(Json::parse(json)), params());
}

TEST(ConditionExprWalks, NamesAndParameters) {
  IrFixture f;
  auto e = parse(f, R"({"Fn::And":[{"Condition":"A"},{"Fn::Not":[{"Condition":"B"}]},{"Condition":"A"},
      {"Fn::Equals":[{"Fn::FindInMap":["M",{"Ref":"Env"},{"Ref":"AWS::Region"}]},{"Ref":"Stage"}]}]})");
  // Views own no text, so the expression has to outlive this list. The collect_ variant below
  // fills owned strings and must give the same names: repeats stay, in written order.
  std::vector<std::string_view> refs;
  condition_ref_names(e, refs);
  EXPECT_EQ(refs, (std::vector<std::string_view>{"A", "B", "A"}));
  std::vector<std::string> owned;
  collect_condition_refs(e, owned);
  EXPECT_EQ(owned, (std::vector<std::string>{"A", "B", "A"}));

  std::vector<std::string_view> names;
  parameter_names(e, names);
  // This walk includes pseudo parameters and goes into Fn::FindInMap operands before the right
  // side of the Equals. The collect_param_refs_from_expr walk below leaves AWS::Region out.
  EXPECT_EQ(names, (std::vector<std::string_view>{"Env", "AWS::Region", "Stage"}));
  std::vector<std::string> params_only;
  collect_param_refs_from_expr(e, params_only);
  EXPECT_EQ(params_only, (std::vector<std::string>{"Env", "Stage"}));
}

TEST(ConditionExprWalks, EqualsPairsAndTests) {
  IrFixture f;
  EqualsPairs pairs;
  collect_equals_pairs(parse(f, R"({"Fn::Equals":[{"Ref":"Env"},{"Ref":"Stage"}]})"), pairs);
  collect_equals_pairs(parse(f, R"({"Fn::Equals":["us-east-1",{"Ref":"AWS::Region"}]})"), pairs);
  collect_equals_pairs(parse(f, R"({"Fn::Or":[{"Fn::Equals":[{"Ref":"Env"},"prod"]},{"Fn::Equals":[1.5,"x"]}]})"),
                       pairs);
  // The three calls add to one result. Comparing Env with Stage enters both names without a
  // literal; Env gains "prod" from the third call, Stage stays empty, and the opaque 1.5 compared
  // with "x" adds nothing.
  EXPECT_EQ(pairs, (EqualsPairs{{"AWS::Region", {"us-east-1"}}, {"Env", {"prod"}}, {"Stage", {}}}));

  struct TestCase {
    const char* json;
    std::optional<EqualsTest> want;
  };
  // The flag tells whether the test holds when the parameter equals the literal, so two Nots
  // cancel out and one gives false. A pseudo parameter, a comparison of two parameters, or a
  // wrapping Fn::And, even with one child, gives no test.
  const TestCase tests[] = {
      {R"({"Fn::Not":[{"Fn::Not":[{"Fn::Equals":[{"Ref":"Env"},"prod"]}]}]})", EqualsTest{"Env", "prod", true}},
      {R"({"Fn::Not":[{"Fn::Equals":["prod",{"Ref":"Env"}]}]})", EqualsTest{"Env", "prod", false}},
      {R"({"Fn::Equals":[{"Ref":"AWS::Region"},"us-east-1"]})", std::nullopt},
      {R"({"Fn::And":[{"Fn::Equals":[{"Ref":"Env"},"prod"]}]})", std::nullopt},
      {R"({"Fn::Equals":[{"Ref":"Env"},{"Ref":"Stage"}]})", std::nullopt},
  };
  for (const auto& t : tests) EXPECT_EQ(extract_equals_test(parse(f, t.json)), t.want) << t.json;
}

TEST(ConditionExprWalks, SameOperatorRefsAndOpacity) {
  IrFixture f;
  auto e = parse(f, R"({"Fn::And":[{"Condition":"B"},{"Fn::And":[{"Condition":"C"},{"Fn::Or":[{"Condition":"X"}]}]},
      {"Fn::Not":[{"Condition":"Y"}]}]})");
  std::vector<std::string> refs;
  // With true the list is read as operands of an And: the nested And is entered and yields C,
  // while Or(X) and Not(Y) are not. With false only a nested Or would be entered, and none is a
  // direct child, so just B remains.
  collect_same_operator_refs(e.get_if<ConditionExpr::And>()->children, true, refs);
  EXPECT_EQ(refs, (std::vector<std::string>{"B", "C"}));
  refs.clear();
  collect_same_operator_refs(e.get_if<ConditionExpr::And>()->children, false, refs);
  EXPECT_EQ(refs, (std::vector<std::string>{"B"}));

  // An opaque value counts at any depth, even as a FindInMap key under Not and Or, and so does an
  // Invalid part. A reference to another condition is not opaque in itself.
  const std::pair<const char*, bool> opaque[] = {
      {R"({"Fn::Equals":[{"Ref":"Env"},"a"]})", false},
      {R"({"Fn::Equals":[{"Ref":"Nope"},"a"]})", true},
      {R"({"Fn::Not":[{"Fn::Or":[{"Condition":"A"},{"Fn::Equals":[{"Fn::FindInMap":["M",1.5,"k"]},"a"]}]}]})", true},
      {R"({"Fn::Equals":[{"Fn::FindInMap":["M",{"Ref":"Env"},"k"]},"a"]})", false},
      {R"({"Fn::And":[{"Condition":"A"},{"Fn::Bad":1}]})", true},
      {R"({"Condition":"A"})", false},
  };
  for (const auto& [json, want] : opaque) EXPECT_EQ(expr_has_opaque_value(parse(f, json)), want) << json;
}

TEST(ConditionExprParse, DeepNestingStopsAtTheDepthLimit) {
  IrFixture f;
  // A Not chain deeper than the limit: parsing stops there instead of recursing on.
  Json j = Json{{"Condition", "Leaf"}};
  for (int i = 0; i < 600; ++i) j = Json{{"Fn::Not", Json::array({j})}};
  auto e = parse_condition_expr(f.ir, f.add(j), params());
  std::vector<std::string_view> refs;
  condition_ref_names(e, refs);
  // The only reference sits below all 600 Nots, so an empty list proves that the parser never
  // reached it.
  EXPECT_TRUE(refs.empty());
  EXPECT_TRUE(expr_has_opaque_value(e));  // the cut-off part is Invalid
}

}  // namespace
}  // namespace formwork::template_model::conditions

// One row per argument shape of every intrinsic function: the variant made (or a plain
// mapping), the paths of the argument nodes, the texts kept, and every defect recorded.
// Each row runs over both source trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir_test_support.hpp"

namespace ir_test {
namespace {

// One defect a row expects. The three texts go to make_parse_defect_at in check_row, which yields
// the rule_id, message, resource and property_path that are compared, so a row gives one full path
// and leaves its division into resource and property path to that helper.
struct Expected {
  // Compared as an exact string, so the letter and the digits both count. One function can report
  // under several ids: a one-element Fn::Split gives F1101, while a Fn::Split with a null
  // delimiter gives W1102.
  const char* rule;
  // The whole text must match, including how the offending value is printed: strings in single
  // quotes, true and null bare, lists and mappings in full, as in "['a', 1] is not of type
  // 'string'".
  const char* message;
  // Where the defect is reported, which need not be the bad argument itself. A bad Fn::Join
  // delimiter is reported at Outputs/O/Value/Fn::Join, but a bad Fn::Select index at
  // Outputs/O/Value/Fn::Select/0.
  const char* path;
};

// Rows are filled by position with nested braces, so the order of these fields is part of the
// table's format. A new field in the middle would shift the values in the rows after it; one added
// at the end with a default leaves them as they are.
struct Row {
  const char* name;
  // The path is an input as well as an expected result, because some checks depend on where the
  // mapping sits. Fn::GetStackOutput with only a Region gives two E1033 defects at
  // Resources/Stack/Properties/Value and none at Outputs/Out/Value. It may also point inside
  // another call, as in Conditions/C/Fn::Not/0, although only the inner mapping is built.
  const char* path;   // P, the path of the one-member mapping
  // The text is parsed afresh in each test. JSON types matter here: a Fn::Select index of 1.5 as a
  // number gives no defect, while "1.5" as text gives E1017.
  const char* value;  // JSON text of the one-member mapping
  // A position in the variant, written as a bare number, so inserting or reordering alternatives
  // in IntrinsicFn means renumbering the rows. The two forms of Fn::If have different numbers: 5
  // when the first element is a condition name and 6 when it is an inline expression. A Condition
  // mapping shares 0 with Ref.
  int variant;        // IntrinsicFn alternative, or -1 for a plain mapping
  // For a function these are the paths of fn_children in order, and for a plain mapping the paths
  // of its members in order. Parts that make no argument node are left out: the FindInMap row with
  // DefaultValue and Other lists elements 0, 1, 2 and 3/DefaultValue only. Keep single braces,
  // since doubled braces around two literals would build one string from a pair of pointers.
  std::vector<std::string> arg_paths;
  // Checked only for rows that expect a function; on a PLAIN row it is not looked at. Functions
  // whose operands are all argument nodes have nothing to show here and use nullptr.
  const char* texts;  // text payload joined with '|', or nullptr to skip
  // Order counts, since the lists are compared index by index. A defect does not imply a plain
  // mapping, nor the reverse: Fn::Join with the delimiter 1 still becomes variant 3 and records
  // W1102, while Fn::Join with three elements stays plain and records nothing.
  std::vector<Expected> defects;
};

// Any negative number would do, as no alternative of a variant has a negative index. check_row
// tests for it first and then expects an object node instead of an intrinsic one.
constexpr int PLAIN = -1;

// GoogleTest finds this overload through the namespace of Row, so it must stay in the same
// namespace. Without it a failing parameter would be printed as raw bytes, since Row has no stream
// operator.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Flattens the text fields of a call into one string that a row can state as a literal. A variant
// holds one alternative at a time, so at most one branch matches and their order does not matter.
// A new alternative with text of its own needs a branch here before its rows can set texts.
std::string fn_texts(const tmod::IntrinsicFn& fn) {
  using F = tmod::IntrinsicFn;
  // The target is text even when the source was not: {"Ref":5} gives "5". A {"Condition":"IsProd"}
  // mapping also arrives here, and its target carries a prefix, "Condition:IsProd", which tells it
  // from a Ref to the same name.
  if (auto* r = fn.get_if<F::Ref>()) return r->target;
  // The bar shows where the dotted form was divided. "A.B.C" must give "A|B.C", so only the first
  // dot separates the resource from the attribute. The list form ["R",1] gives "R|1", with the
  // number turned into text.
  if (auto* g = fn.get_if<F::GetAtt>()) return g->resource + "|" + g->attribute;
  // Only the presence of variables is marked here; their nodes are covered by arg_paths. ["t"]
  // gives "t", and so does ["t","s","ignored"], whose unusable second element is dropped with an
  // F0010 defect. The parentheses are needed because + binds tighter than the conditional
  // operator.
  if (auto* s = fn.get_if<F::Sub>()) return s->template_text + (s->variables ? "|vars" : "");
  // Covers the form whose first element is a plain name, and a number is accepted as one:
  // [1,"a","b"] gives "1". In the inline form the condition is argument node 0, so its rows check
  // it through arg_paths.
  if (auto* i = fn.get_if<F::If>()) return i->condition;
  // The members of Parameters are argument nodes and show up in arg_paths instead. The "Other"
  // member in the transform row appears in neither place.
  if (auto* t = fn.get_if<F::Transform>()) return t->name;
  // Elements 0 and 1 of the list are kept as text, and elements 2 and 3 become argument nodes.
  // That is why the foreach row expects "L|X" together with the paths ending in /2 and /3.
  if (auto* f = fn.get_if<F::ForEach>()) return f->loop_name + "|" + f->identifier;
  if (auto* v = fn.get_if<F::ValueOf>()) return v->parameter + "|" + v->attribute;
  if (auto* v = fn.get_if<F::ValueOfAll>()) return v->parameter_type + "|" + v->attribute;
  if (auto* r = fn.get_if<F::RefAll>()) return r->parameter_type;
  // Reached by alternatives without a branch above. Their rows have texts set to nullptr, so this
  // empty string is not compared with anything.
  return "";
}

// The table behind both tests. Keep the name of a new row distinct even after punctuation is
// replaced by underscores, because row_name turns it into a test name and GoogleTest rejects
// duplicates.
const std::vector<Row>& rows() {
  // Built on the first call, so it does not depend on the order in which static objects of
  // different source files are initialised. Rows that differ in one detail are meant to be read as
  // a pair, such as the Fn::And rows with ten and eleven operands, which fix the upper limit at
  // 10.
  static const std::vector<Row> r = {
      // ---- Ref, RefAll, Condition
      {"ref text", "Outputs/O/Value", R"({"Ref":"X"})", 0, {}, "X", {}},
      {"ref number", "Outputs/O/Value", R"({"Ref":5})", 0, {}, "5", {}},
      {"ref list", "Outputs/O/Value", R"({"Ref":["a"]})", PLAIN, {"Outputs/O/Value/Ref"}, nullptr,
       {{"F1101", "Ref: Ref value must be a string", "Outputs/O/Value/Ref"}}},
      {"ref mapping", "Outputs/O/Value", R"({"Ref":{"a":1}})", PLAIN, {"Outputs/O/Value/Ref"}, nullptr, {}},
      {"refall", "Rules/R/Assertions", R"({"Fn::RefAll":"AWS::EC2::VPC::Id"})", 24, {}, "AWS::EC2::VPC::Id", {}},
      {"condition", "Conditions/C/Fn::Not/0", R"({"Condition":"IsProd"})", 0, {}, "Condition:IsProd", {}},
      {"condition list", "Conditions/C", R"({"Condition":[1]})", PLAIN, {"Conditions/C/Condition"}, nullptr,
       {{"F1101", "Condition: Condition value must be a string", "Conditions/C/Condition"}}},
      // ---- GetAtt
      {"getatt dotted", "Outputs/O/Value", R"({"Fn::GetAtt":"Bucket.Arn"})", 1, {}, "Bucket|Arn", {}},
      {"getatt two dots", "Outputs/O/Value", R"({"Fn::GetAtt":"A.B.C"})", 1, {}, "A|B.C", {}},
      {"getatt no dot", "Outputs/O/Value", R"({"Fn::GetAtt":"Bucket"})", PLAIN, {"Outputs/O/Value/Fn::GetAtt"}, nullptr,
       {{"F1101", "Fn::GetAtt: Fn::GetAtt value must be a two-element string array or a dotted string",
         "Outputs/O/Value/Fn::GetAtt"}}},
      {"getatt pair with number", "Outputs/O/Value", R"({"Fn::GetAtt":["R",1]})", 1, {}, "R|1", {}},
      {"getatt pair with function", "Outputs/O/Value", R"({"Fn::GetAtt":["R",{"Ref":"A"}]})", PLAIN,
       {"Outputs/O/Value/Fn::GetAtt"}, nullptr, {}},
      {"getatt pair with null", "Outputs/O/Value", R"({"Fn::GetAtt":["R",null]})", PLAIN,
       {"Outputs/O/Value/Fn::GetAtt"}, nullptr,
       {{"F1101", "Fn::GetAtt: Fn::GetAtt value must be a two-element string array or a dotted string",
         "Outputs/O/Value/Fn::GetAtt"}}},
      {"getatt mapping", "Outputs/O/Value", R"({"Fn::GetAtt":{"a":"b"}})", PLAIN, {"Outputs/O/Value/Fn::GetAtt"},
       nullptr,
       {{"F1101", "Fn::GetAtt: Fn::GetAtt value must be a two-element string array or a dotted string",
         "Outputs/O/Value/Fn::GetAtt"}}},
      // ---- Sub
      {"sub string", "Outputs/O/Value", R"({"Fn::Sub":"x-${A}"})", 2, {}, "x-${A}", {}},
      {"sub with variables", "Outputs/O/Value", R"({"Fn::Sub":["t",{"A":"a","B":{"Ref":"R"}}]})", 2,
       {"Outputs/O/Value/Fn::Sub/1/A", "Outputs/O/Value/Fn::Sub/1/B"}, "t|vars", {}},
      {"sub one element", "Outputs/O/Value", R"({"Fn::Sub":["t"]})", 2, {}, "t", {}},
      {"sub string variables", "Outputs/O/Value", R"({"Fn::Sub":["t","s","ignored"]})", 2, {}, "t",
       {{"F0010", "Fn::Sub second argument must be a map with string keys", "Outputs/O/Value/Fn::Sub/1"}}},
      {"sub number", "Outputs/O/Value", R"({"Fn::Sub":5})", PLAIN, {"Outputs/O/Value/Fn::Sub"}, nullptr,
       {{"F1101", "Fn::Sub: Fn::Sub value must be a string or a [string, object] array", "Outputs/O/Value/Fn::Sub"}}},
      {"sub empty list", "Outputs/O/Value", R"({"Fn::Sub":[]})", PLAIN, {"Outputs/O/Value/Fn::Sub"}, nullptr,
       {{"F1101", "Fn::Sub: Fn::Sub value must be a string or a [string, object] array", "Outputs/O/Value/Fn::Sub"}}},
      {"sub mapping", "Outputs/O/Value", R"({"Fn::Sub":{"a":1}})", PLAIN, {"Outputs/O/Value/Fn::Sub"}, nullptr, {}},
      // ---- Join
      {"join", "Outputs/O/Value", R"({"Fn::Join":[",",["a","b"]]})", 3,
       {"Outputs/O/Value/Fn::Join/0", "Outputs/O/Value/Fn::Join/1"}, nullptr, {}},
      {"join number delimiter", "Outputs/O/Value", R"({"Fn::Join":[1,["a"]]})", 3,
       {"Outputs/O/Value/Fn::Join/0", "Outputs/O/Value/Fn::Join/1"}, nullptr,
       {{"W1102", "Fn::Join: delimiter (first argument) must be a string or an intrinsic function",
         "Outputs/O/Value/Fn::Join"}}},
      {"join function delimiter", "Outputs/O/Value", R"({"Fn::Join":[{"Ref":"D"},["a"]]})", 3,
       {"Outputs/O/Value/Fn::Join/0", "Outputs/O/Value/Fn::Join/1"}, nullptr, {}},
      {"join three", "Outputs/O/Value", R"({"Fn::Join":[",",["a"],"x"]})", PLAIN, {"Outputs/O/Value/Fn::Join"},
       nullptr, {}},
      {"join string", "Outputs/O/Value", R"({"Fn::Join":"abc"})", PLAIN, {"Outputs/O/Value/Fn::Join"}, nullptr,
       {{"F1101", "Fn::Join: Fn::Join value must be an array", "Outputs/O/Value/Fn::Join"}}},
      // ---- Select
      {"select spaced index", "Outputs/O/Value", R"({"Fn::Select":[" 2 ",["a"]]})", 4,
       {"Outputs/O/Value/Fn::Select/0", "Outputs/O/Value/Fn::Select/1"}, nullptr, {}},
      {"select integral float text", "Outputs/O/Value", R"({"Fn::Select":["2.0",["a"]]})", 4,
       {"Outputs/O/Value/Fn::Select/0", "Outputs/O/Value/Fn::Select/1"}, nullptr, {}},
      {"select negative text", "Outputs/O/Value", R"({"Fn::Select":["-1",["a"]]})", 4,
       {"Outputs/O/Value/Fn::Select/0", "Outputs/O/Value/Fn::Select/1"}, nullptr, {}},
      {"select fraction number", "Outputs/O/Value", R"({"Fn::Select":[1.5,["a"]]})", 4,
       {"Outputs/O/Value/Fn::Select/0", "Outputs/O/Value/Fn::Select/1"}, nullptr, {}},
      {"select fraction text", "Outputs/O/Value", R"({"Fn::Select":["1.5",["a"]]})", 4,
       {"Outputs/O/Value/Fn::Select/0", "Outputs/O/Value/Fn::Select/1"}, nullptr,
       {{"E1017", "'1.5' is not of type 'integer'", "Outputs/O/Value/Fn::Select/0"}}},
      {"select word", "Outputs/O/Value", R"({"Fn::Select":["abc",["a"]]})", 4,
       {"Outputs/O/Value/Fn::Select/0", "Outputs/O/Value/Fn::Select/1"}, nullptr,
       {{"E1017", "'abc' is not of type 'integer'", "Outputs/O/Value/Fn::Select/0"}}},
      {"select boolean", "Outputs/O/Value", R"({"Fn::Select":[true,["a"]]})", 4,
       {"Outputs/O/Value/Fn::Select/0", "Outputs/O/Value/Fn::Select/1"}, nullptr,
       {{"E1017", "true is not of type 'integer'", "Outputs/O/Value/Fn::Select/0"}}},
      {"select null", "Outputs/O/Value", R"({"Fn::Select":[null,["a"]]})", 4,
       {"Outputs/O/Value/Fn::Select/0", "Outputs/O/Value/Fn::Select/1"}, nullptr,
       {{"E1017", "null is not of type 'integer'", "Outputs/O/Value/Fn::Select/0"}}},
      {"select one element", "Outputs/O/Value", R"({"Fn::Select":["a"]})", PLAIN, {"Outputs/O/Value/Fn::Select"},
       nullptr, {{"E1017", "expected minimum item count: 2, found: 1", "Outputs/O/Value/Fn::Select"}}},
      {"select three elements", "Outputs/O/Value", R"({"Fn::Select":[1,2,3]})", PLAIN,
       {"Outputs/O/Value/Fn::Select"}, nullptr,
       {{"E1017", "expected maximum item count: 2, found: 3", "Outputs/O/Value/Fn::Select"}}},
      {"select string", "Outputs/O/Value", R"({"Fn::Select":"x"})", PLAIN, {"Outputs/O/Value/Fn::Select"}, nullptr,
       {{"E1017", "'x' is not of type 'array'", "Outputs/O/Value/Fn::Select"}}},
      {"select mapping", "Outputs/O/Value", R"({"Fn::Select":{"a":1}})", PLAIN, {"Outputs/O/Value/Fn::Select"},
       nullptr, {}},
      // ---- Split
      {"split", "Outputs/O/Value", R"({"Fn::Split":["|","a|b"]})", 8,
       {"Outputs/O/Value/Fn::Split/0", "Outputs/O/Value/Fn::Split/1"}, nullptr, {}},
      {"split null delimiter", "Outputs/O/Value", R"({"Fn::Split":[null,"a"]})", 8,
       {"Outputs/O/Value/Fn::Split/0", "Outputs/O/Value/Fn::Split/1"}, nullptr,
       {{"W1102", "Fn::Split: delimiter (first argument) must be a string or an intrinsic function",
         "Outputs/O/Value/Fn::Split"}}},
      {"split one", "Outputs/O/Value", R"({"Fn::Split":["|"]})", PLAIN, {"Outputs/O/Value/Fn::Split"}, nullptr,
       {{"F1101", "Fn::Split: Fn::Split requires exactly 2 elements, got 1", "Outputs/O/Value/Fn::Split"}}},
      {"split mapping", "Outputs/O/Value", R"({"Fn::Split":{"a":1}})", PLAIN, {"Outputs/O/Value/Fn::Split"}, nullptr,
       {{"F1101", "Fn::Split: Fn::Split value must be an array", "Outputs/O/Value/Fn::Split"}}},
      // ---- FindInMap
      {"findinmap", "Outputs/O/Value", R"({"Fn::FindInMap":["M","K","S"]})", 7,
       {"Outputs/O/Value/Fn::FindInMap/0", "Outputs/O/Value/Fn::FindInMap/1", "Outputs/O/Value/Fn::FindInMap/2"},
       nullptr, {}},
      {"findinmap default", "Outputs/O/Value", R"({"Fn::FindInMap":["M","K","S",{"DefaultValue":"x","Other":1}]})",
       7,
       {"Outputs/O/Value/Fn::FindInMap/0", "Outputs/O/Value/Fn::FindInMap/1", "Outputs/O/Value/Fn::FindInMap/2",
        "Outputs/O/Value/Fn::FindInMap/3/DefaultValue"},
       nullptr, {}},
      {"findinmap fourth not a mapping", "Outputs/O/Value", R"({"Fn::FindInMap":["M","K","S","x"]})", 7,
       {"Outputs/O/Value/Fn::FindInMap/0", "Outputs/O/Value/Fn::FindInMap/1", "Outputs/O/Value/Fn::FindInMap/2"},
       nullptr, {}},
      {"findinmap two", "Outputs/O/Value", R"({"Fn::FindInMap":["M","K"]})", PLAIN,
       {"Outputs/O/Value/Fn::FindInMap"}, nullptr,
       {{"F1101", "Fn::FindInMap: Fn::FindInMap requires 3 or 4 elements, got 2", "Outputs/O/Value/Fn::FindInMap"}}},
      {"findinmap string", "Outputs/O/Value", R"({"Fn::FindInMap":"x"})", PLAIN, {"Outputs/O/Value/Fn::FindInMap"},
       nullptr,
       {{"F1101", "Fn::FindInMap: Fn::FindInMap value must be an array", "Outputs/O/Value/Fn::FindInMap"}}},
      // ---- Cidr
      {"cidr bounds ok", "Outputs/O/Value", R"({"Fn::Cidr":["10.0.0.0/16",256,1]})", 10,
       {"Outputs/O/Value/Fn::Cidr/0", "Outputs/O/Value/Fn::Cidr/1", "Outputs/O/Value/Fn::Cidr/2"}, nullptr, {}},
      {"cidr low bounds ok", "Outputs/O/Value", R"({"Fn::Cidr":["10.0.0.0/16",1,128]})", 10,
       {"Outputs/O/Value/Fn::Cidr/0", "Outputs/O/Value/Fn::Cidr/1", "Outputs/O/Value/Fn::Cidr/2"}, nullptr, {}},
      {"cidr count zero", "Outputs/O/Value", R"({"Fn::Cidr":["10.0.0.0/16",0,8]})", 10,
       {"Outputs/O/Value/Fn::Cidr/0", "Outputs/O/Value/Fn::Cidr/1", "Outputs/O/Value/Fn::Cidr/2"}, nullptr,
       {{"W1102", "Fn::Cidr: count (second argument) must be between 1 and 256", "Outputs/O/Value/Fn::Cidr"}}},
      {"cidr both out of range", "Outputs/O/Value", R"({"Fn::Cidr":["10.0.0.0/16",257,129]})", 10,
       {"Outputs/O/Value/Fn::Cidr/0", "Outputs/O/Value/Fn::Cidr/1", "Outputs/O/Value/Fn::Cidr/2"}, nullptr,
       {{"W1102", "Fn::Cidr: count (second argument) must be between 1 and 256", "Outputs/O/Value/Fn::Cidr"},
        {"W1102", "Fn::Cidr: cidrBits (third argument) must be between 1 and 128", "Outputs/O/Value/Fn::Cidr"}}},
      {"cidr fraction not checked", "Outputs/O/Value", R"({"Fn::Cidr":["10.0.0.0/16",300.5,"0"]})", 10,
       {"Outputs/O/Value/Fn::Cidr/0", "Outputs/O/Value/Fn::Cidr/1", "Outputs/O/Value/Fn::Cidr/2"}, nullptr, {}},
      {"cidr one", "Outputs/O/Value", R"({"Fn::Cidr":["a"]})", PLAIN, {"Outputs/O/Value/Fn::Cidr"}, nullptr,
       {{"F1101", "Fn::Cidr: Fn::Cidr requires exactly 3 elements, got 1", "Outputs/O/Value/Fn::Cidr"}}},
      // ---- single-argument functions
      {"base64", "Outputs/O/Value", R"({"Fn::Base64":"x"})", 9, {"Outputs/O/Value/Fn::Base64"}, nullptr, {}},
      {"base64 list", "Outputs/O/Value", R"({"Fn::Base64":["a",1]})", 9, {"Outputs/O/Value/Fn::Base64"}, nullptr,
       {{"E1021", "['a', 1] is not of type 'string'", "Outputs/O/Value/Fn::Base64"}}},
      {"getazs", "Outputs/O/Value", R"({"Fn::GetAZs":""})", 11, {"Outputs/O/Value/Fn::GetAZs"}, nullptr, {}},
      {"importvalue", "Outputs/O/Value", R"({"Fn::ImportValue":{"Ref":"X"}})", 12,
       {"Outputs/O/Value/Fn::ImportValue"}, nullptr, {}},
      {"tojsonstring", "Outputs/O/Value", R"({"Fn::ToJsonString":{"a":1}})", 19,
       {"Outputs/O/Value/Fn::ToJsonString"}, nullptr, {}},
      {"length", "Outputs/O/Value", R"({"Fn::Length":[1,2]})", 20, {"Outputs/O/Value/Fn::Length"}, nullptr, {}},
      // ---- GetStackOutput
      {"getstackoutput missing names", "Resources/Stack/Properties/Value", R"({"Fn::GetStackOutput":{"Region":"r"}})",
       13, {"Resources/Stack/Properties/Value/Fn::GetStackOutput/Region"}, nullptr,
       {{"E1033", "'StackName' is a required property", "Resources/Stack/Properties/Value/Fn::GetStackOutput"},
        {"E1033", "'OutputName' is a required property", "Resources/Stack/Properties/Value/Fn::GetStackOutput"}}},
      {"getstackoutput extra member", "Resources/Stack/Properties/Value",
       R"({"Fn::GetStackOutput":{"StackName":"s","Extra":1,"OutputName":"o"}})", 13,
       {"Resources/Stack/Properties/Value/Fn::GetStackOutput/StackName",
        "Resources/Stack/Properties/Value/Fn::GetStackOutput/Extra",
        "Resources/Stack/Properties/Value/Fn::GetStackOutput/OutputName"},
       nullptr,
       {{"E1033", "Additional properties are not allowed ('Extra' was unexpected)",
         "Resources/Stack/Properties/Value/Fn::GetStackOutput/Extra"}}},
      {"getstackoutput in output", "Outputs/Out/Value", R"({"Fn::GetStackOutput":{"Region":"r"}})", 13,
       {"Outputs/Out/Value/Fn::GetStackOutput/Region"}, nullptr, {}},
      {"getstackoutput inside if", "Resources/Stack/Properties/Value/Fn::If/1",
       R"({"Fn::GetStackOutput":{"Region":"r"}})", 13,
       {"Resources/Stack/Properties/Value/Fn::If/1/Fn::GetStackOutput/Region"}, nullptr,
       {{"E1033", "'StackName' is a required property", "Resources/Stack/Properties/Value/Fn::If/1/Fn::GetStackOutput"},
        {"E1033", "'OutputName' is a required property",
         "Resources/Stack/Properties/Value/Fn::If/1/Fn::GetStackOutput"}}},
      {"getstackoutput string", "Resources/Stack/Properties/Value", R"({"Fn::GetStackOutput":"x"})", PLAIN,
       {"Resources/Stack/Properties/Value/Fn::GetStackOutput"}, nullptr,
       {{"E1033", "'x' is not of type 'object'", "Resources/Stack/Properties/Value/Fn::GetStackOutput"}}},
      {"getstackoutput string outside", "Outputs/Out/Value", R"({"Fn::GetStackOutput":"x"})", PLAIN,
       {"Outputs/Out/Value/Fn::GetStackOutput"}, nullptr, {}},
      // ---- Transform
      {"transform", "Resources/R/Properties/P",
       R"({"Fn::Transform":{"Name":"AWS::Include","Parameters":{"Location":"s3://x"},"Other":1}})", 14,
       {"Resources/R/Properties/P/Fn::Transform/Parameters/Location"}, "AWS::Include", {}},
      {"transform name number", "Resources/R/Properties/P", R"({"Fn::Transform":{"Name":3}})", PLAIN,
       {"Resources/R/Properties/P/Fn::Transform"}, nullptr,
       {{"F1101", "Fn::Transform: Fn::Transform 'Name' must be a string", "Resources/R/Properties/P/Fn::Transform"}}},
      {"transform without name", "Resources/R/Properties/P", R"({"Fn::Transform":{"Parameters":{}}})", PLAIN,
       {"Resources/R/Properties/P/Fn::Transform"}, nullptr,
       {{"F1101", "Fn::Transform: Fn::Transform requires a 'Name' property",
         "Resources/R/Properties/P/Fn::Transform"}}},
      {"transform string", "Resources/R/Properties/P", R"({"Fn::Transform":"x"})", PLAIN,
       {"Resources/R/Properties/P/Fn::Transform"}, nullptr,
       {{"F1101", "Fn::Transform: Fn::Transform value must be an object", "Resources/R/Properties/P/Fn::Transform"}}},
      // ---- ForEach
      {"foreach", "Resources", R"({"Fn::ForEach":["L","X",["a"],{"k":"v"}]})", 21,
       {"Resources/Fn::ForEach/2", "Resources/Fn::ForEach/3"}, "L|X", {}},
      {"foreach three", "Resources", R"({"Fn::ForEach":["L","X",[]]})", PLAIN, {"Resources/Fn::ForEach"}, nullptr,
       {{"F1101", "Fn::ForEach: Fn::ForEach requires exactly 4 elements, got 3", "Resources/Fn::ForEach"}}},
      {"foreach list name", "Resources", R"({"Fn::ForEach":[[],"X",[],{}]})", PLAIN, {"Resources/Fn::ForEach"},
       nullptr, {{"F1101", "Fn::ForEach: Fn::ForEach first element must be a string", "Resources/Fn::ForEach"}}},
      {"foreach null identifier", "Resources", R"({"Fn::ForEach":["L",null,[],{}]})", PLAIN,
       {"Resources/Fn::ForEach"}, nullptr,
       {{"F1101", "Fn::ForEach: Fn::ForEach second element must be a string", "Resources/Fn::ForEach"}}},
      {"foreach mapping", "Resources", R"({"Fn::ForEach":{}})", PLAIN, {"Resources/Fn::ForEach"}, nullptr,
       {{"F1101", "Fn::ForEach: Fn::ForEach value must be an array", "Resources/Fn::ForEach"}}},
      {"foreach loop key", "Resources", R"({"Fn::ForEach::Topics":["T",["a"],{}]})", PLAIN,
       {"Resources/Fn::ForEach::Topics"}, nullptr, {}},
      // ---- ValueOf, ValueOfAll
      {"valueof", "Rules/R/Assertions/0/Assert", R"({"Fn::ValueOf":["P","Attr"]})", 22, {}, "P|Attr", {}},
      {"valueof one", "Rules/R/Assertions/0/Assert", R"({"Fn::ValueOf":["P"]})", PLAIN,
       {"Rules/R/Assertions/0/Assert/Fn::ValueOf"}, nullptr,
       {{"F1101", "Fn::ValueOf: Fn::ValueOf requires exactly 2 elements, got 1",
         "Rules/R/Assertions/0/Assert/Fn::ValueOf"}}},
      {"valueofall mapping attribute", "Rules/R/Assertions/0/Assert", R"({"Fn::ValueOfAll":["T",{}]})", PLAIN,
       {"Rules/R/Assertions/0/Assert/Fn::ValueOfAll"}, nullptr,
       {{"F1101", "Fn::ValueOfAll: Fn::ValueOfAll second element must be a string",
         "Rules/R/Assertions/0/Assert/Fn::ValueOfAll"}}},
      {"valueofall string", "Rules/R/Assertions/0/Assert", R"({"Fn::ValueOfAll":"T"})", PLAIN,
       {"Rules/R/Assertions/0/Assert/Fn::ValueOfAll"}, nullptr,
       {{"F1101", "Fn::ValueOfAll: Fn::ValueOfAll value must be an array",
         "Rules/R/Assertions/0/Assert/Fn::ValueOfAll"}}},
      // ---- If
      {"if named", "Outputs/O/Value", R"({"Fn::If":["IsProd","a","b"]})", 5,
       {"Outputs/O/Value/Fn::If/1", "Outputs/O/Value/Fn::If/2"}, "IsProd", {}},
      {"if number name", "Outputs/O/Value", R"({"Fn::If":[1,"a","b"]})", 5,
       {"Outputs/O/Value/Fn::If/1", "Outputs/O/Value/Fn::If/2"}, "1", {}},
      {"if inline", "Outputs/O/Value", R"({"Fn::If":[{"Fn::Equals":["a","b"]},"a","b"]})", 6,
       {"Outputs/O/Value/Fn::If/0", "Outputs/O/Value/Fn::If/1", "Outputs/O/Value/Fn::If/2"}, nullptr,
       {{"E1028", "Fn::If first element must be the name of a condition, not an expression",
         "Outputs/O/Value/Fn::If/0"}}},
      {"if inline nested once", "Outputs/O/Value",
       R"({"Fn::If":[{"Fn::If":[{"Fn::Equals":[1,2]},"x","y"]},"a",{"Fn::If":[{"Condition":"C"},"p","q"]}]})", 6,
       {"Outputs/O/Value/Fn::If/0", "Outputs/O/Value/Fn::If/1", "Outputs/O/Value/Fn::If/2"}, nullptr,
       {{"E1028", "Fn::If first element must be the name of a condition, not an expression",
         "Outputs/O/Value/Fn::If/0"},
        {"E1028", "Fn::If first element must be the name of a condition, not an expression",
         "Outputs/O/Value/Fn::If/2/Fn::If/0"}}},
      {"if two elements", "Outputs/O/Value", R"({"Fn::If":["a","b"]})", PLAIN, {"Outputs/O/Value/Fn::If"}, nullptr,
       {{"F0013", "Fn::If: must have exactly 3 elements, got 2", "Outputs/O/Value/Fn::If"}}},
      {"if null", "Outputs/O/Value", R"({"Fn::If":null})", PLAIN, {"Outputs/O/Value/Fn::If"}, nullptr,
       {{"F0013", "Fn::If: null", "Outputs/O/Value/Fn::If"}}},
      {"if string", "Outputs/O/Value", R"({"Fn::If":"x"})", PLAIN, {"Outputs/O/Value/Fn::If"}, nullptr,
       {{"F0013", "Fn::If: 'x' is not of type 'array'", "Outputs/O/Value/Fn::If"}}},
      // ---- Equals
      {"equals null in condition", "Conditions/IsProd", R"({"Fn::Equals":[null,"a"]})", 18,
       {"Conditions/IsProd/Fn::Equals/0", "Conditions/IsProd/Fn::Equals/1"}, nullptr,
       {{"E8003", "Fn::Equals: argument 0: null is not of type 'string'", "Conditions/IsProd/Fn::Equals"}}},
      {"equals null outside conditions", "Resources/Bucket/Properties/Name", R"({"Fn::Equals":[null,"a"]})", 18,
       {"Resources/Bucket/Properties/Name/Fn::Equals/0", "Resources/Bucket/Properties/Name/Fn::Equals/1"}, nullptr,
       {}},
      {"equals getatt operand", "Conditions/C", R"({"Fn::Equals":[{"Ref":"P"},{"Fn::GetAtt":["A","B"]}]})", 18,
       {"Conditions/C/Fn::Equals/0", "Conditions/C/Fn::Equals/1"}, nullptr,
       {{"E8003", "Fn::Equals: argument 1: {'Fn::GetAtt': ['A', 'B']} is not of type 'string'",
         "Conditions/C/Fn::Equals"}}},
      {"equals list operand in rules", "Rules/R/RuleCondition", R"({"Fn::Equals":[["a"],1]})", 18,
       {"Rules/R/RuleCondition/Fn::Equals/0", "Rules/R/RuleCondition/Fn::Equals/1"}, nullptr,
       {{"E8003", "Fn::Equals: argument 0: ['a'] is not of type 'string'", "Rules/R/RuleCondition/Fn::Equals"}}},
      {"equals three", "Conditions/C", R"({"Fn::Equals":[1,2,3]})", PLAIN, {"Conditions/C/Fn::Equals"}, nullptr,
       {{"E8003", "Fn::Equals: expected maximum item count: 2, found: 3", "Conditions/C/Fn::Equals"}}},
      {"equals empty", "Conditions/C", R"({"Fn::Equals":[]})", PLAIN, {"Conditions/C/Fn::Equals"}, nullptr,
       {{"E8003", "Fn::Equals: expected minimum item count: 2, found: 0", "Conditions/C/Fn::Equals"}}},
      {"equals mapping", "Conditions/C", R"({"Fn::Equals":{"a":1}})", PLAIN, {"Conditions/C/Fn::Equals"}, nullptr,
       {{"E8003", "Fn::Equals: {'a': 1} is not of type 'array'", "Conditions/C/Fn::Equals"}}},
      // ---- Not, And, Or
      {"not if element", "Conditions/C", R"({"Fn::Not":[{"Fn::If":["C",true,false]}]})", 17,
       {"Conditions/C/Fn::Not/0"}, nullptr,
       {{"E8005", "Fn::Not: element 0: {'Fn::If': ['C', true, false]} is not of type 'boolean'",
         "Conditions/C/Fn::Not"}}},
      {"not empty", "Conditions/C", R"({"Fn::Not":[]})", PLAIN, {"Conditions/C/Fn::Not"}, nullptr,
       {{"E8005", "Fn::Not: must have exactly 1 element, got 0", "Conditions/C/Fn::Not"}}},
      {"not string", "Conditions/C", R"({"Fn::Not":"x"})", PLAIN, {"Conditions/C/Fn::Not"}, nullptr,
       {{"E8005", "Fn::Not: 'x' is not of type 'array'", "Conditions/C/Fn::Not"}}},
      {"and one operand", "Conditions/C", R"({"Fn::And":[{"Condition":"A"}]})", PLAIN, {"Conditions/C/Fn::And"},
       nullptr, {{"E8004", "Fn::And: expected minimum item count: 2, found: 1", "Conditions/C/Fn::And"}}},
      {"and ten operands", "Conditions/C",
       R"({"Fn::And":[{"Condition":"A"},{"Condition":"A"},{"Condition":"A"},{"Condition":"A"},{"Condition":"A"},
                      {"Condition":"A"},{"Condition":"A"},{"Condition":"A"},{"Condition":"A"},{"Condition":"A"}]})",
       15,
       {"Conditions/C/Fn::And/0", "Conditions/C/Fn::And/1", "Conditions/C/Fn::And/2", "Conditions/C/Fn::And/3",
        "Conditions/C/Fn::And/4", "Conditions/C/Fn::And/5", "Conditions/C/Fn::And/6", "Conditions/C/Fn::And/7",
        "Conditions/C/Fn::And/8", "Conditions/C/Fn::And/9"},
       nullptr, {}},
      {"and eleven operands", "Conditions/C", R"({"Fn::And":[1,2,3,4,5,6,7,8,9,10,11]})", PLAIN,
       {"Conditions/C/Fn::And"}, nullptr,
       {{"E8004", "Fn::And: expected maximum item count: 10, found: 11", "Conditions/C/Fn::And"}}},
      {"or boolean operand", "Conditions/C", R"({"Fn::Or":[true,{"Condition":"A"}]})", 16,
       {"Conditions/C/Fn::Or/0", "Conditions/C/Fn::Or/1"}, nullptr,
       {{"E8006", "Fn::Or: element 0: true is not of type 'boolean'", "Conditions/C/Fn::Or"}}},
      {"or null and ref operands", "Conditions/C", R"({"Fn::Or":[null,{"Ref":"A"}]})", 16,
       {"Conditions/C/Fn::Or/0", "Conditions/C/Fn::Or/1"}, nullptr,
       {{"E8006", "Fn::Or: element 0: null is not of type 'boolean'", "Conditions/C/Fn::Or"},
        {"E8006", "Fn::Or: element 1: {'Ref': 'A'} is not of type 'boolean'", "Conditions/C/Fn::Or"}}},
      {"or mapping", "Conditions/C", R"({"Fn::Or":{"a":1}})", PLAIN, {"Conditions/C/Fn::Or"}, nullptr,
       {{"E8006", "Fn::Or: {'a': 1} is not of type 'array'", "Conditions/C/Fn::Or"}}},
      // ---- strict pairs
      {"contains", "Rules/R/Assertions/0/Assert", R"({"Fn::Contains":[["a"],"a"]})", 25,
       {"Rules/R/Assertions/0/Assert/Fn::Contains/0", "Rules/R/Assertions/0/Assert/Fn::Contains/1"}, nullptr, {}},
      {"contains mapping", "Rules/R/Assertions/0/Assert", R"({"Fn::Contains":{"a":1}})", PLAIN,
       {"Rules/R/Assertions/0/Assert/Fn::Contains"}, nullptr,
       {{"F1101", "Fn::Contains: Fn::Contains value must be an array", "Rules/R/Assertions/0/Assert/Fn::Contains"}}},
      {"eachmemberequals", "Rules/R/Assertions/0/Assert", R"({"Fn::EachMemberEquals":[["a"],"a"]})", 26,
       {"Rules/R/Assertions/0/Assert/Fn::EachMemberEquals/0", "Rules/R/Assertions/0/Assert/Fn::EachMemberEquals/1"},
       nullptr, {}},
      {"eachmemberin one", "Rules/R/Assertions/0/Assert", R"({"Fn::EachMemberIn":[1]})", PLAIN,
       {"Rules/R/Assertions/0/Assert/Fn::EachMemberIn"}, nullptr,
       {{"F1101", "Fn::EachMemberIn: Fn::EachMemberIn requires exactly 2 elements, got 1",
         "Rules/R/Assertions/0/Assert/Fn::EachMemberIn"}}},
      // ---- unknown keys and plain mappings
      {"misspelled function", "Outputs/O/Value", R"({"Fn::Sbu":"x"})", PLAIN, {"Outputs/O/Value/Fn::Sbu"}, nullptr,
       {{"W1103", "'Fn::Sbu' is not a supported function - did you mean 'Fn::Sub'?", "Outputs/O/Value/Fn::Sbu"}}},
      {"unknown function without suggestion", "Outputs/O/Value", R"({"Fn::Bogus":1})", PLAIN,
       {"Outputs/O/Value/Fn::Bogus"}, nullptr, {}},
      {"two function keys", "Outputs/O/Value", R"({"Ref":"a","Fn::Sub":"b"})", PLAIN,
       {"Outputs/O/Value/Ref", "Outputs/O/Value/Fn::Sub"}, nullptr, {}},
  };
  // The reference stays valid until the program ends because the vector is static.
  return r;
}

// Builds one row's mapping and checks the node, its arguments, its texts and its defects. V is the
// tree type, so the same expectations apply to JSON and YAML input. The return type has to be void
// for the ASSERT macros, which leave only this function when they fail; code added to a caller
// after this call would still run.
template <class V>
void check_row(const Row& row, const V& value) {
  // A new builder for each call, because the checks below rely on the arena and the defect list
  // holding this row's results alone.
  tp::Builder b;
  // The builder gets the mapping as if it had already walked down to row.path; no enclosing
  // template exists. The view is over a string literal, so it outlives the builder.
  tmod::NodeId id = b.build_map(value, std::string_view(row.path));
  // Fixes the build order: everything below the mapping gets its node first, so the mapping's id
  // is the highest one. Together with the ASSERT_LT below, this lets code that goes through ids
  // upwards meet the arguments before the call that uses them.
  ASSERT_EQ(id + 1, b.arena.size()) << "the mapping's node is allocated last";
  // A call takes the place of the mapping that held it, so {"Ref":"X"} has its node at
  // Outputs/O/Value and not at Outputs/O/Value/Ref.
  EXPECT_EQ(b.arena.path(id), row.path);
  const tmod::Node& node = b.arena.node(id);

  // Filled by whichever branch runs and compared once after both, so the rows use one field for
  // members and arguments alike.
  std::vector<std::string> arg_paths;
  // The two branches also make opposite demands on node_ids: members of a plain mapping must be
  // recorded there, while the function key of a call must not be.
  if (row.variant == PLAIN) {
    const auto* obj = node.as_object();
    // Stops here if the mapping was turned into a call, since obj would be null in the loop below.
    ASSERT_NE(obj, nullptr) << "expected a plain mapping";
    // Members are expected in source order. The row with both Ref and Fn::Sub lists Ref first,
    // although sorting the keys would put Fn::Sub first.
    for (const auto& m : obj->members) {
      arg_paths.push_back(b.arena.path(m.value));
      // Checks that an entry exists for the member's path, not which id it holds. This applies to
      // rejected functions too: a Fn::GetAtt without a dot is still an ordinary member at
      // Outputs/O/Value/Fn::GetAtt.
      EXPECT_EQ(b.node_ids.find(b.arena.path(m.value)) != nullptr, true) << "member recorded in node_ids";
    }
  } else {
    const tmod::IntrinsicFn* fn = node.as_intrinsic();
    ASSERT_NE(fn, nullptr) << "expected an intrinsic function";
    // The cast gives both sides the same signed type, which avoids a comparison of signed with
    // unsigned.
    EXPECT_EQ(static_cast<int>(fn->index()), row.variant);
    // The order in which fn_children yields the nodes is the order the rows state, so changing it
    // there breaks these rows even when the same nodes are returned.
    for (tmod::NodeId c : fn_children(*fn)) {
      // An id equal to or above the call's own would mean that an argument was allocated after the
      // call, or that the call contained itself.
      ASSERT_LT(c, id) << "arguments are built before the call";
      arg_paths.push_back(b.arena.path(c));
    }
    // The guard is required, not just a shortcut: comparing a std::string with a null character
    // pointer is undefined.
    if (row.texts != nullptr) {
      EXPECT_EQ(fn_texts(*fn), row.texts);
    }
    // Looks up the path the function key would have as a member. For Fn::Base64 the argument node
    // does sit at Outputs/O/Value/Fn::Base64 in the arena, yet node_ids must have no entry for it.
    EXPECT_TRUE(b.node_ids.find(std::string(row.path) + "/" + std::string(tmod::cfn_function_name(*fn))) ==
                nullptr)
        << "a function's arguments are not mapping members";
  }
  // Comparing whole vectors catches a missing, extra or misplaced argument at once. An empty list
  // is a real expectation as well: a Ref must have no argument nodes.
  EXPECT_EQ(arg_paths, row.arg_paths);

  // The expected defects are made with the model's own helper, so the rows need not repeat how it
  // fills in resource and property_path. They get an empty span, in line with the span check at
  // the end of the loop.
  std::vector<tmod::ParseDefect> expected;
  for (const auto& d : row.defects)
    expected.push_back(tmod::make_parse_defect_at(d.rule, d.message, tmod::SourceSpan::none(), d.path));
  // Must be fatal, because the loop indexes b.defects by the expected size and would read past its
  // end if fewer were recorded. It also makes an empty list mean that no defect at all may appear.
  ASSERT_EQ(b.defects.size(), expected.size());
  // Defects must come in the order they are found. A Fn::Cidr with 257 and 129 reports the count
  // before cidrBits, and in the nested Fn::If row the outer call's defect precedes the one in its
  // third element.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(b.defects[i].rule_id, expected[i].rule_id) << i;
    EXPECT_EQ(b.defects[i].message, expected[i].message) << i;
    EXPECT_EQ(b.defects[i].resource, expected[i].resource) << i;
    EXPECT_EQ(b.defects[i].property_path, expected[i].property_path) << i;
    // Spans are checked apart from the expected list, and the requirement is the same for each
    // row: no source position.
    EXPECT_TRUE(b.defects[i].span.is_none());
  }
  // The counter has to be back at zero after every build, including those where Fn::If was
  // rejected. The nested row shows what depends on the position: an inline Fn::If inside another's
  // first element adds no E1028 of its own, while one in a branch does, at Fn::If/2/Fn::If/0.
  EXPECT_EQ(b.if_condition_depth, 0u);
}

// Holds no state; it exists to bind Row as the parameter type, so that each TEST_P below runs once
// per row.
class FunctionShapes : public ::testing::TestWithParam<Row> {};

// The parsed value is a temporary that lives until check_row returns, which covers the whole life
// of the builder inside it.
TEST_P(FunctionShapes, JsonTree) {
  const Row& row = GetParam();
  check_row(row, Json::parse(row.value));
}

// Converts the same JSON value instead of keeping a second text, so both trees start from equal
// data. The conversion has to preserve scalar types, as the rows tell 1.5 from "1.5" and expect
// true and null to be printed as such.
TEST_P(FunctionShapes, YamlTree) {
  const Row& row = GetParam();
  check_row(row, to_yaml(Json::parse(row.value)));
}

// Makes the readable suffix of a test name. GoogleTest accepts only letters, digits and
// underscores there, so "getatt two dots" becomes "getatt_two_dots".
std::string row_name(const ::testing::TestParamInfo<Row>& info) {
  std::string n;
  // The cast matters because std::isalnum is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

// Each row yields two tests, for example All/FunctionShapes.JsonTree/ref_text and
// All/FunctionShapes.YamlTree/ref_text. A new row in the table is picked up here without further
// registration.
INSTANTIATE_TEST_SUITE_P(All, FunctionShapes, ::testing::ValuesIn(rows()), row_name);

}  // namespace
}  // namespace ir_test

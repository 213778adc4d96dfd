// Placement and argument checks of intrinsic functions, the language-extension checks and
// the top-level form of CreationPolicy, run over small templates with their expected
// findings (rule, resource, property path, message) in report order.
#include <gtest/gtest.h>

#include "check_fixture.hpp"
#include "formwork/template_model/checks/intrinsic_checks.hpp"
#include "formwork/template_model/checks/language_extensions.hpp"

namespace {

using namespace check_fixture;
namespace ck = formwork::template_model::checks;
using tm::NodeId;

// The inputs the model build hands over, read straight from the intermediate form.
struct Inputs {
  // Pairs of resource key and condition name. Resources without a string Condition have no entry
  // here, so a resource can be absent from this list.
  std::vector<std::pair<std::string, std::string>> resource_conditions;
  // One entry for each lifecycle attribute found: resource key, attribute name and the id of the
  // attribute's node. The ids mean something only together with the arena of the template they
  // were read from.
  std::vector<ck::LifecycleAttributeNode> lifecycle;
};

// Walks two levels of the Resources section: the resources, then the members of each body. A
// resource whose body is not an object, such as the list under a Fn::ForEach key, contributes
// nothing, and a template without a usable Resources section gives two empty lists.
Inputs inputs_of(const tm::TemplateIR& ir) {
  Inputs in;
  // Tested before the id is used as a section: templates in this file that hold nothing but
  // Conditions must end up with empty inputs, not with a failure.
  if (!ir.arena.contains(ir.resources)) return in;
  const auto* section = ir.arena.node(ir.resources).as_object();
  if (section == nullptr) return in;
  for (const auto& r : section->members) {
    const auto* body = ir.arena.node(r.value).as_object();
    if (body == nullptr) continue;
    for (const auto& m : body->members) {
      if (m.key == "Condition") {
        // Records the name and not the node. Resource F in CreationPolicyForm gives the pair F,
        // IsProd; a Condition that is not a string is dropped silently.
        if (const auto* s = ir.arena.node(m.value).as_string()) in.resource_conditions.emplace_back(r.key, *s);
      } else if (m.key == "CreationPolicy" || m.key == "DeletionPolicy" || m.key == "UpdatePolicy") {
        // Stores the node id, so the check itself looks the value up in the arena and can follow
        // Fn::If branches from there.
        in.lifecycle.push_back({r.key, m.key, m.value});
      }
    }
  }
  return in;
}

// Takes template text through the whole run: load it, gather the inputs, run the intrinsic checks
// and return the findings in the order they were appended. No sorting happens here, which is what
// lets the tests compare report order.
std::vector<tm::ParseDefect> intrinsic_defects(std::string_view text) {
  Loaded l = load(text);
  Inputs in = inputs_of(l.ir);
  // The values are positional. The transforms decide whether AWS::LanguageExtensions counts as
  // declared; the conditions and the resource conditions let the checks leave out branches that
  // can never be taken. The loaded template and the gathered lists are named locals, so they stay
  // alive until the checks return.
  ck::IntrinsicCheckInputs inputs{l.ir.arena, l.ir.transforms, *l.conditions, in.resource_conditions, in.lifecycle};
  std::vector<tm::ParseDefect> defects;
  ck::run_intrinsic_checks(inputs, defects);
  return defects;
}

// One table row: a label for failure output, a YAML template and the findings it must give. An
// expected row reads rule, resource, path, message, joined by bars. Inside a resource the path is
// dotted and relative to it, as in Properties.D.Fn::GetAZs; elsewhere the resource is empty and
// the path uses slashes from the template root, as in Conditions/A/Fn::And/0.
struct IntrinsicCase {
  const char* name;
  const char* text;
  // Compared as a whole vector, so order and count matter as well as content. An empty list
  // demands that the template gives no finding at all.
  std::vector<std::string> expected;
};

// Loads and checks each template on its own, so no finding carries over from one case to the next.
// A mismatch does not stop the loop, and the trace puts the case name into the failure message.
void run_intrinsic_table(const std::vector<IntrinsicCase>& cases) {
  for (const IntrinsicCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows(intrinsic_defects(c.text)), c.expected);
  }
}

// The first two cases put the same Fn::And over Fn::Contains in different sections, showing that
// the section decides: it is rejected under Conditions and accepted under Rules. The number at the
// end of the path is the position in the operand list, so Fn::Contains as first operand of A is
// reported at Fn::And/0, while the condition reference at position 1 passes.
TEST(IntrinsicChecks, ConditionFunctionNesting) {
  run_intrinsic_table({
      {"Contains inside And under Conditions",
       R"(
Conditions:
  A:
    Fn::And:
      - Fn::Contains: [[a], b]
      - Condition: B
  B: {Fn::Equals: [a, a]}
)",
       {"E9101||Conditions/A/Fn::And/0|'Fn::Contains' is not allowed inside 'Fn::And'"}},
      {"the same construct under Rules is allowed",
       R"(
Rules:
  R:
    Assertions:
      - Assert:
          Fn::And:
            - Fn::Contains: [[a], b]
            - Fn::EachMemberIn: [[a], [a, b]]
Resources: {}
)",
       {}},
      {"EachMemberIn inside Not; a plain Ref inside Not is not looked at",
       R"(
Conditions:
  A: {Fn::Not: [{Fn::EachMemberIn: [[a], [b]]}]}
  B: {Fn::Or: [{Ref: P}, {Fn::Equals: [a, b]}, {Condition: A}]}
)",
       {"E9101||Conditions/A/Fn::Not/0|'Fn::EachMemberIn' is not allowed inside 'Fn::Not'"}},
  });
}

// A literal region must match a known name exactly, letter case included, so US-EAST-1 fails where
// us-east-1 passes. A Ref has no literal text to compare and passes. The rule id follows the place
// of the call: E1015 directly under a property, E1017 when it is the list of a Fn::Select, with
// the path running through Fn::Select.1.
TEST(IntrinsicChecks, GetAzsRegion) {
  run_intrinsic_table({
      {"empty, known region and Ref pass; wrong case and unknown names fail",
       R"(
Resources:
  S:
    Type: AWS::EC2::Subnet
    Properties:
      A: {Fn::GetAZs: ""}
      B: {Fn::GetAZs: us-east-1}
      C: {Fn::GetAZs: {Ref: AWS::Region}}
      D: {Fn::GetAZs: US-EAST-1}
      E: {Fn::GetAZs: mars-north-1}
)",
       {"E1015|S|Properties.D.Fn::GetAZs|'US-EAST-1' is not a valid region for Fn::GetAZs (use '' for the current region)",
        "E1015|S|Properties.E.Fn::GetAZs|'mars-north-1' is not a valid region for Fn::GetAZs (use '' for the current region)"}},
      {"inside a Fn::Select list the rule is E1017",
       R"(
Resources:
  S:
    Type: AWS::EC2::Subnet
    Properties:
      AvailabilityZone: {Fn::Select: [0, {Fn::GetAZs: moon-1}]}
)",
       {"E1017|S|Properties.AvailabilityZone.Fn::Select.1.Fn::GetAZs|'moon-1' is not a valid region for Fn::GetAZs (use '' for the current region)"}},
      {"every region of the SDK's partition data is known, the isolated ones too",
       R"(
Resources:
  S:
    Type: AWS::EC2::Subnet
    Properties:
      AvailabilityZone: {Fn::Select: [0, {Fn::GetAZs: us-isob-west-1}]}
      A: {Fn::GetAZs: us-isob-east-1}
      B: {Fn::GetAZs: eusc-de-east-1}
)",
       {}},
  });
}

// The rule id belongs to the function that receives the argument, not to the one rejected:
// Fn::Split gives E1022 under Fn::Join, E1021 under Fn::Base64 and E1019 under Fn::Sub. The path
// adds the argument position and then the element position or variable name, so the third element
// of a join list is Fn::Join.1.2 and variable X is Fn::Sub.1.X. A Ref is rejected as the delimiter
// of Fn::Join but accepted as that of Fn::Split.
TEST(IntrinsicChecks, ArgumentKindsWithoutTransform) {
  run_intrinsic_table({
      {"Fn::Join delimiter, list and elements",
       R"(
Resources:
  B:
    Type: T
    Properties:
      A: {Fn::Join: [",", [a, b]]}
      B: {Fn::Join: [{Ref: D}, [a]]}
      C: {Fn::Join: [",", {Fn::GetAZs: ""}]}
      D: {Fn::Join: [",", {Fn::GetAtt: [X, Y]}]}
      E: {Fn::Join: [",", [{Fn::GetAZs: ""}, {Ref: P}, {Fn::Split: [",", s]}]]}
)",
       // The zones are a list to join (C); as one element of the list they are not (E).
       {"E1022|B|Properties.B.Fn::Join.0|'Ref' is not supported as an argument to 'Fn::Join'",
        "E1022|B|Properties.E.Fn::Join.1.0|'Fn::GetAZs' is not supported as an argument to 'Fn::Join'",
        "E1022|B|Properties.E.Fn::Join.1.2|'Fn::Split' is not supported as an argument to 'Fn::Join'"}},
      {"Fn::Select index and list; a condition reference is named Condition",
       R"(
Resources:
  B:
    Type: T
    Properties:
      A: {Fn::Select: [{Fn::Length: [a]}, [a]]}
      B: {Fn::Select: [{Ref: I}, {Fn::Join: [",", [a]]}]}
      C: {Fn::Select: [{Condition: X}, [a]]}
)",
       {"E1017|B|Properties.A.Fn::Select.0|'Fn::Length' is not supported as an argument to 'Fn::Select'",
        "E1017|B|Properties.B.Fn::Select.1|'Fn::Join' is not supported as an argument to 'Fn::Select'",
        // The Fn::Length under Fn::Select is not reported as needing the transform: the
        // select hands its arguments on with both report flags off.
        "E1017|B|Properties.C.Fn::Select.0|'Condition' is not supported as an argument to 'Fn::Select'"}},
      {"Fn::FindInMap keys, Fn::Split source, Fn::Base64, Fn::Cidr and Fn::Sub variables",
       R"(
Resources:
  B:
    Type: T
    Properties:
      A: {Fn::FindInMap: [M, {Fn::Sub: "${AWS::Region}"}, k]}
      B: {Fn::Split: [{Ref: D}, {Fn::Cidr: [10.0.0.0/16, 2, 8]}]}
      C: {Fn::Base64: {Fn::Split: [",", s]}}
      D: {Fn::Cidr: [{Ref: Block}, {Fn::Join: ["", ["2"]]}, 8]}
      E: {Fn::Sub: ["${X}", {X: {Fn::Split: [",", s]}, Y: {Ref: P}}]}
      F: {Fn::Sub: "${AWS::Region}"}
)",
       {"E1011|B|Properties.A.Fn::FindInMap.1|'Fn::Sub' is not supported as an argument to 'Fn::FindInMap'",
        "E1018|B|Properties.B.Fn::Split.1|'Fn::Cidr' is not supported as an argument to 'Fn::Split'",
        "E1021|B|Properties.C.Fn::Base64|'Fn::Split' is not supported as an argument to 'Fn::Base64'",
        "E1024|B|Properties.D.Fn::Cidr.1|'Fn::Join' is not supported as an argument to 'Fn::Cidr'",
        "E1019|B|Properties.E.Fn::Sub.1.X|'Fn::Split' is not supported as an argument to 'Fn::Sub'"}},
  });
}

// Checks one set of resources twice, first without and then with the transform, against the same
// expected rows. The argument rules exercised here must stay out of the widening that
// ArgumentKindsWithTransform covers.
TEST(IntrinsicChecks, OtherArgumentRowsDoNotChangeWithTheTransform) {
  const char* join_rows = R"(
Resources:
  B:
    Type: T
    Properties:
      B: {Fn::Join: [{Ref: D}, [a]]}
      C: {Fn::Join: [",", {Fn::GetAZs: ""}]}
      E: {Fn::Join: [",", [{Fn::GetAZs: ""}]]}
      F: {Fn::Select: [0, {Fn::Join: [",", [a]]}]}
      G: {Fn::Split: [",", {Fn::Cidr: [10.0.0.0/16, 2, 8]}]}
      H: {Fn::Base64: {Fn::Split: [",", s]}}
      I: {Fn::Cidr: [{Ref: Block}, {Fn::Join: ["", ["2"]]}, 8]}
      J: {Fn::Sub: ["${X}", {X: {Fn::Split: [",", s]}}]}
)";
  // Seven rows for eight properties: C is missing because Fn::GetAZs may stand for the whole list
  // of a join, while E fails because there it is a single element.
  const std::vector<std::string> expected = {
      "E1022|B|Properties.B.Fn::Join.0|'Ref' is not supported as an argument to 'Fn::Join'",
      "E1022|B|Properties.E.Fn::Join.1.0|'Fn::GetAZs' is not supported as an argument to 'Fn::Join'",
      "E1017|B|Properties.F.Fn::Select.1|'Fn::Join' is not supported as an argument to 'Fn::Select'",
      "E1018|B|Properties.G.Fn::Split.1|'Fn::Cidr' is not supported as an argument to 'Fn::Split'",
      "E1021|B|Properties.H.Fn::Base64|'Fn::Split' is not supported as an argument to 'Fn::Base64'",
      "E1024|B|Properties.I.Fn::Cidr.1|'Fn::Join' is not supported as an argument to 'Fn::Cidr'",
      "E1019|B|Properties.J.Fn::Sub.1.X|'Fn::Split' is not supported as an argument to 'Fn::Sub'"};
  EXPECT_EQ(rows(intrinsic_defects(join_rows)), expected);
  // The raw string starts with a line break, so the Transform line can be put straight in front of
  // it and still end before Resources begins.
  std::string with_transform = "Transform: AWS::LanguageExtensions";
  with_transform += join_rows;
  EXPECT_EQ(rows(intrinsic_defects(with_transform)), expected);
}

// The transform widens the accepted kinds without lifting the check: Fn::GetAtt as a map key (C)
// and Fn::Split as an index (D) are still rejected. Property A is the counterpart of the E1017 row
// for Fn::Length in ArgumentKindsWithoutTransform.
TEST(IntrinsicChecks, ArgumentKindsWithTransform) {
  // The same Fn::Select index and Fn::FindInMap key pass once the transform is declared; the
  // default value of Fn::FindInMap is never an argument of this check.
  run_intrinsic_table({
      {"Select index and FindInMap keys widen",
       R"(
Transform: AWS::LanguageExtensions
Resources:
  B:
    Type: T
    Properties:
      A: {Fn::Select: [{Fn::Length: [a]}, [a]]}
      B: {Fn::FindInMap: [M, {Fn::Sub: "${AWS::Region}"}, {Fn::Select: [0, [k]]}, {DefaultValue: {Fn::Split: [",", s]}}]}
      C: {Fn::FindInMap: [M, {Fn::GetAtt: [X, Y]}, k]}
      D: {Fn::Select: [{Fn::Split: [",", "1"]}, [a]]}
)",
       {"E1011|B|Properties.C.Fn::FindInMap.1|'Fn::GetAtt' is not supported as an argument to 'Fn::FindInMap'",
        "E1017|B|Properties.D.Fn::Select.0|'Fn::Split' is not supported as an argument to 'Fn::Select'"}},
  });
}

// The two functions differ on an empty list: Fn::ToJsonString rejects it (A), Fn::Length accepts
// it (F). A rejected literal gets the general wording, while a rejected intrinsic is named and
// followed by the accepted ones, as the pairs B and D, and G and H, show.
TEST(IntrinsicChecks, ToJsonStringAndLengthArguments) {
  const char* with = R"(
Transform: [AWS::LanguageExtensions]
Resources:
  B:
    Type: T
    Properties:
      A: {Fn::ToJsonString: []}
      B: {Fn::ToJsonString: text}
      C: {Fn::ToJsonString: {Ref: P}}
      D: {Fn::ToJsonString: {Fn::Sub: x}}
      E: {Fn::ToJsonString: {k: v}}
      F: {Fn::Length: []}
      G: {Fn::Length: text}
      H: {Fn::Length: {Fn::Sub: x}}
      I: {Fn::Length: {Fn::GetAZs: ""}}
)";
  run_intrinsic_table({
      {"with the transform",
       with,
       {"E1031|B|Properties.A.Fn::ToJsonString|Fn::ToJsonString argument must be a non-empty array or object, or a supported intrinsic",
        "E1031|B|Properties.B.Fn::ToJsonString|Fn::ToJsonString argument must be a non-empty array or object, or a supported intrinsic",
        "E1031|B|Properties.D.Fn::ToJsonString|'Fn::Sub' is not supported as an argument to 'Fn::ToJsonString' - must be a non-empty array/object or one of Fn::FindInMap, Fn::GetAtt, Fn::GetAZs, Fn::If, Fn::Select, Fn::Split, Ref",
        "E1030|B|Properties.G.Fn::Length|Fn::Length argument must be an array or a list-producing intrinsic",
        "E1030|B|Properties.H.Fn::Length|'Fn::Sub' is not supported as an argument to 'Fn::Length' - must be an array or one of Ref, Fn::FindInMap, Fn::Split, Fn::If, Fn::GetAZs"}},
  });
  // Without the transform none of these argument findings appear; the functions themselves
  // are reported as needing the transform instead.
  std::string without = with;
  // Must repeat the Transform line of the template above exactly. If the text were not found,
  // replace would be given npos as its position and throw std::out_of_range.
  const std::string declared = "Transform: [AWS::LanguageExtensions]";
  // Another transform takes its place instead of none, so the test shows that the particular name
  // counts and not the mere presence of a Transform section.
  without.replace(without.find(declared), declared.size(), "Transform: [AWS::Serverless-2016-10-31]");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // covers E1030 and E1031, while rows such as F1030 do not match because of their first letter.
  for (const auto& r : rows(intrinsic_defects(without))) EXPECT_EQ(r.rfind("E103", 0), std::string::npos) << r;
}

// Under Resources the loop key itself takes the resource place and the path stays empty; under
// Outputs the resource is empty and the key ends a slash path. In the second case the transform
// also silences Fn::Length and the fourth element of Fn::FindInMap inside the loop body.
TEST(IntrinsicChecks, ForEachKeysNeedTheTransform) {
  run_intrinsic_table({
      {"loop keys under Resources and Outputs; a hyphen is not a loop name",
       R"(
Resources:
  Fn::ForEach::Subnets:
    - S
    - [a, b]
    - Subnet${S}: {Type: AWS::EC2::Subnet}
  Fn::ForEach::My-Loop:
    - S
    - [a]
    - X${S}: {Type: T}
Outputs:
  Fn::ForEach::Outs:
    - S
    - [a]
    - O${S}: {Value: v}
)",
       {"F1032|Fn::ForEach::Subnets||Fn::ForEach requires the AWS::LanguageExtensions transform, but it is not declared. Add 'Transform: AWS::LanguageExtensions' to use 'Fn::ForEach::Subnets'",
        "F1032||Outputs/Fn::ForEach::Outs|Fn::ForEach requires the AWS::LanguageExtensions transform, but it is not declared. Add 'Transform: AWS::LanguageExtensions' to use 'Fn::ForEach::Outs'"}},
      {"with the transform nothing of this kind is reported",
       R"(
Transform: AWS::LanguageExtensions
Resources:
  Fn::ForEach::Subnets:
    - S
    - [a, b]
    - Subnet${S}: {Type: AWS::EC2::Subnet, Properties: {L: {Fn::Length: [a]}, M: {Fn::FindInMap: [M, a, b, {DefaultValue: x}]}}}
)",
       {}},
  });
}

// Without the transform each use is reported where it stands, unless an enclosing call hides it.
// In the nesting case, A gives two rows, outer before inner, and B one for two nested Fn::Length
// calls. The join in C hides both functions, Fn::Sub in D hides Fn::Length but not
// Fn::ToJsonString, and Fn::Base64 in E makes Fn::Length visible again inside a join. Hidden here
// means no F row; the argument check may still report the call.
TEST(IntrinsicChecks, LanguageExtensionFunctionsWithoutTransform) {
  const std::string need_length =
      "F1030|{}|{}|Fn::Length requires the AWS::LanguageExtensions transform, but it is not declared. Add "
      "'Transform: AWS::LanguageExtensions' to use it";
  // Each replace fills the first pair of braces left, so the resource must go in before the path.
  // An empty resource is valid and gives two bars in a row, as for Outputs/O/Value.
  auto length_at = [&](std::string res, std::string path) {
    std::string s = need_length;
    s.replace(s.find("{}"), 2, res);
    s.replace(s.find("{}"), 2, path);
    return s;
  };
  auto json_at = [&](std::string res, std::string path) {
    return "F1031|" + res + "|" + path +
           "|Fn::ToJsonString requires the AWS::LanguageExtensions transform, but it is not declared. Add "
           "'Transform: AWS::LanguageExtensions' to use it";
  };
  run_intrinsic_table({
      {"value positions: property, metadata, output Value; not Export or a parameter Default",
       R"(
Parameters:
  P: {Type: String, Default: {Fn::Length: [a]}}
Resources:
  B:
    Type: T
    Metadata: {M: {Fn::Length: [a]}}
    Properties:
      A: {Fn::Length: [a]}
Outputs:
  O:
    Value: {Fn::Length: [a]}
    Export: {Name: {Fn::Length: [a]}}
)",
       {length_at("B", "Metadata.M"), length_at("B", "Properties.A"), length_at("", "Outputs/O/Value")}},
      {"nesting: outer first, Length of Length once, joins and selects hide them, Base64 uncovers them",
       R"(
Resources:
  B:
    Type: T
    Properties:
      A: {Fn::Length: {Fn::ToJsonString: [a]}}
      B: {Fn::Length: {Fn::Length: [a]}}
      C: {Fn::Join: [",", [{Fn::Length: [a]}, {Fn::ToJsonString: [a]}]]}
      D: {Fn::Sub: ["${X}${Y}", {X: {Fn::Length: [a]}, Y: {Fn::ToJsonString: [a]}}]}
      E: {Fn::Join: [",", [{Fn::Base64: {Fn::Length: [a]}}]]}
      F: {Fn::If: [C, {Fn::ToJsonString: [a]}, x]}
)",
       {// The argument-kind step runs first and rejects the functions as list elements and
        // Sub values.
        "E1022|B|Properties.C.Fn::Join.1.0|'Fn::Length' is not supported as an argument to 'Fn::Join'",
        "E1022|B|Properties.C.Fn::Join.1.1|'Fn::ToJsonString' is not supported as an argument to 'Fn::Join'",
        "E1019|B|Properties.D.Fn::Sub.1.X|'Fn::Length' is not supported as an argument to 'Fn::Sub'",
        length_at("B", "Properties.A"), json_at("B", "Properties.A.Fn::Length"), length_at("B", "Properties.B"),
        json_at("B", "Properties.D.Fn::Sub.1.Y"), length_at("B", "Properties.E.Fn::Join.1.0.Fn::Base64"),
        json_at("B", "Properties.F.Fn::If.1")}},
      {"Fn::FindInMap default value",
       R"(
Resources:
  B:
    Type: T
    Properties:
      A: {Fn::FindInMap: [M, a, b, {DefaultValue: x}]}
      B: {Fn::FindInMap: [M, a, b]}
)",
       {"F1101|B|Properties.A|Fn::FindInMap: the 'DefaultValue' element requires the AWS::LanguageExtensions transform; without it Fn::FindInMap accepts at most 3 elements"}},
  });
}

TEST(IntrinsicChecks, CreationPolicyForm) {
  // Never compares two different literals and so cannot hold; IsProd depends on a parameter and
  // can go either way. The templates below need both kinds to tell a dead branch from a possible
  // one.
  const char* conditions = R"(
Parameters:
  Env: {Type: String}
Conditions:
  Never: {Fn::Equals: [a, b]}
  IsProd: {Fn::Equals: [{Ref: Env}, prod]}
)";
  auto with = [&](const char* resources) { return std::string(conditions) + resources; };
  // The first template covers the value itself: A is reported, B is not because its resource can
  // never exist, and the plain list in D gives no row from this check. The second covers Fn::If,
  // where position 1 is the true branch and 2 the false one. In A even a Ref to AWS::NoValue is
  // rejected as a branch. In D the condition is written inline instead of named, and both branches
  // are judged although it compares equal literals.
  std::vector<std::string> texts = {
      with(R"(
Resources:
  A: {Type: T, CreationPolicy: {Fn::Sub: x}}
  B: {Type: T, Condition: Never, CreationPolicy: {Fn::Sub: x}}
  C: {Type: T, CreationPolicy: {ResourceSignal: {Count: 1}}}
  D: {Type: T, CreationPolicy: [1]}
)"),
      with(R"(
Resources:
  A:
    Type: T
    CreationPolicy: {Fn::If: [IsProd, {ResourceSignal: {}}, {Ref: AWS::NoValue}]}
  B:
    Type: T
    CreationPolicy: {Fn::If: [Never, [1], {ResourceSignal: {}}]}
  C:
    Type: T
    CreationPolicy: {Fn::If: [IsProd, {Fn::If: [Never, 1, true]}, [x]]}
  D:
    Type: T
    CreationPolicy: {Fn::If: [{Fn::Equals: [a, a]}, "s", null]}
  E:
    Type: T
    CreationPolicy: {Fn::If: [IsProd, {Fn::If: [IsProd, {}, 1]}, {Fn::If: [IsProd, [2], {}]}]}
  F:
    Type: T
    Condition: IsProd
    CreationPolicy: {Fn::If: [IsProd, {}, 3]}
)"),
  };
  // Matched to the templates by position, so a template added above needs its own list here;
  // otherwise the loop would read past the end of this vector.
  std::vector<std::vector<std::string>> expected = {
      {"F1101|A|CreationPolicy|Fn::Sub is not supported as a top-level CreationPolicy value; CreationPolicy must be an object or Fn::If returning an object"},
      {"F1101|A|CreationPolicy.Fn::If.2|Fn::If branch in CreationPolicy must be an object, got Ref",
       // Never=true cannot hold, so only the false branch of the inner Fn::If is judged.
       "F1101|C|CreationPolicy.Fn::If.1.Fn::If.2|Fn::If branch in CreationPolicy must be an object, got a boolean",
       "F1101|C|CreationPolicy.Fn::If.2|Fn::If branch in CreationPolicy must be an object, got a list",
       "F1101|D|CreationPolicy.Fn::If.1|Fn::If branch in CreationPolicy must be an object, got a string",
       "F1101|D|CreationPolicy.Fn::If.2|Fn::If branch in CreationPolicy must be an object, got null"},
      // E and F: a branch on a condition the enclosing branch, or the resource's own Condition,
      // set the other way is never taken.
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows(intrinsic_defects(texts[i])), expected[i]);
  }
}

// The template is written in the reverse of the report order: CreationPolicy, Fn::Length,
// Fn::Join, then the condition. The findings must come out as condition nesting, argument kinds,
// missing transform and CreationPolicy form, which a single walk over the nodes in template order
// would not produce.
TEST(IntrinsicChecks, StepsKeepTheirOrder) {
  // Findings of a later step follow all findings of an earlier one, whatever the node order.
  auto got = rows(intrinsic_defects(R"(
Resources:
  B:
    Type: T
    CreationPolicy: {Ref: X}
    Properties:
      A: {Fn::Length: [a]}
      B: {Fn::Join: [{Ref: D}, [a]]}
Conditions:
  C: {Fn::Not: [{Fn::Contains: [[a], b]}]}
)"));
  // Stops the test on a wrong count, since the lines below index all four rows.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].substr(0, 5), "E9101");
  EXPECT_EQ(got[1].substr(0, 5), "E1022");
  EXPECT_EQ(got[2].substr(0, 5), "F1030");
  EXPECT_EQ(got[3], "F1101|B|CreationPolicy|Ref is not supported as a top-level CreationPolicy value; CreationPolicy must be an object or Fn::If returning an object");
}

TEST(IntrinsicChecks, IdsOutsideTheArenaAreLiterals) {
  // A hand-made call whose arguments point nowhere: every argument is the Null placeholder.
  tm::Arena arena;
  // The ids 1000 and 1001 were never allocated, so both the delimiter and the list of this join
  // lead nowhere.
  NodeId join = arena.alloc({tm::ROOT_PATH, tm::Node(tm::IntrinsicFn::join(1000, 1001)), tm::SourceSpan::none()});
  NodeId len = arena.alloc({tm::ROOT_PATH, tm::Node(tm::IntrinsicFn(tm::IntrinsicFn::Length{2000})), tm::SourceSpan::none()});
  std::vector<tm::ParseDefect> defects;
  ck::check_regions_and_argument_kinds(arena, false, defects);
  // A Null placeholder is not an intrinsic call, so the argument kinds step finds nothing to
  // reject in the join or in the Fn::Length.
  EXPECT_TRUE(defects.empty());
  ck::check_json_string_and_length_arguments(arena, defects);
  // Null is not an array either, so here the missing argument does give a finding, with the
  // wording used for literals.
  ASSERT_EQ(defects.size(), 1u);
  EXPECT_EQ(defects[0].message, "Fn::Length argument must be an array or a list-producing intrinsic");
  // Emptied so that the Fn::Length argument finding does not count towards the next size check.
  defects.clear();
  // Visiting an id outside the arena must add nothing. The single finding expected after both
  // calls therefore comes from the next line, where the Fn::Length node itself is visited and its
  // own missing argument adds no second one.
  tm::language_extensions::visit_child(arena, 5000, true, true, defects);
  tm::language_extensions::visit_value(arena, len, *arena.node(len).as_intrinsic(), true, true, defects);
  ASSERT_EQ(defects.size(), 1u);
  EXPECT_EQ(defects[0].rule_id, "F1030");
  (void)join;
}

}  // namespace

// Dynamic-reference checks over small templates: syntax of the last reference of a string,
// where secure references may stand, and references written with blanks.
#include <gtest/gtest.h>

#include "check_fixture.hpp"
#include "formwork/template_model/checks/dynamic_reference_checks.hpp"

namespace {

using namespace check_fixture;
namespace ck = formwork::template_model::checks;

// Rows come back in the order the check reports them, so each table fixes that order. A text that
// does not parse makes load throw, which fails the test instead of passing as a template without
// defects.
std::vector<std::string> run_checks(std::string_view text) {
  Loaded l = load(text);
  std::vector<tm::ParseDefect> defects;
  ck::check_dynamic_references(l.ir.arena, l.ir.resources, defects);
  return rows(defects);
}

// One template and its expected rows in the format of check_fixture::row; an empty list means that
// nothing may be reported.
struct DynamicRefCase {
  const char* name;
  const char* text;
  std::vector<std::string> expected;
};

// EXPECT_EQ lets the later cases run after a mismatch, and the trace names the case that failed.
void run_table(const std::vector<DynamicRefCase>& cases) {
  for (const DynamicRefCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_checks(c.text), c.expected);
  }
}

// Parts are counted between colons with `resolve` as the first: {{resolve:ssm}} has two, one short
// of the minimum. The second part must be a known service, and for secretsmanager the fourth must
// be SecretString or empty, so 'Other' fails. Braces without `resolve` are no reference at all.
TEST(DynamicReferenceChecks, Syntax) {
  // Order inside a string matters: a good reference followed by a bad one is reported, while the
  // reverse passes. The condition C is declared nowhere, which this check does not mind.
  run_table({
      {"well-formed references pass; too few parts and unknown services fail",
       R"(
Resources:
  B:
    Type: T
    Properties:
      A: "{{resolve:ssm:MyParam}}"
      B: "{{resolve:ssm}}"
      C: "{{resolve:vault:x}}"
      D: "{{resolve:secretsmanager:MySecret:SecretString:password}}"
      E: "{{resolve:secretsmanager:MySecret:Other:password}}"
      F: "not {{a reference}}"
)",
       {"E1050|B|Properties.B|Dynamic reference '{{resolve:ssm}}' must have at least 3 parts",
        R"(E1050|B|Properties.C|'vault' is not one of ["ssm", "ssm-secure", "secretsmanager"])",
        "E1050|B|Properties.E|'Other' is not one of ['SecretString', '']"}},
      {"only the last reference of a string is judged",
       R"(
Resources:
  B:
    Type: T
    Properties:
      A: "{{resolve:ssm:Good}} then {{resolve:ssm}}"
      B: "{{resolve:ssm}} then {{resolve:ssm:Good}}"
)",
       {"E1050|B|Properties.A|Dynamic reference '{{resolve:ssm}}' must have at least 3 parts"}},
      {"inside Fn::Join it is not looked at, inside Fn::If it is",
       R"(
Resources:
  B:
    Type: T
    Properties:
      A: {Fn::Join: ["", ["{{resolve:ssm}}"]]}
      B: {Fn::If: [C, "{{resolve:ssm}}", x]}
)",
       {"E1050|B|Properties.B.Fn::If.1|Dynamic reference '{{resolve:ssm}}' must have at least 3 parts"}},
  });
}

TEST(DynamicReferenceChecks, Placement) {
  // The raw strings below spell this reference out again, so a change here must be made there too.
  const std::string secure = "{{resolve:ssm-secure:Pw}}";
  // Findings in a resource carry its name and a dotted path below it. Outside the resources the
  // name is empty and the path is the full one with slashes, as in "Parameters/P/Default".
  auto e1027 = [&](std::string res, std::string path) {
    return "E1027|" + res + "|" + path + "|Dynamic reference '" + secure +
           "' to SSM secure strings can only be used in resource properties";
  };
  // Db2 passes because Fn::If and its branch index drop out of the path, leaving
  // MasterUserPassword as in Db; Stack passes with its list index read as `*`. A secretsmanager
  // reference in a parameter default gives no row, though ssm-secure there does. For ssm, an
  // output's Value is allowed and its Export name is not. Placement looks at the whole string, not
  // just its last reference: ssm-secure found in it silences the other two placement rules.
  run_table({
      {"ssm-secure: password properties only",
       R"(
Parameters:
  P: {Type: String, Default: "{{resolve:ssm-secure:Pw}}"}
Resources:
  Db:
    Type: AWS::RDS::DBInstance
    Metadata: {M: "{{resolve:ssm-secure:Pw}}"}
    Properties:
      MasterUserPassword: "{{resolve:ssm-secure:Pw}}"
      Tags: [{Key: k, Value: "{{resolve:ssm-secure:Pw}}"}]
  Db2:
    Type: AWS::RDS::DBInstance
    Properties:
      MasterUserPassword: {Fn::If: [C, "{{resolve:ssm-secure:Pw}}", {Ref: AWS::NoValue}]}
  Db3:
    Type: AWS::RDS::DBInstance
    Properties:
      MasterUserPassword: {Fn::Sub: ["${V}", {V: "{{resolve:ssm-secure:Pw}}"}]}
  NoType:
    Properties:
      MasterUserPassword: "{{resolve:ssm-secure:Pw}}"
  Stack:
    Type: AWS::OpsWorks::Stack
    Properties:
      RdsDbInstances: [{DbPassword: "{{resolve:ssm-secure:Pw}}"}]
Outputs:
  O: {Value: "{{resolve:ssm-secure:Pw}}"}
)",
       {e1027("", "Parameters/P/Default"), e1027("Db", "Metadata.M"), e1027("Db", "Properties.Tags.0.Value"),
        // The variable name of Fn::Sub stays in the normalised path.
        e1027("Db3", "Properties.MasterUserPassword.Fn::Sub.1.V"),
        // A resource without a string Type normalises to an empty type.
        e1027("NoType", "Properties.MasterUserPassword"), e1027("", "Outputs/O/Value")}},
      {"secretsmanager and ssm in metadata and outputs",
       R"(
Parameters:
  P: {Type: String, Default: "{{resolve:secretsmanager:S}}"}
Resources:
  B:
    Type: T
    Metadata: {M: "{{resolve:secretsmanager:S}}"}
    Properties: {A: "{{resolve:secretsmanager:S}}", B: "{{resolve:ssm:X}}"}
Outputs:
  V: {Value: "{{resolve:secretsmanager:S}}"}
  W: {Value: "{{resolve:ssm:X}}"}
  X: {Value: v, Export: {Name: "{{resolve:ssm:X}}"}}
  Y: {Value: v, Export: {Name: "x{{resolve:secretsmanager:S}}"}}
)",
       {"E1051|B|Metadata.M|Dynamic reference '{{resolve:secretsmanager:S}}' to secrets manager can only be used in resource properties",
        "E1051||Outputs/V/Value|Dynamic reference '{{resolve:secretsmanager:S}}' to secrets manager can only be used in resource properties",
        "E1052||Outputs/X/Export/Name|Dynamic reference '{{resolve:ssm:X}}' to SSM parameters is not allowed here",
        "E1051||Outputs/Y/Export/Name|Dynamic reference 'x{{resolve:secretsmanager:S}}' to secrets manager can only be used in resource properties"}},
      {"an E1027 string reports neither E1051 nor E1052",
       R"(
Outputs:
  X: {Value: v, Export: {Name: "{{resolve:ssm:A}}{{resolve:secretsmanager:B}}{{resolve:ssm-secure:C}}"}}
)",
       {"E1027||Outputs/X/Export/Name|Dynamic reference '{{resolve:ssm:A}}{{resolve:secretsmanager:B}}{{resolve:ssm-secure:C}}' to SSM secure strings can only be used in resource properties"}},
  });
}

TEST(DynamicReferenceChecks, BlanksAndOrderWithinAString) {
  run_table({
      {"a blank right after the braces is reported once per string",
       "Resources:\n  B:\n    Type: T\n    Properties:\n"
       "      A: \"{{ resolve:ssm:Name}}\"\n"
       "      B: \"{{resolve :ssm:Name}}\"\n"
       "      C: \"{{resolve:ssm:Name}}\"\n"
       "      D: \"{{ resolve:vault:Name}}\"\n"
       "      E: \"{{\\u3000resolve \\t: ssm-secure :x}} {{ resolve:ssm:y}}\"\n",
       {"W1053|B|Properties.A|'{{ resolve:ssm:Name}}' has spaces and will not be resolved as a dynamic reference. Remove spaces from '{{resolve:...}}'",
        "W1053|B|Properties.E|'{{\u3000resolve \t: ssm-secure :x}} {{ resolve:ssm:y}}' has spaces and will not be resolved as a dynamic reference. Remove spaces from '{{resolve:...}}'"}},
      {"one string can carry a syntax, a placement and a blank finding, in that order",
       R"(
Outputs:
  O: {Value: "{{ resolve:ssm:x}} {{resolve:secretsmanager:S:Bad}}"}
)",
       {"E1050||Outputs/O/Value|'Bad' is not one of ['SecretString', '']",
        "E1051||Outputs/O/Value|Dynamic reference '{{ resolve:ssm:x}} {{resolve:secretsmanager:S:Bad}}' to secrets manager can only be used in resource properties",
        "W1053||Outputs/O/Value|'{{ resolve:ssm:x}} {{resolve:secretsmanager:S:Bad}}' has spaces and will not be resolved as a dynamic reference. Remove spaces from '{{resolve:...}}'"}},
  });
}

// The resource name gives way to its type, and list indexes become `*`. Fn::If takes the one
// component after it out of the path, Fn::Select the two after it: P, Fn::Select, 1, 0, Q shrinks
// to P/Q.
TEST(DynamicReferenceChecks, NormalisedPaths) {
  struct P {
    std::vector<std::string_view> components;
    const char* expected;
  };
  // What counts as an index is tested at its edges: "+7" does, while a lone "+" does not.
  // 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit integer can hold,
  // so it stays as a plain name.
  std::vector<P> cases = {
      {{"Resources", "S", "Properties", "RdsDbInstances", "0", "DbPassword"},
       "Resources/AWS::OpsWorks::Stack/Properties/RdsDbInstances/*/DbPassword"},
      {{"Resources", "S", "Properties", "P", "Fn::If", "1", "Q"}, "Resources/AWS::OpsWorks::Stack/Properties/P/Q"},
      {{"Resources", "S", "Properties", "P", "Fn::Select", "1", "0", "Q", "+7", "18446744073709551616"},
       "Resources/AWS::OpsWorks::Stack/Properties/P/Q/*/18446744073709551616"},
      {{"Resources", "S", "Properties", "Fn::ForEach::X", "+"}, "Resources/AWS::OpsWorks::Stack/Properties/Fn::ForEach::X/+"},
  };
  for (const P& c : cases)
    EXPECT_EQ(ck::normalised_property_path(c.components, "AWS::OpsWorks::Stack"), c.expected);
}

TEST(DynamicReferenceChecks, ShortAndBrokenTextsAreSafe) {
  // Hand-made strings the readers would not produce (cut multi-byte characters) and texts
  // that end right after the braces.
  struct S {
    std::string text;
    // Only rule ids are compared, which leaves open how a message shows a cut character.
    std::vector<std::string> rules;
  };
  // \xE2\x80 is the start of a three-byte character, so its blank is incomplete and not reported.
  // \xE3\x80\x80 is the whole ideographic space and counts as a blank, even with a cut character
  // at the end and no closing braces. {{resolve:}} gives a single finding. In a new case, mind
  // that a hex escape swallows any hex digits right after it.
  std::vector<S> cases = {
      {"{{", {}},
      {"{{}}", {}},
      {"}}{{", {}},
      {"{{ ", {}},
      {"{{\xE2\x80", {}},
      {"{{\xE3\x80\x80resolve:ssm:\xC2", {"W1053"}},
      {"{{resolve:}}", {"E1050"}},
      {"{{resolve:ssm:a}}}}", {}},
  };
  for (const S& c : cases) {
    SCOPED_TRACE(c.text);
    tm::Arena arena;
    // Path ids belong to the table that made them, so the path is interned again for each new
    // arena.
    tm::PathId path = arena.paths().intern("Resources/B/Properties/A");
    arena.alloc({path, tm::Node(tm::Node::String{c.text}), tm::SourceSpan::none()});
    std::vector<tm::ParseDefect> defects;
    // There is no resources section to look up a type in; none of these strings holds an
    // ssm-secure reference, whose placement depends on that type.
    ck::check_dynamic_references(arena, tm::NO_NODE, defects);
    std::vector<std::string> rules;
    for (const auto& d : defects) rules.push_back(d.rule_id);
    EXPECT_EQ(rules, c.rules);
  }
}

}  // namespace

// The alternatives of a few named properties of a resource: each property read at its own path
// (the Fn::If on the way to it and the choices inside its value), joined with the others where
// the scenarios can hold together, a parameter's value taken once wherever it stands, a
// member a branch removes left out.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/property_alternatives.hpp"
#include "queries_support.hpp"

namespace property_alternatives_test {

namespace tm = formwork::template_model::model;
using queries_test::build_model;

constexpr std::string_view kTemplate = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod]}
Conditions:
  C: !Equals [!Ref Env, prod]
  NotC: !Not [!Condition C]
  D: !Equals [!Ref AWS::Region, us-east-1]
Resources:
  R:
    Type: T
    Properties:
      A: !If [C, x, y]
      B: z
      Same: !If [C, '1', '2']
      Opposite: !If [NotC, p, q]
      Removed: !If [D, !Ref AWS::NoValue, kept]
      First: !Ref Env
      Second: !Ref Env
      Inner: [a, !If [D, b, c]]
      Other1: !If [D, o, p]
      Other2: !If [C, o, p]
      Third: !If [D, !Ref Env, other]
      Pointer: !Ref Bare
  Guarded:
    Type: T
    Condition: C
    Properties:
      A: !If [C, x, y]
  Whole:
    Type: T
    Properties: !If [C, {A: x}, {A: y, B: z}]
  Bare:
    Type: T
)";

// Each alternative as "<members as JSON> <scenario>", in the order given.
std::vector<std::string> rendered(const tm::SemanticModel& m, std::string_view id,
                                  std::vector<std::string_view> names) {
  std::vector<std::string> out;
  const auto got = tm::property_alternatives(m, id, names, 64);
  EXPECT_FALSE(got.curtailed);
  for (const auto& [set, scenario] : got.alternatives) {
    formwork::Json members = formwork::Json::object();
    for (const auto& [name, value] : set) members[name] = value.has_parts ? value.value : formwork::Json("?");
    std::string line = members.dump();
    for (const auto& [name, truth] : scenario.entries()) line += " " + std::string(truth ? "" : "!") + name;
    out.push_back(std::move(line));
  }
  return out;
}

TEST(PropertyAlternatives, EachNamedPropertyAtItsOwnPath) {
  const auto m = build_model(kTemplate);
  ASSERT_TRUE(m);
  struct Case {
    const char* name;
    std::string_view id;
    std::vector<std::string_view> names;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a branch beside a plain value", "R", {"B", "A"}, {R"({"A":"x","B":"z"} C)", R"({"A":"y","B":"z"} !C)"}},
      {"one condition in two properties is decided once", "R", {"A", "Same"},
       {R"({"A":"x","Same":"1"} C)", R"({"A":"y","Same":"2"} !C)"}},
      {"conditions that cannot hold together are not joined", "R", {"A", "Opposite"},
       {R"({"A":"x","Opposite":"q"} C !NotC)", R"({"A":"y","Opposite":"p"} !C NotC)"}},
      {"a removed member is left out", "R", {"Removed"}, {R"({} D)", R"({"Removed":"kept"} !D)"}},
      // C compares the parameter: each of its values holds where its choice can.
      {"a parameter has one value wherever it stands", "R", {"First", "Second"},
       {R"({"First":"dev","Second":"dev"} !C NotC)", R"({"First":"prod","Second":"prod"} C !NotC)"}},
      {"a parameter a branch chooses takes the value it has elsewhere", "R", {"First", "Third"},
       {R"({"First":"dev","Third":"dev"} !C D NotC)", R"({"First":"dev","Third":"other"} !C !D NotC)",
        R"({"First":"prod","Third":"prod"} C D !NotC)", R"({"First":"prod","Third":"other"} C !D !NotC)"}},
      {"choices inside the value read", "R", {"Inner"}, {R"({"Inner":["a","b"]} D)", R"({"Inner":["a","c"]} !D)"}},
      {"a reference is set, with no parts to judge", "R", {"Pointer", "B"}, {R"({"B":"z","Pointer":"?"})"}},
      {"a property never set", "R", {"B", "Missing"}, {R"({"B":"z"})"}},
      {"the resource's Condition rules a branch out", "Guarded", {"A"}, {R"({"A":"x"} C)"}},
      {"a whole-Properties Fn::If", "Whole", {"A", "B"}, {R"({"A":"x"} C)", R"({"A":"y","B":"z"} !C)"}},
      {"no Properties: one alternative setting nothing", "Bare", {"A"}, {"{}"}},
      {"an unknown resource", "Nope", {"A"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rendered(*m, c.id, c.names), c.expected);
  }
}

// Properties not named are never split: their conditions add no alternative.
TEST(PropertyAlternatives, OnlyTheNamedPropertiesAreSplit) {
  std::string text = "Conditions:\n";
  std::string properties;
  for (int i = 0; i < 40; ++i) {
    text += "  C" + std::to_string(i) + ": !Equals [!Ref AWS::Region, r" + std::to_string(i) + "]\n";
    properties += "      P" + std::to_string(i) + ": !If [C" + std::to_string(i) + ", a, b]\n";
  }
  text += "Resources:\n  R:\n    Type: T\n    Properties:\n      Named: n\n" + properties;
  const auto m = build_model(text);
  ASSERT_TRUE(m);
  const std::array<std::string_view, 2> names{"Named", "P0"};
  const auto got = tm::property_alternatives(*m, "R", names, 64);
  EXPECT_FALSE(got.curtailed);
  EXPECT_EQ(got.alternatives.size(), 2u);
}

}  // namespace property_alternatives_test

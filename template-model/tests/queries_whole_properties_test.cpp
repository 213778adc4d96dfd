// A whole Properties chosen by Fn::If: the model reads it property by property (one Fn::If per
// property, paths in that form and back), the names a whole Fn::If it cannot read so writes, and
// whether an intrinsic function builds a list property in the branch an alternative of it is
// read under.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/model/chosen_lists.hpp"
#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"
#include "queries_support.hpp"

namespace {

namespace tm = formwork::template_model::model;
using formwork::template_model::resolved_value::ConditionScenario;
using queries_test::build_model;

constexpr std::string_view kWholePropertiesTemplate = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod]}
  Name: {Type: String}
Conditions:
  C: !Equals [!Ref Env, prod]
  D: !Equals [!Ref Env, dev]
  Never: !Equals [a, b]
Resources:
  Whole:
    Type: AWS::EC2::Instance
    Properties: !If
      - C
      - {ImageId: !Ref Name, SecurityGroupIds: [sg-1, sg-1]}
      - !If [D, {SecurityGroupIds: [sg-1, !Ref Name], SubnetId: s}, {KeyName: k}]
  Pruned:
    Type: AWS::EC2::Instance
    Properties: !If [Never, {Unreachable: 1}, {KeyName: k}]
  Removed:
    Type: AWS::EC2::Instance
    Properties: !If [C, {KeyName: k}, !Ref AWS::NoValue]
  Opaque:
    Type: AWS::EC2::Instance
    Properties: !If [C, {KeyName: k}, !If [D, {ImageId: ami-12345678}, !Ref Name]]
  Written:
    Type: AWS::EC2::Instance
    Properties:
      SecurityGroupIds: !If [C, [sg-1, sg-1], [!Sub 'sg-${Name}']]
)";

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += name + ";";
  return out;
}

TEST(WholeProperties, NamesEveryBranchWrites) {
  const auto m = build_model(kWholePropertiesTemplate);
  ASSERT_TRUE(m);
  struct NameCase {
    std::string_view id;
    std::string names;
  };
  const NameCase cases[] = {
      // Branches that are all objects (or AWS::NoValue) are read property by property: the
      // model keeps one Fn::If per property, and no whole-Properties Fn::If is left.
      {"Whole", ""},
      {"Pruned", ""},
      {"Removed", ""},
      // A branch that is no object keeps the Fn::If whole: each name once, in the order first
      // met, the true branch first, nested branches included; Env allows only dev and prod, so
      // the branch neither C nor D chooses never holds.
      {"Opaque", "KeyName;ImageId;"},
      // Properties written out are not chosen whole.
      {"Written", ""},
      {"Nope", ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(joined(tm::chosen_property_names(*m, c.id)), c.names) << c.id;
}

TEST(WholeProperties, IntrinsicsCountOnlyInTheBranchAnAlternativeHoldsUnder) {
  const auto m = build_model(kWholePropertiesTemplate);
  ASSERT_TRUE(m);
  struct IntrinsicCase {
    std::string_view id;
    ConditionScenario scenario;
    bool built;
  };
  const IntrinsicCase cases[] = {
      // Any branch at all for the empty scenario.
      {"Whole", {}, true},
      {"Whole", {{"C", true}}, false},
      {"Whole", {{"C", false}, {"D", true}}, true},
      {"Whole", {{"C", false}}, true},
      {"Written", {}, true},
      {"Written", {{"C", true}}, false},
      {"Written", {{"C", false}}, true},
  };
  for (const IntrinsicCase& c : cases)
    EXPECT_EQ(tm::built_by_intrinsic_in_a_branch(*m, c.id, "Properties.SecurityGroupIds", c.scenario), c.built)
        << c.id << " " << c.scenario.size();
}

constexpr std::string_view kNestedTemplate = R"(
Parameters:
  Name: {Type: String}
  Env: {Type: String}
Conditions:
  C: !Equals [!Ref Env, prod]
  D: !Equals [!Ref Env, dev]
Resources:
  Nested:
    Type: AWS::EC2::Instance
    Properties: !If
      - C
      - {ImageId: ami-1, KeyName: !Ref Name, SubnetId: !If [C, s1, s2]}
      - !If [D, {ImageId: ami-2, KeyName: !Ref Name}, {KeyName: !Ref Name}]
)";

TEST(WholeProperties, ReadPropertyByProperty) {
  const auto m = build_model(kNestedTemplate);
  ASSERT_TRUE(m);
  const auto* r = m->resources.find("Nested");
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->properties_chosen);
  // Names in the order first met; a property every branch writes alike is written directly; an
  // inner Fn::If on a condition an outer branch decided takes that side.
  std::vector<std::string> names;
  std::vector<std::string> values;
  for (const auto& [name, value] : r->properties) {
    names.push_back(name);
    values.push_back(formwork::template_model::serialization::resolved_value_to_json(*value).dump());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ImageId", "KeyName", "SubnetId"}));
  EXPECT_EQ(values[0],
            R"({"__conditional":"C","__if_true":"ami-1","__if_false":{"__conditional":"D","__if_true":"ami-2","__if_false":null}})");
  EXPECT_EQ(values[1], R"({"__dynamic":"parameter Name value unknown","__param_type":"String"})");
  EXPECT_EQ(values[2], R"({"__conditional":"C","__if_true":"s1","__if_false":null})");

  struct FormCase {
    std::string_view authored;
    std::vector<std::string> paths;  // each path, then "-" and the conditions it drops
  };
  const FormCase forms[] = {
      {"Properties.Fn::If.2.Fn::If.1.ImageId", {"Properties.ImageId.Fn::If.2.Fn::If.1"}},
      {"Properties.Fn::If.1.SubnetId.Fn::If.1", {"Properties.SubnetId.Fn::If.1.Fn::If.1"}},
      // Written alike in every branch: the steps of both levels go.
      {"Properties.Fn::If.2.Fn::If.2.KeyName", {"Properties.KeyName-C-D"}},
      // A path that ends at a branch names every property.
      {"Properties.Fn::If.1", {"Properties.ImageId.Fn::If.1", "Properties.KeyName-C", "Properties.SubnetId.Fn::If.1"}},
      // Paths that take no branch of the whole Fn::If stay as they are.
      {"Properties", {"Properties"}},
      {"Properties.Fn::If.0", {"Properties.Fn::If.0"}},
      {"DeletionPolicy", {"DeletionPolicy"}},
  };
  for (const FormCase& c : forms) {
    std::vector<std::string> got;
    for (const auto& form : tm::property_form_paths(*r, c.authored)) {
      std::string text = form.path;
      for (const std::string& d : form.dropped) text += "-" + d;
      got.push_back(text);
    }
    EXPECT_EQ(got, c.paths) << c.authored;
  }

  struct AuthoredCase {
    std::string_view path;
    std::optional<bool> c;  // the side of C the finding holds under
    std::string_view authored;
  };
  const AuthoredCase back[] = {
      {"Properties.ImageId.Fn::If.2.Fn::If.1", std::nullopt, "Properties.Fn::If.2.Fn::If.1.ImageId"},
      {"Properties.SubnetId.Fn::If.1", std::nullopt, "Properties.Fn::If.1.SubnetId"},
      // Written alike: read where the true branch writes it.
      {"Properties.KeyName", std::nullopt, "Properties.Fn::If.1.KeyName"},
      // No branch named where the branches differ: the finding's scenario picks one, if it can.
      {"Properties.ImageId", std::nullopt, "Properties.ImageId"},
      {"Properties.SubnetId", true, "Properties.Fn::If.1.SubnetId"},
      {"Properties.ImageId", false, "Properties.ImageId"},  // D is left open
      {"Properties.Unknown", std::nullopt, "Properties.Unknown"},
  };
  for (const AuthoredCase& c : back) {
    const auto decided = [&c](std::string_view condition) -> std::optional<bool> {
      return condition == "C" ? c.c : std::nullopt;
    };
    EXPECT_EQ(tm::authored_property_path(*m, "Nested", c.path, decided), c.authored) << c.path;
  }

  // The references of the branches that write a property alike are one edge, under no branch.
  std::vector<std::string> edges;
  for (const auto& e : m->reference_graph.edges())
    if (e.source == "Nested" && e.target == "Name") edges.push_back(e.source_path + "|" + e.condition_context.value_or("-"));
  EXPECT_EQ(edges, (std::vector<std::string>{"Properties.KeyName|-"}));
}

// Past MAX_DISTRIBUTED_BRANCHES branches and levels the whole Properties stays one Fn::If, read
// through the whole-Properties readers: each property would be read once per branch.
TEST(WholeProperties, ManyBranchesStayWhole) {
  const auto nested = [](int depth) {
    std::string value = "{KeyName: k}";
    for (int i = 0; i < depth; ++i) value = "!If [C, " + value + ", " + value + "]";
    return value;
  };
  struct Case {
    int depth;
    bool read_per_property;
  };
  // 2^depth leaves and 2^depth - 1 levels: 63 at depth 5, 127 at depth 6.
  for (const Case c : {Case{5, true}, Case{6, false}}) {
    const std::string text = std::string(R"(
Parameters:
  Env: {Type: String}
Conditions:
  C: !Equals [!Ref Env, prod]
Resources:
  Deep:
    Type: AWS::EC2::Instance
    Properties: )") + nested(c.depth) + "\n";
    const auto m = build_model(text);
    ASSERT_TRUE(m);
    const auto* r = m->resources.find("Deep");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(static_cast<bool>(r->properties_chosen), c.read_per_property) << c.depth;
    EXPECT_EQ(r->properties.find("Fn::If") != nullptr, !c.read_per_property) << c.depth;
  }
}

}  // namespace

// A value the model holds in many places (a serverless global that every function takes) is
// walked and converted once per evaluation: the built-in rules' walks and the caller rules'
// input grow with the template, not with globals times functions, and every holder still gets
// its findings at its own paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../../template-model/tests/hostile_shapes.hpp"
#include "engine_support.hpp"
#include "formwork/cel/value.hpp"
#include "formwork/cel_engine/custom_rules.hpp"
#include "formwork/cel_engine/rules/shared_walks.hpp"
#include "formwork/validation_engine/engine/input_document.hpp"
#include "native_rule_support.hpp"

namespace {

using namespace engine_test;

// The rules whose walks read the shared environment.
const std::set<std::string> kSharedValuesRules = {"W1053", "W2501", "E1015"};

std::vector<std::string> shared_values_lines(const ce::CelEngine& engine, const std::string& text) {
  const auto model = model_of(text);
  if (model == nullptr) return {};
  auto findings = engine.evaluate_rules(model, {});
  EXPECT_TRUE(findings.ok());
  std::vector<std::string> lines;
  if (!findings.ok()) return lines;
  for (const auto& d : findings.value()) {
    if (kSharedValuesRules.contains(d.rule_id)) lines.push_back(native_rule_test::finding_line(d));
  }
  return lines;
}

std::string with_id(std::string line, std::string_view id) {
  for (auto at = line.find("F0"); at != std::string::npos; at = line.find("F0", at + id.size())) line.replace(at, 2, id);
  return line;
}

// Each function that takes the global gets the findings one function alone gets, at its own
// paths, in the same order.
TEST(EngineSharedValues, EachHolderOfASharedValueGetsItsOwnFindings) {
  const ce::CelEngine engine = build();
  const std::vector<std::string> alone = shared_values_lines(engine, fw_hostile::sam_globals_with_findings(1));
  ASSERT_FALSE(alone.empty());
  bool spaced = false;
  for (const std::string& line : alone) spaced = spaced || line.starts_with("W1053 | F0.Properties.Environment.Variables.Spaced");
  EXPECT_TRUE(spaced) << ::testing::PrintToString(alone);

  const std::vector<std::string> three = shared_values_lines(engine, fw_hostile::sam_globals_with_findings(3));
  std::multiset<std::string> expected;
  for (const char* id : {"F0", "F1", "F2"}) {
    for (const std::string& line : alone) expected.insert(with_id(line, id));
  }
  EXPECT_EQ(std::multiset<std::string>(three.begin(), three.end()), expected);
}

// n global variables taken by n functions: the walks of the built-in rules and the caller
// rule's input grow about 4x from n to 4n, not 16x.
TEST(EngineSharedValues, ASharedValueIsWalkedAndConvertedOncePerEvaluation) {
  const ce::CelEngine builtin = build();
  const ce::CelEngine caller = build({{cel_file("r.json", {R"({"rule_id":"C1","resource_type":"AWS::Serverless::Function",
      "expression":"properties.Environment.Variables.V1 == 'x' && resolved_properties.Environment.Variables.V0 == 'x'",
      "message":"{name}","severity":"INFO"})"})}});
  struct Row {
    const char* shape;
    const ce::CelEngine* engine;
    std::uint64_t (*counter)();
    std::size_t findings_per_function;
  };
  const Row rows[] = {
      {"built-in rules' walks", &builtin, formwork::cel_engine::rules::test_hooks::walked_nodes, 0},
      {"caller rule's input", &caller, formwork::cel_engine::test_hooks::converted_json_nodes, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shape);
    const auto work = [&row](std::size_t n) {
      const auto model = model_of(fw_hostile::sam_globals_product(n));
      if (model == nullptr) return std::uint64_t{0};
      const std::uint64_t before = row.counter();
      auto findings = row.engine->evaluate_rules(model, {});
      EXPECT_TRUE(findings.ok());
      if (row.findings_per_function != 0 && findings.ok()) {
        std::size_t fired = 0;
        for (const auto& d : findings.value()) fired += d.rule_id == "C1" ? 1 : 0;
        EXPECT_EQ(fired, n * row.findings_per_function);
      }
      return row.counter() - before;
    };
    constexpr std::size_t kFunctions = 60;
    const std::uint64_t small = work(kFunctions);
    const std::uint64_t large = work(4 * kFunctions);
    ASSERT_GT(small, 0U);
    EXPECT_LE(large, 5 * small) << "work " << small << " at n=" << kFunctions << ", " << large << " at n=" << 4 * kFunctions;
  }
}

// Whether two values are equal with their map entries in the same order, at every depth.
bool same_in_order(const formwork::cel::Value& a, const formwork::cel::Value& b) {
  using formwork::cel::Kind;
  if (a.kind() != b.kind()) return false;
  if (a.kind() == Kind::Map) {
    const auto& x = a.as_map().entries();
    const auto& y = b.as_map().entries();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!formwork::cel::equal(x[i].first, y[i].first) || !same_in_order(x[i].second, y[i].second)) return false;
    }
    return true;
  }
  if (a.kind() == Kind::List) {
    const auto& x = a.as_list();
    const auto& y = b.as_list();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!same_in_order(x[i], y[i])) return false;
    }
    return true;
  }
  return formwork::cel::equal(a, b);
}

// Every marker form a property can take: the caller rules' resources made from the model equal
// the conversion of the whole written document, entries in the same order, whether the
// document they are given holds the properties or not.
TEST(EngineSharedValues, ResourcesMadeFromTheModelEqualTheWrittenDocument) {
  const ve::ModelHandle model = model_of(R"({
    "Transform": "AWS::Serverless-2016-10-31",
    "Parameters": {"Size": {"Type": "String", "AllowedValues": ["a", "b"]}, "Name": {"Type": "String", "Default": "n"}},
    "Conditions": {"C": {"Fn::Equals": [{"Ref": "AWS::Region"}, "us-east-1"]}},
    "Globals": {"Function": {"Environment": {"Variables": {"G": "g", "H": [1, 2.5, true, null]}}}},
    "Resources": {
      "Q": {"Type": "AWS::SQS::Queue", "Properties": {
        "QueueName": {"Fn::Sub": "${Name}-${AWS::StackName}"}, "Delay": {"Fn::If": ["C", 1, {"Ref": "AWS::NoValue"}]},
        "Tags": [{"Key": "k", "Value": {"Ref": "Size"}}, {"Key": "a", "Value": {"Fn::GetAtt": ["T", "TopicName"]}}],
        "Imported": {"Fn::ImportValue": "shared"}, "Nested": {"Z": {"Y": [{"X": {"Ref": "T"}}]}, "A": 1}}},
      "T": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Ref": "Name"}}},
      "F": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "python3.12", "Handler": "a.h", "CodeUri": "s3://b/k"}},
      "G": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "python3.12", "Handler": "a.h", "CodeUri": "s3://b/k"}}
    }})");
  ASSERT_NE(model, nullptr);
  auto whole = ve::semantic_model_to_input_json(*model);
  ASSERT_TRUE(whole.ok());
  auto without = ve::input_document_without_properties(*model);
  ASSERT_TRUE(without.ok());
  EXPECT_EQ((*without)["resources"]["Q"]["properties"], formwork::Json::object());
  const formwork::cel::Value written = ce::json_to_cel((*whole)["resources"]);
  for (const formwork::Json* document : {&*whole, &*without}) {
    const ce::CustomRuleInput input(*document, *model);
    ASSERT_NE(input.resources(), nullptr);
    EXPECT_TRUE(same_in_order(*input.resources(), written));
  }
}

}  // namespace

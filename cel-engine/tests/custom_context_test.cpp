// Runs of caller rules: the variables of a run, the value conversions, the judgement of a
// result, the findings, the single conversion of the rule-input document per evaluation,
// and hostile rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/custom_rules.hpp"
#include "formwork/common/json.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/input_document.hpp"

namespace formwork::cel_engine {
namespace {

namespace tm = template_model;
using tm::resolver::ResolvedValue;
using validation_engine::ExternalRuleSource;

using ModelPtr = std::shared_ptr<const tm::model::SemanticModel>;

ModelPtr build_model(std::string_view text) {
  auto r = tm::model::SemanticModel::parse(text);
  if (!r) {
    ADD_FAILURE() << "model build failed: " << r.error().display();
    return nullptr;
  }
  return *r;
}

Json input_of(const tm::model::SemanticModel& m) {
  auto doc = validation_engine::engine::semantic_model_to_input_json(m);
  if (!doc) ADD_FAILURE() << doc.error().text();
  return doc ? *doc : Json();
}

// One rule from its fields; the expression must load.
CustomRule rule(std::string expression, std::optional<std::string> type = std::nullopt,
                std::optional<std::string> prop_path = std::nullopt, std::optional<std::string> category = std::nullopt,
                std::string message = "{name} fired") {
  Json def = {{"rule_id", "R"}, {"expression", expression}, {"message", message}, {"severity", "WARN"}};
  if (type) def["resource_type"] = *type;
  if (prop_path) def["prop_path"] = *prop_path;
  if (category) def["category"] = *category;
  Json file = {{"rules", Json::array({def})}};
  auto loaded = load_custom_rules({ExternalRuleSource{"t", file.dump()}});
  if (!loaded) {
    ADD_FAILURE() << loaded.error();
    return CustomRule{"R", {}, "", {}, {}, rules::Severity::Info, {}, cel::compile("false").value()};
  }
  return std::move((*loaded)[0]);
}

// Line breaks placed so that each resource and property starts on a known line.
constexpr std::string_view kTemplate = R"({
  "Conditions": {"C": {"Fn::Equals": [{"Ref": "AWS::Region"}, "us-east-1"]}},
  "Resources": {
    "B1": {"Type": "AWS::S3::Bucket", "Properties": {
      "BucketName": "one", "Big": 9223372036854775808, "Small": -9223372036854775808}},
    "B2": {"Type": "AWS::S3::Bucket", "Properties": {"BucketName": "two"}},
    "Q": {"Type": "AWS::SQS::Queue"},
    "X": {"Type": "Custom::Thing", "Properties": {
      "Cond": {"Fn::If": ["C", {"Fn::If": ["C", "inner", "no"]}, "no"]},
      "Target": {"Ref": "Q"},
      "Imported": {"Fn::ImportValue": "shared"}}}
  }
})";

class CustomRun : public ::testing::Test {
 protected:
  void SetUp() override {
    model = build_model(kTemplate);
    ASSERT_NE(model, nullptr);
    doc = input_of(*model);
    input = std::make_unique<CustomRuleInput>(doc, *model);
  }
  // The rule's answer on one run, or its error text.
  std::string run(const std::string& expression, std::optional<std::string_view> id) {
    auto r = execute_custom_rule(rule(expression), build_custom_context(*input, id));
    if (!r) return r.error().text();
    return *r ? "true" : "false";
  }
  ModelPtr model;
  Json doc;
  std::unique_ptr<CustomRuleInput> input;
};

struct RunCase {
  std::string expression;
  std::optional<std::string_view> logical_id;
  std::string want;  // "true", "false" or the start of the error text
};

class CustomRunTable : public CustomRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(CustomRunTable, Answers) {
  const RunCase& c = GetParam();
  const std::string got = run(c.expression, c.logical_id);
  EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.expression << "\n" << doc.dump(1).substr(0, 3000);
}

const std::string kFailed = "Custom rule 'R' failed to evaluate: ";
const std::string kNotBool = "Custom rule 'R' expression must evaluate to a boolean, but produced a non-boolean value";

INSTANTIATE_TEST_SUITE_P(
    Variables, CustomRunTable,
    ::testing::Values(
        // The document's top-level members are variables in every run.
        RunCase{"type(resources) == 'map' && 'B1' in resources && type(conditions) == 'map'", std::nullopt, "true"},
        RunCase{"resources.B2.properties.BucketName == 'two'", std::nullopt, "true"},
        // A template-level run has no resource variables.
        RunCase{"resource.type == 'x'", std::nullopt, kFailed},
        RunCase{"name == 'B1'", std::nullopt, kFailed},
        RunCase{"size(resolved_properties) == 0", std::nullopt, kFailed},
        // A resource run.
        RunCase{"name == 'B1' && type(name) == 'string' && type(resource) == 'map'", "B1", "true"},
        RunCase{"properties.BucketName == 'one' && resolved_properties.BucketName == 'one'", "B1", "true"},
        RunCase{"type(null) == 'null' && type(1) == 'int' && type(1u) == 'uint' && type(1.0) == 'double'", "B1", "true"},
        RunCase{"type(b'x') == 'bytes' && type([]) == 'list' && type(true) == 'bool'", "B1", "true"},
        RunCase{"type(duration('1s')) == 'duration' && type(timestamp('2020-01-01T00:00:00Z')) == 'timestamp'",
                "B1", "true"},
        // Numbers: beyond int64 a double, never a uint.
        RunCase{"type(properties.Big) == 'double' && properties.Big == 9223372036854775808.0", "B1", "true"},
        RunCase{"type(properties.Small) == 'int' && properties.Small == -9223372036854775807 - 1", "B1", "true"},
        RunCase{"type(resolved_properties.Big) == 'double'", "B1", "true"},
        // Without Properties: both property maps empty.
        RunCase{"name == 'Q' && size(resolved_properties) == 0 && size(properties) == 0", "Q", "true"},
        // Resolved values: a Fn::If as both its branches (never its true side alone), the
        // target's name, null for a deployment value.
        RunCase{"type(resolved_properties.Cond) == 'map' && resolved_properties.Cond.__conditional == 'C' && "
                "resolved_properties.Cond.__if_false == 'no'",
                "X", "true"},
        RunCase{"resolved_properties.Target == 'Q'", "X", "true"},
        RunCase{"resolved_properties.Imported == null && type(resolved_properties.Imported) == 'null'", "X", "true"},
        // A resource the document and the model lack: only `name`.
        RunCase{"name == 'Nope'", "Nope", "true"},
        RunCase{"resource == null", "Nope", kFailed},
        // Judgement.
        RunCase{"false", "B1", "false"},
        RunCase{"'yes'", "B1", kNotBool},
        RunCase{"1", std::nullopt, kNotBool},
        RunCase{"properties.Missing", "B1", kFailed},
        RunCase{"1 / 0 == 1", "B1", kFailed}));

// A document whose resource lacks "properties": `resource` without `properties`; the model's
// resolved properties are still there.
TEST(CustomContext, ResourceWithoutPropertiesMember) {
  const ModelPtr m = build_model(kTemplate);
  ASSERT_NE(m, nullptr);
  const Json doc = Json::parse(R"({"resources": {"Q": {"resourceType": "AWS::SQS::Queue"}, "X": 1}, "name": "top"})");
  const CustomRuleInput input(doc, *m);
  auto run = [&](const std::string& expression, std::optional<std::string_view> id) {
    auto r = execute_custom_rule(rule(expression), build_custom_context(input, id));
    return r ? (*r ? std::string("true") : std::string("false")) : r.error().text();
  };
  EXPECT_EQ(run("!has(resource.properties) && size(resolved_properties) == 0 && name == 'Q'", "Q"), "true");
  EXPECT_EQ(run("properties == null", "Q").rfind("Custom rule 'R' failed to evaluate: ", 0), 0u);
  // A resource entry that is not an object: `resource` only; the document's own `name` yields
  // to the logical id in a resource run and is seen as written in a template-level run.
  EXPECT_EQ(run("resource == 1 && name == 'X' && resolved_properties.Target == 'Q'", "X"), "true");
  EXPECT_EQ(run("properties == null", "X").rfind("Custom rule 'R' failed to evaluate: ", 0), 0u);
  EXPECT_EQ(run("name == 'top'", std::nullopt), "true");
}

TEST(CustomValues, JsonConversionTable) {
  const Json doc = Json::parse(
      R"({"i": 9223372036854775807, "u": 9223372036854775808, "huge": 18446744073709551616, "neg": -1,)"
      R"( "f": 1.5, "e": 1e2, "s": "x", "n": null, "b": false, "l": [1, [2]], "o": {"z": 1, "a": 2}})");
  const cel::Value v = json_to_cel(doc);
  ASSERT_EQ(v.kind(), cel::Kind::Map);
  const cel::MapValue& m = v.as_map();
  struct Want {
    std::string key;
    cel::Kind kind;
  };
  for (const Want& w : {Want{"i", cel::Kind::Int}, Want{"u", cel::Kind::Double}, Want{"huge", cel::Kind::Double},
                        Want{"neg", cel::Kind::Int}, Want{"f", cel::Kind::Double}, Want{"e", cel::Kind::Double},
                        Want{"s", cel::Kind::String}, Want{"n", cel::Kind::Null}, Want{"b", cel::Kind::Bool},
                        Want{"l", cel::Kind::List}, Want{"o", cel::Kind::Map}}) {
    const cel::Value* got = m.find(std::string_view(w.key));
    ASSERT_NE(got, nullptr) << w.key;
    EXPECT_EQ(got->kind(), w.kind) << w.key;
  }
  EXPECT_EQ(m.find(std::string_view("i"))->as_int(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(m.find(std::string_view("u"))->as_double(), 9223372036854775808.0);
  EXPECT_EQ(m.find(std::string_view("l"))->as_list()[1].as_list()[0].as_int(), 2);
  // Member order is kept.
  const auto& entries = m.find(std::string_view("o"))->as_map().entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first.as_string(), "z");
}

TEST(CustomValues, ResolvedConversionTable) {
  const auto concrete = [](Json j) { return ResolvedValue::concrete(std::move(j)); };
  const auto marker = [](std::string_view condition, cel::Value if_true, cel::Value if_false) {
    auto map = std::make_shared<cel::MapValue>();
    map->insert(cel::Value::string("__conditional"), cel::Value::string(std::string(condition)));
    map->insert(cel::Value::string("__if_true"), std::move(if_true));
    map->insert(cel::Value::string("__if_false"), std::move(if_false));
    return cel::Value::map(std::move(map));
  };
  const auto chose = [](std::initializer_list<std::pair<std::string, bool>> sides) {
    tm::resolved_value::ConditionScenario s;
    for (const auto& [name, side] : sides) s.set(name, side);
    return s;
  };
  // !If [A, !If [B, t, x], f]: each branch differs, so a reader taking any side silently is seen.
  const auto nested =
      ResolvedValue::conditional("A", ResolvedValue::conditional("B", concrete("t"), concrete("x")), concrete("f"));
  struct Case {
    std::string label;
    tm::resolver::ResolvedValuePtr value;
    cel::Value want;
    tm::resolved_value::ConditionScenario chosen = {};
  };
  const std::vector<Case> cases = {
      {"concrete", concrete(Json(7)), cel::Value::integer(7)},
      {"nested_conditional_open", nested,
       marker("A", marker("B", cel::Value::string("t"), cel::Value::string("x")), cel::Value::string("f"))},
      {"nested_conditional_both_chosen", nested, cel::Value::string("t"), chose({{"A", true}, {"B", true}})},
      {"nested_conditional_inner_false", nested, cel::Value::string("x"), chose({{"A", true}, {"B", false}})},
      {"nested_conditional_outer_false", nested, cel::Value::string("f"), chose({{"A", false}})},
      {"nested_conditional_inner_open", nested, marker("B", cel::Value::string("t"), cel::Value::string("x")),
       chose({{"A", true}})},
      {"conditional_item_chosen", ResolvedValue::list({concrete(Json(1)), nested}),
       cel::Value::list({cel::Value::integer(1), cel::Value::string("f")}), chose({{"A", false}})},
      {"conditional_item_open", ResolvedValue::list({ResolvedValue::conditional("B", concrete("t"), concrete("x"))}),
       cel::Value::list({marker("B", cel::Value::string("t"), cel::Value::string("x"))})},
      {"reference", ResolvedValue::reference("Queue", tm::resolver::RefKind::get_att("Arn")), cel::Value::string("Queue")},
      {"dynamic", ResolvedValue::dynamic("deploy"), cel::Value::null()},
      {"typed_dynamic", ResolvedValue::typed_dynamic("deploy", "String"), cel::Value::null()},
      {"enum_first_concrete", ResolvedValue::enumeration({ResolvedValue::dynamic("d"), concrete("a"), concrete("b")}),
       cel::Value::string("a")},
      {"enum_none_concrete", ResolvedValue::enumeration({ResolvedValue::dynamic("d")}), cel::Value::null()},
      {"list", ResolvedValue::list({concrete(Json(1)), ResolvedValue::dynamic("d")}),
       cel::Value::list({cel::Value::integer(1), cel::Value::null()})},
  };
  for (const Case& c : cases) EXPECT_TRUE(cel::equal(resolved_to_cel(*c.value, c.chosen), c.want)) << c.label;

  // A map: entries in order; a key written twice keeps its first place and its last value.
  const auto map = ResolvedValue::map({{"k", concrete("first")},
                                       {"r", ResolvedValue::reference("T", tm::resolver::RefKind::ref())},
                                       {"k", concrete("last")}});
  const cel::Value got = resolved_to_cel(*map);
  ASSERT_EQ(got.kind(), cel::Kind::Map);
  ASSERT_EQ(got.as_map().size(), 2u);
  EXPECT_EQ(got.as_map().entries()[0].first.as_string(), "k");
  EXPECT_EQ(got.as_map().entries()[0].second.as_string(), "last");
  EXPECT_EQ(got.as_map().entries()[1].second.as_string(), "T");
}

// A value that shares one subtree under both branches at every level: 2^60 paths, 60 nodes.
TEST(CustomValues, SharedSubtreesAreConvertedOnce) {
  auto v = ResolvedValue::list({ResolvedValue::dynamic("d")});
  for (int i = 0; i < 60; ++i) v = ResolvedValue::list({v, v});
  const cel::Value got = resolved_to_cel(*v);
  ASSERT_EQ(got.kind(), cel::Kind::List);
  EXPECT_EQ(got.as_list().size(), 2u);
}

TEST(CustomValues, DeepDocumentsConvertWithoutRecursion) {
  Json deep = Json::array();
  for (int i = 0; i < 20000; ++i) deep = Json::array({std::move(deep)});
  cel::Value v = json_to_cel(deep);
  int depth = 0;
  for (const cel::Value* at = &v; at->kind() == cel::Kind::List && !at->as_list().empty(); at = &at->as_list()[0])
    ++depth;
  EXPECT_EQ(depth, 20000);
}

std::vector<diagnostics::Diagnostic> evaluate(const std::vector<CustomRule>& rules, const tm::model::SemanticModel& m,
                                              const std::set<std::string>& excluded = {}) {
  std::vector<diagnostics::Diagnostic> findings;
  auto r = evaluate_custom_rules(rules, input_of(m), m, excluded, findings);
  if (!r) ADD_FAILURE() << r.error().text();
  return findings;
}

TEST(CustomFindings, ResourceFindingIsLocatedThroughItsPropertyPath) {
  const ModelPtr m = build_model(kTemplate);
  ASSERT_NE(m, nullptr);
  CustomRule r = rule("properties.BucketName == 'one'", "AWS::S3::Bucket", "Properties.BucketName", "Security",
                      "{name} named {name}");
  r.suggested_fix = "rename";
  const auto findings = evaluate({r}, *m);
  ASSERT_EQ(findings.size(), 1u);
  const diagnostics::Diagnostic& d = findings[0];
  EXPECT_EQ(d.rule_id, "R");
  EXPECT_EQ(d.message, "B1 named B1");
  EXPECT_EQ(d.severity, rules::Severity::Warn);
  EXPECT_EQ(d.source, rules::RuleOrigin::Custom);
  EXPECT_EQ(d.entity, (diagnostics::Entity{"B1", diagnostics::EntityType::Resource, "AWS::S3::Bucket"}));
  EXPECT_EQ(d.property_path, "Properties.BucketName");
  EXPECT_EQ(d.suggested_fix, "rename");
  EXPECT_EQ(d.category, "Security");
  ASSERT_TRUE(d.location.has_value());
  EXPECT_EQ(d.location->start_line, 5u);  // the line of "BucketName"
  EXPECT_EQ(d.location, tm::model::resource_span(*m, "B1", "Properties.BucketName"));
  EXPECT_FALSE(d.rule_description || d.documentation_url || d.phase || d.context || d.related_resources ||
               d.condition_scenario);
}

TEST(CustomFindings, LocationTable) {
  const ModelPtr m = build_model(kTemplate);
  ASSERT_NE(m, nullptr);
  struct Case {
    std::optional<std::string> prop_path;
    std::uint32_t line;
  };
  // A path that names no property walks up to its nearest located ancestor; no path: the resource.
  for (const Case& c : {Case{"Properties.Nothing.Deeper", 4}, Case{std::nullopt, 4}, Case{"Properties.BucketName", 5}}) {
    const auto findings = evaluate({rule("name == 'B1'", "AWS::S3::Bucket", c.prop_path)}, *m);
    ASSERT_EQ(findings.size(), 1u);
    ASSERT_TRUE(findings[0].location.has_value()) << c.prop_path.value_or("<none>");
    EXPECT_EQ(findings[0].location->start_line, c.line) << c.prop_path.value_or("<none>");
    EXPECT_EQ(findings[0].property_path, c.prop_path);
  }
}

TEST(CustomFindings, TemplateLevelFindingHasNoEntityNorLocation) {
  const ModelPtr m = build_model(kTemplate);
  ASSERT_NE(m, nullptr);
  const auto findings = evaluate({rule("size(resources) == 4", std::nullopt, "Properties.X")}, *m);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message, "{name} fired");
  EXPECT_FALSE(findings[0].entity.has_value());
  EXPECT_FALSE(findings[0].location.has_value());
  EXPECT_EQ(findings[0].property_path, "Properties.X");
}

TEST(CustomFindings, OrderCategoriesAndTypes) {
  const ModelPtr m = build_model(kTemplate);
  ASSERT_NE(m, nullptr);
  std::vector<CustomRule> rules;
  rules.push_back(rule("true", "AWS::S3::Bucket", std::nullopt, "Best Practice"));
  rules.push_back(rule("true", "AWS::S3::Bucket", std::nullopt, "best practice"));
  rules.push_back(rule("true", "AWS::SQS::Queue"));
  rules.push_back(rule("true", ""));                 // matches no resource
  rules.push_back(rule("true", "AWS::Nope::Nope"));  // never runs, so never fails
  rules.back().program = cel::compile("no_such_variable").value();
  std::vector<std::string> got;
  for (const auto& d : evaluate(rules, *m, {"Best Practice"})) got.push_back(d.message);
  EXPECT_EQ(got, (std::vector<std::string>{"B1 fired", "B2 fired", "Q fired"}));
}

// A resource whose Type is missing or not a text has no type: a rule for the empty type
// does not run for it.
TEST(CustomFindings, EmptyTypeMatchesNoResource) {
  for (const char* text : {R"({"Resources": {"N": {"Properties": {}}}})", R"({"Resources": {"N": {"Type": 5}}})"}) {
    const ModelPtr m = build_model(text);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(evaluate({rule("true", "")}, *m).empty()) << text;
  }
}

TEST(CustomFindings, AFailingRunEndsTheEvaluationAndKeepsNothing) {
  const ModelPtr m = build_model(kTemplate);
  ASSERT_NE(m, nullptr);
  std::vector<CustomRule> rules;
  rules.push_back(rule("true", std::nullopt));
  rules.push_back(rule("name == 'B1' || properties.Missing", "AWS::S3::Bucket"));
  std::vector<diagnostics::Diagnostic> findings(1);
  auto r = evaluate_custom_rules(rules, input_of(*m), *m, {}, findings);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text().rfind("Custom rule 'R' failed to evaluate: ", 0), 0u) << r.error().text();
  EXPECT_EQ(findings.size(), 1u);  // what the caller had, nothing added
}

// Many rules over many resources convert the document exactly as often as one rule over one
// resource: once.
TEST(CustomConversion, DocumentIsConvertedOncePerEvaluation) {
  auto template_with = [](int buckets) {
    std::string t = R"({"Resources": {)";
    for (int i = 0; i < buckets; ++i)
      t += (i ? "," : "") + std::string("\"B") + std::to_string(i) +
           R"(": {"Type": "AWS::S3::Bucket", "Properties": {"BucketName": "n", "Tags": [{"Key": "k", "Value": "v"}]}})";
    return t + "}}";
  };
  const ModelPtr m = build_model(template_with(40));
  ASSERT_NE(m, nullptr);
  const Json doc = input_of(*m);
  auto converted_by = [&](const std::vector<CustomRule>& rules) {
    const std::uint64_t before = test_hooks::converted_json_nodes();
    std::vector<diagnostics::Diagnostic> findings;
    EXPECT_TRUE(evaluate_custom_rules(rules, doc, *m, {}, findings).ok());
    return test_hooks::converted_json_nodes() - before;
  };
  const std::uint64_t one = converted_by({rule("true", std::nullopt)});
  const std::uint64_t before = test_hooks::converted_json_nodes();
  { const CustomRuleInput single(doc, *m); }
  EXPECT_EQ(one, test_hooks::converted_json_nodes() - before);
  std::vector<CustomRule> many;
  for (int i = 0; i < 10; ++i) many.push_back(rule("size(resources) > 0 && properties.BucketName == 'n'", "AWS::S3::Bucket"));
  many.push_back(rule("true", std::nullopt));
  EXPECT_EQ(converted_by(many), one);
}

TEST(CustomHostile, RunawayRulesFailWithinTheLimits) {
  std::string items;
  for (int i = 0; i < 300; ++i) items += (i ? "," : "") + std::to_string(i);
  const ModelPtr m = build_model(R"({"Resources": {"B": {"Type": "AWS::S3::Bucket", "Properties": {"L": [)" + items +
                                 "]}}}}");
  ASSERT_NE(m, nullptr);
  const CustomRuleInput input(input_of(*m), *m);
  struct Case {
    std::string expression;
    std::string want;
  };
  for (const Case& c :
       {Case{"properties.L.all(x, properties.L.all(y, properties.L.all(z, true)))",
             "evaluation cost exceeds the limit of 10000000 steps"},
        Case{"properties.L.map(x, properties.L.map(y, properties.L.map(z, 'abcdefgh'))).size() > 0",
             "evaluation produces more than 16777216 bytes"}}) {
    auto r = execute_custom_rule(rule(c.expression, "AWS::S3::Bucket"), build_custom_context(input, "B"));
    ASSERT_FALSE(r.ok()) << c.expression;
    EXPECT_NE(r.error().text().find(c.want), std::string::npos) << r.error().text();
    EXPECT_EQ(r.error().text().rfind("Custom rule 'R' failed to evaluate: ", 0), 0u) << r.error().text();
  }
}

}  // namespace
}  // namespace formwork::cel_engine

// Work at N and 4N for each input shape a hostile author can grow: building the model and
// writing the rule-input document must stay linear. Work is the allocations made plus the
// counters of the lookups that do not allocate (key comparisons in JSON objects and the path
// table, members stepped over in IR objects), so a scan or a run of colliding hashes shows;
// for resolved text the peak heap, and for condition questions the steps charged.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>

#include "alloc_counter.hpp"
#include "formwork/common/json.hpp"
#include "formwork/common/json_canonical.hpp"
#include "formwork/template_model/analyses/named_keys.hpp"
#include "formwork/template_model/export/input_document.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/parser/work_counters.hpp"
#include "hostile_shapes.hpp"
#include "conditions_fixture.hpp"
#include "scaling.hpp"

namespace {

namespace tm = formwork::template_model;
namespace wc = formwork::template_model::work_counters;
using fw_test_scaling::ScalingRow;

long long work_of(const std::function<void()>& fn) {
  const long long allocations = fw_test_alloc::allocation_count();
  const std::uint64_t paths = wc::path_text_comparisons;
  const std::uint64_t members = wc::object_members_scanned;
  const std::uint64_t keys = formwork::detail::json_key_comparisons;
  fn();
  return (fw_test_alloc::allocation_count() - allocations) +
         static_cast<long long>((wc::path_text_comparisons - paths) + (wc::object_members_scanned - members) +
                                (formwork::detail::json_key_comparisons - keys));
}

// `joins` properties, each an Fn::Join over `items` items chosen by conditions C0.. (on
// parameters of their own) that every join shares.
std::string joins_of_chosen_items(std::size_t joins, std::size_t items) {
  std::string parameters;
  std::string conditions;
  std::string list;
  for (std::size_t i = 0; i < items; ++i) {
    parameters += fmt::format("  P{}: {{Type: String}}\n", i);
    conditions += fmt::format("  C{0}: !Equals [!Ref P{0}, v]\n", i);
    list += fmt::format("{}!If [C{}, a, b]", i == 0 ? "" : ", ", i);
  }
  std::string properties;
  for (std::size_t j = 0; j < joins; ++j) properties += fmt::format("      J{}: !Join ['', [{}]]\n", j, list);
  return "Parameters:\n" + parameters + "Conditions:\n" + conditions +
         "Resources:\n  R:\n    Type: T\n    Properties:\n" + properties;
}

// The declarations of joins_of_chosen_items(1, items) with one property chosen by the first
// condition instead of the join.
std::string declarations_of_chosen_items(std::size_t items) {
  std::string parameters;
  std::string conditions;
  for (std::size_t i = 0; i < items; ++i) {
    parameters += fmt::format("  P{}: {{Type: String}}\n", i);
    conditions += fmt::format("  C{0}: !Equals [!Ref P{0}, v]\n", i);
  }
  return "Parameters:\n" + parameters + "Conditions:\n" + conditions +
         "Resources:\n  R:\n    Type: T\n    Properties:\n      J0: !If [C0, a, b]\n";
}

// The work of building the model of `text` and writing its rule-input document.
long long model_work(const std::string& text) {
  return work_of([&] {
    auto model = tm::model::SemanticModel::parse(text);
    ASSERT_TRUE(model.ok()) << model.error().display();
    auto doc = tm::diagnostic::semantic_model_to_input_json(**model);
    ASSERT_TRUE(doc.ok());
  });
}

// A row that builds the model of `make(n)` and writes its rule-input document.
ScalingRow model_row(std::string shape, std::size_t n, std::string (*make)(std::size_t)) {
  return ScalingRow{std::move(shape), n, [make](std::size_t size) { return model_work(make(size)); }};
}

// The same, counting only what `make(n)` costs past `baseline(n)` (the same declarations
// without the value under test).
ScalingRow model_row_past(std::string shape, std::size_t n, std::string (*make)(std::size_t),
                          std::string (*baseline)(std::size_t)) {
  return ScalingRow{std::move(shape), n, [make, baseline](std::size_t size) {
                      return std::max(model_work(make(size)) - model_work(baseline(size)), 1LL);
                    }};
}

using formwork::Json;

// `levels` copies of `wrap` nested around `inner`; `wrap` holds "{}" where the level below goes.
std::string nest(const std::string& wrap, const std::string& inner, std::size_t levels) {
  std::string value = inner;
  for (std::size_t i = 0; i < levels; ++i) value = fmt::format(fmt::runtime(wrap), value);
  return value;
}

std::string bucket_with(const std::string& value) {
  return R"({"Resources": {"B": {"Type": "AWS::S3::Bucket", "Properties": {"P": )" + value + "}}}}";
}

void build(const std::string& text) {
  auto m = tm::model::SemanticModel::parse(text);
  ASSERT_TRUE(m.ok()) << m.error().display();
}

// Growth of the peak heap while the model of `text` is built.
long long build_peak(const std::string& text) {
  fw_test_alloc::reset_peak();
  const long long live = fw_test_alloc::live_bytes();
  build(text);
  return fw_test_alloc::peak_bytes() - live;
}

// Steps the condition search charges for one question.
long long question_steps(const tm::conditions::ConditionModel& m, const tm::resolved_value::ConditionScenario& a) {
  const std::uint64_t before = m.work_counter();
  (void)m.satisfiability(a);
  return static_cast<long long>(m.work_counter() - before);
}

TEST(ModelScaling, WorkGrowsLinearlyWithEveryHostileShape) {
  using namespace fw_hostile;
  using tm::conditions::testing::cond_ref;
  using tm::conditions::testing::declared;
  using tm::conditions::testing::eq_ref;
  using tm::conditions::testing::IrFixture;
  const auto and_of = [](std::vector<Json> items) { return Json{{"Fn::And", Json(std::move(items))}}; };

  const std::vector<ScalingRow> rows = {
      model_row("sibling keys with colliding hashes", 256, colliding_sibling_keys),
      model_row("outputs", 500, many_outputs),
      model_row("self-referencing DependsOn", 500, self_depends_on),
      model_row("serverless functions", 200, sam_functions),
      model_row("template Metadata keys", 1000, metadata_keys),
      model_row("resource Metadata keys", 1000, resource_metadata_keys),
      model_row("Rules", 500, many_rules),
      model_row("mapping keys", 500, mapping_keys),
      model_row("input-document members", 300, many_resources),
      model_row("dense YAML scalars", 5000, dense_yaml_scalars),
      model_row("duplicate YAML keys", 2000, duplicate_keys),
      model_row("duplicate JSON keys", 2000, duplicate_json_keys),
      model_row("duplicate YAML keys past the bound on one rule's findings", 12000, duplicate_keys),
      model_row("nested explicit YAML keys", 20, nested_explicit_keys),
      {"nested explicit YAML keys (peak heap)", 20, [](std::size_t n) { return build_peak(nested_explicit_keys(n)); }},
      {"Password nested n deep (model, rule-input document and the password walk)", 25,
       [](std::size_t n) {
         const std::string text = deep_password(n);
         return work_of([&] {
           auto model = tm::model::SemanticModel::parse(text);
           ASSERT_TRUE(model.ok()) << model.error().display();
           auto doc = tm::diagnostic::semantic_model_to_input_json(**model);
           ASSERT_TRUE(doc.ok());
           std::size_t texts = 0;
           (void)tm::named_keys::find(
               (*doc)["resources"]["U"]["properties"], "", [](std::string_view key) { return key == "Password"; },
               [&](std::string_view, std::string_view, const Json& found) {
                 if (!tm::named_keys::is_plain_container(found)) ++texts;
                 return true;
               });
           EXPECT_EQ(texts, 1u);
         });
       }},
      {"nested Fn::Sub using its value 16 times per level (peak heap)", 6,
       [](std::size_t n) {
         std::string uses;
         for (int i = 0; i < 16; ++i) uses += "${{a}}";  // "${a}" once formatted
         const std::string wrap = R"({{"Fn::Sub": [")" + uses + R"(", {{"a": {}}}]}})";
         return build_peak(bucket_with(nest(wrap, "\"" + std::string(1024, 'x') + "\"", n)));
       }},
      {"Fn::Sub of a long default, past the template's total text (bytes allocated)", 10,
       [](std::size_t n) {
         const std::string text = sub_of_long_default(n);
         const long long before = fw_test_alloc::allocated_bytes();
         build(text);
         return fw_test_alloc::allocated_bytes() - before;
       }},
      {"primary identifiers of n topics named by a parameter of 1,000 n bytes (bytes allocated)", 50,
       [](std::size_t n) {
         std::string text = R"({"Parameters": {"P": {"Type": "String", "Default": ")" + std::string(1000 * n, 'p') +
                            R"("}}, "Resources": {)";
         for (std::size_t i = 0; i < n; ++i)
           text += fmt::format(R"({}"T{}": {{"Type": "AWS::SNS::Topic", "Properties": {{"TopicName": {{"Ref": "P"}}}}}})",
                               i == 0 ? "" : ",", i);
         auto m = tm::model::SemanticModel::parse(text + "}}");
         EXPECT_TRUE(m.ok());
         if (!m.ok()) return 0LL;
         const long long before = fw_test_alloc::allocated_bytes();
         const auto conflicts = tm::model::primary_identifier_conflicts(**m, "AWS::SNS::Topic", {"TopicName"});
         EXPECT_EQ(conflicts.size(), 1U);
         return fw_test_alloc::allocated_bytes() - before;
       }},
      {"nested Fn::Base64 (peak heap)", 28,
       [](std::size_t n) { return build_peak(bucket_with(nest(R"({{"Fn::Base64": {}}})", "\"" + std::string(8192, 'x') + "\"", n))); }},
      {"nested Fn::ToJsonString of quotes (peak heap)", 20,
       [](std::size_t n) { return build_peak(bucket_with(nest(R"({{"Fn::ToJsonString": {}}})", Json(std::string(64, '"')).dump(), n))); }},
      {"acyclic doubling condition chain (steps of one question)", 10,
       [&](std::size_t n) {
         IrFixture f;
         std::vector<std::pair<std::string, Json>> section;
         section.emplace_back("M", eq_ref("Env", "x"));
         section.emplace_back("D0", and_of({cond_ref("M"), cond_ref("M")}));
         for (std::size_t k = 1; k <= n; ++k) {
           const std::string below = fmt::format("D{}", k - 1);
           section.emplace_back(fmt::format("D{}", k), and_of({cond_ref(below), cond_ref(below)}));
         }
         f.conditions(section);
         auto m = f.model({{"Env", declared()}});
         return question_steps(m, {{"M", true}, {fmt::format("D{}", n), true}});
       }},
      {"rules over a condition chain (steps of one question)", 100,
       [&](std::size_t n) {
         IrFixture f;
         std::vector<std::pair<std::string, Json>> section;
         for (int i = 0; i < 99; ++i) section.emplace_back(fmt::format("C{}", i), cond_ref(fmt::format("C{}", i + 1)));
         section.emplace_back("C99", eq_ref("Env", "x"));
         f.conditions(section);
         auto m = f.model({{"Env", declared()}, {"Size", declared()}});
         std::vector<tm::conditions::RuleEntry> rules;
         for (std::size_t r = 0; r < n; ++r) {
           rules.push_back({fmt::format("R{}", r), f.add(cond_ref("C0")), {f.add(eq_ref("Size", fmt::format("s{}", r)))}});
         }
         m.register_rule_implications(f.ir, rules);
         return question_steps(m, {{"C0", true}});
       }},
      {"deep long keys with a reference at the bottom (peak heap)", 25,
       [](std::size_t n) {
         std::string value = R"({"Ref": "AWS::Region"})";
         for (std::size_t k = 0; k < n; ++k) value = fmt::format(R"({{"{}{}": {}}})", std::string(4096, 'k'), k, value);
         return build_peak(bucket_with(value));
       }},
      {"deep long keys with a parameter reference at the bottom (peak heap)", 10,
       [](std::size_t n) { return build_peak(nested_keys_with_reference(n)); }},
      {"serverless Globals: n environment variables taken by n functions (allocations)", 50,
       [](std::size_t n) {
         build(sam_globals_product(n));
         return -1LL;
       }},
      {"deep long keys, all concrete (peak heap)", 25,
       [](std::size_t n) {
         std::string value = "[1, 2, 3, 4, 5, 6, 7, 8]";
         for (std::size_t k = 0; k < n; ++k) {
           value = fmt::format(R"({{"{}{}": {}, "s": [1, 2, 3, 4, 5, 6, 7, 8]}})", std::string(256, 'k'), k, value);
         }
         return build_peak(bucket_with(value));
       }},
      {"dense nested YAML lists under a property (allocations)", 100,
       [](std::size_t n) {
         std::string text = "Resources:\n  B:\n    Type: AWS::S3::Bucket\n    Properties:\n      P: ";
         for (std::size_t k = 0; k < n; ++k) text += "[0, 0, 0, 0, 0, 0, 0, 0, ";
         text += "0";
         text += std::string(n, ']');
         text += "\n";
         build(text);
         return -1LL;
       }},
      // Each choice of branches is a text of its own up to the choices listed one by one: n
      // joins of one chosen item each stay linear. Past them one join is kept as its pieces,
      // whose work grows with the items (counted past what the n parameters and conditions
      // cost on their own).
      model_row("n joins, each over three items chosen by three conditions", 50,
                [](std::size_t n) { return joins_of_chosen_items(n, 3); }),
      model_row_past("one join over n items chosen by conditions of their own, kept as its pieces", 13,
                     [](std::size_t n) { return joins_of_chosen_items(1, n); }, declarations_of_chosen_items),
      // A parameter has one value: n references to it in one join give one text per allowed value.
      model_row("one join over n references to one parameter with allowed values", 500,
                [](std::size_t n) {
                  std::string refs;
                  for (std::size_t i = 0; i < n; ++i) refs += i == 0 ? "!Ref P" : ", !Ref P";
                  return "Parameters:\n  P: {Type: String, AllowedValues: [a, b]}\n"
                         "Resources:\n  R:\n    Type: T\n    Properties:\n      J: !Join ['', [" +
                         refs + "]]\n";
                }),
      {"unique items of many same-size containers (work of the repeated-item check)", 500,
       [](std::size_t n) {
         Json items = Json::array();
         for (std::size_t i = 0; i < n; ++i)
           items.push_back(Json{{"Key", "tag"}, {"Values", Json::array({fmt::format("value-{}", i)})}});
         return work_of([&] { EXPECT_FALSE(formwork::first_repeated_item(items).has_value()); });
       }},
  };
  fw_test_scaling::expect_linear(rows);
}

}  // namespace

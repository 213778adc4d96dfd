// Intrinsic-name suggestions (with the per-thread memo) and condition operands.
#include <gtest/gtest.h>

#include <thread>

#include "formwork/template_model/parser/suggestions.hpp"
#include "ir_test_support.hpp"

namespace ir_test {
namespace {

TEST(Suggestions, ClosestFunctionName) {
  struct C { const char* name; std::optional<std::string_view> want; };
  // Letter case does not count: fn::if is an exact match for Fn::If. Fn::Foo is two edits from
  // Fn::Or and still gets a suggestion, while Fn::Bogus is too far from every name and Ref gets
  // none.
  const C cases[] = {
      {"Fn::GetAtr", "Fn::GetAtt"}, {"Fn::getatt", "Fn::GetAtt"}, {"fn::if", "Fn::If"},
      {"Fn::Foo", "Fn::Or"},        {"Fn::Bogus", std::nullopt},  {"Fn::Custom", std::nullopt},
      {"Fn::MyFunc", std::nullopt}, {"Fn::Sbu", "Fn::Sub"},       {"Ref", std::nullopt},
      {"Fn::EachMemberEqual", "Fn::EachMemberEquals"},
      // Distance 2 from Fn::Sub, Fn::If, Fn::And and Fn::Or, nothing closer: the earliest wins.
      {"Fn::Ab", "Fn::Sub"},
  };
  for (const auto& c : cases) EXPECT_EQ(tp::closest_function_name(c.name), c.want) << c.name;
  // The second member is the distance. GetAtr needs one substitution, and Foo becomes Or by
  // dropping a letter and changing another, which is 2.
  EXPECT_EQ(tp::nearest_function_name("Fn::GetAtr", "Fn::GetAtt").second, 1u);
  EXPECT_EQ(tp::nearest_function_name("Fn::getatt", "Fn::GetAtt").second, 0u);
  EXPECT_EQ(tp::nearest_function_name("Fn::Foo", "Fn::Or").second, 2u);
  // GetAttribute is six letters longer than GetAtt, yet 3 comes back, as it does for a name with
  // nothing in common: 3 stands for that distance or more.
  EXPECT_EQ(tp::nearest_function_name("Fn::GetAttribute", "Fn::GetAtt").second, 3u);
  EXPECT_EQ(tp::nearest_function_name("xxxxxxxxxx", "Fn::GetAtt").second, 3u);
}

TEST(Suggestions, MemoIsPerThreadAndBounded) {
  // A fresh thread starts with an empty memo, whatever other tests have already looked up on the
  // main thread.
  std::thread([] {
    EXPECT_EQ(tp::suggestion_memo_size(), 0u);
    for (std::size_t i = 0; i < tp::SUGGESTION_MEMO_LIMIT; ++i) tp::closest_function_name("Fn::X" + std::to_string(i));
    // Each distinct name took one entry, so the memo is now exactly full.
    EXPECT_EQ(tp::suggestion_memo_size(), tp::SUGGESTION_MEMO_LIMIT);
    tp::closest_function_name("Fn::X0");  // a hit stores nothing
    EXPECT_EQ(tp::suggestion_memo_size(), tp::SUGGESTION_MEMO_LIMIT);
    EXPECT_EQ(tp::closest_function_name("Fn::GetAtr"), std::optional<std::string_view>("Fn::GetAtt"));
    EXPECT_EQ(tp::suggestion_memo_size(), 1u) << "the 1025th name empties the memo first";
    // Names whose length rules out every candidate are answered without being held.
    for (const std::string& name : {std::string("Fn::") + std::string(4u << 20, 'x'), std::string("Fn"),
                                    std::string("Fn::GetAttributeOfTheResource")}) {
      // The first of these names is over 4 MiB long, so storing it would defeat the bound on the
      // memo, which counts entries and not bytes.
      EXPECT_EQ(tp::closest_function_name(name), std::nullopt) << name.size();
      EXPECT_EQ(tp::suggestion_memo_size(), 1u) << name.size();
    }
  }).join();
  // The first thread ended with one entry in its memo; a second thread sees none of it.
  std::thread([] { EXPECT_EQ(tp::suggestion_memo_size(), 0u); }).join();
}

TEST(Suggestions, ConditionElementError) {
  struct C { const char* json; std::optional<std::string> want; };
  // An object passes only if its single key is Condition or a condition function. Fn::If fails
  // because it picks a value, and two keys fail even when both names would pass alone. The message
  // quotes the whole rejected value.
  const C cases[] = {
      {R"({"Condition": "IsProd"})", std::nullopt},
      {R"({"Fn::EachMemberIn": [1, 2]})", std::nullopt},
      {R"("abc")", "'abc' is not of type 'boolean'"},
      {"true", "true is not of type 'boolean'"},
      {"null", "null is not of type 'boolean'"},
      {R"({"Fn::If": ["C", 1, 2]})", "{'Fn::If': ['C', 1, 2]} is not of type 'boolean'"},
      {R"({"Condition": "A", "Fn::Not": []})", "{'Condition': 'A', 'Fn::Not': []} is not of type 'boolean'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tp::condition_element_error(Json::parse(c.json)), c.want) << c.json;
    // The same document goes through the YAML tree, and the verdict and text must not depend on
    // the source format.
    EXPECT_EQ(tp::condition_element_error(to_yaml(Json::parse(c.json))), c.want) << c.json;
  }
  EXPECT_EQ(tp::condition_element_error(tp::YamlValue::invalid()),
            std::optional<std::string>("null is not of type 'boolean'"));
}

}  // namespace
}  // namespace ir_test

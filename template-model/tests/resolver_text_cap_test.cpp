// No resolved value holds more than the text cap: nested functions that multiply their text
// (Fn::Sub substituting a value several times, Fn::Base64, Fn::ToJsonString) end in
// the cap's Dynamic value with a text budget recorded, and the model build never holds more
// than a few capped texts at once; over the template, no text past its total is built.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "alloc_counter.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/resolver/value_functions.hpp"
#include "hostile_shapes.hpp"

namespace {

namespace tm = formwork::template_model;
using formwork::Json;
using tm::resolver::Dynamic;
using tm::resolver::MAX_RESOLVED_TEXT_BYTES;
using tm::resolver::TEXT_CAP_REASON;

// `levels` copies of `wrap` nested around `inner`; `wrap` holds "{}" where the level below goes.
std::string nest(const std::string& wrap, const std::string& inner, int levels) {
  std::string value = inner;
  for (int i = 0; i < levels; ++i) value = fmt::format(fmt::runtime(wrap), value);
  return value;
}

std::string bucket_with(const std::string& value) {
  return R"({"Resources": {"B": {"Type": "AWS::S3::Bucket", "Properties": {"P": )" + value + "}}}}";
}

struct CapCase {
  const char* shape;
  std::string text;
};

TEST(ResolverTextCap, MultiplyingFunctionsStopAtTheCap) {
  const std::string quotes(64, '"');
  const CapCase cases[] = {
      {"nested Fn::Sub, four uses of the value per level",
       bucket_with(nest(R"({{"Fn::Sub": ["${{a}}${{a}}${{a}}${{a}}", {{"a": {}}}]}})", "\"" + std::string(64, 'x') + "\"", 16))},
      {"60 nested Fn::Base64",
       bucket_with(nest(R"({{"Fn::Base64": {}}})", "\"" + std::string(1000, 'x') + "\"", 60))},
      {"24 nested Fn::ToJsonString of quotes",
       bucket_with(nest(R"({{"Fn::ToJsonString": {}}})", Json(quotes).dump(), 24))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    ASSERT_LT(c.text.size(), std::size_t{64} << 10);
    fw_test_alloc::reset_peak();
    const long long live = fw_test_alloc::live_bytes();
    auto parsed = tm::model::SemanticModel::parse(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();
    const auto& m = **parsed;
    // A handful of capped texts at most, never the gigabytes the nesting asks for.
    EXPECT_LT(fw_test_alloc::peak_bytes() - live, 12 * static_cast<long long>(MAX_RESOLVED_TEXT_BYTES));
    // The text budget of one value, or the template's total when the levels below spent it
    // first (each level's text counts toward it).
    const auto& recorded = m.budget_tracker->recorded();
    const auto recorded_kind = [&](tm::budget::BudgetKind kind) {
      return std::find(recorded.begin(), recorded.end(), kind) != recorded.end();
    };
    EXPECT_TRUE(recorded_kind(tm::budget::BudgetKind::EnumExpansion) ||
                recorded_kind(tm::budget::BudgetKind::ResolvedTextTotal));
    const auto* r = m.resources.find("B");
    ASSERT_NE(r, nullptr);
    const auto* p = r->properties.find("P");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE((*p)->is<Dynamic>());
    for (const auto& d : m.defects) EXPECT_EQ(d.message.find("internal"), std::string::npos) << d.message;
  }
}

TEST(ResolverTextCap, TextAtTheCapIsKeptAndOneByteMoreIsNot) {
  // Fn::Sub repeats a quarter of the cap four times; Fn::Join adds a tail to a Sub four bytes
  // short of it. Exactly the cap is a Concrete string; one byte more is the cap's value, and
  // only then is the budget recorded.
  const std::string quarter(MAX_RESOLVED_TEXT_BYTES / 4, 'x');
  const std::string short_quarter(MAX_RESOLVED_TEXT_BYTES / 4 - 1, 'x');
  const auto sub = [](const std::string& tail, const std::string& value) {
    return fmt::format(R"({{"Fn::Sub": ["${{a}}${{a}}${{a}}${{a}}{}", {{"a": "{}"}}]}})", tail, value);
  };
  struct BoundaryCase {
    const char* shape;
    std::string value;
    bool over;
  };
  const BoundaryCase cases[] = {
      {"Fn::Sub at the cap", sub("", quarter), false},
      {"Fn::Sub one byte over", sub("-", quarter), true},
      {"Fn::Join at the cap", fmt::format(R"({{"Fn::Join": ["", [{}, "abcd"]]}})", sub("", short_quarter)), false},
      {"Fn::Join one byte over", fmt::format(R"({{"Fn::Join": ["", [{}, "abcde"]]}})", sub("", short_quarter)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    auto parsed = tm::model::SemanticModel::parse(bucket_with(c.value));
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();
    const auto& m = **parsed;
    const auto& value = **m.resources.find("B")->properties.find("P");
    const auto& recorded = m.budget_tracker->recorded();
    const bool budget = std::find(recorded.begin(), recorded.end(), tm::budget::BudgetKind::EnumExpansion) !=
                        recorded.end();
    EXPECT_EQ(budget, c.over);
    if (c.over) {
      ASSERT_TRUE(value.is<Dynamic>());
      EXPECT_EQ(value.as<Dynamic>()->reason, TEXT_CAP_REASON);
    } else {
      ASSERT_TRUE(value.is<tm::resolver::Concrete>());
      EXPECT_EQ(value.as<tm::resolver::Concrete>()->value().get_ref<const std::string&>().size(),
                MAX_RESOLVED_TEXT_BYTES);
    }
  }
}

TEST(ResolverTextCap, TheTemplatesTextStopsAtItsTotal) {
  // Ten topics substitute a 60,000-byte default 250 times each: 15 MB a value, within the cap
  // of one value, 150 MB together. The first values keep their text until the template's
  // total is spent; the rest are the total cap's value, with the budget recorded.
  using tm::resolver::MAX_TOTAL_RESOLVED_TEXT_BYTES;
  const std::string text = fw_hostile::sub_of_long_default(10);
  fw_test_alloc::reset_peak();
  const long long live = fw_test_alloc::live_bytes();
  const long long allocated = fw_test_alloc::allocated_bytes();
  auto parsed = tm::model::SemanticModel::parse(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().display();
  EXPECT_LT(fw_test_alloc::peak_bytes() - live,
            static_cast<long long>(MAX_TOTAL_RESOLVED_TEXT_BYTES + 2 * MAX_RESOLVED_TEXT_BYTES));
  // No text past the total is built and dropped: each Sub after it stops before its first
  // substitution that does not fit, so the whole build allocates little more than the total.
  EXPECT_LT(fw_test_alloc::allocated_bytes() - allocated,
            static_cast<long long>(MAX_TOTAL_RESOLVED_TEXT_BYTES + MAX_RESOLVED_TEXT_BYTES));
  const auto& m = **parsed;
  std::size_t kept = 0;
  std::size_t capped = 0;
  for (const auto& [id, resource] : m.resources) {
    const auto& value = **resource.properties.find("TopicName");
    if (const auto* c = value.as<tm::resolver::Concrete>()) {
      EXPECT_EQ(c->value().get_ref<const std::string&>().size(), 250u * 60000u) << id;
      EXPECT_EQ(capped, 0u) << id << ": kept after a capped one";
      ++kept;
    } else {
      ASSERT_TRUE(value.is<Dynamic>()) << id;
      EXPECT_EQ(value.as<Dynamic>()->reason, tm::resolver::TOTAL_TEXT_CAP_REASON) << id;
      ++capped;
    }
  }
  EXPECT_EQ(kept, MAX_TOTAL_RESOLVED_TEXT_BYTES / (250u * 60000u));
  EXPECT_EQ(kept + capped, 10u);
  const auto recorded = m.budget_tracker->recorded();
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), tm::budget::BudgetKind::ResolvedTextTotal), recorded.end());

  // Two topics stay within the total: nothing is recorded.
  auto small = tm::model::SemanticModel::parse(fw_hostile::sub_of_long_default(2));
  ASSERT_TRUE(small.ok());
  EXPECT_TRUE((*small)->budget_tracker->recorded().empty());
}

TEST(ResolverTextCap, ASubOfOneStringIsThatStringShared) {
  // 400 topics each name a 60,000-byte default through {"Fn::Sub": "${P}"}: one text shared
  // by all, neither copied per topic nor charged to the template's total.
  std::string text = R"({"Parameters": {"P": {"Type": "String", "Default": ")" + std::string(60000, 'a') +
                     R"("}}, "Resources": {)";
  for (int i = 0; i < 400; ++i)
    text += fmt::format(R"({}"T{}": {{"Type": "AWS::SNS::Topic", "Properties": {{"TopicName": {{"Fn::Sub": "${{P}}"}}}}}})",
                        i ? "," : "", i);
  text += "}}";
  fw_test_alloc::reset_peak();
  const long long live = fw_test_alloc::live_bytes();
  auto parsed = tm::model::SemanticModel::parse(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().display();
  EXPECT_LT(fw_test_alloc::peak_bytes() - live, 400LL * 60000 / 4);
  const auto& m = **parsed;
  const auto& first = *m.resources.find("T0")->properties.find("TopicName");
  const auto& last = *m.resources.find("T399")->properties.find("TopicName");
  ASSERT_TRUE(first->is<tm::resolver::Concrete>());
  EXPECT_EQ(first.get(), last.get());
}

TEST(ResolverTextCap, CompactJsonTextStopsAtItsLimit) {
  const Json doc = Json::parse(R"({"a": ["x", 1, {"b": null}]})");
  const std::string full = doc.dump();
  EXPECT_EQ(tm::resolver::compact_json_text(doc, full.size()), full);
  EXPECT_EQ(tm::resolver::compact_json_text(doc, full.size() - 1), std::nullopt);
  EXPECT_EQ(tm::resolver::compact_json_text(Json("\xff"), 16), "\"\xEF\xBF\xBD\"");  // replaced, not thrown
}

}  // namespace

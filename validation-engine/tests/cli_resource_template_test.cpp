/*
 * Checks the bytes of the one-resource template that resource_template() writes: exact text, key
 * order, escaping, and the error for text that is not UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/validation_engine/cli/resource_template.hpp"

namespace formwork::validation_engine::cli {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Adds the members one after another. The expected texts rely on the object keeping that order:
// Name is written before Description although it sorts after it.
Json ordered(std::vector<std::pair<std::string, Json>> members) {
  Json out = Json::object();
  for (auto& [name, value] : members) out[name] = std::move(value);
  return out;
}

TEST(ResourceTemplate, WritesCompactJsonWithThePropertiesInTheirOrder) {
  // Ends right after "Type":, so each row goes on with the quoted type name.
  const std::string head =
      R"({"AWSTemplateFormatVersion":"2010-09-09","Resources":{"Resource":{"Type":)";
  const std::vector<std::tuple<const char*, std::string, Json, std::string>> cases = {
      {"job queue", "AWS::Batch::JobQueue", ordered({{"Priority", 10}}),
       head + R"("AWS::Batch::JobQueue","Properties":{"Priority":10}}}})"},
      {"no properties", "AWS::SNS::Topic", Json::object(),
       head + R"("AWS::SNS::Topic","Properties":{}}}})"},
      {"given order kept", "T", ordered({{"Name", "n"}, {"Description", "d"}}),
       head + R"("T","Properties":{"Name":"n","Description":"d"}}}})"},
      {"numbers keep their kind", "T", ordered({{"F", 1.5}, {"I", 1}, {"W", 2.0}}),
       head + R"("T","Properties":{"F":1.5,"I":1,"W":2.0}}}})"},
      {"type name escaped", "A\"B", Json::object(), head + R"("A\"B","Properties":{}}}})"},
  };
  for (const auto& [name, type, properties, expected] : cases) {
    SCOPED_TRACE(name);
    const auto got = resource_template(type, properties);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(as_text(*got), expected);
  }
  const auto job_queue = resource_template("AWS::Batch::JobQueue", ordered({{"Priority", 10}}));
  // The fixed start takes 73 bytes, the type name with quotes and comma 23, "Properties":{ 14,
  // "Priority":10 13 and the closing braces 4, together 127.
  EXPECT_EQ(job_queue->size(), 127U);
}

TEST(ResourceTemplate, EscapedTextReadsBackToTheSameValue) {
  const Json properties = ordered({{"Text", "say \"hi\"\nthen \\ leave\t\u00e9"}});
  const auto got = resource_template("T", properties);
  ASSERT_TRUE(got.ok());
  const Json back = Json::parse(as_text(*got));
  EXPECT_EQ(back["Resources"]["Resource"]["Properties"], properties);
}

// The byte 0xFF occurs in no valid UTF-8 text, so the JSON writer must fail.
TEST(ResourceTemplate, TextThatIsNotUtf8IsTheWritersError) {
  const auto got = resource_template("T", ordered({{"Name", std::string("\xff")}}));
  ASSERT_FALSE(got.ok());
  // rfind from position 0 tests for a prefix; what follows it is the writer's own wording.
  EXPECT_EQ(got.error().rfind("failed to serialize synthesized template: ", 0), 0U) << got.error();
}

}  // namespace
}  // namespace formwork::validation_engine::cli

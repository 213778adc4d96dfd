// Resolution of caller-supplied schema sources into a type name and a schema.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formwork/data_source/schema/additional_schema_source.hpp"

namespace {

using formwork::data_source::AdditionalSchemaSource;
namespace types = formwork::data_source::types;

TEST(SchemaSource, ResolutionTable) {
  struct Case {
    const char* name;
    std::optional<std::string> type_name;
    std::string schema;
    const char* resolved;  // nullptr when resolution fails
    const char* message;
  };
  const std::string missing =
      "Additional schema is missing a resource type name (no explicit type name and no typeName "
      "in the schema)";
  const Case cases[] = {
      {"typeName alone", std::nullopt, R"({"typeName":"AWS::Lambda::Function"})",
       "AWS::Lambda::Function", nullptr},
      {"type_name alone", "AWS::Lambda::Function", R"({})", "AWS::Lambda::Function", nullptr},
      {"empty typeName ignored", "AWS::Lambda::Function", R"({"typeName":""})",
       "AWS::Lambda::Function", nullptr},
      {"both equal", "A::B::C", R"({"typeName":"A::B::C"})", "A::B::C", nullptr},
      {"surrounding white space allowed", "A::B::C", " \t\r\n{} \n", "A::B::C", nullptr},
      {"both different", "A::B::C", R"({"typeName":"X::Y::Z"})", nullptr,
       "Invalid additional schema for 'A::B::C': the schema declares typeName 'X::Y::Z'; remove "
       "one of them or make them match"},
      {"leading blank in type_name", " A::B::C", R"({})", nullptr,
       "Invalid additional schema for ' A::B::C': type name has leading or trailing whitespace"},
      {"no-break space in type_name", "A::B::C\xC2\xA0", R"({})", nullptr,
       "Invalid additional schema for 'A::B::C\xC2\xA0': type name has leading or trailing "
       "whitespace"},
      {"numeric typeName", std::nullopt, R"({"typeName":5})", nullptr,
       "Invalid additional schema for '<unnamed>': 'typeName' must be a string"},
      {"trailing blank in typeName", std::nullopt, R"({"typeName":"A::B::C "})", nullptr,
       "Invalid additional schema for '<unnamed>': type name has leading or trailing whitespace"},
      {"no name anywhere", "", R"({"typeName":""})", nullptr, missing.c_str()},
      {"no name, absent", std::nullopt, R"({})", nullptr, missing.c_str()},
      {"array schema", "A::B::C", R"([])", nullptr,
       "Invalid additional schema for 'A::B::C': expected a JSON object describing a "
       "CloudFormation resource provider schema"},
      {"string schema", std::nullopt, R"("x")", nullptr,
       "Invalid additional schema for '<unnamed>': expected a JSON object describing a "
       "CloudFormation resource provider schema"},
  };
  for (const auto& c : cases) {
    AdditionalSchemaSource src{c.type_name, c.schema};
    auto r = src.resolve();
    if (c.resolved) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
      EXPECT_EQ(r.value().first, c.resolved) << c.name;
      EXPECT_TRUE(r.value().second.is_object());
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
  }
}

TEST(SchemaSource, ParseFailuresComeFirstAndNestingIsBounded) {
  // Text after the object, even with a badly padded name: the parse message.
  auto trailing = AdditionalSchemaSource{" A::B::C", R"({} x)"}.resolve();
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(trailing.error().message.rfind("Invalid additional schema for ' A::B::C': ", 0), 0u);
  EXPECT_EQ(trailing.error().message.find("whitespace"), std::string::npos);

  auto nest = [](std::size_t n) {
    std::string s = R"({"typeName":"A::B::C","p":)";
    s += std::string(n - 1, '[') + std::string(n - 1, ']') + "}";
    return s;
  };
  EXPECT_TRUE((AdditionalSchemaSource{std::nullopt, nest(127)}.resolve().ok()));
  auto too_deep = AdditionalSchemaSource{std::nullopt, nest(128)}.resolve();
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().message.rfind("Invalid additional schema for '<unnamed>': ", 0), 0u);
  // A hostile depth fails the same way, without exhausting the stack.
  EXPECT_FALSE((AdditionalSchemaSource{"A::B::C", nest(500000)}.resolve().ok()));
}

TEST(SchemaSource, PrimaryIdentifierOverride) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"AWS::CodeBuild::Project", {"Name"}},
      {"AWS::Route53::RecordSet", {"Name", "HostedZoneId", "Type", "SetIdentifier"}},
      {"AWS::SQS::Queue", {"QueueName"}},
      {"AWS::SNS::Topic", {"TopicName"}},
  };
  for (const auto& [type, expected] : cases) {
    auto o = types::primary_identifier_override(type);
    ASSERT_TRUE(o) << type;
    EXPECT_EQ(*o, expected) << type;
  }
  EXPECT_FALSE(types::primary_identifier_override("aws::codebuild::project"));
  EXPECT_FALSE(types::primary_identifier_override("AWS::CodeBuild::Project "));
  EXPECT_FALSE(types::primary_identifier_override("AWS::EC2::Instance"));
  EXPECT_EQ(formwork::data_source::contract_version(), 30u);
}

}  // namespace

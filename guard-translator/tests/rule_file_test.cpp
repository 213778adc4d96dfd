// Reading a rule file, and turning its evaluation into findings.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "alloc_counter.hpp"
#include "formwork/guard_translator/rule_file.hpp"

namespace formwork::guard_translator {
namespace {

GuardRuleFile read(const char* name, const char* content) {
  auto f = read_rule_file({name, content});
  EXPECT_TRUE(std::holds_alternative<GuardRuleFile>(f)) << std::get<std::string>(f);
  return std::get<GuardRuleFile>(f);
}

std::vector<GuardFinding> findings(const char* content, const char* json) {
  auto out = evaluate(read("f.guard", content), json);
  EXPECT_TRUE((std::holds_alternative<std::vector<GuardFinding>>(out))) << std::get<std::string>(out);
  return std::get<std::vector<GuardFinding>>(out);
}

constexpr const char* kTemplate = R"({"Resources":{
  "MyBucket":{"Type":"AWS::S3::Bucket","Properties":{"Tags":[{"Key":"a"}]}},
  "Queue":{"Type":"AWS::SQS::Queue"}}})";

TEST(ReadRuleFile, RulesInWrittenOrderWithTheirFirstMessage) {
  GuardRuleFile f = read("dir/s3-checks.guard",
                         "rule b { when A exists <<in condition>> { X exists << \n  first \n>> } }\n"
                         "rule a { AWS::S3::Bucket { Properties { Y exists <<deep>> } } Z exists <<later>> }\n"
                         "rule p(x) { %x exists <<param>> }\n"
                         "rule c { W exists }\n"
                         "rule d { c <<on reference>> }");
  EXPECT_EQ(f.pack, "s3_checks");
  ASSERT_EQ(f.rules.size(), 4u);  // the parameterised rule is not listed
  EXPECT_EQ(f.rules[0].name, "b");
  EXPECT_EQ(f.rules[0].custom_message, " \n  first \n");  // as written; the condition's is not searched
  EXPECT_EQ(f.rules[1].name, "a");
  EXPECT_EQ(f.rules[1].custom_message, "deep");  // inside blocks, depth first, where the block stands
  EXPECT_EQ(f.rules[2].custom_message, std::nullopt);
  EXPECT_EQ(f.rules[3].custom_message, "on reference");
}

TEST(ReadRuleFile, ASyntaxErrorNamesTheFile) {
  auto f = read_rule_file({"team/bad.guard", "rule r {\n  A ==\n"});
  ASSERT_TRUE(std::holds_alternative<std::string>(f));
  EXPECT_EQ(std::get<std::string>(f), "Failed to parse Guard file 'team/bad.guard': line 3, column 1: expected a query, found end of file");
}

TEST(Evaluate, PassingOrSkippedFilesGiveNoFindings) {
  EXPECT_TRUE(findings("rule r { Resources.MyBucket.Type == 'AWS::S3::Bucket' }", kTemplate).empty());
  EXPECT_TRUE(findings("rule r { AWS::SNS::Topic { Properties.K exists } }", kTemplate).empty());
}

TEST(Evaluate, AComparedValueGivesItsPath) {
  auto f = findings("rule r {\n  Resources.MyBucket.Type\n     == 'AWS::SNS::Topic'   <<  wrong type \n>>\n}", kTemplate);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].rule_name, "r");
  EXPECT_EQ(*f[0].clause_text, "Resources.MyBucket.Type == 'AWS::SNS::Topic'");  // one line, single blanks
  EXPECT_EQ(f[0].path, "Resources/MyBucket/Type");
  EXPECT_EQ(f[0].missing_property, std::nullopt);
  EXPECT_EQ(f[0].custom_message, "wrong type");
}

TEST(Evaluate, AnAbsentKeyGivesWhereTheQueryStoppedAndWhatIsMissing) {
  auto f = findings("rule r { Resources.MyBucket.Properties.BucketName exists << \n\t >> }", kTemplate);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].path, "Resources/MyBucket/Properties");
  EXPECT_EQ(f[0].missing_property, "BucketName");
  EXPECT_EQ(f[0].custom_message, std::nullopt);  // white space only is no message
}

TEST(Evaluate, ABlockWhoseQueryStopsReportsTheRestOfTheQuery) {
  auto f = findings("rule r { Resources.Queue.Properties.Policy { Version exists } }", kTemplate);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].path, "Resources/Queue");
  EXPECT_EQ(f[0].missing_property, "Properties.Policy");
  EXPECT_EQ(*f[0].clause_text, "Properties.Policy");
}

TEST(Evaluate, ThreeFailingAlternativesMergeIntoOneFinding) {
  auto f = findings(
      "rule r { Resources.*[ Type == 'x' ].A exists or Resources.Queue.B exists <<b missing>>\n"
      "  or Resources.MyBucket.C exists <<c missing>> or Resources.MyBucket.Type == 'y' }",
      kTemplate);
  ASSERT_EQ(f.size(), 1u);
  // The first alternative selected nothing (skipped), so three failing texts remain.
  EXPECT_EQ(*f[0].clause_text,
            "Resources.Queue.B exists OR Resources.MyBucket.C exists OR Resources.MyBucket.Type == 'y'");
  EXPECT_EQ(f[0].path, "Resources/Queue");
  EXPECT_EQ(f[0].missing_property, "B");
  EXPECT_EQ(f[0].custom_message, "b missing");
}

TEST(Evaluate, MergingTakesThePathAndMessageOfLaterAlternativesWhenTheFirstHasNone) {
  auto f = findings("rule inner { Resources.Queue.Type == 'z' }\n"
                    "rule r { not Resources.MyBucket exists or Resources.Queue.X exists <<x>> }",
                    kTemplate);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].rule_name, "inner");
  EXPECT_EQ(f[1].rule_name, "r");
  EXPECT_EQ(*f[1].clause_text, "not Resources.MyBucket exists OR Resources.Queue.X exists");
  EXPECT_EQ(f[1].path, "Resources/Queue");
  EXPECT_EQ(f[1].missing_property, "X");
  EXPECT_EQ(f[1].custom_message, "x");
}

TEST(Evaluate, ANestedRuleReportsUnderTheOuterRule) {
  auto f = findings("rule inner { Resources.MyBucket.Properties.Tags[*].Value exists }\n"
                    "rule outer { inner }",
                    kTemplate);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].rule_name, "inner");
  EXPECT_EQ(f[1].rule_name, "outer");
  EXPECT_EQ(*f[1].clause_text, "Resources.MyBucket.Properties.Tags[*].Value exists");
  EXPECT_EQ(f[1].path, "Resources/MyBucket/Properties/Tags/0");
  EXPECT_EQ(f[1].missing_property, "Value");
}

TEST(Evaluate, AMessageOnARuleCallReachesTheCalledRulesFindings) {
  auto f = findings("rule inner { Resources.Queue.Properties exists }\n"
                    "rule own { Resources.Queue.Type == 'X' <<own words>> }\n"
                    "rule tagged(r) { %r.Properties.Tags exists }\n"
                    "rule by_name { inner <<queues need properties>>\n own <<not this one>> }\n"
                    "rule by_call { tagged(Resources.Queue) <<queues need tags>> }",
                    kTemplate);
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0].custom_message, std::nullopt);  // inner on its own
  EXPECT_EQ(f[2].rule_name, "by_name");
  EXPECT_EQ(f[2].custom_message, "queues need properties");
  EXPECT_EQ(f[3].custom_message, "own words");  // the called rule's own message stays
  EXPECT_EQ(f[4].rule_name, "by_call");
  EXPECT_EQ(f[4].custom_message, "queues need tags");
}

// A value a function built has no template path; a query that stopped shows its filters as
// written.
TEST(Evaluate, FunctionValuesHaveNoPathAndFiltersReadAsWritten) {
  auto f = findings("rule made { let t = to_upper(Resources.Queue.Type)\n %t == 'X' }\n"
                    "rule filtered { Resources.Queue.Properties[ Type == 'x' ].Y exists }\n"
                    "rule keyed { Resources.Queue.Properties[ keys == /^A/ ] exists }",
                    kTemplate);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].path, std::nullopt);
  EXPECT_EQ(f[1].missing_property, "Properties[ Type == 'x' ].Y");
  EXPECT_EQ(f[2].missing_property, "Properties[ keys == /^A/ ]");
}

TEST(Evaluate, TheRootValueHasTheEmptyPath) {
  auto f = findings("rule r { Nothing exists }", kTemplate);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].path, "");
  EXPECT_EQ(f[0].missing_property, "Nothing");
}

struct FileError {
  const char* rules;
  const char* json;
  const char* text;
};

TEST(Evaluate, ErrorTexts) {
  const FileError kErrors[] = {
      {"rule r { A exists }", "{\"A\":", "Failed to load the template for Guard file 'f.guard': invalid JSON at offset 5"},
      {"let n = parse_int(A)\nrule r { %n exists }", R"({"A":"x"})",
       "Guard file 'f.guard' failed to evaluate: line 1, column 9: parse_int: 'x' is not an integer"},
  };
  for (const auto& e : kErrors) {
    auto out = evaluate(read("f.guard", e.rules), e.json);
    ASSERT_TRUE(std::holds_alternative<std::string>(out)) << e.rules;
    EXPECT_EQ(std::get<std::string>(out), e.text);
  }
}

TEST(Evaluate, TemplatesAsDeepAsTheReadersAllowLoad) {
  GuardRuleFile f = read("f.guard", "rule r { A exists }");
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto ok = evaluate(f, "{\"A\":" + nested(500) + "}");
  EXPECT_TRUE((std::holds_alternative<std::vector<GuardFinding>>(ok)));
  auto deep = evaluate(f, "{\"A\":" + nested(600) + "}");
  ASSERT_TRUE(std::holds_alternative<std::string>(deep));
  EXPECT_EQ(std::get<std::string>(deep), "Failed to load the template for Guard file 'f.guard': JSON nested deeper than 512");
}

// A long check that every resource fails is held once, not once per resource: the bytes an
// evaluation allocates grow with the template plus the rule file, not with their product.
TEST(Evaluate, ALongCheckFailedByEveryResourceIsHeldOnce) {
  const auto allocated = [](std::size_t topics, std::size_t names) {
    std::string rules = "rule r { Resources.*[ Type == 'AWS::SNS::Topic' ].Properties.TopicName IN [";
    for (std::size_t i = 0; i < names; ++i) rules += (i ? ", 'allowed-" : "'allowed-") + std::to_string(i) + "'";
    rules += "] <<unexpected topic name>> }";
    std::string json = R"({"Resources":{)";
    for (std::size_t i = 0; i < topics; ++i)
      json += (i ? "," : "") + ("\"T" + std::to_string(i) + R"(":{"Type":"AWS::SNS::Topic","Properties":{"TopicName":"t"}})");
    json += "}}";
    const GuardRuleFile file = read("f.guard", rules.c_str());
    const long long before = fw_test_alloc::allocated_bytes();
    auto out = evaluate(file, json);
    const long long bytes = fw_test_alloc::allocated_bytes() - before;
    EXPECT_EQ(std::get<std::vector<GuardFinding>>(out).size(), topics);
    return bytes;
  };
  const long long small = allocated(200, 400);
  const long long large = allocated(800, 1600);
  EXPECT_LT(large, 6 * small);  // 16 times as much if each finding copied the check
}

TEST(Text, WhitespaceAndMessages) {
  EXPECT_EQ(normalize_whitespace("  a \n\t b  c\n"), "a b c");
  EXPECT_EQ(normalize_whitespace(" \n "), "");
  EXPECT_EQ(custom_message("\n  Violation: x\n  Fix: y\n"), "Violation: x\n  Fix: y");
  EXPECT_EQ(custom_message(""), std::nullopt);
  EXPECT_EQ(template_path("/Resources/B"), "Resources/B");
  EXPECT_EQ(template_path("//"), "");
}

}  // namespace
}  // namespace formwork::guard_translator

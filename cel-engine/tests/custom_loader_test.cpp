// Caller rule files: the reader's messages with their positions, the record forms, the
// checks in their order, and what a successful load yields.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formwork/cel_engine/custom_rules.hpp"
#include "formwork/common/log.hpp"

namespace formwork::cel_engine {
namespace {

using validation_engine::ExternalRuleSource;

// A file with one rule object whose members are given as written JSON text.
std::string one_rule(const std::string& id, const std::string& expression, const std::string& message,
                     const std::string& severity = "\"ERROR\"", const std::string& extra = "") {
  // The expected columns depend on this exact text. The fixed part before the identifier is 23
  // characters long, so an identifier of 5 sits at column 24 and null ends at column 27. Changing
  // a space or the member order here shifts the positions expected below.
  return R"({"rules": [{"rule_id": )" + id + R"(, "expression": )" + expression + R"(, "message": )" + message +
         R"(, "severity": )" + severity + extra + "}]}";
}

// Folds success and failure into one string, so a table row needs a single expected value. The
// source name passed here has to match the one in kFail, because the loader's error text carries
// it.
std::string load_error(const std::string& content) {
  auto r = load_custom_rules({ExternalRuleSource{"rules.json", content}});
  return r.ok() ? std::string("<loaded>") : r.error();
}

struct LoadCase {
  // Becomes the suffix of the generated test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  std::string label;
  std::string content;
  std::string want;  // the whole result: the error text, or "<loaded>"
};

class LoaderTable : public ::testing::TestWithParam<LoadCase> {};

// The whole text is compared, so wording, line and column all count. A row with two defects also
// fixes the order of the checks: with a blank message and an empty expression, the message is the
// one reported.
TEST_P(LoaderTable, ReportsTheFirstDefect) {
  EXPECT_EQ(load_error(GetParam().content), GetParam().want);
}

const std::string kFail = "Failed to load rules from rules.json: ";

INSTANTIATE_TEST_SUITE_P(
    Files, LoaderTable,
    ::testing::Values(
        // Reader defects, each with the line and column where the reader stopped.
        LoadCase{"empty", "", kFail + "EOF while parsing a value at line 1 column 0"},
        LoadCase{"byte_order_mark_then_nothing", "\xEF\xBB\xBF", kFail + "EOF while parsing a value at line 1 column 0"},
        LoadCase{"byte_order_mark", "\xEF\xBB\xBF" + one_rule("\"R\"", "\"true\"", "\"m\""), "<loaded>"},
        LoadCase{"white_space", "  \n\t ", kFail + "EOF while parsing a value at line 2 column 2"},
        LoadCase{"cut_off", "{\"rules\": [", kFail + "EOF while parsing a list at line 1 column 11"},
        LoadCase{"trailing", "{\"rules\": []} x", kFail + "trailing characters at line 1 column 15"},
        LoadCase{"trailing_comma", "{\"rules\": [],}", kFail + "trailing comma at line 1 column 14"},
        LoadCase{"no_rules", "{\"other\": 1}", kFail + "missing field `rules` at line 1 column 12"},
        LoadCase{"rules_twice", "{\"rules\": [], \"rules\": []}", kFail + "duplicate field `rules` at line 1 column 21"},
        LoadCase{"rules_not_list", "{\"rules\": 3}", kFail + "invalid type: integer `3`, expected a sequence at line 1 column 11"},
        LoadCase{"not_a_record", "\"x\"", kFail + "invalid type: string \"x\", expected struct CustomRuleFile at line 1 column 3"},
        LoadCase{"file_array_length", "[[], []]", kFail + "invalid length 2, expected struct CustomRuleFile with 1 element at line 1 column 8"},
        LoadCase{"rule_array_length", "[[[\"R\", null, \"true\", \"m\", null, null, \"ERROR\"]]]",
                 kFail + "invalid length 7, expected struct CustomRuleDef with 8 elements at line 1 column 47"},
        LoadCase{"lower_case_severity", one_rule("\"R\"", "\"true\"", "\"m\"", "\"error\""),
                 kFail + "unknown variant `error`, expected one of `DEBUG`, `INFO`, `WARN`, `ERROR`, `FATAL` at line 1 column 85"},
        LoadCase{"duplicate_member", one_rule("\"R\"", "\"true\"", "\"m\"", "\"ERROR\"", ", \"rule_id\": \"S\""),
                 kFail + "duplicate field `rule_id` at line 1 column 96"},
        LoadCase{"missing_expression", R"({"rules": [{"rule_id": "R", "message": "m", "severity": "INFO"}]})",
                 kFail + "missing field `expression` at line 1 column 63"},
        LoadCase{"wrong_type", one_rule("5", "\"true\"", "\"m\""),
                 kFail + "invalid type: integer `5`, expected a string at line 1 column 24"},
        LoadCase{"null_required", one_rule("null", "\"true\"", "\"m\""),
                 kFail + "invalid type: null, expected a string at line 1 column 27"},
        // Checks, in their order; the identifier is quoted as written.
        LoadCase{"spaces_id", one_rule("\"   \"", "\"true\"", "\"m\""), kFail + "Custom rule has an empty 'rule_id'"},
        LoadCase{"leading_space_id", one_rule("\" R1\"", "\"true\"", "\"m\""),
                 kFail + "Custom rule ' R1' has an invalid 'rule_id': only letters, digits, and the separators '_', '.', '-' are allowed"},
        LoadCase{"inner_space_id", one_rule("\"R 1\"", "\"true\"", "\"m\""),
                 kFail + "Custom rule 'R 1' has an invalid 'rule_id': only letters, digits, and the separators '_', '.', '-' are allowed"},
        LoadCase{"message_before_expression", one_rule("\"R\"", "\"\"", "\" \""), kFail + "Custom rule 'R' has an empty 'message'"},
        LoadCase{"blank_expression", one_rule("\"R\"", "\"\\n \"", "\"m\""), kFail + "Custom rule 'R' has an empty 'expression'"},
        LoadCase{"not_compiling", one_rule("\"R\"", "\"1 +\"", "\"m\""),
                 kFail + "Failed to compile CEL expression for rule 'R': line 1, column 4: unexpected end of expression"},
        LoadCase{"non_ascii_in_expression", one_rule("\"R\"", "\"1 + \xc3\xa9\"", "\"m\""),
                 kFail + "Failed to compile CEL expression for rule 'R': line 1, column 5: unexpected character '\\xc3'"},
        LoadCase{"unknown_function", one_rule("\"R\"", "\"name.lowerAscii() == 'x'\"", "\"m\""),
                 kFail + "Custom rule 'R' references unknown function 'lowerAscii'"},
        LoadCase{"first_unknown_named", one_rule("\"R\"", "\"size(upperAscii(x)) > 0 && f(1)\"", "\"m\""),
                 kFail + "Custom rule 'R' references unknown function 'upperAscii'"},
        // Accepted.
        LoadCase{"separators_any_order", one_rule("\"-9._aZ\"", "\"true\"", "\"m\""), "<loaded>"},
        LoadCase{"exists_one", one_rule("\"R\"", "\"[1, 2].exists_one(x, x == 1)\"", "\"m\""), "<loaded>"},
        LoadCase{"operators_only", one_rule("\"R\"", "\"!(1 in [1]) && 2 == 2 || x[0] > 1 ? true : false\"", "\"m\""), "<loaded>"},
        LoadCase{"empty_rules", "{\"rules\": [], \"other\": {\"x\": [1, 2.5e3, null]}}", "<loaded>"},
        LoadCase{"empty_resource_type", one_rule("\"R\"", "\"true\"", "\"m\"", "\"WARN\"", ", \"resource_type\": \"\""),
                 "<loaded>"}),
    [](const ::testing::TestParamInfo<LoadCase>& p) { return p.param.label; });

TEST(Loader, ArrayFormsAndObjectFormsYieldTheSameRules) {
  // The second rule leaves out three optional members and writes category as null, so absence and
  // null are both covered. The member named unknown has to be skipped without an error.
  const std::string object_form =
      R"({"rules": [{"rule_id": "R1", "resource_type": "AWS::S3::Bucket", "expression": "true",)"
      R"( "message": "{name} is bad", "prop_path": "Properties.BucketName", "suggested_fix": "fix",)"
      R"( "severity": "FATAL", "category": "Security", "unknown": [1, {"a": null}]},)"
      R"( {"rule_id": "R1", "expression": "false", "message": "m", "severity": "DEBUG", "category": null}]})";
  // Position replaces the member name here: the file is an array whose one element is the rule
  // list, and each rule has eight slots in a fixed order. An absent optional value needs an
  // explicit null to keep the later values in their slots.
  const std::string array_form =
      R"([[["R1", "AWS::S3::Bucket", "true", "{name} is bad", "Properties.BucketName", "fix", "FATAL", "Security"],)"
      R"( ["R1", null, "false", "m", null, null, "DEBUG", null]]])";
  for (const std::string& content : {object_form, array_form}) {
    auto r = load_custom_rules({ExternalRuleSource{"f", content}});
    // Stops the test before r is dereferenced, since a failed result holds no rules to index.
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 2u);  // the same identifier twice: both kept
    const CustomRule& a = (*r)[0];
    EXPECT_EQ(a.rule_id, "R1");
    EXPECT_EQ(a.resource_type, "AWS::S3::Bucket");
    EXPECT_EQ(a.message, "{name} is bad");
    EXPECT_EQ(a.prop_path, "Properties.BucketName");
    EXPECT_EQ(a.suggested_fix, "fix");
    EXPECT_EQ(a.severity, rules::Severity::Fatal);
    EXPECT_EQ(a.category, "Security");
    // Neither input form mentions an origin; the loader sets it.
    EXPECT_EQ(a.origin, rules::RuleOrigin::Custom);
    const CustomRule& b = (*r)[1];
    // In the object form this value comes from a missing member, in the array form from a null.
    // Both must end as no value, not as an empty string.
    EXPECT_EQ(b.resource_type, std::nullopt);
    EXPECT_EQ(b.prop_path, std::nullopt);
    EXPECT_EQ(b.suggested_fix, std::nullopt);
    EXPECT_EQ(b.category, std::nullopt);
    EXPECT_EQ(b.severity, rules::Severity::Debug);
  }
}

TEST(Loader, ReaderDecodesEscapesAndRefusesBrokenText) {
  auto r = load_custom_rules(
      {ExternalRuleSource{"f", one_rule(R"("R")", R"("name == 'x'")", R"("\u00e9\ud83d\ude00\/\t")")}});
  ASSERT_TRUE(r.ok()) << r.error();
  // The surrogate pair D83D DE00 joins into one code point, 0x10000 + 0x3D * 0x400 + 0x200 =
  // 0x1F600, which takes four bytes in UTF-8. The escaped slash becomes a plain one.
  EXPECT_EQ((*r)[0].message, "\xC3\xA9\xF0\x9F\x98\x80/\t");
  // A high surrogate needs a second hex escape right after it. The message's opening quote is at
  // column 62 and the lone escape fills columns 63 to 68, where the error is placed.
  EXPECT_EQ(load_error(one_rule("\"R\"", "\"true\"", "\"\\ud83d x\"")),
            kFail + "unexpected end of hex escape at line 1 column 68");
  // The byte 0xFF cannot occur in UTF-8. It directly follows the opening quote at column 62, hence
  // column 63.
  EXPECT_EQ(load_error(one_rule("\"R\"", "\"true\"", "\"\xFF\"")), kFail + "invalid unicode code point at line 1 column 63");
  EXPECT_EQ(load_error(one_rule("\"R\"", "\"true\"", "\"a\nb\"")),
            kFail + "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0");
  // The error falls on the 129th opening bracket, so the depth is checked on the way down, before
  // a closing bracket is reached.
  EXPECT_EQ(load_error(std::string(200, '[') + std::string(200, ']')), kFail + "recursion limit exceeded at line 1 column 129");
}

TEST(Loader, LogsEachFileAndStopsAtTheFirstDefectiveFile) {
  log::CapturingSink sink;
  // The order matters: two loadable files come before the defective one, and the loadable file
  // after it would leave a record of its own if loading went on.
  const std::vector<ExternalRuleSource> sources = {
      {"first.json", one_rule("\"A\"", "\"true\"", "\"m\"")},
      {"empty.json", "{\"rules\": []}"},
      {"broken.json", one_rule("\"B\"", "\"true\"", "\"m\"", "\"Warn\"")},
      {"never.json", one_rule("\"C\"", "\"true\"", "\"m\"")},
  };
  auto r = load_custom_rules(sources);
  ASSERT_FALSE(r.ok());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the message, with its position, is left unchecked.
  EXPECT_EQ(r.error().rfind("Failed to load rules from broken.json: unknown variant `Warn`", 0), 0u) << r.error();
  std::vector<std::string> messages;
  for (const auto& rec : sink.records_for("cel_engine::engine")) {
    EXPECT_EQ(rec.level, log::Level::Info);
    messages.push_back(rec.message);
  }
  // Comparing the full sequence shows that a file without rules is still logged, with a count of
  // 0, and that neither the defective file nor the one after it adds a record.
  EXPECT_EQ(messages, (std::vector<std::string>{"Loaded 1 custom rules from first.json",
                                                "Loaded 0 custom rules from empty.json"}));
}

TEST(Loader, HostileExpressionsFailAtLoadingWithinTheLimits) {
  const std::string deep = std::string(300, '(') + "true" + std::string(300, ')');
  // This is 4 + 71680 = 71684 bytes, over the limit of 65536. The padding is only spaces, so the
  // length is what has to fail it.
  const std::string huge = "true" + std::string(70 * 1024, ' ');
  // Column 258 lies inside the run of 300 opening parentheses, so parsing gives up while still
  // descending and its recursion stays bounded.
  EXPECT_EQ(load_error(one_rule("\"R\"", "\"" + deep + "\"", "\"m\"")),
            kFail + "Failed to compile CEL expression for rule 'R': line 1, column 258: expression nests deeper than 256 levels");
  EXPECT_EQ(load_error(one_rule("\"R\"", "\"" + huge + "\"", "\"m\"")),
            kFail + "Failed to compile CEL expression for rule 'R': line 1, column 1: expression is longer than 65536 bytes");
}

}  // namespace
}  // namespace formwork::cel_engine

// Regions, availability-zone names, Fargate sizes, schedule expressions and dynamic
// references: the fixed tables and the small syntax checks.
#include <gtest/gtest.h>

#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/dynamic_ref.hpp"
#include "formwork/template_model/analyses/fargate.hpp"
#include "formwork/template_model/analyses/hardcoded_az.hpp"
#include "formwork/template_model/analyses/regions.hpp"
#include "formwork/template_model/analyses/schedule.hpp"

namespace tmod = formwork::template_model;
using formwork::Json;

namespace {

TEST(AnalysesRegions, KnownRegions) {
  EXPECT_EQ(tmod::regions::KNOWN_REGIONS.size(), 46u);
  for (auto name : tmod::regions::KNOWN_REGIONS) EXPECT_TRUE(tmod::regions::is_known_region(name)) << name;
  for (const char* text : {"US-EAST-1", "us-east-1 ", " us-east-1", "", "us-east-3", "us-east"}) {
    EXPECT_FALSE(tmod::regions::is_known_region(text)) << "'" << text << "'";
  }
  for (const char* name : {"eusc-de-east-1", "us-isob-west-1", "eu-isoe-west-1", "us-isof-south-1"})
    EXPECT_TRUE(tmod::regions::is_known_region(name)) << name;
  // The partitions' own names are no regions.
  for (const char* name : {"aws-global", "aws-iso-b-global", "aws-us-gov-global"})
    EXPECT_FALSE(tmod::regions::is_known_region(name)) << name;
  // The table is ordered and free of duplicates.
  for (std::size_t i = 1; i < tmod::regions::KNOWN_REGIONS.size(); ++i) {
    EXPECT_LT(tmod::regions::KNOWN_REGIONS[i - 1], tmod::regions::KNOWN_REGIONS[i]);
  }
}

TEST(AnalysesHardcodedAz, ZoneNamesAndMessage) {
  for (const char* zone : {"us-east-1a", "ap-southeast-2c", "us-gov-west-1b", "eu-isoe-west-1a"}) {
    EXPECT_TRUE(tmod::hardcoded_az::is_zone_name(zone)) << zone;
  }
  for (const char* text : {"us-east-1", "US-EAST-1A", "us-east-1ab", "us-east-1a ", "useast-1a", "u-east-1a", "",
                           "us-east-12a", "xus-east-1a"}) {
    EXPECT_FALSE(tmod::hardcoded_az::is_zone_name(text)) << "'" << text << "'";
  }
  EXPECT_EQ(tmod::hardcoded_az::message("us-east-1a"), "Avoid hardcoding availability zones 'us-east-1a'");
  // The SpotFleet rows come in order: launch specifications, then overrides.
  int spot_rows = 0;
  for (const auto& row : tmod::hardcoded_az::AZ_PROPERTY_TABLE) {
    if (row.resource_type != "AWS::EC2::SpotFleet") continue;
    EXPECT_NE(row.path.find(spot_rows == 0 ? "LaunchSpecifications" : "LaunchTemplateConfigs"),
              std::string_view::npos);
    ++spot_rows;
  }
  EXPECT_EQ(spot_rows, 2);
}

struct CpuCase {
  Json cpu;
  int expected;
};

TEST(AnalysesFargate, CpuIsOffered) {
  const std::vector<CpuCase> cases = {
      {"256", 1},       {"1024", 1},     {"1 vCPU", 1},   {"1vcpu", 1},       {".25 VCPU", 1}, {"0.250 vCPU", 1},
      {"+2 vCPU", 1},   {1024, 1},       {"32768", 0},    {"16 vCPU", 1},     {"0256", 0},     {"1024 ", 0},
      {" 1 vCPU", 0},   {"3 vCPU", 0},   {"1.5 vCPU", 0}, {"0.125 vCPU", 0},  {"vcpu", 0},     {"", 0},
      {"-1 vCPU", 0},   {"1e3 vCPU", 0}, {100, 0},        {-1024, 0},         {"1 vCPU\xe3\x80\x80", 0},
      {"32 vCPU", 0},   {0.25, 2},       {true, 2},       {nullptr, 2},       {Json::array(), 2}, {Json::object(), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(tmod::fargate::cpu_is_offered(c.cpu), c.expected) << c.cpu.dump();
}

struct TaskCase {
  Json cpu;
  Json memory;
  int expected;
};

TEST(AnalysesFargate, TaskSizeIsOffered) {
  const std::vector<TaskCase> cases = {
      {"256", "512", 1},        {"256", "1024", 1},      {"256", "2048", 1},      {"256", "0.5 GB", 1},
      {"256", "0.5GB", 1},      {"256", "1 gb", 1},      {"256", "2 GB", 1},      {"256", "3072", 0},
      {"512", "1024", 1},       {"512", "2048", 1},      {"512", "3072", 1},      {"512", "4096", 1},
      {"512", "512", 0},        {"512", "0.5 GB", 0},    {"512", "5120", 0},      {"4096", "30720", 1},
      {"4096", "30 GB", 1},     {"4096", "31744", 0},    {"8192", "20480", 1},    {"8192", "17408", 0},
      {"16384", "40960", 1},    {"16384", "122880", 1},  {"16384", "131072", 0},  {"16384", "36864", 0},
      {"32768", "61440", 0},    {"32768", "249856", 0},   {"1024", "1.5 GB", 0},   {"1024", "2 GiB", 0},
      {"1024", "2 G", 0},       {"1024", "GB", 0},       {"1024", " 2048", 0},    {"1024", "2048 MB", 0},
      {"1024", "02048", 1},     {"1024", 2048, 1},       {"1 vCPU", "2 GB", 1},   {"1024", "", 0},
      {"1024", "99999999999999999999", 0},               {"1024", "9007199254740992 GB", 0},
      {"3 vCPU", "2048", 0},    {"3 vCPU", 2.5, 2},      {"1024", 2048.0, 2},     {0.5, "1024", 2},
      {"1024", nullptr, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tmod::fargate::task_size_is_offered(c.cpu, c.memory), c.expected)
        << c.cpu.dump() << " / " << c.memory.dump();
  }
}

TEST(AnalysesFargate, NormalizeUnsignedDecimal) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"0.50", "0.5"}, {"1.0", "1"},           {"1.", "1"},           {".25", "0.25"},      {"007", "7"},
      {"+2", "2"},     {"0", "0"},             {"000.000", "0"},      {"-1", std::nullopt}, {"1e3", std::nullopt},
      {"", std::nullopt}, {".", std::nullopt}, {"+", std::nullopt}, {"1.2.3", std::nullopt}, {"++1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(tmod::fargate::normalize_unsigned_decimal(text), expected) << text;
  }
}

struct ScheduleCase {
  std::string expression;
  std::vector<std::string> expected;
};

TEST(AnalysesSchedule, ExpressionErrors) {
  const std::string either = "' has to be either 'cron()' or 'rate()'";
  const std::string cron_len = "' is not of length 6. (Minutes Hours Day-of-month Month Day-of-week Year)";
  const std::string commas =
      " separates its fields with commas; the six fields of a cron expression are separated by spaces. (Minutes "
      "Hours Day-of-month Month Day-of-week Year)";
  const std::string nines(21, '9');
  const std::vector<ScheduleCase> cases = {
      {"rate(5 minutes)", {}},
      {"rate(1 hour)", {}},
      {"rate(1 day)", {}},
      {"rate(01 minute)", {}},
      {"rate(18446744073709551615 days)", {}},
      {"cron(0 12 * * ? *)", {}},
      {"cron(0 12 ? * MON *)", {}},
      {"rate()", {"'' is not of type 'string'"}},
      {"cron()", {"'' is not of type 'string'"}},
      {"rate(5)", {"'5' has to be of format rate(Value Unit)"}},
      {"rate(5  minutes)", {"'5  minutes' has to be of format rate(Value Unit)"}},
      {"rate(five minutes)", {"'five' is not of type 'integer'"}},
      {"rate(-1 minutes)", {"'-1' is not of type 'integer'"}},
      {"rate( minutes)", {"'' is not of type 'integer'"}},
      {"rate(0 minutes)",
       {"'0' is less than the minimum of 1", "'minutes' is not one of [\"minute\", \"hour\", \"day\"]"}},
      {"rate(0 minute)", {"'0' is less than the minimum of 1"}},
      {"rate(1 minutes)", {"'minutes' is not one of [\"minute\", \"hour\", \"day\"]"}},
      {"rate(5 minute)", {"'minute' is not one of [\"minutes\", \"hours\", \"days\"]"}},
      {"rate(5 Minutes)", {"'Minutes' is not one of [\"minutes\", \"hours\", \"days\"]"}},
      {"rate(" + nines + " minutes)",
       {"'" + nines + "' is greater than the maximum of 18446744073709551615",
        "'minutes' is not one of [\"minute\", \"hour\", \"day\"]"}},
      {"rate(18446744073709551616 minute)",
       {"'18446744073709551616' is greater than the maximum of 18446744073709551615"}},
      {"cron(0 12 * * *)", {"'0" + cron_len}},
      {"cron(0)", {"'0" + cron_len}},
      {"cron(0 12 * * ? * *)", {"'0" + cron_len}},
      {"cron(15 12 1 * MON *)",
       {"'15 12 1 * MON *' specifies both Day-of-month and Day-of-week. (Minutes Hours Day-of-month Month "
        "Day-of-week Year)"}},
      // Fields written with commas between them are named as such; a comma inside a field lists
      // that field's values.
      {"cron(5, 0, 1, *, ?, *)", {"'5, 0, 1, *, ?, *'" + commas}},
      {"cron(5,0,1,*,?,*)", {"'5,0,1,*,?,*'" + commas}},
      {"cron(0,15,30,45 12 * * ? *)", {}},
      {"cron(0, 15 12 * * ? *)", {"'0," + cron_len}},
      {"RATE(5 minutes)", {"'RATE(5 minutes)" + either}},
      {"rate 5 minutes", {"'rate 5 minutes" + either}},
      {"rate(5 minutes", {"'rate(5 minutes" + either}},
      {"rate(", {"'rate(" + either}},
      {"", {"'" + either}},
      {"cron", {"'cron" + either}},
      {"at(2024-01-01T00:00:00)", {"'at(2024-01-01T00:00:00)" + either}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tmod::schedule::schedule_expression_errors(c.expression), c.expected) << c.expression;
  }
}

struct DynRefCase {
  std::string body;
  std::optional<std::string> expected;
};

// Dispatches by service the way the model builder does.
std::optional<std::string> check_reference(const std::string& body) {
  const auto parts = tmod::dynamic_ref::split_parts(body);
  if (parts[1] == "ssm" || parts[1] == "ssm-secure") return tmod::dynamic_ref::ssm_error(parts, body);
  if (parts[2] == "arn") return tmod::dynamic_ref::secretsmanager_arn_error(parts, body);
  return tmod::dynamic_ref::secretsmanager_error(parts, body);
}

TEST(AnalysesDynamicRef, CaseTable) {
  const std::string arn = "resolve:secretsmanager:arn:aws:secretsmanager:us-east-1:123456789012:secret:MySecret-a1b2c3";
  const std::vector<DynRefCase> cases = {
      {"resolve:ssm:/app/db", std::nullopt},
      {"resolve:ssm:/app/db:3", std::nullopt},
      {"resolve:ssm-secure:/app/db:12", std::nullopt},
      {"resolve:ssm:/app/db:latest", "'latest' does not match '\\d+'"},
      {"resolve:ssm:/app/db:", "'' does not match '\\d+'"},
      {"resolve:ssm:a:1:2", "Dynamic reference '{{resolve:ssm:a:1:2}}' has too many parts for 'ssm'"},
      {"resolve:ssm-secure:a:1:2", "Dynamic reference '{{resolve:ssm-secure:a:1:2}}' has too many parts for 'ssm-secure'"},
      {"resolve:ssm:***", "'***' does not contain a valid SSM parameter name character"},
      {"resolve:ssm:", "'' does not contain a valid SSM parameter name character"},
      {"resolve:ssm:a*", std::nullopt},
      {"resolve:secretsmanager:MySecret", std::nullopt},
      {"resolve:secretsmanager:MySecret:SecretString:username", std::nullopt},
      {"resolve:secretsmanager:MySecret::username:AWSCURRENT", std::nullopt},
      {"resolve:secretsmanager:MySecret:SecretBinary", "'SecretBinary' is not one of ['SecretString', '']"},
      {"resolve:secretsmanager:MySecret:SecretString:k:s:i:x",
       "Dynamic reference '{{resolve:secretsmanager:MySecret:SecretString:k:s:i:x}}' has too many parts for "
       "'secretsmanager'"},
      {arn, std::nullopt},
      {arn + ":SecretString:password:AWSCURRENT:v1", std::nullopt},
      {arn + ":SecretBinary", "'SecretBinary' is not one of ['SecretString', '']"},
      {"resolve:secretsmanager:arn:aws:secretsmanager:us-east-1:123456789012:parameter:MySecret",
       "'parameter' was expected to be 'secret'"},
      {"resolve:secretsmanager:arn:aws:secretsmanager:us-east-1:123456789012:secret",
       "Dynamic reference ARN '{{resolve:secretsmanager:arn:aws:secretsmanager:us-east-1:123456789012:secret}}' "
       "must have at least 9 parts"},
      {arn + ":a:b:c:d:e", "Dynamic reference ARN '{{" + arn + ":a:b:c:d:e}}' has too many parts"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_reference(c.body), c.expected) << c.body;
}

TEST(AnalysesDynamicRef, ChecksAcceptShortPartLists) {
  // Each check stands alone: fewer parts than it expects is a message, never a fault.
  const std::vector<std::string_view> two = {"resolve", "ssm"};
  EXPECT_EQ(tmod::dynamic_ref::ssm_error(two, "resolve:ssm"),
            "'' does not contain a valid SSM parameter name character");
  EXPECT_EQ(tmod::dynamic_ref::secretsmanager_error({}, ""), std::nullopt);
  EXPECT_EQ(tmod::dynamic_ref::secretsmanager_arn_error({}, ""), "Dynamic reference ARN '{{}}' must have at least 9 parts");
}

}  // namespace

// fw-validate's run of one template ends with its report or with one error line, the same way
// wherever the validation runs out of memory: never an abort.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/common/json.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "report.hpp"
#include "wire_support.hpp"

namespace {

namespace ve = formwork::validation_engine::engine;

constexpr const char* kValidateOneTemplate = R"(Parameters:
  Env:
    Type: String
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: !Sub '${Env}-Not_A_Valid_Name'
      Nope: 1
)";

// What one run printed on each stream.
struct ValidateOneRun {
  int status = 0;
  std::string out;
  std::string err;
};

// The printed JSON report without its timings, which differ from run to run.
formwork::Json without_timings(const std::string& printed) {
  formwork::Json report = formwork::Json::parse(printed);
  report.erase("performance");
  return report;
}

std::string read_back(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  return text;
}

// Runs one template, with the heap limited to `limit` more bytes when it is not 0.
ValidateOneRun run_one(const ve::ValidationEngine& engine, const formwork::schema_validator::SchemaValidator& validator,
                       std::size_t limit) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
  const std::string bytes = kValidateOneTemplate;
  const std::string file = "t.yaml";
  fw_validate::RunOptions options;
  options.json = true;
  ValidateOneRun run;
  {
    std::unique_ptr<wire_test::HeapLimit> heap;
    if (limit != 0) heap = std::make_unique<wire_test::HeapLimit>(limit);
    run.status = fw_validate::validate_one(engine, validator, file, bytes, options, out.get(), err.get());
  }
  run.out = read_back(out.get());
  run.err = read_back(err.get());
  return run;
}

TEST(ValidateOne, RunningOutOfMemoryEndsWithTheErrorLineAtEveryLimit) {
  const auto validator = formwork::schema_validator::SchemaValidator::new_default();
  auto cel = formwork::cel_engine::CelEngine::new_with_schema_validator({}, validator);
  ASSERT_TRUE(cel.ok());
  auto rego = formwork::rego_engine::RegoEngine::new_with_schema_validator({}, validator);
  ASSERT_TRUE(rego.ok()) << rego.error();
  // Caller rules of each language: a CEL rule that finds every bucket, a Rego package that
  // searches a pattern, a Guard file; each runs out of memory in its own interpreter.
  const formwork::validation_engine::ExternalRuleSource guard{"g.guard",
                                                              "rule named { Resources.*.Properties.BucketName == /^x/ }\n"};
  formwork::validation_engine::EngineConfig cel_config;
  cel_config.custom_rules = {{"c.json", R"({"rules":[{"rule_id":"C1","resource_type":"AWS::S3::Bucket",)"
                                        R"("expression":"name.matches('^B') && size(properties) > 0",)"
                                        R"("message":"Bucket {name}","severity":"WARN"}]})"}};
  cel_config.guard_rules = {guard};
  auto cel_callers = formwork::cel_engine::CelEngine::new_with_schema_validator(std::move(cel_config), validator);
  ASSERT_TRUE(cel_callers.ok()) << cel_callers.error();
  formwork::validation_engine::EngineConfig rego_config;
  rego_config.custom_rules = {{"m.rego", "package m\nimport rego.v1\nviolation contains {\"rule_id\": \"M\", "
                                         "\"message\": id, \"severity\": \"warn\"} if {\n  some id, r in input.resources\n"
                                         "  regex.match(\"^B\", id)\n}\n"}};
  rego_config.guard_rules = {guard};
  auto rego_callers = formwork::rego_engine::RegoEngine::new_with_schema_validator(std::move(rego_config), validator);
  ASSERT_TRUE(rego_callers.ok()) << rego_callers.error();
  const std::pair<const char*, const ve::ValidationEngine*> engines[] = {
      {"cel", &cel.value()},
      {"rego", rego.value().get()},
      {"cel with caller rules", &cel_callers.value()},
      {"rego with caller rules", rego_callers.value().get()}};
  for (const auto& [name, engine] : engines) {
    SCOPED_TRACE(name);
    const ValidateOneRun whole = run_one(*engine, validator, 0);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_NE(whole.out.find("\"file_path\": \"t.yaml\""), std::string::npos) << whole.out;
    int refused = 0;
    int reported = 0;
    // From a limit that leaves room only for printing the error to one the whole run fits in.
    for (std::size_t limit = 1024; limit <= (std::size_t{256} << 20); limit *= 2) {
      SCOPED_TRACE(limit);
      const ValidateOneRun run = run_one(*engine, validator, limit);
      if (run.status == 0) {
        ++reported;
        EXPECT_EQ(without_timings(run.out), without_timings(whole.out));
        EXPECT_TRUE(run.err.empty()) << run.err;
        continue;
      }
      ++refused;
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "fw-validate: t.yaml: Internal validation error: std::bad_alloc\n");
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(reported, 0);
  }
}

}  // namespace

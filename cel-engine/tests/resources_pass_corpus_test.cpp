// The resource-rule pass over every sample template: no fault, and on these valid templates
// only the findings judged true of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "native_rule_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace rx = formwork::cel_engine::rules::resources_extra;

TEST(ExtraCorpus, SampleTemplates) {
  const fs::path dir = fs::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension().string();
    if (ext == ".json" || ext == ".yaml" || ext == ".yml" || ext == ".template") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  // Without a region (values judged against every known region) and with one.
  const auto findings_for = [&](const std::optional<std::string>& region) {
    std::vector<std::string> found;
    for (const auto& path : files) {
      std::ifstream f(path, std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      SCOPED_TRACE(path.string());
      native_rule_test::NativeRuleHarness harness(ss.str(), region);
      if (!harness.ok()) continue;
      try {
        for (const auto& d : harness.run(&rx::eval_extra_resources))
          found.push_back(fs::relative(path, dir).string() + ": " + native_rule_test::finding_line(d));
      } catch (const std::exception& e) {
        ADD_FAILURE() << "internal fault: " << e.what();
      }
    }
    return found;
  };
  // Two buckets that still set the deprecated AccessControl (Private; LogDeliveryWrite with
  // ownership controls, so no missing-ownership finding).
  const std::vector<std::string> judged{
      // A macro whose Name is !Sub of a text without variables.
      "CloudFormation/MacrosExamples/PyPlate/python.yaml: W1020 | Transform.Properties.Name.Fn::Sub | Fn::Sub isn't "
      "needed because there are no variables",
      "ElasticLoadBalancing/ELB_Access_Logs_And_Connection_Draining.yaml: W3045 | "
      "LogsBucket.Properties.AccessControl | AccessControl property is deprecated. Use bucket policies instead",
      "Solutions/CloudFrontCustomOriginLambda@Edge/CloudFront.json: W3045 | LoggingBucket.Properties.AccessControl "
      "| AccessControl property is deprecated. Use bucket policies instead",
  };
  EXPECT_EQ(findings_for(std::nullopt), judged);
  EXPECT_EQ(findings_for("us-east-1"), judged);
}

}  // namespace

// The best-practice family over every sample template: no fault, and each finding is one
// that was looked at and judged true of the template.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/cel_engine/rules/best_practices.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "native_rule_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace bp = formwork::cel_engine::rules::best_practices;
namespace tmm = formwork::template_model::model;
using formwork::Json;

// Sorts findings into two groups. I3011 and I9040 are checked at once against the authored
// template, while all others are collected and compared with a fixed list at the end.
TEST(BestPracticesCorpus, SampleTemplates) {
  const fs::path dir = fs::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  // Without the corpus directory the test ends here as skipped, not failed.
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension().string();
    if (ext == ".json" || ext == ".yaml" || ext == ".yml" || ext == ".template") files.push_back(entry.path());
  }
  // Directory iteration has no specified order, and the final comparison depends on order.
  std::sort(files.begin(), files.end());
  // Every finding other than the informational lifecycle and tag ones, each looked at and
  // judged true: partitions written as "arn:aws:" inside Fn::Sub, and a retained bucket with
  // no replacement policy.
  std::vector<std::string> found;
  for (const auto& path : files) {
    // Binary mode hands the harness the file's bytes without newline translation.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    SCOPED_TRACE(path.string());
    native_rule_test::NativeRuleHarness harness(ss.str());
    // Templates the harness does not accept are passed over and add neither a finding nor a
    // failure.
    if (!harness.ok()) continue;
    // An exception fails the test but not the loop: the remaining templates still run, and
    // findings already collected from this one stay in `found`.
    try {
      const Json& authored = tmm::authored_template_json(harness.model());
      for (const auto& d : harness.run(&bp::eval_best_practices)) {
        const std::string line = native_rule_test::finding_line(d);
        if (d.rule_id != "I3011" && d.rule_id != "I9040") {
          found.push_back(fs::relative(path, dir).string() + ": " + line);
          continue;
        }
        // The informational findings: the resource as written lacks what they ask for.
        const std::string id = d.entity ? d.entity->logical_id : std::string();
        // Both keys are tested before the lookups because `authored` is const, so operator[]
        // cannot insert a missing one.
        const Json* resource = authored.contains("Resources") && authored["Resources"].contains(id)
                                   ? &authored["Resources"][id]
                                   : nullptr;
        if (resource == nullptr) continue;  // made by a loop or a transform
        if (d.rule_id == "I3011") {
          // Relies on the message opening with the quoted attribute name. For "'DeletionPolicy'
          // ..." the closing quote is at index 15, so 14 characters are taken from index 1.
          const std::string attribute = d.message.substr(1, d.message.find('\'', 1) - 1);
          EXPECT_FALSE(resource->contains(attribute)) << line;
        } else {
          // A resource with no Properties, or with Properties that is not an object, counts as
          // having no tags.
          EXPECT_FALSE(resource->contains("Properties") && (*resource)["Properties"].is_object() &&
                       (*resource)["Properties"].contains("Tags"))
              << line;
        }
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << "internal fault: " << e.what();
    }
  }
  constexpr std::string_view partition =
      " contains hardcoded Partition in ARN or incorrectly placed Pseudo Parameters";
  // Builds the expected line in the shape of `found`: file, rule, path and message. With id
  // "CentralEventLogKey" and at "KeyPolicy.Statement.0.Resource", the path part reads
  // "CentralEventLogKey.Properties.KeyPolicy.Statement.0.Resource.Fn::Sub".
  const auto i3042 = [&](std::string_view file, std::string_view id, std::string_view at) {
    return std::string(file) + ": I3042 | " + std::string(id) + ".Properties." + std::string(at) +
           ".Fn::Sub | ARN in Resource " + std::string(id) + std::string(partition);
  };
  const std::string mgmt = "CloudFormation/StackSets/log-setup-management.json";
  const std::string target = "CloudFormation/StackSets/log-setup-target-accounts.json";
  // Entries must follow the sorted file order and, within one file, the order in which the rule
  // returns its findings.
  const std::vector<std::string> judged{
      i3042(mgmt, "CentralEventBusPolicy", "Statement.Resource"),
      i3042(mgmt, "CentralEventLogKey", "KeyPolicy.Statement.0.Principal.AWS.0"),
      i3042(mgmt, "CentralEventLogKey", "KeyPolicy.Statement.0.Resource"),
      i3042(mgmt, "CentralEventLogKey", "KeyPolicy.Statement.1.Resource"),
      i3042(target, "CloudFormationEventRule", "EventBusName"),
      i3042(target, "DeadLetterQueuePolicy", "PolicyDocument.Statement.0.Condition.ArnLike.aws:SourceArn"),
      "ElasticLoadBalancing/ELB_Access_Logs_And_Connection_Draining.yaml: W3011 | LogsBucket | Both "
      "'UpdateReplacePolicy' and 'DeletionPolicy' are needed to protect resource from deletion",
  };
  // Whole-list equality: a new, missing, reworded or reordered finding fails the test, so a change
  // in rule or corpus that alters these findings needs the list updated.
  EXPECT_EQ(found, judged);
}

}  // namespace

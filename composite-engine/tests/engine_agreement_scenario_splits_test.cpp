// A finding that holds under several scenarios is reported under one canonical split of them,
// the same in both engines whatever order each engine produces its findings in: the prime
// scenarios of the assignments where it holds (none covered by the others), ordered by the
// Conditions section. The scenarios are compared exactly, not only the findings.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

// "rule path scenario" of a finding line.
std::string split_key(const std::string& line) {
  const auto field = [&line](std::string_view key) {
    const auto at = line.find(" | " + std::string(key) + "=");
    if (at == std::string::npos) return std::string();
    const auto start = at + key.size() + 4;
    return line.substr(start, line.find(" | ", start) - start);
  };
  return line.substr(0, line.find(' ')) + " " + field("path") + " " + field("scenario");
}

struct SplitCase {
  const char* name;
  std::string_view conditions;  // the Conditions section's entries, in declaration order
  std::string_view records;     // the record set's ResourceRecords items
  std::multiset<std::string> expected;
};

// A CNAME record set whose items are each kept under a condition: more than one item is a
// finding, which holds under every scenario that keeps two. Its type is CNAME only under C1.
std::string record_template(const SplitCase& c) {
  return std::string(R"(AWSTemplateFormatVersion: '2010-09-09'
Parameters:
  P1: {Type: String, AllowedValues: ['true', 'false'], Default: 'false'}
  P2: {Type: String, AllowedValues: ['true', 'false'], Default: 'false'}
  P3: {Type: String, AllowedValues: ['true', 'false'], Default: 'false'}
  P4: {Type: String, AllowedValues: ['true', 'false'], Default: 'false'}
Conditions:
)") + std::string(c.conditions) +
         R"(
Resources:
  Record:
    Type: AWS::Route53::RecordSet
    Properties:
      HostedZoneName: example.com.
      Name: www.example.com.
      Type: !If [C1, CNAME, A]
      TTL: '300'
      ResourceRecords:
)" + std::string(c.records);
}

constexpr std::string_view kThreeConditions = R"(  C1: !Equals [!Ref P1, 'true']
  C2: !Equals [!Ref P2, 'true']
  C3: !Equals [!Ref P3, 'true'])";

TEST(EngineAgreementScenarioSplits, OneCanonicalSplitInBothEngines) {
  const std::vector<SplitCase> cases = {
      {"a fixed item and two chosen ones: C1 with either",
       kThreeConditions,
       "        - !If [C2, 10.0.0.1, !Ref AWS::NoValue]\n"
       "        - !If [C3, 10.0.0.3, !Ref AWS::NoValue]\n"
       "        - 10.0.0.2\n",
       {"E3023 Properties.ResourceRecords C1=true;C2=true;", "E3023 Properties.ResourceRecords C1=true;C3=true;"}},
      {"the same, declared in another order: the same split",
       R"(  C3: !Equals [!Ref P3, 'true']
  C2: !Equals [!Ref P2, 'true']
  C1: !Equals [!Ref P1, 'true'])",
       "        - !If [C2, 10.0.0.1, !Ref AWS::NoValue]\n"
       "        - !If [C3, 10.0.0.3, !Ref AWS::NoValue]\n"
       "        - 10.0.0.2\n",
       {"E3023 Properties.ResourceRecords C1=true;C2=true;", "E3023 Properties.ResourceRecords C1=true;C3=true;"}},
      {"three chosen items, any two of them",
       R"(  C1: !Equals [!Ref P1, 'true']
  C2: !Equals [!Ref P2, 'true']
  C3: !Equals [!Ref P3, 'true']
  C4: !Equals [!Ref P4, 'true'])",
       "        - !If [C2, 10.0.0.1, !Ref AWS::NoValue]\n"
       "        - !If [C3, 10.0.0.3, !Ref AWS::NoValue]\n"
       "        - !If [C4, 10.0.0.4, !Ref AWS::NoValue]\n",
       {"E3023 Properties.ResourceRecords C1=true;C2=true;C3=true;",
        "E3023 Properties.ResourceRecords C1=true;C2=true;C4=true;",
        "E3023 Properties.ResourceRecords C1=true;C3=true;C4=true;"}},
      {"an item chosen either way is always there: C1 alone",
       kThreeConditions,
       "        - !If [C2, 10.0.0.1, 10.0.0.5]\n"
       "        - 10.0.0.2\n",
       {"E3023 Properties.ResourceRecords C1=true;"}},
      {"one item at most: nothing",
       kThreeConditions,
       "        - !If [C2, 10.0.0.1, !Ref AWS::NoValue]\n",
       {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto both = run_both(record_template(c), {"E3023"});
    EXPECT_FALSE(both.curtailed);
    EXPECT_EQ(both.cel, both.rego) << difference(both.cel, both.rego);
    std::multiset<std::string> cel;
    for (const auto& line : both.cel) cel.insert(split_key(line));
    EXPECT_EQ(cel, c.expected);
  }
}

}  // namespace

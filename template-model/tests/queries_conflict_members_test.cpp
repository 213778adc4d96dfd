// Who a primary-identifier clash names under each scenario it holds in: the members that hold
// the same values in every deployment of that scenario, never one that cannot be there.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formwork/template_model/model/identity_conflict_members.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "queries_support.hpp"

namespace conflict_members_test {

namespace tm = formwork::template_model::model;
using queries_test::build_model;

// Ends with the Resources key, so bucket texts can be appended straight after it. Env allows only
// prod and dev, so IsProd and IsDev can't both hold. Extra takes any text, which leaves HasExtra
// open either way.
const char* const kMembersHeader = R"(Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Extra: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  HasExtra: !Equals [!Ref Extra, 'yes']
Resources:
)";

// Each bucket gets the same BucketName, so two of them clash wherever both exist, and only the
// condition tells the cases apart. An empty condition leaves the line out and the bucket is always
// there.
std::string member_bucket(const std::string& id, const std::string& condition = "") {
  std::string s = "  " + id + ":\n    Type: AWS::S3::Bucket\n";
  if (!condition.empty()) s += "    Condition: " + condition + "\n";
  return s + "    Properties: {BucketName: same}\n";
}

using Scenario = std::vector<std::pair<std::string, bool>>;
using Pieces = std::vector<std::pair<Scenario, std::set<std::string>>>;

TEST(ConflictMembersUnder, NamesOnlyTheMembersThereUnderEachScenario) {
  struct Case {
    const char* name;
    std::string resources;
    const char* id;
    Pieces expected;  // sorted by scenario
  };
  // With A under IsDev and C under IsProd, asking from A gives one piece, IsDev=true with A and B,
  // because C needs the other Env value. Asking from B, which is always there, gives a piece for
  // each side.
  const Case cases[] = {
      {"all there always", member_bucket("A") + member_bucket("B"), "A", {{{}, {"A", "B"}}}},
      {"a member under a condition the scenario rules out is not named",
       member_bucket("A", "IsDev") + member_bucket("B") + member_bucket("C", "IsProd"), "A", {{{{"IsDev", true}}, {"A", "B"}}}},
      {"each scenario of a member names its own partners",
       member_bucket("A", "IsDev") + member_bucket("B") + member_bucket("C", "IsProd"), "B",
       {{{{"IsDev", true}}, {"A", "B"}}, {{{"IsProd", true}}, {"B", "C"}}}},
      {"a member there in part of the scenario splits it on its condition",
       member_bucket("A") + member_bucket("B") + member_bucket("C", "HasExtra"), "A",
       {{{{"HasExtra", false}}, {"A", "B"}}, {{{"HasExtra", true}}, {"A", "B", "C"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = build_model(std::string(kMembersHeader) + c.resources);
    ASSERT_TRUE(m);
    const auto conflicts = tm::primary_identifier_conflicts(*m, "AWS::S3::Bucket", {"BucketName"});
    // The three buckets make one conflict even where A and C never meet. The assertion also guards
    // the read of conflicts[0] below.
    ASSERT_EQ(conflicts.size(), 1u);
    Pieces found;
    for (const auto& piece : tm::conflict_members_under(*m, conflicts[0], c.id))
      found.emplace_back(piece.scenario.entries(), piece.resources);
    // Sorting makes the comparison independent of the order of the pieces. Pairs compare by
    // scenario first and false sorts before true, so expected lists HasExtra=false ahead of
    // HasExtra=true.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.expected);
  }
}

}  // namespace conflict_members_test

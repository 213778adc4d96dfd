// One model shared by several threads answers exactly what it answers to one thread.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"
#include "queries_support.hpp"

namespace {

namespace tmod = formwork::template_model;
namespace tm = formwork::template_model::model;
using formwork::Json;
using queries_test::build_model;

// Flattens the answers of many model queries into one string and uses it to compare concurrent
// reading with single-threaded reading. The expected string comes from a model that one thread
// alone queries. Then, in each round, eight threads call digest on one newly built model at the
// same moment, and each result must equal the expected string. Any answer that depends on which
// thread asks first shows up as a text difference.
const char* const kThreadsTemplate = R"(Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test]}
  Free: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  A:
    Type: AWS::S3::Bucket
    DeletionPolicy: !If [IsProd, Retain, Delete]
    UpdatePolicy: !If [IsDev, {x: 1}, !Ref AWS::NoValue]
    Properties:
      BucketName: !If [IsProd, shared, !Join ["-", [!Ref Env, a]]]
      Tags: [{Key: k, Value: !Ref Free}]
  B:
    Type: AWS::S3::Bucket
    Condition: IsProd
    Properties:
      BucketName: shared
      Other: !GetAtt A.Arn
  C:
    Type: AWS::S3::Bucket
    Properties: !If [IsDev, {BucketName: dev-a}, {BucketName: !Ref Free}]
)";

// Every query answer of interest, as one text.
std::string digest(const tm::SemanticModel& m) {
  std::string out;
  // A null value becomes the text "none", so an absent answer is compared too and is never
  // dereferenced.
  auto value = [](const tmod::resolver::ResolvedValuePtr& v) {
    return v ? tmod::serialization::resolved_value_to_json(*v).dump() : std::string("none");
  };
  for (const char* id : {"A", "B", "C"}) {
    // Only B sets Other and only A sets Tags, so the paths mix present and absent values and both
    // kinds of lookup run concurrently.
    for (const char* path : {"Properties.BucketName", "Properties.Tags.0.Value", "Properties.Other", "BucketName"}) {
      out += value(tm::resolve_deep(m, id, path));
      out += std::to_string(tm::has_property(m, id, path));
      for (const auto& a : tm::value_alternatives(m, id, path))
        out += value(a.value) + Json(a.scenario.entries()).dump();
      for (const auto& [j, s] : tm::known_json_alternatives(m, id, path)) out += j.dump() + Json(s.entries()).dump();
      out += tm::value_identity(m, id, path).value_or("-");
      out += tm::referenced_resource_or_value_identity(m, id, path).value_or("-");
    }
    for (const char* attr : {"DeletionPolicy", "UpdatePolicy"}) {
      const auto st = tm::lifecycle_attribute_status(m, id, attr);
      out += std::to_string(st.may_be_present) + st.invalid_value.value_or("-");
      for (const auto& [j, s] : tm::lifecycle_policy_scenarios(m, id, attr)) out += j.dump() + Json(s.entries()).dump();
    }
  }
  // A is named shared when IsProd holds and B exists only then, so the two conflict on that value.
  for (const auto& c : tm::primary_identifier_conflicts(m, "AWS::S3::Bucket", {"BucketName"}))
    out += Json(c.values).dump() + Json(std::vector<std::string>(c.resources.begin(), c.resources.end())).dump();
  out += tm::authored_template_json(m).dump();
  out += std::to_string(tm::scenario_total(m));
  for (auto k : tm::exhausted_budget_kinds(m)) out += std::to_string(static_cast<int>(k));
  return out;
}

TEST(ModelThreads, EightThreadsAnswerTheSame) {
  const auto single = build_model(kThreadsTemplate);
  ASSERT_TRUE(single);
  const std::string expected = digest(*single);
  // Equal digests would prove little if the queries found nothing, so the text must hold a known
  // conflict first.
  ASSERT_NE(expected.find(R"(["shared"]["A","B"])"), std::string::npos) << expected;

  // Each round needs a new model because a digest leaves cached answers behind; a reused one would
  // no longer exercise first computations.
  for (int round = 0; round < 3; ++round) {
    const auto shared = build_model(kThreadsTemplate);
    ASSERT_TRUE(shared);
    constexpr int kThreads = 8;
    // Sized before any thread starts: each thread writes only its own element, so no lock is
    // needed.
    std::vector<std::string> got(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The loop variable t is captured by value because it changes while threads run; the rest is
      // by reference and outlives the joins.
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        got[static_cast<std::size_t>(t)] = digest(*shared);
      });
    }
    // Joining makes the writes to got visible here before they are read.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
      // Scenario totals differ only in what the first computation charged; every answer is
      // cached once, so the total is the single-threaded one too.
      EXPECT_EQ(got[static_cast<std::size_t>(t)], expected) << "thread " << t << " round " << round;
    }
  }
}

}  // namespace

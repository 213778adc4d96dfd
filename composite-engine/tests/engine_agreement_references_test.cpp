// References from outputs inside Fn::If branches, and messages that list every valid name:
// the CEL engine and the Rego engine report the same findings (the native rules' own fixtures
// are compared in engine_agreement_native_fixtures_test.cpp).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine_agreement_support.hpp"
#include "formwork/validation_engine/engine/listing_budget.hpp"

namespace {

using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

const std::set<std::string> kReferenceRules = {"W1001", "W2503", "W2502", "E3005", "W3005", "W1028"};

// Outputs whose reference sits in a branch of an Fn::If, guarded or not by the branch's condition.
TEST(EngineAgreementReferences, OutputsInsideFnIf) {
  const std::string head = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  NotProd: !Not [!Condition IsProd]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
Outputs:
  O:
    Value: )";
  for (const char* value : {"!If [IsProd, !Ref Bucket, none]", "!If [IsDev, !Ref Bucket, none]",
                            "!If [NotProd, none, !Ref Bucket]", "!If [IsDev, none, !GetAtt Bucket.Arn]"}) {
    const auto both = run_both(fmt::format("{}{}\n", head, value), kReferenceRules);
    EXPECT_EQ(both.cel, both.rego) << value << "\n" << difference(both.cel, both.rego);
  }
}

// Each F1020 message lists every valid reference target, so many missing targets would make
// messages of the product of two template sizes: both engines stop at the same finding once the
// listing budget of the validation is spent.
TEST(EngineAgreementReferences, ListingMessagesStopAtTheSameBound) {
  // 800 messages of 800 names of about 34 bytes each would be 21 MiB.
  constexpr int kTopics = 800;
  std::string text = "Resources:\n";
  for (int i = 0; i < kTopics; ++i) {
    text += fmt::format("  TopicWithALongerLogicalName{0:04}:\n    Type: AWS::SNS::Topic\n    Properties:\n"
                        "      DisplayName: !Ref Missing{0}\n",
                        i);
  }
  const auto both = run_both(text, {"F1020"});
  ASSERT_FALSE(both.cel.empty());
  EXPECT_EQ(both.cel.front().rfind("F1020 |", 0), 0U) << both.cel.front().substr(0, 200);
  std::size_t bytes = 0;
  for (const auto& line : both.cel) bytes += line.size() - line.find(" | message=");
  EXPECT_LT(both.cel.size(), static_cast<std::size_t>(kTopics));
  EXPECT_LE(bytes - both.cel.size() * 128, formwork::validation_engine::MAX_LISTING_MESSAGE_BYTES);
  EXPECT_EQ(both.cel.size(), both.rego.size());
  EXPECT_TRUE(both.cel == both.rego) << difference(both.cel, both.rego).substr(0, 2000);
}

}  // namespace

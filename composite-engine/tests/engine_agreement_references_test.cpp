// References from outputs inside Fn::If branches: the CEL engine and the Rego engine report
// the same findings (the native rules' own fixtures are compared in
// engine_agreement_native_fixtures_test.cpp).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

const std::set<std::string> kRules = {"W1001", "W2503", "W2502", "E3005", "W3005", "W1028"};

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
    const auto both = run_both(fmt::format("{}{}\n", head, value), kRules);
    EXPECT_EQ(both.cel, both.rego) << value << "\n" << difference(both.cel, both.rego);
  }
}

}  // namespace

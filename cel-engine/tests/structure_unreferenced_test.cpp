// Declarations nothing uses: parameters, mappings and conditions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "structure_step_support.hpp"

namespace {

namespace st = formwork::cel_engine::rules::structure;
using structure_test::Lines;
using structure_test::run_steps;

TEST(StructureUnreferenced, ParametersAreUsedByAnyKindOfReference) {
  const auto lines = run_steps(R"(
Parameters:
  InSub:
    Type: String
  InRef:
    Type: String
  InOutput:
    Type: String
  InCondition:
    Type: String
  Unused:
    Type: String
Conditions:
  IsProd: !Equals [!Ref InCondition, prod]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Condition: IsProd
    Properties:
      BucketName: !Sub "${InSub}-bucket"
      Tags:
        - Key: k
          Value: !Ref InRef
Outputs:
  Out:
    Value: !Ref InOutput
)",
                               {st::step_unreferenced_parameters});
  EXPECT_EQ(lines, (Lines{"W2001 | Parameters/Unused | Parameter 'Unused' is not referenced anywhere "
                                       "in the template"}));
}

TEST(StructureUnreferenced, ParameterCheckIsGatedOnTransformsLoopsAndEmptyConditions) {
  const std::string unused = "Parameters:\n  Unused:\n    Type: String\n";
  const std::string bucket = "Resources:\n  Bucket:\n    Type: AWS::S3::Bucket\n";
  struct Case {
    const char* label;
    std::string text;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"no Conditions section", unused + bucket, true},
      {"non-empty Conditions", unused + "Conditions:\n  C: !Equals [a, a]\n" + bucket, true},
      {"empty Conditions", unused + "Conditions: {}\n" + bucket, false},
      {"serverless transform", "Transform: AWS::Serverless-2016-10-31\n" + unused + bucket, false},
      {"language extensions with a loop",
       "Transform: AWS::LanguageExtensions\n" + unused +
           "Resources:\n  Fn::ForEach::Buckets:\n    - N\n    - [A, B]\n    - Bucket${N}:\n        Type: AWS::S3::Bucket\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto lines = run_steps(c.text, {st::step_unreferenced_parameters});
    if (c.reported) {
      EXPECT_EQ(lines, (Lines{"W2001 | Parameters/Unused | Parameter 'Unused' is not referenced "
                                           "anywhere in the template"}));
    } else {
      EXPECT_EQ(lines, Lines{});
    }
  }
}

TEST(StructureUnreferenced, MappingsNamedByFindInMap) {
  const std::string mappings = R"(
Parameters:
  Env:
    Type: String
Mappings:
  Used:
    a: {b: c}
  Unused:
    a: {b: c}
)";
  EXPECT_EQ(run_steps(mappings + R"(Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: !FindInMap [Used, a, b]
)",
                        {st::step_unreferenced_mappings}),
              (Lines{"W7001 | Mappings/Unused | Mapping 'Unused' is not referenced by any Fn::FindInMap"}));
  // A mapping name computed at deployment could name any mapping.
  EXPECT_EQ(run_steps(mappings + R"(Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: !FindInMap [!Ref Env, a, b]
)",
                        {st::step_unreferenced_mappings}),
              Lines{});
  // A macro may read a mapping by name; the serverless transform does not.
  const std::string never_named = mappings + R"(Resources:
  Bucket:
    Type: AWS::S3::Bucket
)";
  EXPECT_EQ(run_steps("Transform: Explode\n" + never_named, {st::step_unreferenced_mappings}), Lines{});
  EXPECT_EQ(run_steps("Transform: AWS::Serverless-2016-10-31\n" + never_named, {st::step_unreferenced_mappings}),
            (Lines{"W7001 | Mappings/Used | Mapping 'Used' is not referenced by any Fn::FindInMap",
                   "W7001 | Mappings/Unused | Mapping 'Unused' is not referenced by any Fn::FindInMap"}));
}

TEST(StructureUnreferenced, ConditionsUsedByResourcesOutputsFnIfAndOtherConditions) {
  const auto lines = run_steps(R"(
Parameters:
  Env:
    Type: String
Conditions:
  OnResource: !Equals [!Ref Env, a]
  OnOutput: !Equals [!Ref Env, b]
  InFnIf: !Equals [!Ref Env, c]
  Base: !Equals [!Ref Env, d]
  Derived: !Condition Base
  Unused: !Equals [!Ref Env, e]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Condition: OnResource
    Properties:
      BucketName: !If [InFnIf, x, !If [Derived, y, z]]
Outputs:
  Out:
    Condition: OnOutput
    Value: v
)",
                               {st::step_unreferenced_conditions});
  EXPECT_EQ(lines, (Lines{"W8001 | Conditions/Unused | Condition 'Unused' is not used by any resource "
                                       "or Fn::If"}));
}

}  // namespace

// An ARN against the documented resource formats of IAM actions.
#include <gtest/gtest.h>

#include <string_view>

#include "formwork/template_model/analyses/arn_format.hpp"

namespace {

using formwork::template_model::arn_format::arn_matches_format;

// Each row gives an ARN, a format and the expected answer. The format is a pattern only in part:
// ".*" stands for any text, while literal text such as "role/app-" must be met exactly unless the
// ARN itself holds a "*". So "role/app-*" matches "role/app-" and "role/app-x" does not.
TEST(AnalysesArnFormat, Table) {
  constexpr std::string_view TABLE_FORMAT = "arn:${Partition}:dynamodb:${Region}:${Account}:table/.*";
  struct Case {
    std::string_view arn;
    std::string_view format;
    bool matches;
  };
  // Placeholders are not equal. ${Account} accepts 123456789012, but ${AccountId} refuses that
  // number and accepts its own text or "*". Likewise ${FunctionName} refuses the name f, where
  // ".*" accepts both f and f:1. In the last row a resource format without a slash, "plainname",
  // accepts a different resource text.
  const Case cases[] = {
      {"arn:aws:dynamodb:us-east-1:123456789012:table/Orders", TABLE_FORMAT, true},
      {"arn:aws:s3:::bucket", TABLE_FORMAT, false},
      {"arn:aws:dynamodb:us-east-1:123456789012:stream/x", TABLE_FORMAT, false},
      {"arn:aws:dynamodb:*:*:table/*", TABLE_FORMAT, true},
      {"*", TABLE_FORMAT, true},
      {"arn:aws:dynamodb", TABLE_FORMAT, true},  // missing parts count as "*"
      {"arn:aws:lambda:us-east-1:123456789012:function:f",
       "arn:${Partition}:lambda:${Region}:${Account}:function:${FunctionName}", false},
      {"arn:aws:lambda:us-east-1:123456789012:function:f", "arn:${Partition}:lambda:${Region}:${Account}:function:.*",
       true},
      {"arn:aws:lambda:us-east-1:123456789012:function:f:1", "arn:${Partition}:lambda:${Region}:${Account}:function:.*",
       true},
      {"arn:aws:s3:::bucket/key", "arn:${Partition}:s3:::.*/.*", true},
      {"arn:aws:s3:::bucket", "arn:${Partition}:s3:::.*", true},
      {"arn:aws:sqs:us-east-1:123456789012:q", "arn:${Partition}:sqs:${Region}:${AccountId}:.*", false},
      {"arn:aws:sqs:us-east-1:${AccountId}:q", "arn:${Partition}:sqs:${Region}:${AccountId}:.*", true},
      {"arn:aws:sqs:us-east-1:*:q", "arn:${Partition}:sqs:${Region}:${AccountId}:.*", true},
      {"arn:aws:iam::123456789012:role/app-*", "arn:${Partition}:iam::${Account}:role/app-", true},
      {"arn:aws:iam::123456789012:role/app-x", "arn:${Partition}:iam::${Account}:role/app-", false},
      {"arn:aws:iam::123456789012:role/*", "arn:${Partition}:iam::${Account}:role/x", true},
      {"arn:aws:iam::123456789012:user/u", "arn:${Partition}:iam::${Account}:role/.*", false},
      {"arn:aws:iam::123456789012:anything", "arn:${Partition}:iam::${Account}:plainname", true},
  };
  // The ARN and format are printed on failure, since the rows carry no names.
  for (const Case& c : cases) EXPECT_EQ(arn_matches_format(c.arn, c.format), c.matches) << c.arn << " / " << c.format;
}

}  // namespace

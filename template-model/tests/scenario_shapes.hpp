#pragma once
// Templates whose resources read many independent conditions: one parameter and one condition
// per optional feature, one Fn::If per feature. Used by the scenario-cost scaling tests and
// by bench/scenario_bench, so both measure the same shapes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace fw_test_shapes {

struct ScenarioShape {
  std::string_view name;
  std::string_view resource;  // the logical id the shape's conditions reach
  std::string (*build)(std::size_t n);
};

// Parameters P<i> ("true"/"false", default "false") and conditions C<i>: P<i> = "true".
inline std::string conditional_head(std::size_t n) {
  std::string out = "Parameters:\n";
  for (std::size_t i = 0; i < n; ++i)
    out += fmt::format("  P{}: {{Type: String, Default: 'false', AllowedValues: ['true', 'false']}}\n", i);
  out += "Conditions:\n";
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("  C{0}: !Equals [!Ref P{0}, 'true']\n", i);
  return out + "Resources:\n";
}

// Tag i present only under C<i>.
inline std::string conditional_tags(std::size_t n, std::string_view indent) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += fmt::format("{}- !If [C{}, {{Key: k{}, Value: v{}}}, !Ref AWS::NoValue]\n", indent, i, i, i);
  return out;
}

inline std::string topic_tags(std::size_t n) {
  return conditional_head(n) + "  Topic:\n    Type: AWS::SNS::Topic\n    Properties:\n      Tags:\n" +
         conditional_tags(n, "        ");
}

// A list with a uniqueness keyword (log group tags), each item under its own condition.
inline std::string unique_log_group_tags(std::size_t n) {
  return conditional_head(n) +
         "  Logs:\n    Type: AWS::Logs::LogGroup\n    Properties:\n      RetentionInDays: 7\n      Tags:\n" +
         conditional_tags(n, "        ");
}

// Attribute definitions and the index using each, both under the definition's condition.
inline std::string table_attributes(std::size_t n) {
  std::string out = conditional_head(n) +
                    "  Table:\n    Type: AWS::DynamoDB::Table\n    Properties:\n"
                    "      BillingMode: PAY_PER_REQUEST\n"
                    "      KeySchema: [{AttributeName: pk, KeyType: HASH}]\n"
                    "      AttributeDefinitions:\n        - {AttributeName: pk, AttributeType: S}\n";
  for (std::size_t i = 0; i < n; ++i)
    out += fmt::format("        - !If [C{0}, {{AttributeName: a{0}, AttributeType: S}}, !Ref AWS::NoValue]\n", i);
  out += "      GlobalSecondaryIndexes:\n";
  for (std::size_t i = 0; i < n; ++i)
    out += fmt::format(
        "        - !If [C{0}, {{IndexName: g{0}, KeySchema: [{{AttributeName: a{0}, KeyType: HASH}}], "
        "Projection: {{ProjectionType: ALL}}}}, !Ref AWS::NoValue]\n",
        i);
  return out;
}

// Policy statements, each under its own condition.
inline std::string policy_statements(std::size_t n) {
  std::string out = conditional_head(n) +
                    "  Policy:\n    Type: AWS::IAM::Policy\n    Properties:\n      PolicyName: p\n"
                    "      Users: [u]\n      PolicyDocument:\n        Version: '2012-10-17'\n"
                    "        Statement:\n";
  for (std::size_t i = 0; i < n; ++i)
    out += fmt::format(
        "          - !If [C{0}, {{Sid: S{0}, Effect: Allow, Action: 's3:GetObject', "
        "Resource: 'arn:aws:s3:::b{0}/*'}}, !Ref AWS::NoValue]\n",
        i);
  return out;
}

// A table whose conditions reach many members: each member of its own choice, the rest as tags.
inline std::string table_members(std::size_t n) {
  static constexpr std::string_view MEMBERS[][3] = {
      {"TableName", "t", "u"},
      {"DeletionProtectionEnabled", "true", "false"},
      {"TableClass", "STANDARD", "STANDARD_INFREQUENT_ACCESS"},
      {"ContributorInsightsSpecification", "{Enabled: true}", "{Enabled: false}"},
      {"PointInTimeRecoverySpecification", "{PointInTimeRecoveryEnabled: true}", "{PointInTimeRecoveryEnabled: false}"},
      {"SSESpecification", "{SSEEnabled: true}", "{SSEEnabled: false}"},
      {"StreamSpecification", "{StreamViewType: NEW_IMAGE}", "{StreamViewType: KEYS_ONLY}"},
      {"TimeToLiveSpecification", "{AttributeName: ttl, Enabled: true}", "{AttributeName: ttl, Enabled: false}"},
  };
  std::string out = conditional_head(n) +
                    "  Table:\n    Type: AWS::DynamoDB::Table\n    Properties:\n"
                    "      BillingMode: PAY_PER_REQUEST\n"
                    "      KeySchema: [{AttributeName: pk, KeyType: HASH}]\n"
                    "      AttributeDefinitions: [{AttributeName: pk, AttributeType: S}]\n";
  const std::size_t members = std::min(n, std::size(MEMBERS));
  for (std::size_t i = 0; i < members; ++i)
    out += fmt::format("      {}: !If [C{}, {}, {}]\n", MEMBERS[i][0], i, MEMBERS[i][1], MEMBERS[i][2]);
  out += "      Tags:\n";
  for (std::size_t i = members; i < n; ++i)
    out += fmt::format("        - !If [C{0}, {{Key: k{0}, Value: v{0}}}, !Ref AWS::NoValue]\n", i);
  if (members == n) out += "        - {Key: k, Value: v}\n";
  return out;
}

inline const std::vector<ScenarioShape>& scenario_shapes() {
  static const std::vector<ScenarioShape> shapes = {
      {"conditional tags", "Topic", topic_tags},
      {"conditional list items with a uniqueness keyword", "Logs", unique_log_group_tags},
      {"conditional attribute definitions", "Table", table_attributes},
      {"conditional IAM statements", "Policy", policy_statements},
      {"a table whose conditions reach many members", "Table", table_members},
  };
  return shapes;
}

}  // namespace fw_test_shapes

#pragma once
// Templates (and one Guard file) that made validation text, scenarios or condition questions grow
// faster than the template: each is validated at a fixed count by both engines.
#include <cstddef>
#include <string>

namespace fw_hostile {

// n topics of one TopicName under n / 20 independent conditions (YAML).
inline std::string topics_of_one_name(std::size_t n) {
  const std::size_t conditions = n / 20 == 0 ? 1 : n / 20;
  std::string t = "AWSTemplateFormatVersion: '2010-09-09'\nParameters:\n";
  for (std::size_t i = 0; i < conditions; ++i) t += "  P" + std::to_string(i) + ":\n    Type: String\n";
  t += "Conditions:\n";
  for (std::size_t i = 0; i < conditions; ++i)
    t += "  C" + std::to_string(i) + ": !Equals [!Ref P" + std::to_string(i) + ", v]\n";
  t += "Resources:\n";
  for (std::size_t i = 0; i < n; ++i)
    t += "  T" + std::to_string(i) + ":\n    Type: AWS::SNS::Topic\n    Condition: C" + std::to_string(i % conditions) +
         "\n    Properties:\n      TopicName: x\n";
  return t;
}

// n topics of one TopicName, each under its own value of one parameter: no two exist together.
inline std::string exclusive_named_topics(std::size_t n) {
  std::string t = R"({"Parameters": {"Env": {"Type": "String"}}, "Conditions": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? ",\"C" : "\"C") + std::to_string(i) + R"(": {"Fn::Equals": [{"Ref": "Env"}, "v)" + std::to_string(i) + "\"]}";
  t += R"(}, "Resources": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? ",\"T" : "\"T") + std::to_string(i) + R"(": {"Type": "AWS::SNS::Topic", "Condition": "C)" +
         std::to_string(i) + R"(", "Properties": {"TopicName": "x"}})";
  return t + "}}";
}

// A circle of n resources with logical IDs of 251 characters, each depending on the next.
inline std::string circle_of_long_ids(std::size_t n) {
  const auto id = [](std::size_t i) {
    const std::string digits = std::to_string(i);
    return std::string(251 - digits.size(), 'R') + digits;
  };
  std::string t = R"({"Resources": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? ",\"" : "\"") + id(i) + R"(": {"Type": "AWS::SNS::Topic", "DependsOn": ")" + id((i + 1) % n) + "\"}";
  return t + "}}";
}

// n topics without properties.
inline std::string plain_topics(std::size_t n) {
  std::string t = R"({"Resources": {)";
  for (std::size_t i = 0; i < n; ++i) t += (i ? ",\"T" : "\"T") + std::to_string(i) + R"(": {"Type": "AWS::SNS::Topic"}})";
  return t + "}}";
}

// One Guard check of about 130 KB that every topic fails.
inline std::string long_guard_check() {
  std::string rules = "rule topic_names {\n  Resources.*[ Type == 'AWS::SNS::Topic' ].Properties.TopicName IN [";
  for (std::size_t i = 0; i < 10000; ++i) rules += (i ? ", 'name" : "'name") + std::to_string(100000 + i) + "'";
  return rules + "]\n}\n";
}

// A role whose one policy has n statements, each kept by a condition of its own.
inline std::string role_of_conditional_statements(std::size_t n) {
  std::string t = R"({"Parameters": {)";
  for (std::size_t i = 0; i < n; ++i) t += (i ? ",\"P" : "\"P") + std::to_string(i) + R"(": {"Type": "String"})";
  t += R"(}, "Conditions": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? ",\"C" : "\"C") + std::to_string(i) + R"(": {"Fn::Equals": [{"Ref": "P)" + std::to_string(i) + R"("}, "x"]})";
  t += R"(}, "Resources": {"R": {"Type": "AWS::IAM::Role", "Properties": {"AssumeRolePolicyDocument": )"
       R"({"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Principal": {"Service": "ec2.amazonaws.com"}, )"
       R"("Action": "sts:AssumeRole"}]}, "Policies": [{"PolicyName": "p", "PolicyDocument": {"Version": "2012-10-17", )"
       R"("Statement": [)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? "," : "") + (R"({"Fn::If": ["C)" + std::to_string(i) + R"(", {"Sid": "S)" + std::to_string(i) +
                           R"(", "Effect": "Allow", "Action": "s3:GetObject", "Resource": "*"}, {"Ref": "AWS::NoValue"}]})");
  return t + "]}}]}}}}";
}

// A role whose one statement has n actions, each kept by a condition of its own.
inline std::string statement_of_conditional_actions(std::size_t n) {
  std::string t = R"({"Parameters": {)";
  for (std::size_t i = 0; i < n; ++i) t += (i ? ",\"P" : "\"P") + std::to_string(i) + R"(": {"Type": "String"})";
  t += R"(}, "Conditions": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? ",\"C" : "\"C") + std::to_string(i) + R"(": {"Fn::Equals": [{"Ref": "P)" + std::to_string(i) + R"("}, "x"]})";
  t += R"(}, "Resources": {"R": {"Type": "AWS::IAM::Role", "Properties": {"AssumeRolePolicyDocument": )"
       R"({"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Principal": {"Service": "ec2.amazonaws.com"}, )"
       R"("Action": "sts:AssumeRole"}]}, "Policies": [{"PolicyName": "p", "PolicyDocument": {"Version": "2012-10-17", )"
       R"("Statement": [{"Effect": "Allow", "Resource": "*", "Action": [)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? "," : "") + (R"({"Fn::If": ["C)" + std::to_string(i) + R"(", "s3:Get)" + std::to_string(i) +
                           R"(", {"Ref": "AWS::NoValue"}]})");
  return t + "]}]}}]}}}}";
}

// The same, its one statement written as an object (no list), with a Condition block an Fn::If
// chooses.
inline std::string statement_object_of_conditional_actions(std::size_t n) {
  std::string t = statement_of_conditional_actions(n);
  const std::string list = R"("Statement": [{"Effect": "Allow", "Resource": "*", )";
  t.replace(t.find(list), list.size(),
            R"("Statement": {"Effect": "Allow", "Resource": "*", "Condition": {"Fn::If": ["C0", )"
            R"({"Bool": {"aws:SecureTransport": "true"}}, {"Ref": "AWS::NoValue"}]}, )");
  const std::string end = "]}]}}]}}}}";
  t.replace(t.size() - end.size(), end.size(), "]}}}]}}}}");
  return t;
}

// A topic whose name joins n references to one parameter of two allowed values.
inline std::string join_of_one_parameter(std::size_t n) {
  std::string t = R"({"Parameters": {"P": {"Type": "String", "AllowedValues": ["a", "b"]}}, "Resources": {"T": )"
                  R"({"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Fn::Join": ["", [)";
  for (std::size_t i = 0; i < n; ++i) t += i ? R"(, {"Ref": "P"})" : R"({"Ref": "P"})";
  return t + "]]}}}}}";
}

// n wide Or conditions of one parameter, and a topic under each.
inline std::string wide_or_topics(std::size_t n) {
  std::string t = R"({"Parameters": {"P": {"Type": "String"}}, "Conditions": {)";
  for (std::size_t i = 0; i < n; ++i) {
    t += (i ? ",\"C" : "\"C") + std::to_string(i) + R"(": {"Fn::Or": [)";
    for (int j = 0; j < 10; ++j)
      t += (j ? "," : "") + (R"({"Fn::Equals": [{"Ref": "P"}, "v)" + std::to_string(i) + "x" + std::to_string(j) + "\"]}");
    t += "]}";
  }
  t += R"(}, "Resources": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? ",\"R" : "\"R") + std::to_string(i) + R"(": {"Type": "AWS::SNS::Topic", "Condition": "C)" +
         std::to_string(i) + "\"}";
  return t + "}}";
}

}  // namespace fw_hostile

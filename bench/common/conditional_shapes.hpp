#pragma once
// Templates whose resources hold many independent conditions, one parameter and one
// condition per optional feature, the way production templates are written: Route 53 record
// sets with conditional records, Fargate task definitions with conditional environment
// entries (sized literally, or from two parameters through mappings), S3 lifecycle rules with
// conditional transitions, log groups with repeated and conditional tags, a container chosen by
// a condition with conditional entries, objects with conditional members, texts made of
// conditional pieces, one parameter used by many actions, and many plain EC2 instances. The engine benchmark times them and the engines' scaling tests count their work.
#include <cstddef>
#include <string>

namespace fw_shapes {

// N parameters "UseI" ('yes' or 'no', default 'no') and N conditions "HasUseI".
inline std::string feature_switches(std::size_t n) {
  std::string params = "Parameters:\n";
  std::string conditions = "Conditions:\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    params += "  Use" + k + ": {Type: String, Default: 'no', AllowedValues: ['yes', 'no']}\n";
    conditions += "  HasUse" + k + ": !Equals [!Ref Use" + k + ", 'yes']\n";
  }
  return params + conditions;
}

// `sets` A record sets, each with one fixed record and N records under their own condition.
inline std::string route53_record_sets(std::size_t n, std::size_t sets = 1) {
  std::string out = "AWSTemplateFormatVersion: '2010-09-09'\n" + feature_switches(n) + "Resources:\n";
  for (std::size_t s = 0; s < sets; ++s) {
    const std::string k = std::to_string(s);
    out += "  Record" + k + ":\n    Type: AWS::Route53::RecordSet\n    Properties:\n" +
           "      HostedZoneName: example.com.\n      Name: r" + k + ".example.com.\n      Type: A\n" +
           "      TTL: '300'\n      ResourceRecords:\n        - 10.0." + k + ".200\n";
    for (std::size_t i = 0; i < n; ++i)
      out += "        - !If [HasUse" + std::to_string(i) + ", '10.0." + k + "." + std::to_string(i + 1) +
             "', !Ref AWS::NoValue]\n";
  }
  return out;
}

// One A or CNAME record set with seven records, each under a condition of its own (128
// combinations). `exclusive` makes the conditions values of one parameter, so no two records
// ever stand together; `bad_record` makes the fifth record an invalid address.
inline std::string route53_wide_record_set(const char* type, bool exclusive, bool bad_record) {
  std::string out = "Parameters:\n  Env: {Type: String, AllowedValues: [e0, e1, e2, e3, e4, e5, e6]}\n";
  for (int i = 0; i < 7; ++i) out += "  P" + std::to_string(i) + ": {Type: String, AllowedValues: [on, off]}\n";
  out += "Conditions:\n";
  for (int i = 0; i < 7; ++i) {
    const std::string k = std::to_string(i);
    out += "  C" + k + (exclusive ? ": !Equals [!Ref Env, e" + k + "]\n" : ": !Equals [!Ref P" + k + ", on]\n");
  }
  out += "Resources:\n  Wide:\n    Type: AWS::Route53::RecordSet\n    Properties:\n";
  out += "      Name: w.zone.test\n      HostedZoneName: zone.test\n      Type: ";
  out += type;
  out += "\n      ResourceRecords:\n";
  for (int i = 0; i < 7; ++i) {
    const std::string value = i == 4 && bad_record ? "10.0.0.300" : "10.0.0." + std::to_string(i + 1);
    out += "        - !If [C" + std::to_string(i) + ", '" + value + "', !Ref AWS::NoValue]\n";
  }
  return out;
}

namespace detail {

inline std::string task_definition(std::size_t n, const std::string& cpu, const std::string& memory) {
  std::string out = "  Task:\n    Type: AWS::ECS::TaskDefinition\n    Properties:\n      Cpu: " + cpu +
                    "\n      Memory: " + memory +
                    "\n      NetworkMode: awsvpc\n      RequiresCompatibilities: [FARGATE]\n"
                    "      ContainerDefinitions:\n        - Name: app\n          Image: nginx\n"
                    "          Environment:\n            - {Name: BASE, Value: '1'}\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    out += "            - !If [HasUse" + k + ", {Name: FEATURE_" + k + ", Value: 'on'}, !Ref AWS::NoValue]\n";
  }
  return out;
}

}  // namespace detail

// A Fargate task definition of fixed size with N environment entries under their own condition.
inline std::string fargate_task(std::size_t n) {
  return "AWSTemplateFormatVersion: '2010-09-09'\n" + feature_switches(n) + "Resources:\n" +
         detail::task_definition(n, "'256'", "'512'");
}

// The same task sized by two parameters (5 CPU and 31 memory choices) looked up in mappings.
inline std::string fargate_service(std::size_t n) {
  static const char* const cpus[] = {"256", "512", "1024", "2048", "4096"};
  std::string cpu_values;
  std::string cpu_map = "  CpuMap:\n";
  for (const char* c : cpus) {
    cpu_values += std::string(cpu_values.empty() ? "" : ", ") + "'" + c + "'";
    cpu_map += std::string("    '") + c + "': {Cpu: " + c + "}\n";
  }
  std::string memory_values = "'512'";
  std::string memory_map = "  MemoryMap:\n    '512': {Memory: 512}\n";
  for (int gb = 1; gb <= 30; ++gb) {
    const std::string v = std::to_string(gb * 1024);
    memory_values += ", '" + v + "'";
    memory_map += "    '" + v + "': {Memory: " + v + "}\n";
  }
  std::string out = "AWSTemplateFormatVersion: '2010-09-09'\n" + feature_switches(n);
  out.insert(out.find("Conditions:\n"),
             "  ContainerCpu: {Type: String, Default: '256', AllowedValues: [" + cpu_values + "]}\n" +
                 "  ContainerMemory: {Type: String, Default: '512', AllowedValues: [" + memory_values + "]}\n");
  return out + "Mappings:\n" + cpu_map + memory_map + "Resources:\n" +
         detail::task_definition(n, "!FindInMap [CpuMap, !Ref ContainerCpu, Cpu]",
                                 "!FindInMap [MemoryMap, !Ref ContainerMemory, Memory]");
}

// An S3 bucket whose one lifecycle rule has N transitions under their own condition (the
// conditional items sit inside an item of a list).
inline std::string lifecycle_transitions(std::size_t n) {
  std::string out = "AWSTemplateFormatVersion: '2010-09-09'\n" + feature_switches(n) + "Resources:\n" +
                    "  Bucket:\n    Type: AWS::S3::Bucket\n    Properties:\n      LifecycleConfiguration:\n" +
                    "        Rules:\n          - Id: archive\n            Status: Enabled\n" +
                    "            Transitions:\n              - {StorageClass: GLACIER, TransitionInDays: 365}\n";
  for (std::size_t i = 0; i < n; ++i)
    out += "              - !If [HasUse" + std::to_string(i) + ", {StorageClass: STANDARD_IA, TransitionInDays: " +
           std::to_string(30 + i) + "}, !Ref AWS::NoValue]\n";
  return out;
}

// A log group whose tags repeat one item and hold N more under their own condition: a list
// finding (repeated items) on a list that conditions choose.
inline std::string repeated_tags(std::size_t n) {
  std::string out = "AWSTemplateFormatVersion: '2010-09-09'\n" + feature_switches(n) + "Resources:\n" +
                    "  Logs:\n    Type: AWS::Logs::LogGroup\n    Properties:\n      RetentionInDays: 7\n" +
                    "      Tags:\n        - {Key: team, Value: a}\n        - {Key: team, Value: a}\n";
  for (std::size_t i = 0; i < n; ++i)
    out += "        - !If [HasUse" + std::to_string(i) + ", {Key: k" + std::to_string(i) + ", Value: v}, !Ref AWS::NoValue]\n";
  return out;
}

// A task definition whose first container is chosen by the first condition and holds two equal
// environment entries, N - 1 more under conditions of their own and N - 1 conditional port
// mappings (one uniqueness finding, under the first condition alone).
inline std::string conditional_container(std::size_t n) {
  std::string out = "AWSTemplateFormatVersion: '2010-09-09'\n" + feature_switches(n) + "Resources:\n" +
                    "  Task:\n    Type: AWS::ECS::TaskDefinition\n    Properties:\n      ContainerDefinitions:\n" +
                    "        - !If\n          - HasUse0\n          - Name: app\n            Image: nginx\n" +
                    "            Environment:\n              - {Name: A, Value: '1'}\n              - {Name: A, Value: '1'}\n";
  for (std::size_t i = 1; i < n; ++i)
    out += "              - !If [HasUse" + std::to_string(i) + ", {Name: E" + std::to_string(i) +
           ", Value: v}, !Ref AWS::NoValue]\n";
  out += "            PortMappings:\n";
  for (std::size_t i = 1; i < n; ++i)
    out += "              - !If [HasUse" + std::to_string(i) + ", {ContainerPort: " + std::to_string(8000 + i) +
           "}, !Ref AWS::NoValue]\n";
  out += "          - !Ref AWS::NoValue\n        - {Name: side, Image: nginx}\n";
  return out;
}

// Objects with N members each present under its own condition: the variables of an API stage,
// the tags of a parameter and the environment variables of a function (maps).
inline std::string conditional_members(std::size_t n) {
  std::string out = "AWSTemplateFormatVersion: '2010-09-09'\n" + feature_switches(n) + "Resources:\n" +
                    "  Stage:\n    Type: AWS::ApiGateway::Stage\n    Properties:\n      RestApiId: abc\n" +
                    "      Variables:\n";
  std::string tags;
  std::string variables;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    out += "        k" + k + ": !If [HasUse" + k + ", v" + k + ", !Ref AWS::NoValue]\n";
    tags += "        t" + k + ": !If [HasUse" + k + ", v, !Ref AWS::NoValue]\n";
    variables += "            V" + k + ": !If [HasUse" + k + ", 'on', !Ref AWS::NoValue]\n";
  }
  return out + "  Setting:\n    Type: AWS::SSM::Parameter\n    Properties:\n      Type: String\n      Value: x\n" +
         "      Tags:\n" + tags +
         "  Function:\n    Type: AWS::Lambda::Function\n    Properties:\n      Runtime: python3.12\n" +
         "      Handler: index.handler\n      Role: !Sub 'arn:${AWS::Partition}:iam::${AWS::AccountId}:role/r'\n" +
         "      Code: {ZipFile: 'def handler(e, c): pass'}\n      Environment:\n        Variables:\n" + variables;
}

// A text joined, and a text substituted, from N pieces each chosen by its own condition.
inline std::string conditional_text_pieces(std::size_t n) {
  std::string out = "AWSTemplateFormatVersion: '2010-09-09'\n" + feature_switches(n) + "Resources:\n" +
                    "  Topic:\n    Type: AWS::SNS::Topic\n    Properties:\n      TopicName: !Join\n        - '-'\n        -\n";
  std::string text;
  std::string vars;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    out += "          - !If [HasUse" + k + ", a, b]\n";
    text += (i == 0 ? "${V" : "-${V") + k + "}";
    vars += "          V" + k + ": !If [HasUse" + k + ", a, b]\n";
  }
  return out + "      DisplayName: !Sub\n        - '" + text + "'\n        -\n" + vars;
}

// A pipeline whose N deploy actions each use the one parameter with four allowed values.
inline std::string shared_parameter_references(std::size_t n) {
  std::string out =
      "AWSTemplateFormatVersion: '2010-09-09'\nParameters:\n  ActionMode:\n    Type: String\n"
      "    Default: REPLACE_ON_FAILURE\n"
      "    AllowedValues: [CHANGE_SET_EXECUTE, CHANGE_SET_REPLACE, DELETE_ONLY, REPLACE_ON_FAILURE]\n"
      "  RoleArn: {Type: String}\n  Bucket: {Type: String}\nResources:\n  Pipeline:\n"
      "    Type: AWS::CodePipeline::Pipeline\n    Properties:\n      RoleArn: !Ref RoleArn\n"
      "      ArtifactStore: {Type: S3, Location: !Ref Bucket}\n      Stages:\n        - Name: Source\n"
      "          Actions:\n            - Name: Src\n"
      "              ActionTypeId: {Category: Source, Owner: AWS, Provider: S3, Version: '1'}\n"
      "              Configuration: {S3Bucket: !Ref Bucket, S3ObjectKey: src.zip}\n"
      "              OutputArtifacts: [{Name: Src}]\n        - Name: Deploy\n          Actions:\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    out += "            - Name: D" + k +
           "\n              ActionTypeId: {Category: Deploy, Owner: AWS, Provider: CloudFormation, Version: '1'}\n"
           "              Configuration:\n                ActionMode: !Ref ActionMode\n                StackName: s" +
           k + "\n                RoleArn: !Ref RoleArn\n                TemplatePath: Src::t.yaml\n" +
           "              InputArtifacts: [{Name: Src}]\n";
  }
  return out;
}

// A managed policy whose one statement grants N actions, each under its own condition.
inline std::string conditional_policy_actions(std::size_t n) {
  std::string out = "AWSTemplateFormatVersion: '2010-09-09'\n" + feature_switches(n) + "Resources:\n" +
                    "  Policy:\n    Type: AWS::IAM::ManagedPolicy\n    Properties:\n      PolicyDocument:\n" +
                    "        Version: '2012-10-17'\n        Statement:\n          - Effect: Allow\n" +
                    "            Resource: '*'\n            Action:\n              - 's3:ListBucket'\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    out += "              - !If [HasUse" + k + ", 's3:GetObject', !Ref AWS::NoValue]\n";
  }
  return out;
}

// `count` EC2 instances with literal properties and one tag each.
inline std::string ec2_instances(std::size_t count) {
  std::string out = "AWSTemplateFormatVersion: '2010-09-09'\nResources:\n";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string k = std::to_string(i);
    out += "  Inst" + k + ":\n    Type: AWS::EC2::Instance\n    Properties:\n" +
           "      ImageId: ami-0123456789abcdef0\n      InstanceType: t3.micro\n" +
           "      SubnetId: subnet-0123456789abcdef0\n      Tags:\n        - {Key: Name, Value: inst" + k + "}\n";
  }
  return out;
}

}  // namespace fw_shapes

// The structure policies alone over small templates: counts and their limits, names,
// sections, mappings, outputs, parameters, lifecycle policies and unused declarations.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "policies_golden_support.hpp"

namespace {

using namespace rego_test;

// A template with `n` parameters, each used by a tag of one bucket.
std::string with_parameters(int n) {
  std::string params = "Parameters:\n";
  std::string tags;
  for (int i = 0; i < n; ++i) {
    params += fmt::format("  P{}:\n    Type: String\n", i);
    tags += fmt::format("        - {{Key: k{}, Value: !Ref P{}}}\n", i, i);
  }
  return params + "Resources:\n  Bucket:\n    Type: AWS::S3::Bucket\n    Properties:\n      Tags:\n" + tags;
}

std::string with_description(std::size_t length) {
  return fmt::format("Description: {}\nResources:\n  Topic:\n    Type: AWS::SNS::Topic\n", std::string(length, 'd'));
}

// A template padded with a trailing comment to exactly `size` bytes.
std::string of_size(std::size_t size) {
  std::string text = "Resources:\n  Topic:\n    Type: AWS::SNS::Topic\n#";
  text.append(size - text.size() - 1, 'x');
  text += '\n';
  return text;
}

TEST(StructurePolicies, CountsAgainstTheirLimits) {
  const std::set<std::string> rules{"F0003", "I2010"};
  check_cases({
      {"180 parameters", with_parameters(180), rules, {}},
      {"181 parameters", with_parameters(181), rules, {"I2010 |  | Template has 181 parameters, approaching limit of 200"}},
      {"200 parameters", with_parameters(200), rules, {"I2010 |  | Template has 200 parameters, approaching limit of 200"}},
      {"201 parameters", with_parameters(201), rules, {"F0003 |  | Template has 201 parameters, maximum is 200"}},
  });
}

TEST(StructurePolicies, DescriptionAndBodySize) {
  const std::set<std::string> rules{"F0011", "I1003", "E1002"};
  check_cases({
      {"921 characters", with_description(921), rules, {}},
      {"922 characters", with_description(922), rules, {"I1003 |  | Description length 922 is approaching maximum of 1024"}},
      {"1025 characters", with_description(1025), rules, {"F0011 |  | Description length 1025 exceeds maximum 1024"}},
      {"51200 bytes", of_size(51200), rules, {}},
      {"51201 bytes",
       of_size(51201),
       rules,
       {"E1002 |  | Template body size 51201 exceeds 51,200 bytes. Use S3 for templates up to 1,048,576 bytes "
        "(1 MB)"}},
      // 460,800 bytes was the S3 limit before it became 1 MB.
      {"500000 bytes",
       of_size(500000),
       rules,
       {"E1002 |  | Template body size 500000 exceeds 51,200 bytes. Use S3 for templates up to 1,048,576 bytes "
        "(1 MB)"}},
      {"1048576 bytes",
       of_size(1048576),
       rules,
       {"E1002 |  | Template body size 1048576 exceeds 51,200 bytes. Use S3 for templates up to 1,048,576 bytes "
        "(1 MB)"}},
      {"1048577 bytes",
       of_size(1048577),
       rules,
       {"E1002 |  | Template body size 1048577 exceeds maximum of 1,048,576 bytes (1 MB)"}},
  });
}

TEST(StructurePolicies, SectionsAndLogicalIds) {
  const std::set<std::string> rules{"F0001", "F0002", "F0005", "F0006", "E3038", "I3012"};
  check_cases({
      {"no resources", "Description: d\n", rules, {"F0001 |  | Resources section must exist and be non-empty"}},
      {"empty resources", "Resources: {}\n", rules, {"F0001 |  | Resources section must exist and be non-empty"}},
      {"format version and unknown section",
       "AWSTemplateFormatVersion: '2011-01-01'\nExtra: 1\nResources:\n  Topic:\n    Type: AWS::SNS::Topic\n",
       rules,
       {"F0002 | AWSTemplateFormatVersion | AWSTemplateFormatVersion must be '2010-09-09', got '2011-01-01'",
        "F0005 | Extra | 'Extra' is not a valid top-level template section"}},
      {"non-alphanumeric logical id",
       "Resources:\n  my-topic:\n    Type: AWS::SNS::Topic\n",
       rules,
       {"F0006 |  | Logical ID 'my-topic' must be alphanumeric (A-Za-z0-9)"}},
      {"serverless type without its transform",
       "Resources:\n  Fn:\n    Type: AWS::Serverless::Function\n",
       rules,
       {"E3038 |  | Resource type 'AWS::Serverless::Function' requires the AWS::Serverless-2016-10-31 transform"}},
      {"serverless type with its transform",
       "Transform: AWS::Serverless-2016-10-31\nResources:\n  Fn:\n    Type: AWS::Serverless::Function\n"
       "    Properties: {Handler: h, Runtime: python3.12, CodeUri: s3://b/k}\n",
       rules,
       {}},
      {"long logical id",
       fmt::format("Resources:\n  {}:\n    Type: AWS::SNS::Topic\n", std::string(201, 'T')),
       rules,
       {fmt::format("I3012 |  | Logical ID '{}' is 201 characters - approaching the 256 character limit",
                    std::string(201, 'T'))}},
  });
}

TEST(StructurePolicies, MappingNamesAndShapes) {
  const std::set<std::string> rules{"F0050", "E7001", "W7001", "I7002", "F7002"};
  check_cases({
      {"region keys pass, a hyphen in a third-level key does not",
       "Mappings:\n  Regions:\n    us-east-1:\n      ami-id: x\n      Ami: y\nResources:\n  Topic:\n"
       "    Type: AWS::SNS::Topic\n    Properties:\n      TopicName: !FindInMap [Regions, us-east-1, Ami]\n",
       rules,
       {"E7001 | Mappings/Regions/us-east-1/ami-id | Mapping 'Regions'.'us-east-1' key 'ami-id' does not match "
        "format '^[a-zA-Z0-9]+$'"}},
      {"an unused mapping",
       "Mappings:\n  Flat:\n    key: {a: value}\nResources:\n  Topic:\n    Type: AWS::SNS::Topic\n",
       rules,
       {"W7001 | Mappings/Flat | Mapping 'Flat' is not referenced by any Fn::FindInMap"}},
      {"a computed mapping name leaves every mapping alone",
       "Parameters:\n  Which:\n    Type: String\nMappings:\n  A:\n    k: {v: 1}\n  B:\n    k: {v: 2}\n"
       "Resources:\n  Topic:\n    Type: AWS::SNS::Topic\n    Properties:\n"
       "      TopicName: !FindInMap [!Ref Which, k, v]\n",
       rules,
       {}},
  });
}

TEST(StructurePolicies, OutputReferences) {
  const std::set<std::string> rules{"F6101", "F0040"};
  const std::string bucket = "Resources:\n  Bucket:\n    Type: AWS::S3::Bucket\n";
  check_cases({
      {"unknown attribute and missing resource",
       bucket + "Outputs:\n  A:\n    Value: !GetAtt Bucket.Nope\n  B:\n    Value: !GetAtt Ghost.Arn\n",
       rules,
       {"F6101 | Outputs/A/Value.Fn::GetAtt.1 | 'Nope' is not one of ['Arn', 'DomainName', "
        "'DualStackDomainName', 'MetadataConfiguration.AnnotationTableConfiguration.TableArn', "
        "'MetadataConfiguration.AnnotationTableConfiguration.TableName', 'MetadataConfiguration.Destination', "
        "'MetadataConfiguration.InventoryTableConfiguration.TableArn', "
        "'MetadataConfiguration.InventoryTableConfiguration.TableName', "
        "'MetadataConfiguration.JournalTableConfiguration.TableArn', "
        "'MetadataConfiguration.JournalTableConfiguration.TableName', "
        "'MetadataTableConfiguration.S3TablesDestination.TableArn', "
        "'MetadataTableConfiguration.S3TablesDestination.TableNamespace', 'RegionalDomainName', 'WebsiteURL']",
        "F6101 | Outputs/B/Value.Fn::GetAtt.0 | GetAtt 'Ghost.Arn' references a resource that does not exist"}},
      {"an unexpanded loop leaves missing resources alone",
       "Resources:\n  Fn::ForEach::Topics:\n    - N\n    - [a, b]\n    - T${N}:\n        Type: AWS::SNS::Topic\n"
       "Outputs:\n  B:\n    Value: !GetAtt Ghost.Arn\n",
       rules,
       {}},
      {"an output without a value",
       bucket + "Outputs:\n  A:\n    Export: {Name: a}\n",
       rules,
       {"F0040 | Outputs/A | Output 'A' is missing required 'Value' property"}},
      {"unresolved Sub variable",
       bucket + "Outputs:\n  A:\n    Value: !Sub '${Nowhere}-x'\n",
       rules,
       {"F6101 | Outputs/A/Value.Fn::Sub | Fn::Sub variable '${Nowhere}' does not reference a valid resource, parameter, "
        "or pseudo-parameter"}},
  });
}

TEST(StructurePolicies, ParameterTypesAndDefaults) {
  const std::set<std::string> rules{"F2002", "W2002", "F0015", "F0016", "F2012", "F2015", "W2509", "I2003", "F2003"};
  check_cases({
      {"number defaults",
       "Parameters:\n  A:\n    Type: Number\n    Default: '1.50'\n  B:\n    Type: Number\n    Default: '1.'\n"
       "  C:\n    Type: Number\n    Default: '+1'\n    AllowedValues: ['+1', '2']\nResources:\n  T:\n"
       "    Type: AWS::SNS::Topic\n",
       rules,
       {"F0015 | Parameters/B/Default | Parameter 'B' Default '1.' is not a valid number",
        "F0015 | Parameters/C/Default | Parameter 'C' Default '+1' is not a valid number",
        "F0016 | Parameters/C/AllowedValues | Parameter 'C' AllowedValues entry '+1' is not a valid number"}},
      {"list defaults against allowed values",
       "Parameters:\n  Good:\n    Type: CommaDelimitedList\n    Default: 'a, b'\n    AllowedValues: [a, b]\n"
       "  Bad:\n    Type: CommaDelimitedList\n    Default: 'a, c'\n    AllowedValues: [a, b]\n"
       "Resources:\n  T:\n    Type: AWS::SNS::Topic\n",
       rules,
       {"F2012 | Parameters/Bad/Default | Parameter 'Bad' Default 'c' is not in AllowedValues ['a', 'b']"}},
      {"every list item that is not allowed",
       "Parameters:\n  Bad:\n    Type: CommaDelimitedList\n    Default: 'a, x , y'\n    AllowedValues: [a, b]\n"
       "Resources:\n  T:\n    Type: AWS::SNS::Topic\n",
       rules,
       {"F2012 | Parameters/Bad/Default | Parameter 'Bad' Default 'x' is not in AllowedValues ['a', 'b']",
        "F2012 | Parameters/Bad/Default | Parameter 'Bad' Default 'y' is not in AllowedValues ['a', 'b']"}},
      {"types",
       "Parameters:\n  Odd:\n    Type: AWS::SSM::Parameter::Value<AWS::Foo::Bar::Baz>\n  Bad:\n    Type: Strnig\n"
       "Resources:\n  T:\n    Type: AWS::SNS::Topic\n",
       rules,
       {"F2002 | Parameters/Bad/Type | Parameter 'Bad' has invalid Type 'Strnig'",
        "W2002 | Parameters/Odd/Type | Parameter 'Odd' Type 'AWS::SSM::Parameter::Value<AWS::Foo::Bar::Baz>' is "
        "accepted by CloudFormation but is not officially documented; CloudFormation will not validate its values"}},
      {"a list of texts is accepted though undocumented; a misspelt element type is not",
       "Parameters:\n  Cidrs:\n    Type: List<String>\n    Default: 0.0.0.0/0\n  Typo:\n    Type: List<Strng>\n"
       "Resources:\n  T:\n    Type: AWS::SNS::Topic\n    Properties:\n      DisplayName: !Select [0, !Ref Cidrs]\n",
       rules,
       {"F2002 | Parameters/Typo/Type | Parameter 'Typo' has invalid Type 'List<Strng>'",
        "W2002 | Parameters/Cidrs/Type | Parameter 'Cidrs' Type 'List<String>' is accepted by CloudFormation but is "
        "not officially documented; CloudFormation will not validate its values"}},
      {"only whole numbers are compared with the bounds",
       "Parameters:\n  Dec:\n    Type: Number\n    Default: '1.5'\n    MinValue: 2\n  Plus:\n    Type: Number\n"
       "    Default: '+1'\n    MinValue: 2\n  Huge:\n    Type: Number\n    Default: '99999999999999999999'\n"
       "    MaxValue: 5\nResources:\n  T:\n    Type: AWS::SNS::Topic\n",
       {"F2015"},
       {"F2015 | Parameters/Plus/Default | Parameter 'Plus' Default 1 is less than MinValue 2"}},
      {"lengths, values, patterns and passwords",
       "Parameters:\n  Short:\n    Type: String\n    Default: ab\n    MinLength: 3\n  Big:\n    Type: Number\n"
       "    Default: '12'\n    MaxValue: 10\n  Pat:\n    Type: String\n    Default: abc\n    AllowedPattern: '[0-9]+'\n"
       "  Broken:\n    Type: String\n    AllowedPattern: '[a-'\n  DbPassword:\n    Type: String\n"
       "  SecretName:\n    Type: String\n  DbSecretArn:\n    Type: String\n  SecretsKMSKey:\n    Type: String\n"
       "Resources:\n  T:\n    Type: AWS::SNS::Topic\n",
       rules,
       {"F2015 | Parameters/Short/Default | Parameter 'Short' Default length 2 is less than MinLength 3",
        "F2015 | Parameters/Big/Default | Parameter 'Big' Default 12 exceeds MaxValue 10",
        "F2015 | Parameters/Pat/Default | Parameter 'Pat' Default 'abc' does not match AllowedPattern '[0-9]+'",
        "I2003 | Parameters/Broken/AllowedPattern | Parameter 'Broken' AllowedPattern '[a-' is not a valid regular "
        "expression",
        "W2509 | Parameters/DbPassword | Parameter 'DbPassword' appears to be a password but does not have NoEcho "
        "set to true"}},
  });
}

TEST(StructurePolicies, NamesAndImageIdParameters) {
  const std::set<std::string> rules{"F2003", "F3007", "F6004", "F6005", "W2506"};
  check_cases({
      {"names, a shared name and an empty export name",
       "Parameters:\n  bad_name:\n    Type: String\n  Topic:\n    Type: String\nResources:\n  Topic:\n"
       "    Type: AWS::SNS::Topic\n    Properties: {TopicName: !Sub '${bad_name}'}\nOutputs:\n  Bad-Name:\n"
       "    Value: x\n  Exported:\n    Value: x\n    Export: {Name: ''}\n",
       rules,
       {"F2003 | Parameters/bad_name | Parameter name 'bad_name' must be alphanumeric",
        "F3007 |  | 'Topic' is used as both a parameter and resource logical ID",
        "F6004 | Outputs/Bad-Name | Output name 'Bad-Name' must be alphanumeric",
        "F6005 | Outputs/Exported/Export/Name | Output 'Exported' Export Name must not be empty"}},
      {"image id parameters",
       "Parameters:\n  Ami:\n    Type: String\n  Good:\n    Type: AWS::EC2::Image::Id\nResources:\n  A:\n"
       "    Type: AWS::EC2::Instance\n    Properties: {ImageId: !Ref Ami}\n  B:\n    Type: AWS::EC2::Instance\n"
       "    Properties: {ImageId: !Ref Good}\n",
       rules,
       {"W2506 | Parameters/Ami | Parameter 'Ami' is used as an ImageId but has Type 'String' - consider using "
        "'AWS::EC2::Image::Id'"}},
  });
}

TEST(StructurePolicies, LifecyclePolicies) {
  const std::set<std::string> rules{"F3016", "F0018"};
  check_cases({
      {"snapshot on a database is allowed, on a queue it is not",
       "Resources:\n  Db:\n    Type: AWS::RDS::DBInstance\n    DeletionPolicy: Snapshot\n"
       "    Properties: {DBInstanceClass: db.t3.micro, Engine: mysql, AllocatedStorage: '20'}\n"
       "  Queue:\n    Type: AWS::SQS::Queue\n    DeletionPolicy: Snapshot\n    UpdateReplacePolicy: RetainExceptOnCreate\n",
       rules,
       {"F3016 | DeletionPolicy | DeletionPolicy must be one of Delete, Retain, RetainExceptOnCreate, got 'Snapshot'",
        "F0018 | UpdateReplacePolicy | UpdateReplacePolicy must be one of Delete, Retain, got "
        "'RetainExceptOnCreate'"}},
      {"a conditional policy reports only its invalid branch",
       "Parameters:\n  Env:\n    Type: String\nConditions:\n  Prod: !Equals [!Ref Env, prod]\nResources:\n  Queue:\n    Type: AWS::SQS::Queue\n"
       "    DeletionPolicy: !If [Prod, Retain, Keep]\n",
       rules,
       {"F3016 | DeletionPolicy | DeletionPolicy must be one of Delete, Retain, RetainExceptOnCreate, got 'Keep'"}},
      {"a list",
       "Resources:\n  Queue:\n    Type: AWS::SQS::Queue\n    DeletionPolicy: [Retain]\n",
       rules,
       {"F3016 | DeletionPolicy | DeletionPolicy must be one of Delete, Retain, RetainExceptOnCreate, got a list"}},
  });
}

TEST(StructurePolicies, UnusedDeclarations) {
  const std::set<std::string> rules{"W2001", "W8001"};
  check_cases({
      {"a parameter used only in an output's Sub string, an unused one",
       "Parameters:\n  Used:\n    Type: String\n  Idle:\n    Type: String\nResources:\n  T:\n"
       "    Type: AWS::SNS::Topic\nOutputs:\n  O:\n    Value: !Sub '${Used}-x'\n",
       rules,
       {"W2001 | Parameters/Idle | Parameter 'Idle' is not referenced anywhere in the template"}},
      {"parameters used only by a resource: a Ref, a Sub variable, a Ref in a Sub variable map",
       "Parameters:\n  ByRef:\n    Type: String\n  BySub:\n    Type: String\n  ByMap:\n    Type: String\n"
       "  Idle:\n    Type: String\nResources:\n  T:\n    Type: AWS::SNS::Topic\n    Properties:\n"
       "      TopicName: !Ref ByRef\n      DisplayName: !Sub 'a-${BySub}'\n"
       "      KmsMasterKeyId: !Sub ['${X}-y', {X: !Ref ByMap}]\n",
       rules,
       {"W2001 | Parameters/Idle | Parameter 'Idle' is not referenced anywhere in the template"}},
      {"any transform leaves parameters alone",
       "Transform: AWS::Serverless-2016-10-31\nParameters:\n  Idle:\n    Type: String\nResources:\n  T:\n"
       "    Type: AWS::SNS::Topic\n",
       rules,
       {}},
      {"a condition named only by an unused condition",
       "Conditions:\n  Inner: !Equals [a, b]\n  Outer: !Condition Inner\nResources:\n  T:\n    Type: AWS::SNS::Topic\n",
       rules,
       {"W8001 | Conditions/Outer | Condition 'Outer' is not used by any resource or Fn::If"}},
      {"a condition named only by itself",
       "Conditions:\n  Self: !And [!Condition Self, !Equals [a, a]]\nResources:\n  T:\n    Type: AWS::SNS::Topic\n",
       rules,
       {"W8001 | Conditions/Self | Condition 'Self' is not used by any resource or Fn::If"}},
  });
}

// Mapping shapes the model reports itself, as the rule-input document may still hold them.
TEST(StructurePolicies, MappingShapesInTheDocument) {
  constexpr std::string_view text = "Resources:\n  T:\n    Type: AWS::SNS::Topic\n";
  using formwork::Json;
  const auto lines = document_lines(text, "structure", [](Json& doc) {
    doc["mappings"] = Json{{"Text", "x"}, {"Flat", Json{{"key", "value"}}}, {"Good", Json{{"us-east-1", Json{{"a", 1}}}}}};
    doc["findInMapNames"] = Json::array({"Text", "Flat", "Good"});
  });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "F0050 |  | Mappings/Flat/key | Mapping 'Flat' has invalid structure - second level key 'key' "
                       "must be a map",
                       "F0050 |  | Mappings/Text | Mapping 'Text' must be a map, not string",
                   }));
}

}  // namespace

// The intrinsic-function policies alone over small templates: references, attributes,
// destination formats, parameter defaults, Sub, Select, FindInMap, GetAZs and ImportValue.
#include <gtest/gtest.h>

#include <string>

#include "policies_golden_support.hpp"

namespace {

using namespace rego_test;

TEST(IntrinsicPolicies, RefsAndGetAtts) {
  const std::set<std::string> rules{"F1010", "F1020", "E9004", "E1040", "E1041"};
  check_cases({
      {"pseudo parameters and undefined names",
       "Resources:\n  T:\n    Type: AWS::SNS::Topic\n    Properties:\n      TopicName: !Ref AWS::Region\n"
       "      DisplayName: !Ref Nowhere\n",
       rules,
       {"F1020 | Properties.DisplayName | 'Nowhere' is not one of ['AWS::AccountId', 'AWS::NoValue', "
        "'AWS::NotificationARNs', 'AWS::Partition', 'AWS::Region', 'AWS::StackId', 'AWS::StackName', "
        "'AWS::URLSuffix', 'T']"}},
      {"attributes",
       "Resources:\n  B:\n    Type: AWS::S3::Bucket\n  P:\n    Type: AWS::ServiceCatalog::CloudFormationProvisionedProduct\n"
       "    Properties: {ProductName: p, ProvisioningArtifactName: v}\n  T:\n    Type: AWS::SNS::Topic\n"
       "    Properties:\n      TopicName: !GetAtt B.Tags.0\n      DisplayName: !GetAtt P.Outputs.Url\n"
       "      KmsMasterKeyId: !GetAtt Ghost.Arn\n",
       rules,
       {"E9004 | Properties.TopicName | 'Tags.0' is not one of ['Arn', 'DomainName', 'DualStackDomainName', "
        "'MetadataConfiguration.AnnotationTableConfiguration.TableArn', "
        "'MetadataConfiguration.AnnotationTableConfiguration.TableName', 'MetadataConfiguration.Destination', "
        "'MetadataConfiguration.InventoryTableConfiguration.TableArn', "
        "'MetadataConfiguration.InventoryTableConfiguration.TableName', "
        "'MetadataConfiguration.JournalTableConfiguration.TableArn', "
        "'MetadataConfiguration.JournalTableConfiguration.TableName', "
        "'MetadataTableConfiguration.S3TablesDestination.TableArn', "
        "'MetadataTableConfiguration.S3TablesDestination.TableNamespace', 'RegionalDomainName', 'WebsiteURL']",
        "F1020 |  | Fn::GetAtt references non-existent resource 'Ghost'"}},
      {"destination formats",
       "Resources:\n  Vpc:\n    Type: AWS::EC2::VPC\n    Properties: {CidrBlock: 10.0.0.0/16}\n  Subnet:\n"
       "    Type: AWS::EC2::Subnet\n    Properties: {VpcId: !Ref Vpc, CidrBlock: 10.0.0.0/24}\n  Sg:\n"
       "    Type: AWS::EC2::SecurityGroup\n    Properties: {GroupDescription: d}\n  Rule:\n"
       "    Type: AWS::EC2::SecurityGroupIngress\n    Properties: {GroupId: !GetAtt Sg.GroupId, IpProtocol: tcp,"
       " SourceSecurityGroupId: !Ref Sg}\n  Tg:\n    Type: AWS::ElasticLoadBalancingV2::TargetGroup\n"
       "    Properties: {VpcId: !Ref Subnet}\n",
       rules,
       {"E1041 | Properties.SourceSecurityGroupId | {'Ref': 'Sg'} with formats "
        "['AWS::EC2::SecurityGroup.Name'] does not match destination format of 'AWS::EC2::SecurityGroup.Id'",
        "E1041 | Properties.VpcId | {'Ref': 'Subnet'} does not match destination format of 'AWS::EC2::VPC.Id'"}},
  });
}

TEST(IntrinsicPolicies, ParseErrorsSuppressMissingTargets) {
  const std::set<std::string> rules{"F1020"};
  const std::string body =
      "Resources:\n  T:\n    Type: AWS::SNS::Topic\n    Properties:\n      TopicName: !GetAtt Ghost.Arn\n"
      "      DisplayName: !Ref Nowhere\n";
  check_cases({
      {"without parse errors",
       body,
       rules,
       {"F1020 |  | Fn::GetAtt references non-existent resource 'Ghost'",
        "F1020 | Properties.DisplayName | 'Nowhere' is not one of ['AWS::AccountId', 'AWS::NoValue', "
        "'AWS::NotificationARNs', 'AWS::Partition', 'AWS::Region', 'AWS::StackId', 'AWS::StackName', "
        "'AWS::URLSuffix', 'T']"}},
      {"a duplicate key elsewhere", body + "  U:\n    Type: AWS::SNS::Topic\n  U:\n    Type: AWS::SNS::Topic\n", rules, {}},
  });
}

TEST(IntrinsicPolicies, ValuesAndFunctions) {
  const std::set<std::string> rules{"W1030", "F1050", "E1015", "E1016", "F1012", "F1018", "E1029", "W1019", "I1022",
                                    "W1054"};
  check_cases({
      {"image ids",
       "Parameters:\n  Short:\n    Type: String\n    Default: ami-1234567\n  Good:\n    Type: String\n"
       "    Default: ami-12345678\nResources:\n  A:\n    Type: AWS::EC2::Instance\n    Properties: {ImageId: !Ref Short}\n"
       "  B:\n    Type: AWS::EC2::Instance\n    Properties: {ImageId: !Ref Good}\n",
       rules,
       {"W1030 | Properties.ImageId | {'Ref': 'Short'} is not a 'AWS::EC2::Image.Id' when 'Ref' is resolved"}},
      {"CIDR blocks and VPC ids, a property name ending in one included",
       "Parameters:\n  Block:\n    Type: String\n    Default: 10.0.0.0/33\n  Route:\n    Type: String\n"
       "    Default: nowhere\n  Vpc:\n    Type: AWS::EC2::VPC::Id\n    Default: vpc-123\nResources:\n  Subnet:\n"
       "    Type: AWS::EC2::Subnet\n    Properties: {VpcId: !Ref Vpc, CidrBlock: !Ref Block}\n  Entry:\n"
       "    Type: AWS::EC2::Route\n    Properties: {RouteTableId: r, DestinationCidrBlock: !Ref Route}\n",
       rules,
       {"W1030 | Properties.CidrBlock | {'Ref': 'Block'} is not a 'ipv4-network' when 'Ref' is resolved",
        "W1030 | Properties.DestinationCidrBlock | {'Ref': 'Route'} is not a 'ipv4-network' when 'Ref' is resolved",
        "W1030 | Properties.VpcId | {'Ref': 'Vpc'} is not a 'AWS::EC2::VPC.Id' with pattern "
        "'^vpc-(([0-9A-Fa-f]{8})|([0-9A-Fa-f]{17}))$' when 'Ref' is resolved"}},
      {"Sub variables naming what the serverless transform makes",
       "Transform: AWS::Serverless-2016-10-31\nResources:\n  Fn:\n    Type: AWS::Serverless::Function\n"
       "    Properties: {Runtime: python3.12, Handler: index.handler, InlineCode: x, FunctionUrlConfig: {AuthType: NONE}}\n"
       "  T:\n    Type: AWS::SNS::Topic\n    Properties:\n"
       "      TopicName: !Sub '${FnUrl.FunctionUrl}-${FnRole}-${FnUrl}-${Ghost}'\n",
       rules,
       {"F1018 | Properties.TopicName | Fn::Sub variable '${Ghost}' does not reference a valid resource, "
        "parameter, or pseudo-parameter"}},
      {"a mapping that does not exist",
       "Resources:\n  T:\n    Type: AWS::SNS::Topic\n    Properties:\n      TopicName: !FindInMap [Absent, a, b]\n",
       rules,
       {"F1012 |  | Fn::FindInMap references non-existent mapping 'Absent'"}},
      {"Sub, Join and literal pseudo parameters",
       "Resources:\n  T:\n    Type: AWS::SNS::Topic\n    Properties:\n      TopicName: !Sub '${Missing}-x'\n"
       "      DisplayName: '${AWS::Region}-x'\n      Tags:\n        - Key: j\n          Value: !Join ['', [a, b]]\n"
       "        - Key: s\n          Value: !Sub ['${A}', {A: x, B: y}]\n        - Key: r\n          Value: AWS::Region\n",
       rules,
       {"F1018 | Properties.TopicName | Fn::Sub variable '${Missing}' does not reference a valid resource, "
        "parameter, or pseudo-parameter",
        "E1029 | Properties.DisplayName | Found an embedded parameter '${AWS::Region}' outside of an 'Fn::Sub' at "
        "Properties.DisplayName",
        "I1022 | Properties.Tags.0.Value.Fn::Join | Prefer using Fn::Sub over Fn::Join with an empty delimiter",
        "W1019 | Properties.Tags.1.Value | Parameter 'B' not used in Fn::Sub template string",
        "W1054 | Properties.Tags.2.Value | Found a string 'AWS::Region' that appears to be a pseudo parameter "
        "reference; use 'Ref: AWS::Region' instead"}},
  });
}

// References, mapping names, Select indexes, GetAZs regions and ImportValue arguments as the
// rule-input document may record them, though the model of these templates resolves them first.
TEST(IntrinsicPolicies, DocumentShapesTheModelResolvesFirst) {
  constexpr std::string_view text = "Resources:\n  T:\n    Type: AWS::SNS::Topic\n";
  using formwork::Json;
  const auto lines = document_lines(text, "intrinsics", [](Json& doc) {
    Json& t = doc["resources"]["T"];
    t["outgoingRefs"] = Json::array({
        Json{{"kind", "Ref"}, {"target", "Nowhere"}, {"sourcePath", "Properties.TopicName"}},
        Json{{"kind", "Ref"}, {"target", "AWS::Region"}, {"sourcePath", "Properties.DisplayName"}},
        Json{{"kind", "Ref"}, {"target", "AWS::StackName"}, {"sourcePath", "Properties.Tags.0.Value.Fn::ImportValue"}},
    });
    t["findInMapRefs"] = Json::array({"Nulled", "Real", "Absent"});
    doc["mappings"] = Json{{"Nulled", nullptr}, {"Real", Json{{"a", Json{{"b", "c"}}}}}};
    // Only a negative index is reported; one past the end is another rule's question.
    t["selectIndexes"] = Json::array({Json{{"path", "Properties.TopicName.Fn::Select"}, {"index", -1}},
                                      Json{{"path", "Properties.DisplayName.Fn::Select"}, {"index", 2}}});
    doc["outputSelectIndexes"] = Json::array({Json{{"path", "Outputs/O/Value.Fn::Select"}, {"index", -3}}});
    t["properties"] = Json{
        {"Tags", Json::array({Json{{"Value", Json{{"Fn::GetAZs", "mars-north-1"}}}},
                              Json{{"Value", Json{{"Fn::GetAZs", Json{{"Fn::GetAZs", "venus-1"}}}}}},
                              Json{{"Value", Json{{"Fn::GetAZs", "us-west-2"}}}},
                              Json{{"Value", Json{{"Fn::GetAZs", "us-isob-west-1"}}}}})},
    };
  });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "E1015 | T |  | Fn::GetAZs parameter 'mars-north-1' is not a valid region",
                       "E1016 | T | Properties.Tags.0.Value.Fn::ImportValue | Fn::ImportValue cannot use Ref to "
                       "'AWS::StackName'",
                       "F1010 | T |  | Ref 'Nowhere' does not reference a valid resource, parameter, or "
                       "pseudo-parameter",
                       "F1012 | T |  | Fn::FindInMap references non-existent mapping 'Absent'",
                       "F1012 | T |  | Fn::FindInMap references non-existent mapping 'Nulled'",
                       "F1050 |  | Outputs/O/Value.Fn::Select | Fn::Select index must be a non-negative integer",
                       "F1050 | T | Properties.TopicName.Fn::Select | Fn::Select index must be a non-negative "
                       "integer",
                   }));
}

}  // namespace

// The reference-format checks of the resource-rule pass: defaults of parameters referenced by
// image, CIDR and VPC properties, and GetAtt and Ref values against the format the referring
// property expects.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "resources_pass_support.hpp"

namespace {

using extra_test::Lines;
using extra_test::pass_lines;

// One String parameter with `default_value` referenced from a subnet's CidrBlock.
std::string cidr_template(std::string_view default_value) {
  // Doubled braces come out as single ones, and the one real placeholder is the default. The
  // quotes around it make YAML read each value as a string, including those with colons such as
  // "2001:db8::/32". The value is inserted as it is, so it must not hold a double quote or a
  // backslash.
  return fmt::format(R"(
Parameters:
  Block: {{Type: String, Default: "{}"}}
Resources:
  Subnet:
    Type: AWS::EC2::Subnet
    Properties: {{VpcId: vpc-12345678, CidrBlock: !Ref Block}}
)",
                     default_value);
}

// The default of the parameter is what gets judged, although the finding is placed at the
// CidrBlock that refers to it.
TEST(ExtraReferenceFormats, CidrDefaults) {
  // fires tells whether the default must give a W1030 finding.
  struct Case {
    std::string_view default_value;
    bool fires;
  };
  const Case cases[] = {
      {"10.0.0.0/16", false}, {"10.0.0.1/16", true}, {"10.0.0.1", true},  {"0.0.0.0/0", false},
      {"10.0.0.0/0", true},   {"abc", true},         {"2001:db8::/32", false}, {"2001:db8::1/32", false},
      {"10.0.0.0/33", true},  {"10.0.0.0/32", false},
  };
  // The message names the parameter and not its value, so one text fits all the cases that fire.
  // The lines of this helper end with the suggested fix where there is one.
  const std::string finding =
      "W1030 | Subnet.Properties.CidrBlock | {'Ref': 'Block'} is not a 'ipv4-network' when 'Ref' is resolved | fix: "
      "Validate the parameter value matches CIDR format";
  for (const Case& c : cases) {
    // Comparing whole lists also catches a default that is reported twice.
    const Lines expected = c.fires ? Lines{finding} : Lines{};
    // The default is streamed so that a failure tells which row of the table it belongs to.
    EXPECT_EQ(pass_lines(cidr_template(c.default_value), {"W1030"}), expected) << c.default_value;
  }
}

// For images the default is judged when the parameter is a String: TypedAmi has the bad default
// ami-1, but its parameter type is the image type, and it stays quiet. For VPCs it is the other
// way round: vpc-12 is reported through ShortVpc, which has the VPC type, and not through TextVpc,
// a String. A parameter without a default leaves nothing to check. Sg has no VpcId and SgInVpc has
// one, which changes what a Ref to the group stands for.
constexpr std::string_view REFERENCE_FORMATS_FIXTURE = R"(
Parameters:
  GoodAmi: {Type: String, Default: ami-12345678}
  ShortAmi: {Type: String, Default: ami-1234}
  UpperAmi: {Type: String, Default: ami-ABCDEF12}
  TypedAmi: {Type: "AWS::EC2::Image::Id", Default: ami-1}
  NoDefault: {Type: String}
  GoodVpc: {Type: "AWS::EC2::VPC::Id", Default: vpc-1234abcd}
  ShortVpc: {Type: "AWS::EC2::VPC::Id", Default: vpc-12}
  TextVpc: {Type: String, Default: vpc-12}
  Route: {Type: String, Default: 10.1.0.1/16}
Resources:
  Good: {Type: AWS::EC2::Instance, Properties: {ImageId: !Ref GoodAmi}}
  Short: {Type: AWS::EC2::Instance, Properties: {ImageId: !Ref ShortAmi}}
  Upper: {Type: AWS::EC2::Instance, Properties: {ImageId: !Ref UpperAmi}}
  Typed: {Type: AWS::EC2::Instance, Properties: {ImageId: !Ref TypedAmi}}
  Undefaulted: {Type: AWS::EC2::Instance, Properties: {ImageId: !Ref NoDefault}}
  VpcGood: {Type: AWS::EC2::SecurityGroup, Properties: {GroupDescription: d, VpcId: !Ref GoodVpc}}
  VpcShort: {Type: AWS::EC2::SecurityGroup, Properties: {GroupDescription: d, VpcId: !Ref ShortVpc}}
  VpcText: {Type: AWS::EC2::SecurityGroup, Properties: {GroupDescription: d, VpcId: !Ref TextVpc}}
  RouteEntry:
    Type: AWS::EC2::Route
    Properties: {RouteTableId: rtb-1, DestinationCidrBlock: !Ref Route, GatewayId: igw-1}
  Vpc: {Type: AWS::EC2::VPC, Properties: {CidrBlock: 10.0.0.0/16}}
  Subnet: {Type: AWS::EC2::Subnet, Properties: {VpcId: !Ref Vpc, CidrBlock: 10.0.0.0/24}}
  WrongVpc: {Type: AWS::EC2::SecurityGroup, Properties: {GroupDescription: d, VpcId: !Ref Subnet}}
  Sg: {Type: AWS::EC2::SecurityGroup, Properties: {GroupDescription: d}}
  SgInVpc: {Type: AWS::EC2::SecurityGroup, Properties: {GroupDescription: d, VpcId: !Ref Vpc}}
  FromDefaultVpcGroup:
    Type: AWS::EC2::SecurityGroupIngress
    Properties: {GroupId: !Ref SgInVpc, IpProtocol: tcp, FromPort: 1, ToPort: 1, SourceSecurityGroupId: !Ref Sg}
  FromVpcGroup:
    Type: AWS::EC2::SecurityGroupIngress
    Properties: {GroupId: !Ref SgInVpc, IpProtocol: tcp, FromPort: 1, ToPort: 1, SourceSecurityGroupId: !Ref SgInVpc}
  Logs: {Type: AWS::Logs::LogGroup}
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions:
        - Name: app
          Image: nginx
          LogConfiguration:
            LogDriver: awslogs
            Options: {awslogs-group: !GetAtt Logs.Arn}
  Instance:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      NetworkInterfaces:
        - DeviceIndex: "0"
          GroupSet: [!GetAtt Sg.GroupName, !GetAtt Sg.GroupId, !GetAtt Vpc.DefaultSecurityGroup]
)";

// Defaults of parameters (W1030), GetAtt values (E1040) and Ref values (E1041) are checked on one
// template, so this also shows that no reference is reported under two of these rules.
TEST(ExtraReferenceFormats, FixtureFindings) {
  const Lines expected = {
      "W1030 | Short.Properties.ImageId | {'Ref': 'ShortAmi'} is not a 'AWS::EC2::Image.Id' when 'Ref' is resolved "
      "| fix: Use parameter type AWS::EC2::Image::Id",
      "W1030 | Upper.Properties.ImageId | {'Ref': 'UpperAmi'} is not a 'AWS::EC2::Image.Id' when 'Ref' is resolved "
      "| fix: Use parameter type AWS::EC2::Image::Id",
      "W1030 | VpcShort.Properties.VpcId | {'Ref': 'ShortVpc'} is not a 'AWS::EC2::VPC.Id' with pattern "
      "'^vpc-(([0-9A-Fa-f]{8})|([0-9A-Fa-f]{17}))$' when 'Ref' is resolved",
      "W1030 | RouteEntry.Properties.DestinationCidrBlock | {'Ref': 'Route'} is not a 'ipv4-network' when 'Ref' is "
      "resolved | fix: Validate the parameter value matches CIDR format",
      "E1040 | Task.Properties.ContainerDefinitions.0.LogConfiguration.Options.awslogs-group | {'Fn::GetAtt': "
      "['Logs', 'Arn']} does not match destination format of 'AWS::Logs::LogGroup.Name' | fix: Use the correct "
      "GetAtt attribute",
      "E1040 | Instance.Properties.NetworkInterfaces.0.GroupSet.0 | {'Fn::GetAtt': ['Sg', 'GroupName']} does not "
      "match destination format of 'AWS::EC2::SecurityGroup.Id' | fix: Use the correct GetAtt attribute",
      "E1041 | WrongVpc.Properties.VpcId | {'Ref': 'Subnet'} does not match destination format of "
      "'AWS::EC2::VPC.Id' | fix: Use a Ref to a resource whose type matches the expected format",
      "E1041 | FromDefaultVpcGroup.Properties.SourceSecurityGroupId | {'Ref': 'Sg'} with formats "
      "['AWS::EC2::SecurityGroup.Name'] does not match destination format of 'AWS::EC2::SecurityGroup.Id' | fix: "
      "Use a Ref to a resource whose type matches the expected format",
  };
  // The expected lines are grouped by rule in the order of this list, not in the order of the
  // template.
  EXPECT_EQ(pass_lines(REFERENCE_FORMATS_FIXTURE, {"W1030", "E1040", "E1041"}), expected);
}

}  // namespace

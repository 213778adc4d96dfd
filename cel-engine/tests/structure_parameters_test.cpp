// Parameter declaration steps: names and types, defaults among the allowed values, numbers,
// image-id parameters, password parameters and defaults within their own constraints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "structure_step_support.hpp"

namespace {

namespace st = formwork::cel_engine::rules::structure;
using structure_test::Lines;
using structure_test::run_steps;

// Exercises the parameter steps one rule family at a time: a test writes parameter declarations as
// YAML, runs the step or steps concerned and compares the exact finding lines. This helper
// completes a template from declarations that are indented by two spaces and end with a line feed;
// the image-id and allowed-values tests write the whole template themselves. Tables of cases cover
// the type names and number formats, where a small difference in the text decides the result. Many
// declarations are expected to give no finding, and they matter as much as the reported ones,
// because they mark where a rule ends.
std::string with_parameters(const std::string& parameters_yaml) {
  return "Parameters:\n" + parameters_yaml +
         "Resources:\n  Bucket:\n    Type: AWS::S3::Bucket\n";
}

// The type is quoted so that the odd texts of the type table, such as an unclosed bracket, reach
// the step as plain strings.
std::string declare(const std::string& name, const std::string& type) {
  return "  " + name + ":\n    Type: \"" + type + "\"\n";
}

TEST(StructureParameters, NamesAreAlphanumericAndBoundedInBytes) {
  const std::string n230(230, 'a');
  const std::string n256(256, 'b');
  const std::string n229(229, 'c');
  // The 229-byte name gives no finding, 230 bytes is reported as approaching the limit and 256 as
  // exceeding it. Findings come in declaration order, not sorted: bad_name is reported ahead of
  // the name made of a's.
  const auto lines = run_steps(with_parameters(declare("Good1", "String") + declare("bad_name", "String") +
                                               declare(n229, "String") + declare(n230, "String") +
                                               declare(n256, "String")),
                               {st::step_parameter_names});
  EXPECT_EQ(lines, (Lines{
                         "F2003 | Parameters/bad_name | Parameter name 'bad_name' must be alphanumeric",
                         "I2011 | Parameters/" + n230 + " | Parameter name '" + n230 +
                             "' is approaching maximum length of 255",
                         "F2011 | Parameters/" + n256 + " | Parameter name '" + n256 +
                             "' exceeds maximum length of 255",
                     }));
}

TEST(StructureParameters, TypesOutsideTheDocumentedListAreJudgedByTheirWrappedAwsName) {
  struct Case {
    const char* type;
    const char* rule;  // "" for nothing
  };
  // An undocumented type gets the milder W2002 when a List or SSM wrapper holds a plausible AWS
  // name, meaning AWS followed by at least two more parts, none of them empty. 'AWS::Foo' has too
  // few parts, 'AWS::::Bar' and 'AWS::A::B::' have an empty one, and a bare 'AWS::Foo::Bar' has no
  // wrapper. A single colon inside a part is accepted, as in 'C:D'. Case matters as well:
  // List<String> is W2002, List<string> is F2002.
  const std::vector<Case> cases = {
      {"String", ""},
      {"CommaDelimitedList", ""},
      {"List<Number>", ""},
      {"AWS::SSM::Parameter::Value<List<AWS::EC2::Image::Id>>", ""},
      {"List<String>", "W2002"},
      {"List<AWS::Foo::Bar>", "W2002"},
      {"AWS::SSM::Parameter::Value<AWS::Foo::Bar>", "W2002"},
      {"AWS::SSM::Parameter::Value<List<AWS::Foo::Bar>>", "W2002"},
      {"List<AWS::A::B::C:D>", "W2002"},
      {"AWS::Foo::Bar", "F2002"},
      {"Strng", "F2002"},
      {"List<Strng>", "F2002"},
      {"List<string>", "F2002"},
      {"List<AWS::Foo>", "F2002"},
      {"List<AWS::::Bar>", "F2002"},
      {"List<AWS::A::B::>", "F2002"},
      {"List<List<List<AWS::A::B>>>", "F2002"},
      {"List<Foo::AWS::Bar>", "F2002"},
      {"List<>", "F2002"},
      {"List<AWS::A::B", "F2002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto lines = run_steps(with_parameters(declare("P", c.type)), {st::step_parameter_names});
    // The rule is a C string, so it is wrapped in std::string first; comparing the pointers with
    // == would not compare the text.
    if (std::string(c.rule).empty()) {
      EXPECT_EQ(lines, Lines{});
    } else if (std::string(c.rule) == "W2002") {
      // Type findings point at the Type member, one level below the parameter, whereas name
      // findings point at the parameter itself.
      EXPECT_EQ(lines, (Lines{std::string("W2002 | Parameters/P/Type | Parameter 'P' Type '") + c.type +
                                           "' is accepted by CloudFormation but is not officially documented; "
                                           "CloudFormation will not validate its values"}));
    } else {
      EXPECT_EQ(lines, (Lines{std::string("F2002 | Parameters/P/Type | Parameter 'P' has invalid Type '") +
                                           c.type + "'"}));
    }
  }
}

TEST(StructureParameters, DefaultsAmongAllowedValuesSplitOnlyListTypes) {
  // For list types the default is split at commas and trimmed, so "a, b" becomes 'a' and 'b' and
  // both are allowed. SecondBad splits into 'a', 'x' and 'y', and just the first bad entry is
  // reported. ScalarJoined is a String, so 'a,b' is looked up as one value and fails although both
  // halves are allowed.
  const auto lines = run_steps(R"(
Parameters:
  Trimmed:
    Type: CommaDelimitedList
    Default: "a, b"
    AllowedValues: [a, b, c]
  SecondBad:
    Type: CommaDelimitedList
    Default: "a, x , y"
    AllowedValues: [a, b]
  ScalarJoined:
    Type: String
    Default: "a,b"
    AllowedValues: [a, b]
  ListOfNumbers:
    Type: List<Number>
    Default: "1,3"
    AllowedValues: ["1", "2"]
  NoAllowed:
    Type: String
    Default: z
  Fine:
    Type: String
    Default: b
    AllowedValues: [a, b]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
)",
                               {st::step_parameter_allowed_values});
  EXPECT_EQ(lines,
              (Lines{
                  "F2012 | Parameters/SecondBad/Default | Parameter 'SecondBad' Default 'x' is not in AllowedValues ['a', 'b']",
                  "F2012 | Parameters/ScalarJoined/Default | Parameter 'ScalarJoined' Default 'a,b' is not in AllowedValues ['a', 'b']",
                  "F2012 | Parameters/ListOfNumbers/Default | Parameter 'ListOfNumbers' Default '3' is not in AllowedValues ['1', '2']",
              }));
}

TEST(StructureParameters, NumberDefaultsAndAllowedValuesAreDecimalNumbers) {
  struct Case {
    const char* text;
    bool number;
  };
  // Accepted is an optional minus sign, digits, and optionally a point with digits on both sides
  // of it. Leading zeros pass, as in "007". A plus sign, an exponent, surrounding spaces, and a
  // point with nothing before or after it do not.
  const std::vector<Case> cases = {
      {"5", true},    {"-5", true},   {"0.25", true}, {"-0.5", true}, {"007", true},
      {"+5", false},  {"1e3", false}, {" 5", false},  {"5 ", false},  {".5", false},
      {"5.", false},  {"-", false},   {"12ab", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The text is used twice, as the default of N and as the second allowed value of A, so one run
    // covers both rules. The valid "1" in front of it shows that a good first entry does not end
    // the check.
    const std::string yaml = std::string("Parameters:\n  N:\n    Type: Number\n    Default: \"") + c.text +
                             "\"\n  A:\n    Type: Number\n    AllowedValues: [\"1\", \"" + c.text +
                             "\"]\nResources:\n  B:\n    Type: AWS::S3::Bucket\n";
    const auto lines = run_steps(yaml, {st::step_parameter_numbers});
    if (c.number) {
      EXPECT_EQ(lines, Lines{});
    } else {
      EXPECT_EQ(lines, (Lines{
                             std::string("F0015 | Parameters/N/Default | Parameter 'N' Default '") + c.text +
                                 "' is not a valid number",
                             std::string("F0016 | Parameters/A/AllowedValues | Parameter 'A' AllowedValues entry '") +
                                 c.text + "' is not a valid number",
                         }));
    }
  }
}

TEST(StructureParameters, APlusSignedDefaultIsNoNumberYetIsComparedWithItsBounds) {
  // The two steps read the default differently. The number step rejects the plus sign, yet the
  // constraint step still reads +5 as 5, finds it below 10 and reports that too, printing the
  // value without its sign.
  EXPECT_EQ(run_steps(with_parameters("  N:\n    Type: Number\n    Default: \"+5\"\n    MinValue: 10\n"),
                      {st::step_parameter_numbers, st::step_parameter_default_constraints}),
            (Lines{
                "F0015 | Parameters/N/Default | Parameter 'N' Default '+5' is not a valid number",
                "F2015 | Parameters/N/Default | Parameter 'N' Default 5 is less than MinValue 10",
            }));
}

TEST(StructureParameters, StringParametersAreNotJudgedAsNumbers) {
  // The same "+5" that is reported for a Number parameter gives nothing here, in the default or in
  // the allowed values, because the type is String.
  EXPECT_EQ(run_steps(with_parameters("  S:\n    Type: String\n    Default: \"+5\"\n    AllowedValues: [x, \"+5\"]\n"),
                        {st::step_parameter_numbers}),
              Lines{});
}

TEST(StructureParameters, ImageIdParametersAreReportedOncePerParameter) {
  // Ami feeds ImageId in two resources but is expected once. FleetAmi is used deep inside a list
  // of launch specifications and must still be found. TypedAmi and SsmAmi already have image
  // types, and Other is referenced only by properties that are not image ids.
  const auto lines = run_steps(R"(
Parameters:
  Ami:
    Type: String
  TypedAmi:
    Type: AWS::EC2::Image::Id
  SsmAmi:
    Type: AWS::SSM::Parameter::Value<AWS::EC2::Image::Id>
  FleetAmi:
    Type: String
  Other:
    Type: String
Resources:
  Instance:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: !Ref Ami
      KeyName: !Ref Other
  Config:
    Type: AWS::AutoScaling::LaunchConfiguration
    Properties:
      ImageId: !Ref Ami
      InstanceType: t3.micro
  Typed:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: !Ref TypedAmi
  Ssm:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: !Ref SsmAmi
  NotAnImageProperty:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: !Ref Other
  Fleet:
    Type: AWS::EC2::SpotFleet
    Properties:
      SpotFleetRequestConfigData:
        IamFleetRole: arn:aws:iam::123456789012:role/fleet
        TargetCapacity: 1
        LaunchSpecifications:
          - InstanceType: t3.micro
            ImageId: !Ref FleetAmi
)",
                               {st::step_image_id_parameters});
  EXPECT_EQ(lines,
              (Lines{
                  "W2506 | Parameters/Ami | Parameter 'Ami' is used as an ImageId but has Type 'String' - consider using 'AWS::EC2::Image::Id'",
                  "W2506 | Parameters/FleetAmi | Parameter 'FleetAmi' is used as an ImageId but has Type 'String' - consider using 'AWS::EC2::Image::Id'",
              }));
}

TEST(StructureParameters, PasswordLikeStringParametersMustHideTheirValue) {
  // Letter case is ignored, as APISECRET shows. The word secret is not enough by itself:
  // SecretName, DbSecretArn, SECRET_ID and SecretsKMSKey give no finding, while SecretKey does.
  // HiddenPassword passes because of NoEcho, and PasswordLength is a Number, not a String.
  const auto lines = run_steps(with_parameters(R"(  DbPassword:
    Type: String
  APISECRET:
    Type: String
  KeyPassphrase:
    Type: String
  HiddenPassword:
    Type: String
    NoEcho: true
  PasswordLength:
    Type: Number
  Username:
    Type: String
  SecretName:
    Type: String
  DbSecretArn:
    Type: String
  SECRET_ID:
    Type: String
  SecretsKMSKey:
    Type: String
  SecretKey:
    Type: String
)"),
                               {st::step_password_parameters});
  EXPECT_EQ(lines, (Lines{
                         "W2509 | Parameters/DbPassword | Parameter 'DbPassword' appears to be a password but does "
                         "not have NoEcho set to true",
                         "W2509 | Parameters/APISECRET | Parameter 'APISECRET' appears to be a password but does "
                         "not have NoEcho set to true",
                         "W2509 | Parameters/KeyPassphrase | Parameter 'KeyPassphrase' appears to be a password "
                         "but does not have NoEcho set to true",
                         "W2509 | Parameters/SecretKey | Parameter 'SecretKey' appears to be a password but does "
                         "not have NoEcho set to true",
                     }));
}

TEST(StructureParameters, DefaultsOutsideTheirOwnConstraints) {
  // Lengths of values are counted in characters, unlike the lengths of names: "ééé" takes 6 bytes
  // in UTF-8 but fits a MaxLength of 3. The pattern of BadPattern cannot be compiled, and this
  // step then reports nothing. Text has a MaxValue but is a String, so its "50" is not compared
  // with 10.
  const auto lines = run_steps(with_parameters(R"(  Both:
    Type: String
    Default: abc
    MinLength: 5
    MaxLength: 2
  Wide:
    Type: String
    Default: "ééé"
    MaxLength: 3
  Pattern:
    Type: String
    Default: abc
    AllowedPattern: "[0-9]+"
  ListPattern:
    Type: CommaDelimitedList
    Default: "a,b"
    AllowedPattern: "[0-9]+"
  BadPattern:
    Type: String
    Default: abc
    AllowedPattern: "([a-z"
  Low:
    Type: Number
    Default: "-0007"
    MinValue: -3
    MaxValue: 10
  High:
    Type: Number
    Default: "11"
    MaxValue: 10
  Fraction:
    Type: Number
    Default: "1.5"
    MinValue: 10
  Letters:
    Type: Number
    Default: "12ab"
    MaxValue: 1
  Huge:
    Type: Number
    Default: "99999999999999999999"
    MaxValue: 1
  Text:
    Type: String
    Default: "50"
    MaxValue: 10
)"),
                               {st::step_parameter_default_constraints});
  // Both appears twice because its bounds are checked independently: 3 is less than 5 and also
  // more than 2. For a list type the message leaves out the default. Low is compared and printed
  // as a number, so "-0007" becomes -7, which is below -3. Fraction, Letters and Huge yield no
  // line, as their defaults are not whole numbers of a size that is compared here.
  EXPECT_EQ(lines,
              (Lines{
                  "F2015 | Parameters/Both/Default | Parameter 'Both' Default length 3 is less than MinLength 5",
                  "F2015 | Parameters/Both/Default | Parameter 'Both' Default length 3 exceeds MaxLength 2",
                  "F2015 | Parameters/Pattern/Default | Parameter 'Pattern' Default 'abc' does not match AllowedPattern '[0-9]+'",
                  "F2015 | Parameters/ListPattern/Default | Parameter 'ListPattern' Default does not match AllowedPattern '[0-9]+'",
                  "F2015 | Parameters/Low/Default | Parameter 'Low' Default -7 is less than MinValue -3",
                  "F2015 | Parameters/High/Default | Parameter 'High' Default 11 exceeds MaxValue 10",
              }));
}

}  // namespace

// Parameters and Mappings sections: records, E2001/F0017 defects in order, the type test
// of declaration values and the reading of parameter value texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formwork/common/log.hpp"
#include "resolver_support.hpp"

namespace {

using namespace resolver_test;
using formwork::template_model::Node;

// The keys stand in the exact order of the message, which is not alphabetical: MinLength comes
// before MaxValue. The text is compared as a whole, so sorting the list would break the test.
const char* const kElevenKeys =
    "['AllowedPattern', 'AllowedValues', 'ConstraintDescription', 'Default', 'Description', "
    "'MaxLength', 'MinLength', 'MaxValue', 'MinValue', 'NoEcho', 'Type']";

// Checks both results of one extraction. A declaration can raise defects and still leave a record,
// so the two have to be looked at separately.
TEST(Parameters, DefectsInOrderWithPathsAndRecords) {
  formwork::log::CapturingSink sink;
  const auto ir = build_ir(R"({
    "Parameters": {
      "NullType": {"Type": null},
      "NoType": {"Default": "x"},
      "Lower": {"type": "String"},
      "Bad": {"Type": 5, "NoEcho": null, "MinValue": "abc", "MaxLength": 1.5,
              "AllowedValues": null, "Default": {"a": 1}, "Description": null,
              "ConstraintDescription": {"Ref": "X"}},
      "Nothing": null,
      "Scalar": "just a string",
      "Fine": {"Type": "Number", "NoEcho": "yes", "MinValue": 1.5, "MaxValue": "-3",
               "MinLength": " 5", "MaxLength": -1}
    }})");
  const auto out = rs::extract_parameters(ir);

  struct Expected {
    std::string message;
    std::string path;
  };
  // Compared position by position, so the order is part of what is tested. Lower raises two
  // defects, first for the absent Type and then for the lowercase key. Scalar and Fine are not in
  // the list: a string in place of a declaration raises nothing, and neither do the odd values in
  // Fine.
  const std::vector<Expected> expected = {
      {"Parameter 'NullType': Type must not be null", "Parameters/NullType/Type"},
      {"Parameter 'NoType': 'Type' is a required property", "Parameters/NoType"},
      {"Parameter 'Lower': 'Type' is a required property", "Parameters/Lower"},
      {std::string("Parameter 'Lower': 'type' is not one of ") + kElevenKeys, "Parameters/Lower/type"},
      {"Parameter 'Bad': Type must be a string", "Parameters/Bad/Type"},
      {"Parameter 'Bad': NoEcho must not be null", "Parameters/Bad/NoEcho"},
      {"Parameter 'Bad': MinValue must be a number", "Parameters/Bad/MinValue"},
      {"Parameter 'Bad': MaxLength must be an integer", "Parameters/Bad/MaxLength"},
      {"Parameter 'Bad': AllowedValues must be an array", "Parameters/Bad/AllowedValues"},
      {"Parameter 'Bad': Default must be a string", "Parameters/Bad/Default"},
      {"Parameter 'Bad': Description must not be null", "Parameters/Bad/Description"},
      {"Parameter 'Bad': ConstraintDescription must be a string",
       "Parameters/Bad/ConstraintDescription"},
      {"Parameter 'Nothing': None is not of type 'object'", "Parameters/Nothing"},
  };
  // Stops the test when the counts differ, because the loop below indexes the defects by the
  // expected positions.
  ASSERT_EQ(out.defects.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& d = out.defects[i];
    EXPECT_EQ(d.rule_id, "E2001");
    EXPECT_EQ(d.message, expected[i].message) << i;
    EXPECT_EQ(d.property_path, expected[i].path) << i;
    // A parameter belongs to no resource, so the path alone tells where the defect lies.
    EXPECT_FALSE(d.resource.has_value());
    EXPECT_EQ(d.phase, formwork::template_model::DefectPhase::Parse);
  }

  // Records: null Type and missing Type still give a record of type String; a null or
  // scalar declaration gives none.
  EXPECT_EQ(out.parameters.size(), 5u);
  EXPECT_EQ(out.parameters.find("NullType")->param_type, "String");
  EXPECT_EQ(out.parameters.find("NoType")->param_type, "String");
  EXPECT_EQ(out.parameters.find("NoType")->default_value, "x");
  EXPECT_EQ(out.parameters.find("Bad")->param_type, "String");
  // The default was an object, which has no text form, so the record is kept without a default.
  EXPECT_FALSE(out.parameters.find("Bad")->default_value.has_value());
  EXPECT_EQ(out.parameters.find("Nothing"), nullptr);
  EXPECT_EQ(out.parameters.find("Scalar"), nullptr);

  const auto* fine = out.parameters.find("Fine");
  ASSERT_NE(fine, nullptr);
  EXPECT_EQ(fine->param_type, "Number");
  // "yes" is accepted as a boolean, which is why it raised no defect, but it does not switch
  // NoEcho on.
  EXPECT_FALSE(fine->no_echo);
  // The check on the declaration and the reading of the value are separate steps. 1.5 counts as a
  // number, yet the record keeps whole numbers only, so the field stays empty. The string "-3" is
  // a whole number and is read.
  EXPECT_FALSE(fine->min_value.has_value());
  EXPECT_EQ(fine->max_value, -3);
  // " 5" passes the integer check but is not read because of its leading space. -1 is an integer
  // but cannot be a length. Both fields stay empty without a defect.
  EXPECT_FALSE(fine->min_length.has_value());
  EXPECT_FALSE(fine->max_length.has_value());

  // The five are NullType, NoType, Lower, Bad and Fine. Only usable values are counted: the null
  // AllowedValues and the object default in Bad add nothing, which leaves NoType as the one with a
  // default.
  EXPECT_TRUE(sink.contains(formwork::log::Level::Debug, "template_model::resolver",
                            "Extracted 5 parameters (0 with AllowedValues, 1 with Default)"));
}

TEST(Parameters, RecordFieldsAreReadAsWritten) {
  const auto ir = build_ir(R"({
    "Parameters": {
      "A": {"Type": "CommaDelimitedList", "Default": "a, b", "AllowedPattern": "[a-z]+",
            "NoEcho": "TRUE", "MinLength": "5", "MaxLength": "+7", "MinValue": 2,
            "Description": "d", "AllowedValues": [1, null, "a", {"x": 1}, true, 2.5]},
      "B": {"Type": "String", "Default": "x", "AllowedPattern": "[", "AllowedValues": []},
      "C": {"Type": "Number", "Default": 3.0, "NoEcho": true},
      "D": {"Type": "String", "Default": true, "AllowedPattern": "[0-9]+"},
      "E": {"Type": "", "Default": [1], "MinLength": "1e3"}
    }})");
  const auto out = rs::extract_parameters(ir);
  // Reports each unexpected defect by its message, which says more on failure than a wrong count
  // would.
  for (const auto& d : out.defects) ADD_FAILURE() << d.message;

  const auto& a = *out.parameters.find("A");
  EXPECT_EQ(a.default_value, "a, b");
  // Scalars are turned into text, and the null and the object are dropped without a defect. Six
  // entries therefore give four values, and positions in this list need not match positions in the
  // template.
  EXPECT_EQ(a.allowed_values, (std::vector<std::string>{"1", "a", "true", "2.5"}));
  // Letter case is ignored when NoEcho is given as text.
  EXPECT_TRUE(a.no_echo);
  EXPECT_EQ(a.min_length, 5u);
  EXPECT_EQ(a.max_length, 7u);
  EXPECT_EQ(a.min_value, 2);
  EXPECT_EQ(a.description, "d");
  EXPECT_EQ(a.allowed_pattern_valid, true);
  // The default "a, b" contains a comma and a space, which [a-z]+ cannot cover. The match is
  // therefore not a full match of the undivided text.
  EXPECT_EQ(a.default_matches_allowed_pattern, true);

  const auto& b = *out.parameters.find("B");
  EXPECT_EQ(b.allowed_values, std::vector<std::string>{});
  // "[" opens a bracket that is not closed, so the pattern is invalid. The match result then stays
  // absent, because false would claim that the default had been tested.
  EXPECT_EQ(b.allowed_pattern_valid, false);
  EXPECT_FALSE(b.default_matches_allowed_pattern.has_value());

  const auto& c = *out.parameters.find("C");
  // A whole float loses its fraction when it becomes text, so 3.0 reads as "3". A boolean default
  // likewise becomes its word, as D shows below.
  EXPECT_EQ(c.default_value, "3");
  EXPECT_TRUE(c.no_echo);
  // Three states must be kept apart: no pattern gives no value, a good pattern true and a bad one
  // false.
  EXPECT_FALSE(c.allowed_pattern_valid.has_value());

  const auto& d = *out.parameters.find("D");
  EXPECT_EQ(d.default_value, "true");
  EXPECT_EQ(d.default_matches_allowed_pattern, false);

  const auto& e = *out.parameters.find("E");
  // An empty type is kept as written. The fallback to String applies when Type is absent, null or
  // not a string.
  EXPECT_EQ(e.param_type, "");
  // An array default raises no defect, unlike the object default in the test above, but it has no
  // text form either. "1e3" also passes unreported and is not read as a length, since only plain
  // digits with an optional sign are.
  EXPECT_FALSE(e.default_value.has_value());
  EXPECT_FALSE(e.min_length.has_value());
}

TEST(Parameters, NoParametersSectionGivesNothing) {
  for (const char* text : {R"({"Resources": {}})", R"({"Parameters": []})",
                           R"({"Parameters": null})"}) {
    // The IR is a temporary that ends with this statement, so the result has to be usable without
    // it.
    const auto out = rs::extract_parameters(build_ir(text));
    EXPECT_TRUE(out.parameters.empty()) << text;
  }
}

TEST(Parameters, NodeMatchesParamType) {
  struct Case {
    Node node;
    const char* type;
    bool expected;
  };
  // The test follows the text of strings more freely than the kind of other values. "5" is an
  // integer but the float 5.0 is not, and "1" is a boolean but the integer 1 is not. Spaces around
  // a number in a string are allowed.
  const std::vector<Case> cases = {
      {Node(Node::Int{5}), "integer", true},
      {Node(Node::String{"5"}), "integer", true},
      {Node(Node::Float{5.0}), "integer", false},
      {Node(Node::Bool{true}), "boolean", true},
      {Node(Node::String{"yes"}), "boolean", true},
      {Node(Node::String{"1"}), "boolean", true},
      {Node(Node::Int{1}), "boolean", false},
      {Node(Node::Float{1.5}), "number", true},
      {Node(Node::String{" 7 "}), "number", true},
      {Node(Node::String{"abc"}), "number", false},
      {Node(Node::Null{}), "number", false},
      {Node(Node::Array{}), "integer", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rs::node_matches_param_type(c.node, c.type), c.expected)
        << formwork::template_model::node_kind_name(c.node) << " as " << c.type;
  }
}

TEST(Parameters, ParamStringToJson) {
  struct Case {
    const char* text;
    const char* type;
    Json expected;
  };
  // Text that cannot be held as a number is returned unchanged: 1e400 overflows a double, and inf,
  // nan and " 5" are refused. The largest 64-bit integer stays an integer, and one more falls over
  // to a float. Lists are split at commas and trimmed, with empty items kept, so "a,,b " gives
  // three items and "" gives one. Items of List<Number> stay strings.
  const std::vector<Case> cases = {
      {"007", "Number", Json(7)},
      {"-12", "Number", Json(-12)},
      {"+3", "Number", Json(3)},
      {"2.50", "Number", Json(2.5)},
      {"1e3", "Number", Json(1000.0)},
      {"1e400", "Number", Json("1e400")},
      {"inf", "Number", Json("inf")},
      {"nan", "Number", Json("nan")},
      {" 5", "Number", Json(" 5")},
      {"abc", "Number", Json("abc")},
      {"", "Number", Json("")},
      {"9223372036854775807", "Number", Json(std::int64_t{9223372036854775807})},
      {"9223372036854775808", "Number", Json(9223372036854775808.0)},
      {"a,,b ", "List<String>", Json::array({"a", "", "b"})},
      {" x , y", "CommaDelimitedList", Json::array({"x", "y"})},
      {"1,2", "List<Number>", Json::array({"1", "2"})},
      {"", "CommaDelimitedList", Json::array({""})},
      {"007", "String", Json("007")},
      {"a,b", "AWS::EC2::VPC::Id", Json("a,b")},
  };
  for (const auto& c : cases) {
    const Json got = rs::param_string_to_json(c.text, c.type);
    EXPECT_EQ(got, c.expected) << c.text << " as " << c.type;
    // The type is compared as well, so that an integer cannot pass for a float of the same value,
    // as 1000 would for "1e3".
    EXPECT_EQ(got.type(), c.expected.type()) << c.text << " as " << c.type;
  }
}

TEST(Parameters, FloatScalarText) {
  EXPECT_EQ(rs::float_scalar_text(3.0), "3");
  EXPECT_EQ(rs::float_scalar_text(0.5), "0.5");
  // Large values are written out in full digits without an exponent, and -0.1 below uses the
  // shortest text that reads back as the same number.
  EXPECT_EQ(rs::float_scalar_text(1e21), "1000000000000000000000");
  EXPECT_EQ(rs::float_scalar_text(-0.1), "-0.1");
  EXPECT_EQ(rs::float_scalar_text(std::nan("")), "NaN");
  EXPECT_EQ(rs::float_scalar_text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(rs::float_scalar_text(-std::numeric_limits<double>::infinity()), "-inf");
  // The smallest positive double is about 5e-324. Without an exponent that is "0.", then 323
  // zeros, then the digit 5: 2 + 323 + 1 = 326 characters.
  EXPECT_EQ(rs::float_scalar_text(std::numeric_limits<double>::denorm_min()).size(), 326u);
}

TEST(Mappings, TableAndDefectsInOrder) {
  formwork::log::CapturingSink sink;
  const auto ir = build_ir(R"({
    "Mappings": {
      "AsList": [1, 2],
      "Regions": {
        "us-east-1": {"Ami": "ami-1", "Size": 2, "Both": {"Fn::Sub": "x"}},
        "bad-key": "string",
        "us-west-2": {"Ami": "ami-2", "Ami": "ami-3"}
      },
      "Nothing": null,
      "Empty": {"only": 5}
    }})");
  const auto out = rs::extract_mappings(ir);
  ASSERT_EQ(out.defects.size(), 4u);
  // The same wording, "not a scalar value", is used for the list and for null. A bad second level
  // key is reported by itself, and the other keys of its mapping are still read.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Mapping 'AsList' must be a map, not a scalar value", "Mappings/AsList"},
      {"Mapping 'Regions' second level key 'bad-key' must be a map", "Mappings/Regions/bad-key"},
      {"Mapping 'Nothing' must be a map, not a scalar value", "Mappings/Nothing"},
      {"Mapping 'Empty' second level key 'only' must be a map", "Mappings/Empty/only"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(out.defects[i].rule_id, "F0017");
    EXPECT_EQ(out.defects[i].message, expected[i].first);
    EXPECT_EQ(out.defects[i].property_path, expected[i].second);
    EXPECT_TRUE(out.defects[i].is_fatal());
  }
  // A mapping that is not a map gets no table entry. One that is a map but has only bad rows stays
  // in the table without rows, so a lookup can tell an unknown mapping from an unknown key.
  EXPECT_FALSE(out.mappings.contains("AsList"));
  EXPECT_FALSE(out.mappings.contains("Nothing"));
  ASSERT_TRUE(out.mappings.contains("Empty"));
  EXPECT_TRUE(out.mappings.find("Empty")->empty());

  auto leaf = [&](const char* a, const char* b, const char* c) -> std::string {
    const auto* l = rs::find_mapping_leaf(out.mappings, a, b, c);
    return l ? (*l)->dump() : "<none>";
  };
  EXPECT_EQ(leaf("Regions", "us-east-1", "Ami"), R"("ami-1")");
  EXPECT_EQ(leaf("Regions", "us-east-1", "Size"), "2");
  // A function inside a mapping is not resolved. It is stored as the marker object that also
  // stands for intrinsics in node_to_json.
  EXPECT_EQ(leaf("Regions", "us-east-1", "Both"), R"({"__intrinsic":"Sub"})");
  // Ami is written twice in this row, and the later value wins.
  EXPECT_EQ(leaf("Regions", "us-west-2", "Ami"), R"("ami-3")");
  EXPECT_EQ(leaf("Regions", "bad-key", "Ami"), "<none>");
  // The two mappings are Regions and Empty. The leaves are Ami, Size and Both in the first row and
  // one Ami in the second, as the repeated key counts once.
  EXPECT_TRUE(sink.contains(formwork::log::Level::Debug, "template_model::resolver",
                            "Extracted 2 mappings with 4 total leaf entries"));
}

// A section that is present but empty is valid: it raises no defect and still logs its counts.
TEST(Mappings, EmptySectionLogsZeros) {
  formwork::log::CapturingSink sink;
  const auto out = rs::extract_mappings(build_ir(R"({"Mappings": {}})"));
  EXPECT_TRUE(out.mappings.empty());
  EXPECT_TRUE(out.defects.empty());
  EXPECT_TRUE(sink.contains(formwork::log::Level::Debug, "template_model::resolver",
                            "Extracted 0 mappings with 0 total leaf entries"));
}

}  // namespace

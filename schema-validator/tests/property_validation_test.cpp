// Validation of one property value against its schema: type, allowed and forbidden values,
// pattern, format, bounds, lengths, item counts, uniqueness, and the descent into declared
// children and list items.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/data_source/schema/schema_json.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/schema_validator/validate/property_validation.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "validation_support.hpp"
#include "../../template-model/tests/small_stack.hpp"

namespace formwork::schema_validator {
namespace {

using data_source::compiled_schema::PropMap;
using data_source::compiled_schema::PropSchema;
using testing::build_model;
using testing::finding_lines;

// The validator is built on first use and then shared by the tests as a const reference, so the
// default setup is made once.
const SchemaValidator& property_validator() {
  static const SchemaValidator v = SchemaValidator::new_default();
  return v;
}

// A schema that cannot be read marks the test as failed but does not stop it: the fatal gtest
// assertions need a void function, and this one returns a value. The caller goes on with an empty
// schema.
PropSchema property_schema(std::string_view json) {
  auto r = data_source::schema_json::read_prop_schema(json);
  if (!r) ADD_FAILURE() << "schema: " << json;
  return r ? std::move(*r) : PropSchema{};
}

// Wraps the given lines in a template with one resource R. They are pasted in as they are, so they
// must carry their six spaces of indentation. Env allows only prod and dev, so IsProd=false means
// dev. Text has neither default nor allowed values, so its value stays unknown.
std::string resource_yaml(std::string_view type, std::string_view properties) {
  return fmt::format(R"(
Parameters:
  Env: {{Type: String, AllowedValues: [prod, dev]}}
  Text: {{Type: String}}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  R:
    Type: {}
    Properties:
{}
)",
                     type, properties);
}

// One value, one schema and the findings they should give. The path may lead below a property,
// with dots between member names, and type is the resource type, on which some checks depend.
struct PropertyCase {
  const char* name;
  const char* type;
  const char* properties;  // YAML lines under Properties, indented six spaces
  const char* path;
  const char* schema;
  // Only the wording of region-scoped findings shows this in the cases here. Without a region the
  // message says 'any region'.
  std::optional<std::string_view> region;
  // Each line reads rule, path, conditions and message, with a dash where no condition is
  // involved. The lines are compared in order, and the lists here stand in ascending text order,
  // so IsProd=false comes before IsProd=true.
  std::vector<std::string> expected;
};

// Builds a fresh model for the case, validates the one path and returns the findings as text. The
// definitions default to none, which suits schemas that hold no ref_name.
std::vector<std::string> run(const PropertyCase& c, const PropMap& definitions = {}) {
  reset_scenario_filter();
  const auto model = build_model(resource_yaml(c.type, c.properties));
  // This line matches no expected finding, so a template that fails to build also fails the cases
  // that expect an empty list.
  if (!model) return {"model build failed"};
  std::vector<diagnostics::Diagnostic> findings;
  validate_prop(findings, property_validator(), *model, "R", c.type, c.path, property_schema(c.schema), definitions, c.region);
  return finding_lines(findings);
}

// A failed check does not end the others. The value 2.5 is reported against both minimum 3 and
// exclusive maximum 2, and c is reported by const, by not_enum and by enum. A value from an Fn::If
// is judged once per branch and each finding carries the branch's condition, so 11 and 12 over a
// maximum of 10 give two findings.
TEST(PropertyValidation, ValueChecks) {
  // Some rows turn on how a value is measured. Three accented letters take six bytes in UTF-8 but
  // count as length 3, so they meet min_length 3 and break max_length 2. In [1, null, null] only
  // one item counts, and the nulls are no duplicates. In binary floating point 0.3 / 0.1 falls
  // just short of 3, so multiple_of has to allow for rounding.
  const std::vector<PropertyCase> cases = {
      {"a numeric string is coerced to integer, an object is not",
       "AWS::X::Y", "      A: '5'\n      B: {k: 1}", "Properties.A", R"({"type": "integer"})", std::nullopt,
       {"W9003 | Properties.A | - | '5' is not of type 'integer' - automatically coerced (string to integer)"}},
      {"an object cannot be coerced", "AWS::X::Y", "      B: {k: 1}", "Properties.B", R"({"type": "integer"})",
       std::nullopt, {"F3012 | Properties.B | - | {'k': 1} is not of type 'integer'"}},
      {"two branches with the wrong type give a type finding each, under its branch", "AWS::X::Y",
       "      A: !If [IsProd, {a: 1}, {b: 2}]", "Properties.A", R"({"type": "string"})", std::nullopt,
       {"F3012 | Properties.A | IsProd=false | {'b': 2} (from Fn::If on condition 'IsProd') is not of type 'string'",
        "F3012 | Properties.A | IsProd=true | {'a': 1} (from Fn::If on condition 'IsProd') is not of type 'string'"}},
      {"a member chosen inside the value is shown as each branch gives it, under its branch", "AWS::X::Y",
       "      A: {k: !If [IsProd, x, y]}", "Properties.A", R"({"type": "string"})", std::nullopt,
       {"F3012 | Properties.A | IsProd=false | {'k': 'y'} is not of type 'string'",
        "F3012 | Properties.A | IsProd=true | {'k': 'x'} is not of type 'string'"}},
      {"an item a branch removes is left out of the value shown", "AWS::X::Y",
       "      A: [!If [IsProd, a, !Ref AWS::NoValue], b]", "Properties.A", R"({"type": "object"})", std::nullopt,
       {"F3012 | Properties.A | IsProd=false | ['b'] is not of type 'object'",
        "F3012 | Properties.A | IsProd=true | ['a', 'b'] is not of type 'object'"}},
      {"two branches over the maximum give one bound finding each", "AWS::X::Y",
       "      A: !If [IsProd, 11, 12]", "Properties.A", R"({"type": "integer", "maximum": 10})", std::nullopt,
       {"F3034 | Properties.A | IsProd=false | 12 is greater than the maximum of 10",
        "F3034 | Properties.A | IsProd=true | 11 is greater than the maximum of 10"}},
      {"numbers are written without exponent or needless fraction", "AWS::X::Y", "      A: '2.5'",
       "Properties.A", R"({"minimum": 3, "exclusive_maximum": 2})", std::nullopt,
       {"F3034 | Properties.A | - | 2.5 is >= exclusive maximum 2",
        "F3034 | Properties.A | - | 2.5 is less than the minimum of 3"}},
      {"multiple_of 0.1 accepts 0.3 and multiple_of 0 checks nothing", "AWS::X::Y", "      A: 0.3\n      B: 7",
       "Properties.A", R"({"multiple_of": 0.1})", std::nullopt, {}},
      {"multiple_of 0 disables the check", "AWS::X::Y", "      B: 7", "Properties.B", R"({"multiple_of": 0})",
       std::nullopt, {}},
      {"lengths are counted in characters", "AWS::X::Y", "      A: \"\u00e9\u00e9\u00e9\"", "Properties.A",
       R"({"max_length": 2, "min_length": 3})", std::nullopt,
       {"F3033 | Properties.A | - | length 3 exceeds maximum 2"}},
      {"a parameter value meets no pattern or length check", "AWS::X::Y", "      A: !Ref Text", "Properties.A",
       R"({"pattern": "^x$", "max_length": 1})", std::nullopt, {}},
      {"a dynamic reference meets no pattern check", "AWS::X::Y",
       "      A: '{{resolve:ssm:/name}}'\n      B: nope", "Properties.A", R"({"pattern": "^x$"})", std::nullopt, {}},
      {"a pattern mismatch", "AWS::X::Y", "      B: nope", "Properties.B", R"({"pattern": "^x$"})", std::nullopt,
       {"F3031 | Properties.B | - | 'nope' does not match pattern '^x$'"}},
      {"nulls do not count as items and repeat nothing", "AWS::X::Y", "      A: [1, null, null]", "Properties.A",
       R"({"min_items": 2, "unique_items": true})", std::nullopt,
       {"F3032 | Properties.A | - | expected minimum item count: 2, found: 1"}},
      {"a repeated item is reported once", "AWS::X::Y", "      A: [1, 1, 1]", "Properties.A",
       R"({"unique_items": true, "max_items": 2})", std::nullopt,
       {"F3032 | Properties.A | - | expected maximum item count: 2, found: 3",
        "F3037 | Properties.A | - | Array items are not unique"}},
      {"objects with the same members in another order are equal items", "AWS::X::Y",
       "      A: [{a: 1, b: [2]}, {b: [2.0], a: 1}]", "Properties.A", R"({"unique_items": true})", std::nullopt,
       {"F3037 | Properties.A | - | Array items are not unique"}},
      {"one parameter takes one value in all the places a structured value holds it", "AWS::X::Y",
       "      A: {k: !Ref Env, v: !Ref Env}", "Properties.A",
       R"({"enum": [{"k": "prod", "v": "prod"}, {"k": "dev", "v": "dev"}]})", std::nullopt, {}},
      // IsProd compares Env: each allowed value holds where its choice can (the report joins them).
      {"two places of one parameter in a list always repeat it (once per allowed value)", "AWS::X::Y",
       "      A: [!Ref Env, !Ref Env]", "Properties.A", R"({"unique_items": true, "max_items": 2})", std::nullopt,
       {"F3037 | Properties.A | IsProd=false | Array items are not unique",
        "F3037 | Properties.A | IsProd=true | Array items are not unique"}},
      {"a list a condition chooses, counted with its parameter's one value", "AWS::X::Y",
       "      A: !If [IsProd, [!Ref Env, !Ref Env, x], [!Ref Env]]", "Properties.A",
       R"({"max_items": 2, "min_properties": 0})", std::nullopt,
       {"F3032 | Properties.A | IsProd=true | expected maximum item count: 2, found: 3"}},
      {"a string at a packaged artifact property passes the type check", "AWS::Lambda::Function",
       "      Code: ./src", "Properties.Code", R"({"type": "object"})", std::nullopt, {}},
      {"a number at a packaged artifact property does not", "AWS::Lambda::Function", "      Code: 5",
       "Properties.Code", R"({"type": "object"})", std::nullopt,
       {"F3012 | Properties.Code | - | 5 is not of type 'object'"}},
      {"the function environment never gets a type finding", "AWS::Lambda::Function",
       "      Environment: {Variables: [a]}", "Properties.Environment.Variables", R"({"type": "object"})",
       std::nullopt, {}},
      {"enum, forbidden values and const", "AWS::X::Y", "      A: c", "Properties.A",
       R"({"enum": ["a", "b"], "not_enum": ["c"], "const": "a"})", std::nullopt,
       {"F3030 | Properties.A | - | \"a\" was expected", "F3030 | Properties.A | - | 'c' must not be one of ['c']",
        "W3030 | Properties.A | - | 'c' is not one of ['a', 'b']"}},
      {"case-insensitive allowed values", "AWS::X::Y", "      A: ABC\n      B: abd", "Properties.B",
       R"({"enum_case_insensitive": ["abc"]})", std::nullopt,
       {"W3030 | Properties.B | - | 'abd' is not one of ['abc'] (case-insensitive)"}},
      {"region-scoped values name the region", "AWS::EC2::Instance", "      InstanceType: nope.large",
       "Properties.InstanceType", R"({"enum": ["t2.micro"]})", "us-east-1",
       {"W3030 | Properties.InstanceType | - | 'nope.large' is not one of allowed values for region 'us-east-1'"}},
      {"region-scoped values without a region name any region", "AWS::EC2::Instance",
       "      InstanceType: nope.large", "Properties.InstanceType", R"({"enum": ["t2.micro"]})", std::nullopt,
       {"W3030 | Properties.InstanceType | - | 'nope.large' is not one of allowed values for region 'any region'"}},
  };
  // Rows that use Env twice depend on both places taking the same value. {k: !Ref Env, v: !Ref
  // Env} gives prod/prod and dev/dev, both in the enum. Were the places independent, prod/dev
  // would appear and be reported. For the same reason a list of two such references always repeats
  // itself.
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c), c.expected);
  }
}

TEST(PropertyValidation, FormatsAndTheLaunchTemplateImage) {
  const char* image_schema = R"({"format": "AWS::EC2::Image.Id"})";
  // The text has no double braces, so it is an ordinary string and not a dynamic reference. Both
  // rows use it with the same path and format, so the resource type alone decides whether it
  // passes.
  const char* ssm = "      LaunchTemplateData: {ImageId: 'resolve:ssm:/aws/service/ami'}";
  const std::vector<PropertyCase> cases = {
      {"an SSM parameter image in a launch template passes", "AWS::EC2::LaunchTemplate", ssm,
       "Properties.LaunchTemplateData.ImageId", image_schema, std::nullopt, {}},
      {"the same text in another type does not", "AWS::X::Y", ssm, "Properties.LaunchTemplateData.ImageId",
       image_schema, std::nullopt,
       {"E1152 | Properties.LaunchTemplateData.ImageId | - | 'resolve:ssm:/aws/service/ami' does not match format "
        "'AWS::EC2::Image.Id'"}},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c), c.expected);
  }
}

TEST(PropertyValidation, DescendsIntoChildrenAndItems) {
  // List items are addressed by their index from zero, so x in [1, x, 3] is reported at B.1 while
  // its neighbours pass. C is a number where text is expected, which can be coerced and so gives a
  // warning. The declared child Missing is not in the object and gives nothing.
  const PropertyCase c{"children and items", "AWS::X::Y", "      A: {B: [1, x, 3], C: 5}", "Properties.A",
               R"({"type": "object", "properties": {"B": {"type": "array", "items": {"type": "integer"}},
                   "Missing": {"type": "string"}, "C": {"type": "string"}}})",
               std::nullopt,
               {"F3012 | Properties.A.B.1 | - | 'x' is not of type 'integer'",
                "W9003 | Properties.A.C | - | 5 is not of type 'string' - automatically coerced (number to string)"}};
  EXPECT_EQ(run(c), c.expected);
}

TEST(PropertyValidation, AChildTheObjectLacksIsJudgedOnlyWhereAnotherRouteCanGiveIt) {
  // A member missing from a concrete object is passed over, unless a property named with a dot
  // or a Properties-level Fn::If can still supply the child's value.
  const char* schema = R"({"type": "object", "properties": {"Q": {"type": "integer"}, "Z": {"type": "string"}}})";
  // In the last two rows P itself holds only Other, and the value of Q comes from elsewhere: from
  // the property whose name spells the same dotted path, or from the branches around P, where each
  // Q is judged under its own condition. Z is declared in every row but supplied in none, and it
  // is never reported.
  const std::vector<PropertyCase> cases = {
      {"present and wrong", "AWS::X::Y", "      P: {Q: x}", "Properties.P", schema, std::nullopt,
       {"F3012 | Properties.P.Q | - | 'x' is not of type 'integer'"}},
      {"absent", "AWS::X::Y", "      P: {Other: 1}", "Properties.P", schema, std::nullopt, {}},
      {"supplied by a property named with a dot", "AWS::X::Y", "      P: {Other: 1}\n      'P.Q': x",
       "Properties.P", schema, std::nullopt, {"F3012 | Properties.P.Q | - | 'x' is not of type 'integer'"}},
      {"supplied by a Properties-level Fn::If", "AWS::X::Y",
       "      P: {Other: 1}\n      Fn::If: {Fn::If: [IsProd, {P: {Q: x}}, {P: {Q: y}}]}", "Properties.P", schema,
       std::nullopt,
       {"F3012 | Properties.P.Q | IsProd=false | 'y' is not of type 'integer'",
        "F3012 | Properties.P.Q | IsProd=true | 'x' is not of type 'integer'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c), c.expected);
  }
}

TEST(PropertyValidation, ChildrenAConcreteObjectLacksLeaveNoMemoEntries) {
  // The number of deep-lookup memo entries follows the children present, not those declared.
  const auto entries_after = [](std::size_t declared) {
    reset_scenario_filter();
    const auto model = build_model(resource_yaml("AWS::X::Y", "      P: {A: 1, B: 2}"));
    EXPECT_NE(model, nullptr);
    // A count far above the two allowed makes the comparisons below fail. ASSERT cannot be used
    // here, because the lambda returns a value.
    if (!model) return std::size_t{1000};
    std::string schema = R"({"type": "object", "properties": {"A": {"type": "integer"}, "B": {"type": "integer"})";
    for (std::size_t i = 0; i < declared; ++i) schema += fmt::format(R"(, "Absent{}": {{"type": "string"}})", i);
    // Closes the properties object and then the schema, both left open while the absent children
    // were appended.
    schema += "}}";
    std::vector<diagnostics::Diagnostic> findings;
    validate_prop(findings, property_validator(), *model, "R", "AWS::X::Y", "Properties.P", property_schema(schema),
                  {}, std::nullopt);
    EXPECT_TRUE(findings.empty());
    // The entries are guarded by the cache's own mutex. The lock is declared after the model and
    // so is released before the model that holds the mutex is destroyed.
    std::lock_guard<std::mutex> lock(model->resolve_deep_cache.lock);
    return model->resolve_deep_cache.entries.size();
  };
  const std::size_t few = entries_after(2);
  // Two children are present, so at most two entries are expected. Declaring 40 absent children in
  // place of 2 must not change the number.
  EXPECT_LE(few, 2u);
  EXPECT_EQ(entries_after(40), few);
}

TEST(PropertyValidation, ElementsOfAListAConditionChoosesKeepTheirIndexAndScenario) {
  // The condition picks one of two lists: each element is judged at its own index, under the
  // branch that holds it, and never under a placeholder segment.
  const char* schema = R"({"type": "array", "items": {"type": "object", "additional_properties": false,
                           "properties": {"Port": {"type": "integer"}, "Name": {"type": "string"}}}})";
  // The branch for IsProd=true has two elements and only the second has the undeclared Extra,
  // hence L.1. The other branch has a single element with a wrong Port, hence L.0. Neither finding
  // appears under the other branch's condition.
  const PropertyCase c{"list chosen by Fn::If", "AWS::X::Y",
               "      L: !If [IsProd, [{Port: 80}, {Port: 443, Extra: 1}], [{Port: x}]]", "Properties.L", schema,
               std::nullopt,
               {"F3002 | Properties.L.1.Extra | IsProd=true | Additional properties are not allowed ('Extra' was "
                "unexpected)",
                "F3012 | Properties.L.0.Port | IsProd=false | 'x' (from Fn::If on condition 'IsProd') is not of type "
                "'integer'"}};
  EXPECT_EQ(run(c), c.expected);
  // A list the template does not know keeps the one judgement of its unknown elements; the
  // text parameter the branch holds is judged against the list type as it is written directly.
  const PropertyCase unknown{"list from a parameter", "AWS::X::Y", "      L: !If [IsProd, !Ref Text, !Ref AWS::NoValue]",
                     "Properties.L", schema, std::nullopt,
                     {"W9003 | Properties.L | IsProd=true | Parameter type 'String' may not be compatible with "
                      "expected type 'array'"}};
  // The branch for IsProd=false removes the property, so nothing is reported there. The other
  // branch gives a single finding at the list itself, with no index in its path.
  EXPECT_EQ(run(unknown), unknown.expected);
}

TEST(PropertyValidation, AParameterOrFunctionInsideABranchIsExemptLikeOneWrittenDirectly) {
  // Pattern and length checks leave a parameter's default and a function's result to the
  // deployment wherever they stand; a literal in the other branch is still judged.
  struct Row {
    // Pasted into the template as the whole value of V, so it is YAML and may be a literal or a
    // function.
    const char* value;
    std::vector<std::string> expected;
  };
  // The default of Name, 'Not Valid Here!', breaks both the pattern and the maximum of 8 with its
  // 15 characters, so an empty result shows that it was not judged. The two bad literals each
  // break one rule: Bad! is short enough but does not fit the pattern, while toolongvalue fits the
  // pattern and has 12 characters.
  const Row rows[] = {
      {"!Ref Name", {}},
      {"!If [UseIt, !Ref Name, good]", {}},
      {"!If [UseIt, !Sub '${Name}x', good]", {}},
      {"!If [UseIt, !Ref Name, Bad!]",
       {"F3031 | Properties.V | UseIt=false | 'Bad!' does not match pattern '^[a-z]+$'"}},
      {"!If [UseIt, toolongvalue, !Ref Name]",
       {"F3033 | Properties.V | UseIt=true | length 12 exceeds maximum 8"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // The allowed values are quoted because YAML 1.1 reads a bare yes or no as a boolean, and the
    // condition compares against the text.
    const std::string yaml = fmt::format(R"(
Parameters:
  Use: {{Type: String, AllowedValues: ['yes', 'no']}}
  Name: {{Type: String, Default: 'Not Valid Here!'}}
Conditions:
  UseIt: !Equals [!Ref Use, 'yes']
Resources:
  R:
    Type: AWS::X::Y
    Properties:
      V: {}
)",
                                         row.value);
    reset_scenario_filter();
    const auto model = build_model(yaml);
    ASSERT_TRUE(model);
    std::vector<diagnostics::Diagnostic> findings;
    validate_prop(findings, property_validator(), *model, "R", "AWS::X::Y", "Properties.V",
                  property_schema(R"({"type": "string", "pattern": "^[a-z]+$", "max_length": 8})"), {}, std::nullopt);
    EXPECT_EQ(finding_lines(findings), row.expected);
  }
}

TEST(PropertyValidation, SelfReferentialItemsStopAtTheDepthLimit) {
  // A list nested twenty deep against an item definition that refers to itself.
  std::string value = "x";
  // Each turn adds one pair of brackets, so x ends up inside twenty lists.
  for (int i = 0; i < 20; ++i) value = "[" + value + "]";
  PropMap definitions;
  // Every item of a Node is again a Node, so the schema has no end of its own and only the value
  // or the limit stops the descent.
  definitions.emplace("Node", property_schema(R"({"type": "array", "items": {"ref_name": "Node"}})"));
  reset_scenario_filter();
  const auto model = build_model(resource_yaml("AWS::X::Y", "      A: " + value));
  ASSERT_TRUE(model);
  std::vector<diagnostics::Diagnostic> findings;
  // The root reference is resolved before the call, and dereferencing the result relies on Node
  // being in the definitions. The same map is passed on for the references met further down.
  validate_prop(findings, property_validator(), *model, "R", "AWS::X::Y", "Properties.A",
                *property_schema(R"({"ref_name": "Node"})").resolve(definitions), definitions, std::nullopt);
  // The innermost x is no list, so a complete descent would meet a value that does not fit. An
  // empty result together with the recorded budget shows that validation stopped earlier and that
  // stopping is not itself a finding.
  EXPECT_TRUE(findings.empty()) << fmt::format("{}", fmt::join(finding_lines(findings), "\n"));
  EXPECT_TRUE(testing::budget_recorded(*model, "schemaMatchDepth"));
}

TEST(PropertyValidation, DeeplyNestedValuesOnASmallStack) {
  // A definition whose child refers to itself, against a value nested nearly as deep as the
  // reader accepts: every level is validated, the last one's wrong type is found.
  constexpr int depth = 480;
  std::string value = "x";
  // Each turn wraps the value in one more object with the single member N, which matches the one
  // child that the definition declares.
  for (int i = 0; i < depth; ++i) value = "{N: " + value + "}";
  PropMap definitions;
  definitions.emplace("Node", property_schema(R"({"type": "object", "properties": {"N": {"ref_name": "Node"}}})"));
  reset_scenario_filter();
  const auto model = build_model(resource_yaml("AWS::X::Y", "      A: " + value));
  ASSERT_TRUE(model);
  std::vector<diagnostics::Diagnostic> findings;
  // The model is built before this point, so only the validation has to manage on the small stack.
  // The lambda works on the outer variables by reference, and findings is read after the call has
  // returned.
  fw_test_stack::run_on_stack(fw_test_stack::kSmallStack, [&] {
    validate_prop(findings, property_validator(), *model, "R", "AWS::X::Y", "Properties.A",
                  *property_schema(R"({"ref_name": "Node"})").resolve(definitions), definitions, std::nullopt);
  });
  // All 480 wrappers are objects and pass. Only the x at the bottom is not, so one finding is
  // expected, and the size is checked before front() is used.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings.front().rule_id, "F3012");
}

}  // namespace
}  // namespace formwork::schema_validator

namespace formwork::schema_validator {
namespace {

// Eight items, item i present only under C<i> (its own parameter), so the list has 256
// combinations; item 7 is present under C7, or under its negation when `exclusive_duplicate`
// (then it can never sit beside item 3, whose text it repeats).
std::vector<std::string> wide_list_findings(bool exclusive_duplicate) {
  // The template is put together in text order: a parameter and a condition per index, the
  // negation N3, then the list with one Fn::If per item. N3 is declared in both variants, and the
  // flag only changes which condition item 7 uses.
  std::string yaml = "Parameters:\n";
  for (int i = 0; i < 8; ++i) yaml += fmt::format("  P{}: {{Type: String, AllowedValues: ['true', 'false']}}\n", i);
  yaml += "Conditions:\n";
  // Index 0 is used for both places, so each condition reads the parameter of the same number. The
  // quotes keep 'true' a string, as the parameter's type is String.
  for (int i = 0; i < 8; ++i) yaml += fmt::format("  C{0}: !Equals [!Ref P{0}, 'true']\n", i);
  yaml += "  N3: !Not [!Condition C3]\nResources:\n  R:\n    Type: AWS::X::Y\n    Properties:\n      L:\n";
  for (int i = 0; i < 8; ++i) {
    // Item 7 shares C3 with item 3 or takes its negation, so C0 to C6 alone decide which items are
    // there.
    const std::string condition = i == 7 ? (exclusive_duplicate ? "N3" : "C3") : fmt::format("C{}", i);
    // Item 7 repeats the text s3, which makes items 3 and 7 the only possible duplicates.
    yaml += fmt::format("        - !If [{}, {}, !Ref AWS::NoValue]\n", condition, i == 7 ? "s3" : fmt::format("s{}", i));
  }
  reset_scenario_filter();
  const auto model = build_model(yaml);
  // No expected list holds this line, so a failed build cannot pass for a list without findings.
  if (!model) return {"model build failed"};
  std::vector<diagnostics::Diagnostic> findings;
  // The bounds sit just inside the extremes of eight removable items: 8 items exceed the maximum
  // of 7, and 0 items miss the minimum of 1.
  validate_prop(findings, property_validator(), *model, "R", "AWS::X::Y", "Properties.L",
                property_schema(R"({"type": "array", "min_items": 1, "max_items": 7, "unique_items": true,
                                "items": {"type": "string"}})"),
                {}, std::nullopt);
  return finding_lines(findings);
}

// With the shared condition, all of C0 to C6 true gives 8 items and all false gives none, so both
// bounds are broken, and C3=true alone is enough for the duplicate. With the negation, either item
// 3 or item 7 is there, so the count stays between 1 and 7, the two equal texts never meet, and
// nothing is reported.
TEST(PropertyValidation, WideConditionalListsAreJudgedPerItemAndPair) {
  // The most items come with every condition true, the fewest with every one false, and the
  // repeated text is reported where both of its items are present.
  EXPECT_EQ(wide_list_findings(false),
            (std::vector<std::string>{
                "F3032 | Properties.L | C0=false,C1=false,C2=false,C3=false,C4=false,C5=false,C6=false | "
                "expected minimum item count: 1, found: 0",
                "F3032 | Properties.L | C0=true,C1=true,C2=true,C3=true,C4=true,C5=true,C6=true | "
                "expected maximum item count: 7, found: 8",
                "F3037 | Properties.L | C3=true | Array items are not unique"}));
  // Items 3 and 7 exclude each other: one of them is always there, never both.
  EXPECT_EQ(wide_list_findings(true), std::vector<std::string>{});
}

}  // namespace
}  // namespace formwork::schema_validator

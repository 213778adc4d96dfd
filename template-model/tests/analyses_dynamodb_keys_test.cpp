// DynamoDB tables per condition scenario: declared attribute names against the names the
// key schemas use, and the billing flags for a missing ProvisionedThroughput.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "analyses_model_support.hpp"
#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/dynamodb_keys.hpp"

namespace {

namespace ddb = formwork::template_model::dynamodb;
using formwork::Json;
using ddb::DynamoDbAttributeMismatch;
using ddb::DynamoDbScenarioAnalysis;
using formwork::template_model::resolved_value::ConditionScenario;
using Scenarios = std::vector<ConditionScenario>;

// A single scenario that names no condition, which stands for a result that holds whatever the
// conditions are.
const Scenarios ALWAYS = {ConditionScenario{}};

// IsProd depends on the region, so both of its values remain possible, and NotProd is its exact
// opposite. Scenarios naming both therefore hold one true and one false. The text ends at
// "Resources:", so that a row's resource can follow directly.
const std::string HEAD =
    "Conditions:\n"
    "  IsProd: !Equals [!Ref AWS::Region, us-east-1]\n"
    "  NotProd: !Not [!Condition IsProd]\n"
    "Resources:\n";

// Rows about key names add this mode because it sets neither billing flag without
// ProvisionedThroughput. Without it they would also have to expect the default-mode flag.
const std::string PAID = "      BillingMode: PAY_PER_REQUEST\n";

// Builds the resource T, the logical ID the tests analyse. The properties are appended as they
// stand, so they must already be indented by six spaces and end with a newline. A null condition
// leaves the Condition line out.
std::string table(const std::string& properties, const char* condition = nullptr) {
  std::string out = "  T:\n    Type: AWS::DynamoDB::Table\n";
  if (condition != nullptr) out += std::string("    Condition: ") + condition + "\n";
  return out + "    Properties:\n" + properties;
}

// Every element gets KeyType HASH, even a second one, since these rows compare names alone. The
// list ends with a newline, so a row can append further elements indented by eight spaces.
std::string keys(const char* name, std::initializer_list<const char*> names) {
  std::string out = std::string("      ") + name + ":\n";
  for (const char* n : names) out += std::string("        - {AttributeName: ") + n + ", KeyType: HASH}\n";
  return out;
}

// Like the key schema text, this can be extended by a row that appends elements directly after it.
std::string definitions(std::initializer_list<const char*> names) {
  std::string out = "      AttributeDefinitions:\n";
  for (const char* n : names) out += std::string("        - {AttributeName: ") + n + ", AttributeType: S}\n";
  return out;
}

// The name labels a failure, and the expected value is the complete analysis, so a flag or
// scenario that should not be there also fails the row.
struct Case {
  const char* name;
  std::string resources;
  DynamoDbScenarioAnalysis expected;
};

// Both billing flags are false with no scenarios, so the row's template must not raise either of
// them.
DynamoDbScenarioAnalysis mismatches(std::vector<DynamoDbAttributeMismatch> list) { return {std::move(list), false, false, {}, {}}; }

// The billing flags alone, each with the scenarios it holds under (none: the flag is false).
DynamoDbScenarioAnalysis billing(Scenarios explicit_mode, Scenarios default_mode) {
  // The flags are taken before the lists are moved into the result, because a moved-from list
  // could read as empty.
  const bool e = !explicit_mode.empty();
  const bool d = !default_mode.empty();
  return {{}, e, d, std::move(explicit_mode), std::move(default_mode)};
}

// A disagreement lists the names used but not declared, then those declared but not used, then the
// scenarios where this holds. With keys id and sk and definitions id and ttl, sk is missing and
// ttl is unused.
TEST(AnalysesDynamoDbKeys, TableScenarios) {
  // A key schema that cannot be read in full might use any declared name, so unused names are then
  // withheld, while missing ones such as sk are still certain. An unreadable declared name might
  // be the missing one, so the comparison is skipped. In the row with three conditional
  // definitions, x and one y hold under IsProd and the other y under NotProd, which gives {x, y}
  // when IsProd is true and {y} when it is false.
  const std::vector<Case> cases = {
      {"matching names", table(PAID + keys("KeySchema", {"id"}) + definitions({"id"})), {}},
      {"a missing and an unused name",
       table(PAID + keys("KeySchema", {"id", "sk"}) + definitions({"id", "ttl"})),
       mismatches({{{"sk"}, {"ttl"}, ALWAYS}})},
      {"index key schemas count as used",
       table(PAID + keys("KeySchema", {"id"}) + definitions({"id", "g", "l", "u"}) +
             "      GlobalSecondaryIndexes:\n        - IndexName: G\n          KeySchema:\n"
             "            - {AttributeName: g, KeyType: HASH}\n        - null\n"
             "      LocalSecondaryIndexes: [{IndexName: L, KeySchema: [{AttributeName: l}]}]\n"),
       mismatches({{{}, {"u"}, ALWAYS}})},
      {"an index key schema known only at deployment suppresses unused",
       table(PAID + keys("KeySchema", {"id", "sk"}) + definitions({"id", "ttl"}) +
             "      GlobalSecondaryIndexes:\n        - {IndexName: G, KeySchema: !ImportValue Keys}\n"),
       mismatches({{{"sk"}, {}, ALWAYS}})},
      {"local indexes that are not a list suppress unused",
       table(PAID + keys("KeySchema", {"id"}) + definitions({"id", "ttl"}) + "      LocalSecondaryIndexes: x\n"), {}},
      {"a key element without a name suppresses unused",
       table(PAID + keys("KeySchema", {"id", "sk"}) + "        - {KeyType: RANGE}\n" + definitions({"id", "ttl"})),
       mismatches({{{"sk"}, {}, ALWAYS}})},
      {"null elements are passed over",
       table(PAID + keys("KeySchema", {"id"}) + "        - null\n" + definitions({"id"}) + "        - null\n"), {}},
      {"no AttributeDefinitions", table(PAID + keys("KeySchema", {"id", "sk"})), {}},
      {"a referenced attribute name skips the comparison but not the billing flags",
       table(keys("KeySchema", {"id", "sk"}) + definitions({"id"}) + "        - {AttributeName: !ImportValue Name, AttributeType: S}\n"),
       billing({}, ALWAYS)},
      {"pay per request without throughput", table(PAID), {}},
      {"a lower-case billing mode sets nothing", table("      BillingMode: provisioned\n"), {}},
      {"provisioned with a null throughput", table("      BillingMode: PROVISIONED\n      ProvisionedThroughput: null\n"),
       billing(ALWAYS, {})},
      {"provisioned with throughput",
       table("      BillingMode: PROVISIONED\n      ProvisionedThroughput: {ReadCapacityUnits: 1, WriteCapacityUnits: 1}\n"),
       {}},
      {"no billing mode and no throughput", table("      TableName: t\n"), billing({}, ALWAYS)},
      {"a null billing mode", table("      BillingMode: null\n"), billing({}, ALWAYS)},
      {"only scenarios where the table's condition holds",
       table("      BillingMode: !If [IsProd, PAY_PER_REQUEST, PROVISIONED]\n", "IsProd"), {}},
      {"a scenario contradicting the table's condition is skipped",
       table("      BillingMode: !If [IsProd, PROVISIONED, PAY_PER_REQUEST]\n", "NotProd"), {}},
      {"each branch of the billing mode under its own scenario",
       table("      BillingMode: !If [IsProd, PROVISIONED, !Ref AWS::NoValue]\n"),
       billing({{{"IsProd", true}}}, {{{"IsProd", false}}})},
      {"the names of each scenario in a disagreement of their own",
       table(std::string(PAID) + "      KeySchema: !If [IsProd, [{AttributeName: b}], [{AttributeName: a}]]\n      AttributeDefinitions: []\n"),
       mismatches({{{"a"}, {}, {{{"IsProd", false}}}}, {{"b"}, {}, {{{"IsProd", true}}}}})},
      {"a disagreement every scenario gives holds always",
       table(PAID + keys("KeySchema", {"y"}) +
             "      AttributeDefinitions: !If [IsProd, [{AttributeName: x}], [{AttributeName: x}]]\n"),
       mismatches({{{"y"}, {"x"}, ALWAYS}})},
      {"each conditional name judged on its own, grouped by where they hold together",
       table(PAID + keys("KeySchema", {"id"}) + definitions({"id"}) +
             "        - !If [IsProd, {AttributeName: x, AttributeType: S}, !Ref AWS::NoValue]\n"
             "        - !If [NotProd, {AttributeName: y, AttributeType: S}, !Ref AWS::NoValue]\n"
             "        - !If [IsProd, {AttributeName: y, AttributeType: S}, !Ref AWS::NoValue]\n"),
       mismatches({{{}, {"x", "y"}, {{{"IsProd", true}, {"NotProd", false}}}},
                   {{}, {"y"}, {{{"IsProd", false}, {"NotProd", true}}}}})},
      {"a definition used under its own condition",
       table(PAID + keys("KeySchema", {"id"}) + definitions({"id"}) +
             "        - !If [IsProd, {AttributeName: g, AttributeType: S}, !Ref AWS::NoValue]\n"
             "      GlobalSecondaryIndexes:\n"
             "        - !If [IsProd, {IndexName: G, KeySchema: [{AttributeName: g, KeyType: HASH}]}, !Ref AWS::NoValue]\n"),
       {}},
      {"a definition and its use under opposite conditions",
       table(PAID + keys("KeySchema", {"id"}) + definitions({"id"}) +
             "        - !If [NotProd, {AttributeName: g, AttributeType: S}, !Ref AWS::NoValue]\n"
             "      GlobalSecondaryIndexes:\n"
             "        - !If [IsProd, {IndexName: G, KeySchema: [{AttributeName: g, KeyType: HASH}]}, !Ref AWS::NoValue]\n"),
       mismatches({{{}, {"g"}, {{{"IsProd", false}, {"NotProd", true}}}},
                   {{"g"}, {}, {{{"IsProd", true}, {"NotProd", false}}}}})},
      {"a name an Fn::If inside the element chooses, each branch a name of its own",
       table(PAID + keys("KeySchema", {"a"}) +
             "      AttributeDefinitions:\n        - {AttributeName: !If [IsProd, a, b], AttributeType: !If [NotProd, S, N]}\n"),
       mismatches({{{"a"}, {"b"}, {{{"IsProd", false}}}}})},
      {"an index whose key schema one branch removes reads nothing there",
       table(PAID + keys("KeySchema", {"id"}) + definitions({"id", "g"}) +
             "      GlobalSecondaryIndexes:\n"
             "        - {IndexName: G, KeySchema: !If [IsProd, [{AttributeName: g, KeyType: HASH}], !Ref AWS::NoValue]}\n"),
       {}},
      {"an unknown logical ID", "  Other:\n    Type: AWS::SQS::Queue\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = analyses_test::build(HEAD + c.resources);
    // A template that fails to build ends the test here, before the model is dereferenced.
    ASSERT_TRUE(m);
    // The last row's template has no T, so this lookup must return an empty analysis and not fail.
    EXPECT_EQ(ddb::analyze_dynamodb_table_scenarios(*m, "T"), c.expected);
  }
}

// A table whose condition cannot be decided is not skipped. The default-mode flag is expected
// under the scenario that names no condition, so Wide does not appear in the result.
TEST(AnalysesDynamoDbKeys, AnUndecidedTableConditionIsAnalysed) {
  // These sections take the place of HEAD, so the "Resources:" line has to be added here.
  const auto m = analyses_test::build(analyses_test::undecidable_condition_sections() + "Resources:\n" +
                                      table("      TableName: t\n", "Wide"));
  ASSERT_TRUE(m);
  EXPECT_EQ(ddb::analyze_dynamodb_table_scenarios(*m, "T"), billing({}, ALWAYS));
}

// The return value tells whether the whole schema was understood, and the names found are added to
// the caller's set. The two are independent: an incomplete schema still yields the names that
// could be read.
TEST(AnalysesDynamoDbKeys, ReadingOneKeySchema) {
  // A null element is passed over and keeps the schema complete. A numeric AttributeName or an
  // element that is a plain string makes it incomplete, yet b is still collected. A lone object is
  // not accepted as a list of one, so its name is not collected.
  const std::vector<std::tuple<Json, bool, std::set<std::string>>> cases = {
      {Json::array(), true, {}},
      {Json::parse(R"([{"AttributeName": "a"}, null, {"AttributeName": "b"}])"), true, {"a", "b"}},
      {Json::parse(R"([{"AttributeName": 1}, {"AttributeName": "b"}, "c"])"), false, {"b"}},
      {Json::parse(R"({"AttributeName": "a"})"), false, {}},
      {Json("a"), false, {}},
  };
  for (const auto& [schema, complete, names] : cases) {
    // A fresh set for each row, since names are added to it and would otherwise carry over.
    std::set<std::string> got;
    EXPECT_EQ(ddb::collect_key_schema(&schema, got), complete) << schema.dump();
    EXPECT_EQ(got, names) << schema.dump();
  }
  std::set<std::string> got;
  // A null pointer, meaning no schema value at all, counts as incomplete, unlike the empty list,
  // which is complete.
  EXPECT_FALSE(ddb::collect_key_schema(nullptr, got));
}

}  // namespace

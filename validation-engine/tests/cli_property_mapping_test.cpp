#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli_test_support.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/validation_engine/cli/property_mapping.hpp"

namespace formwork::validation_engine::cli {
namespace {

using namespace test;  // NOLINT
using V = PropertyValueType;

// One adapter read through the catalog reader; mappings are [source, target] or
// [source, target, domain] records.
OperationAdapter adapter(const std::string& mappings, const std::string& phase = "create",
                         const std::string& ignored = "[]") {
  auto catalog = read_operation_catalog(
      R"({"format_version":1,"adapters":[{"service":"svc","operation":"Op","phase":")" + phase +
      R"(","cfn_type":"AWS::Test::Thing","mappings":)" + mappings +
      R"(,"ignored_inputs":)" + ignored + "}]}");
  EXPECT_TRUE(catalog.ok()) << catalog.error();
  return std::move(catalog.value().adapters[0]);
}

ResourceSchemaMetadata thing() {
  FakeSchemaFacts facts;
  facts.add("AWS::Test::Thing",
            {{"Arn", {V::String}},
             {"Count", {V::Integer}},
             {"Ratio", {V::Number}},
             {"Flag", {V::Boolean}},
             {"Name", {V::String}},
             {"Description", {V::String}},
             {"Anything", {V::Other}},
             {"Items", {V::Array}},
             {"Settings", {V::Object}},
             {"Nothing", {}},
             {"Tags", {V::Array}},
             {"Id", {V::String}}},
            {"Arn"}, {"Id"});
  return *facts.resource_schema_metadata("AWS::Test::Thing");
}

using Params = std::unordered_map<std::string, AwsCliValue>;

struct ErrorCase {
  const char* name;
  std::string mappings;
  std::string phase;
  std::string error;
};

TEST(MapAdapterProperties, CatalogDefectsFailEvenWithoutTheParameter) {
  const std::vector<ErrorCase> cases = {
      {"duplicate source", R"([["a","Name"],["a","Description"]])", "create",
       "adapter svc:Op has duplicate source parameter 'a'"},
      {"duplicate target", R"([["a","Name"],["b","Name"]])", "create",
       "adapter svc:Op has duplicate target property 'Name'"},
      {"missing target before excluded", R"([["a","Missing"]])", "create",
       "adapter svc:Op targets property 'Missing' which does not exist on AWS::Test::Thing"},
      {"nested target is no property", R"([["a","Settings.Key"]])", "create",
       "adapter svc:Op targets property 'Settings.Key' which does not exist on AWS::Test::Thing"},
      {"read-only target", R"([["a","Arn"]])", "create",
       "adapter svc:Op targets excluded property 'Arn' on AWS::Test::Thing"},
      {"identifier target of an update", R"([["a","Id"]])", "update",
       "adapter svc:Op targets excluded property 'Id' on AWS::Test::Thing"},
      {"unevaluable domain", R"([["a","Name",{"pattern":{"cloudformation":"^a$","api":"("}}]])",
       "create",
       "adapter svc:Op mapping 'a' -> 'Name' has an unevaluable unrepresentable domain: API "
       "pattern '(' cannot be compiled"},
  };
  const auto metadata = thing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The unevaluable domain needs the value; every other defect shows without it.
    const Params params = c.error.find("unevaluable") != std::string::npos
                              ? Params{{"a", text("b")}}
                              : Params{};
    const auto got = map_adapter_properties(params, metadata, adapter(c.mappings, c.phase));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
}

struct OutcomeCase {
  const char* name;
  std::string mappings;
  Params params;
  std::string expected;  // compact JSON of the properties, or the rejection text
  std::string phase = "create";
  std::string ignored = "[]";
};

std::string outcome_text(const AdapterMappingOutcome& outcome) {
  if (const auto* mapped = std::get_if<AdapterMappingOutcome::Mapped>(&outcome.value)) {
    return mapped->properties.dump();
  }
  return std::get<AdapterMappingOutcome::Rejected>(outcome.value).reason;
}

TEST(MapAdapterProperties, MapsExactlyWhatTheRequestSets) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<OutcomeCase> cases = {
      {"properties sorted by name", R"([["name","Name"],["description","Description"]])",
       {{"name", text("n")}, {"description", text("d")}}, R"({"Description":"d","Name":"n"})"},
      {"absent parameter sets nothing", R"([["name","Name"],["count","Count"]])",
       {{"count", integer(3)}}, R"({"Count":3})"},
      {"names match exactly", R"([["name","Name"]])", {{"Name", text("n")}},
       "parameter 'Name' has no mapping to a property on AWS::Test::Thing"},
      {"first unmapped parameter in byte order", R"([])", {{"b", text("1")}, {"a", text("2")}},
       "parameter 'a' has no mapping to a property on AWS::Test::Thing"},
      {"ignored parameter alone", R"([])", {{"token", text("t")}}, "{}", "create",
       R"(["token"])"},
      {"identifier parameter ignored in an update", R"([])", {{"Id", text("i")}}, "{}",
       "update"},
      {"identifier parameter unmapped in a create", R"([])", {{"Id", text("i")}},
       "parameter 'Id' has no mapping to a property on AWS::Test::Thing"},
      {"integer for a number property", R"([["r","Ratio"]])", {{"r", integer(3)}},
       R"({"Ratio":3})"},
      {"float 3.0 for an integer property", R"([["c","Count"]])", {{"c", number(3.0)}},
       "parameter 'c' cannot be represented as property 'Count' on AWS::Test::Thing"},
      {"no coercion of text to integer", R"([["c","Count"]])", {{"c", text("5")}},
       "parameter 'c' cannot be represented as property 'Count' on AWS::Test::Thing"},
      {"float stays a float", R"([["r","Ratio"]])", {{"r", number(1.5)}}, R"({"Ratio":1.5})"},
      {"infinity has no form", R"([["r","Ratio"]])", {{"r", number(inf)}},
       "parameter 'r' cannot be represented as property 'Ratio' on AWS::Test::Thing"},
      {"null even for an unknown kind", R"([["x","Anything"]])", {{"x", null_value()}},
       "parameter 'x' cannot be represented as property 'Anything' on AWS::Test::Thing"},
      {"unknown kind takes a boolean", R"([["x","Anything"]])", {{"x", boolean(true)}},
       R"({"Anything":true})"},
      {"empty kind set takes nothing", R"([["x","Nothing"]])", {{"x", text("v")}},
       "parameter 'x' cannot be represented as property 'Nothing' on AWS::Test::Thing"},
      {"list of scalars", R"([["i","Items"]])", {{"i", list({text("a"), integer(1)})}},
       R"({"Items":["a",1]})"},
      {"list of maps refused", R"([["i","Items"]])",
       {{"i", list({map({{"Key", text("k")}, {"Value", text("v")}})})}},
       "parameter 'i' cannot be represented as property 'Items' on AWS::Test::Thing"},
      {"maps refused outside Tags", R"([["s","Settings"]])", {{"s", map({{"k", text("v")}})}},
       "parameter 's' cannot be represented as property 'Settings' on AWS::Test::Thing"},
      {"JSON object text fills an object property", R"([["s","Settings"]])",
       {{"s", text(R"({"b":[1,{"c":null}],"a":"x"})")}}, R"({"Settings":{"b":[1,{"c":null}],"a":"x"}})"},
      {"JSON text stays text for an unknown kind", R"([["x","Anything"]])",
       {{"x", text(R"({"k":1})")}}, R"({"Anything":"{\"k\":1}"})"},
      {"broken JSON text for an object property", R"([["s","Settings"]])", {{"s", text("{\"k\":")}},
       "parameter 's' cannot be represented as property 'Settings' on AWS::Test::Thing"},
      {"JSON text too deep for the template", R"([["s","Settings"]])",
       {{"s", text("{\"a\":" + std::string(123, '[') + std::string(123, ']') + "}")}},
       "parameter 's' cannot be represented as property 'Settings' on AWS::Test::Thing"},
      {"JSON text as deep as the template holds", R"([["s","Settings"]])",
       {{"s", text("{\"a\":" + std::string(122, '[') + std::string(122, ']') + "}")}},
       R"({"Settings":{"a":)" + std::string(122, '[') + std::string(122, ']') + "}}"},
      {"bytes refused", R"([["n","Name"]])", {{"n", bytes("x")}},
       "parameter 'n' cannot be represented as property 'Name' on AWS::Test::Thing"},
      {"Tags map becomes a sorted list", R"([["tags","Tags"]])",
       {{"tags", map({{"b", text("2")}, {"a", text("1")}})}},
       R"({"Tags":[{"Key":"a","Value":"1"},{"Key":"b","Value":"2"}]})"},
      {"empty Tags map", R"([["tags","Tags"]])", {{"tags", map({})}}, R"({"Tags":[]})"},
      {"Tags map with a number", R"([["tags","Tags"]])", {{"tags", map({{"a", integer(1)}})}},
       "parameter 'tags' cannot be represented as property 'Tags' on AWS::Test::Thing"},
      {"domain reason before the kind check", R"([["c","Count",{"rejected_values":["x"]}]])",
       {{"c", text("x")}},
       "parameter 'c' value \"x\" is outside the CloudFormation enum, a constraint the API does "
       "not enforce, so it has no representation as property 'Count' on AWS::Test::Thing"},
      {"rejection before later defects", R"([["c","Count"],["c","Ratio"]])",
       {{"c", text("x")}},
       "parameter 'c' cannot be represented as property 'Count' on AWS::Test::Thing"},
  };
  const auto metadata = thing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got =
        map_adapter_properties(c.params, metadata, adapter(c.mappings, c.phase, c.ignored));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(outcome_text(*got), c.expected);
  }
}

// The embedded catalog against the embedded schemas, through the schema facts the command
// road reads: no adapter has a defect that an empty request would reveal.
TEST(MapAdapterProperties, EveryEmbeddedAdapterMapsAnEmptyRequest) {
  const StoreSchemaFacts facts(schema_validator::CompiledSchemaStore::embedded());
  const auto catalog =
      read_operation_catalog(data_source::embedded::AWS_CLI_OPERATION_CATALOG_BYTES.bytes());
  ASSERT_TRUE(catalog.ok()) << catalog.error();
  std::vector<std::string> failures;
  for (const OperationAdapter& a : catalog->adapters) {
    const auto metadata = facts.resource_schema_metadata(a.cfn_type);
    if (!metadata) {
      failures.push_back(a.cfn_type + " has no schema");
      continue;
    }
    const auto got = map_adapter_properties({}, *metadata, a);
    if (!got.ok()) {
      failures.push_back(got.error());
    } else if (outcome_text(*got) != "{}") {
      failures.push_back(a.service + ":" + a.operation + " gave " + outcome_text(*got));
    }
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " adapters, first: " << failures.front();
}

}  // namespace
}  // namespace formwork::validation_engine::cli

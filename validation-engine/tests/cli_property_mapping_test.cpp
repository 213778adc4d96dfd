#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli_test_support.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/validation_engine/cli/property_mapping.hpp"
#include "formwork/validation_engine/cli/resource_template.hpp"

namespace formwork::validation_engine::cli {
namespace {

using namespace test;  // NOLINT
using V = PropertyValueType;

// One adapter read through the catalog reader; mappings are [source, target] or
// [source, target, domain] records.
OperationAdapter mapping_adapter(const std::string& mappings, const std::string& phase = "create",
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

struct MappingErrorCase {
  const char* name;
  std::string mappings;
  std::string phase;
  std::string error;
};

TEST(MapAdapterProperties, CatalogDefectsFailEvenWithoutTheParameter) {
  const std::vector<MappingErrorCase> cases = {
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
      {"spread member targets a missing property",
       R"([{"source":"s","target":"","convert":"spread","members":[["x","Missing"]]}])", "create",
       "adapter svc:Op targets property 'Missing' which does not exist on AWS::Test::Thing"},
      {"spread member repeats a target", R"([["n","Name"],)"
       R"({"source":"s","target":"","convert":"spread","members":[["x","Name"]]}])", "create",
       "adapter svc:Op has duplicate target property 'Name'"},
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
    const auto got = map_adapter_properties(params, metadata, mapping_adapter(c.mappings, c.phase));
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

// Each case's request through its adapter over thing(): the properties or the rejection.
void expect_outcomes(const std::vector<OutcomeCase>& cases) {
  const auto metadata = thing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got =
        map_adapter_properties(c.params, metadata, mapping_adapter(c.mappings, c.phase, c.ignored));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(outcome_text(*got), c.expected);
  }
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
  expect_outcomes(cases);
}

// `levels` maps nested in one another, the innermost empty.
AwsCliValue deep_map(std::size_t levels) {
  AwsCliValue value = map({});
  for (std::size_t i = 1; i < levels; ++i) value = map({{"a", value}});
  return value;
}

// The properties holding deep_map(levels) as Settings.
std::string deep_json(std::size_t levels) {
  std::string inner = "{}";
  for (std::size_t i = 1; i < levels; ++i) inner = R"({"a":)" + inner + "}";
  return R"({"Settings":)" + inner + "}";
}

// Values of another kind than the property's, converted as the mapping says; the kinds
// of what the conversion makes are still the property's to admit.
TEST(MapAdapterProperties, ConvertsWhatTheCatalogNames) {
  const std::string bad_utf8("\xff\xfe", 2);
  const std::vector<OutcomeCase> cases = {
      {"integer as text", R"([["n","Name",null,"text"]])", {{"n", integer(-5)}},
       R"({"Name":"-5"})"},
      {"boolean as text", R"([["n","Name",null,"text"]])", {{"n", boolean(false)}},
       R"({"Name":"false"})"},
      {"UTF-8 bytes as text", R"([["n","Name",null,"text"]])", {{"n", bytes("fn main")}},
       R"({"Name":"fn main"})"},
      {"bytes that are not UTF-8", R"([["n","Name",null,"text"]])", {{"n", bytes(bad_utf8)}},
       "parameter 'n' cannot be represented as property 'Name' on AWS::Test::Thing"},
      {"bytes as Base64", R"([["n","Name",null,"base64"]])", {{"n", bytes(bad_utf8 + "a")}},
       R"({"Name":"//5h"})"},
      {"a number has no bytes", R"([["n","Name",null,"base64"]])", {{"n", integer(1)}},
       "parameter 'n' cannot be represented as property 'Name' on AWS::Test::Thing"},
      {"every item as text", R"([["i","Items",null,"text"]])",
       {{"i", list({integer(80), text("443"), bytes("pem")})}}, R"({"Items":["80","443","pem"]})"},
      {"a list in a list is no text", R"([["i","Items",null,"text"]])",
       {{"i", list({list({integer(80)})})}},
       "parameter 'i' cannot be represented as property 'Items' on AWS::Test::Thing"},
      {"text as an integer", R"([["c","Count",null,"number"]])", {{"c", text("6")}},
       R"({"Count":6})"},
      {"text that is no number", R"([["c","Count",null,"number"]])", {{"c", text("tcp")}},
       "parameter 'c' cannot be represented as property 'Count' on AWS::Test::Thing"},
      {"text with a number inside", R"([["c","Count",null,"number"]])", {{"c", text("6 ")}},
       "parameter 'c' cannot be represented as property 'Count' on AWS::Test::Thing"},
      {"a fraction for an integer property", R"([["c","Count",null,"number"]])",
       {{"c", text("2.5")}},
       "parameter 'c' cannot be represented as property 'Count' on AWS::Test::Thing"},
      {"one value as a list", R"([["i","Items",null,"list"]])", {{"i", text("rtb-1")}},
       R"({"Items":["rtb-1"]})"},
      {"comma-separated text as its items", R"([["i","Items",null,"split"]])",
       {{"i", text("subnet-a,subnet-b")}}, R"({"Items":["subnet-a","subnet-b"]})"},
      {"a list is no comma-separated text", R"([["i","Items",null,"split"]])",
       {{"i", list({text("subnet-a")})}},
       "parameter 'i' cannot be represented as property 'Items' on AWS::Test::Thing"},
      {"a list of one as its item", R"([["n","Name",null,"item"]])", {{"n", list({text("i-1")})}},
       R"({"Name":"i-1"})"},
      {"a list of two has no one item", R"([["n","Name",null,"item"]])",
       {{"n", list({text("i-1"), text("i-2")})}},
       "parameter 'n' cannot be represented as property 'Name' on AWS::Test::Thing"},
      {"a map as an object", R"([["s","Settings",null,"object"]])",
       {{"s", map({{"b", integer(2)}, {"a", list({text("x")})}})}},
       R"({"Settings":{"b":2,"a":["x"]}})"},
      {"text is no object", R"([["s","Settings",null,"object"]])", {{"s", text("{}")}},
       "parameter 's' cannot be represented as property 'Settings' on AWS::Test::Thing"},
      {"a map too deep for the template", R"([["s","Settings",null,"object"]])",
       {{"s", deep_map(129 - PROPERTY_VALUE_LEVEL)}},
       "parameter 's' cannot be represented as property 'Settings' on AWS::Test::Thing"},
      {"a map as deep as the template holds", R"([["s","Settings",null,"object"]])",
       {{"s", deep_map(128 - PROPERTY_VALUE_LEVEL)}}, deep_json(128 - PROPERTY_VALUE_LEVEL)},
      {"the property's kinds still decide", R"([["c","Count",null,"text"]])",
       {{"c", integer(5)}},
       "parameter 'c' cannot be represented as property 'Count' on AWS::Test::Thing"},
  };
  expect_outcomes(cases);
}

// A request structure fills an object property member by member, and a structure whose
// members are the resource's own properties fills those. Reasons name the member by its
// path in the request and in the template.
TEST(MapAdapterProperties, StructuresFillObjectsMemberByMember) {
  // Settings from a structure {name, port (text in the template), rules: [{id}]}, with a
  // required member the API leaves optional.
  const std::string settings =
      R"([{"source":"cfg","target":"Settings","unrepresentable":{"required_members":["name"]},)"
      R"("members":[["name","Name"],["port","Port",null,"text"],)"
      R"(["rules","Rules",null,null,[["id","Id",{"max_length":3}]]]]}])";
  const std::string spread =
      R"([{"source":"Group","target":"","convert":"spread","members":[)"
      R"(["Name","Name"],["Size","Count"],["Labels","Tags"]]}])";
  const std::string entries =
      R"([{"source":"m","target":"Settings","convert":"object","members":[["v","Value"]]}])";
  const auto cfg = [](AwsCliValue::Object fields) { return Params{{"cfg", map(std::move(fields))}}; };
  const std::vector<OutcomeCase> cases = {
      {"members renamed and sorted", settings,
       cfg({{"port", integer(443)}, {"name", text("web")}, {"rules", list({map({{"id", text("r1")}})})}}),
       R"({"Settings":{"Name":"web","Port":"443","Rules":[{"Id":"r1"}]}})"},
      {"a member without a property", settings, cfg({{"name", text("web")}, {"zone", text("a")}}),
       "parameter 'cfg.zone' has no mapping to a property on AWS::Test::Thing"},
      {"a member CloudFormation requires", settings, cfg({{"port", integer(1)}}),
       "parameter 'cfg' has no member 'name', which CloudFormation requires, a constraint the "
       "API does not enforce, so it has no representation as property 'Settings' on "
       "AWS::Test::Thing"},
      {"a nested domain names the item", settings,
       cfg({{"name", text("web")}, {"rules", list({map({{"id", text("r1")}}), map({{"id", text("long")}})})}}),
       "parameter 'cfg.rules[1].id' length 4 is above the CloudFormation maximum 3, a constraint "
       "the API does not enforce, so it has no representation as property 'Settings.Rules[1].Id' "
       "on AWS::Test::Thing"},
      {"an item that is no structure", settings,
       cfg({{"name", text("web")}, {"rules", list({text("r1")})}}),
       "parameter 'cfg.rules[0]' cannot be represented as property 'Settings.Rules[0]' on "
       "AWS::Test::Thing"},
      {"text where a structure goes", settings, {{"cfg", text("web")}},
       "parameter 'cfg' cannot be represented as property 'Settings' on AWS::Test::Thing"},
      {"a map of structures", entries,
       {{"m", map({{"k2", map({{"v", integer(2)}})}, {"k1", map({{"v", integer(1)}})}})}},
       R"({"Settings":{"k1":{"Value":1},"k2":{"Value":2}}})"},
      {"spread members fill the resource's properties", spread,
       {{"Group", map({{"Size", integer(2)}, {"Name", text("g")}, {"Labels", map({{"team", text("a")}})}})}},
       R"({"Count":2,"Name":"g","Tags":[{"Key":"team","Value":"a"}]})"},
      {"a list of one spreads", spread, {{"Group", list({map({{"Name", text("g")}})})}},
       R"({"Name":"g"})"},
      {"a list of two is two resources", spread,
       {{"Group", list({map({{"Name", text("g")}}), map({{"Name", text("h")}})})}},
       "parameter 'Group' cannot be represented as the properties of one AWS::Test::Thing"},
      {"a spread member without a property", spread, {{"Group", map({{"Zone", text("a")}})}},
       "parameter 'Group.Zone' has no mapping to a property on AWS::Test::Thing"},
      {"a spread member of the wrong kind", spread, {{"Group", map({{"Size", text("2")}})}},
       "parameter 'Group.Size' cannot be represented as property 'Count' on AWS::Test::Thing"},
  };
  expect_outcomes(cases);
}

// Request shapes that differ from the property's: EC2's tag specifications, of which only
// the created resource's fill its Tags; structures whose one member is the value (a
// switch, a counted list, each item of a list); members that name the resource itself.
TEST(MapAdapterProperties, ShapesTheRequestAsTheCatalogSays) {
  const std::string specs =
      R"([{"source":"Specs","target":"Tags","convert":"select","members":[)"
      R"({"source":"ResourceType","target":"","unrepresentable":{"allowed_values":["thing"]}},)"
      R"({"source":"Tags","target":"Tags","members":[["Key","Key"],["Value","Value"]]}]}])";
  const auto spec = [](const char* type, const char* key) {
    return map({{"ResourceType", text(type)},
                {"Tags", list({map({{"Key", text(key)}, {"Value", text("v")}})})}});
  };
  const std::string monitoring =
      R"([{"source":"Mon","target":"Flag","convert":"unwrap","members":[["Enabled",""]]}])";
  const std::string counted =
      R"([{"source":"L","target":"Items","convert":"unwrap","members":[["Items",""],)"
      R"({"source":"Quantity","target":"","convert":"ignore"}]}])";
  const std::string regexes =
      R"([{"source":"R","target":"Items","convert":"unwrap","members":[["RegexString",""]]}])";
  const std::string tagged =
      R"([{"source":"cfg","target":"Settings","members":[["name","Name"],)"
      R"({"source":"ResourceId","target":"","convert":"ignore"}]}])";
  const std::vector<OutcomeCase> cases = {
      {"the created resource's tags only", specs,
       {{"Specs", list({spec("volume", "a"), spec("thing", "b")})}},
       R"({"Tags":[{"Key":"b","Value":"v"}]})"},
      {"every specification of the resource, joined", specs,
       {{"Specs", list({spec("thing", "b"), spec("thing", "a")})}},
       R"({"Tags":[{"Key":"b","Value":"v"},{"Key":"a","Value":"v"}]})"},
      {"another resource's tags set nothing", specs, {{"Specs", list({spec("volume", "a")})}},
       "{}"},
      {"a selected item's unknown member", specs,
       {{"Specs", list({map({{"ResourceType", text("thing")}, {"Extra", text("x")}})})}},
       "parameter 'Specs[0].Extra' has no mapping to a property on AWS::Test::Thing"},
      {"specifications that are no list", specs, {{"Specs", spec("thing", "a")}},
       "parameter 'Specs' cannot be represented as property 'Tags' on AWS::Test::Thing"},
      {"a switch as its value", monitoring, {{"Mon", map({{"Enabled", boolean(false)}})}},
       R"({"Flag":false})"},
      {"an empty switch sets nothing", monitoring, {{"Mon", map({})}}, "{}"},
      {"a switch with another member", monitoring,
       {{"Mon", map({{"Enabled", boolean(true)}, {"Other", integer(1)}})}},
       "parameter 'Mon.Other' has no mapping to a property on AWS::Test::Thing"},
      {"a counted list as its items", counted,
       {{"L", map({{"Quantity", integer(2)}, {"Items", list({text("a"), text("b")})}})}},
       R"({"Items":["a","b"]})"},
      {"a count of none sets nothing", counted, {{"L", map({{"Quantity", integer(0)}})}}, "{}"},
      {"each item as its member", regexes,
       {{"R", list({map({{"RegexString", text("^a")}}), map({{"RegexString", text("b$")}})})}},
       R"({"Items":["^a","b$"]})"},
      {"an item without its member", regexes, {{"R", list({map({})})}},
       "parameter 'R[0]' cannot be represented as property 'Items[0]' on AWS::Test::Thing"},
      {"a member naming the resource is dropped", tagged,
       {{"cfg", map({{"ResourceId", text("grp")}, {"name", text("n")}})}},
       R"({"Settings":{"Name":"n"}})"},
  };
  expect_outcomes(cases);
}

TEST(MapAdapterProperties, SelectingWithoutAKeyIsACatalogDefect) {
  const auto got = map_adapter_properties(
      {{"Specs", list({map({})})}}, thing(),
      mapping_adapter(R"([{"source":"Specs","target":"Tags","convert":"select","members":[)"
                      R"(["Tags","Tags"]]}])"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "adapter svc:Op mapping 'Specs' -> 'Tags' selects without a key member");
}

// A deprecated parameter name that the adapter reads as another parameter's.
TEST(MapAdapterProperties, AliasesFillTheirParametersProperty) {
  auto catalog = read_operation_catalog(
      R"({"format_version":1,"adapters":[{"service":"svc","operation":"Op","phase":"create",)"
      R"("cfn_type":"AWS::Test::Thing","mappings":[["IpAddress","Name",{"max_length":7}]],)"
      R"("aliases":{"PublicIp":"IpAddress"}}]})");
  ASSERT_TRUE(catalog.ok()) << catalog.error();
  const OperationAdapter& adapter = catalog->adapters[0];
  struct AliasCase {
    const char* name;
    Params params;
    std::string expected;
  };
  const std::vector<AliasCase> cases = {
      {"the alias", {{"PublicIp", text("1.2.3.4")}}, R"({"Name":"1.2.3.4"})"},
      {"the name itself", {{"IpAddress", text("1.2.3.4")}}, R"({"Name":"1.2.3.4"})"},
      {"both", {{"PublicIp", text("1.2.3.4")}, {"IpAddress", text("1.2.3.4")}},
       "parameter 'PublicIp' repeats parameter 'IpAddress', so it has no representation as "
       "property 'Name' on AWS::Test::Thing"},
      {"a reason names the alias", {{"PublicIp", text("10.20.30.40")}},
       "parameter 'PublicIp' length 11 is above the CloudFormation maximum 7, a constraint the "
       "API does not enforce, so it has no representation as property 'Name' on "
       "AWS::Test::Thing"},
  };
  const auto metadata = thing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = map_adapter_properties(c.params, metadata, adapter);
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

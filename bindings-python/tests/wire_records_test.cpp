// The wire form of whole records: fixed layouts, and round trips of what the host sends.
#include <gtest/gtest.h>

#include "formwork/bindings_python/engine_objects.hpp"
#include "formwork/bindings_python/wire_records.hpp"
#include "formwork/common/json.hpp"
#include "wire_support.hpp"

namespace wire = formwork::bindings_python::wire;
namespace cli = formwork::validation_engine::cli;
namespace rv = formwork::template_model::resolver;
using formwork::Json;
using wire_test::hex;
using wire_test::unhex;

namespace {

// Encodes through the `Named` tag of the value's own static type, so the argument alone picks the
// record's wire form. No size hint is passed, which leaves the output vector to grow as it needs.
template <class T>
std::vector<std::uint8_t> bytes_of(const T& v) {
  return wire::encode<wire::Named<T>>(v);
}

// The text has uppercase digit pairs with one space between them, so the expected literals below
// must be spelled the same way to compare equal.
template <class T>
std::string hex_of(const T& v) {
  return hex(bytes_of(v));
}

// Decodes what `v` encodes to and encodes the result again: the same bytes come back.
template <class T>
void expect_round_trip(const T& v) {
  // The comparison is made on bytes, so `T` needs no equality operator. A field dropped in
  // decoding shows up only when the caller gave it a value that encodes differently from the
  // default, which is why the records passed in should be filled.
  const auto first = bytes_of(v);
  T back{};
  const std::string text(first.begin(), first.end());
  // `decode` answers with a message on failure and nullopt on success. A failed ASSERT leaves only
  // this helper; the calling test goes on with its next record.
  ASSERT_EQ(wire::decode<wire::Named<T>>(text, back), std::nullopt);
  EXPECT_EQ(hex(bytes_of(back)), hex(first));
}

// Guards the layout of default records: adding, removing or widening a field changes one of these
// sizes.
TEST(WireRecords, DefaultConfigurationsHaveTheirFixedSizes) {
  const auto config = bytes_of(formwork::bindings_python::ValidateConfig{});
  // The parts are checked below: 32 bytes for each of the two filters and 7 for the pseudo
  // parameter overrides make 71, which leaves 8 for the other fields.
  EXPECT_EQ(config.size(), 79u);
  // An absent optional, an empty count and false are each written as zeros, so a default that
  // became a present value would break this line even if the size stayed the same.
  EXPECT_EQ(hex(config), hex(std::vector<std::uint8_t>(79, 0)));
  // Two empty list counts of four bytes and one byte for the absent schema validator configuration
  // make nine.
  EXPECT_EQ(hex_of(formwork::validation_engine::EngineConfig{}), "00 00 00 00 00 00 00 00 00");
  // Four bytes more than the plain engine configuration, the size of one further empty list count.
  EXPECT_EQ(bytes_of(formwork::validation_engine::CompositeEngineConfig{}).size(), 13u);
  EXPECT_EQ(bytes_of(formwork::rules::RuleFilterConfig{}).size(), 32u);
  EXPECT_EQ(bytes_of(formwork::template_model::model::PseudoParameterOverrides{}).size(), 7u);
}

TEST(WireRecords, SmallRecordsHaveTheirExactBytes) {
  formwork::rules::LogicalIdFilter filter;
  filter.logical_id = "A";
  filter.entity_type = formwork::template_model::EntityType::Parameter;
  // Reads as an absent optional (00), the string "A" with its count (00 00 00 01 41), then a
  // present entity type: flag 01 and index 2 for Parameter.
  EXPECT_EQ(hex_of(filter), "00 00 00 00 01 41 01 00 00 00 02");

  const formwork::template_model::SourceSpan span{1, 2, 3, 4};
  // The option flag 01 stands once in front of the whole record, and the four numbers follow as
  // big-endian 32-bit values in declaration order.
  EXPECT_EQ(hex(wire::encode<wire::Opt<wire::Named<formwork::template_model::SourceSpan>>>(
                std::optional(span))),
            "01 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04");

  // A parameter with only its type: eight absent optionals, NoEcho false, two absent flags.
  rv::ParameterInfo param;
  param.param_type = "String";
  EXPECT_EQ(hex_of(param), "00 00 00 06 53 74 72 69 6E 67 00 00 00 00 00 00 00 00 00 00 00");

  formwork::rules::RuleInfo rule;
  rule.id = "E1";
  rule.severity = formwork::rules::Severity::Error;
  rule.description = "d";
  rule.origin = formwork::rules::RuleOrigin::Tollard;
  // In order: the id "E1", severity index 4, a single zero byte, the description "d", and origin
  // index 2. The lone zero is easy to misread as part of the description's count, which is the 00
  // 00 00 01 after it.
  EXPECT_EQ(hex_of(rule), "00 00 00 02 45 31 00 00 00 04 00 00 00 00 01 64 00 00 00 02");
}

// Each value opens with a four-byte variant number: 1 concrete, 3 map, 5 conditional, 6 reference,
// 7 dynamic, 8 typed dynamic. A reference writes its target and then its kind, where kind 2
// (GetAtt) carries an attribute name and kind 4 (DependsOn) carries nothing. A concrete null is
// two numbers, variant 1 and then the JSON null variant 1.
TEST(WireRecords, ResolvedValuesAreWrittenInFull) {
  const struct {
    rv::ResolvedValuePtr value;
    std::string bytes;
  } cases[] = {
      {rv::ResolvedValue::dynamic(""), "00 00 00 07 00 00 00 00"},
      {rv::ResolvedValue::reference("B", rv::RefKind::depends_on()),
       "00 00 00 06 00 00 00 01 42 00 00 00 04"},
      {rv::ResolvedValue::reference("B", rv::RefKind::get_att("Arn")),
       "00 00 00 06 00 00 00 01 42 00 00 00 02 00 00 00 03 41 72 6E"},
      {rv::ResolvedValue::conditional("C", rv::ResolvedValue::concrete(Json(nullptr)),
                                      rv::ResolvedValue::concrete(Json(nullptr))),
       "00 00 00 05 00 00 00 01 43 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 01"},
      {rv::ResolvedValue::typed_dynamic("r", "t"), "00 00 00 08 00 00 00 01 72 00 00 00 01 74"},
      // A Map keeps its entries in order, repeated keys included.
      {rv::ResolvedValue::map({{"b", rv::ResolvedValue::dynamic("")}, {"a", rv::ResolvedValue::dynamic("")}}),
       "00 00 00 03 00 00 00 02 00 00 00 01 62 00 00 00 07 00 00 00 00 "
       "00 00 00 01 61 00 00 00 07 00 00 00 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_of(c.value), c.bytes);
}

TEST(WireRecords, SharedSubtreesCannotBlowUpTheOutput) {
  // Each level holds the level below twice: 2^40 nodes written in full.
  auto v = rv::ResolvedValue::dynamic("x");
  // Both branches point at the same node, so memory holds one new node per level, while a writer
  // that follows each branch doubles its work per level.
  for (int i = 0; i < 40; ++i) v = rv::ResolvedValue::conditional("C", v, v);
  wire::Writer w;
  // The last argument is the budget of nodes that may be written. Passing it raises
  // `CountTooLarge`, which ends the walk long before the tree is exhausted.
  EXPECT_THROW(wire::write_resolved_value(w, v, 1000), wire::CountTooLarge);
  // Both node kinds take 9 bytes here (variant, count, one letter), so 1000 nodes come to 9000
  // bytes, under the bound of 16000. The check shows that the writer stopped near its budget and
  // did not merely throw at the end.
  EXPECT_LE(w.data().size(), 1000u * 16);
  wire::Writer small;
  auto shallow = rv::ResolvedValue::dynamic("x");
  // Eight levels give 1 + 2 + 4 + ... + 256 = 511 written nodes, which fits the same budget
  // although the subtrees are shared in the same way.
  for (int i = 0; i < 8; ++i) shallow = rv::ResolvedValue::conditional("C", shallow, shallow);
  EXPECT_NO_THROW(wire::write_resolved_value(small, shallow, 1000));  // 511 nodes
}

TEST(WireRecords, ReportsAndCommandResultsCarryTheirMarkers) {
  formwork::diagnostics::output::ValidationReport report;
  report.metadata.severity_level = formwork::rules::Severity::Info;
  const auto bytes = bytes_of(report);
  // file_path, status, version, then metadata up to severity_level, then the absent
  // budget list, 56 bytes of timings and an empty finding list.
  const std::size_t metadata = 4 + 4 + 4 + 4 + 20 + 4 + 1 + 4 + 1;
  // The metadata comes to 46 bytes and the report to 118. This has to be an ASSERT, because the
  // next line indexes into the vector.
  ASSERT_EQ(bytes.size(), 4 + 4 + 4 + metadata + 56 + 4);
  // The last metadata byte, at index 57, is the flag of the absent budget list.
  EXPECT_EQ(bytes[4 + 4 + 4 + metadata - 1], 0);

  formwork::diagnostics::output::Diagnostic finding;
  finding.rule_id = "W1";
  finding.source = formwork::rules::RuleOrigin::Tollard;
  // rule id, severity Info, empty message, origin Tollard (index 2), then the absent entity.
  EXPECT_EQ(hex_of(finding).substr(0, 56), "00 00 00 02 57 31 00 00 00 02 00 00 00 00 00 00 00 02 00");

  cli::AwsCliCommandValidation skipped;
  skipped.operation_kind = cli::AwsCliOperationKind::ReadOnly;
  skipped.status = cli::AwsCliCommandValidationStatus::Skipped;
  skipped.reason = "r";
  // kind, status, absent source, no resource types, the reason, absent report and bytes.
  EXPECT_EQ(hex_of(skipped), "00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 00 01 72 00 00");
}

TEST(WireRecords, AReportIsWrittenIntoRoomReservedOnce) {
  // Forty findings as a detailed report carries them; encoded with its hint, the report is
  // written into one allocation (the byte vector grew about a dozen times without one).
  namespace out = formwork::diagnostics::output;
  out::ValidationReport report;
  report.file_path = "templates/network.yaml";
  report.version = "1.12.1";
  for (int i = 0; i < 40; ++i) {
    out::Diagnostic d;
    d.rule_id = "E3012";
    d.severity = formwork::rules::Severity::Error;
    d.message = "Property Properties.CidrBlock of resource Subnet" + std::to_string(i) +
                " has the value 'ten' of type string where an IPv4 block is expected";
    d.entity = formwork::diagnostics::Entity{"Subnet" + std::to_string(i), formwork::diagnostics::EntityType::Resource,
                                             std::string("AWS::EC2::Subnet")};
    d.property_path = "Properties.CidrBlock";
    d.category = "Schema";
    d.start_line = d.end_line = static_cast<std::uint32_t>(10 + i);
    d.start_column = 7;
    d.end_column = 22;
    d.documentation_url = "https://docs.aws.amazon.com/AWSCloudFormation/latest/UserGuide/aws-resource-ec2-subnet.html";
    d.rule_description = "Resource property values must have the type the schema expects";
    report.diagnostics.push_back(std::move(d));
  }
  // Computed before the watch opens, so that whatever the hint itself allocates is not counted
  // against the encoding.
  const std::size_t hint = formwork::bindings_python::encoded_size_hint(report);
  std::vector<std::uint8_t> bytes;
  std::size_t allocations = 0;
  {
    wire_test::LargestAllocation watch;
    // Moving the result into the empty vector takes over its buffer and allocates nothing, so the
    // count is that of the encoding alone.
    bytes = wire::encode<wire::Named<out::ValidationReport>>(report, hint);
    allocations = watch.count();
  }
  // The hint must be an upper bound: one byte too few would make the vector grow and copy what it
  // already holds.
  EXPECT_LE(bytes.size(), hint);
  // Exactly one also rules out temporary strings or buffers on the way, since any use of operator
  // new inside the scope is counted.
  EXPECT_EQ(allocations, 1u);
  // Without room reserved, the same bytes take a growth of the vector after another.
  std::vector<std::uint8_t> grown;
  std::size_t growing = 0;
  {
    wire_test::LargestAllocation watch;
    grown = wire::encode<wire::Named<out::ValidationReport>>(report);
    growing = watch.count();
  }
  // The hint may change only how room is obtained, never the bytes.
  EXPECT_EQ(hex(grown), hex(bytes));
  // A loose lower bound, because the growth factor belongs to the standard library.
  EXPECT_GE(growing, 8u);
}

// Each record gets values unlike its defaults, with empty strings and absent optionals mixed in,
// because a round trip of defaults would hide a skipped field.
TEST(WireRecords, EverythingTheHostSendsRoundTrips) {
  formwork::bindings_python::ValidateConfig config;
  config.include.ids = {"E1", "W2"};
  config.include.id_ranges = {{"E", 3000, 3999}};
  config.exclude.logical_ids = {{std::string("E3"), "Bucket", formwork::template_model::EntityType::Output}};
  config.exclude.services = {{std::nullopt, "AWS::S3"}};
  config.exclude.resource_types = {{std::nullopt, "AWS::S3::Bucket"}};
  config.exclude.resource_ids = {{std::string("W1"), "Q"}};
  config.detail_level = formwork::diagnostics::DetailLevel::Standard;
  config.severity_level = formwork::rules::Severity::Fatal;
  config.parameter_overrides = {{"Env", "prod"}, {"A", ""}};
  config.pseudo_parameter_overrides.region = "eu-west-1";
  config.strict = true;
  config.disable_builtin_rules = false;
  expect_round_trip(config);

  cli::AwsCliCommandContext command;
  command.service_name = "s3";
  command.operation_name = "CreateBucket";
  command.parameters["Bucket"].value = std::string("b");
  // This is 2^64 - 1, which does not fit a signed 64-bit integer and so needs the unsigned
  // alternative of the value.
  command.parameters["Size"].value = std::uint64_t{18446744073709551615u};
  // The byte 255 never occurs in UTF-8, so this value would be refused if it were read as a
  // string.
  command.parameters["Body"].value = cli::AwsCliValue::Bytes{{0, 255}};
  // Nests an object inside an array and puts a float, a null, an unsupported marker, a boolean and
  // a negative integer through the recursive reader.
  command.parameters["Tags"].value = cli::AwsCliValue::Array{
      cli::AwsCliValue{cli::AwsCliValue::Object{{"k", cli::AwsCliValue{2.5}}, {"j", cli::AwsCliValue{}}}},
      cli::AwsCliValue{cli::AwsCliValue::Unsupported{"datetime"}}, cli::AwsCliValue{true},
      cli::AwsCliValue{std::int64_t{-1}}};
  command.http_method = "PUT";
  command.is_read_only = false;
  expect_round_trip(command);

  formwork::schema_validator::SchemaValidatorConfig schemas;
  schemas.additional_schemas.push_back({std::string("My::Type"), "{}"});
  // The counterpart of the entry above: the name is absent, so its flag is 0 and the schema text
  // follows at once.
  schemas.additional_schemas.push_back({std::nullopt, R"({"typeName":"A::B::C"})"});
  expect_round_trip(schemas);

  formwork::validation_engine::EngineConfig engine;
  engine.custom_rules = {{"a.cel", "rules: []"}};
  engine.guard_rules = {{"g.guard", "rule r { }"}, {"h.guard", ""}};
  engine.schema_validator_config = schemas;
  expect_round_trip(engine);
  formwork::validation_engine::CompositeEngineConfig composite;
  composite.rego_rules = {{"p.rego", "package p"}};
  // A present configuration without schemas must stay distinct from the absent one in the default
  // record.
  composite.schema_validator_config = formwork::schema_validator::SchemaValidatorConfig{};
  expect_round_trip(composite);
}

}  // namespace

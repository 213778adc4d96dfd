#pragma once
// The AWS CLI operation catalog: for one AWS CLI call (service and operation), the one
// CloudFormation resource type it creates, updates or deletes, and how its request
// parameters become that resource's properties. Read from the embedded document.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/result.hpp"

namespace formwork::validation_engine::cli {

struct AwsCliValue;

// What a call does to its resource; the stored value plus one is its AwsCliOperationKind.
enum class AdapterPhase : std::uint8_t { Create = 0, Update = 1, Delete = 2 };

// The two regular expressions of a string value.
struct PatternDivergence {
  std::string cloudformation;         // the pattern the property imposes
  std::optional<std::string> api;     // the API's own pattern, when it states one
};

// Request values the API accepts for a parameter but the property cannot hold. Every
// facet is optional; an absent facet imposes nothing.
struct UnrepresentableDomain {
  std::vector<Json> rejected_values;
  std::vector<Json> allowed_values;  // empty restricts nothing
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::optional<std::uint64_t> min_length;  // characters, items or entries
  std::optional<std::uint64_t> max_length;
  std::optional<PatternDivergence> pattern;
  std::unique_ptr<UnrepresentableDomain> items;
  std::unique_ptr<UnrepresentableDomain> tag_key;
  std::unique_ptr<UnrepresentableDomain> tag_value;
  std::vector<std::string> required_members;  // structure members the property requires

  // Why `value` falls into the domain (a reason naming the value or measure and ending
  // "a constraint the API does not enforce"), nothing when it is representable, or the
  // error of an API pattern that cannot be compiled.
  Result<std::optional<std::string>, std::string> rejection(const AwsCliValue& value) const;
};

// How a request value of another kind becomes the property's value.
enum class ValueConversion : std::uint8_t {
  None,
  Text,    // a boolean, number or UTF-8 byte string as its text (each item of a list)
  Number,  // a text holding a decimal number as that number (each item of a list)
  List,    // one scalar as a list of one item
  Item,    // a list of exactly one scalar as that scalar
  Tags,    // a map of text values as a list of Key/Value objects
  Object,  // a map as an object under the same keys
  Spread,  // a structure, or a list of one, whose members fill the resource's properties
  Split,   // a text of comma-separated items as the list of them
  Base64,  // bytes (or a text's bytes) as their Base64 text
  Select,  // a list of structures: the items whose key member is one of its allowed values
  Unwrap,  // a structure (or each of a list) whose one member is the value itself
  Ignore,  // a structure member that fills nothing (it names the resource being made)
};

// One request parameter and the resource property it fills. With `members`, the value is
// a structure (or a list of them, or with Object a map of them) whose members fill the
// object's properties one by one; with Spread, the members fill the resource's own
// properties and `target` names none. With Unwrap, the one member whose `target` is empty
// gives the value (members converted with Ignore are dropped): `{"Enabled": true}` for a
// boolean, `{"Quantity": 1, "Items": [...]}` for a list. With Select, the member whose
// `target` is empty is the key: an item of the list is taken only when the key's value
// is among that member's `allowed_values`, others are ignored; the lists the other
// member fills from the taken items are joined, and with no item taken the property is
// not set (an EC2 call's TagSpecifications, of which only the created resource's fill
// its Tags).
struct PropertyMapping {
  std::string source;  // parameter name as the API spells it
  std::string target;  // CloudFormation property name
  std::unique_ptr<UnrepresentableDomain> unrepresentable;  // null: none
  ValueConversion convert = ValueConversion::None;
  std::vector<PropertyMapping> members;  // ascending order of source
};

// One supported AWS CLI operation and the resource it acts on.
struct OperationAdapter {
  std::string service;    // CLI service name, matched without regard to ASCII case
  std::string operation;  // UpperCamelCase API name, matched exactly
  AdapterPhase phase = AdapterPhase::Create;
  std::string cfn_type;
  std::vector<PropertyMapping> mappings;      // document order
  std::vector<std::string> ignored_inputs;    // parameters the adapter leaves unmapped
  // Parameters that are another name of a mapped one (a deprecated spelling the AWS CLI
  // still offers, EC2's PublicIp for IpAddress): alias, then the mapping's source.
  std::vector<std::pair<std::string, std::string>> aliases;
};

struct OperationCatalog {
  std::uint32_t format_version = 0;
  std::vector<OperationAdapter> adapters;  // document order
};

// Nesting of arrays and objects the reader accepts, the document's own object included.
inline constexpr std::size_t CATALOG_MAX_NESTING = 127;

// Reads a catalog from its JSON text. Records are objects (unknown keys skipped) or
// arrays of their fields in declared order; the error is the reader's message.
Result<OperationCatalog, std::string> read_operation_catalog(std::string_view text);

}  // namespace formwork::validation_engine::cli

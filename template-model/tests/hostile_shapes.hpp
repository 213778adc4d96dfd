#pragma once
// Template texts of the shapes a hostile author can grow without bound inside the size limit,
// each built from a count of repeated units. The scaling tests build each at N and 4N;
// bench/hostile_bench builds each at 10 MiB.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fw_hostile {

// Two 20-byte texts whose polynomial hashes agree for one fixed public base; keys made of
// any sequence of them collide under that base too.
inline constexpr std::string_view kCollidingPair[2] = {"aaadadaaaaaaaabaaacc", "aceabacbeabcacaagbaa"};

// Key number i of a family of keys that all collide under that base: the binary digits of i
// choose between the pair, 16 digits per key.
inline std::string colliding_key(std::size_t i) {
  std::string key;
  key.reserve(20 * 16);
  for (int bit = 15; bit >= 0; --bit) key += kCollidingPair[(i >> bit) & 1];
  return key;
}

inline std::string numbered(std::string_view prefix, std::size_t i) { return std::string(prefix) + std::to_string(i); }

// Keys with colliding hashes as siblings under the template's Metadata (JSON).
inline std::string colliding_sibling_keys(std::size_t n) {
  std::string t = R"({"Resources": {"R": {"Type": "AWS::SNS::Topic"}}, "Metadata": {)";
  for (std::size_t i = 0; i < n; ++i) t += (i ? ",\"" : "\"") + colliding_key(i) + "\": 1";
  return t + "}}";
}

// n outputs, each a Ref to the one resource.
inline std::string many_outputs(std::size_t n) {
  std::string t = R"({"Resources": {"R": {"Type": "AWS::SNS::Topic"}}, "Outputs": {)";
  for (std::size_t i = 0; i < n; ++i) t += (i ? "," : "") + ("\"" + numbered("O", i) + R"(": {"Value": {"Ref": "R"}})");
  return t + "}}";
}

// n resources, each listing itself in DependsOn.
inline std::string self_depends_on(std::size_t n) {
  std::string t = R"({"Resources": {)";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = numbered("R", i);
    t += (i ? "," : "") + ("\"" + id + R"(": {"Type": "AWS::SNS::Topic", "DependsOn": ")" + id + "\"}");
  }
  return t + "}}";
}

// n serverless functions under the serverless transform.
inline std::string sam_functions(std::size_t n) {
  std::string t = R"({"Transform": "AWS::Serverless-2016-10-31", "Resources": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? "," : "") + ("\"" + numbered("F", i) +
                           R"(": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "python3.12", "Handler": "a.h", "CodeUri": "s3://b/k"}})");
  return t + "}}";
}

// n keys in the template's Metadata.
inline std::string metadata_keys(std::size_t n) {
  std::string t = R"({"Resources": {"R": {"Type": "AWS::SNS::Topic"}}, "Metadata": {)";
  for (std::size_t i = 0; i < n; ++i) t += (i ? "," : "") + ("\"" + numbered("K", i) + "\": \"v\"");
  return t + "}}";
}

// n keys in one resource's Metadata.
inline std::string resource_metadata_keys(std::size_t n) {
  std::string t = R"({"Resources": {"R": {"Type": "AWS::SNS::Topic", "Metadata": {)";
  for (std::size_t i = 0; i < n; ++i) t += (i ? "," : "") + ("\"" + numbered("K", i) + "\": \"v\"");
  return t + "}}}}";
}

// n rules, each with one assertion.
inline std::string many_rules(std::size_t n) {
  std::string t = R"({"Resources": {"R": {"Type": "AWS::SNS::Topic"}}, "Rules": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? "," : "") + ("\"" + numbered("Rule", i) + R"(": {"Assertions": [{"Assert": {"Fn::Equals": ["a", "a"]}}]})");
  return t + "}}";
}

// One mapping of n top-level keys.
inline std::string mapping_keys(std::size_t n) {
  std::string t = R"({"Resources": {"R": {"Type": "AWS::SNS::Topic"}}, "Mappings": {"M": {)";
  for (std::size_t i = 0; i < n; ++i) t += (i ? "," : "") + ("\"" + numbered("K", i) + R"(": {"V": "x"})");
  return t + "}}}";
}

// n resources with a few properties each (the rule-input document grows with them).
inline std::string many_resources(std::size_t n) {
  std::string t = R"({"Resources": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? "," : "") + ("\"" + numbered("R", i) +
                           R"(": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": "t", "Tags": [{"Key": "k", "Value": "v"}]}})");
  return t + "}}";
}

// YAML: one key holding a flow list of n scalars.
inline std::string dense_yaml_scalars(std::size_t n) {
  std::string t = "a: [";
  t.reserve(4 + 2 * n + 2);
  for (std::size_t i = 0; i < n; ++i) t += i ? ",0" : "0";
  return t + "]\n";
}

// YAML: the same key n times in one mapping.
inline std::string duplicate_keys(std::size_t n) {
  std::string t = "Resources: {}\nMetadata:\n";
  t.reserve(t.size() + 7 * n);
  for (std::size_t i = 0; i < n; ++i) t += "  a: 0\n";
  return t;
}

// JSON: the same key n times in one object.
inline std::string duplicate_json_keys(std::size_t n) {
  std::string t = R"({"Resources": {}, "Metadata": {)";
  t.reserve(t.size() + 8 * n + 2);
  for (std::size_t i = 0; i < n; ++i) t += i ? R"(,"a":0)" : R"("a":0)";
  return t + "}}";
}

// YAML: n explicit keys of 30,000 bytes, each the key of the mapping that holds the next.
inline std::string nested_explicit_keys(std::size_t n) {
  const std::string key(30000, 'k');
  std::string t = "Resources: {}\nMetadata:\n";
  std::string indent = "  ";
  for (std::size_t i = 0; i < n; ++i) {
    t += indent + "? " + key + std::to_string(i) + "\n" + indent + ":\n";
    indent += "  ";
  }
  return t + indent + "v\n";
}

// `Password` nested `depth` deep around a text, as the value of a user's LoginProfile.
inline std::string password_nest(std::size_t depth) {
  std::string t;
  for (std::size_t i = 0; i < depth; ++i) t += R"({"Password": )";
  return t + "\"hunter2\"" + std::string(depth, '}');
}

// One user whose LoginProfile nests `Password` n deep (JSON: n stays within the nesting limit).
inline std::string deep_password(std::size_t n) {
  return R"({"Resources": {"U": {"Type": "AWS::IAM::User", "Properties": {"LoginProfile": )" + password_nest(n) +
         "}}}}";
}

// n users, each with `Password` nested 100 deep.
inline std::string nested_passwords(std::size_t n) {
  const std::string nest = password_nest(100);
  std::string t = R"({"Resources": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? "," : "") + ("\"" + numbered("U", i) + R"(": {"Type": "AWS::IAM::User", "Properties": {"LoginProfile": )" +
                           nest + "}}");
  return t + "}}";
}

// A hook whose target list holds n targets of the same size, all different.
inline std::string same_size_hook_targets(std::size_t n) {
  std::string t =
      R"({"Resources": {"H": {"Type": "AWS::CloudFormation::LambdaHook", "Properties": {"TargetFilters": {"Targets": [)";
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 10 - std::min<std::size_t>(10, name.size()), '0');
    t += (i ? "," : "") +
         (R"({"TargetName": "AWS::S3::B)" + name + R"(", "Action": "CREATE", "InvocationPoint": "PRE_PROVISION"})");
  }
  return t + "]}}}}}";
}

// Two property values written as one-key mappings whose keys look like intrinsic functions
// n bytes long.
inline std::string long_function_keys(std::size_t n) {
  const std::string tail(n, 'x');
  return R"({"Resources": {"R": {"Type": "AWS::SNS::Topic", "Properties": {"A": {"Fn::)" + tail +
         R"(": 1}, "B": {"Fn::)" + tail + R"(y": 2}}}}})";
}

// A caller provider schema with n properties.
inline std::string overlay_schema_members(std::size_t n) {
  std::string t = R"({"typeName": "My::Wide::Type", "additionalProperties": false, "properties": {)";
  for (std::size_t i = 0; i < n; ++i) t += (i ? "," : "") + ("\"" + numbered("P", i) + R"(": {"type": "string"})");
  return t + "}}";
}

// A caller provider schema whose Node definition holds an anyOf of n branches, each asking
// for its own key and leading on to the next Node: a value nested k deep has n^k branch paths.
inline std::string overlay_any_of_branches(std::size_t n) {
  std::string branches;
  for (std::size_t i = 0; i < n; ++i)
    branches += (i ? "," : "") + (R"({"required": [")" + numbered("K", i) +
                                  R"("], "properties": {"Next": {"$ref": "#/definitions/Node"}}})");
  return R"({"typeName": "My::Branchy::Type", "definitions": {"Node": {"type": "object", "properties": {"Next": )"
         R"({"$ref": "#/definitions/Node"}}, "anyOf": [)" +
         branches + R"(]}}, "properties": {"Root": {"$ref": "#/definitions/Node"}}})";
}

// About 11 KB of resources of that type, each holding a Node nested 16 deep that no branch
// accepts.
inline std::string any_of_branches_template() {
  std::string nest = "{}";
  for (int i = 0; i < 16; ++i) nest = R"({"Next": )" + nest + "}";
  std::string t = R"({"Resources": {)";
  for (std::size_t i = 0; i < 40; ++i)
    t += (i ? "," : "") + ("\"" + numbered("B", i) + R"(": {"Type": "My::Branchy::Type", "Properties": {"Root": )" +
                           nest + "}}");
  return t + "}}";
}

// n caller provider schemas of one type, each adding a property and naming it read-only, as
// one JSON array.
inline std::string overlays_of_one_type(std::size_t n) {
  std::string t = "[";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = numbered("P", i);
    t += (i ? "," : "") + (R"({"typeName": "My::Merged::Type", "properties": {")" + name +
                           R"(": {"type": "string"}}, "readOnlyProperties": ["/properties/)" + name + R"("]})");
  }
  return t + "]";
}

// YAML: n keys of a thousand bytes each.
inline std::string long_yaml_keys(std::size_t n) {
  std::string t;
  for (std::size_t i = 0; i < n; ++i) t += std::string(1000, 'k') + std::to_string(i) + ": v\n";
  return t;
}

// JSON on one line: n arrays nested 125 deep (within the nesting limit), side by side.
inline std::string nested_json_arrays(std::size_t n) {
  const std::string unit = std::string(125, '[') + std::string(125, ']');
  std::string t = "{\"a\": [";
  for (std::size_t i = 0; i < n; ++i) t += (i ? "," : "") + unit;
  return t + "]}";
}

// JSON on one line: arrays nested n deep, past the nesting limit.
inline std::string json_too_deep(std::size_t n) {
  return "{\"a\": " + std::string(n, '[') + std::string(n, ']') + "}";
}

// The same in YAML flow style.
inline std::string yaml_too_deep(std::size_t n) { return "a: " + std::string(n, '[') + std::string(n, ']') + "\n"; }

// A parameter whose 60,000-byte default n resources each substitute 250 times in one Fn::Sub:
// every value stays within the per-value text cap, their total does not.
inline std::string sub_of_long_default(std::size_t n) {
  std::string uses;
  for (int i = 0; i < 250; ++i) uses += "${P}";
  std::string t = R"({"Parameters": {"P": {"Type": "String", "Default": ")" + std::string(60000, 'a') +
                  R"("}}, "Resources": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? "," : "") + ("\"" + numbered("R", i) + R"(": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Fn::Sub": ")" +
                           uses + "\"}}}");
  return t + "}}";
}

// n conditions, each an Fn::Or of ten comparisons of one parameter, and a resource under each.
inline std::string wide_or_conditions(std::size_t n) {
  std::string t = R"({"Parameters": {"P": {"Type": "String"}}, "Conditions": {)";
  for (std::size_t i = 0; i < n; ++i) {
    t += (i ? ",\"" : "\"") + numbered("C", i) + R"(": {"Fn::Or": [)";
    for (int j = 0; j < 10; ++j)
      t += (j ? "," : "") + (R"({"Fn::Equals": [{"Ref": "P"}, ")" + numbered("v", i) + "x" + std::to_string(j) + "\"]}");
    t += "]}";
  }
  t += R"(}, "Resources": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? "," : "") + ("\"" + numbered("R", i) + R"(": {"Type": "AWS::SNS::Topic", "Condition": ")" + numbered("C", i) + "\"}");
  return t + "}}";
}

// n conditions, each the Fn::Not of the one before, and a resource under the last.
inline std::string not_condition_chain(std::size_t n) {
  std::string t = R"({"Parameters": {"P": {"Type": "String"}}, "Conditions": {"C0": {"Fn::Equals": [{"Ref": "P"}, "a"]})";
  for (std::size_t i = 1; i < n; ++i)
    t += ",\"" + numbered("C", i) + R"(": {"Fn::Not": [{"Condition": ")" + numbered("C", i - 1) + "\"}]}";
  return t + R"(}, "Resources": {"R": {"Type": "AWS::SNS::Topic", "Condition": ")" + numbered("C", n > 0 ? n - 1 : 0) +
         "\"}}}";
}

// Under the serverless transform: n global environment variables and n functions that take them.
inline std::string sam_globals_product(std::size_t n) {
  std::string t = R"({"Transform": "AWS::Serverless-2016-10-31", "Globals": {"Function": {"Environment": {"Variables": {)";
  for (std::size_t i = 0; i < n; ++i) t += (i ? "," : "") + ("\"" + numbered("V", i) + "\": \"x\"");
  t += R"(}}}}, "Resources": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? "," : "") + ("\"" + numbered("F", i) +
                           R"(": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "python3.12", "Handler": "a.h", "CodeUri": "s3://b/k"}})");
  return t + "}}";
}

// Under the serverless transform: n functions that take one global environment holding a
// dynamic reference written with spaces, a password-named variable and a list of zones of an
// unknown region, next to n plain variables.
inline std::string sam_globals_with_findings(std::size_t n) {
  std::string t = R"({"Transform": "AWS::Serverless-2016-10-31", "Globals": {"Function": {"Environment": {"Variables": {)"
                  R"("Spaced": "{{ resolve:ssm:name }}", "Password": "hunter2", "Zones": {"Fn::GetAZs": "xx-nowhere-1"})";
  for (std::size_t i = 0; i < n; ++i) t += ",\"" + numbered("V", i) + "\": \"x\"";
  t += R"(}}}}, "Resources": {)";
  for (std::size_t i = 0; i < n; ++i)
    t += (i ? "," : "") + ("\"" + numbered("F", i) +
                           R"(": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "python3.12", "Handler": "a.h", "CodeUri": "s3://b/k"}})");
  return t + "}}";
}

// YAML: a reference at the bottom of n explicit keys of 30,000 bytes nested in a resource's
// property.
inline std::string nested_keys_with_reference(std::size_t n) {
  const std::string key(30000, 'k');
  std::string t = "Parameters:\n  P:\n    Type: String\nResources:\n  R:\n    Type: AWS::SNS::Topic\n    Properties:\n      Tags:\n";
  std::string indent = "        ";
  for (std::size_t i = 0; i < n; ++i) {
    t += indent + "? " + key + std::to_string(i) + "\n" + indent + ":\n";
    indent += "  ";
  }
  return t + indent + "!Ref P\n";
}

// About the unit count that makes `make(n)` `bytes` long (units of one shape are near equal).
template <class Make>
std::size_t count_for_bytes(Make&& make, std::size_t bytes) {
  const std::size_t base = make(0).size();
  const std::size_t per_unit = (make(1024).size() - base + 1023) / 1024;
  return bytes > base ? (bytes - base) / per_unit + 1 : 1;
}

}  // namespace fw_hostile

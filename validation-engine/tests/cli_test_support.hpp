#pragma once
// Small fixtures for the AWS CLI command tests: request values, a schema-facts stand-in
// holding hand-written type facts, and operation registries over catalog texts.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/validation_engine/cli/adapter_registry.hpp"
#include "formwork/validation_engine/cli/command.hpp"
#include "formwork/validation_engine/cli/schema_facts.hpp"

namespace formwork::validation_engine::cli::test {

inline AwsCliValue text(std::string s) { return AwsCliValue{std::move(s)}; }
inline AwsCliValue integer(std::int64_t v) { return AwsCliValue{v}; }
inline AwsCliValue number(double v) { return AwsCliValue{v}; }
inline AwsCliValue boolean(bool v) { return AwsCliValue{v}; }
inline AwsCliValue null_value() { return AwsCliValue{AwsCliValue::Null{}}; }
inline AwsCliValue bytes(std::string_view s) {
  return AwsCliValue{AwsCliValue::Bytes{std::vector<std::uint8_t>(s.begin(), s.end())}};
}
inline AwsCliValue list(std::vector<AwsCliValue> items) {
  return AwsCliValue{AwsCliValue::Array(std::move(items))};
}
inline AwsCliValue map(AwsCliValue::Object entries) { return AwsCliValue{std::move(entries)}; }

// Type facts written by hand: property name to kinds, plus read-only and identifier names.
class FakeSchemaFacts final : public SchemaFacts {
 public:
  FakeSchemaFacts& add(std::string type, std::map<std::string, std::set<PropertyValueType>> kinds,
                       std::set<std::string> read_only = {},
                       std::set<std::string> primary_identifier = {}) {
    ResourceSchemaMetadata m;
    m.type_name = type;
    m.property_value_types = std::move(kinds);
    m.read_only_properties = std::move(read_only);
    m.primary_identifier = std::move(primary_identifier);
    types_[std::move(type)] = std::move(m);
    return *this;
  }
  bool has_resource_type(std::string_view type_name) const override {
    return types_.count(std::string(type_name)) != 0;
  }
  std::optional<ResourceSchemaMetadata> resource_schema_metadata(
      std::string_view type_name) const override {
    const auto it = types_.find(std::string(type_name));
    if (it == types_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, ResourceSchemaMetadata> types_;
};

// A registry over a catalog text that the registry keeps alive itself.
class TextRegistry {
 public:
  explicit TextRegistry(std::string catalog_text)
      : text_(std::make_shared<std::string>(std::move(catalog_text))),
        registry_([t = text_] { return std::string_view(*t); }) {}
  const AdapterRegistry& get() const { return registry_; }
  operator const AdapterRegistry&() const { return registry_; }  // NOLINT(implicit)

 private:
  std::shared_ptr<std::string> text_;
  AdapterRegistry registry_;
};

// A catalog document of format 1 with the given adapter records (JSON texts).
inline std::string catalog_text(const std::vector<std::string>& adapters) {
  std::string out = R"({"format_version":1,"adapters":[)";
  for (std::size_t i = 0; i < adapters.size(); ++i) out += (i ? "," : "") + adapters[i];
  return out + "]}";
}

inline AwsCliCommandContext command(std::string service, std::string operation,
                                    std::unordered_map<std::string, AwsCliValue> parameters = {}) {
  AwsCliCommandContext c;
  c.service_name = std::move(service);
  c.operation_name = std::move(operation);
  c.parameters = std::move(parameters);
  return c;
}

}  // namespace formwork::validation_engine::cli::test

#include "formwork/validation_engine/cli/property_mapping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/template_model/parser/json_reader.hpp"
#include "formwork/template_model/parser/utf8.hpp"
#include "formwork/validation_engine/cli/resource_template.hpp"

namespace formwork::validation_engine::cli {

namespace {

using Kinds = std::set<PropertyValueType>;

bool admits(const Kinds& kinds, PropertyValueType kind) {
  return kinds.count(PropertyValueType::Other) != 0 || kinds.count(kind) != 0;
}

// A JSON document passed as text (a policy, a definition) for a property that takes an
// object: the object it reads as, so the template holds the document itself.
std::optional<Json> document_in_text(const Kinds& kinds, const AwsCliValue& value) {
  const auto* text = std::get_if<std::string>(&value.value);
  if (text == nullptr || kinds.count(PropertyValueType::Object) == 0) return std::nullopt;
  if (template_model::parser::utf8_error(*text)) return std::nullopt;
  auto document = template_model::parser::read_json(*text);
  if (!document || !document->is_object() ||
      !fits_template_nesting(*document, PROPERTY_VALUE_LEVEL)) {
    return std::nullopt;
  }
  return Json(std::move(*document));
}

bool is_scalar_item(const AwsCliValue& item) {
  return std::holds_alternative<bool>(item.value) ||
         std::holds_alternative<std::int64_t>(item.value) ||
         std::holds_alternative<std::uint64_t>(item.value) ||
         std::holds_alternative<double>(item.value) ||
         std::holds_alternative<std::string>(item.value);
}

// Whether a property of these kinds takes the value as it is, without any coercion.
bool accepts(const Kinds& kinds, const AwsCliValue& value) {
  return std::visit(
      [&kinds](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return admits(kinds, PropertyValueType::Boolean);
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
          return admits(kinds, PropertyValueType::Integer) ||
                 admits(kinds, PropertyValueType::Number);
        } else if constexpr (std::is_same_v<T, double>) {
          return admits(kinds, PropertyValueType::Number);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return admits(kinds, PropertyValueType::String);
        } else if constexpr (std::is_same_v<T, AwsCliValue::Array>) {
          return admits(kinds, PropertyValueType::Array) &&
                 std::all_of(v.begin(), v.end(), is_scalar_item);
        } else {
          return false;  // null, maps, bytes and unsupported values
        }
      },
      value.value);
}

// A map of text values as a list of {"Key", "Value"} objects sorted by key; nothing when
// some value is not text.
std::optional<Json> tag_list(const AwsCliValue& value) {
  const auto* entries = std::get_if<AwsCliValue::Object>(&value.value);
  if (entries == nullptr) return std::nullopt;
  std::vector<std::pair<std::string_view, std::string_view>> tags;
  tags.reserve(entries->size());
  for (const auto& [key, entry] : *entries) {
    const auto* text = std::get_if<std::string>(&entry.value);
    if (text == nullptr) return std::nullopt;
    tags.emplace_back(key, *text);
  }
  std::stable_sort(tags.begin(), tags.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Json list = Json::array();
  for (const auto& [key, text] : tags) {
    Json tag = Json::object();
    tag["Key"] = std::string(key);
    tag["Value"] = std::string(text);
    list.push_back(std::move(tag));
  }
  return list;
}

AdapterMappingOutcome rejected(std::string reason) {
  return AdapterMappingOutcome{AdapterMappingOutcome::Rejected{std::move(reason)}};
}

}  // namespace

Result<AdapterMappingOutcome, std::string> map_adapter_properties(
    const std::unordered_map<std::string, AwsCliValue>& parameters,
    const ResourceSchemaMetadata& metadata, const OperationAdapter& adapter) {
  const bool update = adapter.phase == AdapterPhase::Update;
  const auto excluded = [&](const std::string& name) {
    return metadata.read_only_properties.count(name) != 0 ||
           (update && metadata.primary_identifier.count(name) != 0);
  };

  std::unordered_set<std::string_view> seen_sources;
  std::unordered_set<std::string_view> seen_targets;
  std::unordered_set<std::string_view> consumed;
  std::map<std::string, Json> properties;  // ascending byte order of the names
  for (const PropertyMapping& mapping : adapter.mappings) {
    if (!seen_sources.insert(mapping.source).second) {
      return make_err(fmt::format("adapter {}:{} has duplicate source parameter '{}'",
                                  adapter.service, adapter.operation, mapping.source));
    }
    if (!seen_targets.insert(mapping.target).second) {
      return make_err(fmt::format("adapter {}:{} has duplicate target property '{}'",
                                  adapter.service, adapter.operation, mapping.target));
    }
    const auto kinds = metadata.property_value_types.find(mapping.target);
    if (kinds == metadata.property_value_types.end()) {
      return make_err(fmt::format("adapter {}:{} targets property '{}' which does not exist on {}",
                                  adapter.service, adapter.operation, mapping.target,
                                  adapter.cfn_type));
    }
    if (excluded(mapping.target)) {
      return make_err(fmt::format("adapter {}:{} targets excluded property '{}' on {}",
                                  adapter.service, adapter.operation, mapping.target,
                                  adapter.cfn_type));
    }
    const auto parameter = parameters.find(mapping.source);
    if (parameter == parameters.end()) continue;
    consumed.insert(mapping.source);
    const AwsCliValue& value = parameter->second;

    if (mapping.unrepresentable) {
      auto outcome = mapping.unrepresentable->rejection(value);
      if (!outcome) {
        return make_err(fmt::format(
            "adapter {}:{} mapping '{}' -> '{}' has an unevaluable unrepresentable domain: {}",
            adapter.service, adapter.operation, mapping.source, mapping.target, outcome.error()));
      }
      if (*outcome) {
        return rejected(fmt::format(
            "parameter '{}' {}, so it has no representation as property '{}' on {}",
            mapping.source, **outcome, mapping.target, adapter.cfn_type));
      }
    }

    const auto cannot_represent = [&] {
      return rejected(fmt::format("parameter '{}' cannot be represented as property '{}' on {}",
                                  mapping.source, mapping.target, adapter.cfn_type));
    };
    if (mapping.target == "Tags" && admits(kinds->second, PropertyValueType::Array)) {
      if (auto tags = tag_list(value)) {
        properties[mapping.target] = std::move(*tags);
        continue;
      }
    }
    if (auto document = document_in_text(kinds->second, value)) {
      properties[mapping.target] = std::move(*document);
      continue;
    }
    if (!accepts(kinds->second, value)) return cannot_represent();
    auto json = value.json_value();
    if (!json) return cannot_represent();
    properties[mapping.target] = std::move(*json);
  }

  // The first parameter, in byte order, that no mapping consumed and the adapter does
  // not ignore.
  std::unordered_set<std::string_view> ignored(adapter.ignored_inputs.begin(),
                                               adapter.ignored_inputs.end());
  if (update) {
    for (const auto& name : metadata.primary_identifier) ignored.insert(name);
  }
  const std::string* unmapped = nullptr;
  for (const auto& entry : parameters) {
    const std::string& name = entry.first;
    if (consumed.count(name) != 0 || ignored.count(name) != 0) continue;
    if (unmapped == nullptr || name < *unmapped) unmapped = &name;
  }
  if (unmapped != nullptr) {
    return rejected(fmt::format("parameter '{}' has no mapping to a property on {}", *unmapped,
                                adapter.cfn_type));
  }

  Json object = Json::object();
  for (auto& [name, json] : properties) object[name] = std::move(json);
  return AdapterMappingOutcome{AdapterMappingOutcome::Mapped{std::move(object)}};
}

}  // namespace formwork::validation_engine::cli

#include "formwork/validation_engine/cli/property_mapping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/template_model/parser/json_reader.hpp"
#include "formwork/template_model/parser/utf8.hpp"
#include "formwork/template_model/resolver/value_functions.hpp"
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

bool admits_json(const Kinds& kinds, const Json& json) {
  if (json.is_object()) return admits(kinds, PropertyValueType::Object);
  if (json.is_array()) return admits(kinds, PropertyValueType::Array);
  if (json.is_string()) return admits(kinds, PropertyValueType::String);
  if (json.is_boolean()) return admits(kinds, PropertyValueType::Boolean);
  if (json.is_number_float()) return admits(kinds, PropertyValueType::Number);
  if (json.is_number()) {
    return admits(kinds, PropertyValueType::Integer) || admits(kinds, PropertyValueType::Number);
  }
  return false;
}

// The text of a scalar: booleans and numbers as JSON writes them, byte strings that are
// UTF-8 as their characters.
std::optional<Json> as_text(const AwsCliValue& value) {
  return std::visit(
      [](const auto& v) -> std::optional<Json> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return Json(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          return Json(v ? "true" : "false");
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
          return Json(fmt::format("{}", v));
        } else if constexpr (std::is_same_v<T, double>) {
          if (!std::isfinite(v)) return std::nullopt;
          return Json(Json(v).dump());
        } else if constexpr (std::is_same_v<T, AwsCliValue::Bytes>) {
          std::string text(v.value.begin(), v.value.end());
          if (template_model::parser::utf8_error(text)) return std::nullopt;
          return Json(std::move(text));
        } else {
          return std::nullopt;
        }
      },
      value.value);
}

// The number a text spells in full (a JSON number, nothing around it); numbers stay.
std::optional<Json> as_number(const AwsCliValue& value) {
  if (std::holds_alternative<std::int64_t>(value.value) ||
      std::holds_alternative<std::uint64_t>(value.value) ||
      std::holds_alternative<double>(value.value)) {
    return value.json_value();
  }
  const auto* text = std::get_if<std::string>(&value.value);
  if (text == nullptr || text->empty() || text->size() > 64) return std::nullopt;
  const char first = text->front();
  const char last = text->back();
  if ((first != '-' && (first < '0' || first > '9')) || last < '0' || last > '9') {
    return std::nullopt;
  }
  auto number = template_model::parser::read_json(*text);
  if (!number || !number->is_number()) return std::nullopt;
  if (number->is_number_float() && !std::isfinite(number->get<double>())) return std::nullopt;
  return Json(std::move(*number));
}

// A scalar conversion applied to a scalar, or to every item of a list (whose items it
// refuses unless they are scalars or bytes).
std::optional<Json> convert_scalars(const AwsCliValue& value,
                                    std::optional<Json> (*convert)(const AwsCliValue&)) {
  const auto* items = std::get_if<AwsCliValue::Array>(&value.value);
  if (items == nullptr) return convert(value);
  Json list = Json::array();
  for (const AwsCliValue& item : *items) {
    auto json = convert(item);
    if (!json) return std::nullopt;
    list.push_back(std::move(*json));
  }
  return list;
}

// A scalar or a list of scalars as JSON.
std::optional<Json> plain_value(const AwsCliValue& value) {
  if (const auto* items = std::get_if<AwsCliValue::Array>(&value.value)) {
    if (!std::all_of(items->begin(), items->end(), is_scalar_item)) return std::nullopt;
  } else if (!is_scalar_item(value)) {
    return std::nullopt;
  }
  return value.json_value();
}

std::optional<Json> converted(ValueConversion conversion, const AwsCliValue& value) {
  switch (conversion) {
    case ValueConversion::None: return plain_value(value);
    case ValueConversion::Text: return convert_scalars(value, as_text);
    case ValueConversion::Number: return convert_scalars(value, as_number);
    case ValueConversion::List: {
      if (std::holds_alternative<AwsCliValue::Array>(value.value)) return plain_value(value);
      if (!is_scalar_item(value)) return std::nullopt;
      auto item = value.json_value();
      if (!item) return std::nullopt;
      Json list = Json::array();
      list.push_back(std::move(*item));
      return list;
    }
    case ValueConversion::Item: {
      const auto* items = std::get_if<AwsCliValue::Array>(&value.value);
      if (items == nullptr || items->size() != 1 || !is_scalar_item(items->front())) {
        return std::nullopt;
      }
      return items->front().json_value();
    }
    case ValueConversion::Tags: return tag_list(value);
    case ValueConversion::Spread:  // only for a whole parameter
    case ValueConversion::Select:  // these three only with members
    case ValueConversion::Unwrap:
    case ValueConversion::Ignore: return std::nullopt;
    case ValueConversion::Split: {
      const auto* text = std::get_if<std::string>(&value.value);
      if (text == nullptr) return std::nullopt;
      Json list = Json::array();
      for (auto& piece : template_model::resolver::split_pieces(*text, ",")) {
        list.push_back(std::move(piece));
      }
      return list;
    }
    case ValueConversion::Base64: {
      if (const auto* bytes = std::get_if<AwsCliValue::Bytes>(&value.value)) {
        return Json(template_model::resolver::base64_encode(std::string_view(
            reinterpret_cast<const char*>(bytes->value.data()), bytes->value.size())));
      }
      if (const auto* text = std::get_if<std::string>(&value.value)) {
        return Json(template_model::resolver::base64_encode(*text));
      }
      return std::nullopt;
    }
    case ValueConversion::Object: {
      if (!std::holds_alternative<AwsCliValue::Object>(value.value)) return std::nullopt;
      auto json = value.json_value();
      if (!json || !fits_template_nesting(*json, PROPERTY_VALUE_LEVEL)) return std::nullopt;
      return json;
    }
  }
  return std::nullopt;
}

// Fills one property (or one member of a property's object) from one request value, with
// the names of both as the messages spell them: "Config.Rules[0].Name".
class Filler {
 public:
  Filler(const OperationAdapter& adapter) : adapter_(adapter) {}  // NOLINT(implicit)

  // The value, a rejection, or the error of an unevaluable domain.
  using Filled = std::variant<Json, AdapterMappingOutcome::Rejected>;

  Result<Filled, std::string> fill(const PropertyMapping& mapping, const AwsCliValue& value,
                                   const std::string& source, const std::string& target) const {
    if (mapping.unrepresentable) {
      auto outcome = mapping.unrepresentable->rejection(value);
      if (!outcome) {
        return make_err(fmt::format(
            "adapter {}:{} mapping '{}' -> '{}' has an unevaluable unrepresentable domain: {}",
            adapter_.service, adapter_.operation, mapping.source, mapping.target,
            outcome.error()));
      }
      if (*outcome) {
        return Filled(reason(fmt::format(
            "parameter '{}' {}, so it has no representation as property '{}' on {}", source,
            **outcome, target, adapter_.cfn_type)));
      }
    }
    if (mapping.members.empty()) {
      if (auto json = converted(mapping.convert, value)) return Filled(std::move(*json));
      return Filled(cannot_represent(source, target));
    }
    if (mapping.convert == ValueConversion::Select) return select(mapping, value, source, target);
    if (const auto* entries = std::get_if<AwsCliValue::Object>(&value.value)) {
      if (mapping.convert != ValueConversion::Object) {
        return shaped(mapping, structure(mapping.members, *entries, source, target));
      }
      // A map of structures: every entry's value, under the entry's own key.
      Json object = Json::object();
      for (const auto* entry : sorted(*entries)) {
        const auto* fields = std::get_if<AwsCliValue::Object>(&entry->second.value);
        const std::string key_source = source + "." + entry->first;
        const std::string key_target = target + "." + entry->first;
        if (fields == nullptr) return Filled(cannot_represent(key_source, key_target));
        auto member = structure(mapping.members, *fields, key_source, key_target);
        if (!member || !std::holds_alternative<Json>(*member)) return member;
        object[entry->first] = std::move(std::get<Json>(*member));
      }
      return Filled(std::move(object));
    }
    const auto* items = std::get_if<AwsCliValue::Array>(&value.value);
    if (items == nullptr || mapping.convert == ValueConversion::Object) {
      return Filled(cannot_represent(source, target));
    }
    Json list = Json::array();
    for (std::size_t i = 0; i < items->size(); ++i) {
      const std::string item_source = fmt::format("{}[{}]", source, i);
      const std::string item_target = fmt::format("{}[{}]", target, i);
      const auto* fields = std::get_if<AwsCliValue::Object>(&(*items)[i].value);
      if (fields == nullptr) return Filled(cannot_represent(item_source, item_target));
      auto item = shaped(mapping, structure(mapping.members, *fields, item_source, item_target));
      if (!item || !std::holds_alternative<Json>(*item)) return item;
      if (std::get<Json>(*item).is_null()) return Filled(cannot_represent(item_source, item_target));
      list.push_back(std::move(std::get<Json>(*item)));
    }
    return Filled(std::move(list));
  }

  AdapterMappingOutcome::Rejected cannot_represent(const std::string& source,
                                                   const std::string& target) const {
    return reason(fmt::format("parameter '{}' cannot be represented as property '{}' on {}",
                              source, target, adapter_.cfn_type));
  }

  // The entries of a map in ascending byte order of their keys.
  static std::vector<const std::pair<std::string, AwsCliValue>*> sorted(
      const AwsCliValue::Object& entries) {
    std::vector<const std::pair<std::string, AwsCliValue>*> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) out.push_back(&entry);
    std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    return out;
  }

 private:
  static AdapterMappingOutcome::Rejected reason(std::string text) {
    return AdapterMappingOutcome::Rejected{std::move(text)};
  }

  // With Unwrap, the value of the structure's one member whose target is empty; null
  // when the structure leaves it out (`{"Quantity": 0}`: nothing to set).
  static Result<Filled, std::string> shaped(const PropertyMapping& mapping,
                                            Result<Filled, std::string> filled) {
    if (mapping.convert != ValueConversion::Unwrap || !filled) return filled;
    auto* object = std::get_if<Json>(&*filled);
    if (object == nullptr) return filled;
    const auto value = object->find("");
    if (value == object->end()) return Filled(Json(nullptr));
    return Filled(Json(std::move(*value)));
  }

  // A list of structures of which only the items whose key member holds an allowed value
  // count: the lists their other member fills, joined; null when no item counts.
  Result<Filled, std::string> select(const PropertyMapping& mapping, const AwsCliValue& value,
                                     const std::string& source, const std::string& target) const {
    const PropertyMapping* key = nullptr;
    const PropertyMapping* taken = nullptr;
    for (const PropertyMapping& member : mapping.members) {
      (member.target.empty() ? key : taken) = &member;
    }
    if (key == nullptr || taken == nullptr || key->unrepresentable == nullptr ||
        mapping.members.size() != 2) {
      return make_err(fmt::format("adapter {}:{} mapping '{}' -> '{}' selects without a key member",
                                  adapter_.service, adapter_.operation, mapping.source,
                                  mapping.target));
    }
    const auto& allowed = key->unrepresentable->allowed_values;
    const auto* items = std::get_if<AwsCliValue::Array>(&value.value);
    if (items == nullptr) return Filled(cannot_represent(source, target));
    Json joined = Json::array();
    bool any = false;
    for (std::size_t i = 0; i < items->size(); ++i) {
      const std::string item_source = fmt::format("{}[{}]", source, i);
      const auto* fields = std::get_if<AwsCliValue::Object>(&(*items)[i].value);
      if (fields == nullptr) return Filled(cannot_represent(item_source, target));
      const auto key_field = std::find_if(fields->begin(), fields->end(), [&](const auto& f) {
        return f.first == key->source;
      });
      const auto* key_text =
          key_field == fields->end() ? nullptr : std::get_if<std::string>(&key_field->second.value);
      if (key_text == nullptr ||
          std::find(allowed.begin(), allowed.end(), Json(*key_text)) == allowed.end()) {
        continue;  // another resource's item
      }
      any = true;
      for (const auto* field : sorted(*fields)) {
        if (field->first == key->source) continue;
        const std::string member_source = item_source + "." + field->first;
        if (field->first != taken->source) {
          return Filled(reason(fmt::format("parameter '{}' has no mapping to a property on {}",
                                           member_source, adapter_.cfn_type)));
        }
        auto filled = fill(*taken, field->second, member_source, target);
        if (!filled || !std::holds_alternative<Json>(*filled)) return filled;
        Json& list = std::get<Json>(*filled);
        if (!list.is_array()) return Filled(cannot_represent(member_source, target));
        for (auto& entry : list) joined.push_back(std::move(entry));
      }
    }
    if (!any) return Filled(Json(nullptr));
    return Filled(std::move(joined));
  }

  // A structure's members, in ascending byte order of their names, as an object whose
  // properties are in ascending byte order too.
  Result<Filled, std::string> structure(const std::vector<PropertyMapping>& members,
                                        const AwsCliValue::Object& fields,
                                        const std::string& source,
                                        const std::string& target) const {
    std::map<std::string, Json> properties;
    for (const auto* field : sorted(fields)) {
      const auto member = std::find_if(members.begin(), members.end(), [&](const auto& m) {
        return m.source == field->first;
      });
      const std::string member_source = source + "." + field->first;
      if (member == members.end()) {
        return Filled(reason(fmt::format("parameter '{}' has no mapping to a property on {}",
                                         member_source, adapter_.cfn_type)));
      }
      if (member->convert == ValueConversion::Ignore) continue;
      const std::string member_target =
          member->target.empty() ? target : target + "." + member->target;
      auto filled = fill(*member, field->second, member_source, member_target);
      if (!filled || !std::holds_alternative<Json>(*filled)) return filled;
      if (std::get<Json>(*filled).is_null()) continue;  // a shaped member that sets nothing
      properties[member->target] = std::move(std::get<Json>(*filled));
    }
    Json object = Json::object();
    for (auto& [name, json] : properties) object[name] = std::move(json);
    return Filled(std::move(object));
  }

  const OperationAdapter& adapter_;
};

}  // namespace

Result<AdapterMappingOutcome, std::string> map_adapter_properties(
    const std::unordered_map<std::string, AwsCliValue>& parameters,
    const ResourceSchemaMetadata& metadata, const OperationAdapter& adapter) {
  const bool update = adapter.phase == AdapterPhase::Update;
  const auto excluded = [&](const std::string& name) {
    return metadata.read_only_properties.count(name) != 0 ||
           (update && metadata.primary_identifier.count(name) != 0);
  };
  const Filler filler(adapter);

  std::unordered_set<std::string_view> seen_sources;
  std::unordered_set<std::string_view> seen_targets;
  std::unordered_set<std::string_view> consumed;
  std::map<std::string, Json> properties;  // ascending byte order of the names

  // The catalog defect of a mapping that fills a property, if it has one.
  const auto defect = [&](const PropertyMapping& mapping) -> std::optional<std::string> {
    if (!seen_targets.insert(mapping.target).second) {
      return fmt::format("adapter {}:{} has duplicate target property '{}'", adapter.service,
                         adapter.operation, mapping.target);
    }
    if (metadata.property_value_types.count(mapping.target) == 0) {
      return fmt::format("adapter {}:{} targets property '{}' which does not exist on {}",
                         adapter.service, adapter.operation, mapping.target, adapter.cfn_type);
    }
    if (excluded(mapping.target)) {
      return fmt::format("adapter {}:{} targets excluded property '{}' on {}", adapter.service,
                         adapter.operation, mapping.target, adapter.cfn_type);
    }
    return std::nullopt;
  };

  // Sets the mapping's property from `value`, the request's `source` (a parameter, or a
  // member of a structure whose members are the resource's properties); the rejection
  // when the property cannot hold it.
  using Rejection = std::optional<AdapterMappingOutcome::Rejected>;
  const auto set_property = [&](const PropertyMapping& mapping, const AwsCliValue& value,
                                const std::string& source) -> Result<Rejection, std::string> {
    const Kinds& kinds = metadata.property_value_types.at(mapping.target);
    if (mapping.convert != ValueConversion::None || !mapping.members.empty()) {
      // A converted value or a structure: the property takes what the conversion makes,
      // when its kinds admit it and the template can hold it.
      auto filled = filler.fill(mapping, value, source, mapping.target);
      if (!filled) return make_err(std::move(filled).error());
      if (auto* rejection = std::get_if<AdapterMappingOutcome::Rejected>(&*filled)) {
        return Rejection(std::move(*rejection));
      }
      Json& json = std::get<Json>(*filled);
      if (json.is_null()) {
        // Selected or unwrapped, the request set nothing for the property: it stays unset.
        return Rejection();
      }
      if (!admits_json(kinds, json) || !fits_template_nesting(json, PROPERTY_VALUE_LEVEL)) {
        return Rejection(filler.cannot_represent(source, mapping.target));
      }
      properties[mapping.target] = std::move(json);
      return Rejection();
    }
    if (mapping.unrepresentable) {
      auto outcome = mapping.unrepresentable->rejection(value);
      if (!outcome) {
        return make_err(fmt::format(
            "adapter {}:{} mapping '{}' -> '{}' has an unevaluable unrepresentable domain: {}",
            adapter.service, adapter.operation, mapping.source, mapping.target, outcome.error()));
      }
      if (*outcome) {
        return Rejection(AdapterMappingOutcome::Rejected{fmt::format(
            "parameter '{}' {}, so it has no representation as property '{}' on {}", source,
            **outcome, mapping.target, adapter.cfn_type)});
      }
    }
    if (mapping.target == "Tags" && admits(kinds, PropertyValueType::Array)) {
      if (auto tags = tag_list(value)) {
        properties[mapping.target] = std::move(*tags);
        return Rejection();
      }
    }
    if (auto document = document_in_text(kinds, value)) {
      properties[mapping.target] = std::move(*document);
      return Rejection();
    }
    auto json = accepts(kinds, value) ? value.json_value() : std::nullopt;
    if (!json) return Rejection(filler.cannot_represent(source, mapping.target));
    properties[mapping.target] = std::move(*json);
    return Rejection();
  };

  for (const PropertyMapping& mapping : adapter.mappings) {
    if (!seen_sources.insert(mapping.source).second) {
      return make_err(fmt::format("adapter {}:{} has duplicate source parameter '{}'",
                                  adapter.service, adapter.operation, mapping.source));
    }
    const bool spread = mapping.convert == ValueConversion::Spread;
    if (spread) {
      for (const PropertyMapping& member : mapping.members) {
        if (auto err = defect(member)) return make_err(std::move(*err));
      }
    } else if (auto err = defect(mapping)) {
      return make_err(std::move(*err));
    }
    auto parameter = parameters.find(mapping.source);
    const std::string* given = &mapping.source;  // the name the request spells
    for (const auto& [alias, source] : adapter.aliases) {
      if (source != mapping.source) continue;
      const auto other = parameters.find(alias);
      if (other == parameters.end()) continue;
      if (parameter != parameters.end()) {
        return rejected(fmt::format(
            "parameter '{}' repeats parameter '{}', so it has no representation as property "
            "'{}' on {}",
            alias, mapping.source, mapping.target, adapter.cfn_type));
      }
      parameter = other;
      given = &other->first;
    }
    if (parameter == parameters.end()) continue;
    consumed.insert(*given);
    if (!spread) {
      auto outcome = set_property(mapping, parameter->second, *given);
      if (!outcome) return make_err(std::move(outcome).error());
      if (*outcome) return AdapterMappingOutcome{std::move(**outcome)};
      continue;
    }
    // A structure (or a list of one) whose members are the resource's own properties.
    const AwsCliValue* value = &parameter->second;
    if (const auto* items = std::get_if<AwsCliValue::Array>(&value->value);
        items != nullptr && items->size() == 1) {
      value = &items->front();
    }
    const auto* fields = std::get_if<AwsCliValue::Object>(&value->value);
    if (fields == nullptr) {
      return rejected(fmt::format("parameter '{}' cannot be represented as the properties of one {}",
                                  mapping.source, adapter.cfn_type));
    }
    for (const auto* field : Filler::sorted(*fields)) {
      const std::string source = mapping.source + "." + field->first;
      const auto member = std::find_if(mapping.members.begin(), mapping.members.end(),
                                       [&](const auto& m) { return m.source == field->first; });
      if (member == mapping.members.end()) {
        return rejected(fmt::format("parameter '{}' has no mapping to a property on {}", source,
                                    adapter.cfn_type));
      }
      auto outcome = set_property(*member, field->second, source);
      if (!outcome) return make_err(std::move(outcome).error());
      if (*outcome) return AdapterMappingOutcome{std::move(**outcome)};
    }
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

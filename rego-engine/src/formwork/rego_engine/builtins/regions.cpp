#include "formwork/rego_engine/builtins/regions.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "formwork/common/json_read.hpp"
#include "formwork/common/read_once.hpp"
#include "formwork/rego_engine/builtins/alternatives.hpp"
#include "formwork/rego_engine/data_document.hpp"
#include "formwork/template_model/analyses/region_values.hpp"
#include "formwork/template_model/analyses/regions.hpp"
#include "formwork/template_model/model/hardcoded_az_queries.hpp"

namespace formwork::rego_engine::builtins {

namespace region_enums = template_model::region_enums;

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& region) {
  return region ? std::optional<std::string_view>(*region) : std::nullopt;
}

// The storage an object value shares with every copy of it: the interpreter hands policies
// copies of its data document, so this finds a document read ahead again.
// Found without reading a document whose members are read on first use.
const void* identity(const rego::Value& v) { return v.is_object() ? v.identity() : nullptr; }

using AllowedSet = std::optional<std::set<std::string_view>>;

}  // namespace

// One region-scoped document, converted once; its allowed-value sets are worked out per region
// (the empty key: every region) on first use and kept.
// One enumeration document of the data document, read into JSON on its first use: most
// validations touch a few of the twenty documents, and the engine is built without reading any.
struct EnumerationDocument {
  EnumerationDocument(rego::Value v, std::string member_name, const data_source::EmbeddedDocument* built_in)
      : value(std::move(v)), name(std::move(member_name)), source(built_in) {}

  const Json& document() const {
    return json.get([this](Json& out) -> std::optional<std::string> {
      out = source != nullptr ? read_source() : rego_to_json(value);
      return std::nullopt;
    });
  }

  const AllowedSet& allowed_values(const std::optional<std::string>& region) const {
    return allowed.get(document(), view(region));
  }

 private:
  // A built-in enumeration is read straight from its text, without reading the interpreter's
  // value. The text holds one object member named as the value; a text without that shape is
  // read through the value, which reports the fault.
  Json read_source() const {
    Json whole;
    try {
      whole = parse_json_text(source->bytes());
    } catch (const Json::exception&) {
      return rego_to_json(value);
    }
    if (!whole.is_object() || whole.size() != 1 || whole.begin().key() != name || !whole.begin()->is_object()) {
      return rego_to_json(value);
    }
    return std::move(*whole.begin());
  }

  rego::Value value;
  std::string name;
  const data_source::EmbeddedDocument* source;
  ReadOnce<Json> json;
  region_enums::FlatAllowedSets allowed;
};

struct EnumerationDocuments {
  std::unordered_map<const void*, std::unique_ptr<const EnumerationDocument>> by_identity;
  rego::Value data;  // keeps the storage the identities point into alive
};

std::shared_ptr<const EnumerationDocuments> read_enumeration_documents(const rego::Value& data) {
  if (!data.is_object()) return std::make_shared<EnumerationDocuments>();
  // Engines built over the same data document (every engine without overlay schemas shares the
  // embedded one) share one reading of it for as long as any of them lives. A reading keeps
  // its document alive, so a live entry's key names no other document.
  static std::mutex mu;
  static std::map<const void*, std::weak_ptr<const EnumerationDocuments>> readings;
  const std::lock_guard<std::mutex> lock(mu);
  auto& slot = readings[identity(data)];
  if (auto shared = slot.lock()) return shared;
  auto out = std::make_shared<EnumerationDocuments>();
  out->data = data;
  for (const auto& [key, value] : data.entries()) {
    if (!key.is_string() || !key.as_string().starts_with("aws_") || !value.is_object()) continue;
    out->by_identity.emplace(identity(value),
                             std::make_unique<EnumerationDocument>(value, key.as_string(), enumeration_source(value)));
  }
  slot = out;
  std::erase_if(readings, [](const auto& entry) { return entry.second.expired(); });
  return out;
}

namespace {

const EnumerationDocument* read_ahead(const Captured& captured, const rego::Value& document) {
  if (captured.enumerations == nullptr) return nullptr;
  const auto& table = captured.enumerations->by_identity;
  const auto it = table.find(identity(document));
  return it == table.end() ? nullptr : it->second.get();
}

}  // namespace

NativeResult input_region(const Captured&, const Args&) {
  auto region = eval_context::current_region();
  return NativeResult::of(region ? rego::Value::string(std::move(*region)) : rego::Value::null());
}

NativeResult is_valid_region(const TextCall<1>& call) {
  return NativeResult::of(rego::Value::boolean(template_model::regions::is_known_region(call.text[0])));
}

NativeResult region_flat_invalid(const Captured& captured, const Args& args) {
  const std::optional<std::string> region = eval_context::current_region();
  const auto t = texts<1>(args, 1);
  if (!t) return not_a_string();
  const std::string_view value = (*t)[0];
  const auto invalid = [&](const AllowedSet& allowed) {
    if (!allowed || allowed->contains(value)) return NativeResult::undefined();
    return NativeResult::of(rego::Value::string(region_enums::flat_invalid_message(value, view(region))));
  };
  if (const EnumerationDocument* ahead = read_ahead(captured, args[0])) return invalid(ahead->allowed_values(region));
  const Json document = general(args, 0);
  if (!document.is_object()) return NativeResult::undefined();
  return invalid(region_enums::flat_allowed_value_set(document, view(region)));
}

NativeResult region_conditional_invalid(const Captured& captured, const Args& args) {
  const std::optional<std::string> region = eval_context::current_region();
  const EnumerationDocument* ahead = read_ahead(captured, args[0]);
  const Json converted = ahead != nullptr ? Json() : general(args, 0);
  const Json& document = ahead != nullptr ? ahead->document() : converted;
  const auto property = texts<1>(args, 1);
  if (!property) return not_a_string();
  const bool engine_case_insensitive = args[2].is_bool() && args[2].as_bool();
  const auto value = texts<1>(args, 3);
  if (!value) return not_a_string();
  const Json properties = general(args, 4);
  if (!document.is_object()) return NativeResult::undefined();
  const auto mismatch = region_enums::conditional_document_mismatch(
      document, (*property)[0], engine_case_insensitive, region_enums::json_object_lookup(properties), (*value)[0],
      view(region));
  if (!mismatch) return NativeResult::undefined();
  return NativeResult::of(
      rego::Value::string(region_enums::conditional_mismatch_message((*value)[0], *mismatch, view(region))));
}

NativeResult hardcoded_azs(const ModelCall<2>& call) {
  Json out = Json::array();
  for (const auto& az : template_model::hardcoded_az::find(call.model, call.text[0], call.text[1])) {
    Json o = Json::object();
    o["path"] = az.path;
    o["zone"] = az.zone;
    o["conditions"] = conditions_json(az.scenario);
    out.push_back(std::move(o));
  }
  return answer(out);
}

}  // namespace formwork::rego_engine::builtins

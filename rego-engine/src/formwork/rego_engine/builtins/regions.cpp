#include "formwork/rego_engine/builtins/regions.hpp"

#include <optional>
#include <string>

#include "formwork/template_model/analyses/region_values.hpp"
#include "formwork/template_model/analyses/regions.hpp"
#include "formwork/template_model/model/hardcoded_az_queries.hpp"

namespace formwork::rego_engine::builtins {

namespace region_enums = template_model::region_enums;

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& region) {
  return region ? std::optional<std::string_view>(*region) : std::nullopt;
}

}  // namespace

NativeResult input_region(const Captured&, const Args&) {
  auto region = eval_context::current_region();
  return NativeResult::of(region ? rego::Value::string(std::move(*region)) : rego::Value::null());
}

NativeResult is_valid_region(const Captured&, const Args& args) {
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  return NativeResult::of(rego::Value::boolean(template_model::regions::is_known_region((*t)[0])));
}

NativeResult region_flat_invalid(const Captured&, const Args& args) {
  const std::optional<std::string> region = eval_context::current_region();
  const Json document = general(args, 0);
  const auto t = texts<1>(args, 1);
  if (!t) return not_a_string();
  const std::string_view value = (*t)[0];
  if (!document.is_object()) return NativeResult::undefined();
  const auto allowed = region_enums::flat_allowed_value_set(document, view(region));
  if (!allowed || allowed->contains(value)) return NativeResult::undefined();
  return NativeResult::of(rego::Value::string(region_enums::flat_invalid_message(value, view(region))));
}

NativeResult region_conditional_invalid(const Captured&, const Args& args) {
  const std::optional<std::string> region = eval_context::current_region();
  const Json document = general(args, 0);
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

NativeResult hardcoded_azs(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  Json out = Json::array();
  for (const auto& az : template_model::hardcoded_az::find(*m, (*t)[0], (*t)[1])) {
    Json o = Json::object();
    o["path"] = az.path;
    o["zone"] = az.zone;
    out.push_back(std::move(o));
  }
  return answer(out);
}

}  // namespace formwork::rego_engine::builtins

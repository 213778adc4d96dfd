// What a Ref names: a condition reference, a loop variable, a pseudo parameter, a declared
// parameter (overridden or not) or a resource.
#include <algorithm>

#include <fmt/format.h>

#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::resolver {

namespace {
constexpr std::string_view CONDITION_PREFIX = "Condition:";
}  // namespace

ResolvedValuePtr Resolver::lookup_ref(std::string_view name, const SourceSpan& span) {
  if (name.size() >= CONDITION_PREFIX.size() && name.substr(0, CONDITION_PREFIX.size()) == CONDITION_PREFIX) {
    return ResolvedValue::dynamic("condition reference: " +
                                  std::string(name.substr(CONDITION_PREFIX.size())));
  }
  if (!loop_bindings_.empty()) {
    auto it = loop_bindings_.find(std::string(name));
    // Values are immutable and shared: handing out the bound value is a copy.
    if (it != loop_bindings_.end()) return it->second;
  }
  if (model::is_pseudo_parameter(name)) {
    record_resolution_source("Intrinsic/Ref", /*replace=*/false);
    if (name == "AWS::NoValue") return ResolvedValue::concrete(Json(nullptr));
    return ResolvedValue::concrete(
        Json(in_.pseudo_parameter_overrides.get(name).value_or(std::string())));
  }
  if (const ParameterInfo* info = in_.parameters.find(name)) {
    const std::string key(name);
    auto ov = in_.parameter_overrides.find(name);
    const std::string* override_text =
        ov == in_.parameter_overrides.end() ? nullptr : &ov->second;
    record_edge(name, RefKind::ref(), span);
    // Built in the resolver's buffer: the record copies it only for a new entry.
    std::string& source = source_text_;
    source.assign("Parameters/").append(name);
    if (override_text != nullptr) {
      source.append("/Override");
    } else if (info->allowed_values) {
      source.append("/AllowedValues");
    } else if (info->default_value) {
      source.append("/Default");
    }
    record_resolution_source(source, /*replace=*/true);
    // Under conditions that cannot hold with the parameter at its default, the default is not
    // its value: the value is unknown, as for a parameter without one.
    if (override_text == nullptr && !info->allowed_values && info->default_value &&
        default_ruled_out_here(key, *info->default_value))
      return ResolvedValue::typed_dynamic(fmt::format("parameter {} value unknown", name), info->param_type);
    // Likewise an allowed value the conditions rule out is not its value there.
    if (override_text == nullptr && info->allowed_values && info->allowed_values->size() > 1) {
      const auto& allowed = *info->allowed_values;
      std::vector<bool> keep(allowed.size(), false);
      std::size_t kept = 0;
      for (std::size_t i = 0; i < allowed.size(); ++i) {
        keep[i] = !default_ruled_out_here(key, allowed[i]);
        if (keep[i]) ++kept;
      }
      if (kept == 1) return ResolvedValue::concrete(Json(allowed[static_cast<std::size_t>(
                                 std::find(keep.begin(), keep.end(), true) - keep.begin())]));
      if (kept != 0 && kept < allowed.size()) {
        std::string narrowed = key;
        narrowed += '\0';
        for (const bool k : keep) narrowed += k ? '1' : '0';
        if (const auto known = narrowed_values_.find(narrowed); known != narrowed_values_.end()) return known->second;
        ResolvedValuePtr value = allowed_values_enum(key, allowed, keep);
        narrowed_values_.emplace(std::move(narrowed), value);
        return value;
      }
    }
    return parameter_value(key, *info, override_text);
  }
  // An override of a name the Parameters section does not declare is ignored.
  if (in_.resource_ids.count(std::string(name)) != 0) {
    record_edge(name, RefKind::ref(), span);
    if (const ResolvedValuePtr* shared = resource_refs_.find(name)) return *shared;
    return resource_refs_.insert_or_assign(std::string(name), ResolvedValue::reference(std::string(name), RefKind::ref()));
  }
  return nullptr;
}

bool Resolver::default_ruled_out_here(const std::string& name, const std::string& default_text) {
  if (!in_.default_ruled_out || (condition_stack_.empty() && !item_condition_)) return false;
  std::string key = name;
  key += '\0';
  key += default_text;
  const auto add_to_key = [&key](const std::string& condition, bool holds) {
    key += '\0';
    key += holds ? '+' : '-';
    key += condition;
  };
  if (item_condition_) add_to_key(*item_condition_, true);
  for (const auto& [condition, holds] : condition_stack_) add_to_key(condition, holds);
  if (const auto known = ruled_out_defaults_.find(key); known != ruled_out_defaults_.end()) return known->second;
  // Branches nested on one condition both ways are never taken together: the question is then
  // asked with no conditions, which says so.
  std::optional<resolved_value::ConditionScenario> conditions(std::in_place);
  if (item_condition_) conditions->set(*item_condition_, true);
  for (const auto& [condition, holds] : condition_stack_) {
    const auto held = conditions->get(condition);
    if (held.has_value() && *held != holds) {
      conditions.reset();
      break;
    }
    if (!held) conditions->set(condition, holds);
  }
  const bool ruled_out = in_.default_ruled_out(name, default_text, conditions);
  ruled_out_defaults_.emplace(std::move(key), ruled_out);
  return ruled_out;
}

ResolvedValuePtr Resolver::parameter_value(const std::string& name, const ParameterInfo& info,
                                           const std::string* override_text) {
  auto cached = parameter_values_.find(name);
  if (cached != parameter_values_.end()) return cached->second;
  ResolvedValuePtr value;
  if (override_text != nullptr) {
    value = ResolvedValue::concrete(param_string_to_json(*override_text, info.param_type));
  } else if (info.allowed_values) {
    value = allowed_values_enum(name, *info.allowed_values, {});
  } else if (info.default_value) {
    value = ResolvedValue::concrete(param_string_to_json(*info.default_value, info.param_type));
  } else {
    value = ResolvedValue::typed_dynamic(fmt::format("parameter {} value unknown", name),
                                         info.param_type);
  }
  parameter_values_.emplace(name, value);
  return value;
}

ResolvedValuePtr Resolver::allowed_values_enum(const std::string& name, const std::vector<std::string>& allowed,
                                               const std::vector<bool>& keep) {
  // Allowed values stay strings whatever the declared type.
  std::vector<ResolvedValuePtr> variants;
  std::vector<resolved_value::ConditionScenario> implied;
  variants.reserve(allowed.size());
  implied.reserve(allowed.size());
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (!keep.empty() && !keep[i]) continue;
    variants.push_back(ResolvedValue::concrete(Json(allowed[i])));
    // One value alone decides nothing it does not decide anyway.
    implied.push_back(allowed.size() > 1 ? implied_by_value(name, allowed[i]) : resolved_value::ConditionScenario());
  }
  return ResolvedValue::enumeration(std::move(variants), std::move(implied));
}

const resolved_value::ConditionScenario& Resolver::implied_by_value(const std::string& name, const std::string& value) {
  std::string key = name;
  key += '\0';
  key += value;
  if (const auto known = implied_values_.find(key); known != implied_values_.end()) return known->second;
  resolved_value::ConditionScenario implied = in_.value_implies ? in_.value_implies(name, value)
                                                                : resolved_value::ConditionScenario();
  return implied_values_.emplace(std::move(key), std::move(implied)).first->second;
}

}  // namespace formwork::template_model::resolver

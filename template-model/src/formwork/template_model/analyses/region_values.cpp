#include "formwork/template_model/analyses/region_values.hpp"
#include "formwork/template_model/resolver/decided_branch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "formwork/common/json.hpp"
#include "formwork/common/json_member.hpp"
#include "formwork/common/text.hpp"
#include "formwork/template_model/analyses/regions.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/scenarios/value_paths.hpp"

namespace formwork::template_model::region_enums {

const Json* region_entry(const Json& document, std::string_view region) {
  const Json* entry = json_member(document, region);
  if (entry != nullptr && entry->is_string()) entry = json_member(document, entry->get_ref<const std::string&>());
  return entry != nullptr && entry->is_object() ? entry : nullptr;
}

const Json* branch_allowed_list(const Json& schema, const Json& branch, std::string_view target) {
  const Json* then = json_member(branch, "then");
  const Json* then_properties = then != nullptr ? json_member(*then, "properties") : nullptr;
  const Json* target_schema = then_properties != nullptr ? json_member(*then_properties, target) : nullptr;
  if (target_schema == nullptr) return nullptr;
  const Json* reference = json_member(*target_schema, "$ref");
  if (reference != nullptr && reference->is_string()) {
    constexpr std::string_view kDefs = "#/$defs/";
    const std::string& text = reference->get_ref<const std::string&>();
    if (!text.starts_with(kDefs)) return nullptr;
    const Json* defs = json_member(schema, "$defs");
    target_schema = defs != nullptr ? json_member(*defs, std::string_view(text).substr(kDefs.size())) : nullptr;
    if (target_schema == nullptr) return nullptr;
  }
  const Json* allowed = json_member(*target_schema, "enum");
  return allowed != nullptr && allowed->is_array() ? allowed : nullptr;
}

namespace {

// The "enum" list of a region's entry, when it is a list.
const Json* enum_list(const Json& document, std::string_view region) {
  const Json* entry = region_entry(document, region);
  if (entry == nullptr) return nullptr;
  const Json* list = json_member(*entry, "enum");
  return list != nullptr && list->is_array() ? list : nullptr;
}

std::atomic<std::size_t> flat_members_read{0};

// The documents keep their lists in ascending order, so each member is placed at the end
// without a search; any other order is still a correct set, only slower to build.
void add_strings(const Json& list, std::set<std::string_view>& out) {
  flat_members_read.fetch_add(list.size(), std::memory_order_relaxed);
  for (const Json& v : list)
    if (v.is_string()) out.insert(out.end(), v.get_ref<const std::string&>());
}

std::string quoted_list(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("'{}'", values[i]);
  }
  out += ']';
  return out;
}

std::string region_suffix(std::optional<std::string_view> region) {
  return region ? fmt::format("in '{}'", *region) : std::string("in any region");
}

// The "enum" list of one branch of `conditional` when the branch applies to the resource (null
// when it does not), with the conditions it keys on added to `conditions` when asked for.
const Json* applying_enum(const Json& conditional, const Json& branch, std::string_view target,
                          bool engine_case_insensitive, const PropertyLookup& lookup,
                          std::vector<std::pair<std::string, std::string>>* conditions) {
  const Json* when = json_member(branch, "if");
  if (when == nullptr) return nullptr;
  const Json* required = json_member(*when, "required");
  const Json* properties = json_member(*when, "properties");
  if (required == nullptr || !required->is_array() || properties == nullptr || !properties->is_object())
    return nullptr;
  for (const Json& entry : *required) {
    if (!entry.is_string()) continue;
    const std::string& name = entry.get_ref<const std::string&>();
    if (name == target) continue;
    const Json* schema = json_member(*properties, name);
    const Json* constant = schema != nullptr ? json_member(*schema, "const") : nullptr;
    if (constant == nullptr || !constant->is_string()) return nullptr;
    const PropertyText has = lookup(name);
    if (!has.text) return nullptr;
    const std::string& wanted = constant->get_ref<const std::string&>();
    const bool equal = engine_case_insensitive && name == "Engine" ? ascii_iequals(*has.text, wanted)
                                                                   : *has.text == wanted;
    if (!equal) return nullptr;
    if (conditions != nullptr) conditions->emplace_back(name, wanted);
  }
  // A property the branch maps to false must be absent from the resource.
  for (const auto& [name, schema] : properties->items()) {
    if (schema.is_boolean() && !schema.get<bool>() && lookup(name).present) return nullptr;
  }
  return branch_allowed_list(conditional, branch, target);
}

// One branch applied to the resource, or none when it does not apply.
std::optional<ConditionalBranchEnum> apply_branch(const Json& conditional, const Json& branch,
                                                  std::string_view target, bool engine_case_insensitive,
                                                  const PropertyLookup& lookup) {
  ConditionalBranchEnum out;
  const Json* allowed = applying_enum(conditional, branch, target, engine_case_insensitive, lookup, &out.conditions);
  if (allowed == nullptr) return std::nullopt;
  std::sort(out.conditions.begin(), out.conditions.end());
  for (const Json& v : *allowed)
    if (v.is_string()) out.allowed.insert(v.get<std::string>());
  return out;
}

// The value found for one row of the table in one resource, or null.
resolver::ResolvedValuePtr row_value(const model::SemanticModel& m, std::string_view id, std::string_view path) {
  if (path.find("{}") == std::string_view::npos) {
    return model::value_at(m, id, path);
  }
  const model::ResolvedResource* r = model::resource(m, id);
  if (r == nullptr) return nullptr;
  std::string_view rest = path;
  constexpr std::string_view prefix = "Properties.";
  if (rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());
  const std::size_t dot = rest.find('.');
  const resolver::ResolvedValuePtr* top = r->properties.find(rest.substr(0, dot));
  if (top == nullptr) return nullptr;
  if (dot == std::string_view::npos) return *top;
  return resolved_value::resolved_value_at_path(*top, rest.substr(dot + 1));
}

}  // namespace

std::optional<std::set<std::string_view>> flat_allowed_value_set(const Json& document,
                                                                 std::optional<std::string_view> region) {
  std::set<std::string_view> out;
  if (region) {
    const Json* list = enum_list(document, *region);
    if (list == nullptr) return std::nullopt;
    add_strings(*list, out);
    return out;
  }
  // Regions that name a shared entry lead to the same list: it is added once.
  std::vector<const Json*> added;
  for (std::string_view known : regions::KNOWN_REGIONS) {
    const Json* list = enum_list(document, known);
    if (list == nullptr || std::find(added.begin(), added.end(), list) != added.end()) continue;
    added.push_back(list);
    add_strings(*list, out);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

namespace detail {

std::size_t flat_list_members_read() { return flat_members_read.load(std::memory_order_relaxed); }

}  // namespace detail

const FlatAllowedSets::Set& FlatAllowedSets::get(const Json& document, std::optional<std::string_view> region) const {
  // A region the document does not list allows nothing; it is not kept, so the kept sets stay
  // within the document's own regions whatever regions callers name.
  static const Set none;
  if (region && enum_list(document, *region) == nullptr) return none;
  std::optional<std::string> key;
  if (region) key.emplace(*region);
  const std::lock_guard<std::mutex> lock(mu_);
  auto it = sets_.find(key);
  if (it == sets_.end()) it = sets_.emplace(std::move(key), flat_allowed_value_set(document, region)).first;
  return it->second;
}

std::string flat_invalid_message(std::string_view value, std::optional<std::string_view> region) {
  if (region) return fmt::format("'{}' is not valid for region '{}'", value, *region);
  return fmt::format("'{}' is not valid in any region", value);
}

PropertyLookup json_object_lookup(const Json& properties) {
  return [&properties](std::string_view name) {
    PropertyText out;
    const Json* v = json_member(properties, name);
    if (v == nullptr || v->is_null()) return out;
    out.present = true;
    if (v->is_string()) out.text = v->get<std::string>();
    return out;
  };
}

std::vector<ConditionalBranchEnum> conditional_branch_enums(const Json& region_document,
                                                            std::string_view target_property,
                                                            bool engine_case_insensitive,
                                                            const PropertyLookup& lookup) {
  std::vector<ConditionalBranchEnum> out;
  const Json* branches = json_member(region_document, "allOf");
  if (branches == nullptr || !branches->is_array()) return out;
  for (const Json& branch : *branches) {
    if (auto applied = apply_branch(region_document, branch, target_property, engine_case_insensitive, lookup))
      out.push_back(std::move(*applied));
  }
  return out;
}

std::optional<ConditionalEnumMismatch> invalid_branch_mismatch(const std::vector<ConditionalBranchEnum>& branches,
                                                               std::string_view value) {
  const ConditionalBranchEnum* chosen = nullptr;
  for (const ConditionalBranchEnum& b : branches) {
    if (b.allowed.count(std::string(value)) != 0) continue;
    if (chosen == nullptr || b.allowed.size() >= chosen->allowed.size()) chosen = &b;
  }
  if (chosen == nullptr) return std::nullopt;
  return ConditionalEnumMismatch{{chosen->allowed.begin(), chosen->allowed.end()}, chosen->conditions};
}

std::string conditional_invalid_message(std::string_view value, const std::vector<std::string>& allowed,
                                        std::optional<std::string_view> region) {
  return fmt::format("'{}' is not one of {} {}", value, quoted_list(allowed), region_suffix(region));
}

std::string conditional_mismatch_message(std::string_view value, const ConditionalEnumMismatch& mismatch,
                                         std::optional<std::string_view> region) {
  if (mismatch.conditions.empty()) return conditional_invalid_message(value, mismatch.allowed, region);
  std::string conditions;
  for (const auto& [name, wanted] : mismatch.conditions) {
    if (!conditions.empty()) conditions += " and ";
    conditions += fmt::format("{} is '{}'", name, wanted);
  }
  return fmt::format("'{}' is not one of {} when {} {}", value, quoted_list(mismatch.allowed), conditions,
                     region_suffix(region));
}

std::optional<ConditionalEnumMismatch> conditional_document_mismatch(const Json& document,
                                                                     std::string_view target_property,
                                                                     bool engine_case_insensitive,
                                                                     const PropertyLookup& lookup,
                                                                     std::string_view value,
                                                                     std::optional<std::string_view> region) {
  if (region) {
    const Json* entry = region_entry(document, *region);
    if (entry == nullptr) return std::nullopt;
    return invalid_branch_mismatch(conditional_branch_enums(*entry, target_property, engine_case_insensitive, lookup),
                                   value);
  }
  // Whether some region allows the value, read off the documents' lists: the allowed sets of
  // the regions are built only when none does (for the message of the finding). Regions that
  // share an entry get the same answer, so each entry is read once.
  std::vector<const Json*> read;
  const auto first_time = [&read](const Json* entry) {
    if (entry == nullptr || std::find(read.begin(), read.end(), entry) != read.end()) return false;
    read.push_back(entry);
    return true;
  };
  for (std::string_view known : regions::KNOWN_REGIONS) {
    const Json* entry = region_entry(document, known);
    if (!first_time(entry)) continue;
    const Json* branches = json_member(*entry, "allOf");
    if (branches == nullptr || !branches->is_array()) continue;
    bool applied = false;
    bool allowed = true;
    for (const Json& branch : *branches) {
      const Json* list = applying_enum(*entry, branch, target_property, engine_case_insensitive, lookup, nullptr);
      if (list == nullptr) continue;
      applied = true;
      allowed = std::any_of(list->begin(), list->end(), [&](const Json& v) {
        return v.is_string() && v.get_ref<const std::string&>() == value;
      });
      if (!allowed) break;
    }
    if (applied && allowed) return std::nullopt;
  }
  // A later region sharing an entry gives an equal mismatch, which never replaces the candidate.
  read.clear();
  std::optional<ConditionalEnumMismatch> candidate;
  for (std::string_view known : regions::KNOWN_REGIONS) {
    const Json* entry = region_entry(document, known);
    if (!first_time(entry)) continue;
    const auto branches = conditional_branch_enums(*entry, target_property, engine_case_insensitive, lookup);
    if (branches.empty()) continue;
    auto mismatch = invalid_branch_mismatch(branches, value);
    if (!mismatch) return std::nullopt;  // this region allows the value
    if (!candidate || mismatch->allowed.size() > candidate->allowed.size()) candidate = std::move(mismatch);
  }
  return candidate;
}

std::optional<std::string> resolve_enum_string(const model::SemanticModel& m, std::string_view logical_id,
                                               std::string_view path,
                                               const resolved_value::ConditionScenario& chosen) {
  resolver::ResolvedValuePtr found = model::resolve_deep(m, logical_id, path);
  if (!found) found = model::resolve(m, logical_id, path);
  if (!found) return std::nullopt;
  const resolver::ResolvedValue* v = resolver::decided_branch(found.get(), chosen);
  // A condition the scenario leaves open has no one text: neither branch is read as the value.
  if (v->is<resolver::Conditional>()) return std::nullopt;
  return enum_string(*v);
}

std::optional<std::string> enum_string(const resolver::ResolvedValue& value) {
  const resolver::ResolvedValue* v = &value;
  if (const auto* e = v->as<resolver::Enum>()) {
    v = nullptr;
    for (const auto& candidate : e->variants) {
      if (candidate->is<resolver::Concrete>()) {
        v = candidate.get();
        break;
      }
    }
    if (v == nullptr) return std::nullopt;
  }
  if (const auto* c = v->as<resolver::Concrete>()) {
    if (c->value().is_string()) return c->value().get<std::string>();
  }
  return std::nullopt;
}

PropertyLookup model_property_lookup(const model::SemanticModel& m, std::string_view logical_id,
                                     const resolved_value::ConditionScenario& chosen) {
  // Documents ask for the same few names once per branch and region, so answers are kept.
  auto seen = std::make_shared<std::map<std::string, PropertyText, std::less<>>>();
  return [&m, id = std::string(logical_id), seen, chosen](std::string_view name) {
    if (const auto it = seen->find(name); it != seen->end()) return it->second;
    const std::string path = fmt::format("Properties.{}", name);
    PropertyText out;
    out.text = resolve_enum_string(m, id, path, chosen);
    out.present = out.text.has_value() || model::has_property(m, id, path);
    seen->emplace(std::string(name), out);
    return out;
  };
}

bool any_concrete_string(const resolver::ResolvedValue& value) {
  // Depth first over lists, enumerations and both branches, without recursion.
  std::vector<const resolver::ResolvedValue*> stack{&value};
  while (!stack.empty()) {
    const resolver::ResolvedValue* v = stack.back();
    stack.pop_back();
    if (const auto* c = v->as<resolver::Concrete>()) {
      if (c->value().is_string()) return true;
    } else if (const auto* l = v->as<resolver::List>()) {
      for (const auto& item : l->items) stack.push_back(item.get());
    } else if (const auto* e = v->as<resolver::Enum>()) {
      for (const auto& variant : e->variants) stack.push_back(variant.get());
    } else if (const auto* cond = v->as<resolver::Conditional>()) {
      stack.push_back(cond->if_true.get());
      stack.push_back(cond->if_false.get());
    }
  }
  return false;
}

void collect_concrete_strings(const resolver::ResolvedValue& value, std::vector<std::string>& out) {
  // Depth first in written order, without recursion: children are pushed last first.
  std::vector<const resolver::ResolvedValue*> pending{&value};
  while (!pending.empty()) {
    const resolver::ResolvedValue* v = pending.back();
    pending.pop_back();
    if (const auto* c = v->as<resolver::Concrete>()) {
      if (c->value().is_string()) out.push_back(c->value().get<std::string>());
    } else if (const auto* list = v->as<resolver::List>()) {
      for (auto it = list->items.rbegin(); it != list->items.rend(); ++it) pending.push_back(it->get());
    } else if (const auto* e = v->as<resolver::Enum>()) {
      for (auto it = e->variants.rbegin(); it != e->variants.rend(); ++it) pending.push_back(it->get());
    } else if (const auto* cond = v->as<resolver::Conditional>()) {
      pending.push_back(cond->if_false.get());
      pending.push_back(cond->if_true.get());
    }
  }
}

bool template_has_region_scoped_value(const model::SemanticModel& m) {
  for (const RegionScopedProperty& row : REGION_SCOPED_PROPERTIES) {
    for (const std::string& id : model::resources_of_type(m, row.resource_type)) {
      const resolver::ResolvedValuePtr value = row_value(m, id, row.path);
      if (value && any_concrete_string(*value)) return true;
    }
  }
  return false;
}

}  // namespace formwork::template_model::region_enums

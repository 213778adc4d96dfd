// Block device mappings of instances, launch templates, spot fleets, launch configurations
// and OpsWorks instances: the Iops a volume type needs or ignores, instance-store device
// names, and VirtualName beside an Ebs block.
#include <fmt/format.h>
#include <re2/re2.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
using validation_engine::make_resource_diagnostic;

const re2::RE2& ephemeral_re() {
  static const re2::RE2& re = []() -> const re2::RE2& {
    auto* compiled = new re2::RE2("^ephemeral([0-9]|1[0-9]|2[0-3])$", re2::RE2::Quiet);  // never freed
    if (!compiled->ok()) throw InternalFault("Invalid EPHEMERAL_RE");
    return *compiled;
  }();
  return re;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Whether the mapping sets an Ebs block: a member that is not null (null sets nothing).
bool has_ebs(const Json& mapping) {
  const Json* ebs = member(mapping, "Ebs");
  return ebs != nullptr && !ebs->is_null();
}

bool is_ephemeral_name(const std::string& name) { return re2::RE2::PartialMatch(name, ephemeral_re()); }

std::string invalid_name_message(const std::string& name) {
  return fmt::format("'{}' is not a valid ephemeral device name. Expected format is 'ephemeralN' where N is 0-23",
                     name);
}

std::size_t wildcard_count(const std::vector<data_source::PathSegment>& segments) {
  std::size_t n = 0;
  for (const auto& segment : segments)
    if (!std::holds_alternative<data_source::PathKey>(segment)) ++n;
  return n;
}

// The key segments between the first and the second wildcard, joined by ".".
std::string inner_path(const std::vector<data_source::PathSegment>& segments) {
  std::string out;
  std::size_t seen = 0;
  for (const auto& segment : segments) {
    const auto* key = std::get_if<data_source::PathKey>(&segment);
    if (key == nullptr) {
      if (++seen == 2) break;
      continue;
    }
    if (seen != 1) continue;
    if (!out.empty()) out.push_back('.');
    out += key->name;
  }
  return out;
}

// Hands every block-device mapping of every resource the table names to `judge`: each
// alternative of each mapping (the conditions on the way to it and inside it decided), with its
// authored path and the scenario it holds under. A value known only at deployment inside a
// mapping is a marker, present but never a name or a volume type.
template <typename Judge>
void walk_mappings(const EvalContext& ctx, Judge&& judge) {
  const auto& model = *ctx.model;
  const auto judge_items = [&](const std::string& id, const std::string& list) {
    const std::size_t count = q::most_list_items(model, id, list);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string path = fmt::format("{}.{}", list, i);
      for (const auto& alternative : q::known_alternatives(model, id, path))
        if (alternative.has_parts) judge(id, alternative.value, path, alternative.scenario);
    }
  };
  for (const auto& entry : ctx.cached.rule_tables.ebs_iops_property_paths) {
    const std::size_t wildcards = wildcard_count(entry.segments);
    if (wildcards != 1 && wildcards != 2) continue;
    const std::string outer = property_path_prefix(entry.segments);
    const std::string inner = wildcards == 2 ? inner_path(entry.segments) : std::string();
    for (const std::string& id : q::resources_of_type(model, entry.resource_type)) {
      if (wildcards == 1) {
        judge_items(id, outer);
        continue;
      }
      const std::size_t count = q::most_list_items(model, id, outer);
      for (std::size_t i = 0; i < count; ++i) judge_items(id, fmt::format("{}.{}.{}", outer, i, inner));
    }
  }
}

// Iops on a volume type that ignores it, for one mapping at `path`.
void judge_iops_ignored(Findings& out, const SemanticModel& model, std::string_view logical_id, const Json& mapping,
                        std::string_view path, const std::vector<std::string>& ignored_types,
                        const ConditionScenario& scenario) {
  const Json* ebs = member(mapping, "Ebs");
  if (ebs == nullptr) return;
  // An Iops of null sets nothing, so there is nothing to ignore.
  const Json* iops = member(*ebs, "Iops");
  if (iops == nullptr || iops->is_null()) return;
  const Json* type = member(*ebs, "VolumeType");
  if (type == nullptr || !type->is_string()) return;
  const auto& text = type->get_ref<const std::string&>();
  bool ignored = false;
  for (const std::string& t : ignored_types) ignored = ignored || t == text;
  if (!ignored) return;
  out.push_back(holding_under(make_resource_diagnostic("W3671", fmt::format("Iops is ignored when VolumeType is '{}'", text),
                                                       model, logical_id, fmt::format("{}.Ebs.Iops", path)),
                              scenario));
}

// VirtualName beside an Ebs block, or not an instance-store name, for one mapping at `path`.
void judge_virtual_name(Findings& out, const SemanticModel& model, std::string_view logical_id, const Json& mapping,
                        std::string_view path, const ConditionScenario& scenario) {
  const Json* name = member(mapping, "VirtualName");
  if (name == nullptr) return;
  const std::string name_path = fmt::format("{}.VirtualName", path);
  if (has_ebs(mapping)) {
    out.push_back(holding_under(
        make_resource_diagnostic("W3698", "VirtualName is ignored when Ebs is specified", model, logical_id, name_path),
        scenario));
  } else if (name->is_string() && !is_ephemeral_name(name->get_ref<const std::string&>())) {
    out.push_back(holding_under(make_resource_diagnostic("E3715", invalid_name_message(name->get_ref<const std::string&>()),
                                                         model, logical_id, name_path),
                                scenario));
  }
}

}  // namespace

void check_bdm_iops_ignored(Findings& out, const SemanticModel& model, std::string_view logical_id,
                            const std::vector<Json>& items, std::string_view list_path,
                            const std::vector<std::string>& ignored_types) {
  for (std::size_t j = 0; j < items.size(); ++j)
    judge_iops_ignored(out, model, logical_id, items[j], fmt::format("{}.{}", list_path, j), ignored_types, {});
}

void check_bdm_virtualname_ignored(Findings& out, const SemanticModel& model, std::string_view logical_id,
                                   const std::vector<Json>& items, std::string_view list_path) {
  for (std::size_t j = 0; j < items.size(); ++j)
    judge_virtual_name(out, model, logical_id, items[j], fmt::format("{}.{}", list_path, j), {});
}

void check_bdm_iops(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  const auto& ignored = ctx.cached.rule_tables.ebs_iops_ignored_volume_types;
  if (ignored.empty()) return;
  walk_mappings(ctx, [&](const std::string& id, const Json& mapping, std::string_view path,
                         const ConditionScenario& scenario) {
    judge_iops_ignored(out, model, id, mapping, path, ignored, scenario);
  });
}

void check_block_device_iops(const EvalContext& ctx, Findings& out) {
  walk_mappings(ctx, [&](const std::string& id, const Json& mapping, std::string_view path,
                         const ConditionScenario& scenario) {
    if (const Json* ebs = member(mapping, "Ebs")) check_ebs_iops(*ctx.model, id, path, *ebs, scenario, out);
  });
}

void check_bdm_virtual_names(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  walk_mappings(ctx, [&](const std::string& id, const Json& mapping, std::string_view path,
                         const ConditionScenario& scenario) { judge_virtual_name(out, model, id, mapping, path, scenario); });
}

}  // namespace formwork::cel_engine::rules::resources_extra

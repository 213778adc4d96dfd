// Provisioned IOPS of the EBS volumes in block device mappings: the bounds of each volume
// type, and the volume types that require the setting.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/resources_extra_checks.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
using validation_engine::make_resource_diagnostic;

struct IopsBounds {
  std::string_view volume_type;
  std::int64_t minimum;
  std::int64_t maximum;
  bool required;
};

// The IOPS ranges of the Amazon EC2 API Reference, EbsBlockDevice: io1 100-64,000, io2
// 100-256,000, gp3 3,000-80,000.
constexpr IopsBounds IOPS_BOUNDS[] = {
    {"io1", 100, 64000, true},
    {"io2", 100, 256000, true},
    {"gp3", 3000, 80000, false},
};

std::size_t wildcard_count(const std::vector<data_source::PathSegment>& segments) {
  std::size_t n = 0;
  for (const auto& segment : segments)
    if (std::holds_alternative<data_source::PathAny>(segment)) ++n;
  return n;
}

// The key segments between the first and the last wildcard, joined by ".".
std::vector<std::string> inner_keys(const std::vector<data_source::PathSegment>& segments) {
  std::vector<std::string> keys;
  std::size_t wildcards = 0;
  for (const auto& segment : segments) {
    if (const auto* key = std::get_if<data_source::PathKey>(&segment)) {
      if (wildcards == 1 && !key->name.empty()) keys.push_back(key->name);
    } else if (++wildcards == 2) {
      break;
    }
  }
  return keys;
}

}  // namespace

void check_ebs_iops(const SemanticModel& model, std::string_view logical_id, std::string_view mapping_path,
                    const Json& ebs, const ConditionScenario& scenario, Findings& out) {
  if (!ebs.is_object()) return;
  const auto type_it = ebs.find("VolumeType");
  if (type_it == ebs.end() || !type_it->is_string()) return;
  const std::string& volume_type = type_it->get_ref<const std::string&>();
  const IopsBounds* bounds = nullptr;
  for (const auto& row : IOPS_BOUNDS)
    if (row.volume_type == volume_type) bounds = &row;
  if (bounds == nullptr) return;
  const std::string iops_path = fmt::format("{}.Ebs.Iops", mapping_path);
  const auto iops_it = ebs.find("Iops");
  if (iops_it == ebs.end() || iops_it->is_null()) {
    // A volume type chosen among a parameter's values is the deployment's choice, not a fault
    // of the template.
    if (bounds->required &&
        !q::is_from_parameter(model, logical_id, fmt::format("{}.Ebs.VolumeType", mapping_path)))
      out.push_back(holding_under(
          make_resource_diagnostic(
              "E3671", fmt::format("'Iops' is a required property when 'VolumeType' has a value of '{}'", volume_type),
              model, logical_id, iops_path),
          scenario));
    return;
  }
  const auto n = template_model::coercion::coerce_to_integer(*iops_it);
  if (!n) return;
  const bool literal =
      !q::is_from_parameter(model, logical_id, iops_path) && !q::is_from_intrinsic(model, logical_id, iops_path);
  if (!literal) return;
  if (*n < bounds->minimum)
    out.push_back(holding_under(make_resource_diagnostic("E3671",
                                                         fmt::format("{} is less than the minimum of {}", *n,
                                                                     bounds->minimum),
                                                         model, logical_id, iops_path),
                                scenario));
  else if (*n > bounds->maximum)
    out.push_back(holding_under(make_resource_diagnostic("E3671",
                                                         fmt::format("{} is greater than the maximum of {}", *n,
                                                                     bounds->maximum),
                                                         model, logical_id, iops_path),
                                scenario));
}

void check_block_device_iops(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& entry : ctx.cached.rule_tables.ebs_iops_property_paths) {
    const std::size_t wildcards = wildcard_count(entry.segments);
    if (wildcards != 1 && wildcards != 2) continue;
    const std::string list_path = property_path_prefix(entry.segments);
    const std::vector<std::string> inner = wildcards == 2 ? inner_keys(entry.segments) : std::vector<std::string>{};
    std::string inner_path;
    for (const auto& key : inner) {
      if (!inner_path.empty()) inner_path += '.';
      inner_path += key;
    }
    for (const std::string& id : q::resources_of_type(model, entry.resource_type)) {
      // A list with a value that only deployment determines (a reference in one mapping, say) is
      // still judged: that value is a marker, present but never a volume type or a number.
      for (const ListAlternative& alternative : list_scenarios_marking_unknown(model, id, list_path)) {
        const Json* outer = &alternative.list;
        for (std::size_t i = 0; i < outer->size(); ++i) {
          const Json& element = (*outer)[i];
          if (wildcards == 1) {
            if (!element.is_object() || !element.contains("Ebs")) continue;
            check_ebs_iops(model, id, fmt::format("{}.{}", list_path, i), element.at("Ebs"), alternative.scenario, out);
            continue;
          }
          const Json* reached = &element;
          for (const auto& key : inner) {
            if (!reached->is_object()) {
              reached = nullptr;
              break;
            }
            const auto it = reached->find(key);
            if (it == reached->end()) {
              reached = nullptr;
              break;
            }
            reached = &*it;
          }
          if (reached == nullptr || !reached->is_array()) continue;
          for (std::size_t j = 0; j < reached->size(); ++j) {
            const Json& mapping = (*reached)[j];
            if (!mapping.is_object() || !mapping.contains("Ebs")) continue;
            check_ebs_iops(model, id, fmt::format("{}.{}.{}.{}", list_path, i, inner_path, j), mapping.at("Ebs"),
                           alternative.scenario, out);
          }
        }
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

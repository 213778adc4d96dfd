// Provisioned IOPS of the EBS volumes in block device mappings: the bounds of each volume
// type, and the volume types that require the setting.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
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
  // Where the value the scenario chooses is written: inside a branch of an Fn::If, the branch.
  const auto written_at = [&](const std::string& path) {
    return q::scenario_source_path(model, logical_id, path, scenario).value_or(path);
  };
  const auto iops_it = ebs.find("Iops");
  if (iops_it == ebs.end() || iops_it->is_null()) {
    // A volume type chosen among a parameter's values is the deployment's choice, not a fault
    // of the template.
    if (bounds->required &&
        !q::is_from_parameter(model, logical_id, written_at(fmt::format("{}.Ebs.VolumeType", mapping_path))))
      out.push_back(holding_under(
          make_resource_diagnostic(
              "E3671", fmt::format("'Iops' is a required property when 'VolumeType' has a value of '{}'", volume_type),
              model, logical_id, iops_path),
          scenario));
    return;
  }
  const auto n = template_model::coercion::coerce_to_integer(*iops_it);
  if (!n) return;
  const std::string iops_source = written_at(iops_path);
  const bool literal =
      !q::is_from_parameter(model, logical_id, iops_source) && !q::is_from_intrinsic(model, logical_id, iops_source);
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

}  // namespace formwork::cel_engine::rules::resources_extra

// SSM documents: content that declares its schema version.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace coercion = template_model::coercion;
namespace rr = ref_reading;
using validation_engine::make_resource_diagnostic;

}  // namespace

// Relies on object_without_members to find the scenarios in which Content lacks schemaVersion, and
// turns each one into a finding that carries its conditions. A document whose Content is chosen by
// a condition can thus be reported for one branch and not for the other.
void check_ssm_document_schema_versions(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::SSM::Document")) {
    // Only the absence of the member matters here; the version it declares is not looked at. When
    // no scenario comes back, the document gets no finding.
    for (const auto& scenario : object_without_members(model, id, "Properties.Content", {"schemaVersion"}))
      out.push_back(holding_under(
          make_resource_diagnostic("E3051", "SSM Document Content must include 'schemaVersion'", model, id,
                                   "Properties.Content"),
          scenario));
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

// CodeBuild projects: S3 source locations, and service role references.
#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include <re2/re2.h>
#include <optional>
#include <unordered_set>
#include "formwork/common/fault.hpp"
#include "formwork/template_model/analyses/pipeline_artifacts.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rr = ref_reading;
namespace rv = template_model::resolver;
namespace artifacts = template_model::pipeline_artifacts;
using validation_engine::make_resource_diagnostic;

}  // namespace

// Checks CodeBuild projects for S3 source locations without a key and for service roles given by
// Ref although the role has a custom Path. The first check reads Type and Location as one
// combination, so a location is judged only against the type chosen with it. The second follows
// the reference to the role in the same template and joins the conditions of both resources before
// reporting.
void check_codebuild_s3_location(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::CodeBuild::Project")) {
    const std::array<q::PathRead, 2> reads{{{id, "Properties.Source.Type"}, {id, "Properties.Source.Location"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      const std::string* type = known_text(combination.values[0]);
      const std::string* location = known_text(combination.values[1]);
      // Any slash is enough: "my-bucket" is reported, "my-bucket/source.zip" is not. Source types
      // other than S3 are left alone.
      if (type == nullptr || *type != "S3" || location == nullptr || location->find('/') != std::string::npos) continue;
      out.push_back(holding_under(
          make_resource_diagnostic(
              "E3636", fmt::format("CodeBuild S3 source location '{}' must be in 'bucket/key' format", *location),
              model, id, "Properties.Source.Location", "Use format: my-bucket/path/to/source.zip"),
          combination.scenario));
    }
  }
}

// A Ref to a role yields its name without the path, whereas GetAtt Arn includes it. With Path
// "/ci/" on BuildRole, the message advises GetAtt BuildRole.Arn.
void check_codebuild_service_role_refs(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::CodeBuild::Project")) {
    // Each branch of ServiceRole written as a Ref to a role, with each Path of that role that
    // can hold with the branch.
    for (const auto& service_role : q::value_alternatives(model, id, "Properties.ServiceRole")) {
      const auto* reference = service_role.value == nullptr ? nullptr : service_role.value->as<rv::Reference>();
      // Literals and GetAtt references end here; only a Ref goes on.
      if (reference == nullptr || reference->kind.tag() != rv::RefKind::Tag::Ref) continue;
      const std::string& role = reference->target;
      const auto* target = model.resources.find(role);
      // The target may be something other than a resource, such as a parameter, so the lookup can
      // come back null.
      if (target == nullptr || target->resource_type != "AWS::IAM::Role") continue;
      for (const auto& [text, scenario] : text_alternatives(model, role, "Properties.Path")) {
        if (text == "/") continue;
        // Copied because merge changes it, and the branch's own scenario is needed again for the
        // next Path.
        ConditionScenario joined = service_role.scenario;
        const std::array<std::string_view, 2> involved{id, role};
        // Drops pairs whose conditions contradict each other, then those that cannot occur for the
        // project and the role together. The merge has to run first, since the reachability test
        // reads its result.
        if (!joined.merge(scenario) || !q::scenario_reachable_for(model, joined, involved)) continue;
        // Reported under the joined scenario, because the branch or the Path alone does not cause
        // the problem.
        out.push_back(holding_under(
            make_resource_diagnostic("E3050",
                                     fmt::format("Ref to IAM role '{}' with Path '{}' - use GetAtt {}.Arn instead",
                                                 role, text, role),
                                     model, id, "Properties.ServiceRole",
                                     "Switch from Ref to !GetAtt <Role>.Arn when Path is not '/'"),
            joined));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

// Fn::ImportValue of the stack name, Fn::GetAZs regions, unused Fn::Sub keys, pseudo
// parameters written as plain text, and Secrets Manager references where an ARN is expected.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/intrinsics.hpp"
#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/shared_walks.hpp"
#include "formwork/template_model/analyses/regions.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::intrinsics {
namespace {

namespace rr = ref_reading;
namespace serialization = template_model::serialization;
using diagnostics::Diagnostic;
using template_model::model::PathValuePair;
using template_model::model::SemanticModel;

constexpr std::string_view IMPORT_STACK_NAME = "Fn::ImportValue cannot use Ref to 'AWS::StackName'";

// A Ref target and source path that show Fn::ImportValue built from the stack name.
bool is_import_of_stack_name(std::string_view ref_target, std::string_view source_path) {
  // The path is searched as text, so a Ref at any depth below an Fn::ImportValue matches. The
  // target has to be exactly the stack name pseudo-parameter.
  return ref_target == "AWS::StackName" && source_path.find("Fn::ImportValue") != std::string_view::npos;
}

// The predicate has a side effect: the counter rises once for every key tested, whether or not it
// matches.
bool is_getazs_key(std::string_view key) {
  ++t_walked_nodes;
  return key == "Fn::GetAZs";
}

// One finding per {path, variable} entry of each resource's list `list` of observations.
template <class Make>
std::vector<Diagnostic> per_path_variable(const EvalContext& ctx,
                                          std::vector<PathValuePair> template_model::model::ResourceDiagnostics::*list,
                                          Make&& make) {
  // `list` is a pointer to member, so one loop serves several observation lists. Findings follow
  // template order by resource and then the recorded order of the entries; duplicates are kept.
  std::vector<Diagnostic> out;
  for (const auto& [logical_id, resource] : ctx.model->resources) {
    for (const PathValuePair& e : (*resource.diagnostics).*list) out.push_back(make(logical_id, e.path, e.value));
  }
  return out;
}

}  // namespace

// The stack holds pointers into `value`, so the caller has to keep it alive and unchanged until
// the scan returns.
void scan_value_for_intrinsics(std::vector<Diagnostic>& out, const SemanticModel& model, std::string_view logical_id,
                               const Json& value) {
  // Children are pushed in reverse so that they are visited in document order.
  std::vector<const Json*> stack{&value};
  while (!stack.empty()) {
    const Json* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      for (auto it = v->rbegin(); it != v->rend(); ++it) stack.push_back(&*it);
    } else if (v->is_object()) {
      // Reads as empty when the member is absent or not a string, so {"Fn::GetAZs": {"Ref":
      // "AWS::Region"}} is not judged here. A literal empty string is passed over the same way.
      const std::string_view region = rr::string_member(*v, "Fn::GetAZs");
      if (!region.empty() && !template_model::regions::is_known_region(region))
        out.push_back(validation_engine::make_resource_diagnostic(
            "E1015", fmt::format("Fn::GetAZs parameter '{}' is not a valid region", region), model, logical_id, ""));
      // The object's members are searched even after a finding, so calls nested deeper are still
      // checked.
      for (auto it = v->rbegin(); it != v->rend(); ++it) stack.push_back(&*it);
    }
  }
}

// Import findings come from edges of the reference graph, while region findings need the
// written-out property values. Outputs are checked for imports only.
std::vector<Diagnostic> eval_intrinsic_params(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const SemanticModel& model = *ctx.model;
  // A value many resources hold (a serverless global) is searched once.
  SharedWalks<bool> calling_values;
  // Tests the resolved value directly, which avoids building JSON for properties that contain no
  // such call.
  const auto holds_call = [](const template_model::resolver::ResolvedValue& v) {
    return serialization::marker_form_has_key(v, is_getazs_key);
  };
  for (const auto& [logical_id, resource] : model.resources) {
    for (const template_model::graph::Edge& edge : model.reference_graph.outgoing_edges(logical_id)) {
      if (edge.kind.tag() == RefTag::Ref && is_import_of_stack_name(edge.target, edge.source_path))
        out.push_back(
            validation_engine::make_resource_diagnostic("E1016", IMPORT_STACK_NAME, model, logical_id, edge.source_path));
    }
    // Only a property with an Fn::GetAZs member somewhere in it is written out and scanned.
    for (const auto& [name, value] : resource.properties) {
      // The null test has to come first: a property written without a value has no resolved value,
      // and the next line dereferences it.
      if (!value || !calling_values.answer(value, holds_call)) continue;
      // The temporary JSON lives until the end of this full expression, so the pointers the scan
      // keeps into it stay valid throughout.
      scan_value_for_intrinsics(out, model, logical_id, serialization::resolved_value_to_json(*value));
    }
  }

  std::string source;
  for (const auto& [name, output] : model.outputs) {
    // The graph files the edges of an output under a prefixed source name: output "VpcId" is
    // looked up as "__output__VpcId". The finding itself carries the plain name.
    source.assign("__output__").append(name);
    for (const auto* edge : model.reference_graph.outgoing(source)) {
      if (edge->kind.tag() == template_model::resolver::RefKind::Tag::Ref &&
          is_import_of_stack_name(edge->target, edge->source_path))
        out.push_back(validation_engine::make_resource_diagnostic("E1016", IMPORT_STACK_NAME, model, name,
                                                                  edge->source_path));
    }
  }
  return out;
}

std::vector<Diagnostic> eval_unused_sub_keys(const EvalContext& ctx) {
  // The lambda captures `ctx` by reference, which is fine because `per_path_variable` calls it
  // before returning and does not keep it.
  return per_path_variable(ctx, &template_model::model::ResourceDiagnostics::unused_sub_keys, [&](std::string_view id, std::string_view path, std::string_view var) {
    return validation_engine::make_resource_diagnostic(
        "W1019", fmt::format("Parameter '{}' not used in Fn::Sub template string", var), *ctx.model, id, path,
        "Remove the unused key from the Fn::Sub variable map or reference it in the template string");
  });
}

std::vector<Diagnostic> eval_raw_pseudo_params(const EvalContext& ctx) {
  return per_path_variable(ctx, &template_model::model::ResourceDiagnostics::raw_pseudo_params, [&](std::string_view id, std::string_view path, std::string_view var) {
    return validation_engine::make_resource_diagnostic(
        "W1054",
        fmt::format("Found a string '{}' that appears to be a pseudo parameter reference; use 'Ref: {}' instead", var,
                    var),
        *ctx.model, id, path, "Use Ref to reference pseudo parameters instead of embedding them as literal strings");
  });
}

std::vector<Diagnostic> eval_secretsmanager_arn(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const auto& arn_fields = ctx.cached.secretsmanager_arn_fields;
  for (const auto& [logical_id, resource] : ctx.model->resources) {
    // Each recorded path is split at its dots and compared segment by segment with the configured
    // field names.
    for (const std::string& p : resource.diagnostics->secretsmanager_ref_paths) {
      const std::string_view path = p;
      std::vector<std::string_view> segments;
      // "Settings.SecretArn" gives "Settings" and "SecretArn", and a path without a dot gives one
      // segment. The last segment is pushed before the break, so it is not lost.
      for (std::size_t start = 0;;) {
        const std::size_t dot = path.find('.', start);
        segments.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
      }
      for (const auto& field : arn_fields) {
        // Whole segments are compared, at any position in the path. A field "SecretArn" matches
        // "Settings.SecretArn.0" but not "Settings.SecretArnList".
        if (std::find(segments.begin(), segments.end(), std::string_view(field)) == segments.end()) continue;
        out.push_back(validation_engine::make_resource_diagnostic(
            "W1051", "Dynamic reference resolves the secret value but this property expects the secret ARN",
            *ctx.model, logical_id, path,
            "Use the secret ARN directly or retrieve it from Fn::GetAtt instead of using a resolve reference"));
        // Stops at the first matching field, so a path that contains two of the field names still
        // gives one finding.
        break;
      }
    }
  }
  return out;
}

}  // namespace formwork::cel_engine::rules::intrinsics

#pragma once
// The closing steps of the model build that belong to the Conditions and Rules sections, the
// serverless transform and the output references. Each function is one step of the build;
// the build calls them in its fixed order.
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/transforms/sam_transform.hpp"

namespace formwork::template_model::checks {

// ---- conditions ------------------------------------------------------------------------
// Logical ids of the resources whose type begins with "AWS::Serverless::".
std::unordered_set<std::string> serverless_ids(const model::SemanticModel& m);
// F3004 findings of the reference graph; under the serverless transform those whose cycle
// passes through a serverless resource are left out.
std::vector<ParseDefect> resource_cycle_findings(const model::SemanticModel& m, bool sam_transform);
// E8002 and E6005 over the model's resources and outputs.
void check_undefined_resource_conditions(const model::SemanticModel& m, std::vector<ParseDefect>& out);
void check_undefined_output_conditions(const model::SemanticModel& m, std::vector<ParseDefect>& out);

// ---- Metadata and Rules ----------------------------------------------------------------
// The authored JSON of a section; none when the template does not have it.
std::optional<Json> section_json(const TemplateIR& ir, NodeId section);
// `rules_json`, `template_rules`, and the rule conditions registered in the condition model.
void read_rules_section(model::SemanticModel& m);
// The structural checks of `rules_json`, then the disallowed-function walk over the section.
void check_rules_section(const TemplateIR& ir, const std::optional<Json>& rules_json,
                         std::vector<ParseDefect>& out);

// ---- serverless transform ---------------------------------------------------------------
// `sam_globals` and the merge of the Function, Api, HttpApi and SimpleTable sections into the
// resources of those types (properties they lack, with the span of the Globals entry).
void merge_sam_globals(model::SemanticModel& m);
// The logical ids the transform creates without their being written.
std::set<std::string> collect_sam_implicit_resources(const model::SemanticModel& m);
// Parameter names referenced inside the Globals section, sorted, without repeats.
std::vector<std::string> collect_globals_param_refs(const TemplateIR& ir);
// The transform errors of the template (E0001), in their order.
std::vector<ParseDefect> sam_transform_errors(const model::SemanticModel& m);
// A view of every resource for the transform checks; borrows from the model.
sam::ResourceViews resource_views(const model::SemanticModel& m);

// ---- closing ----------------------------------------------------------------------------
bool detect_cdk(const model::SemanticModel& m);
// F6101 for every output Ref naming nothing known (and no implicit serverless resource),
// sorted by output name, path and target.
void check_output_references(const model::SemanticModel& m, const resolver::Resolver& resolver,
                             std::vector<ParseDefect>& out);

}  // namespace formwork::template_model::checks

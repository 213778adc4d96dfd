// API Gateway: authorizer types a method's authorization type accepts, stages, methods and
// the deployments or authorizers they name that belong to another REST API, REST APIs without
// a name or defined by a body beside separate API resources, and stage method setting paths.
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/authored_form.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_alternatives.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include <cstdint>
#include <limits>
#include <unordered_map>
#include "formwork/cel_engine/rules/input_reading.hpp"
#include "formwork/template_model/analyses/schedule.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
using validation_engine::make_resource_diagnostic;

// Shared by the two method checks below, which must select the same resources.
constexpr std::string_view METHOD = "AWS::ApiGateway::Method";
// Read on both resources of a comparison, and also the path at which a conflict is reported on the
// target.
constexpr std::string_view REST_API_ID = "Properties.RestApiId";

// One row of the table: an authorization type and the authorizer Type values it accepts. An
// authorization type without a row is not judged at all.
struct AllowedAuthorizers {
  std::string_view authorization_type;
  std::vector<std::string> authorizer_types;
};

const std::array<AllowedAuthorizers, 2>& allowed_authorizers() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::array<AllowedAuthorizers, 2> table = {{
      {"COGNITO_USER_POOLS", {"COGNITO_USER_POOLS"}},
      {"CUSTOM", {"TOKEN", "REQUEST"}},
  }};
  return table;
}

// "{form} was expected" on `target`, when `source` and `target` name different REST APIs.
void push_rest_api_conflict(Findings& out, const SemanticModel& model, std::string_view rule_id,
                            std::string_view source, std::string_view target) {
  // The conflict is settled first, since it can be found from the followed references alone. The
  // source may then still have no authored form, and the message shows null in its place.
  if (!rest_api_ids_conflict(model, source, target)) return;
  const auto form = authored_form(model, source);
  const std::string shown = form ? template_model::message::render_value(*form) : std::string("null");
  out.push_back(make_resource_diagnostic(rule_id, fmt::format("{} was expected", shown), model, target, REST_API_ID));
}

// The form one alternative of RestApiId is written in: the literal, or the reference as
// written; none for anything else.
std::optional<Json> alternative_form(const template_model::resolver::ResolvedValuePtr& value) {
  // An absent value has no form, so callers can pass an unset alternative without a check of their
  // own.
  if (!value) return std::nullopt;
  if (const auto* ref = value->as<template_model::resolver::Reference>())
    return template_model::authored::authored_ref_form(ref->target, ref->kind);
  // Anything but a reference has a form as far as its value is known; the caller decides what an
  // empty result means.
  return q::known_value_json(*value);
}

// The same for the RestApiIds of the two resources in each combination of their branches, and
// of the branch `base` of the reference between them, that can hold: "{form} was expected" on
// `target` under that combination.
void push_rest_api_conflicts(Findings& out, const SemanticModel& model, std::string_view rule_id,
                             std::string_view source, std::string_view target, const ConditionScenario& base) {
  // The order of the reads fixes the indexes used below: values[0] belongs to the source and
  // values[1] to the target.
  const std::array<q::PathRead, 2> reads{{{source, REST_API_ID}, {target, REST_API_ID}}};
  const auto combinations = q::combined_alternatives(model, reads);
  // True when some condition has a say: the reference sits in a branch, or the RestApiIds have
  // several combinations, or their single combination carries a scenario. With an empty base and
  // one combination without a scenario, or with no combinations, the two resources are compared
  // once as a whole and the finding carries no scenario.
  const bool chosen = !base.empty() || combinations.size() > 1 ||
                      (combinations.size() == 1 && !combinations.front().scenario.empty());
  if (!chosen) {
    push_rest_api_conflict(out, model, rule_id, source, target);
    return;
  }
  const std::array<std::string_view, 2> involved{source, target};
  for (const auto& combination : combinations) {
    const auto& source_value = combination.values[0];
    const auto& target_value = combination.values[1];
    // A combination in which either side has no RestApiId leaves nothing to compare.
    if (!source_value || !target_value) continue;
    ConditionScenario joined = base;
    // Merging into a copy of base keeps one combination's choices out of the next. The merge fails
    // on a contradiction, as when base has a condition true and the combination has it false; what
    // does merge must still be reachable for both resources together.
    if (!joined.merge(combination.scenario) || !q::scenario_reachable_for(model, joined, involved)) continue;
    const auto* source_ref = source_value->as<template_model::resolver::Reference>();
    const auto* target_ref = target_value->as<template_model::resolver::Reference>();
    // A value only deployment knows (a parameter) is read in the form its branch writes it.
    const auto form_of = [&](std::string_view id, const template_model::resolver::ResolvedValuePtr& value) {
      // The value's own form comes first, then the form its branch is written in. An Enum does not
      // get this fallback: without a form of its own it stays without one, so as a source it ends
      // the comparison and as a target it yields no conflict.
      auto form = alternative_form(value);
      if (!form && !value->is<template_model::resolver::Enum>())
        form = template_model::authored::branch_authored_form(model, id, REST_API_ID, combination.scenario);
      return form;
    };
    const auto source_form = form_of(source, source_value);
    // The message quotes the source's form, so without one there is nothing to report, even when
    // the targets differ.
    if (!source_form) continue;
    bool conflict = false;
    // Two references are compared by target alone, whatever kind each is. In a mixed or literal
    // pair the JSON forms are compared instead, and a target without a form leaves conflict false.
    if (source_ref != nullptr && target_ref != nullptr) {
      conflict = source_ref->target != target_ref->target;
    } else if (const auto target_form = form_of(target, target_value)) {
      conflict = *source_form != *target_form;
    }
    if (!conflict) continue;
    // The finding carries the joined scenario, not just the combination's, so it also names the
    // branch in which the source refers to the target.
    out.push_back(holding_under(
        make_resource_diagnostic(rule_id,
                                 fmt::format("{} was expected", template_model::message::render_value(*source_form)),
                                 model, target, REST_API_ID),
        joined));
  }
}

}  // namespace

std::optional<Json> authored_ref_form(std::string_view target, const template_model::resolver::RefKind& kind) {
  return template_model::authored::authored_ref_form(target, kind);
}

// Fixes the path to RestApiId, so the logical id is all a caller supplies.
std::optional<Json> authored_form(const SemanticModel& model, std::string_view logical_id) {
  return template_model::authored::authored_form(model, logical_id, REST_API_ID);
}

// Followed targets decide when both sides have one: references to ApiA and ApiB conflict, two to
// ApiA do not. Otherwise the authored forms are compared, and a side without a form counts as no
// conflict, so an unreadable value stays silent. Swapping a and b gives the same answer.
bool rest_api_ids_conflict(const SemanticModel& model, std::string_view a, std::string_view b) {
  const auto target_a = q::follow_ref(model, a, REST_API_ID);
  const auto target_b = q::follow_ref(model, b, REST_API_ID);
  if (target_a && target_b) return *target_a != *target_b;
  const auto form_a = authored_form(model, a);
  if (!form_a) return false;
  const auto form_b = authored_form(model, b);
  if (!form_b) return false;
  return *form_a != *form_b;
}

// Pairs each method's AuthorizationType with the Type of the authorizer it refers to, in every
// combination their conditions allow. The finding lands on the authorizer's Type, not on the
// method, so two methods sharing one authorizer can each report it.
void check_method_authorizer_types(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, METHOD)) {
    const auto authorizer = q::follow_ref(model, id, "Properties.AuthorizerId");
    if (!authorizer) continue;
    const std::array<q::PathRead, 2> reads{{{id, "Properties.AuthorizationType"}, {*authorizer, "Properties.Type"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      const std::string* authorization = known_text(combination.values[0]);
      const std::string* type = known_text(combination.values[1]);
      // Both texts must be known; a missing or unresolved one is passed over.
      if (authorization == nullptr || type == nullptr) continue;
      for (const auto& row : allowed_authorizers()) {
        if (row.authorization_type != *authorization) continue;
        bool allowed = false;
        // For CUSTOM, a Type of REQUEST matches the second entry and passes, while
        // COGNITO_USER_POOLS matches neither and is reported.
        for (const auto& t : row.authorizer_types) allowed = allowed || t == *type;
        if (!allowed)
          out.push_back(holding_under(
              make_resource_diagnostic("E3708",
                                       fmt::format("'{}' is not one of {}", *type,
                                                   template_model::message::render_str_list(row.authorizer_types)),
                                       model, *authorizer, "Properties.Type"),
              combination.scenario));
        // Each authorization type has a single row, so the rest of the table cannot match.
        break;
      }
    }
  }
}

// The stage is the source, so its RestApiId is the expected one and the deployment gets the
// finding. Each deployment a condition can choose is compared under the scenario that chooses it.
void check_stage_deployment_rest_apis(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ApiGateway::Stage")) {
    for (const auto& deployment : q::reference_alternatives(model, id, "Properties.DeploymentId"))
      push_rest_api_conflicts(out, model, "E3698", id, deployment.target, deployment.scenario);
  }
}

// Works as the stage check does, with the method as source and the authorizer as the resource
// reported.
void check_method_authorizer_rest_apis(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, METHOD)) {
    for (const auto& authorizer : q::reference_alternatives(model, id, "Properties.AuthorizerId"))
      push_rest_api_conflicts(out, model, "E3699", id, authorizer.target, authorizer.scenario);
  }
}

// Any one of the three properties satisfies the rule. The finding points at Name although that
// property is absent.
void check_rest_api_names(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ApiGateway::RestApi")) {
    if (q::has_property(model, id, "Properties.Body") || q::has_property(model, id, "Properties.BodyS3Location") ||
        q::has_property(model, id, "Properties.Name"))
      continue;
    out.push_back(make_resource_diagnostic("E3660", "'Name' is required when 'Body' or 'BodyS3Location' is not provided",
                                           model, id, "Properties.Name"));
  }
}

namespace {

// Any one of these keys with a non-null value makes a method setting count as configured.
constexpr const char* METHOD_SETTING_KEYS[] = {
    "CacheDataEncrypted", "CacheTtlInSeconds", "CachingEnabled",       "DataTraceEnabled",
    "LoggingLevel",       "MetricsEnabled",    "ThrottlingBurstLimit", "ThrottlingRateLimit",
};

}  // namespace

// Judges each list position separately, and within it each alternative, so one setting can give
// several findings under different scenarios.
void check_stage_method_setting_paths(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::ApiGateway::Stage")) {
    // Each setting at its authored position, once per way the conditions choose it.
    const std::size_t count = q::most_list_items(model, id, "Properties.MethodSettings");
    for (std::size_t i = 0; i < count; ++i) {
      for (const auto& alternative : q::known_alternatives(model, id, fmt::format("Properties.MethodSettings.{}", i))) {
        const Json& setting = alternative.value;
        bool configured = false;
        for (const char* key : METHOD_SETTING_KEYS) {
          const Json* v = input::member(setting, key);
          // An explicit null counts as not set, the same as a missing key.
          if (v != nullptr && !v->is_null()) {
            configured = true;
            break;
          }
        }
        // A setting that is absent in this alternative, or that has a path but none of the listed
        // keys, needs no valid path.
        if (!alternative.present || !configured) continue;
        const Json* path = input::member(setting, "ResourcePath");
        // A path that is missing or is not plain text, such as an unresolved reference, cannot be
        // judged.
        if (path == nullptr || !path->is_string()) continue;
        const auto& text = path->get_ref<const std::string&>();
        // The empty test comes first because front() needs at least one character. An empty path
        // is therefore reported, as is "users", while "/users" passes.
        if (!text.empty() && text.front() == '/') continue;
        out.push_back(holding_under(
            make_resource_diagnostic(
                "E3723", fmt::format("ResourcePath '{}' must start with '/' when a method setting is configured", text),
                model, id, fmt::format("Properties.MethodSettings.{}.ResourcePath", i)),
            alternative.scenario));
      }
    }
  }
}

// Works in two passes: first it groups the referring resources by the REST API they name, then it
// reports on each API that has a body. The grouping must be complete before the second pass
// starts.
void check_rest_api_body_drift(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // Target logical id -> the resources whose RestApiId names it, in the order found; the
  // targets themselves in first-seen order so the findings come out the same every call.
  std::vector<std::string> targets;
  std::unordered_map<std::string, std::vector<const std::string*>> referrers;
  for (const std::string& type : ctx.cached.rule_tables.api_gateway_mixing_resource_types) {
    for (const std::string& id : q::resources_of_type(model, type)) {
      const auto target = q::follow_ref(model, id, "Properties.RestApiId");
      if (!target) continue;
      auto [it, inserted] = referrers.try_emplace(std::string(*target));
      // try_emplace adds a target once, so a second resource naming the same API extends its list
      // without repeating the target.
      if (inserted) targets.push_back(it->first);
      it->second.push_back(&id);
    }
  }
  for (const std::string& target : targets) {
    const q::ResolvedResource* api = q::resource(model, target);
    // A reference may lead to something that is not a resource, which has no properties to
    // inspect.
    if (api == nullptr) continue;
    // Each property is judged on its own: an API with both properties and three referrers gives
    // six findings, those for Body first.
    for (const char* property : {"Body", "BodyS3Location"}) {
      if (!api->properties.contains(property)) continue;
      // The lookup cannot add an entry, since each target was taken from a key of this map.
      for (const std::string* referrer : referrers[target]) {
        const q::ResolvedResource* source = q::resource(model, *referrer);
        const std::string_view source_type = source != nullptr ? std::string_view(source->resource_type) : "";
        out.push_back(make_resource_diagnostic(
            "W3660",
            fmt::format("Defining '{}' with a relation to resource '{}' of type '{}' may result in drift and "
                        "orphaned resources",
                        property, *referrer, source_type),
            model, target, fmt::format("Properties.{}", property)));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

// Smaller service checks: API Gateway stage method settings, backup lifecycles, managed
// policy statements, EventBridge schedules, locations only the package command resolves,
// REST APIs defined by a body beside separate API resources, and the resource types that
// Lambda permissions and SNS subscriptions point at.
#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formwork/cel_engine/rules/input_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/schedule.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_alternatives.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
using validation_engine::make_resource_diagnostic;

// A JSON integer that fits a signed 64-bit value.
std::optional<std::int64_t> int64_of(const Json* value) {
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    // Must come before the cast: 9223372036854775808 would turn into a negative number and then
    // compare as smaller than any real day count.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return value->get<std::int64_t>();
}

// One non-null key of these is enough for a method setting to count as configured. A setting with
// none of them isn't asked for a valid ResourcePath.
constexpr const char* METHOD_SETTING_KEYS[] = {
    "CacheDataEncrypted", "CacheTtlInSeconds", "CachingEnabled",       "DataTraceEnabled",
    "LoggingLevel",       "MetricsEnabled",    "ThrottlingBurstLimit", "ThrottlingRateLimit",
};

// Compared with the whole Principal text, and also quoted in the messages of
// check_permission_source_types.
constexpr std::string_view S3_PRINCIPAL = "s3.amazonaws.com";
constexpr std::string_view SNS_PRINCIPAL = "sns.amazonaws.com";

}  // namespace

// Walks the list by index and then the alternatives of each index, so that a finding can name both
// the position of the setting and the scenario in which it is chosen.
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
          // A key written as null sets nothing, so a setting with only a null LoggingLevel stays
          // unconfigured.
          if (v != nullptr && !v->is_null()) {
            configured = true;
            break;
          }
        }
        // The conditions can choose lists of different lengths, so an index may exist in one
        // alternative and be absent in another.
        if (!alternative.present || !configured) continue;
        const Json* path = input::member(setting, "ResourcePath");
        // A path that is missing or not text can't be judged and is passed over.
        if (path == nullptr || !path->is_string()) continue;
        const auto& text = path->get_ref<const std::string&>();
        // The empty test has to come first, since front() needs at least one character. An empty
        // path goes on to be reported, just as "pets" is, while "/pets" passes.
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

// Compares the two day counts inside one rule of one alternative, so values from different
// condition branches are not mixed.
void check_backup_cold_storage(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Backup::BackupPlan")) {
    // Every list of rules the conditions can choose, each rule as that choice writes it.
    for (const auto& rules : q::known_alternatives(model, id, "Properties.BackupPlan.BackupPlanRule")) {
      if (!rules.value.is_array()) continue;
      for (const Json& rule : rules.value) {
        const Json* lifecycle = input::member(rule, "Lifecycle");
        if (lifecycle == nullptr) continue;
        // int64_of gives nothing for a count that is missing or not an integer, and the comparison
        // needs both, so such a lifecycle is skipped.
        const auto cold = int64_of(input::member(*lifecycle, "MoveToColdStorageAfterDays"));
        const auto deletion = int64_of(input::member(*lifecycle, "DeleteAfterDays"));
        // Equal counts are reported too: 30 and 30 or 90 and 30 give a finding, while 30 and 120
        // pass.
        if (!cold || !deletion || *cold < *deletion) continue;
        out.push_back(holding_under(
            make_resource_diagnostic(
                "E3504",
                fmt::format("MoveToColdStorageAfterDays ({}) must be less than DeleteAfterDays ({})", *cold, *deletion),
                model, id, "Properties.BackupPlanRule"),
            rules.scenario));
      }
    }
  }
}

// Every finding points at the policy document as a whole, so two statements without a resource in
// one document give two findings with the same path.
void check_managed_policy_statement_resources(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::IAM::ManagedPolicy")) {
    for (const auto& document : q::known_alternatives(model, id, "Properties.PolicyDocument")) {
      const Json* statements = input::member(document.value, "Statement");
      // Only a list of statements is walked; a Statement of any other shape ends the work on this
      // alternative.
      if (statements == nullptr || !statements->is_array()) continue;
      for (const Json& statement : *statements) {
        if (!statement.is_object()) continue;
        if (input::member(statement, "Action") == nullptr) continue;
        // NotResource names resources as well, by exclusion, so either key satisfies the check.
        if (input::member(statement, "Resource") != nullptr || input::member(statement, "NotResource") != nullptr) continue;
        out.push_back(holding_under(make_resource_diagnostic("W3037", "IAM policy statement has Action but no Resource",
                                                             model, id, "Properties.PolicyDocument"),
                                    document.scenario));
      }
    }
  }
}

void check_schedule_expressions(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  constexpr std::string_view path = "Properties.ScheduleExpression";
  for (const std::string& id : q::resources_of_type(model, "AWS::Events::Rule")) {
    // An expression that comes from a parameter or an intrinsic is skipped as a whole. For the
    // others, literal_text_alternatives makes the same kind of test on the single branches.
    if (q::is_from_parameter(model, id, path) || q::is_from_intrinsic(model, id, path)) continue;
    // Every literal expression a condition can choose is judged, under its scenario.
    for (const auto& [expression, scenario] : literal_text_alternatives(model, id, path)) {
      // One expression can break several rules, and each message becomes a finding of its own with
      // the same path and scenario.
      for (const std::string& message : template_model::schedule::schedule_expression_errors(expression))
        out.push_back(holding_under(make_resource_diagnostic("E3027", message, model, id, path), scenario));
    }
  }
}

// Which properties are examined comes from the package_property_paths table, so covering another
// property means adding a table entry and not changing this code.
void check_package_only_locations(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // A template that lists this transform is exempt from the whole check, whatever its other
  // transforms are.
  for (const std::string& transform : model.transforms())
    if (transform == "AWS::Serverless-2016-10-31") return;
  for (const auto& entry : ctx.cached.rule_tables.package_property_paths) {
    // A segment that isn't a key becomes "*", so the path can stand for every item of a list, and
    // that form is also what the finding shows.
    const std::string path = full_property_path(entry.segments);
    for (const std::string& id : q::resources_of_type(model, entry.resource_type)) {
      if (q::is_from_intrinsic(model, id, path)) continue;
      for (const auto& [location, scenario] : literal_text_alternatives(model, id, path)) {
        // A location with one of these prefixes already points at something uploaded. Any other
        // literal, such as "./src", is taken for a local path and reported. The prefixes are
        // matched in lower case only.
        if (location.starts_with("s3://") || location.starts_with("https://")) continue;
        out.push_back(holding_under(
            make_resource_diagnostic("W3002", "This code may only work with 'package' cli command", model, id, path),
            scenario));
      }
    }
  }
}

// Works in two passes: the first groups the separate API resources by the REST API they refer to,
// the second looks at each such API for a body. An API without referrers is not examined, since
// its body conflicts with nothing.
void check_rest_api_body_drift(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // Target logical id -> the resources whose RestApiId names it, in the order found; the
  // targets themselves in first-seen order so the findings come out the same every call.
  std::vector<std::string> targets;
  // Holds pointers to the ids and not copies, so the ids that resources_of_type hands out must
  // outlive the first pass.
  std::unordered_map<std::string, std::vector<const std::string*>> referrers;
  for (const std::string& type : ctx.cached.rule_tables.api_gateway_mixing_resource_types) {
    for (const std::string& id : q::resources_of_type(model, type)) {
      // A RestApiId that follow_ref can't trace to a target says nothing about which API is meant,
      // so the resource is left out.
      const auto target = q::follow_ref(model, id, "Properties.RestApiId");
      if (!target) continue;
      // try_emplace leaves an existing entry alone, so inserted is true only at the first referrer
      // and the target enters targets once. Later referrers are just appended.
      auto [it, inserted] = referrers.try_emplace(std::string(*target));
      if (inserted) targets.push_back(it->first);
      it->second.push_back(&id);
    }
  }
  for (const std::string& target : targets) {
    const q::ResolvedResource* api = q::resource(model, target);
    // The target name need not belong to a resource of this template; it may, for example, be a
    // parameter.
    if (api == nullptr) continue;
    // Each property is paired with each referrer: an API with both properties and two referrers
    // gives four findings, all placed on the API and naming the referrer in the message.
    for (const char* property : {"Body", "BodyS3Location"}) {
      if (!api->properties.contains(property)) continue;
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

void check_permission_source_types(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Lambda::Permission")) {
    // Each resource a branch of SourceArn refers to, paired with each principal that can hold with it.
    for (const auto& source : q::reference_alternatives(model, id, "Properties.SourceArn")) {
      const q::ResolvedResource* resource = q::resource(model, source.target);
      if (resource == nullptr) continue;
      const std::string& type = resource->resource_type;
      for (const auto& [principal, scenario] : text_alternatives(model, id, "Properties.Principal")) {
        // SourceArn and Principal can hang on conditions that contradict each other. A bucket
        // chosen when a condition is true and a principal chosen when it is false can't occur
        // together, so the pair is dropped and no false mismatch is reported.
        const auto joined = merge_reachable_scenario_conditions(model, id, source.scenario, scenario);
        if (!joined) continue;
        std::optional<std::string> message;
        // Only these two principals imply a resource type. Any other principal leaves message
        // empty, as does a matching pair.
        if (principal == S3_PRINCIPAL && type != "AWS::S3::Bucket") {
          message = fmt::format("SourceArn references '{}' (type '{}') but Principal '{}' expects an S3 Bucket",
                                source.target, type, S3_PRINCIPAL);
        } else if (principal == SNS_PRINCIPAL && type != "AWS::SNS::Topic") {
          message = fmt::format("SourceArn references '{}' (type '{}') but Principal '{}' expects an SNS Topic",
                                source.target, type, SNS_PRINCIPAL);
        }
        if (message)
          out.push_back(holding_under(make_resource_diagnostic("W3664", *message, model, id, "Properties.SourceArn"),
                                      *joined));
      }
    }
  }
}

// Follows the same pattern as check_permission_source_types: two endpoints and two protocols give
// up to four pairs, and only those whose scenarios can hold together are judged.
void check_subscription_endpoint_types(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::SNS::Subscription")) {
    // Each resource a branch of Endpoint refers to, paired with each protocol that can hold with it.
    for (const auto& endpoint : q::reference_alternatives(model, id, "Properties.Endpoint")) {
      const q::ResolvedResource* resource = q::resource(model, endpoint.target);
      if (resource == nullptr) continue;
      const std::string& type = resource->resource_type;
      for (const auto& [protocol, scenario] : text_alternatives(model, id, "Properties.Protocol")) {
        const auto joined = merge_reachable_scenario_conditions(model, id, endpoint.scenario, scenario);
        if (!joined) continue;
        std::optional<std::string> message;
        // Only "lambda" and "sqs" tie the endpoint to one resource type here. A "lambda"
        // subscription that refers to a queue is reported, while other protocols pass without
        // judgement.
        if (protocol == "lambda" && type != "AWS::Lambda::Function") {
          message = fmt::format("Endpoint references '{}' (type '{}') but Protocol 'lambda' expects a Lambda Function",
                                endpoint.target, type);
        } else if (protocol == "sqs" && type != "AWS::SQS::Queue") {
          message = fmt::format("Endpoint references '{}' (type '{}') but Protocol 'sqs' expects an SQS Queue",
                                endpoint.target, type);
        }
        // The finding carries the joined scenario, because the mismatch exists only while both
        // choices hold.
        if (message)
          out.push_back(holding_under(make_resource_diagnostic("W3694", *message, model, id, "Properties.Endpoint"),
                                      *joined));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

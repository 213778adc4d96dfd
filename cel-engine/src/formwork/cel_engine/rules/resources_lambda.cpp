// Lambda: permissions (source account, source types), log subscription filters, SnapStart,
// SQS event sources, and the environment, packaging and inline code runtime of functions.
#include <re2/re2.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include <limits>
#include "formwork/cel_engine/rules/input_reading.hpp"
#include "formwork/template_model/analyses/schedule.hpp"
#include "formwork/template_model/model/reference_alternatives.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace coercion = template_model::coercion;
namespace rr = ref_reading;
using validation_engine::make_resource_diagnostic;

constexpr std::string_view FUNCTION = "AWS::Lambda::Function";
// Compared with the source paths of reference edges in check_snapstart_versions, both as the whole
// path and as the parent of a longer one.
constexpr std::string_view VERSION_FUNCTION_NAME = "Properties.FunctionName";
// Marks the log group keys that are logical ids, so that a group referred to as Logs
// ("__ref:Logs") is not counted together with one literally named "Logs". The prefix is cut off
// again before the key is shown.
constexpr std::string_view REF_KEY_PREFIX = "__ref:";

// Twelve digits between colons: the account field of an ARN.
const re2::RE2& arn_has_account_re() {
  static const re2::RE2* const re = [] {
    // Unanchored, so it has to be used with PartialMatch. It finds the account in
    // arn:aws:sns:us-east-1:123456789012:topic and nothing in arn:aws:s3:::bucket. Twelve digits
    // at the very end do not count, as the closing colon is required.
    auto* compiled = new re2::RE2(R"(:\d{12}:)", re2::RE2::Quiet);
    if (!compiled->ok()) throw InternalFault("Invalid ARN_HAS_ACCOUNT_RE pattern");
    return compiled;
  }();
  return *re;
}

// An id that names no resource gives false, so callers can pass the target of a reference without
// first checking what it points to.
bool is_type(const SemanticModel& model, std::string_view id, std::string_view type) {
  const auto* resource = model.resources.find(id);
  return resource != nullptr && resource->resource_type == type;
}

bool has_top_level(const SemanticModel& model, std::string_view id, std::string_view key) {
  // Set in some deployment: not AWS::NoValue in every branch that can hold.
  const auto* resource = model.resources.find(id);
  // The key is a bare property name such as "SourceAccount", without the "Properties." prefix that
  // the path-based helpers take. The null test has to stay first, since the lookup after it
  // dereferences the resource.
  return resource != nullptr && resource->properties.contains(key) &&
         template_model::model::has_property(model, id, key);
}

// The logical id the property refers to, when that is a resource of the type.
std::optional<std::string> referenced_of_type(const SemanticModel& model, std::string_view id, std::string_view path,
                                              std::string_view type) {
  // A reference may lead to something other than a resource of the wanted type; that gives the
  // same empty result as no reference at all, and callers skip both.
  const auto target = q::follow_ref(model, id, path);
  if (!target || !is_type(model, *target, type)) return std::nullopt;
  return std::string(*target);
}

// The integer of one alternative, or `fallback` where the alternative sets nothing; none for
// a value that is not an integer known before deployment.
std::optional<std::int64_t> integer_or_default(const template_model::resolver::ResolvedValuePtr& value,
                                               std::int64_t fallback) {
  // A null value means that this alternative leaves the property unset, which is different from a
  // value that is set but unknown. The first yields the fallback, the second an empty result that
  // makes the caller skip the combination.
  if (!value) return fallback;
  const auto known = q::known_value_json(*value);
  if (!known) return std::nullopt;
  return coercion::coerce_to_integer(*known);
}

// The scenarios under which the function publishes versions with SnapStart.
std::vector<ConditionScenario> snapstart_scenarios(const SemanticModel& model, std::string_view id) {
  // An empty result means that no known text of ApplyOn turns SnapStart on. Callers report once
  // per returned scenario, so two branches that both say PublishedVersions give two findings.
  std::vector<ConditionScenario> out;
  for (auto& [text, scenario] : text_alternatives(model, id, "Properties.SnapStart.ApplyOn"))
    if (text == "PublishedVersions") out.push_back(std::move(scenario));
  return out;
}

// An empty prefix list matches nothing. For the SnapStart tables this means that an empty
// supported list rejects all runtimes, while an empty unsupported list excludes none.
bool starts_with_any(std::string_view text, const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes)
    if (text.starts_with(prefix)) return true;
  return false;
}

// Compares whole strings with case, unlike starts_with_any, so an entry excludes one exact runtime
// or region and not its longer variants.
bool contains(const std::vector<std::string>& list, std::string_view text) {
  for (const auto& item : list)
    if (item == text) return true;
  return false;
}

}  // namespace

// SourceArn is judged in two ways: a reference to a bucket in the template is reported outright,
// and an ARN written as text is searched for an account id. A SourceAccount that is set in some
// deployment silences the permission altogether.
void check_lambda_permission_source_account(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Lambda::Permission")) {
    if (has_top_level(model, id, "SourceAccount")) continue;
    const bool bucket_target = referenced_of_type(model, id, "Properties.SourceArn", "AWS::S3::Bucket").has_value();
    // Builds a fresh diagnostic per call, because the literal branches below each wrap their own
    // copy in a different scenario.
    const auto finding = [&] {
      return make_resource_diagnostic(
          "W3663", "Lambda Permission with a SourceArn that has no account id should also specify SourceAccount",
          model, id, "Properties", "Add SourceAccount property");
    };
    // An S3 bucket ARN has empty region and account fields, so the reference alone settles the
    // case. The continue keeps the text test below from reporting the same permission again.
    if (bucket_target) {
      out.push_back(finding());
      continue;
    }
    // An ARN produced by an intrinsic function is left out, so the account test runs on
    // written-out text.
    if (q::is_from_intrinsic(model, id, "Properties.SourceArn")) continue;
    for (const auto& [arn, scenario] : literal_text_alternatives(model, id, "Properties.SourceArn"))
      if (!re2::RE2::PartialMatch(arn, arn_has_account_re())) out.push_back(holding_under(finding(), scenario));
  }
}

// Works in two passes: filters are first grouped by the log group they name, then groups with more
// than two members are reported. Groups named without conditions are counted directly; the others
// are counted again for each combination of branches.
void check_log_group_subscription_filters(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  constexpr std::string_view LOG_GROUP = "Properties.LogGroupName";
  // Iterating the unordered map would give findings in an unspecified order; this list keeps them
  // in the order of the filters.
  std::vector<std::string> keys;  // in the order first met
  std::unordered_map<std::string, std::vector<std::string>> groups;
  std::unordered_set<std::string> branched;  // the names some filter gives only under a condition
  const auto join = [&](std::string key, const std::string& id) {
    // try_emplace copies the key into the map, which leaves the parameter intact for the move into
    // the ordered list on the next line.
    auto [it, added] = groups.try_emplace(key);
    if (added) keys.push_back(std::move(key));
    // Two branches of one filter can give the same name, and the filter must then count once.
    // Looking at the last id is enough, because filters are handled one after another and repeats
    // of an id in a group are therefore adjacent.
    if (it->second.empty() || it->second.back() != id) it->second.push_back(id);
  };
  // A filter joins the group of each name its branches give, or of the log group it refers to.
  for (const std::string& id : q::resources_of_type(model, "AWS::Logs::SubscriptionFilter")) {
    const auto names = text_alternatives(model, id, LOG_GROUP);
    for (const auto& name : names) {
      if (!name.scenario.empty()) branched.insert(name.text);
      join(name.text, id);
    }
    // The reference is followed only when no text was found, so a filter with a known name does
    // not also join a reference group.
    if (!names.empty()) continue;
    if (const auto target = q::follow_ref(model, id, LOG_GROUP)) join(std::string(REF_KEY_PREFIX) + std::string(*target), id);
  }
  for (const auto& key : keys) {
    const auto& ids = groups.at(key);
    // The group holds all filters that can name it under some condition, so its size is an upper
    // limit. Two or fewer can never exceed the maximum, and the costlier combinations are skipped.
    if (ids.size() <= 2) continue;
    // Reference groups are never entered in branched, so they take this direct count, with the
    // group size as the number reported.
    if (!branched.contains(key)) {
      const std::string_view shown = std::string_view(key).starts_with(REF_KEY_PREFIX)
                                         ? std::string_view(key).substr(REF_KEY_PREFIX.size())
                                         : std::string_view(key);
      out.push_back(make_resource_diagnostic(
          "E2529", fmt::format("Log group '{}' has {} subscription filters, maximum is 2", shown, ids.size()), model,
          ids.front(), ""));
      continue;
    }
    // A name some branches give: the filters that name the group under each choice of them.
    std::vector<q::PathRead> reads;
    // One read per filter, all on the same property, so that a combination holds one log group
    // name for each filter.
    reads.reserve(ids.size());
    for (const std::string& id : ids) reads.push_back({id, LOG_GROUP});
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      // With three filters of which one names "app" in a single branch, the group size is 3 but
      // the count is 3 under that branch and 2 under the other. Only the first combination is
      // reported.
      std::size_t count = 0;
      for (const auto& value : combination.values) {
        // A name that is not known text comes back as null and is not counted.
        const std::string* name = known_text(value);
        if (name != nullptr && *name == key) ++count;
      }
      if (count <= 2) continue;
      out.push_back(holding_under(
          make_resource_diagnostic("E2529",
                                   fmt::format("Log group '{}' has {} subscription filters, maximum is 2", key, count),
                                   model, ids.front(), ""),
          combination.scenario));
    }
  }
}

// ApplyOn and Runtime are read as a pair, so a runtime chosen by a condition is judged together
// with the SnapStart setting of the same combination, and the finding carries that scenario.
void check_snapstart_runtimes(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  const auto& tables = ctx.cached.rule_tables;
  for (const std::string& id : q::resources_of_type(model, FUNCTION)) {
    const std::array<q::PathRead, 2> reads{{{id, "Properties.SnapStart.ApplyOn"}, {id, "Properties.Runtime"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      const std::string* apply_on = known_text(combination.values[0]);
      const std::string* runtime = known_text(combination.values[1]);
      if (apply_on == nullptr || *apply_on != "PublishedVersions" || runtime == nullptr) continue;
      // A runtime needs a supported prefix and must then escape both exclusion tables. If
      // "python3" were a supported prefix and "python3.9" an exact exclusion, python3.12 would
      // pass and python3.9 would be reported.
      const bool supported = starts_with_any(*runtime, tables.snapstart_runtime_prefixes) &&
                             !starts_with_any(*runtime, tables.snapstart_unsupported_runtime_prefixes) &&
                             !contains(tables.snapstart_unsupported_runtimes, *runtime);
      if (supported) continue;
      out.push_back(holding_under(make_resource_diagnostic(
                                      "E2530", fmt::format("SnapStart is not supported with runtime '{}'", *runtime),
                                      model, id, "Properties.SnapStart.ApplyOn",
                                      "Use a supported Python, Java, or .NET runtime"),
                                  combination.scenario));
    }
  }
}

void check_snapstart_regions(const EvalContext& ctx, Findings& out) {
  // Without a region there is nothing to compare, and in a supported region no function can fail,
  // so both cases end before the resources are read.
  if (!ctx.region || contains(ctx.cached.rule_tables.snapstart_supported_regions, *ctx.region)) return;
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, FUNCTION)) {
    for (const auto& scenario : snapstart_scenarios(model, id))
      out.push_back(holding_under(
          make_resource_diagnostic("E2530", fmt::format("SnapStart is not supported in region '{}'", *ctx.region), model,
                                   id, "Properties.SnapStart.ApplyOn",
                                   "Deploy to a region that supports SnapStart or disable SnapStart"),
          scenario));
  }
}

// Starts from the functions that enable SnapStart and looks backwards along the reference graph
// for a version that publishes them, instead of scanning the versions.
void check_snapstart_versions(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, FUNCTION)) {
    const auto scenarios = snapstart_scenarios(model, id);
    if (scenarios.empty()) continue;
    // A version publishes the function its FunctionName refers to, by any kind of reference;
    // a version that only depends on the function publishes another one.
    bool has_version = false;
    for (const auto* edge : model.reference_graph.incoming(id)) {
      const std::string_view path = edge->source_path;
      // The dot test accepts a path nested below FunctionName and rejects a sibling property whose
      // name merely begins the same way. The prefix test must come first, so that the substr
      // offset is within the path.
      if ((path == VERSION_FUNCTION_NAME || (path.starts_with(VERSION_FUNCTION_NAME) &&
                                             path.substr(VERSION_FUNCTION_NAME.size()).starts_with('.'))) &&
          is_type(model, edge->source, "AWS::Lambda::Version")) {
        // One matching edge settles the question for all scenarios of the function; the version's
        // own conditions are not consulted.
        has_version = true;
        break;
      }
    }
    if (has_version) continue;
    for (const auto& scenario : scenarios)
      out.push_back(holding_under(
          make_resource_diagnostic("W2530", "SnapStart is enabled but no AWS::Lambda::Version resource is attached",
                                   model, id, "Properties.SnapStart",
                                   "Add an AWS::Lambda::Version resource that references this function"),
          scenario));
  }
}

// Iterates over event source mappings but places the finding on the queue, whose timeout is the
// one to raise. A queue that feeds several functions is compared with each of them.
void check_queue_visibility_timeouts(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Lambda::EventSourceMapping")) {
    const auto queue = referenced_of_type(model, id, "Properties.EventSourceArn", "AWS::SQS::Queue");
    if (!queue) continue;
    const auto function = q::follow_ref(model, id, "Properties.FunctionName");
    // Both ends must be resources of this template, since their timeouts are read from the model;
    // a mapping to an outside queue or function is skipped.
    if (!function || !is_type(model, *function, FUNCTION)) continue;
    // The two paths belong to different resources, yet are combined in one call so that conditions
    // shared by the queue and the function are taken the same way.
    const std::array<q::PathRead, 2> reads{{{*queue, "Properties.VisibilityTimeout"}, {*function, "Properties.Timeout"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      // An unstated timeout is the service default: 30 seconds for a queue, 3 for a function.
      const auto visibility = integer_or_default(combination.values[0], 30);
      const auto timeout = integer_or_default(combination.values[1], 3);
      // Equal timeouts pass. A queue without a timeout counts as 30, so a function with 60 is
      // reported (30 < 60) and one with no timeout is not (30 >= 3).
      if (!visibility || !timeout || *visibility >= *timeout) continue;
      out.push_back(holding_under(
          make_resource_diagnostic("E3505",
                                   fmt::format("Queue visibility timeout ({}) is less than Function timeout ({}) seconds",
                                               *visibility, *timeout),
                                   model, *queue, "Properties.VisibilityTimeout",
                                   "Set the SQS VisibilityTimeout to at least the Lambda function Timeout"),
          combination.scenario));
    }
  }
}

// The FIFO flag comes from the queue and the batch size from the mapping, so the queue has to be
// found in the template before the two can be compared. The finding goes to the mapping.
void check_fifo_event_source_batch_sizes(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Lambda::EventSourceMapping")) {
    const auto queue = referenced_of_type(model, id, "Properties.EventSourceArn", "AWS::SQS::Queue");
    if (!queue) continue;
    const std::array<q::PathRead, 2> reads{{{*queue, "Properties.FifoQueue"}, {id, "Properties.BatchSize"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      // A queue without FifoQueue is a standard queue, and an unset BatchSize leaves no number to
      // test, so either one ends the combination.
      if (!combination.values[0] || !combination.values[1]) continue;
      const auto fifo = q::known_value_json(*combination.values[0]);
      if (!fifo || !coercion::scalar_eq(*fifo, Json(true))) continue;
      const auto batch_json = q::known_value_json(*combination.values[1]);
      const auto batch = batch_json ? coercion::coerce_to_integer(*batch_json) : std::nullopt;
      // The limit itself is allowed: 10 passes and 11 is reported. A size that is no known integer
      // is skipped.
      if (!batch || *batch <= 10) continue;
      out.push_back(holding_under(
          make_resource_diagnostic(
              "E3705", fmt::format("BatchSize {} exceeds maximum of 10 for SQS FIFO queue event source", *batch), model,
              id, "Properties.BatchSize"),
          combination.scenario));
    }
  }
}

// Runs in two steps: the first collects which reserved names occur at all, the second reads each
// of those names at its own path to learn under which scenarios it is set.
void check_lambda_reserved_environment(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, FUNCTION)) {
    constexpr std::string_view VARIABLES = "Properties.Environment.Variables";
    // The reserved names any alternative of the variables sets, each once in the order met.
    std::vector<std::string> reserved;
    // The linear search removes duplicates while keeping the order met, which fixes the order of
    // the findings; a sorted set would change it.
    const auto note = [&](const std::string& key) {
      if (ctx.cached.lambda_reserved_environment_keys.contains(key) &&
          std::find(reserved.begin(), reserved.end(), key) == reserved.end())
        reserved.push_back(key);
    };
    for (const auto& alternative : q::value_alternatives(model, id, VARIABLES)) {
      if (!alternative.value) continue;
      // The variables can be held as a plain JSON object or as a map of separately resolved
      // entries. Both forms are walked, otherwise names in one of them would be missed.
      if (const auto* c = alternative.value->as<template_model::resolver::Concrete>(); c && c->value().is_object()) {
        for (auto it = c->value().begin(); it != c->value().end(); ++it) note(it.key());
      } else if (const auto* map = alternative.value->as<template_model::resolver::Map>()) {
        for (const auto& entry : map->entries) note(entry.key);
      }
    }
    for (const std::string& key : reserved) {
      for (const auto& alternative : q::value_alternatives(model, id, fmt::format("{}.{}", VARIABLES, key))) {
        // An alternative in which the variable is absent is no violation, so a name that is set in
        // one branch only is reported for that branch alone.
        if (!alternative.present()) continue;
        out.push_back(holding_under(
            make_resource_diagnostic("E3663", fmt::format("Environment variable '{}' is a Lambda reserved key", key),
                                     model, id, VARIABLES),
            alternative.scenario));
      }
    }
  }
}

void check_lambda_image_properties(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  std::vector<std::string_view> names{"PackageType"};
  // These are views into strings owned by ctx.cached, not copies, so that list must stay unchanged
  // while names is in use.
  for (const auto& name : ctx.cached.lambda_image_excluded_properties) names.push_back(name);
  for (const std::string& id : q::resources_of_type(model, FUNCTION)) {
    // Per image scenario, the first excluded property it sets, under that scenario.
    for (const PropertyScenario& s : reachable_property_scenarios(model, id, names)) {
      const auto package = s.known.find("PackageType");
      // Functions whose package type is unset, unknown or something other than Image are left
      // alone.
      if (package == s.known.end() || *package != "Image") continue;
      for (const auto& name : ctx.cached.lambda_image_excluded_properties) {
        // The order of the excluded list, not that of the template, decides which property is
        // reported when several are set.
        if (std::find(s.present.begin(), s.present.end(), name) == s.present.end()) continue;
        out.push_back(holding_under(make_resource_diagnostic("E3685",
                                                             "Container image functions cannot specify Handler, "
                                                             "Runtime, or Layers properties",
                                                             model, id, fmt::format("Properties.{}", name)),
                                    s.scenario));
        // The message already covers all the excluded properties, so one finding per scenario is
        // enough.
        break;
      }
    }
  }
}

// Code, its ZipFile and the runtime are read in one combination, so inline code in one branch is
// not held against the runtime of another.
void check_lambda_inline_code_runtime(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Lambda::Function")) {
    // Inline code built with a condition or a reference is still inline code.
    const std::array<q::PathRead, 3> reads{
        {{id, "Properties.Code"}, {id, "Properties.Code.ZipFile"}, {id, "Properties.Runtime"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      const auto& code = combination.values[0];
      const auto* literal = code ? code->as<template_model::resolver::Concrete>() : nullptr;
      // Code counts as an object whether it is fully literal or a map with unresolved entries;
      // testing only the literal form would miss inline code that contains a reference.
      const bool object = code && (code->is<template_model::resolver::Map>() || (literal && literal->value().is_object()));
      const std::string* runtime = known_text(combination.values[2]);
      // ZipFile only has to be set, and its content is not examined, whereas the runtime must be
      // known text to be judged.
      if (!object || !combination.values[1] || runtime == nullptr) continue;
      // Prefixes keep the test independent of versions: nodejs20.x and python3.12 pass, java21 is
      // reported.
      if (runtime->starts_with("nodejs") || runtime->starts_with("python")) continue;
      out.push_back(holding_under(
          make_resource_diagnostic("E3677",
                                   fmt::format("Runtime '{}' is not supported with Code.ZipFile - use nodejs or python",
                                               *runtime),
                                   model, id, ""),
          combination.scenario));
    }
  }
}

namespace {

constexpr std::string_view S3_PRINCIPAL = "s3.amazonaws.com";
constexpr std::string_view SNS_PRINCIPAL = "sns.amazonaws.com";

}  // namespace

// Compares the type of the resource behind SourceArn with the type its principal stands for. The
// two properties are read separately, so their scenarios have to be merged before a pair can be
// reported.
void check_permission_source_types(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Lambda::Permission")) {
    // Each resource a branch of SourceArn refers to, paired with each principal that can hold with it.
    for (const auto& source : q::reference_alternatives(model, id, "Properties.SourceArn")) {
      const q::ResolvedResource* resource = q::resource(model, source.target);
      // A target that is no resource of the model has no type to compare.
      if (resource == nullptr) continue;
      const std::string& type = resource->resource_type;
      for (const auto& [principal, scenario] : text_alternatives(model, id, "Properties.Principal")) {
        // An empty result means that the two branches cannot hold together, such as a source
        // chosen when a condition is true and a principal chosen when it is false. Without this
        // test such pairs would give false findings.
        const auto joined = merge_reachable_scenario_conditions(model, id, source.scenario, scenario);
        if (!joined) continue;
        // Stays empty for a matching pair and for principals other than these two, so nothing is
        // reported. An S3 principal with a topic as its source fills it.
        std::optional<std::string> message;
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

}  // namespace formwork::cel_engine::rules::resources_extra

// DynamoDB tables, SQS queues and S3 buckets: key attributes that do not match their
// definitions, provisioned billing without throughput, FIFO queue names and dead-letter
// targets, and the deprecated bucket AccessControl property.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_extra_checks.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/template_model/analyses/dynamodb_keys.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
using validation_engine::make_resource_diagnostic;

constexpr std::string_view THROUGHPUT_FIX = "Add ProvisionedThroughput or set BillingMode to 'PAY_PER_REQUEST'";

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Whether the model's record of the resource has the top-level property.
bool has_top_level(const SemanticModel& model, std::string_view id, std::string_view key) {
  const auto* resource = model.resources.find(id);
  return resource != nullptr && resource->properties.contains(key);
}

}  // namespace

void check_dynamodb_tables(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::DynamoDB::Table")) {
    const auto analysis = template_model::dynamodb::analyze_dynamodb_table_scenarios(model, id);
    for (const auto& mismatch : analysis.attribute_mismatches) {
      std::string parts;
      if (!mismatch.missing.empty()) parts = fmt::format("missing definitions: [{}]", joined(mismatch.missing));
      if (!mismatch.unused.empty()) {
        if (!parts.empty()) parts += "; ";
        parts += fmt::format("unused definitions: [{}]", joined(mismatch.unused));
      }
      out.push_back(make_resource_diagnostic(
          "E3039", fmt::format("AttributeDefinitions does not match KeySchema attributes. {}", parts), model, id,
          "Properties"));
    }
    if (analysis.explicit_provisioned_missing_throughput)
      out.push_back(make_resource_diagnostic("E3639",
                                             "ProvisionedThroughput is required when BillingMode is 'PROVISIONED'",
                                             model, id, "Properties.ProvisionedThroughput", THROUGHPUT_FIX));
    if (analysis.default_provisioned_missing_throughput)
      out.push_back(make_resource_diagnostic(
          "E3639", "ProvisionedThroughput is required when BillingMode defaults to 'PROVISIONED'", model, id,
          "Properties.ProvisionedThroughput", THROUGHPUT_FIX));
  }
}

void check_fifo_queue_names(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::SQS::Queue")) {
    const QueueNames names = queue_names_against_type(model, id);
    for (const auto& [text, scenarios] : names.fifo_without_suffix)
      for (const auto& scenario : scenarios)
        out.push_back(holding_under(
            make_resource_diagnostic("E3501", fmt::format("FIFO queue name '{}' must end with '.fifo'", text), model,
                                     id, "Properties.QueueName", "Append .fifo to the queue name"),
            scenario));
    for (const auto& [text, scenarios] : names.standard_with_suffix)
      for (const auto& scenario : scenarios)
        out.push_back(holding_under(
            make_resource_diagnostic("E3501", fmt::format("Non-FIFO queue name '{}' must not end with '.fifo'", text),
                                     model, id, "Properties.QueueName", "Remove .fifo suffix or set FifoQueue to true"),
            scenario));
  }
}

namespace {

// The condition scenarios under which a queue is FIFO (FifoQueue the boolean true).
std::vector<ConditionScenario> fifo_scenarios(const SemanticModel& model, std::string_view queue) {
  std::vector<ConditionScenario> out;
  for (auto& [value, scenario] : judged_alternatives(model, queue, "Properties.FifoQueue"))
    if (value.is_boolean() && value.get<bool>()) out.push_back(std::move(scenario));
  return out;
}

// The scenario `base` joined with one under which `queue` is FIFO, for each that can hold.
std::vector<ConditionScenario> fifo_under(const SemanticModel& model, std::string_view queue,
                                          const ConditionScenario& base) {
  std::vector<ConditionScenario> out;
  for (const ConditionScenario& fifo : fifo_scenarios(model, queue)) {
    ConditionScenario joined = base;
    if (joined.merge(fifo) && scenario_is_reachable(model, queue, joined)) out.push_back(std::move(joined));
  }
  return out;
}

}  // namespace

void check_dead_letter_queue_types(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // A pair of queue types is reported when it can hold: under the conditions of the reference,
  // one queue is FIFO and no FIFO setting of the other can hold with it.
  for (const std::string& id : q::resources_of_type(model, "AWS::SQS::Queue")) {
    for (const template_model::graph::Edge& ref : model.reference_graph.outgoing_edges(id)) {
      // A reference written in a branch is read at its path without the branch steps, under
      // the branch's scenario.
      const auto branch = q::edge_branch(model, ref);
      if (!branch || branch->path.find("RedrivePolicy.deadLetterTargetArn") == std::string::npos) continue;
      const std::string_view target = ref.target;
      const auto* target_resource = model.resources.find(target);
      if (target_resource == nullptr || target_resource->resource_type != "AWS::SQS::Queue") continue;
      const ConditionScenario& context = branch->scenario;
      // Each scenario under which `fifo` is FIFO and `other` cannot be, reported under it.
      const auto report_mismatches = [&](std::string_view fifo, std::string_view other, bool source_fifo) {
        for (const ConditionScenario& scenario : fifo_under(model, fifo, context)) {
          if (!fifo_under(model, other, scenario).empty()) continue;
          out.push_back(holding_under(
              make_resource_diagnostic("E3502",
                                       fmt::format("Source queue type '{}' does not match destination queue type '{}'",
                                                   source_fifo ? "FIFO" : "standard", source_fifo ? "standard" : "FIFO"),
                                       model, id, "Properties.RedrivePolicy"),
              scenario));
        }
      };
      report_mismatches(id, target, true);
      report_mismatches(target, id, false);
    }
  }
}

void check_bucket_access_control_deprecated(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::S3::Bucket")) {
    if (!has_top_level(model, id, "AccessControl")) continue;
    out.push_back(make_resource_diagnostic("W3045", "AccessControl property is deprecated. Use bucket policies instead",
                                           model, id, "Properties.AccessControl",
                                           "Remove AccessControl and use an AWS::S3::BucketPolicy resource"));
  }
}

void check_bucket_access_control_ownership(const EvalContext& ctx, Findings& out) {
  constexpr std::array<std::string_view, 3> OWNER_ONLY = {"Private", "BucketOwnerRead", "BucketOwnerFullControl"};
  const auto& model = *ctx.model;
  static constexpr std::array<std::string_view, 2> NAMES = {"AccessControl", "OwnershipControls"};
  // A scenario is at fault when its access control grants more than the owner and it sets no
  // ownership rule.
  const auto at_fault = [&OWNER_ONLY](const PropertyScenario& s) {
    const auto acl = s.known.find("AccessControl");
    if (acl == s.known.end() || !acl->is_string()) return false;
    const std::string& text = acl->get_ref<const std::string&>();
    if (std::find(OWNER_ONLY.begin(), OWNER_ONLY.end(), text) != OWNER_ONLY.end()) return false;
    const bool controls_set = std::find(s.present.begin(), s.present.end(), "OwnershipControls") != s.present.end();
    const auto controls = s.known.find("OwnershipControls");
    if (controls_set && controls == s.known.end()) return false;  // known only once deployed
    if (controls == s.known.end() || !controls->is_object()) return true;
    const auto rules = controls->find("Rules");
    return rules == controls->end() || !rules->is_array() || rules->empty();
  };
  for (const std::string& id : q::resources_of_type(model, "AWS::S3::Bucket")) {
    if (!has_top_level(model, id, "AccessControl")) continue;
    // Each scenario at fault gives the finding under its own conditions.
    for (const PropertyScenario& s : reachable_property_scenarios(model, id, NAMES)) {
      if (!at_fault(s)) continue;
      out.push_back(holding_under(
          make_resource_diagnostic(
              "E3045", "A bucket with 'AccessControl' set should also have at least one 'OwnershipControl' configured",
              model, id, "Properties", "Add OwnershipControls to the bucket when using AccessControl"),
          s.scenario));
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

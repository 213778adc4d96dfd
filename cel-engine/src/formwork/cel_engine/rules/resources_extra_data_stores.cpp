// DynamoDB tables, SQS queues and S3 buckets: key attributes that do not match their
// definitions, provisioned billing without throughput, FIFO queue names and dead-letter
// targets, and the deprecated bucket AccessControl property.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/dynamodb_keys.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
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
  // Set in some deployment: not AWS::NoValue in every branch that can hold.
  const auto* resource = model.resources.find(id);
  return resource != nullptr && resource->properties.contains(key) &&
         template_model::model::has_property(model, id, key);
}

}  // namespace

void check_dynamodb_tables(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // One finding per scenario the analysis gives (one without a scenario where it gives none).
  const auto under_each = [&out](const diagnostics::Diagnostic& finding,
                                 const std::vector<template_model::resolved_value::ConditionScenario>& scenarios) {
    if (scenarios.empty()) out.push_back(finding);
    for (const auto& scenario : scenarios) out.push_back(holding_under(finding, scenario));
  };
  for (const std::string& id : q::resources_of_type(model, "AWS::DynamoDB::Table")) {
    const auto analysis = template_model::dynamodb::analyze_dynamodb_table_scenarios(model, id);
    for (const auto& mismatch : analysis.attribute_mismatches) {
      std::string parts;
      if (!mismatch.missing.empty()) parts = fmt::format("missing definitions: [{}]", joined(mismatch.missing));
      if (!mismatch.unused.empty()) {
        if (!parts.empty()) parts += "; ";
        parts += fmt::format("unused definitions: [{}]", joined(mismatch.unused));
      }
      under_each(make_resource_diagnostic(
                     "E3039", fmt::format("AttributeDefinitions does not match KeySchema attributes. {}", parts),
                     model, id, "Properties"),
                 mismatch.scenarios);
    }
    if (analysis.explicit_provisioned_missing_throughput)
      under_each(make_resource_diagnostic("E3639", "ProvisionedThroughput is required when BillingMode is 'PROVISIONED'",
                                          model, id, "Properties.ProvisionedThroughput", THROUGHPUT_FIX),
                 analysis.explicit_provisioned_scenarios);
    if (analysis.default_provisioned_missing_throughput)
      under_each(make_resource_diagnostic("E3639",
                                          "ProvisionedThroughput is required when BillingMode defaults to 'PROVISIONED'",
                                          model, id, "Properties.ProvisionedThroughput", THROUGHPUT_FIX),
                 analysis.default_provisioned_scenarios);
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

// The FIFO setting of a queue in one of its alternatives: FIFO (FifoQueue the boolean true),
// standard (FifoQueue absent, or any other known value), or none where only deployment knows.
struct FifoSetting {
  std::optional<bool> fifo;
  ConditionScenario scenario;
};

std::vector<FifoSetting> fifo_settings(const SemanticModel& model, std::string_view queue) {
  std::vector<FifoSetting> out;
  for (auto& alternative : q::known_alternatives(model, queue, "Properties.FifoQueue")) {
    std::optional<bool> fifo;
    if (!alternative.present) {
      fifo = false;
    } else if (alternative.known) {
      fifo = alternative.value.is_boolean() && alternative.value.get<bool>();
    }
    out.push_back(FifoSetting{fifo, std::move(alternative.scenario)});
  }
  return out;
}

}  // namespace

void check_dead_letter_queue_types(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // A pair of queue types is reported under each scenario that joins the conditions of the
  // reference, a setting of one queue and a setting of the other that differ and can hold
  // together. A setting only deployment knows differs from none.
  for (const std::string& id : q::resources_of_type(model, "AWS::SQS::Queue")) {
    for (const template_model::graph::Edge& ref : model.reference_graph.outgoing_edges(id)) {
      // A reference written in a branch is read at its path without the branch steps, under
      // the branch's scenario.
      const auto branch = q::edge_branch(model, ref);
      if (!branch || branch->path.find("RedrivePolicy.deadLetterTargetArn") == std::string::npos) continue;
      const std::string_view target = ref.target;
      const auto* target_resource = model.resources.find(target);
      if (target_resource == nullptr || target_resource->resource_type != "AWS::SQS::Queue") continue;
      const std::vector<FifoSetting> targets = fifo_settings(model, target);
      // Each (source type, scenario) reported once; keyed by the scenario's sorted pairs, so a
      // check of a new pair costs a lookup, not a pass over every pair reported so far.
      std::set<std::pair<bool, std::vector<std::pair<std::string, bool>>>> reported;
      for (const FifoSetting& source : fifo_settings(model, id)) {
        for (const FifoSetting& other : targets) {
          if (!source.fifo || !other.fifo || *source.fifo == *other.fifo) continue;
          ConditionScenario scenario = branch->scenario;
          if (!scenario.merge(source.scenario) || !scenario.merge(other.scenario)) continue;
          if (!scenario_is_reachable(model, id, scenario) || !scenario_is_reachable(model, target, scenario)) continue;
          if (!reported.emplace(*source.fifo, scenario.entries()).second) continue;
          const bool source_fifo = *source.fifo;
          out.push_back(holding_under(
              make_resource_diagnostic("E3502",
                                       fmt::format("Source queue type '{}' does not match destination queue type '{}'",
                                                   source_fifo ? "FIFO" : "standard", source_fifo ? "standard" : "FIFO"),
                                       model, id, "Properties.RedrivePolicy"),
              std::move(scenario)));
        }
      }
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

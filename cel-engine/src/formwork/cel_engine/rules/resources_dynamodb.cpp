// DynamoDB tables: key attributes against their definitions, and provisioned throughput.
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

// Shared by both E3639 findings, since the same remedy applies whether PROVISIONED is written out
// or is the default.
constexpr std::string_view THROUGHPUT_FIX = "Add ProvisionedThroughput or set BillingMode to 'PAY_PER_REQUEST'";

// Puts ", " between names and none at either end: "pk" and "sk" give "pk, sk", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

// Turns the result of one table analysis into findings: E3039 for key attributes that disagree
// with their definitions, and E3639 for missing throughput. The analysis does the judging; this
// function words the messages and attaches the scenarios.
void check_dynamodb_tables(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // One finding per scenario the analysis gives (one without a scenario where it gives none).
  const auto under_each = [&out](const diagnostics::Diagnostic& finding,
                                 const std::vector<template_model::resolved_value::ConditionScenario>& scenarios) {
    // With an empty list the finding goes out as it is and the loop below does nothing. With two
    // scenarios the plain finding is not added, and two copies go out instead, one under each.
    if (scenarios.empty()) out.push_back(finding);
    for (const auto& scenario : scenarios) out.push_back(holding_under(finding, scenario));
  };
  for (const std::string& id : q::resources_of_type(model, "AWS::DynamoDB::Table")) {
    const auto analysis = template_model::dynamodb::analyze_dynamodb_table_scenarios(model, id);
    for (const auto& mismatch : analysis.attribute_mismatches) {
      std::string parts;
      if (!mismatch.missing.empty()) parts = fmt::format("missing definitions: [{}]", joined(mismatch.missing));
      if (!mismatch.unused.empty()) {
        // The separator is added only when both kinds are present. Missing "pk" and unused "old"
        // give "missing definitions: [pk]; unused definitions: [old]".
        if (!parts.empty()) parts += "; ";
        parts += fmt::format("unused definitions: [{}]", joined(mismatch.unused));
      }
      under_each(make_resource_diagnostic(
                     "E3039", fmt::format("AttributeDefinitions does not match KeySchema attributes. {}", parts),
                     model, id, "Properties"),
                 mismatch.scenarios);
    }
    // The explicit and the default case are tested separately, not as alternatives, because
    // conditions may set BillingMode in one scenario and omit it in another. A table can then get
    // both findings, each under its own scenarios.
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

}  // namespace formwork::cel_engine::rules::resources_extra

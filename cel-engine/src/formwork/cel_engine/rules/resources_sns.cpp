// SNS subscriptions: the resource types their endpoints point at.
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

}  // namespace

// Joins two independent sets of alternatives, the endpoint's references and the protocol's texts,
// and compares the referenced resource's type with the one the protocol needs. Only lambda and sqs
// are judged, and each mismatch is reported under the merged conditions of both sides.
void check_subscription_endpoint_types(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::SNS::Subscription")) {
    // Each resource a branch of Endpoint refers to, paired with each protocol that can hold with it.
    for (const auto& endpoint : q::reference_alternatives(model, id, "Properties.Endpoint")) {
      const q::ResolvedResource* resource = q::resource(model, endpoint.target);
      // A target with no resource in the model has no type to compare, so it is passed over.
      if (resource == nullptr) continue;
      const std::string& type = resource->resource_type;
      for (const auto& [protocol, scenario] : text_alternatives(model, id, "Properties.Protocol")) {
        // Endpoint and Protocol may hang on different conditions. No merged scenario means the two
        // values cannot hold together, so a mismatch between them is not reported.
        const auto joined = merge_reachable_scenario_conditions(model, id, endpoint.scenario, scenario);
        if (!joined) continue;
        std::optional<std::string> message;
        // The protocol text is matched exactly. For example, lambda with an endpoint that refers
        // to an AWS::SQS::Queue gives a message, while sqs with the same endpoint gives none.
        if (protocol == "lambda" && type != "AWS::Lambda::Function") {
          message = fmt::format("Endpoint references '{}' (type '{}') but Protocol 'lambda' expects a Lambda Function",
                                endpoint.target, type);
        } else if (protocol == "sqs" && type != "AWS::SQS::Queue") {
          message = fmt::format("Endpoint references '{}' (type '{}') but Protocol 'sqs' expects an SQS Queue",
                                endpoint.target, type);
        }
        // Still empty for a matching type and for other protocols such as email.
        if (message)
          out.push_back(holding_under(make_resource_diagnostic("W3694", *message, model, id, "Properties.Endpoint"),
                                      *joined));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

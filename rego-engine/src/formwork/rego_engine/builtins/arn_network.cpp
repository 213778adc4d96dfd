/*
 * Answers policy questions about ARNs and CIDR blocks and hands on the model's network analyses.
 * The comparisons work on texts alone and return a boolean, or undefined when a block cannot be
 * parsed. The analyses take the whole template instead: each function loops over the findings of
 * one model analysis and copies them into JSON records, with the scenario written by
 * conditions_json so that a policy reads it in the same form as an alternative's conditions.
 */
#include "formwork/rego_engine/builtins/arn_network.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/text.hpp"
#include "formwork/rego_engine/builtins/alternatives.hpp"
#include "formwork/template_model/analyses/arn_format.hpp"
#include "formwork/template_model/analyses/cidr.hpp"
#include "formwork/template_model/analyses/route_tables.hpp"
#include "formwork/template_model/analyses/vpc_cidr.hpp"
#include "formwork/template_model/model/made_texts.hpp"

namespace formwork::rego_engine::builtins {

namespace cidr = template_model::cidr;

namespace {

// Two blocks, or none when either text does not parse.
std::optional<std::array<cidr::Network, 2>> two_blocks(std::string_view a, std::string_view b) {
  auto na = cidr::parse(a);
  auto nb = cidr::parse(b);
  if (!na || !nb) return std::nullopt;
  return std::array<cidr::Network, 2>{*na, *nb};
}

cidr::Network masked(cidr::Network n) {
  n.address = n.network_address();
  return n;
}

}  // namespace

// "arn:aws:sqs:eu-west-1:111122223333:jobs" matches "arn:*:sqs:*:*:jobs". The wildcard must be a
// whole part: "job*" is compared letter by letter, and a "*" in the ARN itself matches only a "*"
// in the pattern.
NativeResult arn_matches(const TextCall<2>& call) {
  const auto arn = split_all(call.text[0], ':');
  const auto pattern = split_all(call.text[1], ':');
  if (arn.size() < 6 || pattern.size() < 6) return NativeResult::of(rego::Value::boolean(false));
  // Only positions both sides have are compared; parts beyond the shorter one do not affect the
  // answer.
  const std::size_t n = std::min(arn.size(), pattern.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (pattern[i] != "*" && pattern[i] != arn[i]) return NativeResult::of(rego::Value::boolean(false));
  }
  return NativeResult::of(rego::Value::boolean(true));
}

NativeResult arn_matches_format(const TextCall<2>& call) {
  return NativeResult::of(rego::Value::boolean(template_model::arn_format::arn_matches_format(call.text[0], call.text[1])));
}

NativeResult ip_overlaps(const TextCall<2>& call) {
  const auto blocks = two_blocks(call.text[0], call.text[1]);
  // Undefined rather than false, so a policy can tell an unparsable block from two blocks that do
  // not overlap.
  if (!blocks) return NativeResult::undefined();
  return NativeResult::of(rego::Value::boolean(cidr::overlaps((*blocks)[0], (*blocks)[1])));
}

NativeResult ip_subnet_of(const TextCall<2>& call) {
  const auto blocks = two_blocks(call.text[0], call.text[1]);
  if (!blocks) return NativeResult::undefined();
  // The order matters: the first block is tested for lying inside the second. Both are masked
  // first, so host bits in either text play no part, whereas ip_overlaps passes the blocks on as
  // parsed.
  return NativeResult::of(rego::Value::boolean(cidr::subnet_of(masked((*blocks)[0]), masked((*blocks)[1]))));
}

NativeResult is_valid_cidr_strict(const TextCall<1>& call) {
  return NativeResult::of(rego::Value::boolean(cidr::is_valid_cidr_strict(call.text[0])));
}

NativeResult overlapping_subnet_findings(const ModelCall<0>& call) {
  Json out = Json::array();
  for (const auto& f : template_model::vpc_cidr::overlapping_subnets(call.model)) {
    Json o = Json::object();
    // Each record names both subnets with a message for each, so a policy can report on either one
    // from a single finding.
    o["subnetId"] = f.subnet_id;
    o["message"] = f.message;
    o["earlierSubnetId"] = f.earlier_subnet_id;
    o["earlierSubnetMessage"] = f.earlier_subnet_message;
    o["conditions"] = conditions_json(f.scenario);
    out.push_back(std::move(o));
  }
  return answer(out);
}

NativeResult subnets_outside_vpc_findings(const ModelCall<0>& call) {
  Json out = Json::array();
  for (const auto& f : template_model::vpc_cidr::subnets_outside_vpc(call.model)) {
    Json o = Json::object();
    o["subnetId"] = f.subnet_id;
    o["message"] = f.message;
    o["conditions"] = conditions_json(f.scenario);
    out.push_back(std::move(o));
  }
  return answer(out);
}

NativeResult made_texts_in_branches(const ModelCall<0>& call) {
  Json out = Json::array();
  for (const auto& made : template_model::model::made_texts_in_branches(call.model)) {
    Json o = Json::object();
    o["id"] = made.logical_id;
    o["path"] = made.path;
    // The text is held through a pointer, so the analysis must give one for each entry it lists.
    o["text"] = *made.text;
    o["conditions"] = conditions_json(made.scenario);
    out.push_back(std::move(o));
  }
  return answer(out);
}

NativeResult duplicate_subnet_route_table_associations(const ModelCall<0>& call) {
  Json out = Json::array();
  for (const auto& f : template_model::route_table::duplicate_subnet_associations(call.model)) {
    Json o = Json::object();
    o["resourceId"] = f.resource_id;
    o["message"] = f.message;
    o["conditions"] = conditions_json(f.scenario);
    out.push_back(std::move(o));
  }
  return answer(out);
}

}  // namespace formwork::rego_engine::builtins

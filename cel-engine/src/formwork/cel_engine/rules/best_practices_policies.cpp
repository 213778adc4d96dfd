// Best-practice groups over policies, literal identifiers and RDS instances: Allow statements
// with NotAction, literal AMI IDs, literal account IDs and hard-coded partitions in ARNs, and
// the storage encryption and public accessibility of RDS instances.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/best_practices_groups.hpp"
#include "formwork/cel_engine/rules/patterns.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/analyses/iam_policy_scenarios.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"
#include "formwork/template_model/model/property_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::best_practices::groups {
namespace {

namespace tmm = template_model::model;
namespace iam = template_model::iam_policy;
using template_model::resolver::Concrete;
using template_model::resolver::Map;
using template_model::resolver::ResolvedValue;
using template_model::model::ItemPath;

// An ARN whose fifth field is a 12-digit account ID, anywhere in a string.
const re2::RE2& account_arn_re() {
  static const re2::RE2* const re = [] {
    auto* compiled = new re2::RE2(R"(arn:[^:]*:[^:]*:[^:]*:\d{12}:)", re2::RE2::Quiet);
    if (!compiled->ok()) throw InternalFault("Invalid ACCT_RE pattern");
    return compiled;
  }();
  return *re;
}

// The member `key` of one alternative of the named properties: its JSON where every part of it
// is known, else present with a part only deployment knows.
struct Member {
  const Json* json = nullptr;  // known in full
  bool unknown = false;        // set, with a part only deployment knows
  bool present() const { return unknown || (json != nullptr && !json->is_null()); }
};

Member member_of(const tmm::PropertyAlternative& properties, std::string_view key) {
  Member m;
  if (const tmm::KnownAlternative* value = properties.find(key)) {
    if (value->known) {
      m.json = &value->value;
    } else {
      m.unknown = true;
    }
  }
  return m;
}

constexpr std::array<std::string_view, 8> kExemptingRdsProperties{
    "DBClusterIdentifier",          "DBSnapshotIdentifier",      "DBClusterSnapshotIdentifier",
    "SourceDBInstanceIdentifier",   "SourceDbiResourceId",       "SourceDBInstanceAutomatedBackupsArn",
    "SourceDBClusterIdentifier",    "DBSecurityGroups"};

// Every property the encryption check reads.
constexpr std::array<std::string_view, 10> kRdsEncryptionProperties{
    "Engine",
    "StorageEncrypted",
    "DBClusterIdentifier",
    "DBSnapshotIdentifier",
    "DBClusterSnapshotIdentifier",
    "SourceDBInstanceIdentifier",
    "SourceDbiResourceId",
    "SourceDBInstanceAutomatedBackupsArn",
    "SourceDBClusterIdentifier",
    "DBSecurityGroups"};

bool rds_alternative_violates(const tmm::PropertyAlternative& properties) {
  for (const std::string_view key : kExemptingRdsProperties) {
    const Member m = member_of(properties, key);
    if (!m.present()) continue;
    if (key == "DBSnapshotIdentifier" && m.json != nullptr && m.json->is_string() &&
        m.json->get_ref<const std::string&>().empty()) {
      continue;
    }
    return false;
  }
  const Member engine = member_of(properties, "Engine");
  if (engine.json == nullptr || !engine.json->is_string()) return false;
  std::string lowered = engine.json->get<std::string>();
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
  if (lowered.starts_with("aurora")) return false;
  const bool custom = lowered.starts_with("custom-");
  const Member encrypted = member_of(properties, "StorageEncrypted");
  if (encrypted.present()) {
    if (encrypted.json == nullptr) return false;
    const auto flag = template_model::coercion::coerce_to_bool(*encrypted.json);
    return flag.has_value() && !*flag;
  }
  return !custom;
}

}  // namespace

void not_action_policies(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  constexpr std::string_view message =
      "IAM policy uses NotAction which grants all actions except those listed - consider using Action instead";
  // One finding per scenario under which some document of the resource allows NotAction.
  const auto add = [&](const std::string& id, std::span<const std::string> paths) {
    std::vector<template_model::resolved_value::ConditionScenario> scenarios;
    for (const std::string& path : paths) {
      for (auto& s : iam::allow_not_action_scenarios(model, id, path)) {
        if (std::find(scenarios.begin(), scenarios.end(), s) == scenarios.end()) scenarios.push_back(std::move(s));
      }
    }
    for (const auto& s : scenarios) {
      out.push_back(
          resources_extra::holding_under(validation_engine::make_resource_diagnostic("W2512", message, model, id, ""), s));
    }
  };
  const std::array<std::string, 1> document{"Properties.PolicyDocument"};
  for (const std::string_view type : {"AWS::IAM::Policy", "AWS::IAM::ManagedPolicy", "AWS::SQS::QueuePolicy",
                                      "AWS::SNS::TopicPolicy", "AWS::S3::BucketPolicy"}) {
    for (const std::string& id : tmm::resources_of_type(model, type)) add(id, document);
  }
  for (const std::string_view type : {"AWS::IAM::Role", "AWS::IAM::User", "AWS::IAM::Group"}) {
    for (const std::string& id : tmm::resources_of_type(model, type)) {
      add(id, iam::inline_identity_policy_document_paths(model, id, "Properties.Policies"));
    }
  }
  const std::array<std::string, 1> inline_policy{"Properties.InlinePolicy"};
  for (const std::string& id : tmm::resources_of_type(model, "AWS::SSO::PermissionSet")) add(id, inline_policy);
}

void literal_ami_ids(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  for (const std::string& id : tmm::resources_of_type(model, "AWS::EC2::Instance")) {
    // An ID that a parameter or a mapping supplies is what the finding asks for: its
    // alternatives are the parameter's default or the mapping's values, not a literal.
    const auto source = model.resolution_sources.find(ItemPath{id, "Properties.ImageId"});
    if (source != model.resolution_sources.end() &&
        (source->second.starts_with("Parameters/") || source->second == "Intrinsic/FindInMap")) {
      continue;
    }
    for (const auto& alternative : tmm::value_alternatives(model, id, "Properties.ImageId")) {
      if (!alternative.value) continue;
      const auto json = tmm::known_value_json(*alternative.value);
      if (!json || !json->is_string() || !re2::RE2::FullMatch(json->get_ref<const std::string&>(), patterns::ami_id_re()))
        continue;
      // The same for the branch of an Fn::If that the alternative takes.
      const auto branch = tmm::scenario_source_path(model, id, "Properties.ImageId", alternative.scenario);
      const std::string_view at = branch ? std::string_view(*branch) : std::string_view("Properties.ImageId");
      if (tmm::is_from_intrinsic(model, id, at) || tmm::is_from_parameter(model, id, at)) continue;
      out.push_back(resources_extra::holding_under(
          validation_engine::make_resource_diagnostic(
              "W9010", "Hardcoded AMI ID - use a parameter or mapping for portability", model, id, "Properties.ImageId"),
          alternative.scenario));
    }
  }
}

void literal_account_ids(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  const re2::RE2& re = account_arn_re();
  // A long text many resources share (a parameter's default that each names) is searched once:
  // the model's texts stay where they are for the whole evaluation.
  constexpr std::size_t kKeptTextSize = 1024;
  std::unordered_map<const std::string*, bool> long_texts;
  const auto holds_account_arn = [&](const std::string& text) {
    if (text.size() < kKeptTextSize) return re2::RE2::PartialMatch(text, re);
    auto [at, inserted] = long_texts.try_emplace(&text, false);
    if (inserted) at->second = re2::RE2::PartialMatch(text, re);
    return at->second;
  };
  const auto literal_with_account = [&holds_account_arn](const ResolvedValuePtr& value) {
    const std::string* text = concrete_string(value);
    return text != nullptr && holds_account_arn(*text);
  };
  for (const auto& entry : model.resources) {
    const std::string& id = entry.first;
    const auto& resource = entry.second;
    const auto finding = [&model, &id] {
      return validation_engine::make_resource_diagnostic(
          "W9013", "Hardcoded account ID in ARN - use AWS::AccountId pseudo-parameter", model, id, "");
    };
    // A property chosen by Fn::If (or the whole Properties): each branch is read as if it were
    // written directly.
    const auto judge_branches = [&](const std::string& path) {
      for (const auto& alternative : tmm::value_alternatives(model, id, path)) {
        if (!literal_with_account(alternative.value)) continue;
        const auto branch = tmm::scenario_source_path(model, id, path, alternative.scenario);
        if (tmm::is_from_intrinsic(model, id, branch ? std::string_view(*branch) : std::string_view(path))) continue;
        out.push_back(resources_extra::holding_under(finding(), alternative.scenario));
      }
    };
    if (tmm::properties_chosen_by_condition(model, id)) {
      for (const std::string& name : tmm::chosen_property_names(model, id)) judge_branches("Properties." + name);
      continue;
    }
    for (const auto& [name, value] : resource.properties.entries()) {
      const std::string path = "Properties." + name;
      if (literal_with_account(value)) {
        if (tmm::is_from_intrinsic(model, id, path)) continue;
        // Holds whatever the conditions choose: nothing more to find on this resource.
        out.push_back(finding());
        break;
      }
      if (value != nullptr && value->is<template_model::resolver::Conditional>()) judge_branches(path);
    }
  }
}

void hardcoded_partitions(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  const auto& transforms = model.transforms();
  if (std::find(transforms.begin(), transforms.end(), "AWS::Serverless-2016-10-31") != transforms.end()) return;
  for (const auto& [id, resource] : model.resources) {
    for (const std::string& path : resource.diagnostics->hardcoded_partition_arns) {
      out.push_back(validation_engine::make_resource_diagnostic(
          "I3042",
          fmt::format("ARN in Resource {} contains hardcoded Partition in ARN or incorrectly placed Pseudo Parameters",
                      id),
          model, id, path));
    }
  }
}

void rds_encryption(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  const auto& conditions = model.condition_model();
  for (const std::string& id : tmm::resources_of_type(model, "AWS::RDS::DBInstance")) {
    for (const auto& alternative : tmm::property_alternatives(model, id, kRdsEncryptionProperties,
                                                              tmm::DEFAULT_SCENARIO_LIMIT).alternatives) {
      if (!alternative.scenario.empty() && !conditions.is_satisfiable(alternative.scenario)) continue;
      if (!rds_alternative_violates(alternative)) continue;
      // Each alternative at fault under its own scenario; the pipeline joins those that differ
      // only by a condition the finding does not depend on.
      out.push_back(resources_extra::holding_under(
          validation_engine::make_resource_diagnostic("W9008", "RDS instance should have StorageEncrypted set to true",
                                                      model, id, "Properties.StorageEncrypted",
                                                      "Set StorageEncrypted to true"),
          alternative.scenario));
    }
  }
}

void rds_public_access(Findings& out, const EvalContext& ctx) {
  const Model& model = *ctx.model;
  for (const std::string& id : tmm::resources_of_type(model, "AWS::RDS::DBInstance")) {
    // Only a value the template fixes: a condition's choice or a parameter's allowed values are
    // not judged.
    const auto value = tmm::value_at(model, id, "Properties.PubliclyAccessible");
    const auto* concrete = value ? value->as<template_model::resolver::Concrete>() : nullptr;
    if (concrete == nullptr || !template_model::coercion::coerce_to_bool(concrete->value()).value_or(false)) continue;
    out.push_back(validation_engine::make_resource_diagnostic(
        "W9011", "RDS instance has PubliclyAccessible set to true - consider restricting access", model, id,
        "Properties.PubliclyAccessible", "Set PubliclyAccessible to false"));
  }
}

}  // namespace formwork::cel_engine::rules::best_practices::groups

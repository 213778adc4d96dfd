// RDS: the instance class against the classes the engine and engine version offer, an
// instance's engine against its cluster's, enhanced monitoring settings of a cluster, and DB
// cluster properties that AWS ignores beside a snapshot, a source cluster or the serverless
// engine mode.
#include <fmt/format.h>
#include <re2/re2.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/region_values.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include <cstdint>
#include <limits>
#include <utility>
#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include <algorithm>

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
namespace coercion = template_model::coercion;
namespace rr = ref_reading;
using validation_engine::make_resource_diagnostic;

// Accepts null and returns null for a missing key or a non-object, so lookups can be nested
// without a test at each step. The result points into the document and is valid just as long as
// the document is.
const Json* member(const Json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// The value as text when it is a known string; none otherwise (absent included).
std::optional<std::string> known_string(const template_model::resolver::ResolvedValuePtr& value) {
  // A known value of another kind, such as the number 5, also gives none: nothing is converted to
  // text here.
  auto known = known_alternative_json(value);
  if (!known || !known->is_string()) return std::nullopt;
  return known->get<std::string>();
}

// Engine-version patterns of the class document, compiled the first time a rule is tried
// in this call; a pattern that does not compile is kept as null and never matches.
class PatternCache {
 public:
  // The map entry is made before compiling and starts as null, so a pattern that fails to compile
  // is remembered and not tried again. The cache owns the returned expression; callers must not
  // free it or keep it beyond the cache's life.
  const re2::RE2* get(const std::string& pattern) {
    auto [it, inserted] = compiled_.try_emplace(pattern);
    if (inserted) {
      auto re = std::make_unique<re2::RE2>(pattern, re2::RE2::Quiet);
      if (re->ok()) it->second = std::move(re);
    }
    return it->second.get();
  }

 private:
  std::unordered_map<std::string, std::unique_ptr<re2::RE2>> compiled_;
};

// The first rule whose engine and version pattern match decides; none when no rule does.
struct ClassRule {
  // Null does not mean that no rule matched: a rule did decide but gave no list, and the caller
  // then reports nothing.
  const Json* classes = nullptr;  // the list of classes, when the deciding rule has one
};

// Walks the rules in document order, taking the engine from if.properties.Engine.const and the
// version pattern from if.properties.EngineVersion.pattern. A rule lacking either as a string is
// passed over. The search ends at the first match even if that rule has no class list, so the
// order of the rules matters.
std::optional<ClassRule> deciding_rule(const Json& schema, const Json& rules, const std::string& engine,
                                       const std::string& version, PatternCache& patterns) {
  for (const Json& rule : rules) {
    const Json* properties = member(member(&rule, "if"), "properties");
    const Json* constant = member(member(properties, "Engine"), "const");
    if (constant == nullptr || !constant->is_string() || constant->get_ref<const std::string&>() != engine) continue;
    const Json* pattern = member(member(properties, "EngineVersion"), "pattern");
    if (pattern == nullptr || !pattern->is_string()) continue;
    const re2::RE2* re = patterns.get(pattern->get_ref<const std::string&>());
    // The pattern may match anywhere in the version unless it carries its own anchors: "^8" takes
    // "8.0" but not "5.8", while a bare "8" takes both.
    if (re == nullptr || !re2::RE2::PartialMatch(version, *re)) continue;
    return ClassRule{template_model::region_enums::branch_allowed_list(schema, rule, "DBInstanceClass")};
  }
  return std::nullopt;
}

// The comparison is exact and case-sensitive; items that are not strings are skipped.
bool lists_string(const Json& list, const std::string& value) {
  for (const Json& item : list)
    if (item.is_string() && item.get_ref<const std::string&>() == value) return true;
  return false;
}

}  // namespace

// Judges each instance by the first rule that matches its engine and version, and reports E3062
// when that rule lists classes and the instance's class is not among them. Engine, version or
// class that is not known leaves the combination unjudged.
void check_rds_instance_class_engine(const EvalContext& ctx, Findings& out) {
  const auto& instances = q::resources_of_type(*ctx.model, "AWS::RDS::DBInstance");
  if (instances.empty()) return;  // the document is read only for a template that needs it
  const auto found = ctx.cached.enum_data.find("data/aws_rds_dbinstance_db_instance_class");
  if (found == ctx.cached.enum_data.end()) return;
  const Json& document = found->second.get();
  // The test for an empty document must come before the next line, which reads the first member
  // without checking that there is one.
  if (!document.is_object() || document.empty()) return;
  // The schema is the value of the document's first member; the member's key is not looked at.
  const Json& schema = *document.begin();
  const Json* rules = member(&schema, "allOf");
  if (rules == nullptr || !rules->is_array()) return;
  const auto& model = *ctx.model;
  // One cache serves all instances of this call, so a pattern shared by many of them is compiled
  // once.
  PatternCache patterns;
  for (const std::string& id : instances) {
    // Each combination of the three properties' branches is judged on its own.
    const std::array<q::PathRead, 3> reads{
        {{id, "Properties.Engine"}, {id, "Properties.EngineVersion"}, {id, "Properties.DBInstanceClass"}}};
    for (const auto& c : q::combined_alternatives(model, reads)) {
      const auto engine = known_string(c.values[0]);
      if (!engine) continue;
      const auto version_json = known_alternative_json(c.values[1]);
      if (!version_json) continue;
      // The version may be written as something other than a string, such as a number, and the
      // patterns match text, so it is converted first. The engine and the class get no such
      // conversion and must be strings.
      const auto version = template_model::coercion::coerce_to_string(*version_json);
      if (!version) continue;
      const auto instance_class = known_string(c.values[2]);
      if (!instance_class) continue;
      const auto rule = deciding_rule(schema, *rules, *engine, *version, patterns);
      // Three cases end without a finding: no rule matches, the matching rule has no list, or the
      // class is in the list.
      if (!rule || rule->classes == nullptr || lists_string(*rule->classes, *instance_class)) continue;
      out.push_back(holding_under(
          make_resource_diagnostic(
              "E3062",
              fmt::format("DBInstanceClass '{}' is not valid for Engine '{}' EngineVersion '{}'", *instance_class,
                          *engine, *version),
              model, id, "Properties.DBInstanceClass"),
          c.scenario));
    }
  }
}

namespace {

// Whether one alternative sets the property: a value, and not a null written out.
bool sets_value(const template_model::resolver::ResolvedValuePtr& value) {
  // A null pointer stands for an alternative in which the property is absent.
  if (!value) return false;
  // A value that is not concrete, such as an unresolved reference, counts as set: its content is
  // unknown, but it is written there.
  const auto* c = value->as<template_model::resolver::Concrete>();
  return c == nullptr || !c->value().is_null();
}

}  // namespace

// Reports W3688 on MasterUsername in each scenario that sets it together with SnapshotIdentifier.
// If the two stand in opposite branches of one condition, no combination sets both and nothing is
// reported.
void check_rds_cluster_snapshot_username(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::RDS::DBCluster")) {
    // These two tests spare the work of combining branches for clusters that lack one of the
    // settings.
    if (!q::has_property(model, id, "Properties.SnapshotIdentifier")) continue;
    if (!q::has_property(model, id, "Properties.MasterUsername")) continue;
    // One finding per combination of the two settings' branches that sets both.
    const std::array<q::PathRead, 2> reads{
        {{id, "Properties.SnapshotIdentifier"}, {id, "Properties.MasterUsername"}}};
    for (const auto& c : q::combined_alternatives(model, reads)) {
      if (!sets_value(c.values[0]) || !sets_value(c.values[1])) continue;
      out.push_back(holding_under(make_resource_diagnostic("W3688",
                                                           "MasterUsername is ignored when SnapshotIdentifier is present",
                                                           model, id, "Properties.MasterUsername"),
                                  c.scenario));
    }
  }
}

// Works on presence alone: no values are read and no scenario is attached. A cluster with a source
// can get up to three findings, one on each ignored property it has.
void check_rds_cluster_source_ignored(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::RDS::DBCluster")) {
    if (!q::has_property(model, id, "Properties.SourceDBClusterIdentifier")) continue;
    for (const char* name : {"MasterUserPassword", "MasterUsername", "StorageEncrypted"}) {
      const std::string path = fmt::format("Properties.{}", name);
      if (!q::has_property(model, id, path)) continue;
      out.push_back(make_resource_diagnostic(
          "W3689", fmt::format("'{}' is ignored when SourceDBClusterIdentifier is present", name), model, id, path));
    }
  }
}

// Reads each of the three properties in its own combination with engine and mode, so a finding
// carries just the conditions that bear on that property.
void check_rds_cluster_serverless_ignored(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::RDS::DBCluster")) {
    for (const char* name :
         {"PerformanceInsightsEnabled", "PerformanceInsightsKmsKeyId", "PerformanceInsightsRetentionPeriod"}) {
      const std::string path = fmt::format("Properties.{}", name);
      // Each combination of the engine's, the mode's and the property's branches, on its own.
      const std::array<q::PathRead, 3> reads{{{id, "Properties.Engine"}, {id, "Properties.EngineMode"}, {id, path}}};
      for (const auto& c : q::combined_alternatives(model, reads)) {
        const auto engine = known_string(c.values[0]);
        const auto mode = known_string(c.values[1]);
        // Engine and mode must be known text, but for the third property being present is enough.
        // PerformanceInsightsEnabled set to false is therefore reported as well.
        if (!engine || !mode || c.values[2] == nullptr) continue;
        if ((*engine != "aurora-mysql" && *engine != "aurora-postgresql") || *mode != "serverless") continue;
        out.push_back(holding_under(
            make_resource_diagnostic("W3693", fmt::format("'{}' is ignored when EngineMode is 'serverless'", name),
                                     model, id, path),
            c.scenario));
      }
    }
  }
}

// Follows the instance's reference to its cluster, compares the two engines, and reports E3707 on
// the instance with a pointer to the cluster's engine as related place.
void check_rds_instance_cluster_engines(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::RDS::DBInstance")) {
    const auto cluster = q::follow_ref(model, id, "Properties.DBClusterIdentifier");
    // An instance whose cluster identifier leads to no cluster in the model has nothing to be
    // compared with.
    if (!cluster) continue;
    // The two paths belong to different resources but are combined in one read, so engines chosen
    // by conditions are compared just where both choices hold together.
    const std::array<q::PathRead, 2> reads{{{id, "Properties.Engine"}, {*cluster, "Properties.Engine"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      const std::string* engine = known_text(combination.values[0]);
      const std::string* cluster_engine = known_text(combination.values[1]);
      // An unknown engine on either side gives no finding; known ones are compared exactly, case
      // included.
      if (engine == nullptr || cluster_engine == nullptr || *engine == *cluster_engine) continue;
      auto finding = make_resource_diagnostic(
          "E3707", fmt::format("DBInstance Engine '{}' does not match DBCluster Engine '{}'", *engine, *cluster_engine),
          model, id, "Properties.Engine");
      diagnostics::RelatedResource related;
      diagnostics::ResourceRef ref;
      ref.id = std::string(*cluster);
      // The type is filled in when the model holds the cluster under this name; otherwise the
      // reference carries the name alone.
      if (const auto* resource = model.resources.find(*cluster)) ref.resource_type = resource->resource_type;
      related.resource = std::move(ref);
      related.location = q::resource_span(model, *cluster, "Properties.Engine");
      related.message = "cluster engine";
      // The list of related resources is optional and may not exist yet, so it is created before
      // the first entry is added.
      if (!finding.related_resources) finding.related_resources.emplace();
      finding.related_resources->push_back(std::move(related));
      out.push_back(holding_under(std::move(finding), combination.scenario));
    }
  }
}

// Role and interval must come together, and an interval of 0 or less counts as monitoring switched
// off. A role with no interval, a role with 0, and an interval of 60 with no role are each
// reported; an interval of 0 with no role passes.
void check_rds_cluster_monitoring(const EvalContext& ctx, Findings& out) {
  constexpr std::string_view MESSAGE = "MonitoringRoleArn and a MonitoringInterval greater than 0 must be specified together";
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::RDS::DBCluster")) {
    // Each combination of the two properties' branches is judged on its own.
    const std::array<q::PathRead, 2> reads{{{id, "Properties.MonitoringRoleArn"}, {id, "Properties.MonitoringInterval"}}};
    for (const auto& c : q::combined_alternatives(model, reads)) {
      const bool role = c.values[0] != nullptr;
      const bool interval_present = c.values[1] != nullptr;
      // Stays empty when the interval is absent, unknown or not convertible to an integer.
      // `interval_present` is kept apart from it, so an interval that is written but unknown is
      // not taken for a missing one.
      std::optional<std::int64_t> interval;
      if (const auto value = known_alternative_json(c.values[1]))
        interval = template_model::coercion::coerce_to_integer(*value);
      // The path names where the finding is placed: on the interval when that is written with an
      // unsuitable value, and on the properties as a whole when one of the pair is missing and has
      // no place of its own. A role with an unknown interval fits none of the cases and is
      // skipped.
      std::string_view path;
      if (role && !interval_present)
        path = "Properties";
      else if (role && interval && *interval <= 0)
        path = "Properties.MonitoringInterval";
      else if (!role && interval_present && interval && *interval > 0)
        path = "Properties";
      else
        continue;
      out.push_back(holding_under(make_resource_diagnostic("E3689", MESSAGE, model, id, path), c.scenario));
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

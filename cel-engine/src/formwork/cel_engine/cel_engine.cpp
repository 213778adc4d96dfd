/*
 * Builds the rule engine step by step and then runs validations against it. Construction returns
 * the first failing step's text as its error, so a caller gets either a complete engine or none.
 * An evaluation only reads the members filled at construction and collects findings in a fixed
 * order: native rules, generated rules by resource type, generated global rules, the caller's CEL
 * rules, then Guard rules. A single bound over the joined list comes last.
 */
#include "formwork/cel_engine/cel_engine.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "formwork/cel_engine/generated_rule_eval.hpp"
#include "formwork/validation_engine/engine/caller_allowance.hpp"
#include "formwork/common/log.hpp"
#include "formwork/diagnostics/metrics.hpp"
#include "formwork/rules/registry.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/findings.hpp"
#include "formwork/validation_engine/engine/guard_rules.hpp"
#include "formwork/validation_engine/engine/input_document.hpp"

namespace formwork::cel_engine {

namespace {

constexpr std::string_view ENGINE_LOG_TARGET = "cel_engine::engine";

// Adds the overlay types, GetAtt data and primary identifiers of the validator's overlay
// schemas, then the validator's schema-metadata catalog.
Status<std::string> fold_overlays(CachedData& cached, const schema_validator::OverlayCatalog& overlays,
                                  CelEngine::MetadataCatalog schema_metadata) {
  // Without overlay types the known types, GetAtt data and primary identifiers all stay as loaded.
  if (!overlays.overlay_types.empty()) {
    for (const auto& type : overlays.overlay_types) cached.known_resource_types.insert(type);
    auto getatt = schema_validator::getatt_data_with_overlays(overlays);
    if (!getatt) return make_err(getatt.error().message());
    // The pointer is replaced and the data behind it left untouched, because other engines may
    // share that data.
    cached.getatt_data = std::move(getatt).value();
    // An overlay's identifiers replace the built-in ones when both describe the same type.
    for (const auto& [type, ids] : overlays.primary_identifiers) cached.primary_identifiers.insert_or_assign(type, ids);
  }
  // Set outside the branch above, since the catalog is needed even when there are no overlays.
  cached.schema_metadata = std::move(schema_metadata);
  return Unit{};
}

}  // namespace

bool is_rule_category_excluded(std::string_view rule_id, const std::set<std::string>& excluded) {
  if (excluded.empty()) return false;
  const auto* rule = rules::lookup_rule(rule_id);
  // An id missing from the registry has no category to compare, so its findings are kept.
  if (rule == nullptr) return false;
  return excluded.contains(std::string(rules::category_name(rule->category)));
}

// Takes just the two registries; new_from_parts fills the other members before the engine is
// handed out.
CelEngine::CelEngine(NativeRuleRegistry native_rules, GeneratedRuleRegistry generated)
    : native_rules_(std::move(native_rules)), generated_rules_(std::move(generated)) {}
CelEngine::CelEngine(CelEngine&&) noexcept = default;
CelEngine& CelEngine::operator=(CelEngine&&) noexcept = default;
CelEngine::~CelEngine() = default;

Result<CelEngine, std::string> CelEngine::new_with_schema_validator(
    validation_engine::EngineConfig config, const schema_validator::SchemaValidator& validator) {
  // Taken before the catalog is requested, so the init metric includes the time spent obtaining
  // it.
  const auto start = std::chrono::steady_clock::now();
  auto catalog = validator.schema_metadata_catalog();
  if (!catalog) return make_err(catalog.error().message());
  return new_from_parts(std::move(config), validator.overlay_catalog(), std::move(catalog).value(), start);
}

Result<CelEngine, std::string> CelEngine::new_from_parts(validation_engine::EngineConfig config,
                                                         const schema_validator::OverlayCatalog& overlays,
                                                         MetadataCatalog schema_metadata,
                                                         std::chrono::steady_clock::time_point start,
                                                         const EngineDataOverrides& overrides) {
  auto native = NativeRuleRegistry::create();

  auto generated = overrides.generated_rules ? GeneratedRuleRegistry::from_text(*overrides.generated_rules)
                                             : GeneratedRuleRegistry::create();
  if (!generated) return make_err(generated.error().message());

  // The engine stays local until the last step, so an early error return discards whatever was
  // filled so far.
  CelEngine engine(std::move(native), std::move(generated).value());
  engine.builtin_metadata_ = rules::build_rule_metadata_map();

  // An empty result leaves guard_rules_ unset, which makes evaluate_rules skip the Guard step.
  if (auto guard = guard_translator::compile(config.guard_rules)) {
    // The error alternative is ruled out first, because std::get below would throw on it.
    if (auto* error = std::get_if<std::string>(&*guard)) return make_err(std::move(*error));
    engine.guard_rules_ = std::get<guard_translator::GuardRuleSet>(std::move(*guard));
  }

  auto custom = load_custom_rules(config.custom_rules);
  if (!custom) return make_err(std::move(custom).error());
  engine.custom_rules_ = std::move(custom).value();

  for (const auto& rule : engine.custom_rules_) {
    // When several rules share an id, the metadata describes the first of them.
    if (engine.custom_metadata_.contains(rule.rule_id)) continue;
    engine.custom_metadata_.emplace(
        rule.rule_id, rules::RuleMetadataEntry{rule.message, rule.category, rule.severity, rules::RuleOrigin::Custom});
  }

  log::info(ENGINE_LOG_TARGET,
            "CelEngine initialized: {} native rule fns, {} custom rules, {} Guard rules, {} registry + {} "
            "external metadata entries",
            engine.native_rules_.size(), engine.custom_rules_.size(),
            engine.guard_rules_ ? engine.guard_rules_->metadata().size() : 0, engine.builtin_metadata_.size(),
            engine.custom_metadata_.size());

  auto cached = overrides.cached_data ? CachedData::load_from(*overrides.cached_data) : CachedData::load();
  if (!cached) return make_err(std::move(cached).error());
  engine.cached_ = std::move(cached).value();

  // Has to follow the assignment of cached_, which would otherwise overwrite the overlay facts.
  if (auto folded = fold_overlays(engine.cached_, overlays, std::move(schema_metadata)); !folded) {
    return make_err(std::move(folded).error());
  }

  engine.init_metric_ = diagnostics::phase_metric(start);
  return engine;
}

ve::RuleMetadataMap CelEngine::external_rule_metadata() const {
  // Starts from the CEL entries because emplace leaves an existing key alone.
  ve::RuleMetadataMap out = custom_metadata_;
  if (guard_rules_) {
    for (const auto& [name, entry] : guard_rules_->metadata()) out.emplace(name, entry);  // CEL entries win
  }
  return out;
}

ve::RuleFindings CelEngine::evaluate_rules(const ve::ModelHandle& model, const ve::ValidateConfig& config) const {
  namespace q = template_model::model;
  const std::set<std::string> excluded = config.filter.excluded_categories();
  const std::optional<std::string> region = config.pseudo_parameter_overrides.region;

  // The caller's CEL rules and Guard files spend from one allowance.
  const ve::CallerAllowanceScope allowance;
  std::vector<diagnostics::Diagnostic> findings;
  // Switches off native and generated rules only; the caller's CEL and Guard rules still run.
  if (!config.disable_builtin_rules) {
    const EvalContext context{model, region, cached_};
    findings = native_rules_.run(context);
    if (!excluded.empty()) {
      // Native rules run as a whole and report their ids afterwards, so exclusion filters their
      // findings, while generated rules are filtered before they run.
      std::erase_if(findings, [&](const diagnostics::Diagnostic& d) { return is_rule_category_excluded(d.rule_id, excluded); });
    }

    std::vector<const RuleDescriptor*> selected;
    ve::GrowingFindingsBound bound(*model);
    for (const auto& group : generated_rules_.rules_by_type()) {
      const auto& ids = q::resources_of_type(*model, group.resource_type);
      if (ids.empty()) continue;
      selected.clear();
      for (const auto& rule : group.rules) {
        // Categories are checked once per group, not once per resource: 3 rules over 100 resources
        // take 3 checks instead of 300.
        if (!is_rule_category_excluded(rule.rule_id, excluded)) selected.push_back(&rule);
      }
      for (const auto& id : ids) {
        for (const auto* rule : selected) evaluate_rule(findings, *model, id, group.resource_type, *rule);
      }
      // Applied after each resource type, so the list is kept in check while it grows.
      bound(findings);
    }
    for (const auto& rule : generated_rules_.global_rules()) {
      if (is_rule_category_excluded(rule.rule_id, excluded)) continue;
      // Global rules visit every resource, passing each one's own type.
      for (const auto& [id, resource] : model->resources) {
        evaluate_rule(findings, *model, id, resource.resource_type, rule);
      }
    }
  }

  // The caller's CEL rules read the rule-input document (the built-in ones read the model); they
  // share one conversion of it, whose resource properties are made from the model.
  if (!custom_rules_.empty()) {
    auto input = ve::input_document_without_properties(*model);
    if (!input) return make_err(std::move(input).error());
    auto ran = evaluate_custom_rules(custom_rules_, *input, *model, excluded, findings);
    // A failure here or in the Guard step fails the whole evaluation, and the findings gathered so
    // far are not returned.
    if (!ran) return make_err(std::move(ran).error());
  }

  if (guard_rules_) {
    auto guard = ve::evaluate_guard_rules(*guard_rules_, *model);
    if (!guard) return make_err(std::move(guard).error());
    auto& more = guard.value();
    findings.insert(findings.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  // Must come after every source, since the global and Guard findings were appended without
  // passing the bound used in the group loop.
  ve::bound_rule_findings(findings, *model);
  return findings;
}

}  // namespace formwork::cel_engine

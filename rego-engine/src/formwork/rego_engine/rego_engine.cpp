#include "formwork/rego_engine/rego_engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>

#include "formwork/common/log.hpp"
#include "formwork/diagnostics/finding_text_bound.hpp"
#include "formwork/diagnostics/metrics.hpp"
#include "formwork/rego_engine/builtins/findings.hpp"
#include "formwork/rego_engine/builtins/register.hpp"
#include "formwork/rego_engine/builtins/scenarios.hpp"
#include "formwork/rego_engine/conversion.hpp"
#include "formwork/rego_engine/data_document.hpp"
#include "formwork/rego_engine/evaluation_context.hpp"
#include "formwork/rego_engine/input_value.hpp"
#include "formwork/rules/registry.hpp"
#include "formwork/rules/severity.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/schema_validator/overlay_catalog.hpp"
#include "formwork/validation_engine/engine/caller_allowance.hpp"
#include "formwork/validation_engine/engine/engine_output.hpp"
#include "formwork/validation_engine/engine/findings.hpp"
#include "formwork/validation_engine/engine/guard_rules.hpp"

namespace formwork::rego_engine {

std::string violation_path(std::string_view package) { return fmt::format("data.{}.violation", package); }

std::uint64_t PackageStepBudget::builtin_limit(const ve::Model& model) const {
  const std::uint64_t entries = model.resources.size() + model.outputs.size() + model.parameters.size() +
                                model.mappings.size();
  return base + per_entry * entries;
}

namespace {

// True when one dotted package path is the other or lies under it ("a" and "a.b").
bool package_contains(std::string_view outer, std::string_view inner) {
  return inner.size() >= outer.size() && inner.substr(0, outer.size()) == outer &&
         (inner.size() == outer.size() || inner[outer.size()] == '.');
}

// The built-in package a caller package would join: the same package, one whose path starts
// with the caller's, or one the caller's path lies under. Empty when the caller's is its own.
std::string_view builtin_package_joined(std::string_view package) {
  constexpr std::string_view prefix = "data.";
  constexpr std::string_view suffix = ".violation";
  for (std::string_view path : BUILTIN_PACKAGE_PATHS) {
    const std::string_view builtin = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (package_contains(package, builtin) || package_contains(builtin, package)) return builtin;
  }
  return {};
}

// A package's findings are turned into JSON and read this many at a time, so the JSON form of
// a package that finds something on every resource is never held whole, nor next to all of
// their values.
constexpr std::size_t kFindingsReadAtOnce = 256;

// The caller allowance as a caller package's findings meet it: each is paid for, and one whose
// rule and severity come after the last finding the validation can keep is not read at all.
class CallerFindings {
 public:
  explicit CallerFindings(ve::CallerAllowance* allowance) : allowance_(allowance) {}
  bool open() const { return allowance_ != nullptr; }
  // False only for a finding with a rule identifier and severity of the right form that can no
  // longer be kept (any other is read, and its faults reported, as before).
  bool keeps_rule_of(const rego::Value& item) const {
    if (!item.is_object()) return true;
    const rego::Value* id = item.find(rule_id_key_);
    const rego::Value* severity_text = item.find(severity_key_);
    if (id == nullptr || severity_text == nullptr || !id->is_string() || !severity_text->is_string()) return true;
    auto severity = rules::from_str(severity_text->as_string());
    return !severity || allowance_->keeps_rule(*severity, id->as_string());
  }
  bool pay_finding(std::size_t text_bytes) { return allowance_->pay_finding(text_bytes); }
  std::string spent_text() const { return allowance_->spent_text(); }

 private:
  ve::CallerAllowance* allowance_;
  rego::Value rule_id_key_ = rego::Value::interned("rule_id");
  rego::Value severity_key_ = rego::Value::interned("severity");
};

// A built-in package's finding read straight from its value when it holds only members of the
// finding object in the kinds the policies' finding builtins write (texts, nulls, span
// integers); none for anything else, which is read through its JSON form.
std::optional<validation_engine::BuiltinFinding> members_of_builtin_finding(const rego::Value& v) {
  if (!v.is_object()) return std::nullopt;
  validation_engine::BuiltinFinding f;
  bool has_rule_id = false;
  bool has_message = false;
  // A text member, or none when null; false for a member of another kind.
  const auto text = [](const rego::Value& value, std::optional<std::string_view>& out) {
    if (value.is_null()) return true;
    if (!value.is_string()) return false;
    out = value.as_string();
    return true;
  };
  constexpr std::string_view kSpanKeys[4] = {"start_line", "start_column", "end_line", "end_column"};
  for (const auto& [key, value] : v.entries()) {
    if (!key.is_string()) return std::nullopt;
    // Compared as views: a name of another length is told apart without reading its bytes.
    const std::string_view name = key.as_string();
    if (name == "rule_id" || name == "message") {
      if (!value.is_string()) return std::nullopt;
      (name == "rule_id" ? f.rule_id : f.message) = value.as_string();
      (name == "rule_id" ? has_rule_id : has_message) = true;
    } else if (name == "severity") {
      if (!value.is_string()) return std::nullopt;
    } else if (name == "resource_id" || name == "resource_path") {
      std::optional<std::string_view> t;
      if (!text(value, t)) return std::nullopt;
      if (t && !t->empty()) (name == "resource_id" ? f.resource_id : f.resource_path) = t;
    } else if (name == "suggested_fix") {
      if (!text(value, f.suggested_fix)) return std::nullopt;
    } else if (name == "documentation_url") {
      if (!text(value, f.documentation_url)) return std::nullopt;
    } else {
      const auto* at = std::find(std::begin(kSpanKeys), std::end(kSpanKeys), name);
      if (at == std::end(kSpanKeys)) return std::nullopt;
      if (value.is_null()) continue;
      constexpr std::int64_t kMaxCoordinate = 4294967295LL;
      if (!value.is_int() || value.is_big() || value.as_int() < 0 || value.as_int() > kMaxCoordinate) {
        return std::nullopt;
      }
      f.span[at - std::begin(kSpanKeys)] = static_cast<std::uint32_t>(value.as_int());
    }
  }
  if (!has_rule_id || !has_message) return std::nullopt;
  return f;
}

// One budget finding per policy question a scenario bound stopped, on the resource it
// concerned, naming the policy.
Status<ve::ValidationError> report_stopped_questions(const ve::Model& model, std::vector<ve::Diagnostic>& out) {
  const auto stopped = eval_context::take_stopped_questions();
  if (stopped.empty()) return Unit{};
  Json document = Json::array();
  for (const auto& q : stopped) {
    Json f = builtins::finding_object(
        "W9052", "WARN", q.resource, "",
        fmt::format("Deterministic validation budgets were exhausted; policy '{}' stopped for resource '{}' at {} "
                    "condition scenarios and some of its findings may be omitted",
                    q.policy, q.resource, builtins::POLICY_QUESTION_SCENARIO_LIMIT));
    builtins::put_found_span(f, template_model::model::resource_span(model, q.resource, ""));
    document.push_back(std::move(f));
  }
  auto read = validation_engine::extract_diagnostics_from_value(document, model, out, std::nullopt);
  if (!read) return make_err(ve::ValidationError::message(std::move(read.error())));
  return Unit{};
}

// The built-in modules compiled once per process. Engines that load the built-in table with no
// caller module and no overlay fact register the same host functions over the same process-wide
// data, so they share one compiled form instead of each compiling the modules again.
struct CompiledBuiltins {
  rego::CompiledModules modules;
  std::vector<std::string> query_paths;  // the engine's builtin_query_paths_
  std::size_t module_count = 0;
};

std::mutex compiled_builtins_mutex;
std::shared_ptr<const CompiledBuiltins> compiled_builtins_slot;

std::shared_ptr<const CompiledBuiltins> compiled_builtins() {
  const std::lock_guard<std::mutex> lock(compiled_builtins_mutex);
  return compiled_builtins_slot;
}

void keep_compiled_builtins(std::shared_ptr<const CompiledBuiltins> compiled) {
  const std::lock_guard<std::mutex> lock(compiled_builtins_mutex);
  if (!compiled_builtins_slot) compiled_builtins_slot = std::move(compiled);
}

bool shares_compiled_builtins(const validation_engine::EngineConfig& config,
                              const schema_validator::OverlayCatalog& overlays, bool external_only,
                              std::span<const PolicyModule> modules) {
  const auto builtin = builtin_policy_modules();
  return !external_only && config.custom_rules.empty() && modules.data() == builtin.data() &&
         modules.size() == builtin.size() && overlays.overlay_types.empty() && overlays.getatt_attributes.empty() &&
         overlays.getatt_attribute_types.empty() && overlays.primary_identifiers.empty();
}

RegoEngine::Built construct(validation_engine::EngineConfig config, const schema_validator::SchemaValidator& validator,
                            bool external_only) {
  const auto start = RegoEngine::Clock::now();
  auto catalog = validator.schema_metadata_catalog();
  if (!catalog) return make_err(catalog.error().message());
  return RegoEngine::new_from_parts(std::move(config), validator.overlay_catalog(), std::move(*catalog), external_only,
                                    start);
}

}  // namespace

RegoEngine::Built RegoEngine::new_with_schema_validator(validation_engine::EngineConfig config,
                                                        const schema_validator::SchemaValidator& validator) {
  return construct(std::move(config), validator, false);
}

RegoEngine::Built RegoEngine::new_external_only_with_schema_validator(
    validation_engine::EngineConfig config, const schema_validator::SchemaValidator& validator) {
  return construct(std::move(config), validator, true);
}

RegoEngine::Built RegoEngine::new_from_parts(validation_engine::EngineConfig config,
                                             const schema_validator::OverlayCatalog& overlays,
                                             schema_validator::SchemaValidator::MetadataCatalog schema_metadata,
                                             bool external_only, Clock::time_point start,
                                             std::span<const PolicyModule> modules, PackageStepBudget steps) {
  std::unique_ptr<RegoEngine> engine(new RegoEngine());
  engine->external_only_ = external_only;
  engine->step_budget_ = steps;
  engine->suppressed_sets_ = std::make_shared<SuppressedSets>();
  rego::Interpreter& interp = engine->interpreter_;
  // A standard builtin's error makes its expression undefined; host functions still fail.
  interp.set_strict_builtin_errors(false);
  // Work per package evaluation; each validation sets the built-in packages' own.
  interp.set_step_limit(steps.base);
  // Reads which rules are suppressed, nothing more: a rule that asks it before iterating the
  // resources of an absent type is passed over all the same.
  interp.set_quiet_functions({"cfn_rule_active"});
  // Its answer, told to the evaluator so that a rule body opening with it needs no call.
  interp.set_truths("cfn_rule_active", builtins::rule_active);
  // resources_of_type answers an empty list for a type the validation's template has no
  // resource of (told once: it reads the model of the validation under way, as the builtin does).
  interp.set_empty_answers("resources_of_type", [](std::string_view type) {
    const auto* m = eval_context::model_in_use();
    return m == nullptr || !template_model::model::resources_of_type(*m, type).empty();
  });

  auto data = data_document_value(overlays);
  if (!data) return make_err(std::move(data.error()));
  if (auto st = interp.add_data(*data); !st.ok()) return make_err(st.error().message());

  const bool shares_builtins = shares_compiled_builtins(config, overlays, external_only, modules);
  const std::shared_ptr<const CompiledBuiltins> compiled = shares_builtins ? compiled_builtins() : nullptr;
  std::size_t modules_added = 0;
  const auto add_builtin_modules = [&]() -> Status<std::string> {
    std::unordered_set<std::string> declared;
    engine->builtin_query_paths_.clear();
    modules_added = 0;
    for (const auto& m : modules) {
      std::string package;
      if (auto st = interp.add_module(std::string(m.name), m.text, &package); !st.ok())
        return make_err(st.error().message());
      declared.insert(violation_path(package));
      ++modules_added;
    }
    for (auto path : BUILTIN_PACKAGE_PATHS) {
      if (declared.count(std::string(path)) != 0) engine->builtin_query_paths_.emplace_back(path);
    }
    return Unit{};
  };
  if (compiled) {
    // Taken after the host functions are registered, below.
    engine->builtin_query_paths_ = compiled->query_paths;
    modules_added = compiled->module_count;
  } else if (!external_only) {
    if (auto st = add_builtin_modules(); !st) return make_err(std::move(st.error()));
  }
  const std::size_t data_files = REGO_DATA_FILE_TABLE.size();
  log::debug(LOG_TARGET, "Loaded {} data files, {} handwritten rules", data_files, modules_added);

  std::vector<guard_translator::ExternalRuleSource> guard_sources;
  for (const auto& g : config.guard_rules) guard_sources.push_back({g.name, g.content});
  if (auto guard = guard_translator::compile(guard_sources)) {
    if (auto* err = std::get_if<std::string>(&*guard)) return make_err(std::move(*err));
    engine->guard_rule_set_ = std::move(std::get<guard_translator::GuardRuleSet>(*guard));
  }

  // Caller modules call the standard builtins and the builtins offered to them; the engine's
  // other builtins are the built-in policies' own.
  for (const auto& source : config.custom_rules) {
    if (auto st = interp.add_module(source.name, source.content, nullptr, rego::ModuleOrigin::Caller); !st.ok())
      return make_err(st.error().message());
  }
  // The package of each caller module is the one its parsed text declares. The built-in
  // packages' names are reserved, whether or not this engine loads the built-in modules: a
  // caller module there would share their rules and findings.
  std::unordered_set<std::string> seen_paths;
  for (const auto& source : config.custom_rules) {
    auto package = rego::module_package(source.name, source.content);
    if (!package.ok()) return make_err(package.error().message());
    if (const std::string_view joined = builtin_package_joined(package.value()); !joined.empty()) {
      return make_err(fmt::format(
          "Rego module '{}' declares package '{}', which is reserved for the built-in package '{}'; use a package "
          "name of its own",
          source.name, package.value(), joined));
    }
    std::string path = violation_path(package.value());
    if (seen_paths.insert(path).second) {
      engine->custom_query_paths_.push_back(std::move(path));
      engine->custom_query_sources_.push_back(fmt::format("'{}'", source.name));
    } else {
      const auto at = std::find(engine->custom_query_paths_.begin(), engine->custom_query_paths_.end(), path);
      std::string& names = engine->custom_query_sources_[static_cast<std::size_t>(at - engine->custom_query_paths_.begin())];
      names += fmt::format(", '{}'", source.name);
    }
  }

  {
    auto getatt = schema_validator::getatt_data_with_overlays(overlays);
    if (!getatt) return make_err(getatt.error().message());
    builtins::CapturedData captured;
    captured.schema_metadata = std::move(schema_metadata);
    captured.getatt = std::move(*getatt);
    captured.data_document = *data;
    auto registered = builtins::register_all(interp, captured);
    if (!registered) return make_err(std::move(registered.error()));
  }

  if (!external_only) engine->builtin_metadata_ = rules::registry::build_rule_metadata_map();
  if (!external_only && config.custom_rules.empty()) {
    std::vector<std::string_view> texts;
    texts.reserve(modules.size());
    for (const auto& m : modules) texts.push_back(m.text);
    engine->input_shape_ = InputShape::named_in(texts);
  }

  if (compiled) {
    if (auto st = interp.use_compiled(compiled->modules); !st.ok()) {
      log::warn(LOG_TARGET, "The shared compiled built-in modules do not fit this engine ({}); compiling its own",
                st.error().message());
      if (auto added = add_builtin_modules(); !added) return make_err(std::move(added.error()));
    }
  }
  // Compiling every module now rejects an unsafe, recursive or unresolvable module here, once,
  // instead of in every validation; the warm-up query itself may fail and is ignored.
  if (auto st = interp.prepare(); !st.ok()) return make_err(st.error().message());
  if (shares_builtins && !compiled) {
    auto mine = interp.compiled();
    if (!mine.ok()) return make_err(mine.error().message());
    keep_compiled_builtins(std::make_shared<const CompiledBuiltins>(
        CompiledBuiltins{std::move(mine.value()), engine->builtin_query_paths_, modules_added}));
  }
  (void)interp.eval_query("true");

  const std::size_t guard_entries = engine->guard_rule_set_ ? engine->guard_rule_set_->metadata().size() : 0;
  log::info(LOG_TARGET, "RegoEngine initialized: {} handwritten rules, {} data files, {} registry + {} Guard metadata entries",
            modules_added, data_files, engine->builtin_metadata_.size(), guard_entries);
  engine->init_metric_ = diagnostics::phase_metric(start);
  return engine;
}

Status<ve::ValidationError> RegoEngine::eval_package_into(rego::Interpreter& interpreter, std::string_view query_path,
                                                          bool is_custom, const ve::Model& model,
                                                          std::vector<ve::Diagnostic>& out,
                                                          std::string_view sources,
                                                          ve::GrowingFindingsBound* shared_bound) {
  const ReferenceRenderingScope rendering(is_custom);
  const char* kind = is_custom ? "Custom" : "Core";
  // A result of the wrong shape names the package and the files that declare it.
  const auto misshapen = [&](std::string&& why) {
    return make_err(ve::ValidationError::message(
        sources.empty() ? fmt::format("{} rule package '{}' gave a result of the wrong shape: {}", kind, query_path, why)
                        : fmt::format("{} rule package '{}' (rule file {}) gave a result of the wrong shape: {}", kind,
                                      query_path, sources, why)));
  };
  auto value = interpreter.eval_rule(query_path);
  // A caller package's steps are spent before its findings are paid for.
  ve::CallerAllowance* const allowance_in_use = is_custom ? ve::current_caller_allowance() : nullptr;
  if (allowance_in_use != nullptr) allowance_in_use->spend(interpreter.last_steps());
  if (!value.ok() && !is_custom && value.error().code == rego::ErrorCode::Limit &&
      interpreter.last_steps() > interpreter.step_limit()) {
    log::warn(LOG_TARGET, "Package '{}' stopped after {} steps; its findings are left out", query_path,
              interpreter.step_limit());
    if (model.budget_tracker) model.budget_tracker->record(template_model::budget::BudgetKind::PolicyEvaluationSteps);
    return Unit{};
  }
  if (!value.ok()) {
    return make_err(ve::ValidationError::message(
        fmt::format("{} rule package '{}' failed to evaluate: {}", kind, query_path, value.error().message())));
  }
  const std::optional<rules::RuleOrigin> origin = is_custom ? std::optional(rules::RuleOrigin::Custom) : std::nullopt;
  const auto unserializable = [&](const std::string& why) {
    return make_err(ve::ValidationError::message(fmt::format(
        "{} rule package '{}' produced a result that could not be serialized to JSON: {}", kind, query_path, why)));
  };
  if (value.value() && (value.value()->is_array() || value.value()->is_set())) {
    // A slice's values go once they are read. A built-in package's findings in the finding
    // builtins' form are read from their values, any other through its JSON form: the whole
    // slice is converted first, so a value without a JSON form fails the package before any
    // finding of the slice is read, and each run of converted findings is read together.
    std::vector<rego::Value> items = std::move(*value.value()).take_items();
    value.value().reset();
    // A caller package's findings are paid for from the allowance of the validation.
    CallerFindings* allowance = nullptr;
    CallerFindings gate(allowance_in_use);
    if (is_custom && gate.open()) allowance = &gate;
    // The packages of one validation may share one bound, whose passes follow the whole list.
    std::optional<ve::GrowingFindingsBound> own_bound;
    if (shared_bound == nullptr) own_bound.emplace(model);
    ve::GrowingFindingsBound& bound = shared_bound != nullptr ? *shared_bound : *own_bound;
    // A caller package's findings are bounded in text as well as in number: each is measured
    // (no further than the bound) before it is converted, and past the bound the rest are
    // dropped unread.
    diagnostics::FindingTextBound text_bound;
    std::vector<std::optional<validation_engine::BuiltinFinding>> members;
    members.reserve(std::min(items.size(), kFindingsReadAtOnce));
    std::vector<Json> converted;
    for (std::size_t from = 0; from < items.size() && !text_bound.reached(); from += kFindingsReadAtOnce) {
      const std::size_t to = std::min(items.size(), from + kFindingsReadAtOnce);
      members.clear();
      converted.clear();
      for (std::size_t i = from; i < to; ++i) {
        if (is_custom && allowance != nullptr && !allowance->keeps_rule_of(items[i])) {
          // Once the validation holds all the findings it may report, one that would come after
          // the last of them in report order is dropped before anything is built from it.
          items[i] = rego::Value();
          continue;
        }
        const std::size_t size = is_custom ? builtins::json_size_upto(items[i], text_bound.limit()) : 0;
        if (is_custom && !text_bound.admit(query_path, size)) {
          if (model.budget_tracker)
            model.budget_tracker->record(template_model::budget::BudgetKind::FindingTextPerRule);
          break;
        }
        if (is_custom && allowance != nullptr && !allowance->pay_finding(size)) {
          return make_err(ve::ValidationError::message(
              fmt::format("{} rule package '{}' failed to evaluate: its findings cost more than was left ({})", kind,
                          query_path, allowance->spent_text())));
        }
        members.push_back(is_custom ? std::nullopt : members_of_builtin_finding(items[i]));
        if (members.back()) continue;
        auto json = builtins::value_to_json(items[i]);
        if (!json) return unserializable(json.error());
        converted.push_back(std::move(*json));
        items[i] = rego::Value();
      }
      std::size_t next_converted = 0;
      for (std::size_t at = 0; at < members.size();) {
        if (members[at]) {
          auto read = validation_engine::read_builtin_finding(*members[at], model, out);
          if (!read) return make_err(ve::ValidationError::message(std::move(read.error())));
          ++at;
          continue;
        }
        Json run = Json::array();
        for (; at < members.size() && !members[at]; ++at) run.push_back(std::move(converted[next_converted++]));
        auto read = validation_engine::extract_diagnostics_from_value(run, model, out, origin);
        if (!read) return misshapen(std::move(read.error()));
      }
      for (std::size_t i = from; i < to; ++i) items[i] = rego::Value();
      bound(out);
    }
    return Unit{};
  }
  // Not a list of findings: an undefined result stays null, and the reader rejects either.
  Json document;
  if (value.value()) {
    if (is_custom && builtins::json_size_upto(*value.value(), diagnostics::kMaxFindingTextPerRule) >
                         diagnostics::kMaxFindingTextPerRule) {
      if (model.budget_tracker) model.budget_tracker->record(template_model::budget::BudgetKind::FindingTextPerRule);
      return Unit{};
    }
    auto json = builtins::value_to_json(*value.value());
    if (!json) return unserializable(json.error());
    document = std::move(*json);
  }
  auto read = validation_engine::extract_diagnostics_from_value(document, model, out, origin);
  if (!read) return misshapen(std::move(read.error()));
  return Unit{};
}

// Without a filter, the suppressed rules depend on the strictness and the severity floor alone.
struct RegoEngine::SuppressedSets {
  static constexpr std::size_t kFloors = 5;  // Debug to Fatal
  std::mutex mutex;
  std::array<SuppressedPtr, 2 * kFloors> unfiltered;
};

namespace {

SuppressedPtr suppressed_by(const ve::RuleMetadataMap& metadata, const ve::ValidateConfig& config) {
  auto suppressed = std::make_shared<SuppressedSet>();
  for (const auto& [id, entry] : metadata) {
    const std::optional<std::string_view> category =
        entry.category ? std::optional<std::string_view>(*entry.category) : std::nullopt;
    if (config.filter.globally_suppresses_builtin_rule(id, category, entry.severity, config.strict,
                                                       config.severity_level)) {
      suppressed->insert(id);
    }
  }
  return suppressed;
}

}  // namespace

ve::RuleFindings RegoEngine::evaluate_rules(const ve::ModelHandle& model, const ve::ValidateConfig& config) const {
  std::optional<std::string> region = config.pseudo_parameter_overrides.region;
  SuppressedPtr suppressed;
  const auto floor = static_cast<std::size_t>(config.severity_level);
  if (suppressed_sets_ != nullptr && config.filter.is_empty() && floor < SuppressedSets::kFloors) {
    const std::lock_guard<std::mutex> lock(suppressed_sets_->mutex);
    SuppressedPtr& kept = suppressed_sets_->unfiltered[(config.strict ? SuppressedSets::kFloors : 0) + floor];
    if (kept == nullptr) kept = suppressed_by(builtin_metadata_, config);
    suppressed = kept;
  } else {
    suppressed = suppressed_by(builtin_metadata_, config);
  }
  const EvaluationScope scope(EvaluationContext{std::move(region), model, std::move(suppressed)});

  rego::Interpreter interp = interpreter_.clone();
  {
    auto input = semantic_model_to_input_value(*model, input_shape_);
    if (!input) return make_err(ve::ValidationError::message(std::move(input.error())));
    interp.set_input(std::move(*input));
  }

  std::vector<ve::Diagnostic> findings;
  if (!external_only_ && !config.disable_builtin_rules) {
    interp.set_step_limit(step_budget_.builtin_limit(*model));
    for (const auto& path : builtin_query_paths_) {
      if (auto st = eval_package_into(interp, path, false, *model, findings); !st) return make_err(std::move(st.error()));
    }
    interp.set_step_limit(step_budget_.base);
  }
  // The caller packages and Guard files spend from one allowance: each package may take what
  // the ones before it left.
  ve::CallerAllowanceScope allowance;
  ve::GrowingFindingsBound custom_bound(*model);
  for (std::size_t i = 0; i < custom_query_paths_.size(); ++i) {
    const std::uint64_t left = allowance.allowance().remaining();
    const std::uint64_t limit = allowance.allowance().limit(step_budget_.base);
    interp.set_step_limit(limit);
    auto st = eval_package_into(interp, custom_query_paths_[i], true, *model, findings, custom_query_sources_[i],
                                &custom_bound);
    if (!st) {
      // Stopped at all the allowance had left: the error says so.
      if (limit == left && interp.last_steps() > limit) {
        return make_err(ve::ValidationError::message(
            fmt::format("{} ({})", st.error().text(), allowance.allowance().spent_text())));
      }
      return make_err(std::move(st.error()));
    }
  }
  interp.set_step_limit(step_budget_.base);
  if (auto st = report_stopped_questions(*model, findings); !st) return make_err(std::move(st.error()));
  if (guard_rule_set_) {
    auto guard = ve::evaluate_guard_rules(*guard_rule_set_, *model);
    if (!guard) return make_err(std::move(guard.error()));
    for (auto& d : *guard) findings.push_back(std::move(d));
  }
  ve::bound_rule_findings(findings, *model);
  if (!custom_query_paths_.empty()) record_custom_metadata(findings);
  return findings;
}

void RegoEngine::record_custom_metadata(const std::vector<ve::Diagnostic>& findings) const {
  const std::lock_guard<std::mutex> lock(custom_mutex_);
  for (const auto& d : findings) {
    if (d.source != rules::RuleOrigin::Custom || custom_metadata_.count(d.rule_id) != 0) continue;
    custom_metadata_.emplace(d.rule_id,
                             rules::RuleMetadataEntry{d.message, d.category, d.severity, rules::RuleOrigin::Custom});
  }
}

ve::RuleMetadataMap RegoEngine::external_rule_metadata() const {
  ve::RuleMetadataMap out;
  if (guard_rule_set_) {
    for (const auto& [id, entry] : guard_rule_set_->metadata()) out.insert_or_assign(id, entry);
  }
  if (!custom_query_paths_.empty()) {
    const std::lock_guard<std::mutex> lock(custom_mutex_);
    for (const auto& [id, entry] : custom_metadata_) out.insert_or_assign(id, entry);
  }
  return out;
}

}  // namespace formwork::rego_engine

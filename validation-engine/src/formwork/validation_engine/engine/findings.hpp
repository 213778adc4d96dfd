#pragma once
// Completing, filtering and ordering the findings of one validation: locations and entities
// for findings that arrive without them, Detailed-level enrichment, the finding that reports
// exhausted analysis budgets, the four filters, and the final order without duplicates.
// Every operation works in place on the call's list and reads the call's model.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "formwork/diagnostics/records.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"
#include "formwork/validation_engine/engine/engine.hpp"

namespace formwork::validation_engine::engine {

using diagnostics::BudgetExhaustionRecord;
using diagnostics::ViolationContext;

// Gives each finding without location the model's span for its resource and property path,
// else the span of the template section its rule concerns; the no-location span stays absent.
void backfill_locations(std::vector<Diagnostic>& findings, const Model& model);

// Derives a missing entity from a template-path property path ("Resources/Q/Properties/X"),
// then gives a resource entity without type the type the model records for it.
void backfill_entities(std::vector<Diagnostic>& findings, const Model& model);
// A path inside a whole Properties chosen by Fn::If, which the checks read property by property,
// written back as authored ("Properties.Fn::If.1.Name").
void write_authored_paths(std::vector<Diagnostic>& findings, const Model& model);

// The texts a NoEcho parameter's declaration gives it (its Default, its allowed values) and the
// value the caller gives it for the deployment (`overrides`) are secrets: wherever a finding's message or suggested fix shows one, it shows
// "****" instead, as CloudFormation shows such a parameter. Texts shorter than
// `MIN_MASKED_SECRET` are masked only where they stand alone between quotes, so that a short
// Default ("", "x") does not blank out the letters of every message.
inline constexpr std::size_t MIN_MASKED_SECRET = 4;
void mask_secret_values(std::vector<Diagnostic>& findings, const Model& model,
                        const template_model::resolver::ParameterOverrides& overrides = {});

// A finding about a resource or output with its own Condition holds only where it exists: its
// scenario gains that condition as true, and a finding whose scenario cannot hold together
// with it is dropped. A resource or output whose condition can never hold is never created: its findings
// hold under no scenario and are dropped, but for the faults found while reading the template
// (a condition the search could not settle counts as one that can hold).
void scope_to_resource_conditions(std::vector<Diagnostic>& findings, const Model& model);
// A reference cycle holds only where every resource on it is created and every reference
// closing it is made: its finding is given once per scenario under which its chain holds, and
// dropped where it can never hold.
void scope_cycles_to_conditions(std::vector<Diagnostic>& findings, const Model& model);
// A finding located at a property that only some branches of its Conditionals set holds only
// where the property is there: its scenario is joined with each scenario under which the path
// is present (one finding per such scenario that can hold with its own).
void scope_to_present_paths(std::vector<Diagnostic>& findings, const Model& model);
// A finding located inside a branch of an Fn::If (its path runs through "Fn::If.1" or
// "Fn::If.2") of a resource's Properties or Metadata, or of an output, holds only where that
// branch is chosen: its scenario gains each such branch's condition. Where its own scenario, or
// its resource's or output's Condition, rules the branch out, the finding holds nowhere and is
// dropped, but for one that reports the branch as unreachable and the faults found while
// reading the template, which stay as their rules made them.
void scope_to_written_branches(std::vector<Diagnostic>& findings, const Model& model);

// The rule-specific context of a finding about a resource: the value that violated, the
// offending property, a lifecycle word, or further named values. None without a resource,
// for identifiers that are not five characters long, and where the rule sets nothing. A
// finding's value is taken from the first scenario its own conditions (when given) allow.
std::optional<ViolationContext> build_context(std::string_view rule_id,
                                              std::optional<std::string_view> logical_id,
                                              std::optional<std::string_view> property_path,
                                              const Model& model,
                                              const diagnostics::ScenarioMap* scenario = nullptr);

// At the Detailed level only: fills in an absent phase (built-in rules only), rule
// description (built-in metadata first, then the caller's) and context.
void enrich_diagnostic(Diagnostic& finding, const Model& model, const RuleMetadataMap& builtin,
                       const RuleMetadataMap& external, DetailLevel level);
void enrich_diagnostics(std::vector<Diagnostic>& findings, const Model& model, const RuleMetadataMap& builtin,
                        const RuleMetadataMap& external, DetailLevel level);

// The report record of one exhausted budget kind.
BudgetExhaustionRecord budget_exhaustion_record(template_model::budget::BudgetKind kind);
std::vector<BudgetExhaustionRecord> budget_exhaustion_records(
    const std::vector<template_model::budget::BudgetKind>& kinds);

// The finding that says budgets ran out (none for an empty record list); worded by whether
// the analysis is incomplete. At the Detailed level it carries the records as context.
std::optional<Diagnostic> budget_diagnostic(const std::vector<BudgetExhaustionRecord>& records,
                                            bool analysis_incomplete, DetailLevel level);

// The filters, in the order the pipeline applies them; each keeps the order of what it keeps.
// Keeps only findings of caller rules.
void keep_caller_rule_findings(std::vector<Diagnostic>& findings);
// Every warning becomes an error.
void promote_warnings(std::vector<Diagnostic>& findings);
// Keeps the findings the include and exclude criteria accept (nothing to do for an empty filter).
void apply_rule_filter(std::vector<Diagnostic>& findings, const rules::FilterConfig& filter);
// Keeps the findings at or above the floor.
void apply_severity_floor(std::vector<Diagnostic>& findings, rules::Severity floor);
// All four as the configuration asks.
void apply_filters(std::vector<Diagnostic>& findings, const ValidateConfig& config);

// Findings the same in all but their scenarios hold under the disjunction of those: they become
// one finding per scenario of the canonical join of their scenarios
// (`template_model::resolved_value::join_scenarios`, splitting on conditions in `rank` order),
// so a finding is split only by the conditions that change it, one that holds under every
// alternative carries none, and the split is the same whatever order the findings came in.
// Each joined scenario is written on the first finding (by its own scenario's pairs) whose
// scenario can hold with it. False when a join outgrew its bounds and was left pairwise.
//
// With `can_hold` (the model's "can this hold"), assignments no deployment can give count for
// nothing: each joined scenario leaves out a condition, the latest declared first, where every
// assignment that adds can hold only inside the findings' scenarios, and the result is joined
// again. So a finding that every deployment gives carries no scenario, whatever combinations of
// conditions its alternatives left out as impossible. A scenario is only widened on answers
// given: an open question, or more than SCENARIO_WIDENING_NAMES conditions left to try, keeps it.
//
// Then, with `can_hold` still, a joined scenario S another one T of the same finding covers is
// left out: S and not T can never hold together (for each condition T sets and S does not, S
// with that condition the other way cannot hold; an S that sets one of T's conditions the other
// way is never covered). Looked at from the scenarios setting the most conditions down, so that
// of two that cover each other the more general one stays; the rest is joined again. A question
// left open counts as "can hold" and keeps S. The pairs (S, T) asked are bounded by `cover`: at
// most `per_finding` for one finding and `left` in all, shared by every join of one validation
// that is given the same allowance; a pair left unasked keeps S and sets `reached`. The work is
// the square of one finding's scenario count at most, and grows with the number of findings
// only as they are many.
using ScenarioCanHold = std::function<bool(const template_model::resolved_value::ConditionScenario&)>;
inline constexpr std::size_t SCENARIO_WIDENING_NAMES = 10;
inline constexpr std::size_t MAX_COVER_PAIRS_PER_FINDING = 1024;
inline constexpr std::size_t MAX_COVER_PAIRS_PER_VALIDATION = template_model::budget::SCENARIO_COVER_PAIRS_LIMIT;
struct CoverAllowance {
  std::size_t per_finding = MAX_COVER_PAIRS_PER_FINDING;
  std::size_t left = MAX_COVER_PAIRS_PER_VALIDATION;
  // A pair was left unasked, its scenario kept (the report names the "scenarioCoverPairs" budget).
  bool reached = false;
};
// Without `cover`, one join has an allowance of its own.
bool join_scenario_splits(std::vector<Diagnostic>& findings,
                          const template_model::resolved_value::ConditionRank& rank,
                          const ScenarioCanHold& can_hold = {}, CoverAllowance* cover = nullptr);

// The order of split conditions `join_scenario_splits` reads from the model: the Conditions
// section's (declaration) order.
template_model::resolved_value::ConditionRank declared_condition_rank(const Model& model);

// Joins the findings' scenarios (`join_scenario_splits`), then orders the findings (severity
// highest first, rule number, rule identifier, start line and column, logical id, property path,
// message; ties then by suggested fix and condition scenario) and drops each finding equal to
// the one kept before it in position, rule, logical id, message and property path.
void finalize_diagnostics(std::vector<Diagnostic>& findings,
                          const template_model::resolved_value::ConditionRank& rank = {},
                          const ScenarioCanHold& can_hold = {}, CoverAllowance* cover = nullptr);

// The order `finalize_diagnostics` puts two findings in: negative when `a` comes first, zero when
// neither does.
int compare_in_report_order(const Diagnostic& a, const Diagnostic& b);

// Keeps at most `limit` findings of each rule: of a rule that found more, its first `limit`
// distinct findings in the order above, so the ones kept do not depend on the order the checks
// produced them in. True when a finding was dropped.
bool bound_findings_per_rule(std::vector<Diagnostic>& findings, std::size_t limit);
// A template can repeat one mistake far more often than any deployable template could hold:
// keeps each rule's findings within the bound on the findings of one rule and records the
// findingsPerRule budget on the model when some are dropped, so a report's size follows the
// bound, not the template's size.
void bound_rule_findings(std::vector<Diagnostic>& findings, const template_model::model::SemanticModel& model);
// Keeps the first `limit` distinct findings in the order above (the list is left in that order
// when it held more). True when a finding was dropped.
bool bound_findings_total(std::vector<Diagnostic>& findings, std::size_t limit);

// Bounds a list while a check that may find something on every item of the template is still
// adding to it, so the list never holds more than a few times the bound: once it reaches twice
// the bound (then twice what the last pass left, or a quarter more once the list holds all a
// validation may report) it is bound as bound_rule_findings does (each
// rule's findings, then the findings of the validation), recording the budget on the model when
// some are dropped. A bound over the whole list afterwards keeps exactly what it would have kept
// without these passes (the first findings of the validation in report order are those of the
// rules' first findings; a rule that later passes its own bound may leave a few less). Call it
// after each finding is added. Once the list holds as many findings as a validation may report,
// the last of them is told to the caller allowance of the validation (when one is open), so that
// caller rules whose findings could only come after it are not run.
class GrowingFindingsBound {
 public:
  explicit GrowingFindingsBound(const template_model::model::SemanticModel& model);
  GrowingFindingsBound(const template_model::model::SemanticModel& model, std::size_t limit);
  GrowingFindingsBound(const template_model::model::SemanticModel& model, std::size_t limit, std::size_t total);
  void operator()(std::vector<Diagnostic>& findings);

 private:
  const template_model::model::SemanticModel& model_;
  std::size_t limit_;
  std::size_t total_;
  std::size_t next_pass_;
};

}  // namespace formwork::validation_engine::engine

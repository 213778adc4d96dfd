/*
 * Puts the native builtins on a Rego interpreter from one compile-time table of name, argument
 * count and function. register_all gathers the data the builtins share, then walks the table in
 * order and wraps each row's function in a callback that holds this data through a shared pointer
 * to const. Names listed in CALLER_BUILTINS go out to every module and run through charged_call,
 * which bills their work to the evaluation; the others are called directly and registered for the
 * engine's own modules. The artifact-count document is read in the middle of the walk, when the
 * row that needs it comes up.
 */
#include "formwork/rego_engine/builtins/register.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "formwork/data_source/embedded_data.hpp"
#include "formwork/data_source/types.hpp"
#include "formwork/rego_engine/builtins/alternative_texts.hpp"
#include "formwork/rego_engine/builtins/alternatives.hpp"
#include "formwork/rego_engine/builtins/conventions.hpp"
#include "formwork/rego_engine/builtins/arn_network.hpp"
#include "formwork/rego_engine/builtins/branches.hpp"
#include "formwork/rego_engine/builtins/chosen_lists.hpp"
#include "formwork/rego_engine/builtins/conditions.hpp"
#include "formwork/rego_engine/builtins/diagnostics.hpp"
#include "formwork/rego_engine/builtins/dynamic_ports.hpp"
#include "formwork/rego_engine/builtins/findings.hpp"
#include "formwork/rego_engine/builtins/graph.hpp"
#include "formwork/rego_engine/builtins/iam.hpp"
#include "formwork/rego_engine/builtins/list_alternatives.hpp"
#include "formwork/rego_engine/builtins/known_alternatives.hpp"
#include "formwork/rego_engine/builtins/lookup.hpp"
#include "formwork/rego_engine/builtins/patterns.hpp"
#include "formwork/rego_engine/builtins/pipeline.hpp"
#include "formwork/rego_engine/builtins/provenance.hpp"
#include "formwork/rego_engine/builtins/regions.hpp"
#include "formwork/rego_engine/builtins/resolution.hpp"
#include "formwork/rego_engine/builtins/resources.hpp"
#include "formwork/rego_engine/builtins/scenarios.hpp"
#include "formwork/rego_engine/builtins/schema.hpp"
#include "formwork/rego_engine/builtins/values.hpp"
#include "formwork/rego_engine/conversion.hpp"

namespace formwork::rego_engine::builtins {

namespace {

// What a row needs before it can be registered.
enum class Needs : std::uint8_t {
  // The default for a row that leaves the fourth member out: what register_all captured before its
  // loop is enough.
  Nothing,
  ArtifactCounts,  // the artifact-count document is read just before this row
};

// One builtin of TABLE. The array's size is written out by hand: a row beyond it does not compile,
// while a row too few leaves a value-initialized one at the end, with an empty name and a null
// function, which register_all skips but table_size() still counts. Change the size together with
// the rows.
struct Row {
  std::string_view name;
  // The argument count the interpreter is told. The number inside with_model<...> is separate and
  // can differ: make_diag_conditional is registered with 6 arguments through with_model<5, ...>.
  std::size_t arity;
  BuiltinFn fn;  // null: not built yet, not registered
  Needs needs = Needs::Nothing;
};

// The registration table, in registration order. A builtin is added by naming its function
// in its row.
constexpr std::array<Row, 118> TABLE{{
    {"cfn_rule_active", 1, &cfn_rule_active},
    {"regex.match", 2, &regex_match},
    {"resolve", 2, &resolve},
    {"resolve_all", 2, &resolve_all},
    {"value_alternatives", 2, &with_model<2, value_alternatives>},
    {"combined_alternatives", 1, &with_model<0, combined_alternatives>},
    {"with_scenario", 2, &with_scenario},
    {"reference_branch", 3, &with_model<3, reference_branch>},
    {"source_path_branch", 2, &with_model<2, source_path_branch>},
    {"mapping_use_branches", 2, &with_model<2, mapping_use_branches>},
    {"parameter_default_ruled_out", 3, &with_model<2, parameter_default_ruled_out>},
    {"list_positions", 2, &with_model<2, list_positions>},
    {"list_tallies", 5, &with_model<3, list_tallies>},
    {"known_alternatives", 2, &with_model<2, known_alternatives>},
    {"value_alternative_texts", 2, &with_model<2, value_alternative_texts>},
    {"most_list_items", 2, &with_model<2, most_list_items>},
    {"null_member_scenarios", 2, &with_model<2, null_member_scenarios>},
    {"chosen_list_alternatives", 2, &with_model<2, chosen_list_alternatives>},
    {"built_by_intrinsic_in_a_branch", 3, &with_model<2, built_by_intrinsic_in_a_branch>},
    {"chosen_property_names", 1, &with_model<1, chosen_property_names>},
    {"is_dynamic", 2, &is_dynamic},
    {"is_from_parameter", 2, &with_model<2, is_from_parameter>},
    {"is_from_intrinsic", 2, &with_model<2, is_from_intrinsic>},
    {"lifecycle_attribute_status", 2, &lifecycle_attribute_status},
    {"lifecycle_policy_scenarios", 2, &lifecycle_policy_scenarios},
    {"lifecycle_policy_presence", 2, &lifecycle_policy_presence},
    {"lifecycle_attribute_branches", 2, &lifecycle_attribute_branches},
    {"value_identity", 2, &with_model<2, value_identity>},
    {"referenced_resource_or_value_identity", 2, &referenced_resource_or_value_identity},
    {"follow_ref", 2, &with_model<2, follow_ref>},
    {"authored_form", 2, &with_model<2, authored_form>},
    {"resources_of_type", 1, &with_model<1, resources_of_type>},
    {"effective_resource_type", 1, &with_texts<1, effective_resource_type>},
    {"duplicate_subnet_route_table_associations", 0, &with_model<0, duplicate_subnet_route_table_associations, WithoutModel::EmptyArray>},
    {"health_checks_on_dynamic_ports", 0, &health_checks_on_dynamic_ports},
    {"subnets_outside_vpc_findings", 0, &with_model<0, subnets_outside_vpc_findings, WithoutModel::EmptyArray>},
    {"made_texts_in_branches", 0, &with_model<0, made_texts_in_branches, WithoutModel::EmptyArray>},
    {"overlapping_subnet_findings", 0, &with_model<0, overlapping_subnet_findings, WithoutModel::EmptyArray>},
    {"hardcoded_azs", 2, &with_model<2, hardcoded_azs>},
    {"ref_targets", 1, &ref_targets},
    {"ref_sources", 1, &ref_sources},
    {"depends_on", 2, &depends_on},
    {"conditions_compatible", 2, &conditions_compatible},
    {"condition_implies", 2, &condition_implies},
    {"conjunction_implies", 3, &conjunction_implies},
    {"resource_condition", 1, &with_model<1, resource_condition>},
    {"primary_identifier_conflicts", 2, &primary_identifier_conflicts},
    {"has_property", 2, &with_model<2, has_property>},
    {"may_hold_property", 2, &with_model<2, may_hold_property>},
    {"property_can_be_absent", 2, &property_can_be_absent},
    {"param_allowed_values", 1, &with_model<1, param_allowed_values>},
    {"param_type", 1, &with_model<1, param_type>},
    {"mapping_value", 3, &with_model<3, mapping_value>},
    {"has_transform", 1, &with_model<1, has_transform>},
    {"make_diag", 4, &with_model<4, make_diag>},
    {"make_diag_at", 5, &with_model<5, make_diag_at>},
    {"make_diag_at_source", 6, &with_model<6, make_diag_at_source>},
    {"make_diag_full", 7, &with_model<7, make_diag_full>},
    {"make_diag_related", 6, &with_model<5, make_diag_related>},
    {"make_diag_conditional", 6, &with_model<5, make_diag_conditional>},
    {"resolve_scenarios", 2, &resolve_scenarios},
    {"has_unresolved_scenario", 2, &with_model<2, has_unresolved_scenario, WithoutModel::True>},
    {"scenario_source_path", 3, &with_model<2, scenario_source_path>},
    {"properties_scenarios", 2, &with_model<1, properties_scenarios>},
    {"dynamodb_scenario_analysis", 1, &dynamodb_scenario_analysis},
    {"is_satisfiable", 1, &is_satisfiable},
    {"get_resource", 1, &with_model<1, get_resource>},
    {"resolve_ref_target", 2, &with_model<2, resolve_ref_target>},
    {"matching_property_paths", 2, &matching_property_paths},
    {"holds_text", 2, &holds_text},
    {"settles_no_single_values", 1, &settles_no_single_values},
    {"flatten_list", 2, &flatten_list},
    {"pipeline_artifacts", 1, &with_model<1, pipeline_artifacts>},
    {"pipeline_artifact_count_issues", 1, &with_model<1, pipeline_artifact_count_issues>, Needs::ArtifactCounts},
    {"resolve_type", 2, &resolve_type},
    {"schema_properties", 1, &with_texts<1, schema_properties>},
    {"schema_required", 1, &with_texts<1, schema_required>},
    {"schema_type", 2, &with_texts<2, schema_type>},
    {"schema_enum", 2, &with_texts<2, schema_enum>},
    {"attribute_type", 2, &with_texts<2, attribute_type>},
    {"getatt_attribute_names", 1, &with_texts<1, getatt_attribute_names>},
    {"getatt_return_type", 2, &with_texts<2, getatt_return_type>},
    {"edges_from", 1, &edges_from},
    {"edges_to", 1, &edges_to},
    {"arn_matches", 2, &with_texts<2, arn_matches>},
    {"arn_matches_format", 2, &with_texts<2, arn_matches_format>},
    {"ip_overlaps", 2, &with_texts<2, ip_overlaps>},
    {"ip_subnet_of", 2, &with_texts<2, ip_subnet_of>},
    {"is_valid_cidr_strict", 1, &with_texts<1, is_valid_cidr_strict>},
    {"ensure_list", 1, &ensure_list},
    {"input_region", 0, &input_region},
    {"is_valid_region", 1, &with_texts<1, is_valid_region>},
    {"region_flat_invalid", 2, &region_flat_invalid},
    {"region_conditional_invalid", 5, &region_conditional_invalid},
    {"render_list", 1, &render_list},
    {"listing_charge", 2, &listing_charge},
    {"schedule_expression_errors", 1, &schedule_expression_errors},
    {"render_value", 1, &render_value},
    {"coerce_to_number", 1, &coerce_to_number},
    {"coerce_to_integer", 1, &coerce_to_integer},
    {"coerce_to_string", 1, &coerce_to_string},
    {"coerce_port_to_string", 1, &coerce_port_to_string},
    {"coerce_to_bool", 1, &coerce_to_bool},
    {"fargate_cpu_is_offered", 1, &fargate_cpu_is_offered},
    {"fargate_task_size_is_offered", 2, &fargate_task_size_is_offered},
    {"cfn_type_compatible", 2, &cfn_type_compatible},
    {"estimated_string_length_bounds", 2, &with_model<2, estimated_string_length_bounds>},
    {"schema_string_length", 2, &with_texts<2, schema_string_length>},
    {"schema_string_lengths", 1, &with_texts<1, schema_string_lengths>},
    {"schema_requires_unique_items", 2, &with_texts<2, schema_requires_unique_items>},
    {"schema_never_replaced", 1, &with_texts<1, schema_never_replaced>},
    {"unreachable_if_branches", 1, &unreachable_if_branches},
    {"output_value_removed_scenarios", 1, &output_value_removed_scenarios},
    {"chosen_empty_joins", 1, &chosen_empty_joins},
    {"iam_identity_policy_findings", 2, &with_model<2, iam_identity_policy_findings, WithoutModel::EmptyArray>},
    {"iam_inline_policy_document_paths", 2, &with_model<2, iam_inline_policy_document_paths, WithoutModel::EmptyArray>},
    {"iam_policy_has_allow_not_action", 2, &with_model<2, iam_policy_has_allow_not_action, WithoutModel::False>},
    {"iam_policy_allow_not_action_scenarios", 2, &with_model<2, iam_policy_allow_not_action_scenarios, WithoutModel::EmptyArray>},
}};

// The builtins caller modules may call (docs/caller-rules.md lists them); every other one reads
// the model for the built-in policies and is theirs alone.
constexpr std::array<std::string_view, 22> CALLER_BUILTINS{{
    "cfn_rule_active",  "arn_matches",      "attribute_type", "cfn_type_compatible", "depends_on",
    "edges_from",       "edges_to",       "has_unresolved_scenario", "ip_overlaps",
    "ip_subnet_of",     "make_diag_conditional", "mapping_value", "param_allowed_values",
    "param_type",       "ref_sources",    "ref_targets",         "referenced_resource_or_value_identity",
    "resolve_ref_target", "resolve_type", "schema_enum",         "schema_required",
    "schema_type",
}};

// Decides both the reach and the metering of a builtin. The match is exact, so a name in
// CALLER_BUILTINS must be spelled as in its TABLE row; one that fits no row has no effect. The
// linear scan runs once per row at registration, not when a builtin is called.
bool caller_builtin(std::string_view name) {
  return std::find(CALLER_BUILTINS.begin(), CALLER_BUILTINS.end(), name) != CALLER_BUILTINS.end();
}

// A builtin a caller module may call is charged to its evaluation by what it reads and builds:
// one step per call and one per kBytesPerStep bytes of its arguments and its answer (measured
// as JSON, no further than the evaluation may still go).
constexpr std::uint64_t kBytesPerStep = 64;

// Runs a builtin with its cost charged in two parts, the arguments before the call and the answer
// after it. With 130 bytes of arguments and a 200-byte answer, the first charge is 1 + 130/64 = 3
// steps and the second 200/64 = 3. Integer division drops the remainder, so an answer under 64
// bytes adds nothing, while the leading 1 makes even a call without arguments cost a step.
NativeResult charged_call(BuiltinFn fn, const Captured& captured, const Args& args) {
  std::uint64_t bytes = 0;
  // 2^40 bytes, the bound given to json_size_upto for one value. The shift needs a std::size_t
  // wider than 40 bits.
  constexpr std::size_t kMeasured = std::size_t{1} << 40;
  for (const auto& a : args) bytes += json_size_upto(a, kMeasured);
  // Charging comes first so that a refused charge keeps the builtin from running at all; the call
  // is then undefined.
  if (!rego::charge_host_work(1 + bytes / kBytesPerStep)) return NativeResult::undefined();
  NativeResult r = fn(captured, args);
  // An undefined result has no value to measure and costs nothing more. The outcome of this charge
  // is dropped on purpose: the answer is already built and is returned either way.
  if (r.value) (void)rego::charge_host_work(json_size_upto(*r.value, kMeasured) / kBytesPerStep);
  return r;
}

// Gives the parsed artifact counts, or an error text that register_all passes on unchanged as the
// reason construction ends.
Result<std::shared_ptr<const data_source::types::CodepipelineArtifactCounts>, std::string> read_artifact_counts(
    std::string_view text) {
  // Replacing the empty text here lets both sources go through the same parse and the same
  // emptiness check below.
  if (text.empty()) text = data_source::embedded::CODEPIPELINE_ACTION_ARTIFACT_COUNTS_BYTES.bytes();
  auto read = data_source::types::read_codepipeline_artifact_counts(text);
  if (!read) {
    return make_err(fmt::format("Failed to parse embedded codepipeline_action_artifact_counts data: {}", read.error()));
  }
  // A document can parse well and still hold no entries; that is refused here, so the builtins
  // never capture an empty table of counts.
  if (read->codepipeline_action_artifact_counts.empty()) {
    return make_err(std::string("Embedded codepipeline_action_artifact_counts data must not be empty"));
  }
  return std::make_shared<const data_source::types::CodepipelineArtifactCounts>(std::move(read).value());
}

}  // namespace

// Counts rows, not registrations: a row without a function is included here but not in the number
// register_all returns.
std::size_t table_size() noexcept { return TABLE.size(); }

// Stops at the first failure, and nothing here takes back the rows registered before it, so after
// an error the interpreter holds only the front part of the table. Because the document is read
// during the walk, a refusal of an earlier row is reported ahead of a bad artifact-count document.
Result<std::size_t, std::string> register_all(rego::Interpreter& interpreter, const CapturedData& data) {
  auto captured = std::make_shared<Captured>();
  captured->schema_metadata = data.schema_metadata;
  captured->getatt = data.getatt;
  // Done once per call of register_all, so that the region builtins find the documents already
  // converted in what they capture.
  captured->enumerations = read_enumeration_documents(data.data_document);
  captured->schema_answers = make_schema_answers();
  // From here on the data is reached through a pointer to const. Filling in another member of the
  // first object has to happen above this line, before any callback holds it.
  std::shared_ptr<const Captured> shared = captured;
  std::size_t registered = 0;
  for (const Row& row : TABLE) {
    if (row.needs == Needs::ArtifactCounts) {
      // Rows above this one get callbacks without the counts; this row and those after it get
      // them. A builtin that comes to read artifact_counts must therefore carry
      // Needs::ArtifactCounts itself or stand below a row that does.
      auto counts = read_artifact_counts(data.artifact_counts_document);
      if (!counts) return make_err(std::move(counts).error());
      // A new object is made instead of changing the old one, since the callbacks registered so
      // far hold that one as const. They keep it alive when `shared` moves on to the copy, which
      // carries over the members set before the loop.
      auto next = std::make_shared<Captured>(*shared);
      next->artifact_counts = std::move(counts).value();
      shared = std::move(next);
    }
    // Skipped without an error and without being counted, so the returned number equals
    // table_size() only when no row was left out.
    if (row.fn == nullptr) continue;
    // Both callbacks copy the function pointer and the shared pointer, so they depend neither on
    // this stack frame nor on a later change of `shared`. They differ in two things that belong
    // together: a builtin offered to every module is metered through charged_call, and one kept to
    // the engine's own modules is called without a charge. Moving a name in or out of
    // CALLER_BUILTINS switches both.
    auto status =
        caller_builtin(row.name)
            ? interpreter.register_function(
                  std::string(row.name), row.arity,
                  [fn = row.fn, shared](const std::vector<rego::Value>& args) { return charged_call(fn, *shared, args); },
                  rego::HostReach::EveryModule)
            : interpreter.register_function(
                  std::string(row.name), row.arity,
                  [fn = row.fn, shared](const std::vector<rego::Value>& args) { return fn(*shared, args); },
                  rego::HostReach::OwnModules);
    // Only the message of the interpreter's error is passed on; the rows after the refused one are
    // not tried.
    if (!status) return make_err(status.error().message());
    ++registered;
  }
  return registered;
}

}  // namespace formwork::rego_engine::builtins

/*
 * Finds type clashes between a schema and values written as parameters or as Ref and GetAtt of
 * other resources, and holds the pattern tables for named formats. Directly written values go
 * through validate_reference_type. Values chosen by conditions go through
 * validate_reference_type_in_branches, which passes Concrete values on to
 * validate_type_where_default_ruled_out when their source path is found. The three share helpers
 * that return an optional TypeMismatch, and an empty result means no finding. A declared parameter
 * type leads to W9003, a type returned by a resource to F3012. The tables are process-wide statics
 * whose patterns sit in ReadOnce cells.
 */
#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/schema_validator/validate/reference_types.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "formwork/common/read_once.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::schema_validator {

namespace tmq = template_model::model;
namespace rv = template_model::resolver;
namespace pattern = formwork::patterns::ecma;

namespace {

using Rows = std::vector<std::pair<std::string_view, std::string_view>>;

// Both tables use this text, so the two rows for the format stay equal. FormatPattern keeps a view
// and no copy, which works because a literal lives as long as the process.
constexpr std::string_view SECURITY_GROUP_NAME = R"(^[a-zA-Z0-9 \._\-:/()#,@\[\]+=&;\{\}!\$\*]+$)";
// Seconds, fraction and offset are each optional, and so is the colon in the offset: both +0100
// and +01:00 match.
constexpr std::string_view DATE_TIME =
    R"(^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2})?(\.\d+)?(Z|[+-]\d{2}:?\d{2})?$)";

// If a name is repeated, the later row wins. The name is copied into the key, but the pattern text
// stays a view and is not compiled here.
FormatPatternTable build(const Rows& rows) {
  FormatPatternTable table;
  for (const auto& [name, text] : rows) table.insert_or_assign(std::string(name), FormatPattern(text));
  return table;
}

}  // namespace

// Held through a shared_ptr, so copies of a FormatPattern share one compiled result. The text is a
// view and must outlive the cell.
struct FormatPattern::Cell {
  std::string_view text;
  ReadOnce<pattern::CompiledPatternPtr> pattern;
};

// The shared_ptr takes its deleter here, where Cell is complete, which is why the header can leave
// Cell merely declared.
FormatPattern::FormatPattern(std::string_view text) : cell_(std::make_shared<Cell>()) { cell_->text = text; }

// The loader runs inside the ReadOnce cell and fills it with the compiled pattern. The raw pointer
// returned belongs to that cell, so it is valid while some copy of this FormatPattern lives;
// entries of the static tables live as long as the process.
const pattern::CompiledPattern* FormatPattern::get() const {
  const Cell& cell = *cell_;
  return cell.pattern
      .get([&cell](pattern::CompiledPatternPtr& out) -> std::optional<std::string> {
        out = pattern::compile(cell.text);
        // A failed compile is not reported as a read error: the pointer simply stays null, and
        // callers have to test for it.
        return std::nullopt;
      })
      .get();
}

// Passes no loader, so unlike get() it cannot cause a compile.
bool FormatPattern::is_compiled() const noexcept { return cell_->pattern.is_read(); }

// The patterns are anchored at both ends, so the whole value has to match. Lengths differ by kind:
// a VPC id takes 8 to 17 hex digits after its prefix, while an image id takes exactly 8 or exactly
// 17 characters, so 10 would fail.
const Rows& format_pattern_rows() {
  static const Rows rows = {
      {"AWS::EC2::VPC.Id", R"(^vpc-[a-f0-9]{8,17}$)"},
      {"AWS::EC2::Subnet.Id", R"(^subnet-[a-f0-9]{8,17}$)"},
      {"AWS::EC2::SecurityGroup.Id", R"(^sg-[a-f0-9]{8,17}$)"},
      {"AWS::EC2::Image.Id", R"(^ami-([0-9a-z]{8}|[0-9a-z]{17})$)"},
      {"AWS::IAM::Role.Arn", R"(^arn:aws[a-zA-Z-]*:iam::\d{12}:role/.+$)"},
      {"AWS::Logs::LogGroup.Name", R"(^[\.\-_/#A-Za-z0-9]{1,512}$)"},
      {"AWS::EC2::SecurityGroup.Name", SECURITY_GROUP_NAME},
      {"AWS::EC2::KeyPair.KeyName", R"(^[\x20-\x7E]{1,255}$)"},
      {"AWS::EC2::AvailabilityZone.Name", R"(^[a-z]{2}(-gov|-iso[a-z]*)?-[a-z]+-\d[a-z]$)"},
      {"AWS::Route53::HostedZone.Id", R"(^Z[A-Z0-9]{1,32}$)"},
      {"AWS::EC2::Volume.Id", R"(^vol-[a-f0-9]{8,17}$)"},
      {"AWS::EC2::NetworkInterface.Id", R"(^eni-[a-f0-9]{8,17}$)"},
      {"AWS::SSM::Parameter.Name", R"(^[a-zA-Z0-9_./-]{1,2048}$)"},
  };
  return rows;
}

// The security group name is listed here as well as in the first table because a lookup searches
// just the one table it is given.
const Rows& branch_format_pattern_rows() {
  static const Rows rows = {
      {"AWS::KMS::Key.Arn",
       R"(^arn:aws[a-zA-Z-]*:kms:[a-z0-9-]+:\d{12}:(key/(mrk-[a-f0-9]{32}|[a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12})|alias/[a-zA-Z0-9:/_-]{1,250})$)"},
      {"AWS::KMS::Key.Id",
       R"(^(mrk-[a-f0-9]{32}|[a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12}|alias/[a-zA-Z0-9:/_-]{1,250})$)"},
      {"AWS::KMS::Alias.AliasName", R"(^alias/[a-zA-Z0-9:/_-]{1,250}$)"},
      {"AWS::EC2::SecurityGroup.Name", SECURITY_GROUP_NAME},
      {"ipv4-network", R"(^(\d{1,3}\.){3}\d{1,3}/\d{1,2}$)"},
      {"ipv6-network", R"(^[0-9a-fA-F:]+/\d{1,3}$)"},
      {"date-time", DATE_TIME},
      {"timestamp", DATE_TIME},
  };
  return rows;
}

// Function-local statics: built once under the language's once-guard, never freed.
const FormatPatternTable& format_patterns() {
  static const FormatPatternTable table = build(format_pattern_rows());
  return table;
}

const FormatPatternTable& branch_format_patterns() {
  static const FormatPatternTable table = build(branch_format_pattern_rows());
  return table;
}

// The name is copied because the map is keyed by std::string and has no lookup by view.
const pattern::CompiledPattern* find_format_pattern(const FormatPatternTable& table, std::string_view name) {
  const auto it = table.find(std::string(name));
  return it == table.end() ? nullptr : it->second.get();
}

// Unwraps the Systems Manager form first, then maps the rest.
// "AWS::SSM::Parameter::Value<List<String>>" becomes "List<String>" and gives "array";
// "AWS::EC2::VPC::Id" matches no case and falls through to "string".
std::string_view parameter_json_type(std::string_view parameter_type) {
  // A Systems Manager parameter type stands for the type of the value it holds.
  constexpr std::string_view SSM_VALUE = "AWS::SSM::Parameter::Value<";
  // The prefix includes its "<", so one closing ">" is left to cut off, hence the extra 1. The
  // bare prefix does not end in ">", so the length cannot underflow; empty brackets leave an empty
  // type, which counts as "string".
  if (parameter_type.starts_with(SSM_VALUE) && parameter_type.ends_with(">"))
    parameter_type = parameter_type.substr(SSM_VALUE.size(), parameter_type.size() - SSM_VALUE.size() - 1);
  if (parameter_type == "CommaDelimitedList") return "array";
  if (parameter_type == "Number") return "number";
  if (parameter_type == "String") return "string";
  if (parameter_type.size() < 5) return "string";
  if (parameter_type.starts_with("List<")) return "array";
  return "string";
}

// The relation is not symmetric: a boolean may stand for a string, but a string may not stand for
// a boolean. Number and string convert both ways, and "array" fits just "array" or an expected
// "null".
bool single_type_compatible(std::string_view actual, std::string_view expected) {
  if (actual == expected || expected == "null") return true;
  static constexpr std::pair<std::string_view, std::string_view> PAIRS[] = {
      {"integer", "number"}, {"integer", "string"}, {"boolean", "string"}, {"number", "string"},
      {"number", "integer"}, {"string", "number"},  {"string", "integer"}};
  return std::any_of(std::begin(PAIRS), std::end(PAIRS),
                     [&](const auto& p) { return p.first == actual && p.second == expected; });
}

namespace {

// A finding's rule and message.
struct TypeMismatch {
  std::string_view rule;
  std::string message;
};

// The mismatch of one value with the schema's type: a parameter's declared type, or the type a
// Ref or GetAtt of another resource returns. None for every other value and where the type can
// agree or is not known.
bool type_agrees(const data_source::compiled_schema::PropSchema& schema, std::string_view actual) {
  // One agreeing name is enough: a schema that lists string and array accepts a
  // CommaDelimitedList. The schema's type is dereferenced untested, so callers must check that it
  // is set; an empty name list agrees with nothing.
  return std::any_of(schema.type->names.begin(), schema.type->names.end(),
                     [&](const std::string& t) { return single_type_compatible(actual, t); });
}

// The mismatch of a parameter of the declared type whose value is unknown.
std::optional<TypeMismatch> parameter_type_mismatch(std::string_view param_type,
                                                    const data_source::compiled_schema::PropSchema& schema) {
  // Agreement is tested against the full list of names, while the message shows just the primary
  // one.
  if (type_agrees(schema, parameter_json_type(param_type))) return std::nullopt;
  return TypeMismatch{"W9003", fmt::format("Parameter type '{}' may not be compatible with expected type '{}'",
                                           param_type, schema.type->primary().value_or("unknown"))};
}

// A TypedDynamic is judged by its parameter's declared type, and a Ref or GetAtt by what the store
// says the target's resource type returns. The schema's type must be set, as for type_agrees.
std::optional<TypeMismatch> reference_type_mismatch(const RefTypeStore& ref_types, const SemanticModel& model,
                                                    const rv::ResolvedValue& value,
                                                    const data_source::compiled_schema::PropSchema& schema) {
  const std::string expected(schema.type->primary().value_or("unknown"));
  auto agrees = [&](std::string_view actual) { return type_agrees(schema, actual); };
  if (const auto* typed = value.as<rv::TypedDynamic>()) return parameter_type_mismatch(typed->param_type, schema);
  const auto* reference = value.as<rv::Reference>();
  if (reference == nullptr) return std::nullopt;
  const auto tag = reference->kind.tag();
  if (tag != rv::RefKind::Tag::Ref && tag != rv::RefKind::Tag::GetAtt) return std::nullopt;
  const auto* target = model.resources.find(reference->target);
  // A target that is not a resource of this template, such as a pseudo parameter, gets no verdict.
  if (target == nullptr) return std::nullopt;
  const auto returned = tag == rv::RefKind::Tag::Ref
                            ? ref_types.ref_type_for(target->resource_type)
                            : ref_types.getatt_type_for(target->resource_type, reference->kind.attr());
  // A return type the store does not know is passed over in silence. A known "string" where the
  // schema asks for "array" goes on to F3012.
  if (!returned || agrees(*returned)) return std::nullopt;
  const std::string subject = tag == rv::RefKind::Tag::Ref
                                  ? fmt::format("Ref to '{}'", reference->target)
                                  : fmt::format("GetAtt {}.{}", reference->target, reference->kind.attr());
  return TypeMismatch{"F3012", fmt::format("{} ({}) returns '{}', but property expects '{}'", subject,
                                           target->resource_type, *returned, expected)};
}

}  // namespace

void validate_reference_type(std::vector<diagnostics::Diagnostic>& findings, const RefTypeStore& ref_types,
                             const SemanticModel& model, std::string_view logical_id,
                             std::string_view property_path,
                             const data_source::compiled_schema::PropSchema& schema) {
  if (!schema.type) return;
  rv::ResolvedValuePtr value = tmq::resolve(model, logical_id, property_path);
  // The deep lookup is a fallback, used when the plain one finds nothing; if both come back empty
  // there is nothing to judge.
  if (!value) value = tmq::resolve_deep(model, logical_id, property_path);
  if (!value) return;
  auto mismatch = reference_type_mismatch(ref_types, model, *value, schema);
  if (!mismatch) return;
  findings.push_back(build_diagnostic_conditional(mismatch->rule, std::move(mismatch->message), model, logical_id,
                                                  property_path, std::nullopt, std::nullopt));
}

// Passes a row of gates that leave just a plain Ref to a parameter with a Default and no allowed
// values, then tries each remaining condition as true and as false on top of the scenario.
// Conditions are added one at a time, not in combination.
void validate_type_where_default_ruled_out(std::vector<diagnostics::Diagnostic>& findings,
                                           const SemanticModel& model, std::string_view logical_id,
                                           std::string_view property_path, std::string_view source_path,
                                           const ConditionScenario& scenario,
                                           const data_source::compiled_schema::PropSchema& schema) {
  if (!schema.type || !model.condition_model_storage) return;
  // Only a parameter's Default stands for the value here (not an override or allowed values).
  const auto source = model.resolution_sources.find(rv::ItemPathView(logical_id, source_path));
  if (source == model.resolution_sources.end() || !source->second.ends_with("/Default")) return;
  // The parameter itself, not a function of it (an Fn::Sub of it reads the same source).
  const auto* node = template_model::model::value_node_at(model, logical_id, source_path);
  const auto* written = node == nullptr ? nullptr : model.arena().node(*node).as_intrinsic();
  if (written == nullptr || template_model::cfn_function_name(*written) != "Ref") return;
  const auto name = tmq::parameter_name_at(model, logical_id, source_path);
  if (!name) return;
  const auto* declared = model.parameters.find(*name);
  if (declared == nullptr || !declared->default_value || declared->allowed_values) return;
  // The verdict rests on the declared type and the schema alone, so it is reached once, before the
  // walk over conditions.
  auto mismatch = parameter_type_mismatch(declared->param_type, schema);
  if (!mismatch) return;
  const std::string_view ids[] = {logical_id};
  // A condition the scenario already fixes is skipped, since adding it again would narrow nothing.
  for (const std::string_view condition : model.condition_model().names()) {
    // Conditions of the Rules section and inline ones are no truth a deployment chooses.
    if (condition.starts_with("__rule_") || scenario.contains(condition) ||
        model.inline_condition_names.contains(std::string(condition)))
      continue;
    for (const bool side : {true, false}) {
      const ConditionScenario narrowed = scenario.with(std::string(condition), side);
      // Both tests must pass: the narrowed scenario can occur for this resource, and the Default
      // cannot hold in it. Without the first, a finding could describe a combination that no
      // deployment reaches.
      if (!tmq::scenario_reachable_for(model, narrowed, ids) ||
          !tmq::parameter_default_ruled_out(model, logical_id, *name, narrowed))
        continue;
      // The message is copied, not moved, because later conditions may report the same mismatch
      // again.
      findings.push_back(build_diagnostic_conditional(mismatch->rule, mismatch->message, model, logical_id,
                                                      property_path, std::nullopt, finding_scenario(narrowed)));
    }
  }
}

void validate_reference_type_in_branches(std::vector<diagnostics::Diagnostic>& findings,
                                         const RefTypeStore& ref_types, const SemanticModel& model,
                                         std::string_view logical_id, std::string_view property_path,
                                         const data_source::compiled_schema::PropSchema& schema) {
  if (!schema.type) return;
  for (const auto& alternative : tmq::value_alternatives(model, logical_id, property_path)) {
    if (!alternative.present() || alternative.scenario.empty()) continue;
    // reference_type_mismatch returns nothing for a Concrete value, so the one question left for
    // it is whether it came from a parameter's Default.
    if (alternative.value->is<rv::Concrete>()) {
      // A Default the branch reads may still be ruled out by other conditions.
      if (const auto source = tmq::scenario_source_path(model, logical_id, property_path, alternative.scenario))
        validate_type_where_default_ruled_out(findings, model, logical_id, property_path, *source,
                                              alternative.scenario, schema);
      continue;
    }
    // Computed afresh for each alternative, so its message can be moved into the finding.
    auto mismatch = reference_type_mismatch(ref_types, model, *alternative.value, schema);
    if (!mismatch) continue;
    findings.push_back(build_diagnostic_conditional(mismatch->rule, std::move(mismatch->message), model, logical_id,
                                                    property_path, std::nullopt,
                                                    finding_scenario(alternative.scenario)));
  }
}

}  // namespace formwork::schema_validator

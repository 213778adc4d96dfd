#include "formwork/schema_validator/validate/reference_types.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "formwork/common/read_once.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::schema_validator {

namespace tmq = template_model::model;
namespace rv = template_model::resolver;
namespace pattern = template_model::pattern;

namespace {

using Rows = std::vector<std::pair<std::string_view, std::string_view>>;

constexpr std::string_view SECURITY_GROUP_NAME = R"(^[a-zA-Z0-9 \._\-:/()#,@\[\]+=&;\{\}!\$\*]+$)";
constexpr std::string_view DATE_TIME =
    R"(^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2})?(\.\d+)?(Z|[+-]\d{2}:?\d{2})?$)";

FormatPatternTable build(const Rows& rows) {
  FormatPatternTable table;
  for (const auto& [name, text] : rows) table.insert_or_assign(std::string(name), FormatPattern(text));
  return table;
}

}  // namespace

struct FormatPattern::Cell {
  std::string_view text;
  ReadOnce<pattern::CompiledPatternPtr> pattern;
};

FormatPattern::FormatPattern(std::string_view text) : cell_(std::make_shared<Cell>()) { cell_->text = text; }

const pattern::CompiledPattern* FormatPattern::get() const {
  const Cell& cell = *cell_;
  return cell.pattern
      .get([&cell](pattern::CompiledPatternPtr& out) -> std::optional<std::string> {
        out = pattern::compile(cell.text);
        return std::nullopt;
      })
      .get();
}

bool FormatPattern::is_compiled() const noexcept { return cell_->pattern.is_read(); }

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

const pattern::CompiledPattern* find_format_pattern(const FormatPatternTable& table, std::string_view name) {
  const auto it = table.find(std::string(name));
  return it == table.end() ? nullptr : it->second.get();
}

std::string_view parameter_json_type(std::string_view parameter_type) {
  // A Systems Manager parameter type stands for the type of the value it holds.
  constexpr std::string_view SSM_VALUE = "AWS::SSM::Parameter::Value<";
  if (parameter_type.starts_with(SSM_VALUE) && parameter_type.ends_with(">"))
    parameter_type = parameter_type.substr(SSM_VALUE.size(), parameter_type.size() - SSM_VALUE.size() - 1);
  if (parameter_type == "CommaDelimitedList") return "array";
  if (parameter_type == "Number") return "number";
  if (parameter_type == "String") return "string";
  if (parameter_type.size() < 5) return "string";
  if (parameter_type.starts_with("List<")) return "array";
  return "string";
}

bool single_type_compatible(std::string_view actual, std::string_view expected) {
  if (actual == expected || expected == "null") return true;
  static constexpr std::pair<std::string_view, std::string_view> PAIRS[] = {
      {"integer", "number"}, {"integer", "string"}, {"boolean", "string"}, {"number", "string"},
      {"number", "integer"}, {"string", "number"},  {"string", "integer"}};
  return std::any_of(std::begin(PAIRS), std::end(PAIRS),
                     [&](const auto& p) { return p.first == actual && p.second == expected; });
}

void validate_reference_type(std::vector<diagnostics::Diagnostic>& findings, const RefTypeStore& ref_types,
                             const SemanticModel& model, std::string_view logical_id,
                             std::string_view property_path,
                             const data_source::compiled_schema::PropSchema& schema) {
  if (!schema.type) return;
  rv::ResolvedValuePtr value = tmq::resolve(model, logical_id, property_path);
  if (!value) value = tmq::resolve_deep(model, logical_id, property_path);
  if (!value) return;
  const std::string expected(schema.type->primary().value_or("unknown"));
  auto agrees = [&](std::string_view actual) {
    return std::any_of(schema.type->names.begin(), schema.type->names.end(),
                       [&](const std::string& t) { return single_type_compatible(actual, t); });
  };
  if (const auto* typed = value->as<rv::TypedDynamic>()) {
    if (agrees(parameter_json_type(typed->param_type))) return;
    findings.push_back(build_diagnostic_conditional(
        "W9003",
        fmt::format("Parameter type '{}' may not be compatible with expected type '{}'", typed->param_type, expected),
        model, logical_id, property_path, std::nullopt, std::nullopt));
    return;
  }
  const auto* reference = value->as<rv::Reference>();
  if (reference == nullptr) return;
  const auto tag = reference->kind.tag();
  if (tag != rv::RefKind::Tag::Ref && tag != rv::RefKind::Tag::GetAtt) return;
  const auto* target = model.resources.find(reference->target);
  if (target == nullptr) return;
  const auto returned = tag == rv::RefKind::Tag::Ref
                            ? ref_types.ref_type_for(target->resource_type)
                            : ref_types.getatt_type_for(target->resource_type, reference->kind.attr());
  if (!returned || agrees(*returned)) return;
  const std::string subject = tag == rv::RefKind::Tag::Ref
                                  ? fmt::format("Ref to '{}'", reference->target)
                                  : fmt::format("GetAtt {}.{}", reference->target, reference->kind.attr());
  findings.push_back(build_diagnostic_conditional(
      "F3012",
      fmt::format("{} ({}) returns '{}', but property expects '{}'", subject, target->resource_type, *returned,
                  expected),
      model, logical_id, property_path, std::nullopt, std::nullopt));
}

}  // namespace formwork::schema_validator

// `eval_structure`: the fixed order of the structure checks, and the checks on the template
// as a whole (Resources section, format version, section counts, top-level keys and the
// length of the description).
#include "formwork/cel_engine/rules/structure.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/structure_frame.hpp"
#include "formwork/cel_engine/rules/structure_steps.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::structure {
namespace {

using diagnostics::Diagnostic;
using validation_engine::make_resource_diagnostic;

// Checks the template model in one fixed sequence of calls that share the vector of findings, so
// call order is report order. The checks defined here read section sizes, raw top-level keys, the
// format version and the description, while steps with the same signature cover names, mappings,
// outputs and parameters. A document without a known section is recognised by one predicate, which
// changes the wording of the resources finding and silences the per-key check. Size thresholds
// form two bands that do not overlap, so a single count is reported as approaching its limit or as
// over it, not both.
constexpr std::string_view SUPPORTED_FORMAT_VERSION = "2010-09-09";
constexpr std::size_t SECTION_LIMIT = 200;     // parameters, outputs, mappings, conditions
constexpr std::size_t RESOURCE_LIMIT = 500;
// Inclusive lower bound: 90 % of 200 is 180, so a count of 180 stays silent and 181 is the first
// one reported.
constexpr std::size_t APPROACHING_FROM = 181;  // more than 90 % of SECTION_LIMIT
constexpr std::size_t DESCRIPTION_LIMIT = 1024;
// 90 % of 1024 is 921.6, so 922 is the first whole length above it. It must be kept in step with
// DESCRIPTION_LIMIT by hand, as it is not computed from it.
constexpr std::size_t DESCRIPTION_APPROACHING_FROM = 922;

// The fourth argument stays empty because these findings concern the template rather than a
// resource. The path is empty too unless the caller can point at a key.
void add(std::vector<Diagnostic>& out, const EvalContext& ctx, std::string_view rule, const std::string& message,
         std::string_view path = {}) {
  out.push_back(make_resource_diagnostic(rule, message, *ctx.model, {}, path));
}

// Unicode scalar values of a UTF-8 text: every byte that does not continue a sequence.
std::size_t character_count(std::string_view text) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx, so masking the top two bits leaves 0x80 for them
  // alone. For "é", bytes C3 A9, C3 gives C0 and counts while A9 gives 80 and does not, making one
  // character. Nothing is decoded, so malformed text still yields a count.
  for (unsigned char c : text) n += (c & 0xC0U) != 0x80U ? 1 : 0;
  return n;
}

// The description's character count, or nothing when the template gives no description text.
std::optional<std::size_t> description_length(const EvalContext& ctx) {
  const auto& description = ctx.model->description();
  if (!description) return std::nullopt;
  return character_count(*description);
}

const std::unordered_set<std::string_view>& template_sections() {
  // Built on the first call and shared afterwards. The views point at string literals, which
  // outlive the set. Lookups are exact, so "resources" in lower case is not a section.
  static const std::unordered_set<std::string_view> sections{
      "AWSTemplateFormatVersion", "Description", "Metadata",  "Parameters", "Rules",  "Mappings",
      "Conditions",               "Transform",   "Resources", "Outputs",    "Globals"};
  return sections;
}

// A document with top-level keys of which none is a template section (a site configuration, a
// macro's event payload) is no template at all: one finding says so instead of one per key.
bool is_not_a_template(const EvalContext& ctx) {
  const auto& keys = ctx.model->raw_top_level_keys();
  // Needed because none_of is true for an empty range: without this return, a document with no
  // keys would be called "not a template" instead of being told that Resources is missing.
  if (keys.empty()) return false;
  const auto& sections = template_sections();
  return std::none_of(keys.begin(), keys.end(), [&sections](const std::string& key) { return sections.count(key) != 0; });
}

void check_resources_present(const EvalContext& ctx, std::vector<Diagnostic>& out) {
  if (!ctx.model->resources.empty()) return;
  if (is_not_a_template(ctx))
    add(out, ctx, "F0001", "Not a CloudFormation template: none of its top-level keys is a template section");
  else
    add(out, ctx, "F0001", "Resources section must exist and be non-empty");
}

void check_format_version(const EvalContext& ctx, std::vector<Diagnostic>& out) {
  const auto& format_version = ctx.model->format_version();
  // An absent version is accepted; only one that is present and differs in any character is
  // reported.
  if (!format_version) return;
  const std::string& version = *format_version;
  if (version == SUPPORTED_FORMAT_VERSION) return;
  add(out, ctx, "F0002",
      fmt::format("AWSTemplateFormatVersion must be '{}', got '{}'", SUPPORTED_FORMAT_VERSION, version),
      "AWSTemplateFormatVersion");
}

// One row of a count check. The limit serves both the comparison and the message, so the two
// cannot drift apart.
struct SectionCount {
  std::string_view rule;
  std::size_t count;
  std::size_t limit;
  std::string_view noun;
};

void check_section_counts(const EvalContext& ctx, std::vector<Diagnostic>& out) {
  const std::array<SectionCount, 5> counts{{
      {"F0003", ctx.model->parameters.size(), SECTION_LIMIT, "parameters"},
      {"F0004", ctx.model->outputs.size(), SECTION_LIMIT, "outputs"},
      {"F0007", ctx.model->resources.size(), RESOURCE_LIMIT, "resources"},
      {"F0008", ctx.model->mappings.size(), SECTION_LIMIT, "mappings"},
      {"F0009", public_condition_count(*ctx.model), SECTION_LIMIT, "conditions"},
  }};
  for (const auto& c : counts) {
    // The limit itself is allowed: 200 parameters pass and 201 are reported, as are 501 resources.
    if (c.count > c.limit) {
      add(out, ctx, c.rule, fmt::format("Template has {} {}, maximum is {}", c.count, c.noun, c.limit));
    }
  }
}

void check_top_level_keys(const EvalContext& ctx, std::vector<Diagnostic>& out) {
  // Applies only when no key is known. With a single valid section present, each unknown key gets
  // its own finding below, with the key as path.
  if (is_not_a_template(ctx)) return;
  const auto& sections = template_sections();
  for (const std::string& name : ctx.model->raw_top_level_keys()) {
    if (sections.count(name) != 0) continue;
    add(out, ctx, "F0005", fmt::format("'{}' is not a valid top-level template section", name), name);
  }
}

void check_approaching_counts(const EvalContext& ctx, std::vector<Diagnostic>& out) {
  const std::array<SectionCount, 3> counts{{
      {"I2010", ctx.model->parameters.size(), SECTION_LIMIT, "parameters"},
      {"I6010", ctx.model->outputs.size(), SECTION_LIMIT, "outputs"},
      {"I7010", ctx.model->mappings.size(), SECTION_LIMIT, "mappings"},
  }};
  for (const auto& c : counts) {
    // The upper bound hands counts over the limit to check_section_counts: 200 outputs give I6010,
    // while 201 give only F0004.
    if (c.count >= APPROACHING_FROM && c.count <= c.limit) {
      add(out, ctx, c.rule, fmt::format("Template has {} {}, approaching limit of {}", c.count, c.noun, c.limit));
    }
  }
}

void check_description_approaching(const EvalContext& ctx, std::vector<Diagnostic>& out) {
  auto n = description_length(ctx);
  // The length is tested for presence before it is read, so a template without a description
  // passes silently. Lengths 922 to 1024 are reported here, and 1025 is left to
  // check_description_too_long.
  if (n && *n >= DESCRIPTION_APPROACHING_FROM && *n <= DESCRIPTION_LIMIT) {
    add(out, ctx, "I1003", fmt::format("Description length {} is approaching maximum of {}", *n, DESCRIPTION_LIMIT));
  }
}

void check_description_too_long(const EvalContext& ctx, std::vector<Diagnostic>& out) {
  auto n = description_length(ctx);
  if (n && *n > DESCRIPTION_LIMIT) {
    add(out, ctx, "F0011", fmt::format("Description length {} exceeds maximum {}", *n, DESCRIPTION_LIMIT));
  }
}

}  // namespace

// The sequence is part of the result: moving a call moves its findings in the returned vector.
// Checks on one section are therefore spread out on purpose here, and a new check changes the
// order least when it is added at the end.
std::vector<Diagnostic> eval_structure(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  check_resources_present(ctx, out);
  check_format_version(ctx, out);
  check_section_counts(ctx, out);
  check_top_level_keys(ctx, out);
  check_approaching_counts(ctx, out);
  step_parameter_names(ctx, out);
  step_output_names(ctx, out);
  step_mapping_name_lengths(ctx, out);
  check_description_approaching(ctx, out);
  check_parameter_resource_name_clash(ctx, out);
  check_description_too_long(ctx, out);
  check_logical_id_format(ctx, out);
  step_output_values(ctx, out);
  step_mapping_sizes(ctx, out);
  step_mapping_formats(ctx, out);
  check_lifecycle_policies(ctx, out);
  check_serverless_without_transform(ctx, out);
  check_logical_id_length(ctx, out);
  step_unreferenced_parameters(ctx, out);
  step_unreferenced_mappings(ctx, out);
  step_unreferenced_conditions(ctx, out);
  step_parameter_allowed_values(ctx, out);
  step_output_references(ctx, out);
  step_parameter_numbers(ctx, out);
  step_output_export_names(ctx, out);
  step_image_id_parameters(ctx, out);
  step_password_parameters(ctx, out);
  step_parameter_default_constraints(ctx, out);
  return out;
}

}  // namespace formwork::cel_engine::rules::structure

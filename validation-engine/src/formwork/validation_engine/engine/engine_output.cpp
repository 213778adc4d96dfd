/*
 * Turns the raw findings of rule engines into diagnostics placed in the template. A finding
 * arrives as an element of a JSON array or as a built-in record; both ways check the identifier
 * and message, derive the location from the model and then build the diagnostic. A span stated by
 * the rule is a claim to verify against the model, not a source of the location. The origin passed
 * in picks the last step: custom and Guard findings bring their own severity, the others go
 * through the rule registry.
 */
#include "formwork/validation_engine/engine/engine_output.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "formwork/common/json.hpp"
#include "formwork/common/json_member.hpp"
#include "formwork/common/text.hpp"
#include "formwork/diagnostics/builder.hpp"
#include "formwork/validation_engine/engine/findings.hpp"
#include "formwork/diagnostics/helpers.hpp"
#include "formwork/rules/helpers.hpp"
#include "formwork/rules/severity.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/scenarios/source_paths.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::validation_engine {

namespace tm = template_model::model;
using diagnostics::Diagnostic;
using template_model::SourceSpan;

namespace {

// The largest value of a 32-bit unsigned coordinate; comparing with it first keeps the narrowing
// casts below from wrapping, as 4294967296 would become 0.
constexpr std::uint64_t MAX_COORDINATE = 4294967295ULL;

// A string member; none when absent or of another kind.
std::optional<std::string_view> string_member(const Json& object, std::string_view key) {
  const Json* v = json_member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  // The view points into the JSON value, so it holds while that value lives unchanged; text that
  // outlives the reading has to be copied.
  return std::string_view(v->get_ref<const std::string&>());
}

// A string member that counts only when it is not empty.
std::optional<std::string_view> nonempty_string_member(const Json& object, std::string_view key) {
  auto s = string_member(object, key);
  // An empty identifier or path thus reads as absent, as does one of another kind: the finding
  // goes on without it instead of failing.
  if (s && s->empty()) return std::nullopt;
  return s;
}

// The two defects stay apart so that a number too large gets a different message from a value that
// is no usable integer.
enum class CoordinateDefect { None, NotInteger, OutOfRange };

// A JSON integer of 0..4294967295; anything else is a defect (negative numbers, fractions and
// exponents included: a number the reader stored as a float is not an integer).
CoordinateDefect read_coordinate(const Json& v, std::uint32_t& out) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > MAX_COORDINATE) return CoordinateDefect::OutOfRange;
    out = static_cast<std::uint32_t>(n);
    return CoordinateDefect::None;
  }
  // Unsigned values were dealt with above, so this takes signed storage: -1 is refused, while a
  // positive value stored from a signed type is still accepted.
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < 0) return CoordinateDefect::NotInteger;
    if (static_cast<std::uint64_t>(n) > MAX_COORDINATE) return CoordinateDefect::OutOfRange;
    out = static_cast<std::uint32_t>(n);
    return CoordinateDefect::None;
  }
  // An integer beyond the 64-bit range arrives as a floating-point number; every such number
  // is whole, and it is still an integer that is too large rather than not an integer.
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The bound is 2 to the 64th, the first whole number that unsigned 64-bit storage cannot hold.
    // So 18446744073709551616 is out of range, while 2.5 and 3.0 fall through as not integers.
    if (std::isfinite(d) && d >= 18446744073709551616.0) return CoordinateDefect::OutOfRange;
  }
  return CoordinateDefect::NotInteger;
}

std::optional<diagnostics::RelatedResource> related_location(const Json& element, const tm::SemanticModel& model) {
  if (!element.is_object()) return std::nullopt;
  std::optional<std::string> id;
  if (const Json* v = json_member(element, "resource_id")) {
    // The identifier may be left out, but one that is present with another kind, null included,
    // discards the whole location.
    if (!v->is_string()) return std::nullopt;
    id = v->get<std::string>();
  }
  std::uint32_t coords[4] = {};
  const char* const keys[4] = {"start_line", "start_column", "end_line", "end_column"};
  for (int i = 0; i < 4; ++i) {
    const Json* v = json_member(element, keys[i]);
    // All four coordinates are required here and are not compared with the model; a missing,
    // negative or oversized one drops this location without an error.
    if (v == nullptr || read_coordinate(*v, coords[i]) != CoordinateDefect::None) return std::nullopt;
  }
  auto message = string_member(element, "message");
  if (!message) return std::nullopt;
  diagnostics::RelatedResource related;
  if (id) {
    diagnostics::ResourceRef ref;
    ref.id = *id;
    // An identifier the model does not know is kept, just without a resource type.
    if (const tm::ResolvedResource* r = model.resources.find(*id)) ref.resource_type = r->resource_type;
    related.resource = std::move(ref);
  }
  related.location = SourceSpan{coords[0], coords[1], coords[2], coords[3]};
  related.message = std::string(*message);
  return related;
}

std::optional<std::vector<diagnostics::RelatedResource>> related_locations(const Json& object,
                                                                           const tm::SemanticModel& model) {
  const Json* list = json_member(object, "related_locations");
  // No list and an empty list differ in the result: the first gives none, the second a list that
  // is present but has no elements.
  if (list == nullptr || !list->is_array()) return std::nullopt;
  std::vector<diagnostics::RelatedResource> out;
  for (const Json& element : *list) {
    // Unreadable elements are skipped, so of three locations where one lacks its message, two
    // remain in their order.
    if (auto r = related_location(element, model)) out.push_back(std::move(*r));
  }
  return out;
}

std::optional<diagnostics::ScenarioMap> condition_scenario(const Json& object) {
  const Json* scenario = json_member(object, "condition_scenario");
  if (scenario == nullptr || !scenario->is_object()) return std::nullopt;
  diagnostics::ScenarioMap out;
  for (auto it = scenario->begin(); it != scenario->end(); ++it) {
    // Members that are not booleans are left out; when none remains, the result is an empty map
    // rather than none.
    if (it.value().is_boolean()) out.insert_or_assign(it.key(), it.value().get<bool>());
  }
  return out;
}

std::optional<std::string> optional_text(const Json& object, std::string_view key) {
  if (auto s = string_member(object, key)) return std::string(*s);
  return std::nullopt;
}

// The model's location of a finding (its resource and path, else its template path, else its
// rule's section), checked against the span the finding states, if any.
Status<std::string> locate_finding(std::string_view rule_id, const std::optional<std::string_view>& resource_id,
                                   const std::optional<std::string_view>& resource_path,
                                   const std::optional<std::string_view>& source_path,
                                   const std::optional<std::uint32_t> (&coords)[4], const tm::SemanticModel& model,
                                   SourceSpan& model_span) {
  // With a resource identifier the outcome of its lookup stands, even when it is none: the two
  // fallbacks serve findings without a resource. The source path is preferred to the resource
  // path, which is its reduced form.
  if (resource_id) {
    model_span = tm::resource_span(model, *resource_id, source_path.value_or(resource_path.value_or("")));
  } else if (auto found = tm::diagnostic_span(model, {}, resource_path.value_or(""))) {
    model_span = *found;
  } else {
    model_span = diagnostics::resolve_section_span(rule_id, tm::ModelSpanProvider(model));
  }
  // The order of the array is a contract with the callers: start line, start column, end line, end
  // column.
  const auto& [start_line, start_column, end_line, end_column] = coords;
  // Without any stated coordinate the model span is accepted as it is, even when it is none.
  if (start_line || start_column || end_line || end_column) {
    if (!start_line || !start_column) {
      return make_err(
          fmt::format("Diagnostic '{}' explicit span must provide both start_line and start_column", rule_id));
    }
    // An end may be left out as a whole but not by half.
    if (end_line.has_value() != end_column.has_value()) {
      return make_err(fmt::format("Diagnostic '{}' explicit span must provide both end_line and end_column", rule_id));
    }
    const bool has_end = end_line.has_value();
    // The start stands in for a missing end in the mismatch text alone; the comparison below
    // ignores the end in that case.
    const std::uint32_t explicit_end_line = has_end ? *end_line : *start_line;
    const std::uint32_t explicit_end_column = has_end ? *end_column : *start_column;
    // Tested before the comparison, so that a stated span without a model location gets its own
    // message instead of a mismatch against an empty span.
    if (model_span.is_none()) {
      return make_err(fmt::format(
          "Diagnostic '{}' explicit span cannot be verified because its resource path has no model-derived location",
          rule_id));
    }
    // With a model span of 12:3-14:9, a stated 12:3 matches and so does 12:3-14:9, but 12:3-12:20
    // fails although its start is right.
    const bool matches = *start_line == model_span.start_line && *start_column == model_span.start_column &&
                         (!has_end || (*end_line == model_span.end_line && *end_column == model_span.end_column));
    if (!matches) {
      return make_err(fmt::format("Diagnostic '{}' explicit span {}:{}-{}:{} does not match model-derived span {}:{}-{}:{}",
                                  rule_id, *start_line, *start_column, explicit_end_line, explicit_end_column,
                                  model_span.start_line, model_span.start_column, model_span.end_line,
                                  model_span.end_column));
    }
  }
  return Unit{};
}

// A built-in rule's finding: severity, category and description come from the registry.
Diagnostic registered_finding(std::string_view rule_id, std::string_view message, const SourceSpan& model_span,
                              std::optional<std::string> suggested_fix,
                              std::optional<diagnostics::ScenarioMap> scenario,
                              std::optional<std::vector<diagnostics::RelatedResource>> related,
                              const std::optional<std::string_view>& resource_id,
                              const std::optional<std::string_view>& resource_path,
                              std::optional<std::string> documentation_url, const tm::SemanticModel& model) {
  // The views become owned strings here, so the finding does not depend on the input they point
  // into.
  diagnostics::RegisteredDiagnostic builder{std::string(rule_id), std::string(message)};
  if (!model_span.is_none()) builder.location(model_span);
  if (suggested_fix) builder.suggested_fix(std::move(*suggested_fix));
  builder.condition_scenario(std::move(scenario));
  if (related) builder.related_resources(std::move(*related));
  Diagnostic out = std::move(builder).build();
  // These are set on the finished diagnostic. Without a value in the input, entity and path stay
  // as built, whereas the documentation link is overwritten either way.
  if (resource_id) out.entity = resource_entity(model, *resource_id);
  if (resource_path) out.property_path = std::string(*resource_path);
  out.documentation_url = std::move(documentation_url);
  return out;
}

// Both readers refuse a finding whose rule id or message is blank, with the same messages; the
// message is left out when it is not read yet.
Status<std::string> check_finding_texts(std::string_view rule_id, std::optional<std::string_view> message) {
  if (is_unicode_blank(rule_id)) return make_err(std::string("Diagnostic has an empty 'rule_id'"));
  if (message && is_unicode_blank(*message)) {
    return make_err(fmt::format("Diagnostic '{}' has an empty 'message'", rule_id));
  }
  return Unit{};
}

// Reads one finding object; on success the finding is in `out`.
Status<std::string> read_finding(const Json& object, const tm::SemanticModel& model,
                                 std::optional<rules::RuleOrigin> origin_override, Diagnostic& out) {
  const auto rule_id = string_member(object, "rule_id");
  if (!rule_id) {
    // An absent identifier and one of the wrong kind get different messages; for the message field
    // below, both read as missing.
    if (json_member(object, "rule_id") != nullptr)
      return make_err(std::string("Diagnostic field 'rule_id' must be a string"));
    return make_err(std::string("Diagnostic missing required field 'rule_id'"));
  }
  // The identifier is checked before the message is read, because the later errors quote it.
  if (auto texts = check_finding_texts(*rule_id, std::nullopt); !texts) return texts;
  const auto message = string_member(object, "message");
  if (!message) return make_err(fmt::format("Diagnostic '{}' missing required field 'message'", *rule_id));
  if (auto texts = check_finding_texts(*rule_id, *message); !texts) return texts;

  const auto resource_id = nonempty_string_member(object, "resource_id");
  const auto resource_path = nonempty_string_member(object, "resource_path");

  std::optional<std::string_view> source_path;
  // Unlike the resource fields, a source path that is empty or of another kind is an error; null
  // counts as absent.
  if (const Json* v = json_member(object, "source_path"); v != nullptr && !v->is_null()) {
    if (!v->is_string() || v->get_ref<const std::string&>().empty()) {
      return make_err(fmt::format("Diagnostic '{}' field '{}' must be a non-empty string", *rule_id, "source_path"));
    }
    source_path = v->get_ref<const std::string&>();
    if (!resource_id) {
      return make_err(fmt::format("Diagnostic '{}' provides '{}' without a resource_id", *rule_id, "source_path"));
    }
    if (!resource_path) {
      return make_err(fmt::format("Diagnostic '{}' on resource '{}' provides '{}' without a resource_path",
                                  *rule_id, *resource_id, "source_path"));
    }
    // The source path has to lead back to the stated resource path; otherwise the location, which
    // is looked up by source path, could belong to a property other than the one reported.
    const auto reduced = template_model::resolved_value::effective_path_from_scenario_source_path(*source_path);
    if (!reduced) {
      return make_err(fmt::format("Diagnostic '{}' has malformed scenario source path '{}'", *rule_id, *source_path));
    }
    if (*reduced != *resource_path) {
      return make_err(fmt::format("Diagnostic '{}' source path '{}' resolves to '{}' instead of resource path '{}'",
                                  *rule_id, *source_path, *reduced, *resource_path));
    }
  }

  // The explicit span: read in key order, the first defect fails.
  const char* const keys[4] = {"start_line", "start_column", "end_line", "end_column"};
  // Optionals keep an absent coordinate apart from a stated 0, which does take part in the span
  // check.
  std::optional<std::uint32_t> coords[4];
  for (int i = 0; i < 4; ++i) {
    const Json* v = json_member(object, keys[i]);
    // A rule may write out the four keys with null when it has no span to state.
    if (v == nullptr || v->is_null()) continue;
    std::uint32_t n = 0;
    switch (read_coordinate(*v, n)) {
      case CoordinateDefect::None:
        coords[i] = n;
        break;
      case CoordinateDefect::OutOfRange:
        return make_err(
            fmt::format("Diagnostic '{}' field '{}' exceeds the supported coordinate range", *rule_id, keys[i]));
      case CoordinateDefect::NotInteger:
        return make_err(fmt::format("Diagnostic '{}' field '{}' must be a non-negative integer", *rule_id, keys[i]));
    }
  }
  // Located before the origin is looked at, so a wrong span fails built-in and caller findings
  // alike.
  SourceSpan model_span;
  if (auto located = locate_finding(*rule_id, resource_id, resource_path, source_path, coords, model, model_span);
      !located) {
    return located;
  }

  // These optional fields cannot fail the finding: one of the wrong kind is left out, while an
  // empty text is kept.
  auto suggested_fix = optional_text(object, "suggested_fix");
  auto documentation_url = optional_text(object, "documentation_url");
  auto related = related_locations(object, model);
  auto scenario = condition_scenario(object);

  // Without an override, or with another origin, the finding counts as built-in, and a severity or
  // category in the object is not read.
  const bool caller_rule =
      origin_override && (*origin_override == rules::RuleOrigin::Custom || *origin_override == rules::RuleOrigin::Guard);
  if (!caller_rule) {
    out = registered_finding(*rule_id, *message, model_span, std::move(suggested_fix), std::move(scenario),
                             std::move(related), resource_id, resource_path, std::move(documentation_url), model);
    // A built-in finding may carry values of its own for the violation context.
    if (const Json* extra = json_member(object, "extra"); extra != nullptr && extra->is_object() && !extra->empty()) {
      // A new context replaces one that the builder may have set; the caller's keys are then
      // copied in unchanged.
      out.context.emplace();
      out.context->extra = diagnostics::OrderedMap<Json>{};
      for (auto it = extra->begin(); it != extra->end(); ++it) out.context->extra->insert_or_assign(it.key(), *it);
    }
    return Unit{};
  }

  // The built-in path has returned by now, so this restriction binds caller identifiers alone.
  if (!rules::is_valid_custom_rule_id(*rule_id)) {
    return make_err(fmt::format(
        "Custom/Guard diagnostic '{}' has an invalid 'rule_id': only letters, digits, and the separators '_', '.', "
        "'-' are allowed",
        *rule_id));
  }
  // No default severity is assumed for a caller rule. A text that names no severity fails with the
  // severity parser's own error, passed on as it is.
  const auto severity_text = string_member(object, "severity");
  if (!severity_text) {
    return make_err(fmt::format("Custom/Guard diagnostic '{}' missing required field 'severity'", *rule_id));
  }
  auto severity = rules::from_str(*severity_text);
  if (!severity) return make_err(std::move(severity).error());
  std::optional<diagnostics::Entity> entity;
  if (resource_id) entity = resource_entity(model, *resource_id);
  std::optional<std::string> property_path;
  if (resource_path) property_path = std::string(*resource_path);
  std::optional<SourceSpan> location;
  if (!model_span.is_none()) location = model_span;

  Diagnostic d;
  d.rule_id = std::string(*rule_id);
  d.severity = *severity;
  d.message = std::string(*message);
  // The override is known to hold a value here, since caller_rule is true only with one.
  d.source = *origin_override;
  d.entity = std::move(entity);
  d.property_path = std::move(property_path);
  d.suggested_fix = std::move(suggested_fix);
  d.category = optional_text(object, "category");
  d.location = location;
  d.related_resources = std::move(related);
  d.condition_scenario = std::move(scenario);
  d.documentation_url = std::move(documentation_url);
  // For a custom rule the message doubles as the rule's description; for a Guard finding this code
  // sets none.
  if (*origin_override == rules::RuleOrigin::Custom) d.rule_description = d.message;
  // Written at the very end, so a failed reading leaves the caller's diagnostic untouched.
  out = std::move(d);
  return Unit{};
}

}  // namespace

Status<std::string> read_builtin_finding(const BuiltinFinding& finding, const tm::SemanticModel& model,
                                         std::vector<Diagnostic>& out) {
  // The fields of this form are typed already, so no kinds are tested; the text and location
  // checks are the same as for JSON findings.
  if (auto texts = check_finding_texts(finding.rule_id, finding.message); !texts) return texts;
  SourceSpan model_span;
  if (auto located = locate_finding(finding.rule_id, finding.resource_id, finding.resource_path, std::nullopt,
                                    finding.span, model, model_span);
      !located) {
    return located;
  }
  std::optional<std::string> suggested_fix;
  if (finding.suggested_fix) suggested_fix.emplace(*finding.suggested_fix);
  std::optional<std::string> documentation_url;
  if (finding.documentation_url) documentation_url.emplace(*finding.documentation_url);
  // This form carries no scenario or related locations, so both go in as none. Appending comes
  // last, which leaves the list as it was when a check fails.
  out.push_back(registered_finding(finding.rule_id, finding.message, model_span, std::move(suggested_fix),
                                   std::nullopt, std::nullopt, finding.resource_id, finding.resource_path,
                                   std::move(documentation_url), model));
  return Unit{};
}

Status<std::string> extract_diagnostics_from_value(const Json& document, const tm::SemanticModel& model,
                                                   std::vector<Diagnostic>& out,
                                                   std::optional<rules::RuleOrigin> origin_override) {
  if (!document.is_array()) return make_err(std::string("Diagnostic output must be a JSON array"));
  for (const Json& element : document) {
    Diagnostic d;
    // The first bad finding ends the reading, yet those before it stay in the list: with a defect
    // in the third element, two have been added. After an error the list must not be taken for
    // complete.
    auto read = read_finding(element, model, origin_override, d);
    if (!read) return read;
    out.push_back(std::move(d));
  }
  return Unit{};
}

}  // namespace formwork::validation_engine

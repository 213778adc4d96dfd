// Route 53 record sets: names inside their hosted zone, record values in the form their
// type needs, CNAME counts, and alias records with a TTL or an unsuitable type. Values are read
// through the model's one reader of conditional values: each path's alternatives, the paths a
// check compares combined where they can hold together, record lists item by item.
#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/analyses/cidr.hpp"
#include "formwork/template_model/model/list_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
namespace cidr = template_model::cidr;

// Each call builds a new expression, so callers must keep the result in a static, as the three
// functions below do. The name serves just the fault message.
const re2::RE2& compiled(const char* name, const char* pattern) {
  auto* re = new re2::RE2(pattern, re2::RE2::Quiet);  // process-wide, never freed
  if (!re->ok()) throw InternalFault(fmt::format("Invalid {} pattern", name));
  return *re;
}

// Takes one or more quoted strings of 1 to 255 characters each, with optional spaces between them.
// "a" "b" passes; text without quotes, an empty pair of quotes, or a space after the last quote
// does not.
const re2::RE2& txt_record_re() {
  static const re2::RE2& re = compiled("TXT_RECORD_RE", R"(^("[^"]{1,255}" *)*"[^"]{1,255}"$)");
  return re;
}
// The alternatives spell out the range 0 to 65535 without leading zeros, followed by a single
// whitespace character and a name without whitespace. "10 mail" passes; "010 mail", "65536 mail"
// and a record with two spaces do not.
const re2::RE2& mx_record_re() {
  static const re2::RE2& re = compiled(
      "MX_RECORD_RE",
      R"(^(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])\s\S+$)");
  return re;
}
// The flag must be 0 or 128, the tag letters and digits, and the value quoted and not empty: 0
// issue "ca" passes, 1 issue "ca" does not.
const re2::RE2& caa_record_re() {
  static const re2::RE2& re = compiled("CAA_RECORD_RE", R"(^(0|128)\s([a-zA-Z0-9]+)\s(".+")$)");
  return re;
}

bool bare_address(std::string_view text) { return text.find('/') == std::string_view::npos; }

// Removes all dots at the end, so "zone.test." and "zone.test" become equal; text made of dots
// alone becomes empty.
std::string trim_trailing_dots(std::string_view text) {
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

// DNS names compare without regard to ASCII case, so "App.Zone.Test" lies in "zone.test".
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  // Must come first: with a longer suffix the unsigned subtraction below would wrap around.
  if (suffix.size() > text.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    // Folds just A to Z by hand, so the result does not depend on the process locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(tail[i]) != lower(suffix[i])) return false;
  }
  return true;
}

// The findings of one scenario, each holding under it.
void report_at_scenario(Findings& out, const SemanticModel& model, const std::string& id,
                        const ConditionScenario& scenario,
                        const std::vector<std::pair<std::string, std::string>>& found) {
  for (const auto& [path, message] : found) {
    // The finding keeps the logical path but is located at the place that supplies the value in
    // this scenario; where no such place is found, the logical path is used for both.
    const auto source = q::scenario_source_path(model, id, path, scenario);
    out.push_back(holding_under(
        validation_engine::make_resource_diagnostic_at_source("E3023", message, model, id, path, source.value_or(path)),
        scenario));
  }
}

}  // namespace

// Returns the message for a value that does not fit its record type, or none. None also covers
// types that are not judged here, such as CNAME or NS, so it does not prove a value correct. The
// type is compared exactly, case included.
std::optional<std::string> record_value_problem(std::string_view type, std::string_view value) {
  if (type == "A") {
    if (bare_address(value) && cidr::parse_ipv4(value)) return std::nullopt;
    return fmt::format("'{}' is not a valid IPv4 address for record type 'A'", value);
  }
  if (type == "AAAA") {
    if (bare_address(value) && cidr::parse_ipv6(value)) return std::nullopt;
    return fmt::format("'{}' is not a valid IPv6 address for record type 'AAAA'", value);
  }
  if (type == "MX") {
    if (re2::RE2::PartialMatch(value, mx_record_re())) return std::nullopt;
    return fmt::format("MX record value '{}' must match format: priority domain", value);
  }
  if (type == "TXT") {
    if (re2::RE2::PartialMatch(value, txt_record_re())) return std::nullopt;
    return fmt::format("TXT record value '{}' must be enclosed in double quotes", value);
  }
  if (type == "CAA") {
    if (re2::RE2::PartialMatch(value, caa_record_re())) return std::nullopt;
    return fmt::format("CAA record value '{}' must match format: flag tag 'value'", value);
  }
  return std::nullopt;
}

// Reports E3041 when the record's name does not end with the name of its zone, for each pair of
// names that can hold together.
void check_record_set_name_in_zone(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Route53::RecordSet")) {
    const std::array<q::PathRead, 2> reads{{{id, "Properties.Name"}, {id, "Properties.HostedZoneName"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      const auto n = known_text(combination.values[0]);
      const auto z = known_text(combination.values[1]);
      // Unless both names are known text there is nothing to compare, which also covers a record
      // set that gives no HostedZoneName.
      if (!n || !z) continue;
      if (ends_with_ignoring_case(*n, *z) || ends_with_ignoring_case(trim_trailing_dots(*n), trim_trailing_dots(*z)))
        continue;
      out.push_back(holding_under(
          validation_engine::make_resource_diagnostic(
              "E3041", fmt::format("RecordSet Name '{}' is not a subdomain of HostedZoneName '{}'", *n, *z), model, id,
              "Properties.Name"),
          combination.scenario));
    }
  }
}

namespace {

// The records of one list (of a record set, or of one set of a record set group) read item by
// item: each record against the type it is read with, and the CNAME count folded over the items,
// each finding holding where its values hold together.
void judge_record_list(const SemanticModel& model, const std::string& id, const std::string& list_path,
                       const std::string& type_path, Findings& out) {
  // Positions are walked by index, and each item is then read by its own path, such as
  // "Properties.ResourceRecords.0".
  const std::size_t positions = q::list_positions(model, id, list_path);
  for (std::size_t i = 0; i < positions; ++i) {
    const std::string item_path = fmt::format("{}.{}", list_path, i);
    // Type and record are read together, so a record is judged just against the types that can
    // hold in the same scenario.
    const std::array<q::PathRead, 2> reads{{{id, type_path}, {id, item_path}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      const auto type = known_text(combination.values[0]);
      const auto record = known_text(combination.values[1]);
      if (!type || !record) continue;
      if (auto problem = record_value_problem(*type, *record))
        report_at_scenario(out, model, id, combination.scenario, {{item_path, std::move(*problem)}});
    }
  }
  // The count matters only where the type can be CNAME: the fold is not made for other types.
  const auto types = q::value_alternatives(model, id, type_path);
  if (std::none_of(types.begin(), types.end(), [](const q::ValueAlternative& a) { return known_text_is(a.value, "CNAME"); }))
    return;
  // The type is read along with the count, which makes it `values[0]` of each tally below.
  const std::array<std::string_view, 1> type_read{type_path};
  const auto never_other = [](const rv::ResolvedValuePtr&) { return false; };
  for (const q::ListTally& tally : q::list_tallies(model, id, list_path, "", never_other, 2, type_read)) {
    // The limit applies per scenario: a tally is reported when it counts two or more records and
    // the type is CNAME in that same scenario.
    if (tally.items < 2 || !known_text_is(tally.values[0], "CNAME")) continue;
    report_at_scenario(out, model, id, tally.scenario, {{list_path, "CNAME records must have at most 1 ResourceRecord"}});
  }
}

}  // namespace

// First compares a CNAME record's name with its zone, then hands the record list to
// `judge_record_list`. The two steps are independent, so one record set can get findings from
// both.
void check_record_set_values(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Route53::RecordSet")) {
    // The name of a CNAME record against its zone, read without the records.
    const std::array<q::PathRead, 3> head{
        {{id, "Properties.Type"}, {id, "Properties.Name"}, {id, "Properties.HostedZoneName"}}};
    for (const auto& combination : q::combined_alternatives(model, head)) {
      if (!known_text_is(combination.values[0], "CNAME")) continue;
      const auto name = known_text(combination.values[1]);
      const auto zone = known_text(combination.values[2]);
      // Equality is tested without the final dots, so "zone.test." in the zone "zone.test" is
      // reported. The message shows both names as they were written.
      if (!name || !zone || trim_trailing_dots(*name) != trim_trailing_dots(*zone)) continue;
      report_at_scenario(
          out, model, id, combination.scenario,
          {{"Properties.Name", fmt::format("CNAME record Name '{}' must not match HostedZoneName '{}' exactly", *name, *zone)}});
    }
    judge_record_list(model, id, "Properties.ResourceRecords", "Properties.Type", out);
  }
}

// Applies the same list check to each set of the group. The comparison of a CNAME's name with its
// zone is not made here.
void check_record_set_group_values(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Route53::RecordSetGroup")) {
    const std::size_t sets = q::list_positions(model, id, "Properties.RecordSets");
    for (std::size_t j = 0; j < sets; ++j) {
      const std::string set_path = fmt::format("Properties.RecordSets.{}", j);
      // Each set is judged against its own type: the records at
      // "Properties.RecordSets.0.ResourceRecords" go with "Properties.RecordSets.0.Type".
      judge_record_list(model, id, set_path + ".ResourceRecords", set_path + ".Type", out);
    }
  }
}

// Makes two separate reads, alias with TTL and alias with type. Were all three combined, a type
// with several branches would repeat the TTL finding for each of them.
void check_record_set_alias(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Route53::RecordSet")) {
    const std::array<q::PathRead, 2> ttl{{{id, "Properties.AliasTarget"}, {id, "Properties.TTL"}}};
    for (const auto& combination : q::combined_alternatives(model, ttl)) {
      // Presence of both is enough; neither value has to be known.
      if (!combination.values[0] || !combination.values[1]) continue;
      out.push_back(holding_under(validation_engine::make_resource_diagnostic(
                                      "E3029", "TTL must not be set when AliasTarget is specified", model, id,
                                      "Properties.TTL"),
                                  combination.scenario));
    }
    const std::array<q::PathRead, 2> type{{{id, "Properties.AliasTarget"}, {id, "Properties.Type"}}};
    for (const auto& combination : q::combined_alternatives(model, type)) {
      if (!combination.values[0]) continue;
      const auto record_type = known_text(combination.values[1]);
      // An unknown type is skipped, and types other than NS and SOA are accepted beside an alias.
      if (!record_type || (*record_type != "NS" && *record_type != "SOA")) continue;
      out.push_back(holding_under(
          validation_engine::make_resource_diagnostic(
              "E3029", fmt::format("AliasTarget cannot be used with record type '{}'", *record_type), model, id,
              "Properties.AliasTarget"),
          combination.scenario));
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

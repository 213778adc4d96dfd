// Route 53 record sets: names inside their hosted zone, record values in the form their
// type needs, CNAME counts, and alias records with a TTL or an unsuitable type. Values are
// judged per condition scenario so that each combination of branches is seen on its own.
#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "formwork/cel_engine/rules/resources_extra_checks.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/analyses/cidr.hpp"
#include "formwork/template_model/model/property_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
namespace cidr = template_model::cidr;

const re2::RE2& compiled(const char* name, const char* pattern) {
  auto* re = new re2::RE2(pattern, re2::RE2::Quiet);  // process-wide, never freed
  if (!re->ok()) throw InternalFault(fmt::format("Invalid {} pattern", name));
  return *re;
}

const re2::RE2& txt_record_re() {
  static const re2::RE2& re = compiled("TXT_RECORD_RE", R"(^("[^"]{1,255}" *)*"[^"]{1,255}"$)");
  return re;
}
const re2::RE2& mx_record_re() {
  static const re2::RE2& re = compiled(
      "MX_RECORD_RE",
      R"(^(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])\s\S+$)");
  return re;
}
const re2::RE2& caa_record_re() {
  static const re2::RE2& re = compiled("CAA_RECORD_RE", R"(^(0|128)\s([a-zA-Z0-9]+)\s(".+")$)");
  return re;
}

bool bare_address(std::string_view text) { return text.find('/') == std::string_view::npos; }

Json route53_json(const rv::ResolvedValue& start, std::size_t depth) {
  if (depth > MAX_VALUE_DEPTH) return nullptr;
  const rv::ResolvedValue* value = &start;
  while (const auto* c = value->as<rv::Conditional>()) value = c->if_true.get();
  return std::visit(
      [&](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, rv::Concrete>) {
          return v.value();
        } else if constexpr (std::is_same_v<T, rv::List>) {
          Json out = Json::array();
          for (const auto& item : v.items) out.push_back(route53_json(*item, depth + 1));
          return out;
        } else if constexpr (std::is_same_v<T, rv::Map>) {
          Json out = Json::object();
          for (const auto& entry : v.entries) out[entry.key] = route53_json(*entry.value, depth + 1);
          return out;
        } else if constexpr (std::is_same_v<T, rv::Enum>) {
          for (const auto& candidate : v.variants)
            if (const auto* c = candidate->template as<rv::Concrete>()) return c->value();
          return nullptr;
        } else if constexpr (std::is_same_v<T, rv::Reference>) {
          Json out = Json::object();
          out["Ref"] = v.target;
          return out;
        } else if constexpr (std::is_same_v<T, rv::Dynamic>) {
          Json out = Json::object();
          out["__dynamic"] = v.reason;
          return out;
        } else if constexpr (std::is_same_v<T, rv::TypedDynamic>) {
          Json out = Json::object();
          out["__dynamic"] = v.reason;
          out["__param_type"] = v.param_type;
          return out;
        } else {
          return nullptr;  // a Conditional was unfolded above
        }
      },
      value->variant());
}

// One scenario's Properties member: null and absent members are none.
std::optional<Json> scenario_property_json(const rv::ResolvedValue& properties, std::string_view name) {
  if (const auto* c = properties.as<rv::Concrete>()) {
    const Json& object = c->value();
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(std::string(name));
    if (it == object.end() || it->is_null()) return std::nullopt;
    return *it;
  }
  if (const auto* map = properties.as<rv::Map>()) {
    for (const auto& entry : map->entries) {
      if (entry.key != name) continue;
      if (const auto* c = entry.value->as<rv::Concrete>(); c != nullptr && c->value().is_null()) return std::nullopt;
      return route53_json(*entry.value, 0);
    }
  }
  return std::nullopt;
}


std::string trim_trailing_dots(std::string_view text) {
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

// DNS names compare without regard to ASCII case, so "App.Zone.Test" lies in "zone.test".
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (suffix.size() > text.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(tail[i]) != lower(suffix[i])) return false;
  }
  return true;
}

const std::string* json_string(const std::optional<Json>& value) {
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A CNAME record's name may not be its zone's own name.
std::optional<std::string> cname_name_problem(const rv::ResolvedValue& properties) {
  const auto name = scenario_property_json(properties, "Name");
  const auto zone = scenario_property_json(properties, "HostedZoneName");
  const std::string* n = json_string(name);
  const std::string* z = json_string(zone);
  if (n == nullptr || z == nullptr || trim_trailing_dots(*n) != trim_trailing_dots(*z)) return std::nullopt;
  return fmt::format("CNAME record Name '{}' must not match HostedZoneName '{}' exactly", *n, *z);
}

// The findings of one record list: bad values by index, then the CNAME count.
void judge_records(const std::string& type, const Json& records, const std::string& base,
                   std::vector<std::pair<std::string, std::string>>& found) {
  std::size_t non_null = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Json& record = records[i];
    if (!record.is_null()) ++non_null;
    if (!record.is_string()) continue;
    if (auto problem = record_value_problem(type, record.get_ref<const std::string&>()))
      found.emplace_back(fmt::format("{}.{}", base, i), std::move(*problem));
  }
  if (type == "CNAME" && non_null >= 2) found.emplace_back(base, "CNAME records must have at most 1 ResourceRecord");
}

// The findings of one scenario, each holding under it.
void report_at_scenario(Findings& out, const SemanticModel& model, const std::string& id,
                        const ConditionScenario& scenario,
                        const std::vector<std::pair<std::string, std::string>>& found) {
  for (const auto& [path, message] : found) {
    const auto source = q::scenario_source_path(model, id, path, scenario);
    out.push_back(holding_under(
        validation_engine::make_resource_diagnostic_at_source("E3023", message, model, id, path, source.value_or(path)),
        scenario));
  }
}

}  // namespace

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

void check_record_set_name_in_zone(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Route53::RecordSet")) {
    const std::array<q::PathRead, 2> reads{{{id, "Properties.Name"}, {id, "Properties.HostedZoneName"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      if (!combination.values[0] || !combination.values[1]) continue;
      const auto name = q::known_value_json(*combination.values[0]);
      const auto zone = q::known_value_json(*combination.values[1]);
      const std::string* n = json_string(name);
      const std::string* z = json_string(zone);
      if (n == nullptr || z == nullptr) continue;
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

// Past this many combinations of its record list, a record set is judged per record (and per
// pair of records for the CNAME count) instead of once per combination.
constexpr std::uint64_t WHOLE_LIST_COMBINATIONS = 64;
constexpr std::size_t MAX_RECORD_PAIRS = 4'096;
// A record set without its records: what the name and type checks read.
constexpr std::array<std::string_view, 3> RECORD_HEAD = {"HostedZoneName", "Name", "Type"};

void check_record_set_values_per_record(const SemanticModel& model, const std::string& id,
                                        const q::PathAlternatives& records, Findings& out) {
  const auto heads = q::property_alternatives(model, id, RECORD_HEAD, q::DEFAULT_SCENARIO_LIMIT);
  // Each finding once per scenario it holds under.
  std::set<std::tuple<std::string, std::string, std::vector<std::pair<std::string, bool>>>> reported;
  const auto report = [&](const std::string& path, std::string message, const ConditionScenario& scenario) {
    if (!reported.emplace(path, message, scenario.entries()).second) return;
    report_at_scenario(out, model, id, scenario, {{path, std::move(message)}});
  };
  for (const auto& [value, head] : heads.scenarios) {
    if (!value || !scenario_is_reachable(model, id, head)) continue;
    const auto type_json = scenario_property_json(*value, "Type");
    const std::string* type = json_string(type_json);
    if (type == nullptr) continue;
    for (std::size_t b = 0; b < records.branches.size(); ++b) {
      const auto& branch = records.branches[b];
      if (!branch.is_list) continue;
      const auto held = merge_reachable_scenario_conditions(model, id, head, branch.scenario);
      if (!held) continue;
      // Each record that can be present under this head, with the scenario it holds under.
      std::vector<std::pair<std::size_t, ConditionScenario>> present;
      for (const auto& element : records.elements) {
        if (element.branch != b || !element.value) continue;
        const Json record = route53_json(*element.value, 0);
        if (record.is_null()) continue;
        auto scenario = merge_reachable_scenario_conditions(model, id, *held, element.scenario);
        if (!scenario) continue;
        if (record.is_string())
          if (auto problem = record_value_problem(*type, record.get_ref<const std::string&>()))
            report(fmt::format("Properties.ResourceRecords.{}", element.index), std::move(*problem), *scenario);
        present.emplace_back(element.index, std::move(*scenario));
      }
      if (*type != "CNAME") continue;
      // Each scenario under which two records of different positions are present together.
      std::size_t asked = 0;
      for (std::size_t i = 0; i < present.size(); ++i) {
        for (std::size_t j = i + 1; j < present.size(); ++j) {
          if (present[i].first == present[j].first) continue;
          if (++asked > MAX_RECORD_PAIRS) {
            q::record_budget_exhaustion(model, template_model::budget::BudgetKind::ScenarioCombinationsPerValue);
            break;
          }
          if (auto both = merge_reachable_scenario_conditions(model, id, present[i].second, present[j].second))
            report("Properties.ResourceRecords", "CNAME records must have at most 1 ResourceRecord", *both);
        }
        if (asked > MAX_RECORD_PAIRS) break;
      }
    }
  }
}

}  // namespace

void check_record_set_values(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  static constexpr std::array<std::string_view, 4> NAMES = {"HostedZoneName", "Name", "ResourceRecords", "Type"};
  for (const std::string& id : q::resources_of_type(model, "AWS::Route53::RecordSet")) {
    // The name of a CNAME record against its zone, read without the records.
    const auto heads = q::property_alternatives(model, id, RECORD_HEAD, q::DEFAULT_SCENARIO_LIMIT);
    for (const auto& [value, head] : heads.scenarios) {
      if (!value || !scenario_is_reachable(model, id, head)) continue;
      const auto type_json = scenario_property_json(*value, "Type");
      if (const std::string* type = json_string(type_json); type == nullptr || *type != "CNAME") continue;
      if (auto problem = cname_name_problem(*value))
        report_at_scenario(out, model, id, head, {{"Properties.Name", std::move(*problem)}});
    }
    const auto records = q::element_alternatives(model, id, "Properties.ResourceRecords");
    if (!records.curtailed &&
        q::enumerated_combinations(records, WHOLE_LIST_COMBINATIONS + 1) > WHOLE_LIST_COMBINATIONS) {
      check_record_set_values_per_record(model, id, records, out);
      continue;
    }
    const auto scenarios = q::property_alternatives(model, id, NAMES, q::DEFAULT_SCENARIO_LIMIT);
    for (const auto& [value, scenario] : scenarios.scenarios) {
      if (!value || !scenario_is_reachable(model, id, scenario)) continue;
      const auto type_json = scenario_property_json(*value, "Type");
      const std::string* type = json_string(type_json);
      if (type == nullptr) continue;
      std::vector<std::pair<std::string, std::string>> found;
      const auto records_json = scenario_property_json(*value, "ResourceRecords");
      if (records_json && records_json->is_array()) judge_records(*type, *records_json, "Properties.ResourceRecords", found);
      report_at_scenario(out, model, id, scenario, found);
    }
  }
}

void check_record_set_group_values(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  static constexpr std::array<std::string_view, 1> NAMES = {"RecordSets"};
  for (const std::string& id : q::resources_of_type(model, "AWS::Route53::RecordSetGroup")) {
    const auto scenarios = q::property_alternatives(model, id, NAMES, q::DEFAULT_SCENARIO_LIMIT);
    for (const auto& [value, scenario] : scenarios.scenarios) {
      if (!value || !scenario_is_reachable(model, id, scenario)) continue;
      const auto sets = scenario_property_json(*value, "RecordSets");
      if (!sets || !sets->is_array()) continue;
      std::vector<std::pair<std::string, std::string>> found;
      for (std::size_t j = 0; j < sets->size(); ++j) {
        const Json& set = (*sets)[j];
        if (!set.is_object()) continue;
        const auto type = set.find("Type");
        const auto records = set.find("ResourceRecords");
        if (type == set.end() || !type->is_string() || records == set.end() || !records->is_array()) continue;
        judge_records(type->get_ref<const std::string&>(), *records,
                      fmt::format("Properties.RecordSets.{}.ResourceRecords", j), found);
      }
      report_at_scenario(out, model, id, scenario, found);
    }
  }
}

void check_record_set_alias(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  static constexpr std::array<std::string_view, 3> NAMES = {"AliasTarget", "TTL", "Type"};
  for (const std::string& id : q::resources_of_type(model, "AWS::Route53::RecordSet")) {
    const auto scenarios = q::property_alternatives(model, id, NAMES, q::DEFAULT_SCENARIO_LIMIT);
    // Each finding holds under the scenario its alternative is found in: a record type chosen by
    // Fn::If is named only where it is chosen (the engine joins the scenarios of equal findings).
    for (const auto& [value, scenario] : scenarios.scenarios) {
      if (!value || !scenario_is_reachable(model, id, scenario)) continue;
      if (!scenario_properties_set(*value, "AliasTarget")) continue;
      if (scenario_properties_set(*value, "TTL"))
        out.push_back(holding_under(validation_engine::make_resource_diagnostic(
                                        "E3029", "TTL must not be set when AliasTarget is specified", model, id,
                                        "Properties.TTL"),
                                    scenario));
      const auto type_json = scenario_property_json(*value, "Type");
      if (const std::string* type = json_string(type_json); type != nullptr && (*type == "NS" || *type == "SOA"))
        out.push_back(holding_under(
            validation_engine::make_resource_diagnostic(
                "E3029", fmt::format("AliasTarget cannot be used with record type '{}'", *type), model, id,
                "Properties.AliasTarget"),
            scenario));
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

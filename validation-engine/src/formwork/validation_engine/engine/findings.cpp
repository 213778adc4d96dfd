#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/validation_engine/engine/findings.hpp"

#include <algorithm>
#include <limits>
#include <array>
#include <cstdint>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "formwork/common/keyed_hash.hpp"
#include "formwork/common/log.hpp"
#include "formwork/common/text.hpp"
#include "formwork/diagnostics/builder.hpp"
#include "formwork/diagnostics/helpers.hpp"
#include "formwork/rules/helpers.hpp"
#include "formwork/rules/registry.hpp"
#include "formwork/template_model/export/template_section.hpp"
#include "formwork/template_model/model/cycle_scenarios.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/parser/finding_bound.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/caller_allowance.hpp"

namespace formwork::validation_engine::engine {

namespace tm = template_model;
namespace tmm = template_model::model;
using diagnostics::Entity;
using diagnostics::Phase;
using diagnostics::SourceSpan;
using rules::RuleOrigin;
using rules::Severity;

namespace {

std::string_view path_or_empty(const Diagnostic& d) {
  return d.property_path ? std::string_view(*d.property_path) : std::string_view();
}

// ---- context ------------------------------------------------------------------------------

// The value a finding is about: the value at the path under the finding's own scenario (the
// first choice the conditions allow where it names none), read without listing the others.
std::optional<Json> value_under_finding_scenario(const Model& model, std::string_view id, std::string_view path,
                                                 const diagnostics::ScenarioMap* within = nullptr) {
  tmm::ConditionScenario scenario;
  if (within != nullptr)
    for (const auto& [name, value] : *within) scenario.set(name, value);
  return tmm::value_under_scenario(model, id, path, scenario);
}

// The value at the path where every alternative known before deployment gives the same one.
std::optional<Json> agreed_value(const Model& model, std::string_view id, std::string_view path) {
  const auto items = tmm::known_json_alternatives(model, id, path);
  // A value every branch that reaches it removes agrees on nothing.
  if (std::all_of(items.begin(), items.end(), [](const auto& item) {
        return item.first.is_null() && !item.second.empty();
      }))
    return std::nullopt;
  for (const auto& item : items)
    if (item.first != items.front().first) return std::nullopt;
  return items.front().first;
}

using ContextKind = rules::FindingContext;

// The context the rule table gives findings of the rule, if any.
std::optional<ContextKind> context_kind(std::string_view id) {
  const rules::RuleDefinition* rule = rules::lookup_rule(id);
  if (rule == nullptr || rule->context == ContextKind::None) return std::nullopt;
  return rule->context;
}

// ---- order ----------------------------------------------------------------------------------

std::uint32_t start_line(const Diagnostic& d) { return d.location ? d.location->start_line : 0; }
std::uint32_t start_column(const Diagnostic& d) { return d.location ? d.location->start_column : 0; }
std::string_view logical_id(const Diagnostic& d) {
  return d.entity ? std::string_view(d.entity->logical_id) : std::string_view();
}

// Absent before present; present values compared by `less`.
template <class T, class Less>
int compare_optional(const std::optional<T>& a, const std::optional<T>& b, Less less) {
  if (!a || !b) return static_cast<int>(a.has_value()) - static_cast<int>(b.has_value());
  if (less(*a, *b)) return -1;
  if (less(*b, *a)) return 1;
  return 0;
}

bool scenario_less(const diagnostics::ScenarioMap& a, const diagnostics::ScenarioMap& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return std::tie(x.first, x.second) < std::tie(y.first, y.second);
  });
}

// The order of the report after severity and rule number, up to the conditions a finding holds
// under; -1, 0 or 1.
int compare_before_scenario(const Diagnostic& a, const Diagnostic& b) {
  if (int c = a.rule_id.compare(b.rule_id)) return c < 0 ? -1 : 1;
  if (start_line(a) != start_line(b)) return start_line(a) < start_line(b) ? -1 : 1;
  if (start_column(a) != start_column(b)) return start_column(a) < start_column(b) ? -1 : 1;
  if (int c = logical_id(a).compare(logical_id(b))) return c < 0 ? -1 : 1;
  const auto str_less = [](const std::string& x, const std::string& y) { return x < y; };
  if (int c = compare_optional(a.property_path, b.property_path, str_less)) return c;
  if (int c = a.message.compare(b.message)) return c < 0 ? -1 : 1;
  // Findings equal so far are ordered by what tells them apart, so that the one that
  // survives the duplicate removal does not depend on the order the rules produced them in.
  return compare_optional(a.suggested_fix, b.suggested_fix, str_less);
}

// The order of the report after severity and rule number; -1, 0 or 1.
int compare_after_number(const Diagnostic& a, const Diagnostic& b) {
  if (int c = compare_before_scenario(a, b)) return c;
  return compare_optional(a.condition_scenario, b.condition_scenario, scenario_less);
}

// The order of the report, given each finding's rule number (`rules::rule_number` of its id);
// -1, 0 or 1.
int compare_findings(const Diagnostic& a, std::uint32_t number_a, const Diagnostic& b, std::uint32_t number_b) {
  if (a.severity != b.severity) return a.severity > b.severity ? -1 : 1;
  if (number_a != number_b) return number_a < number_b ? -1 : 1;
  return compare_after_number(a, b);
}

// The order of the report, leaving out the conditions a finding holds under; -1, 0 or 1.
int compare_apart_from_scenario(const Diagnostic& a, const Diagnostic& b) {
  if (a.severity != b.severity) return a.severity > b.severity ? -1 : 1;
  return compare_before_scenario(a, b);
}

// The scenario of a finding as the template model writes one.
tm::resolved_value::ConditionScenario scenario_of(const Diagnostic& d) {
  tm::resolved_value::ConditionScenario out;
  if (d.condition_scenario)
    for (const auto& [name, value] : *d.condition_scenario) out.set(name, value);
  return out;
}

// A scenario as a report writes it: its pairs by name.
diagnostics::ScenarioMap scenario_map(const tm::resolved_value::ConditionScenario& scenario) {
  diagnostics::ScenarioMap map;
  for (auto& [name, value] : scenario.entries()) map.insert_or_assign(std::move(name), value);
  return map;
}

// Whether two scenarios can hold together (no condition set to both truth values).
bool compatible(const tm::resolved_value::ConditionScenario& a, const tm::resolved_value::ConditionScenario& b) {
  bool all = true;
  a.for_each([&](const std::string& name, bool value) {
    if (all && b.get(name) == std::optional<bool>(!value)) all = false;
  });
  return all;
}

// The assignments the widening of one finding's scenarios looks at in all; past it the
// scenarios left are kept as joined.
constexpr std::size_t SCENARIO_WIDENING_WORK = 4096;

// Whether some assignment of the conditions `held` names, within `candidate`, lies outside
// every scenario of `held` and can hold; true (no widening) where too many names are left to
// try or past the `work` left. Questions go through `can_hold`, so an open one counts as "can
// hold".
bool can_hold_outside(const tm::resolved_value::ConditionScenario& candidate,
                      const std::vector<tm::resolved_value::ConditionScenario>& held, const ScenarioCanHold& can_hold,
                      std::size_t& work) {
  std::vector<std::string> free;
  for (const auto& h : held)
    h.for_each([&](const std::string& name, bool) {
      if (!candidate.contains(name) && std::find(free.begin(), free.end(), name) == free.end()) free.push_back(name);
    });
  if (free.size() > SCENARIO_WIDENING_NAMES) return true;
  const std::size_t assignments = std::size_t{1} << free.size();
  if (assignments > work) return true;
  work -= assignments;
  std::sort(free.begin(), free.end());
  for (std::uint32_t bits = 0; bits < (std::uint32_t{1} << free.size()); ++bits) {
    tm::resolved_value::ConditionScenario assignment = candidate;
    for (std::size_t i = 0; i < free.size(); ++i) assignment.set(free[i], ((bits >> i) & 1U) != 0);
    const bool inside = std::any_of(held.begin(), held.end(), [&](const auto& h) {
      bool all = true;
      h.for_each([&](const std::string& name, bool value) {
        if (all && assignment.get(name) != std::optional<bool>(value)) all = false;
      });
      return all;
    });
    if (!inside && can_hold(assignment)) return true;
  }
  return false;
}

// Leaves out of each joined scenario the conditions whose other value adds only assignments
// that cannot hold (latest declared first); true when one was left out.
bool widen_joined(std::vector<tm::resolved_value::ConditionScenario>& joined,
                  const std::vector<tm::resolved_value::ConditionScenario>& held,
                  const tm::resolved_value::ConditionRank& rank, const ScenarioCanHold& can_hold) {
  const auto place = [&rank](const std::string& name) {
    const std::optional<std::uint32_t> at = rank ? rank(name) : std::nullopt;
    return std::make_pair(at.value_or(std::numeric_limits<std::uint32_t>::max()), name);
  };
  bool widened = false;
  // The assignments one finding's widening may look at: each scenario of a finding with many
  // splits still costs a bounded number of questions, whatever the number of its scenarios.
  std::size_t work = SCENARIO_WIDENING_WORK;
  for (auto& scenario : joined) {
    auto pairs = scenario.entries();
    std::sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) { return place(a.first) > place(b.first); });
    for (const auto& pair : pairs) {
      const auto& name = pair.first;
      tm::resolved_value::ConditionScenario candidate;
      scenario.for_each([&](const std::string& n, bool v) {
        if (n != name) candidate.set(n, v);
      });
      if (can_hold_outside(candidate, held, can_hold, work)) continue;
      scenario = std::move(candidate);
      widened = true;
    }
  }
  return widened;
}

// Whether `general` covers `specific` among the deployments that can hold: `specific` and not
// `general` can never hold together. Not `general` is the disjunction of its pairs turned the
// other way, so each pair `general` sets and `specific` does not is asked alone; one that can
// hold (or is left open) answers no. A pair `specific` sets the other way answers no unasked.
bool covers_where_held(const tm::resolved_value::ConditionScenario& general,
                       const tm::resolved_value::ConditionScenario& specific, const ScenarioCanHold& can_hold) {
  std::vector<std::pair<std::string, bool>> asked;
  bool opposed = false;
  general.for_each([&](const std::string& name, bool value) {
    const auto held = specific.get(name);
    if (!held) {
      asked.emplace_back(name, value);
    } else if (*held != value) {
      opposed = true;
    }
  });
  if (opposed) return false;
  std::sort(asked.begin(), asked.end());
  return std::none_of(asked.begin(), asked.end(),
                      [&](const auto& pair) { return can_hold(specific.with(pair.first, !pair.second)); });
}

// Whether asking `covers_where_held(general, specific)` needs the model: false when it sets a
// condition the other way (answered unasked) or is a part of `specific` (covers it as written).
bool cover_needs_question(const tm::resolved_value::ConditionScenario& general,
                          const tm::resolved_value::ConditionScenario& specific) {
  bool opposed = false;
  bool beyond = false;
  general.for_each([&](const std::string& name, bool value) {
    const auto held = specific.get(name);
    if (!held) {
      beyond = true;
    } else if (*held != value) {
      opposed = true;
    }
  });
  return beyond && !opposed;
}

// Leaves out of one finding's joined scenarios each one another kept one covers where held
// (`covers_where_held`), from the scenarios setting the most conditions down (ties latest in the
// joined order first), each tried against the most general first (ties earliest first), so that
// of two that cover each other the more general, or the earlier in rank order, stays. Pairs are
// asked within `cover`; a pair past it is not asked and keeps its scenario. True when one was
// left out.
bool drop_covered(std::vector<tm::resolved_value::ConditionScenario>& joined, const ScenarioCanHold& can_hold,
                  CoverAllowance& cover) {
  if (joined.size() < 2) return false;
  std::vector<std::size_t> order(joined.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
  std::vector<std::size_t> sizes(joined.size());
  for (std::size_t i = 0; i < joined.size(); ++i) sizes[i] = joined[i].size();
  std::stable_sort(order.begin(), order.end(), [&sizes](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  std::vector<bool> kept(joined.size(), true);
  std::size_t asked = 0;
  bool dropped = false;
  for (auto s = order.begin(); s != order.end(); ++s) {
    // The most general candidates first: from the end of `order`.
    for (auto t = order.rbegin(); t != order.rend() && kept[*s]; ++t) {
      if (*t == *s || !kept[*t]) continue;
      const auto& general = joined[*t];
      const auto& specific = joined[*s];
      if (!cover_needs_question(general, specific)) {
        if (covers(general, specific)) kept[*s] = false;
        continue;
      }
      if (asked >= cover.per_finding || cover.left == 0) {
        cover.reached = true;
        break;
      }
      ++asked;
      --cover.left;
      if (covers_where_held(general, specific, can_hold)) kept[*s] = false;
    }
    dropped = dropped || !kept[*s];
  }
  if (!dropped) return false;
  std::vector<tm::resolved_value::ConditionScenario> out;
  out.reserve(joined.size());
  for (std::size_t i = 0; i < joined.size(); ++i)
    if (kept[i]) out.push_back(std::move(joined[i]));
  joined = std::move(out);
  return true;
}

}  // namespace

int compare_in_report_order(const Diagnostic& a, const Diagnostic& b) {
  return compare_findings(a, rules::rule_number(a.rule_id), b, rules::rule_number(b.rule_id));
}

bool join_scenario_splits(std::vector<Diagnostic>& findings, const tm::resolved_value::ConditionRank& rank,
                          const ScenarioCanHold& can_hold, CoverAllowance* cover) {
  using tm::resolved_value::ConditionScenario;
  CoverAllowance own;
  CoverAllowance& allowance = cover != nullptr ? *cover : own;
  if (std::none_of(findings.begin(), findings.end(), [](const Diagnostic& d) { return d.condition_scenario.has_value(); }))
    return true;
  std::vector<std::size_t> order(findings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&findings](std::size_t a, std::size_t b) {
    return compare_apart_from_scenario(findings[a], findings[b]) < 0;
  });
  bool canonical = true;
  std::vector<Diagnostic> out;
  out.reserve(findings.size());
  for (std::size_t start = 0; start < order.size();) {
    std::size_t end = start + 1;
    while (end < order.size() && compare_apart_from_scenario(findings[order[start]], findings[order[end]]) == 0) ++end;
    if (std::none_of(order.begin() + static_cast<std::ptrdiff_t>(start), order.begin() + static_cast<std::ptrdiff_t>(end),
                     [&findings](std::size_t i) { return findings[i].condition_scenario.has_value(); })) {
      for (std::size_t k = start; k < end; ++k) out.push_back(std::move(findings[order[k]]));
      start = end;
      continue;
    }
    // The group's findings in the order of their own scenarios, so that the finding each joined
    // scenario is written on (the first whose scenario can hold with it) does not depend on the
    // order the findings came in.
    std::vector<std::size_t> group(order.begin() + static_cast<std::ptrdiff_t>(start),
                                   order.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<ConditionScenario> held;
    held.reserve(group.size());
    for (const std::size_t i : group) held.push_back(scenario_of(findings[i]));
    std::vector<std::size_t> by_scenario(group.size());
    std::iota(by_scenario.begin(), by_scenario.end(), std::size_t{0});
    std::vector<std::vector<std::pair<std::string, bool>>> entries;
    entries.reserve(held.size());
    for (const auto& s : held) entries.push_back(s.entries());
    std::stable_sort(by_scenario.begin(), by_scenario.end(),
                     [&entries](std::size_t a, std::size_t b) { return entries[a] < entries[b]; });
    auto joined = tm::resolved_value::join_scenarios(held, rank);
    if (can_hold && joined.canonical && widen_joined(joined.scenarios, held, rank, can_hold))
      joined = tm::resolved_value::join_scenarios(joined.scenarios, rank);
    if (can_hold && joined.canonical && drop_covered(joined.scenarios, can_hold, allowance))
      joined = tm::resolved_value::join_scenarios(joined.scenarios, rank);
    canonical = canonical && joined.canonical;
    std::vector<std::size_t> source(joined.scenarios.size(), by_scenario.front());
    std::vector<std::size_t> uses(group.size(), 0);
    for (std::size_t j = 0; j < joined.scenarios.size(); ++j) {
      for (const std::size_t k : by_scenario) {
        if (compatible(held[k], joined.scenarios[j])) {
          source[j] = k;
          break;
        }
      }
      ++uses[source[j]];
    }
    for (std::size_t j = 0; j < joined.scenarios.size(); ++j) {
      Diagnostic& from = findings[group[source[j]]];
      Diagnostic d = --uses[source[j]] == 0 ? std::move(from) : from;
      if (joined.scenarios[j].empty()) {
        d.condition_scenario.reset();
      } else {
        d.condition_scenario = scenario_map(joined.scenarios[j]);
      }
      out.push_back(std::move(d));
    }
    start = end;
  }
  findings = std::move(out);
  return canonical;
}

namespace {

// Duplicates agree on everything the order looks at, fix and scenario included: two findings that
// differ in their fix or in the conditions they hold under both reach the report. The rule number
// follows from the id, which is compared itself.
bool same_finding(const Diagnostic& a, const Diagnostic& b) {
  return a.severity == b.severity && compare_after_number(a, b) == 0;
}

template <class Keep>
std::size_t retain(std::vector<Diagnostic>& findings, Keep keep) {
  const std::size_t before = findings.size();
  findings.erase(std::remove_if(findings.begin(), findings.end(), [&](const Diagnostic& d) { return !keep(d); }),
                 findings.end());
  return before - findings.size();
}

// Budget descriptions, in budget-kind order.
constexpr std::array<std::string_view, tm::budget::BUDGET_KIND_COUNT> BUDGET_DESCRIPTIONS = {
    "Resolving intrinsic functions exceeded the maximum supported nesting depth.",
    "Resolving a value produced more possible values than the supported limit.",
    "Resolving a value produced more conditional scenarios than the supported limit.",
    "Resolving the template produced more conditional scenarios than the supported cumulative limit.",
    "Evaluating template conditions required more parameter combinations than the supported limit.",
    "Evaluating one set of template conditions exceeded the supported work limit.",
    "Evaluating template conditions exceeded the supported cumulative work limit.",
    "Checking resource schemas required more conditional value assignments than the supported limit.",
    "Checking resource schemas exceeded the supported number of conditional assignment merge attempts.",
    "Checking resource schemas exceeded the maximum supported recursive matching depth.",
    "Checking required properties omitted some explanation combinations after reaching the supported limit.",
    "Comparing resolved expressions exceeded the maximum supported nesting depth.",
    "One rule found more problems in the template than the supported limit; the rest are not reported.",
    "Checking resource schemas explored more composition branches for one value than the supported limit.",
    "A built-in policy package took more evaluation steps than its limit (this base plus an allowance per "
    "template entry); its findings are not reported.",
    "One caller rule's findings carried more text than the supported limit (in bytes); its further findings "
    "are not reported.",
    "Resolving the template built more text in total than the supported limit; the remaining text values were "
    "left unresolved.",
    "Joining the conditional scenarios of one finding needed more work than the supported limit; its scenarios "
    "were joined pairwise, exactly but not in their canonical split.",
    "The rules found more problems in the template than the supported limit for one validation; the rest are not "
    "reported.",
    "Finding which conditional scenarios of a finding another of its scenarios already covers asked more questions "
    "than the supported limit; the scenarios left unasked were kept, exactly but split further than needed.",
};

}  // namespace

void backfill_locations(std::vector<Diagnostic>& findings, const Model& model) {
  const tmm::ModelSpanProvider provider(model);
  for (auto& d : findings) {
    if (d.location) continue;
    const auto id = d.resource_logical_id();
    std::optional<SourceSpan> span = tmm::diagnostic_span(model, id.value_or(std::string_view()), path_or_empty(d));
    if (!span) span = diagnostics::resolve_section_span(d.rule_id, provider);
    if (!span->is_none()) d.location = *span;
  }
}

namespace {

// The secret texts of the model's NoEcho parameters, found by the first MIN_MASKED_SECRET bytes
// they start with, so that a text is scanned once whatever the number of secrets.
class SecretTexts {
 public:
  SecretTexts(const Model& model, const template_model::resolver::ParameterOverrides& overrides) {
    const auto add = [this](std::string_view text) {
      if (text.empty()) return;
      if (text.size() < MIN_MASKED_SECRET) {
        short_.insert(fmt::format("'{}'", text));
        return;
      }
      auto& bucket = by_prefix_[std::string(text.substr(0, MIN_MASKED_SECRET))];
      if (bucket.members.emplace(text).second &&
          std::find(bucket.lengths.begin(), bucket.lengths.end(), text.size()) == bucket.lengths.end())
        bucket.lengths.push_back(text.size());
    };
    for (const auto& entry : model.parameters) {
      const auto& info = entry.second;
      if (!info.no_echo) continue;
      if (info.default_value) add(*info.default_value);
      if (info.allowed_values)
        for (const auto& v : *info.allowed_values) add(v);
      // The value the caller gave for the deployment is as secret as the Default.
      if (const auto given = overrides.find(entry.first); given != overrides.end()) add(given->second);
    }
    // Longest first: a secret that extends another is masked whole.
    for (auto& [prefix, bucket] : by_prefix_) std::sort(bucket.lengths.rbegin(), bucket.lengths.rend());
  }

  bool empty() const { return by_prefix_.empty() && short_.empty(); }

  // The text with every secret in it shown as "****"; none when it shows none.
  std::optional<std::string> masked(std::string_view text) const {
    std::string out;
    bool changed = false;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size();) {
      std::size_t matched = 0;
      std::size_t replaced_from = i;
      if (i + MIN_MASKED_SECRET <= text.size()) {
        if (const auto it = by_prefix_.find(text.substr(i, MIN_MASKED_SECRET)); it != by_prefix_.end())
          for (const std::size_t length : it->second.lengths)
            if (i + length <= text.size() && it->second.members.contains(text.substr(i, length))) {
              matched = length;
              break;
            }
      }
      if (matched == 0 && text[i] == '\'' && !short_.empty()) {
        const std::size_t close = text.find('\'', i + 1);
        if (close != std::string_view::npos && close - i <= MIN_MASKED_SECRET &&
            short_.contains(std::string(text.substr(i, close - i + 1)))) {
          replaced_from = i + 1;
          matched = close - i - 1;
        }
      }
      if (matched == 0) {
        ++i;
        continue;
      }
      out.append(text.substr(copied, replaced_from - copied));
      out.append("****");
      copied = replaced_from + matched;
      i = copied;
      changed = true;
    }
    if (!changed) return std::nullopt;
    out.append(text.substr(copied));
    return out;
  }

 private:
  // The secrets that start with one prefix, and their lengths, longest first: the work at each
  // place of a text grows with the lengths, never with the number of secrets.
  struct Bucket {
    std::unordered_set<std::string, KeyedStringHash, std::equal_to<>> members;
    std::vector<std::size_t> lengths;
  };
  std::unordered_map<std::string, Bucket, KeyedStringHash, std::equal_to<>> by_prefix_;
  std::unordered_set<std::string, KeyedStringHash, std::equal_to<>> short_;
};

}  // namespace

void mask_secret_values(std::vector<Diagnostic>& findings, const Model& model,
                        const template_model::resolver::ParameterOverrides& overrides) {
  const SecretTexts secrets(model, overrides);
  if (secrets.empty()) return;
  for (auto& d : findings) {
    if (auto m = secrets.masked(d.message)) d.message = std::move(*m);
    if (d.suggested_fix)
      if (auto m = secrets.masked(*d.suggested_fix)) d.suggested_fix = std::move(*m);
  }
}

void write_authored_paths(std::vector<Diagnostic>& findings, const Model& model) {
  for (auto& d : findings) {
    if (!d.property_path || !d.property_path->starts_with("Properties.")) continue;
    const auto id = d.resource_logical_id();
    if (!id) continue;
    const auto* scenario = d.condition_scenario ? &*d.condition_scenario : nullptr;
    std::string authored = tmm::authored_property_path(model, *id, *d.property_path,
                                                       [scenario](std::string_view condition) -> std::optional<bool> {
                                                         if (scenario == nullptr) return std::nullopt;
                                                         const bool* held = scenario->find(condition);
                                                         if (held == nullptr) return std::nullopt;
                                                         return *held;
                                                       });
    if (authored == *d.property_path) continue;
    // The authored place is where the template writes the value: its span, when the template
    // has one there.
    if (auto span = tmm::diagnostic_span(model, *id, authored); span && !span->is_none()) d.location = *span;
    d.property_path = std::move(authored);
  }
}

void backfill_entities(std::vector<Diagnostic>& findings, const Model& model) {
  for (auto& d : findings) {
    if (!d.entity && d.property_path) {
      if (auto identity = tm::entity_identity(*d.property_path))
        d.entity = Entity{std::string(identity->second), identity->first, std::nullopt};
    }
    if (d.entity && d.entity->entity_type == diagnostics::EntityType::Resource && !d.entity->resource_type) {
      if (const auto* r = tmm::resource(model, d.entity->logical_id)) d.entity->resource_type = r->resource_type;
    }
  }
}

void scope_to_resource_conditions(std::vector<Diagnostic>& findings, const Model& model) {
  if (!model.condition_model_storage) return;
  const auto& conditions = model.condition_model();
  // The Condition the finding's resource or output is created under, when it names a
  // declared condition.
  const auto entity_condition = [&](const Diagnostic& d) -> const std::string* {
    if (const auto id = d.resource_logical_id()) {
      const auto* r = tmm::resource(model, *id);
      if (r != nullptr && r->condition && tmm::resource_condition_is_valid(model, *id)) return &*r->condition;
      return nullptr;
    }
    if (!d.entity || d.entity->entity_type != diagnostics::EntityType::Output) return nullptr;
    const auto* output = model.outputs.find(d.entity->logical_id);
    if (output == nullptr || !output->condition || !conditions.conditions().contains(*output->condition))
      return nullptr;
    return &*output->condition;
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    Diagnostic& d = findings[i];
    bool keep = true;
    {
      if (const std::string* condition = entity_condition(d)) {
        const std::string& name = *condition;
        if (!tmm::scenario_can_hold(model, {}, name)) {
          // The resource is never created: nothing judges what it would be. How the template
          // writes it (a fault found while reading) is a fault of the template whatever the
          // conditions.
          keep = d.phase == Phase::Parse;
        } else if (const bool* held = d.condition_scenario ? d.condition_scenario->find(name) : nullptr) {
          keep = *held;
        } else {
          const auto both = scenario_of(d).with(name, true);
          keep = tmm::scenario_can_hold(model, both);
          if (keep) d.condition_scenario = scenario_map(both);
        }
      }
    }
    if (!keep) continue;
    if (kept != i) findings[kept] = std::move(d);
    ++kept;
  }
  findings.resize(kept);
}

void scope_cycles_to_conditions(std::vector<Diagnostic>& findings, const Model& model) {
  const auto is_cycle = [](const Diagnostic& d) { return d.rule_id == "F3004" && d.resource_logical_id(); };
  if (!model.condition_model_storage || std::none_of(findings.begin(), findings.end(), is_cycle)) return;
  const auto cycles = tmm::cycle_scenarios(model);
  if (cycles.empty()) return;
  std::vector<Diagnostic> out;
  out.reserve(findings.size());
  for (Diagnostic& d : findings) {
    const auto found = !is_cycle(d) ? cycles.end() : std::find_if(cycles.begin(), cycles.end(), [&](const auto& c) {
      return c.resource == *d.resource_logical_id() && c.message == d.message;
    });
    if (found == cycles.end() || (found->scenarios.size() == 1 && found->scenarios.front().empty())) {
      out.push_back(std::move(d));
      continue;
    }
    for (const auto& scenario : found->scenarios) {
      Diagnostic copy = d;
      if (!scenario.empty()) {
        diagnostics::ScenarioMap map;
        auto entries = scenario.entries();
        std::sort(entries.begin(), entries.end());
        for (auto& [name, value] : entries) map.insert_or_assign(std::move(name), value);
        copy.condition_scenario = std::move(map);
      }
      out.push_back(std::move(copy));
    }
  }
  findings = std::move(out);
}

void scope_to_present_paths(std::vector<Diagnostic>& findings, const Model& model) {
  if (!model.condition_model_storage) return;
  using tm::resolved_value::ConditionScenario;
  // The scenarios under which each conditionally present path is there; none for a path that
  // is there in every branch (or in none).
  std::unordered_map<std::string, std::optional<std::vector<ConditionScenario>>> presence;
  const auto present_under = [&](std::string_view id, const std::string& path)
      -> const std::optional<std::vector<ConditionScenario>>& {
    std::string key = std::string(id) + '\n' + path;
    if (auto it = presence.find(key); it != presence.end()) return it->second;
    std::optional<std::vector<ConditionScenario>> scenarios;
    const auto alternatives = tmm::value_alternatives(model, id, path);
    const bool absent = std::any_of(alternatives.begin(), alternatives.end(), [](const auto& a) { return !a.present(); });
    if (absent) {
      std::vector<ConditionScenario> there;
      for (const auto& a : alternatives)
        if (a.present()) there.push_back(a.scenario);
      if (!there.empty()) scenarios = std::move(there);
    }
    return presence.emplace(std::move(key), std::move(scenarios)).first->second;
  };
  std::vector<Diagnostic> out;
  out.reserve(findings.size());
  for (Diagnostic& d : findings) {
    const auto id = d.resource_logical_id();
    const bool property = id && d.property_path && d.property_path->starts_with("Properties.") &&
                          d.property_path->find("Fn::") == std::string::npos;
    const auto* there = property ? &present_under(*id, *d.property_path) : nullptr;
    if (there == nullptr || !*there) {
      out.push_back(std::move(d));
      continue;
    }
    ConditionScenario own;
    if (d.condition_scenario)
      for (const auto& [name, value] : *d.condition_scenario) own.set(name, value);
    std::vector<Diagnostic> narrowed;
    for (const ConditionScenario& s : **there) {
      ConditionScenario joined = own;
      if (!joined.merge(s) || !tmm::scenario_can_hold(model, joined)) continue;
      Diagnostic copy = d;
      if (joined.empty()) {
        copy.condition_scenario.reset();
      } else {
        diagnostics::ScenarioMap map;
        auto entries = joined.entries();
        std::sort(entries.begin(), entries.end());
        for (auto& [name, value] : entries) map.insert_or_assign(std::move(name), value);
        copy.condition_scenario = std::move(map);
      }
      narrowed.push_back(std::move(copy));
    }
    // A finding whose own scenario leaves its path absent stays as the rule made it.
    if (narrowed.empty()) narrowed.push_back(std::move(d));
    for (auto& n : narrowed) out.push_back(std::move(n));
  }
  findings = std::move(out);
}

namespace {

// The branches a path written through "Fn::If.1" / "Fn::If.2" steps takes, read from the
// declaration as written: each step holds its Fn::If's condition true (1) or false (2). Steps
// are split at dots, and at slashes too when `slashes` is set (an output's paths use both).
// The walk stops where the path leaves the written value (a key holding a dot, say), keeping
// the steps passed; none when two steps contradict each other.
std::optional<tm::resolved_value::ConditionScenario> written_branches(const Json& declaration, std::string_view path,
                                                                      bool slashes) {
  tm::resolved_value::ConditionScenario scenario;
  const Json* node = &declaration;
  const std::string* condition = nullptr;  // of the Fn::If whose branch index comes next
  const std::string_view separators = slashes ? std::string_view("./") : std::string_view(".");
  for (std::size_t start = 0; node != nullptr && start <= path.size();) {
    const std::size_t dot = path.find_first_of(separators, start);
    const std::string_view step = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    start = dot == std::string_view::npos ? path.size() + 1 : dot + 1;
    if (node->is_object()) {
      const auto it = node->find(std::string(step));
      if (it == node->end()) break;
      condition = nullptr;
      if (step == "Fn::If" && it->is_array() && it->size() == 3 && (*it)[0].is_string())
        condition = &(*it)[0].get_ref<const std::string&>();
      node = &*it;
    } else if (node->is_array()) {
      std::size_t index = 0;
      if (step.empty() || step.size() > 9 || !std::all_of(step.begin(), step.end(), [](char c) { return c >= '0' && c <= '9'; }))
        break;
      for (const char c : step) index = index * 10 + static_cast<std::size_t>(c - '0');
      if (index >= node->size()) break;
      if (condition != nullptr && (index == 1 || index == 2)) {
        tm::resolved_value::ConditionScenario step_scenario;
        step_scenario.set(*condition, index == 1);
        if (!scenario.merge(step_scenario)) return std::nullopt;
      }
      condition = nullptr;
      node = &(*node)[index];
    } else {
      break;
    }
  }
  return scenario;
}

// Where a finding stands as written: its declaration ("Resources"/<id> or "Outputs"/<name>),
// the path inside it, whether that path uses slashes, and the Condition the declaration is
// created under (when it names a declared condition). None for a finding elsewhere.
struct WrittenPlace {
  const Json* declaration = nullptr;
  std::string path;
  bool slashes = false;
  const std::string* condition = nullptr;
};

std::optional<WrittenPlace> written_place(const Diagnostic& d, const Model& model, const Json& authored) {
  if (!d.property_path || d.property_path->find("Fn::If") == std::string::npos || !authored.is_object())
    return std::nullopt;
  const auto declaration = [&](std::string_view section, std::string_view name) -> const Json* {
    const auto at = authored.find(std::string(section));
    if (at == authored.end() || !at->is_object()) return nullptr;
    const auto item = at->find(std::string(name));
    return item == at->end() ? nullptr : &*item;
  };
  WrittenPlace place;
  const std::string& path = *d.property_path;
  if (const auto id = d.resource_logical_id()) {
    // Properties and Metadata are read from the resource as written.
    if (!path.starts_with("Properties.") && !path.starts_with("Metadata.")) return std::nullopt;
    place.declaration = declaration("Resources", *id);
    place.path = path.starts_with("Properties.") ? tmm::authored_property_path(model, *id, path) : path;
    if (const auto* r = tmm::resource(model, *id);
        r != nullptr && r->condition && tmm::resource_condition_is_valid(model, *id))
      place.condition = &*r->condition;
  } else {
    // An output's paths start from the template root: "Outputs/<name>/Value...".
    constexpr std::string_view OUTPUTS = "Outputs/";
    if (!path.starts_with(OUTPUTS)) return std::nullopt;
    const std::size_t slash = path.find('/', OUTPUTS.size());
    if (slash == std::string::npos) return std::nullopt;
    const std::string name = path.substr(OUTPUTS.size(), slash - OUTPUTS.size());
    place.declaration = declaration("Outputs", name);
    place.path = path.substr(slash + 1);
    place.slashes = true;
    const auto* output = model.outputs.find(name);
    if (output != nullptr && output->condition && model.condition_model().conditions().contains(*output->condition))
      place.condition = &*output->condition;
  }
  if (place.declaration == nullptr) return std::nullopt;
  return place;
}

}  // namespace

void scope_to_written_branches(std::vector<Diagnostic>& findings, const Model& model) {
  if (!model.condition_model_storage) return;
  const Json* authored = nullptr;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    Diagnostic& d = findings[i];
    bool keep = true;
    if (d.property_path && (d.property_path->find("Fn::If.") != std::string::npos ||
                            d.property_path->find("Fn::If/") != std::string::npos)) {
      if (authored == nullptr) authored = &tmm::authored_template_json(model);
      const auto place = written_place(d, model, *authored);
      const auto branches = place ? written_branches(*place->declaration, place->path, place->slashes)
                                  : std::optional<tm::resolved_value::ConditionScenario>();
      if (place && (!branches || !branches->empty())) {
        tm::resolved_value::ConditionScenario joined;
        if (d.condition_scenario)
          for (const auto& [name, value] : *d.condition_scenario) joined.set(name, value);
        bool holds = branches && joined.merge(*branches) && tmm::scenario_can_hold(model, joined);
        // Where the declaration is created, too.
        if (holds && place->condition != nullptr) {
          const auto created = joined.get(*place->condition);
          holds = created ? *created : tmm::scenario_can_hold(model, joined.with(*place->condition, true));
        }
        if (holds) {
          diagnostics::ScenarioMap map;
          auto entries = joined.entries();
          std::sort(entries.begin(), entries.end());
          for (auto& [name, value] : entries) map.insert_or_assign(std::move(name), value);
          d.condition_scenario = std::move(map);
        } else {
          // A branch no deployment takes (with the finding's own scenario, where the declaration
          // is created): a finding that reports the branch as such stays as its rule made it, and
          // so does a fault of how the template is written; what was read inside the branch
          // holds nowhere.
          keep = d.rule_id == "W1028" || d.phase == Phase::Parse;
        }
      }
    }
    if (!keep) continue;
    if (kept != i) findings[kept] = std::move(d);
    ++kept;
  }
  findings.resize(kept);
}

std::optional<ViolationContext> build_context(std::string_view rule_id, std::optional<std::string_view> logical_id,
                                              std::optional<std::string_view> property_path, const Model& model,
                                              const diagnostics::ScenarioMap* scenario) {
  if (!logical_id || rule_id.size() != 5) return std::nullopt;
  const auto kind = context_kind(rule_id);
  if (!kind) return std::nullopt;
  const std::string_view id = *logical_id;
  const std::string_view path = property_path.value_or(std::string_view());
  ViolationContext c;
  diagnostics::OrderedMap<Json> extra;
  const auto put = [&extra](std::string_view key, std::optional<Json> value) {
    if (value) extra.insert_or_assign(std::string(key), std::move(*value));
  };
  switch (*kind) {
    case ContextKind::None: return std::nullopt;
    case ContextKind::ActualIfPath:
      if (!path.empty()) c.actual_value = value_under_finding_scenario(model, id, path, scenario);
      break;
    case ContextKind::Actual: c.actual_value = value_under_finding_scenario(model, id, path, scenario); break;
    case ContextKind::ActualAndLength:
      c.actual_value = value_under_finding_scenario(model, id, path, scenario);
      if (c.actual_value && c.actual_value->is_string())
        put("actual_length",
            Json(static_cast<std::uint64_t>(utf8_char_count(c.actual_value->get_ref<const std::string&>()))));
      break;
    case ContextKind::Count:
      if (auto v = value_under_finding_scenario(model, id, path, scenario); v && v->is_array())
        put("actual_count", Json(v->size()));
      break;
    case ContextKind::PropertyName: {
      const auto dot = path.rfind('.');
      const auto last = dot == std::string_view::npos ? path : path.substr(dot + 1);
      if (!last.empty()) c.property = std::string(last);
      break;
    }
    case ContextKind::FargateSize:
      put("cpu", value_under_finding_scenario(model, id, "Properties.Cpu", scenario));
      put("memory", value_under_finding_scenario(model, id, "Properties.Memory", scenario));
      break;
    case ContextKind::SubnetCidr: put("cidr", value_under_finding_scenario(model, id, "Properties.CidrBlock", scenario)); break;
    case ContextKind::IngressRules:
      c.actual_value = value_under_finding_scenario(model, id, "Properties.SecurityGroupIngress", scenario);
      break;
    case ContextKind::QueueName: put("queue_name", value_under_finding_scenario(model, id, "Properties.QueueName", scenario)); break;
    case ContextKind::VisibilityTimeout:
      put("visibility_timeout", value_under_finding_scenario(model, id, "Properties.VisibilityTimeout", scenario));
      break;
    case ContextKind::EcsLaunch:
      put("launch_type", value_under_finding_scenario(model, id, "Properties.LaunchType", scenario));
      put("scheduling_strategy", value_under_finding_scenario(model, id, "Properties.SchedulingStrategy", scenario));
      break;
    case ContextKind::ResourceType:
      if (const auto* r = tmm::resource(model, id)) put("resource_type", Json(r->resource_type));
      break;
    case ContextKind::SourceCondition:
      if (const auto* r = tmm::resource(model, id); r && r->condition) put("source_condition", Json(*r->condition));
      break;
    case ContextKind::Agreed: c.actual_value = agreed_value(model, id, path); break;
    case ContextKind::AgreedEndOfLife:
      c.actual_value = agreed_value(model, id, path);
      c.lifecycle = "end-of-life";
      break;
    case ContextKind::AgreedCreateBlocked:
      c.actual_value = agreed_value(model, id, path);
      c.lifecycle = "create-blocked";
      break;
    case ContextKind::AgreedDeprecated:
      c.actual_value = agreed_value(model, id, path);
      c.lifecycle = "deprecated";
      break;
    case ContextKind::Deprecated: c.lifecycle = "deprecated"; break;
    case ContextKind::CreateOnly: c.lifecycle = "create-only"; break;
    case ContextKind::WriteOnly: c.lifecycle = "write-only"; break;
  }
  if (extra.size() > 0) c.extra = std::move(extra);
  if (!c.actual_value && !c.property && !c.lifecycle && !c.extra) return std::nullopt;
  return c;
}

void enrich_diagnostic(Diagnostic& d, const Model& model, const RuleMetadataMap& builtin,
                       const RuleMetadataMap& external, DetailLevel level) {
  if (level != DetailLevel::Detailed) return;
  if (!d.phase && d.source < RuleOrigin::Custom)
    d.phase = rules::is_fatal_rule(d.rule_id) ? Phase::Schema : Phase::Lint;
  if (!d.rule_description) {
    if (auto it = builtin.find(d.rule_id); it != builtin.end()) {
      d.rule_description = it->second.description;
    } else if (auto ext = external.find(d.rule_id); ext != external.end()) {
      d.rule_description = ext->second.description;
    }
  }
  const auto path = d.property_path ? std::optional<std::string_view>(*d.property_path) : std::nullopt;
  auto built = build_context(d.rule_id, d.resource_logical_id(), path, model,
                             d.condition_scenario ? &*d.condition_scenario : nullptr);
  if (!d.context) {
    d.context = std::move(built);
  } else if (built && built->extra) {
    // An engine's own context values stay; the pipeline's are added where the engine set none.
    if (!d.context->extra) d.context->extra = diagnostics::OrderedMap<Json>{};
    for (const auto& [key, value] : *built->extra)
      if (!d.context->extra->contains(key)) d.context->extra->insert_or_assign(key, value);
  }
}

void enrich_diagnostics(std::vector<Diagnostic>& findings, const Model& model, const RuleMetadataMap& builtin,
                        const RuleMetadataMap& external, DetailLevel level) {
  if (level != DetailLevel::Detailed) return;
  for (auto& d : findings) enrich_diagnostic(d, model, builtin, external, level);
}

BudgetExhaustionRecord budget_exhaustion_record(tm::budget::BudgetKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return BudgetExhaustionRecord{
      std::string(tm::budget::budget_kind_id(kind)),
      std::string(i < BUDGET_DESCRIPTIONS.size() ? BUDGET_DESCRIPTIONS[i] : std::string_view()),
      tm::budget::budget_kind_limit(kind),
      kind != tm::budget::BudgetKind::RequiredPropertyCombinations && kind != tm::budget::BudgetKind::ScenarioJoinNodes &&
          kind != tm::budget::BudgetKind::ScenarioCoverPairs,
  };
}

std::vector<BudgetExhaustionRecord> budget_exhaustion_records(const std::vector<tm::budget::BudgetKind>& kinds) {
  std::vector<BudgetExhaustionRecord> out;
  out.reserve(kinds.size());
  for (auto kind : kinds) out.push_back(budget_exhaustion_record(kind));
  return out;
}

std::optional<Diagnostic> budget_diagnostic(const std::vector<BudgetExhaustionRecord>& records,
                                            bool analysis_incomplete, DetailLevel level) {
  if (records.empty()) return std::nullopt;
  Diagnostic d =
      diagnostics::RegisteredDiagnostic(
          "W9052", analysis_incomplete
                       ? "Deterministic validation budgets were exhausted; analysis may be incomplete and some "
                         "findings may be omitted"
                       : "Deterministic validation budgets were exhausted; analysis completed but some detail "
                         "was omitted")
          .build();
  if (level == DetailLevel::Detailed) {
    Json list = Json::array();
    for (const auto& r : records) {
      Json entry = Json::object();
      entry["kind"] = r.kind;
      entry["description"] = r.description;
      entry["limit"] = r.limit;
      entry["analysisIncomplete"] = r.analysis_incomplete;
      list.push_back(std::move(entry));
    }
    ViolationContext c;
    c.extra = diagnostics::OrderedMap<Json>{};
    c.extra->insert_or_assign("budgetExhaustions", std::move(list));
    d.context = std::move(c);
  }
  return d;
}

void keep_caller_rule_findings(std::vector<Diagnostic>& findings) {
  retain(findings, [](const Diagnostic& d) { return d.source >= RuleOrigin::Custom; });
}

void promote_warnings(std::vector<Diagnostic>& findings) {
  for (auto& d : findings)
    if (d.severity == Severity::Warn) d.severity = Severity::Error;
}

void apply_rule_filter(std::vector<Diagnostic>& findings, const rules::FilterConfig& filter) {
  if (filter.is_empty()) return;
  const std::size_t before = findings.size();
  const std::size_t dropped = retain(findings, [&filter](const Diagnostic& d) {
    const auto opt = [](const std::optional<std::string>& s) {
      return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    std::optional<std::string_view> type, id;
    std::optional<diagnostics::EntityType> entity_type;
    if (d.entity) {
      type = opt(d.entity->resource_type);
      id = d.entity->logical_id;
      entity_type = d.entity->entity_type;
    }
    return filter.matches_rule(d.rule_id, opt(d.category), d.resource_id(), type, id, entity_type);
  });
  if (dropped > 0)
    log::debug("diagnostics::filter", "Filters removed {} diagnostics ({} -> {})", dropped, before, findings.size());
}

void apply_severity_floor(std::vector<Diagnostic>& findings, Severity floor) {
  retain(findings, [floor](const Diagnostic& d) { return d.severity >= floor; });
}

void apply_filters(std::vector<Diagnostic>& findings, const ValidateConfig& config) {
  if (config.disable_builtin_rules) keep_caller_rule_findings(findings);
  if (config.strict) promote_warnings(findings);
  apply_rule_filter(findings, config.filter);
  apply_severity_floor(findings, config.severity_level);
}

tm::resolved_value::ConditionRank declared_condition_rank(const Model& model) {
  if (!model.condition_model_storage) return {};
  const auto* conditions = &model.condition_model().conditions();
  return [conditions](std::string_view name) { return conditions->index_of(name); };
}

void finalize_diagnostics(std::vector<Diagnostic>& findings, const tm::resolved_value::ConditionRank& rank,
                          const ScenarioCanHold& can_hold, CoverAllowance* cover) {
  join_scenario_splits(findings, rank, can_hold, cover);
  if (findings.size() < 2) return;
  // The sort orders positions, not the records: a finding is large, and a merge sort would move
  // each one many times (through a buffer of half of them). The records then follow their
  // positions in place, one cycle at a time, each moved about once.
  // Each id's rule number is read once, not at every comparison.
  std::vector<std::size_t> order(findings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<std::uint32_t> numbers(findings.size());
  for (std::size_t i = 0; i < findings.size(); ++i) numbers[i] = rules::rule_number(findings[i].rule_id);
  std::stable_sort(order.begin(), order.end(), [&findings, &numbers](std::size_t a, std::size_t b) {
    return compare_findings(findings[a], numbers[a], findings[b], numbers[b]) < 0;
  });
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Diagnostic held = std::move(findings[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      findings[at] = std::move(findings[from]);
      order[at] = at;
      at = from;
    }
    findings[at] = std::move(held);
    order[at] = at;
  }
  std::size_t kept = 1;
  for (std::size_t i = 1; i < findings.size(); ++i) {
    if (same_finding(findings[kept - 1], findings[i])) continue;
    if (kept != i) findings[kept] = std::move(findings[i]);
    ++kept;
  }
  findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(kept), findings.end());
}

bool bound_findings_per_rule(std::vector<Diagnostic>& findings, std::size_t limit) {
  if (findings.size() <= limit) return false;
  std::set<std::string, std::less<>> over;
  std::size_t over_count = 0;
  {
    std::unordered_map<std::string_view, std::size_t> counts;
    for (const Diagnostic& d : findings) {
      if (++counts[d.rule_id] == limit + 1) over.emplace(d.rule_id);
    }
    for (const auto& rule : over) over_count += counts.find(rule)->second;
  }
  if (over.empty()) return false;
  // The findings of the rules past the bound move aside (the only copy made, of exactly their
  // number); the others close up in place, in their order.
  std::vector<Diagnostic> aside;
  aside.reserve(over_count);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (over.find(findings[i].rule_id) != over.end()) {
      aside.push_back(std::move(findings[i]));
    } else {
      if (kept != i) findings[kept] = std::move(findings[i]);
      ++kept;
    }
  }
  findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(kept), findings.end());
  // In report order, so each rule's first distinct findings are the ones kept.
  finalize_diagnostics(aside);
  std::unordered_map<std::string, std::size_t> taken;
  bool dropped = false;
  for (Diagnostic& d : aside) {
    if (++taken[d.rule_id] > limit) {
      dropped = true;
      continue;
    }
    findings.push_back(std::move(d));
  }
  return dropped;
}

bool bound_findings_total(std::vector<Diagnostic>& findings, std::size_t limit) {
  if (findings.size() <= limit) return false;
  finalize_diagnostics(findings);
  if (findings.size() <= limit) return false;
  findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(limit), findings.end());
  return true;
}

namespace {

// Both bounds, the per-rule one first, each recorded on the model when it dropped something.
void bound_findings(std::vector<Diagnostic>& findings, const template_model::model::SemanticModel& model,
                    std::size_t per_rule, std::size_t total) {
  if (bound_findings_per_rule(findings, per_rule) && model.budget_tracker)
    model.budget_tracker->record(template_model::budget::BudgetKind::FindingsPerRule);
  if (bound_findings_total(findings, total) && model.budget_tracker)
    model.budget_tracker->record(template_model::budget::BudgetKind::FindingsPerValidation);
}

}  // namespace

void bound_rule_findings(std::vector<Diagnostic>& findings, const template_model::model::SemanticModel& model) {
  if (findings.size() <= template_model::parser::MAX_FINDINGS_PER_RULE) return;
  bound_findings(findings, model, template_model::parser::MAX_FINDINGS_PER_RULE,
                 template_model::parser::MAX_FINDINGS_PER_VALIDATION);
}

GrowingFindingsBound::GrowingFindingsBound(const template_model::model::SemanticModel& model)
    : GrowingFindingsBound(model, template_model::parser::MAX_FINDINGS_PER_RULE) {}

GrowingFindingsBound::GrowingFindingsBound(const template_model::model::SemanticModel& model, std::size_t limit)
    : GrowingFindingsBound(model, limit, template_model::parser::MAX_FINDINGS_PER_VALIDATION) {}

GrowingFindingsBound::GrowingFindingsBound(const template_model::model::SemanticModel& model, std::size_t limit,
                                           std::size_t total)
    : model_(model), limit_(limit), total_(std::max(total, limit)), next_pass_(std::min(2 * limit, total_)) {}

void GrowingFindingsBound::operator()(std::vector<Diagnostic>& findings) {
  if (findings.size() < next_pass_) return;
  // A finding dropped here has `limit_` distinct findings of its rule (or `total_` findings)
  // before it in report order, which the list keeps: no later finding can bring it back.
  bound_findings(findings, model_, limit_, total_);
  if (findings.size() < total_) {
    // The first pass at the total tells the allowance as soon as the list is full.
    next_pass_ = std::min(std::max(2 * limit_, 2 * findings.size()), total_);
    return;
  }
  // Full: each pass now narrows the last finding that can be kept, so they come more often (a
  // quarter more findings each time; the sort of a pass costs little for each finding it drops).
  next_pass_ = findings.size() + std::max(limit_, findings.size() / 4);
  // Only a list as long as the report's own can say what the report cannot keep: a bound over
  // fewer findings says nothing of the findings other rules may still add before its last.
  if (total_ < template_model::parser::MAX_FINDINGS_PER_VALIDATION) return;
  if (CallerAllowance* allowance = current_caller_allowance()) {
    const auto last = std::max_element(findings.begin(), findings.end(), [](const Diagnostic& a, const Diagnostic& b) {
      return compare_in_report_order(a, b) < 0;
    });
    allowance->narrow_findings(*last);
  }
}

}  // namespace formwork::validation_engine::engine

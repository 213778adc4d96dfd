/*
 * Compares the keys an object has with what its schema demands, forbids or ties together, and
 * appends diagnostics to one vector shared by the checks. The scenario filter is entered first,
 * because the later steps, including the assignments read from presence.cpp, work under it. Plain
 * key checks run once over the key list, while anyOf and oneOf are judged once per assignment of
 * conditions. Stamping the scenario comes last so that it reaches whatever the checks appended.
 * The text helpers serve only the name suggestion for an unexpected key.
 */
#include "formwork/schema_validator/validate/object_keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "formwork/schema_validator/validate/branch_objects.hpp"
#include "formwork/schema_validator/validate/composition_evaluation.hpp"
#include "formwork/schema_validator/validate/composition_explain.hpp"
#include "formwork/schema_validator/validate/nested_objects.hpp"
#include "formwork/schema_validator/validate/presence.hpp"
#include "formwork/patterns/ecma_pattern.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/resolver/utf8.hpp"

namespace formwork::schema_validator {

namespace cs = data_source::compiled_schema;
namespace pattern = formwork::patterns::ecma;
namespace utf8 = template_model::resolver::utf8;

namespace {

// Maps one code point to exactly one, and returns anything outside the handled letters unchanged.
// U+0130 needs two code points in lowercase, so lowercase() deals with it before calling here.
char32_t lower_char(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  // These ranges share an offset of 0x20, so 0x410 becomes 0x430. 0xD7 is the multiplication sign
  // and 0x3A2 is unassigned, so neither has a lowercase form.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
    return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178 && c != 0x17F) {
    // Latin Extended-A pairs: even upper / odd lower, shifted by one in 0x139-0x148 and 0x179-0x17E.
    const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // 0x100 is even and outside the shifted runs, so it becomes 0x101. 0x139 is odd and inside
    // one, so it becomes 0x13A, while 0x13A itself stays.
    const bool upper = shifted ? (c % 2 == 1) : (c % 2 == 0);
    return upper ? c + 1 : c;
  }
  if (c == 0x178) return 0xFF;
  // The Kelvin and Angstrom signs fold to the ordinary letters, so both spellings compare equal.
  if (c == 0x212A) return 'k';
  if (c == 0x212B) return 0xE5;
  return c;
}

// The lowercase form as code points (U+0130 becomes "i" and a combining dot above); malformed
// bytes stay as one code point each.
std::u32string lowercase(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    char32_t c = utf8::next(text, pos);
    // Adding the byte to 0xDC00 lands in the surrogate range, which well-formed UTF-8 cannot
    // encode, so a malformed byte is never equal to a real character: 0xFF becomes 0xDCFF. The
    // start position is saved in `at` because next() moves `pos`.
    if (c == utf8::INVALID) c = 0xDC00 + static_cast<unsigned char>(text[at]);
    if (c == 0x130) {
      out.push_back('i');
      out.push_back(0x307);
      continue;
    }
    out.push_back(lower_char(c));
  }
  return out;
}

// Adds up the bytes each code point takes in UTF-8. The sum is the divisor of the similarity in
// suggest_property_name.
std::size_t utf8_bytes(const std::u32string& s) {
  std::size_t n = 0;
  for (char32_t c : s) n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  return n;
}

// Levenshtein distance over code points, one row at a time.
std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // `diagonal` carries the previous row's cell at j - 1, which the current row has already
    // overwritten when cell j is computed. For "tag" against "tags" the last row ends in 1, the
    // single insertion.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The is_transparent tag, together with std::equal_to<>, lets a set of strings be searched with a
// string_view without building a temporary string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using KeyNameSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

// The keys of one object, looked up by name without copying them: a few keys are compared one
// by one, more are indexed.
class KeyLookup {
 public:
  // The lookup keeps a reference to `keys` and, when indexed, views into its strings, so the
  // vector must outlive the lookup and stay unchanged. 16 keys are still scanned, 17 are indexed.
  explicit KeyLookup(const std::vector<std::string>& keys) : keys_(keys) {
    if (keys.size() > kLinear) index_.insert(keys.begin(), keys.end());
  }
  bool contains(std::string_view name) const {
    // This test has to agree with the one in the constructor, since at or below the limit the
    // index is empty.
    if (keys_.size() > kLinear) return index_.find(name) != index_.end();
    return std::find(keys_.begin(), keys_.end(), name) != keys_.end();
  }

 private:
  static constexpr std::size_t kLinear = 16;
  const std::vector<std::string>& keys_;
  std::unordered_set<std::string_view, StringHash> index_;
};

// Only findings from index `from` onwards are touched, so those the caller already had keep their
// state. A finding with its own scenario keeps it, as that one is the more specific.
void stamp_scenario(std::vector<diagnostics::Diagnostic>& findings, std::size_t from, const ConditionScenario& scenario) {
  if (scenario.empty()) return;
  const diagnostics::ScenarioMap stamp = scenario_map_of(scenario);
  for (std::size_t i = from; i < findings.size(); ++i)
    if (!findings[i].condition_scenario) findings[i].condition_scenario = stamp;
}

}  // namespace

// Scores each allowed name as 1 minus edit distance over the longer lowercase byte length.
// "BucketNme" against "BucketName" has distance 1 over 10 bytes, so 0.9 and a suggestion; "Tag"
// against "Tags" gives 0.75 and none.
std::optional<std::string> suggest_property_name(std::string_view key, const std::vector<std::string>& allowed_names) {
  const std::u32string lowered_key = lowercase(key);
  const std::size_t key_bytes = utf8_bytes(lowered_key);
  // The most similar name above the threshold; equal similarities go to the smaller name.
  const std::string* best = nullptr;
  double best_similarity = 0.8;
  for (const std::string& name : allowed_names) {
    const std::u32string lowered = lowercase(name);
    const std::size_t length = std::max(key_bytes, utf8_bytes(lowered));
    const double similarity =
        length == 0 ? 1.0
                    : 1.0 - static_cast<double>(edit_distance(lowered_key, lowered)) / static_cast<double>(length);
    // While `best` is null, a similarity of exactly 0.8 is rejected too, which makes the threshold
    // exclusive. Later ties go to the smaller name, so the result does not depend on the order of
    // `allowed_names`.
    if (similarity < best_similarity || (similarity == best_similarity && (!best || name >= *best))) continue;
    best = &name;
    best_similarity = similarity;
  }
  if (!best) return std::nullopt;
  return *best;
}

void validate_object_keys_inner(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                                std::string_view logical_id, std::string_view resource_type,
                                const cs::PropMap& properties, const cs::PropMap& definitions,
                                const cs::NameList& required, std::optional<bool> additional_properties,
                                const cs::PropMap& pattern_properties, const cs::DependencyMap& dependent_required,
                                const cs::DependencyMap& dependent_excluded, const cs::NameList& required_or,
                                const cs::NameList& required_xor, const std::vector<cs::PropSchema>& all_of,
                                const std::vector<cs::PropSchema>& any_of, const std::vector<cs::PropSchema>& one_of,
                                const std::vector<std::string>& keys, std::string_view path,
                                const std::optional<ConditionScenario>& scenario) {
  // Declared outside the block so that the filter stays entered until the function returns. A
  // scenario that cannot be merged with the current filter ends the call before anything is
  // appended.
  std::optional<ScenarioFilterScope> scope;
  if (scenario) {
    std::optional<ConditionScenario> merged = merged_scenario_filter(*scenario);
    if (!merged) return;
    scope.emplace(ScenarioFilterScope::enter(std::move(merged)));
  }
  const std::size_t on_entry = findings.size();
  const KeyLookup key_set(keys);
  const auto has_key = [&](std::string_view name) { return key_set.contains(name); };
  const auto child = [&](std::string_view name) { return fmt::format("{}.{}", path, name); };

  for (const std::string& name : required) {
    if (has_key(name)) {
      if (path == "Properties") check_required_not_null(findings, model, logical_id, "Properties", name);
      continue;
    }
    // A missing key has no place of its own, so the finding points at the object's path.
    findings.push_back(build_diagnostic_conditional("F3003", fmt::format("'{}' is a required property", name), model,
                                                    logical_id, path,
                                                    fmt::format("Add the required property '{}'", name), std::nullopt));
  }

  // Only an explicit false forbids extra keys; an unset value and true both skip the check, as do
  // custom resource types.
  if (additional_properties == std::optional<bool>(false) && !template_model::is_custom_resource_type(resource_type)) {
    std::vector<pattern::CompiledPatternPtr> patterns;
    patterns.reserve(pattern_properties.size());
    for (const auto& [text, unused] : pattern_properties) patterns.push_back(pattern::compile(text));
    // The names a suggestion is drawn from, listed once an unexpected key needs one.
    std::vector<std::string> allowed_names;
    bool listed = false;
    for (const std::string& key : keys) {
      if (properties.contains(key)) continue;
      // An uncompilable pattern admits every key; an undecided match admits the key too.
      const bool by_pattern = std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) {
        return !p || p->is_match(key) != pattern::MatchResult::NoMatch;
      });
      if (by_pattern) continue;
      if (!listed) {
        allowed_names.reserve(properties.size());
        for (const auto& [name, unused] : properties) allowed_names.push_back(name);
        listed = true;
      }
      const auto suggestion = suggest_property_name(key, allowed_names);
      std::string text =
          suggestion ? fmt::format("Additional properties are not allowed ('{}' was unexpected. Did you mean '{}'?)", key,
                                   *suggestion)
                     : fmt::format("Additional properties are not allowed ('{}' was unexpected)", key);
      findings.push_back(
          build_diagnostic_conditional("F3002", std::move(text), model, logical_id, child(key), std::nullopt, std::nullopt));
    }
  }

  // The finding points at the excluded key, not at the one that excludes it. If two present keys
  // exclude each other, each direction gives its own finding.
  for (const auto& [name, excluded] : dependent_excluded) {
    if (!has_key(name)) continue;
    for (const std::string& other : excluded)
      if (has_key(other))
        findings.push_back(build_diagnostic_conditional("F3020",
                                                        fmt::format("'{}' should not be included with '{}'", other, name),
                                                        model, logical_id, child(other), std::nullopt, std::nullopt));
  }

  // The rule applies only when the key that has the dependency is present. The needed key is
  // absent, so the object's path is used.
  for (const auto& [name, needed] : dependent_required) {
    if (!has_key(name)) continue;
    for (const std::string& other : needed)
      if (!has_key(other))
        findings.push_back(build_diagnostic_conditional("F3021", fmt::format("'{}' is a dependency of '{}'", other, name),
                                                        model, logical_id, path,
                                                        fmt::format("Add '{}' when '{}' is specified", other, name),
                                                        std::nullopt));
  }

  validate_required_groups(findings, model, logical_id, keys, required_or, required_xor, path);

  // Each allOf member must hold by itself, so its findings go straight into the result, unlike the
  // branches below, which are first counted.
  for (const cs::PropSchema& member : all_of)
    validate_sub(findings, model, logical_id, resource_type, keys, member, definitions, path, 0);

  if (!any_of.empty() || !one_of.empty()) {
    // Collects the names the branches mention, in first-seen order and without duplicates. Only
    // these properties are used to split the conditions into assignments, which keeps the number
    // of combinations down.
    std::vector<std::string> names;
    KeyNameSet seen;
    auto add = [&](const std::string& name) {
      if (seen.insert(name).second) names.push_back(name);
    };
    for (const auto* list : {&any_of, &one_of}) {
      for (const cs::PropSchema& member : *list) {
        const auto resolved = member.resolve(definitions);
        for (const auto& [name, unused] : resolved->properties) add(name);
        for (const auto& name : resolved->required) add(name);
        for (const auto& name : resolved->required_or) add(name);
        for (const auto& name : resolved->required_xor) add(name);
      }
    }
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& name : names) paths.push_back(child(name));
    // No value here means a budget ran out while combining, and then neither anyOf nor oneOf is
    // judged. An empty list also gives no findings.
    const auto assignments = property_scenario_assignments(model, logical_id, paths, AssignmentReads::Values);
    if (assignments) {
      const std::optional<std::string> subject{std::string(resource_type)};
      auto report = [&](std::string_view rule, CompositionKind kind, const std::vector<cs::PropSchema>& branches,
                        auto fails) {
        for (const ConditionScenario& assignment : *assignments) {
          CompositionBudgetScope budget;
          const auto evaluations = evaluate_object_composition_branches(model, logical_id, resource_type, keys,
                                                                        branches, definitions, path, assignment);
          // Evaluations cut short by the budget could miscount the matches, so this assignment
          // yields no finding.
          if (budget.record_if_exhausted(model, logical_id)) continue;
          const auto matched = static_cast<std::size_t>(
              std::count_if(evaluations.begin(), evaluations.end(), [](const auto& e) { return e.matched; }));
          if (!fails(evaluations.size(), matched)) continue;
          findings.push_back(build_composition_diagnostic(rule, kind, evaluations, model, logical_id, path, subject,
                                                          std::nullopt, finding_scenario(assignment)));
        }
      };
      if (!any_of.empty())
        report("F3017", CompositionKind::AnyOf, any_of, [](std::size_t, std::size_t matched) { return matched == 0; });
      // With two of three branches matching, oneOf fails although anyOf would pass.
      if (!one_of.empty())
        report("F3018", CompositionKind::OneOf, one_of,
               [](std::size_t total, std::size_t matched) { return total == 0 || matched != 1; });
    }
  }

  if (scenario) stamp_scenario(findings, on_entry, *scenario);
}

}  // namespace formwork::schema_validator

/*
 * Explains why a JSON value fails a schema, and builds the finding for a failed anyOf or oneOf.
 * The core is a recursive matcher that returns a list of reasons; an empty list means the value
 * matches, and the boolean form is just that test. Recursion is bounded by depth and by per-thread
 * counters: one for matcher calls, refilled by the outermost call or scope, and one for
 * composition branches, active while a CompositionBudgetScope is open. A matcher stopped by a
 * limit answers as if the value matched, so callers needing certainty must ask the scope whether
 * it was exhausted.
 */
#include "formwork/schema_validator/validate/composition_explain.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "formwork/common/json_canonical.hpp"
#include "formwork/common/text.hpp"
#include "formwork/schema_validator/validate/reference_types.hpp"
#include "formwork/schema_validator/validate/schema_budget.hpp"
#include "formwork/schema_validator/validate/value_keywords.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/patterns/ecma_pattern.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::schema_validator {

namespace coercion = template_model::coercion;
namespace message = template_model::message;
namespace pattern = formwork::patterns::ecma;
using Reasons = std::vector<CompositionFailureReason>;

namespace {

// Running total of matcher calls on this thread, refused ones included. It is never reset, so a
// cost is measured as the difference between two readings.
thread_local std::uint64_t match_work = 0;
// Matcher calls left to the outermost match running on this thread, and how many matcher
// calls are running (the outermost one refills the allowance).
thread_local std::uint64_t match_allowance = 0;
thread_local std::size_t running_matches = 0;

// Composition scopes open on this thread, the branches left to the value the outermost one
// checks, and which of its allowances ran out.
thread_local std::size_t open_value_scopes = 0;
thread_local std::uint64_t branch_allowance = 0;
thread_local bool branches_ran_out = false;
thread_local bool matches_ran_out = false;

// Charges one matcher call; false (and the budget recorded) once the outermost match, or the
// value whose composition check is running, has spent its allowance, so that a schema that
// shares definitions across many nested compositions cannot make the match exponential.
class MatchCall {
 public:
  // Only the outermost call refills the allowance. Nested calls, and calls made inside an open
  // composition scope, find the counter above zero and keep spending what is left.
  MatchCall() {
    if (running_matches++ == 0) match_allowance = MAX_SCHEMA_MATCH_WORK;
  }
  ~MatchCall() { --running_matches; }
  MatchCall(const MatchCall&) = delete;
  MatchCall& operator=(const MatchCall&) = delete;
  bool charge() {
    if (match_allowance == 0) {
      record_schema_budget_exhaustion();
      if (open_value_scopes > 0) matches_ran_out = true;
      return false;
    }
    --match_allowance;
    return true;
  }
};

}  // namespace

// Writes a number without an exponent, for messages. 4.0 gives "4", and 1e-07 gives "0.0000001".
std::string plain_number(double x) {
  if (!std::isfinite(x)) return fmt::format("{}", x);
  // Below 9.0e15 a whole double converts to a 64-bit integer exactly; the bound also keeps the
  // cast in range.
  if (std::trunc(x) == x && std::fabs(x) < 9.0e15) return fmt::format("{}", static_cast<std::int64_t>(x));
  const std::string shortest = fmt::format("{}", x);
  const std::size_t e = shortest.find('e');
  if (e == std::string::npos) return shortest;
  // Move the decimal point of the mantissa by the exponent.
  std::string mantissa = shortest.substr(0, e);
  // std::stoi accepts the leading plus sign, so "+20" reads as 20.
  const int exponent = std::stoi(shortest.substr(e + 1));
  std::string sign;
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  const std::size_t dot = mantissa.find('.');
  const int int_digits = static_cast<int>(dot == std::string::npos ? mantissa.size() : dot);
  if (dot != std::string::npos) mantissa.erase(dot, 1);
  // Position of the decimal point counted from the first digit. For "1.5e+20" the digits are "15",
  // one of them before the point, so it is 1 + 20 = 21 and 19 zeros are appended. For "1e-07" it
  // is 1 - 7 = -6, which puts six zeros after "0." and before the 1.
  const int point = int_digits + exponent;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + mantissa;
  } else if (point >= static_cast<int>(mantissa.size())) {
    out = mantissa + std::string(static_cast<std::size_t>(point) - mantissa.size(), '0');
  } else {
    out = mantissa.substr(0, static_cast<std::size_t>(point)) + "." + mantissa.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
}

namespace {

// Integer is tested before number because an integer passes both tests. A value stored as floating
// point, such as 2.0, is named "number".
std::string value_type_name(const Json& value) {
  if (value.is_boolean()) return "boolean";
  if (value.is_number_integer()) return "integer";
  if (value.is_number()) return "number";
  if (value.is_string()) return "string";
  if (value.is_array()) return "array";
  if (value.is_object()) return "object";
  return "null";
}

std::string join(const std::vector<std::string>& items, std::string_view sep) { return fmt::format("{}", fmt::join(items, sep)); }

std::string quoted_names(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  quoted.reserve(names.size());
  for (const auto& n : names) quoted.push_back(fmt::format("'{}'", n));
  return join(quoted, ", ");
}

std::string child_location(std::string_view base, std::string_view key) {
  return base.empty() ? std::string(key) : fmt::format("{}.{}", base, key);
}

// A member set to null counts as absent, the convention used for all the presence keywords below.
bool present_member(const Json& object, const std::string& name) {
  const auto it = object.find(name);
  return it != object.end() && !it->is_null();
}

// NoMatch only: a match the engine could not decide never reports.
bool fails_pattern(const pattern::CompiledPattern& compiled, const std::string& text) {
  return compiled.is_match(text) == pattern::MatchResult::NoMatch;
}

// Looks the format up in the general patterns, then in those for branches, and then handles the
// few names with special treatment. A format found nowhere never fails.
bool fails_format(const std::string& format, const std::string& text) {
  if (const auto* p = find_format_pattern(format_patterns(), format)) return fails_pattern(*p, text);
  if (const auto* p = find_format_pattern(branch_format_patterns(), format)) return fails_pattern(*p, text);
  if (format == "json") return !Json::accept(text);
  // The two plural formats fall back to the pattern of their singular form, applied to the whole
  // text.
  std::string_view single;
  if (format == "AWS::EC2::SecurityGroup.Ids") single = "AWS::EC2::SecurityGroup.Id";
  if (format == "AWS::EC2::SecurityGroup.Names") single = "AWS::EC2::SecurityGroup.Name";
  if (single.empty()) return false;
  const auto* p = find_format_pattern(format_patterns(), single);
  return p != nullptr && fails_pattern(*p, text);
}

// Any listed type the value has outright is accepted. Otherwise only the primary type is tried by
// coercion, so the order of a type list can matter.
bool type_fails(const Json& value, const data_source::compiled_schema::PropType& type) {
  if (std::any_of(type.names.begin(), type.names.end(), [&](const std::string& t) { return single_type(value, t); }))
    return false;
  const auto target = type.primary();
  // The matcher returns early for null values, so a value that gets here cannot satisfy a "null"
  // target.
  if (!target || *target == "null") return true;
  return coercion::coerce_value(value, *target).is_incompatible();
}

void append(Reasons& into, Reasons&& from) {
  into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Checks the keywords about an object's members, then descends into the declared properties.
// Reasons about the object as a whole carry its own location; those about an unwanted member carry
// that member's.
void object_reasons(const Json& value, const PropSchema& s, const PropMap& definitions, std::size_t depth,
                    std::string_view location, Reasons& out) {
  auto add = [&](std::string text) { out.push_back({std::move(text), std::string(location)}); };
  // Null members are left out, so {"A": 1, "B": null} has one property for both limits.
  std::size_t present = 0;
  for (const auto& member : value) present += member.is_null() ? 0 : 1;
  if (s.max_properties && present > *s.max_properties)
    add(fmt::format("Object has {} properties, maximum is {}", present, *s.max_properties));
  if (s.min_properties && present < *s.min_properties)
    add(fmt::format("Object has {} properties, minimum is {}", present, *s.min_properties));
  for (const std::string& name : s.required)
    if (!present_member(value, name)) add(fmt::format("'{}' is a required property", name));
  for (const auto& [trigger, names] : s.dependent_required) {
    if (!present_member(value, trigger)) continue;
    for (const std::string& name : names)
      if (!present_member(value, name)) add(fmt::format("'{}' is a dependency of '{}'", name, trigger));
  }
  // The rule runs one way, from trigger to excluded name. To exclude a pair in both directions,
  // the schema must list each as a trigger.
  for (const auto& [trigger, names] : s.dependent_excluded) {
    if (!present_member(value, trigger)) continue;
    for (const std::string& name : names)
      if (present_member(value, name))
        out.push_back({fmt::format("'{}' should not be included with '{}'", name, trigger),
                       child_location(location, name)});
  }
  if (!s.required_or.empty() &&
      std::none_of(s.required_or.begin(), s.required_or.end(), [&](const auto& n) { return present_member(value, n); }))
    add(fmt::format("At least one of {} is required", quoted_names(s.required_or)));
  if (!s.required_xor.empty()) {
    const auto count = std::count_if(s.required_xor.begin(), s.required_xor.end(),
                                     [&](const auto& n) { return present_member(value, n); });
    // Zero fails as well as two or more: with A and B listed and both present, the reason says 2
    // are present.
    if (count != 1)
      add(fmt::format("Exactly one of {} is required, but {} are present", quoted_names(s.required_xor), count));
  }
  // Unexpected names are reported only when the schema forbids them explicitly and also declares
  // some properties or patterns. A bare "false" with nothing declared reports nothing here.
  if (s.additional_properties == std::optional<bool>(false) &&
      (!s.properties.empty() || !s.pattern_properties.empty())) {
    // Compiled once before the member loop. An entry that did not compile is null and allows no
    // name.
    std::vector<pattern::CompiledPatternPtr> patterns;
    for (const auto& [text, unused] : s.pattern_properties) patterns.push_back(pattern::compile(text));
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it->is_null() || s.properties.contains(it.key())) continue;
      // A pattern whose match is undecided counts as matching, so nothing is reported.
      const bool allowed = std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) {
        return p && p->is_match(it.key()) != pattern::MatchResult::NoMatch;
      });
      if (!allowed)
        out.push_back({fmt::format("Additional property '{}' is not allowed", it.key()),
                       child_location(location, it.key())});
    }
  }
  // Undeclared members are not visited, and a null member yields no reasons because the matcher
  // returns at once for null.
  for (const auto& [name, member_schema] : s.properties) {
    const auto it = value.find(name);
    if (it == value.end()) continue;
    append(out, schema_value_failure_reasons(*it, member_schema, definitions, depth + 1, child_location(location, name)));
  }
}

// Applies allOf, anyOf, oneOf and the enforced conditionals to a value, charging a branch for each
// allOf, anyOf and oneOf alternative. Each step goes one level deeper, so schemas that refer back
// to themselves still hit the depth limit.
void composition_reasons(const Json& value, const PropSchema& s, const PropMap& definitions, std::size_t depth,
                         std::string_view location, Reasons& out) {
  // Each branch's reasons are computed once; whether it matches is whether they are empty.
  auto branch_reasons = [&](const std::vector<PropSchema>& branches) {
    std::vector<Reasons> all;
    all.reserve(branches.size());
    for (const PropSchema& b : branches) {
      if (!charge_composition_branch()) break;
      all.push_back(schema_value_failure_reasons(value, b, definitions, depth + 1, location));
    }
    // A value whose allowance ran out is not judged (the scope that checks it reports nothing).
    if (all.size() < branches.size()) all.clear();
    return all;
  };
  if (!s.all_of.empty())
    for (auto& r : branch_reasons(s.all_of)) append(out, std::move(r));
  if (!s.any_of.empty()) {
    auto all = branch_reasons(s.any_of);
    // One branch without reasons satisfies anyOf and discards the others' reasons. Only when all
    // of them fail are their reasons passed on.
    if (!all.empty() && std::none_of(all.begin(), all.end(), [](const Reasons& r) { return r.empty(); }))
      for (auto& r : all) append(out, std::move(r));
  }
  if (!s.one_of.empty()) {
    auto all = branch_reasons(s.one_of);
    // An empty list here means the branch allowance ran out, since oneOf itself has branches. The
    // conditionals are skipped too, because the value will not be judged.
    if (all.empty()) return;
    std::vector<std::size_t> matching;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].empty()) matching.push_back(i + 1);
    // Several matches have no failure reasons to show, so the branch numbers are named: if the
    // first and third match, the text says "1, 3".
    if (matching.size() > 1)
      out.push_back({fmt::format("Value matches nested oneOf branches {}; exactly one must match",
                                 render_branch_numbers(matching)),
                     std::string(location)});
    else if (matching.empty())
      for (auto& r : all) append(out, std::move(r));
  }
  // Conditionals are tested on objects only. Entries not marked for full enforcement are passed
  // over.
  if (value.is_object()) {
    std::vector<std::string> present;
    for (auto it = value.begin(); it != value.end(); ++it)
      if (!it->is_null()) present.push_back(it.key());
    for (const auto& entry : s.if_then_else) {
      if (!entry.full_enforcement) continue;
      const bool holds = condition_schema_value_matches(entry.condition, value, present, definitions, depth + 1);
      const auto& branch = holds ? entry.then_schema : entry.else_schema;
      if (branch) append(out, schema_value_failure_reasons(value, *branch, definitions, depth + 1, location));
    }
  }
}

}  // namespace

// Returns the reasons a value fails a schema, sorted and without repeats; none means it matches.
// An undefined reference or a wrong type ends the check with that single reason, since further
// keywords would only add noise. Otherwise the failing keywords are gathered together.
std::vector<CompositionFailureReason> schema_value_failure_reasons(const Json& value, const PropSchema& schema,
                                                                   const PropMap& definitions, std::size_t depth,
                                                                   std::string_view location) {
  ++match_work;
  MatchCall call;
  // Depth is tested first, so a call that is too deep does not also spend allowance. Either limit
  // returns no reasons, which callers read as a match: running out never produces a failure of its
  // own.
  if (depth > MAX_SCHEMA_MATCH_DEPTH || !call.charge()) {
    if (depth > MAX_SCHEMA_MATCH_DEPTH) record_schema_budget_exhaustion();
    return {};
  }
  if (value.is_null()) return {};
  const auto resolved = schema.resolve(definitions);
  const PropSchema& s = resolved.get();
  // A reference that still names a reference after resolving was not found among the definitions.
  if (schema.ref_name && s.ref_name)
    return {{fmt::format("Composition branch references undefined definition '{}'", *schema.ref_name),
             std::string(location)}};
  if (s.type && type_fails(value, *s.type))
    return {{fmt::format("{} has type '{}', expected type '{}'", message::render_value(value), value_type_name(value),
                         join(s.type->names, "|")),
             std::string(location)}};

  Reasons out;
  auto add = [&](std::string text) { out.push_back({std::move(text), std::string(location)}); };
  const std::string rendered = message::render_value(value);
  if (!s.enum_values.empty() && std::none_of(s.enum_values.begin(), s.enum_values.end(),
                                             [&](const Json& e) { return coercion::scalar_eq(e, value); }))
    add(fmt::format("{} is not one of {}", rendered, message::render_value_list(s.enum_values)));
  if (!s.enum_case_insensitive.empty() && !enum_matches_case_insensitive(value, s.enum_case_insensitive))
    add(fmt::format("{} is not one of {} (case-insensitive)", rendered,
                    message::render_value_list(s.enum_case_insensitive)));
  if (std::any_of(s.not_enum.begin(), s.not_enum.end(), [&](const Json& e) { return coercion::scalar_eq(e, value); }))
    add(fmt::format("{} must not be one of {}", rendered, message::render_value_list(s.not_enum)));
  if (s.const_value && !coercion::scalar_eq(value, *s.const_value))
    add(fmt::format("{} must equal {}", rendered, message::render_value(*s.const_value)));

  // Pattern, format and length work on the value's text form, so a non-string that can be coerced
  // to text is checked too. A value with no text form skips them.
  const auto text = coercion::coerce_to_string(value);
  if (s.pattern && text) {
    // A pattern that does not compile reports nothing.
    if (const auto compiled = pattern::compile(*s.pattern); compiled && fails_pattern(*compiled, *text))
      add(fmt::format("{} does not match pattern '{}'", rendered, *s.pattern));
  }
  if (s.format && text && fails_format(*s.format, *text))
    add(fmt::format("{} does not match format '{}'", rendered, *s.format));

  if (const auto n = coercion::coerce_to_number(value)) {
    const double x = *n;
    if (s.maximum && x > *s.maximum) add(fmt::format("{} exceeds maximum {}", plain_number(x), plain_number(*s.maximum)));
    if (s.minimum && x < *s.minimum) add(fmt::format("{} is below minimum {}", plain_number(x), plain_number(*s.minimum)));
    if (s.exclusive_maximum && x >= *s.exclusive_maximum)
      add(fmt::format("{} must be less than {}", plain_number(x), plain_number(*s.exclusive_maximum)));
    if (s.exclusive_minimum && x <= *s.exclusive_minimum)
      add(fmt::format("{} must be greater than {}", plain_number(x), plain_number(*s.exclusive_minimum)));
    // A zero or negative step is ignored, which also avoids dividing by zero.
    if (s.multiple_of && *s.multiple_of > 0) {
      const double m = *s.multiple_of;
      // Compares with the nearest multiple, within a tolerance relative to the step, to absorb
      // rounding in binary fractions. For 0.3 and step 0.1, q is 3 and r about 5.6e-17, so it
      // passes. For 7 and step 2, 3.5 rounds to 4 and r is 1, so it is reported.
      const double q = std::round(x / m);
      const double r = std::fabs(q * m - x);
      if (r > 1e-9 * m && std::fabs(m - r) > 1e-9 * m)
        add(fmt::format("{} is not a multiple of {}", plain_number(x), plain_number(m)));
    }
  }
  if (text) {
    // Length is counted in characters, not bytes: "é" takes two bytes in UTF-8 but counts as one.
    const std::size_t length = utf8_char_count(*text);
    if (s.max_length && length > *s.max_length)
      add(fmt::format("String length {} exceeds maximum {}", length, *s.max_length));
    if (s.min_length && length < *s.min_length)
      add(fmt::format("String length {} is below minimum {}", length, *s.min_length));
  }
  if (value.is_array()) {
    // Null items are not counted, in line with null members of objects.
    const auto count = static_cast<std::size_t>(
        std::count_if(value.begin(), value.end(), [](const Json& v) { return !v.is_null(); }));
    if (s.max_items && count > *s.max_items) add(fmt::format("Array length {} exceeds maximum {}", count, *s.max_items));
    if (s.min_items && count < *s.min_items) add(fmt::format("Array length {} is below minimum {}", count, *s.min_items));
    if (s.unique_items == std::optional<bool>(true) && first_repeated_item(value)) add("Array items must be unique");
    if (s.items) {
      // The index advances over null items as well, so locations keep the authored positions: in
      // [null, "x"] the item "x" is at index 1 although the count is 1.
      std::size_t i = 0;
      for (const Json& item : value) {
        append(out, schema_value_failure_reasons(item, *s.items, definitions, depth + 1,
                                                 child_location(location, std::to_string(i))));
        ++i;
      }
    }
  }
  if (value.is_object()) object_reasons(value, s, definitions, depth, location, out);
  composition_reasons(value, s, definitions, depth, location, out);
  return deduplicate_composition_reasons(std::move(out));
}

// A stopped matcher also answers true here. Pass the current depth when calling from inside a
// match, or the depth limit loses its effect.
bool schema_value_matches(const Json& value, const PropSchema& schema, const PropMap& definitions,
                          std::size_t depth) {
  return schema_value_failure_reasons(value, schema, definitions, depth, "").empty();
}

std::uint64_t schema_match_work() { return match_work; }

// Only the outermost scope on a thread sets the allowances and clears the flags. Inner scopes just
// raise the count, so nested evaluations keep charging the value being checked.
CompositionBudgetScope::CompositionBudgetScope() : outermost_(open_value_scopes++ == 0) {
  if (!outermost_) return;
  branch_allowance = MAX_COMPOSITION_BRANCHES_PER_VALUE;
  branches_ran_out = false;
  matches_ran_out = false;
  // Counted as a running match, so that the matches made inside share one allowance.
  if (running_matches++ == 0) match_allowance = MAX_SCHEMA_MATCH_WORK;
}

// Mirrors the constructor: only the outermost scope was counted as a running match. The flags stay
// as they are until the next outermost scope opens.
CompositionBudgetScope::~CompositionBudgetScope() {
  --open_value_scopes;
  if (outermost_) --running_matches;
}

// The flags belong to the thread, so an outer scope also sees exhaustion that happened within an
// inner one.
bool CompositionBudgetScope::exhausted() const { return branches_ran_out || matches_ran_out; }

bool CompositionBudgetScope::record_if_exhausted(const SemanticModel& model, std::string_view logical_id) const {
  if (!exhausted()) return false;
  // A matcher that ran out has put "schemaMatchDepth" on the thread's pending set already.
  if (branches_ran_out) model.budget_tracker->record(BudgetKind::SchemaCompositionBranches, logical_id);
  return true;
}

// Outside a scope branches are unlimited. Inside one, a charge is refused only after the allowance
// is used up, so spending exactly the whole allowance does not count as running out. Callers must
// stop at false and not treat their partial result as a verdict.
bool charge_composition_branch() {
  if (open_value_scopes == 0) return true;
  if (branch_allowance == 0) {
    branches_ran_out = true;
    return false;
  }
  --branch_allowance;
  return true;
}

// Decides whether an if-condition holds. Presence for `required` comes from `present_names`, not
// from the value, so the caller decides what counts as present. When a limit stops the check, the
// condition is taken to hold.
bool condition_schema_value_matches(const ConditionSchema& condition, const Json& value,
                                    const std::vector<std::string>& present_names, const PropMap& definitions,
                                    std::size_t depth) {
  ++match_work;
  MatchCall call;
  if (depth > MAX_SCHEMA_MATCH_DEPTH || !call.charge()) {
    if (depth > MAX_SCHEMA_MATCH_DEPTH) record_schema_budget_exhaustion();
    return true;
  }
  // With alternatives given, they alone decide, and the condition's own type, required and
  // properties are not read.
  if (!condition.any_of.empty())
    return std::any_of(condition.any_of.begin(), condition.any_of.end(), [&](const ConditionSchema& c) {
      return condition_schema_value_matches(c, value, present_names, definitions, depth + 1);
    });
  // A condition that states a type can hold only if "object" is among the names; the value itself
  // is not consulted.
  if (condition.type &&
      std::find(condition.type->names.begin(), condition.type->names.end(), "object") == condition.type->names.end())
    return false;
  if (!condition.required.empty()) {
    const std::unordered_set<std::string_view> present(present_names.begin(), present_names.end());
    for (const std::string& name : condition.required)
      if (!present.contains(name)) return false;
  }
  for (const auto& [name, stated] : condition.properties) {
    const auto resolved = stated.resolve(definitions);
    const PropSchema& schema = resolved.get();
    const auto it = value.is_object() ? value.find(name) : value.end();
    // A property with no entry in the value makes the condition false when its schema pins the
    // content by enum, const or pattern. With only looser keywords, such as a type or a range, its
    // absence is accepted.
    if (value.is_object() && it != value.end()) {
      if (!schema_value_matches(*it, schema, definitions, depth + 1)) return false;
    } else if (!schema.enum_values.empty() || !schema.enum_case_insensitive.empty() || schema.const_value ||
               schema.pattern) {
      return false;
    }
  }
  return true;
}

std::vector<CompositionFailureReason> deduplicate_composition_reasons(std::vector<CompositionFailureReason> reasons) {
  // Sorting first brings equal reasons together, as std::unique removes only neighbours. It also
  // makes the order independent of the order in which keywords ran.
  std::stable_sort(reasons.begin(), reasons.end());
  reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
  return reasons;
}

std::string render_composition_reasons(const std::vector<CompositionFailureReason>& reasons,
                                       std::string_view base_location) {
  std::vector<std::string> pieces;
  pieces.reserve(reasons.size());
  // The location is written only where it adds something: a reason at the base location stands
  // bare, one deeper reads "at 'X.Y': ...".
  for (const auto& r : reasons)
    pieces.push_back(r.location.empty() || r.location == base_location
                         ? r.reason
                         : fmt::format("at '{}': {}", r.location, r.reason));
  return join(pieces, ", ");
}

std::string render_branch_numbers(const std::vector<std::size_t>& numbers) { return fmt::format("{}", fmt::join(numbers, ", ")); }

CompositionBranchEvaluation CompositionBranchEvaluation::make(std::size_t index, bool matched,
                                                              RequiredPropertyCombinations combinations,
                                                              std::vector<CompositionFailureReason> reasons) {
  CompositionBranchEvaluation e;
  // Brings combinations to one form so that equal ones can be recognised across branches: [B, A],
  // [A, B, A] and an empty list leave just [A, B].
  for (auto& names : combinations.combinations) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (!names.empty()) e.required_combinations.push_back(std::move(names));
  }
  std::sort(e.required_combinations.begin(), e.required_combinations.end());
  e.required_combinations.erase(std::unique(e.required_combinations.begin(), e.required_combinations.end()),
                                e.required_combinations.end());
  e.reasons = deduplicate_composition_reasons(std::move(reasons));
  e.index = index;
  e.matched = matched;
  e.combinations_curtailed = combinations.curtailed;
  return e;
}

// Expects a failed keyword: anyOf with no match, or oneOf with none or several. It does not check
// this, and any other outcome would get a misleading text. The same facts go into the message and,
// in structured form, into the context.
diagnostics::Diagnostic build_composition_diagnostic(std::string_view rule_id, CompositionKind kind,
                                                     const std::vector<CompositionBranchEvaluation>& evaluations,
                                                     const SemanticModel& model, std::string_view logical_id,
                                                     std::string_view property_path,
                                                     const std::optional<std::string>& subject,
                                                     const std::optional<Json>& value,
                                                     const std::optional<ConditionScenario>& scenario) {
  const std::size_t n = evaluations.size();
  std::vector<std::size_t> matching;
  for (const auto& e : evaluations)
    if (e.matched) matching.push_back(e.index);
  const std::size_t m = matching.size();
  const std::string subject_text = subject ? fmt::format(" for {}", *subject) : std::string();
  std::string text;
  if (kind == CompositionKind::AnyOf)
    text = fmt::format("Value is not valid under any of the {} anyOf schemas{} (0 branches matched; at least one is required).",
                       n, subject_text);
  else if (m == 0)
    text = fmt::format("Value is not valid under any of the {} oneOf schemas{} (0 branches matched; exactly one is required).",
                       n, subject_text);
  else
    text = fmt::format("Value is valid under more than one of the {} oneOf schemas{} ({} branches matched; exactly one "
                       "is required). Matching branches: {}.",
                       n, subject_text, m, render_branch_numbers(matching));

  bool curtailed = std::any_of(evaluations.begin(), evaluations.end(),
                               [](const auto& e) { return e.combinations_curtailed; });
  // The set removes combinations shared by several branches and lists them in sorted order.
  std::set<std::vector<std::string>> combinations;
  for (const auto& e : evaluations) {
    bool stop = false;
    for (const auto& combination : e.required_combinations) {
      // Repeats are passed over before the limit is tested, so a full list counts as curtailed
      // only when a further, different combination turns up.
      if (combinations.contains(combination)) continue;
      if (combinations.size() == MAX_LISTED_COMBINATIONS) {
        curtailed = true;
        stop = true;
        break;
      }
      combinations.insert(combination);
    }
    if (stop) break;
  }
  if (!combinations.empty()) {
    std::vector<std::string> written;
    for (const auto& c : combinations) written.push_back(fmt::format("[{}]", quoted_names(c)));
    text += fmt::format(" Required property combinations: {}.", join(written, " or "));
  }
  if (curtailed) {
    // The omission is recorded on the model as well as in the text, so it is visible beyond this
    // one finding.
    template_model::model::record_budget_exhaustion(model, BudgetKind::RequiredPropertyCombinations);
    text += fmt::format(" Additional required-property combinations were omitted after the deterministic limit of {}.",
                        MAX_LISTED_COMBINATIONS);
  }
  // The text explains branch failures only when nothing matched. With several matches the fault is
  // the surplus, and the failing branches appear only in the context below.
  if (m == 0) {
    std::vector<std::string> failures;
    for (const auto& e : evaluations)
      if (!e.matched)
        failures.push_back(fmt::format("branch {}: {}", e.index, render_composition_reasons(e.reasons, property_path)));
    if (!failures.empty()) text += fmt::format(" Branch failures: {}.", join(failures, "; "));
  }

  diagnostics::Diagnostic d = build_diagnostic_conditional(rule_id, std::move(text), model, logical_id,
                                                           property_path, std::nullopt, scenario);
  diagnostics::ViolationContext context;
  if (value) context.actual_value = *value;
  context.expected_constraint =
      kind == CompositionKind::AnyOf ? "at least one anyOf branch" : "exactly one oneOf branch";
  diagnostics::OrderedMap<Json> extra;
  extra.insert_or_assign("compositionKind", Json(kind == CompositionKind::AnyOf ? "anyOf" : "oneOf"));
  extra.insert_or_assign("matchOutcome", Json(m == 0 ? "zeroMatches" : "multipleMatches"));
  extra.insert_or_assign("branchCount", Json(static_cast<std::uint64_t>(n)));
  extra.insert_or_assign("matchCount", Json(static_cast<std::uint64_t>(m)));
  if (!combinations.empty()) {
    Json list = Json::array();
    for (const auto& c : combinations) list.push_back(Json(c));
    extra.insert_or_assign("validPropertyCombinations", std::move(list));
  }
  // The limit is given only together with the curtailed flag, so a list without them is complete
  // as far as the evaluations know.
  if (curtailed) {
    extra.insert_or_assign("validPropertyCombinationsCurtailed", Json(true));
    extra.insert_or_assign("validPropertyCombinationsLimit", Json(static_cast<std::uint64_t>(MAX_LISTED_COMBINATIONS)));
  }
  if (m > 0) {
    Json list = Json::array();
    for (std::size_t i : matching) list.push_back(Json(static_cast<std::uint64_t>(i)));
    extra.insert_or_assign("matchingBranches", std::move(list));
  }
  Json failures = Json::array();
  for (const auto& e : evaluations) {
    if (e.matched) continue;
    Json reasons = Json::array();
    for (const auto& r : e.reasons) {
      Json one = Json::object();
      one["message"] = r.reason;
      // The full location is kept here, even where the message leaves it out.
      one["propertyPath"] = r.location;
      reasons.push_back(std::move(one));
    }
    Json branch = Json::object();
    branch["branch"] = static_cast<std::uint64_t>(e.index);
    branch["reasons"] = std::move(reasons);
    failures.push_back(std::move(branch));
  }
  if (!failures.empty()) extra.insert_or_assign("branchFailures", std::move(failures));
  context.extra = std::move(extra);
  d.context = std::move(context);
  return d;
}

}  // namespace formwork::schema_validator

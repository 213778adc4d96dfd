/*
 * Evaluates one generated rule against one resource by recognising the form of its expression text
 * and appending a diagnostic for each offence found. evaluate_rule builds a short-lived
 * Evaluation, whose run() offers the expression to one handler after another until one claims it.
 * Handlers cut names, paths and JSON literals out of the text, look up the resource's properties
 * or the alternatives of a path, and report through fire(). make_diag turns the rule, the resource
 * and an optional condition scenario into the finding. An expression that no handler claims
 * produces nothing.
 */
#include "formwork/cel_engine/generated_rule_eval.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "formwork/cel_engine/generated_predicates.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/common/json.hpp"
#include "formwork/common/text.hpp"
#include "formwork/diagnostics/builder.hpp"
#include "formwork/patterns/ecma_pattern.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::cel_engine {

namespace {

namespace tm = template_model::model;
namespace rv = template_model::resolver;
namespace coercion = template_model::coercion;
using template_model::resolved_value::ConditionScenario;
using Findings = std::vector<diagnostics::Diagnostic>;
using std::string_view;

// The fixed pieces of the grammar.
constexpr string_view CONJ = " && ";
// ABSENT is 21 bytes long and PRESENT 20. With the two bytes of TERM_END this gives the minimum
// lengths 23 and 22 passed to term_name, so a change to either text must change those numbers.
constexpr string_view ABSENT = "!has_property(name, \"";
constexpr string_view PRESENT = "has_property(name, \"";
constexpr string_view TERM_END = "\")";
constexpr string_view ABSENT_CONJ = " && !has_property(name, \"";
constexpr string_view PRESENT_CONJ = " && has_property(name, \"";
constexpr string_view UNKNOWN = "has_unknown_properties(name, ";
constexpr string_view SCENARIO_CHECK = "scenario_check(name, \"";
constexpr string_view CHECK_SEP = "\", |val| ";
constexpr string_view ENUM_CHECK = "scenario_enum_check(name, \"";
constexpr string_view VALUE_SEP = "\", ";
constexpr string_view PATTERN_CHECK = "scenario_pattern_check(name, \"";
constexpr string_view STRING_SEP = "\", \"";
constexpr string_view MISSING_KEY = "array_item_missing_key(name, \"";
constexpr string_view DEP_EXCLUDED = "array_item_dep_excluded(name, \"";
constexpr string_view DEP_REQUIRED = "array_item_dep_required(name, \"";
constexpr string_view RESOLVE_IN_MARKER = "resolve_val_in(";
constexpr string_view RESOLVE_EQ_MARKER = "resolve_val_eq(";
constexpr string_view RESOLVE_IN = "resolve_val_in(name, \"";
constexpr string_view RESOLVE_EQ = "resolve_val_eq(name, \"";
constexpr string_view RUNTIME_LIST = "runtime_in_list(name, ";
constexpr string_view SCENARIO_MARKER = "scenario_";

// Lists and values written in expressions come from the rule document; they are read with
// a nesting bound all the same, so no reader or comparison goes deeper than this.
constexpr std::size_t MAX_LITERAL_DEPTH = 64;

bool contains(string_view text, string_view needle) { return text.find(needle) != string_view::npos; }

// The name between `lead` and the term suffix, when `term` is at least `min_length` bytes.
std::optional<string_view> term_name(string_view term, string_view lead, std::size_t min_length) {
  // min_length must be at least the length of lead plus 2. The lead ends with a quote and the
  // suffix starts with one, so !has_property(name, ") passes both text tests at 22 bytes, and 22 -
  // 21 - 2 would wrap.
  if (term.size() < min_length || !term.starts_with(lead) || !term.ends_with(TERM_END)) return std::nullopt;
  return term.substr(lead.size(), term.size() - lead.size() - TERM_END.size());
}

std::optional<string_view> extract_not_has_prop(string_view term) { return term_name(term, ABSENT, 23); }

// `text` without its last byte when the whole expression ends with ")".
string_view drop_close(string_view text, string_view expression) {
  // Only one bracket goes: in a text ending has_key(val, "K")) the last bracket closes the outer
  // call, and the check must keep its own.
  if (expression.ends_with(")") && !text.empty()) text.remove_suffix(1);
  return text;
}

// `text` without the term suffix when the expression ends with it and two bytes remain.
string_view drop_term_end(string_view text, string_view expression) {
  if (expression.ends_with(TERM_END) && text.size() >= 2) text.remove_suffix(2);
  return text;
}

// Whether no array or object in the JSON text opens deeper than MAX_LITERAL_DEPTH.
bool nesting_within_bound(string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so an escaped quote does not end the string and brackets
      // after it are still treated as string content.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With the bound at 64, the 65th bracket open at once is refused. This runs before the
      // parser sees the text.
      if (++depth > MAX_LITERAL_DEPTH) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// Exactly one JSON value, white space around it allowed.
std::optional<Json> read_json(string_view text) {
  if (!nesting_within_bound(text)) return std::nullopt;
  // Malformed text yields a discarded value, not an exception, and becomes nullopt for the callers
  // to test.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Json> read_json_array(string_view text) {
  auto value = read_json(text);
  if (!value || !value->is_array()) return std::nullopt;
  return value;
}

std::optional<std::unordered_set<std::string>> read_string_set(string_view text) {
  auto list = read_json_array(text);
  if (!list) return std::nullopt;
  std::unordered_set<std::string> out;
  for (const Json& item : *list) {
    if (!item.is_string()) return std::nullopt;
    out.insert(item.get<std::string>());
  }
  return out;
}

std::string compact_value_text(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// One evaluation: the rule, the resource and the findings list.
class Evaluation {
 public:
  // Keeps references and views only, so the findings, the model, the rule and both names must
  // outlive the object. The resource pointer can be null, and the property helpers below allow for
  // that.
  Evaluation(Findings& findings, const tm::SemanticModel& model, string_view logical_id, string_view resource_type,
             const RuleDescriptor& rule)
      : findings_(findings),
        model_(model),
        id_(logical_id),
        type_(resource_type),
        rule_(rule),
        e_(rule.expression),
        resource_(tm::resource(model, logical_id)) {}

  void run();

 private:
  bool has_properties() const { return resource_ != nullptr && !resource_->properties.empty(); }
  bool has_property(string_view name) const {
    return resource_ != nullptr && resource_->properties.find(name) != nullptr;
  }

  // The returned reference is good only until the next call, as push_back may move the findings;
  // callers adjust the message, path or fix right away. A null scenario means the finding is not
  // tied to a condition branch.
  diagnostics::Diagnostic& fire(const ConditionScenario* scenario = nullptr) {
    findings_.push_back(make_diag(rule_, model_, id_, type_, scenario));
    return findings_.back();
  }
  // Every alternative of the value at the path with parts to judge, a part only deployment
  // knows kept as a marker (see judged_alternatives).
  std::vector<tm::JsonScenario> scenarios(string_view path) const {
    return rules::resources_extra::judged_alternatives(model_, id_, path);
  }

  // The bool handlers answer true when they have dealt with the expression, even if nothing fired,
  // and false when run() should try the next form.
  bool single_absent();
  bool two_terms(bool second_absent);
  bool all_absent();
  bool unknown_properties();
  bool scenario_check();
  void check_entries(const std::vector<tm::JsonScenario>& alternatives, string_view check,
                     const std::string* item_path);
  bool enum_check();
  bool pattern_check();
  bool missing_key();
  bool array_dependency(string_view lead, bool required);
  void check_array_dep(const rv::ResolvedValuePtr& value, string_view trigger, string_view dependent, bool required);
  void resolve_condition();
  bool eval_resolve_condition(string_view term) const;
  bool runtime_list();

  Findings& findings_;
  const tm::SemanticModel& model_;
  string_view id_;
  string_view type_;
  const RuleDescriptor& rule_;
  string_view e_;
  const tm::ResolvedResource* resource_;
};

// The order matters where forms overlap. A lone absent term is taken before the conjunctions, and
// all_absent turns down a conjunction that starts with a resolve term, which leaves it for
// resolve_condition. The result of runtime_list is ignored because no form follows it.
void Evaluation::run() {
  if (e_ == "true") {
    fire();
    return;
  }
  if (single_absent()) return;
  if (two_terms(/*second_absent=*/true)) return;
  if (two_terms(/*second_absent=*/false)) return;
  if (all_absent()) return;
  if (unknown_properties()) return;
  if (scenario_check()) return;
  if (enum_check()) return;
  if (pattern_check()) return;
  if (missing_key()) return;
  if (array_dependency(DEP_EXCLUDED, /*required=*/false)) return;
  if (array_dependency(DEP_REQUIRED, /*required=*/true)) return;
  if (contains(e_, RESOLVE_IN_MARKER) || contains(e_, RESOLVE_EQ_MARKER)) {
    resolve_condition();
    return;
  }
  runtime_list();
}

bool Evaluation::single_absent() {
  if (contains(e_, CONJ)) return false;
  const auto name = term_name(e_, ABSENT, 23);
  if (!name) return false;
  // A resource with no properties, or no resource at all, counts as lacking the property, so the
  // rule fires.
  if (!has_properties() || !has_property(*name)) fire();
  return true;
}

bool Evaluation::two_terms(bool second_absent) {
  if (e_.size() < 20 || !e_.starts_with(PRESENT) || !contains(e_, second_absent ? ABSENT_CONJ : PRESENT_CONJ)) {
    return false;
  }
  const auto parts = split_all(e_, CONJ);
  if (parts.size() != 2) return false;
  const auto a = term_name(parts[0], PRESENT, 22);
  const auto b = second_absent ? term_name(parts[1], ABSENT, 23) : term_name(parts[1], PRESENT, 22);
  if (!a || !b) return false;
  // With no properties the first term cannot hold, so the expression is dealt with and nothing
  // fires.
  if (!has_properties()) return true;
  // The inequality serves both forms: with second_absent true it holds when b is missing, with
  // false when b is set. For a set and b missing, the absent form fires and the present form does
  // not.
  if (has_property(*a) && has_property(*b) != second_absent) fire();
  return true;
}

bool Evaluation::all_absent() {
  if (!contains(e_, ABSENT) || contains(e_, SCENARIO_MARKER)) return false;
  const auto parts = split_all(e_, CONJ);
  std::vector<string_view> names;
  names.reserve(parts.size());
  for (const string_view part : parts) {
    const auto name = term_name(part, ABSENT, 23);
    // One term of another kind hands the expression back to run(), as with a resolve_val_eq term
    // followed by an absent-property term.
    if (!name) return false;
    names.push_back(*name);
  }
  bool any_set = false;
  if (has_properties()) {
    for (const string_view name : names) any_set = any_set || has_property(name);
  }
  if (!any_set) fire();
  return true;
}

bool Evaluation::unknown_properties() {
  if (e_.size() < 30 || !e_.starts_with(UNKNOWN) || !e_.ends_with(")")) return false;
  const auto allowed = read_string_set(e_.substr(UNKNOWN.size(), e_.size() - UNKNOWN.size() - 1));
  if (!allowed) return false;
  if (!has_properties()) return true;
  for (const auto& [name, value] : resource_->properties) {
    if (allowed->contains(name)) continue;
    // Each unknown name gets its own finding, with the rule's message, path and fix replaced: a
    // property Foo gives the path Properties.Foo.
    diagnostics::Diagnostic& d = fire();
    d.message = fmt::format("Unknown property '{}' for {}", name, type_);
    d.property_path = fmt::format("Properties.{}", name);
    d.suggested_fix = fmt::format("Remove the unknown property '{}'", name);
  }
  return true;
}

// Findings for the satisfiable alternatives that pass `check`; with an item path, each finding
// takes it as its property path.
void Evaluation::check_entries(const std::vector<tm::JsonScenario>& alternatives, string_view check,
                               const std::string* item_path) {
  for (const auto& [value, scenario] : alternatives) {
    if (!satisfiable(model_, scenario) || !eval_val_check(check, value)) continue;
    diagnostics::Diagnostic& d = fire(&scenario);
    if (item_path != nullptr) d.property_path = *item_path;
  }
}

bool Evaluation::scenario_check() {
  if (e_.size() < 22 || !e_.starts_with(SCENARIO_CHECK)) return false;
  const string_view rest = e_.substr(SCENARIO_CHECK.size());
  const std::size_t sep = rest.find(CHECK_SEP);
  if (sep == string_view::npos) return false;
  const string_view path = rest.substr(0, sep);
  // For scenario_check(name, "Properties.X", |val| is_array(val) && size(val) > 5) the path is
  // Properties.X and the check is is_array(val) && size(val) > 5. If the last bracket stayed, the
  // operand would be 5), which is not a number, and the check could not hold.
  const string_view check = drop_close(rest.substr(sep + CHECK_SEP.size()), e_);

  if (!contains(path, "{}")) {
    if (auto alternatives = scenarios(path); !alternatives.empty()) {
      check_entries(alternatives, check, nullptr);
    } else if (check.starts_with("is_object(val)")) {
      // Reached when the path gave no alternatives. Checks on an object's keys can still be
      // answered from the resolved value, through a stub of its keys; such a finding has no
      // scenario.
      if (const rv::ResolvedValuePtr value = tm::resolve_deep(model_, id_, path)) {
        if (eval_val_check(check, resolved_value_to_key_stub(*value))) fire();
      }
    }
    return true;
  }

  // Only the first {} is expanded here. Properties.Tags.{}.Key gives the prefix Properties.Tags
  // and the suffix .Key; with two items the paths are Properties.Tags.0.Key and
  // Properties.Tags.1.Key.
  const std::size_t dotted = path.find(".{}");
  const string_view prefix = dotted == string_view::npos ? path : path.substr(0, dotted);
  const string_view suffix = path.substr(path.find("{}") + 2);
  // Each item as written, in every branch that chooses the list.
  const std::size_t count = tm::most_list_items(model_, id_, prefix);
  if (count == 0) {
    // With no items counted, the path is judged with its {} left in place, and findings keep the
    // rule's own path.
    check_entries(scenarios(path), check, nullptr);
    return true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::string item = fmt::format("{}.{}{}", prefix, i, suffix);
    // The indexed path goes into the finding, so two offending items of one list can be told
    // apart.
    check_entries(scenarios(item), check, &item);
  }
  return true;
}

// Whether a scenario value matches one member of an allowed-values list.
bool matches_member(const Json& value, const std::optional<std::string>& text, const Json& member) {
  // The member's type picks the comparison. A boolean member matches only a boolean, so the text
  // "true" does not match true; string and number members compare with the coerced value.
  if (member.is_boolean()) return value.is_boolean() && value.get<bool>() == member.get<bool>();
  if (member.is_string()) return text && *text == member.get_ref<const std::string&>();
  if (member.is_number()) {
    const auto n = coercion::coerce_to_number(value);
    // The tolerance absorbs rounding in small numbers: 0.30000000000000004 and 0.3 differ by about
    // 5.6e-17, below 2.2e-16, and match. From 2 upward neighbouring doubles lie further apart than
    // that, so only equal values match.
    return n && std::fabs(*n - member.get<double>()) < std::numeric_limits<double>::epsilon();
  }
  return value == member;
}

bool Evaluation::enum_check() {
  if (e_.size() < 27 || !e_.starts_with(ENUM_CHECK)) return false;
  const string_view rest = e_.substr(ENUM_CHECK.size());
  const std::size_t sep = rest.find(VALUE_SEP);
  if (sep == string_view::npos) return false;
  const string_view path = rest.substr(0, sep);
  const auto allowed = read_json_array(drop_close(rest.substr(sep + VALUE_SEP.size()), e_));
  // The form was recognised, so an unreadable list ends the evaluation with no finding.
  if (!allowed) return true;
  for (const auto& [value, scenario] : scenarios(path)) {
    // A value with a part only deployment knows might be any allowed value.
    if (value.is_null() || holds_unknown_marker(value) || !satisfiable(model_, scenario)) continue;
    const auto text = coercion::coerce_to_string(value);
    bool matched = false;
    for (const Json& member : *allowed) {
      if (matches_member(value, text, member)) {
        matched = true;
        break;
      }
    }
    if (matched) continue;
    diagnostics::Diagnostic& d = fire(&scenario);
    // The value is written as JSON, so a string keeps its quotes: the text x9 appears as got
    // '"x9"', the number 9 as got '9'.
    d.message = fmt::format("{} got '{}'", rule_.message, compact_value_text(value));
  }
  return true;
}

// Backslash pairs become one backslash, then backslash-quote becomes a quote.
std::string unescape_pattern(string_view text) {
  // The first pass turns \\d into \d, and the second turns \" into a bare quote. In this order \\"
  // becomes \" and then also a bare quote.
  std::string once;
  once.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    once.push_back(text[i]);
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  std::string out;
  out.reserve(once.size());
  for (std::size_t i = 0; i < once.size(); ++i) {
    if (once[i] == '\\' && i + 1 < once.size() && once[i + 1] == '"') continue;
    out.push_back(once[i]);
  }
  return out;
}

bool Evaluation::pattern_check() {
  if (e_.size() < 30 || !e_.starts_with(PATTERN_CHECK)) return false;
  const string_view rest = e_.substr(PATTERN_CHECK.size());
  const std::size_t sep = rest.find(STRING_SEP);
  if (sep == string_view::npos) return false;
  const string_view path = rest.substr(0, sep);
  const std::string pattern = unescape_pattern(drop_term_end(rest.substr(sep + STRING_SEP.size()), e_));
  re2::RE2::Options options;
  options.set_log_errors(false);
  // Limits the memory RE2 may use. A pattern too large for it fails ok() below, like one RE2
  // cannot parse, and the rule then reports nothing.
  options.set_max_mem(formwork::patterns::ecma::LINEAR_MAX_MEM);
  const re2::RE2 re(pattern, options);
  if (!re.ok()) return true;
  for (const auto& [value, scenario] : scenarios(path)) {
    if (!satisfiable(model_, scenario)) continue;
    const auto text = coercion::coerce_to_string(value);
    // Text with "${" still holds a substitution to be filled in, so its final form cannot be
    // matched yet.
    if (!text || contains(*text, "${")) continue;
    // PartialMatch looks for the pattern anywhere in the text, so a pattern meant for the whole
    // value needs its own anchors: [a-z] accepts A1b, while ^[a-z]+$ does not.
    if (!re2::RE2::PartialMatch(*text, re)) fire(&scenario);
  }
  return true;
}

bool Evaluation::missing_key() {
  if (e_.size() < 30 || !e_.starts_with(MISSING_KEY)) return false;
  const string_view rest = e_.substr(MISSING_KEY.size());
  const std::size_t sep = rest.find(STRING_SEP);
  if (sep == string_view::npos) return false;
  const string_view path = rest.substr(0, sep);
  const string_view key = drop_term_end(rest.substr(sep + STRING_SEP.size()), e_);
  for (const auto& [value, scenario] : scenarios(path)) {
    if (!value.is_array() || !satisfiable(model_, scenario)) continue;
    for (const Json& item : value) {
      // An item is passed over when it is no plain object whose keys can be judged: a non-object,
      // a marker, or an object with __conditional. A key set to null still counts as present.
      if (!item.is_object() || is_unknown_marker(item) || item.contains("__conditional") || item.contains(key)) {
        continue;
      }
      fire(&scenario);
    }
  }
  return true;
}

bool Evaluation::array_dependency(string_view lead, bool required) {
  if (e_.size() < 31 || !e_.starts_with(lead)) return false;
  const string_view rest = e_.substr(lead.size());
  const std::size_t first = rest.find(STRING_SEP);
  if (first == string_view::npos) return false;
  // For array_item_dep_required(name, "Properties.L", "A", "B") the rest starts at Properties.L:
  // first is 12, the trigger starts at 16 and second is 17, so the trigger has length 17 - 12 - 4
  // = 1 and is A. The dependent is B once its closing quote and bracket are removed.
  const std::size_t second = rest.find(STRING_SEP, first + STRING_SEP.size());
  if (second == string_view::npos) return false;
  const string_view path = rest.substr(0, first);
  const string_view trigger = rest.substr(first + STRING_SEP.size(), second - first - STRING_SEP.size());
  string_view dependent = rest.substr(second + STRING_SEP.size());
  if (dependent.size() > 1 && dependent.ends_with(TERM_END)) dependent.remove_suffix(2);
  // This works on the resolved value and not on the alternatives, so these findings carry no
  // scenario; a path that resolves to nothing gives none.
  if (const rv::ResolvedValuePtr value = tm::resolve_deep(model_, id_, path)) {
    check_array_dep(value, trigger, dependent, required);
  }
  return true;
}

// Each item of the value that has the trigger key and, for `required`, lacks the dependent
// key, or otherwise has it. Items are the objects of a concrete array, a map of resolved
// values, and the members of a list of resolved values (walked with a stack, in order),
// where a fully known object counts as an item just as a map does.
void Evaluation::check_array_dep(const rv::ResolvedValuePtr& value, string_view trigger, string_view dependent,
                                 bool required) {
  // With trigger A and dependent B, {"A":1} offends when B is required, and {"A":1,"B":2} offends
  // when B is excluded.
  const auto offends = [&](bool has_dependent) { return required ? !has_dependent : has_dependent; };
  const auto check_object = [&](const Json& item) {
    if (item.is_object() && item.contains(trigger) && offends(item.contains(dependent))) fire();
  };
  struct Pending {
    const rv::ResolvedValue* value;
    bool list_member;
  };
  // Raw pointers are enough because value keeps the tree alive for the whole walk.
  std::vector<Pending> stack{{value.get(), false}};
  while (!stack.empty()) {
    const Pending current = stack.back();
    stack.pop_back();
    if (const auto* list = current.value->as<rv::List>()) {
      // Pushed in reverse, so the first item is popped first and findings follow the order of the
      // list.
      for (auto it = list->items.rbegin(); it != list->items.rend(); ++it) stack.push_back({it->get(), true});
    } else if (const auto* concrete = current.value->as<rv::Concrete>()) {
      const Json& json = concrete->value();
      if (json.is_array()) {
        for (const Json& item : json) check_object(item);
      } else if (current.list_member) {
        // A concrete object standing alone at the path is not a list item and is not checked; one
        // reached through a list is.
        check_object(json);
      }
    } else if (const auto* map = current.value->as<rv::Map>()) {
      bool has_trigger = false;
      bool has_dependent = false;
      for (const rv::MapEntry& entry : map->entries) {
        has_trigger = has_trigger || entry.key == trigger;
        has_dependent = has_dependent || entry.key == dependent;
      }
      if (has_trigger && offends(has_dependent)) fire();
    }
  }
}

bool Evaluation::eval_resolve_condition(string_view term) const {
  if (term.size() < 22) return false;
  const auto split = [&](string_view lead) -> std::optional<std::pair<string_view, string_view>> {
    const string_view rest = term.substr(lead.size());
    const std::size_t sep = rest.find(VALUE_SEP);
    if (sep == string_view::npos) return std::nullopt;
    // The end of the term decides, not the end of the whole expression, because the term may be
    // only the left half of a conjunction.
    return std::pair{rest.substr(0, sep), drop_close(rest.substr(sep + VALUE_SEP.size()), term)};
  };
  if (term.starts_with(RESOLVE_IN)) {
    if (const auto parts = split(RESOLVE_IN)) {
      if (const auto members = read_json_array(parts->second)) {
        for (const auto& [value, scenario] : scenarios(parts->first)) {
          if (holds_unknown_marker(value)) continue;  // equal to nothing written
          for (const Json& member : *members) {
            // One matching alternative is enough. This is plain JSON equality without coercion:
            // the text "5" does not equal the number 5.
            if (value == member) return true;
          }
        }
      }
    }
  }
  if (term.starts_with(RESOLVE_EQ)) {
    const auto parts = split(RESOLVE_EQ);
    if (!parts) return false;
    const auto expected = read_json(parts->second);
    if (!expected) return false;
    for (const auto& [value, scenario] : scenarios(parts->first)) {
      if (!holds_unknown_marker(value) && value == *expected) return true;
    }
  }
  return false;
}

void Evaluation::resolve_condition() {
  const std::size_t at = e_.find(CONJ);
  if (at == string_view::npos) {
    if (eval_resolve_condition(e_)) fire();
    return;
  }
  // A second term has to be an absent-property test. It is tried first because it needs only a
  // property lookup, while the resolve term walks the alternatives of a path.
  const auto absent = extract_not_has_prop(e_.substr(at + CONJ.size()));
  if (!absent || has_property(*absent)) return;
  if (eval_resolve_condition(e_.substr(0, at))) fire();
}

bool Evaluation::runtime_list() {
  if (e_.size() < 22 || !e_.starts_with(RUNTIME_LIST)) return false;
  const auto runtimes = read_string_set(drop_close(e_.substr(RUNTIME_LIST.size()), e_));
  if (!runtimes) return true;
  // The rule id affects the wording only; the list and the matching are the same for every rule
  // that uses this form.
  const std::string_view verdict =
      rule_.rule_id == "E2533" ? "is end-of-life and cannot be updated" : "is deprecated";
  for (const auto& [value, scenario] : scenarios("Properties.Runtime")) {
    if (!value.is_string() || !satisfiable(model_, scenario)) continue;
    const auto& runtime = value.get_ref<const std::string&>();
    if (!runtimes->contains(runtime)) continue;
    diagnostics::Diagnostic& d = fire(&scenario);
    d.message = fmt::format("Lambda runtime '{}' {}", runtime, verdict);
  }
  return true;
}

}  // namespace

bool satisfiable(const tm::SemanticModel& model, const ConditionScenario& scenario) {
  // With no conditions to contradict, or no condition model to ask, the scenario counts as
  // satisfiable and its findings are kept. The storage is tested before condition_model() is
  // called.
  if (scenario.empty() || !model.condition_model_storage) return true;
  return model.condition_model().is_satisfiable(scenario);
}

diagnostics::Diagnostic make_diag(const RuleDescriptor& rule, const tm::SemanticModel& model,
                                  string_view logical_id, string_view resource_type,
                                  const ConditionScenario* scenario) {
  // A rule without a path gives an empty view: the span lookup still runs with it, and
  // property_path is left unset on the builder.
  const string_view prop_path = rule.prop_path ? string_view(*rule.prop_path) : string_view();
  const template_model::SourceSpan span = tm::resource_span(model, logical_id, prop_path);
  diagnostics::RegisteredDiagnostic builder{rule.rule_id, rule.message};
  if (!logical_id.empty()) {
    builder.entity(diagnostics::Entity{std::string(logical_id), diagnostics::EntityType::Resource,
                                       std::string(resource_type)});
  }
  if (!span.is_none()) builder.location(span);
  if (rule.suggested_fix) builder.suggested_fix(*rule.suggested_fix);
  // An empty scenario is treated like none, so the finding gets no scenario map.
  if (scenario != nullptr && !scenario->empty()) {
    diagnostics::ScenarioMap map;
    for (auto& [name, value] : scenario->entries()) map.insert_or_assign(std::move(name), value);
    builder.condition_scenario(std::move(map));
  }
  if (!prop_path.empty()) builder.property_path(std::string(prop_path));
  return std::move(builder).build();
}

// Appends to findings and leaves earlier entries in place, so one list can collect the results of
// several rules.
void evaluate_rule(Findings& findings, const tm::SemanticModel& model, string_view logical_id,
                   string_view resource_type, const RuleDescriptor& rule) {
  Evaluation(findings, model, logical_id, resource_type, rule).run();
}

}  // namespace formwork::cel_engine

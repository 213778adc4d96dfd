/*
 * Judges the conditions of a template and reports those that are malformed, undefined, circular,
 * constant or redundant. The shape check walks the raw nodes of the Conditions section, while the
 * later checks ask a ready ConditionModel for its facts and turn them into findings with a span
 * looked up by path. The cycle filter works the other way round: it takes finished findings and
 * reads the cycle back out of their message text, so it depends on that wording. No check changes
 * the model or reads another's result, so the call order settles only the order of the findings.
 */
#include "formwork/template_model/checks/condition_checks.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "formwork/template_model/analyses/message.hpp"

namespace formwork::template_model::checks {

namespace {

using SV = std::string_view;

// A defect of these checks: no resource unless given, phase Parse.
ParseDefect defect(SV rule, std::string message, std::optional<std::string> resource,
                   std::optional<std::string> property_path, SourceSpan span) {
  return make_defect(rule, std::move(message), span, std::move(resource), std::move(property_path));
}

// Accepts 1 to 255 ASCII letters, digits, "_" or "&". An entry such as "Is-Prod" fails on the
// hyphen, and its body then gets no shape finding at all.
bool shape_checked_name(SV name) {
  if (name.empty() || name.size() > 255) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '&';
  });
}

const std::string& condition_function_list() {
  // Rendered on the first call and kept for the life of the process, so the returned reference
  // stays valid.
  static const std::string list =
      message::render_str_list({"Fn::And", "Fn::Equals", "Fn::Not", "Fn::Or"});
  return list;
}

// The detail of a body that is not a condition, or none when it is one.
std::optional<std::string> shape_detail(const Node& node) {
  auto got = [](SV what) { return fmt::format("must be one of {}, got {}", condition_function_list(), what); };
  switch (node.kind()) {
    case Node::Kind::Bool: return std::nullopt;
    case Node::Kind::Null: return got("null");
    case Node::Kind::Int:
    case Node::Kind::Float: return got("a number");
    case Node::Kind::String: return got("a string");
    case Node::Kind::Array: return got("a list");
    case Node::Kind::Object: {
      const auto& members = node.as_object()->members;
      if (members.empty()) return got("an object");
      // A function kept as plain data is judged by its only key; its arguments are not looked at.
      // {"Fn::Join": ...} gives "got 'Fn::Join'".
      if (members.size() == 1) {
        static constexpr SV ok[] = {"Fn::If", "Fn::Or", "Fn::And", "Fn::Not", "Condition", "Fn::Equals"};
        if (std::find(std::begin(ok), std::end(ok), SV(members[0].key)) != std::end(ok)) return std::nullopt;
        return got(fmt::format("'{}'", members[0].key));
      }
      // Keys are listed in authored order: members Fn::And and Foo give "declares 2: ['Fn::And',
      // 'Foo']", even though one of them alone would pass.
      std::string keys;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) keys += ", ";
        keys += fmt::format("'{}'", members[0 + i].key);
      }
      return fmt::format("must be a single condition function, but declares {}: [{}]", members.size(), keys);
    }
    case Node::Kind::Intrinsic: {
      const IntrinsicFn& fn = *node.as_intrinsic();
      if (fn.is<IntrinsicFn::And>() || fn.is<IntrinsicFn::Or>() || fn.is<IntrinsicFn::Not>() ||
          fn.is<IntrinsicFn::Equals>())
        return std::nullopt;
      if (const auto* ref = fn.get_if<IntrinsicFn::Ref>()) {
        // A Ref whose target begins with "Condition:" is a reference to another condition and
        // passes; a Ref to anything else falls through to the finding below.
        if (ref->target.size() >= 10 && SV(ref->target).starts_with("Condition:")) return std::nullopt;
      }
      return got("an intrinsic function");
    }
  }
  return std::nullopt;
}

// Names with two leading underscores are kept out of the undefined-reference findings, on either
// side of the reference.
bool synthetic_name(SV name) { return name.size() >= 2 && name.starts_with("__"); }

}  // namespace

void check_condition_shapes(const TemplateIR& ir, std::vector<ParseDefect>& out) {
  if (ir.conditions == NO_NODE || !ir.arena.contains(ir.conditions)) return;
  const Node::Object* section = ir.arena.node(ir.conditions).as_object();
  if (section == nullptr) return;
  for (const auto& entry : section->members) {
    if (!shape_checked_name(entry.key)) continue;
    auto detail = shape_detail(ir.arena.node(entry.value));
    if (!detail) continue;
    std::string path = fmt::format("{}/{}", "Conditions", entry.key);
    // Looked up before the call below, because that call moves `path` into the defect.
    SourceSpan span = span_at(ir.spans, path);
    out.push_back(defect("E8001", fmt::format("Condition {} {}", fmt::format("'{}'", entry.key), *detail),
                         std::nullopt, std::move(path), span));
  }
}

namespace {

// Whether `id` is one whole element of the " -> "-joined list (an id that itself holds
// " -> " is still found whole).
bool lists_member(std::string_view list, std::string_view id) {
  static constexpr SV sep = " -> ";
  if (id.empty()) return false;
  if (list == id) return true;
  // An id at either end has a separator on one side only, so the ends are tested apart from the
  // middle. In "A -> B -> C", A matches at the start, C at the end and B through " -> B -> ".
  // Demanding the separator keeps "Fn" from matching inside "Fn2 -> C".
  if (list.size() > id.size() + sep.size()) {
    if (list.starts_with(id) && list.substr(id.size()).starts_with(sep)) return true;
    if (list.ends_with(id) && list.substr(0, list.size() - id.size()).ends_with(sep)) return true;
  }
  std::string inner;
  inner.reserve(id.size() + 2 * sep.size());
  inner.append(sep).append(id).append(sep);
  return list.find(inner) != SV::npos;
}

}  // namespace

std::vector<ParseDefect> filter_cycle_findings(std::vector<ParseDefect> cycle_findings, bool sam_transform,
                                               const std::unordered_set<std::string>& serverless_ids) {
  // Without the transform, or with no serverless resource, the findings go back untouched and in
  // their order.
  if (!sam_transform || serverless_ids.empty()) return cycle_findings;
  static constexpr SV marker = "Circular dependency with [";
  static constexpr SV sep = " -> ";
  // Ids that hold the separator themselves cannot be found by splitting the list.
  std::vector<SV> odd_ids;
  // The views point into the strings of `serverless_ids`, which the caller keeps alive for the
  // whole call.
  for (const auto& id : serverless_ids)
    if (SV(id).find(sep) != SV::npos) odd_ids.emplace_back(id);
  std::vector<ParseDefect> kept;
  kept.reserve(cycle_findings.size());
  for (auto& d : cycle_findings) {
    // The resource a finding is attached to counts as well, even when the message has no readable
    // list.
    bool serverless = d.resource && serverless_ids.count(*d.resource);
    const SV msg = d.message;
    const std::size_t start = msg.find(marker);
    if (!serverless && start != SV::npos && msg.ends_with("]")) {
      // The text between the marker and the final bracket. "Circular dependency with [A -> B]" has
      // 33 characters and the marker 26, so 33 - 1 - 26 = 6 characters remain, "A -> B". The
      // length cannot wrap below zero, since the final "]" must lie behind the marker's "[".
      SV list = msg.substr(start + marker.size(), msg.size() - 1 - (start + marker.size()));
      for (SV id : odd_ids) {
        if (lists_member(list, id)) {
          serverless = true;
          break;
        }
      }
      while (!serverless) {
        const std::size_t pos = list.find(sep);
        // For the last element `pos` is npos and substr yields the whole rest, so it is compared
        // too before the loop breaks.
        if (serverless_ids.find(std::string(list.substr(0, pos))) != serverless_ids.end()) serverless = true;
        if (pos == SV::npos) break;
        list.remove_prefix(pos + sep.size());
      }
    }
    // `msg` and `list` view the message inside `d`, so the move has to come after their last use.
    if (!serverless) kept.push_back(std::move(d));
  }
  return kept;
}

void check_constant_equals(const conditions::ConditionModel& model, const SpanMap& spans,
                           std::vector<ParseDefect>& out) {
  // Gathers (condition name, constant result) pairs from all conditions first; the path built from
  // the name then serves both as the span lookup and as the finding's property path.
  std::vector<std::pair<std::string, bool>> found;
  for (const auto& [name, expr] : model.conditions())
    conditions::ConditionModel::find_tautological(expr, name, found);
  for (const auto& [name, value] : found) {
    std::string path = fmt::format("Conditions/{}", name);
    out.push_back(make_parse_defect_at(
        "W8003", fmt::format("Fn::Equals in condition '{}' will always return {}", name, value ? "True" : "False"),
        span_at(spans, path), path));
  }
}

void check_undefined_resource_conditions(std::vector<NamedCondition> resources,
                                         const conditions::ConditionModel& model, const SpanMap& spans,
                                         std::vector<ParseDefect>& out) {
  // `resources` is a by-value copy, so sorting leaves the caller's list alone. Entries with equal
  // names keep the order they came in.
  std::stable_sort(resources.begin(), resources.end(),
                   [](const NamedCondition& a, const NamedCondition& b) { return a.first < b.first; });
  for (const auto& [id, cond] : resources) {
    if (model.conditions().contains(cond)) continue;
    out.push_back(defect("E8002", fmt::format("Condition '{}' referenced by resource '{}' is not defined", cond, id),
                         id, std::nullopt, span_at(spans, fmt::format("Resources/{}", id))));
  }
}

void check_undefined_output_conditions(std::vector<NamedCondition> outputs,
                                       const conditions::ConditionModel& model, const SpanMap& spans,
                                       std::vector<ParseDefect>& out) {
  std::stable_sort(outputs.begin(), outputs.end(),
                   [](const NamedCondition& a, const NamedCondition& b) { return a.first < b.first; });
  for (const auto& [name, cond] : outputs) {
    if (model.conditions().contains(cond)) continue;
    // The output's name goes into the defect's resource field, and no property path is set.
    out.push_back(defect("E6005", fmt::format("Condition '{}' referenced by output '{}' is not defined", cond, name),
                         name, std::nullopt, span_at(spans, fmt::format("Outputs/{}", name))));
  }
}

void check_condition_references(const conditions::ConditionModel& model, const SpanMap& spans,
                                std::vector<ParseDefect>& out) {
  for (const auto& [cond, missing] : model.undefined_condition_refs()) {
    if (synthetic_name(cond) || synthetic_name(missing)) continue;
    out.push_back(defect("E8007", fmt::format("Condition '{}' references undefined condition '{}'", cond, missing),
                         std::nullopt, std::nullopt, span_at(spans, fmt::format("Conditions/{}", cond))));
  }
}

void check_condition_cycles(const conditions::ConditionModel& model, const SpanMap& spans,
                            std::vector<ParseDefect>& out) {
  for (const auto& cycle : model.detect_cycles()) {
    // An empty cycle has no front() to place the finding at, so it must be skipped.
    if (cycle.empty()) continue;
    std::string joined;
    for (std::size_t i = 0; i < cycle.size(); ++i) {
      if (i) joined += " -> ";
      joined += cycle[i];
    }
    // The whole cycle gives one finding, placed at its first name: B, C is reported as "B -> C" at
    // Conditions/B.
    out.push_back(defect("E9106", fmt::format("Circular dependency in conditions: {}", joined), std::nullopt,
                         std::nullopt, span_at(spans, fmt::format("Conditions/{}", cycle.front()))));
  }
}

void check_equivalent_conditions(const conditions::ConditionModel& model, const SpanMap& spans,
                                 std::vector<ParseDefect>& out) {
  // The finding sits on the second name of the pair: (A, B) reports at Conditions/B that B is
  // equivalent to A.
  for (const auto& [first, other] : model.detect_equivalent_conditions()) {
    out.push_back(defect("W9053",
                         fmt::format("Condition '{}' is equivalent to condition '{}' - consider consolidating",
                                     other, first),
                         std::nullopt, std::nullopt, span_at(spans, fmt::format("Conditions/{}", other))));
  }
}

}  // namespace formwork::template_model::checks

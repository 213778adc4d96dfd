// Checks of values written into resources: IAM role ARNs of the wrong shape, literal ARNs in
// "...Arn" properties, Fn::Sub without variables, dynamic references written with spaces,
// NoEcho parameters used in metadata, negative Fn::Select indexes and repeated items of
// unique-item lists.
#include <re2/re2.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <tuple>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/cel_engine/rules/shared_walks.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"
#include "formwork/template_model/model/made_texts.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

const re2::RE2& role_arn_re() {
  static const re2::RE2* const re = [] {
    auto* compiled = new re2::RE2(R"(^arn:(aws[a-zA-Z-]*)?:iam::\d{12}:role/[a-zA-Z_0-9+=,.@\-_/]+$)", re2::RE2::Quiet);
    if (!compiled->ok()) throw InternalFault("Invalid ARN_RE pattern");
    return compiled;
  }();
  return *re;
}

constexpr std::array<std::string_view, 7> UNIQUE_ITEM_PROPERTIES = {
    "Subnets",          "SubnetIds",           "SecurityGroups",         "SecurityGroupIds",
    "AvailabilityZones", "PlacementConstraints", "RequiresCompatibilities"};

bool is_unique_item_property(std::string_view name) {
  for (std::string_view p : UNIQUE_ITEM_PROPERTIES)
    if (p == name) return true;
  return false;
}

bool is_spaced_dynamic_reference(std::string_view text) {
  return text.find("resolve:") != std::string_view::npos && text.find("{{") != std::string_view::npos &&
         text.find("}}") != std::string_view::npos && text.find("{{resolve:") == std::string_view::npos;
}

// The dotted paths of the values a walk visits below one property value, each step kept as
// its parent and its key or index: the text of a path is made only for the value a finding
// names.
class SpacedRefPaths {
 public:
  // Starts the paths of one value over, keeping the room of the last.
  void reset() {
    steps_.clear();
    steps_.push_back(Step{kNone, {}, 0});
  }
  std::size_t root() const { return 0; }
  std::size_t key(std::size_t parent, std::string_view key) {
    steps_.push_back(Step{parent, key, 0});
    return steps_.size() - 1;
  }
  std::size_t index(std::size_t parent, std::size_t index) {
    steps_.push_back(Step{parent, {}, index + 1});
    return steps_.size() - 1;
  }
  // ".<step>..." below the value (empty for the value itself).
  std::string below(std::size_t at) const {
    std::vector<std::size_t> chain;
    for (std::size_t i = at; i != root(); i = steps_[i].parent) chain.push_back(i);
    std::string out;
    for (std::size_t i = chain.size(); i-- > 0;) {
      const Step& step = steps_[chain[i]];
      out += '.';
      if (step.index_plus_one == 0) {
        out += step.key;
      } else {
        out += std::to_string(step.index_plus_one - 1);
      }
    }
    return out;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Step {
    std::size_t parent;
    std::string_view key;
    std::size_t index_plus_one;  // 0 for a key step
  };
  std::vector<Step> steps_;
};

// The work lists of one walk, kept from one value to the next.
struct SpacedRefWalk {
  SpacedRefPaths paths;
  std::vector<std::pair<const ResolvedValue*, std::size_t>> pending;
  std::vector<std::tuple<const Json*, std::size_t, std::size_t>> written;
};

// A dynamic reference written with spaces in a property value: its path below the value and
// its text (the model's own, which outlives the evaluation).
struct SpacedRefHit {
  std::string below;
  const std::string* text;
};

// Strings of a property value at any depth, in its lists and maps whether the resolver kept
// them or they were written out in full, that are dynamic references written with spaces, in
// the order of their paths. A condition, a reference or a value only deployment knows is not
// entered.
std::vector<SpacedRefHit> spaced_references_in(const ResolvedValue& value, SpacedRefWalk& walk) {
  std::vector<SpacedRefHit> hits;
  SpacedRefPaths& paths = walk.paths;
  auto& pending = walk.pending;
  auto& written = walk.written;
  paths.reset();
  pending.emplace_back(&value, paths.root());
  while (!pending.empty()) {
    const auto [v, at] = pending.back();
    pending.pop_back();
    ++rules::t_walked_nodes;
    if (const auto* c = v->as<rv::Concrete>()) {
      written.emplace_back(&c->value(), at, 0);
    } else if (const auto* list = v->as<rv::List>()) {
      for (std::size_t i = list->items.size(); i-- > 0;) pending.emplace_back(list->items[i].get(), paths.index(at, i));
    } else if (const auto* map = v->as<rv::Map>()) {
      for (std::size_t i = map->entries.size(); i-- > 0;)
        pending.emplace_back(map->entries[i].value.get(), paths.key(at, map->entries[i].key));
    }
  }
  while (!written.empty()) {
    const auto [json, at, depth] = written.back();
    written.pop_back();
    ++rules::t_walked_nodes;
    if (json->is_string()) {
      const std::string& text = json->get_ref<const std::string&>();
      if (is_spaced_dynamic_reference(text)) hits.push_back(SpacedRefHit{paths.below(at), &text});
    } else if (depth < MAX_VALUE_DEPTH && json->is_array()) {
      for (std::size_t i = 0; i < json->size(); ++i) written.emplace_back(&(*json)[i], paths.index(at, i), depth + 1);
    } else if (depth < MAX_VALUE_DEPTH && json->is_object()) {
      for (auto it = json->begin(); it != json->end(); ++it)
        written.emplace_back(&it.value(), paths.key(at, it.key()), depth + 1);
    }
  }
  return hits;
}

}  // namespace

void check_iam_role_arns(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& row : ctx.cached.rule_tables.iam_role_arn_property_paths) {
    const std::string path = full_property_path(row.segments);
    for (const std::string& id : q::resources_of_type(model, row.resource_type)) {
      for (const auto& [text, scenario] : text_alternatives(model, id, path)) {
        if (re2::RE2::PartialMatch(text, role_arn_re())) continue;
        out.push_back(holding_under(
            make_resource_diagnostic("E3511", fmt::format("IAM Role ARN '{}' does not match expected pattern", text),
                                     model, id, path, "Use format: arn:aws:iam::123456789012:role/role-name"),
            scenario));
      }
    }
  }
}

namespace {

// A literal ARN of the template's own account; an AWS-owned ARN (account field "aws", such as
// a managed policy, or empty, such as a certificate template) is the same in every account and
// stays.
bool is_hardcoded_arn(std::string_view text) {
  if (!text.starts_with("arn:")) return false;
  std::size_t field = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size() && field < 5; ++i) {
    if (i == text.size() || text[i] == ':') {
      if (field == 4) {
        const std::string_view account = text.substr(start, i - start);
        return !account.empty() && account != "aws";
      }
      ++field;
      start = i + 1;
    }
  }
  return true;
}

}  // namespace

void check_hardcoded_arn_properties(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& entry : model.resources) {
    const std::string& id = entry.first;
    const auto& resource = entry.second;
    const auto judge = [&](std::string_view name) {
      if (!name.ends_with("Arn")) return;
      const std::string path = fmt::format("Properties.{}", name);
      // Each branch a condition can choose is read as if it were written directly.
      for (const auto& alternative : q::value_alternatives(model, id, path)) {
        if (!alternative.value) continue;
        const auto json = q::known_value_json(*alternative.value);
        if (!json || !json->is_string() || !is_hardcoded_arn(json->get_ref<const std::string&>())) continue;
        // Built from parameters or pseudo parameters (Ref, Fn::Sub, Fn::Join): what the rule asks for.
        const auto branch = q::scenario_source_path(model, id, path, alternative.scenario);
        if (q::is_from_intrinsic(model, id, branch ? std::string_view(*branch) : std::string_view(path))) continue;
        out.push_back(holding_under(
            make_resource_diagnostic(
                "W9002", fmt::format("Property '{}' has a hardcoded ARN - use Ref, GetAtt, or a parameter instead", name),
                model, id, path),
            alternative.scenario));
      }
    };
    // Under a whole-Properties Fn::If, each name a branch writes.
    if (q::properties_chosen_by_condition(model, id)) {
      for (const std::string& name : q::chosen_property_names(model, id)) judge(name);
      continue;
    }
    for (const auto& [name, value] : resource.properties)
      if (value) judge(name);
  }
}

void check_redundant_subs(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& transform : model.transforms())
    if (transform == "AWS::Serverless-2016-10-31") return;
  for (const auto& [id, resource] : model.resources) {
    // An Fn::Sub inside a branch is there only where its branch is chosen.
    for (const std::string& path : resource.diagnostics->redundant_subs) {
      const auto branch = q::source_path_branch(model, id, path);
      if (!branch) continue;
      out.push_back(holding_under(
          make_resource_diagnostic("W1020", "Fn::Sub isn't needed because there are no variables", model, id, path),
          branch->scenario));
    }
  }
}

void check_spaced_dynamic_references(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  SpacedRefWalk walk;
  // A value many resources hold (a serverless global) is walked once; each holder gets the
  // findings at its own paths.
  rules::SharedWalks<std::vector<SpacedRefHit>> answers;
  const auto walk_value = [&walk](const ResolvedValue& v) { return spaced_references_in(v, walk); };
  for (const auto& [id, resource] : model.resources) {
    for (const auto& [name, value] : resource.properties) {
      if (!value) continue;
      for (const SpacedRefHit& hit : answers.answer(value, walk_value)) {
        out.push_back(make_resource_diagnostic(
            "W1053",
            fmt::format("'{}' has spaces and will not be resolved as a dynamic reference. Remove spaces from "
                        "'{{{{resolve:...}}}}'",
                        *hit.text),
            model, id, fmt::format("Properties.{}{}", name, hit.below), "Remove spaces from the dynamic reference"));
      }
    }
  }
  // A text a function makes from values Fn::If chooses, once per choice of branches.
  for (const auto& made : q::made_texts_in_branches(model)) {
    if (!is_spaced_dynamic_reference(*made.text)) continue;
    out.push_back(holding_under(
        make_resource_diagnostic("W1053",
                                 fmt::format("'{}' has spaces and will not be resolved as a dynamic reference. Remove "
                                             "spaces from '{{{{resolve:...}}}}'",
                                             *made.text),
                                 model, made.logical_id, made.path, "Remove spaces from the dynamic reference"),
        made.scenario));
  }
}

void check_no_echo_in_metadata(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for_each_resource_edge(model, [&](const std::string& id, const auto&, const template_model::graph::Edge& edge) {
    const std::string_view target = edge.target;
    const std::string_view source = edge.source_path;
    if (source.size() < 8 || !source.starts_with("Metadata")) return;
    const auto* parameter = model.parameters.find(target);
    if (parameter == nullptr || !parameter->no_echo) return;
    out.push_back(make_resource_diagnostic("W2010",
                                           fmt::format("Don't use 'NoEcho' parameter '{}' in resource metadata", target),
                                           model, id, source,
                                           "Move the parameter reference out of Metadata or remove NoEcho"));
  });
}

namespace {

constexpr std::string_view NEGATIVE_SELECT_MESSAGE = "Fn::Select index must be a non-negative integer";

// Calls `f(path)` for each Fn::Select of the list whose index is below zero.
template <class F>
void for_each_negative_select(const std::vector<template_model::model::SelectIndex>& selects, F&& f) {
  for (const auto& select : selects) {
    if (select.index < 0) f(std::string_view(select.path));
  }
}

}  // namespace

void check_negative_select_indexes(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& entry : model.resources) {
    const std::string& id = entry.first;
    const auto& resource = entry.second;
    for_each_negative_select(resource.diagnostics->select_indexes, [&](std::string_view path) {
      out.push_back(make_resource_diagnostic("F1050", std::string(NEGATIVE_SELECT_MESSAGE), model, id, path));
    });
  }
  for_each_negative_select(model.output_select_indexes, [&](std::string_view path) {
    out.push_back(make_resource_diagnostic("F1050", std::string(NEGATIVE_SELECT_MESSAGE), model, "", path));
  });
}

namespace {

// Whether two items of the list are the same value (compared as their JSON text).
bool has_repeated_item(const Json& items) {
  std::unordered_set<std::string> seen;
  for (const Json& item : items)
    if (!seen.insert(item.dump()).second) return true;
  return false;
}

// The finding on each alternative of a list that conditions choose with a repeated item.
void check_chosen_unique_item_list(const SemanticModel& model, const std::string& id, std::string_view name,
                                   Findings& out) {
  const std::string path = fmt::format("Properties.{}", name);
  for (const q::ChosenList& list : q::chosen_list_alternatives(model, id, path)) {
    if (!has_repeated_item(list.items)) continue;
    out.push_back(holding_under(
        make_resource_diagnostic("W9007", fmt::format("Array property '{}' contains duplicate values", name), model,
                                 id, path),
        list.scenario));
  }
}

}  // namespace

void check_unique_item_lists(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& [id, resource] : model.resources) {
    if (q::properties_chosen_by_condition(model, id)) {
      for (std::string_view name : UNIQUE_ITEM_PROPERTIES) check_chosen_unique_item_list(model, id, name, out);
      continue;
    }
    for (const auto& [name, stored] : resource.properties) {
      if (!is_unique_item_property(name)) continue;
      const std::string path = fmt::format("Properties.{}", name);
      rv::ResolvedValuePtr value = q::resolve_deep(model, id, path);
      if (!value) value = q::resolve(model, id, path);
      if (!value) continue;
      if (q::holds_conditional(*value)) {
        check_chosen_unique_item_list(model, id, name, out);
        continue;
      }
      std::size_t count = 0;
      if (const auto* c = value->as<rv::Concrete>()) {
        if (c->value().is_array()) count = c->value().size();
      } else if (const auto* list = value->as<rv::List>()) {
        count = list->items.size();
      }
      if (count < 2) continue;
      std::vector<std::string> identities;
      identities.reserve(count);
      bool known = true;
      for (std::size_t i = 0; i < count && known; ++i) {
        auto identity = q::value_identity(model, id, fmt::format("{}.{}", path, i));
        if (!identity) known = false;
        else identities.push_back(std::move(*identity));
      }
      if (!known) continue;
      std::unordered_set<std::string_view> seen;
      for (const std::string& identity : identities) {
        if (seen.insert(identity).second) continue;
        out.push_back(make_resource_diagnostic(
            "W9007", fmt::format("Array property '{}' contains duplicate values", name), model, id, path));
        break;
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra

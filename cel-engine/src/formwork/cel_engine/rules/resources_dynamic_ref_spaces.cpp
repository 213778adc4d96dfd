// Dynamic references written with spaces inside their braces.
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

}  // namespace formwork::cel_engine::rules::resources_extra

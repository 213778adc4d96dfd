#include "formwork/expansion_check/condition_variants.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::expansion_check {

namespace {

namespace tm = formwork::template_model;

std::vector<std::string> split_dots(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('.', start), path.size());
    out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool is_index(std::string_view s) {
  return !s.empty() && s.size() < 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_intrinsic(const Json& v) {
  if (!v.is_object() || v.size() != 1) return false;
  const std::string& key = v.begin().key();
  return key == "Ref" || key == "Condition" || key.starts_with("Fn::");
}

// One step of the walk down a property path: the node reached and whether it is a list item.
struct Step {
  Json* node;
  bool item;
};

// The nodes from Properties.<key> down to the deepest prefix of `segments` (after "Properties")
// the template holds; a key may itself hold dots, so the longest run of segments that names a
// member is taken.
std::vector<Step> walk(Json& properties, const std::vector<std::string>& segments) {
  std::vector<Step> out;
  Json* node = &properties;
  std::size_t i = 0;
  while (i < segments.size()) {
    if (!out.empty() && is_intrinsic(*node)) break;
    if (node->is_object()) {
      std::size_t taken = 0;
      std::string key;
      for (std::size_t j = segments.size(); j > i && taken == 0; --j) {
        std::string joined;
        for (std::size_t k = i; k < j; ++k) joined += (k > i ? "." : "") + segments[k];
        if (node->contains(joined)) {
          taken = j - i;
          key = std::move(joined);
        }
      }
      if (taken == 0) break;
      node = &(*node)[key];
      out.push_back({node, false});
      i += taken;
    } else if (node->is_array() && is_index(segments[i]) && std::stoul(segments[i]) < node->size()) {
      node = &(*node)[std::stoul(segments[i])];
      out.push_back({node, true});
      ++i;
    } else {
      break;
    }
  }
  return out;
}

Json no_value() {
  Json v = Json::object();
  v["Ref"] = "AWS::NoValue";
  return v;
}

Json chosen(const std::string& condition, Json when_true, Json when_false) {
  Json args = Json::array();
  args.push_back(condition);
  args.push_back(std::move(when_true));
  args.push_back(std::move(when_false));
  Json v = Json::object();
  v["Fn::If"] = std::move(args);
  return v;
}

bool taken_name(const Json& doc, const std::string& name) {
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.value().is_object() && it.value().contains(name)) return true;
  return false;
}

}  // namespace

std::string_view shape_text(VariantShape shape) {
  switch (shape) {
    case VariantShape::Value: return "value";
    case VariantShape::Swapped: return "swapped";
    case VariantShape::Item: return "item";
    case VariantShape::EntityCondition: return "entity";
    case VariantShape::BesideParameter: return "beside-parameter";
    case VariantShape::WholeProperties: return "whole-properties";
    case VariantShape::Joined: return "joined";
  }
  return "?";
}

std::optional<Variant> condition_variant(std::string_view text, const VariantTarget& target, VariantShape wanted) {
  auto built = tm::model::SemanticModel::parse(text, {});
  if (!built) return std::nullopt;
  Json doc = tm::model::authored_template_json(**built);
  if (!doc.is_object() || doc.contains("Transform")) return std::nullopt;
  if (doc.contains("Conditions") && !(doc["Conditions"].is_object() && doc["Conditions"].empty())) return std::nullopt;
  if (target.section != "Resources" && target.section != "Outputs") return std::nullopt;
  if (!doc.contains(target.section) || !doc[target.section].is_object() ||
      !doc[target.section].contains(target.entity))
    return std::nullopt;
  Json& entity = doc[target.section][target.entity];
  if (!entity.is_object() || entity.contains("Condition")) return std::nullopt;

  std::string condition = "ProbeCondition";
  std::string parameter = "ProbeChoice";
  std::string beside = "ProbeValue";
  for (int n = 2; taken_name(doc, condition) || taken_name(doc, parameter) || taken_name(doc, beside); ++n) {
    condition = fmt::format("ProbeCondition{}", n);
    parameter = fmt::format("ProbeChoice{}", n);
    beside = fmt::format("ProbeValue{}", n);
  }

  const bool only_where_it_applies = wanted == VariantShape::BesideParameter ||
                                     wanted == VariantShape::WholeProperties || wanted == VariantShape::Joined;
  Variant out;
  out.shape = VariantShape::EntityCondition;
  const auto segments = split_dots(target.path);
  if (wanted != VariantShape::EntityCondition && target.section == "Resources" && segments.size() >= 2 &&
      segments[0] == "Properties" && entity.contains("Properties") && entity["Properties"].is_object()) {
    Json& properties = entity["Properties"];
    const auto steps = walk(properties, {segments.begin() + 1, segments.end()});
    if (!steps.empty()) {
      Json* node = steps.back().node;
      switch (wanted) {
        case VariantShape::BesideParameter: {
          if (!node->is_string() && !node->is_number() && !node->is_boolean()) return std::nullopt;
          Json ref = Json::object();
          ref["Ref"] = beside;
          *node = chosen(condition, std::move(*node), std::move(ref));
          out.shape = wanted;
          break;
        }
        case VariantShape::WholeProperties: {
          Json without = properties;
          for (auto it = properties.begin(); it != properties.end(); ++it)
            if (&it.value() == steps.front().node) without.erase(it.key());
          properties = chosen(condition, std::move(properties), std::move(without));
          out.shape = wanted;
          break;
        }
        case VariantShape::Joined: {
          if (!node->is_string()) return std::nullopt;
          Json items = Json::array();
          items.push_back(chosen(condition, *node, *node));
          Json args = Json::array();
          args.push_back(",");
          args.push_back(std::move(items));
          Json join = Json::object();
          join["Fn::Join"] = std::move(args);
          *node = std::move(join);
          out.shape = wanted;
          break;
        }
        default: {
          out.shape = wanted == VariantShape::Swapped ? VariantShape::Swapped : VariantShape::Value;
          if (wanted == VariantShape::Item) {
            const auto item = std::find_if(steps.rbegin(), steps.rend(), [](const Step& s) { return s.item; });
            if (item != steps.rend()) {
              node = item->node;
              out.shape = VariantShape::Item;
            } else if (node->is_array() && !node->empty()) {
              node = &(*node)[0];
              out.shape = VariantShape::Item;
            }
          }
          Json value = std::move(*node);
          *node = out.shape == VariantShape::Swapped ? chosen(condition, no_value(), std::move(value))
                                                      : chosen(condition, std::move(value), no_value());
        }
      }
    }
  }
  if (out.shape == VariantShape::EntityCondition) {
    if (only_where_it_applies) return std::nullopt;
    entity["Condition"] = condition;
  }

  if (!doc.contains("Parameters") || !doc["Parameters"].is_object()) doc["Parameters"] = Json::object();
  Json param = Json::object();
  param["Type"] = "String";
  param["Default"] = "on";
  doc["Parameters"][parameter] = std::move(param);
  if (out.shape == VariantShape::BesideParameter) {
    Json value_param = Json::object();
    value_param["Type"] = "String";
    doc["Parameters"][beside] = std::move(value_param);
  }
  Json ref = Json::object();
  ref["Ref"] = parameter;
  Json equals_args = Json::array();
  equals_args.push_back(std::move(ref));
  equals_args.push_back("on");
  Json equals = Json::object();
  equals["Fn::Equals"] = std::move(equals_args);
  doc["Conditions"] = Json::object();
  doc["Conditions"][condition] = std::move(equals);
  out.text = doc.dump(2);
  return out;
}

VariantPlan plan_variants(const std::vector<NamedTemplate>& plain, std::size_t per_rule, std::size_t max_resources) {
  struct Candidate {
    const NamedTemplate* source;
    VariantTarget target;
    bool property;  // the path holds a value to wrap
  };
  VariantPlan plan;
  std::map<std::string, std::vector<Candidate>> candidates;
  for (const auto& t : plain) {
    auto built = tm::model::SemanticModel::parse(t.text, {});
    if (!built) {
      plan.skipped.push_back(t.fixture + ": the template cannot be read");
      continue;
    }
    const Json& doc = tm::model::authored_template_json(**built);
    if (!doc.is_object() || !doc.contains("Resources") || !doc["Resources"].is_object() ||
        doc["Resources"].empty()) {
      plan.skipped.push_back(t.fixture + ": no resources");
      continue;
    }
    if (doc.contains("Transform")) {
      plan.skipped.push_back(t.fixture + ": the template declares a transform");
      continue;
    }
    if (doc["Resources"].size() > max_resources) {
      plan.skipped.push_back(fmt::format("{}: {} resources (more than {})", t.fixture, doc["Resources"].size(),
                                         max_resources));
      continue;
    }
    std::string error;
    const auto findings = findings_in_both_engines(t.text, error);
    if (!error.empty()) {
      plan.skipped.push_back(t.fixture + ": the validation fails: " + error);
      continue;
    }
    // The first finding of each rule in this template, one with a value to wrap preferred.
    std::map<std::string, Candidate> first;
    for (const auto& f : findings) {
      plan.rules.try_emplace(f.rule, "only findings with no resource or output (a parameter, a mapping, the template)");
      if (f.section != "Resources" && f.section != "Outputs") continue;
      const auto it = first.find(f.rule);
      if (it != first.end() && it->second.property) continue;
      VariantTarget target{f.section, f.entity, f.path == "-" ? "" : f.path};
      const auto made = condition_variant(t.text, target, VariantShape::Value);
      if (!made) continue;
      Candidate c{&t, std::move(target), made->shape != VariantShape::EntityCondition};
      if (it == first.end())
        first.emplace(f.rule, std::move(c));
      else if (c.property)
        it->second = std::move(c);
    }
    for (auto& [rule, c] : first) candidates[rule].push_back(std::move(c));
  }
  static constexpr VariantShape kTurns[] = {VariantShape::Value, VariantShape::Swapped, VariantShape::Item};
  for (auto& [rule, list] : candidates) {
    std::stable_partition(list.begin(), list.end(), [](const Candidate& c) { return c.property; });
    std::size_t turn = 0;
    for (std::size_t i = 0; i < list.size() && i < per_rule; ++i) {
      const auto& c = list[i];
      const VariantShape wanted = c.property ? kTurns[turn++ % 3] : VariantShape::EntityCondition;
      auto made = condition_variant(c.source->text, c.target, wanted);
      if (!made) continue;
      plan.variants.push_back({fmt::format("{}@{}/{}", c.source->fixture, rule, shape_text(made->shape)), rule,
                               made->shape, std::move(made->text)});
    }
    static constexpr VariantShape kBranchForms[] = {VariantShape::BesideParameter, VariantShape::WholeProperties,
                                                    VariantShape::Joined};
    for (const VariantShape shape : kBranchForms) {
      for (std::size_t i = 0; i < list.size() && i < per_rule && list[i].property; ++i) {
        auto made = condition_variant(list[i].source->text, list[i].target, shape);
        if (!made) continue;
        plan.variants.push_back({fmt::format("{}@{}/{}", list[i].source->fixture, rule, shape_text(shape)), rule,
                                 shape, std::move(made->text)});
        break;
      }
    }
    plan.rules[rule] = list.front().property ? "" : "no property path: only its resource's or output's Condition varies";
  }
  return plan;
}

}  // namespace formwork::expansion_check

#include "formwork/rego_engine/builtins/conditions.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;
namespace rv = template_model::resolver;

namespace {

constexpr std::string_view OUTPUT_PREFIX = "__output__";
constexpr std::string_view PROPERTIES_PREFIX = "Properties.";

NativeResult boolean(bool b) { return NativeResult::of(rego::Value::boolean(b)); }

std::string false_branch_detail(const Assumptions& assumptions, std::string_view condition) {
  std::string status;
  for (const auto& [name, truth] : assumptions) {
    if (name == condition) continue;
    if (!status.empty()) status += " and ";
    status += fmt::format("condition '{}' is {}", name, truth ? "True" : "False");
  }
  if (status.empty()) return fmt::format("When setting condition '{}' to False from current status True", condition);
  return fmt::format("When setting condition '{}' to False. Where existing status for {}", condition, status);
}

}  // namespace

void collect_unreachable_branches(const model::SemanticModel& m, std::string_view logical_id,
                                  const ResolvedValue& value, std::string_view path, const Assumptions& assumptions,
                                  std::vector<rego::Value>& out) {
  const auto& conditions = m.condition_model();
  using Shared = std::shared_ptr<const Assumptions>;
  // A frame walks a value, or first decides a branch of an Fn::If (the condition and the
  // branch taken) and then walks it. Frames are taken last in, first out, so pushing a
  // conditional's false branch before its true branch finishes the true branch first.
  struct Frame {
    const ResolvedValue* value;
    std::string path;
    Shared assumptions;
    const std::string* condition = nullptr;  // set for a branch still to be decided
    bool taken = false;
  };
  std::vector<Frame> stack;
  stack.push_back({&value, std::string(path), std::make_shared<const Assumptions>(assumptions)});
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    if (f.condition != nullptr) {
      const std::string& c = *f.condition;
      auto extended = std::make_shared<Assumptions>(*f.assumptions);
      extended->emplace_back(c, f.taken);
      if (conditions.is_satisfiable(*extended)) {
        f.assumptions = std::move(extended);
      } else if (conditions.is_satisfiable(Assumptions{{c, f.taken}})) {
        Json finding = Json::object();
        finding["resourceId"] = logical_id;
        finding["path"] = f.path;
        finding["message"] = f.taken ? fmt::format("['Fn::If', 1] is not reachable. When setting condition '{}' to True", c)
                                     : fmt::format("['Fn::If', 2] is not reachable. {}", false_branch_detail(*f.assumptions, c));
        out.push_back(json_to_value(finding));
      } else {
        f.assumptions = std::move(extended);
      }
      f.condition = nullptr;
    }
    const ResolvedValue& v = *f.value;
    if (const auto* l = v.as<rv::List>()) {
      for (std::size_t i = l->items.size(); i-- > 0;) {
        stack.push_back({l->items[i].get(), f.path + "." + std::to_string(i), f.assumptions});
      }
    } else if (const auto* map = v.as<rv::Map>()) {
      for (auto it = map->entries.rbegin(); it != map->entries.rend(); ++it) {
        stack.push_back({it->value.get(), f.path + "." + it->key, f.assumptions});
      }
    } else if (const auto* c = v.as<rv::Conditional>()) {
      if (!model::condition_is_valid_for_reachability(m, c->condition)) {
        stack.push_back({c->if_false.get(), f.path + ".Fn::If.2", f.assumptions});
        stack.push_back({c->if_true.get(), f.path + ".Fn::If.1", f.assumptions});
      } else {
        stack.push_back({c->if_false.get(), f.path + ".Fn::If.2", f.assumptions, &c->condition, false});
        stack.push_back({c->if_true.get(), f.path + ".Fn::If.1", f.assumptions, &c->condition, true});
      }
    }
  }
}

NativeResult conjunction_implies(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  if (args[2].is_null()) return boolean(true);
  Assumptions assignment;
  for (std::size_t i : {std::size_t{2}, std::size_t{0}, std::size_t{1}}) {
    if (args[i].is_null()) continue;
    if (!args[i].is_string()) return not_a_string();
    assignment.emplace_back(args[i].as_string(), i != 2);
  }
  return boolean(!m->condition_model().is_satisfiable(assignment));
}

NativeResult conditions_compatible(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto condition_of = [&](std::string_view id) -> std::optional<std::string> {
    const auto* r = model::resource(*m, id);
    return r != nullptr ? r->condition : std::nullopt;
  };
  return boolean(m->condition_model().resources_compatible(condition_of((*t)[0]), condition_of((*t)[1])));
}

NativeResult property_can_be_absent(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return boolean(false);
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto [id, path] = *t;
  const std::string_view key = path.starts_with(PROPERTIES_PREFIX) ? path.substr(PROPERTIES_PREFIX.size()) : path;
  const auto* r = model::resource(*m, id);
  if (r == nullptr || r->properties.find(key) == nullptr) return boolean(true);
  const auto list = model::resolve_scenarios_json_shared(*m, id, path);
  if (list == nullptr || list->items.empty()) return boolean(true);
  for (const auto& s : list->items) {
    if (s.first.is_null()) return boolean(true);
  }
  return boolean(false);
}

NativeResult unreachable_if_branches(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::of(rego::Value::array({}));
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  const std::string_view name = (*t)[0];
  std::vector<rego::Value> out;
  if (name.starts_with(OUTPUT_PREFIX)) {
    const std::string_view output_name = name.substr(OUTPUT_PREFIX.size());
    if (const auto* o = m->outputs.find(output_name); o != nullptr && o->value != nullptr) {
      Assumptions start;
      if (o->condition) start.emplace_back(*o->condition, true);
      collect_unreachable_branches(*m, "", *o->value, fmt::format("Outputs/{}/Value", output_name), start, out);
    }
  } else if (const auto* r = model::resource(*m, name)) {
    Assumptions start;
    if (r->condition) start.emplace_back(*r->condition, true);
    for (const auto& [property, value] : r->properties) {
      if (value == nullptr) continue;
      collect_unreachable_branches(*m, name, *value, std::string(PROPERTIES_PREFIX) + property, start, out);
    }
  }
  return NativeResult::of(rego::Value::array(std::move(out)));
}

}  // namespace formwork::rego_engine::builtins

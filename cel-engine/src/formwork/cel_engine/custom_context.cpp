// The context of one caller-rule run, the conversions of values into CEL, the judgement of
// a run and the finding of a rule that fired.
#include <fmt/format.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formwork/cel_engine/custom_rules.hpp"
#include "formwork/common/json.hpp"
#include "formwork/diagnostics/finding_text_bound.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/resolver/decided_branch.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/resolver/shared_identity.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"
#include "formwork/validation_engine/engine/caller_allowance.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include "formwork/validation_engine/engine/findings.hpp"

namespace formwork::cel_engine {

namespace {

using template_model::resolver::ResolvedValue;
using ValidationError = validation_engine::engine::ValidationError;

thread_local std::uint64_t g_converted_json_nodes = 0;

cel::Value json_scalar(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean: return cel::Value::boolean(j.get<bool>());
    case Json::value_t::number_integer: return cel::Value::integer(j.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return cel::Value::integer(static_cast<std::int64_t>(u));
      return cel::Value::dbl(static_cast<double>(u));
    }
    case Json::value_t::number_float: return cel::Value::dbl(j.get<double>());
    case Json::value_t::string: return cel::Value::string(j.get_ref<const std::string&>());
    default: return cel::Value::null();
  }
}

bool is_container(const Json& j) { return j.is_array() || j.is_object(); }

// Post-order over an explicit stack: no recursion on the value's depth.
cel::Value convert_json(const Json& root) {
  struct Frame {
    const Json* json;
    Json::const_iterator it;
    std::vector<cel::Value> items;
    std::shared_ptr<cel::MapValue> map;
  };
  ++g_converted_json_nodes;
  if (!is_container(root)) return json_scalar(root);
  std::vector<Frame> stack;
  auto open = [&stack](const Json& j) {
    Frame f{&j, j.cbegin(), {}, nullptr};
    if (j.is_array()) f.items.reserve(j.size());
    else f.map = std::make_shared<cel::MapValue>();
    stack.push_back(std::move(f));
  };
  auto add = [](Frame& f, cel::Value v) {
    if (f.map) f.map->insert(cel::Value::string(f.it.key()), std::move(v));
    else f.items.push_back(std::move(v));
    ++f.it;
  };
  open(root);
  for (;;) {
    Frame& top = stack.back();
    if (top.it != top.json->cend()) {
      const Json& child = *top.it;
      ++g_converted_json_nodes;
      if (is_container(child)) open(child);
      else add(top, json_scalar(child));
      continue;
    }
    cel::Value done = top.map ? cel::Value::map(std::move(top.map)) : cel::Value::list(std::move(top.items));
    stack.pop_back();
    if (stack.empty()) return done;
    add(stack.back(), std::move(done));
  }
}

using template_model::resolved_value::ConditionScenario;

// Conversions made in one call, by the value converted: a value shared by several parents (or by
// both branches of a Fn::If) is converted once.
using ConvertedValues = std::unordered_map<const ResolvedValue*, cel::Value>;

cel::Value convert_resolved(const ResolvedValue& root_in, const ConditionScenario& chosen, ConvertedValues& memo);

// The value a rule sees in place of a resolved value: a Conditional whose condition the chosen
// scenario sets is that branch; one it leaves open stays a Conditional (never its true side).
const ResolvedValue* through_conditionals(const ResolvedValue* v, const ConditionScenario& chosen) {
  return template_model::resolver::decided_branch(v, chosen);
}

cel::Value resolved_leaf(const ResolvedValue& v, const ConditionScenario& chosen, ConvertedValues& memo) {
  using namespace template_model::resolver;
  if (const auto* c = v.as<Concrete>()) {
    const std::uint64_t counted = g_converted_json_nodes;
    cel::Value out = convert_json(c->value());
    g_converted_json_nodes = counted;  // only the rule-input document is counted
    return out;
  }
  if (const auto* e = v.as<Enum>()) {
    for (const auto& candidate : e->variants)
      if (candidate->is<Concrete>()) return resolved_leaf(*candidate, chosen, memo);
    return cel::Value::null();
  }
  if (const auto* r = v.as<Reference>()) return cel::Value::string(r->target);
  if (const auto* c = v.as<Conditional>()) {
    // Both branches, marked as the rule-input document marks them. Recursive on the nesting of
    // Fn::If, which the resolver bounds.
    auto map = std::make_shared<cel::MapValue>();
    map->insert(cel::Value::string("__conditional"), cel::Value::string(c->condition));
    map->insert(cel::Value::string("__if_true"), convert_resolved(*c->if_true, chosen, memo));
    map->insert(cel::Value::string("__if_false"), convert_resolved(*c->if_false, chosen, memo));
    return cel::Value::map(std::move(map));
  }
  return cel::Value::null();  // Dynamic, TypedDynamic
}

// Lists and maps over an explicit stack; a value shared by several parents is converted once
// (CEL values share their payloads too).
cel::Value convert_resolved(const ResolvedValue& root_in, const ConditionScenario& chosen, ConvertedValues& memo) {
  using namespace template_model::resolver;
  struct Frame {
    const ResolvedValue* value;
    std::size_t next = 0;
    std::vector<cel::Value> items;
  };
  std::vector<Frame> stack;
  auto child_count = [](const ResolvedValue* v) {
    if (const auto* l = v->as<List>()) return l->items.size();
    return v->as<Map>()->entries.size();
  };
  auto child_at = [&chosen](const ResolvedValue* v, std::size_t i) {
    if (const auto* l = v->as<List>()) return through_conditionals(l->items[i].get(), chosen);
    return through_conditionals(v->as<Map>()->entries[i].value.get(), chosen);
  };
  auto finish = [](Frame& f) {
    if (f.value->is<List>()) return cel::Value::list(std::move(f.items));
    // A key written twice keeps its first position and its last value.
    const auto& entries = f.value->as<Map>()->entries;
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < entries.size(); ++i) last[entries[i].key] = i;
    auto map = std::make_shared<cel::MapValue>();
    for (std::size_t i = 0; i < entries.size(); ++i)
      map->insert(cel::Value::string(entries[i].key), f.items[last[entries[i].key]]);
    return cel::Value::map(std::move(map));
  };
  const ResolvedValue* root = through_conditionals(&root_in, chosen);
  if (auto hit = memo.find(root); hit != memo.end()) return hit->second;
  if (!root->is<List>() && !root->is<Map>()) return memo.emplace(root, resolved_leaf(*root, chosen, memo)).first->second;
  stack.push_back(Frame{root});
  for (;;) {
    Frame& top = stack.back();
    if (top.next < child_count(top.value)) {
      const ResolvedValue* child = child_at(top.value, top.next);
      if (auto hit = memo.find(child); hit != memo.end()) {
        top.items.push_back(hit->second);
        ++top.next;
      } else if (child->is<List>() || child->is<Map>()) {
        stack.push_back(Frame{child});
      } else {
        top.items.push_back(memo.emplace(child, resolved_leaf(*child, chosen, memo)).first->second);
        ++top.next;
      }
      continue;
    }
    cel::Value done = finish(top);
    const ResolvedValue* finished = top.value;
    stack.pop_back();
    memo.emplace(finished, done);
    if (stack.empty()) return done;
    stack.back().items.push_back(std::move(done));
    ++stack.back().next;
  }
}

// The marker form of resolved values, as the rule-input document writes a resource's properties
// (see resolved_json.hpp), made as CEL values: a value the model holds in many places (a
// serverless global that every function takes) is converted once, and all its places hold the
// one CEL value, where the document holds a copy in each.
class MarkerValues {
 public:
  cel::Value of(const template_model::resolver::ResolvedValuePtr& p) {
    if (!p) return cel::Value::null();
    const void* key = template_model::resolver::shared_identity(p);
    if (key == nullptr) return convert(*p);
    if (auto hit = shared_.find(key); hit != shared_.end()) return hit->second;
    cel::Value made = convert(*p);
    shared_.emplace(key, made);
    return made;
  }

 private:
  static cel::Value text(std::string_view s) { return cel::Value::string(std::string(s)); }

  // A map of the entries in their order.
  static cel::Value map_of(std::initializer_list<std::pair<std::string_view, cel::Value>> entries) {
    auto map = std::make_shared<cel::MapValue>();
    for (const auto& [key, value] : entries) map->insert(text(key), value);
    return cel::Value::map(std::move(map));
  }

  // Recursive on the resolved value's nesting, which the resolver bounds; a concrete value's
  // JSON is converted over its own stack.
  cel::Value convert(const ResolvedValue& v) {
    using namespace template_model::resolver;
    ++g_converted_json_nodes;
    switch (v.kind()) {
      case ValueKind::Concrete:
        --g_converted_json_nodes;  // counted by the JSON conversion
        return convert_json(v.as<Concrete>()->value());
      case ValueKind::List: {
        std::vector<cel::Value> items;
        items.reserve(v.as<List>()->items.size());
        for (const auto& item : v.as<List>()->items) items.push_back(of(item));
        return cel::Value::list(std::move(items));
      }
      case ValueKind::Map: {
        // A key written twice keeps its first position and its last value.
        const auto& entries = v.as<Map>()->entries;
        std::unordered_map<std::string_view, std::size_t> last;
        for (std::size_t i = 0; i < entries.size(); ++i) last[entries[i].key] = i;
        auto map = std::make_shared<cel::MapValue>();
        for (const auto& e : entries) {
          const std::size_t at = last[e.key];
          if (map->find(std::string_view(e.key)) == nullptr) map->insert(text(e.key), of(entries[at].value));
        }
        return cel::Value::map(std::move(map));
      }
      case ValueKind::Enum: {
        std::vector<cel::Value> items;
        items.reserve(v.as<Enum>()->variants.size());
        for (const auto& item : v.as<Enum>()->variants) items.push_back(of(item));
        return map_of({{"__enum", cel::Value::list(std::move(items))}});
      }
      case ValueKind::Conditional: {
        const auto& c = *v.as<Conditional>();
        cel::Value if_true = of(c.if_true);
        cel::Value if_false = of(c.if_false);
        return map_of({{"__conditional", text(c.condition)}, {"__if_true", if_true}, {"__if_false", if_false}});
      }
      case ValueKind::Reference: {
        const auto& r = *v.as<Reference>();
        return map_of({{"__ref", text(r.target)}, {"__kind", text(template_model::serialization::ref_kind_marker_text(r.kind))}});
      }
      case ValueKind::Dynamic: return map_of({{"__dynamic", text(v.as<Dynamic>()->reason)}});
      case ValueKind::TypedDynamic: {
        const auto& d = *v.as<TypedDynamic>();
        return map_of({{"__dynamic", text(d.reason)}, {"__param_type", text(d.param_type)}});
      }
    }
    return cel::Value::null();
  }

  std::unordered_map<const void*, cel::Value> shared_;
};

// A resource record of the document, converted, with its "properties" made from the model's
// resource (the document may hold them or an empty object in their place).
cel::Value convert_resource_record(const Json& record, const template_model::model::ResolvedResource& resource,
                                   MarkerValues& markers) {
  if (!record.is_object()) return convert_json(record);
  ++g_converted_json_nodes;
  auto map = std::make_shared<cel::MapValue>();
  for (auto it = record.cbegin(); it != record.cend(); ++it) {
    if (it.key() != "properties") {
      map->insert(cel::Value::string(it.key()), convert_json(*it));
      continue;
    }
    ++g_converted_json_nodes;
    auto properties = std::make_shared<cel::MapValue>();
    for (const auto& [name, value] : resource.properties) properties->insert(cel::Value::string(name), markers.of(value));
    map->insert(cel::Value::string(it.key()), cel::Value::map(std::move(properties)));
  }
  return cel::Value::map(std::move(map));
}

// The document's "resources" member, converted: each record whose resource the model has takes
// its properties from the model.
cel::Value convert_resources(const Json& resources, const template_model::model::SemanticModel& model) {
  if (!resources.is_object()) return convert_json(resources);
  ++g_converted_json_nodes;
  MarkerValues markers;
  auto map = std::make_shared<cel::MapValue>();
  for (auto it = resources.cbegin(); it != resources.cend(); ++it) {
    const template_model::model::ResolvedResource* resource = model.resources.find(it.key());
    map->insert(cel::Value::string(it.key()),
                resource != nullptr ? convert_resource_record(*it, *resource, markers) : convert_json(*it));
  }
  return cel::Value::map(std::move(map));
}

std::string_view kind_name(const cel::Value& v) {
  switch (v.kind()) {
    case cel::Kind::List: return "list";
    case cel::Kind::Map: return "map";
    case cel::Kind::Int: return "int";
    case cel::Kind::Uint: return "uint";
    case cel::Kind::Double: return "double";
    case cel::Kind::String: return "string";
    case cel::Kind::Bytes: return "bytes";
    case cel::Kind::Bool: return "bool";
    case cel::Kind::Duration: return "duration";
    case cel::Kind::Timestamp: return "timestamp";
    case cel::Kind::Null: return "null";
    default: return "unknown";
  }
}

cel::HostResult type_function(std::span<const cel::Value> args) {
  if (args.size() != 1) return std::string("type() takes exactly one argument");
  return cel::Value::string(std::string(kind_name(args[0])));
}

}  // namespace

cel::Value json_to_cel(const Json& value) { return convert_json(value); }

cel::Value resolved_to_cel(const ResolvedValue& value, const ConditionScenario& chosen) {
  ConvertedValues memo;
  return convert_resolved(value, chosen, memo);
}

struct CustomRuleInput::Cache {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, cel::Value, Hash, std::equal_to<>> resolved_properties;
  // Conversions of property values the model holds in many places, by their identity.
  std::unordered_map<const void*, cel::Value> shared_values;
};

CustomRuleInput::CustomRuleInput(const Json& input_document, const template_model::model::SemanticModel& model)
    : model_(&model), cache_(std::make_unique<Cache>()) {
  if (!input_document.is_object()) return;
  members_.reserve(input_document.size());
  for (auto it = input_document.cbegin(); it != input_document.cend(); ++it)
    members_.emplace_back(it.key(), it.key() == "resources" ? convert_resources(*it, model) : convert_json(*it));
  for (const auto& [key, value] : members_)
    if (key == "resources") resources_ = &value;
}

CustomRuleInput::~CustomRuleInput() = default;

const cel::Value* CustomRuleInput::resolved_properties(std::string_view logical_id) const {
  if (auto hit = cache_->resolved_properties.find(logical_id); hit != cache_->resolved_properties.end())
    return &hit->second;
  const template_model::model::ResolvedResource* resource = model_->resources.find(logical_id);
  if (resource == nullptr) return nullptr;
  auto map = std::make_shared<cel::MapValue>();
  for (const auto& [name, value] : resource->properties) {
    // A value many resources hold (a serverless global) is converted once.
    const void* key = template_model::resolver::shared_identity(value);
    if (key == nullptr) {
      map->insert(cel::Value::string(name), resolved_to_cel(*value));
      continue;
    }
    auto hit = cache_->shared_values.find(key);
    if (hit == cache_->shared_values.end()) hit = cache_->shared_values.emplace(key, resolved_to_cel(*value)).first;
    map->insert(cel::Value::string(name), hit->second);
  }
  return &cache_->resolved_properties.emplace(std::string(logical_id), cel::Value::map(std::move(map)))
              .first->second;
}

cel::Context build_custom_context(const CustomRuleInput& input, std::optional<std::string_view> logical_id) {
  cel::Context context;
  context.set_function("type", type_function);
  for (const auto& [key, value] : input.members()) context.set_variable(key, value);
  if (!logical_id) return context;
  context.set_variable("name", cel::Value::string(std::string(*logical_id)));
  if (const cel::Value* resources = input.resources(); resources != nullptr && resources->kind() == cel::Kind::Map) {
    if (const cel::Value* resource = resources->as_map().find(*logical_id)) {
      context.set_variable("resource", *resource);
      if (resource->kind() == cel::Kind::Map) {
        if (const cel::Value* properties = resource->as_map().find(std::string_view("properties")))
          context.set_variable("properties", *properties);
      }
    }
  }
  if (const cel::Value* resolved = input.resolved_properties(*logical_id))
    context.set_variable("resolved_properties", *resolved);
  return context;
}

Result<bool, ValidationError> execute_custom_rule(const CustomRule& rule, const cel::Context& context,
                                                  validation_engine::engine::CallerAllowance* allowance) {
  const std::uint64_t left = allowance != nullptr ? allowance->remaining() : UINT64_MAX;
  const std::uint64_t limit = allowance != nullptr ? allowance->limit(cel::Limits::kMaxCost) : cel::Limits::kMaxCost;
  std::uint64_t cost = 0;
  auto result = cel::evaluate(rule.program, context, &cost, limit);
  if (allowance != nullptr) allowance->spend(cost);
  if (!result.ok()) {
    // Stopped at all the caller rules of the validation had left: the error says so.
    const bool spent = limit == left && cost > limit;
    return make_err(ValidationError::message(fmt::format("Custom rule '{}' failed to evaluate: {}{}", rule.rule_id,
                                                         result.error().text(),
                                                         spent ? " (" + allowance->spent_text() + ")" : "")));
  }
  if (result.value().kind() != cel::Kind::Bool) {
    return make_err(ValidationError::message(fmt::format(
        "Custom rule '{}' expression must evaluate to a boolean, but produced a non-boolean value", rule.rule_id)));
  }
  return result.value().as_bool();
}

void emit_custom_diagnostic(std::vector<diagnostics::Diagnostic>& findings, const CustomRule& rule,
                            const template_model::model::SemanticModel& model, std::string_view logical_id,
                            std::string message) {
  diagnostics::Diagnostic d;
  d.rule_id = rule.rule_id;
  d.severity = rule.severity;
  d.message = std::move(message);
  d.source = rules::RuleOrigin::Custom;
  d.property_path = rule.prop_path;
  d.suggested_fix = rule.suggested_fix;
  d.category = rule.category;
  if (!logical_id.empty()) {
    d.entity = validation_engine::resource_entity(model, logical_id);
    const auto span = template_model::model::resource_span(model, logical_id, rule.prop_path.value_or(""));
    if (!span.is_none()) d.location = span;
  }
  findings.push_back(std::move(d));
}

Result<Unit, ValidationError> evaluate_custom_rules(const std::vector<CustomRule>& rules,
                                                    const Json& input_document,
                                                    const template_model::model::SemanticModel& model,
                                                    const std::set<std::string>& excluded_categories,
                                                    std::vector<diagnostics::Diagnostic>& findings) {
  // Converted on the first run, once for all runs.
  std::unique_ptr<CustomRuleInput> converted;
  auto input = [&]() -> const CustomRuleInput& {
    if (!converted) converted = std::make_unique<CustomRuleInput>(input_document, model);
    return *converted;
  };
  std::vector<diagnostics::Diagnostic> found;
  // Every run of every rule spends from the allowance of the validation.
  validation_engine::engine::CallerAllowanceScope scope;
  validation_engine::engine::CallerAllowance* allowance = &scope.allowance();
  // The text of each rule's findings is bounded in all: past the bound a rule's further
  // findings are dropped (and their text never built).
  diagnostics::FindingTextBound text_bound;
  // Many rules that each find something on every resource stay within the findings of one
  // validation while they run, not only once they are done.
  validation_engine::engine::GrowingFindingsBound bound(model);
  // Building a finding is paid for from the allowance as well; when it cannot be paid the
  // validation fails as when an evaluation runs out.
  const auto unpaid = [allowance](const CustomRule& rule) -> Result<Unit, ValidationError> {
    return make_err(ValidationError::message(fmt::format("Custom rule '{}' failed to evaluate: its findings cost more "
                                                         "than was left ({})",
                                                         rule.rule_id, allowance->spent_text())));
  };
  const auto fixed_text = [](const CustomRule& rule) {
    return (rule.suggested_fix ? rule.suggested_fix->size() : 0) + (rule.category ? rule.category->size() : 0) +
           (rule.prop_path ? rule.prop_path->size() : 0);
  };
  for (const CustomRule& rule : rules) {
    if (rule.category && excluded_categories.contains(*rule.category)) continue;
    // Once the validation holds all the findings it may report, a rule whose findings all come
    // after the last of them in report order is not run.
    if (!allowance->keeps_rule(rule.severity, rule.rule_id)) continue;
    if (!rule.resource_type) {
      auto fired = execute_custom_rule(rule, build_custom_context(input(), std::nullopt), allowance);
      if (!fired) return make_err(std::move(fired).error());
      const std::size_t size = rule.message.size() + fixed_text(rule);
      if (*fired && text_bound.admit(rule.rule_id, size)) {
        if (!allowance->pay_finding(size)) return unpaid(rule);
        emit_custom_diagnostic(found, rule, model, "", rule.message);
      }
      bound(found);
      continue;
    }
    // "{name}" in the message stands for the resource's logical id.
    std::size_t placeholders = 0;
    for (auto at = rule.message.find("{name}"); at != std::string::npos; at = rule.message.find("{name}", at + 6))
      ++placeholders;
    // An empty type names no resource, not the resources whose type the template omits.
    if (rule.resource_type->empty()) continue;
    for (const std::string& id : template_model::model::resources_of_type(model, *rule.resource_type)) {
      auto fired = execute_custom_rule(rule, build_custom_context(input(), std::string_view(id)), allowance);
      if (!fired) return make_err(std::move(fired).error());
      if (!*fired) continue;
      const std::size_t size = rule.message.size() - placeholders * 6 + placeholders * id.size() + fixed_text(rule);
      if (!text_bound.admit(rule.rule_id, size)) break;
      if (!allowance->pay_finding(size + id.size())) return unpaid(rule);
      std::string message;
      std::string_view rest = rule.message;
      for (auto at = rest.find("{name}"); at != std::string_view::npos; at = rest.find("{name}")) {
        message.append(rest.substr(0, at)).append(id);
        rest.remove_prefix(at + 6);
      }
      message.append(rest);
      emit_custom_diagnostic(found, rule, model, id, std::move(message));
      bound(found);
      if (!allowance->keeps_rule(rule.severity, rule.rule_id)) break;
    }
  }
  if (text_bound.reached() && model.budget_tracker)
    model.budget_tracker->record(template_model::budget::BudgetKind::FindingTextPerRule);
  findings.insert(findings.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return Unit{};
}

namespace test_hooks {
std::uint64_t converted_json_nodes() { return g_converted_json_nodes; }
}  // namespace test_hooks

}  // namespace formwork::cel_engine

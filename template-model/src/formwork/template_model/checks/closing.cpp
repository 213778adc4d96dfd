#include "formwork/template_model/checks/closing.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <tuple>

#include "formwork/template_model/checks/condition_checks.hpp"
#include "formwork/template_model/checks/rules_section.hpp"
#include "formwork/template_model/model/rules_functions.hpp"

namespace formwork::template_model::checks {

namespace {

using SV = std::string_view;

const std::string* concrete_string(const resolver::ResolvedValuePtr* v) {
  if (v == nullptr) return nullptr;
  const auto* c = (*v)->as<resolver::Concrete>();
  if (c == nullptr || !c->value().is_string()) return nullptr;
  return &c->value().get_ref<const std::string&>();
}

}  // namespace

// ---- conditions ------------------------------------------------------------------------

std::unordered_set<std::string> serverless_ids(const model::SemanticModel& m) {
  std::unordered_set<std::string> ids;
  for (const auto& [id, r] : m.resources)
    if (SV(r.resource_type).starts_with("AWS::Serverless::")) ids.insert(id);
  return ids;
}

std::vector<ParseDefect> resource_cycle_findings(const model::SemanticModel& m, bool sam_transform) {
  auto findings = m.reference_graph.cycle_diagnostics(m.ir.spans);
  if (!sam_transform) return findings;
  return filter_cycle_findings(std::move(findings), true, serverless_ids(m));
}

void check_undefined_resource_conditions(const model::SemanticModel& m, std::vector<ParseDefect>& out) {
  std::vector<NamedCondition> items;
  for (const auto& [id, r] : m.resources)
    if (r.condition) items.emplace_back(id, *r.condition);
  check_undefined_resource_conditions(std::move(items), m.condition_model(), m.ir.spans, out);
}

void check_undefined_output_conditions(const model::SemanticModel& m, std::vector<ParseDefect>& out) {
  std::vector<NamedCondition> items;
  for (const auto& [name, o] : m.outputs)
    if (o.condition) items.emplace_back(name, *o.condition);
  check_undefined_output_conditions(std::move(items), m.condition_model(), m.ir.spans, out);
}

// ---- Metadata and Rules ----------------------------------------------------------------

std::optional<Json> section_json(const TemplateIR& ir, NodeId section) {
  if (section == NO_NODE) return std::nullopt;
  return resolver::node_to_json(ir.arena, section);
}

void read_rules_section(model::SemanticModel& m) {
  m.rules_json = section_json(m.ir, m.ir.rules);
  auto records = read_template_rules(m.ir.arena, m.ir.rules, m.rules_json);
  m.template_rules.clear();
  m.template_rules.reserve(records.size());
  for (const auto& r : records) {
    model::TemplateRule rule;
    rule.name = r.name;
    rule.condition = r.condition;
    for (const auto& a : r.assertions) rule.assertions.push_back({a.assert_expr, a.assert_description});
    m.template_rules.push_back(std::move(rule));
  }
  if (!records.empty() && m.condition_model_storage)
    m.condition_model_storage->register_rule_implications(m.ir, rule_implication_entries(records));
}

void check_rules_section(const TemplateIR& ir, const std::optional<Json>& rules_json,
                         std::vector<ParseDefect>& out) {
  std::vector<ParseDefect> found;
  if (rules_json) check_rules_structure(*rules_json, found);
  if (ir.rules != NO_NODE) {
    const Node::Object* section = ir.arena.contains(ir.rules) ? ir.arena.node(ir.rules).as_object() : nullptr;
    if (section == nullptr) {
      model::rules::walk_for_disallowed_functions(ir.arena, ir.rules, "", found);
    } else {
      for (const auto& entry : section->members)
        model::rules::walk_for_disallowed_functions(ir.arena, entry.value, fmt::format("Rules/{}", entry.key),
                                                    found);
    }
  }
  out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

// ---- serverless transform ---------------------------------------------------------------

void merge_sam_globals(model::SemanticModel& m) {
  const Arena& arena = m.ir.arena;
  if (m.ir.globals != NO_NODE && arena.contains(m.ir.globals)) {
    if (const Node::Object* globals = arena.node(m.ir.globals).as_object()) {
      for (const auto& entry : globals->members) {
        const Node::Object* section = arena.node(entry.value).as_object();
        if (section == nullptr) continue;
        resolver::OrderedMap<Json> props;
        for (const auto& member : section->members)
          props.insert_or_assign(member.key, resolver::node_to_json(arena, member.value));
        if (!props.empty()) m.sam_globals.insert_or_assign(entry.key, std::move(props));
      }
    }
  }
  if (m.sam_globals.empty()) return;
  static constexpr std::pair<SV, SV> merged[] = {
      {"Function", "AWS::Serverless::Function"},
      {"Api", "AWS::Serverless::Api"},
      {"HttpApi", "AWS::Serverless::HttpApi"},
      {"SimpleTable", "AWS::Serverless::SimpleTable"},
  };
  for (const auto& [section, props] : m.sam_globals) {
    auto it = std::find_if(std::begin(merged), std::end(merged),
                           [&name = section](const auto& p) { return p.first == name; });
    if (it == std::end(merged)) continue;
    for (const auto& [id, resource] : m.resources) {
      if (resource.resource_type != it->second) continue;
      auto* target = m.resources.find(id);
      for (const auto& [name, value] : props) {
        if (target->properties.contains(name)) continue;
        if (const SourceSpan* s = m.ir.spans.find(SV(fmt::format("Globals/{}/{}", section, name)))) {
          const SourceSpan span = *s;
          m.ir.spans.insert_if_absent(SV(fmt::format("Resources/{}/Properties/{}", id, name)), span);
        }
        target->properties.insert_or_assign(name, resolver::ResolvedValue::concrete(value));
      }
    }
  }
}

std::set<std::string> collect_sam_implicit_resources(const model::SemanticModel& m) {
  std::set<std::string> out;
  bool api = false;
  bool http_api = false;
  for (const auto& [id, r] : m.resources) {
    if (r.resource_type != "AWS::Serverless::Function") continue;
    if (concrete_string(r.properties.find("Role")) == nullptr) out.insert(id + "Role");
    if (const auto* events = r.properties.find("Events")) {
      if (!api) api = sam::events_contain_type(**events, "Api");
      if (!http_api) http_api = sam::events_contain_type(**events, "HttpApi");
    }
    if (const std::string* alias = concrete_string(r.properties.find("AutoPublishAlias")); alias && !alias->empty()) {
      std::string suffix = *alias;
      std::replace(suffix.begin(), suffix.end(), '-', 'D');
      std::replace(suffix.begin(), suffix.end(), '_', 'U');
      out.insert(fmt::format("{}Alias{}", id, suffix));
    }
    // The version and alias the transform publishes (for an alias name that is not empty,
    // or that only deployment knows) are referenceable by these names.
    const auto* alias_value = r.properties.find("AutoPublishAlias");
    const std::string* alias_text = concrete_string(alias_value);
    const bool publishes = alias_value != nullptr && (alias_text == nullptr ? !(*alias_value)->is<resolver::Concrete>()
                                                                            : !alias_text->empty());
    if (publishes) {
      out.insert(id + ".Version");
      out.insert(id + ".Alias");
    }
  }
  for (const auto& [id, r] : m.resources) {
    if (r.resource_type != "AWS::Serverless::Api") continue;
    out.insert(id + ".Stage");
    out.insert(id + ".Deployment");
    // The generated stage: the API's id, the stage name's letters and digits, "Stage".
    if (const std::string* stage = concrete_string(r.properties.find("StageName"))) {
      std::string name = id;
      for (char c : *stage)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name.push_back(c);
      out.insert(name + "Stage");
    }
  }
  if (api) {
    out.insert("ServerlessRestApi");
    out.insert("ServerlessRestApiProdStage");
  }
  if (http_api) out.insert("ServerlessHttpApi");
  return out;
}

std::vector<std::string> collect_globals_param_refs(const TemplateIR& ir) {
  std::vector<std::string> out;
  if (ir.globals == NO_NODE) return out;
  sam::collect_arena_param_refs(ir.arena, ir.globals, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

sam::ResourceViews resource_views(const model::SemanticModel& m) {
  sam::ResourceViews views;
  for (const auto& [id, r] : m.resources) {
    sam::ResourceView v;
    v.type = r.resource_type;
    v.properties.reserve(r.properties.size());
    for (const auto& [name, value] : r.properties) v.properties.emplace_back(name, value.get());
    views.insert_or_assign(id, std::move(v));
  }
  return views;
}

std::vector<ParseDefect> sam_transform_errors(const model::SemanticModel& m) {
  std::unordered_set<std::string> parameter_names;
  for (const auto& [name, info] : m.parameters) parameter_names.insert(name);
  return sam::collect_transform_errors(m.ir.arena, m.ir.resources, m.ir.globals, resource_views(m), parameter_names,
                                       m.ir.spans);
}

// ---- closing ----------------------------------------------------------------------------

bool detect_cdk(const model::SemanticModel& m) { return m.resources_by_type.contains("AWS::CDK::Metadata"); }

void check_output_references(const model::SemanticModel& m, const resolver::Resolver& resolver,
                             std::vector<ParseDefect>& out) {
  for (const auto& [id, r] : m.resources) {
    if (SV(r.resource_type).ends_with("::MODULE") || SV(id).find("Fn::ForEach") != SV::npos) return;
  }
  static constexpr SV OUTPUT_PREFIX = "__output__";
  std::vector<std::tuple<std::string, std::string, std::string>> triples;
  for (const auto& [source, obs] : resolver.observations()) {
    if (!SV(source).starts_with(OUTPUT_PREFIX)) continue;
    std::string name = source.substr(OUTPUT_PREFIX.size());
    for (const auto& ref : obs.invalid_refs)
      if (!m.sam_implicit_resources.count(ref.value)) triples.emplace_back(name, ref.path, ref.value);
  }
  std::sort(triples.begin(), triples.end());
  for (auto& [name, path, target] : triples) {
    out.push_back(make_defect(
        "F6101", fmt::format("Ref '{}' does not reference a valid resource, parameter, or pseudo-parameter", target),
        span_at(m.ir.spans, path), std::nullopt, fmt::format("Outputs.{}.Value.Ref", name)));
  }
}

}  // namespace formwork::template_model::checks

#include "formwork/template_model/checks/closing.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <optional>
#include <tuple>

#include "formwork/template_model/checks/condition_checks.hpp"
#include "formwork/template_model/checks/rules_section.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/rules_functions.hpp"
#include "formwork/template_model/parser/finding_bound.hpp"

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
  if (sam_transform) findings = filter_cycle_findings(std::move(findings), true, serverless_ids(m));
  // Every resource of a hostile template can name itself; the report keeps a rule's first
  // findings up to the bound and names the budget for the rest.
  if (findings.size() > parser::MAX_FINDINGS_PER_RULE) {
    findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(parser::MAX_FINDINGS_PER_RULE), findings.end());
    findings.shrink_to_fit();
    if (m.budget_tracker) m.budget_tracker->record(budget::BudgetKind::FindingsPerRule);
  }
  return findings;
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
    // One value per global property, shared by every resource that takes it (values are
    // immutable), so many globals over many resources are never copied into each.
    std::vector<resolver::ResolvedValuePtr> shared;
    shared.reserve(props.size());
    for (const auto& [name, value] : props) shared.push_back(resolver::ResolvedValue::concrete(value));
    for (const auto& [id, resource] : m.resources) {
      if (resource.resource_type != it->second) continue;
      auto* target = m.resources.find(id);
      std::size_t k = 0;
      for (const auto& [name, value] : props) {
        const std::size_t index = k++;
        if (target->properties.contains(name)) continue;
        if (const SourceSpan* s = m.ir.spans.find(SV(fmt::format("Globals/{}/{}", section, name)))) {
          const SourceSpan span = *s;
          m.ir.spans.insert_if_absent(SV(fmt::format("Resources/{}/Properties/{}", id, name)), span);
        }
        target->properties.insert_or_assign(name, shared[index]);
      }
    }
  }
}

namespace {

// What the transform makes for one event of a function, by the event's type: the event's
// own resource (`<Fn><Event>`: a rule, a schedule, a subscription or a mapping) and the
// permission that lets the source invoke the function (`<Fn><Event>Permission`).
struct EventOutputs {
  SV type;
  bool resource;
  bool permission;
};
constexpr EventOutputs EVENT_OUTPUTS[] = {
    {"AlexaSkill", false, true},      {"CloudWatchEvent", true, true}, {"CloudWatchLogs", true, true},
    {"Cognito", false, true},         {"DocumentDB", true, false},     {"DynamoDB", true, false},
    {"EventBridgeRule", true, true},  {"HttpApi", false, true},        {"IoTRule", true, true},
    {"Kinesis", true, false},         {"MQ", true, false},             {"MSK", true, false},
    {"S3", false, true},              {"SNS", true, true},             {"SQS", true, false},
    {"Schedule", true, true},         {"ScheduleV2", true, false},     {"SelfManagedKafka", true, false},
};

// A value the transform may read as a given role text: a literal string, or anything it only
// learns at deployment (a parameter, a condition).
bool may_be_text(const resolver::ResolvedValuePtr* v, SV text) {
  if (v == nullptr) return false;
  const auto* c = (*v)->as<resolver::Concrete>();
  if (c == nullptr) return true;
  return c->value().is_string() && c->value().get_ref<const std::string&>() == text;
}

// True when the function or state machine may run without a role of its own: no `Role`, or
// one that a condition may remove.
bool may_lack_role(const model::ResolvedResource& r) {
  const auto* role = r.properties.find("Role");
  return role == nullptr || (*role)->is<resolver::Conditional>();
}

// The letters and digits of a text, as the transform keeps them in the names it makes.
std::string alphanumeric(SV text) {
  std::string out;
  for (char c : text)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
  return out;
}

// The stage the transform makes for an API: "<Api><StageName letters and digits>Stage", or,
// for an HTTP API without a stage name, its "$default" stage "<Api>ApiGatewayDefaultStage".
void add_stage(std::set<std::string>& out, const std::string& id, const model::ResolvedResource& r, bool http) {
  const auto* stage_value = r.properties.find("StageName");
  const std::string* stage = concrete_string(stage_value);
  if (http && (stage_value == nullptr || (stage != nullptr && *stage == "$default"))) {
    out.insert(id + "ApiGatewayDefaultStage");
    return;
  }
  if (stage == nullptr) return;
  out.insert(id + alphanumeric(*stage) + "Stage");
}

// The member `name` of an object value (a Map or a concrete JSON object); null when the value
// is no object or lacks it.
std::optional<resolver::ResolvedValuePtr> member(const resolver::ResolvedValuePtr* value, SV name) {
  if (value == nullptr) return std::nullopt;
  const auto fields = sam::object_fields(**value);
  if (!fields) return std::nullopt;
  const auto* found = fields->find(name);
  if (found == nullptr) return std::nullopt;
  return *found;
}

// The usage plan, key and plan key the transform makes for an API whose Auth.UsagePlan asks for
// a plan of its own (PER_API: "<Api>UsagePlan", ...) or for the one plan of the stack (SHARED:
// "ServerlessUsagePlan", ...).
void add_usage_plan(std::set<std::string>& out, const std::string& id, const model::ResolvedResource& r) {
  const auto plan = member(r.properties.find("Auth"), "UsagePlan");
  if (!plan) return;
  const auto create = member(&*plan, "CreateUsagePlan");
  if (!create) return;
  for (const auto& [setting, prefix] : {std::pair<SV, SV>{"PER_API", SV()}, std::pair<SV, SV>{"SHARED", "Serverless"}}) {
    if (!may_be_text(&*create, setting)) continue;
    const std::string owner = prefix.empty() ? id : std::string(prefix);
    for (SV made : {SV("UsagePlan"), SV("ApiKey"), SV("UsagePlanKey")}) out.insert(fmt::format("{}{}", owner, made));
  }
}

// The stage whose name ends the permission the transform makes for an Api event: the stage
// of the API the event names (letters and digits), or "Prod", the stage of the API the
// transform makes when the event names none; none when the template does not settle it.
std::optional<std::string> api_event_stage(const model::SemanticModel& m, const resolver::ResolvedValuePtr& event) {
  const auto properties = member(&event, "Properties");
  const auto api = properties ? member(&*properties, "RestApiId") : std::nullopt;
  if (!api) return std::string("Prod");
  const auto* ref = (*api)->as<resolver::Reference>();
  if (ref == nullptr) return std::nullopt;
  const auto* target = m.resources.find(ref->target);
  if (target == nullptr || target->resource_type != "AWS::Serverless::Api") return std::nullopt;
  const std::string* stage = concrete_string(target->properties.find("StageName"));
  if (stage == nullptr) return std::nullopt;
  return alphanumeric(*stage);
}

void add_function_resources(std::set<std::string>& out, const model::SemanticModel& m, const std::string& id,
                            const model::ResolvedResource& r) {
  if (may_lack_role(r)) out.insert(id + "Role");
  // The event invoke configuration the transform makes from the function's EventInvokeConfig.
  if (r.properties.contains("EventInvokeConfig")) out.insert(id + "EventInvokeConfig");
  if (const auto* url = r.properties.find("FunctionUrlConfig")) {
    out.insert(id + "Url");
    const auto fields = sam::object_fields(**url);
    if (!fields || may_be_text(fields->find("AuthType"), "NONE")) out.insert(id + "UrlPublicPermissions");
  }
  if (const auto* events = r.properties.find("Events")) {
    for (const auto& [name, type] : sam::event_types(**events)) {
      const auto* it = std::find_if(std::begin(EVENT_OUTPUTS), std::end(EVENT_OUTPUTS),
                                    [&t = type](const EventOutputs& e) { return e.type == t; });
      if (type == "Api") {
        // The permission that lets the API's stage invoke the function: "<Fn><Event>Permission<Stage>".
        const auto event = member(events, name);
        if (const auto stage = event ? api_event_stage(m, *event) : std::nullopt)
          out.insert(fmt::format("{}{}Permission{}", id, name, *stage));
        continue;
      }
      if (it == std::end(EVENT_OUTPUTS)) continue;
      if (it->resource) out.insert(id + name);
      if (it->permission) out.insert(id + name + "Permission");
    }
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
  // The queue and topic the transform makes for event destinations without an address of their
  // own; the destination settings may come from the Globals section.
  out.insert(id + ".DestinationQueue");
  out.insert(id + ".DestinationTopic");
}

// What the transform makes for each event of a state machine: the rule or schedule of a
// schedule or event-bus event ("<Machine><Event>"), and for these and an Api event the role
// that lets the source start the machine ("<Machine><Event>Role").
void add_state_machine_event_resources(std::set<std::string>& out, const std::string& id,
                                       const resolver::ResolvedValue& events) {
  for (const auto& [name, type] : sam::event_types(events)) {
    if (type == "Schedule" || type == "ScheduleV2" || type == "CloudWatchEvent" || type == "EventBridgeRule") {
      out.insert(id + name);
      out.insert(id + name + "Role");
    } else if (type == "Api") {
      out.insert(id + name + "Role");
    }
  }
}

}  // namespace

std::set<std::string> collect_sam_implicit_resources(const model::SemanticModel& m) {
  std::set<std::string> out;
  bool api = false;
  bool http_api = false;
  for (const auto& [id, r] : m.resources) {
    if (r.resource_type == "AWS::Serverless::Function") {
      add_function_resources(out, m, id, r);
      if (const auto* events = r.properties.find("Events")) {
        if (!api) api = sam::events_contain_type(**events, "Api");
        if (!http_api) http_api = sam::events_contain_type(**events, "HttpApi");
      }
    } else if (r.resource_type == "AWS::Serverless::StateMachine") {
      if (may_lack_role(r)) out.insert(id + "Role");
      if (const auto* events = r.properties.find("Events")) add_state_machine_event_resources(out, id, **events);
    } else if (r.resource_type == "AWS::Serverless::Api") {
      // The resources the transform makes for an API, referenceable by these names; the domain
      // and usage-plan settings may come from the Globals section.
      for (const char* property : {".Stage", ".Deployment", ".DomainName", ".UsagePlan", ".UsagePlanKey", ".ApiKey"})
        out.insert(id + property);
      add_stage(out, id, r, false);
      add_usage_plan(out, id, r);
    } else if (r.resource_type == "AWS::Serverless::HttpApi") {
      out.insert(id + ".Stage");
      out.insert(id + ".DomainName");
      add_stage(out, id, r, true);
    }
  }
  if (api) {
    out.insert("ServerlessRestApi");
    out.insert("ServerlessRestApiProdStage");
  }
  if (http_api) {
    out.insert("ServerlessHttpApi");
    out.insert("ServerlessHttpApiApiGatewayDefaultStage");
  }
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

// The entry of the serverless-transform error prediction, the Globals section check and the
// helpers the resource checks and the model build share.
#include "formwork/template_model/transforms/sam_transform.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "formwork/common/json.hpp"

namespace formwork::template_model::sam {

namespace {

using SV = std::string_view;

// One section name allowed in Globals with the property names it accepts. Both are views, which is
// fine for the string literals of the table; text built at run time would have to be kept alive
// elsewhere.
struct SectionProps {
  SV name;
  std::vector<SV> props;
};

// The single source for both the check and its messages: sections and properties are listed to the
// user in the order written here. A section must have at least one property, because
// globals_detail takes an empty list to mean an unknown section. The table is built on the first
// call and lives to the end of the program, so references into it stay valid.
const std::vector<SectionProps>& section_table() {
  static const std::vector<SectionProps> table = {
      {"Api",
       {"Auth", "Name", "DefinitionUri", "CacheClusterEnabled", "CacheClusterSize", "MergeDefinitions",
        "Variables", "EndpointConfiguration", "MethodSettings", "BinaryMediaTypes",
        "MinimumCompressionSize", "Cors", "GatewayResponses", "AccessLogSetting", "CanarySetting",
        "TracingEnabled", "OpenApiVersion", "Domain", "AlwaysDeploy", "PropagateTags", "SecurityPolicy",
        "EndpointAccessMode"}},
      {"CapacityProvider",
       {"VpcConfig", "OperatorRole", "Tags", "InstanceRequirements", "ScalingConfig", "KmsKeyArn",
        "PropagateTags"}},
      {"Function",
       {"Handler", "Runtime", "CodeUri", "DeadLetterQueue", "Description", "MemorySize", "Timeout",
        "VpcConfig", "Environment", "Tags", "PropagateTags", "Tracing", "KmsKeyArn", "AutoPublishAlias",
        "AutoPublishAliasAllProperties", "Layers", "DeploymentPreference", "RolePath",
        "PermissionsBoundary", "ReservedConcurrentExecutions", "ProvisionedConcurrencyConfig",
        "AssumeRolePolicyDocument", "EventInvokeConfig", "FileSystemConfigs", "CodeSigningConfigArn",
        "Architectures", "SnapStart", "EphemeralStorage", "FunctionUrlConfig", "RuntimeManagementConfig",
        "LoggingConfig", "RecursiveLoop", "SourceKMSKeyArn", "TenancyConfig", "DurableConfig",
        "CapacityProviderConfig", "FunctionScalingConfig", "PublishToLatestPublished",
        "VersionDeletionPolicy"}},
      {"HttpApi",
       {"Auth", "AccessLogSettings", "StageVariables", "Tags", "CorsConfiguration",
        "DefaultRouteSettings", "Domain", "RouteSettings", "FailOnWarnings", "PropagateTags"}},
      {"LayerVersion", {"PublishLambdaVersion"}},
      {"MicrovmImage",
       {"BuildRoleArn", "BaseImageArn", "BaseImageVersion", "Logging", "EgressNetworkConnectors",
        "CpuConfigurations", "Resources", "AdditionalOsCapabilities", "Hooks", "EnvironmentVariables",
        "Tags", "PropagateTags"}},
      {"NetworkConnector", {"OperatorRole", "Tags", "PropagateTags"}},
      {"SimpleTable", {"SSESpecification"}},
      {"StateMachine", {"PropagateTags"}},
      {"WebSocketApi",
       {"AccessLogSettings", "ApiKeySelectionExpression", "DefaultRouteSettings",
        "DisableExecuteApiEndpoint", "DisableSchemaValidation", "Domain", "FailOnWarnings",
        "IpAddressType", "PropagateTags", "RouteSelectionExpression", "RouteSettings", "StageVariables",
        "Tags"}},
  };
  return table;
}

// The first failing rule of the Globals section, as its detail text; none when it passes.
std::optional<std::string> globals_detail(const Arena& arena, NodeId globals) {
  const Node::Object* obj = arena.node(globals).as_object();
  if (obj == nullptr) return std::string("It must be a non-empty dictionary");
  // Walks sections and their properties in the order of the template and returns at the first
  // failure, so the message names the earliest problem even when there are more.
  for (const auto& section : obj->members) {
    const auto& props = globals_section_properties(section.key);
    // The lookup gives an empty list for a name that is not in the table, which is how an
    // unsupported section is recognised.
    if (props.empty()) {
      return fmt::format("'{}' is not supported. Must be one of the following values - {}", section.key,
                         quoted_list(globals_sections()));
    }
    const Node::Object* body = arena.node(section.value).as_object();
    if (body == nullptr) return std::string("Value of ${section} must be a dictionary");
    for (const auto& prop : body->members) {
      // Names are matched exactly and with case, so "runtime" under "Function" is rejected and the
      // message lists that section's allowed names.
      if (std::find(props.begin(), props.end(), SV(prop.key)) == props.end()) {
        return fmt::format("'{}' is not a supported property of '{}'. Must be one of the following values - {}",
                           prop.key, section.key, quoted_list(props));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Returns the first entry with this name, or null when there is none, which the checks read as
// "not given". The scan is linear, and the pointer is the one the view stores, not a copy.
const ResolvedValue* ResourceView::property(std::string_view name) const {
  for (const auto& [key, value] : properties)
    if (key == name) return value;
  return nullptr;
}

// Picks the resources of one type and orders them by where they stand in the template, so that the
// checks report in reading order rather than in the order of the map.
std::vector<std::string> TransformErrorContext::resources_of_type(std::string_view type) const {
  struct Keyed {
    std::uint32_t line;
    std::uint32_t column;
    // Points at the key inside `resources`, so sorting moves small records instead of strings. The
    // ids are copied only once, into the result.
    const std::string* id;
  };
  std::vector<Keyed> keyed;
  std::string path;
  for (const auto& [id, view] : resources) {
    if (view.type != type) continue;
    path = "Resources/";
    path += id;
    const SourceSpan* s = spans.find(std::string_view(path));
    // A resource without a recorded span gets the NONE marker as line and column, and all such
    // resources compare equal to one another.
    keyed.push_back(s ? Keyed{s->start_line, s->start_column, &id}
                      : Keyed{SourceSpan::NONE, SourceSpan::NONE, &id});
  }
  // The line decides first and the column breaks a tie, so resources written on one line keep
  // their left-to-right order. The sort is stable: entries with equal positions, such as those
  // without spans, keep the order of the map.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(*k.id);
  return out;
}

// Tries the full path and then goes straight to the resource, with no step in between: for "Fn"
// and "Properties/Events/Tick" it looks up "Resources/Fn/Properties/Events/Tick" and then
// "Resources/Fn". This lets a defect about a missing property still point at its resource.
SourceSpan TransformErrorContext::span_for(std::string_view id, std::string_view path) const {
  std::string base = fmt::format("Resources/{}", id);
  if (!path.empty()) {
    if (const SourceSpan* s = spans.find(std::string_view(fmt::format("{}/{}", base, path)))) return *s;
  }
  return span_at(spans, base);
}

// Formats the choices shown in messages: the items SQS and SNS give ['SQS', 'SNS'], and no items
// give []. Quotes inside an item are not escaped.
std::string quoted_list(const std::vector<std::string_view>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '\'';
    out += items[i];
    out += '\'';
  }
  out += ']';
  return out;
}

// Leaves `resource` unset, because the section belongs to no single resource.
ParseDefect make_globals_error(std::string_view detail, SourceSpan span) {
  ParseDefect d;
  d.rule_id = "E0001";
  d.message = fmt::format("{} 'Globals' section is invalid. {}", TRANSFORM_ERROR_PREFIX, detail);
  d.property_path = "Globals";
  d.span = span;
  return d;
}

// Takes the finished message as it is, so the caller has to include the prefix. An empty property
// path leaves the field unset instead of storing an empty text.
ParseDefect make_transform_error(std::string_view resource_id, std::string_view property_path,
                                 std::string message, SourceSpan span) {
  ParseDefect d;
  d.rule_id = "E0001";
  d.message = std::move(message);
  d.resource = std::string(resource_id);
  if (!property_path.empty()) d.property_path = std::string(property_path);
  d.span = span;
  return d;
}

// Uses the path of the absent property for both the defect and the span lookup. That path normally
// has no span of its own, so span_for falls back to the resource.
ParseDefect missing_required_property_error(const TransformErrorContext& ctx, std::string_view id,
                                            std::string_view name) {
  std::string path = fmt::format("Properties/{}", name);
  return make_transform_error(
      id, path,
      fmt::format("{} Resource with id [{}] is invalid. Missing required property '{}'.",
                  TRANSFORM_ERROR_PREFIX, id, name),
      ctx.span_for(id, path));
}

// False both for an unknown id and for a known resource without the property, so callers need not
// look the id up first.
bool resource_has_property(const ResourceViews& resources, std::string_view id, std::string_view name) {
  const ResourceView* r = resources.find(id);
  return r != nullptr && r->property(name) != nullptr;
}

// Gives callers one shape for the two forms an object can take after resolving. No result means
// the keys cannot be known, which differs from an empty map, an object known to have no keys;
// check_schedule_events relies on that difference.
std::optional<resolver::OrderedMap<ResolvedValuePtr>> object_fields(const ResolvedValue& value) {
  if (const auto* c = value.as<resolver::Concrete>()) {
    if (!c->value().is_object()) return std::nullopt;
    resolver::OrderedMap<ResolvedValuePtr> out;
    for (auto it = c->value().begin(); it != c->value().end(); ++it)
      out.insert_or_assign(it.key(), ResolvedValue::concrete(it.value()));
    return out;
  }
  if (const auto* m = value.as<resolver::Map>()) {
    resolver::OrderedMap<ResolvedValuePtr> out;
    // Copies the pointer to the entry's value, not the value. Should a key repeat, the later entry
    // replaces the earlier one.
    for (const auto& e : m->entries) out.insert_or_assign(e.key, e.value);
    return out;
  }
  return std::nullopt;
}

// Reads the alias from an object as written, either a function's Properties or the "Function"
// entry of Globals. A null alias is reported as absent, which lets the Globals alias apply to a
// function that sets its own to null. The node id is meaningful only when the first member is
// true.
std::pair<bool, NodeId> present_alias(const Arena& arena, NodeId id) {
  const Node::Object* obj = arena.node(id).as_object();
  if (obj == nullptr) return {false, NO_NODE};
  auto v = obj->find("AutoPublishAlias");
  if (!v || arena.node(*v).is_null()) return {false, NO_NODE};
  return {true, *v};
}

// Appends to `out` without clearing it, keeps repeated names and does not check that a name
// belongs to a declared parameter, so the caller has to filter if it needs to.
void collect_arena_param_refs(const Arena& arena, NodeId id, std::vector<std::string>& out) {
  // Depth-first in authored order with an explicit stack: children are pushed in reverse.
  std::vector<NodeId> stack;
  auto push_rev = [&stack](const std::vector<NodeId>& ids) {
    // The last child goes in first, so the first child is on top of the stack and is handled next.
    // Pushing forwards would report the names in reverse.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) stack.push_back(*it);
  };
  if (id != NO_NODE && arena.contains(id)) stack.push_back(id);
  std::vector<NodeId> children;
  while (!stack.empty()) {
    NodeId cur = stack.back();
    stack.pop_back();
    // Child ids may be absent or outside the arena, and such an id is dropped here before the node
    // is read.
    if (cur == NO_NODE || !arena.contains(cur)) continue;
    const Node& node = arena.node(cur);
    children.clear();
    // Only the node kinds listed below add children. An intrinsic without a branch here adds
    // neither names nor children, so references inside it are not collected.
    if (const auto* arr = node.as_array()) {
      children = arr->items;
    } else if (const auto* obj = node.as_object()) {
      for (const auto& m : obj->members) children.push_back(m.value);
    } else if (const IntrinsicFn* fn = node.as_intrinsic()) {
      if (const auto* ref = fn->get_if<IntrinsicFn::Ref>()) {
        // Names in the "AWS::" namespace are pseudo parameters such as AWS::Region, not parameters
        // of the template.
        if (!SV(ref->target).starts_with("AWS::")) out.push_back(ref->target);
      } else if (const auto* sub = fn->get_if<IntrinsicFn::Sub>()) {
        SV text = sub->template_text;
        std::size_t pos = text.find("${");
        while (pos != SV::npos) {
          std::size_t start = pos + 2;
          std::size_t next = text.find("${", start);
          // Each piece runs from just after one "${" to the next one, so a "}" is looked for only
          // within its own placeholder. In "${A-${B}" the first piece, "A-", has no "}" and is
          // skipped, and the second gives "B".
          SV piece = text.substr(start, next == SV::npos ? SV::npos : next - start);
          std::size_t close = piece.find('}');
          if (close != SV::npos) {
            SV name = piece.substr(0, close);
            // A dotted name such as "Bucket.Arn" asks for an attribute of a resource and cannot be
            // a parameter: "${Env}-${Bucket.Arn}-${AWS::Region}" gives only "Env".
            if (!name.starts_with("AWS::") && name.find('.') == SV::npos) out.emplace_back(name);
          }
          // Reuses the position already found. It lies past the current one or is npos, so the
          // scan always ends.
          pos = next;
        }
        // The substitution values can hold references of their own. They are visited after this
        // node, so their names follow those of the template text.
        if (sub->variables)
          for (const auto& v : *sub->variables) children.push_back(v.value);
      } else if (const auto* join = fn->get_if<IntrinsicFn::Join>()) {
        children.push_back(join->list);
      } else if (const auto* iff = fn->get_if<IntrinsicFn::If>()) {
        // Both branches are followed, whichever one the condition would pick. The condition itself
        // is not a child.
        children = {iff->if_true, iff->if_false};
      } else if (const auto* b64 = fn->get_if<IntrinsicFn::Base64>()) {
        children.push_back(b64->value);
      } else if (const auto* imp = fn->get_if<IntrinsicFn::ImportValue>()) {
        children.push_back(imp->value);
      } else if (const auto* gso = fn->get_if<IntrinsicFn::GetStackOutput>()) {
        for (const auto& a : gso->args) children.push_back(a.value);
      }
    }
    push_rev(children);
  }
}

// Lists each event with its type in the order of the entries. An event whose type is missing,
// unresolved or not text is kept with an empty type, so the list still covers all the events. When
// `events` itself is neither a map nor a concrete object, the list is empty.
std::vector<std::pair<std::string, std::string>> event_types(const ResolvedValue& events) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto literal = [](const Json& v) { return v.is_string() ? v.get_ref<const std::string&>() : std::string(); };
  if (const auto* m = events.as<resolver::Map>()) {
    for (const auto& e : m->entries) {
      std::string type;
      // In a partly resolved map each event can itself be a map or a fully concrete object, and
      // both are read. Any other form leaves the type empty.
      if (const auto* em = e.value->as<resolver::Map>()) {
        for (const auto& f : em->entries) {
          if (f.key != "Type") continue;
          if (const auto* c = f.value->as<resolver::Concrete>()) type = literal(c->value());
          // Only the first "Type" entry counts, even when its value turns out to be unreadable.
          break;
        }
      } else if (const auto* ec = e.value->as<resolver::Concrete>(); ec && ec->value().is_object()) {
        if (auto it = ec->value().find("Type"); it != ec->value().end()) type = literal(*it);
      }
      out.emplace_back(e.key, std::move(type));
    }
  } else if (const auto* c = events.as<resolver::Concrete>(); c && c->value().is_object()) {
    for (auto it = c->value().begin(); it != c->value().end(); ++it) {
      std::string type;
      if (it.value().is_object())
        if (auto t = it.value().find("Type"); t != it.value().end()) type = literal(*t);
      out.emplace_back(it.key(), std::move(type));
    }
  }
  return out;
}

bool events_contain_type(const ResolvedValue& events, std::string_view type) {
  const auto all = event_types(events);
  // An empty `type` matches nothing. Without that test it would match the events whose type is
  // unknown, since those are stored with an empty text.
  return std::any_of(all.begin(), all.end(), [type](const auto& e) { return !type.empty() && e.second == type; });
}

// Derived from the table, so the names offered in a message cannot drift from the sections that
// are accepted. Built once and shared by later calls.
const std::vector<std::string_view>& globals_sections() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const auto& s : section_table()) v.push_back(s.name);
    return v;
  }();
  return names;
}

// Returns a reference to static data in both cases, so the caller may keep it. An unknown section
// gives the shared empty list, not an error.
const std::vector<std::string_view>& globals_section_properties(std::string_view section) {
  static const std::vector<std::string_view> none;
  for (const auto& s : section_table())
    if (s.name == section) return s.props;
  return none;
}

// Entry point of the prediction: Globals first, then the resource checks.
std::vector<ParseDefect> collect_transform_errors(const Arena& arena, NodeId resources_section,
                                                  NodeId globals_section,
                                                  const ResourceViews& resources,
                                                  const std::unordered_set<std::string>& parameter_names,
                                                  const SpanMap& spans) {
  if (globals_section != NO_NODE) {
    // A bad Globals section ends the work with that one defect, and the resource checks do not
    // run. They can therefore assume that a Globals section, when there is one, is an object with
    // supported sections and properties.
    if (auto detail = globals_detail(arena, globals_section))
      return {make_globals_error(*detail, span_at(spans, "Globals"))};
  }
  TransformErrorContext ctx{resources, spans};
  return collect_resource_errors(arena, resources_section, globals_section, parameter_names, ctx);
}

}  // namespace formwork::template_model::sam

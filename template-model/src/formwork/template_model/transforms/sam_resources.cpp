// The per-resource checks of the serverless transform, in the order the transform applies
// them. All but the first read resolved properties; the first reads the template as written,
// so that it sees an AutoPublishAlias given in the Globals section.
#include <algorithm>
#include <unordered_map>
#include <fmt/format.h>

#include "formwork/common/json.hpp"
#include "formwork/common/text.hpp"
#include "formwork/template_model/transforms/sam_transform.hpp"

namespace formwork::template_model::sam {

namespace {

using SV = std::string_view;
// Shared opening of the messages built here. Some checks format the whole sentence themselves
// instead of calling invalid_message, so both routes have to keep the same "Resource with id [..]
// is invalid." wording.
constexpr SV PREFIX = TRANSFORM_ERROR_PREFIX;
constexpr SV FUNCTION = "AWS::Serverless::Function";

// Borrows the JSON inside a concrete value without copying it, so the pointer is good only while
// the resolved value lives. Null means either that there is no value or that it is not concrete,
// and callers that need to tell these apart must test `v` themselves, as is_set does.
const Json* concrete_json(const ResolvedValue* v) {
  if (v == nullptr) return nullptr;
  const auto* c = v->as<resolver::Concrete>();
  return c ? &c->value() : nullptr;
}

// Null for a missing value, an unresolved one and a concrete one that is not text. Rules that
// compare text therefore pass over values they cannot read, unless they treat null as a failure
// themselves.
const std::string* concrete_string(const ResolvedValue* v) {
  const Json* j = concrete_json(v);
  return j && j->is_string() ? &j->get_ref<const std::string&>() : nullptr;
}

// Present and not a concrete JSON null.
bool is_set(const ResolvedValue* v) {
  if (v == nullptr) return false;
  // A value that is not concrete has no JSON to look at and counts as set, since the template does
  // give the property. Only a missing property or a literal null counts as unset.
  const Json* j = concrete_json(v);
  return j == nullptr || !j->is_null();
}

// For id "Fn" the text after the prefix reads "Resource with id [Fn] is invalid. " followed by the
// detail.
std::string invalid_message(SV id, SV detail) {
  return fmt::format("{} Resource with id [{}] is invalid. {}", PREFIX, id, detail);
}

// A defect at the path "Properties" with the usual message.
ParseDefect properties_error(const TransformErrorContext& ctx, SV id, SV detail) {
  return make_transform_error(id, "Properties", invalid_message(id, detail), ctx.span_for(id, "Properties"));
}

// Binds straight to the entry in the context, so no view is copied. The lookup gives null for an
// unknown id, and the dereference relies on the id being present.
const ResourceView& view_of(const TransformErrorContext& ctx, const std::string& id) {
  return *ctx.resources.find(id);  // ids come from resources_of_type
}

// 1. AutoPublishAlias as written must be a string or a Ref to a declared parameter.
void check_alias_values(const Arena& arena, NodeId resources_section, NodeId globals_section,
                        const std::unordered_set<std::string>& parameter_names,
                        const TransformErrorContext& ctx, std::vector<ParseDefect>& out) {
  // Without a Resources section, or with one that is not an object, there is no function to attach
  // a defect to, so the Globals alias is not examined either.
  if (resources_section == NO_NODE) return;
  const Node::Object* section = arena.node(resources_section).as_object();
  if (section == nullptr) return;
  // Looked up once before the loop, because the same Globals value serves each function that has
  // no alias of its own. It stays empty when Globals, its "Function" entry or the alias is
  // missing, or when the alias is null.
  std::optional<NodeId> globals_alias;
  if (globals_section != NO_NODE) {
    if (const Node::Object* g = arena.node(globals_section).as_object()) {
      if (auto fn = g->find("Function")) {
        auto [present, value] = present_alias(arena, *fn);
        if (present) globals_alias = value;
      }
    }
  }
  // The section's members by key (the first of a repeated key), so each function is found
  // without a scan of the section.
  std::unordered_map<SV, NodeId> by_key;
  by_key.reserve(section->members.size());
  // emplace does nothing when the key is already there, which is what keeps the first of a
  // repeated key. The map's keys are views into the arena's member keys, so they are valid for as
  // long as the arena is unchanged.
  for (const auto& m : section->members) by_key.emplace(m.key, m.value);
  for (const auto& id : ctx.resources_of_type(FUNCTION)) {
    const auto found = by_key.find(SV(id));
    // The ids come from the resolved resources while this map comes from the template as written,
    // so an id without a written entry is passed over.
    if (found == by_key.end()) continue;
    const std::optional<NodeId> entry = found->second;
    std::optional<NodeId> value;
    bool from_globals = false;
    if (const Node::Object* body = arena.node(*entry).as_object()) {
      if (auto props = body->find("Properties")) {
        auto [present, v] = present_alias(arena, *props);
        if (present) value = v;
      }
    }
    // The function's own alias wins over the Globals one. A null alias on the function counts as
    // not present, so it falls through to the Globals value here.
    if (!value && globals_alias) {
      value = globals_alias;
      from_globals = true;
    }
    if (!value) continue;
    const Node& node = arena.node(*value);
    // Any literal text is accepted at this point, even an empty one. The characters of the name
    // are checked later, in function_detail, on the resolved value.
    if (node.is<Node::String>()) continue;
    if (const IntrinsicFn* fn = node.as_intrinsic()) {
      const auto* ref = fn->get_if<IntrinsicFn::Ref>();
      // A Ref passes only when its target is a declared parameter. A Ref to a resource, or any
      // other intrinsic, goes on to be reported.
      if (ref && parameter_names.count(ref->target)) continue;
    }
    std::string detail;
    const Node::Object* obj = node.as_object();
    // An object with no members or with two or more gets the type message. An object with exactly
    // one member, and a value that is not an object at all, such as a number or a list, gets the
    // other message.
    if (obj && obj->members.size() != 1)
      detail = "Type of property 'AutoPublishAlias' is invalid.";
    else
      detail = "'AutoPublishAlias' must be a string or a Ref to a template parameter";
    // The place to point at follows the origin of the value: "Globals/Function/AutoPublishAlias"
    // for an inherited alias, "Resources/Fn/Properties/AutoPublishAlias" for one written on the
    // function "Fn".
    std::string span_path = from_globals ? fmt::format("Globals/{}/{}", "Function", "AutoPublishAlias")
                                         : fmt::format("Resources/{}/{}/{}", id, "Properties", "AutoPublishAlias");
    SourceSpan span = SourceSpan::none();
    if (const SourceSpan* s = ctx.spans.find(SV(span_path)))
      span = *s;
    else
      span = ctx.span_for(id, "");
    // The defect names the function even when the span lies in Globals, so one bad Globals alias
    // yields one defect for each function that inherits it.
    out.push_back(make_transform_error(id, "Properties/AutoPublishAlias", invalid_message(id, detail), span));
  }
}

// 2 and 3. Layers: ContentUri required; RetentionPolicy and CompatibleArchitectures values.
void check_layers(const TransformErrorContext& ctx, std::vector<ParseDefect>& out) {
  const auto layers = ctx.resources_of_type("AWS::Serverless::LayerVersion");
  // A separate pass over the layers, so that the missing ContentUri defects all come before the
  // first defect about a value. Merging the two loops would change the order of the output.
  for (const auto& id : layers)
    if (view_of(ctx, id).property("ContentUri") == nullptr)
      out.push_back(missing_required_property_error(ctx, id, "ContentUri"));
  for (const auto& id : layers) {
    const ResourceView& r = view_of(ctx, id);
    if (const std::string* policy = concrete_string(r.property("RetentionPolicy"))) {
      // The comparison ignores ASCII case, so "retain" and "DELETE" pass. A policy that is not
      // concrete text skips the rule.
      if (!ascii_iequals(*policy, "Retain") && !ascii_iequals(*policy, "Delete")) {
        out.push_back(properties_error(
            ctx, id,
            fmt::format("'RetentionPolicy' must be one of the following options: {}.",
                        quoted_list({"Retain", "Delete"}))));
        // A bad policy ends the checks of this layer, so its architectures are not reported as
        // well.
        continue;
      }
    }
    const ResolvedValue* arch = r.property("CompatibleArchitectures");
    if (arch == nullptr) continue;
    // Holds pointers to the text inside the resolved value, which outlives this loop step. Only
    // readable strings get in, so a list of unresolved items leaves it empty and the layer passes.
    std::vector<const std::string*> names;
    // A fully concrete list is one JSON array, while a list with unresolved items is a List whose
    // items are looked at one by one. Both forms must be handled, or a bad name beside an
    // unresolved item would go unnoticed.
    if (const Json* j = concrete_json(arch)) {
      if (j->is_array())
        for (const auto& e : *j)
          if (e.is_string()) names.push_back(&e.get_ref<const std::string&>());
    } else if (const auto* l = arch->as<resolver::List>()) {
      for (const auto& e : l->items)
        if (const std::string* s = concrete_string(e.get())) names.push_back(s);
    }
    // Unlike the policy, these names are compared exactly: ["x86_64", "ARM64"] is bad because of
    // the second item. One bad name is enough, and the layer still gets a single defect.
    bool bad = std::any_of(names.begin(), names.end(),
                           [](const std::string* s) { return *s != "x86_64" && *s != "arm64"; });
    if (bad) {
      out.push_back(make_transform_error(
          id, "Properties",
          fmt::format("{} Resource with id [{}] is invalid. CompatibleArchitectures needs to be a list of "
                      "'x86_64' or 'arm64'",
                      PREFIX, id),
          ctx.span_for(id, "Properties")));
    }
  }
}

// 4. Applications need a Location.
void check_applications(const TransformErrorContext& ctx, std::vector<ParseDefect>& out) {
  for (const auto& id : ctx.resources_of_type("AWS::Serverless::Application")) {
    // Only presence counts here; the value of Location is not looked at.
    if (view_of(ctx, id).property("Location") != nullptr) continue;
    out.push_back(make_transform_error(
        id, "Properties/Location",
        fmt::format("{} Resource with id [{}] is invalid. Resource is missing the required [{}] property.",
                    PREFIX, id, "Location"),
        ctx.span_for(id, "Properties/Location")));
  }
}

// 5. A Schedule event needs Properties holding Schedule. Only a Properties value whose keys are
// known (an object, however unresolved its values) can be seen to lack it; any other value
// (a reference, a condition, a value only deployment knows) may well hold it.
void check_schedule_events(const TransformErrorContext& ctx, std::vector<ParseDefect>& out) {
  for (const auto& id : ctx.resources_of_type(FUNCTION)) {
    const ResolvedValue* events = view_of(ctx, id).property("Events");
    if (events == nullptr) continue;
    // The result is a fresh map, with concrete and partly resolved objects brought to the same
    // shape. No result means the keys of Events are not known, and the function is passed over.
    auto event_list = object_fields(*events);
    if (!event_list) continue;
    for (const auto& [name, value] : *event_list) {
      if (SV(name).starts_with("__")) continue;
      auto event = object_fields(*value);
      if (!event) continue;
      const ResolvedValuePtr* type = event->find("Type");
      const std::string* type_text = type ? concrete_string(type->get()) : nullptr;
      // An event whose Type is missing, unresolved or something other than the exact text
      // "Schedule" is left alone. `type_text` points into a value held by `event`, so it must not
      // be used after this loop step.
      if (type_text == nullptr || *type_text != "Schedule") continue;
      if (const ResolvedValuePtr* props = event->find("Properties")) {
        auto fields = object_fields(**props);
        // Reaching the report below takes either no Properties entry at all or one with known keys
        // and no "Schedule" among them.
        if (!fields || fields->contains("Schedule")) continue;
      }
      // The path names the event alone, but the message joins the resource id and the event name
      // without a separator: function "Fn" with event "Tick" gives "[FnTick]".
      std::string path = fmt::format("Properties/Events/{}", name);
      out.push_back(make_transform_error(
          id, path,
          fmt::format("{} Resource with id [{}{}] is invalid. Missing required property '{}'.", PREFIX, id,
                      name, "Schedule"),
          ctx.span_for(id, path)));
    }
  }
}

// Accepts what the pattern quoted in the alias message describes: one or more letters, digits,
// hyphens or underscores, but not digits alone. So "v1" and "1-0" pass, while "", "123" and "a.b"
// fail.
bool valid_alias_name(SV s) {
  if (s.empty()) return false;
  bool all_digits = true;
  for (char c : s) {
    bool digit = c >= '0' && c <= '9';
    bool ok = digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!ok) return false;
    all_digits = all_digits && digit;
  }
  return !all_digits;
}

// The first failing function-property rule, as its detail.
std::optional<std::string> function_detail(const ResourceView& r) {
  // Unresolved values count as set and a literal null does not, so the rules below do not report a
  // property as missing merely because its value is unknown.
  auto set = [&r](SV name) { return is_set(r.property(name)); };
  // Combinations, all evaluated.
  std::vector<std::string> combos;
  auto together = [&](SV a, SV b) {
    if (set(a) && set(b)) combos.push_back(fmt::format("Cannot specify '{}' and '{}' together.", a, b));
  };
  auto requires_ = [&](SV a, SV b) {
    if (set(a) && !set(b)) combos.push_back(fmt::format("'{}' requires '{}'.", a, b));
  };
  // These four rules do not stop at the first failure. A function with CapacityProviderConfig,
  // ProvisionedConcurrencyConfig and VpcConfig gets one defect whose detail has two lines, in the
  // order of these calls.
  together("CapacityProviderConfig", "ProvisionedConcurrencyConfig");
  together("CapacityProviderConfig", "VpcConfig");
  requires_("FunctionScalingConfig", "CapacityProviderConfig");
  requires_("VersionDeletionPolicy", "AutoPublishAlias");
  // A failed combination hides the remaining rules. From here on each rule returns at once, so
  // their order decides which single message a function gets.
  if (!combos.empty()) {
    std::string detail;
    for (std::size_t i = 0; i < combos.size(); ++i) {
      if (i) detail += '\n';
      detail += combos[i];
    }
    return detail;
  }

  if (const ResolvedValue* dlq = r.property("DeadLetterQueue")) {
    // A queue value whose keys cannot be seen is passed over.
    if (auto fields = object_fields(*dlq)) {
      const ResolvedValuePtr* type = fields->find("Type");
      const std::string* type_text = type ? concrete_string(type->get()) : nullptr;
      // For TargetArn the key is enough, whatever its value. Type must be readable text, so an
      // unresolved Type is reported just like a missing one.
      if (!fields->contains("TargetArn") || type_text == nullptr)
        return std::string("'DeadLetterQueue' requires Type and TargetArn properties to be specified.");
      if (*type_text != "SQS" && *type_text != "SNS")
        return fmt::format("'DeadLetterQueue' requires Type of {}", quoted_list({"SQS", "SNS"}));
    }
  }

  // Zip is the default when PackageType is not given. Text replaces it, and a value that is not
  // concrete text empties the optional, which then equals neither "Zip" nor "Image" and skips both
  // groups of rules below.
  std::optional<std::string> package = std::string("Zip");
  if (const ResolvedValue* p = r.property("PackageType")) {
    if (const std::string* s = concrete_string(p)) {
      if (*s != "Zip" && *s != "Image") return fmt::format("invalid 'PackageType' : {}", *s);
      package = *s;
    } else {
      package.reset();
    }
  }
  if (package == "Zip") {
    if (!set("Runtime") || !set("Handler"))
      return std::string("Runtime and Handler needs to be present when PackageType is of type `Zip`");
    // Reached only when Runtime and Handler are both set, so a Zip function that lacks a handler
    // and also has an ImageUri reports just the missing pair.
    if (set("ImageUri") || set("ImageConfig"))
      return std::string("ImageUri or ImageConfig cannot be present when PackageType is of type `Zip`");
  } else if (package == "Image") {
    if (set("Handler") || set("Runtime") || set("Layers"))
      return std::string("Runtime, Handler, Layers cannot be present when PackageType is of type `Image`");
  }

  if (const ResolvedValue* url = r.property("FunctionUrlConfig")) {
    if (auto fields = object_fields(*url)) {
      const ResolvedValuePtr* auth = fields->find("AuthType");
      const std::string* a = auth ? concrete_string(auth->get()) : nullptr;
      // The comparison is exact and a Type that cannot be read fails as well: a missing,
      // unresolved or lower-case "none" AuthType all give this message.
      if (a == nullptr || (*a != "NONE" && *a != "AWS_IAM"))
        return std::string(
            "AuthType is required to configure function property `FunctionUrlConfig`. Please provide either "
            "AWS_IAM or NONE.");
    }
  }

  if (set("DeploymentPreference") && !set("AutoPublishAlias"))
    return std::string("'DeploymentPreference' requires AutoPublishAlias property to be specified.");

  // Works on the resolved value, so a Ref that resolved to concrete text is held to the same
  // naming rule as a literal. An alias that is still unresolved passes.
  if (const std::string* alias = concrete_string(r.property("AutoPublishAlias"))) {
    if (!valid_alias_name(*alias))
      return fmt::format(
          "AutoPublishAlias name ('{}') must contain only alphanumeric characters, hyphens, or underscores "
          "matching (?!^[0-9]+$)([a-zA-Z0-9-_]+) pattern.",
          *alias);
  }

  if (set("ProvisionedConcurrencyConfig") && !set("AutoPublishAlias"))
    return std::string("To set ProvisionedConcurrencyConfig AutoPublishALias must be defined on the function");
  return std::nullopt;
}

// 6. Function properties: at most one defect per function.
void check_functions(const TransformErrorContext& ctx, std::vector<ParseDefect>& out) {
  for (const auto& id : ctx.resources_of_type(FUNCTION))
    if (auto detail = function_detail(view_of(ctx, id))) out.push_back(properties_error(ctx, id, *detail));
}

// 7 to 10. Required properties and exclusive pairs of the other serverless types.
void check_required(const TransformErrorContext& ctx, std::vector<ParseDefect>& out) {
  // Presence in this function means that the view holds an entry. The value is not examined, so an
  // unresolved one satisfies these rules.
  for (const auto& id : ctx.resources_of_type("AWS::Serverless::Api"))
    if (view_of(ctx, id).property("StageName") == nullptr)
      out.push_back(missing_required_property_error(ctx, id, "StageName"));
  for (const auto& id : ctx.resources_of_type("AWS::Serverless::StateMachine")) {
    const ResourceView& r = view_of(ctx, id);
    bool def = r.property("Definition") != nullptr;
    bool uri = r.property("DefinitionUri") != nullptr;
    // Exactly one of the two must be given. Both and neither are separate messages, so a state
    // machine gets at most one defect here.
    if (def && uri)
      out.push_back(properties_error(ctx, id, "Specify either 'Definition' or 'DefinitionUri' property and not both."));
    else if (!def && !uri)
      out.push_back(properties_error(ctx, id, "Either 'Definition' or 'DefinitionUri' property must be specified."));
  }
  for (const auto& id : ctx.resources_of_type("AWS::Serverless::Connector")) {
    const ResourceView& r = view_of(ctx, id);
    for (SV name : {SV("Source"), SV("Destination"), SV("Permissions")}) {
      if (r.property(name) == nullptr) {
        out.push_back(missing_required_property_error(ctx, id, name));
        // Stops at the first missing name in the listed order: a connector with only Permissions
        // is reported for Source, and Destination shows up once Source is given.
        break;
      }
    }
  }
  for (const auto& id : ctx.resources_of_type("AWS::Serverless::GraphQLApi"))
    if (view_of(ctx, id).property("Auth") == nullptr) out.push_back(missing_required_property_error(ctx, id, "Auth"));
}

// 11. SimpleTable primary-key type.
void check_simple_tables(const TransformErrorContext& ctx, std::vector<ParseDefect>& out) {
  for (const auto& id : ctx.resources_of_type("AWS::Serverless::SimpleTable")) {
    const ResolvedValue* pk = view_of(ctx, id).property("PrimaryKey");
    if (pk == nullptr) continue;
    // Kept apart from `type_text` so that a Type which is there but unreadable is not reported as
    // missing.
    bool has_type = false;
    const std::string* type_text = nullptr;
    // A key with some unresolved content arrives as a Map and a fully known one as a JSON object.
    // Any other form, such as a reference, may still supply a Type, so the table is passed over.
    if (const auto* m = pk->as<resolver::Map>()) {
      for (const auto& e : m->entries) {
        if (e.key != "Type") continue;
        has_type = true;
        type_text = concrete_string(e.value.get());
        break;
      }
    } else if (const Json* j = concrete_json(pk); j && j->is_object()) {
      auto it = j->find("Type");
      has_type = it != j->end();
      if (has_type && it->is_string()) type_text = &it->get_ref<const std::string&>();
    } else {
      continue;
    }
    std::string message;
    if (!has_type) {
      message = fmt::format("{} Resource with id [{}] is invalid. Property 'PrimaryKey.Type' is required.", PREFIX, id);
    } else if (type_text && *type_text != "String" && *type_text != "Number" && *type_text != "Binary") {
      message = fmt::format("{} Resource with id [{}] is invalid. Invalid 'Type' \"{}\".", PREFIX, id, *type_text);
    } else {
      continue;
    }
    out.push_back(make_transform_error(id, "Properties/PrimaryKey", std::move(message),
                                       ctx.span_for(id, "Properties/PrimaryKey")));
  }
}

}  // namespace

// Each check only appends to `out`, so the order of the calls is the order of the returned defects
// and no check depends on the findings of another. A resource can therefore appear several times,
// for example a function with a bad alias, a bad Schedule event and a failed property rule.
std::vector<ParseDefect> collect_resource_errors(const Arena& arena, NodeId resources_section,
                                                 NodeId globals_section,
                                                 const std::unordered_set<std::string>& parameter_names,
                                                 const TransformErrorContext& ctx) {
  std::vector<ParseDefect> out;
  check_alias_values(arena, resources_section, globals_section, parameter_names, ctx, out);
  check_layers(ctx, out);
  check_applications(ctx, out);
  check_schedule_events(ctx, out);
  check_functions(ctx, out);
  check_required(ctx, out);
  check_simple_tables(ctx, out);
  return out;
}

}  // namespace formwork::template_model::sam

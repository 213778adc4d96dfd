#pragma once
// Prediction of the errors the serverless transform (AWS::Serverless-2016-10-31) would raise
// for a template: the Globals section first, then the checks of each serverless resource.
// Every error is an E0001 defect whose message begins with "Error transforming template:".
//
// The checks read the resources through `ResourceView`, a borrowed view of each resolved
// resource (its type and its resolved properties in order), so that they need nothing else
// of the semantic model.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/resolver/ordered_map.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::sam {

using resolver::ResolvedValue;
using resolver::ResolvedValuePtr;

inline constexpr std::string_view TRANSFORM_ERROR_PREFIX = "Error transforming template:";

// One resolved resource as the checks see it. The pointers borrow from the model.
struct ResourceView {
  std::string type;
  // Resolved properties in order; a name may occur once only.
  std::vector<std::pair<std::string, const ResolvedValue*>> properties;

  // The property of that name, or null when the resource does not hold it.
  const ResolvedValue* property(std::string_view name) const;
};

// Logical id to resource, in section order.
using ResourceViews = resolver::OrderedMap<ResourceView>;

// What the resource checks read: the resources and the span of each template path.
struct TransformErrorContext {
  const ResourceViews& resources;
  const SpanMap& spans;

  // Ids of the resources of exactly that type, ordered by the start line and column of the
  // span of "Resources/<id>"; ids without a span come last, in section order.
  std::vector<std::string> resources_of_type(std::string_view type) const;
  // The span of "Resources/<id>/<path>" (path not empty), else of "Resources/<id>", else none.
  SourceSpan span_for(std::string_view id, std::string_view path) const;
};

// Every E0001 defect the transform would raise: only the Globals defect when the Globals
// section is invalid, otherwise the resource defects in check order. Either section id may be
// NO_NODE.
std::vector<ParseDefect> collect_transform_errors(const Arena& arena, NodeId resources_section,
                                                  NodeId globals_section,
                                                  const ResourceViews& resources,
                                                  const std::unordered_set<std::string>& parameter_names,
                                                  const SpanMap& spans);

// "<prefix> 'Globals' section is invalid. <detail>", property path "Globals".
ParseDefect make_globals_error(std::string_view detail, SourceSpan span);
// A resource defect: resource id, the property path when not empty, the message and span.
ParseDefect make_transform_error(std::string_view resource_id, std::string_view property_path,
                                 std::string message, SourceSpan span);
// "<prefix> Resource with id [<id>] is invalid. Missing required property '<name>'." at
// Properties/<name>.
ParseDefect missing_required_property_error(const TransformErrorContext& ctx, std::string_view id,
                                            std::string_view name);
// ['a', 'b'] from a and b.
std::string quoted_list(const std::vector<std::string_view>& items);

// True when the resource exists and holds the property (whatever its value).
bool resource_has_property(const ResourceViews& resources, std::string_view id, std::string_view name);

// The members of a concrete JSON object or the entries of a Map, by name (a later duplicate
// replaces an earlier one); none for any other value.
std::optional<resolver::OrderedMap<ResolvedValuePtr>> object_fields(const ResolvedValue& value);

// (true, value id) when the node is an Object holding "AutoPublishAlias" whose value is not
// a Null node.
std::pair<bool, NodeId> present_alias(const Arena& arena, NodeId id);

// Appends, in the order met, every name the subtree may reference as a template parameter
// (Ref targets and Fn::Sub placeholders, pseudo parameters and dotted names left out).
void collect_arena_param_refs(const Arena& arena, NodeId id, std::vector<std::string>& out);

// Each event of a function's events (a Map or a concrete JSON object of events) as its name and
// its literal `Type` text (empty when the type is not a literal string), in authored order.
std::vector<std::pair<std::string, std::string>> event_types(const ResolvedValue& events);

// True when one of the events has that Type.
bool events_contain_type(const ResolvedValue& events, std::string_view type);

// The resource checks alone, in their order (what collect_transform_errors runs once the
// Globals section has passed).
std::vector<ParseDefect> collect_resource_errors(const Arena& arena, NodeId resources_section,
                                                 NodeId globals_section,
                                                 const std::unordered_set<std::string>& parameter_names,
                                                 const TransformErrorContext& ctx);

// The supported Globals sections, in the order the transform lists them.
const std::vector<std::string_view>& globals_sections();
// The supported properties of one Globals section; empty for an unsupported name.
const std::vector<std::string_view>& globals_section_properties(std::string_view section);

}  // namespace formwork::template_model::sam

#pragma once
// The top-level sections of a template, found in the built arena, and the assembly of the
// final `TemplateIR` with the section and Transform shape checks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/parser/builder.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::parser {

struct TemplateSections {
  std::vector<std::string> transforms;
  std::vector<std::string> top_level_keys;  // as written; a repeated key is listed twice
  std::optional<std::string> format_version;
  std::optional<std::string> description;
  NodeId root = NO_NODE;
  NodeId parameters = NO_NODE;
  NodeId mappings = NO_NODE;
  NodeId conditions = NO_NODE;
  NodeId resources = NO_NODE;
  NodeId outputs = NO_NODE;
  NodeId rules = NO_NODE;
  NodeId metadata = NO_NODE;
  NodeId globals = NO_NODE;

  // Reads the sections of the root object (the first member with each key decides).
  static TemplateSections extract(const Arena& arena, NodeId root);
  // Checks the section and Transform shapes, appends those defects after the builder's and
  // assembles the IR. Consumes both.
  static TemplateIR into_ir(TemplateSections sections, Builder builder);
};

// The member count of a section that is an object, else 0 (for logs).
std::size_t section_size(const Arena& arena, NodeId id);

// The transform names of a Transform value.
std::vector<std::string> extract_transforms(const Arena& arena, NodeId transform);

// A shape defect of a top-level section, at the span of its key.
ParseDefect section_shape_defect(std::string_view rule_id, std::string message,
                                 std::string_view key, const SpanMap& spans);
// An E1005 defect about the Transform declaration, at the node's span (else the span of
// "Transform", else none); property path "Transform".
ParseDefect section_shape_defect_at(std::string message, PathId node_path, const SpanMap& spans);
// Appends the E1005 defects of one {Name, Parameters} transform object.
void validate_transform_object(const Arena& arena, NodeId object, const SpanMap& spans,
                               std::vector<ParseDefect>& out);

}  // namespace formwork::template_model::parser

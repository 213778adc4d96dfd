#pragma once
// One reference between template items, as the resolver records it and the reference
// graph stores it.
#include <optional>
#include <string>

#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/span.hpp"

namespace formwork::template_model::graph {

struct Edge {
  // Logical ID of the referencing item; "__output__" + name for an output.
  std::string source;
  // Dot-separated property path inside the source ("DependsOn" for a DependsOn entry).
  std::string source_path;
  // The referenced name: a resource, a parameter, or whatever the template wrote.
  std::string target;
  resolver::RefKind kind = resolver::RefKind::ref();
  // Enclosing Fn::If branches, outermost first, joined by ","; "!" marks a false branch.
  std::optional<std::string> condition_context;
  SourceSpan span = SourceSpan::none();
};

}  // namespace formwork::template_model::graph

#pragma once
// One reference between template items, as the resolver records it and the reference
// graph stores it.
#include <optional>
#include <string>
#include <string_view>

#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/diagnostics/span.hpp"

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

// Calls `choice(name, value)` for each branch of a condition context ("C,!D": C true, D
// false), outermost first.
template <typename F>
void for_each_context_choice(std::string_view context, F&& choice) {
  while (!context.empty()) {
    const std::size_t comma = context.find(',');
    std::string_view piece = context.substr(0, comma);
    context = comma == std::string_view::npos ? std::string_view() : context.substr(comma + 1);
    const bool value = !piece.starts_with('!');
    if (!value) piece.remove_prefix(1);
    if (!piece.empty()) choice(piece, value);
  }
}

}  // namespace formwork::template_model::graph

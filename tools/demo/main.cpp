// fw-demo: runs what the project can do so far on the templates named on the command line:
// builds each template's semantic model and prints its resources, the references between
// template items, the defects found while building it, and for every condition whether it can
// be true and whether it can be false.
#include <fmt/format.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formwork/rules/registry.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace tmod = formwork::template_model;

namespace {

void print_catalogue() {
  // Indexed by the numeric value of the severity, which must therefore stay within 0 to 4. The
  // line below prints slots 4 down to 1, while the total comes from the registry's own size.
  std::array<int, 5> by_severity{};
  for (const auto& rule : formwork::rules::RULE_REGISTRY)
    ++by_severity[static_cast<int>(rule.severity())];
  fmt::print("rule catalogue: {} built-in rules ({} fatal, {} error, {} warn, {} info)\n\n",
             formwork::rules::RULE_REGISTRY.size(), by_severity[4], by_severity[3], by_severity[2],
             by_severity[1]);
}

std::string where(const tmod::ParseDefect& d) {
  if (d.span.is_none()) return "-";
  return fmt::format("{}:{}", d.span.start_line, d.span.start_column);
}

std::string_view possibility(tmod::conditions::SatisfiabilityResult r) {
  switch (r) {
    case tmod::conditions::SatisfiabilityResult::Satisfiable: return "yes";
    case tmod::conditions::SatisfiabilityResult::Unsatisfiable: return "no";
    case tmod::conditions::SatisfiabilityResult::Unknown: return "undecided";
  }
  // Reached only for a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new enumerator is not handled.
  return "?";
}

std::string kind_text(const tmod::resolver::RefKind& kind) {
  std::string text = kind.debug_text();
  // Keeps the text up to the first space. Without a space, find gives npos and substr returns the
  // whole text.
  return text.substr(0, text.find(' '));
}

// Returns false when the template cannot be read at all.
bool run_one(const std::string& name, const std::string& text) {
  auto parsed = tmod::model::SemanticModel::parse(text);
  if (!parsed.ok()) {
    fmt::print("{}: F1101 cannot be parsed: {}\n\n", name, parsed.error().display());
    return false;
  }
  // Refers into parsed, which must stay alive for the rest of the function.
  const tmod::model::SemanticModel& model = *parsed.value();

  fmt::print("{}: {} bytes; {} resources, {} parameters, {} mappings, {} conditions, {} outputs\n",
             name, text.size(), model.resources.size(), model.parameters.size(),
             model.mappings.size(), model.condition_model().conditions().size(), model.outputs.size());
  if (!model.transforms().empty())
    fmt::print("  transforms: {}\n", fmt::join(model.transforms(), ", "));
  // An empty type prints as "no type", and the condition is added only when the resource has one.
  for (const auto& [id, resource] : model.resources)
    fmt::print("  resource {} ({}){}\n", id, resource.resource_type.empty() ? "no type" : resource.resource_type,
               resource.condition ? fmt::format(" when {}", *resource.condition) : std::string());
  for (const auto& edge : model.reference_graph.edges())
    fmt::print("  reference {} {} -> {}{}\n", kind_text(edge.kind), edge.source, edge.target,
               edge.condition_context ? fmt::format(" [{}]", *edge.condition_context) : std::string());

  if (model.defects.empty()) fmt::print("  no defects found while building the model\n");
  for (const auto& d : model.defects)
    fmt::print("  {} {:>7}  {}{}\n", d.rule_id, where(d), d.message,
               d.resource ? fmt::format(" (resource {})", *d.resource) : std::string());

  const auto& conditions = model.condition_model();
  for (const auto& entry : conditions.conditions()) {
    const std::string& cond = entry.first;
    // rfind with position 0 can match only at the start, so this tests for the prefix. Such names
    // get no line here, although they are included in the condition count printed in the summary.
    if (cond.rfind("__", 0) == 0) continue;
    // Two separate queries, each fixing just this condition. "yes" followed by "no" means the
    // condition can only be true, and "undecided" means that the query gave no answer either way.
    fmt::print("  condition {}: can be true: {}, can be false: {}\n", cond,
               possibility(conditions.satisfiability({{cond, true}})),
               possibility(conditions.satisfiability({{cond, false}})));
  }
  fmt::print("\n");
  return true;
}

}  // namespace

// Exit status 2 means no template was named and 1 that a file could not be opened, which also ends
// the run before later arguments. Otherwise it is 0, even when a template failed to parse, since
// run_one reports that in the normal output.
int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: fw-demo TEMPLATE...\n");
    return 2;
  }
  print_catalogue();
  for (int i = 1; i < argc; ++i) {
    // Binary mode keeps line endings as stored, so the byte count that run_one prints is that of
    // the file.
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      fmt::print(stderr, "{}: cannot be read\n", argv[i]);
      return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run_one(argv[i], text);
  }
  return 0;
}

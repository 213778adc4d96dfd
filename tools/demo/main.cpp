// fw-demo: runs what the project can do so far on the templates named on the command line:
// reads each template, lists the defects found while reading it and its declarations, and
// answers for every condition whether it can be true and whether it can be false.
#include <fmt/format.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formwork/rules/registry.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/parser/parse.hpp"
#include "formwork/template_model/resolver/mappings.hpp"
#include "formwork/template_model/resolver/parameters.hpp"

namespace tmod = formwork::template_model;

namespace {

void print_catalogue() {
  std::array<int, 5> by_severity{};
  for (const auto& rule : formwork::rules::RULE_REGISTRY)
    ++by_severity[static_cast<int>(rule.severity())];
  fmt::print("rule catalogue: {} built-in rules ({} fatal, {} error, {} warn, {} info)\n\n",
             formwork::rules::RULE_REGISTRY.size(), by_severity[4], by_severity[3], by_severity[2],
             by_severity[1]);
}

std::size_t member_count(const tmod::TemplateIR& ir, tmod::NodeId section) {
  if (section == tmod::NO_NODE) return 0;
  const auto* obj = ir.arena.node(section).as_object();
  return obj ? obj->members.size() : 0;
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
  return "?";
}

// Returns false when the template cannot be read at all.
bool run_one(const std::string& name, const std::string& text) {
  auto parsed = tmod::parser::parse(text);
  if (!parsed.ok()) {
    fmt::print("{}: F1101 cannot be parsed: {}\n\n", name, parsed.error().display());
    return false;
  }
  const tmod::TemplateIR& ir = parsed.value();
  auto params = tmod::resolver::extract_parameters(ir);
  auto maps = tmod::resolver::extract_mappings(ir);

  fmt::print("{}: {} bytes, {} nodes; {} resources, {} parameters, {} mappings, {} conditions, {} outputs\n",
             name, text.size(), ir.arena.size(), member_count(ir, ir.resources),
             member_count(ir, ir.parameters), member_count(ir, ir.mappings),
             member_count(ir, ir.conditions), member_count(ir, ir.outputs));
  if (!ir.transforms.empty())
    fmt::print("  transforms: {}\n", fmt::join(ir.transforms, ", "));

  std::vector<const tmod::ParseDefect*> defects;
  for (const auto& d : ir.defects) defects.push_back(&d);
  for (const auto& d : params.defects) defects.push_back(&d);
  for (const auto& d : maps.defects) defects.push_back(&d);
  if (defects.empty()) fmt::print("  no defects found while reading\n");
  for (const auto* d : defects)
    fmt::print("  {} {:>7}  {}{}\n", d->rule_id, where(*d), d->message,
               d->resource ? fmt::format(" (resource {})", *d->resource) : std::string());

  auto tracker = std::make_shared<tmod::budget::BudgetTracker>();
  auto model = tmod::conditions::ConditionModel::from_ir_with_tracker(
      ir, params.parameters, tmod::model::PseudoParameterOverrides{}, maps.mappings, tracker);
  for (const auto& entry : model.conditions()) {
    const std::string& cond = entry.first;
    auto can_true = model.satisfiability({{cond, true}});
    auto can_false = model.satisfiability({{cond, false}});
    fmt::print("  condition {}: can be true: {}, can be false: {}\n", cond, possibility(can_true),
               possibility(can_false));
  }
  fmt::print("\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: fw-demo TEMPLATE...\n");
    return 2;
  }
  print_catalogue();
  for (int i = 1; i < argc; ++i) {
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

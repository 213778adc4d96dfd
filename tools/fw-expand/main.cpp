// fw-expand: expands each template with conditions (at most 8) into one concrete template per
// assignment of its conditions that can hold, validates the template and each concrete
// template with the CEL and the Rego engine, and prints every difference between the
// template's findings (with their scenarios) and the concrete templates' findings.
//
//   fw-expand [--region R] [--rows] [--written-out] [--variants] [--write-variants DIR] FILE...
//
// --written-out also compares the templates written out in the tests of the source tree that
// declare conditions; --variants compares the conditional variants of the plain ones (a few per
// rule that reports on them, see condition_variants.hpp); --write-variants also writes each
// variant into DIR; --rows ends with the differences as rows of the expand-and-compare
// test's exception table.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/expansion_check/condition_variants.hpp"
#include "formwork/expansion_check/expansion_check.hpp"

namespace ec = formwork::expansion_check;

int main(int argc, char** argv) {
  std::string region = "us-east-1";
  bool rows = false;
  bool written_out = false;
  bool variants = false;
  std::string variant_dir;
  std::vector<ec::NamedTemplate> templates;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--region" && i + 1 < argc) {
      region = argv[++i];
    } else if (arg == "--rows") {
      rows = true;
    } else if (arg == "--written-out") {
      written_out = true;
    } else if (arg == "--variants") {
      variants = true;
    } else if (arg == "--write-variants" && i + 1 < argc) {
      variants = true;
      variant_dir = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      std::fputs("usage: fw-expand [--region R] [--rows] [--written-out] [--variants] [--write-variants DIR] FILE...\n", stdout);
      return 0;
    } else {
      std::ifstream in(arg, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "fw-expand: cannot read %s\n", arg.c_str());
        return 2;
      }
      std::ostringstream text;
      text << in.rdbuf();
      templates.push_back({ec::file_fixture_name(arg), text.str()});
    }
  }
  if (written_out)
    for (auto& t : ec::written_out_templates_with_conditions()) templates.push_back(std::move(t));
  if (variants) {
    const auto plan = ec::plan_variants(ec::written_out_templates_without_conditions());
    for (const auto& v : plan.variants) {
      if (!variant_dir.empty()) {
        std::string file = v.fixture;
        for (char& c : file)
          if (c == '/' || c == '#' || c == '@') c = '_';
        std::ofstream(std::filesystem::path(variant_dir) / (file + ".json")) << v.text;
      }
      templates.push_back({v.fixture, v.text});
    }
  }
  std::vector<ec::FixtureDifferences> found;
  std::size_t compared = 0;
  std::size_t differences = 0;
  for (const auto& t : templates) {
    const auto result = ec::compare(t.text, region);
    if (!result.skipped.empty()) {
      fmt::print("{}: skipped: {}\n", t.fixture, result.skipped);
      continue;
    }
    ++compared;
    fmt::print("{}: {} conditions, {} assignments can hold, {} differences\n", t.fixture, result.conditions,
               result.assignments, result.differences.size());
    for (const auto& d : result.differences) fmt::print("  {}\n", ec::difference_line(d));
    differences += result.differences.size();
    if (!result.differences.empty()) found.push_back({t.fixture, result.differences});
  }
  fmt::print("{} templates compared, {} differences\n", compared, differences);
  if (rows) fmt::print("{}", ec::exception_rows(found, "TODO: name the fault class"));
  return differences == 0 ? 0 : 1;
}

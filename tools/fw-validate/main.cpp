// fw-validate [--engine cel|rego] [--region R] [--detailed] [--format json|text] [--rules FILE]...
//             TEMPLATE...
//
// Validates each template through the pipeline with the chosen rule engine (the CEL engine
// unless --engine rego) and prints its report: the schema findings, the engine's built-in
// rules, the caller's rules given with --rules (Guard rule files, named *.guard or *.ruleset,
// with either engine; otherwise CEL rule files for the CEL engine, Rego modules for the Rego
// engine), and the pipeline's own findings.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "report.hpp"

namespace ve = formwork::validation_engine::engine;
namespace dg = formwork::diagnostics;

namespace {

// Only a regular file is read: a folder would otherwise read as an empty template.
bool read_file(const std::string& path, std::string& out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  out = ss.str();
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: fw-validate [--engine cel|rego] [--region R] [--detailed] [--format json|text] "
               "[--rules FILE]... TEMPLATE...\n");
  return 2;
}

// Guard rule files and rule sets are told apart from the engine's own rule files by name.
bool is_guard_file(std::string_view name) { return name.ends_with(".guard") || name.ends_with(".ruleset"); }

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> region;
  bool detailed = false;
  bool json = false;
  bool rego = false;
  std::vector<std::string> files;
  formwork::validation_engine::EngineConfig engine_config;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--engine" && i + 1 < argc) {
      const std::string_view e = argv[++i];
      if (e != "cel" && e != "rego") return usage();
      rego = e == "rego";
    } else if (a == "--region" && i + 1 < argc) {
      region = argv[++i];
    } else if (a == "--detailed") {
      detailed = true;
    } else if (a == "--format" && i + 1 < argc) {
      const std::string_view f = argv[++i];
      if (f != "json" && f != "text") return usage();
      json = f == "json";
    } else if (a == "--rules" && i + 1 < argc) {
      formwork::validation_engine::ExternalRuleSource source{argv[++i], {}};
      if (!read_file(source.name, source.content)) {
        std::fprintf(stderr, "fw-validate: cannot read %s\n", source.name.c_str());
        return 1;
      }
      auto& into = is_guard_file(source.name) ? engine_config.guard_rules : engine_config.custom_rules;
      into.push_back(std::move(source));
    } else if (a.starts_with("--")) {
      return usage();
    } else {
      files.emplace_back(a);
    }
  }
  if (files.empty()) return usage();

  const auto validator = formwork::schema_validator::SchemaValidator::new_default();
  std::unique_ptr<ve::ValidationEngine> engine_holder;
  if (rego) {
    auto built = formwork::rego_engine::RegoEngine::new_with_schema_validator(std::move(engine_config), validator);
    if (!built) {
      std::fprintf(stderr, "fw-validate: %s\n", built.error().c_str());
      return 1;
    }
    engine_holder = std::move(built).value();
  } else {
    auto built = formwork::cel_engine::CelEngine::new_with_schema_validator(std::move(engine_config), validator);
    if (!built) {
      std::fprintf(stderr, "fw-validate: %s\n", built.error().c_str());
      return 1;
    }
    engine_holder = std::make_unique<formwork::cel_engine::CelEngine>(std::move(built).value());
  }
  const auto& engine = *engine_holder;
  fw_validate::RunOptions options;
  options.level = detailed ? dg::DetailLevel::Detailed : dg::DetailLevel::Standard;
  options.region = region;
  options.json = json;
  int status = 0;
  for (const auto& file : files) {
    std::string bytes;
    if (!read_file(file, bytes)) {
      std::fprintf(stderr, "fw-validate: cannot read %s\n", file.c_str());
      status = 1;
      continue;
    }
    if (fw_validate::validate_one(engine, validator, file, bytes, options, stdout, stderr) != 0) status = 1;
  }
  return status;
}

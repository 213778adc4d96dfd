// fw-conformance LANGUAGE DIR: runs an interpreter's public conformance suite.
#include <cstdio>
#include <filesystem>
#include <string>

#include "runner.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fw-conformance cel|rego|guard DIR\n");
    return 2;
  }
  const std::string lang = argv[1];
  const std::string dir = argv[2];
  if (!std::filesystem::is_directory(dir)) {
    // The shared suites may be absent from a checkout: a skip, not a failure.
    std::printf("skipped: no folder %s\n", dir.c_str());
    return 77;
  }
  if (lang == "cel") return fw_conformance::run_cel(dir);
  if (lang == "rego") return fw_conformance::run_rego(dir);
  if (lang == "guard") return fw_conformance::run_guard(dir);
  std::fprintf(stderr, "unknown language '%s'\n", lang.c_str());
  return 2;
}

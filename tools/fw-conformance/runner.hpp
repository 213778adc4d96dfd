#pragma once
// The conformance drivers of the rule-language interpreters. Each runs every case file under a
// folder of a public suite, prints one line per failing case and a last line
// "passed P, skipped S (by reason ...), failed F", and returns the process exit code:
// 0 when nothing failed, 1 when a case failed, 2 on a usage or I/O error.
#include <string>

namespace fw_conformance {

int run_cel(const std::string& dir);
int run_rego(const std::string& dir);
int run_guard(const std::string& dir);

}  // namespace fw_conformance

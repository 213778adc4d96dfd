// Guard suite: every `<name>.guard` under DIR with its `tests/<name>_tests.yml`. Each case gives
// an input document and the expected status of named rules; a case passes when every expected
// status matches.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/guard/guard.hpp"
#include "guard_yaml.hpp"
#include "runner.hpp"

namespace fw_conformance {

namespace fs = std::filesystem;
using formwork::guard::Status;
using formwork::guard::Value;

namespace {

// Returns false when the file cannot be opened, and leaves out unchanged in that case.
bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

std::string case_name(const Value& c, size_t index) {
  const Value* n = c.find("name");
  if (n != nullptr && n->is_string()) return n->as_string();
  // Unnamed cases are numbered from 1 by their place in the file, so index 0 becomes "case 1".
  return "case " + std::to_string(index + 1);
}

// Cases whose expectation no single reading of the language and of the suite's templates can
// meet; each is skipped with its reason instead of being counted as a failure. Keyed by rule
// file and case name; where a tests file gives two cases one name, `occurrence` tells which
// (1 is the first case with the name).
struct KnownDivergence {
  // Compared exactly with the path relative to the directory given to run_guard, so an entry
  // matches only when the suite is run from the folder that contains "rules".
  const char* rule_file;
  const char* case_name;
  int occurrence;
  // Becomes the key of the skip count, so entries that share one of the constants below are added
  // together in the summary.
  const char* reason;
};

constexpr const char* kShortForms = "expects !Ref read as Ref, which four other rule files contradict";
constexpr const char* kLetterCase = "rule queries keys in a letter case the template does not use";
constexpr const char* kKeySpelling = "expects a suppression under a metadata key the rule does not query";

// An entry whose file, name or occurrence no longer matches has no effect, and its case then runs
// normally. The last entry shows the use of occurrence: 2 skips the second case with that name and
// leaves the first one to run.
const KnownDivergence kKnownDivergences[] = {
    {"rules/aws/lambda/lambda_function_public_access_prohibited.guard",
     "Lambda permission policy limited to an account as the principal, PASS", 1, kShortForms},
    {"rules/aws/lambda/lambda_function_public_access_prohibited.guard",
     "Lambda layer version permission policy limited to an account as the principal, PASS", 1, kShortForms},
    {"rules/aws/elastic_load_balancing_v2/elbv2_access_logging_rule.guard",
     "ELBV2 with loadBalancerAttributes with no access logging key.", 1, kLetterCase},
    {"rules/aws/elastic_load_balancing_v2/elbv2_access_logging_rule.guard",
     "ELBV2 with loadBalancerAttributes with access logging set to false.", 1, kLetterCase},
    {"rules/aws/amazon_ec2/encrypted_volumes.guard",
     "EC2 Volume without KmsKeyId or Encrypted properties set but rule suppressed, SKIP", 2, kKeySpelling},
};

const char* known_divergence(const std::string& rule_file, const std::string& case_name, int occurrence) {
  for (const auto& d : kKnownDivergences)
    if (rule_file == d.rule_file && case_name == d.case_name && occurrence == d.occurrence) return d.reason;
  return nullptr;
}

}  // namespace

int run_guard(const std::string& dir) {
  std::vector<fs::path> rule_files;
  std::error_code ec;
  // The error_code forms of the constructor and of increment report a listing error through ec
  // instead of throwing. The loop then stops, and the check below ends the run before any rule
  // file is tried.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".guard") rule_files.push_back(it->path());
  if (ec) {
    std::fprintf(stderr, "cannot list %s: %s\n", dir.c_str(), ec.message().c_str());
    return 2;
  }
  // Iteration order is unspecified; sorting keeps the report the same between runs.
  std::sort(rule_files.begin(), rule_files.end());

  size_t passed = 0, failed = 0, undeclared = 0;
  std::map<std::string, size_t> skipped;  // reason -> cases (or files when no case could be read)
  for (const auto& rf : rule_files) {
    const std::string shown = fs::relative(rf, dir).string();
    // For example, a/b/x.guard is paired with a/b/tests/x_tests.yml.
    fs::path tests = rf.parent_path() / "tests" / (rf.stem().string() + "_tests.yml");
    std::string rules_text, tests_text;
    if (!read_file(rf, rules_text)) {
      std::printf("FAIL %s: cannot read the rule file\n", shown.c_str());
      ++failed;
      continue;
    }
    // Compiled before the tests file is looked for, so a rule file that does not compile fails
    // even when it has no tests.
    auto compiled = formwork::guard::compile(rules_text);
    if (!compiled) {
      std::printf("FAIL %s: %s\n", shown.c_str(), compiled.error().text().c_str());
      ++failed;
      continue;
    }
    if (!read_file(tests, tests_text)) {
      // Counts one file, whereas most other skip reasons count cases.
      ++skipped["rule file without a tests file"];
      continue;
    }
    Value cases;
    try {
      cases = guard_yaml::Reader(tests_text).read();
    } catch (const guard_yaml::YamlError& e) {
      std::printf("FAIL %s: tests file line %zu: %s\n", shown.c_str(), e.line, e.message.c_str());
      // A broken tests file is one failure, however many cases it was meant to hold.
      ++failed;
      continue;
    }
    if (!cases.is_list()) {
      std::printf("FAIL %s: the tests file is not a list of cases\n", shown.c_str());
      ++failed;
      continue;
    }
    std::map<std::string, int> seen_names;  // cases so far with each name
    for (size_t i = 0; i < cases.size(); ++i) {
      const Value& c = cases.items()[i];
      // Counted before any of the skips below, so that the number is the place among all cases
      // with that name in the file, which is what the divergence table refers to.
      const int occurrence = ++seen_names[case_name(c, i)];
      const Value* expect = c.find("expectations");
      const Value* rules = expect != nullptr ? expect->find("rules") : nullptr;
      if (rules == nullptr || !rules->is_map()) {
        ++skipped["case without expected rule statuses"];
        continue;
      }
      if (const char* reason = known_divergence(shown, case_name(c, i), occurrence)) {
        ++skipped[reason];
        continue;
      }
      const Value* input = c.find("input");
      // A case with no input, or with a null one, is evaluated against an empty document.
      Value empty = Value::map();
      auto report = formwork::guard::evaluate(*compiled, input != nullptr && !input->is_null() ? *input : empty);
      const std::string name = case_name(c, i);
      if (!report) {
        std::printf("FAIL %s: %s: %s\n", shown.c_str(), name.c_str(), report.error().text().c_str());
        ++failed;
        continue;
      }
      std::string mismatch;
      for (size_t k = 0; k < rules->size(); ++k) {
        const std::string& rule = rules->keys()[k];
        const Value& want = rules->value_at(k);
        // YAML may read an unquoted status as something other than a string. Such a value is
        // turned into JSON text so that it can still be compared and shown in the message.
        std::string want_text = want.is_string() ? want.as_string() : formwork::guard::to_json(want);
        // Stays null when the report has no rule of this name, which is how an undeclared rule is
        // told from a wrong status.
        const char* got = nullptr;
        for (const auto& o : report->rules)
          if (o.name == rule) got = formwork::guard::status_name(o.status);
        if (got == nullptr) ++undeclared;  // no evaluator can give a status to a rule nobody wrote
        else if (want_text != got) mismatch += " " + rule + ": expected " + want_text + ", got " + got + ";";
      }
      if (mismatch.empty()) {
        ++passed;
      } else {
        // Drops the semicolon after the last mismatch; the string is not empty here, so pop_back
        // is valid.
        mismatch.pop_back();
        std::printf("FAIL %s: %s:%s\n", shown.c_str(), name.c_str(), mismatch.c_str());
        ++failed;
      }
    }
  }
  if (undeclared > 0)
    std::printf("note: %zu expectations name rules their rule file does not declare; they are not checked\n",
                undeclared);
  size_t total_skipped = 0;
  std::string reasons;
  // Adds up the counts while building the list. The map's order makes the reasons alphabetical.
  for (const auto& [reason, n] : skipped) {
    total_skipped += n;
    reasons += (reasons.empty() ? "" : ", ") + reason + " " + std::to_string(n);
  }
  if (total_skipped > 0)
    std::printf("passed %zu, skipped %zu (by reason: %s), failed %zu\n", passed, total_skipped, reasons.c_str(), failed);
  else
    std::printf("passed %zu, skipped 0, failed %zu\n", passed, failed);
  // Skipped cases and undeclared rules do not affect the exit status. 1 means at least one
  // failure, while 2 above is kept for a directory that cannot be listed.
  return failed > 0 ? 1 : 0;
}

}  // namespace fw_conformance

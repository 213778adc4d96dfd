// Every template of the sample corpus goes through the schema walk without an internal fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::schema_validator {
namespace {

// Parses the template files found under the sample corpus and runs one shared default validator
// over those that parse. A walk that throws a standard exception fails the test with the file's
// path and the loop goes on. Findings are merely tallied by rule and written out, so a change in
// their number fails nothing.
TEST(CorpusWalk, EverySampleTemplateValidates) {
  const std::filesystem::path root = std::filesystem::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no sample corpus at " << root;
  const SchemaValidator validator = SchemaValidator::new_default();
  std::map<std::string, std::size_t> per_rule;
  std::size_t walked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".yaml" && ext != ".yml" && ext != ".json" && ext != ".template")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto model = template_model::model::SemanticModel::parse(text);
    // A text that does not parse is passed over without a failure and is not counted as walked.
    if (!model) continue;
    try {
      const auto outcome = validator.validate(**model, "us-east-1");
      for (const auto& d : outcome.diagnostics) ++per_rule[d.rule_id];
      ++walked;
    } catch (const std::exception& e) {
      ADD_FAILURE() << entry.path() << ": " << e.what();
    }
  }
  std::ostringstream counts;
  for (const auto& [rule, n] : per_rule) counts << rule << "=" << n << " ";
  RecordProperty("findings_per_rule", counts.str());
  std::cout << walked << " templates walked; " << counts.str() << "\n";
  // A corpus directory that exists but yields no parsed template would otherwise pass without
  // testing anything.
  EXPECT_GT(walked, 0u);
}

}  // namespace
}  // namespace formwork::schema_validator

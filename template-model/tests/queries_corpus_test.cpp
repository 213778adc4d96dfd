// Every query over every resource of the sample corpus: no fault, and the invariants the
// queries promise hold on real templates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"
#include "queries_support.hpp"

namespace {

namespace tmod = formwork::template_model;
namespace tm = formwork::template_model::model;
using formwork::Json;

// Returns void because a failing ASSERT returns from the function it stands in. Such a failure
// skips the remaining queries for this template, while the caller carries on with the JSON
// comparison and the next file. Results cast to void are not checked: those calls only have to
// return without a fault.
void query_everything(const tm::SemanticModel& m) {
  for (const auto& [id, r] : m.resources) {
    for (const auto& [name, value] : r.properties) {
      const std::string path = "Properties." + name;
      ASSERT_TRUE(value);
      EXPECT_TRUE(tm::has_property(m, id, path)) << id << " " << path;
      EXPECT_EQ(tm::resolve(m, id, path), value);
      (void)tm::value_alternatives(m, id, path);
      for (const auto& [j, s] : tm::known_json_alternatives(m, id, path))
        EXPECT_FALSE(tmod::resolved_value::json_contains_markers(j)) << id << " " << path;
      const auto identity = tm::value_identity(m, id, path);
      // An absent identity is accepted. A present one must start with one of the two prefixes;
      // rfind with position 0 tests only the start of the text.
      if (identity) {
        EXPECT_TRUE(identity->rfind("value:", 0) == 0 || identity->rfind("expr:", 0) == 0) << *identity;
      }
      (void)tm::referenced_resource_or_value_identity(m, id, path);
      (void)tm::is_from_intrinsic(m, id, path);
      (void)tm::parameter_name_at(m, id, path);
      (void)tm::has_unresolved_scenario(m, id, path);
      (void)tm::estimated_string_length_bounds(m, id, path);
      (void)tm::resource_span(m, id, path);
      EXPECT_TRUE(tm::diagnostic_span(m, id, path).has_value()) << id << " " << path;
    }
    // Asked of each resource whether or not it sets the attribute, so the absent case runs too.
    for (const char* a : {"DeletionPolicy", "UpdateReplacePolicy", "UpdatePolicy", "CreationPolicy"}) {
      (void)tm::lifecycle_attribute_status(m, id, a);
      (void)tm::lifecycle_policy_scenarios(m, id, a);
    }
  }
  // The first property name of the type's first resource serves as the identifier, so no table of
  // real identifiers is needed. What is checked is that a reported conflict names at least two
  // resources.
  for (const auto& [type, ids] : m.resources_by_type) {
    const tm::ResolvedResource* first = tm::resource(m, ids.front());
    // The front() call below needs at least one property.
    if (first == nullptr || first->properties.empty()) continue;
    for (const auto& c : tm::primary_identifier_conflicts(m, type, {first->properties.entries().front().first}))
      EXPECT_GE(c.resources.size(), 2u);
  }
}

TEST(QueriesCorpus, EveryQueryOnEveryTemplate) {
  const std::filesystem::path dir = std::filesystem::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::size_t json_compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // The comparison is case-sensitive, so a file ending in .JSON is passed over.
    const auto ext = entry.path().extension().string();
    if (ext != ".json" && ext != ".yaml" && ext != ".yml" && ext != ".template") continue;
    std::ifstream f(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    SCOPED_TRACE(entry.path().string());
    auto built = tm::SemanticModel::parse(text);
    // A file that does not parse as a template is skipped, not counted as a failure.
    if (!built) continue;
    const tm::SemanticModel& m = **built;
    query_everything(m);
    // A JSON template without ForEach expansion renders back to exactly what it says.
    if (ext == ".json" && m.transforms().empty()) {
      // The false argument turns exceptions off: text that is not JSON comes back as a discarded
      // value, which the next line filters out.
      const Json parsed = Json::parse(text, nullptr, false);
      if (!parsed.is_discarded()) {
        EXPECT_EQ(tm::authored_template_json(m), parsed);
        ++json_compared;
      }
    }
  }
  // Puts the count in the test report, since the test would also pass with no JSON template
  // compared at all.
  RecordProperty("json_templates_compared", static_cast<int>(json_compared));
}

}  // namespace

// A parameter has one value: an Fn::Join over many references to one parameter with allowed
// values is a text of one value per choice of that parameter, never a product over its
// references. The whole validation by each engine (its input document, its rules, the schema
// walk) does work in proportion to the references: at 4N references the allocations stay within
// 5x those at N, and the findings are the same few at every size. No clock is read.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "alloc_counter.hpp"
#include "engine_agreement_support.hpp"

namespace {

namespace ve = formwork::validation_engine::engine;
namespace ea = formwork::engine_agreement;

// A topic whose name joins `n` references to one parameter of two allowed values.
std::string join_of_references(std::size_t n) {
  std::string t = "Parameters:\n  P:\n    Type: String\n    AllowedValues: [a, b]\nResources:\n  T:\n"
                  "    Type: AWS::SNS::Topic\n    Properties:\n      TopicName: !Join ['', [";
  for (std::size_t i = 0; i < n; ++i) t += i ? ", !Ref P" : "!Ref P";
  return t + "]]\n";
}

struct JoinRun {
  long long allocations = 0;
  std::size_t findings = 0;
};

JoinRun validate_join(const ve::ValidationEngine& engine, const std::string& text) {
  const long long before = fw_test_alloc::allocation_count();
  auto report = ve::validate_bytes_with_path(engine, ea::shared_validator(), text, {}, "join.yaml");
  JoinRun out;
  out.allocations = fw_test_alloc::allocation_count() - before;
  if (!report.ok()) {
    ADD_FAILURE() << report.error().text();
    return out;
  }
  out.findings = report->diagnostics.size();
  return out;
}

TEST(JoinOfReferencesScaling, FourTimesTheReferencesAtMostFiveTimesTheWork) {
  const ve::ValidationEngine* engines[] = {&ea::shared_cel_engine(), &ea::shared_rego_engine()};
  for (const auto* engine : engines) {
    SCOPED_TRACE(std::string(engine->engine_name()));
    // A first validation builds what engines build lazily, outside the counted runs.
    validate_join(*engine, join_of_references(1));
    // Both texts stay under the size past which the template itself is reported (E1002).
    const JoinRun small = validate_join(*engine, join_of_references(1'500));
    const JoinRun large = validate_join(*engine, join_of_references(6'000));
    ASSERT_GT(small.allocations, 0);
    EXPECT_LE(large.allocations, 5 * small.allocations);
    EXPECT_EQ(large.findings, small.findings);
  }
}

}  // namespace

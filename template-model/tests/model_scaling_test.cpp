// Work at N and 4N for each input shape a hostile author can grow: building the model and
// writing the rule-input document must stay linear. Work is the allocations made plus the
// counters of the lookups that do not allocate (key comparisons in JSON objects and the path
// table, members stepped over in IR objects), so a scan or a run of colliding hashes shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alloc_counter.hpp"
#include "formwork/common/json.hpp"
#include "formwork/template_model/export/input_document.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/parser/work_counters.hpp"
#include "hostile_shapes.hpp"
#include "scaling.hpp"

namespace {

namespace tm = formwork::template_model;
namespace wc = formwork::template_model::work_counters;
using fw_test_scaling::ScalingRow;

long long work_of(const std::function<void()>& fn) {
  const long long allocations = fw_test_alloc::allocation_count();
  const std::uint64_t paths = wc::path_text_comparisons;
  const std::uint64_t members = wc::object_members_scanned;
  const std::uint64_t keys = formwork::detail::json_key_comparisons;
  fn();
  return (fw_test_alloc::allocation_count() - allocations) +
         static_cast<long long>((wc::path_text_comparisons - paths) + (wc::object_members_scanned - members) +
                                (formwork::detail::json_key_comparisons - keys));
}

// A row that builds the model of `make(n)` and writes its rule-input document.
ScalingRow model_row(std::string shape, std::size_t n, std::string (*make)(std::size_t)) {
  return ScalingRow{std::move(shape), n, [make](std::size_t size) {
                      const std::string text = make(size);
                      return work_of([&] {
                        auto model = tm::model::SemanticModel::parse(text);
                        ASSERT_TRUE(model.ok()) << model.error().display();
                        auto doc = tm::diagnostic::semantic_model_to_input_json(**model);
                        ASSERT_TRUE(doc.ok());
                      });
                    }};
}

TEST(ModelScaling, WorkGrowsLinearlyWithEveryHostileShape) {
  using namespace fw_hostile;
  fw_test_scaling::expect_linear({
      model_row("sibling keys with colliding hashes", 256, colliding_sibling_keys),
      model_row("outputs", 500, many_outputs),
      model_row("self-referencing DependsOn", 500, self_depends_on),
      model_row("serverless functions", 200, sam_functions),
      model_row("template Metadata keys", 1000, metadata_keys),
      model_row("resource Metadata keys", 1000, resource_metadata_keys),
      model_row("Rules", 500, many_rules),
      model_row("mapping keys", 500, mapping_keys),
      model_row("input-document members", 300, many_resources),
      model_row("dense YAML scalars", 5000, dense_yaml_scalars),
      model_row("duplicate YAML keys", 2000, duplicate_keys),
  });
}

}  // namespace

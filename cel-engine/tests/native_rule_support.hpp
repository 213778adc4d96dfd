#pragma once
// What the native rule tests share: a template text turned into the context a native rule
// function receives (model, rule-input document, region, the engine's real reference data),
// one function run over it, and findings rendered as "rule | path | message" lines for
// table and fixture comparisons.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/cached_data.hpp"
#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/cel_engine/native_registry.hpp"
#include "formwork/common/json.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/input_document.hpp"
#include "template_recording.hpp"

namespace native_rule_test {

namespace ce = formwork::cel_engine;
namespace tmm = formwork::template_model::model;
using formwork::Json;
using formwork::diagnostics::Diagnostic;

// The reference data as an engine over the built-in schemas holds it: the embedded
// documents with the built-in schema metadata. Loaded once for the test process.
inline const ce::CachedData& real_cached_data() {
  static const ce::CachedData data = [] {
    auto r = ce::CachedData::load();
    if (!r) {
      ADD_FAILURE() << "CachedData::load failed: " << r.error();
      return ce::CachedData{};
    }
    auto metadata = formwork::data_source::shared_base_schema_metadata();
    if (!metadata) {
      ADD_FAILURE() << "schema metadata failed: " << metadata.error().message();
    } else {
      r->schema_metadata = std::move(metadata).value();
    }
    return std::move(r).value();
  }();
  return data;
}

// One template ready for native rule functions: the model built as the pipeline builds it
// (with `region` as the call's region) and the context over it.
class NativeRuleHarness {
 public:
  explicit NativeRuleHarness(std::string_view template_text, std::optional<std::string> region = std::nullopt,
                             const ce::CachedData& cached = real_cached_data())
      : region_(std::move(region)), cached_(&cached) {
    formwork::test_support::record_template(template_text, region_.value_or(""));
    tmm::ParseOptions options;
    options.pseudo_parameter_overrides.region = region_;
    auto built = tmm::SemanticModel::parse(template_text, std::move(options));
    if (!built) {
      ADD_FAILURE() << "model build failed: " << built.error().display();
      return;
    }
    model_ = *built;
  }

  bool ok() const { return model_ != nullptr; }
  const tmm::SemanticModel& model() const { return *model_; }
  ce::EvalContext context() const { return ce::EvalContext{model_, region_, *cached_}; }

  // The findings of one native rule function (none when the template did not build).
  std::vector<Diagnostic> run(ce::NativeRuleFn fn) const {
    if (!ok()) return {};
    return fn(context());
  }

 private:
  std::optional<std::string> region_;
  const ce::CachedData* cached_;
  ce::ModelHandle model_;
};

// A model built from the template for a test to edit (observations, reference edges) before
// any rule reads it; nothing else holds it.
inline std::shared_ptr<tmm::SemanticModel> editable_model(std::string_view template_text) {
  auto built = tmm::SemanticModel::parse(template_text, tmm::ParseOptions{});
  if (!built) {
    ADD_FAILURE() << "model build failed: " << built.error().display();
    return nullptr;
  }
  return std::const_pointer_cast<tmm::SemanticModel>(std::move(built).value());
}

// The context over `model` with no region and the given reference data.
inline ce::EvalContext context_over(std::shared_ptr<const tmm::SemanticModel> model,
                                    const ce::CachedData& cached = real_cached_data()) {
  return ce::EvalContext{std::move(model), std::nullopt, cached};
}

inline std::vector<Diagnostic> run_native_rule(ce::NativeRuleFn fn, std::string_view template_text,
                                               std::optional<std::string> region = std::nullopt) {
  return NativeRuleHarness(template_text, std::move(region)).run(fn);
}

// "rule | path | message": the path is the entity's logical id, then "." and the property
// path when there is one; "-" when the finding has neither.
inline std::string finding_line(const Diagnostic& d) {
  std::string path = d.entity ? d.entity->logical_id : std::string();
  if (d.property_path && !d.property_path->empty()) {
    if (!path.empty()) path += '.';
    path += *d.property_path;
  }
  if (path.empty()) path = "-";
  return d.rule_id + " | " + path + " | " + d.message;
}

inline std::vector<std::string> finding_lines(const std::vector<Diagnostic>& findings) {
  std::vector<std::string> out;
  out.reserve(findings.size());
  for (const auto& d : findings) out.push_back(finding_line(d));
  return out;
}

// The lines of only the findings of `rule_id`.
inline std::vector<std::string> finding_lines(const std::vector<Diagnostic>& findings, std::string_view rule_id) {
  std::vector<std::string> out;
  for (const auto& d : findings) {
    if (d.rule_id == rule_id) out.push_back(finding_line(d));
  }
  return out;
}

}  // namespace native_rule_test

#pragma once
// What the pipeline tests share: building a model from template text, making findings, and
// a small engine behind the ValidationEngine interface that returns what the test gives it.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/diagnostics/builder.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/engine.hpp"

namespace engine_test {

namespace ve = formwork::validation_engine::engine;
namespace dg = formwork::diagnostics;
namespace tmm = formwork::template_model::model;
using formwork::Json;
using formwork::rules::RuleOrigin;
using formwork::rules::Severity;

inline ve::ModelHandle build_model(std::string_view text, tmm::ParseOptions options = {}) {
  auto r = tmm::SemanticModel::parse(text, std::move(options));
  if (!r) {
    ADD_FAILURE() << "model build failed: " << r.error().display();
    return nullptr;
  }
  return *r;
}

// A finding of a caller rule with the given fields; everything else absent.
inline dg::Diagnostic finding(std::string rule, Severity severity, std::string message,
                              RuleOrigin origin = RuleOrigin::Custom) {
  dg::Diagnostic d;
  d.rule_id = std::move(rule);
  d.severity = severity;
  d.message = std::move(message);
  d.source = origin;
  return d;
}

inline dg::Entity resource_entity(std::string id) {
  return dg::Entity{std::move(id), dg::EntityType::Resource, std::nullopt};
}

inline std::vector<std::string> rule_ids(const std::vector<dg::Diagnostic>& findings) {
  std::vector<std::string> out;
  for (const auto& d : findings) out.push_back(d.rule_id);
  return out;
}

// An engine whose rule evaluation answers what the test set: a fixed list of findings, or an
// error. It counts its evaluations and remembers whether it was asked to skip built-ins.
class FakeEngine final : public ve::ValidationEngine {
 public:
  explicit FakeEngine(std::vector<dg::Diagnostic> findings = {}) : findings_(std::move(findings)) {
    builtin_ = formwork::rules::build_rule_metadata_map();
  }
  std::optional<ve::ValidationError> error;
  ve::RuleMetadataMap external;
  mutable int evaluations = 0;
  mutable bool saw_disable_builtin = false;
  mutable double model_parse_ms = 0;  // the model's own measure of its build, as last seen

  std::string_view engine_name() const override { return "fake"; }
  ve::RuleFindings evaluate_rules(const ve::ModelHandle& model, const ve::ValidateConfig& config) const override {
    ++evaluations;
    saw_disable_builtin = config.disable_builtin_rules;
    EXPECT_NE(model, nullptr);
    if (model) model_parse_ms = model->parse_duration_ms;
    if (error) return formwork::make_err(*error);
    return findings_;
  }
  const ve::RuleMetadataMap& rule_metadata() const override { return builtin_; }
  ve::RuleMetadataMap external_rule_metadata() const override { return external; }
  const dg::PhaseMetric& init_metric() const override { return init_; }

 private:
  std::vector<dg::Diagnostic> findings_;
  ve::RuleMetadataMap builtin_;
  dg::PhaseMetric init_{1.5};
};

}  // namespace engine_test

namespace formwork::diagnostics {
// Readable failure output for findings.
inline void PrintTo(const Diagnostic& d, std::ostream* os) {
  *os << "{" << d.rule_id << " " << static_cast<int>(d.severity) << " '" << d.message << "'";
  if (d.entity) *os << " entity=" << d.entity->logical_id;
  if (d.property_path) *os << " path=" << *d.property_path;
  if (d.location) *os << " at " << d.location->start_line << ":" << d.location->start_column;
  if (d.suggested_fix) *os << " fix=" << *d.suggested_fix;
  if (d.category) *os << " category=" << *d.category;
  if (d.context) *os << " +context";
  *os << "}";
}
}  // namespace formwork::diagnostics

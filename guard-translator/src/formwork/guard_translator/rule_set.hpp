#pragma once
// The caller's Guard files as one rule set: compiled once with the engine, evaluated in each
// validation, its findings turned into the system's findings.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/guard_translator/rule_file.hpp"
#include "formwork/rules/registry.hpp"

namespace formwork::guard_translator {

// What the finding mapping asks of the validated template; the pipeline answers from its model.
class TemplateView {
 public:
  virtual ~TemplateView() = default;
  // The entity a "/"-separated template path names (section and logical ID), if any.
  virtual std::optional<std::pair<diagnostics::EntityType, std::string>> entity_identity(std::string_view path) const = 0;
  // The type of the template's resource with this logical ID, if there is one.
  virtual std::optional<std::string> resource_type(std::string_view logical_id) const = 0;
  // The span of the node at a "/"-separated template path, if any.
  virtual std::optional<diagnostics::SourceSpan> span(std::string_view path) const = 0;
};

class GuardRuleSet {
 public:
  const std::vector<GuardRuleFile>& files() const { return files_; }
  // One entry per distinct rule name, in the order first declared.
  const std::vector<std::pair<std::string, rules::RuleMetadataEntry>>& metadata() const { return metadata_; }
  const rules::RuleMetadataEntry* metadata_for(std::string_view rule_name) const;

 private:
  friend std::optional<Outcome<GuardRuleSet>> compile(const std::vector<ExternalRuleSource>& sources);
  std::vector<GuardRuleFile> files_;
  std::vector<std::pair<std::string, rules::RuleMetadataEntry>> metadata_;
  std::unordered_map<std::string, size_t> index_;
};

// Nothing for an empty list; else the set, or the text of the first file that cannot be read.
std::optional<Outcome<GuardRuleSet>> compile(const std::vector<ExternalRuleSource>& sources);

// The findings of every file in set order; the first file error fails the whole evaluation. The
// text of one rule's findings is bounded (diagnostics::FindingTextBound): `text_bounded`, when
// given, is set when some were dropped for it.
// With `steps_left`, the files share that many steps (see the evaluation of one file).
Outcome<std::vector<diagnostics::Diagnostic>> evaluate(const GuardRuleSet& set, std::string_view template_json,
                                                       const TemplateView& view, bool* text_bounded = nullptr,
                                                       std::uint64_t* steps_left = nullptr);

// One Guard finding of a file of pack `pack` as a finding of the system.
diagnostics::Diagnostic to_diagnostic(const GuardFinding& finding, std::string_view pack, const TemplateView& view);

}  // namespace formwork::guard_translator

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

// What a validation asks of the findings its Guard files make, before each is built.
class FindingGate {
 public:
  virtual ~FindingGate() = default;
  // Whether a finding of the named rule can still be kept in the report.
  virtual bool keeps_rule(std::string_view rule_name) const = 0;
  // Pays for building a finding whose texts take `text_bytes`; false when nothing is left to
  // pay with.
  virtual bool pay_finding(std::size_t text_bytes) = 0;
  // Told after each finding is added to `findings` (the findings made so far).
  virtual void added(std::vector<diagnostics::Diagnostic>& findings) = 0;
};

// Nothing for an empty list; else the set, or the text of the first file that cannot be read.
std::optional<Outcome<GuardRuleSet>> compile(const std::vector<ExternalRuleSource>& sources);

// The findings of every file in set order; the first file error fails the whole evaluation. The
// text of one rule's findings is bounded (diagnostics::FindingTextBound): `text_bounded`, when
// given, is set when some were dropped for it.
// With `steps_left`, the files share that many steps (see the evaluation of one file). With a
// `gate`, a finding it does not keep is not built (a file none of whose rules it keeps is not
// evaluated), and each one built is paid for through it: the first that cannot be paid fails the
// evaluation.
Outcome<std::vector<diagnostics::Diagnostic>> evaluate(const GuardRuleSet& set, std::string_view template_json,
                                                       const TemplateView& view, bool* text_bounded = nullptr,
                                                       std::uint64_t* steps_left = nullptr,
                                                       FindingGate* gate = nullptr);

// One Guard finding of a file of pack `pack` as a finding of the system.
diagnostics::Diagnostic to_diagnostic(const GuardFinding& finding, std::string_view pack, const TemplateView& view);

}  // namespace formwork::guard_translator

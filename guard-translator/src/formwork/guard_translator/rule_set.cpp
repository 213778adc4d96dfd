#include "formwork/guard_translator/rule_set.hpp"

#include <fmt/format.h>

#include "formwork/diagnostics/finding_text_bound.hpp"

namespace formwork::guard_translator {

const rules::RuleMetadataEntry* GuardRuleSet::metadata_for(std::string_view rule_name) const {
  auto it = index_.find(std::string(rule_name));
  return it == index_.end() ? nullptr : &metadata_[it->second].second;
}

std::optional<Outcome<GuardRuleSet>> compile(const std::vector<ExternalRuleSource>& sources) {
  if (sources.empty()) return std::nullopt;
  GuardRuleSet set;
  for (const auto& source : sources) {
    auto file = read_rule_file(source);
    if (auto* err = std::get_if<std::string>(&file)) return Outcome<GuardRuleSet>(*err);
    set.files_.push_back(std::move(std::get<GuardRuleFile>(file)));
  }
  for (const auto& file : set.files_) {
    for (const auto& rule : file.rules) {
      // The first declaration of a name describes it for the whole set.
      if (!set.index_.emplace(rule.name, set.metadata_.size()).second) continue;
      rules::RuleMetadataEntry entry;
      entry.description = rule.custom_message ? *rule.custom_message : fmt::format("Rule {} failed", rule.name);
      entry.category = "guard:" + file.pack;
      entry.severity = rules::Severity::Error;
      entry.origin = rules::RuleOrigin::Guard;
      set.metadata_.emplace_back(rule.name, std::move(entry));
    }
  }
  return Outcome<GuardRuleSet>(std::move(set));
}

diagnostics::Diagnostic to_diagnostic(const GuardFinding& finding, std::string_view pack, const TemplateView& view) {
  diagnostics::Diagnostic d;
  d.rule_id = finding.rule_name;
  d.severity = rules::Severity::Error;
  d.source = rules::RuleOrigin::Guard;
  d.category = "guard:" + std::string(pack);
  if (finding.path) {
    const std::string& path = *finding.path;
    if (auto id = view.entity_identity(path)) {
      diagnostics::Entity e;
      e.entity_type = id->first;
      e.logical_id = id->second;
      if (id->first == diagnostics::EntityType::Resource) {
        e.resource_type = view.resource_type(id->second);
        std::string prefix = fmt::format("{}/{}/", "Resources", id->second);
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
          std::string rest = path.substr(prefix.size());
          for (char& c : rest)
            if (c == '/') c = '.';
          d.property_path = std::move(rest);
        }
      }
      d.entity = std::move(e);
    }
    if (auto span = view.span(path); span && !span->is_none()) d.location = *span;
  }
  if (finding.custom_message) {
    d.message = *finding.custom_message;
  } else if (!finding.missing_property) {
    d.message = fmt::format("Guard check `{}` failed", finding.clause_text);
  } else {
    std::string property = d.property_path ? fmt::format("{}.{}", *d.property_path, *finding.missing_property)
                                           : *finding.missing_property;
    d.message = fmt::format("Guard check `{}` failed: property `{}` is missing", finding.clause_text, property);
  }
  return d;
}

Outcome<std::vector<diagnostics::Diagnostic>> evaluate(const GuardRuleSet& set, std::string_view template_json,
                                                       const TemplateView& view, bool* text_bounded,
                                                       std::uint64_t* steps_left) {
  std::vector<diagnostics::Diagnostic> out;
  diagnostics::FindingTextBound bound;
  for (const auto& file : set.files()) {
    auto findings = evaluate(file, template_json, steps_left);
    if (auto* err = std::get_if<std::string>(&findings)) return *err;
    for (const auto& f : std::get<std::vector<GuardFinding>>(findings)) {
      diagnostics::Diagnostic d = to_diagnostic(f, file.pack, view);
      if (bound.admit(d.rule_id, diagnostics::finding_text_size(d))) out.push_back(std::move(d));
    }
  }
  if (text_bounded != nullptr) *text_bounded = bound.reached();
  return out;
}

}  // namespace formwork::guard_translator

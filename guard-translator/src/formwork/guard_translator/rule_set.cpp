/*
 * Combines caller Guard files into one set and turns an evaluation of that set into diagnostics.
 * compile reads each source, keeps the files in order and builds a metadata list with an index
 * from rule name to position. evaluate runs the files one after another; each finding is first
 * placed in the template, then measured, admitted by the text bound and paid for at the gate, and
 * only then gets its message. The first error ends either operation with its text.
 */
#include "formwork/guard_translator/rule_set.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "formwork/diagnostics/finding_text_bound.hpp"

namespace formwork::guard_translator {

// The index stores positions rather than pointers, so growth of the list does not invalidate it.
// The returned pointer refers into the set and must not outlive it.
const rules::RuleMetadataEntry* GuardRuleSet::metadata_for(std::string_view rule_name) const {
  auto it = index_.find(std::string(rule_name));
  return it == index_.end() ? nullptr : &metadata_[it->second].second;
}

// No sources gives nullopt, which callers can tell apart from an error text and from a compiled
// set.
std::optional<Outcome<GuardRuleSet>> compile(const std::vector<ExternalRuleSource>& sources) {
  if (sources.empty()) return std::nullopt;
  GuardRuleSet set;
  for (const auto& source : sources) {
    auto file = read_rule_file(source);
    // One unreadable file fails the whole set; the files read before it are dropped.
    if (auto* err = std::get_if<std::string>(&file)) return Outcome<GuardRuleSet>(*err);
    set.files_.push_back(std::move(std::get<GuardRuleFile>(file)));
  }
  for (const auto& file : set.files_) {
    for (const auto& rule : file.rules) {
      // The first declaration of a name describes it for the whole set.
      if (!set.index_.emplace(rule.name, set.metadata_.size()).second) continue;
      rules::RuleMetadataEntry entry;
      entry.description = rule.custom_message ? *rule.custom_message : fmt::format("Rule {} failed", rule.name);
      // Since a repeated name is skipped above, the category names the pack of the first file that
      // declares the rule.
      entry.category = "guard:" + file.pack;
      entry.severity = rules::Severity::Error;
      entry.origin = rules::RuleOrigin::Guard;
      // Must follow each successful index entry: the position stored there was the list's size
      // before this append.
      set.metadata_.emplace_back(rule.name, std::move(entry));
    }
  }
  return Outcome<GuardRuleSet>(std::move(set));
}

namespace {

// Measuring and writing use the same patterns, so message_size stays equal to the length of the
// text that message_of writes.
constexpr std::string_view FAILED = "Guard check `{}` failed";
constexpr std::string_view MISSING = "Guard check `{}` failed: property `{}` is missing";

// The finding without its message: rule, entity, property path, location and category.
diagnostics::Diagnostic placed(const GuardFinding& finding, std::string_view pack, const TemplateView& view) {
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
        // The closing slash keeps "Resources/Bucket/" from matching the path of a resource called
        // "Bucket2".
        std::string prefix = fmt::format("{}/{}/", "Resources", id->second);
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
          std::string rest = path.substr(prefix.size());
          // "Resources/Bucket/Properties/Name" leaves "Properties/Name", which becomes
          // "Properties.Name". A path that ends at the resource itself gets no property path.
          for (char& c : rest)
            if (c == '/') c = '.';
          d.property_path = std::move(rest);
        }
      }
      d.entity = std::move(e);
    }
    // A span that means "no location" is not stored, so the finding's location stays absent.
    if (auto span = view.span(path); span && !span->is_none()) d.location = *span;
  }
  return d;
}

// The property a finding about a missing property names.
std::string missing_property_of(const GuardFinding& finding, const diagnostics::Diagnostic& d) {
  return d.property_path ? fmt::format("{}.{}", *d.property_path, *finding.missing_property) : *finding.missing_property;
}

const std::string& clause_of(const GuardFinding& finding) {
  // Created once and never destroyed, so the returned reference stays valid even while the program
  // shuts down.
  static const std::string* const none = new std::string();
  return finding.clause_text ? *finding.clause_text : *none;
}

// The size of the message `message_of` would write, without writing it.
std::size_t message_size(const GuardFinding& finding, const diagnostics::Diagnostic& d) {
  // The cases must be tested in the same order as in message_of, or the measured size would belong
  // to another text.
  if (finding.custom_message) return finding.custom_message->size();
  if (!finding.missing_property) return fmt::formatted_size(fmt::runtime(FAILED), clause_of(finding));
  return fmt::formatted_size(fmt::runtime(MISSING), clause_of(finding), missing_property_of(finding, d));
}

std::string message_of(const GuardFinding& finding, const diagnostics::Diagnostic& d) {
  if (finding.custom_message) return *finding.custom_message;
  if (!finding.missing_property) return fmt::format(fmt::runtime(FAILED), clause_of(finding));
  return fmt::format(fmt::runtime(MISSING), clause_of(finding), missing_property_of(finding, d));
}

}  // namespace

diagnostics::Diagnostic to_diagnostic(const GuardFinding& finding, std::string_view pack, const TemplateView& view) {
  diagnostics::Diagnostic d = placed(finding, pack, view);
  // Has to come after placed, because the text for a missing property is built from
  // d.property_path.
  d.message = message_of(finding, d);
  return d;
}

Outcome<std::vector<diagnostics::Diagnostic>> evaluate(const GuardRuleSet& set, std::string_view template_json,
                                                       const TemplateView& view, bool* text_bounded,
                                                       std::uint64_t* steps_left, FindingGate* gate) {
  std::vector<diagnostics::Diagnostic> out;
  // One bound serves all files of the call, so findings of the same rule id count together across
  // files.
  diagnostics::FindingTextBound bound;
  for (const auto& file : set.files()) {
    // A file none of whose rules can still report is not evaluated.
    if (gate != nullptr && !file.rules.empty() &&
        std::none_of(file.rules.begin(), file.rules.end(),
                     [gate](const GuardRuleInfo& rule) { return gate->keeps_rule(rule.name); }))
      continue;
    // This is the overload for a single file. It lowers *steps_left, so each file runs on what the
    // earlier ones left over.
    auto findings = evaluate(file, template_json, steps_left);
    if (auto* err = std::get_if<std::string>(&findings)) return *err;
    for (const auto& f : std::get<std::vector<GuardFinding>>(findings)) {
      // A file runs as soon as one of its rules is wanted, so findings of its other rules are
      // dropped here.
      if (gate != nullptr && !gate->keeps_rule(f.rule_name)) continue;
      // The message is written only for a finding the bound admits: a long check failed by
      // many resources would otherwise be copied once per resource.
      diagnostics::Diagnostic d = placed(f, file.pack, view);
      const std::size_t size = diagnostics::finding_text_size(d) + message_size(f, d);
      // Comes before the payment, so a finding that the bound rejects is skipped without costing
      // the gate anything.
      if (!bound.admit(d.rule_id, size)) continue;
      if (gate != nullptr && !gate->pay_finding(size)) {
        return fmt::format("Guard file '{}' failed to evaluate: its findings cost more than was left (the caller "
                           "rules of this validation used up their allowance)",
                           file.name);
      }
      d.message = message_of(f, d);
      out.push_back(std::move(d));
      if (gate != nullptr) gate->added(out);
    }
  }
  // Set only when all files got through; an error return leaves the caller's flag untouched.
  if (text_bounded != nullptr) *text_bounded = bound.reached();
  return out;
}

}  // namespace formwork::guard_translator

/*
 * Builds parse defects and renders parse errors as text. The path-based factory starts from the
 * field-based one and then splits the template path to fill in resource and property path. The
 * setters work on an expiring defect and return it by value, so calls can be chained.
 */
#include "formwork/diagnostics/parse_defect.hpp"

#include <vector>

#include "formwork/common/text.hpp"

namespace formwork::template_model {

ParseDefect ParseDefect::with_resource(std::string_view r) && {
  if (!r.empty()) resource = std::string(r);
  return std::move(*this);
}

ParseDefect ParseDefect::with_property_path(std::string_view p) && {
  if (!p.empty()) property_path = std::string(p);
  return std::move(*this);
}

ParseDefect make_defect(std::string_view rule_id, std::string message, SourceSpan span,
                        std::optional<std::string> resource, std::optional<std::string> property_path,
                        DefectPhase phase) {
  ParseDefect d;
  d.rule_id = std::string(rule_id);
  d.message = std::move(message);
  d.resource = std::move(resource);
  d.property_path = std::move(property_path);
  d.span = span;
  d.phase = phase;
  return d;
}

ParseDefect make_parse_defect_at(std::string_view rule_id, std::string message, SourceSpan span,
                                 std::string_view path) {
  ParseDefect d = make_defect(rule_id, std::move(message), span);

  const std::vector<std::string_view> segs = split_all(path, '/');
  // A single segment such as "Resources" names no member, so both fields stay unset.
  if (path.empty() || segs.size() < 2) return d;

  bool in_resource = false;
  if (segs[0] == "Resources") {
    // With only three segments these two name the whole block, and the path is kept unsplit below.
    if (segs.size() >= 4 && (segs[2] == "Properties" || segs[2] == "Metadata")) in_resource = true;
    if (segs.size() >= 3 && (segs[2] == "UpdatePolicy" || segs[2] == "UpdateReplacePolicy" ||
                             segs[2] == "CreationPolicy" || segs[2] == "DeletionPolicy"))
      in_resource = true;
  }
  if (in_resource) {
    d.resource = std::string(segs[1]);
    std::string prop;
    // Starts after the logical id: Resources/Bucket/Properties/Tags gives resource "Bucket" and
    // path "Properties.Tags".
    for (std::size_t i = 2; i < segs.size(); ++i) {
      if (i > 2) prop += '.';
      prop += segs[i];
    }
    d.property_path = std::move(prop);
  } else {
    d.property_path = std::string(path);
  }
  return d;
}

std::string ParseError::display() const {
  // Tests presence, not value, so a position of 0 is still shown.
  if (line && column) return std::to_string(*line) + ":" + std::to_string(*column) + ": " + message;
  return message;
}

}  // namespace formwork::template_model

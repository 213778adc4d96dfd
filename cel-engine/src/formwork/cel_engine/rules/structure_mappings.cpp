// The Mappings section as the model holds it: name lengths, the number of keys on each of
// the two levels, and the character sets of mapping names, top-level keys and attributes.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "formwork/cel_engine/rules/structure_steps.hpp"
#include "formwork/cel_engine/rules/structure_support.hpp"

namespace formwork::cel_engine::rules::structure {
namespace {

using detail::report;

// Walks the two-level mappings of the model, from mapping name to top-level key to attributes, in
// three separate passes for name length, key counts and character sets. Because eval_structure
// calls the passes at different points, findings about one mapping are grouped by check rather
// than by mapping. Each finding's path goes as deep as the level at fault, from Mappings/name to
// Mappings/name/key/attribute. Name lengths are compared in bytes, so a non-ASCII character counts
// more than once.
constexpr std::size_t MAX_MAPPING_NAME_BYTES = 255;
// Compared with a strict "greater than": 229 bytes stay silent, and 230 to 255 give the
// informational finding.
constexpr std::size_t APPROACHING_MAPPING_NAME_BYTES = 229;
constexpr std::size_t MAX_KEYS = 200;

}  // namespace

void step_mapping_name_lengths(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  for (const auto& [name, top] : ctx.model->mappings) {
    (void)top;
    if (name.size() > MAX_MAPPING_NAME_BYTES) {
      report(out, ctx, "F7002", fmt::format("Mapping name '{}' exceeds maximum length of 255", name),
             fmt::format("Mappings/{}", name));
    } else if (name.size() > APPROACHING_MAPPING_NAME_BYTES) {
      report(out, ctx, "I7002", fmt::format("Mapping name '{}' is approaching maximum length of 255", name),
             fmt::format("Mappings/{}", name));
    }
  }
}

void step_mapping_sizes(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  for (const auto& [name, top] : ctx.model->mappings) {
    if (top.size() > MAX_KEYS) {
      report(out, ctx, "F0050", fmt::format("Mapping '{}' has {} top-level keys, maximum is 200", name, top.size()),
             fmt::format("Mappings/{}", name));
    }
    // Runs even when the top level is already over its limit, since the levels are counted
    // independently: 201 top-level keys with 201 attributes each give 202 findings.
    for (const auto& [key, attributes] : top) {
      if (attributes.size() <= MAX_KEYS) continue;
      report(out, ctx, "F0050",
             fmt::format("Mapping '{}'.'{}' has {} attributes, maximum is 200", name, key, attributes.size()),
             fmt::format("Mappings/{}/{}", name, key));
    }
  }
}

void step_mapping_formats(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  for (const auto& [name, top] : ctx.model->mappings) {
    if (!is_alphanumeric(name)) {
      report(out, ctx, "E7001", fmt::format("Mapping name '{}' does not match format '^[a-zA-Z0-9]+$'", name),
             fmt::format("Mappings/{}", name));
    }
    for (const auto& [key, attributes] : top) {
      // PartialMatch accepts a match anywhere in the key, so judging the whole key depends on
      // anchors in the expression itself.
      if (!RE2::PartialMatch(key, mapping_top_key_re())) {
        report(out, ctx, "E7001",
               fmt::format("Mapping '{}' key '{}' does not match format '^[a-zA-Z0-9.-]+$'", name, key),
               fmt::format("Mappings/{}/{}", name, key));
      }
      for (const auto& [attribute, value] : attributes) {
        (void)value;
        // Only the attribute's name is judged here, and more strictly than a top-level key: the
        // formats in the messages allow "us-east-1" above but not at this level.
        if (is_alphanumeric(attribute)) continue;
        report(out, ctx, "E7001",
               fmt::format("Mapping '{}'.'{}' key '{}' does not match format '^[a-zA-Z0-9]+$'", name, key, attribute),
               fmt::format("Mappings/{}/{}/{}", name, key, attribute));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::structure

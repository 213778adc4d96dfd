#pragma once
// Conditional variants of plain templates: for a template without conditions whose validation
// gives findings, a variant puts the value a finding reads under a new condition (or the
// finding's resource under it), so the expand-and-compare check sees every rule that reports
// on a plain template meet a value the conditions choose.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/expansion_check/expansion_check.hpp"

namespace formwork::expansion_check {

enum class VariantShape {
  Value,            // the value becomes Fn::If [C, value, AWS::NoValue]
  Swapped,          // the value becomes Fn::If [C, AWS::NoValue, value]
  Item,             // the list item on the value's path (or the value's first item) is wrapped instead
  EntityCondition,  // the resource or output gains Condition: C
  BesideParameter,  // a scalar value becomes Fn::If [C, value, {Ref: P}], P a new String parameter with no default
  WholeProperties,  // Properties becomes Fn::If [C, Properties, Properties without the path's top-level key]
  Joined,           // a string value becomes Fn::Join [',', [Fn::If [C, value, value]]]: every branch gives
                    // it (one item, so the delimiter is never used; a non-empty one, as an empty one
                    // would make the plain join of the concrete templates a Fn::Sub hint)
};
std::string_view shape_text(VariantShape shape);

// Where a finding points: its entity's section and logical id and its property path (dots).
struct VariantTarget {
  std::string section;
  std::string entity;
  std::string path;
};

struct Variant {
  VariantShape shape = VariantShape::Value;  // what was made (see condition_variant)
  std::string text;                          // the variant, as JSON
};

// The variant of `text` (JSON or YAML, read with the template reader) for `target`. The
// wrapped value is the one at the deepest prefix of the path that the template holds, at or
// below Properties.<key>, never inside an intrinsic function. Item falls back to Value when the
// path crosses no list item and the value is no list; a resource whose path holds no such value,
// and an output, gain a Condition instead. One condition is added, over a new String parameter
// (Fn::Equals of its Ref and its default), named apart from the template's own names. None when
// the template cannot be read, declares conditions or a transform, or the target is not a
// resource or an output of it. BesideParameter, WholeProperties and Joined are made only where
// they apply (a scalar value, a property path, a string value): None otherwise, never a
// Condition instead.
std::optional<Variant> condition_variant(std::string_view text, const VariantTarget& target, VariantShape wanted);

inline constexpr std::size_t VARIANTS_PER_RULE = 3;
inline constexpr std::size_t MAX_VARIANT_RESOURCES = 25;

struct PlannedVariant {
  std::string fixture;  // "<template>@<rule>/<shape>"
  std::string rule;
  VariantShape shape = VariantShape::Value;
  std::string text;
};

struct VariantPlan {
  std::vector<PlannedVariant> variants;
  // Every rule with a finding on a plain template (either engine), with why no variant puts a
  // value it reads under a condition; empty when one does.
  std::map<std::string, std::string> rules;
  std::vector<std::string> skipped;  // "template: why"
};

// Validates each plain template (both engines) and picks, per rule, at most `per_rule` variants,
// each from a different template: templates in their given order, the first finding of the rule
// in each; findings with a property path before those without; shapes Value, Swapped, Item in
// turn. Then, per rule, one variant of each of BesideParameter, WholeProperties and Joined, from
// the first of the rule's first `per_rule` templates where the shape applies. Templates with more
// than `max_resources` resources are skipped.
VariantPlan plan_variants(const std::vector<NamedTemplate>& plain, std::size_t per_rule = VARIANTS_PER_RULE,
                          std::size_t max_resources = MAX_VARIANT_RESOURCES);

}  // namespace formwork::expansion_check

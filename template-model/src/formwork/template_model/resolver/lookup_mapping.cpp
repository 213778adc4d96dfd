// Fn::FindInMap once its arguments are resolved: leaf lookups, enumerated keys expanded
// into one flat Enum (capped like every enumerated expansion), conditional second keys
// into a Conditional of lookups.
#include <fmt/format.h>

#include "formwork/common/json.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::resolver {

namespace {

constexpr std::string_view LOOKUP_LOG_TARGET = "template_model::resolver";

// The key text of a Concrete key: its string, or the empty text for any other JSON value.
std::string_view key_text(const Concrete& c) {
  return c.value().is_string() ? std::string_view(c.value().get_ref<const std::string&>())
                               : std::string_view();
}

// The text a leaf adds to an enumerated answer, counted toward the text cap. Strings are
// measured directly; other values by their compact text.
std::size_t leaf_text_bytes(const ResolvedValue& v) {
  const auto* c = v.as<Concrete>();
  if (c == nullptr) return 0;
  if (c->value().is_string()) return c->value().get_ref<const std::string&>().size();
  if (c->value().is_structured()) return c->value().dump().size();
  return 8;
}

}  // namespace

ResolvedValuePtr Resolver::resolve_default(std::optional<NodeId> default_node,
                                           ResolvedValuePtr fallback) {
  if (default_node) return resolve_node(*default_node);
  return fallback;
}

ResolvedValuePtr Resolver::leaf_or_missing(std::string_view name, std::string_view k1,
                                           std::string_view k2) {
  if (const MappingLeaf* leaf = find_mapping_leaf(in_.mappings, name, k1, k2)) {
    return ResolvedValue::concrete(*leaf);
  }
  return ResolvedValue::dynamic(fmt::format("no mapping entry for {}/{}/{}", name, k1, k2));
}

bool Resolver::enum_budget_left() {
  if (lookup_.produced < MAX_ENUM_COMBINATIONS && lookup_.text_bytes <= MAX_ENUM_TEXT_BYTES) {
    return true;
  }
  enum_expansion_curtailed_ = true;
  return false;
}

void Resolver::count_enum_element(const ResolvedValue& v) {
  ++lookup_.produced;
  lookup_.text_bytes += leaf_text_bytes(v);
}

// Appends one element per variant of an enumerated second key to `out`, stopping when the
// enumeration caps of the current lookup are reached.
void Resolver::lookup_second_enum(std::string_view name, std::string_view k1, const Enum& second,
                                  std::vector<ResolvedValuePtr>& out) {
  for (const auto& variant : second.variants) {
    if (!enum_budget_left()) return;
    const auto* c = variant->as<Concrete>();
    ResolvedValuePtr v = c == nullptr ? ResolvedValue::dynamic("non-concrete enum key")
                                      : leaf_or_missing(name, k1, key_text(*c));
    count_enum_element(*v);
    out.push_back(std::move(v));
  }
}

ResolvedValuePtr Resolver::lookup_mapping(std::string_view name, const ResolvedValue& first,
                                          const ResolvedValue& second,
                                          std::optional<NodeId> default_node) {
  // The caps hold for everything one outermost lookup produces, the lookups made for the
  // branches of a conditional key included.
  if (lookup_.nesting == 0) {
    lookup_.produced = 0;
    lookup_.text_bytes = 0;
  }
  ++lookup_.nesting;
  ResolvedValuePtr result = lookup_mapping_step(name, first, second, default_node);
  --lookup_.nesting;
  return result;
}

ResolvedValuePtr Resolver::lookup_mapping_step(std::string_view name, const ResolvedValue& first,
                                               const ResolvedValue& second,
                                               std::optional<NodeId> default_node) {
  if (!in_.mappings.contains(name)) {
    // The name may come from a parameter value: the log names the place, not the name.
    log::warn(LOOKUP_LOG_TARGET, "FindInMap references a non-existent mapping at '{}'", current_path_);
    return resolve_default(default_node,
                           ResolvedValue::dynamic(fmt::format("mapping '{}' not found", name)));
  }

  if (const auto* first_enum = first.as<Enum>()) {
    // One partial answer per first-key variant; enumerated partial answers are spliced in.
    std::vector<ResolvedValuePtr> out;
    // Each answer holds where the key variants it was looked up with can: per answer, what
    // their choice implies of the conditions.
    std::vector<resolved_value::ConditionScenario> implied;
    bool holds_where_chosen = false;
    for (std::size_t i = 0; i < first_enum->variants.size(); ++i) {
      const ResolvedValuePtr& variant = first_enum->variants[i];
      const std::size_t before = out.size();
      const auto imply = [&](const Enum* second_enum) {
        for (std::size_t j = before; j < out.size(); ++j) {
          resolved_value::ConditionScenario joined = first_enum->implied_by(i);
          // Keys no deployment chooses together keep the first key's (a failed merge changes nothing).
          if (second_enum != nullptr) static_cast<void>(joined.merge(second_enum->implied_by(j - before)));
          holds_where_chosen = holds_where_chosen || !joined.empty();
          implied.push_back(std::move(joined));
        }
      };
      if (!enum_budget_left()) break;
      const auto* c = variant->as<Concrete>();
      if (c == nullptr) {
        out.push_back(ResolvedValue::dynamic("non-concrete enum key"));
        ++lookup_.produced;
        imply(nullptr);
        continue;
      }
      const std::string_view k1 = key_text(*c);
      if (const auto* c2 = second.as<Concrete>()) {
        ResolvedValuePtr v = leaf_or_missing(name, k1, key_text(*c2));
        count_enum_element(*v);
        out.push_back(std::move(v));
      } else if (const auto* e2 = second.as<Enum>()) {
        lookup_second_enum(name, k1, *e2, out);
      } else if (const auto* cond = second.as<Conditional>()) {
        const ResolvedValuePtr key = ResolvedValue::concrete(Json(std::string(k1)));
        ResolvedValuePtr t = lookup_mapping(name, *key, *cond->if_true, default_node);
        ResolvedValuePtr f = lookup_mapping(name, *key, *cond->if_false, default_node);
        out.push_back(ResolvedValue::conditional(cond->condition, std::move(t), std::move(f)));
        ++lookup_.produced;
      } else {
        out.push_back(ResolvedValue::dynamic("FindInMap with dynamic key2"));
        ++lookup_.produced;
      }
      imply(second.as<Enum>());
    }
    if (!holds_where_chosen) implied.clear();
    return ResolvedValue::enumeration(std::move(out), std::move(implied));
  }

  if (const auto* c1 = first.as<Concrete>()) {
    const std::string_view k1 = key_text(*c1);
    if (const auto* c2 = second.as<Concrete>()) {
      const std::string_view k2 = key_text(*c2);
      if (const MappingLeaf* leaf = find_mapping_leaf(in_.mappings, name, k1, k2)) {
        return ResolvedValue::concrete(*leaf);
      }
      return resolve_default(
          default_node,
          ResolvedValue::dynamic(fmt::format("no mapping entry for {}/{}/{}", name, k1, k2)));
    }
    if (const auto* e2 = second.as<Enum>()) {
      std::vector<ResolvedValuePtr> out;
      lookup_second_enum(name, k1, *e2, out);
      return ResolvedValue::enumeration_from(*e2, std::move(out));
    }
  }

  if (const auto* cond = second.as<Conditional>()) {
    ResolvedValuePtr t = lookup_mapping(name, first, *cond->if_true, default_node);
    ResolvedValuePtr f = lookup_mapping(name, first, *cond->if_false, default_node);
    return ResolvedValue::conditional(cond->condition, std::move(t), std::move(f));
  }
  return resolve_default(default_node, ResolvedValue::dynamic("FindInMap with dynamic keys"));
}

}  // namespace formwork::template_model::resolver

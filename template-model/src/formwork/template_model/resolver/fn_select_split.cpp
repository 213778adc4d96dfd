// Fn::Select and Fn::Split: known arguments give the element or the pieces; an Enum or a
// Conditional list (or source) gives the operation per alternative; a list whose items
// conditions choose gives the item each choice selects once the items it removes are gone;
// everything else a Dynamic reason naming what was missing.
#include <span>

#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/branch_choices.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/resolver/utf8.hpp"
#include "formwork/template_model/resolver/value_functions.hpp"

namespace formwork::template_model::resolver {

namespace {

ResolvedValuePtr select_dyn(std::string_view reason) { return ResolvedValue::dynamic(std::string(reason)); }

// A valid index is a JSON integer that is not negative (a float such as 1.0 is not).
std::optional<std::uint64_t> valid_index(const ResolvedValue& index) {
  const auto* c = index.as<Concrete>();
  if (c == nullptr) return std::nullopt;
  const Json& j = c->value();
  if (j.is_number_unsigned()) return j.get<std::uint64_t>();
  if (j.is_number_integer()) {
    const auto i = j.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

// A JSON integer below zero (a negative float is not one).
std::optional<std::int64_t> negative_index(const ResolvedValue& index) {
  const auto* c = index.as<Concrete>();
  if (c == nullptr || !c->value().is_number_integer() || c->value().is_number_unsigned()) return std::nullopt;
  const auto i = c->value().get<std::int64_t>();
  if (i >= 0) return std::nullopt;
  return i;
}

std::int64_t saturated(std::uint64_t i) {
  return i > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(i);
}

const std::string* string_of(const ResolvedValue& v) {
  const auto* c = v.as<Concrete>();
  if (c == nullptr || !c->value().is_string()) return nullptr;
  return &c->value().get_ref<const std::string&>();
}

ResolvedValuePtr pieces_value(std::string_view text, std::string_view delimiter) {
  Json out = Json::array();
  for (auto& p : split_pieces(text, delimiter)) out.push_back(Json(std::move(p)));
  return ResolvedValue::concrete(std::move(out));
}

}  // namespace

std::vector<std::string> split_pieces(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> out;
  if (delimiter.empty()) {
    // The empty delimiter stands before every character and at the end.
    out.emplace_back();
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t start = pos;
      (void)utf8::next(text, pos);
      out.emplace_back(text.substr(start, pos - start));
    }
    out.emplace_back();
    return out;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(delimiter, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + delimiter.size();
  }
}

ResolvedValuePtr select_resolved(const ResolvedValue& index, const ResolvedValue& v) {
  const auto i = valid_index(index);
  if (const auto* c = v.as<Concrete>()) {
    if (i && c->value().is_array() && *i < c->value().size()) {
      return ResolvedValue::concrete(c->value()[static_cast<std::size_t>(*i)]);
    }
    return select_dyn("Select index out of bounds");
  }
  if (const auto* l = v.as<List>()) {
    if (i && *i < l->items.size()) return l->items[static_cast<std::size_t>(*i)];
    return select_dyn("Select index out of bounds");
  }
  if (const auto* e = v.as<Enum>()) {
    std::vector<ResolvedValuePtr> out;
    out.reserve(e->variants.size());
    for (const auto& alt : e->variants) out.push_back(select_resolved(index, *alt));
    return ResolvedValue::enumeration_from(*e, std::move(out));
  }
  if (const auto* cond = v.as<Conditional>()) {
    return ResolvedValue::conditional(cond->condition, select_resolved(index, *cond->if_true),
                                      select_resolved(index, *cond->if_false));
  }
  return select_dyn("Select with unresolvable arguments");
}

ResolvedValuePtr split_resolved(std::string_view delimiter, const ResolvedValue& v) {
  if (const auto* c = v.as<Concrete>()) {
    if (!c->value().is_string()) return select_dyn("Split with non-string argument");
    return pieces_value(c->value().get_ref<const std::string&>(), delimiter);
  }
  if (const auto* e = v.as<Enum>()) {
    std::vector<ResolvedValuePtr> out;
    out.reserve(e->variants.size());
    for (const auto& alt : e->variants) out.push_back(split_resolved(delimiter, *alt));
    return ResolvedValue::enumeration_from(*e, std::move(out));
  }
  if (const auto* cond = v.as<Conditional>()) {
    return ResolvedValue::conditional(cond->condition, split_resolved(delimiter, *cond->if_true),
                                      split_resolved(delimiter, *cond->if_false));
  }
  return select_dyn("Split with unresolvable argument");
}

ResolvedValuePtr Resolver::resolve_select(const IntrinsicFn::Select& f, const SourceSpan&) {
  ResolvedValuePtr index;
  ResolvedValuePtr list;
  {
    PathScope select(*this, ".Fn::Select");
    {
      PathScope arg(*this, ".0");
      index = resolve_node(f.index);
    }
    PathScope arg(*this, ".1");
    list = resolve_node(f.list);
  }
  // The value comes from what its arguments come from, the list's source before the index's.
  if (current_resource_) {
    for (const std::string_view step : {".Fn::Select.1", ".Fn::Select.0"}) {
      const auto found = resolution_sources_.find(ItemPathView(*current_resource_, current_path_ + std::string(step)));
      if (found == resolution_sources_.end()) continue;
      const std::string source = found->second;
      record_resolution_source(source, /*replace=*/true);
      break;
    }
  }
  // The index is never spread over alternatives.
  if (!index->is<Concrete>()) return select_dyn("Select with unresolvable arguments");
  const auto i = valid_index(*index);
  const auto negative = negative_index(*index);
  // The rules read where an index is negative or past the end of a known list.
  auto record = [&](std::int64_t at) {
    if (model::ResourceDiagnostics* obs = current_observations())
      obs->select_indexes.push_back({current_path_ + ".Fn::Select", at});
  };
  if (negative) record(*negative);
  const auto* c = list->as<Concrete>();
  if (c != nullptr && c->value().is_array()) {
    if (negative) return select_dyn("Select index out of bounds");
    if (!i) return select_dyn("Select on non-list value");
    if (*i >= c->value().size()) {
      record(saturated(*i));
      return select_dyn("Select index out of bounds");
    }
    return ResolvedValue::concrete(c->value()[static_cast<std::size_t>(*i)]);
  }
  if (c != nullptr) return select_dyn("Select on non-list value");
  if (const auto* l = list->as<List>()) {
    if (negative) return select_dyn("Select index out of bounds");
    if (!i) return select_dyn("Select with non-integer index");
    if (*i >= l->items.size()) {
      record(saturated(*i));
      return select_dyn("Select index out of bounds");
    }
    // Items that conditions choose: the item each choice selects once the items its branches
    // remove (AWS::NoValue) have left the list, as CloudFormation counts them.
    const std::size_t at = static_cast<std::size_t>(*i);
    if (any_chosen_by_condition(std::span(l->items).first(at + 1))) {
      ResolvedValuePtr out = text_per_branch_choice(
          l->items, /*drop_removed=*/true, [&](const std::vector<ResolvedValuePtr>& chosen, std::size_t) {
            return at < chosen.size() ? chosen[at] : select_dyn("Select index out of bounds");
          });
      if (out) return out;
    }
    return l->items[static_cast<std::size_t>(*i)];
  }
  if (list->is<Enum>() || list->is<Conditional>()) return select_resolved(*index, *list);
  return select_dyn("Select with unresolvable arguments");
}

ResolvedValuePtr Resolver::resolve_split(const IntrinsicFn::Split& f, const SourceSpan&) {
  const ResolvedValuePtr delimiter = resolve_node(f.delimiter);
  const ResolvedValuePtr source = resolve_node(f.source);
  if (!delimiter->is<Concrete>()) return select_dyn("Split with unresolvable arguments");
  const std::string* d = string_of(*delimiter);
  if (source->is<Concrete>()) {
    const std::string* s = string_of(*source);
    if (d == nullptr || s == nullptr) return select_dyn("Split with non-string arguments");
    return pieces_value(*s, *d);
  }
  if (source->is<Enum>() || source->is<Conditional>()) {
    if (d == nullptr) return select_dyn("Split with non-string delimiter");
    return split_resolved(*d, *source);
  }
  return select_dyn("Split with unresolvable arguments");
}

}  // namespace formwork::template_model::resolver

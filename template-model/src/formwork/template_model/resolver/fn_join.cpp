// Fn::Join: known strings join into a Concrete string; a list with enumerated elements into
// an Enum of every combination (capped); an Enum or Conditional list per alternative; a
// partly known list into a Dynamic reason that shows the joined text with a marker for
// each part only deployment determines.
#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/resolver/value_functions.hpp"

namespace formwork::template_model::resolver {

namespace {

constexpr std::string_view NON_STRING_ELEMENTS = "Join with non-string elements";
constexpr std::string_view UNRESOLVABLE = "Join with unresolvable arguments";

ResolvedValuePtr join_dyn(std::string_view reason) { return ResolvedValue::dynamic(std::string(reason)); }

// The elements of a JSON array of strings joined by `delimiter`: null when an element is
// not a string, the text cap's value (and `over` set) when the text would pass `room`.
ResolvedValuePtr join_strings(std::string_view delimiter, const Json& array, std::size_t room, bool& over) {
  std::size_t size = 0;
  for (const auto& e : array) {
    if (!e.is_string()) return nullptr;
    size += e.get_ref<const std::string&>().size() + delimiter.size();
    if (size > room + delimiter.size()) {
      over = true;
      return text_cap_value();
    }
  }
  std::string out;
  out.reserve(size);
  bool first = true;
  for (const auto& e : array) {
    if (!first) out.append(delimiter);
    first = false;
    out += e.get_ref<const std::string&>();
  }
  return ResolvedValue::concrete(Json(std::move(out)));
}

// The text an element of a partly known list shows in a "Join:" reason.
std::string item_text(const ResolvedValue& v) {
  if (const auto* c = v.as<Concrete>()) {
    return c->value().is_string() ? c->value().get_ref<const std::string&>() : std::string();
  }
  if (const auto* r = v.as<Reference>()) return "{ref:" + r->target + "}";
  return "{dynamic}";
}

std::string_view element_text(const Concrete& c) {
  return c.value().is_string() ? std::string_view(c.value().get_ref<const std::string&>())
                               : std::string_view();
}

}  // namespace

namespace {

// One alternative of a join over an Enum or a Conditional; `produced` is the text made so
// far over all alternatives, against the text cap.
ResolvedValuePtr join_alternative(std::string_view delimiter, const ResolvedValue& v, std::size_t& produced,
                                  bool& over) {
  if (over) return text_cap_value();
  if (const auto* c = v.as<Concrete>()) {
    if (c->value().is_array()) {
      if (auto s = join_strings(delimiter, c->value(), MAX_RESOLVED_TEXT_BYTES - produced, over)) {
        if (!over) produced += s->as<Concrete>()->value().get_ref<const std::string&>().size();
        return s;
      }
    }
    return join_dyn(NON_STRING_ELEMENTS);
  }
  if (const auto* e = v.as<Enum>()) {
    std::vector<ResolvedValuePtr> out;
    out.reserve(e->variants.size());
    for (const auto& alt : e->variants) out.push_back(join_alternative(delimiter, *alt, produced, over));
    return ResolvedValue::enumeration(std::move(out));
  }
  if (const auto* cond = v.as<Conditional>()) {
    ResolvedValuePtr if_true = join_alternative(delimiter, *cond->if_true, produced, over);
    ResolvedValuePtr if_false = join_alternative(delimiter, *cond->if_false, produced, over);
    return ResolvedValue::conditional(cond->condition, std::move(if_true), std::move(if_false));
  }
  return join_dyn(UNRESOLVABLE);
}

}  // namespace

ResolvedValuePtr join_resolved(std::string_view delimiter, const ResolvedValue& v, bool* text_capped) {
  std::size_t produced = 0;
  bool over = false;
  ResolvedValuePtr out = join_alternative(delimiter, v, produced, over);
  if (!over) return out;
  if (text_capped != nullptr) *text_capped = true;
  return text_cap_value();
}

std::pair<ResolvedValuePtr, bool> join_with_enum_list(std::string_view delimiter,
                                                      const std::vector<ResolvedValuePtr>& elements) {
  // Each combination is kept as its joined text so far; texts are built once per
  // combination and never copied per element beyond the extension itself. `bytes` is the
  // total text held, checked against the text cap before every extension.
  std::vector<std::string> combos(1);
  std::size_t bytes = 0;
  bool truncated = false;
  bool first_element = true;
  std::vector<std::string_view> candidates;
  for (const auto& element : elements) {
    const std::string_view sep = first_element ? std::string_view() : delimiter;
    first_element = false;
    if (const auto* c = element->as<Concrete>()) {
      const std::string_view text = element_text(*c);
      const std::size_t grow = (sep.size() + text.size()) * combos.size();
      if (bytes + grow > MAX_ENUM_TEXT_BYTES) {
        // The joined strings would pass the text cap: keep as many combinations as fit.
        const std::size_t per = sep.size() + text.size();
        std::size_t keep = combos.size();
        while (keep > 1 && bytes + per * keep > MAX_ENUM_TEXT_BYTES) {
          bytes -= combos[keep - 1].size();
          --keep;
        }
        combos.resize(keep);
        truncated = true;
      }
      for (auto& combo : combos) {
        combo.append(sep);
        combo.append(text);
        bytes += sep.size() + text.size();
      }
      continue;
    }
    if (const auto* e = element->as<Enum>()) {
      candidates.clear();
      for (const auto& alt : e->variants) {
        const auto* ac = alt->as<Concrete>();
        if (ac != nullptr && ac->value().is_string()) {
          candidates.push_back(ac->value().get_ref<const std::string&>());
        }
      }
      if (candidates.empty()) return {join_dyn("Join with non-concrete enum"), false};
      std::vector<std::string> next;
      std::size_t next_bytes = 0;
      bool stop = false;
      for (const auto& combo : combos) {
        for (const std::string_view cand : candidates) {
          const std::size_t size = combo.size() + sep.size() + cand.size();
          if (next.size() >= MAX_ENUM_COMBINATIONS ||
              (!next.empty() && next_bytes + size > MAX_ENUM_TEXT_BYTES)) {
            truncated = true;
            stop = true;
            break;
          }
          std::string s;
          s.reserve(size);
          s.append(combo);
          s.append(sep);
          s.append(cand);
          next_bytes += size;
          next.push_back(std::move(s));
        }
        if (stop) break;
      }
      combos = std::move(next);
      bytes = next_bytes;
      continue;
    }
    return {join_dyn("Join with unresolvable list element"), false};
  }
  if (combos.size() == 1) return {ResolvedValue::concrete(Json(std::move(combos.front()))), truncated};
  std::vector<ResolvedValuePtr> out;
  out.reserve(combos.size());
  for (auto& s : combos) out.push_back(ResolvedValue::concrete(Json(std::move(s))));
  return {ResolvedValue::enumeration(std::move(out)), truncated};
}

ResolvedValuePtr Resolver::resolve_join(const IntrinsicFn::Join& f, const SourceSpan&) {
  ResolvedValuePtr d;
  ResolvedValuePtr l;
  {
    PathScope join(*this, ".Fn::Join");
    {
      PathScope arg(*this, ".0");
      d = resolve_node(f.delimiter);
    }
    const auto* dc = d->as<Concrete>();
    if (dc != nullptr && dc->value().is_string() &&
        dc->value().get_ref<const std::string&>().empty() && is_simple_join(in_.ir, f.list)) {
      observations_[observation_key()].empty_joins.push_back(current_path_);
    }
    PathScope arg(*this, ".1");
    l = resolve_node(f.list);
  }

  const auto* dc = d->as<Concrete>();
  if (dc == nullptr) {
    collect_extra_condition_refs(*l);
    return join_dyn(UNRESOLVABLE);
  }
  const std::string* delimiter =
      dc->value().is_string() ? &dc->value().get_ref<const std::string&>() : nullptr;

  bool text_capped = false;
  if (const auto* c = l->as<Concrete>()) {
    if (delimiter != nullptr && c->value().is_array()) {
      if (auto s = join_strings(*delimiter, c->value(), MAX_RESOLVED_TEXT_BYTES, text_capped)) {
        if (text_capped) mark_enum_expansion_curtailed();
        return s;
      }
    }
    collect_extra_condition_refs(*l);
    return join_dyn(NON_STRING_ELEMENTS);
  }
  if (const auto* list = l->as<List>()) {
    if (delimiter == nullptr) {
      collect_extra_condition_refs(*l);
      return join_dyn(UNRESOLVABLE);
    }
    bool enumerated = false;
    for (const auto& item : list->items) {
      enumerated = enumerated || item->is<Enum>() || item->is<Conditional>();
    }
    if (enumerated) {
      auto [value, truncated] = join_with_enum_list(*delimiter, list->items);
      if (truncated) mark_enum_expansion_curtailed();
      return value;
    }
    collect_extra_condition_refs(*l);
    std::string text = "Join:";
    bool first = true;
    for (const auto& item : list->items) {
      if (!first) text += *delimiter;
      first = false;
      text += item_text(*item);
      if (text.size() > MAX_RESOLVED_TEXT_BYTES) {
        mark_enum_expansion_curtailed();
        return text_cap_value();
      }
    }
    return ResolvedValue::dynamic(std::move(text));
  }
  if (l->is<Enum>() || l->is<Conditional>()) {
    if (delimiter == nullptr) {
      collect_extra_condition_refs(*l);
      return join_dyn("Join with non-string delimiter");
    }
    ResolvedValuePtr out = join_resolved(*delimiter, *l, &text_capped);
    if (text_capped) mark_enum_expansion_curtailed();
    return out;
  }
  collect_extra_condition_refs(*l);
  return join_dyn(UNRESOLVABLE);
}

}  // namespace formwork::template_model::resolver

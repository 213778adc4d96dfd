// Fn::Join: known strings join into a Concrete string; a list with enumerated elements into
// an Enum of every combination (capped); an Enum list per alternative; a list or items that
// conditions choose into a Conditional with the join of each choice (see BranchChoices); a
// partly known list into a Dynamic reason that shows the joined text with a marker for
// each part only deployment determines.
#include <algorithm>
#include <cstdint>

#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/branch_choices.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/resolver/text_pieces.hpp"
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

std::string_view element_text(const Concrete& c) {
  return c.value().is_string() ? std::string_view(c.value().get_ref<const std::string&>())
                               : std::string_view();
}

// Appends the text an element of a partly known list shows in a "Join:" reason, unless `out`
// would then pass `room` bytes (false, with `out` as it was).
bool append_item_text(std::string& out, const ResolvedValue& v, std::size_t room) {
  std::string_view text = "{dynamic}";
  std::string_view target;
  if (const auto* c = v.as<Concrete>()) {
    text = element_text(*c);
  } else if (const auto* r = v.as<Reference>()) {
    text = "{ref:}";
    target = r->target;
  }
  if (text.size() + target.size() > room - std::min(room, out.size())) return false;
  if (target.empty()) {
    out.append(text);
  } else {
    out.append("{ref:").append(target).append("}");
  }
  return true;
}

}  // namespace

namespace {

// One alternative of a join over an Enum or a Conditional; `produced` is the text made so
// far over all alternatives, against `room`.
ResolvedValuePtr join_alternative(std::string_view delimiter, const ResolvedValue& v, std::size_t room,
                                  std::size_t& produced, bool& over) {
  if (over) return text_cap_value();
  if (const auto* c = v.as<Concrete>()) {
    if (c->value().is_array()) {
      if (auto s = join_strings(delimiter, c->value(), room - produced, over)) {
        if (!over) produced += s->as<Concrete>()->value().get_ref<const std::string&>().size();
        return s;
      }
    }
    return join_dyn(NON_STRING_ELEMENTS);
  }
  if (const auto* e = v.as<Enum>()) {
    std::vector<ResolvedValuePtr> out;
    out.reserve(e->variants.size());
    for (const auto& alt : e->variants) out.push_back(join_alternative(delimiter, *alt, room, produced, over));
    return ResolvedValue::enumeration_from(*e, std::move(out));
  }
  if (const auto* cond = v.as<Conditional>()) {
    ResolvedValuePtr if_true = join_alternative(delimiter, *cond->if_true, room, produced, over);
    ResolvedValuePtr if_false = join_alternative(delimiter, *cond->if_false, room, produced, over);
    return ResolvedValue::conditional(cond->condition, std::move(if_true), std::move(if_false));
  }
  return join_dyn(UNRESOLVABLE);
}

}  // namespace

ResolvedValuePtr join_resolved(std::string_view delimiter, const ResolvedValue& v, bool* text_capped,
                               std::size_t room) {
  std::size_t produced = 0;
  bool over = false;
  ResolvedValuePtr out = join_alternative(delimiter, v, room, produced, over);
  if (!over) return out;
  if (text_capped != nullptr) *text_capped = true;
  return text_cap_value();
}

std::pair<ResolvedValuePtr, bool> join_with_enum_list(std::string_view delimiter,
                                                      const std::vector<ResolvedValuePtr>& elements) {
  return join_with_enum_list(delimiter, elements, MAX_ENUM_TEXT_BYTES);
}

std::pair<ResolvedValuePtr, bool> join_with_enum_list(std::string_view delimiter,
                                                      const std::vector<ResolvedValuePtr>& elements,
                                                      std::size_t room) {
  // Each combination is kept as its joined text so far; texts are built once per
  // combination and never copied per element beyond the extension itself. `bytes` is the
  // total text held, checked against `room` before every extension.
  //
  // One Enum value is one parameter's value: every element that is that same value takes the
  // variant the combination chose at its first element, so the combinations grow with the
  // distinct values, never with the number of places they are used.
  std::vector<std::string> combos(1);
  // Per combination, the variant chosen for each distinct Enum met so far (by `seen` order).
  std::vector<std::vector<std::uint32_t>> picks(1);
  std::vector<const Enum*> seen;
  // Per distinct Enum, the variant each of its candidates is.
  std::vector<std::vector<std::uint32_t>> seen_variants;
  std::vector<std::uint32_t> candidate_variants;
  std::size_t bytes = 0;
  bool truncated = false;
  bool first_element = true;
  std::vector<std::string_view> candidates;
  const auto extend_all = [&](std::string_view sep, const auto& text_of) -> bool {
    // Appends to each combination its own text; keeps only the leading combinations whose
    // texts together still fit `room`.
    std::size_t keep = combos.size();
    std::size_t total = 0;
    for (std::size_t k = 0; k < combos.size(); ++k) {
      const std::size_t size = combos[k].size() + sep.size() + text_of(k).size();
      if (total + size > room) {
        keep = k;
        break;
      }
      total += size;
    }
    if (keep == 0) return false;
    if (keep < combos.size()) {
      combos.resize(keep);
      picks.resize(keep);
      truncated = true;
    }
    for (std::size_t k = 0; k < combos.size(); ++k) {
      combos[k].append(sep);
      combos[k].append(text_of(k));
    }
    bytes = total;
    return true;
  };
  for (const auto& element : elements) {
    const std::string_view sep = first_element ? std::string_view() : delimiter;
    first_element = false;
    if (const auto* c = element->as<Concrete>()) {
      const std::string_view text = element_text(*c);
      if (!extend_all(sep, [&](std::size_t) { return text; })) return {nullptr, true};
      continue;
    }
    if (const auto* e = element->as<Enum>()) {
      candidates.clear();
      candidate_variants.clear();
      for (std::size_t i = 0; i < e->variants.size(); ++i) {
        const auto* ac = e->variants[i]->as<Concrete>();
        if (ac != nullptr && ac->value().is_string()) {
          candidates.push_back(ac->value().get_ref<const std::string&>());
          candidate_variants.push_back(static_cast<std::uint32_t>(i));
        }
      }
      if (candidates.empty()) return {join_dyn("Join with non-concrete enum"), false};
      const auto known = std::find(seen.begin(), seen.end(), e);
      if (known != seen.end()) {
        // The value chosen already: each combination repeats its own choice.
        const auto at = static_cast<std::size_t>(known - seen.begin());
        if (!extend_all(sep, [&](std::size_t k) { return candidates[picks[k][at]]; })) return {nullptr, true};
        continue;
      }
      seen.push_back(e);
      seen_variants.push_back(candidate_variants);
      std::vector<std::string> next;
      std::vector<std::vector<std::uint32_t>> next_picks;
      std::size_t next_bytes = 0;
      bool stop = false;
      for (std::size_t k = 0; k < combos.size() && !stop; ++k) {
        for (std::size_t v = 0; v < candidates.size(); ++v) {
          const std::string_view cand = candidates[v];
          const std::size_t size = combos[k].size() + sep.size() + cand.size();
          if (next.size() >= MAX_ENUM_COMBINATIONS || next_bytes + size > room) {
            truncated = true;
            stop = true;
            break;
          }
          std::string s;
          s.reserve(size);
          s.append(combos[k]);
          s.append(sep);
          s.append(cand);
          next_bytes += size;
          next.push_back(std::move(s));
          next_picks.push_back(picks[k]);
          next_picks.back().push_back(static_cast<std::uint32_t>(v));
        }
      }
      if (next.empty()) return {nullptr, true};
      combos = std::move(next);
      picks = std::move(next_picks);
      bytes = next_bytes;
      continue;
    }
    return {join_dyn("Join with unresolvable list element"), false};
  }
  // Each combination holds where the choices of its values hold together; one whose choices
  // contradict each other is no combination a deployment can make.
  std::vector<resolved_value::ConditionScenario> implied;
  if (std::any_of(seen.begin(), seen.end(), [](const Enum* e) { return !e->implied.empty(); })) {
    implied.reserve(combos.size());
    std::size_t kept = 0;
    for (std::size_t k = 0; k < combos.size(); ++k) {
      resolved_value::ConditionScenario joined;
      bool holds = true;
      for (std::size_t j = 0; j < seen.size() && holds; ++j)
        holds = joined.merge(seen[j]->implied_by(seen_variants[j][picks[k][j]]));
      if (!holds) continue;
      if (kept != k) combos[kept] = std::move(combos[k]);
      implied.push_back(std::move(joined));
      ++kept;
    }
    combos.resize(kept);
    if (combos.empty()) return {join_dyn("Join with non-concrete enum"), false};
  }
  if (combos.size() == 1 && (implied.empty() || implied.front().empty()))
    return {ResolvedValue::concrete(Json(std::move(combos.front()))), truncated};
  std::vector<ResolvedValuePtr> out;
  out.reserve(combos.size());
  for (auto& s : combos) out.push_back(ResolvedValue::concrete(Json(std::move(s))));
  return {ResolvedValue::enumeration(std::move(out), std::move(implied)), truncated};
}

namespace {

// The join of the items of a list no condition chooses (NoValue items already left out), its
// text at most `room` bytes: known strings joined, enumerated items joined per combination, and
// a partly known list shown as a "Join:" reason.
ResolvedValuePtr join_items(Resolver& r, const std::string& delimiter, const std::vector<ResolvedValuePtr>& items,
                            std::size_t room) {
  bool enumerated = false;
  bool known = true;
  for (const auto& item : items) {
    enumerated = enumerated || item->is<Enum>() || item->is<Conditional>();
    known = known && item->is<Concrete>();
  }
  if (known) {
    Json array = Json::array();
    for (const auto& item : items) array.push_back(item->as<Concrete>()->value());
    bool text_capped = false;
    if (auto s = join_strings(delimiter, array, room, text_capped)) return text_capped ? r.text_over(room) : s;
    return join_dyn(NON_STRING_ELEMENTS);
  }
  if (enumerated) {
    // Items still chosen by conditions here are read as unknown; their conditions are noted.
    for (const auto& item : items)
      if (item->is<Conditional>()) r.collect_extra_condition_refs(*item);
    const std::size_t enum_room = std::min(room, r.text_room(MAX_ENUM_TEXT_BYTES));
    auto [value, truncated] = join_with_enum_list(delimiter, items, enum_room);
    if (value == nullptr) return r.text_over(enum_room, MAX_ENUM_TEXT_BYTES);
    if (truncated) r.mark_enum_text_cut(enum_room);
    return value;
  }
  for (const auto& item : items) r.collect_extra_condition_refs(*item);
  std::string text = "Join:";
  bool first = true;
  for (const auto& item : items) {
    if (!first) {
      if (delimiter.size() > room - std::min(room, text.size())) return r.text_over(room);
      text += delimiter;
    }
    first = false;
    if (!append_item_text(text, *item, room)) return r.text_over(room);
  }
  return ResolvedValue::dynamic(std::move(text));
}

// The join of a resolved list argument, its text at most `room` bytes.
ResolvedValuePtr join_value(Resolver& r, const std::string* delimiter, const ResolvedValuePtr& l, std::size_t room) {
  bool text_capped = false;
  if (const auto* c = l->as<Concrete>()) {
    if (delimiter != nullptr && c->value().is_array()) {
      if (auto s = join_strings(*delimiter, c->value(), room, text_capped)) return text_capped ? r.text_over(room) : s;
    }
    r.collect_extra_condition_refs(*l);
    return join_dyn(NON_STRING_ELEMENTS);
  }
  if (const auto* list = l->as<List>()) {
    if (delimiter == nullptr) {
      r.collect_extra_condition_refs(*l);
      return join_dyn(UNRESOLVABLE);
    }
    return join_items(r, *delimiter, list->items, room);
  }
  if (l->is<Enum>() || l->is<Conditional>()) {
    if (delimiter == nullptr) {
      r.collect_extra_condition_refs(*l);
      return join_dyn("Join with non-string delimiter");
    }
    ResolvedValuePtr out = join_resolved(*delimiter, *l, &text_capped, room);
    return text_capped ? r.text_over(room) : out;
  }
  r.collect_extra_condition_refs(*l);
  return join_dyn(UNRESOLVABLE);
}

// Whether conditions choose the list or any of its items.
bool chosen_in_parts(const ResolvedValue& l) {
  if (chosen_by_condition(l)) return true;
  const auto* list = l.as<List>();
  return list != nullptr && any_chosen_by_condition(list->items);
}

// The join of one choice of the list: a list whose items conditions choose is joined per
// choice of its items (an item whose branch is AWS::NoValue left out).
ResolvedValuePtr join_chosen_list(Resolver& r, const std::string& delimiter, const ResolvedValuePtr& l,
                                  std::size_t room) {
  if (const auto* list = l->as<List>(); list != nullptr && any_chosen_by_condition(list->items)) {
    return r.text_per_branch_choice(list->items, /*drop_removed=*/true,
                                    [&](const std::vector<ResolvedValuePtr>& items, std::size_t item_room) {
                                      return join_items(r, delimiter, items, item_room);
                                    });
  }
  return join_value(r, &delimiter, l, room);
}

// The join kept as its pieces, when the items conditions choose give more choices than are
// listed one by one and every item each choice can give is a string (no branch removes an
// item); null otherwise.
std::shared_ptr<const TextPieces> join_pieces(const std::string& delimiter, const ResolvedValue& l,
                                              const std::vector<std::pair<std::string, bool>>& decided) {
  const auto* list = l.as<List>();
  if (list == nullptr) return nullptr;
  auto pieces = std::make_shared<TextPieces>();
  std::string fixed;
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    if (i > 0) fixed += delimiter;
    const ResolvedValuePtr& item = list->items[i];
    if (!chosen_by_condition(*item)) {
      const auto text = piece_text(*item, /*strings_only=*/true);
      if (!text) return nullptr;
      fixed += *text;
      continue;
    }
    if (!every_choice_is_text(*item, /*strings_only=*/true)) return nullptr;
    if (!fixed.empty()) pieces->parts.push_back(TextPieces::Part{std::move(fixed), TextPieces::FIXED});
    fixed.clear();
    pieces->parts.push_back(TextPieces::Part{{}, pieces->slots.size()});
    pieces->slots.push_back(item);
  }
  if (!fixed.empty()) pieces->parts.push_back(TextPieces::Part{std::move(fixed), TextPieces::FIXED});
  if (text_choice_count(pieces->slots, decided, LISTED_TEXT_CHOICES) <= LISTED_TEXT_CHOICES) return nullptr;
  pieces->decided = decided;
  return pieces;
}

}  // namespace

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
    if (dc != nullptr && dc->value().is_string() && dc->value().get_ref<const std::string&>().empty()) {
      if (is_simple_join(in_.ir, f.list)) {
        observations_[observation_key()].empty_joins.push_back(current_path_);
      } else {
        // Simple only where the Fn::If among its items choose simple branches: once per such choice.
        for (std::string& context : simple_join_choices(in_.ir, f.list))
          observations_[observation_key()].chosen_empty_joins.push_back({current_path_, std::move(context)});
      }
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
  // A list or items that conditions choose: the text of each choice.
  if (delimiter != nullptr && chosen_in_parts(*l)) {
    // More choices than are listed: the text is kept as its pieces.
    if (choice_walk_ == nullptr) {
      if (auto pieces = join_pieces(*delimiter, *l, condition_stack_)) {
        for (const auto& slot : pieces->slots) collect_extra_condition_refs(*slot);
        return pieced_text("Join with items chosen by conditions", std::move(pieces));
      }
    }
    const ResolvedValuePtr whole[] = {l};
    ResolvedValuePtr out = text_per_branch_choice(
        whole, /*drop_removed=*/false, [&](const std::vector<ResolvedValuePtr>& chosen, std::size_t room) {
          return join_chosen_list(*this, *delimiter, chosen.front(), room);
        });
    if (out) return out;
  }
  return join_value(*this, delimiter, l, text_room(MAX_RESOLVED_TEXT_BYTES));
}

}  // namespace formwork::template_model::resolver

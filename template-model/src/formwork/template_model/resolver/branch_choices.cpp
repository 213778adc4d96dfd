// The choices of branches over the arguments of a function, walked without recursion: the open
// Conditionals of the way down are kept as frames, so a long chain of nested Fn::If costs no
// stack. The texts kept as their pieces (text_pieces.hpp) are measured and listed by the same
// walk.
#include "formwork/template_model/resolver/branch_choices.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/resolver/text_pieces.hpp"
#include "formwork/template_model/resolver/utf8.hpp"
#include "formwork/template_model/resolver/value_functions.hpp"

namespace formwork::template_model::resolver {

namespace {

bool is_no_value(const ResolvedValue& value) noexcept {
  const auto* c = value.as<Concrete>();
  return c != nullptr && c->value().is_null();
}

std::size_t alternatives_of(const ResolvedValue& value) noexcept {
  const auto* e = value.as<Enum>();
  return e == nullptr || e->variants.empty() ? 1 : e->variants.size();
}

}  // namespace

bool chosen_by_condition(const ResolvedValue& value) noexcept { return value.is<Conditional>(); }

bool any_chosen_by_condition(std::span<const ResolvedValuePtr> values) noexcept {
  for (const auto& v : values)
    if (chosen_by_condition(*v)) return true;
  return false;
}

const bool* BranchChoices::decision(const std::string& condition) const noexcept {
  for (auto it = decided_.rbegin(); it != decided_.rend(); ++it)
    if (it->first == condition) return &it->second;
  return nullptr;
}

const ResolvedValuePtr& BranchChoices::settle(const ResolvedValuePtr& value) const {
  const ResolvedValuePtr* at = &value;
  while (const auto* c = (*at)->as<Conditional>()) {
    const bool* side = decision(c->condition);
    if (side == nullptr) break;
    at = *side ? &c->if_true : &c->if_false;
  }
  return *at;
}

ResolvedValuePtr BranchChoices::over(std::span<const ResolvedValuePtr> args, bool drop_removed, const Apply& apply) {
  // One frame per condition decided on the way down: the true side is walked first, then the
  // false side, and the two close into one Conditional.
  struct Frame {
    const std::string* condition;
    ResolvedValuePtr if_true;
    bool on_false = false;
  };
  std::vector<Frame> frames;
  const std::size_t base = decided_.size();
  const auto stop = [&] {
    decided_.resize(base);
    return ResolvedValuePtr();
  };
  std::vector<ResolvedValuePtr> chosen;
  chosen.reserve(args.size());
  for (;;) {
    chosen.clear();
    const std::string* open = nullptr;
    for (const ResolvedValuePtr& arg : args) {
      const ResolvedValuePtr& v = settle(arg);
      if (const auto* c = v->as<Conditional>()) {
        open = &c->condition;
        break;
      }
      // Only a branch removes an item: a null written as the item itself stays.
      if (drop_removed && &v != &arg && is_no_value(*v)) continue;
      chosen.push_back(v);
    }
    if (open != nullptr) {
      frames.push_back(Frame{open, nullptr});
      decided_.emplace_back(*open, true);
      continue;
    }
    const std::size_t before = alternatives_;
    ResolvedValuePtr value = apply(chosen);
    if (!value) return stop();
    // An `apply` that walked choices of its own has counted them.
    if (alternatives_ == before) alternatives_ += alternatives_of(*value);
    if (exhausted()) return stop();
    bool next_side = false;
    while (!frames.empty()) {
      Frame& f = frames.back();
      if (!f.on_false) {
        f.if_true = std::move(value);
        f.on_false = true;
        decided_.back().second = false;
        next_side = true;
        break;
      }
      // Both sides the same known value: the condition does not change it.
      const auto* t = f.if_true->as<Concrete>();
      const auto* e = value->as<Concrete>();
      if (t == nullptr || e == nullptr || t->value() != e->value())
        value = ResolvedValue::conditional(*f.condition, std::move(f.if_true), std::move(value));
      frames.pop_back();
      decided_.pop_back();
    }
    if (!next_side) return value;
  }
}

}  // namespace formwork::template_model::resolver

namespace formwork::template_model::resolver {

// ---- Texts kept as their pieces (text_pieces.hpp) ------------------------------------------

namespace {

// What the counting and measuring walks give for each choice: one shared value, so that the
// walk never closes a Conditional (both sides are the same known value).
const ResolvedValuePtr& counted() {
  static const ResolvedValuePtr value = ResolvedValue::concrete(Json(true));
  return value;
}

// The conditions a value's branches test, each once, in the order met.
std::vector<std::string_view> conditions_of(const ResolvedValue& value) {
  std::vector<std::string_view> out;
  std::vector<const ResolvedValue*> work{&value};
  while (!work.empty()) {
    const ResolvedValue* at = work.back();
    work.pop_back();
    if (const auto* c = at->as<Conditional>()) {
      if (std::find(out.begin(), out.end(), c->condition) == out.end()) out.push_back(c->condition);
      work.push_back(c->if_false.get());
      work.push_back(c->if_true.get());
    }
  }
  return out;
}

}  // namespace

ResolvedValuePtr pieced_text(std::string reason, std::shared_ptr<const TextPieces> pieces) {
  return std::make_shared<const ResolvedValue>(Dynamic{std::move(reason), std::move(pieces)});
}

const TextPieces* text_pieces_of(const ResolvedValuePtr& value) noexcept {
  if (!value) return nullptr;
  const auto* d = value->as<Dynamic>();
  return d == nullptr ? nullptr : d->pieces.get();
}

std::optional<std::string> piece_text(const ResolvedValue& value, bool strings_only) {
  const auto* c = value.as<Concrete>();
  if (c == nullptr) return std::nullopt;
  const Json& j = c->value();
  if (j.is_string()) return j.get_ref<const std::string&>();
  if (strings_only || !(j.is_number() || j.is_boolean())) return std::nullopt;
  return compact_json_text(j);
}

bool every_choice_is_text(const ResolvedValue& value, bool strings_only) {
  std::vector<const ResolvedValue*> work{&value};
  while (!work.empty()) {
    const ResolvedValue* at = work.back();
    work.pop_back();
    if (const auto* c = at->as<Conditional>()) {
      work.push_back(c->if_true.get());
      work.push_back(c->if_false.get());
      continue;
    }
    const auto* concrete = at->as<Concrete>();
    if (concrete == nullptr) return false;
    const Json& j = concrete->value();
    if (!(j.is_string() || (!strings_only && (j.is_number() || j.is_boolean())))) return false;
  }
  return true;
}

std::size_t text_choice_count(std::span<const ResolvedValuePtr> slots,
                              const std::vector<std::pair<std::string, bool>>& decided, std::size_t cap) {
  BranchChoices choices(decided, cap);
  choices.over(slots, /*drop_removed=*/false, [](const std::vector<ResolvedValuePtr>&) { return counted(); });
  return std::min(choices.alternatives(), cap + 1);
}

std::optional<TextLengthBounds> text_length_bounds(const TextPieces& pieces) {
  const std::size_t n = pieces.slots.size();
  // Per slot: how many parts show it, and what the fixed parts hold.
  std::vector<std::uint64_t> uses(n, 0);
  std::uint64_t fixed = 0;
  for (const auto& part : pieces.parts) {
    if (part.slot == TextPieces::FIXED) {
      fixed += utf8::count_chars(part.text);
    } else if (part.slot < n) {
      ++uses[part.slot];
    }
  }
  // Slots that test a condition in common fall in one group (union by the first slot seen
  // testing each condition).
  std::vector<std::size_t> group(n);
  std::iota(group.begin(), group.end(), std::size_t{0});
  const auto root = [&](std::size_t k) {
    while (group[k] != k) k = group[k] = group[group[k]];
    return k;
  };
  std::unordered_map<std::string_view, std::size_t> first_testing;
  for (std::size_t k = 0; k < n; ++k) {
    for (const std::string_view condition : conditions_of(*pieces.slots[k])) {
      const auto [it, fresh] = first_testing.emplace(condition, k);
      if (!fresh) group[root(k)] = root(it->second);
    }
  }
  std::vector<std::vector<std::size_t>> members(n);
  for (std::size_t k = 0; k < n; ++k) members[root(k)].push_back(k);

  TextLengthBounds out{fixed, fixed};
  std::vector<ResolvedValuePtr> args;
  for (const auto& slots : members) {
    if (slots.empty()) continue;
    args.clear();
    for (const std::size_t k : slots) args.push_back(pieces.slots[k]);
    std::optional<TextLengthBounds> span;
    bool refused = false;
    BranchChoices choices(pieces.decided, MAX_BRANCH_CHOICES);
    const auto done = choices.over(args, /*drop_removed=*/false, [&](const std::vector<ResolvedValuePtr>& chosen) {
      std::uint64_t length = 0;
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        const auto text = piece_text(*chosen[i], /*strings_only=*/false);
        if (!text) {
          refused = true;
          return ResolvedValuePtr();
        }
        length += uses[slots[i]] * utf8::count_chars(*text);
      }
      span = span ? TextLengthBounds{std::min(span->shortest, length), std::max(span->longest, length)}
                  : TextLengthBounds{length, length};
      return counted();
    });
    if (!done || refused || !span) return std::nullopt;
    out.shortest += span->shortest;
    out.longest += span->longest;
  }
  return out;
}

ResolvedValuePtr texts_per_choice(const TextPieces& pieces, std::size_t limit) {
  BranchChoices choices(pieces.decided, limit);
  std::size_t bytes = 0;
  std::string text;
  return choices.over(pieces.slots, /*drop_removed=*/false, [&](const std::vector<ResolvedValuePtr>& chosen) {
    text.clear();
    for (const auto& part : pieces.parts) {
      if (part.slot == TextPieces::FIXED) {
        text += part.text;
        continue;
      }
      const auto piece = part.slot < chosen.size() ? piece_text(*chosen[part.slot], false) : std::nullopt;
      if (!piece) return ResolvedValuePtr();
      text += *piece;
    }
    // All the texts together hold no more than an enumerated answer may.
    bytes += text.size();
    if (bytes > MAX_ENUM_TEXT_BYTES) return ResolvedValuePtr();
    return ResolvedValue::concrete(Json(text));
  });
}

}  // namespace formwork::template_model::resolver

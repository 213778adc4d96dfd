// Fn::Sub: finds the variables the template text uses, gives each a value (variable map,
// Ref lookup, resource attribute, or unknown), records edges and the Sub observations, and
// substitutes. Variables the template uses that conditions choose give a Conditional with the
// text of each choice (see BranchChoices).
//
// Substitution is one left-to-right pass over the template: each placeholder is replaced
// where it stands and the inserted text is never scanned again, so a value that itself
// holds "${...}" cannot pull in further values or loop. Enumerated values give one string
// per combination, at most MAX_ENUM_COMBINATIONS combinations and MAX_ENUM_TEXT_BYTES of
// text; beyond that the result stays symbolic and the enumeration budget is marked. No one
// text is built past MAX_RESOLVED_TEXT_BYTES, nor past what is left of the template's total
// (MAX_TOTAL_RESOLVED_TEXT_BYTES): such a result is the cap's value.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/branch_choices.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/resolver/text_pieces.hpp"
#include "formwork/template_model/resolver/utf8.hpp"
#include "formwork/template_model/resolver/value_functions.hpp"

namespace formwork::template_model::resolver {

namespace {

// Names used by the template, in order, repeats kept; literal escapes ("${!...}") skipped. The
// names are views of the template text.
std::vector<std::string_view> template_variables(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i + 1 < t.size()) {
    if (t[i] != '$' || t[i + 1] != '{') {
      ++i;
      continue;
    }
    const std::size_t j = t.find('}', i + 2);
    if (j == std::string_view::npos) break;  // no later placeholder can close either
    const std::string_view name = utf8::trim_white_space(t.substr(i + 2, j - (i + 2)));
    if (name.empty() || name.front() != '!') out.emplace_back(name);
    i = j + 1;
  }
  return out;
}

// Stands for the replacement text of a value whose compact JSON text is over the room.
const std::string OVER_CAP_TEXT;

// The text a Concrete value is substituted as, for a string the string itself (not copied):
// anything else as its compact JSON text, made in `made` (OVER_CAP_TEXT when that would pass
// `room`; never substituted).
const std::string* replacement_text(const Json& j, std::size_t room, std::string& made) {
  if (j.is_string()) return &j.get_ref<const std::string&>();
  auto text = compact_json_text(j, room);
  if (!text) return &OVER_CAP_TEXT;
  made = std::move(*text);
  return &made;
}

struct PassResult {
  std::string text;
  std::size_t length = 0;         // of the text, built or only measured
  bool placeholder_left = false;  // a "${" not followed by "!" stayed in the template text
  bool over_cap = false;          // the text would pass the pass's room; `text` is cut
};

// One pass over the template, its text at most `room` bytes. `replacement_for` answers the
// text of the placeholder whose exact inner text it is given, or null to leave it as written.
// With `unescape`, a literal escape "${!" becomes "${". Without `build` the text is only
// measured.
template <class F>
PassResult substitute_pass(std::string_view t, F& replacement_for, bool unescape, std::size_t room, bool build,
                           std::size_t reserve) {
  PassResult r;
  const auto append = [&](std::string_view piece) {
    if (piece.size() > room - r.length) {
      r.over_cap = true;
      return false;
    }
    r.length += piece.size();
    if (build) r.text.append(piece);
    return true;
  };
  if (build) r.text.reserve(reserve);
  // The first "}" at or after the position being looked at; it only moves forward, so
  // the pass stays linear however many "${" share one "}".
  std::size_t close = 0;
  std::size_t i = 0;
  while (i < t.size()) {
    // The text up to the next "${" is copied as it is.
    const std::size_t open = std::min(t.find("${", i), t.size());
    if (!append(t.substr(i, open - i))) return r;
    i = open;
    if (i == t.size()) break;
    if (close != std::string_view::npos && close < i + 2) close = t.find('}', i + 2);
    const std::size_t j = close;
    if (j != std::string_view::npos) {
      if (const std::string* rep = replacement_for(t.substr(i + 2, j - (i + 2)))) {
        if (rep == &OVER_CAP_TEXT) {
          r.over_cap = true;
          return r;
        }
        if (!append(*rep)) return r;
        i = j + 1;
        continue;
      }
    }
    if (i + 2 < t.size() && t[i + 2] == '!') {
      if (!append(unescape ? "${" : "${!")) return r;
      i += 3;
      continue;
    }
    r.placeholder_left = true;
    if (!append("${")) return r;
    i += 2;
  }
  return r;
}

// The pass, measured first: a text that would pass `room` is refused before any of it is
// built, so a template whose text is spent costs no more than reading each Fn::Sub.
template <class F>
PassResult substitute(std::string_view t, F&& replacement_for, bool unescape, std::size_t room) {
  PassResult sized = substitute_pass(t, replacement_for, unescape, room, /*build=*/false, 0);
  if (sized.over_cap) return sized;
  return substitute_pass(t, replacement_for, unescape, room, /*build=*/true, sized.length);
}

// The variables of one Fn::Sub by name, in first-set order; names are views of the template
// text and of the variable map's keys.
using SubTable = std::vector<std::pair<std::string_view, ResolvedValuePtr>>;
using SubIndex = std::unordered_map<std::string_view, std::size_t>;

// The template with the variables of `table` substituted, its text at most `room` bytes (the cap
// of one value, or what is left of the template's total or of the choices' text).
ResolvedValuePtr substitute_table(Resolver& res, const std::string& tmpl, const std::vector<std::string_view>& vars,
                                  const SubTable& table, const SubIndex& index, std::size_t room) {
  // Replacement texts of the Concrete entries, by table position: a string's own text, the
  // compact JSON text of any other value (made here), or null for an entry not Concrete.
  std::vector<std::string> made_text(table.size());
  std::vector<const std::string*> concrete_text(table.size(), nullptr);
  bool all_concrete = true;
  bool any_enum = false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ResolvedValuePtr& v = table[i].second;
    if (const auto* c = v->as<Concrete>()) {
      concrete_text[i] = replacement_text(c->value(), room, made_text[i]);
    } else {
      all_concrete = false;
      any_enum = any_enum || v->is<Enum>();
    }
  }
  const auto concrete_for = [&](std::string_view name) -> const std::string* {
    auto it = index.find(name);
    return it == index.end() ? nullptr : concrete_text[it->second];
  };

  if (all_concrete) {
    // A template that is one placeholder of a string is that string: the value is handed on,
    // shared, instead of copied.
    if (vars.size() == 1 && tmpl.size() == vars.front().size() + 3 && tmpl.starts_with("${") &&
        std::string_view(tmpl).substr(2, vars.front().size()) == vars.front()) {
      const ResolvedValuePtr& only = table[index.at(vars.front())].second;
      if (only->as<Concrete>()->value().is_string()) return only;
    }
    PassResult r = substitute(tmpl, concrete_for, /*unescape=*/true, room);
    if (r.over_cap) return res.text_over(room);
    return ResolvedValue::concrete(Json(std::move(r.text)));
  }

  if (any_enum) {
    // The texts of each Enum entry: Concrete strings as they are, other Concrete values as
    // the empty text; alternatives that are not Concrete give no text. Variables that are one
    // Enum value (one parameter's) share an entry: they take its one value together.
    struct Entry {
      std::vector<std::string_view> names;
      const Enum* source;
      std::vector<const std::string*> texts;
      // The variant each text is of.
      std::vector<std::size_t> variants;
    };
    std::vector<Entry> entries;
    static const std::string EMPTY;
    for (const auto& [name, v] : table) {
      const auto* e = v->as<Enum>();
      if (e == nullptr) continue;
      if (auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return x.source == e; });
          same != entries.end()) {
        same->names.push_back(name);
        continue;
      }
      Entry entry{{name}, e, {}, {}};
      for (std::size_t i = 0; i < e->variants.size(); ++i) {
        if (const auto* c = e->variants[i]->as<Concrete>()) {
          entry.texts.push_back(c->value().is_string() ? &c->value().get_ref<const std::string&>()
                                                       : &EMPTY);
          entry.variants.push_back(i);
        }
      }
      if (!entry.texts.empty()) entries.push_back(std::move(entry));
    }
    if (!entries.empty()) {
      std::size_t combinations = 1;
      for (const auto& entry : entries) {
        if (combinations > MAX_ENUM_COMBINATIONS / entry.texts.size()) {
          combinations = MAX_ENUM_COMBINATIONS + 1;
          break;
        }
        combinations *= entry.texts.size();
      }
      const auto curtailed = [&] {
        res.mark_enum_expansion_curtailed();
        return ResolvedValue::dynamic("Sub:" + tmpl);
      };
      if (combinations > MAX_ENUM_COMBINATIONS) return curtailed();
      // All alternatives together hold at most the enumeration's text, or what is left of the
      // template's total; past the total the answer is the total's cap value.
      const std::size_t enum_room = res.text_room(MAX_ENUM_TEXT_BYTES);
      const auto curtailed_at = [&](std::size_t at) {
        return Resolver::room_is_total(at, MAX_ENUM_TEXT_BYTES) ? res.text_over(at, MAX_ENUM_TEXT_BYTES) : curtailed();
      };

      // Combinations in nested-loop order, the first entry varying slowest.
      std::vector<std::size_t> pick(entries.size(), 0);
      std::unordered_map<std::string_view, const std::string*> chosen;
      std::vector<ResolvedValuePtr> out;
      out.reserve(combinations);
      // Each text holds where the choices of its values hold together; a combination whose
      // choices contradict each other is none a deployment can make.
      const bool implies = std::any_of(entries.begin(), entries.end(), [](const Entry& x) { return !x.source->implied.empty(); });
      std::vector<resolved_value::ConditionScenario> implied;
      const auto advance = [&] {
        for (std::size_t k = entries.size(); k-- > 0;) {
          if (++pick[k] < entries[k].texts.size()) break;
          pick[k] = 0;
        }
      };
      // Each alternative counts its text, and at least the template it was made from
      // (the work of one pass), toward the text cap.
      std::size_t bytes = 0;
      for (std::size_t n = 0; n < combinations; ++n) {
        if (implies) {
          resolved_value::ConditionScenario joined;
          bool holds = true;
          for (std::size_t k = 0; k < entries.size() && holds; ++k)
            holds = joined.merge(entries[k].source->implied_by(entries[k].variants[pick[k]]));
          if (!holds) {
            advance();
            continue;
          }
          implied.push_back(std::move(joined));
        }
        chosen.clear();
        for (std::size_t k = 0; k < entries.size(); ++k)
          for (const std::string_view name : entries[k].names) chosen.emplace(name, entries[k].texts[pick[k]]);
        const auto replacement_for = [&](std::string_view name) -> const std::string* {
          auto it = chosen.find(name);
          return it != chosen.end() ? it->second : concrete_for(name);
        };
        // One pass builds no more than the room of one value, nor what is left of the
        // enumeration's.
        const std::size_t pass_room = std::min(room, enum_room - std::min(bytes, enum_room));
        const auto pass_over = [&] {
          return Resolver::room_is_total(pass_room, room) ? curtailed_at(enum_room) : res.text_over(room);
        };
        PassResult r = substitute(tmpl, replacement_for, /*unescape=*/true, pass_room);
        if (r.over_cap) return pass_over();
        if (r.placeholder_left) {
          // A placeholder nothing fills stays, and so do the literal escapes.
          r = substitute(tmpl, replacement_for, /*unescape=*/false, pass_room);
          if (r.over_cap) return pass_over();
          r.text.insert(0, "Sub:");
          bytes += std::max(r.text.size(), tmpl.size());
          out.push_back(ResolvedValue::dynamic(std::move(r.text)));
        } else {
          bytes += std::max(r.text.size(), tmpl.size());
          out.push_back(ResolvedValue::concrete(Json(std::move(r.text))));
        }
        if (bytes > enum_room) return curtailed_at(enum_room);
        advance();
      }
      return ResolvedValue::enumeration(std::move(out), std::move(implied));
    }
  }

  // Symbolic: Concrete names substituted, the rest (and literal escapes) as written.
  for (const auto& entry : table) res.collect_extra_condition_refs(*entry.second);
  PassResult r = substitute(tmpl, concrete_for, /*unescape=*/false, room);
  if (r.over_cap) return res.text_over(room);
  return ResolvedValue::dynamic("Sub:" + r.text);
}

// The parts of the template's text, read as the substitution pass reads it (placeholders
// left to right, literal escapes unescaped, a placeholder nothing fills kept as written):
// `slot_of(name)` answers the slot of a variable conditions choose, `text_of(name)` the text
// of any other variable (null for a name the table does not hold).
template <class SlotOf, class TextOf>
std::vector<TextPieces::Part> sub_parts(std::string_view t, const SlotOf& slot_of, const TextOf& text_of) {
  std::vector<TextPieces::Part> parts;
  std::string fixed;
  const auto flush = [&] {
    if (!fixed.empty()) parts.push_back(TextPieces::Part{std::move(fixed), TextPieces::FIXED});
    fixed.clear();
  };
  std::size_t close = 0;
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t open = std::min(t.find("${", i), t.size());
    fixed.append(t.substr(i, open - i));
    i = open;
    if (i == t.size()) break;
    if (close != std::string_view::npos && close < i + 2) close = t.find('}', i + 2);
    if (close != std::string_view::npos) {
      const std::string_view inner = t.substr(i + 2, close - (i + 2));
      if (const std::optional<std::size_t> slot = slot_of(inner)) {
        flush();
        parts.push_back(TextPieces::Part{{}, *slot});
        i = close + 1;
        continue;
      }
      if (const std::string* text = text_of(inner)) {
        fixed.append(*text);
        i = close + 1;
        continue;
      }
    }
    fixed.append("${");
    i += i + 2 < t.size() && t[i + 2] == '!' ? 3 : 2;
  }
  flush();
  return parts;
}

// The substitution kept as its pieces, when the variables conditions choose give more choices
// than are listed one by one and every value each choice can give is a known scalar (as is
// every other variable of the table); null otherwise.
std::shared_ptr<const TextPieces> sub_pieces(const std::string& tmpl, const SubTable& table, const SubIndex& index,
                                             const std::vector<std::size_t>& used_at,
                                             const std::vector<std::pair<std::string, bool>>& decided) {
  std::vector<std::size_t> slot_at(table.size(), TextPieces::FIXED);
  std::vector<std::string> texts(table.size());
  auto pieces = std::make_shared<TextPieces>();
  for (const std::size_t at : used_at) {
    const ResolvedValuePtr& v = table[at].second;
    if (!chosen_by_condition(*v)) continue;
    if (!every_choice_is_text(*v, /*strings_only=*/false)) return nullptr;
    slot_at[at] = pieces->slots.size();
    pieces->slots.push_back(v);
  }
  for (std::size_t at = 0; at < table.size(); ++at) {
    if (slot_at[at] != TextPieces::FIXED) continue;
    auto text = piece_text(*table[at].second, /*strings_only=*/false);
    if (!text) return nullptr;
    texts[at] = std::move(*text);
  }
  if (text_choice_count(pieces->slots, decided, LISTED_TEXT_CHOICES) <= LISTED_TEXT_CHOICES) return nullptr;
  const auto slot_of = [&](std::string_view name) -> std::optional<std::size_t> {
    const auto it = index.find(name);
    if (it == index.end() || slot_at[it->second] == TextPieces::FIXED) return std::nullopt;
    return slot_at[it->second];
  };
  const auto text_of = [&](std::string_view name) -> const std::string* {
    const auto it = index.find(name);
    return it == index.end() ? nullptr : &texts[it->second];
  };
  pieces->parts = sub_parts(tmpl, slot_of, text_of);
  pieces->decided = decided;
  return pieces;
}

}  // namespace

ResolvedValuePtr Resolver::resolve_sub(const IntrinsicFn::Sub& f, const SourceSpan& span) {
  const std::string& tmpl = f.template_text;
  const std::vector<std::string_view> vars = template_variables(tmpl);

  // The variable table, in first-set order (the order only matters for condition notes). Names
  // are views of the template text and of the variable map's keys, which outlive the call.
  SubTable table;
  table.reserve(vars.size() + (f.variables ? f.variables->size() : 0));
  SubIndex index;
  const auto set = [&](std::string_view name, ResolvedValuePtr v) {
    auto [it, fresh] = index.emplace(name, table.size());
    if (fresh) {
      table.emplace_back(name, std::move(v));
    } else {
      table[it->second].second = std::move(v);
    }
  };

  const std::size_t invalid_before = invalid_ref_count();
  if (f.variables) {
    // Each variable's value stands at "Fn::Sub.1.<name>", as the template writes it.
    PathScope sub(*this, ".Fn::Sub");
    PathScope map(*this, ".1");
    for (const auto& arg : *f.variables) {
      PathScope variable(*this, "." + arg.name);
      set(arg.name, resolve_node(arg.value));
    }
  }
  if (f.variables) {
    if (model::ResourceDiagnostics* obs = current_observations()) {
      const std::unordered_set<std::string_view> used(vars.begin(), vars.end());
      for (const auto& arg : *f.variables) {
        if (used.count(arg.name) == 0) obs->unused_sub_keys.push_back({current_path_, arg.name});
      }
    }
  }
  const std::size_t invalid_after = invalid_ref_count();

  const bool output = current_is_output();
  const auto edge_path = [&] { return output ? current_path_ + ".Fn::Sub" : current_path_; };
  for (const auto& name : vars) {
    if (index.count(name) != 0) continue;
    const auto dot = name.find('.');
    if (dot != std::string_view::npos && !in_.resource_ids.empty() &&
        in_.resource_ids.count(std::string(name.substr(0, dot))) != 0) {
      const std::string target(name.substr(0, dot));
      const std::string attr(name.substr(dot + 1));
      record_edge_at_path(target, RefKind::get_att(attr), span, edge_path());
      set(name, ResolvedValue::reference(target, RefKind::get_att(attr)));
      continue;
    }
    if (ResolvedValuePtr v = lookup_ref(name, span)) {
      set(name, std::move(v));
      continue;
    }
    if (invalid_after == invalid_before) record_edge_at_path(name, RefKind::sub(std::string(name)), span, edge_path());
    set(name, ResolvedValue::dynamic(std::string("unknown sub variable: ").append(name)));
  }

  if (model::ResourceDiagnostics* obs = current_observations()) {
    if (!f.variables && vars.size() == 1 && tmpl.size() == vars.front().size() + 3 && tmpl.starts_with("${") &&
        tmpl.ends_with('}') && std::string_view(tmpl).substr(2, vars.front().size()) == vars.front()) {
      obs->simple_subs.push_back({current_path_, std::string(vars.front())});
    }
    if (!f.variables && vars.empty() && tmpl.find("${!") == std::string::npos) {
      obs->redundant_subs.push_back(current_path_ + ".Fn::Sub");
    }
    if (tmpl.find("arn:aws:") != std::string::npos) {
      obs->hardcoded_partition_arns.push_back(current_path_ + ".Fn::Sub");
    }
  }

  // Variables the template uses that conditions choose: the text of each choice.
  std::vector<std::size_t> used_at;
  std::vector<bool> seen(table.size(), false);
  for (const auto& name : vars) {
    const std::size_t at = index.at(name);
    if (!seen[at]) {
      seen[at] = true;
      used_at.push_back(at);
    }
  }
  std::vector<ResolvedValuePtr> used;
  used.reserve(used_at.size());
  for (const std::size_t at : used_at) used.push_back(table[at].second);
  if (any_chosen_by_condition(used)) {
    // More choices than are listed: the text is kept as its pieces.
    if (choice_walk_ == nullptr) {
      if (auto pieces = sub_pieces(tmpl, table, index, used_at, condition_stack_)) {
        for (const auto& slot : pieces->slots) collect_extra_condition_refs(*slot);
        return pieced_text("Sub with variables chosen by conditions", std::move(pieces));
      }
    }
    ResolvedValuePtr out = text_per_branch_choice(
        used, /*drop_removed=*/false, [&](const std::vector<ResolvedValuePtr>& chosen, std::size_t room) {
          SubTable choice = table;
          for (std::size_t k = 0; k < used_at.size(); ++k) choice[used_at[k]].second = chosen[k];
          return substitute_table(*this, tmpl, vars, choice, index, room);
        });
    if (out) return out;
  }
  return substitute_table(*this, tmpl, vars, table, index, text_room(MAX_RESOLVED_TEXT_BYTES));
}

}  // namespace formwork::template_model::resolver

// The dispatch over the 28 intrinsic forms, and the forms that need only a few steps:
// Ref, GetAtt, ImportValue, GetStackOutput, Transform and the Rules-section functions.
#include <fmt/format.h>

#include <algorithm>

#include "formwork/common/json.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/resolver/branch_choices.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/resolver/value_functions.hpp"

namespace formwork::template_model::resolver {

namespace {

constexpr std::string_view INTRINSICS_LOG_TARGET = "template_model::resolver";

// The position of each name is the variant index of its form, so both lists must stay in the same
// order. The assertion below compares only their lengths: two swapped names would still compile
// and would put the wrong form in logs and resolution sources.
constexpr std::string_view FORM_NAMES[] = {
    "Ref",          "GetAtt",         "Sub",        "Join",     "Select",      "If",
    "IfExpr",       "FindInMap",      "Split",      "Base64",   "Cidr",        "GetAZs",
    "ImportValue",  "GetStackOutput", "Transform",  "And",      "Or",          "Not",
    "Equals",       "ToJsonString",   "Length",     "ForEach",  "ValueOf",     "ValueOfAll",
    "RefAll",       "Contains",       "EachMemberEquals",       "EachMemberIn",
};
static_assert(std::size(FORM_NAMES) == std::variant_size_v<IntrinsicFn::Variant>);

// A text in double quotes with the escapes of a reference kind's debug text.
std::string debug_quoted(const std::string& text) {
  // The debug text of a Sub kind is `Sub { var: "<quoted>" }`; keep the quoted part.
  const std::string full = RefKind::sub(text).debug_text();
  // sizeof counts the closing NUL, hence the minus one. For the text a, the debug text is 16
  // characters long; dropping 11 in front and 2 behind leaves the three characters of "a" with its
  // quotes. Both lengths depend on the exact layout of the debug text and must change with it.
  constexpr std::size_t prefix = sizeof("Sub { var: ") - 1;
  constexpr std::size_t suffix = sizeof(" }") - 1;
  return full.substr(prefix, full.size() - prefix - suffix);
}

}  // namespace

std::string_view intrinsic_form_name(const IntrinsicFn& fn) noexcept {
  const std::size_t i = fn.index();
  // The bound check covers an index outside the table, such as the one a variant without a value
  // reports.
  return i < std::size(FORM_NAMES) ? FORM_NAMES[i] : std::string_view("Unknown");
}

// Runs before the handler of every form. The log line is unconditional, but a resolution source
// such as Intrinsic/Join is recorded only for the seven forms tested here, and only while a
// resource is being resolved.
void Resolver::enter_intrinsic(const IntrinsicFn& fn) {
  using F = IntrinsicFn;
  const std::string_view form = intrinsic_form_name(fn);
  log::debug(INTRINSICS_LOG_TARGET, "Resolve intrinsic {} at {}", form, current_path_);
  if (current_resource_ && (fn.is<F::Sub>() || fn.is<F::Join>() || fn.is<F::Select>() ||
                            fn.is<F::FindInMap>() || fn.is<F::Split>() || fn.is<F::Base64>() ||
                            fn.is<F::Cidr>())) {
    source_text_.assign("Intrinsic/").append(form);
    record_resolution_source(source_text_, /*replace=*/false);
  }
}

namespace {

// The text bytes a value made by a text-making function holds at its top: a string, the
// reason of a symbolic value, or those of the alternatives of an enumeration or of the branch
// choices of a Conditional. Parts held by another value as well (a parameter's text handed on)
// are shared and not counted.
std::size_t made_text_bytes(const ResolvedValue& v) {
  // Walks with an explicit work list instead of recursion, so deeply nested alternatives do not
  // use up the call stack. An Enum that alone holds "ab" and "cde" counts 5; if "cde" is also held
  // elsewhere, it counts 2. The top value is counted whatever its owners, so the caller has to
  // check those first.
  std::size_t bytes = 0;
  std::vector<const ResolvedValue*> work{&v};
  while (!work.empty()) {
    const ResolvedValue& at = *work.back();
    work.pop_back();
    if (const auto* c = at.as<Concrete>()) {
      if (c->value().is_string()) bytes += c->value().get_ref<const std::string&>().size();
    } else if (const auto* d = at.as<Dynamic>()) {
      bytes += d->reason.size();
    } else if (const auto* e = at.as<Enum>()) {
      for (const auto& alt : e->variants)
        if (alt.use_count() == 1) work.push_back(alt.get());
    } else if (const auto* cond = at.as<Conditional>()) {
      for (const ResolvedValuePtr* side : {&cond->if_true, &cond->if_false})
        if (side->use_count() == 1) work.push_back(side->get());
    }
  }
  return bytes;
}

}  // namespace

// Hands out one shared instance, which lets ChoiceWalk::apply recognise it by pointer. The static
// also keeps a second owner alive, so charge_resolved_text passes the value on without charging
// for its reason text.
ResolvedValuePtr total_text_cap_value() {
  static const ResolvedValuePtr value = ResolvedValue::dynamic(std::string(TOTAL_TEXT_CAP_REASON));
  return value;
}

// The bytes one more text may take: the smaller of the caller's cap and what the total still
// allows. With a cap of 100 and 30 bytes left in total the answer is 30. The inner min keeps the
// unsigned subtraction from wrapping.
std::size_t Resolver::text_room(std::size_t cap) const noexcept {
  const std::size_t left = MAX_TOTAL_RESOLVED_TEXT_BYTES - std::min(resolved_text_bytes_, MAX_TOTAL_RESOLVED_TEXT_BYTES);
  return std::min(cap, left);
}

// Answers for a text that did not fit in its room. The room and cap must be the pair used with
// text_room, since comparing them tells which limit was hit, and that decides both the flag that
// is set and the value returned.
ResolvedValuePtr Resolver::text_over(std::size_t room, std::size_t cap) {
  if (room_is_total(room, cap)) {
    resolved_text_curtailed_ = true;
    return total_text_cap_value();
  }
  mark_enum_expansion_curtailed();
  return text_cap_value();
}

// Makes the same distinction as text_over for the text of a whole enumeration, but only sets the
// flag. The room must therefore come from text_room with MAX_ENUM_TEXT_BYTES.
void Resolver::mark_enum_text_cut(std::size_t room) noexcept {
  if (room_is_total(room, MAX_ENUM_TEXT_BYTES)) {
    resolved_text_curtailed_ = true;
  } else {
    mark_enum_expansion_curtailed();
  }
}

// The walk of the branch choices of one value: the choices and the text made over all of them.
struct Resolver::ChoiceWalk {
  BranchChoices choices;
  // The most text all choices together may make, and the text made so far.
  std::size_t room;
  std::size_t bytes = 0;
  // Set when the text budget ended the walk, so that text_per_branch_choice can tell this from
  // choices that ran out.
  bool text_over = false;

  ResolvedValuePtr apply(Resolver& r, std::span<const ResolvedValuePtr> args, bool drop_removed,
                         const ChoiceText& text_of) {
    return choices.over(args, drop_removed, [&](const std::vector<ResolvedValuePtr>& chosen) -> ResolvedValuePtr {
      // Each choice gets the smaller of two limits: what is left for all choices and what a single
      // text may take. With a room of 1000, 900 bytes made and a single limit of 500, the next
      // text may take 100. The min stops the subtraction from wrapping.
      const std::size_t left = room - std::min(bytes, room);
      const std::size_t one = r.text_room(MAX_RESOLVED_TEXT_BYTES);
      ResolvedValuePtr text = text_of(chosen, std::min(left, one));
      if (!text) return text;
      // A Conditional answer was made by choices walked inside this one, already counted.
      if (!text->is<Conditional>()) bytes += made_text_bytes(*text);
      // A text cut short by what is left of the choices' room, not by its own size, ends the walk.
      const bool cut_by_walk = left < one && (text == text_cap_value() || text == total_text_cap_value());
      // Two ways to run out: the texts made add up to more than the room, or the maker gave up
      // because the walk's remainder was its tighter limit. A cap value returned when the single
      // limit was the tighter one is an ordinary answer, and the walk goes on.
      if (bytes > room || cut_by_walk) {
        text_over = true;
        return nullptr;
      }
      return text;
    });
  }
};

// Makes a text once for each choice of the branches its arguments depend on. The outermost call
// owns the walk; calls made from inside text_of find it in choice_walk_ and share its choices and
// text budget, so nesting cannot multiply either. Only the outermost call sets the curtailed
// flags. A null result means no answer was made, and callers must handle it.
ResolvedValuePtr Resolver::text_per_branch_choice(std::span<const ResolvedValuePtr> args, bool drop_removed,
                                                  const ChoiceText& text_of) {
  if (choice_walk_ != nullptr) return choice_walk_->apply(*this, args, drop_removed, text_of);
  ChoiceWalk walk{BranchChoices(condition_stack_), text_room(MAX_ENUM_TEXT_BYTES)};
  // Clears choice_walk_ on every way out, exceptions included. The walk lives in this stack frame,
  // so a pointer left behind would dangle and the next call would take itself for a nested one.
  struct Active {
    ChoiceWalk*& slot;
    ~Active() { slot = nullptr; }
  } active{choice_walk_};
  choice_walk_ = &walk;
  ResolvedValuePtr out = walk.apply(*this, args, drop_removed, text_of);
  if (out) return out;
  // Null with neither cause present means that text_of itself gave no text, and then nothing is
  // marked as curtailed.
  if (walk.text_over) {
    mark_enum_text_cut(walk.room);
  } else if (walk.choices.exhausted()) {
    branch_choices_curtailed_ = true;
  }
  return nullptr;
}

// Counts newly made text toward the limit on all resolved text, replacing a value that no longer
// fits. The argument must not be null, and callers have to move it in: an extra copy held by the
// caller would make it look shared and leave it uncounted.
ResolvedValuePtr Resolver::charge_resolved_text(ResolvedValuePtr made) {
  // A value someone else holds too was handed on, not made here.
  if (made.use_count() > 1) return made;
  const std::size_t bytes = made_text_bytes(*made);
  // Comparing with the remainder avoids an overflowing sum, and checking before adding keeps the
  // total within the limit. With a limit of 100 and 90 used, 10 more bytes are accepted and 11
  // give the cap value, leaving the total at 90.
  if (bytes > MAX_TOTAL_RESOLVED_TEXT_BYTES - resolved_text_bytes_) {
    resolved_text_curtailed_ = true;
    return total_text_cap_value();
  }
  resolved_text_bytes_ += bytes;
  return made;
}

ResolvedValuePtr Resolver::resolve_intrinsic(const IntrinsicFn& fn, const SourceSpan& span) {
  using F = IntrinsicFn;
  enter_intrinsic(fn);

  // One out-of-line handler per form keeps this frame small on the recursive path.
  switch (fn.index()) {
    // The case numbers are variant indices in the order of FORM_NAMES. Each get_if result is
    // dereferenced unchecked, so inserting a form into the variant means renumbering these cases;
    // a mismatch would dereference null.
    case 0: return resolve_ref(*fn.get_if<F::Ref>(), span);
    case 1: return resolve_get_att(*fn.get_if<F::GetAtt>(), span);
    // Sub, Join, Base64 and ToJsonString are the forms charged here, because they build new text
    // from their arguments.
    case 2: return charge_resolved_text(resolve_sub(*fn.get_if<F::Sub>(), span));
    case 3: return charge_resolved_text(resolve_join(*fn.get_if<F::Join>(), span));
    case 4: return resolve_select(*fn.get_if<F::Select>(), span);
    case 5: return resolve_if(*fn.get_if<F::If>(), span);
    case 6: return resolve_if_expr(*fn.get_if<F::IfInline>(), span);
    case 7: return resolve_find_in_map(*fn.get_if<F::FindInMap>(), span);
    case 8: return resolve_split(*fn.get_if<F::Split>(), span);
    case 9: return charge_resolved_text(resolve_base64(*fn.get_if<F::Base64>(), span));
    case 10: return resolve_cidr(*fn.get_if<F::Cidr>(), span);
    case 11: return resolve_get_azs(*fn.get_if<F::GetAZs>(), span);
    case 12: return resolve_import_value(*fn.get_if<F::ImportValue>(), span);
    case 13: return resolve_get_stack_output(*fn.get_if<F::GetStackOutput>(), span);
    case 14: return resolve_transform(*fn.get_if<F::Transform>(), span);
    case 15: return resolve_and(*fn.get_if<F::And>(), span);
    case 16: return resolve_or(*fn.get_if<F::Or>(), span);
    case 17: return resolve_not(*fn.get_if<F::Not>(), span);
    case 18: return resolve_equals(*fn.get_if<F::Equals>(), span);
    case 19: return charge_resolved_text(resolve_to_json_string(*fn.get_if<F::ToJsonString>(), span));
    case 20: return resolve_length(*fn.get_if<F::Length>(), span);
    case 21: return resolve_for_each(*fn.get_if<F::ForEach>(), span);
    // Takes the indices from 22 on, ValueOf to EachMemberIn.
    default: return resolve_rules_only(fn, span);
  }
}

// An unknown target does not stop the resolution: it is recorded as invalid and answered with a
// symbolic value whose reason names it.
ResolvedValuePtr Resolver::resolve_ref(const IntrinsicFn::Ref& f, const SourceSpan& span) {
  if (auto v = lookup_ref(f.target, span)) return v;
  log::debug(INTRINSICS_LOG_TARGET, "Ref '{}' does not reference a valid target", f.target);
  record_invalid_ref(f.target);
  return ResolvedValue::dynamic("unknown ref target: " + f.target);
}

// The attribute's value is not looked up; the answer stays a symbolic reference, and the edge
// records the dependency. For an output, the edge's path also gets the suffix .Fn::GetAtt.
ResolvedValuePtr Resolver::resolve_get_att(const IntrinsicFn::GetAtt& f, const SourceSpan& span) {
  if (current_is_output()) {
    record_edge_at_path(f.resource, RefKind::get_att(f.attribute), span,
                        current_path_ + ".Fn::GetAtt");
  } else {
    record_edge(f.resource, RefKind::get_att(f.attribute), span);
  }
  return ResolvedValue::reference(f.resource, RefKind::get_att(f.attribute));
}

// The imported value stays unknown, but it is typed as a String. A name that resolves to the
// string net-vpc gives the reason "cross-stack import: net-vpc"; any other name gives the bare
// reason.
ResolvedValuePtr Resolver::resolve_import_value(const IntrinsicFn::ImportValue& f,
                                                const SourceSpan&) {
  ResolvedValuePtr v = resolve_node(f.value);
  if (const auto* c = v->as<Concrete>(); c && c->value().is_string()) {
    return ResolvedValue::typed_dynamic(
        "cross-stack import: " + c->value().get_ref<const std::string&>(), "String");
  }
  return ResolvedValue::typed_dynamic("cross-stack import", "String");
}

namespace {

// The reason of a resolved Fn::GetStackOutput from its string arguments.
[[gnu::noinline]] ResolvedValuePtr stack_output_value(
    const std::vector<std::pair<std::string_view, std::string>>& kept) {
  std::string parts;
  // The outer loop fixes the order of the parts, however the template orders its arguments, and
  // the break keeps the first of repeated names. OutputName Url written before StackName net still
  // reads StackName="net", OutputName="Url".
  for (std::string_view wanted : {"StackName", "Region", "OutputName"}) {
    for (const auto& [name, text] : kept) {
      if (name != wanted) continue;
      if (!parts.empty()) parts += ", ";
      parts += fmt::format("{}={}", name, debug_quoted(text));
      break;
    }
  }
  if (parts.empty()) return ResolvedValue::dynamic("cross-stack output");
  return ResolvedValue::dynamic("cross-stack output: " + parts);
}

// Arguments that do not resolve to a string are left out of the reason. The list keeps only a view
// of the name, so the argument it came from must outlive the list.
[[gnu::noinline]] void keep_string_arg(std::vector<std::pair<std::string_view, std::string>>& kept,
                                       std::string_view name, const ResolvedValue& v) {
  if (const auto* c = v.as<Concrete>(); c && c->value().is_string()) {
    kept.emplace_back(name, c->value().get_ref<const std::string&>());
  }
}

}  // namespace

ResolvedValuePtr Resolver::resolve_get_stack_output(const IntrinsicFn::GetStackOutput& f,
                                                    const SourceSpan&) {
  std::vector<std::pair<std::string_view, std::string>> kept;
  for (const auto& arg : f.args) {
    ResolvedValuePtr v;
    {
      PathScope scope(*this, ".");
      append_path(arg.name);
      v = resolve_node(arg.value);
    }
    keep_string_arg(kept, arg.name, *v);
  }
  return stack_output_value(kept);
}

// The resolved parameters are discarded because the macro's output is not known here. They are
// resolved for what that records on the way, such as the edges of a GetAtt inside them.
ResolvedValuePtr Resolver::resolve_transform(const IntrinsicFn::Transform& f, const SourceSpan&) {
  for (const auto& param : f.parameters) {
    PathScope scope(*this, ".Fn::Transform.Parameters.");
    append_path(param.name);
    (void)resolve_node(param.value);
  }
  return ResolvedValue::dynamic("macro output");
}

// These forms all give the same symbolic answer. What differs is what gets recorded first: an edge
// to the name given, or whatever resolving both operands of a comparison records.
ResolvedValuePtr Resolver::resolve_rules_only(const IntrinsicFn& fn, const SourceSpan& span) {
  using F = IntrinsicFn;
  if (const auto* v = fn.get_if<F::ValueOf>()) {
    record_edge(v->parameter, RefKind::ref(), span);
  } else if (const auto* va = fn.get_if<F::ValueOfAll>()) {
    record_edge(va->parameter_type, RefKind::ref(), span);
  } else if (const auto* c = fn.get_if<F::Contains>()) {
    (void)resolve_node(c->left);
    (void)resolve_node(c->right);
  } else if (const auto* e = fn.get_if<F::EachMemberEquals>()) {
    (void)resolve_node(e->left);
    (void)resolve_node(e->right);
  } else if (const auto* i = fn.get_if<F::EachMemberIn>()) {
    (void)resolve_node(i->left);
    (void)resolve_node(i->right);
  }
  return ResolvedValue::dynamic("rules-only function");
}

}  // namespace formwork::template_model::resolver

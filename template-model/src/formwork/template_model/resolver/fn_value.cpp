// Fn::Length, Fn::Base64 and Fn::ToJsonString: one-argument functions that map a known
// argument to a known result, spread over Enum alternatives and Conditional branches, and
// answer a fixed Dynamic reason for anything only deployment determines.
#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/resolver/value_functions.hpp"

namespace formwork::template_model::resolver {

namespace {

constexpr std::string_view LENGTH_UNRESOLVABLE = "Length with unresolvable argument";
constexpr std::string_view BASE64_NON_STRING = "Base64 with non-string argument";
constexpr std::string_view BASE64_UNRESOLVABLE = "Base64 with unresolvable argument";
constexpr std::string_view TO_JSON_UNRESOLVABLE = "ToJsonString with unresolvable argument";

ResolvedValuePtr value_dyn(std::string_view reason) { return ResolvedValue::dynamic(std::string(reason)); }

ResolvedValuePtr count(std::size_t n) {
  return ResolvedValue::concrete(Json(static_cast<std::uint64_t>(n)));
}

// Applies `f` to every alternative of an Enum or both branches of a Conditional; null for
// any other value.
template <class F>
ResolvedValuePtr spread(const ResolvedValue& v, F&& f) {
  if (const auto* e = v.as<Enum>()) {
    std::vector<ResolvedValuePtr> out;
    out.reserve(e->variants.size());
    for (const auto& alt : e->variants) out.push_back(f(*alt));
    return ResolvedValue::enumeration_from(*e, std::move(out));
  }
  if (const auto* c = v.as<Conditional>()) {
    return ResolvedValue::conditional(c->condition, f(*c->if_true), f(*c->if_false));
  }
  return nullptr;
}

// Output of the JSON writer that refuses to grow past a limit; without a string to write to,
// it only counts.
class CappedOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  struct Full {};
  CappedOutput(std::string* out, std::size_t limit) : out_(out), limit_(limit) {}
  void write_character(char c) override {
    if (length_ >= limit_) throw Full{};
    ++length_;
    if (out_ != nullptr) out_->push_back(c);
  }
  void write_characters(const char* s, std::size_t n) override {
    if (n > limit_ - length_) throw Full{};
    length_ += n;
    if (out_ != nullptr) out_->append(s, n);
  }
  std::size_t length() const { return length_; }

 private:
  std::string* out_;
  std::size_t limit_;
  std::size_t length_ = 0;
};

// Writes the compact text of `value` into `out` (or only counts it, with no `out`); false,
// having stopped there, when it would pass `limit` bytes.
bool write_compact_json(const Json& value, std::string* out, std::size_t limit, std::size_t& length) {
  auto output = std::make_shared<CappedOutput>(out, limit);
  try {
    nlohmann::detail::serializer<Json> writer(output, ' ', Json::error_handler_t::replace);
    writer.dump(value, false, false, 0);
  } catch (const CappedOutput::Full&) {
    return false;
  }
  length = output->length();
  return true;
}

ResolvedValuePtr capped(bool* text_capped) {
  if (text_capped != nullptr) *text_capped = true;
  return text_cap_value();
}

}  // namespace

ResolvedValuePtr text_cap_value() {
  static const ResolvedValuePtr* value =
      new ResolvedValuePtr(ResolvedValue::dynamic(std::string(TEXT_CAP_REASON)));
  return *value;
}

std::optional<std::string> compact_json_text(const Json& value, std::size_t limit) {
  if (value.is_string() && value.get_ref<const std::string&>().size() > limit) return std::nullopt;
  // Counted first: a text past the limit is refused before any of it is written.
  std::size_t length = 0;
  if (!write_compact_json(value, nullptr, limit, length)) return std::nullopt;
  std::string out;
  out.reserve(length);
  if (!write_compact_json(value, &out, limit, length)) return std::nullopt;
  return out;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Written in place: the output length is known.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    o[0] = ALPHABET[(n >> 18) & 63];
    o[1] = ALPHABET[(n >> 12) & 63];
    o[2] = ALPHABET[(n >> 6) & 63];
    o[3] = ALPHABET[n & 63];
    o += 4;
  }
  // The tail keeps the '=' padding the string was filled with.
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = at(i) << 16;
    o[0] = ALPHABET[(n >> 18) & 63];
    o[1] = ALPHABET[(n >> 12) & 63];
  } else if (rest == 2) {
    const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
    o[0] = ALPHABET[(n >> 18) & 63];
    o[1] = ALPHABET[(n >> 12) & 63];
    o[2] = ALPHABET[(n >> 6) & 63];
  }
  return out;
}

// One alternative: like the top-level Length except that a List or Map is not counted.
ResolvedValuePtr length_resolved(const ResolvedValue& v) {
  if (const auto* c = v.as<Concrete>()) {
    if (c->value().is_array() || c->value().is_object()) return count(c->value().size());
    return value_dyn(LENGTH_UNRESOLVABLE);
  }
  if (auto s = spread(v, [](const ResolvedValue& a) { return length_resolved(a); })) return s;
  return value_dyn(LENGTH_UNRESOLVABLE);
}

namespace {

// The text made so far by one call over all alternatives of its argument, against its room.
struct TextRun {
  std::size_t room = MAX_RESOLVED_TEXT_BYTES;
  std::size_t produced = 0;
  bool over = false;
  // Takes `n` more bytes; false (and over) when they would pass the room.
  bool take(std::size_t n) {
    if (n > room - produced) {
      over = true;
      return false;
    }
    produced += n;
    return true;
  }
};

// The whole answer is the text cap's value once any alternative went over.
ResolvedValuePtr finish(ResolvedValuePtr out, const TextRun& run, bool* text_capped) {
  if (!run.over) return out;
  return capped(text_capped);
}

ResolvedValuePtr base64_alternative(const ResolvedValue& v, TextRun& run) {
  if (run.over) return text_cap_value();
  if (const auto* c = v.as<Concrete>()) {
    if (!c->value().is_string()) return value_dyn(BASE64_NON_STRING);
    const std::string& bytes = c->value().get_ref<const std::string&>();
    if (!run.take((bytes.size() + 2) / 3 * 4)) return text_cap_value();
    return ResolvedValue::concrete(Json(base64_encode(bytes)));
  }
  if (auto s = spread(v, [&](const ResolvedValue& a) { return base64_alternative(a, run); })) return s;
  return value_dyn(BASE64_UNRESOLVABLE);
}

ResolvedValuePtr to_json_string_alternative(const ResolvedValue& v, TextRun& run) {
  if (run.over) return text_cap_value();
  if (const auto* c = v.as<Concrete>()) {
    auto text = compact_json_text(c->value(), run.room - run.produced);
    if (!text || !run.take(text->size())) {
      run.over = true;
      return text_cap_value();
    }
    return ResolvedValue::concrete(Json(std::move(*text)));
  }
  if (auto s = spread(v, [&](const ResolvedValue& a) { return to_json_string_alternative(a, run); })) return s;
  return value_dyn(TO_JSON_UNRESOLVABLE);
}

}  // namespace

ResolvedValuePtr base64_resolved(const ResolvedValue& v, bool* text_capped, std::size_t room) {
  TextRun run{room};
  ResolvedValuePtr out = base64_alternative(v, run);
  return finish(std::move(out), run, text_capped);
}

ResolvedValuePtr to_json_string_resolved(const ResolvedValue& v, bool* text_capped, std::size_t room) {
  TextRun run{room};
  ResolvedValuePtr out = to_json_string_alternative(v, run);
  return finish(std::move(out), run, text_capped);
}

ResolvedValuePtr Resolver::resolve_length(const IntrinsicFn::Length& f, const SourceSpan&) {
  const ResolvedValuePtr v = resolve_node(f.value);
  // Only the argument itself counts the items of a partly known list or map.
  if (const auto* l = v->as<List>()) return count(l->items.size());
  if (const auto* m = v->as<Map>()) return count(m->entries.size());
  return length_resolved(*v);
}

ResolvedValuePtr Resolver::resolve_base64(const IntrinsicFn::Base64& f, const SourceSpan&) {
  ResolvedValuePtr v;
  {
    PathScope scope(*this, ".Fn::Base64");
    v = resolve_node(f.value);
  }
  const std::size_t room = text_room(MAX_RESOLVED_TEXT_BYTES);
  bool text_capped = false;
  ResolvedValuePtr out = base64_resolved(*v, &text_capped, room);
  return text_capped ? text_over(room) : out;
}

ResolvedValuePtr Resolver::resolve_to_json_string(const IntrinsicFn::ToJsonString& f,
                                                  const SourceSpan&) {
  const ResolvedValuePtr v = resolve_node(f.value);
  const std::size_t room = text_room(MAX_RESOLVED_TEXT_BYTES);
  bool text_capped = false;
  ResolvedValuePtr out = to_json_string_resolved(*v, &text_capped, room);
  return text_capped ? text_over(room) : out;
}

}  // namespace formwork::template_model::resolver

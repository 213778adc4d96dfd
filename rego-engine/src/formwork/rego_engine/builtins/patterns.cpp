#include "formwork/rego_engine/builtins/patterns.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formwork/rego/limits.hpp"
#include "formwork/rego/rego.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/analyses/schedule.hpp"
#include "formwork/template_model/coercion/coercion.hpp"

namespace formwork::rego_engine::builtins {

namespace coercion = template_model::coercion;
namespace message = template_model::message;

namespace {

RegexCache& regex_cache() {
  thread_local RegexCache cache(REGEX_CACHE_CAPACITY, REGEX_CACHE_BYTES);
  return cache;
}

// A floating-point value as an integer when it is integral and within 2^63 in magnitude
// (saturated to the signed range), otherwise as a floating-point number.
rego::Value number_value(double d) {
  constexpr double LIMIT = 9223372036854775808.0;  // 2^63
  if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= LIMIT) {
    if (d >= LIMIT) return rego::Value::integer(std::numeric_limits<std::int64_t>::max());
    return rego::Value::integer(static_cast<std::int64_t>(d));
  }
  return rego::Value::number(d);
}

// The class of a pattern ^[...]+$ whose class is made of printable ASCII characters, written
// plainly or (punctuation) after a backslash, and ranges between two of them: such a pattern
// matches a text exactly when the text is not empty and each of its bytes is in the class ($
// stands for the end of the text alone, and no byte of a multi-byte character is ASCII). None
// for any other pattern (a negated class, a named class such as \d or [:alpha:], a lone '-').
std::unique_ptr<const RegexCache::ByteClass> whole_text_class(std::string_view pattern) {
  constexpr std::string_view OPEN = "^[";
  constexpr std::string_view CLOSE = "]+$";
  if (pattern.size() <= OPEN.size() + CLOSE.size() || pattern.substr(0, OPEN.size()) != OPEN ||
      pattern.substr(pattern.size() - CLOSE.size()) != CLOSE)
    return nullptr;
  const std::string_view inner = pattern.substr(OPEN.size(), pattern.size() - OPEN.size() - CLOSE.size());
  const auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  // One character of the class at `i`, advancing `i` past it; none when it is not one of the
  // forms above.
  const auto single = [&](std::size_t& i) -> int {
    if (i >= inner.size()) return -1;
    const char c = inner[i];
    if (c == '\\') {
      if (i + 1 >= inner.size()) return -1;
      const char e = inner[i + 1];
      if (e <= ' ' || e >= 0x7f || alnum(e)) return -1;
      i += 2;
      return static_cast<unsigned char>(e);
    }
    if (c <= ' ' || c >= 0x7f || c == ']' || c == '[' || c == '-' || c == '^') return -1;
    i += 1;
    return static_cast<unsigned char>(c);
  };
  auto out = std::make_unique<RegexCache::ByteClass>();
  for (std::size_t i = 0; i < inner.size();) {
    const int low = single(i);
    if (low < 0) return nullptr;
    int high = low;
    if (i < inner.size() && inner[i] == '-') {
      ++i;
      high = single(i);
      if (high < low) return nullptr;
    }
    for (int b = low; b <= high; ++b) (*out)[b >> 6] |= std::uint64_t{1} << (b & 63);
  }
  return out;
}

bool whole_text_in(const RegexCache::ByteClass& cls, std::string_view text) {
  if (text.empty()) return false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 128 || ((cls[c >> 6] >> (c & 63)) & 1) == 0) return false;
  }
  return true;
}

}  // namespace

RegexCache::RegexCache(std::size_t capacity, std::size_t byte_budget)
    : capacity_(capacity), byte_budget_(byte_budget) {}

RegexCache::~RegexCache() = default;

void RegexCache::evict_oldest() {
  recent_.fill(Recent{});
  auto it = entries_.find(order_.front());
  bytes_ -= it->second.charge;
  entries_.erase(it);
  order_.pop_front();
}

RegexCache::Found RegexCache::find_or_compile(std::string_view pattern) {
  Recent& slot = recent_[(reinterpret_cast<std::uintptr_t>(pattern.data()) >> 3) % RECENT_SLOTS];
  if (slot.data == pattern.data() && slot.key != nullptr && *slot.key == pattern) return slot.found;
  if (auto it = entries_.find(pattern); it != entries_.end()) {
    const Found found{it->second.re.get(), it->second.whole_text_class.get()};
    slot = Recent{pattern.data(), &it->first, found};
    return found;
  }
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto compiled = std::make_unique<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  ++compiles_;
  if (!compiled->ok()) compiled.reset();
  // Worked out only for a pattern the library accepts, so that errors stay its own.
  auto cls = compiled ? whole_text_class(pattern) : nullptr;
  // The program's instructions (16 bytes each is generous), the text and the entry itself.
  const std::size_t program = compiled ? static_cast<std::size_t>(compiled->ProgramSize()) * 16 : 0;
  const std::size_t charge =
      program + 2 * pattern.size() + sizeof(Entry) + sizeof(re2::RE2) + (cls ? sizeof(ByteClass) : 0);
  while (!order_.empty() && (order_.size() >= capacity_ || bytes_ + charge > byte_budget_)) evict_oldest();
  order_.emplace_back(pattern);
  const Found out{compiled.get(), cls.get()};
  const auto placed =
      entries_.emplace(std::string(pattern), Entry{std::move(compiled), std::move(cls), charge}).first;
  bytes_ += charge;
  slot = Recent{pattern.data(), &placed->first, out};
  return out;
}

NativeResult regex_match(const Captured&, const Args& args) {
  const auto t = texts<2>(args);
  if (!t) return NativeResult::undefined();
  const auto [pattern, text] = *t;
  const RegexCache::Found found = regex_cache().find_or_compile(pattern);
  const re2::RE2* re = found.re;
  if (re == nullptr) return NativeResult::undefined();
  // Most patterns of the policies are a whole text of one class (names of letters and digits):
  // one read of the text. Any other search is charged as the standard builtin's is, before it
  // runs, by what the slowest automaton does (the text's bytes times the program's instructions).
  if (found.whole_text_class != nullptr) {
    if (!rego::charge_host_work(1 + text.size() / rego::limits::kBytesPerStep)) return NativeResult::undefined();
    return NativeResult::of(rego::Value::boolean(whole_text_in(*found.whole_text_class, text)));
  }
  const std::uint64_t program = static_cast<std::uint64_t>(std::max(re->ProgramSize(), 1));
  const std::uint64_t bytes = static_cast<std::uint64_t>(text.size()) + 1;
  const std::uint64_t work = bytes > UINT64_MAX / program ? UINT64_MAX : bytes * program;
  if (!rego::charge_host_work(1 + work / rego::limits::kInstructionBytesPerStep)) return NativeResult::undefined();
  // What RE2::PartialMatch answers with no submatches to fill, without its argument handling.
  return NativeResult::of(rego::Value::boolean(
      re->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED, nullptr, 0)));
}

std::uint64_t regex_cache_compiles() noexcept { return regex_cache().compiles(); }
std::size_t regex_cache_size() noexcept { return regex_cache().size(); }

NativeResult render_value(const Captured&, const Args& args) {
  return NativeResult::of(rego::Value::string(message::render_value(general(args, 0))));
}

NativeResult render_list(const Captured&, const Args& args) {
  Json value = general(args, 0);
  std::vector<Json> items;
  if (value.is_array()) {
    items.reserve(value.size());
    for (Json& item : value) items.push_back(std::move(item));
  } else {
    items.push_back(std::move(value));
  }
  return NativeResult::of(rego::Value::string(message::render_value_list(items)));
}

NativeResult schedule_expression_errors(const Captured&, const Args& args) {
  if (args.empty() || !args[0].is_string()) return not_a_string();
  std::vector<rego::Value> out;
  for (auto& message : template_model::schedule::schedule_expression_errors(args[0].as_string()))
    out.push_back(rego::Value::string(std::move(message)));
  return NativeResult::of(rego::Value::array(std::move(out)));
}

NativeResult ensure_list(const Captured&, const Args& args) {
  if (args[0].is_array()) return NativeResult::of(args[0]);
  return NativeResult::of(rego::Value::array({args[0]}));
}

NativeResult coerce_to_bool(const Captured&, const Args& args) {
  const auto b = coercion::coerce_to_bool(general(args, 0));
  return b ? NativeResult::of(rego::Value::boolean(*b)) : NativeResult::undefined();
}

NativeResult coerce_to_string(const Captured&, const Args& args) {
  auto s = coercion::coerce_to_string(general(args, 0));
  return s ? NativeResult::of(rego::Value::string(std::move(*s))) : NativeResult::undefined();
}

NativeResult coerce_to_integer(const Captured&, const Args& args) {
  const auto i = coercion::coerce_to_integer(general(args, 0));
  return i ? NativeResult::of(rego::Value::integer(*i)) : NativeResult::undefined();
}

NativeResult coerce_to_number(const Captured&, const Args& args) {
  const auto d = coercion::coerce_to_number(general(args, 0));
  return d ? NativeResult::of(number_value(*d)) : NativeResult::undefined();
}

}  // namespace formwork::rego_engine::builtins

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "formwork/rego/builtins/builtins.hpp"
#include "formwork/rego/limits.hpp"

namespace formwork::rego::builtins {

const std::vector<Builtin>& table() {
  static const std::vector<Builtin> kTable = [] {
    std::vector<Builtin> t;
    add_operators(t);
    add_strings(t);
    add_collections(t);
    add_types(t);
    add_regex(t);
    add_numbers(t);
    add_encoding(t);
    add_objects(t);
    add_time(t);
    add_net(t);
    add_crypto(t);
    add_json_patch(t);
    return t;
  }();
  return kTable;
}

const Builtin* find(std::string_view name) {
  static const std::unordered_map<std::string_view, const Builtin*> kIndex = [] {
    std::unordered_map<std::string_view, const Builtin*> m;
    for (const auto& b : table()) m.emplace(b.name, &b);
    return m;
  }();
  auto it = kIndex.find(name);
  return it == kIndex.end() ? nullptr : it->second;
}

void Budget::charge_bytes(std::uint64_t n) {
  if (n > limits::kMaxBuiltBytes - bytes_) {
    exhausted("evaluation would build more than " + std::to_string(limits::kMaxBuiltBytes) +
              " bytes of text");
  }
  bytes_ += n;
  charge(1 + n / limits::kBytesPerStep);
}

void Budget::charge_elements(std::uint64_t n) {
  if (n > limits::kMaxBuiltTotalElements - elements_) {
    exhausted("evaluation would build more than " + std::to_string(limits::kMaxBuiltTotalElements) +
              " collection elements");
  }
  elements_ += n;
  charge(n);
}

void Budget::charge_compile(std::uint64_t program_bytes) {
  charge(limits::kCompileBaseSteps + program_bytes);
}

Status Call::type_error(std::size_t arg, const char* wanted) {
  error = "operand " + std::to_string(arg + 1) + " must be " + wanted + " but got " +
          kind_name(args[arg].kind());
  return Status::TypeError;
}

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool int_arg(const Value& v, std::int64_t& out) { return v.integral(&out); }

std::string too_many_digits() {
  return "a number of more than " + std::to_string(limits::kMaxNumberDigits) + " digits";
}

Status real_result(Call& c, double d) {
  if (!std::isfinite(d)) {
    c.error = kBeyondDouble;
    return Status::Unsupported;
  }
  if (std::floor(d) == d && std::fabs(d) < 9.0e15) return c.ok(Value::integer(static_cast<std::int64_t>(d)));
  return c.ok(Value::number(d));
}

void Call::grow(std::size_t size, const char* what) {
  if (size >= limits::kMaxBuiltElements) budget.too_large(what);
}

BoundedText Budget::text_builder() const {
  return BoundedText(std::min<std::uint64_t>(limits::kMaxBuiltBytes - bytes_, limits::kMaxBuiltElements));
}

Status Call::ok_built(BoundedText text) {
  if (text.full()) {
    if (text.bound() >= limits::kMaxBuiltElements) grow(limits::kMaxBuiltElements, "a builtin's text");
    budget.exhausted("evaluation would build more than " + std::to_string(limits::kMaxBuiltBytes) + " bytes of text");
  }
  return ok_text(std::move(text).take());
}

Status Call::ok_text(std::string s) {
  grow(s.size(), "a builtin's text");
  budget.charge(1);
  budget.charge_bytes(s.size());
  return ok(Value::string(std::move(s)));
}

Status Call::ok_array(std::vector<Value> items) {
  grow(items.size(), "a builtin's array");
  budget.charge(1);
  budget.charge_elements(items.size());
  return ok(Value::array(std::move(items)));
}

Status Call::ok_set(std::vector<Value> members) {
  grow(members.size(), "a builtin's set");
  budget.charge(1);
  budget.charge_elements(members.size());
  return ok(Value::set(std::move(members)));
}

Status Call::ok_object(std::vector<Entry> entries) {
  grow(entries.size(), "a builtin's object");
  budget.charge(1);
  budget.charge_elements(entries.size());
  return ok(Value::object(std::move(entries)));
}

}  // namespace formwork::rego::builtins

#include "formwork/cel/builtins.hpp"

#include <cmath>
#include <unordered_map>

namespace formwork::cel {

namespace {
using Registry = std::unordered_map<std::string_view, std::vector<const Builtin*>>;

const Registry& registry() {
  static const Registry* reg = [] {
    // The table: every family, registered here and nowhere else.
    static const std::vector<Builtin> table = [] {
      std::vector<Builtin> all;
      for (auto family : {operator_builtins, string_builtins, conversion_builtins, time_builtins,
                          container_builtins}) {
        auto rows = family();
        all.insert(all.end(), rows.begin(), rows.end());
      }
      return all;
    }();
    auto* r = new Registry();
    for (const Builtin& b : table) (*r)[b.name].push_back(&b);
    return r;
  }();
  return *reg;
}
}  // namespace

const std::vector<const Builtin*>* find_builtins(std::string_view name) {
  const auto& r = registry();
  auto it = r.find(name);
  return it == r.end() ? nullptr : &it->second;
}

Value no_overload(std::string_view fn, std::span<const Value> args) {
  std::string msg = "no matching overload for '" + std::string(fn) + "' applied to '(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) msg += ", ";
    msg += args[i].type_name();
  }
  msg += ")'";
  return Value::error(std::move(msg));
}

bool is_number(const Value& v) {
  return v.kind() == Kind::Int || v.kind() == Kind::Uint || v.kind() == Kind::Double;
}

namespace {
template <class T>
int cmp3(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_numbers(const Value& a, const Value& b) {
  const Kind ka = a.kind(), kb = b.kind();
  if (ka == Kind::Int && kb == Kind::Int) return cmp3(a.as_int(), b.as_int());
  if (ka == Kind::Uint && kb == Kind::Uint) return cmp3(a.as_uint(), b.as_uint());
  if (ka == Kind::Int && kb == Kind::Uint) {
    if (a.as_int() < 0) return -1;
    return cmp3(static_cast<std::uint64_t>(a.as_int()), b.as_uint());
  }
  if (ka == Kind::Uint && kb == Kind::Int) return -compare_numbers(b, a);
  return compare_with_double(a, b);
}
}  // namespace

int compare(const Value& a, const Value& b) {
  if (is_number(a) && is_number(b)) return compare_numbers(a, b);
  if (a.kind() != b.kind()) return 2;
  switch (a.kind()) {
    case Kind::Bool: return cmp3(a.as_bool(), b.as_bool());
    case Kind::String:
    case Kind::Bytes: {
      int c = a.as_string().compare(b.as_string());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Kind::Duration:
    case Kind::Timestamp: {
      int c = cmp3(a.as_instant().seconds, b.as_instant().seconds);
      return c ? c : cmp3(a.as_instant().nanos, b.as_instant().nanos);
    }
    default: return 2;
  }
}

}  // namespace formwork::cel

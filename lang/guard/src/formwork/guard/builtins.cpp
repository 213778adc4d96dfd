#include "formwork/guard/builtins.hpp"

#include <unordered_map>

namespace formwork::guard {

namespace {
constexpr Builtin kBuiltins[] = {
    {"count", 1, 1, builtin_fns::count},
    {"join", 2, 2, builtin_fns::join},
    {"to_upper", 1, 1, builtin_fns::to_upper},
    {"to_lower", 1, 1, builtin_fns::to_lower},
    {"substring", 3, 3, builtin_fns::substring},
    {"regex_replace", 3, 3, builtin_fns::regex_replace},
    {"url_decode", 1, 1, builtin_fns::url_decode},
    {"json_parse", 1, 1, builtin_fns::json_parse},
    {"parse_int", 1, 1, builtin_fns::parse_int},
    {"parse_float", 1, 1, builtin_fns::parse_float},
    {"parse_string", 1, 1, builtin_fns::parse_string},
    {"parse_boolean", 1, 1, builtin_fns::parse_boolean},
    {"parse_char", 1, 1, builtin_fns::parse_char},
    {"now", 0, 0, builtin_fns::now},
    {"parse_epoch", 1, 1, builtin_fns::parse_epoch},
};
}  // namespace

std::span<const Builtin> builtins() { return kBuiltins; }

const Builtin* find_builtin(std::string_view name, int* index) {
  static const auto* by_name = [] {
    auto* m = new std::unordered_map<std::string_view, int>();
    for (size_t i = 0; i < std::size(kBuiltins); ++i) m->emplace(kBuiltins[i].name, static_cast<int>(i));
    return m;
  }();
  auto it = by_name->find(name);
  if (it == by_name->end()) return nullptr;
  if (index) *index = it->second;
  return &kBuiltins[it->second];
}

}  // namespace formwork::guard

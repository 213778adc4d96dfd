#pragma once
// The table of built-in policy modules: each module's name and Rego text, in the order the
// engine adds them to its interpreter.
#include <span>
#include <string_view>

namespace formwork::rego_engine {

struct PolicyModule {
  std::string_view name;  // "structure/sections.rego"
  std::string_view text;
};

// The built-in modules in table order.
std::span<const PolicyModule> builtin_policy_modules();

}  // namespace formwork::rego_engine

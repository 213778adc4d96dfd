#include "formwork/rego_engine/policy_modules.hpp"

namespace formwork::rego_engine {

std::span<const PolicyModule> builtin_policy_modules() {
  // The policy corpus registers its modules here, one row per module.
  return {};
}

}  // namespace formwork::rego_engine

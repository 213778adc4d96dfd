/*
 * Checks that the rule registry resolves E3601 to a non-null rule.
 */
#include <gtest/gtest.h>

#include "formwork/rules/filter.hpp"
#include "formwork/rules/helpers.hpp"
#include "formwork/rules/registry.hpp"

TEST(RegistrySmoke, LooksUpRule) {
  ASSERT_NE(formwork::rules::lookup_rule("E3601"), nullptr);
}

// Pack names: the file's last path component, without its rule-file endings, with every
// character that is neither a letter nor a digit made "_".
#include <gtest/gtest.h>

#include "formwork/guard_translator/rule_file.hpp"

namespace formwork::guard_translator {
namespace {

struct PackCase {
  const char* file_name;
  const char* pack;
};

const PackCase kPacks[] = {
    {"checks/s3-encryption.guard", "s3_encryption"},
    {"rules.ruleset", "rules"},
    {"team.guard.ruleset", "team_guard"},
    {"a.ruleset.guard", "a"},
    {"a.guard.guard", "a"},
    {"a.ruleset.ruleset.guard.guard", "a"},
    {"x.guard.ruleset.guard", "x_guard"},
    {"/abs/path/règles-été.guard", "règles_été"},
    {"Ωmega 2.guard", "Ωmega_2"},
    {"dir/..", "dir___"},
    {"dir/", "dir_"},
    {".guard", ""},
    {"", ""},
};

TEST(PackName, Table) {
  for (const auto& c : kPacks) EXPECT_EQ(pack_name_from_path(c.file_name), c.pack) << c.file_name;
}

TEST(PackName, ALastComponentThatIsNotTextFallsBackToTheWholeName) {
  // The whole name is used, its ending removed; the undecodable byte becomes "_".
  EXPECT_EQ(pack_name_from_path("ok/ab\xff.guard"), "ok_ab_");
}

}  // namespace
}  // namespace formwork::guard_translator

/*
 * Checks the rule listing and the two error-text helpers through fixed inputs and exact expected
 * results. The listing tests build one metadata map for built-in rules and one for caller rules,
 * pass both to build_rule_list, and compare order and fields; one test goes through FakeEngine
 * instead. The text tests are tables of named cases, where SCOPED_TRACE adds the case name to a
 * failure so the failing row can be found.
 */
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "engine_support.hpp"
#include "formwork/common/fault.hpp"

namespace engine_test {
namespace {

// Each entry gets the same severity and no category, so only the identifier and origin distinguish
// rules in the ordering cases. An identifier repeated within one call collapses to a single map
// entry; a shared identifier needs two maps.
ve::RuleMetadataMap metadata(std::vector<std::string> ids, RuleOrigin origin) {
  ve::RuleMetadataMap m;
  for (auto& id : ids) m[id] = formwork::rules::RuleMetadataEntry{"about " + id, std::nullopt, Severity::Warn, origin};
  return m;
}

TEST(RuleList, OrdersByIdentifierBytesAndKeepsBothEntriesOfASharedIdentifier) {
  struct Case {
    const char* name;
    std::vector<std::string> builtin, external;
    std::vector<std::pair<std::string, RuleOrigin>> expected;
  };
  // Order is by byte value, not alphabetical: 'Z' (0x5A) sorts before 'a' (0x61), so "Zed"
  // precedes "abc". For equal identifiers the built-in entry must come first.
  const std::vector<Case> cases = {
      {"two built-ins", {"W2001", "E3001"}, {}, {{"E3001", RuleOrigin::Engine}, {"W2001", RuleOrigin::Engine}}},
      {"caller rule sharing a built-in id comes after it",
       {"E3001"},
       {"E3001"},
       {{"E3001", RuleOrigin::Engine}, {"E3001", RuleOrigin::Custom}}},
      {"upper case before lower case, caller rules interleaved",
       {"W1001", "I3011", "E3001"},
       {"abc", "Zed", "F0"},
       {{"E3001", RuleOrigin::Engine},
        {"F0", RuleOrigin::Custom},
        {"I3011", RuleOrigin::Engine},
        {"W1001", RuleOrigin::Engine},
        {"Zed", RuleOrigin::Custom},
        {"abc", RuleOrigin::Custom}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = ve::build_rule_list(metadata(c.builtin, RuleOrigin::Engine), metadata(c.external, RuleOrigin::Custom));
    std::vector<std::pair<std::string, RuleOrigin>> got;
    // Origin is kept beside the identifier because it is what tells the two E3001 entries apart.
    for (const auto& r : list) got.emplace_back(r.id, r.origin);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(RuleList, CopiesEveryFieldAndLeavesAMissingCategoryAbsent) {
  ve::RuleMetadataMap external;
  // Guard and Schema differ from the origins used elsewhere here, so the list must take the origin
  // from the entry, not infer it from which map held it.
  external["my.rule"] = formwork::rules::RuleMetadataEntry{"mine", std::nullopt, Severity::Error, RuleOrigin::Guard};
  ve::RuleMetadataMap builtin;
  builtin["E3001"] = formwork::rules::RuleMetadataEntry{"desc", "Resource", Severity::Error, RuleOrigin::Schema};
  const auto list = ve::build_rule_list(builtin, external);
  // A fatal assertion, since indexing a shorter list below would be out of range.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (formwork::rules::RuleInfo{"E3001", Severity::Error, "Resource", "desc", RuleOrigin::Schema}));
  EXPECT_EQ(list[1], (formwork::rules::RuleInfo{"my.rule", Severity::Error, std::nullopt, "mine", RuleOrigin::Guard}));
}

TEST(RuleList, EngineListsWhatTheTwoMapsHold) {
  FakeEngine engine;
  engine.external = metadata({"E3001"}, RuleOrigin::Custom);
  const auto list = engine.list_rules();
  // The single caller rule must add one row even if the engine has its own E3001. The sort check
  // below accepts equal neighbours.
  EXPECT_EQ(list.size(), engine.rule_metadata().size() + 1);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; }));
}

TEST(PanicMessage, TextPayloadsAreKeptAndOthersNamed) {
  struct Case {
    const char* name;
    std::exception_ptr payload;
    std::string expected;
  };
  // make_exception_ptr takes its argument by value, so the literal is stored as a const char*, a
  // different type from the std::string case. A null pointer holds no exception to rethrow, yet
  // must give the same fallback text as the number.
  const std::vector<Case> cases = {
      {"internal fault", std::make_exception_ptr(formwork::InternalFault("Rule 'X' not found in RULE_REGISTRY")),
       "Rule 'X' not found in RULE_REGISTRY"},
      {"owned string", std::make_exception_ptr(std::string("owned")), "owned"},
      {"constant text", std::make_exception_ptr("constant"), "constant"},
      {"number", std::make_exception_ptr(42), "Panic payload was not a string"},
      {"no payload", nullptr, "Panic payload was not a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ve::panic_message(c.payload), c.expected);
  }
}

TEST(ValidationErrorText, IsTheMessageOrTheParseErrorsOwnText) {
  using formwork::template_model::ParseError;
  struct Case {
    const char* name;
    ve::ValidationError error;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"message", ve::ValidationError::message("engine failed"), "engine failed"},
      {"parse error with line and column", ve::ValidationError::parse(ParseError{"bad", 3, 7}), "3:7: bad"},
      {"parse error with a line only", ve::ValidationError::parse(ParseError{"bad", 3, std::nullopt}), "bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.text(), c.expected);
  }
}

}  // namespace
}  // namespace engine_test

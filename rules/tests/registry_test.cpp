// The rule catalogue: its shape, its identifier groups, the fixed descriptions, lookups
// and the records built from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/rules/registry.hpp"

namespace formwork::rules {
namespace {

// Cuts the text at commas and strips leading spaces, so "E2504, E9002" gives E2504 and E9002.
// Trailing spaces would stay in the id, and an empty text gives an empty list.
std::vector<std::string> split_ids(const std::string& text) {
  std::vector<std::string> ids;
  std::stringstream in(text);
  std::string id;
  while (std::getline(in, id, ',')) {
    // If a piece holds nothing but spaces, the search returns npos and the whole piece is erased,
    // which leaves an empty id in the list rather than skipping it.
    id.erase(0, id.find_first_not_of(' '));
    ids.push_back(id);
  }
  return ids;
}

// Takes one pass over the registry and tallies it three ways. Adding, removing or reclassifying a
// rule means updating the matching totals here as well as the identifier lists in GROUPS.
TEST(RuleCatalogue, HoldsUniqueWellFormedIdentifiersWithTheExpectedCounts) {
  std::set<std::string_view> ids;
  std::map<char, int> by_letter;
  std::map<RuleOrigin, int> by_origin;
  std::map<std::string_view, int> by_category;
  for (const auto& rule : RULE_REGISTRY) {
    EXPECT_EQ(rule.id.size(), 5u) << rule.id;
    // The insert reports false for an id already in the set, which is how a repeat shows up. The
    // set holds views into the registry rows, not copies.
    EXPECT_TRUE(ids.insert(rule.id).second) << "repeated id " << rule.id;
    EXPECT_FALSE(rule.description.empty()) << rule.id;
    ++by_letter[rule.id.front()];
    ++by_origin[rule.origin];
    // Counting under the display name also exercises category_name for each row.
    ++by_category[category_name(rule.category)];
  }
  // The three breakdowns must each add up to this total: by letter 153 + 69 + 22 + 64 = 308, and
  // by origin 93 + 188 + 27 = 308.
  EXPECT_EQ(ids.size(), 308u);
  // Map equality is exact in both directions, so a rule with a new first letter fails here even if
  // the other counts still hold.
  EXPECT_EQ(by_letter, (std::map<char, int>{{'E', 153}, {'F', 69}, {'I', 22}, {'W', 64}}));
  EXPECT_EQ(by_origin, (std::map<RuleOrigin, int>{
                           {RuleOrigin::Schema, 93}, {RuleOrigin::Tollard, 188},
                           {RuleOrigin::Engine, 27}}));
  // A category without rules never gets a key. General is absent for that reason, and the first
  // rule placed in it would add a tenth entry and fail the comparison.
  EXPECT_EQ(by_category, (std::map<std::string_view, int>{{"Resource", 92},
                                                          {"Structure", 57},
                                                          {"Intrinsic Function", 52},
                                                          {"Best Practice", 50},
                                                          {"Schema", 25},
                                                          {"Security", 14},
                                                          {"Parameter", 8},
                                                          {"Deprecation", 8},
                                                          {"Reference", 2}}));
}

TEST(RuleCatalogue, DescriptionsAreDistinctSingleSentences) {
  std::map<std::string_view, std::string_view> seen;
  for (const auto& rule : RULE_REGISTRY) {
    // A failed emplace leaves the earlier entry in place, so the iterator names the rule that used
    // the description first.
    const auto [it, inserted] = seen.emplace(rule.description, rule.id);
    EXPECT_TRUE(inserted) << rule.id << " repeats the description of " << it->second;
    EXPECT_NE(rule.description.back(), '.') << rule.id;
    EXPECT_EQ(rule.description.find('\n'), std::string_view::npos) << rule.id;
    // The limit counts bytes, not characters, so non-ASCII text would use it up faster.
    EXPECT_LE(rule.description.size(), 100u) << rule.id;
  }
}

// One expected slice of the catalogue: the rules that share both this category and this origin.
struct Group {
  RuleCategory category;
  RuleOrigin origin;
  // Ids are separated by commas and must be in ascending byte order, because the test sorts the
  // registry's side but not this one. Where a list spans several literals, each one except the
  // last must end in a comma, or two ids would fuse into one.
  const char* ids;
};

// Every (category, origin) group of the catalogue, exactly.
const Group GROUPS[] = {
    {RuleCategory::Schema, RuleOrigin::Schema,
     "F3002, F3003, F3006, F3012, F3014, F3017, F3018, F3020, F3021, F3030, F3031, F3032, "
     "F3033, F3034, F3037, F3058"},
    {RuleCategory::Schema, RuleOrigin::Tollard,
     "E3002, E3012, E3030, E3031, E3032, E3034, E3040, E9006, W3030"},
    {RuleCategory::Structure, RuleOrigin::Schema,
     "E6005, E8001, E8002, E9106, F0000, F0001, F0002, F0003, F0004, F0005, F0006, F0007, "
     "F0008, F0009, F0011, F0017, F0018, F0040, F0050, F1004, F1101, F3007, F3016, F6004, "
     "F6005, F6011, F6101, F7002, F8600, F8601, F8603, F8604, F8605, F8606, F8607, F8609, "
     "F8610, F8611"},
    {RuleCategory::Structure, RuleOrigin::Tollard,
     "E0001, E1002, E1005, E3038, E5001, E6001, E6003, E7001, I1003, I2003, I2010, I2011, "
     "I3012, I6010, I6011, I7002, I7010, W1100"},
    {RuleCategory::Structure, RuleOrigin::Engine, "W9052"},
    {RuleCategory::IntrinsicFunction, RuleOrigin::Schema,
     "E1011, E1015, E1016, E1017, E1018, E1019, E1021, E1022, E1024, E1028, E1030, E1031, "
     "E1033, E8003, E8004, E8005, E8006, E8007, E9004, E9101, F0010, F0013, F0014, F1010, "
     "F1012, F1018, F1020, F1030, F1031, F1032, F1050"},
    {RuleCategory::IntrinsicFunction, RuleOrigin::Tollard,
     "E1027, E1029, E1040, E1041, E1050, E1051, E1052, E1103, E1150, E1151, E1152, E1153, "
     "E1154, E1155, E1156, E9003, I1022, W1019, W1051, W1054"},
    {RuleCategory::IntrinsicFunction, RuleOrigin::Engine, "W1103"},
    {RuleCategory::BestPractice, RuleOrigin::Tollard,
     "I2530, I3011, I3013, I3037, I3042, I3049, I3100, W1001, W1020, W1028, W1030, W1053, "
     "W2001, W2002, W2506, W2530, W2533, W3002, W3005, W3010, W3011, W3049, W3660, W3664, "
     "W3671, W3687, W3688, W3689, W3693, W3694, W3698, W7001, W8001, W8003, W9003"},
    {RuleCategory::BestPractice, RuleOrigin::Engine,
     "I9001, I9002, I9003, I9040, W1102, W2502, W2503, W8602, W8608, W9002, W9006, W9007, "
     "W9012, W9053, W9054"},
    {RuleCategory::Resource, RuleOrigin::Tollard,
     "E2529, E2530, E3001, E3003, E3010, E3011, E3013, E3016, E3019, E3022, E3023, E3024, "
     "E3025, E3026, E3027, E3029, E3039, E3041, E3042, E3044, E3045, E3047, E3048, E3050, "
     "E3051, E3052, E3053, E3054, E3055, E3057, E3059, E3060, E3061, E3062, E3501, E3502, "
     "E3504, E3505, E3510, E3511, E3512, E3513, E3530, E3601, E3617, E3620, E3621, E3628, "
     "E3635, E3636, E3639, E3640, E3641, E3642, E3643, E3644, E3647, E3652, E3653, E3660, "
     "E3663, E3667, E3670, E3671, E3672, E3675, E3676, E3677, E3679, E3680, E3685, E3687, "
     "E3689, E3694, E3698, E3699, E3700, E3701, E3702, E3703, E3704, E3705, E3706, E3707, "
     "E3708, E3715, E3717, E3718, E3719, E3723"},
    {RuleCategory::Resource, RuleOrigin::Engine, "E2504, E9002"},
    {RuleCategory::Security, RuleOrigin::Tollard, "I3510, W1011, W2010, W2501, W2511, W3037, W3663"},
    {RuleCategory::Security, RuleOrigin::Engine, "W2508, W2509, W2512, W9008, W9010, W9011, W9013"},
    {RuleCategory::Parameter, RuleOrigin::Schema, "F0015, F0016, F2002, F2003, F2011, F2012, F2015"},
    {RuleCategory::Parameter, RuleOrigin::Tollard, "E2001"},
    {RuleCategory::Reference, RuleOrigin::Schema, "F3004"},
    {RuleCategory::Reference, RuleOrigin::Tollard, "E3005"},
    {RuleCategory::Deprecation, RuleOrigin::Tollard, "E2531, E2533, E3710, W2531, W3045, W3696, W3697"},
    {RuleCategory::Deprecation, RuleOrigin::Engine, "W9009"},
};

// Compares each group with the registry rows that carry the same pair, then checks the grand
// total. The first step catches a missing, extra or misplaced id within a listed pair; the second
// catches rules whose pair has no entry in GROUPS.
TEST(RuleCatalogue, EveryCategoryAndOriginGroupHoldsExactlyItsIdentifiers) {
  std::size_t listed = 0;
  for (const auto& group : GROUPS) {
    const auto expected = split_ids(group.ids);
    // The sizes add up across groups: the two Reference groups give 1 + 1 and the two Schema
    // groups 16 + 9, in line with the counts of 2 and 25 per category.
    listed += expected.size();
    std::vector<std::string> actual;
    for (const auto& rule : RULE_REGISTRY) {
      if (rule.category == group.category && rule.origin == group.origin) {
        actual.emplace_back(rule.id);
      }
    }
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected) << category_name(group.category) << " / origin "
                                << static_cast<int>(group.origin);
  }
  // A rule with an unlisted pair appears in no comparison above, so the sum would fall short of
  // RULE_COUNT by one for each such rule.
  EXPECT_EQ(listed, RULE_COUNT);
}

// These texts are pinned word for word, so rewording one in the registry needs the same edit here.
// Rules not listed are held just to the general limits on form and uniqueness.
TEST(RuleCatalogue, CarriesTheFixedDescriptionsOfRulesRaisedOutsideTheEngines) {
  const std::pair<const char*, const char*> fixed[] = {
      {"F0000", "Duplicate key in template"},
      {"F0001", "Resources section must exist and be non-empty"},
      {"F0002", "AWSTemplateFormatVersion must be 2010-09-09"},
      {"F0005", "Top-level keys must be valid section names"},
      {"F0010", "Fn::Sub second argument must be a map"},
      {"F0013", "Fn::If must have exactly 3 elements"},
      {"F0014",
       "Boolean condition function (Fn::Equals/Fn::And/Fn::Or/Fn::Not) has invalid structure"},
      {"F1004", "Description must be a string"},
      {"F1030", "Fn::Length requires the AWS::LanguageExtensions transform"},
      {"F1031", "Fn::ToJsonString requires the AWS::LanguageExtensions transform"},
      {"F1101", "Invalid YAML/JSON syntax"},
      {"F3004", "Circular dependency detected"},
      {"E0001", "SAM (AWS::Serverless) transform would reject the template"},
      {"E1005", "Validate Transform configuration"},
      {"E1017", "Fn::Select requires exactly two operands and a list source"},
      {"E1021", "Fn::Base64 argument must be a string or a string-producing intrinsic"},
      {"E1028", "Fn::If condition must exist in Conditions section"},
      {"E1033", "GetStackOutput validation of parameters"},
      {"E2001", "Parameters have appropriate properties"},
      {"E3601", "Validate the structure of a StateMachine definition"},
      {"E6003", "Outputs section must be an object of named output definitions"},
      {"E7001", "Mappings are appropriately configured"},
      {"E8001", "Conditions section must have valid structure"},
      {"E8003", "Fn::Equals must take exactly two scalar operands"},
      {"E8004", "Fn::And must take between 2 and 10 boolean conditions"},
      {"E8005", "Fn::Not must take exactly one boolean condition"},
      {"E8006", "Fn::Or must take between 2 and 10 boolean conditions"},
      {"E9101", "Invalid nesting of intrinsic functions"},
      {"W1100", "YAML merge key '<<' is not supported by CloudFormation"},
      {"W1102", "Invalid intrinsic function usage"},
      {"W1103", "Unknown intrinsic function name"},
      {"W9012", "Provided pseudo-parameter override value is not a valid AWS value"},
      {"W9052",
       "Deterministic validation budgets were exhausted; see report metadata for completeness "
       "impact"},
      {"I9003", "Region-scoped values validated against all regions because no region was supplied"},
  };
  for (const auto& [id, description] : fixed) {
    const auto* rule = lookup_rule(id);
    // Stops the test on an unknown id, since the next line dereferences the pointer.
    ASSERT_NE(rule, nullptr) << id;
    EXPECT_EQ(rule->description, description) << id;
  }
}

TEST(RuleLookup, MatchesIdentifiersByteForByte) {
  const auto* rule = lookup_rule("E3601");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->id, "E3601");
  EXPECT_EQ(category_name(rule->category), "Resource");
  EXPECT_EQ(rule->origin, RuleOrigin::Tollard);

  // Each entry departs from a valid id in one way: case, a space on either side, one character too
  // many or too few, or no text at all. E9999 has the right form but is not registered. All of
  // them give a null pointer, not an exception.
  for (const char* unknown : {"e3601", "E3601 ", " E3601", "E36010", "E360", "", "E9999"}) {
    EXPECT_EQ(lookup_rule(unknown), nullptr) << "'" << unknown << "'";
  }
  // Every row is found through the index, and the index hands out the table's own row.
  for (const auto& row : RULE_REGISTRY) EXPECT_EQ(lookup_rule(row.id), &row) << row.id;
}

// The letter alone decides, in either case for the e and w rows shown. D maps to Debug although no
// catalogue id begins with it, so the definitions are built by hand instead of being looked up.
TEST(RuleDefinitionSeverity, FollowsTheIdentifierLetter) {
  const std::pair<std::string_view, Severity> cases[] = {
      {"D0001", Severity::Debug}, {"I9003", Severity::Info}, {"W1100", Severity::Warn},
      {"E3601", Severity::Error}, {"F1101", Severity::Fatal}, {"e0001", Severity::Error},
      {"w0001", Severity::Warn},
  };
  for (const auto& [id, severity] : cases) {
    // The extra parentheses keep the commas inside the braces from being read as macro argument
    // separators.
    EXPECT_EQ((RuleDefinition{id, "d", RuleCategory::General, RuleOrigin::Engine}.severity()),
              severity)
        << id;
  }
  // An unrecognised first letter makes severity() throw, so this loop proves that each registered
  // id begins with one it knows.
  for (const auto& rule : RULE_REGISTRY) EXPECT_NO_THROW((void)rule.severity()) << rule.id;
}

// An empty id and an unknown first character give different messages, and the second quotes the
// character: 1234 is reported with prefix 1.
TEST(RuleDefinitionSeverity, DamagedRowsAreInternalFaults) {
  const std::pair<std::string_view, const char*> cases[] = {
      {"", "RuleDefinition has empty ID"},
      {"X1234", "Invalid severity prefix: X"},
      {"1234", "Invalid severity prefix: 1"},
  };
  for (const auto& [id, message] : cases) {
    const RuleDefinition damaged{id, "d", RuleCategory::General, RuleOrigin::Engine};
    // A try block is used instead of EXPECT_THROW because the message has to be compared too.
    // Reaching ADD_FAILURE means severity() returned normally.
    try {
      (void)damaged.severity();
      ADD_FAILURE() << "no fault for '" << id << "'";
    } catch (const InternalFault& fault) {
      EXPECT_EQ(fault.message(), message);
    }
    // The record includes the severity, so building one from a damaged row must fail as well
    // instead of returning a partly filled result.
    EXPECT_THROW((void)damaged.to_rule_info(), InternalFault);
  }
}

// The free function and the member function must give equal records, so a field added to one path
// has to be added to the other.
TEST(RuleRecords, RuleInfoCopiesTheRowWithSeverityAndCategoryName) {
  const auto* rule = lookup_rule("W1100");
  ASSERT_NE(rule, nullptr);
  const RuleInfo expected{"W1100", Severity::Warn, std::string("Structure"),
                          "YAML merge key '<<' is not supported by CloudFormation",
                          RuleOrigin::Tollard};
  EXPECT_EQ(to_rule_info(*rule), expected);
  EXPECT_EQ(rule->to_rule_info(), expected);
}

// Checks the map's contents against the registry, then alters the returned copy and builds a
// second one to show that callers cannot affect each other.
TEST(RuleRecords, MetadataMapHoldsEveryRuleAndIsFreshOnEachCall) {
  auto map = build_rule_metadata_map();
  // Together with the lookups below, the equal size rules out both missing and surplus keys.
  ASSERT_EQ(map.size(), RULE_COUNT);
  const RuleMetadataEntry f1101{"Invalid YAML/JSON syntax", std::string("Structure"),
                                Severity::Fatal, RuleOrigin::Schema};
  EXPECT_EQ(map.at("F1101"), f1101);
  for (const auto& row : RULE_REGISTRY) {
    // The at() call throws for a missing key, so an absent rule fails the test instead of quietly
    // adding an empty entry as operator[] would.
    const auto& entry = map.at(std::string(row.id));
    EXPECT_EQ(entry.description, row.description);
    EXPECT_EQ(entry.category, std::string(category_name(row.category)));
    EXPECT_EQ(entry.severity, row.severity());
    EXPECT_EQ(entry.origin, row.origin);
  }
  // Sorted by identifier, so a rule list built from it needs no further sort.
  EXPECT_TRUE(std::is_sorted(map.begin(), map.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

  // Removes one entry and edits another. If the builder handed out shared state, the second map
  // would be one entry short or would show the changed text.
  map.erase("F1101");
  map["E3601"].description = "changed";
  const auto again = build_rule_metadata_map();
  EXPECT_EQ(again.size(), RULE_COUNT);
  EXPECT_EQ(again.at("E3601").description, "Validate the structure of a StateMachine definition");
}

TEST(RuleRecords, CategoryNamesAndContractVersion) {
  // The order of these rows matters: the loop expects the first category to have the value 0 and
  // each later one to be one higher, up to General at 9.
  const std::pair<RuleCategory, const char*> names[] = {
      {RuleCategory::Schema, "Schema"},
      {RuleCategory::Structure, "Structure"},
      {RuleCategory::IntrinsicFunction, "Intrinsic Function"},
      {RuleCategory::BestPractice, "Best Practice"},
      {RuleCategory::Resource, "Resource"},
      {RuleCategory::Security, "Security"},
      {RuleCategory::Parameter, "Parameter"},
      {RuleCategory::Reference, "Reference"},
      {RuleCategory::Deprecation, "Deprecation"},
      {RuleCategory::General, "General"},
  };
  int index = 0;
  for (const auto& [category, name] : names) {
    EXPECT_EQ(category_name(category), name);
    // The counter advances once per row, since the macro evaluates its arguments a single time.
    // Inserting or reordering enumerators breaks this check even when the names stay right.
    EXPECT_EQ(static_cast<int>(category), index++) << name;
  }
  // Ten is one past General, the last value in the table. Adding a category at the end would make
  // this value valid, so the number must then move up.
  EXPECT_THROW((void)category_name(static_cast<RuleCategory>(10)), InternalFault);
  // Pinned so that a change of the contract version has to be made here as well.
  EXPECT_EQ(contract_version(), 30u);
  // Fixes the relative order Engine, Custom, Guard, which also holds wherever origins serve as
  // sorted map keys.
  EXPECT_LT(RuleOrigin::Engine, RuleOrigin::Custom);
  EXPECT_LT(RuleOrigin::Custom, RuleOrigin::Guard);
}

}  // namespace
}  // namespace formwork::rules

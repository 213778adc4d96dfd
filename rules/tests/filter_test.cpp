// Include and exclude criteria: identifier ranges, patterns, scoped filters, excluded
// categories, rule suppression before evaluation, and invalid patterns.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formwork/common/log.hpp"
#include "formwork/rules/filter.hpp"

namespace formwork::rules {
namespace {

using template_model::EntityType;

// Pins down how an identifier is split for a range: the prefix is compared exactly, and the whole
// remainder must then parse as a number between both bounds.
TEST(IdRange, MatchesPrefixedNumbersInclusively) {
  struct Case {
    IdRange range;
    const char* id;
    bool matches;
  };
  const IdRange e30{"E", 3000, 3099};
  // The rows probe the parser as well as the bounds. "E30500" begins like a member of the range
  // but fails because 30500 is compared as a number, and "E+3050" passes because one leading plus
  // is accepted. With prefix "E30" the remainder of "E3012" is 12, which lies in 0 to 99. An empty
  // prefix makes the whole identifier the number, so "15" fits 10 to 20 while an empty identifier
  // has no number at all. 4294967295 is still a usable number; one more overflows and matches
  // nothing.
  const Case cases[] = {
      {e30, "E3000", true},
      {e30, "E3099", true},
      {e30, "E3050", true},
      {e30, "E+3050", true},
      {e30, "E2999", false},
      {e30, "E3100", false},
      {e30, "e3050", false},
      {e30, "E30500", false},
      {e30, "E", false},
      {e30, "E+", false},
      {e30, "E-3050", false},
      {e30, "E30a0", false},
      {e30, "W3050", false},
      {{"E", 0, 4294967295U}, "E4294967295", true},
      {{"E", 0, 4294967295U}, "E4294967296", false},
      {{"", 10, 20}, "15", true},
      {{"", 10, 20}, "", false},
      {{"E30", 0, 99}, "E3012", true},
      {{"E", 3099, 3000}, "E3050", false},  // start above end matches nothing
  };
  // IdRange has no stream output, so the message spells out its fields to identify the failing
  // row.
  for (const auto& c : cases) {
    EXPECT_EQ(id_in_range(c.id, c.range), c.matches)
        << c.id << " in (" << c.range.prefix << ", " << c.range.start << ", " << c.range.end << ")";
  }
}

TEST(ServicePrefix, IsTheTextBeforeTheSecondSeparator) {
  // Further separators after the second are ignored, so "Custom::Thing::Sub::More" gives
  // "Custom::Thing". In "AWS::::Bucket" the second separator follows the first directly, which
  // leaves the middle segment empty and gives no prefix.
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"AWS::AutoScaling::LaunchConfiguration", "AWS::AutoScaling"},
      {"Alexa::ASK::Skill", "Alexa::ASK"},
      {"AWS::S3::Bucket", "AWS::S3"},
      {"Custom::Thing::Sub::More", "Custom::Thing"},
      {"AWS::S3", std::nullopt},
      {"AWS::::Bucket", std::nullopt},
      {"AWS", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [type, prefix] : cases) EXPECT_EQ(service_prefix(type), prefix) << type;
}

// Owns the texts that matches_rule takes as views, so a table row can keep a complete finding
// alive while it is being tested.
struct Finding {
  std::string rule_id;
  std::optional<std::string> category;
  std::optional<std::string> resource_id;
  std::optional<std::string> resource_type;
  std::optional<std::string> logical_id;
  std::optional<EntityType> entity_type;
};

// The result borrows from its argument, so the string must outlive the use of the view. An absent
// text stays absent and does not become an empty string, a difference that the category and
// resource cases depend on.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// Passing a temporary Finding is fine here: it lives until the end of the caller's full
// expression, by which time matches_rule has returned.
bool keeps(const FilterConfig& filter, const Finding& f) {
  return filter.matches_rule(f.rule_id, view(f.category), view(f.resource_id),
                             view(f.resource_type), view(f.logical_id), f.entity_type);
}

// Uses the same text as resource id and logical id, so one finding can be reached by either kind
// of scoped filter. The category is fixed to "Resource"; cases about other categories build their
// Finding directly.
Finding on_resource(std::string rule, std::string id, std::string type = "AWS::S3::Bucket") {
  return Finding{std::move(rule), "Resource", id, type, id, EntityType::Resource};
}

// Runs one finding per row through a filter and checks the combined outcome: a non-empty include
// side must match, and the exclude side must not.
TEST(FilterMatchesRule, AppliesIncludeThenExclude) {
  struct Case {
    const char* name;
    RuleFilterConfig include;
    RuleFilterConfig exclude;
    Finding finding;
    bool kept;
  };
  RuleFilterConfig only_e3012;
  only_e3012.ids = {"E3012"};
  RuleFilterConfig e3012_or_bucket = only_e3012;
  // Two criteria in one side are alternatives: W1001 on "Bucket" is kept through the resource
  // filter although its identifier is not E3012.
  e3012_or_bucket.resource_ids = {{std::nullopt, "Bucket"}};
  RuleFilterConfig bucket_for_w3005;
  // The scope and the resource must both fit, so W1001 on "Bucket" does not match this filter
  // while W3005 on it does.
  bucket_for_w3005.resource_ids = {{std::string("W3005"), "Bucket"}};
  RuleFilterConfig security;
  security.categories = {"Security"};
  RuleFilterConfig w1001;
  w1001.ids = {"W1001"};
  RuleFilterConfig e30_pattern;
  // The three pattern configurations differ in their anchors. "E30" is found inside "W1E30",
  // "^E30" is not because the text starts with W, and "^W1$" rejects "W10" because of the extra
  // digit.
  e30_pattern.id_patterns = {"E30"};
  RuleFilterConfig anchored_e30;
  anchored_e30.id_patterns = {"^E30"};
  RuleFilterConfig exact_pattern;
  exact_pattern.id_patterns = {"^W1$"};
  RuleFilterConfig e3_range;
  e3_range.id_ranges = {{"E", 3000, 3999}};
  RuleFilterConfig parameter_env;
  // An entity type narrows the name: a resource called "Env" and a finding without an entity type
  // both fail to match. The variant without a type accepts the name on a resource too.
  parameter_env.logical_ids = {{std::nullopt, "Env", EntityType::Parameter}};
  RuleFilterConfig any_env;
  any_env.logical_ids = {{std::nullopt, "Env", std::nullopt}};
  RuleFilterConfig s3_service;
  // The service is compared with the whole two-segment prefix of the resource type.
  // "AWS::S3Express::DirectoryBucket" has the prefix "AWS::S3Express", which differs from
  // "AWS::S3" even though it starts with it.
  s3_service.services = {{std::nullopt, "AWS::S3"}};
  RuleFilterConfig aws_service;
  // A single segment cannot equal a service prefix, since a prefix contains the first separator.
  aws_service.services = {{std::nullopt, "AWS"}};
  RuleFilterConfig bucket_type;
  bucket_type.resource_types = {{std::nullopt, "AWS::S3::Bucket"}};
  RuleFilterConfig exclude_bucket;
  exclude_bucket.resource_ids = {{std::nullopt, "Bucket"}};

  // Empty braces leave an optional absent, so this finding has no resource, type or logical id for
  // a scoped filter to match.
  const Finding plain_w1001{"W1001", "Best Practice", {}, {}, {}, {}};
  // These three findings share the logical id "Env" and differ in entity type: a parameter, a
  // resource and none. That isolates the type check of the logical-id filter.
  const Finding env_parameter{"W2001", "Best Practice", {}, {}, "Env", EntityType::Parameter};
  const Finding env_resource = on_resource("E3012", "Env", "AWS::SNS::Topic");
  const Finding env_untyped{"W2001", "Best Practice", {}, {}, "Env", {}};

  // Rows with an empty include side start from "everything is kept", so they test exclude alone.
  // In the row matched by both sides, E3012 passes include by its identifier and is then dropped
  // because its category is "Security". The W2508 row without a category shows that a category
  // filter looks at the category supplied with the finding and does not derive it from the
  // identifier.
  const Case cases[] = {
      {"empty filter keeps everything", {}, {}, plain_w1001, true},
      {"include ids keeps the id", only_e3012, {}, on_resource("E3012", "Queue"), true},
      {"include ids drops others", only_e3012, {}, on_resource("W1001", "Queue"), false},
      {"unscoped resource filter keeps any rule on it", e3012_or_bucket, {},
       on_resource("W1001", "Bucket"), true},
      {"unscoped resource filter leaves other resources out", e3012_or_bucket, {},
       on_resource("W1001", "Queue"), false},
      {"resource filter needs a resource", e3012_or_bucket, {}, plain_w1001, false},
      {"scoped resource filter keeps its rule", bucket_for_w3005, {},
       on_resource("W3005", "Bucket"), true},
      {"scoped resource filter ignores other rules", bucket_for_w3005, {},
       on_resource("W1001", "Bucket"), false},
      {"a finding matched by both sides is dropped", only_e3012, security,
       Finding{"E3012", "Security", {}, {}, {}, {}}, false},
      {"exclude alone drops its id", {}, w1001, plain_w1001, false},
      {"exclude alone keeps other ids", {}, w1001, on_resource("E3012", "Bucket"), true},
      {"exclude category drops the category", {}, security,
       Finding{"W2508", "Security", {}, {}, {}, {}}, false},
      {"category needs the finding's category", security, {},
       Finding{"W2508", std::nullopt, {}, {}, {}, {}}, false},
      {"unanchored pattern matches inside", e30_pattern, {}, Finding{"W1E30", {}, {}, {}, {}, {}},
       true},
      {"unanchored pattern matches the start", e30_pattern, {},
       Finding{"E3012", {}, {}, {}, {}, {}}, true},
      {"anchored pattern needs the start", anchored_e30, {}, Finding{"W1E30", {}, {}, {}, {}, {}},
       false},
      {"anchored pattern matches the start", anchored_e30, {},
       Finding{"E3012", {}, {}, {}, {}, {}}, true},
      {"fully anchored pattern", exact_pattern, {}, Finding{"W10", {}, {}, {}, {}, {}}, false},
      {"id range keeps the range", e3_range, {}, on_resource("E3601", "Machine"), true},
      {"id range drops the rest", e3_range, {}, on_resource("E1001", "Machine"), false},
      {"logical-id filter with a type keeps that type", parameter_env, {}, env_parameter, true},
      {"logical-id filter with a type skips a resource of the same name", parameter_env, {},
       env_resource, false},
      {"logical-id filter with a type skips a finding without type", parameter_env, {},
       env_untyped, false},
      {"logical-id filter without a type keeps any entity", any_env, {}, env_resource, true},
      {"service filter matches the service prefix", s3_service, {},
       on_resource("W1001", "Bucket", "AWS::S3::Bucket"), true},
      {"service filter is not a text prefix", s3_service, {},
       on_resource("W1001", "Bucket", "AWS::S3Express::DirectoryBucket"), false},
      {"service filter of one segment matches nothing", aws_service, {},
       on_resource("W1001", "Bucket", "AWS::S3::Bucket"), false},
      {"resource-type filter is exact", bucket_type, {},
       on_resource("W1001", "Bucket", "aws::s3::bucket"), false},
      {"resource-type filter keeps the type", bucket_type, {},
       on_resource("W1001", "Bucket", "AWS::S3::Bucket"), true},
      {"scoped exclude drops only its resource", {}, exclude_bucket,
       on_resource("W1001", "Bucket"), false},
      {"scoped exclude keeps other resources", {}, exclude_bucket, on_resource("W1001", "Queue"),
       true},
  };
  for (const auto& c : cases) {
    // A new filter per row keeps compiled patterns from one case out of the next.
    const FilterConfig filter(c.include, c.exclude);
    EXPECT_EQ(keeps(filter, c.finding), c.kept) << c.name;
  }
}

// Checks the set difference between the category lists of the two sides, and that this set is a
// separate question from whether a single finding is kept.
TEST(FilterExcludedCategories, AreExcludeCategoriesNotAlsoIncluded) {
  RuleFilterConfig include;
  include.categories = {"Security"};
  RuleFilterConfig exclude;
  // "Resource" appears twice to show that the result holds it once, and "Security" drops out
  // because include names it too.
  exclude.categories = {"Security", "Resource", "Best Practice", "Resource"};
  const FilterConfig filter(include, exclude);
  EXPECT_EQ(filter.excluded_categories(), (std::set<std::string>{"Best Practice", "Resource"}));
  // A category on both sides is not switched off, but its findings are still dropped
  // because exclude matches them.
  EXPECT_FALSE(keeps(filter, Finding{"W2508", "Security", {}, {}, {}, {}}));
  EXPECT_TRUE(FilterConfig().excluded_categories().empty());
}

// Guards against a list being forgotten in the emptiness test, which would make a filter holding
// only that list look empty.
TEST(FilterIsEmpty, LooksAtEveryListOfBothSides) {
  EXPECT_TRUE(FilterConfig().is_empty());
  EXPECT_TRUE(FilterConfig(RuleFilterConfig{}, RuleFilterConfig{}).is_empty());
  // Each element fills a different one of the eight lists. A list added to RuleFilterConfig needs
  // its own element here, or its emptiness check goes untested.
  std::vector<RuleFilterConfig> one_list(8);
  one_list[0].ids = {"E1"};
  one_list[1].categories = {"Schema"};
  one_list[2].id_ranges = {{"E", 1, 2}};
  one_list[3].id_patterns = {"E"};
  one_list[4].resource_ids = {{std::nullopt, "A"}};
  one_list[5].logical_ids = {{std::nullopt, "A", std::nullopt}};
  one_list[6].resource_types = {{std::nullopt, "AWS::S3::Bucket"}};
  one_list[7].services = {{std::nullopt, "AWS::S3"}};
  // Each configuration is tried by itself, as include and as exclude, so a check that skipped one
  // side would fail for that index.
  for (std::size_t i = 0; i < one_list.size(); ++i) {
    EXPECT_FALSE(one_list[i].is_empty()) << i;
    EXPECT_FALSE(FilterConfig(one_list[i], {}).is_empty()) << i;
    EXPECT_FALSE(FilterConfig({}, one_list[i]).is_empty()) << i;
  }
}

// Suppression is decided for a whole rule before any finding exists, so no resource is passed. A
// rule may be skipped only when none of its possible findings could be kept; if one might survive,
// the expected answer is false.
TEST(FilterSuppression, SkipsRulesWhoseFindingsCannotSurvive) {
  struct Case {
    const char* name;
    RuleFilterConfig include;
    RuleFilterConfig exclude;
    const char* rule_id;
    std::optional<std::string> category;
    Severity severity;
    bool strict;
    Severity floor;
    bool suppressed;
  };
  RuleFilterConfig type_for_w3005;
  // The only include criterion is scoped to W3005. That rule might still produce a finding on the
  // type and has to run, while E3012 could never satisfy the include side and is skipped.
  type_for_w3005.resource_types = {{std::string("W3005"), "AWS::EC2::Instance"}};
  RuleFilterConfig any_type;
  // Without a scope, any rule might report on this resource type, so even E3012 must run.
  any_type.resource_types = {{std::nullopt, "AWS::EC2::Instance"}};
  RuleFilterConfig service_for_w3005;
  service_for_w3005.services = {{std::string("W3005"), "AWS::EC2"}};
  RuleFilterConfig only_e3012;
  only_e3012.ids = {"E3012"};
  RuleFilterConfig security;
  security.categories = {"Security"};
  RuleFilterConfig w_pattern;
  w_pattern.id_patterns = {"^W"};
  RuleFilterConfig scoped_exclude;
  // Excluding one resource or logical id leaves the rule's findings elsewhere intact, so W2508
  // must still run. The contrast is the category exclude, which drops all its findings.
  scoped_exclude.resource_ids = {{std::string("W2508"), "Group"}};
  scoped_exclude.logical_ids = {{std::nullopt, "Group", std::nullopt}};

  // The severity rows compare after strict promotion. W1001 is Warn (2) and lies below an Error
  // floor (3), but strict raises it to Error, which meets the floor. Info (1) is not raised and
  // stays below a Warn floor (2). Equality with the floor is enough to keep a rule. In the row
  // where exclude wins, E3012 is listed by include, yet its category "Security" is excluded, so it
  // is skipped.
  const Case cases[] = {
      {"empty filter", {}, {}, "W1001", "Best Practice", Severity::Warn, false, Severity::Info,
       false},
      {"strict promotes a warning over an error floor", {}, {}, "W1001", "Best Practice",
       Severity::Warn, true, Severity::Error, false},
      {"without strict a warning is under an error floor", {}, {}, "W1001", "Best Practice",
       Severity::Warn, false, Severity::Error, true},
      {"strict does not promote info", {}, {}, "I3011", "Best Practice", Severity::Info, true,
       Severity::Warn, true},
      {"severity at the floor stays", {}, {}, "E3012", "Schema", Severity::Error, false,
       Severity::Error, false},
      {"rule scoped by an include type filter runs", type_for_w3005, {}, "W3005",
       "Best Practice", Severity::Warn, false, Severity::Info, false},
      {"other rules are skipped under a scoped include", type_for_w3005, {}, "E3012", "Schema",
       Severity::Error, false, Severity::Info, true},
      {"scoped service filter lets its rule run", service_for_w3005, {}, "W3005",
       "Best Practice", Severity::Warn, false, Severity::Info, false},
      {"unscoped include type filter lets every rule run", any_type, {}, "E3012", "Schema",
       Severity::Error, false, Severity::Info, false},
      {"include ids runs the listed rule", only_e3012, {}, "E3012", "Schema", Severity::Error,
       false, Severity::Info, false},
      {"include ids skips other rules", only_e3012, {}, "W1001", "Best Practice",
       Severity::Warn, false, Severity::Info, true},
      {"excluded category is skipped", {}, security, "W2508", "Security", Severity::Warn, false,
       Severity::Info, true},
      {"excluded category needs the rule's category", {}, security, "W2508", std::nullopt,
       Severity::Warn, false, Severity::Info, false},
      {"exclude wins over include", only_e3012, security, "E3012", "Security", Severity::Error,
       false, Severity::Info, true},
      {"excluded pattern is skipped", {}, w_pattern, "W1001", "Best Practice", Severity::Warn,
       false, Severity::Info, true},
      {"scoped excludes never skip a whole rule", {}, scoped_exclude, "W2508", "Security",
       Severity::Warn, false, Severity::Info, false},
  };
  for (const auto& c : cases) {
    const FilterConfig filter(c.include, c.exclude);
    EXPECT_EQ(filter.globally_suppresses_builtin_rule(c.rule_id, view(c.category), c.severity,
                                                      c.strict, c.floor),
              c.suppressed)
        << c.name;
  }
}

TEST(FilterPatterns, InvalidIncludePatternFailsTheFilterNamingIt) {
  RuleFilterConfig include;
  // A valid pattern comes first and two invalid ones follow, so naming "(unclosed" proves that the
  // first failure in list order is reported, not merely the first pattern or the last failure.
  include.id_patterns = {"^E30", "(unclosed", "["};
  const FilterConfig filter(include, {});
  const auto status = filter.validate();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().pattern, "(unclosed");
  // The reason is the regular-expression library's own text, so the expected message is built from
  // it instead of fixing its wording.
  EXPECT_EQ(status.error().message(),
            "Invalid rule-id filter pattern '(unclosed': " + status.error().reason);
  EXPECT_FALSE(status.error().reason.empty());

  RuleFilterConfig good;
  good.id_patterns = {"^E30", "W1$"};
  // The same valid patterns on both sides, and a filter without patterns, must both pass
  // validation.
  EXPECT_TRUE(FilterConfig(good, good).validate().ok());
  EXPECT_TRUE(FilterConfig().validate().ok());
}

// Covers the exclude side's tolerance of a bad pattern: validation succeeds, the good pattern
// keeps working, and the warning appears once however often the filter is asked.
TEST(FilterPatterns, InvalidExcludePatternIsLoggedOnceAndIgnored) {
  // The sink has to exist before the first question to the filter, because the warning is written
  // while the patterns are being compiled.
  log::CapturingSink sink(log::Level::Debug);
  RuleFilterConfig exclude;
  exclude.id_patterns = {"[", "^W9"};
  const FilterConfig filter({}, exclude);
  EXPECT_TRUE(filter.validate().ok());

  // The valid pattern still works; the invalid one takes no part.
  EXPECT_FALSE(keeps(filter, Finding{"W9001", {}, {}, {}, {}, {}}));
  EXPECT_TRUE(keeps(filter, Finding{"E3012", {}, {}, {}, {}, {}}));
  // The invalid pattern is not used as literal text either: an identifier equal to "[" is still
  // kept.
  EXPECT_TRUE(keeps(filter, Finding{"[", {}, {}, {}, {}, {}}));
  const FilterConfig copy = filter;  // copies share the compiled patterns
  // "W9002" matches the valid "^W9", so the copy answers from working patterns. Had the copy
  // compiled its own set, the record count below would be two.
  EXPECT_TRUE(copy.globally_suppresses_builtin_rule("W9002", "Best Practice", Severity::Warn,
                                                    false, Severity::Info));

  const auto records = sink.records_for("rules::filter");
  // One record after a validation, three matches and a question to the copy shows that the exclude
  // patterns were compiled a single time.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  // The logged text has the same form as FilterError::message, with the library's error taken from
  // the set-aside entry.
  EXPECT_EQ(records[0].message, "Invalid rule-id filter pattern '[': " +
                                    filter.exclude_patterns().invalid().at(0).error);
  EXPECT_EQ(filter.exclude_patterns().compiled_count(), 1u);
}

TEST(FilterPatterns, MovedFromFilterStaysUsable) {
  RuleFilterConfig include;
  include.id_patterns = {"^E"};
  FilterConfig filter(include, {});
  // FilterConfig declares copy operations and no move operations, so std::move selects the copy
  // constructor and the source keeps its lists and its shared state.
  const FilterConfig moved = std::move(filter);
  EXPECT_TRUE(keeps(moved, Finding{"E3012", {}, {}, {}, {}, {}}));
  EXPECT_FALSE(keeps(moved, Finding{"W1001", {}, {}, {}, {}, {}}));
  // NOLINTNEXTLINE(bugprone-use-after-move): the source keeps its own criteria and state.
  EXPECT_FALSE(keeps(filter, Finding{"W1001", {}, {}, {}, {}, {}}));
}

// Eight threads put the first question to one filter at about the same time; the number of
// warnings then tells how many compilations took place.
TEST(FilterPatterns, ConcurrentFirstUseCompilesOnce) {
  log::CapturingSink sink(log::Level::Debug);
  RuleFilterConfig include;
  include.id_patterns = {"^E3", "^W2"};
  RuleFilterConfig exclude;
  // The invalid "(" is there to be logged once per compilation. The valid "E36" removes E3601 from
  // what include lets through.
  exclude.id_patterns = {"(", "E36"};
  const FilterConfig filter(include, exclude);

  std::vector<std::thread> threads;
  // Starting at -1 separates a thread that stored nothing from one that counted zero.
  std::vector<int> kept(8, -1);
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run. Each thread writes its own element of kept, so those writes need no lock.
    threads.emplace_back([&, t] {
      int count = 0;
      for (const char* id : {"E3012", "E3601", "W2001", "W1001"}) {
        count += filter.matches_rule(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt)
                     ? 1
                     : 0;
      }
      kept[t] = count;
    });
  }
  // Joining first makes the threads' writes visible here and ends their use of the local objects
  // captured by reference.
  for (auto& thread : threads) thread.join();
  // E3601 passes "^E3" but is dropped by "E36", and W1001 matches neither include pattern, which
  // leaves two of the four.
  for (int t = 0; t < 8; ++t) EXPECT_EQ(kept[t], 2) << t;  // E3012 and W2001
  // A second compilation by a racing thread would have logged "(" again.
  EXPECT_EQ(sink.records_for("rules::filter").size(), 1u);
}

TEST(CompiledPatterns, KeepsValidPatternsInOrderAndSetsAsideTheRest) {
  // "*bad" has nothing for the star to repeat and fails to compile. It stands in the middle to
  // show that the pattern after it is still compiled.
  const CompiledPatterns patterns({"^E", "*bad", "3$"});
  EXPECT_EQ(patterns.compiled_count(), 2u);
  ASSERT_EQ(patterns.invalid().size(), 1u);
  EXPECT_EQ(patterns.invalid()[0].pattern, "*bad");
  EXPECT_TRUE(patterns.any_match("E1"));
  // "W3" can match only through "3$", the pattern that follows the failed one.
  EXPECT_TRUE(patterns.any_match("W3"));
  EXPECT_FALSE(patterns.any_match("W1"));
  // A set without patterns matches nothing, so an empty pattern list adds no match to either side.
  EXPECT_FALSE(CompiledPatterns().any_match("E1"));
}

}  // namespace
}  // namespace formwork::rules

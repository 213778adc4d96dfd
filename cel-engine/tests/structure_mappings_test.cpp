// Mapping steps: name lengths, sizes of both levels, and the character sets of names, keys
// and attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <re2/re2.h>

#include "structure_step_support.hpp"

namespace {

namespace st = formwork::cel_engine::rules::structure;
using structure_test::Lines;
using structure_test::run_steps;

// Builds small templates as YAML text, runs chosen mapping steps on them through run_steps and
// compares the complete list of finding lines, so an extra or reordered finding fails as surely as
// a missing one. This helper adds a resource section behind the mappings; since the parts are
// simply joined, the text passed in must be indented by two spaces and end with a line feed. The
// last two tests leave templates aside and call the character checks directly, the final one
// holding is_alphanumeric against an RE2 pattern.
std::string with_mappings(const std::string& mappings_yaml) {
  return "Mappings:\n" + mappings_yaml + "Resources:\n  Bucket:\n    Type: AWS::S3::Bucket\n";
}

// A mapping named `name` with `keys` top-level keys, the first of which has `attributes` attributes.
std::string mapping(const std::string& name, int keys, int attributes) {
  std::string y = "  " + name + ":\n";
  for (int k = 0; k < keys; ++k) {
    y += "    K" + std::to_string(k) + ":\n";
    // Keys after K0 get one attribute each, so a large attribute count can put K0 alone over the
    // limit and a case expects at most one finding for that level.
    for (int a = 0; a < (k == 0 ? attributes : 1); ++a) y += "      A" + std::to_string(a) + ": v\n";
  }
  return y;
}

TEST(StructureMappings, NameLengthsInBytes) {
  // The lengths sit on the edges of the bands: 229 bytes gives no finding, 230 is already reported
  // as approaching the limit, and 256 is the first length above 255. The names are plain letters,
  // so the format step that runs along adds nothing.
  const std::string n229(229, 'a');
  const std::string n230(230, 'b');
  const std::string n256(256, 'c');
  const auto lines = run_steps(with_mappings(mapping(n229, 1, 1) + mapping(n230, 1, 1) + mapping(n256, 1, 1)),
                               {st::step_mapping_name_lengths, st::step_mapping_formats});
  EXPECT_EQ(lines, (Lines{
                         "I7002 | Mappings/" + n230 + " | Mapping name '" + n230 +
                             "' is approaching maximum length of 255",
                         "F7002 | Mappings/" + n256 + " | Mapping name '" + n256 + "' exceeds maximum length of 255",
                     }));
}

TEST(StructureMappings, AtMostTwoHundredKeysOnEachLevel) {
  struct Case {
    int keys;
    int attributes;
    std::vector<std::string> expected;
  };
  // The limit is inclusive: 200 passes and 201 is reported. The last case breaks both levels at
  // once and expects two findings, the one for the mapping before the one for its key.
  const std::vector<Case> cases = {
      {200, 200, {}},
      {201, 1, {"F0050 | Mappings/M | Mapping 'M' has 201 top-level keys, maximum is 200"}},
      {1, 201, {"F0050 | Mappings/M/K0 | Mapping 'M'.'K0' has 201 attributes, maximum is 200"}},
      {201,
       201,
       {"F0050 | Mappings/M | Mapping 'M' has 201 top-level keys, maximum is 200",
        "F0050 | Mappings/M/K0 | Mapping 'M'.'K0' has 201 attributes, maximum is 200"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.keys) + " keys, " + std::to_string(c.attributes) + " attributes");
    EXPECT_EQ(run_steps(with_mappings(mapping("M", c.keys, c.attributes)), {st::step_mapping_sizes}),
                c.expected);
  }
}

TEST(StructureMappings, NamesKeysAndAttributesAreJudgedIndependently) {
  // The same kind of text is judged differently by position. 'ap-south-1' passes as a top-level
  // key, where hyphens and dots are allowed, but 'us-east-1' fails as an attribute; 'eu.west_2'
  // fails for its underscore, not its dot. Bad-Name is reported for its name alone, as Key1 and
  // Attr1 are fine.
  const auto lines = run_steps(with_mappings(R"(  RegionMap:
    us-east-1:
      Ami: ami-1
    eu.west_2:
      Ami: ami-2
    ap-south-1:
      us-east-1: x
  Bad-Name:
    Key1:
      Attr1: v
)"),
                               {st::step_mapping_formats});
  EXPECT_EQ(
      lines,
      (Lines{
          "E7001 | Mappings/RegionMap/eu.west_2 | Mapping 'RegionMap' key 'eu.west_2' does not match format "
          "'^[a-zA-Z0-9.-]+$'",
          "E7001 | Mappings/RegionMap/ap-south-1/us-east-1 | Mapping 'RegionMap'.'ap-south-1' key 'us-east-1' does "
          "not match format '^[a-zA-Z0-9]+$'",
          "E7001 | Mappings/Bad-Name | Mapping name 'Bad-Name' does not match format '^[a-zA-Z0-9]+$'",
      }));
}

TEST(StructureMappings, PatternsBindToTheVeryEndOfTheText) {
  // A trailing line feed must not pass the anchored patterns.
  EXPECT_FALSE(st::is_alphanumeric("Name\n"));
  // PartialMatch searches anywhere in the text, so rejecting the line feed rests entirely on the
  // anchors inside the pattern.
  EXPECT_FALSE(RE2::PartialMatch("us-east-1\n", st::mapping_top_key_re()));
  EXPECT_FALSE(RE2::PartialMatch("5\n", st::num_re()));
  // Letters outside ASCII do not count as alphanumeric.
  EXPECT_FALSE(st::is_alphanumeric("Nämé"));
  EXPECT_TRUE(st::is_alphanumeric("Name1"));
}

}  // namespace

namespace {

TEST(StructurePatterns, AlphanumericTestMatchesThePattern) {
  std::vector<std::string> texts = {"",      "a",      "Z9",    "Bucket1", "my-bucket", "a b",  "a.b",
                                    "a\n",   "\na",    "_",     "é",       "abc\xff",   "0",    "A_B",
                                    "x/y",   "Fn::If", "AWS::", "ABCxyz0123456789"};
  // The explicit length keeps the NUL byte and the 'b' behind it; built from the pointer alone,
  // the string would end after 'a'.
  texts.emplace_back(std::string("a\0b", 3));
  // Adds each possible byte as a one-character text, including NUL and the bytes from 0x80 up,
  // which are not valid UTF-8 by themselves.
  for (int c = 0; c < 256; ++c) texts.emplace_back(1, static_cast<char>(c));
  const RE2 alphanum("^[a-zA-Z0-9]+$");
  // A pattern that failed to compile would match nothing and make the comparison below
  // meaningless, so the test stops here in that case.
  ASSERT_TRUE(alphanum.ok());
  for (const std::string& text : texts) EXPECT_EQ(st::is_alphanumeric(text), RE2::PartialMatch(text, alphanum)) << text;
}

}  // namespace

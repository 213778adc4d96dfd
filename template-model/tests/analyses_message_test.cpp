/*
 * Pins the exact text of the message helpers: values rendered in a JSON-like form with single
 * quotes, lists of strings or values, and the sentence about resources that share a primary
 * identifier. Two tests are table driven: a loop passes each row's input to the helper and
 * compares the result with the row's expected text. The other two build their input inline. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/message.hpp"

namespace msg = formwork::template_model::message;
using formwork::Json;

namespace {

// Rows fill this aggregate by position, so reordering the fields means reordering every row.
struct RenderCase {
  const char* name;
  Json value;
  const char* expected;
};

TEST(AnalysesMessage, RenderValueTable) {
  // Whole floats keep ".0", so 1.0 stays distinct from the integer 1. Plain notation holds up to
  // 1e15 and down to 1e-5; 1e16 and 1e-6 already take an exponent, written without a plus sign or
  // padding. The u64 maximum does not fit a signed 64-bit integer, so it fails if rendering goes
  // through one. The "member order kept" row fails if keys are sorted, since 'b' comes before 'a'.
  const std::vector<RenderCase> cases = {
      {"null", Json(nullptr), "null"},
      {"true", Json(true), "true"},
      {"false", Json(false), "false"},
      {"int", Json(3), "3"},
      {"negative int", Json(-7), "-7"},
      {"u64 max", Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {"i64 min", Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"string with quote is not escaped", Json("It's"), "'It's'"},
      {"empty string", Json(""), "''"},
      {"float whole", Json(1.0), "1.0"},
      {"float zero", Json(0.0), "0.0"},
      {"float two", Json(2.0), "2.0"},
      {"float fraction", Json(2.5), "2.5"},
      {"float 1e16", Json(1e16), "1e16"},
      {"float 1e15 plain", Json(1e15), "1000000000000000.0"},
      {"float 1e-5 plain", Json(0.00001), "0.00001"},
      {"float 1e-6 exponent", Json(1e-6), "1e-6"},
      {"float 1.5e-7", Json(1.5e-7), "1.5e-7"},
      {"float 1.25e20", Json(1.25e20), "1.25e20"},
      {"float negative", Json(-0.125), "-0.125"},
      {"float shortest digits", Json(0.1), "0.1"},
      {"float 123.456", Json(123.456), "123.456"},
      {"float huge", Json(1.7976931348623157e308), "1.7976931348623157e308"},
      {"empty array", Json::array(), "[]"},
      {"empty object", Json::object(), "{}"},
      {"array of empties", Json::parse("[[], {}]"), "[[], {}]"},
      {"nested object", Json::parse(R"({"a": [1, "x"], "b": null})"), "{'a': [1, 'x'], 'b': null}"},
      {"member order kept", Json::parse(R"({"b": 1, "a": 2})"), "{'b': 1, 'a': 2}"},
      {"deep mix", Json::parse(R"([{"k": [true, 1.5, {"z": []}]}, "s"])"), "[{'k': [true, 1.5, {'z': []}]}, 's']"},
  };
  for (const auto& c : cases) {
    // The label is printed only on a mismatch, and the loop then goes on to the remaining rows.
    EXPECT_EQ(msg::render_value(c.value), c.expected) << c.name;
  }
}

TEST(AnalysesMessage, RenderValueHandlesDeepNestingWithoutRecursion) {
  // Far deeper than any template may nest: the walk must not use the call stack.
  Json v = Json::array();
  for (int i = 0; i < 100000; ++i) {
    Json outer = Json::array();
    // Moving matters: a copy would duplicate the whole nest on each pass and recurse through it.
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  const std::string text = msg::render_value(v);
  // The starting array plus 100000 wrappers make 100001 arrays, each adding one "[" and one "]".
  // No array has two elements, so no separators add to the 200002 characters.
  EXPECT_EQ(text.size(), 2u * 100001u);
  EXPECT_EQ(text.substr(0, 3), "[[[");
  EXPECT_EQ(text.substr(text.size() - 3), "]]]");
  // nlohmann's destructor is iterative as well, so dropping `v` is safe.
}

TEST(AnalysesMessage, ListRenderers) {
  EXPECT_EQ(msg::render_str_list({}), "[]");
  EXPECT_EQ(msg::render_str_list({"a", "b"}), "['a', 'b']");
  EXPECT_EQ(msg::render_str_list({"It's"}), "['It's']");
  EXPECT_EQ(msg::render_value_list({}), "[]");
  // Only the string gains quotes; the other elements read as they do from render_value.
  EXPECT_EQ(msg::render_value_list({Json(1), Json("x"), Json::object(), Json(nullptr)}), "[1, 'x', {}, null]");
}

// Names and values pair up by index, while ids is a std::set, so the order in which a row lists
// them has no effect.
struct ConflictCase {
  const char* name;
  std::string type;
  std::vector<std::string> names;
  std::vector<std::string> values;
  std::set<std::string> ids;
  const char* expected;
};

TEST(AnalysesMessage, PrimaryIdentifierConflictMessages) {
  // The bucket wording needs the bucket policy type with a single name and value; a second of
  // either falls back to the general sentence. Pairing stops at the shorter list, so N1, N2 with
  // only v1 gives {'N1': 'v1'}. Ids sort as strings: among R0 to R10, R10 follows R1, so R9 is the
  // eleventh and becomes "1 more".
  const std::vector<ConflictCase> cases = {
      {"bucket policy", "AWS::S3::BucketPolicy", {"Bucket"}, {"b1"}, {"PolicyB", "PolicyA"},
       "Only one AWS::S3::BucketPolicy resource can target a given bucket; resources {'PolicyA', 'PolicyB'} all "
       "target bucket 'b1'"},
      {"bucket policy with two names", "AWS::S3::BucketPolicy", {"Bucket", "Other"}, {"b1", "x"}, {"A", "B"},
       "Primary identifiers {'Bucket': 'b1', 'Other': 'x'} should have unique values across the resources {'A', "
       "'B'}"},
      {"bucket policy with two values", "AWS::S3::BucketPolicy", {"Bucket"}, {"b1", "b2"}, {"A", "B"},
       "Primary identifiers {'Bucket': 'b1'} should have unique values across the resources {'A', 'B'}"},
      {"other type", "AWS::S3::Bucket", {"BucketName"}, {"logs"}, {"B", "A"},
       "Primary identifiers {'BucketName': 'logs'} should have unique values across the resources {'A', 'B'}"},
      {"more names than values", "AWS::X::Y", {"N1", "N2"}, {"v1"}, {"Z", "Y", "X"},
       "Primary identifiers {'N1': 'v1'} should have unique values across the resources {'X', 'Y', 'Z'}"},
      {"byte order of ids", "AWS::X::Y", {"N"}, {"v"}, {"b", "B", "a"},
       "Primary identifiers {'N': 'v'} should have unique values across the resources {'B', 'a', 'b'}"},
      // Every resource of a conflict gets the message: it names the first ten and counts the rest.
      {"ten ids", "AWS::X::Y", {"N"}, {"v"}, {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9"},
       "Primary identifiers {'N': 'v'} should have unique values across the resources {'R0', 'R1', 'R2', 'R3', "
       "'R4', 'R5', 'R6', 'R7', 'R8', 'R9'}"},
      {"eleven ids", "AWS::X::Y", {"N"}, {"v"}, {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10"},
       "Primary identifiers {'N': 'v'} should have unique values across the resources {'R0', 'R1', 'R10', 'R2', "
       "'R3', 'R4', 'R5', 'R6', 'R7', 'R8'} and 1 more"},
      {"bucket policy with many ids", "AWS::S3::BucketPolicy", {"Bucket"}, {"b1"},
       {"P00", "P01", "P02", "P03", "P04", "P05", "P06", "P07", "P08", "P09", "P10", "P11"},
       "Only one AWS::S3::BucketPolicy resource can target a given bucket; resources {'P00', 'P01', 'P02', 'P03', "
       "'P04', 'P05', 'P06', 'P07', 'P08', 'P09'} and 2 more all target bucket 'b1'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(msg::primary_identifier_conflict_message(c.type, c.names, c.values, c.ids), c.expected) << c.name;
  }
}

}  // namespace

// ARN and CIDR comparisons, region names, the validation's region and region-scoped allowed
// values.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "builtins_support.hpp"

namespace rego_builtins_test {
namespace {

// Checks the builtins that compare ARNs and CIDR blocks, and those that judge regions and
// region-dependent values, by running queries and comparing the rendered text. The ARN and CIDR
// builtins work from their arguments alone, so their tests push no context and go through
// expect_all. input_region and the two allowed-value builtins also depend on the validation's
// region, so those tests open an EvaluationScope for each region they try. With no region named, a
// value is rejected only if no known region accepts it.
struct NetworkCase {
  const char* expr;
  const char* want;
};

// Failures do not stop the loop, and each one prints its query.
void expect_all(rego::Interpreter& in, std::initializer_list<NetworkCase> cases) {
  for (const NetworkCase& c : cases) EXPECT_EQ(eval_text(in, c.expr), c.want) << c.expr;
}

// The model has no resources because these builtins need only the region; it is there to make the
// context complete.
re::EvaluationContext region_context(std::optional<std::string> region) {
  return {std::move(region), build_model(R"({"Resources": {}})"), std::make_shared<const re::SuppressedSet>()};
}

// The comparison goes part by part between colons. "arn:aws:s3:::bucket" has six parts, two of
// them empty, while "arn:aws:s3::bucket" has five and matches nothing. A star stands for a whole
// part, so "buck*" is compared as plain text.
TEST(Arn, Matches) {
  rego::Interpreter in = interpreter_with_builtins();
  expect_all(in, {
                     {R"(arn_matches("arn:aws:s3:::bucket", "arn:aws:s3:::*"))", "true"},
                     {R"(arn_matches("arn:aws:s3:::bucket", "arn:aws:s3:::other"))", "false"},
                     {R"(arn_matches("arn:aws:s3::bucket", "arn:aws:s3::*"))", "false"},  // five parts
                     {R"(arn_matches("arn:aws:s3:::b:x:y", "arn:aws:s3:::b"))", "true"},   // seventh ignored
                     {R"(arn_matches("arn:aws:s3:::bucket", "arn:aws:s3:::buck*"))", "false"},
                     {R"(arn_matches("arn:aws:s3:::bucket", 1))", "error: 1:6: arn_matches: not a string"},
                 });
}

// In the format, ${Partition}, ${Region} and ${Account} accept a concrete value, but ${AccountId}
// matches only the same text. A star in the ARN itself also matches, as for the account in
// "us-east-1:*:Q".
TEST(Arn, MatchesFormat) {
  rego::Interpreter in = interpreter_with_builtins();
  // Text after the sixth colon counts here, unlike in arn_matches: the two log-group ARNs agree up
  // to "g" and differ only beyond it. A trailing star in the ARN is no prefix search either, since
  // "b/key*" matches "b/key" but "b/k*" does not.
  expect_all(
      in, {
              {R"(arn_matches_format("arn:aws:sqs:us-east-1:111122223333:MyQueue",)"
               R"( "arn:${Partition}:sqs:${Region}:${Account}:.*"))",
               "true"},
              {R"(arn_matches_format("arn:aws:dynamodb:us-east-1:1:table/T", "arn:${Partition}:dynamodb:${Region}:${Account}:table/.*"))",
               "true"},
              {R"(arn_matches_format("arn:aws:dynamodb:us-east-1:1:table/T", "arn:${Partition}:dynamodb:${Region}:${Account}:stream/.*"))",
               "false"},
              {R"(arn_matches_format("arn:aws:sqs:us-east-1:*:Q", "arn:aws:sqs:us-east-1:123456789012:Q"))", "true"},
              {R"(arn_matches_format("arn:aws:sqs:us-east-1:1:Q", "arn:aws:sqs:us-east-1:${AccountId}:Q"))", "false"},
              {R"(arn_matches_format("arn:aws:sqs:us-east-1:${AccountId}:Q", "arn:aws:sqs:us-east-1:${AccountId}:Q"))",
               "true"},
              {R"(arn_matches_format("arn:aws:sqs", "arn:aws:sqs:r:a:q"))", "true"},  // missing parts are "*"
              {R"(arn_matches_format("arn:aws:s3:::b/key*", "arn:aws:s3:::b/key"))", "true"},
              {R"(arn_matches_format("arn:aws:s3:::b/k*", "arn:aws:s3:::b/key"))", "false"},
              {R"(arn_matches_format("arn:aws:s3:::b/kx", "arn:aws:s3:::b/key"))", "false"},
              {R"(arn_matches_format("arn:aws:logs:r:a:log-group:g:x", "arn:aws:logs:r:a:log-group:g:log-stream:s"))",
               "false"},
          });
}

// Unparsable blocks come from template content, so they make the comparison undefined
// rather than ending the evaluation of the whole package.
TEST(Cidr, Comparisons) {
  rego::Interpreter in = interpreter_with_builtins();
  expect_all(in, {
                     {R"(is_valid_cidr_strict("10.0.0.0/16"))", "true"},
                     {R"(is_valid_cidr_strict("10.0.0.1/16"))", "false"},
                     {R"(is_valid_cidr_strict("2001:db8::1/32"))", "true"},  // IPv6 host bits allowed
                     {R"(is_valid_cidr_strict("abc"))", "false"},
                     {R"(is_valid_cidr_strict(""))", "false"},
                     {R"(is_valid_cidr_strict("10.0.0.0"))", "false"},  // a bare address
                     {R"(is_valid_cidr_strict(16))", "error: 1:6: is_valid_cidr_strict: not a string"},
                     {R"(ip_overlaps("10.0.0.0/16", "10.0.1.0/24"))", "true"},
                     {R"(ip_overlaps("10.0.0.0/24", "10.0.1.0/24"))", "false"},
                     {R"(ip_overlaps("10.0.0.0/8", "::/0"))", "false"},  // mixed families
                     {R"(ip_overlaps("10.0.0.0/8", "abc"))", "undefined"},
                     {R"(ip_subnet_of("10.0.1.0/24", "10.0.0.0/16"))", "true"},
                     {R"(ip_subnet_of("10.0.0.0/16", "10.0.1.0/24"))", "false"},
                     {R"(ip_subnet_of("10.0.0.0/24", "10.0.0.5/8"))", "true"},  // both blocks masked
                     {R"(ip_subnet_of("10.0.0.0/24", "2001:db8::/32"))", "false"},
                     {R"(ip_subnet_of("10.0.0.0/33", "10.0.0.0/8"))", "undefined"},
                 });
  // The error text reaches the evaluation only for a non-string argument.
  EXPECT_NE(eval_text(in, R"(ip_overlaps(1, "10.0.0.0/8"))").find("not a string"), std::string::npos);
}

TEST(Regions, NamesAndTheValidationsRegion) {
  rego::Interpreter in = interpreter_with_builtins();
  // The region name is compared with its case, and input_region gives null, not undefined, when
  // there is no context.
  expect_all(in, {
                     {R"(is_valid_region("eu-west-1"))", "true"},
                     {R"(is_valid_region("EU-WEST-1"))", "false"},
                     {R"(is_valid_region("mars-1"))", "false"},
                     {"input_region()", "null"},
                 });
  {
    // A context that names no region gives the same null, so a rule cannot tell the two situations
    // apart.
    re::EvaluationScope scope(region_context(std::nullopt));
    EXPECT_EQ(eval_text(in, "input_region()"), "null");
  }
  re::EvaluationScope scope(region_context("eu-west-1"));
  EXPECT_EQ(eval_text(in, "input_region()"), R"("eu-west-1")");
}

// Each thread has its own interpreter and context, so the region is the one thing that differs
// between the two queries.
TEST(Regions, TwoThreadsSeeTheirOwnRegion) {
  // Neither thread queries until both have pushed; otherwise one could finish before the other
  // started, and the test would pass even with a shared stack.
  std::latch both_inside(2);
  std::string seen[2];
  auto run = [&](int i, const char* region) {
    rego::Interpreter in = interpreter_with_builtins();
    re::EvaluationScope scope(region_context(region));
    both_inside.arrive_and_wait();
    seen[i] = eval_text(in, "input_region()");
  };
  std::thread a(run, 0, "us-east-1");
  std::thread b(run, 1, "ap-south-1");
  a.join();
  b.join();
  EXPECT_EQ(seen[0], R"("us-east-1")");
  EXPECT_EQ(seen[1], R"("ap-south-1")");
}

// Valid both as JSON and as a Rego object literal, so it can be pasted straight into the query
// text. "nowhere" is not a known region, and us-west-2 is left out on purpose for the no-entry
// case.
constexpr const char* kFlat =
    R"({"us-east-1": {"enum": ["a", 1]}, "eu-west-1": {"enum": ["x"]}, "ca-central-1": {"enum": []}, "nowhere": {"enum": ["q"]}})";

TEST(RegionValues, FlatDocuments) {
  rego::Interpreter in = interpreter_with_builtins();
  const std::string doc = kFlat;
  struct RegionCase {
    std::optional<std::string> region;
    std::string value;
    const char* want;
  };
  // The builtin answers with a message when the value is rejected and is undefined otherwise, so
  // undefined covers both an accepted value and a region without an entry. An empty enum still
  // rejects. With no region, "x" is found under eu-west-1 and passes, while "q" appears only under
  // "nowhere" and is rejected.
  const RegionCase cases[] = {
      {"us-west-2", "a", "undefined"},  // no entry for the region
      {"us-east-1", "a", "undefined"},
      {"us-east-1", "x", R"("'x' is not valid for region 'us-east-1'")"},
      {"ca-central-1", "x", R"("'x' is not valid for region 'ca-central-1'")"},  // an empty list is a set
      {std::nullopt, "x", "undefined"},                                             // allowed only in eu-west-1
      {std::nullopt, "q", R"("'q' is not valid in any region")"},  // unknown regions never count
  };
  for (const auto& c : cases) {
    // Opened inside the loop so that the region of one case is popped before the next is pushed.
    re::EvaluationScope scope(region_context(c.region));
    EXPECT_EQ(eval_text(in, "region_flat_invalid(" + doc + ", \"" + c.value + "\")"), c.want)
        << c.region.value_or("-") << " " << c.value;
  }
  re::EvaluationScope scope(region_context("us-east-1"));
  // A document that is not an object gives undefined, whereas a value that is not a string fails
  // the call.
  EXPECT_EQ(eval_text(in, R"(region_flat_invalid(["us-east-1"], "x"))"), "undefined");
  EXPECT_NE(eval_text(in, R"(region_flat_invalid({}, 1))").find("not a string"), std::string::npos);
}

// af-south-1 comes first among the known regions and us-west-2 last.
constexpr const char* kConditional = R"({
  "af-south-1": {"allOf": [
    {"if": {"required": ["DBInstanceClass"], "properties": {}},
     "then": {"properties": {"DBInstanceClass": {"enum": ["c", "a", "b"]}}}},
    {"if": {"required": ["Engine", "DBInstanceClass"], "properties": {"Engine": {"const": "mysql"}}},
     "then": {"properties": {"DBInstanceClass": {"enum": ["m"]}}}}]},
  "us-west-2": {"allOf": [
    {"if": {"required": ["DBInstanceClass"], "properties": {}},
     "then": {"properties": {"DBInstanceClass": {"enum": ["e", "d", "c", "b", "a"]}}}}]},
  "eu-west-1": {"allOf": [
    {"if": {"required": ["Engine"], "properties": {"Engine": {"const": "postgres"}}},
     "then": {"properties": {"DBInstanceClass": {"enum": ["z"]}}}}]}
})";

TEST(RegionValues, ConditionalDocuments) {
  rego::Interpreter in = interpreter_with_builtins();
  const std::string doc = kConditional;
  // The flag and the properties go into the query as raw Rego, which lets a case pass the string
  // "true" as well as a boolean; the value is put in quotes.
  auto call = [&](const char* flag, const char* value, const char* props) {
    return eval_text(in, "region_conditional_invalid(" + doc + ", \"DBInstanceClass\", " + flag + ", \"" + value +
                             "\", " + props + ")");
  };
  {
    // For "q" with no properties, af-south-1 rejects with three values and us-west-2 with five, so
    // the message lists the five. No eu-west-1 block applies without an Engine, and such a region
    // counts as neither accepting nor rejecting; if it counted as accepting, the result would be
    // undefined.
    re::EvaluationScope scope(region_context(std::nullopt));
    // Two regions reject: the larger list, sorted, in any region.
    EXPECT_EQ(call("false", "q", "{}"), R"("'q' is not one of ['a', 'b', 'c', 'd', 'e'] in any region")");
    // eu-west-1 applies no branch without a postgres engine; us-west-2 accepts "e".
    EXPECT_EQ(call("false", "e", "{}"), "undefined");
    // eu-west-1 accepts "z" for postgres although earlier regions rejected it.
    EXPECT_EQ(call("false", "z", R"({"Engine": "postgres"})"), "undefined");
  }
  re::EvaluationScope scope(region_context("af-south-1"));
  // With the flag true, "MySQL" meets the constant "mysql", so both af-south-1 blocks apply. The
  // first allows "a" but the second allows only "m", and one rejection is enough. The message
  // quotes the document's spelling of the engine, not the template's.
  EXPECT_EQ(call("true", "a", R"({"Engine": "MySQL"})"),
            R"("'a' is not one of ['m'] when Engine is 'mysql' in 'af-south-1'")");
  // The engine's case counts unless the flag is the boolean true.
  EXPECT_EQ(call("false", "a", R"({"Engine": "MySQL"})"), "undefined");
  // The string "true" does not switch the flag on, so the engines differ, only the first block
  // applies, and it accepts "a".
  EXPECT_EQ(call(R"("true")", "a", R"({"Engine": "MySQL"})"), "undefined");
  // An engine that is not a string applies no block requiring it.
  EXPECT_EQ(call("true", "a", R"({"Engine": {"Ref": "E"}})"), "undefined");
  // Engine 5 leaves only the first block, whose list c, a, b is shown sorted. That block has no
  // engine constant, so the message has no "when" part.
  EXPECT_EQ(call("true", "q", R"({"Engine": 5})"), R"("'q' is not one of ['a', 'b', 'c'] in 'af-south-1'")");
  // As with flat documents, a document of the wrong kind is undefined and a value of the wrong
  // kind is an error.
  EXPECT_EQ(eval_text(in, R"(region_conditional_invalid(5, "P", true, "v", {}))"), "undefined");
  EXPECT_NE(eval_text(in, R"(region_conditional_invalid({}, "P", true, 7, {}))").find("not a string"),
            std::string::npos);
}

}  // namespace
}  // namespace rego_builtins_test

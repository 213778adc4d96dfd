// Built-in functions, one row per behaviour: the assignment, and a clause its value must satisfy.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "formwork/guard/guard.hpp"

namespace formwork::guard {
namespace {

// Policy holds JSON as text: the raw literal keeps the backslashes, the document parser removes
// them, and json_parse then reads what is left.
constexpr const char* kDoc = R"({
  "Names":["alpha","Beta"],
  "Policy":"{\"Version\":\"2012-10-17\",\"Statement\":[{\"Effect\":\"Allow\"}]}",
  "Arn":"arn:aws:s3:::my-bucket/key",
  "Encoded":"a%20b%2Fc+d",
  "Numbers":["42","-7"],
  "Flags":["TRUE","false"],
  "Mixed":[1,"x",true]})";

struct FnCase {
  const char* what;
  const char* rules;  // must PASS
};

const FnCase kFns[] = {
    {"count of selected values", "let n = count(Names[*])\n%n == 2"},
    {"count of nothing is zero", "let n = count(Names[ this == 'none' ])\n%n == 0"},
    {"join with a delimiter", "let j = join(Names, ',')\n%j == 'alpha,Beta'"},
    {"to_upper and to_lower", "let u = to_upper(Names[*])\nlet l = to_lower(Names[*])\n%u IN ['ALPHA','BETA']\n%l IN ['alpha','beta']"},
    {"substring is a byte range", "let s = substring(Arn, 0, 6)\n%s == 'arn:aw'"},
    {"substring passes over strings too short", "let s = substring(Names[*], 0, 4)\nlet n = count(%s)\n%n == 2\nlet t = substring(Names[*], 0, 6)\nlet m = count(%t)\n%m == 0"},
    {"regex_replace with groups", "let r = regex_replace(Arn, '^arn:aws:s3:::([^/]+)/.*$', 'bucket=$1')\n%r == 'bucket=my-bucket'"},
    {"regex_replace with braced and named groups",
     "let r = regex_replace(Arn, '^arn:aws:(?P<svc>[a-z0-9]+):::([^/]+)/.*$', '${2}x-${svc}-${9}')\n%r == 'my-bucketx-s3-'"},
    {"url_decode", "let d = url_decode(Encoded)\n%d == 'a b/c d'"},
    {"json_parse gives a queryable value", "let p = json_parse(Policy)\n%p.Statement[0].Effect == 'Allow'\n%p.Version == '2012-10-17'"},
    {"parse_int from strings", "let i = parse_int(Numbers[*])\n%i IN [42, -7]\n%i is_int"},
    {"parse_float", "let f = parse_float(Numbers[0])\n%f == 42.0\n%f is_float"},
    {"parse_boolean ignores case", "let b = parse_boolean(Flags[*])\n%b IN [true, false]\n%b is_bool"},
    {"parse_string of scalars", "let s = parse_string(Mixed[0])\n%s == '1'"},
    {"parse_char of a one-character string", "let c = parse_char(Mixed[1])\n%c == 'x'"},
    {"literal arguments", "let u = to_upper('abc')\n%u == 'ABC'"},
    {"parse_epoch with zone offsets and fractions",
     "let e = parse_epoch(['2024-02-29T12:00:00Z', '2024-02-29T13:30:00.25+01:30', '1969-12-31T23:59:59Z'])\n"
     "%e IN [1709208000, -1]\nlet n = now()\n%n > 1709208000"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FnCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const FnCase& c, std::ostream* os) { *os << c.what; }

class Builtins : public testing::TestWithParam<FnCase> {};

TEST_P(Builtins, Hold) {
  const FnCase& c = GetParam();
  Value doc;
  ASSERT_EQ(parse_json(kDoc, doc), "");
  auto set = compile(c.rules);
  // An assertion rather than an expectation, because set is dereferenced on the next line.
  ASSERT_TRUE(set.ok()) << c.what << ": " << set.error().text();
  auto rep = evaluate(*set, doc);
  ASSERT_TRUE(rep.ok()) << c.what << ": " << rep.error().text();
  EXPECT_EQ(rep->status, Status::Pass) << c.what;
}

// Cases are numbered by row, as in Table/Builtins.Hold/0, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, Builtins, testing::ValuesIn(kFns));

struct FnError {
  const char* rules;
  const char* error;
};

// Each call starts after the eight characters of "let x = ", hence column 9. The date row fails
// because 2023 has no 29 February.
const FnError kFnErrors[] = {
    {"let x = parse_int(Names[0])\n%x exists", "line 1, column 9: parse_int: 'alpha' is not an integer"},
    {"let x = json_parse(Names[0])\n%x exists", "line 1, column 9: json_parse: invalid JSON at offset 0"},
    {"let x = regex_replace(Arn, '(', 'x')\n%x exists", "line 1, column 9: regex_replace: invalid regular expression: missing ): ("},
    {"let x = join(Names, Names)\n%x exists", "line 1, column 9: join: the delimiter must be one string"},
    {"let x = parse_epoch('2023-02-29T00:00:00Z')\n%x exists",
     "line 1, column 9: parse_epoch: cannot read \"2023-02-29T00:00:00Z\" as an RFC 3339 date-time"},
};

TEST(Builtins, ConversionsThatCannotBeMadeAreErrors) {
  Value doc;
  ASSERT_EQ(parse_json(kDoc, doc), "");
  for (const auto& c : kFnErrors) {
    auto set = compile(c.rules);
    // Even the malformed pattern has to compile here: a bad argument is reported when the call is
    // evaluated.
    ASSERT_TRUE(set.ok()) << c.rules;
    auto rep = evaluate(*set, doc);
    ASSERT_FALSE(rep.ok()) << c.rules;
    EXPECT_EQ(rep.error().text(), c.error);
  }
}

TEST(Builtins, JsonParseIsDepthBounded) {
  // The brackets are never closed, yet the depth error is expected, so the bound must stop the
  // parser before it reaches the end of the text. The 200 levels below stay under the default of
  // 256.
  std::string deep(100000, '[');
  Value out;
  EXPECT_EQ(parse_json(deep, out), "JSON nested deeper than 256");
  std::string ok = std::string(200, '[') + std::string(200, ']');
  EXPECT_EQ(parse_json(ok, out), "");
}

}  // namespace
}  // namespace formwork::guard

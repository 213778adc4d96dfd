// Identity policy documents against the policy grammar: exact (path, message) sequences, and
// the ARN shapes a Resource entry may take.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/iam_policy.hpp"

namespace iam = formwork::template_model::iam_policy;
using formwork::Json;

namespace {

using Expected = std::vector<std::pair<std::string, std::string>>;

// The pattern text written out once here, so that a slip in the library's copy shows.
const std::string ARN_PATTERN =
    R"(^(arn:(aws[A-Za-z\-]*?|[A-Za-z?*\-]*[?*][A-Za-z?*\-]*):[^:*?]+:[^:]*(:(?:\d{12}|\*|aws)?:.+|)|\*)$)";

// Both the offending text and the pattern are quoted verbatim with nothing escaped, so any edit to
// the pattern changes each finding that says a Resource or NotResource text does not match.
std::string no_match(const std::string& text) { return "'" + text + "' does not match '" + ARN_PATTERN + "'"; }

// A document with one statement, written after the Version.
std::string one_statement(const std::string& statement) {
  // The text is pasted unparsed into a one-member list, so the argument has to be the JSON of a
  // complete object and the findings about it sit at or below Statement.0. Cases that need several
  // statements, or a Statement that is not a list, write out the whole document instead.
  return R"({"Version": "2012-10-17", "Statement": [)" + statement + "]}";
}

// In the cases here this appears only when both members are missing, and is then reported once at
// the statement itself.
const std::string RESOURCE_PAIR = "Only one of ['Resource', 'NotResource'] is a required property";
// One sentence serves two mistakes, told apart by the path. With Action and NotAction both given
// it is reported at each of them, Statement.0.Action and then Statement.0.NotAction; with neither
// given it is reported once at Statement.0. A null member counts as not given, so a null Action
// beside NotAction "x" yields nothing.
const std::string ACTION_PAIR = "Only one of ['Action', 'NotAction'] is a required property";
// This is the tail of a message, appended to the described value, as in 'yes' is not one of [...].
// The quoted and the bare forms are both listed because the JSON texts "true" and "false" are
// accepted as well as the booleans.
const std::string NULL_VALUES = " is not one of ['true', 'false', true, false]";

// The cases are brace-initialized by position, so reordering the two string members would still
// compile but swap the name with the document.
struct DocumentCase {
  std::string name;
  // The top level need not be an object: strings, lists and marker objects are cases too. Member
  // order in the text matters, because findings are expected in the order in which the members are
  // written.
  std::string document;  // JSON text
  // Paths are relative to the document and joined with dots, with list members numbered from zero.
  // An empty list means the document must produce no finding at all.
  Expected findings;
};

// Each document is checked on its own, without a template. Marker objects such as __dynamic or
// __ref stand for values not known here and must pass wherever they occur, even as a whole
// statement or document. A Resource marker that carries __if_true and __if_false is different:
// both branches are checked, and findings in them are reported at the path of the marker, with no
// segment added for the branch.
TEST(AnalysesIamPolicy, DocumentFindings) {
  // Null is not treated alike everywhere: a null Statement, Effect or Action counts as missing,
  // while a null Version or Sid is a type error. Empty lists differ too, being too short for
  // Statement and Action but accepted for Resource and condition values. In the last case the
  // marker is entry 1 of the Resource list, so the list in its true branch gives Resource.1.0 to
  // Resource.1.2, the inner conditional adds nothing to Resource.1.2, and the null false branch
  // falls back to Resource.1.
  const std::vector<DocumentCase> cases = {
      {"version only", R"({"Version": "2012-10-17"})", {{"", "'Statement' is a required property"}}},
      {"null statement", R"({"Version": "2012-10-17", "Statement": null})", {{"", "'Statement' is a required property"}}},
      {"string document", R"("x")", {{"", "'x' is not of type 'object'"}}},
      {"list document", R"([1, "a"])", {{"", R"([1,"a"] is not of type 'object')"}}},
      {"marker document", R"({"__dynamic": "r", "Junk": 1})", {}},
      {"intrinsic marker document", R"({"__intrinsic": "Fn::Transform"})", {}},
      {"extra members first, then the empty list",
       R"({"Id": "a", "Version": "2012-10-17", "Statement": []})",
       {{"Id", "Additional properties are not allowed ('Id' was unexpected)"},
        {"Statement", "[] is too short (minimum 1 item)"}}},
      {"numeric version",
       R"({"Version": 2012, "Statement": {"Effect": "Allow", "Action": "*", "Resource": "*"}})",
       {{"Version", "2012 is not of type 'string'"}}},
      {"null version", R"({"Version": null, "Statement": {"Effect": "Deny", "Action": "*", "Resource": "*"}})",
       {{"Version", "null is not of type 'string'"}}},
      {"unknown version",
       R"({"Version": "2012-10-18", "Statement": {"Effect": "Allow", "Action": "*", "Resource": "*"}})",
       {{"Version", "'2012-10-18' is not one of ['2008-10-17', '2012-10-17']"}}},
      {"statement of the wrong type", R"({"Statement": "s"})", {{"Statement", "'s' is not of type 'object', 'array'"}}},
      {"statement marker", R"({"Statement": {"__ref": "X", "__kind": "resource"}})", {}},
      {"list member of the wrong type", R"({"Statement": [3, {"__enum": []}]})",
       {{"Statement.0", "3 is not of type 'object'"}}},
      {"both actions, no resource", one_statement(R"({"Effect": "Allow", "Action": "a", "NotAction": "b"})"),
       {{"Statement.0.Action", ACTION_PAIR}, {"Statement.0.NotAction", ACTION_PAIR}, {"Statement.0", RESOURCE_PAIR}}},
      {"null action counts as absent",
       one_statement(R"({"Effect": "Allow", "Action": null, "NotAction": "x", "Resource": "*"})"), {}},
      {"neither action", one_statement(R"({"Effect": "Allow", "Action": null, "NotResource": "*"})"),
       {{"Statement.0", ACTION_PAIR}}},
      {"empty action list", one_statement(R"({"Effect": "Allow", "Action": [], "Resource": "*"})"),
       {{"Statement.0.Action", "[] is too short (minimum 1 item)"}}},
      {"action list members",
       one_statement(R"({"Effect": "Allow", "Action": ["s3:*", 5, {"__dynamic": "d"}, true], "Resource": "*"})"),
       {{"Statement.0.Action.1", "5 is not of type 'string'"}, {"Statement.0.Action.3", "true is not of type 'string'"}}},
      {"action object", one_statement(R"({"Effect": "Allow", "NotAction": {"a": 1}, "Resource": "*"})"),
       {{"Statement.0.NotAction", R"({"a":1} is not of type 'string', 'array')"}}},
      {"effect case matters", one_statement(R"({"Effect": "allow", "Action": "*", "Resource": "*"})"),
       {{"Statement.0.Effect", "'allow' is not one of ['Allow', 'Deny']"}}},
      {"null effect", one_statement(R"({"Effect": null, "Action": "*", "Resource": "*"})"),
       {{"Statement.0", "'Effect' is a required property"}}},
      {"effect of the wrong type", one_statement(R"({"Effect": ["Allow"], "Action": "*", "Resource": "*"})"),
       {{"Statement.0.Effect", R"(["Allow"] is not of type 'string')"}}},
      {"effect marker", one_statement(R"({"Effect": {"__conditional": "C"}, "Action": "*", "Resource": "*"})"), {}},
      {"members checked in written order, principal included",
       one_statement(R"({"Principal": "*", "Effect": "Allow", "Action": "*", "Resource": "*", "Extra": 1})"),
       {{"Statement.0.Principal", "Additional properties are not allowed ('Principal' was unexpected)"},
        {"Statement.0.Extra", "Additional properties are not allowed ('Extra' was unexpected)"}}},
      {"three statements with one sid",
       R"({"Statement": [{"Sid": "A", "Effect": "Allow", "Action": "*", "Resource": "*"},
                         {"Sid": "A", "Effect": "Allow", "Action": "*", "Resource": "*"},
                         {"Sid": "A", "Effect": "Allow", "Action": "*", "Resource": "*"}]})",
       {{"Statement.1.Sid", "'A' is a duplicate of Statement.0.Sid"},
        {"Statement.2.Sid", "'A' is a duplicate of Statement.0.Sid"}}},
      {"a sid that breaks the pattern still counts as a duplicate",
       R"({"Statement": [{"Sid": "a-1", "Effect": "Allow", "Action": "*", "Resource": "*"},
                         {"Sid": "a-1", "Effect": "Allow", "Action": "*", "Resource": "*"}]})",
       {{"Statement.0.Sid", "'a-1' does not match '^[A-Za-z0-9]+$'"},
        {"Statement.1.Sid", "'a-1' does not match '^[A-Za-z0-9]+$'"},
        {"Statement.1.Sid", "'a-1' is a duplicate of Statement.0.Sid"}}},
      {"empty and non-string sids",
       R"({"Statement": [{"Sid": "", "Effect": "Allow", "Action": "*", "Resource": "*"},
                         {"Sid": "", "Effect": "Allow", "Action": "*", "Resource": "*"},
                         {"Sid": null, "Effect": "Allow", "Action": "*", "Resource": "*"}]})",
       {{"Statement.0.Sid", "'' does not match '^[A-Za-z0-9]+$'"},
        {"Statement.1.Sid", "'' does not match '^[A-Za-z0-9]+$'"},
        {"Statement.2.Sid", "null is not of type 'string'"}}},
      {"condition operators",
       one_statement(R"({"Effect": "Allow", "Action": "*", "Resource": "*", "Condition": {
           "ForAnyValue:StringLikeIfExists": {"k": "v"}, "NullIfExists": {"k": true},
           "ForAllValues:NullIfExists": {"k": "false"}, "IfExists": {"k": "v"},
           "StringEqualsIfExist": {"k": "v"}, "stringequals": {"k": "v"}, "Bogus": "x"}})"),
       {{"Statement.0.Condition.IfExists", "'IfExists' is not a valid IAM condition operator"},
        {"Statement.0.Condition.StringEqualsIfExist", "'StringEqualsIfExist' is not a valid IAM condition operator"},
        {"Statement.0.Condition.stringequals", "'stringequals' is not a valid IAM condition operator"},
        {"Statement.0.Condition.Bogus", "'Bogus' is not a valid IAM condition operator"},
        {"Statement.0.Condition.Bogus", "'x' is not of type 'object'"}}},
      // Only the key "Null" exactly, without prefix or suffix, restricts its values to booleans.
      {"condition values",
       one_statement(R"({"Effect": "Allow", "Action": "*", "Resource": "*", "Condition": {
           "Null": {"a": "yes", "b": ["true", false, "no", {"__dynamic": "d"}], "c": [], "d": {"__ref": "P"}},
           "NullIfExists": {"e": "maybe"},
           "Bool": {"f": 1, "g": "true"},
           "StringEquals": {"h": [1, "x", true], "i": null, "j": {"k": "v"}, "l": []}}})"),
       {{"Statement.0.Condition.Null.a", "'yes'" + NULL_VALUES},
        {"Statement.0.Condition.Null.b.2", "'no'" + NULL_VALUES},
        {"Statement.0.Condition.StringEquals.h.0", "1 is not of type 'string'"},
        {"Statement.0.Condition.StringEquals.h.2", "true is not of type 'string'"},
        {"Statement.0.Condition.StringEquals.i", "null is not of type 'boolean', 'number', 'string', 'array'"},
        {"Statement.0.Condition.StringEquals.j", R"({"k":"v"} is not of type 'boolean', 'number', 'string', 'array')"}}},
      {"condition of the wrong type",
       one_statement(R"({"Effect": "Allow", "Action": "*", "Resource": "*", "Condition": ["a"]})"),
       {{"Statement.0.Condition", R"(["a"] is not of type 'object')"}}},
      {"resources",
       R"({"Statement": [{"Effect": "Allow", "Action": "*", "Resource": "arn:aws:s3:::b"},
                         {"Effect": "Allow", "Action": "*", "Resource": []},
                         {"Effect": "Allow", "Action": "*", "Resource": 5},
                         {"Effect": "Allow", "Action": "*", "NotResource": ["nope", 2, {"__dynamic": "d"}]}]})",
       {{"Statement.2.Resource", "5 is not of type 'string', 'array'"},
        {"Statement.3.NotResource.0", no_match("nope")},
        {"Statement.3.NotResource.1", "2 is not of type 'string'"}}},
      {"conditional resource",
       one_statement(R"({"Effect": "Allow", "Action": "*",
                         "Resource": {"__conditional": "C", "__if_true": "arn:aws:s3:::a", "__if_false": "nope"}})"),
       {{"Statement.0.Resource", no_match("nope")}}},
      {"conditionals nested in a resource list",
       one_statement(R"({"Effect": "Allow", "Action": "*", "Resource": ["arn:aws:s3:::a",
           {"__conditional": "C", "__if_true": ["bad1", 7,
               {"__conditional": "D", "__if_true": "bad2", "__if_false": "*"}], "__if_false": null}, "bad3"]})"),
       {{"Statement.0.Resource.1.0", no_match("bad1")},
        {"Statement.0.Resource.1.1", "7 is not of type 'string'"},
        {"Statement.0.Resource.1.2", no_match("bad2")},
        {"Statement.0.Resource.1", "null is not of type 'string', 'array'"},
        {"Statement.0.Resource.2", no_match("bad3")}}},
  };
  for (const auto& c : cases) {
    // The comparison below prints only the two sequences, so the trace is what names the failing
    // case. It lasts until the end of the iteration and does not leak into the next case.
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> got;
    // Findings are reduced to plain pairs in the order returned, without sorting, so that they
    // compare directly with the expected list.
    for (const auto& f : iam::validate_identity_policy(Json::parse(c.document))) got.emplace_back(f.path, f.message);
    // Whole sequences are compared, so a missing, extra, repeated or reordered finding fails the
    // case. The check is non-fatal and the remaining cases still run.
    EXPECT_EQ(got, c.findings);
  }
}

// The same renderings appear at the head of the messages expected above, so a change here shows
// there too. A top-level string gets single quotes and no escaping, which is why it's becomes
// 'it's' with the inner quote untouched. Other values are compact JSON without spaces, and strings
// nested inside them keep their double quotes.
TEST(AnalysesIamPolicy, DescribeValue) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {"it's", "'it's'"}, {5, "5"}, {-2, "-2"}, {1.5, "1.5"}, {true, "true"}, {nullptr, "null"},
      {Json::parse(R"(["a", {"k": [1, null]}])"), R"(["a",{"k":[1,null]}])"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(iam::describe_value(value), text);
}

// Placeholders cannot be judged by the pattern alone. ${AWS::Partition} has characters the
// partition field refuses, yet it must pass, while an unclosed ${BucketName at the end would
// satisfy the pattern's resource part and must still fail.
TEST(AnalysesIamPolicy, ResourceArnShapes) {
  // An ARN may stop after the service or after the account, but once the colon before the resource
  // part is written, some text has to follow it. That text may contain further colons, as in
  // a:b:c. A wildcard is accepted in the partition, as in a* or ?, and * can stand for the whole
  // account.
  const std::vector<std::string> accepted = {
      "*",
      "arn:aws:s3",
      "arn:aws:iam::123456789012",
      "arn:aws:s3:::bucket/*",
      "arn:${AWS::Partition}:s3:::${BucketName}/*",
      "arn:aws:s3:::${aws:username}/*",
      "arn:aws-us-gov:s3:::b",
      "arn:a*:s3:::b",
      "arn:?:s3:::b",
      "arn:aws:s3:::a:b:c",
      "arn:aws:s3:::b:",
      "arn:aws:iam::aws:policy/ReadOnly",
      "arn:aws:ec2:${AWS::Region}:*:instance/*",
      "arn:aws:${Service}:us-east-1:${AWS::AccountId}:x",
      "arn:aws:logs:us-east-1:123456789012:log-group:/a/b:*",
  };
  // Most entries spoil a single field of an otherwise acceptable ARN, so a failure points at the
  // rule for that field. The four policy variables mark a boundary: ${aws:username} is accepted in
  // the resource part, but the same lower-case, single-colon form is refused in each field before
  // it, where ${AWS::Region} or ${Service} would pass.
  const std::vector<std::string> rejected = {
      "arn:aws:s3:::",                       // empty resource part
      "arn:aws:iam::12345:role/x",           // account of 5 digits
      "arn:aws:s3::1234567890123:x",         // account of 13 digits
      "arn:aws:s*:::b",                      // wildcard service
      "arn:aws::::b",                        // empty service
      "arn:AWS:s3:::b",                      // upper-case partition without wildcard
      "arn:aw:s3:::b",                       // too short a partition
      "arn:aws1:s3:::b",                     // digit in the partition
      "arn:${aws:partition}:s3:::b",         // policy variable in the partition
      "arn:aws:${aws:service}:::b",          // policy variable in the service
      "arn:aws:s3:${aws:region}::b",         // policy variable in the region
      "arn:aws:s3::${aws:account}:b",        // policy variable in the account
      "s3:::b",                              // not an ARN
      "aws:arn:s3:::b",                      // not an ARN
      "arn:aws",                             // two fields
      "arn:aws:s3:::${BucketName",           // placeholder never closed
      "",
  };
  // The text is streamed because a failed boolean check reports only the expression and its value,
  // not which entry was being tried.
  for (const auto& text : accepted) EXPECT_TRUE(iam::resource_arn_matches(text)) << text;
  for (const auto& text : rejected) EXPECT_FALSE(iam::resource_arn_matches(text)) << text;
}

}  // namespace

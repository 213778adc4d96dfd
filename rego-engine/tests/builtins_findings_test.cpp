// The finding builtins and cfn_rule_active, called from queries while a validation's context
// is on the thread's stack.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <unordered_set>

#include "builtins_support.hpp"
#include "formwork/rego_engine/builtins/findings.hpp"

namespace rego_builtins_test {
namespace {

// Spans are 1-based; a key's span covers its quoted name. "Bucket" sits on line 6, columns
// 5-12; "Env" on line 3, columns 5-9; "BucketName" on line 9, columns 9-20.
constexpr std::string_view kFindingsTemplate = R"({
  "Parameters": {
    "Env": {"Type": "String"}
  },
  "Resources": {
    "Bucket": {
      "Type": "AWS::S3::Bucket",
      "Properties": {
        "BucketName": "b"
      }
    }
  }
})";

// Gives each test its own model and interpreter but pushes no context. A test that needs one opens
// an EvaluationScope on context(), which leaves NoContext and the last query of RuleActivity free
// to run without. The null check in SetUp is fatal, so a template that fails to build stops the
// test before its body runs.
class FindingBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = build_model(kFindingsTemplate);
    ASSERT_NE(model_, nullptr);
    in_ = interpreter_with_builtins();
  }
  // Names no region, since these tests do not depend on one. Each call makes a new context around
  // the same model, so two scopes opened one after the other stand for two validations with
  // separate listing budgets.
  re::EvaluationContext context(re::SuppressedSet suppressed = {}) {
    return {std::nullopt, model_, std::make_shared<const re::SuppressedSet>(std::move(suppressed))};
  }
  re::ModelPtr model_;
  rego::Interpreter in_;
};

// A query, the exact text its result must render to, and a label printed on failure. The rendering
// puts object members in name order, so the expected text must list them that way too.
struct FindingsCase {
  const char* what;
  const char* expr;
  const char* want;
};

// A finding that nothing places leaves its four span members out, while a related location keeps
// them and fills them with 4294967295, the largest 32-bit unsigned value. Readers of the two
// shapes therefore have to test for a missing position differently.
TEST_F(FindingBuiltins, FindingObjects) {
  // In the case with dropped entries, 5 is no object, {"path": "P"} names no resource and
  // {"resource": 1} names one that is not a string, so these three vanish. The two Bucket entries
  // stay in order; the second has the unusable path 3 and a null message, and falls back to the
  // resource's own span and an empty message.
  const FindingsCase cases[] = {
      {"the empty resource: no span", R"(make_diag("E1", "ERROR", "", "m"))",
       R"({"message":"m","resource_id":"","resource_path":"","rule_id":"E1","severity":"ERROR"})"},
      {"a resource: its own span", R"(make_diag("E1", "ERROR", "Bucket", "m"))",
       R"({"end_column":12,"end_line":6,"message":"m","resource_id":"Bucket","resource_path":"",)"
       R"("rule_id":"E1","severity":"ERROR","start_column":5,"start_line":6})"},
      {"the empty path: the resource's span", R"(make_diag_at("E1", "ERROR", "Bucket", "", "m"))",
       R"({"end_column":12,"end_line":6,"message":"m","resource_id":"Bucket","resource_path":"",)"
       R"("rule_id":"E1","severity":"ERROR","start_column":5,"start_line":6})"},
      {"a property path", R"(make_diag_at("W2", "WARN", "Bucket", "Properties.BucketName", "m"))",
       R"({"end_column":20,"end_line":9,"message":"m","resource_id":"Bucket","resource_path":"Properties.BucketName",)"
       R"("rule_id":"W2","severity":"WARN","start_column":9,"start_line":9})"},
      {"the empty resource with a template path", R"(make_diag_at("E1", "ERROR", "", "Parameters/Env", "m"))",
       R"({"end_column":9,"end_line":3,"message":"m","resource_id":"","resource_path":"Parameters/Env",)"
       R"("rule_id":"E1","severity":"ERROR","start_column":5,"start_line":3})"},
      {"a template path nothing places", R"(make_diag_at("E1", "ERROR", "", "Nowhere/X", "m"))",
       R"({"message":"m","resource_id":"","resource_path":"Nowhere/X","rule_id":"E1","severity":"ERROR"})"},
      {"empty fix and URL are null", R"(make_diag_full("I3", "INFO", "", "", "m", "", ""))",
       R"({"documentation_url":null,"message":"m","resource_id":"","resource_path":"","rule_id":"I3",)"
       R"("severity":"INFO","suggested_fix":null})"},
      {"fix and URL texts", R"(make_diag_full("I3", "INFO", "", "", "m", "Use x", "https://d"))",
       R"({"documentation_url":"https://d","message":"m","resource_id":"","resource_path":"","rule_id":"I3",)"
       R"("severity":"INFO","suggested_fix":"Use x"})"},
      {"a related resource the template lacks",
       R"(make_diag_related("E1", "ERROR", "", "", "m", [{"resource": "Nope"}]))",
       R"({"message":"m","related_locations":[{"end_column":4294967295,"end_line":4294967295,"message":"",)"
       R"("resource_id":"Nope","resource_type":"","start_column":4294967295,"start_line":4294967295}],)"
       R"("resource_id":"","resource_path":"","rule_id":"E1","severity":"ERROR"})"},
      {"related entries: a path and message, and what is dropped",
       R"(make_diag_related("E1", "ERROR", "", "", "m", [5, {"path": "P"}, {"resource": 1},)"
       R"( {"resource": "Bucket", "path": "Properties.BucketName", "message": "here"},)"
       R"( {"resource": "Bucket", "path": 3, "message": null}]).related_locations)",
       R"([{"end_column":20,"end_line":9,"message":"here","resource_id":"Bucket","resource_type":"AWS::S3::Bucket",)"
       R"("start_column":9,"start_line":9},{"end_column":12,"end_line":6,"message":"","resource_id":"Bucket",)"
       R"("resource_type":"AWS::S3::Bucket","start_column":5,"start_line":6}])"},
      {"a related argument that is not an array",
       R"(make_diag_related("E1", "ERROR", "", "", "m", "Bucket").related_locations)", "[]"},
      {"an undefined argument: the call is undefined", R"(make_diag(input.nothing, "ERROR", "", "m"))",
       "undefined"},
  };
  re::EvaluationScope scope(context());
  for (const auto& c : cases) EXPECT_EQ(eval_text(in_, c.expr), c.want) << c.what;
}

// A text argument of another kind fails the call with "not a string", the first one in
// argument order; the related list is a general value.
TEST_F(FindingBuiltins, TextArgumentsMustBeStrings) {
  // Each call has exactly one argument of the wrong kind, at varying positions, so the failure can
  // be put down to that argument. Between them they try a number, null, an array, a set and a
  // boolean.
  const char* failing[] = {
      R"(make_diag(1, "ERROR", "", "m"))",
      R"(make_diag("E1", null, "", "m"))",
      R"(make_diag("E1", "ERROR", "", 42))",
      R"(make_diag_at("E1", "ERROR", ["Bucket"], "", "m"))",
      R"(make_diag_at("E1", "ERROR", "", {"p"}, "m"))",
      R"(make_diag_full("E1", "ERROR", "", "", "m", false, ""))",
      R"(make_diag_full("E1", "ERROR", "", "", "m", "", 0))",
      R"(make_diag_related("E1", "ERROR", "", "", 7, []))",
  };
  re::EvaluationScope scope(context());
  for (const char* expr : failing) {
    const std::string got = eval_text(in_, expr);
    // The prefix shows that the query ended in an error, and the ending gives the reason; the
    // position and builtin name between them are left open.
    EXPECT_NE(got.find("error: "), std::string::npos) << expr << " -> " << got;
    EXPECT_NE(got.find(": not a string"), std::string::npos) << expr << " -> " << got;
  }
  // The same 7 that fails as a message is accepted as the related list and yields an empty one.
  EXPECT_EQ(eval_text(in_, R"(count(make_diag_related("E1", "ERROR", "", "", "m", 7).related_locations))"), "0");
  // cfn_rule_active answers true instead of failing.
  EXPECT_EQ(eval_text(in_, "cfn_rule_active(5)"), "true");
  EXPECT_EQ(eval_text(in_, "cfn_rule_active(null)"), "true");
}

// Within one finding object, member names and equal texts of at most 64 bytes are one shared
// string, longer texts each their own, as in any value converted from JSON: comparisons of
// findings charge the same work however the object was made.
TEST_F(FindingBuiltins, FindingTextsShareLikeAConvertedObject) {
  re::EvaluationScope scope(context());
  // The two lengths sit on either side of the limit: 65 bytes is the shortest text kept apart, 64
  // the longest one shared.
  const std::string long_text(65, 'x');
  const std::string edge_text(64, 'y');
  const rego::Value bucket = rego::Value::string("Bucket");
  const rego::Value lng = rego::Value::string(long_text);
  const rego::Value edge = rego::Value::string(edge_text);
  // In argument order the 64-byte text is both path and message, and the 65-byte text both fix and
  // URL, so each pair of members starts from one and the same value.
  const re::builtins::Args args = {rego::Value::string("E1"), rego::Value::string("ERROR"), bucket, edge, edge, lng, lng};
  // Called directly rather than through a query, because eval_text returns only text and would
  // hide which strings share storage.
  auto r = re::builtins::with_model<7, re::builtins::make_diag_full>({}, args);
  ASSERT_TRUE(r.value.has_value());
  const rego::Value& f = *r.value;
  // The lookup result is dereferenced unchecked, so pass only names the finding is sure to have.
  const auto member = [&f](const char* name) { return *f.find(rego::Value::string(name)); };
  EXPECT_TRUE(member("resource_path").shares_payload(member("message")));
  // Both members were given the very same value, yet the finding holds two strings: sharing among
  // the arguments does not carry over.
  EXPECT_FALSE(member("suggested_fix").shares_payload(member("documentation_url")));
  EXPECT_FALSE(member("resource_path").shares_payload(edge));  // the pool keeps its own copy
  EXPECT_EQ(member("suggested_fix").as_string(), long_text);
  // The path of 64 letters matches no property of Bucket, but the finding must still have a
  // position.
  EXPECT_EQ(member("start_line").is_int(), true);
}

// NaN has no JSON form, so the related list cannot be converted. The builtin must then report an
// error and no value, rather than a finding with the entry dropped as happens to a plain 5.
TEST_F(FindingBuiltins, RelatedListWithoutJsonFormFails) {
  re::EvaluationScope scope(context());
  const rego::Value s = rego::Value::string("s");
  const rego::Value nan = rego::Value::number(std::numeric_limits<double>::quiet_NaN());
  // The count of 5 covers the leading text arguments; the list comes sixth and is not required to
  // be a string.
  auto r = re::builtins::with_model<5, re::builtins::make_diag_related>({}, {s, s, s, s, s, rego::Value::array({nan})});
  ASSERT_TRUE(r.error.has_value());
  EXPECT_FALSE(r.value.has_value());
}

TEST_F(FindingBuiltins, RuleActivity) {
  const FindingsCase cases[] = {
      {"a suppressed identifier", R"(cfn_rule_active("W3005"))", "false"},
      {"another identifier", R"(cfn_rule_active("E3005"))", "true"},
      {"a non-string argument", "cfn_rule_active(3005)", "true"},
  };
  {
    // Only W3005 is suppressed here, so the same query gives false inside this block and true
    // after it closes.
    re::EvaluationScope scope(context({"W3005"}));
    for (const auto& c : cases) EXPECT_EQ(eval_text(in_, c.expr), c.want) << c.what;
  }
  // Outside a validation every rule is active.
  EXPECT_EQ(eval_text(in_, R"(cfn_rule_active("W3005"))"), "true");
}

// Messages that list names are charged to one budget per rule and validation: the charge that
// passes it, and every later one, is refused; another rule and the next validation start afresh.
TEST_F(FindingBuiltins, ListingBudgetPerRuleAndValidation) {
  namespace ctx = re::eval_context;
  constexpr std::size_t max = formwork::validation_engine::MAX_LISTING_MESSAGE_BYTES;
  {
    re::EvaluationScope scope(context());
    // The charge is the total length of the parts: 1 + 7 + 16 + 2 = 26 bytes.
    EXPECT_EQ(eval_text(in_, R"(listing_charge("F1020", ["'", "Missing", "' is not one of ", "[]"]))"), "true");
    // With the 26 bytes above, this fills the budget to exactly its maximum, which is still
    // accepted and does not count as exhausted.
    EXPECT_TRUE(ctx::charge_listing("F1020", max - 26));
    EXPECT_FALSE(ctx::listing_exhausted("F1020"));
    // One byte over the maximum is refused, and it is this refusal that marks the rule as
    // exhausted.
    EXPECT_FALSE(ctx::charge_listing("F1020", 1));
    EXPECT_TRUE(ctx::listing_exhausted("F1020"));
    // An empty text adds no bytes and is refused all the same, so exhaustion sticks until the
    // validation ends.
    EXPECT_EQ(eval_text(in_, R"(listing_charge("F1020", [""]))"), "false");
    // W1028 has a budget of its own, and one charge may use it up entirely.
    EXPECT_TRUE(ctx::charge_listing("W1028", max));
    // A part that is not a string fails the call even though the budget for this rule is already
    // spent, instead of giving false.
    EXPECT_NE(eval_text(in_, R"(listing_charge("F1020", ["a", 1]))").find(": not a string"), std::string::npos);
  }
  {
    re::EvaluationScope scope(context());
    EXPECT_FALSE(ctx::listing_exhausted("F1020"));
    // The full maximum fits again, so nothing from the previous scope was carried over.
    EXPECT_TRUE(ctx::charge_listing("F1020", max));
  }
  // Outside a validation nothing is charged.
  EXPECT_TRUE(ctx::charge_listing("F1020", max + 1));
  // Although more than the maximum was just charged, nothing was recorded.
  EXPECT_FALSE(ctx::listing_exhausted("F1020"));
}

// Without a context the finding builtins are undefined before they look at their arguments.
TEST_F(FindingBuiltins, NoContext) {
  // A context left behind by another test on this thread would make the queries below answer for
  // the wrong reason.
  ASSERT_EQ(re::eval_context::depth(), 0u);
  // The calls with numbers in place of texts would fail with "not a string" inside a context, so
  // undefined shows that the context is checked first.
  const char* exprs[] = {
      R"(make_diag("E1", "ERROR", "Bucket", "m"))",
      R"(make_diag(1, 2, 3, 4))",
      R"(make_diag_at("E1", "ERROR", "Bucket", "", "m"))",
      R"(make_diag_full("E1", "ERROR", "", "", "m", "", ""))",
      R"(make_diag_related("E1", "ERROR", "", "", 7, []))",
  };
  for (const char* expr : exprs) EXPECT_EQ(eval_text(in_, expr), "undefined") << expr;
}

// The module is added while make_diag is still unknown, so the wrong count cannot be noticed at
// that point. It surfaces as an error when the rule is evaluated, after the builtins are
// registered.
TEST_F(FindingBuiltins, WrongArgumentCountFailsTheModule) {
  rego::Interpreter in;
  ASSERT_TRUE(in.add_module("caller.rego",
                            "package caller\nviolation contains d if { d := make_diag(\"X1\", \"ERROR\", \"m\") }\n")
                  .ok());
  ASSERT_TRUE(re::builtins::register_all(in, {}));
  re::EvaluationScope scope(context());
  auto r = in.eval_rule("data.caller.violation");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "caller.rego:2:32: host function make_diag takes 4 arguments, called with 3");
}

}  // namespace
}  // namespace rego_builtins_test

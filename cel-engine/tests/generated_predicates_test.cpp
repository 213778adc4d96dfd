#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/cel_engine/generated_predicates.hpp"
#include "formwork/common/json.hpp"

namespace formwork::cel_engine {
namespace {

namespace rv = template_model::resolver;

struct PredicateCase {
  const char* check;
  const char* value;  // JSON text
  bool expected;
};

TEST(GeneratedPredicates, Table) {
  const std::vector<PredicateCase> cases = {
      // exact type predicates
      {"!is_string(val) && !is_null(val)", "null", false},
      {"!is_string(val) && !is_null(val)", R"("s")", false},
      {"!is_string(val) && !is_null(val)", "5", true},
      {"!is_string(val) && !is_null(val)", "true", true},
      {"!is_string(val) && !is_null(val)", "[]", true},
      {"!is_string(val) && !is_null(val)", "{}", true},
      {"!is_array(val) && !is_null(val)", "[1]", false},
      {"!is_array(val) && !is_null(val)", "{}", true},
      {"!is_number(val) && !is_null(val)", "1.5", false},
      {"!is_number(val) && !is_null(val)", R"("1")", true},
      {"!is_object(val) && !is_null(val)", "{}", false},
      {"!is_boolean(val) && !is_null(val)", "false", false},
      {"!is_boolean(val) && !is_null(val)", R"("false")", true},
      {"!is_string(val) && !is_number(val) && !is_null(val)", "7", false},
      {"!is_string(val) && !is_number(val) && !is_null(val)", "[7]", true},
      // an extra space or swapped operands is never satisfied
      {"!is_string(val)  && !is_null(val)", "5", false},
      {"!is_null(val) && !is_string(val)", "5", false},
      {"!is_string(val) && !is_null(val) ", "5", false},
      // absent key
      {R"(is_object(val) && !has_key(val, "Tags"))", R"({"Name": 1})", true},
      {R"(is_object(val) && !has_key(val, "Tags"))", R"({"Tags": []})", false},
      {R"(is_object(val) && !has_key(val, "Tags"))", "[]", false},
      {R"(is_object(val) && !has_key(val, "Tags"))", "null", false},
      // one key present, the other absent
      {R"(is_object(val) && has_key(val, "A") && !has_key(val, "B"))", R"({"A": 1})", true},
      {R"(is_object(val) && has_key(val, "A") && !has_key(val, "B"))", R"({"A": 1, "B": 2})", false},
      {R"(is_object(val) && has_key(val, "A") && !has_key(val, "B"))", R"({"B": 2})", false},
      {R"(is_object(val) && has_key(val, "A") && !has_key(val, "B") && has_key(val, "C"))", R"({"A": 1})", false},
      {R"(is_object(val) && has_key(val, "A) && !has_key(val, "B"))", R"({"A": 1})", false},
      // both keys present
      {R"(is_object(val) && has_key(val, "A") && has_key(val, "B"))", R"({"A": 1, "B": 2})", true},
      {R"(is_object(val) && has_key(val, "A") && has_key(val, "B"))", R"({"A": 1})", false},
      {R"(is_object(val) && has_key(val, "A"))", R"({"A": 1})", false},
      // number comparison: integer operands only
      {"coerce_to_number(val) > 10", "11", true},
      {"coerce_to_number(val) > 10", R"("11")", true},
      {"coerce_to_number(val) > 10", R"(" 11 ")", true},
      {"coerce_to_number(val) > 10", "10", false},
      {"coerce_to_number(val) > 10", R"("abc")", false},
      {"coerce_to_number(val) > 10", "true", false},
      {"coerce_to_number(val) > 1.5", "2", false},
      {"coerce_to_number(val) > 1.5", "100", false},
      {"coerce_to_number(val) < 1.5", "0", false},
      {"coerce_to_number(val) > 10 ", "11", false},
      {"coerce_to_number(val) < -3", "-3.5", true},
      {"coerce_to_number(val) < +0", "-1", true},
      {"coerce_to_number(val) > 9223372036854775808", "1e300", false},
      {"coerce_to_number(val) > -9223372036854775808", "0", true},
      // text length in bytes
      {"size(coerce_to_string(val)) > 3", R"("abcd")", true},
      {"size(coerce_to_string(val)) > 3", R"("abc")", false},
      {"size(coerce_to_string(val)) > 3", R"("éé")", true},
      {"size(coerce_to_string(val)) > 3", "true", true},
      {"size(coerce_to_string(val)) > 4", "true", false},
      {"size(coerce_to_string(val)) > 4", "false", true},
      {"size(coerce_to_string(val)) < 2", "7", true},
      {"size(coerce_to_string(val)) < 9", "[1]", false},
      {"size(coerce_to_string(val)) < -1", R"("")", false},
      // array size
      {"is_array(val) && size(val) < 1", "[]", true},
      {"is_array(val) && size(val) < 1", R"("")", false},
      {"is_array(val) && size(val) > 1", "[1, 2]", true},
      {"is_array(val) && size(val) > 1", "[1]", false},
      {"is_array(val) && size(val) > 18446744073709551616", "[1]", false},
      // duplicates by compact text
      {"is_array(val) && has_duplicates(val)", "[1, 1]", true},
      {"is_array(val) && has_duplicates(val)", "[1, 1.0]", false},
      {"is_array(val) && has_duplicates(val)", R"([{"a": 1, "b": 2}, {"a": 1, "b": 2}])", true},
      {"is_array(val) && has_duplicates(val)", R"([{"a": 1, "b": 2}, {"b": 2, "a": 1}])", false},
      {"is_array(val) && has_duplicates(val)", R"(["1", 1])", false},
      {"is_array(val) && has_duplicates(val)", R"({"a": 1})", false},
      // anything else
      {"is_null(val)", "null", false},
      {"", "1", false},
      {"true", "true", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval_val_check(c.check, Json::parse(c.value)), c.expected) << c.check << " on " << c.value;
  }
}

TEST(GeneratedPredicates, KeyStubOfResolvedValues) {
  const auto map = rv::ResolvedValue::map({{"Tags", rv::ResolvedValue::dynamic("deploy")},
                                            {"Name", rv::ResolvedValue::concrete(Json("n"))}});
  const auto concrete = rv::ResolvedValue::concrete(Json::parse(R"({"Tags": [1]})"));
  const std::vector<std::pair<rv::ResolvedValuePtr, const char*>> cases = {
      {map, R"({"Tags": true, "Name": true})"},
      {concrete, R"({"Tags": [1]})"},
      {rv::ResolvedValue::list({rv::ResolvedValue::dynamic("x")}), "null"},
      {rv::ResolvedValue::reference("Env", rv::RefKind::ref()), "null"},
      {rv::ResolvedValue::conditional("C", concrete, map), "null"},
  };
  for (const auto& [value, expected] : cases) {
    const Json stub = resolved_value_to_key_stub(*value);
    EXPECT_EQ(stub.dump(), Json::parse(expected).dump());
  }
  const char* absent_tags = R"(is_object(val) && !has_key(val, "Tags"))";
  EXPECT_FALSE(eval_val_check(absent_tags, resolved_value_to_key_stub(*map)));
  EXPECT_TRUE(eval_val_check(absent_tags,
                             resolved_value_to_key_stub(*rv::ResolvedValue::map(
                                 {{"Name", rv::ResolvedValue::dynamic("deploy")}}))));
}

}  // namespace
}  // namespace formwork::cel_engine

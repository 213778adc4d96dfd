// The finding objects the builtins make are read back by the output reader, which checks
// their spans against its own: the two must agree for every way a policy can place a finding.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "builtins_support.hpp"
#include "formwork/validation_engine/engine/engine_output.hpp"

namespace rego_builtins_test {
namespace {

// Runs a table of make_diag calls against one small template and hands each result to
// extract_diagnostics_from_value together with the same model. Each call goes through the
// interpreter, then value_to_json, then the reader. The test checks only that the reader accepts
// the object, not which span or message it carries.
constexpr std::string_view kOutputTemplate = R"({
  "Parameters": {
    "Env": {"Type": "String"}
  },
  "Resources": {
    "Bucket": {
      "Type": "AWS::S3::Bucket",
      "Properties": {
        "BucketName": {"Fn::Sub": "${Env}-b"},
        "Tags": [{"Key": "k", "Value": "v"}]
      }
    }
  },
  "Outputs": {
    "Name": {"Value": {"Ref": "Bucket"}}
  }
})";

TEST(FindingObjects, TheOutputReaderAcceptsTheirSpans) {
  auto model = build_model(kOutputTemplate);
  ASSERT_NE(model, nullptr);
  rego::Interpreter in = interpreter_with_builtins();
  // Must be alive while the queries run: the make_diag family reads the model from this scope and
  // is undefined without one.
  re::EvaluationScope scope({std::nullopt, model, std::make_shared<const re::SuppressedSet>()});
  // With a resource id the path is dotted and starts inside the resource, so Properties.Tags.0.Key
  // reaches the first tag's "k"; with an empty id it is slash-separated from the template root.
  // Nope, Properties.Missing.Deeper and Nowhere/X name nothing in the template, so they cover
  // findings that have no exact place.
  const char* calls[] = {
      R"(make_diag("E9001", "ERROR", "Bucket", "m"))",
      R"(make_diag("E9001", "ERROR", "", "m"))",
      R"(make_diag("E9001", "ERROR", "Nope", "m"))",
      R"(make_diag_at("E9001", "ERROR", "Bucket", "", "m"))",
      R"(make_diag_at("E9001", "ERROR", "Bucket", "Properties.BucketName", "m"))",
      R"(make_diag_at("E9001", "ERROR", "Bucket", "Properties.BucketName.Fn::Sub", "m"))",
      R"(make_diag_at("E9001", "ERROR", "Bucket", "Properties.Tags.0.Key", "m"))",
      R"(make_diag_at("E9001", "ERROR", "Bucket", "Properties.Missing.Deeper", "m"))",
      R"(make_diag_at("E9001", "ERROR", "Nope", "Properties.X", "m"))",
      R"(make_diag_at("E9001", "ERROR", "", "", "m"))",
      R"(make_diag_at("E9001", "ERROR", "", "Parameters", "m"))",
      R"(make_diag_at("E9001", "ERROR", "", "Parameters/Env", "m"))",
      R"(make_diag_at("E9001", "ERROR", "", "Outputs/Name/Value", "m"))",
      R"(make_diag_at("E9001", "ERROR", "", "Nowhere/X", "m"))",
      R"(make_diag_full("E9001", "ERROR", "Bucket", "Properties.Tags", "m", "fix", ""))",
      R"(make_diag_related("E9001", "ERROR", "", "Parameters/Env", "m", [{"resource": "Bucket"}, {"resource": "Nope"}]))",
  };
  for (const char* call : calls) {
    auto r = in.eval_query(std::string("x := ") + call);
    ASSERT_TRUE(r.ok()) << call << ": " << r.error().message();
    // An undefined call yields no result row rather than an error, so the count is checked before
    // front() is used.
    ASSERT_EQ(r.value().size(), 1u) << call;
    auto object = re::builtins::value_to_json(r.value().front().front().second);
    ASSERT_TRUE(object) << call;
    // The reader is given an array of findings, so the single object is wrapped in one.
    Json document = Json::array();
    document.push_back(*object);
    std::vector<formwork::diagnostics::Diagnostic> out;
    auto read = formwork::validation_engine::extract_diagnostics_from_value(
        document, *model, out, formwork::rules::RuleOrigin::Custom);
    // EXPECT lets the remaining calls run after a rejection; error() is read only when the read
    // failed.
    EXPECT_TRUE(read) << call << ": " << (read ? "" : read.error()) << "\n  " << object->dump();
  }
}

}  // namespace
}  // namespace rego_builtins_test

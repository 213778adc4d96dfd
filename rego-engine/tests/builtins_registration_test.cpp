// Registration of the builtins: what ends it, and what a registered interpreter offers.
#include <gtest/gtest.h>

#include <string>

#include "builtins_support.hpp"
#include "formwork/rego_engine/builtins/regions.hpp"

namespace rego_builtins_test {
namespace {

rego::NativeResult nothing(const std::vector<rego::Value>&) { return rego::NativeResult::undefined(); }

// A name the interpreter already offers as a host function makes registration fail with the
// interpreter's text, whichever row it is.
TEST(BuiltinRegistration, AClashFailsRegistration) {
  for (const char* name : {"cfn_rule_active", "make_diag", "make_diag_related"}) {
    rego::Interpreter in;
    ASSERT_TRUE(in.register_function(name, 1, nothing).ok());
    auto r = re::builtins::register_all(in, {});
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), std::string("host function ") + name + " is already registered");
  }
  // Registering twice on one interpreter clashes with itself.
  rego::Interpreter twice;
  const auto registered = re::builtins::register_all(twice, {});
  ASSERT_TRUE(registered);
  // Every row of the table is built and registered.
  EXPECT_EQ(*registered, re::builtins::table_size());
  EXPECT_FALSE(re::builtins::register_all(twice, {}));
}

TEST(BuiltinRegistration, ArtifactCountDocument) {
  struct Case {
    const char* document;
    const char* error;  // empty: registration succeeds
  };
  const Case cases[] = {
      {R"({"codepipeline_action_artifact_counts": {"AWS/Build/CodeBuild": )"
       R"({"min_input": 1, "max_input": 5, "min_output": 0, "max_output": 5}}})",
       ""},
      {R"({"codepipeline_action_artifact_counts": {}})",
       "Embedded codepipeline_action_artifact_counts data must not be empty"},
      {"{}", "Failed to parse embedded codepipeline_action_artifact_counts data: missing field "
             "`codepipeline_action_artifact_counts`"},
  };
  for (const auto& c : cases) {
    rego::Interpreter in;
    re::builtins::CapturedData data;
    data.artifact_counts_document = c.document;
    auto r = re::builtins::register_all(in, data);
    if (*c.error == '\0') {
      EXPECT_TRUE(r) << c.document << ": " << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r) << c.document;
      EXPECT_EQ(r.error(), c.error);
    }
  }
  rego::Interpreter in;
  re::builtins::CapturedData data;
  data.artifact_counts_document = "[";
  auto r = re::builtins::register_all(in, data);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Failed to parse embedded codepipeline_action_artifact_counts data: ", 0), 0u)
      << r.error();
}

// Modules see the builtins under their names; a clone of the prepared interpreter shares them,
// and outside a validation the model builtins are undefined while cfn_rule_active holds.
TEST(BuiltinRegistration, ModulesAndClonesReachTheBuiltins) {
  rego::Interpreter in;
  ASSERT_TRUE(in.add_module("p.rego",
                            "package p\n"
                            "import rego.v1\n"
                            "active if cfn_rule_active(\"E1\")\n"
                            "violation contains d if { cfn_rule_active(\"E1\"); d := make_diag(\"E1\", \"ERROR\", \"\", \"m\") }\n")
                  .ok());
  ASSERT_TRUE(re::builtins::register_all(in, {}));
  ASSERT_TRUE(in.prepare().ok());
  rego::Interpreter clone = in.clone();
  EXPECT_EQ(eval_text(clone, "data.p.active"), "true");
  EXPECT_EQ(eval_text(clone, "data.p.violation"), "[]");

  auto model = build_model(R"({"Resources": {"Q": {"Type": "AWS::SQS::Queue"}}})");
  re::EvaluationScope scope({std::nullopt, model, std::make_shared<const re::SuppressedSet>()});
  EXPECT_EQ(eval_text(clone, "data.p.violation"),
            R"([{"message":"m","resource_id":"","resource_path":"","rule_id":"E1","severity":"ERROR"}])");
}


// Engines holding the same data document share one conversion of its region-scoped documents
// while any of them lives; another document, or the same one after every holder is gone, is
// converted anew.
TEST(BuiltinRegistration, OneDataDocumentIsReadAheadOnceForEveryEngineHoldingIt) {
  const auto document = rego::parse_json(R"({"aws_x_enum": {"us-east-1": ["a"]}, "other": 1})");
  const auto another = rego::parse_json(R"({"aws_x_enum": {"us-east-1": ["a"]}, "other": 1})");
  ASSERT_TRUE(document.ok());
  ASSERT_TRUE(another.ok());
  const rego::Value copy = document.value();
  auto first = re::builtins::read_enumeration_documents(document.value());
  EXPECT_EQ(re::builtins::read_enumeration_documents(copy), first);
  EXPECT_NE(re::builtins::read_enumeration_documents(another.value()), first);
  const std::weak_ptr<const re::builtins::EnumerationDocuments> held = first;
  first.reset();
  EXPECT_TRUE(held.expired());
  EXPECT_NE(re::builtins::read_enumeration_documents(copy), nullptr);
}

}  // namespace
}  // namespace rego_builtins_test

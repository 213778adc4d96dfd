// Engine construction: caller packages read from the parsed modules, modules the interpreter
// rejects, the log lines, the metadata of engines without built-in modules, and the data
// files decoded once however many engines are built.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "formwork/common/log.hpp"
#include "formwork/rego_engine/data_document.hpp"
#include "rego_support.hpp"

namespace rego_test {
namespace {

using formwork::log::CapturingSink;
using formwork::log::Level;

TEST(EngineConstruction, EachDistinctPackageIsQueriedOnceInOrderOfFirstDeclaration) {
  // Spacing, a tab, a trailing comment and CRLF line ends do not change the declared package;
  // a package declared again adds nothing.
  auto engine = external_engine(caller_config({
      {"b.rego", "package   beta.gamma   \r\nimport rego.v1\nviolation contains 1 if false\n"},
      {"a.rego", "# leading comment\npackage alpha\nimport rego.v1\nviolation contains 1 if false\n"},
      {"b2.rego", "package beta.gamma\nimport rego.v1\nhelper := 1\n"},
      {"d.rego", "package\tdelta # owned by the platform team\nimport rego.v1\nviolation contains 1 if false\n"},
  }));
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->custom_query_paths(),
            (std::vector<std::string>{"data.beta.gamma.violation", "data.alpha.violation", "data.delta.violation"}));
}

TEST(EngineConstruction, RejectedCallerFilesFailConstructionWithTheirReadersMessage) {
  struct Case {
    const char* what;
    const char* text;
    const char* message_start;  // the interpreter's message names the module and position
  };
  const Case cases[] = {
      {"syntax error", "package bad\nimport rego.v1\nviolation contains x if {\n", "bad.rego:"},
      {"no package", "import rego.v1\nviolation contains 1 if true\n", "bad.rego:1:1: expected 'package'"},
      {"recursion", "package bad\nimport rego.v1\na if b\nb if a\nviolation contains 1 if a\n", "bad.rego:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = re::RegoEngine::new_external_only_with_schema_validator(
        caller_config({{"ok.rego", "package ok\nimport rego.v1\nviolation contains 1 if false\n"}, {"bad.rego", c.text}}),
        validator());
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().rfind(c.message_start, 0), 0U) << e.error();
  }
  // A Guard file that cannot be read fails construction with the Guard reader's text as is.
  auto guard = re::RegoEngine::new_external_only_with_schema_validator(caller_config({}, {{"b/broken.guard", "rule"}}),
                                                                       validator());
  ASSERT_FALSE(guard.ok());
  EXPECT_EQ(guard.error().rfind("Failed to parse Guard file 'b/broken.guard': ", 0), 0U) << guard.error();
  // A module that only fails when evaluated (a rule with two values) is accepted.
  auto late = re::RegoEngine::new_external_only_with_schema_validator(
      caller_config({{"late.rego", "package late\nimport rego.v1\nx := y if { some y in [1, 2] }\nviolation contains v if v := x\n"}}),
      validator());
  EXPECT_TRUE(late.ok()) << (late.ok() ? "" : late.error());
}

TEST(EngineConstruction, CallerModulesCallOnlyTheBuiltinsOfferedToThem) {
  // The builtins the engine's policies read the model through are theirs alone: a caller
  // module that calls one is refused when the engine is built.
  for (const char* call : {"chosen_list_alternatives(\"R0\", \"Properties.Policies\")", "resources_of_type(\"A\")",
                           "make_diag(\"E1\", \"m\", \"R\", \"p\")", "resolve(\"R\", \"p\")"}) {
    SCOPED_TRACE(call);
    auto e = re::RegoEngine::new_external_only_with_schema_validator(
        caller_config({{"c.rego", std::string("package c\nimport rego.v1\nx := ") + call +
                                      "\nviolation contains 1 if x\n"}}),
        validator());
    ASSERT_FALSE(e.ok());
    EXPECT_NE(e.error().find("unsupported builtin function"), std::string::npos) << e.error();
  }
  // The ones offered to them, and the standard builtins, are there.
  auto offered = external_engine(caller_config(
      {{"c.rego", "package c\nimport rego.v1\nviolation contains {\"rule_id\": \"C\", \"message\": t, "
                  "\"severity\": \"warn\"} if {\n  t := param_type(\"Stage\")\n  regex.match(\"^S\", t)\n"
                  "  cfn_rule_active(\"E3012\")\n}\n"}}));
  ASSERT_NE(offered, nullptr);
  auto found = offered->evaluate_rules(
      model_of("Parameters:\n  Stage:\n    Type: String\nResources:\n  Q:\n    Type: AWS::SQS::Queue\n"), {});
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(rule_ids(*found), std::vector<std::string>{"C"});
}

// A caller module may not join a built-in package: it would share that package's rules, give
// built-in findings the caller's origin and make the package's rules clash with its own.
TEST(EngineConstruction, CallerModulesInBuiltInPackagesAreRefused) {
  struct Case {
    const char* what;
    const char* package;
    const char* joined;  // the built-in package named in the error; empty when accepted
  };
  const Case cases[] = {
      {"a built-in package", "resources", "resources"},
      {"the last built-in package", "best_practices", "best_practices"},
      {"a package below a built-in one", "structure.org", "structure"},
      {"deeper below a built-in one", "intrinsics.a.b", "intrinsics"},
      {"a name that only starts like one", "referencesx", ""},
      {"a name that only ends like one", "org.resources", ""},
      {"another spelling", "Resources", ""},
  };
  for (const bool external_only : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} (external_only={})", c.what, external_only));
      auto config = caller_config({
          {"org/ok.rego", "package org.ok\nimport rego.v1\nviolation contains 1 if false\n"},
          {"org/p.rego", fmt::format("package {}\nimport rego.v1\nviolation contains 1 if false\n", c.package)},
      });
      auto built = external_only ? re::RegoEngine::new_external_only_with_schema_validator(config, validator())
                                 : re::RegoEngine::new_with_schema_validator(config, validator());
      if (*c.joined == '\0') {
        EXPECT_TRUE(built.ok()) << built.error();
        continue;
      }
      ASSERT_FALSE(built.ok());
      EXPECT_EQ(built.error(), fmt::format("Rego module 'org/p.rego' declares package '{}', which is reserved for the "
                                           "built-in package '{}'; use a package name of its own",
                                           c.package, c.joined));
    }
  }
}

// An external-only engine holds no built-in module; a full one holds every embedded module.
TEST(EngineConstruction, EnginesLogTheirBuiltInModulesAndReportWhatTheyHold) {
  struct Case {
    bool external_only;
    std::size_t registry_entries;
    std::vector<ExternalRuleSource> guard;
  };
  const Case cases[] = {
      {true, 0, {}},
      {false, 308, {}},
      {true, 0, {{"a.guard", "rule one { A exists }\nrule two { B exists }"}, {"b.guard", "rule one { C exists }"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("external_only={} guard files={}", c.external_only, c.guard.size()));
    CapturingSink sink;
    auto config =
        caller_config({{"only.rego", "package only\nimport rego.v1\nviolation contains 1 if false\n"}}, c.guard);
    auto built = c.external_only ? re::RegoEngine::new_external_only_with_schema_validator(config, validator())
                                 : re::RegoEngine::new_with_schema_validator(config, validator());
    ASSERT_TRUE(built.ok()) << built.error();
    const auto& engine = *built.value();
    const std::size_t modules = c.external_only ? 0 : re::builtin_policy_modules().size();
    EXPECT_EQ(engine.engine_name(), "rego");
    EXPECT_EQ(engine.external_only(), c.external_only);
    EXPECT_EQ(engine.rule_metadata().size(), c.registry_entries);
    // Guard rules are described from construction on (one entry per rule name); caller Rego
    // rules only once they have produced a finding.
    EXPECT_EQ(engine.external_rule_metadata().size(), c.guard.empty() ? 0U : 2U);
    EXPECT_EQ(engine.builtin_query_paths().empty(), modules == 0);
    const auto records = sink.records_for(re::LOG_TARGET);
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].level, Level::Debug);
    EXPECT_EQ(records[0].message, fmt::format("Loaded 32 data files, {} handwritten rules", modules));
    EXPECT_EQ(records[1].level, Level::Info);
    EXPECT_EQ(records[1].message, fmt::format("RegoEngine initialized: {} handwritten rules, 32 data files, {} "
                                              "registry + {} Guard metadata entries",
                                              modules, c.registry_entries, c.guard.empty() ? 0 : 2));
  }
}

TEST(EngineConstruction, BuiltInModulesAreCountedAndTheirPackagesQueriedInPackageOrder) {
  CapturingSink sink;
  auto engine = engine_with_builtins({
      {"resources/a.rego", "package resources\nimport rego.v1\nviolation contains 1 if false\n"},
      {"structure/a.rego", "package structure\nimport rego.v1\nviolation contains 1 if false\n"},
      {"structure/b.rego", "package structure\nimport rego.v1\nhelper := 1\n"},
  });
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->builtin_query_paths(),
            (std::vector<std::string>{"data.structure.violation", "data.resources.violation"}));
  EXPECT_TRUE(sink.contains(Level::Debug, re::LOG_TARGET, "Loaded 32 data files, 3 handwritten rules"));
}

// Without caller modules the rule input leaves out the optional members no built-in module
// names; a caller module, which may read the input in any way, gets the whole document.
TEST(EngineConstruction, TheInputLeavesOutOnlyMembersNoModuleCanRead) {
  const std::vector<re::PolicyModule> builtins = {
      {"structure/a.rego", "package structure\nimport rego.v1\nviolation contains c if some c in input.cycles\n"},
      {"resources/a.rego", "package resources\nimport rego.v1\nviolation contains 1 if false\n"},
  };
  const auto caller = caller_config({{"c.rego", "package c\nimport rego.v1\nviolation contains 1 if false\n"}});
  auto named = engine_with_builtins(builtins);
  auto with_caller = engine_with_builtins(builtins, caller);
  auto external = external_engine(caller);
  auto full = re::RegoEngine::new_with_schema_validator({}, validator());
  ASSERT_TRUE(named && with_caller && external && full.ok());
  EXPECT_TRUE(named->input_shape().writes("cycles"));
  EXPECT_FALSE(named->input_shape().writes("incomingRefs"));
  EXPECT_EQ(named->input_shape().left_out(), re::OPTIONAL_INPUT_MEMBERS.size() - 1);
  EXPECT_EQ(with_caller->input_shape().left_out(), 0U);
  EXPECT_EQ(external->input_shape().left_out(), 0U);
  EXPECT_GT(full.value()->input_shape().left_out(), 0U);
}

TEST(EngineConstruction, TwoEnginesDecodeEachDataFileOnce) {
  auto first = external_engine({});
  auto second = re::RegoEngine::new_with_schema_validator({}, validator());
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(second.ok());
  // The enumerations are decoded when a policy first reads one, which building does not.
  for (const auto& f : re::REGO_DATA_FILE_TABLE) EXPECT_LE(f.document->decode_count(), 1U) << f.name;
}

}  // namespace
}  // namespace rego_test

// The model build: size limit, logged phases, resource shapes and records, outputs, the
// defect order across the build steps, indexes, edges and inline conditions; and every
// corpus template builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/common/fault.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "alloc_counter.hpp"
#include "hostile_shapes.hpp"
#include "model_support.hpp"

namespace {

using namespace model_test;

std::string padded_template(std::size_t bytes) {
  const std::string head = R"({"Description": ")";
  const std::string tail = R"("})";
  // The fixed parts take 17 and 2 bytes, so the result is exactly the size asked for. bytes must
  // be at least 19, or the unsigned subtraction wraps.
  return head + std::string(bytes - head.size() - tail.size(), 'a') + tail;
}

TEST(ModelBuild, SizeLimitIsTenMebibytes) {
  const auto at_limit = tm::model::SemanticModel::parse(padded_template(10485760));
  // 10485760 is 10 * 1024 * 1024, and the limit itself is still accepted; the next size tried is
  // one byte more.
  ASSERT_TRUE(at_limit);
  EXPECT_EQ((*at_limit)->description()->size(), 10485760u - 19u);
  // Created only now, so that the records of the accepted parse above are not in it and an empty
  // list speaks for the refused one alone.
  formwork::log::CapturingSink sink;
  const auto over = tm::model::SemanticModel::parse(padded_template(10485761));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "Template exceeds maximum size of 10MB");
  EXPECT_FALSE(over.error().line);
  EXPECT_FALSE(over.error().column);
  EXPECT_TRUE(sink.records().empty());  // refused before anything else happens
  // Text that ends in mid-object comes back as an error result, not as an exception.
  const auto unreadable = tm::model::SemanticModel::parse("{\"Resources\": ");
  EXPECT_FALSE(unreadable);
}

TEST(ModelBuild, LogsThePhasesAndTheSummary) {
  // The sink has to exist before the build, as it captures records while they are logged.
  formwork::log::CapturingSink sink;
  const std::string text = R"({"Resources": {"B": {"Type": "AWS::S3::Bucket", "Condition": "C",
      "Properties": {"BucketName": {"Ref": "P"}, "Tags": []}}},
      "Parameters": {"P": {"Type": "String"}}, "Conditions": {"C": {"Fn::Equals": [{"Ref": "P"}, "x"]}},
      "Outputs": {"O": {"Value": {"Ref": "B"}}}})";
  auto m = build(text);
  ASSERT_TRUE(m);
  const std::string target = "template_model::model";
  using formwork::log::Level;
  EXPECT_TRUE(sink.contains(Level::Info, target, fmt::format("Phase 1: Parsing IR ({} bytes)", text.size())));
  EXPECT_TRUE(sink.contains(Level::Info, target, "Phase 2: Resolving 1 resources, 1 outputs"));
  EXPECT_TRUE(sink.contains(Level::Debug, target,
                            "Resolved 'B' (AWS::S3::Bucket): 2 properties, 1 edges, condition=Some(\"C\")"));
  // One edge is B's reference to parameter P, which its own debug line counts; the other is output
  // O's reference to B.
  EXPECT_TRUE(sink.contains(Level::Info, target, "Phase 3: Building reference graph from 2 resolver edges"));
  EXPECT_TRUE(sink.contains(Level::Info, target,
                            "Semantic model: 1 resources (1 types, 2 total properties), 1 outputs, 2 edges, 1 "
                            "conditions, 0 diagnostics"));

  // Drops the first build's records, so the checks below can only match lines from the second.
  sink.clear();
  auto empty = build(R"({"Description": "nothing"})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(sink.contains(Level::Info, target, "Phase 2: Resolving 0 resources, 0 outputs"));
  // A template without resources or outputs is a valid model with empty tables, not an error.
  EXPECT_TRUE(empty->resources.empty());
  EXPECT_TRUE(empty->outputs.empty());
  EXPECT_TRUE(empty->resources_by_type.empty());
}

// One resource body and the complete, ordered list of E3001 messages it must give. An empty
// transform means the template has no Transform member.
struct ShapeCase {
  const char* name;
  std::string resource;  // the body of resource R
  std::vector<std::string> messages;
  std::string transform = "";
};

TEST(ModelBuild, ResourceShapeDefects) {
  // The messages quote this list word for word, order included. In the last case the serverless
  // transform extends it by two names at the end.
  const std::string valid =
      "Type, Properties, DependsOn, Condition, Metadata, DeletionPolicy, UpdateReplacePolicy, UpdatePolicy, "
      "CreationPolicy, Fn::Transform, Version";
  // Some rows pin down how defects combine. A Type of the wrong kind does not stop the complaint
  // about Version, but a missing Type is reported alone. DependsOn with two numbers gives one
  // message, not two. A policy written as Fn::If passes where a plain number fails. With the
  // transform, Connectors becomes valid while Bogus stays invalid.
  const std::vector<ShapeCase> cases = {
      {"body is a list", R"([1])", {"Resource 'R' body must be an object, got a list"}},
      {"body is a float", R"(1.5)", {"Resource 'R' body must be an object, got a number"}},
      {"body is null", R"(null)", {"Resource 'R' body must be an object, got null"}},
      {"Type is a number, with Version",
       R"({"Type": 5, "Version": "1"})",
       {"Resource 'R' property 'Type' must be a string",
        "Resource 'R' property 'Version' is only valid for custom resources"}},
      {"no Type, with Version", R"({"Version": "1"})", {"Resource 'R' is missing required property 'Type'"}},
      {"Condition is a list", R"({"Type": "AWS::SNS::Topic", "Condition": ["C"]})",
       {"Resource 'R' property 'Condition' must be a string"}},
      {"DependsOn list with numbers", R"({"Type": "AWS::SNS::Topic", "DependsOn": ["A", 1, 2]})",
       {"Resource 'R' property 'DependsOn' list elements must be strings"}},
      {"DependsOn is a function", R"({"Type": "AWS::SNS::Topic", "DependsOn": {"Ref": "A"}})",
       {"Resource 'R' property 'DependsOn' must be a string or list of strings"}},
      {"custom Version of the wrong kind", R"({"Type": "Custom::Thing", "Version": 1.5})",
       {"Resource 'R' property 'Version' must be a string or integer"}},
      {"custom resource with CreationPolicy", R"({"Type": "Custom::Thing", "Version": 2, "CreationPolicy": {}})",
       {"Resource 'R' property 'CreationPolicy' is not valid for custom resources"}},
      {"ordinary resource: Fn::If policy is fine, number is not",
       R"({"Type": "AWS::SNS::Topic", "CreationPolicy": {"Fn::If": ["C", {}, {}]}, "UpdatePolicy": 3})",
       {"Resource 'R' property 'UpdatePolicy' must be an object"}},
      {"invalid attributes in member order",
       R"({"Type": "AWS::SNS::Topic", "Connectors": {}, "Bogus": 1})",
       {fmt::format("Resource 'R' has invalid property 'Connectors'. Valid resource attributes: {}", valid),
        fmt::format("Resource 'R' has invalid property 'Bogus'. Valid resource attributes: {}", valid)}},
      {"SAM adds Connectors and IgnoreGlobals",
       R"({"Type": "AWS::SNS::Topic", "Connectors": {}, "Bogus": 1})",
       {fmt::format("Resource 'R' has invalid property 'Bogus'. Valid resource attributes: {}, Connectors, IgnoreGlobals",
                    valid)},
       "AWS::Serverless-2016-10-31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fragment carries its own trailing comma, so it can stand before "Resources" or vanish
    // without breaking the JSON.
    const std::string transform = c.transform.empty() ? "" : fmt::format(R"("Transform": "{}", )", c.transform);
    // Doubled braces are literal ones to fmt, and only the single {} pairs are filled in.
    auto m = build(fmt::format(R"({{{}"Resources": {{"R": {}}}}})", transform, c.resource));
    ASSERT_TRUE(m);
    EXPECT_EQ(defect_messages(*m, "E3001"), c.messages);
    for (const auto& d : m->defects) {
      // Other rules may fire on these templates as well; only the shape defects are held to the
      // fields below.
      if (d.rule_id != "E3001") continue;
      // The resource is named in its own field and the path left unset, unlike section defects,
      // which have a path and no resource.
      EXPECT_EQ(d.resource, "R");
      EXPECT_FALSE(d.property_path);
      EXPECT_EQ(d.phase, tm::DefectPhase::Parse);
      EXPECT_FALSE(d.span.is_none());
    }
    // Even a body that is a list or null keeps its record, so later steps can still find the
    // resource by name.
    EXPECT_NE(m->resources.find("R"), nullptr);
  }
}

TEST(ModelBuild, ResourceRecordsAndPropertiesForms) {
  // Each resource isolates one form: Plain has ordinary members, the next four have a Properties
  // that is a choice, a partly opaque choice, a reference or plain text, and BadCond has a
  // Condition of the wrong kind.
  auto m = build(R"({"Conditions": {"C": {"Fn::Equals": ["a", "b"]}}, "Resources": {
      "Plain": {"Type": "AWS::SNS::Topic", "Condition": "C", "DependsOn": ["A", 3, "B"],
                "DeletionPolicy": "Retain", "UpdatePolicy": {"X": 1}, "Metadata": {"M": {"Ref": "AWS::Region"}},
                "Properties": {"N": "one", "N": "two", "Q": {"Fn::If": ["C", "x", {"Ref": "AWS::NoValue"}]}}},
      "IfProps": {"Type": "AWS::SNS::Topic", "Properties": {"Fn::If": ["C", {"TopicName": "a"}, {}]}},
      "IfOpaque": {"Type": "AWS::SNS::Topic", "Properties": {"Fn::If": ["C", {"TopicName": "a"}, {"Ref": "AWS::Region"}]}},
      "RefProps": {"Type": "AWS::SNS::Topic", "Properties": {"Ref": "AWS::NoValue"}},
      "StrProps": {"Type": "AWS::SNS::Topic", "Properties": "text"},
      "BadCond": {"Type": "AWS::SNS::Topic", "Condition": {"Ref": "C"}}}})");
  ASSERT_TRUE(m);
  const auto& plain = *m->resources.find("Plain");
  EXPECT_EQ(plain.logical_id, "Plain");
  EXPECT_EQ(plain.resource_type, "AWS::SNS::Topic");
  EXPECT_EQ(plain.condition, "C");
  // The 3 in the list is dropped, and its neighbours keep their order.
  EXPECT_EQ(plain.depends_on, (std::vector<std::string>{"A", "B"}));
  ASSERT_TRUE(plain.deletion_policy);
  EXPECT_EQ(tm::serialization::resolved_value_to_json(**plain.deletion_policy), Json("Retain"));
  EXPECT_EQ(plain.update_policy, Json::parse(R"({"X": 1})"));
  // Inside Metadata a function is recorded only by name, without its argument.
  EXPECT_EQ(plain.metadata, Json::parse(R"({"M": {"__intrinsic": "Ref"}})"));
  EXPECT_EQ(property_json(*m, "Plain", "N"), Json("two"));  // a repeated name keeps the later value
  // N counts once despite being written twice; Q is the other.
  EXPECT_EQ(plain.properties.size(), 2u);
  // C is named by the Condition attribute and again by the Fn::If in Q, but is listed only once.
  EXPECT_EQ(plain.diagnostics->condition_refs, std::vector<std::string>{"C"});
  ASSERT_EQ(plain.diagnostics->conditionally_null_props.size(), 1u);
  // The false branch of Q is AWS::NoValue, so the property disappears when C is false.
  EXPECT_EQ(plain.diagnostics->conditionally_null_props[0].path, "Q");
  // The index is keyed by resource and attribute name, and an attribute that was not written, like
  // CreationPolicy here, has no entry.
  EXPECT_EQ(m->lifecycle_attribute_nodes.count({"Plain", "DeletionPolicy"}), 1u);
  EXPECT_EQ(m->lifecycle_attribute_nodes.count({"Plain", "UpdatePolicy"}), 1u);
  EXPECT_EQ(m->lifecycle_attribute_nodes.count({"Plain", "CreationPolicy"}), 0u);

  // A whole Properties chosen by Fn::If is kept property by property, AWS::NoValue where a
  // branch lacks the property; one whose branch is no object stays one Fn::If.
  const auto& if_props = *m->resources.find("IfProps");
  ASSERT_EQ(if_props.properties.size(), 1u);
  ASSERT_NE(if_props.properties.find("TopicName"), nullptr);
  // The true branch gives "a" and the false branch is an empty object, so the missing side appears
  // as null.
  EXPECT_EQ(tm::serialization::resolved_value_to_json(**if_props.properties.find("TopicName")),
            Json::parse(R"({"__conditional": "C", "__if_true": "a", "__if_false": null})"));
  EXPECT_TRUE(if_props.properties_chosen);
  EXPECT_FALSE(if_props.properties_dynamic);
  const auto& if_opaque = *m->resources.find("IfOpaque");
  // The opaque choice is stored as a single property named Fn::If. A caller has to expect that
  // name among the real property names.
  EXPECT_EQ(if_opaque.properties.size(), 1u);
  EXPECT_NE(if_opaque.properties.find("Fn::If"), nullptr);
  EXPECT_FALSE(if_opaque.properties_chosen);
  const auto& ref_props = *m->resources.find("RefProps");
  EXPECT_TRUE(ref_props.properties.empty());
  // A Properties that is a function call has no known names and is marked dynamic. The plain text
  // in StrProps is empty as well, but not dynamic, which keeps "unknown" apart from "none".
  EXPECT_TRUE(ref_props.properties_dynamic);
  const auto& str_props = *m->resources.find("StrProps");
  EXPECT_TRUE(str_props.properties.empty());
  EXPECT_FALSE(str_props.properties_dynamic);
  // Collects only the resource whose Condition is not a string; a well-formed condition name does
  // not put Plain here.
  EXPECT_EQ(m->invalid_condition_resources, std::set<std::string>{"BadCond"});
}

TEST(ModelBuild, PartitionArnPathsGroupPerList) {
  auto m = build(R"({"Resources": {"R": {"Type": "AWS::IAM::Role", "Properties": {
      "Arns": ["x", "y", {"Fn::Sub": "arn:aws:s3:::${AWS::StackName}-2"}, "z", {"Fn::Sub": "arn:aws:s3:::${AWS::StackName}-4"}],
      "Other": [{"Fn::Sub": "arn:aws:s3:::${AWS::StackName}-0"}],
      "Single": {"Fn::Sub": "arn:aws:sns:${AWS::Region}:1:t"}}}}})");
  ASSERT_TRUE(m);
  // The number in a path is the element's position in the whole list, so the Fn::Sub after "x" and
  // "y" is Arns.2. The second one, at position 4, is not listed, since each list reports its first
  // match only. Other is a separate list and reports its own.
  EXPECT_EQ(m->resources.find("R")->diagnostics->hardcoded_partition_arns,
            (std::vector<std::string>{"Properties.Arns.2.Fn::Sub", "Properties.Other.0.Fn::Sub", "Properties.Single.Fn::Sub"}));
}

TEST(ModelBuild, OutputsMembersValuesAndExportNames) {
  // Each output varies one member, so a failure points to one rule. Branches and Joined name a
  // condition C that the template does not define, and the build still succeeds.
  auto m = build(R"({"Resources": {"B": {"Type": "AWS::S3::Bucket"}}, "Outputs": {
      "Misspelt": {"Value": "v", "Description": "d", "Exports": {"Name": "n"}},
      "NoValue": {"Description": "only"},
      "Text": "plain",
      "Listy": {"Value": ["a"]},
      "EmptyList": {"Value": []},
      "EmptyMap": {"Value": {}},
      "Mapping": {"Value": {"k": "v"}},
      "Branches": {"Value": {"Fn::If": ["C", "s", {"Fn::GetAZs": ""}]}},
      "Joined": {"Value": {"Fn::Join": [",", ["a", "b"]]}, "Condition": "C",
                 "Export": {"Name": {"Fn::Sub": "${B}-name"}}},
      "StringExport": {"Value": "v", "Export": "n"}}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(defect_messages(*m, "E6001"),
            std::vector<std::string>{"Output 'Misspelt' has invalid property 'Exports'. Valid properties: Value, "
                                     "Description, Condition, Export"});
  // The empty list and the empty map give no defect, unlike their filled counterparts. Branches is
  // reported for its false branch, since Fn::GetAZs yields a list.
  EXPECT_EQ(defect_messages(*m, "F6101"),
            (std::vector<std::string>{"Output 'Listy' value must be a string, not a list",
                                      "Output 'Mapping' value must be a string, not an object",
                                      "Output 'Branches' value must be a string, not a list"}));
  for (const auto& d : m->defects) {
    if (d.rule_id == "E6001") {
      // This defect has neither a span nor a resource; the output is identified by the message.
      EXPECT_TRUE(d.span.is_none());
      EXPECT_FALSE(d.resource);
    }
    if (d.message.find("Branches") != std::string::npos) {
      // The path leads to the failing branch itself: index 2 of the Fn::If arguments, after the
      // condition name and the "s".
      EXPECT_EQ(d.property_path, "Outputs/Branches/Value/Fn::If/2");
    }
  }
  const auto& misspelt = *m->outputs.find("Misspelt");
  EXPECT_EQ(tm::serialization::resolved_value_to_json(*misspelt.value), Json("v"));
  // The unknown member costs a defect but does not stop the others from being read, and it is not
  // taken for Export.
  EXPECT_EQ(misspelt.description, "d");
  EXPECT_FALSE(misspelt.export_name);
  // The expected form is made with the same serializer, so the test depends on the placeholder's
  // reason text and not on how it is written as JSON.
  const Json missing = tm::serialization::resolved_value_to_json(*tm::resolver::ResolvedValue::dynamic("missing output value"));
  EXPECT_EQ(tm::serialization::resolved_value_to_json(*m->outputs.find("NoValue")->value), missing);
  // An output that is not an object at all gets the same placeholder as one that merely lacks
  // Value.
  EXPECT_EQ(tm::serialization::resolved_value_to_json(*m->outputs.find("Text")->value), missing);
  EXPECT_FALSE(m->outputs.find("Text")->description);
  EXPECT_EQ(m->outputs.find("Joined")->condition, "C");
  EXPECT_TRUE(m->outputs.find("Joined")->export_name);
  // Export must be an object with a Name; the bare string is not read as the name.
  EXPECT_FALSE(m->outputs.find("StringExport")->export_name);
  // The export name's reference is an output edge at the output's value path.
  bool found = false;
  for (const auto& e : m->reference_graph.edges())
    if (e.source == "__output__Joined" && e.target == "B") {
      found = true;
      EXPECT_EQ(e.source_path, "Outputs/Joined/Value");
    }
  EXPECT_TRUE(found);
}

// The template lists its sections in a different order from the build steps, so the expected
// sequence cannot come from source order by accident.
TEST(ModelBuild, DefectsFollowTheOrderOfTheBuildSteps) {
  // Every source at once: reader (duplicate key), expansion, mappings, parameters, resource
  // shapes, output members and values, resource cycles.
  auto m = build(R"({"Transform": "AWS::LanguageExtensions",
      "Outputs": {"O": {"Value": ["x"], "Bad": 1}},
      "Resources": {"R": {"Type": 5}, "A": {"Type": "AWS::SNS::Topic", "DependsOn": "A"},
                    "Fn::ForEach::X": ["N", ["v"]]},
      "Parameters": {"P": {"Default": "x"}},
      "Mappings": {"M": "scalar"},
      "Description": "one", "Description": "two"})");
  ASSERT_TRUE(m);
  std::vector<std::string> rules;
  for (const auto& d : m->defects) rules.push_back(d.rule_id);
  // Seven defects come from the steps after the reader and at least one from the reader. The check
  // is fatal because the next line steps back seven from the end.
  ASSERT_GE(rules.size(), 8u);
  const std::vector<std::string> tail(rules.end() - 7, rules.end());
  // In step order: E0001 from the expansion, F0017 for the scalar mapping, E2001 for the parameter
  // without a Type, E3001 for the numeric Type, E6001 for the output member Bad, F6101 for the
  // list value and F3004 for A depending on itself.
  EXPECT_EQ(tail, (std::vector<std::string>{"E0001", "F0017", "E2001", "E3001", "E6001", "F6101", "F3004"}));
  // Whatever the reader reported comes first.
  for (std::size_t i = 0; i + 7 < rules.size(); ++i) EXPECT_NE(rules[i], "E0001");
}

TEST(ModelBuild, ResourcesByTypeFollowSourcePosition) {
  // The resources a loop makes take the place where the loop body was written, in the order of
  // the loop's values.
  auto m = build(R"({"Transform": "AWS::LanguageExtensions", "Resources": {
      "Second": {"Type": "AWS::SNS::Topic"},
      "Fn::ForEach::T": ["N", ["H", "G"], {"Gen${N}": {"Type": "AWS::SNS::Topic"}}],
      "Queue": {"Type": "AWS::SQS::Queue"},
      "First": {"Type": "AWS::SNS::Topic"},
      "Untyped": {"Properties": {}}}})");
  ASSERT_TRUE(m);
  // The loop sits between Second and Queue, and so do its products, with H before G as its values
  // are written. Alphabetical order would give the reverse.
  EXPECT_EQ(resource_ids(*m), (std::vector<std::string>{"Second", "GenH", "GenG", "Queue", "First", "Untyped"}));
  // The index keeps template order within a type, even though Queue, of another type, stands
  // between GenG and First.
  EXPECT_EQ(*m->resources_by_type.find("AWS::SNS::Topic"),
            (std::vector<std::string>{"Second", "GenH", "GenG", "First"}));
  EXPECT_EQ(*m->resources_by_type.find("AWS::SQS::Queue"), std::vector<std::string>{"Queue"});
  // A resource without a Type is still indexed, so walking this table reaches it too.
  EXPECT_EQ(*m->resources_by_type.find(""), std::vector<std::string>{"Untyped"});
}

TEST(ModelBuild, EdgesIndexesAndInlineConditions) {
  auto m = build(R"({"Parameters": {"P": {"Type": "String", "Default": {"Ref": "Q"}}, "Q": {"Type": "String"},
                                      "S": {"Type": "String", "Default": {"Fn::Join": ["", [{"Ref": "Q"}]]}}},
      "Mappings": {"M": {"k": {"v": "x"}}},
      "Resources": {
        "A": {"Type": "AWS::SNS::Topic", "DependsOn": ["B", "C"],
              "Properties": {"TopicName": {"Fn::If": [{"Fn::Equals": [{"Ref": "P"}, "x"]}, {"Ref": "B"}, "n"]},
                             "DisplayName": {"Fn::FindInMap": ["M", "k", "v"]},
                             "Other": {"Fn::FindInMap": [{"Ref": "P"}, "k", "v"]}}},
        "B": {"Type": "AWS::SNS::Topic"}},
      "Outputs": {"O": {"Value": {"Fn::GetAtt": ["B", "TopicName"]}}}})");
  ASSERT_TRUE(m);
  const auto& edges = m->reference_graph.edges();
  // Fatal, because the lines below count back three from the end.
  ASSERT_GE(edges.size(), 3u);
  // Resolver edges first (resources, then outputs), then the DependsOn entries.
  const auto& last = edges[edges.size() - 1];
  const auto& before = edges[edges.size() - 2];
  EXPECT_EQ(before.target, "B");
  // No resource C exists in the template, yet the dependency still has its edge; the resource list
  // checked below holds only A and B.
  EXPECT_EQ(last.target, "C");
  for (const auto* e : {&before, &last}) {
    EXPECT_EQ(e->source, "A");
    EXPECT_EQ(e->source_path, "DependsOn");
    EXPECT_EQ(e->kind.tag(), tm::resolver::RefKind::Tag::DependsOn);
    // A DependsOn edge is unconditional and has no span, so a reader of the graph must not expect
    // a location on it.
    EXPECT_FALSE(e->condition_context);
    EXPECT_TRUE(e->span.is_none());
  }
  // The output's edge comes directly before the two DependsOn edges, which pins the boundary
  // between the groups.
  EXPECT_EQ(edges[edges.size() - 3].source, "__output__O");
  EXPECT_EQ(m->reference_graph.resource_ids(), (std::vector<std::string>{"A", "B"}));

  // The Fn::Equals written inside Fn::If has no name of its own, so the build makes one up, and
  // that is the only one here.
  ASSERT_EQ(m->inline_condition_names.size(), 1u);
  const std::string inline_name = *m->inline_condition_names.begin();
  EXPECT_EQ(inline_name.rfind("__inline_cond_", 0), 0u);
  // The generated name is a real entry in the condition model and can be looked up like a declared
  // condition.
  EXPECT_TRUE(m->condition_model().conditions().contains(inline_name));

  // DisplayName names its map literally and is recorded. Other takes the map name from a
  // parameter, which cannot be listed and sets the flag on the next line instead.
  EXPECT_EQ(m->find_in_map_names, std::set<std::string>{"M"});
  EXPECT_TRUE(m->has_dynamic_findinmap_name);
  // Both P and S refer to Q in their defaults, and it appears once. P itself is used only by
  // resources, so it is absent.
  EXPECT_EQ(m->params_referenced_in_definitions, std::set<std::string>{"Q"});
  EXPECT_EQ(m->intrinsic_paths.at("A").count("Properties.DisplayName"), 1u);
  // DependsOn counts as an intrinsic path of A, although it is written as plain strings.
  EXPECT_EQ(m->intrinsic_paths.at("A").count("DependsOn"), 1u);
}

TEST(ModelBuild, OptionsReachTheResolverAndResolverFlagsBecomeBudgetRecords) {
  // Thirteen parameters of two allowed values each: more joined texts than the enumeration keeps.
  std::string refs;
  std::string parameters;
  for (int i = 0; i < 13; ++i) {
    // The separator goes before every reference but the first, as they fill a whole list. The
    // parameter texts end in a comma instead, because Q always follows them.
    refs += fmt::format("{}{{\"Ref\": \"P{}\"}}", i ? ", " : "", i);
    parameters += fmt::format("\"P{}\": {{\"Type\": \"String\", \"AllowedValues\": [\"a\", \"b\"]}}, ", i);
  }
  const std::string text = fmt::format(
      R"({{"Parameters": {{{}"Q": {{"Type": "String"}}}},
          "Resources": {{"R": {{"Type": "AWS::SNS::Topic", "Properties": {{
              "Many": {{"Fn::Join": ["-", [{}]]}}, "Given": {{"Ref": "Q"}}, "Region": {{"Ref": "AWS::Region"}}}}}}}}}})",
      parameters, refs);
  // Q has no default, and the region would otherwise not be fixed by the template, so the values
  // checked below can only come from these options.
  tm::model::ParseOptions options;
  options.parameter_overrides["Q"] = "given";
  options.pseudo_parameter_overrides.region = "eu-west-1";
  auto m = build(text, std::move(options));
  ASSERT_TRUE(m);
  EXPECT_EQ(property_json(*m, "R", "Given"), Json("given"));
  EXPECT_EQ(property_json(*m, "R", "Region"), Json("eu-west-1"));
  const auto kinds = m->budget_tracker->recorded();
  // Thirteen two-way choices make 2^13 = 8192 joined texts. The build still succeeds, and the cut
  // is visible only as this record.
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), tm::budget::BudgetKind::EnumExpansion), kinds.end());
  // The condition model shares the model's tracker.
  EXPECT_EQ(m->condition_model().budget_tracker(), m->budget_tracker);

  // The counterpart: a build that cuts nothing must leave the tracker empty.
  auto plain = build(R"({"Resources": {"R": {"Type": "AWS::SNS::Topic"}}})");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->budget_tracker->recorded().empty());
}

TEST(ModelBuild, EveryCorpusTemplateBuilds) {
  const std::filesystem::path dir = std::filesystem::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  // A checkout without the corpus skips the test instead of failing it.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::size_t built = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension().string();
    if (ext != ".json" && ext != ".yaml" && ext != ".yml" && ext != ".template") continue;
    // Binary mode hands the parser the bytes as they are on disk, without line-end conversion.
    std::ifstream f(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    SCOPED_TRACE(entry.path().string());
    // A template the parser refuses with an error result is tolerated and simply not counted; only
    // an exception fails the test. The catch stays inside the loop so the remaining files are
    // still tried.
    try {
      auto m = tm::model::SemanticModel::parse(ss.str());
      if (m) ++built;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "internal fault: " << e.what();
    }
  }
  // Without this, a directory with no matching files, or one where every file is refused, would
  // pass.
  EXPECT_GT(built, 0u);
}

// The condition model keeps only the mapping texts it compares, not a second copy of the
// model's mapping table: built over a large mapping, it retains less than the table itself.
TEST(ModelMemory, ConditionModelKeepsNoCopyOfTheMappings) {
  auto m = build(fw_hostile::mapping_keys(4000));
  ASSERT_TRUE(m);
  const long long table_start = fw_test_alloc::live_bytes();
  // The copy exists to be measured: the growth in live bytes while it is held is the size of one
  // mapping table.
  const tm::resolver::MappingsTable copy = m->mappings;
  const long long table_bytes = fw_test_alloc::live_bytes() - table_start;
  // A new baseline taken after the copy, so the table's bytes are not charged to the condition
  // model.
  const long long start = fw_test_alloc::live_bytes();
  {
    const auto conditions = tm::conditions::ConditionModel::from_ir_with_tracker(
        m->ir, m->parameters, tm::model::PseudoParameterOverrides{}, m->mappings, nullptr);
    // Read while the condition model is still alive and before the report strings are made, so the
    // figure holds what it retains and not what it needed for a moment while being built.
    const long long kept = fw_test_alloc::live_bytes() - start;
    RecordProperty("table_bytes", std::to_string(table_bytes));
    RecordProperty("condition_model_bytes", std::to_string(kept));
    std::printf("mapping table %lld bytes, condition model %lld bytes\n", table_bytes, kept);
    // Proves the counter saw the copy at all, since the comparison below means little without it.
    EXPECT_GT(table_bytes, 0);
    EXPECT_LT(kept, table_bytes);
  }
}

}  // namespace

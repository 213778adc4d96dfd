// The diagnostic model's derivation steps over explicit inputs, and the writer of its
// camelCase JSON document.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "conditions_fixture.hpp"
#include "formwork/template_model/export/diagnostic_model.hpp"
#include "formwork/template_model/export/input_document.hpp"
#include "formwork/template_model/graph/edge.hpp"

namespace formwork::template_model::diagnostic {
namespace {

using conditions::ConditionExpr;
using conditions::ValueExpr;
using conditions::testing::cond_ref;
using conditions::testing::declared;
using conditions::testing::eq_ref;
using conditions::testing::IrFixture;
using resolver::RefKind;

std::vector<std::string> record_keys_of(const Json& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  return keys;
}

graph::Edge edge(std::string source, std::string path, std::string target, RefKind kind,
                 std::optional<std::string> context = std::nullopt) {
  graph::Edge e;
  e.source = std::move(source);
  e.source_path = std::move(path);
  e.target = std::move(target);
  e.kind = std::move(kind);
  e.condition_context = std::move(context);
  return e;
}

const std::vector<std::string> kTopLevelKeys = {
    "template",          "parameters",       "conditions",
    "conditionParamRefs", "conditionImplications", "conditionMutexGroups",
    "conditionExclusions", "resourceConditionMap", "mappings",
    "resources",         "outputs",          "edges",
    "cycles",            "outputEmptyJoins", "outputSelectIndexes", "samImplicitResources",
    "globalsParamRefs",  "isCdk",            "fnIfConditions",
    "findInMapNames",    "paramsReferencedInDefinitions", "hasDynamicFindinmapName",
    "hasParseErrors",    "parsedRules",      "resolutionSources"};

// --- Writer ------------------------------------------------------------------------------

TEST(ExportWriter, EmptyRecordWritesEveryKeyWithItsEmptyForm) {
  Json doc = write_diagnostic_json(DiagnosticModel{});
  EXPECT_EQ(record_keys_of(doc), kTopLevelKeys);
  EXPECT_EQ(doc["template"].dump(),
            R"({"formatVersion":null,"description":null,"transforms":[],"rawTopLevelKeys":[]})");
  for (const char* key : {"parameters", "conditions", "resourceConditionMap", "mappings", "resources", "outputs"}) {
    EXPECT_EQ(doc[key], Json::object()) << key;
  }
  for (const char* key : {"conditionParamRefs", "conditionImplications", "conditionMutexGroups",
                          "conditionExclusions", "edges", "cycles", "outputEmptyJoins", "outputSelectIndexes",
                          "samImplicitResources", "globalsParamRefs", "fnIfConditions", "findInMapNames",
                          "paramsReferencedInDefinitions", "parsedRules", "resolutionSources"}) {
    EXPECT_EQ(doc[key], Json::array()) << key;
  }
  for (const char* key : {"isCdk", "hasDynamicFindinmapName", "hasParseErrors"}) EXPECT_EQ(doc[key], false) << key;
}

DiagnosticModel sample_record() {
  DiagnosticModel m;
  m.template_info.format_version = "2010-09-09";
  m.template_info.transforms = {"AWS::Serverless-2016-10-31"};
  m.template_info.raw_top_level_keys = {"Resources", "Outputs"};
  m.parameters.insert_or_assign("Env", parameter_to_json(resolver::ParameterInfo{}));
  m.conditions.insert_or_assign("Plain", DiagnosticCondition{"Equals(Ref(Env), \"prod\")", std::nullopt, std::nullopt});
  m.conditions.insert_or_assign("Full", DiagnosticCondition{"Condition(Plain)", std::vector<std::string>{"Plain"},
                                                           std::vector<std::string>{"Other"}});
  m.condition_exclusions = {{"A", "B"}};
  m.resource_condition_map.insert_or_assign("Bucket", "Plain");
  m.mappings = Json{{"M", {{"k", {{"v", 1}}}}}};
  DiagnosticResource r;
  r.resource_type = "AWS::S3::Bucket";
  r.condition = "Plain";
  r.update_policy = Json{{"AutoScalingRollingUpdate", Json::object()}};
  r.properties.insert_or_assign("Name", Json{{"__ref", "Env"}, {"__kind", "resource"}});
  r.outgoing_refs.push_back(to_outgoing_ref(edge("Bucket", "Properties.Name", "Env", RefKind::ref())));
  r.incoming_refs.push_back(
      to_incoming_ref(edge("Topic", "Properties.X", "Bucket", RefKind::get_att("Arn"), "Plain")));
  r.conditionally_null_props.push_back(ConditionalNull{"Tags", "Plain", true});
  r.invalid_refs.push_back(PathTarget{"Properties.Y", "Nope"});
  m.resources.insert_or_assign("Bucket", std::move(r));
  DiagnosticOutput o;
  o.value = Json{{"__dynamic", "missing output value"}};
  o.getatt_refs.push_back(GetAttRef{"Bucket", "Arn"});
  m.outputs.insert_or_assign("Out", std::move(o));
  m.edges.push_back(to_reference_edge(edge("Bucket", "Properties.Name", "Env", RefKind::ref())));
  m.edges.push_back(to_reference_edge(edge("__output__Out", "Outputs/Out/Value", "Bucket", RefKind::get_att("Arn"), "!Plain")));
  m.edges.push_back(to_reference_edge(edge("Bucket", "DependsOn", "Topic", RefKind::depends_on())));
  m.edges.push_back(to_reference_edge(edge("Topic", "Properties.S", "AWS::Region", RefKind::sub("AWS::Region"))));
  m.is_cdk = true;
  DiagnosticRule rule;
  rule.name = "R";
  rule.assertions.push_back(DiagnosticRuleAssertion{Json{{"Fn::Equals", {"a", "a"}}}, std::nullopt});
  rule.assertions.push_back(DiagnosticRuleAssertion{Json(true), "always"});
  m.parsed_rules.push_back(std::move(rule));
  m.resolution_sources.push_back(ResolutionSource{"Bucket", "Properties.Name", "Parameters/Env/Default"});
  return m;
}

TEST(ExportWriter, SampleRecordIsWrittenByteForByte) {
  const std::string expected =
      R"({"template":{"formatVersion":"2010-09-09","description":null,"transforms":["AWS::Serverless-2016-10-31"],)"
      R"("rawTopLevelKeys":["Resources","Outputs"]},)"
      R"("parameters":{"Env":{"type":"String","default":null,"allowedValues":null,"allowedPattern":null,)"
      R"("allowedPatternValid":null,"defaultMatchesAllowedPattern":null,"minLength":null,"maxLength":null,)"
      R"("minValue":null,"maxValue":null,"noEcho":false}},)"
      R"j("conditions":{"Plain":{"expression":"Equals(Ref(Env), \"prod\")"},)j"
      R"j("Full":{"expression":"Condition(Plain)","deps":["Plain"],"mutexWith":["Other"]}},)j"
      R"("conditionParamRefs":[],"conditionImplications":[],"conditionMutexGroups":[],)"
      R"("conditionExclusions":[["A","B"]],"resourceConditionMap":{"Bucket":"Plain"},)"
      R"("mappings":{"M":{"k":{"v":1}}},)"
      R"("resources":{"Bucket":{"resourceType":"AWS::S3::Bucket","condition":"Plain","dependsOn":[],)"
      R"("deletionPolicy":null,"updateReplacePolicy":null,"creationPolicy":null,)"
      R"("updatePolicy":{"AutoScalingRollingUpdate":{}},"properties":{"Name":{"__ref":"Env","__kind":"resource"}},)"
      R"("outgoingRefs":[{"sourcePath":"Properties.Name","target":"Env","kind":"Ref"}],)"
      R"("incomingRefs":[{"source":"Topic","sourcePath":"Properties.X","kind":"GetAtt","attr":"Arn"}],)"
      R"("findInMapRefs":[],"simpleSubs":[],"redundantSubs":[],"emptyJoins":[],"hardcodedPartitionArns":[],)"
      R"("conditionallyNullProps":[{"path":"Tags","condition":"Plain","nullInTrue":true}],"conditionRefs":[],)"
      R"("forEachExpansions":[],"unsubstitutedVariables":[],"unusedSubKeys":[],"rawPseudoParams":[],)"
      R"("secretsmanagerRefPaths":[],"invalidRefs":[{"path":"Properties.Y","target":"Nope"}],"selectIndexes":[]}},)"
      R"("outputs":{"Out":{"value":{"__dynamic":"missing output value"},"description":null,"condition":null,)"
      R"("exportName":null,"getattRefs":[{"resource":"Bucket","attribute":"Arn"}],"conditionRefs":[]}},)"
      R"("edges":[{"source":"Bucket","sourcePath":"Properties.Name","target":"Env","kind":"Ref"},)"
      R"({"source":"__output__Out","sourcePath":"Outputs/Out/Value","target":"Bucket","kind":"GetAtt",)"
      R"("attr":"Arn","conditionContext":"!Plain"},)"
      R"({"source":"Bucket","sourcePath":"DependsOn","target":"Topic","kind":"DependsOn"},)"
      R"({"source":"Topic","sourcePath":"Properties.S","target":"AWS::Region","kind":"Sub","attr":"AWS::Region"}],)"
      R"("cycles":[],"outputEmptyJoins":[],"outputSelectIndexes":[],"samImplicitResources":[],"globalsParamRefs":[],)"
      R"("isCdk":true,)"
      R"("fnIfConditions":[],"findInMapNames":[],"paramsReferencedInDefinitions":[],)"
      R"("hasDynamicFindinmapName":false,"hasParseErrors":false,)"
      R"("parsedRules":[{"name":"R","condition":null,"assertions":[{"assertExpr":{"Fn::Equals":["a","a"]}},)"
      R"({"assertExpr":true,"assertDescription":"always"}]}],)"
      R"("resolutionSources":[{"resourceId":"Bucket","propertyPath":"Properties.Name","source":"Parameters/Env/Default"}]})";

  const DiagnosticModel record = sample_record();
  EXPECT_EQ(write_diagnostic_json(record).dump(), expected);
  // Writing a copy leaves the record as it was, so a second write gives the same bytes.
  EXPECT_EQ(write_diagnostic_json(record).dump(), expected);
  EXPECT_EQ(write_diagnostic_json(sample_record()).dump(), expected);
}

TEST(ExportWriter, InputDocumentAddsBodySizeAsFifthTemplateMember) {
  auto doc = write_input_document(sample_record(), 1234);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(record_keys_of(*doc), kTopLevelKeys);
  EXPECT_EQ(record_keys_of((*doc)["template"]),
            (std::vector<std::string>{"formatVersion", "description", "transforms", "rawTopLevelKeys", "bodySize"}));
  EXPECT_EQ((*doc)["template"]["bodySize"], 1234u);
  EXPECT_TRUE((*doc)["template"]["bodySize"].is_number_unsigned());
  EXPECT_EQ(input_document_error_message("boom"),
            "Failed to serialize the semantic model for rule evaluation: boom");
}

// --- Edges and references ------------------------------------------------------------------

TEST(ExportSteps, EdgeKindsCarryAttributesOnlyForGetAttAndSub) {
  struct Case {
    RefKind kind;
    const char* text;
    std::optional<std::string> attr;
  };
  const std::vector<Case> cases = {
      {RefKind::ref(), "Ref", std::nullopt},
      {RefKind::get_att("Arn"), "GetAtt", "Arn"},
      {RefKind::sub("Var"), "Sub", "Var"},
      {RefKind::depends_on(), "DependsOn", std::nullopt},
  };
  for (const auto& c : cases) {
    ReferenceEdge e = to_reference_edge(edge("S", "P", "T", c.kind, "A,!B"));
    EXPECT_EQ(e.kind, c.text);
    EXPECT_EQ(e.attr, c.attr) << c.text;
    EXPECT_EQ(e.condition_context, "A,!B");
    IncomingRef in = to_incoming_ref(edge("S", "P", "T", c.kind, "A"));
    EXPECT_EQ(in.attr, c.attr) << c.text;
    OutgoingRef out = to_outgoing_ref(edge("S", "P", "T", c.kind));
    EXPECT_EQ(out.kind, c.text);
    EXPECT_FALSE(out.condition_context.has_value());
  }
}

TEST(ExportSteps, OutputGetAttPositionTest) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Outputs/Site/Value", true},
      {"Value", true},
      {"Outputs/Site/Value.Fn::Join.1.0", true},
      {"Outputs/Site/Value.Fn::If.1", true},
      {"Outputs/Site/Value.Fn::If.2.Fn::Select.1", true},
      {"Outputs/Site/Value.Fn::If.1.Fn::If.2", true},
      {"Outputs/Site/Value..Fn::Sub", true},
      {"Outputs/Site/Value.0", false},
      {"Outputs/Site/Value.Key.Fn::Join", false},
      {"Outputs/Site/Value.Fn::If.1.Arn", false},
      {"Value.Arn", false},
      {"Outputs/Value/Export/Value.Name", false},  // the last "/Value" decides
      {"Outputs/Site/Export.Name", true},          // neither form: nothing to decide
      {"", true},
  };
  for (const auto& [path, passes] : cases) EXPECT_EQ(output_getatt_position_passes(path), passes) << path;
}

TEST(ExportSteps, OutputGetAttTableKeepsPassingOutputEdgesInOrder) {
  const std::vector<graph::Edge> edges = {
      edge("__output__Site", "Outputs/Site/Value", "Bucket", RefKind::get_att("Arn")),
      edge("__output__Site", "Outputs/Site/Value.0", "Skipped", RefKind::get_att("Arn")),
      edge("__output__Site", "Outputs/Site/Value", "Param", RefKind::ref()),
      edge("Bucket", "Value", "Other", RefKind::get_att("Name")),
      edge("__output__Api", "Outputs/Api/Value.Fn::If.1", "A", RefKind::get_att("X")),
      edge("__output__Site", "Outputs/Site/Value.Fn::Join.1.1", "Bucket", RefKind::get_att("Arn")),
      edge("__output__", "Value", "Empty", RefKind::get_att("Y")),
  };
  auto table = output_getatt_table(edges);
  ASSERT_EQ(table.size(), 3u);
  const auto* site = table.find("Site");
  ASSERT_NE(site, nullptr);
  ASSERT_EQ(site->size(), 2u);
  EXPECT_EQ((*site)[0].resource, "Bucket");
  EXPECT_EQ((*site)[1].attribute, "Arn");
  EXPECT_EQ(table.entries()[1].first, "Api");
  EXPECT_EQ(table.entries()[2].first, "");

  // Value refs first, then the table's, each (resource, attribute) once.
  std::vector<GetAttRef> refs = {{"Bucket", "Arn"}};
  append_unique_getatt_refs(*site, refs);
  append_unique_getatt_refs({{"Bucket", "Name"}, {"Bucket", "Name"}, {"Buck", "etArn"}}, refs);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[1].attribute, "Name");
  EXPECT_EQ(refs[2].resource, "Buck");
}

// --- Template-wide facts -------------------------------------------------------------------

TEST(ExportSteps, ParseErrorsCountOnlyFatalParseDefects) {
  auto defect = [](std::string id, std::optional<DefectPhase> phase) {
    ParseDefect d;
    d.rule_id = std::move(id);
    d.phase = phase;
    return d;
  };
  struct Case {
    std::vector<ParseDefect> defects;
    bool expected;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{defect("W1001", DefectPhase::Parse), defect("E3001", DefectPhase::Parse)}, false},
      {{defect("F3004", DefectPhase::Lint)}, false},
      {{defect("F0001", std::nullopt)}, false},
      {{defect("", DefectPhase::Parse)}, false},
      {{defect("f0001", DefectPhase::Parse)}, false},
      {{defect("E3001", DefectPhase::Parse), defect("F0017", DefectPhase::Parse)}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(has_parse_errors(cases[i].defects), cases[i].expected) << i;
}

TEST(ExportSteps, ParameterDeclarationHasElevenKeysInOrder) {
  resolver::ParameterInfo p;
  p.param_type = "Number";
  p.default_value = "5";
  p.allowed_values = std::vector<std::string>{"5", "10"};
  p.allowed_pattern = "^[0-9]+$";
  p.allowed_pattern_valid = true;
  p.default_matches_allowed_pattern = false;
  p.min_length = 1;
  p.max_length = 18446744073709551615ull;
  p.min_value = -3;
  p.max_value = 9;
  p.no_echo = true;
  p.description = "not exported";
  EXPECT_EQ(parameter_to_json(p).dump(),
            R"({"type":"Number","default":"5","allowedValues":["5","10"],"allowedPattern":"^[0-9]+$",)"
            R"("allowedPatternValid":true,"defaultMatchesAllowedPattern":false,"minLength":1,)"
            R"("maxLength":18446744073709551615,"minValue":-3,"maxValue":9,"noEcho":true})");
  resolver::ParameterInfo empty_list;
  empty_list.allowed_values = std::vector<std::string>{};
  EXPECT_EQ(parameter_to_json(empty_list)["allowedValues"], Json::array());
}

TEST(ExportSteps, MappingsKeepTableOrderAtEveryLevel) {
  resolver::MappingsTable table;
  conditions::testing::set_mapping_leaf(table, "Zone", "us-west-2", "Ami", "ami-2");
  conditions::testing::set_mapping_leaf(table, "Zone", "eu-west-1", "Ami", Json::array({1, 2.5}));
  conditions::testing::set_mapping_leaf(table, "Zone", "us-west-2", "Big", 18446744073709551615ull);
  conditions::testing::set_mapping_leaf(table, "Alpha", "k", "v", nullptr);
  EXPECT_EQ(mappings_to_json(table).dump(),
            R"({"Zone":{"us-west-2":{"Ami":"ami-2","Big":18446744073709551615},"eu-west-1":{"Ami":[1,2.5]}},)"
            R"("Alpha":{"k":{"v":null}}})");
  EXPECT_EQ(mappings_to_json({}), Json::object());
}

TEST(ExportSteps, ServerlessCyclesDropOnlyUnderTheTransform) {
  const std::vector<std::vector<std::string>> cycles = {{"Fn", "Role"}, {"A", "B"}, {"Ghost", "A"}};
  const std::string fn_type = "AWS::Serverless::Function";
  const std::string role_type = "AWS::IAM::Role";
  auto type_of = [&](const std::string& id) -> const std::string* {
    if (id == "Fn") return &fn_type;
    if (id == "Role" || id == "A" || id == "B") return &role_type;
    return nullptr;
  };
  EXPECT_EQ(export_cycles(cycles, {"AWS::Serverless-2016-10-31"}, type_of),
            (std::vector<std::vector<std::string>>{{"A", "B"}, {"Ghost", "A"}}));
  EXPECT_EQ(export_cycles(cycles, {"AWS::LanguageExtensions"}, type_of), cycles);
  EXPECT_EQ(export_cycles(cycles, {"AWS::Serverless-2016-10-31x"}, type_of), cycles);
}

// --- Conditions ----------------------------------------------------------------------------

const conditions::ParameterTable kParams =
    conditions::testing::params_of({{"Env", declared()}, {"Stage", declared()}});

TEST(ExportConditions, InternalNamesAreHiddenButStayInMutexLists) {
  IrFixture f;
  f.conditions(Json{
      {"IsProd", eq_ref("Env", "prod")},
      {"UsesBoth", {{"Fn::And", Json::array({cond_ref("IsProd"), cond_ref("IsStage"), cond_ref("IsProd")})}}},
      {"IsDev", eq_ref("Env", "dev")},
      {"IsStage", eq_ref("Stage", "one")},
      {"IsStage2", eq_ref("Stage", "two")},
  });
  auto model = f.model(kParams);
  // An inline condition (as the resolver names it) joins the Env group and brings its own
  // parameter along.
  model.add_conditions({{"__inline_0", ConditionExpr::and_({ConditionExpr::equals(ValueExpr::param("Env"),
                                                                                   ValueExpr::literal("test")),
                                                             ConditionExpr::ref("UsesBoth")})},
                        {"__cond_1", ConditionExpr::equals(ValueExpr::param("Env"), ValueExpr::literal("qa"))}});

  DiagnosticModel out;
  export_conditions(model, out);

  std::vector<std::string> names;
  for (const auto& [name, cond] : out.conditions) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"IsProd", "UsesBoth", "IsDev", "IsStage", "IsStage2"}));

  const auto* uses_both = out.conditions.find("UsesBoth");
  ASSERT_NE(uses_both, nullptr);
  EXPECT_EQ(uses_both->deps, (std::vector<std::string>{"IsProd", "IsStage"}));
  EXPECT_EQ(uses_both->expression, "And(Condition(IsProd), Condition(IsStage), Condition(IsProd))");
  EXPECT_FALSE(uses_both->mutex_with.has_value());
  const auto* prod = out.conditions.find("IsProd");
  EXPECT_FALSE(prod->deps.has_value());
  EXPECT_EQ(prod->mutex_with, (std::vector<std::string>{"IsDev", "__cond_1"}));

  // The Env group holds an internal name and is dropped whole; the Stage group stays.
  ASSERT_EQ(out.condition_mutex_groups.size(), 1u);
  EXPECT_EQ(out.condition_mutex_groups[0].parameter, "Stage");
  EXPECT_EQ(out.condition_mutex_groups[0].conditions, (std::vector<std::string>{"IsStage", "IsStage2"}));
  EXPECT_EQ(out.condition_mutex_groups[0].values, (std::vector<std::string>{"one", "two"}));

  for (const auto& imp : out.condition_implications) {
    EXPECT_FALSE(imp.antecedent.starts_with("__"));
    EXPECT_FALSE(imp.consequent.starts_with("__"));
  }
  EXPECT_FALSE(out.condition_implications.empty());
  EXPECT_EQ(out.condition_param_refs, (std::vector<std::string>{"Env", "Stage"}));

  // Pairs in byte order, smaller name first, whatever the section order.
  EXPECT_EQ(out.condition_exclusions,
            (std::vector<std::vector<std::string>>{{"IsDev", "IsProd"}, {"IsDev", "UsesBoth"}, {"IsStage", "IsStage2"},
                                                   {"IsStage2", "UsesBoth"}}));
}

TEST(ExportConditions, ExclusionScanStopsOnceTheWorkIsSpent) {
  IrFixture f;
  f.conditions(Json{{"IsProd", eq_ref("Env", "prod")}, {"IsDev", eq_ref("Env", "dev")}});
  auto model = f.model(kParams);
  model.charge_work(conditions::MAX_TOTAL_SAT_WORK);
  DiagnosticModel out;
  export_conditions(model, out);
  EXPECT_TRUE(out.condition_exclusions.empty());
  EXPECT_EQ(out.conditions.size(), 2u);
  EXPECT_EQ(out.condition_mutex_groups.size(), 1u);
}

bool sat_total_recorded(const IrFixture& f) {
  const auto recorded = f.tracker->recorded();
  return std::find(recorded.begin(), recorded.end(), budget::BudgetKind::ConditionSatIterationsTotal) !=
         recorded.end();
}

TEST(ExportConditions, OneLargeGroupStopsAtTheMutexNameLimit) {
  // 40 conditions on one parameter: each is mutually exclusive with all 39 others, so the
  // lists grow with the square of the count. The limit here is 100 names.
  std::vector<std::pair<std::string, Json>> entries;
  for (int i = 0; i < 40; ++i) entries.emplace_back("C" + std::to_string(i), eq_ref("Env", "v" + std::to_string(i)));
  IrFixture f;
  f.conditions(entries);
  auto model = f.model(kParams);
  DiagnosticModel out;
  export_conditions(model, out, ConditionExportLimits{MAX_EXCLUSION_QUESTIONS, 100});

  std::size_t mutex_names = 0;
  for (const auto& [name, cond] : out.conditions) mutex_names += cond.mutex_with ? cond.mutex_with->size() : 0;
  EXPECT_EQ(mutex_names, 100u);
  EXPECT_EQ(out.conditions.find("C0")->mutex_with->size(), 39u);
  EXPECT_EQ(out.conditions.find("C2")->mutex_with->size(), 22u);
  EXPECT_FALSE(out.conditions.find("C3")->mutex_with.has_value());
  // Every condition is still listed, and the exclusion scan is not affected.
  EXPECT_EQ(out.conditions.size(), 40u);
  EXPECT_EQ(out.condition_exclusions.size(), 40u * 39u / 2u);
  EXPECT_LT(model.work_counter(), conditions::MAX_TOTAL_SAT_WORK);
  EXPECT_TRUE(sat_total_recorded(f));
}

TEST(ExportConditions, ExclusionScanStopsAtTheQuestionLimit) {
  // Conditions without parameters cost the search next to nothing, so only the question
  // limit ends the quadratic scan. Each one is always false, so every pair excludes.
  std::vector<std::pair<std::string, Json>> entries;
  for (int i = 0; i < 30; ++i) {
    entries.emplace_back("C" + std::to_string(i), Json{{"Fn::Equals", Json::array({"a", "b" + std::to_string(i)})}});
  }
  IrFixture f;
  f.conditions(entries);
  auto model = f.model(kParams);
  DiagnosticModel out;
  export_conditions(model, out, ConditionExportLimits{50, MAX_EXPORTED_MUTEX_NAMES});
  EXPECT_LT(model.work_counter(), conditions::MAX_TOTAL_SAT_WORK);
  ASSERT_EQ(out.condition_exclusions.size(), 50u);
  // The scan's own order: C0 with every later name in byte order, then C1, ...
  EXPECT_EQ(out.condition_exclusions[0], (std::vector<std::string>{"C0", "C1"}));
  EXPECT_EQ(out.condition_exclusions[1], (std::vector<std::string>{"C0", "C10"}));
  EXPECT_TRUE(sat_total_recorded(f));

  // With room for all 435 questions nothing is cut and nothing is recorded.
  IrFixture g;
  g.conditions(entries);
  auto whole = g.model(kParams);
  DiagnosticModel all;
  export_conditions(whole, all, ConditionExportLimits{435, MAX_EXPORTED_MUTEX_NAMES});
  EXPECT_EQ(all.condition_exclusions.size(), 435u);
  EXPECT_FALSE(sat_total_recorded(g));
}

TEST(ExportConditions, SmallModelsRecordNoBudget) {
  IrFixture f;
  f.conditions(Json{{"IsProd", eq_ref("Env", "prod")}, {"IsDev", eq_ref("Env", "dev")}});
  auto model = f.model(kParams);
  DiagnosticModel out;
  export_conditions(model, out);
  EXPECT_EQ(out.condition_exclusions.size(), 1u);
  EXPECT_FALSE(sat_total_recorded(f));
}

}  // namespace
}  // namespace formwork::template_model::diagnostic

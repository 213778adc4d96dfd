// Template sections: extraction of section ids, transforms and header values, and the
// section and Transform shape defects with their texts, paths and spans.
#include <gtest/gtest.h>

#include "formwork/template_model/parser/sections.hpp"
#include "ir_test_support.hpp"

namespace ir_test {
namespace {

// One expected defect; rows are compared with ir.defects by position, so their order in a case
// matters.
struct Want {
  const char* rule;
  const char* message;
  const char* property_path;
};

// Runs the whole path from JSON text to IR. The spans are keyed by path text, such as
// "Transform/1", and are put into the builder before the tree is built.
tmod::TemplateIR parse_json(const char* text, std::vector<std::pair<const char*, tmod::SourceSpan>> spans = {}) {
  tp::Builder b;
  for (auto& [p, s] : spans) b.spans.insert_or_assign(std::string_view(p), s);
  tmod::NodeId root = b.build_map(Json::parse(text));
  // extract reads the builder's arena, so it has to run before into_ir takes the builder by move.
  auto sections = tp::TemplateSections::extract(b.arena, root);
  return tp::TemplateSections::into_ir(std::move(sections), std::move(b));
}

// The text goes in as a whole template; transforms and defects are the complete expected lists, so
// an extra defect fails a case just as a lacking one does.
struct SectionCase {
  const char* name;
  const char* text;
  std::vector<std::string> transforms;
  std::vector<Want> defects;
};

class SectionShapes : public ::testing::TestWithParam<SectionCase> {};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }

TEST_P(SectionShapes, TransformsAndDefects) {
  const auto& c = GetParam();
  tmod::TemplateIR ir = parse_json(c.text);
  EXPECT_EQ(ir.transforms, c.transforms);
  // A fatal check, because the loop below indexes ir.defects by the expected count.
  ASSERT_EQ(ir.defects.size(), c.defects.size());
  for (std::size_t i = 0; i < c.defects.size(); ++i) {
    EXPECT_EQ(ir.defects[i].rule_id, c.defects[i].rule) << i;
    EXPECT_EQ(ir.defects[i].message, c.defects[i].message) << i;
    EXPECT_EQ(ir.defects[i].property_path, std::optional<std::string>(c.defects[i].property_path)) << i;
    // Section defects belong to the template as a whole, so they name a path but no resource.
    EXPECT_FALSE(ir.defects[i].resource.has_value());
    EXPECT_EQ(ir.defects[i].phase, tmod::DefectPhase::Parse);
  }
}

// A bad entry does not discard the good ones: mixed_list keeps "A" and "B" and reports only the 5.
// An object can give several defects, as object_bad_members does with three.
// section_shapes_in_order writes its members in a shuffled order and expects the fixed order
// Parameters, Mappings, Conditions, Outputs; its wrongly shaped Resources, Rules, Metadata and
// Globals add nothing at this stage. The version case with another date shows that only the kind
// of the value is checked here, not its text.
INSTANTIATE_TEST_SUITE_P(
    All, SectionShapes,
    ::testing::Values(
        SectionCase{"no_transform", R"({"Resources": {}})", {}, {}},
        SectionCase{"string", R"({"Transform": "AWS::Serverless-2016-10-31"})", {"AWS::Serverless-2016-10-31"}, {}},
        SectionCase{"mixed_list", R"({"Transform": ["A", {"Name": "B"}, 5]})", {"A", "B"},
                    {{"E1005", "Transform entry must be a transform name or a {Name, Parameters} object, got a number",
                      "Transform"}}},
        SectionCase{"object_with_parameters", R"({"Transform": {"Name": "AWS::Include", "Parameters": {"L": "x"}}})",
                    {"AWS::Include"}, {}},
        SectionCase{"object_only_parameters", R"({"Transform": {"Parameters": {}}})", {},
                    {{"E1005", "Transform object is missing required 'Name' property", "Transform"}}},
        SectionCase{"object_bad_members", R"({"Transform": {"Name": 1, "Parameters": [], "Options": {}}})", {},
                    {{"E1005", "Transform 'Name' must be a string, got a number", "Transform"},
                     {"E1005", "Transform 'Parameters' must be an object, got a list", "Transform"},
                     {"E1005", "Transform object has unknown property 'Options' - expected one of 'Name', 'Parameters'",
                      "Transform"}}},
        SectionCase{"number", R"({"Transform": 3})", {},
                    {{"E1005",
                      "Transform must be a transform name, a list of transforms, or a {Name, Parameters} object, got "
                      "a number",
                      "Transform"}}},
        SectionCase{"function_in_list", R"({"Transform": [{"Ref": "X"}]})", {},
                    {{"E1005", "Transform entry must be a transform name or a {Name, Parameters} object, got an "
                               "intrinsic function",
                      "Transform"}}},
        SectionCase{"section_shapes_in_order",
                    R"({"Outputs": 1, "Conditions": "c", "Mappings": null, "Parameters": [], "Resources": [],
                        "Rules": 1, "Metadata": 2, "Globals": 3})",
                    {},
                    {{"E2001", "Parameters section must be an object, got a list", "Parameters"},
                     {"E7001", "Mappings section must be an object, got null", "Mappings"},
                     {"E8001", "Conditions section must be an object, got a string", "Conditions"},
                     {"E6003", "Outputs section must be an object, got a number", "Outputs"}}},
        SectionCase{"description_and_version",
                    R"({"AWSTemplateFormatVersion": 2010, "Description": {"a": 1}})", {},
                    {{"F1004", "Description must be a string, got an object", "Description"},
                     {"F0002", "AWSTemplateFormatVersion must be '2010-09-09', got a number",
                      "AWSTemplateFormatVersion"}}},
        SectionCase{"version_string_not_compared", R"({"AWSTemplateFormatVersion": "2011-01-01"})", {}, {}}),
    [](const ::testing::TestParamInfo<SectionCase>& p) { return std::string(p.param.name); });

// Builds a root that lists Description twice, which the parsers' own trees would not give, and
// follows it through extract and into_ir.
TEST(Sections, ExtractionAndDuplicateRootKeys) {
  // The reader keeps the later value at the earlier position in the tree, but a YAML tree
  // can carry keys that only collide once rendered; both forms list the key twice here.
  tp::YamlMapping m;
  m.insert(tp::YamlValue::string("Description"), tp::YamlValue::string("first"));
  m.insert(tp::YamlValue::string("Resources"), tp::YamlValue::mapping());
  m.insert(tp::YamlValue::string("AWSTemplateFormatVersion"), tp::YamlValue::string("2010-09-09"));
  tp::Builder b;
  tmod::NodeId root = b.build_map(tp::YamlValue::mapping(std::move(m)));
  // A second root member with an existing key (as a copied slot would give) is listed again.
  tmod::Node::Object obj = *b.arena.node(root).as_object();
  // Interning the same path text again gives the second node the path of the first, as two members
  // with one key would have.
  tmod::NodeId second = b.alloc(tmod::Node::String{"second"}, b.paths->intern("Description"));
  // obj is a copy, so the first root node keeps its three members.
  obj.members.push_back({"Description", second});
  // The old root stays in the arena beside the new one. Only the id handed to extract decides
  // which of them is read as the template.
  tmod::NodeId root2 = b.alloc(tmod::Node(std::move(obj)), tmod::ROOT_PATH);
  auto s = tp::TemplateSections::extract(b.arena, root2);
  // The first occurrence supplies the value, although the list of top-level keys below shows both.
  EXPECT_EQ(s.description, std::optional<std::string>("first"));
  EXPECT_EQ(s.format_version, std::optional<std::string>("2010-09-09"));
  EXPECT_EQ(s.top_level_keys, (std::vector<std::string>{"Description", "Resources", "AWSTemplateFormatVersion",
                                                         "Description"}));
  // An empty section still has a node, while an absent one is NO_NODE; the two must stay
  // distinguishable.
  EXPECT_NE(s.resources, tmod::NO_NODE);
  EXPECT_EQ(s.rules, tmod::NO_NODE);
  EXPECT_EQ(s.root, root2);

  tmod::TemplateIR ir = tp::TemplateSections::into_ir(std::move(s), std::move(b));
  EXPECT_TRUE(ir.defects.empty());
  EXPECT_EQ(ir.rules, tmod::NO_NODE);
  // rfind with position 0 is a prefix test: no indexed path may start with "Rules", so the absent
  // section has not been given a node on the way into the IR.
  for (const auto& [path, id] : ir.node_ids) EXPECT_NE(ir.node_ids.path_text(path).rfind("Rules", 0), 0u);
  EXPECT_EQ(ir.arena.path(ir.resources), "Resources");
}

TEST(Sections, DefectSpansComeFromTheSpanMap) {
  tmod::SourceSpan params{2, 3, 2, 15};
  tmod::SourceSpan transform{5, 1, 5, 12};
  tmod::SourceSpan element{5, 20, 5, 22};
  // Four defects are expected, and not in text order: Parameters, Outputs, then the two Transform
  // elements. Each takes the span recorded for its own path. Transform/0 has none and falls back
  // to the span of the Transform key, while Outputs has nothing to fall back on.
  tmod::TemplateIR ir = parse_json(R"({"Parameters": [], "Transform": [1, 2], "Outputs": 3})",
                                   {{"Parameters", params}, {"Transform", transform}, {"Transform/1", element}});
  ASSERT_EQ(ir.defects.size(), 4u);
  EXPECT_EQ(ir.defects[0].span, params);
  EXPECT_TRUE(ir.defects[1].span.is_none()) << "Outputs has no recorded span";
  EXPECT_EQ(ir.defects[2].span, transform) << "element 0 has no span: the Transform key's span";
  EXPECT_EQ(ir.defects[3].span, element);
}

TEST(Sections, NonObjectRootSkipsChecks) {
  tp::Builder b;
  // The root is a list, so the general build is called with the root path given explicitly, where
  // the other tests use build_map.
  tmod::NodeId root = b.build(Json::parse(R"(["Parameters"])"), tmod::ROOT_PATH);
  auto s = tp::TemplateSections::extract(b.arena, root);
  // With no members to look at, every field checked here keeps its empty state, and into_ir still
  // passes the root id through.
  EXPECT_TRUE(s.top_level_keys.empty());
  EXPECT_EQ(s.parameters, tmod::NO_NODE);
  tmod::TemplateIR ir = tp::TemplateSections::into_ir(std::move(s), std::move(b));
  EXPECT_TRUE(ir.defects.empty());
  EXPECT_EQ(ir.root, root);
}

}  // namespace
}  // namespace ir_test

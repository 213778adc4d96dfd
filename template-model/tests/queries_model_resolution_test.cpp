// Property resolution, provenance and span queries over a built model.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"
#include "queries_support.hpp"

namespace {

namespace tmod = formwork::template_model;
namespace tm = formwork::template_model::model;
using formwork::Json;
using tmod::resolver::ResolvedValue;
using queries_test::build_model;

// Env has a default and Free has none, so a reference to Free stays unknown. Bucket lists its
// properties out of order and in mixed case, and has one key that contains a dot, which the
// lookups and the key-order check below depend on.
const char* const kTemplate = R"(Parameters:
  Env: {Type: String, Default: dev}
  Free: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      b: 1
      a: 2
      C: 3
      Name: !Ref Env
      Joined: !Join ["-", [!Ref Env, x]]
      Target: !Ref Other
      Nested: {Inner: !GetAtt Other.Arn}
      Tags:
        - Key: k
          Value: v
      "a.b": dotted
      Named: !Sub "${AWS::Region}-x"
  Other:
    Type: AWS::S3::Bucket
    Properties: !If
      - IsProd
      - {A: !Ref Env, Name: !Ref Free}
      - {B: b}
  Opaque:
    Type: AWS::S3::Bucket
    Properties: !Ref AWS::NoValue
  Empty:
    Type: AWS::SQS::Queue
)";

std::string render(const tmod::resolver::ResolvedValuePtr& v) {
  if (!v) return "<none>";
  return tmod::serialization::resolved_value_to_json(*v).dump();
}

TEST(ModelResolution, ResolveDeepAndItsCache) {
  const auto m = build_model(kTemplate);
  ASSERT_TRUE(m);
  // The lock is released when the lambda returns, so it is not held while the next query runs.
  auto cache_size = [&] {
    std::lock_guard<std::mutex> lock(m->resolve_deep_cache.lock);
    return m->resolve_deep_cache.entries.size();
  };
  EXPECT_EQ(render(tm::resolve_deep(*m, "Bucket", "Properties.Tags.0.Key")), R"("k")");
  EXPECT_EQ(render(tm::resolve_deep(*m, "Bucket", "Tags.0.Key")), R"("k")");
  // The spellings with and without the "Properties." prefix give the same value but take one cache
  // entry each.
  EXPECT_EQ(cache_size(), 2u);
  // Unknown resource or top-level property: nothing stored.
  EXPECT_FALSE(tm::resolve_deep(*m, "Nope", "Properties.Tags"));
  EXPECT_FALSE(tm::resolve_deep(*m, "Bucket", "Properties.Missing.X"));
  EXPECT_EQ(cache_size(), 2u);
  // An existing property with a missing deeper path stores none, answered from the cache.
  EXPECT_FALSE(tm::resolve_deep(*m, "Bucket", "Properties.Tags.5.Key"));
  // The third entry is a stored miss. The same query again must leave the count at 3.
  EXPECT_EQ(cache_size(), 3u);
  EXPECT_FALSE(tm::resolve_deep(*m, "Bucket", "Properties.Tags.5.Key"));
  EXPECT_EQ(cache_size(), 3u);
  // A trailing dot after the name means the property itself.
  EXPECT_EQ(render(tm::resolve_deep(*m, "Bucket", "Properties.C.")), "3");
  // One property is looked up directly, whether or not it is there: nothing stored.
  EXPECT_EQ(render(tm::resolve_deep(*m, "Bucket", "Properties.C")), "3");
  EXPECT_FALSE(tm::resolve_deep(*m, "Bucket", "Properties.Missing"));
  // The count also covers the trailing-dot query above, which stores nothing either.
  EXPECT_EQ(cache_size(), 3u);
}

TEST(ModelResolution, LookupsAndProvenanceTable) {
  const auto m = build_model(kTemplate);
  ASSERT_TRUE(m);
  struct Case {
    const char* id;
    const char* path;
    // This and the next column differ for values inside a property: for Properties.Tags.0.Key,
    // resolve gives nothing while resolve_deep walks into the list and finds "k".
    const char* resolve;       // SemanticModel::resolve
    const char* deep;          // resolve_deep
    bool has;                  // has_property
    // An empty string stands for std::nullopt here and in the next column, because the loop
    // applies value_or("") before comparing.
    const char* follow;        // follow_ref, "" for none
    const char* parameter;     // parameter_name_at, "" for none
    bool intrinsic;            // is_from_intrinsic
  };
  // Properties.a.b is the single key "a.b" to resolve, but resolve_deep goes to property a, whose
  // value 2 has nothing below it. Name without the prefix still resolves, yet has no provenance,
  // as that is recorded under the full path. Joined becomes "dev-x" from Env's default but names
  // no parameter, since its value comes from the join. In Other, A exists on the true side alone,
  // so its false side is null, and Env is unknown there because its default dev makes IsProd
  // false.
  const Case cases[] = {
      {"Bucket", "Properties.b", "1", "1", true, "", "", false},
      {"Bucket", "b", "1", "1", true, "", "", false},
      {"Bucket", "Properties.a.b", R"("dotted")", "<none>", true, "", "", false},
      {"Bucket", "Properties.Name", R"("dev")", R"("dev")", true, "", "Env", true},
      {"Bucket", "Name", R"("dev")", R"("dev")", true, "", "", false},
      {"Bucket", "Properties.Target", R"({"__ref":"Other","__kind":"resource"})",
       R"({"__ref":"Other","__kind":"resource"})", true, "Other", "", true},
      {"Bucket", "Properties.Nested.Inner", "<none>", R"({"__ref":"Other","__kind":"getatt:Arn"})", true, "Other", "",
       true},
      {"Bucket", "Properties.Joined", R"("dev-x")", R"("dev-x")", true, "", "", true},
      {"Bucket", "Properties.Tags.0.Key", "<none>", R"("k")", true, "", "", false},
      {"Bucket", "Properties", "<none>", "<none>", false, "", "", false},
      // A whole Properties chosen by Fn::If is read property by property.
      {"Other", "Properties.A",
       R"({"__conditional":"IsProd","__if_true":{"__dynamic":"parameter Env value unknown","__param_type":"String"},"__if_false":null})",
       R"({"__conditional":"IsProd","__if_true":{"__dynamic":"parameter Env value unknown","__param_type":"String"},"__if_false":null})",
       true, "", "", false},
      {"Other", "Properties.B", R"({"__conditional":"IsProd","__if_true":null,"__if_false":"b"})",
       R"({"__conditional":"IsProd","__if_true":null,"__if_false":"b"})", true, "", "", false},
      {"Other", "Properties.Name",
       R"({"__conditional":"IsProd","__if_true":{"__dynamic":"parameter Free value unknown","__param_type":"String"},"__if_false":null})",
       R"({"__conditional":"IsProd","__if_true":{"__dynamic":"parameter Free value unknown","__param_type":"String"},"__if_false":null})",
       true, "", "", false},
      {"Other", "Properties.Zed", "<none>", "<none>", false, "", "", false},
      {"Nope", "Properties.b", "<none>", "<none>", false, "", "", false},
      {"Env", "Default", "<none>", "<none>", false, "", "", false},
  };
  for (const auto& c : cases) {
    // Names the row in any failure message, as all rows share the same expectations.
    SCOPED_TRACE(std::string(c.id) + " " + c.path);
    EXPECT_EQ(render(tm::resolve(*m, c.id, c.path)), c.resolve);
    EXPECT_EQ(render(tm::resolve_deep(*m, c.id, c.path)), c.deep);
    EXPECT_EQ(tm::has_property(*m, c.id, c.path), c.has);
    EXPECT_EQ(std::string(tm::follow_ref(*m, c.id, c.path).value_or("")), c.follow);
    EXPECT_EQ(std::string(tm::parameter_name_at(*m, c.id, c.path).value_or("")), c.parameter);
    // is_from_parameter has no column of its own: it must be true exactly where the parameter
    // column is not empty.
    EXPECT_EQ(tm::is_from_parameter(*m, c.id, c.path), *c.parameter != '\0');
    EXPECT_EQ(tm::is_from_intrinsic(*m, c.id, c.path), c.intrinsic);
  }
  // Read property by property, the resource has no whole-Properties Fn::If left to look in.
  EXPECT_EQ(render(tm::resolve_via_properties_if(*m, "Other", "Properties.B")), "<none>");
}

TEST(ModelResolution, WholePropertiesValue) {
  const auto m = build_model(kTemplate);
  ASSERT_TRUE(m);
  const auto whole = tm::resolved_properties_value(*m, "Bucket");
  ASSERT_TRUE(whole);
  const auto* map = whole->as<tmod::resolver::Map>();
  // Fatal, because the loop below dereferences the pointer.
  ASSERT_NE(map, nullptr);
  std::vector<std::string> keys;
  for (const auto& e : map->entries) keys.push_back(e.key);
  // Keys come back in byte order, not template order: capitals sort before small letters, and a
  // key sorts before a longer one that starts with it, so "a" precedes "a.b" and "Name" precedes
  // "Named".
  EXPECT_EQ(keys, (std::vector<std::string>{"C", "Joined", "Name", "Named", "Nested", "Tags", "Target", "a", "a.b", "b"}));
  const auto other = tm::resolved_properties_value(*m, "Other");
  ASSERT_TRUE(other);
  // Properties chosen by Fn::If still comes back as a map, not as one conditional around two maps.
  EXPECT_TRUE(other->is<tmod::resolver::Map>());
  // Properties that resolve to AWS::NoValue give a null pointer, while a resource that has no
  // Properties at all, like Empty below, gives an empty map. Callers have to tell the two apart.
  EXPECT_FALSE(tm::resolved_properties_value(*m, "Opaque"));
  const auto empty = tm::resolved_properties_value(*m, "Empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->as<tmod::resolver::Map>()->entries.empty());
  EXPECT_FALSE(tm::resolved_properties_value(*m, "Nope"));

  // The ids follow template order; sorted by name, Opaque would come before Other. Opaque is
  // listed although it has no properties value.
  EXPECT_EQ(tm::resources_of_type(*m, "AWS::S3::Bucket"), (std::vector<std::string>{"Bucket", "Other", "Opaque"}));
  EXPECT_TRUE(tm::resources_of_type(*m, "AWS::Nope").empty());
}

}  // namespace

namespace {

// Keeps three outcomes apart: no span at all, a span that marks no location, and a real one. A
// real span is reduced to its start, so comparisons through this helper don't check where it ends.
std::string span_text(const std::optional<tmod::SourceSpan>& s) {
  if (!s) return "none";
  if (s->is_none()) return "nowhere";
  return std::to_string(s->start_line) + ":" + std::to_string(s->start_column);
}

TEST(ModelSpans, WalkUpResourceAndDiagnosticSpans) {
  const auto m = build_model(R"({
  "Resources": {
    "Bucket": {
      "Type": "AWS::S3::Bucket",
      "Properties": {
        "Tags": [1, 2],
        "Name": {"Fn::Sub": "${AWS::Region}-x"}
      }
    }
  }
})");
  ASSERT_TRUE(m);
  const tmod::SourceSpan list = *tm::source_location(*m, "Resources/Bucket/Properties/Tags");
  const tmod::SourceSpan bucket = *tm::source_location(*m, "Resources/Bucket");
  const tmod::SourceSpan section = *tm::source_location(*m, "Resources");
  const tmod::SourceSpan name = *tm::source_location(*m, "Resources/Bucket/Properties/Name");
  const auto sub_key = tm::source_location(*m, "Resources/Bucket/Properties/Name/Fn::Sub");
  ASSERT_TRUE(sub_key.has_value());
  // The Fn::Sub key must have a span of its own. If it equalled that of Name, the
  // Properties.Name.Fn::Sub row below could not tell an exact hit from a walk up to the property.
  EXPECT_NE(*sub_key, name);

  // Exact lookups only.
  EXPECT_FALSE(tm::source_location(*m, "Resources/Bucket/").has_value());
  // The provider must give the same answer as the free function.
  EXPECT_EQ(tm::ModelSpanProvider(*m).source_location("Resources/Bucket"), bucket);

  struct WalkCase {
    const char* path;
    std::optional<tmod::SourceSpan> expected;
  };
  // Tags has two elements, so index 3 does not exist and the search ends at the nearest recorded
  // ancestor: Tags/3/Deeper, then Tags/3, then Tags. When no ancestor is recorded, as for
  // Nothing/here or the empty path, the result is nullopt.
  for (const auto& c : {WalkCase{"Resources/Bucket/Properties/Tags/3", list},
                        WalkCase{"Resources/Bucket/Properties/Tags/3/Deeper", list},
                        WalkCase{"Resources/Bucket/Nope", bucket}, WalkCase{"Nothing/here", std::nullopt},
                        WalkCase{"", std::nullopt}})
    EXPECT_EQ(span_text(tm::walk_up_span(*m, c.path)), span_text(c.expected)) << c.path;

  struct ResourceCase {
    const char* id;
    const char* path;
    tmod::SourceSpan expected;
  };
  // With an empty id the path is a slash path from the template root; with an id it is a dotted
  // path below that resource. Tags.0 lacks the Properties prefix, so nothing matches below Bucket
  // and the resource's own span is returned. An unknown resource falls back to the Resources
  // section. The result is a plain span, so a complete miss is SourceSpan::none().
  for (const auto& c : {ResourceCase{"", "Resources/Bucket/Properties/Tags/9", list},
                        ResourceCase{"", "Elsewhere", tmod::SourceSpan::none()},
                        ResourceCase{"Bucket", "", bucket},
                        ResourceCase{"Bucket", "Properties.Tags.7", list},
                        ResourceCase{"Bucket", "Properties.Name.Fn::Sub", *sub_key},
                        ResourceCase{"Bucket", "Tags.0", bucket},
                        ResourceCase{"Ghost", "Properties.X", section}})
    EXPECT_EQ(span_text(tm::resource_span(*m, c.id, c.path)), span_text(c.expected)) << c.id << " " << c.path;

  struct DiagCase {
    const char* id;
    const char* path;
    std::optional<tmod::SourceSpan> expected;
  };
  // Unlike resource_span, a complete miss here is nullopt. A path that leads nowhere falls back to
  // the resource when an id is given, as with Outputs/Nope/Value. Properties.Zed stops at the
  // Properties block, and Tags.1 gives the span of the list although that element exists.
  for (const auto& c : {DiagCase{"Bucket", "Outputs/Nope/Value", bucket}, DiagCase{"", "Outputs/Nope/Value", std::nullopt},
                        DiagCase{"", "", std::nullopt}, DiagCase{"Bucket", "", bucket},
                        DiagCase{"Bucket", "Properties.Name", name}, DiagCase{"Bucket", "Properties.Tags.1", list},
                        DiagCase{"Bucket", "Properties.Zed", *tm::source_location(*m, "Resources/Bucket/Properties")},
                        DiagCase{"Ghost", "Properties.Zed", section},
                        DiagCase{"", "Resources", section}, DiagCase{"", "Nowhere", std::nullopt}})
    EXPECT_EQ(span_text(tm::diagnostic_span(*m, c.id, c.path)), span_text(c.expected)) << c.id << " " << c.path;
}

TEST(ModelSpans, JsonKeysWrittenWithEscapesKeepTheirLocations) {
  // The logical id and the property name are written with escapes; their spans are found under
  // the decoded names the model uses.
  const auto m = build_model(
      "{\"Resources\": {\n"
      "  \"\\u00e9Bucket\": {\"Type\": \"AWS::S3::Bucket\",\n"
      "    \"Properties\": {\"Bucket\\u004eame\": \"x\"}}}}\n");
  ASSERT_TRUE(m);
  // The literal is split because B is a hex digit: written as one piece, the escape \xa9 would
  // take it in as well.
  const std::string id = "\xc3\xa9" "Bucket";
  ASSERT_NE(m->resources.find(id), nullptr);
  EXPECT_EQ(span_text(tm::resource_span(*m, id, "")), "2:3");
  EXPECT_EQ(span_text(tm::diagnostic_span(*m, id, "Properties.BucketName")), "3:20");
}

TEST(ModelSpans, NoLocationSpansAreSkippedWhenWalkingUp) {
  tm::SemanticModel m;
  m.ir.spans.insert_or_assign(std::string_view("Resources/A"), tmod::SourceSpan{3, 5, 3, 9});
  m.ir.spans.insert_or_assign(std::string_view("Resources/A/Properties"), tmod::SourceSpan::none());
  // The exact lookup returns the stored span even though it marks no location; passing over such
  // spans is left to the walk up, which goes on from Properties to Resources/A.
  EXPECT_EQ(tm::source_location(m, "Resources/A/Properties"), tmod::SourceSpan::none());
  EXPECT_EQ(span_text(tm::walk_up_span(m, "Resources/A/Properties/X")), "3:5");
}

TEST(ModelProvenance, ParameterNamesFromResolutionSources) {
  tm::SemanticModel m;
  // The name is the segment after "Parameters/", up to the next slash or the end: Env for A and
  // Bare for D. An empty segment, as in B and E, gives nullopt, and so does a source with another
  // prefix, as in C.
  m.resolution_sources[{"R", "Properties.A"}] = "Parameters/Env/Default";
  m.resolution_sources[{"R", "Properties.B"}] = "Parameters//Default";
  m.resolution_sources[{"R", "Properties.C"}] = "Intrinsic/Join";
  m.resolution_sources[{"R", "Properties.D"}] = "Parameters/Bare";
  m.resolution_sources[{"R", "Properties.E"}] = "Parameters/";
  // The first path was recorded inside a branch of a whole-Properties Fn::If. It must also be
  // found without the "Fn::If.2" part, as Properties.Name.0.
  m.intrinsic_paths["R"] = {"Properties.Fn::If.2.Name.0", "Properties.X"};
  EXPECT_EQ(tm::parameter_name_at(m, "R", "Properties.A"), "Env");
  EXPECT_EQ(tm::parameter_name_at(m, "R", "A"), std::nullopt) << "the index is keyed by the full path";
  EXPECT_EQ(tm::parameter_name_at(m, "R", "Properties.B"), std::nullopt);
  EXPECT_EQ(tm::parameter_name_at(m, "R", "Properties.C"), std::nullopt);
  EXPECT_EQ(tm::parameter_name_at(m, "R", "Properties.D"), "Bare");
  EXPECT_EQ(tm::parameter_name_at(m, "R", "Properties.E"), std::nullopt);

  EXPECT_TRUE(tm::is_from_intrinsic(m, "R", "Properties.Name.0"));
  // A path above a recorded one does not count as intrinsic itself.
  EXPECT_FALSE(tm::is_from_intrinsic(m, "R", "Properties.Name"));
  EXPECT_TRUE(tm::path_from_intrinsic(m, "R", "Properties.X.Y.Z"));
  // path_from_intrinsic accepts paths below a recorded one, but compares whole segments, so XY
  // does not match the recorded X.
  EXPECT_FALSE(tm::path_from_intrinsic(m, "R", "Properties.XY"));
  EXPECT_FALSE(tm::path_from_intrinsic(m, "S", "Properties.X"));
}

TEST(ModelSpans, AuthoredTemplateIsRenderedOnce) {
  const auto m = build_model("Resources:\n  A:\n    Type: T\n    Properties:\n      P: !If [C, 1, !Ref AWS::NoValue]\n");
  ASSERT_TRUE(m);
  const Json& first = tm::authored_template_json(*m);
  const Json& second = tm::authored_template_json(*m);
  // Compares addresses, not contents: the second call must hand back the same object.
  EXPECT_EQ(&first, &second);
  // Short tags come out in their long form, and the reference to AWS::NoValue is kept as written
  // instead of removing the branch.
  EXPECT_EQ(first.dump(), R"({"Resources":{"A":{"Type":"T","Properties":{"P":{"Fn::If":["C",1,{"Ref":"AWS::NoValue"}]}}}}})");
}

}  // namespace

namespace {

// The answer as a full index over every item's edges and intrinsic resolution sources gives it.
bool indexed_answer(const tm::SemanticModel& m, const std::string& id, std::string path) {
  std::set<std::string> recorded;
  for (const auto& e : m.reference_graph.edges())
    if (e.source == id) recorded.insert(e.source_path);
  // rfind with position 0 can match at the start alone, so this is a prefix test.
  for (const auto& [item, source] : m.resolution_sources)
    if (item.first == id && source.rfind("Intrinsic/", 0) == 0) recorded.insert(item.second);
  // Drops one dotted segment per round, so Outputs/Plain/Value.0 is also tried as
  // Outputs/Plain/Value. Slashes are not cut, and the search ends with false once no dot is left.
  while (true) {
    if (recorded.count(path) != 0) return true;
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    path.resize(dot);
  }
}

}  // namespace

// Outputs stay out of the intrinsic-path index; their answers come from the graph and the
// resolution sources and agree with what a full index gives, for recorded paths, paths under
// them, their prefixes and paths beside them.
TEST(ModelResolution, OutputIntrinsicPathsAgreeWithAFullIndex) {
  const auto m = build_model(R"(Parameters:
  Env: {Type: String, Default: dev}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Bucket: {Type: AWS::S3::Bucket}
Outputs:
  Plain: {Value: !Ref Bucket}
  Arn: {Value: !GetAtt Bucket.Arn, Export: {Name: !Sub "${Env}-arn"}}
  Joined: {Value: !Join ["-", [!Ref Env, !GetAtt Bucket.DomainName]]}
  Picked: {Value: !If [IsProd, !Ref Bucket, !Select [0, [!Ref Env]]]}
  Literal: {Value: text}
)");
  ASSERT_TRUE(m);
  // Confirms that the output really is outside the index; otherwise the comparison below would not
  // exercise the other sources.
  EXPECT_EQ(m->intrinsic_paths.count("__output__Plain"), 0u);
  // A set, because an edge and a resolution source can record the same path.
  std::set<std::pair<std::string, std::string>> probes;
  for (const auto& e : m->reference_graph.edges()) probes.emplace(e.source, e.source_path);
  for (const auto& [item, source] : m->resolution_sources) probes.insert(item);
  std::size_t outputs = 0;
  for (const auto& [id, path] : std::set<std::pair<std::string, std::string>>(probes)) {
    if (id.rfind("__output__", 0) != 0) continue;
    ++outputs;
    // From each recorded path: itself, two paths below it, a sibling that merely shares its text,
    // and its parent. Without a dot, rfind gives npos and substr returns the whole path, so that
    // probe repeats the first.
    for (const std::string& probe : {path, path + ".0", path + ".Fn::If.1", path + "X", path.substr(0, path.rfind('.')),
                                     std::string("Outputs"), std::string()}) {
      SCOPED_TRACE(id + " " + probe);
      EXPECT_EQ(tm::path_from_intrinsic(*m, id, probe), indexed_answer(*m, id, probe));
    }
  }
  // Counts recorded paths, not distinct outputs. Without this check the loop could pass with
  // nothing probed.
  EXPECT_GE(outputs, 4u);
  // Fixed answers that don't rely on indexed_answer, which reads the same model data as the query.
  // An output that does not exist gives false.
  EXPECT_TRUE(tm::path_from_intrinsic(*m, "__output__Plain", "Outputs/Plain/Value"));
  EXPECT_FALSE(tm::path_from_intrinsic(*m, "__output__Literal", "Outputs/Literal/Value"));
  EXPECT_FALSE(tm::path_from_intrinsic(*m, "__output__Absent", "Outputs/Absent/Value"));
}

namespace {

// A parameter's default is its value only where the conditions of the branch, and of the
// resource, can hold with it; elsewhere the value is unknown, as for a parameter without one.
TEST(ModelResolution, ADefaultTheConditionsRuleOutIsUnknown) {
  const auto m = build_model(R"(Parameters:
  Name: {Type: String, Default: ''}
  Other: {Type: String, Default: ''}
Conditions:
  HasName: !Not [!Equals [!Ref Name, '']]
  HasOther: !Not [!Equals [!Ref Other, '']]
Resources:
  Guarded:
    Type: AWS::SNS::Topic
    Properties:
      InBranch: !If [HasName, !Ref Name, none]
      InOtherBranch: !If [HasName, x, !Ref Name]
      UnderOtherCondition: !If [HasOther, !Ref Name, none]
      InSub: !If [HasName, !Sub "${Name}-x", none]
      Plain: !Ref Name
  ByResource:
    Type: AWS::SNS::Topic
    Condition: HasName
    Properties: {Value: !Ref Name}
)");
  ASSERT_NE(m, nullptr);
  // Which side of the property's Fn::If to look at: 0 the property itself, 1 the true side,
  // 2 the false side.
  struct Case {
    const char* id;
    const char* path;
    int side;
    const char* want;
  };
  // Name defaults to the empty string, which makes HasName false. The true side of InBranch and
  // the whole of ByResource therefore can't hold with the default, while the false side in
  // InOtherBranch can. HasOther tests a different parameter and so rules nothing out for Name.
  const Case cases[] = {
      {"Guarded", "Properties.InBranch", 1, "unknown"},
      {"Guarded", "Properties.InOtherBranch", 2, "default"},
      {"Guarded", "Properties.UnderOtherCondition", 1, "default"},
      {"Guarded", "Properties.InSub", 1, "unknown"},
      {"Guarded", "Properties.Plain", 0, "default"},
      {"ByResource", "Properties.Value", 0, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.path);
    auto v = tm::resolve_deep(*m, c.id, c.path);
    ASSERT_TRUE(v);
    if (c.side != 0) {
      const auto* branch = v->as<tmod::resolver::Conditional>();
      // Fatal, because a property that is not a conditional has no side to pick.
      ASSERT_NE(branch, nullptr);
      v = c.side == 1 ? branch->if_true : branch->if_false;
    }
    // The default is an empty string, which dumps as two quotes; the kind check makes sure it is a
    // concrete value.
    const bool is_default = v->kind() == tmod::resolver::ValueKind::Concrete && render(v) == R"("")";
    const bool unknown = tmod::resolved_value::contains_dynamic_resolved(*v);
    // A value that is neither default nor unknown is compared as its own JSON text, so a failure
    // shows what was actually resolved.
    EXPECT_EQ(is_default ? "default" : (unknown ? "unknown" : render(v)), std::string(c.want));
  }
}

}  // namespace

// Ref resolution, the intrinsic forms resolved by the dispatch itself, and mapping lookups.
#include <gtest/gtest.h>

#include <algorithm>

#include "formwork/common/log.hpp"
#include "resolver_support.hpp"

namespace {

using namespace resolver_test;
using formwork::template_model::SourceSpan;

// Shared by most tests here, which reach its nodes by key, so renaming a property breaks their
// paths. The mapping's "" key is there for lookups whose key is not a string, and the two
// "hunter2" texts, here and in the logging test, share a prefix that one search can find.
const char* const kRefTemplate = R"({
  "Parameters": {
    "Env": {"Type": "String", "AllowedValues": ["dev", "prod"], "Default": "dev"},
    "Count": {"Type": "Number", "AllowedValues": [1, 2]},
    "Size": {"Type": "Number", "Default": "10"},
    "Names": {"Type": "CommaDelimitedList", "Default": "a, b"},
    "VpcId": {"Type": "AWS::EC2::VPC::Id"},
    "Secret": {"Type": "String", "NoEcho": true, "Default": "hunter2-default"}
  },
  "Mappings": {
    "Regions": {
      "us-east-1": {"Ami": "ami-e1", "Size": "s-e1", "Fn": {"Fn::Sub": "x"}},
      "us-west-2": {"Ami": "ami-w2", "Size": "s-w2"},
      "": {"Ami": "ami-empty"}
    }
  },
  "Resources": {
    "MyBucket": {"Type": "AWS::S3::Bucket", "Properties": {
      "Missing": {"Ref": "Missing"},
      "Role": {"Fn::GetAtt": ["NotAResource", "Arn"]},
      "ImportS": {"Fn::ImportValue": "shared-vpc"},
      "ImportN": {"Fn::ImportValue": 5},
      "ImportSub": {"Fn::ImportValue": {"Fn::Sub": "${AWS::StackName}-vpc"}},
      "OutOnly": {"Fn::GetStackOutput": {"OutputName": "Id"}},
      "OutAll": {"Fn::GetStackOutput": {"OutputName": "VpcId", "Region": 5, "StackName": "net\"work", "Other": "x"}},
      "OutNone": {"Fn::GetStackOutput": {"StackName": {"Ref": "MyBucket"}}},
      "Macro": {"Fn::Transform": {"Name": "M", "Parameters": {"P": {"Ref": "Env"}}}}
    }},
    "Role": {"Type": "AWS::IAM::Role"}
  },
  "Outputs": {"Out": {"Value": {"Fn::GetAtt": ["Role", "Arn"]}}, "Bad": {"Value": {"Ref": "Nope"}}},
  "Defaults": {"d": "fallback"}
})";

struct RefCase {
  const char* name;
  const char* expected;
  const char* source;  // resolution source at the path, "" for none
  bool edge;
};

// Condition references and pseudo-parameters resolve without an edge, parameters and resources
// with one. An override counts only for a declared parameter: "MyBucket" still resolves as a
// resource although an override has its name, and "Undeclared" resolves to nothing.
TEST(RefLookup, NamesInPrecedenceOrder) {
  formwork::template_model::model::PseudoParameterOverrides pseudo;
  pseudo.region = "eu-west-1";
  Fixture fx(kRefTemplate, {{"Count", "5"}, {"MyBucket", "x"}, {"Undeclared", "y"}}, pseudo);
  const std::vector<RefCase> cases = {
      {"Condition:IsProd", "Dyn(condition reference: IsProd)", "", false},
      {"Condition:", "Dyn(condition reference: )", "", false},
      {"AWS::Region", R"("eu-west-1")", "Intrinsic/Ref", false},
      {"AWS::Partition", R"("aws")", "Intrinsic/Ref", false},
      {"AWS::NoValue", "null", "Intrinsic/Ref", false},
      {"Env", R"(Enum["dev","prod"])", "Parameters/Env/AllowedValues", true},
      {"Count", "5", "Parameters/Count/Override", true},
      {"Size", "10", "Parameters/Size/Default", true},
      {"Names", R"(["a","b"])", "Parameters/Names/Default", true},
      {"VpcId", "TDyn(parameter VpcId value unknown|AWS::EC2::VPC::Id)", "Parameters/VpcId", true},
      {"MyBucket", "Ref(MyBucket,Ref)", "", true},
      {"Undeclared", "<none>", "", false},
      {"aws::region", "<none>", "", false},
  };
  for (const auto& c : cases) {
    fx.resolver->set_current_resource(std::string("R"));
    // Sources are stored by resource and path, so each case gets a path of its own; with a shared
    // one, the source left by an earlier row would show up in a later one.
    fx.resolver->set_current_path(std::string("Properties.") + c.name);
    const auto edges_before = fx.resolver->edges().size();
    // Four recognizable numbers, so that the edge check below can tell that the span was passed
    // through.
    auto v = fx.resolver->lookup_ref(c.name, SourceSpan{3, 4, 3, 9});
    EXPECT_EQ(v ? show(*v) : "<none>", c.expected) << c.name;
    const auto& sources = fx.resolver->resolution_sources();
    auto it = sources.find({"R", std::string("Properties.") + c.name});
    EXPECT_EQ(it == sources.end() ? "" : it->second, c.source) << c.name;
    // An ASSERT, since the check below takes the last edge and would read a wrong or absent one if
    // none had been added.
    ASSERT_EQ(fx.resolver->edges().size(), edges_before + (c.edge ? 1 : 0)) << c.name;
    if (c.edge) {
      const auto& e = fx.resolver->edges().back();
      EXPECT_EQ(e.target, c.name);
      EXPECT_EQ(e.kind.tag(), rs::RefKind::Tag::Ref);
      EXPECT_EQ(e.span, (SourceSpan{3, 4, 3, 9}));
    }
  }
  // The Number parameter without override keeps its allowed values as strings.
  Fixture plain(kRefTemplate);
  // The values stay texts here, "1" and "2", whereas a single value of a Number parameter becomes
  // a number: the override "5" gave 5 and the default "10" gave 10 above.
  EXPECT_EQ(show(*plain.resolver->lookup_ref("Count", SourceSpan::none())), R"(Enum["1","2"])");
}

// A pseudo-parameter lookup leaves a source already stored at the path alone, while a parameter
// lookup replaces it. The same path is used throughout so that the second case can be seen to
// overwrite the first.
TEST(RefLookup, SourcesReplaceOrStayAndLoopBindingsComeFirst) {
  Fixture fx(kRefTemplate);
  fx.resolver->set_current_resource(std::string("R"));
  fx.resolver->set_current_path("Properties.P");
  fx.resolver->record_resolution_source("Intrinsic/Sub", false);
  fx.resolver->lookup_ref("AWS::Region", SourceSpan::none());
  EXPECT_EQ(fx.resolver->resolution_sources().at({"R", "Properties.P"}), "Intrinsic/Sub");
  fx.resolver->lookup_ref("Size", SourceSpan::none());
  EXPECT_EQ(fx.resolver->resolution_sources().at({"R", "Properties.P"}), "Parameters/Size/Default");

  // The binding has the name of a declared parameter and hides it: the lookup gives the bound
  // value and adds no edge. Once unbound, the parameter's allowed values are back.
  fx.resolver->bind_loop_variable("Env", rs::ResolvedValue::concrete(Json("bound")));
  const auto edges = fx.resolver->edges().size();
  EXPECT_EQ(show(*fx.resolver->lookup_ref("Env", SourceSpan::none())), R"("bound")");
  EXPECT_EQ(fx.resolver->edges().size(), edges);
  fx.resolver->unbind_loop_variable("Env");
  EXPECT_EQ(show(*fx.resolver->lookup_ref("Env", SourceSpan::none())), R"(Enum["dev","prod"])");
}

// One resolver handles all rows, so its edges and observations pile up and are checked together
// after the loop. The expected edges therefore depend on the order of the rows.
TEST(Dispatch, FormsResolvedHere) {
  Fixture fx(kRefTemplate);
  struct Case {
    const char* prop;
    const char* expected;
  };
  // A stack output's reason names only StackName and OutputName, in that order whatever the
  // template's order, with quotes escaped. Other members are left out, and so is a StackName that
  // does not resolve to a text, which is why OutNone has no detail. An import of 5 likewise loses
  // its name but keeps the String type.
  const std::vector<Case> cases = {
      {"Missing", "Dyn(unknown ref target: Missing)"},
      {"Role", R"(Ref(NotAResource,GetAtt { attr: "Arn" }))"},
      {"ImportS", "TDyn(cross-stack import: shared-vpc|String)"},
      {"ImportN", "TDyn(cross-stack import|String)"},
      {"ImportSub", "TDyn(cross-stack import: teststack-vpc|String)"},
      {"OutOnly", R"(Dyn(cross-stack output: OutputName="Id"))"},
      {"OutAll", R"(Dyn(cross-stack output: StackName="net\"work", OutputName="VpcId"))"},
      {"OutNone", "Dyn(cross-stack output)"},
      {"Macro", "Dyn(macro output)"},
  };
  for (const auto& c : cases) {
    auto v = fx.resolve_in("MyBucket", {"Resources", "MyBucket", "Properties", c.prop},
                           std::string("Properties.") + c.prop);
    EXPECT_EQ(show(*v), c.expected) << c.prop;
  }
  const auto obs = fx.resolver->observations_for("MyBucket");
  using PV = formwork::template_model::model::PathValuePair;
  // Only the Ref to an unknown name is counted as invalid. The GetAtt on NotAResource is not
  // listed here; it leaves an edge instead.
  EXPECT_EQ(obs.invalid_refs, (std::vector<PV>{{"Properties.Missing", "Missing"}}));
  EXPECT_EQ(fx.resolver->invalid_ref_count(), 1u);

  std::vector<std::string> edges;
  for (const auto& e : fx.resolver->edges()) {
    edges.push_back(e.source_path + "->" + e.target + ":" + e.kind.debug_text());
  }
  // References inside arguments are still recorded when the form itself has no known value, with a
  // path that leads to the argument. The failed Ref adds no edge, and neither does the
  // AWS::StackName inside ImportSub.
  EXPECT_EQ(edges, (std::vector<std::string>{
                       R"(Properties.Role->NotAResource:GetAtt { attr: "Arn" })",
                       "Properties.OutNone.StackName->MyBucket:Ref",
                       "Properties.Macro.Fn::Transform.Parameters.P->Env:Ref",
                   }));
}

// The edge's source is whatever id was set as the current resource. In an output the GetAtt edge
// has ".Fn::GetAtt" appended to its path, while the same form in a resource property above is
// recorded at plain "Properties.Role".
TEST(Dispatch, OutputsUseTheirOwnIdAndGetAttPathSuffix) {
  Fixture fx(kRefTemplate);
  fx.resolver->set_current_resource(std::string("__output__Out"));
  fx.resolver->set_current_path("Value");
  fx.resolver->resolve_node(fx.at({"Outputs", "Out", "Value"}));
  // Only the id changes, so the path is still "Value". The Ref to "Nope" becomes an invalid
  // reference of this output and adds no edge, which leaves the total at one.
  fx.resolver->set_current_resource(std::string("__output__Bad"));
  fx.resolver->resolve_node(fx.at({"Outputs", "Bad", "Value"}));

  ASSERT_EQ(fx.resolver->edges().size(), 1u);
  EXPECT_EQ(fx.resolver->edges()[0].source, "__output__Out");
  EXPECT_EQ(fx.resolver->edges()[0].source_path, "Value.Fn::GetAtt");
  EXPECT_EQ(fx.resolver->observations_for("__output__Bad").invalid_refs.size(), 1u);
}

// The three functions give the same unknown value, yet their arguments are still examined: ValueOf
// adds an edge to its parameter Env, and the Ref within Contains adds one to R. RefAll names a
// type and adds none.
TEST(Dispatch, RulesOnlyFunctionsAndDebugLog) {
  const auto ir_text = R"({"Resources": {"R": {"Type": "T", "Properties": {
      "A": {"Fn::RefAll": "AWS::EC2::VPC::Id"},
      "B": {"Fn::ValueOf": ["Env", "Tags"]},
      "C": {"Fn::Contains": [["a"], {"Ref": "R"}]}
  }}}})";
  Fixture fx(ir_text);
  formwork::log::CapturingSink sink;
  for (const char* p : {"A", "B", "C"}) {
    auto v = fx.resolve_in("R", {"Resources", "R", "Properties", p}, std::string("Properties.") + p);
    EXPECT_EQ(show(*v), "Dyn(rules-only function)") << p;
  }
  std::vector<std::string> targets;
  for (const auto& e : fx.resolver->edges()) targets.push_back(e.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"Env", "R"}));
  EXPECT_TRUE(sink.contains(formwork::log::Level::Debug, "template_model::resolver",
                            "Resolve intrinsic RefAll at Properties.A"));
}

// Both the default and the override of Secret contain "hunter2", so one search covers them. The
// sink is created before the fixture, so that records written while the parameters are extracted
// are searched too.
TEST(Logging, ParameterValuesNeverReachTheLog) {
  formwork::log::CapturingSink sink;
  Fixture fx(kRefTemplate, {{"Secret", "hunter2-override"}});
  fx.resolver->set_current_resource(std::string("MyBucket"));
  fx.resolver->set_current_path("Properties.X");
  fx.resolver->lookup_ref("Secret", SourceSpan::none());
  fx.resolver->resolve_node(fx.at({"Resources", "MyBucket"}));
  // Without a record the loop below would pass without having checked anything.
  ASSERT_FALSE(sink.records().empty());
  for (const auto& r : sink.records()) {
    EXPECT_EQ(r.message.find("hunter2"), std::string::npos) << r.message;
  }
}

// ---- mapping lookups ----------------------------------------------------------------------

rs::ResolvedValuePtr text_value(const char* s) { return rs::ResolvedValue::concrete(Json(s)); }
rs::ResolvedValuePtr enum_of(std::vector<rs::ResolvedValuePtr> v) {
  return rs::ResolvedValue::enumeration(std::move(v));
}
// The branch for a true condition comes first, matching the order in which show prints them.
rs::ResolvedValuePtr cond_of(const char* cond, rs::ResolvedValuePtr t, rs::ResolvedValuePtr f) {
  return rs::ResolvedValue::conditional(cond, std::move(t), std::move(f));
}

// A conditional second key is looked up branch by branch, but a conditional first key is not: it
// gives the default, or an unknown value without one. For enumerated keys the default does not
// fill in single missing entries; these stay as unknown variants in their place.
TEST(LookupMapping, KeysOfEveryKind) {
  Fixture fx(kRefTemplate);
  // A node id is meaningful only within its own arena, so the default has to be used with this
  // fixture's resolver.
  const auto def = fx.at({"Defaults", "d"});
  const auto dyn = rs::ResolvedValue::dynamic("x");
  // A key that is not a string is looked up as the empty text. That is why the reason reads
  // "Regions//Size", and why the same key finds "ami-empty" under Ami.
  const auto num = rs::ResolvedValue::concrete(Json(1));
  struct Case {
    const char* label;
    const char* map;
    rs::ResolvedValuePtr first;
    rs::ResolvedValuePtr second;
    bool with_default;
    const char* expected;
  };
  // Two enumerated keys give one flat list with the first key as the outer loop: us-east-1 with
  // Ami and Size, then us-west-2 with Ami and Size, hence ami-e1, s-e1, ami-w2, s-w2. An empty
  // enumeration on either side gives an empty result and not the default.
  const std::vector<Case> cases = {
      {"leaf", "Regions", text_value("us-east-1"), text_value("Ami"), false, R"("ami-e1")"},
      {"intrinsic leaf", "Regions", text_value("us-east-1"), text_value("Fn"), false, R"({"__intrinsic":"Sub"})"},
      {"missing key", "Regions", text_value("us-east-1"), text_value("Nope"), false,
       "Dyn(no mapping entry for Regions/us-east-1/Nope)"},
      {"missing key, default", "Regions", text_value("us-east-1"), text_value("Nope"), true, R"("fallback")"},
      {"numeric first key", "Regions", num, text_value("Size"), false,
       "Dyn(no mapping entry for Regions//Size)"},
      {"numeric key finds the empty key", "Regions", num, text_value("Ami"), false, R"("ami-empty")"},
      {"missing mapping", "Nope", text_value("a"), text_value("b"), false, "Dyn(mapping 'Nope' not found)"},
      {"missing mapping, default", "Nope", text_value("a"), text_value("b"), true, R"("fallback")"},
      {"enum x enum is flat", "Regions", enum_of({text_value("us-east-1"), text_value("us-west-2")}),
       enum_of({text_value("Ami"), text_value("Size")}), true, R"(Enum["ami-e1","s-e1","ami-w2","s-w2"])"},
      {"enum ignores default", "Regions", enum_of({text_value("us-east-1"), text_value("eu-west-1")}), text_value("Ami"), true,
       R"(Enum["ami-e1",Dyn(no mapping entry for Regions/eu-west-1/Ami)])"},
      {"enum second only", "Regions", text_value("us-west-2"), enum_of({text_value("Size"), dyn, text_value("X")}), true,
       R"(Enum["s-w2",Dyn(non-concrete enum key),Dyn(no mapping entry for Regions/us-west-2/X)])"},
      {"non-concrete first variant", "Regions", enum_of({dyn, text_value("us-east-1")}), text_value("Ami"), false,
       R"(Enum[Dyn(non-concrete enum key),"ami-e1"])"},
      {"enum first, dynamic second", "Regions", enum_of({text_value("us-east-1")}), dyn, true,
       "Enum[Dyn(FindInMap with dynamic key2)]"},
      {"enum first, conditional second", "Regions", enum_of({text_value("us-east-1")}),
       cond_of("IsProd", text_value("Ami"), text_value("Nope")), true, R"(Enum[Cond(IsProd?"ami-e1":"fallback")])"},
      {"empty enum first", "Regions", enum_of({}), text_value("Ami"), true, "Enum[]"},
      {"empty enum second", "Regions", text_value("us-east-1"), enum_of({}), true, "Enum[]"},
      {"concrete first, conditional second", "Regions", text_value("us-east-1"),
       cond_of("IsProd", text_value("Ami"), text_value("Size")), false, R"(Cond(IsProd?"ami-e1":"s-e1"))"},
      {"conditional first", "Regions", cond_of("IsProd", text_value("us-east-1"), text_value("us-west-2")), text_value("Ami"), false,
       "Dyn(FindInMap with dynamic keys)"},
      {"conditional first, default", "Regions", cond_of("IsProd", text_value("us-east-1"), text_value("us-west-2")),
       text_value("Ami"), true, R"("fallback")"},
      {"dynamic first, conditional second", "Regions", dyn, cond_of("C", text_value("Ami"), text_value("Size")), false,
       "Cond(C?Dyn(FindInMap with dynamic keys):Dyn(FindInMap with dynamic keys))"},
      {"concrete first, dynamic second", "Regions", text_value("us-east-1"), dyn, false,
       "Dyn(FindInMap with dynamic keys)"},
  };
  formwork::log::CapturingSink sink;
  for (const auto& c : cases) {
    auto v = fx.resolver->lookup_mapping(
        c.map, *c.first, *c.second,
        c.with_default ? std::optional<formwork::template_model::NodeId>(def) : std::nullopt);
    EXPECT_EQ(show(*v), c.expected) << c.label;
  }
  // The missing name may be a parameter's value: the record names the place only.
  const auto records = sink.records_for("template_model::resolver");
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) {
    return r.level == formwork::log::Level::Warn &&
           r.message.starts_with("FindInMap references a non-existent mapping at '");
  }));
  // "Nope" serves as a missing mapping and as a missing key, so neither may be named in a record.
  for (const auto& r : records) EXPECT_EQ(r.message.find("Nope"), std::string::npos) << r.message;
  // The flag belongs to the resolver that ran all the rows, so this covers each of their small
  // products.
  EXPECT_FALSE(fx.resolver->enum_expansion_curtailed());
}

// Builds mapping M with keys k0, k1 and so on at both levels, plus one entry big/leaf of the given
// size. The ordinary leaves are a single character, so tests of the count stay far from the limit
// on text.
std::string big_mapping_template(std::size_t keys, std::size_t leaf_bytes) {
  Json m = Json::object();
  for (std::size_t i = 0; i < keys; ++i) {
    Json second = Json::object();
    for (std::size_t k = 0; k < keys; ++k) second["k" + std::to_string(k)] = "v";
    m["k" + std::to_string(i)] = second;
  }
  m["big"] = Json{{"leaf", std::string(leaf_bytes, 'x')}};
  return Json{{"Mappings", {{"M", m}}}}.dump();
}

// Gives the keys k0 to k(n-1), which match the mapping above, or the same fixed key n times.
rs::ResolvedValuePtr key_enum(std::size_t n, const char* fixed = nullptr) {
  std::vector<rs::ResolvedValuePtr> v;
  for (std::size_t i = 0; i < n; ++i) {
    v.push_back(rs::ResolvedValue::concrete(Json(fixed ? std::string(fixed) : "k" + std::to_string(i))));
  }
  return rs::ResolvedValue::enumeration(std::move(v));
}

TEST(LookupMapping, ProductsCountTowardTheEnumerationCaps) {
  struct Case {
    const char* label;
    std::size_t first;
    std::size_t second;
    std::size_t expected_size;
    bool curtailed;
  };
  // 64 x 64 is exactly 4096, which is still complete. 65 x 64 would be 4160 and is cut to 4096
  // with the flag set, so the flag means that something was dropped and not that the limit was
  // reached. The mapping has 100 keys per level, enough for the largest row.
  const std::vector<Case> cases = {
      {"64 x 64 fits", 64, 64, 4096, false},
      {"65 x 64 is cut", 65, 64, 4096, true},
      {"100 x 100 is cut", 100, 100, 4096, true},
  };
  for (const auto& c : cases) {
    // A fresh resolver for each row, so that the flag can only come from this row's lookup.
    Fixture f(big_mapping_template(100, 16));
    auto v = f.resolver->lookup_mapping("M", *key_enum(c.first), *key_enum(c.second), std::nullopt);
    ASSERT_TRUE(v->is<rs::Enum>()) << c.label;
    EXPECT_EQ(v->as<rs::Enum>()->variants.size(), c.expected_size) << c.label;
    EXPECT_EQ(f.resolver->enum_expansion_curtailed(), c.curtailed) << c.label;
  }

  // Text: twenty 1 MiB leaves stop once 16 MiB are passed.
  Fixture text(big_mapping_template(1, 1 << 20));
  auto v = text.resolver->lookup_mapping("M", *rs::ResolvedValue::concrete(Json("big")),
                                         *key_enum(20, "leaf"), std::nullopt);
  ASSERT_TRUE(v->is<rs::Enum>());
  // Sixteen leaves make exactly 16 MiB, which is not yet past the limit. The seventeenth crosses
  // it and is kept, and the last three are dropped. The variants are identical, so this also shows
  // that repeats are not merged.
  EXPECT_EQ(v->as<rs::Enum>()->variants.size(), 17u);
  EXPECT_TRUE(text.resolver->enum_expansion_curtailed());
}

}  // namespace

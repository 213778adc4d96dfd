// Fn::ForEach expansion under the language-extensions transform: generated entries, placeholder
// forms, collections, defects, the work and text budgets and the nesting limit.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "alloc_counter.hpp"
#include "formwork/template_model/transforms/foreach_expansion.hpp"
#include "model_support.hpp"
#include "resolver_support.hpp"

namespace {

using namespace model_test;
namespace tr = formwork::template_model::transforms;

// The body is the inside of the top-level object, without its outer braces. It goes in as a format
// argument, so its own braces and placeholders such as ${Name} reach the template untouched; only
// the braces of this short pattern need doubling. Tests that pass a different transform name show
// when loops must stay unexpanded.
std::string with_transform(const std::string& body, const std::string& transform = "AWS::LanguageExtensions") {
  return fmt::format(R"({{"Transform": "{}", {}}})", transform, body);
}

struct ExpansionCase {
  const char* name;
  std::string template_text;
  std::vector<std::string> resources;      // expected resource ids, in order
  std::vector<std::string> e0001_messages;  // expected transform defects, in order
};

TEST(ForEachExpansion, GeneratesEntriesAtTheLoopPosition) {
  // Two results need working out. In the nested case, A = x makes the inner collection [{"Ref":
  // "A"}] resolve to the single value x, giving Rxx, then Sx from the next body entry, before A =
  // y starts. In the loop shapes case four loops disappear but three messages remain: D has an
  // empty collection, so its string body brings no defect.
  const std::vector<ExpansionCase> cases = {
      {"two topics between neighbours",
       with_transform(R"("Resources": {"First": {"Type": "AWS::SNS::Topic"},
           "Fn::ForEach::Topics": ["Name", ["A", "B"], {"Topic${Name}": {"Type": "AWS::SNS::Topic"}}],
           "Last": {"Type": "AWS::SNS::Topic"}})"),
       {"First", "TopicA", "TopicB", "Last"},
       {}},
      {"ampersand placeholder keeps letters and digits",
       with_transform(R"("Resources": {"Fn::ForEach::Q": ["Name", ["my-app.2"], {"Q&{Name}": {"Type": "AWS::SQS::Queue"}}]})"),
       {"Qmyapp2"},
       {}},
      {"unresolvable collection gives two placeholder values",
       with_transform(R"("Parameters": {"P": {"Type": "String"}},
           "Resources": {"Fn::ForEach::T": ["N", {"Ref": "P"}, {"T${N}": {"Type": "AWS::SNS::Topic"}}]})"),
       {"TForEachValue0", "TForEachValue1"},
       {}},
      {"list parameter default is split and trimmed",
       with_transform(R"("Parameters": {"P": {"Type": "CommaDelimitedList", "Default": "x, y ,z"}},
           "Resources": {"Fn::ForEach::T": ["N", {"Ref": "P"}, {"T${N}": {"Type": "AWS::SNS::Topic"}}]})"),
       {"Tx", "Ty", "Tz"},
       {}},
      {"mapping list with a computed top-level key takes the longest list",
       with_transform(R"("Mappings": {"M": {"a": {"L": ["p"]}, "b": {"L": ["q", "r"]}}},
           "Resources": {"Fn::ForEach::T": ["N", {"Fn::FindInMap": ["M", {"Ref": "AWS::Region"}, "L"]},
                                          {"T${N}": {"Type": "AWS::SNS::Topic"}}]})"),
       {"Tq", "Tr"},
       {}},
      {"nested loop over the outer identifier iterates once",
       with_transform(R"("Resources": {"Fn::ForEach::O": ["A", ["x", "y"],
           {"Fn::ForEach::I": ["B", [{"Ref": "A"}], {"R${A}${B}": {"Type": "AWS::SNS::Topic"}}],
            "S${A}": {"Type": "AWS::SNS::Topic"}}]})"),
       {"Rxx", "Sx", "Ryy", "Sy"},
       {}},
      {"duplicate generated key: the earlier entry wins",
       with_transform(R"("Resources": {"TopicA": {"Type": "AWS::SNS::Topic"},
           "Fn::ForEach::T": ["Name", ["A", "B"], {"Topic${Name}": {"Type": "AWS::SQS::Queue"}}]})"),
       {"TopicA", "TopicB"},
       {"Error transforming template: Duplicate TopicA while doing transformation"}},
      {"loop shapes are reported and the entry dropped",
       with_transform(R"("Resources": {"Keep": {"Type": "AWS::SNS::Topic"},
           "Fn::ForEach::A": ["N", ["x"]],
           "Fn::ForEach::B": [1, ["x"], {}],
           "Fn::ForEach::C": ["N", ["x"], "body"],
           "Fn::ForEach::D": ["N", [], "body"]})"),
       {"Keep"},
       {"Error transforming template: Fn::ForEach values must be a list of 3 elements",
        "Error transforming template: Fn::ForEach identifier must be a string",
        "Error transforming template: Fn::ForEach output value must be an object"}},
      {"without the transform the loop key stays an ordinary key",
       with_transform(R"("Resources": {"Fn::ForEach::T": ["N", ["A"], {"T${N}": {"Type": "AWS::SNS::Topic"}}]})",
                      "AWS::Serverless-2016-10-31"),
       {"Fn::ForEach::T"},
       {}},
      {"the transform name must match in letter case",
       with_transform(R"("Resources": {"Fn::ForEach::T": ["N", ["A"], {"T${N}": {"Type": "AWS::SNS::Topic"}}]})",
                      "aws::languageextensions"),
       {"Fn::ForEach::T"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = build(c.template_text);
    // A failed build leaves the whole test here, not just this case, because the model is
    // dereferenced below; the trace names the case that stopped it.
    ASSERT_TRUE(m);
    // Comparing whole vectors checks order as well as content, so generated entries have to sit
    // where the loop key stood, between First and Last in the first case.
    EXPECT_EQ(resource_ids(*m), c.resources);
    // An empty expected list is a check too: the case then has to produce no E0001 defect at all.
    EXPECT_EQ(defect_messages(*m, "E0001"), c.e0001_messages);
  }
}

TEST(ForEachExpansion, SubstitutesValuesAndLeavesLiteralsAndOtherSubs) {
  // One value, my-app.2, is used in both placeholder forms. The key uses &{Name}, which drops the
  // hyphen and the dot and gives Qmyapp2, while the ${Name} uses in the properties keep the text
  // whole.
  auto m = build(with_transform(R"("Resources": {
      "Fn::ForEach::Q": ["Name", ["my-app.2"], {"Q&{Name}": {"Type": "AWS::SQS::Queue",
          "Properties": {"QueueName": "${Name}", "Bound": {"Ref": "Name"}, "Other": {"Ref": "AWS::Region"},
                         "Att": {"Fn::GetAtt": ["Res${Name}", "Arn"]}}}}],
      "Plain": {"Type": "AWS::SNS::Topic", "Properties": {
          "Literal": {"Fn::Sub": "plain-${!Literal}"},
          "Region": {"Fn::Sub": "in-${AWS::Region}"}}}})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(property_json(*m, "Qmyapp2", "QueueName"), Json("my-app.2"));
  // A Ref to the loop identifier becomes the bound value itself. The Ref checked next names no
  // identifier, so it survives expansion and resolves as an ordinary reference to the region.
  EXPECT_EQ(property_json(*m, "Qmyapp2", "Bound"), Json("my-app.2"));
  EXPECT_EQ(property_json(*m, "Qmyapp2", "Other"), Json("us-east-1"));
  // The only placeholder in this Sub is the escaped ${!Literal}, so the expected result is plain
  // text with the exclamation mark gone.
  EXPECT_EQ(property_json(*m, "Plain", "Literal"), Json("plain-${Literal}"));
  // A Sub with a real placeholder stays a Sub and resolves as one.
  EXPECT_EQ(property_json(*m, "Plain", "Region"), Json("in-us-east-1"));
  // The GetAtt target is substituted, and its edge names the generated resource.
  bool found = false;
  // The edge target keeps its punctuation because the GetAtt uses the ${Name} form. Nothing in the
  // template declares Resmy-app.2, so the edge has to come from the substituted text alone.
  for (const auto& e : m->reference_graph.edges()) found = found || (e.source == "Qmyapp2" && e.target == "Resmy-app.2");
  EXPECT_TRUE(found);
}

TEST(ForEachExpansion, SubstitutionAppliesBindingsInIdentifierOrder) {
  // ${A} first becomes ${B}-x, and B then turns that into b-x. &{A} inserts the same text with
  // only letters and digits kept, which is Bx, so no placeholder is left for B to replace. ${C}
  // has no binding and stays as written.
  const tr::Bindings b{{"A", "${B}-x"}, {"B", "b"}};
  // The text inserted for A is itself subject to B, which comes later in byte order.
  EXPECT_EQ(tr::substitute_string("${A}/&{A}/${C}", b), "b-x/Bx/${C}");
  EXPECT_EQ(tr::substitute_string("no placeholders", b), "no placeholders");
  EXPECT_EQ(tr::substitute_string("${A}", {}), "${A}");
  // Growth through bindings that insert placeholders of later bindings stops at the cap.
  tr::Bindings grow;
  // Each letter from a to l expands to four copies of the placeholder for the next one. After nine
  // letters the text is 4^9 placeholders of four bytes, exactly 1 MiB, so the tenth would pass the
  // cap; without a cap all twelve would reach 64 MiB.
  for (char c = 'a'; c <= 'l'; ++c) {
    // The sum c + 1 is an int, so it needs the cast back to char before it can be appended as a
    // letter.
    std::string next = std::string("${") + static_cast<char>(c + 1) + "}";
    grow[std::string(1, c)] = next + next + next + next;
  }
  bool overflow = false;
  const std::string out = tr::substitute_string("${a}", grow, 1 << 20, &overflow);
  EXPECT_TRUE(overflow);
  EXPECT_LE(out.size(), std::size_t{1} << 20);
}

TEST(ForEachExpansion, BudgetStopsOnceAndKeepsLaterSectionsAsWritten) {
  std::string values;
  // The same 400 values feed both the outer and the inner loop, which asks for 400 x 400 = 160,000
  // inner iterations against the work limit of 100,000. Lowering the count to 300 would give only
  // 90,000.
  for (int i = 0; i < 400; ++i) values += fmt::format("{}\"v{}\"", i ? "," : "", i);
  const std::string text = with_transform(fmt::format(
      R"("Conditions": {{"Fn::ForEach::C": ["X", ["a"], {{"Is${{X}}": {{"Fn::Equals": ["${{X}}", "a"]}}}}]}},
         "Resources": {{"Fn::ForEach::O": ["A", [{0}], {{"Fn::ForEach::I": ["B", [{0}],
                         {{"R${{A}}${{B}}": {{"Type": "AWS::SNS::Topic"}}}}]}}]}},
         "Outputs": {{"Fn::ForEach::Out": ["X", ["a"], {{"O${{X}}": {{"Value": "v"}}}}]}})",
      values));
  auto m = build(text);
  ASSERT_TRUE(m);
  // Comparing with a one-element list proves that the defect is reported once, although the
  // Outputs section after it holds a loop as well.
  EXPECT_EQ(defect_messages(*m, "E0001"),
            std::vector<std::string>{"Error transforming template: Fn::ForEach expansion budget exceeded "
                                     "(deterministic work limit: 100000); no partial transformed section was applied"});
  // Conditions were expanded before the budget ran out; Resources and Outputs stay as written.
  EXPECT_TRUE(m->condition_model().conditions().contains("Isa"));
  EXPECT_EQ(resource_ids(*m), std::vector<std::string>{"Fn::ForEach::O"});
  // The loop key kept in Resources has a list as its value and so no Type to read. The entry must
  // exist with an empty type and must not set off E3001 as a follow-on defect.
  EXPECT_TRUE(m->resources.find("Fn::ForEach::O")->resource_type.empty());
  EXPECT_TRUE(defect_messages(*m, "E3001").empty());
  // Had this section been expanded, the loop key would be gone and an output named Oa would stand
  // in its place.
  EXPECT_NE(m->outputs.find("Fn::ForEach::Out"), nullptr);
}

TEST(ForEachExpansion, NestedLoopsProducingHugeTextStopAtTheTextBudget) {
  // 100 x 100 iterations over a 1 MiB string would produce about 10 GiB.
  std::string values;
  for (int i = 0; i < 100; ++i) values += fmt::format("{}\"v{}\"", i ? "," : "", i);
  const std::string big(1 << 20, 'x');
  const std::string text = with_transform(fmt::format(
      R"("Resources": {{"Fn::ForEach::O": ["A", [{0}], {{"Fn::ForEach::I": ["B", [{0}],
           {{"R${{A}}${{B}}": {{"Type": "AWS::SNS::Topic", "Properties": {{"Body": "{1}${{A}}${{B}}"}}}}}}]}}]}})",
      values, big));
  // The peak is reset and the baseline read only after the template text exists, so the 1 MiB
  // string and its copy in the text are not charged to the build. Moving either call below the
  // build would make the measurement meaningless.
  fw_test_alloc::reset_peak();
  const long long before = fw_test_alloc::live_bytes();
  auto m = build(text);
  ASSERT_TRUE(m);
  // The bound covers parsing, expansion and the model together. It leaves room for ordinary
  // working copies yet lies far below the 10 GiB that full expansion would need.
  EXPECT_LT(fw_test_alloc::peak_bytes() - before, 400LL << 20);
  EXPECT_EQ(defect_messages(*m, "E0001").size(), 1u);
  EXPECT_EQ(resource_ids(*m), std::vector<std::string>{"Fn::ForEach::O"});
}

TEST(ForEachExpansion, DepthLimitStopsOnceAndKeepsTheSectionAsWritten) {
  // Built directly (the readers' own nesting limits stop such a text earlier).
  std::string deep = "\"leaf\"";
  // 600 nested lists lie clearly beyond the expansion limit of 512, so the result does not hinge
  // on whether the enclosing objects count as levels.
  for (int i = 0; i < 600; ++i) deep = "[" + deep + "]";
  const std::string text = fmt::format(
      R"({{"Conditions": {{"Fn::ForEach::C": ["X", ["a"], {{"Is${{X}}": {{"Fn::Equals": ["${{X}}", "a"]}}}}]}},
          "Resources": {{"Fn::ForEach::T": ["N", ["A"], {{"T${{N}}": {{"Type": "X", "Properties": {{"P": {}}}}}}}]}}}})",
      deep);
  auto ir = resolver_test::build_ir(text);
  // Both section nodes are noted before the expansion, since the call changes the IR in place and
  // the old values could not be read afterwards.
  const auto resources_before = ir.arena.get(ir.resources).node;
  const auto conditions_before = ir.arena.get(ir.conditions).node;
  const auto defects = tr::expand_foreach_sections(ir);
  ASSERT_EQ(defects.size(), 1u);
  EXPECT_EQ(defects[0].rule_id, "E0001");
  EXPECT_EQ(defects[0].message,
            "Error transforming template: Fn::ForEach expansion depth exceeds the deterministic limit of 512; no "
            "partial transformed section was applied");
  // An unchanged node shows that the failed section was never swapped for a partly expanded one.
  // Conditions must have a new node, because that section was finished before the depth limit was
  // hit.
  EXPECT_EQ(ir.arena.get(ir.resources).node, resources_before);
  EXPECT_NE(ir.arena.get(ir.conditions).node, conditions_before);
}

TEST(ForEachExpansion, GetAttObjectsAndCollectionsOfMixedElements) {
  // With N = A the string form becomes ABucket.Arn.Deep and is split at the first dot only, so the
  // attribute keeps its own dot. NoDot has nothing to split and must still expand without a
  // defect.
  auto ir = resolver_test::build_ir(R"({"Parameters": {}, "Resources": {
      "Fn::ForEach::T": ["N", ["A"], {"T${N}": {"Type": "X", "Properties": {
          "Dotted": {"Fn::GetAtt": "${N}Bucket.Arn.Deep"},
          "NoDot": {"Fn::GetAtt": "${N}Bucket"}}}}]}})");
  const auto defects = tr::expand_foreach_sections(ir);
  EXPECT_TRUE(defects.empty());
  const auto props = resolver_test::node_at(ir.arena, ir.resources, {"TA", "Properties"});
  ASSERT_NE(props, formwork::template_model::NO_NODE);
  const auto dotted = resolver_test::node_at(ir.arena, props, {"Dotted"});
  const auto* fn = ir.arena.node(dotted).as_intrinsic();
  ASSERT_NE(fn, nullptr);
  const auto* ga = fn->get_if<formwork::template_model::IntrinsicFn::GetAtt>();
  ASSERT_NE(ga, nullptr);
  EXPECT_EQ(ga->resource, "ABucket");
  EXPECT_EQ(ga->attribute, "Arn.Deep");

  auto ir2 = resolver_test::build_ir(R"({"Resources": {"L": [1, "s${X}", true, {"Ref": "X"}, {"Ref": "Y"}]}})");
  const auto list = resolver_test::node_at(ir2.arena, ir2.resources, {"L"});
  const tr::Bindings b{{"X", "x"}};
  // Elements that give no string get a placeholder numbered by their position in the list, not by
  // a running count: true at index 2 gives ForEachValue2 and the unbound Y at index 4 gives
  // ForEachValue4. The number 1 is usable as text.
  EXPECT_EQ(tr::resolve_collection(ir2.arena, list, b, formwork::template_model::NO_NODE,
                                   formwork::template_model::NO_NODE),
            (std::vector<std::string>{"1", "sx", "ForEachValue2", "x", "ForEachValue4"}));
}

#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
// Debug and AddressSanitizer builds use much larger stack frames, so the tight 512 KiB bound
// applies only to optimised builds without the sanitizer.
constexpr std::size_t kSmallStack = std::size_t{8} << 20;
#else
constexpr std::size_t kSmallStack = std::size_t{512} << 10;
#endif

TEST(ForEachExpansion, DeepestAcceptedLoopBodyBuildsOnASmallStack) {
  // Nesting close to the YAML reader's limit, inside a loop body, with the model build
  // (expansion and resolution) on a 512 KiB stack.
  const std::string yaml = "Transform: AWS::LanguageExtensions\nResources:\n  Fn::ForEach::T:\n    - N\n    - [a, b]\n"
                           "    - T${N}:\n        Type: AWS::SNS::Topic\n        Properties:\n          P: " +
                           std::string(495, '[') + "\"${N}\"" + std::string(495, ']') + "\n";
  bool built = false;
  std::vector<std::string> ids;
  // pthread_create accepts only a plain function pointer and one void pointer, so the work with
  // its captures is wrapped here and its address is handed over. The results are stored in locals
  // and checked on the main thread after the join.
  std::function<void()> task = [&] {
    auto m = tm::model::SemanticModel::parse(yaml);
    built = m.ok();
    if (built) ids = resource_ids(**m);
  };
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // The stack size has to be set on the attributes before the thread is created; it cannot be
  // changed for a running thread.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr,
                [](void* p) -> void* {
                  (*static_cast<std::function<void()>*>(p))();
                  return nullptr;
                },
                &task),
            0);
  // The join must come before built and ids are read, and before task goes out of scope, because
  // the thread uses all three through references. A stack overflow would end the whole process
  // rather than fail an expectation.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(built);
  EXPECT_EQ(ids, (std::vector<std::string>{"Ta", "Tb"}));
}

}  // namespace

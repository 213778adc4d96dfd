// Texts joined or substituted from values that conditions choose: the alternatives of such a
// value are the text of each choice of branches with its scenario (an item whose branch is
// AWS::NoValue left out of a joined list, a condition decided once on every way, choices the
// conditions rule out dropped, unknown parts kept as the partly known reading shows them). Past
// the choices listed one by one, a text of known pieces is kept as its pieces (listed again, and
// measured, from them); a value of other pieces with more choices than one value may have is
// read without them, with the budget recorded.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/made_texts.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/resolver/text_pieces.hpp"
#include "formwork/template_model/resolver/utf8.hpp"
#include "queries_support.hpp"

namespace {

namespace tm = formwork::template_model::model;
namespace resolved = formwork::template_model::resolver;
namespace budget = formwork::template_model::budget;
using queries_test::build_model;

constexpr std::string_view kJoinedTemplate = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod]}
  Name: {Type: String}
Conditions:
  C: !Equals [!Ref Env, prod]
  NotC: !Not [!Condition C]
  D: !Equals [!Ref Name, x]
Resources:
  B:
    Type: AWS::S3::Bucket
  R:
    Type: T
    Properties:
      Plain: !Join ['', [a, b]]
      Item: !Join ['.', [t3, !If [C, micro, bogus]]]
      Removed: !Join ['-', [a, !If [C, !Ref AWS::NoValue, b], c]]
      Nested: !Join ['', [!If [C, !If [D, x, y], z], !If [C, '1', !Ref AWS::NoValue]]]
      Same: !Join ['', [!If [C, a, b], !If [C, c, d]]]
      RuledOut: !Join ['', [!If [C, a, b], !If [NotC, c, d]]]
      Partition: !Join ['', [!If [C, arn:aws-us-gov, arn:aws], ':s3:::', !Ref B]]
      WholeList: !Join [',', !If [C, [a, !If [D, b, c]], [d]]]
      Enclosed: !If [C, !Join ['', [!If [C, a, b], x]], y]
      SubVariable: !Sub ['${A}-x', {A: !If [C, a, b]}]
      SubWithReference: !Sub ['${Name}-${A}', {A: !If [C, a, b]}]
      SubTwice: !Sub ['${A}${A}', {A: !If [C, a, b]}]
      SubUnused: !Sub ['x', {A: !If [C, a, b]}]
      SubInJoin: !Join ['/', [!Sub ['${A}', {A: !If [D, p, q]}], z]]
)";

std::string shown(const resolved::ResolvedValuePtr& v) {
  if (v == nullptr) return "(absent)";
  if (const auto* c = v->as<resolved::Concrete>()) return c->value().dump();
  if (const auto* d = v->as<resolved::Dynamic>()) return "Dyn(" + d->reason + ")";
  return std::string(resolved::value_kind_name(v->kind()));
}

// "value scenario" of each alternative, scenario as "name=truth;" pairs.
std::set<std::string> alternative_lines(const tm::SemanticModel& m, std::string_view path) {
  std::set<std::string> out;
  for (const auto& a : tm::value_alternatives(m, "R", path)) {
    std::string line = shown(a.value) + " ";
    for (const auto& [name, truth] : a.scenario.entries()) line += name + (truth ? "=true;" : "=false;");
    out.insert(line);
  }
  return out;
}

TEST(JoinedAlternatives, EachChoiceOfBranchesGivesItsText) {
  const auto m = build_model(kJoinedTemplate);
  ASSERT_TRUE(m);
  struct JoinedCase {
    const char* path;
    std::set<std::string> expected;
  };
  const JoinedCase cases[] = {
      {"Plain", {R"("ab" )"}},
      {"Item", {R"("t3.micro" C=true;)", R"("t3.bogus" C=false;)"}},
      {"Removed", {R"("a-c" C=true;)", R"("a-b-c" C=false;)"}},
      {"Nested", {R"("x1" C=true;D=true;)", R"("y1" C=true;D=false;)", R"("z" C=false;)"}},
      {"Same", {R"("ac" C=true;)", R"("bd" C=false;)"}},
      {"RuledOut", {R"("ad" C=true;NotC=false;)", R"("bc" C=false;NotC=true;)"}},
      {"Partition",
       {"Dyn(Join:arn:aws-us-gov:s3:::{ref:B}) C=true;", "Dyn(Join:arn:aws:s3:::{ref:B}) C=false;"}},
      {"WholeList", {R"("a,b" C=true;D=true;)", R"("a,c" C=true;D=false;)", R"("d" C=false;)"}},
      {"Enclosed", {R"("ax" C=true;)", R"("y" C=false;)"}},
      {"SubVariable", {R"("a-x" C=true;)", R"("b-x" C=false;)"}},
      {"SubWithReference", {"Dyn(Sub:${Name}-a) C=true;", "Dyn(Sub:${Name}-b) C=false;"}},
      {"SubTwice", {R"("aa" C=true;)", R"("bb" C=false;)"}},
      // A variable the template never uses chooses nothing.
      {"SubUnused", {"Dyn(Sub:x) "}},
      {"SubInJoin", {R"("p/z" D=true;)", R"("q/z" D=false;)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(alternative_lines(*m, c.path), c.expected) << c.path;
  EXPECT_TRUE(m->budget_tracker->recorded().empty());
}

// One Fn::Join over n items, each chosen by a condition of its own on a parameter of its own;
// with `unknown`, each false branch is a parameter's value instead of a known text.
std::string join_of_chosen_items(std::size_t n, bool unknown = false) {
  std::string parameters;
  std::string conditions;
  std::string items;
  for (std::size_t i = 0; i < n; ++i) {
    parameters += fmt::format("  P{}: {{Type: String}}\n", i);
    conditions += fmt::format("  C{0}: !Equals [!Ref P{0}, v]\n", i);
    items += fmt::format("{}!If [C{}, a, {}]", i == 0 ? "" : ", ", i, unknown ? fmt::format("!Ref P{}", i) : "b");
  }
  return "Parameters:\n" + parameters + "Conditions:\n" + conditions +
         "Resources:\n  R:\n    Type: T\n    Properties:\n      Joined: !Join ['', [" + items + "]]\n";
}

TEST(JoinedAlternatives, KnownPiecesPastTheListedChoicesAreKeptAsPiecesOthersReadWithoutChoicesPastTheLimit) {
  struct LimitCase {
    std::size_t items;
    bool unknown;
    std::size_t alternatives;
    bool pieces;
    bool recorded;
  };
  const LimitCase cases[] = {
      // Up to 64 choices each gives its text.
      {3, false, 8, false, false},
      {6, false, resolved::LISTED_TEXT_CHOICES, false, false},
      // Past them a text of known pieces is one value that keeps its pieces, however many.
      {7, false, 1, true, false},
      {40, false, 1, true, false},
      // Pieces only deployment knows are listed up to the limit of one value (2^12), then read
      // without their choices, the budget recorded.
      {12, true, tm::VALUE_ALTERNATIVE_LIMIT, false, false},
      {13, true, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} items, unknown {}", c.items, c.unknown));
    const auto m = build_model(join_of_chosen_items(c.items, c.unknown));
    ASSERT_TRUE(m);
    const auto alternatives = tm::value_alternatives(*m, "R", "Joined");
    EXPECT_EQ(alternatives.size(), c.alternatives);
    EXPECT_EQ(resolved::text_pieces_of(tm::resolve_deep(*m, "R", "Joined")) != nullptr, c.pieces);
    const auto recorded = m->budget_tracker->recorded();
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), budget::BudgetKind::ScenarioCombinationsPerValue) == 1,
              c.recorded);
  }
}

// Seven conditions give 128 choices: the texts are kept as pieces. Each choice's text, listed
// from the pieces, is the text the functions give for that choice (written out here by hand:
// literal escapes, a variable used twice, numbers and booleans as their JSON text, a text that
// looks like a placeholder, fixed items and variables).
constexpr std::string_view kPiecedTemplate = R"(
Parameters:
  P0: {Type: String}
  P1: {Type: String}
  P2: {Type: String}
  P3: {Type: String}
  P4: {Type: String}
  P5: {Type: String}
  P6: {Type: String}
Conditions:
  C0: !Equals [!Ref P0, v]
  C1: !Equals [!Ref P1, v]
  C2: !Equals [!Ref P2, v]
  C3: !Equals [!Ref P3, v]
  C4: !Equals [!Ref P4, v]
  C5: !Equals [!Ref P5, v]
  C6: !Equals [!Ref P6, v]
Resources:
  R:
    Type: T
    Properties:
      Joined: !Join ['--', [x, !If [C0, a, bb], !If [C1, c, ''], y, !If [C2, e, f], !If [C3, g, h], !If [C4, i, j], !If [C5, k, l], !If [C6, m, n], z]]
      Substituted: !Sub
        - '${!Lit}${A}/${B}${A}.${C}:${D}${E}${F}${G}${H}${Fixed}'
        - A: !If [C0, a, bb]
          B: !If [C1, 12, 'q']
          C: !If [C2, true, 'r']
          D: !If [C3, 's', 't']
          E: !If [C4, 'u', 'w']
          F: !If [C5, 'ä', 'ö']
          G: !If [C6, '}', '${X}']
          H: !If [C0, !If [C1, 'h1', 'h2'], 'h3']
          Fixed: 7
)";

// The text the tree of listed texts gives under one assignment ("" past a missing branch).
std::string chosen_text(const resolved::ResolvedValuePtr& v, unsigned bits) {
  const resolved::ResolvedValuePtr* at = &v;
  while (const auto* c = (*at)->as<resolved::Conditional>()) {
    const unsigned k = static_cast<unsigned>(c->condition[1] - '0');
    at = (bits >> k) & 1U ? &c->if_true : &c->if_false;
  }
  const auto* text = (*at)->as<resolved::Concrete>();
  return text != nullptr && text->value().is_string() ? text->value().get<std::string>() : "(not a text)";
}

TEST(JoinedAlternatives, PiecesListEachChoiceAsTheFunctionGivesIt) {
  const auto m = build_model(kPiecedTemplate);
  ASSERT_TRUE(m);
  const auto pick = [](unsigned bits, unsigned k, const char* t, const char* f) { return (bits >> k) & 1U ? t : f; };
  struct PiecedCase {
    const char* path;
    std::string (*expected)(unsigned bits, decltype(pick)& choose);
  };
  const PiecedCase cases[] = {
      {"Joined",
       [](unsigned b, decltype(pick)& p) {
         return fmt::format("x--{}--{}--y--{}--{}--{}--{}--{}--z", p(b, 0, "a", "bb"), p(b, 1, "c", ""),
                            p(b, 2, "e", "f"), p(b, 3, "g", "h"), p(b, 4, "i", "j"), p(b, 5, "k", "l"),
                            p(b, 6, "m", "n"));
       }},
      {"Substituted",
       [](unsigned b, decltype(pick)& p) {
         const std::string a = p(b, 0, "a", "bb");
         const std::string h = (b & 1U) != 0 ? p(b, 1, "h1", "h2") : "h3";
         return "${Lit}" + a + "/" + p(b, 1, "12", "q") + a + "." + p(b, 2, "true", "r") + ":" + p(b, 3, "s", "t") +
                p(b, 4, "u", "w") + p(b, 5, "ä", "ö") + p(b, 6, "}", "${X}") + h + "7";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto value = tm::resolve_deep(*m, "R", c.path);
    const auto* pieces = resolved::text_pieces_of(value);
    ASSERT_NE(pieces, nullptr);
    const auto listed = resolved::texts_per_choice(*pieces, resolved::MAX_BRANCH_CHOICES);
    ASSERT_NE(listed, nullptr);
    std::uint64_t shortest = UINT64_MAX;
    std::uint64_t longest = 0;
    for (unsigned bits = 0; bits < 128; ++bits) {
      const std::string expected = c.expected(bits, pick);
      EXPECT_EQ(chosen_text(listed, bits), expected) << bits;
      const std::uint64_t length = resolved::utf8::count_chars(expected);
      shortest = std::min(shortest, length);
      longest = std::max(longest, length);
    }
    // The bounds measured from the pieces are those of the texts (characters, not bytes).
    const auto bounds = tm::estimated_string_length_bounds(*m, "R", c.path);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->shortest, shortest);
    EXPECT_EQ(bounds->longest, longest);
  }
  EXPECT_TRUE(m->budget_tracker->recorded().empty());
}

// Pieces that test one condition are measured together: two pieces on C0 are 5 characters
// together in either branch (each on its own would give 2 to 8), and the enclosing Fn::If has
// decided C9 for the joined text inside it (its false branch would add 9 characters).
TEST(JoinedAlternatives, PiecesOnOneConditionAreMeasuredTogether) {
  std::string conditions;
  std::string parameters;
  for (int i = 0; i < 10; ++i) {
    parameters += fmt::format("  P{}: {{Type: String}}\n", i);
    conditions += fmt::format("  C{0}: !Equals [!Ref P{0}, v]\n", i);
  }
  const std::string text = "Parameters:\n" + parameters + "Conditions:\n" + conditions + R"(Resources:
  R:
    Type: T
    Properties:
      Shared: !Join ['', [!If [C0, aaaa, b], !If [C0, c, dddd], !If [C1, e, f], !If [C2, g, h], !If [C3, i, j], !If [C4, k, l], !If [C5, m, n], !If [C6, o, p]]]
      Decided: !If [C9, !Join ['', [!If [C9, a, bbbbbbbbbb], !If [C1, e, ff], !If [C2, g, h], !If [C3, i, j], !If [C4, k, l], !If [C5, m, n], !If [C6, o, p], !If [C7, q, r], !If [C8, s, t]]], xyz]
)";
  const auto m = build_model(text);
  ASSERT_TRUE(m);
  struct BoundsCase {
    const char* path;
    std::uint64_t shortest;
    std::uint64_t longest;
  };
  const BoundsCase cases[] = {{"Shared", 11, 11}, {"Decided", 3, 10}};
  for (const auto& c : cases) {
    const auto bounds = tm::estimated_string_length_bounds(*m, "R", c.path);
    ASSERT_TRUE(bounds) << c.path;
    EXPECT_EQ(bounds->shortest, c.shortest) << c.path;
    EXPECT_EQ(bounds->longest, c.longest) << c.path;
  }
}

// The texts a function makes inside the template's own Fn::If are read one written Fn::If at a
// time: each made text at the written branch that holds it, under that branch's condition and
// its own choices; a text written in a branch is the template's, not a made one, and a choice
// the conditions rule out gives none.
TEST(JoinedAlternatives, MadeTextsKeepTheWrittenBranchesAroundThem) {
  const auto m = build_model(R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod]}
  Name: {Type: String}
Conditions:
  C: !Equals [!Ref Env, prod]
  NotC: !Not [!Condition C]
  D: !Equals [!Ref Name, x]
Resources:
  R:
    Type: T
    Properties:
      A: !If [C, !Join ['', [!If [D, x, y], '-', !If [NotC, never, z]]], written]
      B: !If [C, !If [D, !Sub ['${V}!', {V: !If [NotC, never, p]}], q], r]
)");
  ASSERT_TRUE(m);
  std::vector<std::string> got;
  for (const auto& made : tm::made_texts_in_branches(*m)) {
    std::string scenario;
    for (const auto& [name, truth] : made.scenario.entries()) scenario += fmt::format("{}={};", name, truth);
    got.push_back(fmt::format("{} {} {} {}", made.logical_id, made.path, *made.text, scenario));
  }
  const std::vector<std::string> expected = {
      "R Properties.A.Fn::If.1 x-z C=true;D=true;NotC=false;",
      "R Properties.A.Fn::If.1 y-z C=true;D=false;NotC=false;",
      "R Properties.B.Fn::If.1.Fn::If.1 p! C=true;D=true;NotC=false;",
  };
  EXPECT_EQ(got, expected);
}

}  // namespace

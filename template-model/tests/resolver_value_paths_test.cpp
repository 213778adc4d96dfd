// The resolver's path table: a path made by extending another answers the same id as the
// whole text interned at once, renders back to its text, and is found by its text; texts that
// differ never share an id, whatever dots the keys hold.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formwork/template_model/resolver/value_paths.hpp"

namespace {

using formwork::template_model::resolver::ValueNodeTable;
using formwork::template_model::resolver::ValuePathId;
using formwork::template_model::resolver::ValuePathTable;

struct PathCase {
  const char* base;
  std::vector<const char*> suffixes;  // appended in turn
  const char* text;                   // the whole text
};

TEST(ValuePaths, ExtendedPathsMatchTheirWholeText) {
  const PathCase cases[] = {
      {"", {}, ""},
      {"Properties", {".Tags", ".0", ".Value"}, "Properties.Tags.0.Value"},
      {"Properties", {".a.b", ".c"}, "Properties.a.b.c"},  // a key holding a dot
      {"Properties.a", {".b.c"}, "Properties.a.b.c"},
      {"Prop", {"erties", ".x"}, "Properties.x"},  // a suffix that lengthens the last segment
      {"", {".lead"}, ".lead"},
      {"Properties", {".", ".", "x"}, "Properties..x"},
      {"Properties", {".Fn::If.1", ".Fn::Sub"}, "Properties.Fn::If.1.Fn::Sub"},
      {"Rules/R/Assertions/0/Assert", {".Fn::Equals", ".0"}, "Rules/R/Assertions/0/Assert.Fn::Equals.0"},
      {"trailing", {"."}, "trailing."},
  };
  ValuePathTable table;
  std::set<ValuePathId> ids;
  std::set<std::string> texts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ValuePathId id = table.intern(c.base);
    for (const char* s : c.suffixes) id = table.extend(id, s);
    EXPECT_EQ(table.render(id), c.text);
    EXPECT_EQ(table.intern(c.text), id);
    EXPECT_EQ(table.find(c.text), id);
    if (texts.insert(c.text).second) {
      EXPECT_TRUE(ids.insert(id).second) << "another text already has this id";
    } else {
      EXPECT_TRUE(ids.count(id) != 0);
    }
  }
  EXPECT_EQ(table.find("Properties.Tags.0"), table.intern("Properties.Tags.0"));
  EXPECT_EQ(table.find("Properties.Nope"), std::nullopt);
  EXPECT_EQ(table.find("Properties.Tags.0.Value."), std::nullopt);
}

TEST(ValuePaths, ValueNodesAreFoundByItemAndText) {
  auto table = std::make_shared<ValuePathTable>();
  ValueNodeTable nodes(table);
  nodes.insert_or_assign("A", table->intern("Properties.x.y"), 7);
  nodes.insert_or_assign("B", table->intern("Properties.x.y"), 8);
  nodes.insert_or_assign("A", table->extend(table->intern("Properties"), ".x.y"), 9);  // same text: replaced
  EXPECT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes.at({"A", "Properties.x.y"}), 9u);
  EXPECT_EQ(nodes.at({"B", "Properties.x.y"}), 8u);
  EXPECT_EQ(nodes.count({"C", "Properties.x.y"}), 0u);
  EXPECT_EQ(nodes.count({"A", "Properties.x"}), 0u);
  EXPECT_EQ(nodes.find("A", "Properties.x.z"), nullptr);
}

}  // namespace

#include <gtest/gtest.h>

#include "formwork/common/fault.hpp"
#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::resolver {
namespace {

TEST(ValuesRefKind, DebugText) {
  const struct {
    RefKind kind;
    const char* text;
  } cases[] = {
      {RefKind::ref(), "Ref"},
      {RefKind::depends_on(), "DependsOn"},
      {RefKind::get_att("Arn"), R"(GetAtt { attr: "Arn" })"},
      {RefKind::sub("AWS::Region"), R"(Sub { var: "AWS::Region" })"},
      {RefKind::sub("a\"b\\c"), R"(Sub { var: "a\"b\\c" })"},
      {RefKind::get_att(std::string("t\tn\nr\rz\0", 8)), R"(GetAtt { attr: "t\tn\nr\rz\0" })"},
      {RefKind::get_att("x\x01y\x7f"), R"(GetAtt { attr: "x\u{1}y\u{7f}" })"},
      {RefKind::get_att("caf\xc3\xa9"), "GetAtt { attr: \"caf\xc3\xa9\" }"},
      {RefKind::get_att("\xc2\x85"), R"(GetAtt { attr: "\u{85}" })"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.kind.debug_text(), c.text);
}

TEST(ValuesResolvedValue, CopiesShareImmutableChildrenAndOutliveTheOriginal) {
  // A deep Conditional chain: copying the top value keeps the structure, and the copy
  // stays intact after the original is dropped.
  ResolvedValuePtr v = ResolvedValue::concrete(Json::parse(R"({"b":1,"a":[1,2]})"));
  for (int i = 0; i < 300; ++i) {
    v = ResolvedValue::conditional("C" + std::to_string(i), v, ResolvedValue::dynamic("d"));
  }
  auto copy = std::make_shared<const ResolvedValue>(*v);
  v.reset();
  const ResolvedValue* cur = copy.get();
  int depth = 0;
  while (const auto* c = cur->as<Conditional>()) {
    EXPECT_EQ(c->condition, "C" + std::to_string(299 - depth));
    cur = c->if_true.get();
    ++depth;
  }
  EXPECT_EQ(depth, 300);
  ASSERT_EQ(cur->kind(), ValueKind::Concrete);
  EXPECT_EQ(cur->as<Concrete>()->value().dump(), R"({"b":1,"a":[1,2]})");

  const auto empty = ResolvedValue::enumeration({});
  const ResolvedValue empty_copy = *empty;
  EXPECT_TRUE(empty_copy.as<Enum>()->variants.empty());
}

TEST(ValuesResolvedValue, NullChildrenAreRejected) {
  EXPECT_THROW(ResolvedValue::list({nullptr}), InternalFault);
  EXPECT_THROW(ResolvedValue::conditional("C", ResolvedValue::dynamic("x"), nullptr), InternalFault);
  EXPECT_THROW(ResolvedValue::map({MapEntry{"K", nullptr}}), InternalFault);
  EXPECT_THROW(ResolvedValue::concrete(JsonPtr{}), InternalFault);
}

}  // namespace
}  // namespace formwork::template_model::resolver

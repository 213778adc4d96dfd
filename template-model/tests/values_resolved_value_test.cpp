/*
 * Checks the resolved value type itself: the debug text of reference kinds, how nodes and their
 * JSON are shared, and which inputs the factories refuse. Values are immutable trees held by
 * shared pointers, so the lifetime tests drop the original first and read the copies afterwards.
 * The allocation test also relies on a counter from alloc_counter.hpp.
 */
#include <gtest/gtest.h>

#include "formwork/common/fault.hpp"
#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/value_paths.hpp"

#include "alloc_counter.hpp"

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
    // Each round wraps the previous value as the true branch, so the outermost condition is C299
    // and the walk below counts down from there.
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

TEST(ValuesResolvedValue, AConcreteValueAndItsJsonAreOneAllocationThatOutlivesNoReader) {
  const std::string text(64, 'x');  // past the short-string buffer
  Json json(text);
  // The text's buffer is allocated before the count starts and is then moved, so the single
  // allocation left is the one for the value together with its JSON.
  const long long before = fw_test_alloc::allocation_count();
  ResolvedValuePtr v = ResolvedValue::concrete(std::move(json));
  EXPECT_EQ(fw_test_alloc::allocation_count() - before, 1);

  // Readers that keep the JSON, a copy of the value and a path query keep it alive after the
  // value itself is dropped.
  JsonPtr kept = ResolvedValue::shared_json(v);
  const ResolvedValue copy = *v;
  ResolvedValuePtr doc = ResolvedValue::concrete(Json::parse(R"({"a":{"b":"deep value long enough to own its buffer"}})"));
  ResolvedValuePtr at = resolved_value::resolved_value_at_path(doc, "a.b");
  v.reset();
  doc.reset();
  EXPECT_EQ(kept->get<std::string>(), text);
  EXPECT_EQ(copy.as<Concrete>()->value().get<std::string>(), text);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->as<Concrete>()->value(), Json("deep value long enough to own its buffer"));

  // The last holder moves the JSON out; one that shares it copies.
  ResolvedValuePtr only = ResolvedValue::concrete(Json(text));
  EXPECT_EQ(ResolvedValue::take_json(std::move(only)), Json(text));
  ResolvedValuePtr shared = ResolvedValue::concrete(Json(text));
  // This second owner is what forces a copy: moving the JSON out would empty the value that other
  // still reads.
  ResolvedValuePtr other = shared;
  EXPECT_EQ(ResolvedValue::take_json(std::move(shared)), Json(text));
  EXPECT_EQ(other->as<Concrete>()->value(), Json(text));
}

// Refusing null children when a value is built lets walkers such as the loop over if_true above
// dereference them unchecked. A null JsonPtr is refused too; it is not the same as a JSON null,
// which is a valid value.
TEST(ValuesResolvedValue, NullChildrenAreRejected) {
  EXPECT_THROW(ResolvedValue::list({nullptr}), InternalFault);
  EXPECT_THROW(ResolvedValue::conditional("C", ResolvedValue::dynamic("x"), nullptr), InternalFault);
  EXPECT_THROW(ResolvedValue::map({MapEntry{"K", nullptr}}), InternalFault);
  EXPECT_THROW(ResolvedValue::concrete(JsonPtr{}), InternalFault);
}

}  // namespace
}  // namespace formwork::template_model::resolver

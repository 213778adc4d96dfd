#include <gtest/gtest.h>

#include "formwork/rego/rego.hpp"

using formwork::rego::Interpreter;

TEST(Smoke, Basic) {
  Interpreter in;
  ASSERT_TRUE(in.add_module("m.rego", "package a\np := 1 + 2\nq contains x if { some x in [1,2,1] }\n").ok());
  auto r = in.eval_rule("data.a.p");
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_TRUE(r.value().has_value());
  EXPECT_EQ(to_string(*r.value()), "3");
  auto q = in.eval_rule("data.a.q");
  ASSERT_TRUE(q.ok()) << q.error().message();
  EXPECT_EQ(to_string(*q.value()), "{1, 2}");
}

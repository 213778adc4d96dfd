// The YAML source tree and the ParseValue operations over both trees.
#include <gtest/gtest.h>

#include <algorithm>

#include "formwork/template_model/parser/source_value.hpp"
#include "ir_test_support.hpp"

namespace ir_test {
namespace {

using Y = tp::YamlValue;

// A key without a string form becomes "?", so the result has one entry per mapping entry and
// positions still line up.
std::vector<std::string> keys_of(const tp::YamlMapping& m) {
  std::vector<std::string> out;
  for (const auto& e : m) out.push_back(tp::yaml_key_as_string(e.key).value_or("?"));
  return out;
}

TEST(YamlMapping, ReplaceMovesToEndAndKeepsTheFirstKeyObject) {
  tp::YamlMapping m;
  m.insert(Y::string("a"), Y::integer(1));
  m.insert(Y::string("b"), Y::integer(2));
  m.insert(Y::string("c"), Y::integer(3));
  m.insert(Y::string("a"), Y::integer(4));
  // Inserting "a" again took it out of the front and appended it, so a, b, c became b, c, a with
  // the size unchanged.
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(*m.get(Y::string("a")), Y::integer(4));
  // Keys of different kinds never collide, and floats compare by text.
  m.insert(Y::integer(1), Y::string("int"));
  m.insert(Y::string("1"), Y::string("str"));
  m.insert(Y::floating("1.0"), Y::string("f1"));
  m.insert(Y::floating("1.00"), Y::string("f2"));
  // Three entries plus four: integer 1 and string "1" differ in kind, and 1.0 and 1.00 are equal
  // numbers with different text.
  EXPECT_EQ(m.size(), 7u);
  EXPECT_TRUE(m.erase(Y::string("b")));
  EXPECT_FALSE(m.erase(Y::string("b")));
  // Erasing closes the gap without reordering the rest. The two entries shown as "1" are the
  // integer and the string key, which only look alike once rendered.
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"c", "a", "1", "1", "1.0", "1.00"}));
  tp::YamlMapping copy = m;
  EXPECT_TRUE(copy == m);
  copy.insert(Y::string("c"), Y::integer(3));  // same value, new position: order differs
  EXPECT_FALSE(copy == m);
}

// Each round moves the 500 even keys to the end again, 25000 replacements in all, so slots left
// behind by replaced entries must not show up in the size or in the iteration.
TEST(YamlMapping, ManyReplacementsStayOrderedAndCompact) {
  tp::YamlMapping m;
  for (int i = 0; i < 1000; ++i) m.insert(Y::integer(i), Y::integer(i));
  for (int round = 0; round < 50; ++round)
    for (int i = 0; i < 1000; i += 2) m.insert(Y::integer(i), Y::integer(round));
  EXPECT_EQ(m.size(), 1000u);
  std::vector<std::int64_t> order;
  for (const auto& e : m) order.push_back(e.key.int_value());
  ASSERT_EQ(order.size(), 1000u);
  // The odd keys were never touched and hold the front: position 0 has key 1 and position 499 has
  // key 999. The even ones follow, from key 0 at position 500 to key 998 at position 999.
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], 2 * i + 1);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[static_cast<std::size_t>(500 + i)], 2 * i);
  // The value comes from the last of the rounds 0 to 49.
  EXPECT_EQ(*m.get(Y::integer(0)), Y::integer(49));
}

TEST(YamlMapping, AgreesWithAPlainListAcrossEveryMappingSize) {
  // A reference model (an ordered list searched linearly) against the mapping, through
  // inserts, replacements and erasures that grow it far past and shrink it back below the
  // size at which it starts hashing, and through copies at every size.
  std::vector<std::pair<Y, Y>> model;
  tp::YamlMapping m;
  // Mixes both key kinds while keeping one key per k: 3 gives the integer 3, 4 gives the string
  // "k4".
  auto key_of = [](int k) { return k % 3 == 0 ? Y::integer(k) : Y::string("k" + std::to_string(k)); };
  auto check = [&](const tp::YamlMapping& mm, int step) {
    // The size is checked first because the loop indexes the model by the mapping's position. A
    // failed assertion leaves only this lambda, not the test.
    ASSERT_EQ(mm.size(), model.size()) << step;
    std::size_t i = 0;
    for (const auto& e : mm) {
      ASSERT_EQ(e.key, model[i].first) << step;
      ASSERT_EQ(e.value, model[i].second) << step;
      ++i;
    }
    // Lookup is checked apart from iteration, since the entries could be in the right order while
    // get still finds a stale one or none.
    for (const auto& [k, v] : model) ASSERT_TRUE(mm.get(k) != nullptr && *mm.get(k) == v) << step;
  };
  unsigned x = 12345;
  std::size_t max_size = 0;
  for (int step = 0; step < 3000; ++step) {
    // A linear congruential step with a fixed seed, so each run sees the same operations. The
    // choices below use the higher bits, because the low bits of such a generator repeat quickly.
    x = x * 1103515245u + 12345u;
    // Grow wide, then erase across all keys while inserting only a few.
    const bool erase = step >= 1500 ? (x >> 20) % 4 != 0 : (x >> 20) % 5 == 0;
    // Late insertions draw from 8 keys only, while erasures still draw from all 60. Whatever lies
    // outside those 8 therefore drains away and the mapping shrinks to a handful.
    const unsigned range = step >= 1500 && !erase ? 8u : 60u;
    const int k = static_cast<int>((x >> 8) % range);
    auto it = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key_of(k); });
    if (erase) {
      const bool was = it != model.end();
      if (was) model.erase(it);
      ASSERT_EQ(m.erase(key_of(k)), was) << step;
    } else {
      // The model replaces as the mapping does: the old entry goes and the new one is appended.
      if (it != model.end()) model.erase(it);
      model.emplace_back(key_of(k), Y::integer(step));
      m.insert(key_of(k), Y::integer(step));
    }
    if (step % 97 == 0) {
      // The copy is made every 97 steps, so it meets the mapping at many sizes, and it is checked
      // for lookups as well as order.
      tp::YamlMapping copy = m;
      check(copy, step);
    }
    check(m, step);
    max_size = std::max(max_size, m.size());
    if (step >= 1500 && m.size() <= 2) break;
  }
  // Shows that the first phase really grew the mapping, as the comparison would otherwise say
  // little about large sizes.
  EXPECT_GT(max_size, 40u);
  EXPECT_LE(m.size(), 8u);
}

TEST(SourceValue, KeyRenderingAndCoercion) {
  EXPECT_EQ(tp::yaml_key_as_string(Y::integer(-7)), "-7");
  EXPECT_EQ(tp::yaml_key_as_string(Y::boolean(false)), "false");
  // Floats are held as text, so the trailing zero survives; parsing and printing the number would
  // lose it.
  EXPECT_EQ(tp::yaml_key_as_string(Y::floating("1.50")), "1.50");
  EXPECT_EQ(tp::yaml_key_as_string(Y::null()), std::nullopt);
  EXPECT_EQ(tp::yaml_key_as_string(Y::merge_marker(1)), std::nullopt);
  EXPECT_EQ(tp::yaml_key_as_string(Y::sequence()), std::nullopt);

  // The two renderings differ on purpose: coerced is the bare text a string slot would receive,
  // and scalar is the form for messages. A string gains quotes in the second, and null has no
  // coerced text but is still described as null.
  struct J { const char* json; std::optional<std::string> coerced; const char* scalar; };
  // 18446744073709551615 is the largest unsigned 64-bit value, so it would change if it passed
  // through a signed integer. 1e300 comes back as 1e+300 because JSON floats are printed from the
  // number, unlike YAML floats.
  const J cases[] = {
      {R"("s")", "s", "'s'"},       {"false", "false", "false"},   {"12", "12", "12"},
      {"-3", "-3", "-3"},           {"1.5", "1.5", "1.5"},         {"100.0", "100.0", "100.0"},
      {"1e300", "1e+300", "1e+300"}, {"18446744073709551615", "18446744073709551615", "18446744073709551615"},
      {"null", std::nullopt, "null"}, {"[1]", std::nullopt, "[1]"}, {R"({"a":1})", std::nullopt, R"({"a":1})"},
  };
  for (const auto& c : cases) {
    Json j = Json::parse(c.json);
    EXPECT_EQ(tp::as_coerced_str(j), c.coerced) << c.json;
    EXPECT_EQ(tp::describe_scalar(j), c.scalar) << c.json;
  }
  EXPECT_EQ(tp::as_coerced_str(Y::floating("1.0e3")), "1.0e3");
  EXPECT_EQ(tp::as_coerced_str(Y::integer(4)), "4");
  EXPECT_EQ(tp::as_coerced_str(Y::sequence()), std::nullopt);
  EXPECT_EQ(tp::describe_scalar(Y::string("x")), "'x'");
  // A YAML sequence yields empty text here, whereas the JSON list in the table above is written
  // out as [1].
  EXPECT_EQ(tp::describe_scalar(Y::sequence()), "");
  EXPECT_EQ(tp::describe_scalar(Y::invalid()), "null");
}

TEST(SourceValue, ObjectsAndSingleKeys) {
  Json two = Json::parse(R"({"Ref": "a", "Fn::Sub": "b"})");
  // Two members are not a single key, even though each of them alone would name a function.
  EXPECT_FALSE(tp::single_key(two).has_value());
  auto one = tp::single_key(Json::parse(R"({"Ref": "a"})"));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->key, "Ref");
  EXPECT_FALSE(tp::as_object(Json::parse("[1]")).has_value());

  // YAML: a sequence key is skipped; keys that render alike keep the first position and
  // take the last value.
  tp::YamlMapping m;
  m.insert(Y::integer(1), Y::string("int"));
  m.insert(Y::sequence({Y::integer(1)}), Y::string("seq"));
  m.insert(Y::string("x"), Y::string("x"));
  m.insert(Y::string("1"), Y::string("str"));
  Y v = Y::mapping(std::move(m));
  auto members = tp::as_object(v);
  ASSERT_TRUE(members.has_value());
  // Four mapping entries give two members: the sequence key drops out, and integer 1 and string
  // "1" merge into one.
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[0].key, "1");
  EXPECT_EQ(*(*members)[0].value, Y::string("str"));
  EXPECT_EQ((*members)[1].key, "x");
  tp::YamlMapping only_seq;
  only_seq.insert(Y::sequence(), Y::string("v"));
  only_seq.insert(Y::string("Ref"), Y::string("a"));
  EXPECT_TRUE(tp::single_key(Y::mapping(std::move(only_seq))).has_value())
      << "an unrenderable key does not count as a member";
}

TEST(SourceValue, DescribeValue) {
  struct C { const char* json; const char* want; };
  // Both trees must give identical text, with single quotes around keys and strings.
  const C cases[] = {
      {R"({"k": [1, "a"]})", "{'k': [1, 'a']}"},
      {R"([])", "[]"},
      {R"({})", "{}"},
      {R"([null, true, 2.5, {"a": {"b": []}}])", "[null, true, 2.5, {'a': {'b': []}}]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tp::describe_value(Json::parse(c.json)), c.want) << c.json;
    EXPECT_EQ(tp::describe_value(to_yaml(Json::parse(c.json))), c.want) << c.json;
  }
  // Deep values render without deep recursion; huge ones are cut.
  Json deep = 1;
  // Builds 100000 nested lists around the number 1.
  for (int i = 0; i < 100000; ++i) deep = Json::array({std::move(deep)});
  std::string d = tp::describe_value(deep);
  // In full the text would have 200001 characters: as many opening and closing brackets as levels,
  // and the 1. The result is the limit plus the three dots.
  EXPECT_EQ(d.size(), tp::DESCRIBE_LIMIT + 3);
  EXPECT_EQ(d.substr(d.size() - 3), "...");
  std::string big(10000, 'x');
  big += "\xC3\xA9";
  // The opening quote and DESCRIBE_LIMIT - 2 letters fill DESCRIBE_LIMIT - 1 bytes. The next
  // character needs two bytes and would overrun by one, so the cut comes before it.
  std::string r = tp::describe_value(Json(std::string(tp::DESCRIBE_LIMIT - 2, 'a') + "\xC3\xA9\xC3\xA9"));
  EXPECT_EQ(r.substr(r.size() - 3), "...");
  EXPECT_EQ(r.size(), tp::DESCRIBE_LIMIT - 1 + 3) << "the cut falls on a character boundary";
  // Deep JSON values are released iteratively by the test's own teardown: flatten first.
  while (deep.is_array()) {
    // The child is moved into a separate value first, so the outer list is left holding only a
    // null when it is overwritten. Each level is thus released without recursing into the next.
    Json inner = std::move(deep[0]);
    deep = std::move(inner);
  }
}

}  // namespace
}  // namespace ir_test
